#!/bin/sh
# Shows that the suite's time windows hold on a loaded machine: builds as
# scripts/build.sh does, then runs the whole suite (preset "default") RUNS
# times in a row (5 by default) with twice as many tests at once as there are
# processors, while a busy loop per processor runs beside it, and then once
# on two processors alone (taskset -c 0,1, with the -j that scripts/test.sh
# takes there). Prints each run's verdict and wall time, keeps each run's
# output in build/load-test/, and fails when any run failed. Needs root, like
# scripts/test.sh; not a part of it.
#
# Usage: scripts/load-test.sh [RUNS]
set -e
cd "$(dirname "$0")/.."
runs=${1:-5}
scripts/build.sh >/dev/null
logs=build/load-test
mkdir -p "$logs"

loops=""
stop_loops() {
  for pid in $loops; do kill "$pid" 2>/dev/null || true; done
  for pid in $loops; do wait "$pid" 2>/dev/null || true; done
  loops=""
}
trap stop_loops EXIT
trap 'exit 130' INT TERM HUP

verdicts=""
failed=0
# run NAME COMMAND...: runs the command, its output into the log of that name,
# and notes its verdict and wall time.
run() {
  name=$1
  shift
  start=$(date +%s.%N)
  status=0
  "$@" >"$logs/$name.log" 2>&1 || status=$?
  seconds=$(awk "BEGIN { print $(date +%s.%N) - $start }")
  if [ "$status" -eq 0 ]; then
    verdict=passed
  else
    verdict="FAILED ($(sed -n '/tests FAILED:/,$p' "$logs/$name.log" | grep -c ' - ') tests)"
    failed=1
  fi
  line=$(printf '%-12s %-30s %8.1f s' "$name" "$verdict" "$seconds")
  echo "$line"
  verdicts="$verdicts$line\n"
}

processors=$(nproc)
i=0
while [ "$i" -lt "$processors" ]; do
  sh -c 'while :; do :; done' &
  loops="$loops $!"
  i=$((i + 1))
done
echo "$processors busy loops, ctest -j$((2 * processors)):"
i=1
while [ "$i" -le "$runs" ]; do
  run "loaded-$i" ctest --preset default -j"$((2 * processors))"
  i=$((i + 1))
done
stop_loops

echo "Two processors:"
run two-cpus taskset -c 0,1 sh -c 'ctest --preset default -j"$(( $(nproc) * 4 ))"'

printf "\nLoad runs (output in %s/):\n$verdicts" "$logs"
exit "$failed"
