#!/bin/bash
# Benchmark of vorlind-history on a generated year of 1,000 links (the
# stored messages as rsyslog writes them, bench/history_log.cpp), side by
# side in one run with the program before its rebuild on one thread
# (HISTORY_BEFORE, built from a git worktree in /tmp) and with wc -l and
# zcat | wc -l on the same files:
#   - CPU time (user + system) on one processor (taskset -c N), best of
#     BENCH_ROUNDS, the elapsed time beside it: the year as one plain file
#     against wc -l, and as 365 daily files rotated as logrotate leaves
#     them (vorlind.log, vorlind.log.1, vorlind.log.2.gz ... the newest two
#     plain) against zcat -f FILES | wc -l; with and without -s lines;
#   - the elapsed time on all of the machine's processors, beside;
#   - the peak RSS at 1, 52 (weekly) and 365 (daily) files of the same year;
#   - the page: its size, the number of its elements, and the time a
#     headless Chromium takes to load and draw it, less the time it takes
#     for an empty page.
# Every program runs in a private network namespace (tests/in-netns.sh).
#
# Usage (as root, for the namespaces): bench/history.sh
#   VORLIND_BUILD   the build tree with vorlind-history (default: build in the tree)
#   BENCH_ROUNDS    rounds of each timing (default 3)
#   HISTORY_BEFORE  the commit of the program before (default e9841c8, the last
#                   with the threaded reading); its build is kept in
#                   /tmp/vorlind-history-before-COMMIT for the next run
# Needs about 7 GB in /tmp for the generated logs, removed at the end.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLIND_BUILD:-$repo/build}
rounds=${BENCH_ROUNDS:-3}
before_commit=${HISTORY_BEFORE:-e9841c8}
"$repo/scripts/install-deps.sh" zlib1g-dev chromium time bc gzip
[ -f "$build/CMakeCache.txt" ] || (cd "$repo" && cmake --preset default >/dev/null)
cmake --build "$build" -j"$(nproc)" --target vorlind-history >/dev/null
now=$build/history/vorlind-history
before_tree=/tmp/vorlind-history-before-$before_commit
before=$before_tree/build/history/vorlind-history
if [ ! -x "$before" ]; then
  rm -rf "$before_tree"
  git -C "$repo" worktree prune
  git -C "$repo" worktree add --detach "$before_tree" "$before_commit" >/dev/null
  (cd "$before_tree" && cmake --preset default >/dev/null &&
    cmake --build build -j"$(nproc)" --target vorlind-history >/dev/null)
