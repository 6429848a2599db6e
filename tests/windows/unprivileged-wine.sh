#!/bin/sh
# The Windows program as an ordinary user under wine, where the raw socket
# is refused and the system's echo service (IcmpSendEcho2) answers for it:
# Up against loopback, Down after the time-out against a peer that does not
# answer. Wine runs the service over Linux's ICMP datagram socket, which
# the group range of the private network namespace grants to the user.
#
#   unprivileged-wine.sh VORLIND.EXE
#
# Everything runs in private pid, network, host-name and mount namespaces;
# the wine prefix is made anew by the user (a prefix must be its own), and
# the peer, the wine server and the scratch folder end with the run.
set -eu
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != --inside ]; then
  [ $# = 1 ] || { echo "usage: $0 VORLIND.EXE" >&2; exit 2; }
  exec unshare --pid --fork --kill-child --mount-proc -- \
    "$here/../in-netns.sh" "$here/unprivileged-wine.sh" --inside "$1"
fi
exe=$2
user=65534
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorlind-wine-user.XXXXXX")
holder=""
finish() {
  status=$?
  [ -z "$holder" ] || { kill "$holder" 2>/dev/null || true; wait "$holder" 2>/dev/null || true; }
  rm -rf "$scratch"
  exit "$status"
}
trap finish EXIT

sysctl -qw net.ipv4.ping_group_range="$user $user"

# The silent peer: a namespace held by a sleeping process, behind a veth
# pair, whose kernel does not answer echo requests.
unshare --net sleep 600 &
holder=$!
while [ "$(readlink "/proc/$holder/ns/net")" = "$(readlink /proc/self/ns/net)" ]; do sleep 0.05; done
ip link add vu0 type veth peer name vu1 netns "$holder"
ip addr add 10.22.9.1/24 dev vu0
ip link set vu0 up
nsenter -t "$holder" -n sh -c 'ip link set lo up && ip addr add 10.22.9.2/24 dev vu1 &&
  ip link set vu1 up && sysctl -qw net.ipv4.icmp_echo_ignore_all=1'

cp "$exe" "$scratch/vorlind.exe"
chown -R "$user:$user" "$scratch"
cd "$scratch"
as_user() {
  setpriv --reuid="$user" --regid="$user" --clear-groups --inh-caps=-all --bounding-set=-all \
    env HOME="$scratch" TMPDIR="$scratch" WINEPREFIX="$scratch/prefix" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C "$@"
}
as_user wineboot --init >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
as_user wine vorlind.exe 127.0.0.1 -s >up.out 2>up.err || true
as_user wine vorlind.exe 10.22.9.2 >down.out 2>down.err || true
as_user wineserver -k 2>/dev/null || true

failed=0
expect() {
  file=$1 pattern=$2 count=$3
  found=$(tr -d '\r' <"$file" | grep -c -E -e "$pattern" || true)
  if [ "$found" != "$count" ]; then
    echo "expected $count lines matching '$pattern' in $file, found $found:" >&2
    cat "$file" >&2
    failed=1
  fi
}
expect up.out '^[0-9:]{8} 127\.0\.0\.1 is Up\. Bytes Rx=72\. Time=[0-9]+ms\. ' 4
expect up.out 'Sent = 4, Received = 4, Lost = 0 \(0\.00% loss\)' 1
expect down.out '^[0-9:]{8} 10\.22\.9\.2 is Down\. Time=(4,9[0-9]{2}|5,[0-9]{3})ms\. ' 1
expect down.out 'Sent = 4, Received = 0, Lost = 4 \(100\.00% loss\)' 1
expect down.out 'main\(\)|Up\.' 0
exit "$failed"
