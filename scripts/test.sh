#!/bin/sh
# Builds everything and runs every test: the suite, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, a minute of fuzzing per
# target, and the Windows build under wine. Needs root: the tests open raw
# sockets and make network namespaces of their own.
set -e
cd "$(dirname "$0")/.."
# Most end-to-end cases wait on timers, so more run at once than there are cores.
jobs=$(( $(nproc) * 4 ))
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$jobs"
scripts/test-sanitizers.sh
scripts/fuzz.sh 60
VORLIND_LINUX_BINARY="$PWD/build/app/vorlind" scripts/test-windows.sh
