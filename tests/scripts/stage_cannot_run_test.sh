#!/bin/sh
# A stage script that cannot install what it needs skips only outside CI:
# with CI set it fails. dpkg and apt-get are replaced on the PATH by stand-ins
# that find nothing installed and can install nothing, so the stage stops
# before it builds anything and the machine is left as it was.
set -u
repo=$(cd "$(dirname "$0")/../.." && pwd)
fakes=$(mktemp -d)
trap 'rm -rf "$fakes"' EXIT
for tool in dpkg apt-get; do
  printf '#!/bin/sh\nexit 1\n' >"$fakes/$tool"
  chmod +x "$fakes/$tool"
done

failures=0
expect() {  # expect STATUS CI-VALUE SCRIPT
  PATH="$fakes:$PATH" CI="$2" "$repo/$3" >"$fakes/out" 2>&1
  status=$?
  if [ "$status" -ne "$1" ]; then
    echo "FAIL: $3 with CI='$2' ended with $status, expected $1:"
    cat "$fakes/out"
    failures=$((failures + 1))
  else
    echo "ok: $3 with CI='$2' ended with $status"
  fi
}

expect 0 "" scripts/test-windows.sh
expect 1 true scripts/test-windows.sh
expect 1 1 scripts/test-windows.sh
[ "$failures" -eq 0 ]