fi
work=$(mktemp -d /tmp/vorlind-history-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++20 -o "$work/history_log" "$repo/bench/history_log.cpp"

processors=$(nproc)
one="taskset -c $((processors - 1))"

# measure PIN COMMAND...: CPU seconds (user + system), elapsed seconds and
# the peak RSS in KB of one run, in a private network namespace.
measure() {
  local pin=$1
  shift
  "$repo/tests/in-netns.sh" $pin /usr/bin/time -f "%U %S %e %M" -o "$work/time" "$@" \
    > /dev/null 2> "$work/err" || { cat "$work/err" >&2; return 1; }
  read -r user system elapsed rss < "$work/time"
  echo "$(echo "$user + $system" | bc) $elapsed $rss"
}

# least A B: the smaller number.
least() { if [ "$(echo "$1 < $2" | bc)" = 1 ]; then echo "$1"; else echo "$2"; fi; }
ratio() { printf '%.2f' "$(echo "$1 / ($2 + 0.001)" | bc -l)"; }

# rotate LOG DIR DAYS_A_FILE: the log cut into files of DAYS_A_FILE days,
# named as logrotate names them, the newest two plain and the rest gzip;
# prints their names, oldest first.
rotate() {
  local log=$1 dir=$2 days=$3
  mkdir -p "$dir"
  awk -v dir="$dir" -v days="$days" '
    { day = substr($1, 1, 10)
      if (day != last) { last = day; count++ }
      part = int((count - 1) / days); if (part > int(365 / days) - 1) part = int(365 / days) - 1
      print > (dir "/part-" sprintf("%03d", part)) }' "$log"
  local parts=("$dir"/part-*) total i name
  total=${#parts[@]}
  for ((i = 0; i < total; i++)); do
    name=vorlind.log
    [ $((total - 1 - i)) -gt 0 ] && name=vorlind.log.$((total - 1 - i))
    mv "${parts[$i]}" "$dir/$name"
  done
  (cd "$dir" && ls | grep -E '^vorlind\.log\.([2-9]|[1-9][0-9]+)$' | xargs -r -P "$processors" -n 8 gzip -6)
  for ((i = total - 1; i >= 0; i--)); do
    if [ "$i" -eq 0 ]; then echo "$dir/vorlind.log"
    elif [ "$i" -eq 1 ]; then echo "$dir/vorlind.log.1"
    else echo "$dir/vorlind.log.$i.gz"; fi
  done
}

# About 10 million lines each: one with a few hours of -s lines per link;
# one without, its links flapping 33 times as often to make up the lines.
"$work/history_log" 1000 365 8.4 > "$work/with-s.log"
"$work/history_log" 1000 365 0 24 33 > "$work/without-s.log"
for name in with-s without-s; do
  rotate "$work/$name.log" "$work/$name.daily" 1 > "$work/$name.daily.list"
  rotate "$work/$name.log" "$work/$name.weekly" 7 > "$work/$name.weekly.list"
done
# Written back before the timing, which the system's writing would disturb.
sync

echo "CPU (user + system) on one processor, best of $rounds; elapsed beside; before: $before_commit"
printf '%-10s %-14s %9s %-18s %16s %16s %16s %8s %8s\n' log form lines reference "reference s" \
  "now s" "before s" "now x" "before x"
declare -A rss
for name in with-s without-s; do
  lines=$(wc -l < "$work/$name.log")
  mapfile -t daily < "$work/$name.daily.list"
  mapfile -t weekly < "$work/$name.weekly.list"
  for form in plain daily; do
    if [ "$form" = plain ]; then
      files=("$work/$name.log") reference="wc -l" refcmd=(wc -l "$work/$name.log")
    else
      files=("${daily[@]}") reference="zcat -f | wc -l"
      refcmd=(sh -c 'zcat -f "$@" | wc -l' zcat "${daily[@]}")
    fi
    best_ref=1000 best_now=1000 best_before=1000 wall_ref=0 wall_now=0 wall_before=0
    for _ in $(seq "$rounds"); do
      read -r cpu wall _ < <(measure "$one" "${refcmd[@]}")
      [ "$(least "$cpu" "$best_ref")" = "$cpu" ] && best_ref=$cpu wall_ref=$wall
      read -r cpu wall peak < <(measure "$one" "$now" "${files[@]}")
      [ "$(least "$cpu" "$best_now")" = "$cpu" ] && best_now=$cpu wall_now=$wall
      rss[$name.now.${#files[@]}]=$peak
      read -r cpu wall peak < <(measure "$one" "$before" "${files[@]}")
      [ "$(least "$cpu" "$best_before")" = "$cpu" ] && best_before=$cpu wall_before=$wall
      rss[$name.before.${#files[@]}]=$peak
    done
    printf '%-10s %-14s %9s %-18s %7s (%6s) %7s (%6s) %7s (%6s) %7sx %7sx\n' "$name" \
      "$form, ${#files[@]}" "$lines" "$reference" "$best_ref" "$wall_ref" "$best_now" "$wall_now" \
      "$best_before" "$wall_before" "$(ratio "$best_now" "$best_ref")" \
      "$(ratio "$best_before" "$best_ref")"
  done
  read -r _ _ rss[$name.now.${#weekly[@]}] < <(measure "$one" "$now" "${weekly[@]}")
  read -r _ _ rss[$name.before.${#weekly[@]}] < <(measure "$one" "$before" "${weekly[@]}")
  # The elapsed time on all processors, where the program before used its threads.
  for form in plain daily; do
    if [ "$form" = plain ]; then files=("$work/$name.log"); else files=("${daily[@]}"); fi
    best_now=1000 best_before=1000
    for _ in $(seq "$rounds"); do
      read -r _ wall _ < <(measure "" "$now" "${files[@]}")
      best_now=$(least "$wall" "$best_now")
      read -r _ wall peak < <(measure "" "$before" "${files[@]}")
      best_before=$(least "$wall" "$best_before")
      rss[$name.before-all.${#files[@]}]=$peak
    done
    printf '%-10s %-14s elapsed on all %s processors: now %s s, before %s s (peak RSS %s MB)\n' \
      "$name" "$form, ${#files[@]}" "$processors" "$best_now" "$best_before" \
      "$(printf '%.1f' "$(echo "${rss[$name.before-all.${#files[@]}]} / 1024" | bc -l)")"
  done
done

echo "peak RSS in MB at 1, 52 and 365 files of the same year, on one processor"
for name in with-s without-s; do
  for program in now before; do
    a=${rss[$name.$program.1]} b=${rss[$name.$program.52]} c=${rss[$name.$program.365]}
    low=$a high=$a
    for value in $b $c; do
      [ "$value" -lt "$low" ] && low=$value
      [ "$value" -gt "$high" ] && high=$value
    done
    printf '%-10s %-7s %8.1f %8.1f %8.1f   spread %5.1f %%\n' "$name" "$program" \
      "$(echo "$a / 1024" | bc -l)" "$(echo "$b / 1024" | bc -l)" "$(echo "$c / 1024" | bc -l)" \
      "$(echo "($high - $low) * 100 / $low" | bc -l)"
  done
done

# The page of the year, and a browser drawing it, in a private network namespace.
"$repo/tests/in-netns.sh" "$now" --html "$work/page.html" "$work/with-s.log" > /dev/null 2>&1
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
