#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (the
# "asan" preset, into build-asan/) and runs the whole suite, unit and end to
# end, under them. Every report is fatal: it ends the process that makes it,
# and so fails its test. Needs root, like scripts/test.sh.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:print_stacktrace=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$(nproc)"
ctest --preset asan -j"$(nproc)"
