#!/bin/sh
# The same record gives the same table, outage list and page whatever the
# order of its files on the command line, plain or gzip, as one stream on
# standard input, and on one processor or all: each run a fresh process.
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
[ "$failed" -eq 0 ] && echo "every order, form and processor count gave the same outputs"
exit "$failed"
