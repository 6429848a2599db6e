#!/bin/sh
# Every failure ends with a line that says why and a status of its own,
# never an abort: too little memory (an address space limit), input that
# cannot be read, a page or standard output that cannot be written.
#
#   history-failures.sh HISTORY HISTORY_LOG WORK [sanitized]
# A sanitized build reserves its shadow memory in the address space: a
# limit of it there tries the sanitizer, not the program, and is left out.
set -eu
history=$1 generate=$2 work=$3 sanitized=${4:-}
rm -rf "$work"
mkdir -p "$work"
cd "$work"
failed=0

# expect STATUS TEXT COMMAND...: the command ends with STATUS and says TEXT.
expect() {
  want=$1 text=$2
  shift 2
  status=0
  "$@" > out 2> err || status=$?
  if [ "$status" -ne "$want" ] || ! grep -q "$text" err; then
    echo "$*: status $status, wanted $want and \"$text\":"
    cat err
    failed=1
  fi
}

"$generate" 20 3 1 5 > small.log
# A month of 1,000 flapping links: about 25 MB of links and outages.
"$generate" 1000 30 0 5 30 > big.log
limited() (
  ulimit -v "$1"
  shift
  exec "$@"
)
gzip -c big.log > big.log.gz
# Enough to start and read a little, not to hold the record.
if [ -z "$sanitized" ]; then
  for limit in 16000 20000 30000; do
    expect 4 "out of memory" limited "$limit" "$history" big.log
    expect 4 "out of memory" limited "$limit" "$history" --html page.html --outages big.log
  done
  expect 4 "out of memory" limited 30000 "$history" small.log big.log.gz
fi

mkdir folder
expect 1 "cannot read folder" "$history" folder
expect 1 "cannot read missing.log" "$history" small.log missing.log
head -c 3000 big.log.gz > cut.log.gz
expect 1 "cannot read cut.log.gz" "$history" cut.log.gz
expect 1 "cannot write no/such/page.html" "$history" --html no/such/page.html small.log
if [ -w /dev/full ]; then
  expect 1 "cannot write /dev/full" "$history" --html /dev/full small.log
  status=0
  "$history" small.log > /dev/full 2> err || status=$?
  if [ "$status" -ne 1 ] || ! grep -q "cannot write the standard output" err; then
    echo "standard output on /dev/full: status $status"
    cat err
    failed=1
  fi
fi

# The command line of the real program: help and version on standard output,
# a wrong option named with the usage, nothing to show said with status 5
# and still a page that says so.
expect 2 "^vorlind-history: unknown option --foo$" "$history" --foo small.log
grep -q "^usage: vorlind-history" err || { echo "--foo: no usage"; failed=1; }
expect 2 "^vorlind-history: option --since needs a value$" "$history" small.log --since
for option in --help -h --version; do
  status=0
  "$history" "$option" > out 2> err || status=$?
  if [ "$status" -ne 0 ] || [ -s err ] || ! grep -q "^usage: vorlind-history \|^vorlind-history [0-9]" out; then
    echo "$option: status $status"
    cat out err
    failed=1
  fi
done
: > empty.log
expect 5 "nothing to show: no line of the input is a monitor's" "$history" --html empty.html empty.log
grep -q "Nothing was read: " empty.html ||
  { echo "the page of an empty input does not say so"; failed=1; }
printf 'garbage\n\001\033[2J\n' > garbage.log
expect 5 "nothing to show: no line of the input is a monitor's" "$history" garbage.log
expect 5 "no link matches --link \"nosuch\"" "$history" --link nosuch small.log
if [ -w /dev/full ]; then
  status=0
  "$history" --help > /dev/full 2> err || status=$?
  [ "$status" -eq 1 ] || { echo "--help on /dev/full: status $status"; failed=1; }
fi
[ "$failed" -eq 0 ] && echo "every failure said and ended with its status"
exit "$failed"
