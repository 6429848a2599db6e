#!/bin/sh
# Builds and runs the tests, by stage:
#   suite    the program and its tests (preset "default", build/), run with ctest
#   asan     the same suite under AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz     a minute of fuzzing per target
#   windows  the Windows build, its tests under wine
# Without an argument every stage runs, in that order. Needs root: the tests
# open raw sockets and make network namespaces of their own.
#
# Usage: scripts/test.sh [suite|asan|fuzz|windows]
set -e
cd "$(dirname "$0")/.."

suite() {
  # Most end-to-end cases wait on timers, so more run at once than there are cores.
  scripts/build.sh
  ctest --preset default -j"$(( $(nproc) * 4 ))"
}
asan() { scripts/test-sanitizers.sh; }
fuzz() { scripts/fuzz.sh 60; }
# windows [LINUX_PROGRAM]: the program the Windows program's output is compared with.
windows() { VORLIND_LINUX_BINARY="${1:-${VORLIND_LINUX_BINARY:-}}" scripts/test-windows.sh; }

case ${1:-all} in
  suite | asan | fuzz | windows) "$1" ;;
  all) suite; asan; fuzz; windows "$PWD/build/app/vorlind" ;;
  *)
    echo "usage: scripts/test.sh [suite|asan|fuzz|windows]" >&2
    exit 2
    ;;
esac
