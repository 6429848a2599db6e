#!/bin/sh
# Builds and runs the tests, by stage:
#   suite    the program and its tests (preset "default", build/), run with ctest
#   asan     the same suite under AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz     a minute of fuzzing per target
#   windows  the Windows build, its tests under wine
#   unit     the unit tests alone (ctest -L unit): the fast loop, as any user
# Without an argument every stage runs, in that order, each whatever became
# of the ones before it; a line per stage tells at the end how it went, and
# the command fails when any stage failed. Needs root and unshare: the tests
# open raw sockets and make network namespaces of their own. The unit stage,
# which no other includes, needs neither.
#
# Usage: scripts/test.sh [suite|asan|fuzz|windows|unit]
set -e
cd "$(dirname "$0")/.."

suite() {
  # Most end-to-end cases wait on timers, so more run at once than there are cores.
  scripts/build.sh
  ctest --preset default -j"$(( $(nproc) * 4 ))"
}
unit() {
  scripts/build.sh
  ctest --preset default -L '^unit$' -j"$(nproc)"
}
asan() { scripts/test-sanitizers.sh; }
fuzz() { scripts/fuzz.sh 60; }
# windows [LINUX_PROGRAM]: the program the Windows program's output is compared with.
windows() { VORLIND_LINUX_BINARY="${1:-${VORLIND_LINUX_BINARY:-}}" scripts/test-windows.sh; }

# Said before anything is built: without these every end-to-end test fails.
check_privileges() {
  if [ "$(id -u)" != 0 ]; then
    echo "scripts/test.sh needs root (sudo scripts/test.sh): the tests open raw sockets" \
      "and make network namespaces of their own with unshare." >&2
    exit 1
  fi
  if ! unshare --net --uts --mount true 2>/dev/null; then
    echo "scripts/test.sh needs unshare (util-linux) and the right to make network, host-name" \
      "and mount namespaces; in a container, run it with CAP_SYS_ADMIN (docker run --privileged)." >&2
    exit 1
  fi
}

# Every stage in a process of its own, so that one that fails stops only itself.
all() {
  verdicts=""
  failed=0
  for stage in suite asan fuzz windows; do
    status=0
    if [ "$stage" = windows ]; then
      "$0" windows "$PWD/build/app/vorlind" || status=$?
    else
      "$0" "$stage" || status=$?
    fi
    if [ "$status" -eq 0 ]; then
      verdicts="$verdicts$stage: passed\n"
    else
      verdicts="$verdicts$stage: FAILED (exit status $status)\n"
      failed=1
    fi
  done
  printf "\nStages:\n$verdicts"
  return "$failed"
}

case ${1:-all} in
  suite | asan | fuzz | windows | unit | all) ;;
  *)
    echo "usage: scripts/test.sh [suite|asan|fuzz|windows|unit]" >&2
    exit 2
    ;;
esac
[ "${1:-all}" = unit ] || check_privileges
stage=${1:-all}
[ $# -gt 0 ] && shift
"$stage" "$@"
