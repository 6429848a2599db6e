#!/bin/bash
# Benchmark of vorlind-history on a generated year of 1,000 links (the
# stored messages as rsyslog writes them, bench/history_log.cpp), side by
# side with wc -l on the same files in one run:
#   - the time to read a log of about 10 million lines, with the lines of
#     monitors that print every probe (-s) and without them, against wc -l
#     (CPU time, user and system, and elapsed time, best of BENCH_ROUNDS,
#     both on the same eight processors, their rounds taking turns; the
#     history program also on one processor, and on all of the machine's);
#   - the peak memory at 1x and 10x the lines (10x: ten times the hours of
#     -s lines, the same links and outages; read from a pipe);
#   - the page: its size, the number of its elements, and the time a
#     headless Chromium takes to load and draw it, less the time it takes
#     for an empty page.
#
# Usage (as root, for the browser's private network namespace): bench/history.sh
#   VORLIND_BUILD  the build tree with vorlind-history (default: build in the tree)
#   BENCH_ROUNDS   rounds of each timing (default 5)
# Needs about 2 GB in /tmp for the generated logs, removed at the end.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLIND_BUILD:-$repo/build}
rounds=${BENCH_ROUNDS:-5}
"$repo/scripts/install-deps.sh" zlib1g-dev chromium time bc
[ -f "$build/CMakeCache.txt" ] || (cd "$repo" && cmake --preset default >/dev/null)
cmake --build "$build" -j"$(nproc)" --target vorlind-history >/dev/null
history=$build/history/vorlind-history
work=$(mktemp -d /tmp/vorlind-history-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++20 -o "$work/history_log" "$repo/bench/history_log.cpp"

# Both programs run on the same processors (wc -l uses one, the history
# program a thread per processor, up to twelve), one round of each after
# the other, so that a change in the machine's load meets both alike.
pin="" one=""
processors=$(nproc)
if command -v taskset >/dev/null; then
  pin="taskset -c $((processors > 8 ? processors - 8 : 0))-$((processors - 1))"
  one="taskset -c $((processors - 1))"
fi

# measure COMMAND...: CPU seconds (user + system), elapsed seconds and the peak RSS in KB of one run.
measure() {
  $pin /usr/bin/time -f "%U %S %e %M" -o "$work/time" "$@" > /dev/null 2>&1
  read -r user system elapsed rss < "$work/time"
  echo "$(echo "$user + $system" | bc) $elapsed $rss"
}

# least A B: the smaller number.
least() { if [ "$(echo "$1 < $2" | bc)" = 1 ]; then echo "$1"; else echo "$2"; fi; }

# About 10 million lines each: one with a few hours of -s lines per link;
# one without, its links flapping 33 times as often to make up the lines.
"$work/history_log" 1000 365 8.4 > "$work/with-s.log"
"$work/history_log" 1000 365 0 24 33 > "$work/without-s.log"
# Written back before the timing, which the system's writing would disturb.
sync
printf '%-24s %11s %13s %17s %11s %11s %13s %13s %9s\n' log lines "wc -l s, wall" "history s, wall" "wall ratio" "CPU ratio" "1 processor" "all $processors" "peak RSS"
for name in with-s without-s; do
  lines=$(wc -l < "$work/$name.log")
  wc_cpu=1000 wc_wall=1000 history_cpu=1000 history_wall=1000 history_rss=0 alone_wall=1000 all_wall=1000
  for _ in $(seq "$rounds"); do
    read -r cpu wall _ < <(measure wc -l "$work/$name.log")
    wc_cpu=$(least "$cpu" "$wc_cpu") wc_wall=$(least "$wall" "$wc_wall")
    read -r cpu wall rss < <(measure "$history" "$work/$name.log")
    history_cpu=$(least "$cpu" "$history_cpu") history_wall=$(least "$wall" "$history_wall")
    [ "$rss" -gt "$history_rss" ] && history_rss=$rss
    read -r _ wall _ < <(pin=$one measure "$history" "$work/$name.log")
    alone_wall=$(least "$wall" "$alone_wall")
    read -r _ wall _ < <(pin="" measure "$history" "$work/$name.log")
    all_wall=$(least "$wall" "$all_wall")
  done
  printf '%-24s %11s %6s %6s %8s %8s %11.1f %11.1f %11s s %6s s %4.1f x %7.1fMB\n' "$name, 1,000 links" \
    "$lines" "$wc_cpu" "$wc_wall" "$history_cpu" "$history_wall" \
    "$(echo "$history_wall / ($wc_wall + 0.001)" | bc -l)" \
    "$(echo "$history_cpu / ($wc_cpu + 0.001)" | bc -l)" "$alone_wall" "$all_wall" \
    "$(echo "$all_wall / ($wc_wall + 0.001)" | bc -l)" "$(echo "$history_rss / 1024" | bc -l)"
done

# Peak memory by the number of lines: the same links and outages, 1x and 10x the -s lines.
for scale in 1 10; do
  "$work/history_log" 1000 365 "$(echo "8.4 * $scale" | bc)" |
    /usr/bin/time -f "%M" -o "$work/rss" "$history" - > /dev/null 2> "$work/summary"
  printf 'peak RSS at %2sx lines: %6.1f MB (%s)\n' "$scale" "$(echo "$(cat "$work/rss") / 1024" | bc -l)" \
    "$(grep -o '[0-9]* lines read' "$work/summary")"
done

# The page of the year, and a browser drawing it, in a private network namespace.
"$history" --html "$work/page.html" "$work/with-s.log" > /dev/null 2>&1
echo '<!DOCTYPE html><html><body></body></html>' > "$work/empty.html"
render() {
  local started ended
  started=$(date +%s.%N)
  "$repo/tests/in-netns.sh" env HOME="$work" chromium --headless --no-sandbox --disable-gpu \
    --disable-dev-shm-usage --user-data-dir="$work/browser" --window-size=1440,900 \
    --screenshot="$work/shot.png" "file://$1" > /dev/null 2>&1
  ended=$(date +%s.%N)
  echo "$ended - $started" | bc
}
empty=1000 page=1000
for _ in $(seq "$rounds"); do
  empty=$(least "$(render "$work/empty.html")" "$empty")
  page=$(least "$(render "$work/page.html")" "$page")
done
printf 'page: %.1f MB, %s elements, first render %.2f s (%.2f s in all, an empty page %.2f s)\n' \
  "$(echo "$(stat -c %s "$work/page.html") / 1048576" | bc -l)" "$(grep -o '<[a-zA-Z]' "$work/page.html" | wc -l)" \
  "$(echo "$page - $empty" | bc)" "$page" "$empty"
