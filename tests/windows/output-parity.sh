#!/bin/sh
# The Linux build and the Windows build print the same bytes for the same
# run, times aside: both run the same command lines, each in a private
# network namespace of its own, with output redirected to a file.
#
#   output-parity.sh LINUX_VORLIND VORLIND.EXE
set -eu
here=$(cd "$(dirname "$0")" && pwd)
linux=$1
windows=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorlind-parity.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Runs one build with the arguments in a folder of its own; output to NAME.out.
run() {
  name=$1
  shift
  mkdir "$scratch/$name"
  (cd "$scratch/$name" && "$@" >"../$name.out" 2>"../$name.err")
}

# The time stamps of lines and the measured times.
mask() {
  sed -e 's/^[0-9][0-9]:[0-9][0-9]:[0-9][0-9] /hh:nn:ss /' \
      -e 's/Time=[0-9,]*ms/Time=?ms/g' -e 's/ = [0-9,]*ms/ = ?ms/g' "$1"
}

set -- usage "" answers 127.0.0.1 unresolved no-such-host.invalid
pids=""
while [ $# -gt 0 ]; do
  run "$1.linux" env LC_ALL=C NO_COLOR=1 "$here/../in-netns.sh" "$linux" $2 &
  pids="$pids $!"
  run "$1.windows" "$here/wine-run.sh" "$windows" $2 &
  pids="$pids $!"
  shift 2
done
status=0
for pid in $pids; do wait "$pid" || status=1; done
[ "$status" = 0 ] || { echo "a run failed"; cat "$scratch"/*.err; exit 1; }

for case in usage answers unresolved; do
  mask "$scratch/$case.linux.out" >"$scratch/$case.linux.masked"
  mask "$scratch/$case.windows.out" >"$scratch/$case.windows.masked"
  if cmp -s "$scratch/$case.linux.masked" "$scratch/$case.windows.masked" &&
     [ -s "$scratch/$case.linux.out" ]; then
    echo "same output: $case"
  else
    echo "different output: $case"
    diff "$scratch/$case.linux.masked" "$scratch/$case.windows.masked" | cat -A
    status=1
  fi
done
cmp -s "$scratch/usage.linux.out" "$scratch/usage.windows.out" || status=1
exit "$status"
