#!/bin/sh
# scripts/test.sh, in a scratch copy of the tree whose stage scripts are
# stand-ins: without root it says what it needs and builds nothing, but for
# the unit stage, which needs no root; as root every stage runs though an
# earlier one failed, a line per stage tells how each went, and the command
# fails.
set -u
repo=$(cd "$(dirname "$0")/../.." && pwd)
tree=$(mktemp -d)
chmod 755 "$tree"
trap 'rm -rf "$tree"' EXIT
mkdir "$tree/scripts" "$tree/bin"
cp "$repo/scripts/test.sh" "$tree/scripts/"
stand_in() {  # stand_in PATH STATUS: records that it ran, then ends with STATUS
  printf '#!/bin/sh\necho "%s ran" >>"%s/ran"\nexit %s\n' "$(basename "$1")" "$tree" "$2" >"$1"
  chmod 755 "$1"
}
stand_in "$tree/scripts/build.sh" 0
stand_in "$tree/bin/ctest" 1
stand_in "$tree/scripts/test-sanitizers.sh" 0
stand_in "$tree/scripts/fuzz.sh" 3
stand_in "$tree/scripts/test-windows.sh" 0

failures=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n--- expected:\n%s\n--- got:\n%s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

out=$(setpriv --reuid=65534 --regid=65534 --clear-groups env PATH="$tree/bin:$PATH" \
  "$tree/scripts/test.sh" suite 2>&1)
check "without root: the exit status" 1 "$?"
check "without root: what it says" "scripts/test.sh needs root (sudo scripts/test.sh): the tests open raw sockets and make network namespaces of their own with unshare." "$out"
check "without root: nothing built" "" "$(cat "$tree/ran" 2>/dev/null)"

touch "$tree/ran" && chmod 666 "$tree/ran"
setpriv --reuid=65534 --regid=65534 --clear-groups env PATH="$tree/bin:$PATH" \
  "$tree/scripts/test.sh" unit >/dev/null 2>&1
check "without root: the unit stage's exit status" 1 "$?"
check "without root: the unit stage builds and runs ctest" "build.sh ran
ctest ran" "$(cat "$tree/ran" 2>/dev/null)"
rm -f "$tree/ran"

out=$(PATH="$tree/bin:$PATH" "$tree/scripts/test.sh" 2>&1)
check "every stage: the exit status" 1 "$?"
check "every stage ran" "build.sh ran
ctest ran
test-sanitizers.sh ran
fuzz.sh ran
test-windows.sh ran" "$(cat "$tree/ran")"
check "a line per stage at the end" "Stages:
suite: FAILED (exit status 1)
asan: passed
fuzz: FAILED (exit status 3)
windows: passed" "$(printf '%s\n' "$out" | tail -n 5)"

rm -f "$tree/ran"
PATH="$tree/bin:$PATH" "$tree/scripts/test.sh" fuzz >/dev/null 2>&1
check "one stage: its exit status" 3 "$?"
check "one stage: that stage alone" "fuzz.sh ran" "$(cat "$tree/ran")"
[ "$failures" -eq 0 ]
