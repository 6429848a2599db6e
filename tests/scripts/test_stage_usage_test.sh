#!/bin/sh
# scripts/test.sh refuses a stage it does not know, before it builds or runs
# anything: it prints its usage line and fails.
set -u
repo=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$repo/scripts/test.sh" no-such-stage >"$out" 2>&1
status=$?
if [ "$status" -ne 2 ] || [ "$(cat "$out")" != "usage: scripts/test.sh [suite|asan|fuzz|windows|unit]" ]; then
  echo "FAIL: scripts/test.sh no-such-stage ended with $status and said:"
  cat "$out"
  exit 1
fi
echo "ok: an unknown stage ends with 2 and the usage line"
