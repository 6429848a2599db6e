#!/bin/sh
# The same record gives the same table, outage list and page whatever the
# order of its files on the command line, plain or gzip, as one stream on
# standard input, and on one processor or all: each run a fresh process.
# So do the set concatenated newest first (piped and as one file), two
# receivers' overlapping files (apart and concatenated), a swapped pair of
# lines and a copy ten minutes late (left out, counted and named); copies
# count once, and a missing file among others is said after the outputs.
#
#   history-orders.sh HISTORY HISTORY_LOG WORK [sanitized]
# A sanitized build, many times slower, takes every fifth order.
set -eu
history=$1 generate=$2 work=$3 sanitized=${4:-}
rm -rf "$work"
mkdir -p "$work"
cd "$work"
export TZ=UTC
failed=0

# Five days of 40 links, flapping, with a few hours of -s lines each,
# rotated daily as logrotate leaves them: the newest two plain.
"$generate" 40 5 2 11 4 > whole.log
awk '{ print > ("day-" substr($1, 1, 10)) }' whole.log
set -- $(ls day-*)
[ $# -eq 5 ] || { echo "expected 5 days, got $#"; exit 1; }
mv "$5" vorlind.log
mv "$4" vorlind.log.1
for k in 2 3 4; do
  eval "day=\${$((5 - k))}"
  gzip -c "$day" > "vorlind.log.$k.gz"
  rm "$day"
done
rotated="vorlind.log.4.gz vorlind.log.3.gz vorlind.log.2.gz vorlind.log.1 vorlind.log"

# run NAME ARGS...: the table with the page, and the outage list, of one run each.
run() {
  name=$1
  shift
  "$history" --html "$name.html" "$@" > "$name.table" 2> "$name.err" || {
    echo "$name: status $?"
    cat "$name.err"
    failed=1
  }
  "$history" --outages "$@" > "$name.outages" 2>> "$name.err" || failed=1
}
# piped NAME FILE: the same, with FILE's bytes through a pipe on standard input.
piped() {
  cat "$2" | "$history" --html "$1.html" - > "$1.table" 2> "$1.err" || failed=1
  cat "$2" | "$history" --outages - > "$1.outages" 2>> "$1.err" || failed=1
}
# same NAME: its outputs are those of the whole file.
same() {
  for kind in table outages html; do
    cmp -s "whole.$kind" "$1.$kind" || { echo "$1: the $kind differs"; failed=1; }
  done
}

run whole whole.log
[ "$(wc -l < whole.outages)" -gt 100 ] || { echo "too few outages to tell"; exit 1; }
zcat -f $rotated > stream.log
piped stream stream.log
same stream
gzip -c whole.log > whole.log.gz
run gzip whole.log.gz
same gzip
cat vorlind.log.4.gz vorlind.log.3.gz vorlind.log.2.gz > older.gz
gzip -c vorlind.log.1 >> older.gz
gzip -c vorlind.log >> older.gz
piped members older.gz
same members
if command -v taskset > /dev/null; then
  taskset -c 0 "$history" --html one.html $rotated > one.table 2> /dev/null
  taskset -c 0 "$history" --outages $rotated > one.outages 2> /dev/null
  same one
fi

# Every order of the rotated set (120), then of the set whose newest plain
# file repeats its first lines in the one before it (copies once), and
# holds a line whose stamp is NUL bytes (malformed in every order).
permutations() {
  if [ $# -le 1 ]; then echo "$*"; return; fi
  for first in "$@"; do
    rest=""
    for other in "$@"; do [ "$other" = "$first" ] || rest="$rest $other"; done
    permutations $rest | sed "s|^|$first |"
  done
}
orders=0
permutations $rotated > orders
if [ -n "$sanitized" ]; then
  awk 'NR % 5 == 1' orders > some-orders
  mv some-orders orders
fi
while read -r order; do
  run order $order
  same order
  orders=$((orders + 1))
done < orders
# The set concatenated newest first, as a glob sorts it, piped and as one file.
newest="vorlind.log vorlind.log.1 vorlind.log.2.gz vorlind.log.3.gz vorlind.log.4.gz"
zcat -f $newest > newest-first.log
piped newest-piped newest-first.log
same newest-piped
run newest-file newest-first.log
same newest-file

# expect NAME TEXT: its summary says TEXT.
expect() {
  grep -qF "$2" "$1.err" || { echo "$1: not \"$2\" in: $(cat "$1.err")"; failed=1; }
}

# Two receivers: one kept the first four days, the other the last four, its
# stamps of the monitor's messages 3 ms later on the three days both kept.
days=$(awk '{ print substr($1, 1, 10) }' whole.log | uniq)
first=$(echo "$days" | head -n 1) last=$(echo "$days" | tail -n 1)
awk -v last="$last" 'substr($1, 1, 10) != last' whole.log > receiver-a.log
awk -v first="$first" -v last="$last" '
  substr($1, 1, 10) == first { next }
  substr($1, 1, 10) != last && /VORLIND:/ && substr($1, 21, 3) <= 996 {
    $0 = substr($0, 1, 20) sprintf("%03d", substr($0, 21, 3) + 3) substr($0, 24) }
  { print }' whole.log > receiver-b.log
both=$(awk -v first="$first" -v last="$last" \
  'substr($1, 1, 10) != first && substr($1, 1, 10) != last' whole.log | wc -l)
run receivers receiver-a.log receiver-b.log
same receivers
expect receivers "+ $both copies (dropped) +"
run receivers-back receiver-b.log receiver-a.log
same receivers-back
cat receiver-b.log receiver-a.log > receivers.log
run receivers-one receivers.log
same receivers-one
expect receivers-one "+ $both copies (dropped) +"

# One machine broadcasting each message from a second address.
machine=$(grep -o 'H="[^"]*"' vorlind.log | head -n 1)
awk -v machine="$machine" 'index($0, machine) { print; sub(/ 10\.200\./, " 10.201."); print; next }
  { print }' vorlind.log > multi.log
copies=$(grep -cF "$machine" vorlind.log)
[ "$copies" -gt 10 ] || { echo "too few lines of $machine to tell"; failed=1; }
run multi vorlind.log.4.gz vorlind.log.3.gz vorlind.log.2.gz vorlind.log.1 multi.log
same multi
expect multi "+ $copies copies (dropped) +"

# A Down line and the Up after it (within a minute, of one machine)
# swapped in the newest file; and a copy of a line ten minutes after it.
awk 'function at(l) { return substr(l, 12, 2) * 3600 + substr(l, 15, 2) * 60 + substr(l, 18, 2) }
  { line[NR] = $0 }
  END {
    for (i = 1; i <= NR && !done; i++) {
      if (line[i] !~ / is Down\. / || !match(line[i], /H="[^"]*"/)) continue
      host = substr(line[i], RSTART, RLENGTH)
      for (j = i + 1; j <= NR; j++) {
        if (!index(line[j], host)) continue
        if (line[j] ~ / is Up\. / && at(line[j]) - at(line[i]) < 60 && j > i + 1) {
          swap = line[i]; line[i] = line[j]; line[j] = swap; done = 1
        }
        break
      }
    }
    for (i = 1; i <= NR; i++) print line[i]
  }' vorlind.log > swapped.log
cmp -s swapped.log vorlind.log && { echo "no pair to swap"; failed=1; }
run swapped vorlind.log.4.gz vorlind.log.3.gz vorlind.log.2.gz vorlind.log.1 swapped.log
same swapped
awk 'function at(l) { return substr(l, 12, 2) * 3600 + substr(l, 15, 2) * 60 + substr(l, 18, 2) }
  NR == 100 { late = $0; due = at($0) + 600 }
  { print }
  late != "" && at($0) >= due { print late; print NR + 1 > "late.place"; late = "" }' \
  vorlind.log > late.log
place=late.log:$(cat late.place)
set -- vorlind.log.4.gz vorlind.log.3.gz vorlind.log.2.gz vorlind.log.1
run late "$@" late.log
same late
expect late "+ 1 out of window (more than 05m00s late, left out: $place)"
status=0
"$history" --strict "$@" late.log > /dev/null 2> late-strict.err || status=$?
[ "$status" -eq 3 ] || { echo "a late line under --strict gave $status"; failed=1; }
grep -qF "$place: more than 05m00s before the lines around it" late-strict.err ||
  { echo "late under --strict: $(cat late-strict.err)"; failed=1; }
run late-wide --window 15m "$@" late.log
same late-wide
expect late-wide "+ 1 copies (dropped) + 0 out of window"

# A missing file among three: named, the others read, status 1 after the outputs.
status=0
"$history" vorlind.log.1 missing.log vorlind.log > missing.table 2> missing.err || status=$?
"$history" vorlind.log.1 vorlind.log > present.table 2> /dev/null
[ "$status" -eq 1 ] || { echo "a missing file gave $status"; failed=1; }
cmp -s missing.table present.table || { echo "a missing file changed the others' table"; failed=1; }
grep -q "cannot read missing.log: No such file or directory" missing.err ||
  { echo "missing: $(cat missing.err)"; failed=1; }


head -n 200 vorlind.log >> vorlind.log.1
printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000 10.0.0.1 <2>VORLIND:00002 10.0.0.2 is Up. Bytes Rx=72. Time=0ms. Link change delta=0s. H="gw" (ID=20000)\n' >> vorlind.log.1
while read -r order; do
  run order $order
  same order
  grep -q "+ 1 malformed (skipped) + 200 copies (dropped) +" order.err ||
    { echo "$order: $(cat order.err)"; failed=1; }
  status=0
  "$history" --strict $order > /dev/null 2> strict.err || status=$?
  [ "$status" -eq 3 ] || { echo "$order: --strict gave $status"; failed=1; }
done < orders

echo "$orders orders of $rotated"
[ "$failed" -eq 0 ] && echo "every order, form, concatenation and processor count gave the same outputs"
exit "$failed"
