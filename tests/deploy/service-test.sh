#!/bin/sh
# The systemd service as `cmake --install` puts it on a machine, checked
# with systemd's own tools against a scratch root (these tools need no
# running service manager):
#  - systemd-analyze verify on the installed vorlind@.service;
#  - systemd-analyze security --offline: the exposure figure, which must
#    stay at or below MAX_EXPOSURE;
#  - the example drop-in for a command on each change, installed as the
#    README says: verify clean with it, its additions in force, and the
#    exposure with it at or below MAX_EXPOSURE plus 0.3;
#  - systemd-tmpfiles --create --remove, then --clean, with old and new
#    exception reports in two state directories;
#  - the program run as the service runs it: an unprivileged user with
#    CAP_NET_RAW as its only capability (ambient and bounding), no new
#    privileges, in its state directory, in a private network namespace.
#
#   service-test.sh BUILD_DIR [MAX_EXPOSURE]
set -eu
build=$1
max_exposure=${2:-1.5}
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d /tmp/vorlind-service-XXXXXX)
chmod 755 "$root"
trap 'rm -rf "$root"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
unit=$root/lib/systemd/system/vorlind@.service
[ -f "$unit" ] || fail "no unit installed at /lib/systemd/system"
[ -f "$root/usr/lib/tmpfiles.d/vorlind.conf" ] || fail "no tmpfiles.d rule installed"
grep -qx 'ExecStart=/usr/bin/vorlind %I -t' "$unit" || fail "ExecStart does not name /usr/bin/vorlind"
grep -qx 'Environment=VORLIND_MARK=300' "$unit" || fail "the unit does not turn marks on"

# verify resolves the unit's dependencies against the root: give it the
# machine's own units beside ours.
cp -an /lib/systemd/system/. "$root/lib/systemd/system/"
if ! MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" \
    vorlind@192.0.2.1.service 2>&1; then
  fail "systemd-analyze verify"
fi
echo "systemd-analyze verify vorlind@192.0.2.1.service: clean"

security=$(systemd-analyze security --offline=true --root="$root" vorlind@192.0.2.1.service)
exposure=$(echo "$security" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
echo "$security" | grep -v '^✓' || true
echo "exposure: $exposure (at most $max_exposure)"
awk -v e="$exposure" -v m="$max_exposure" 'BEGIN { exit !(e != "" && e <= m) }' ||
  fail "exposure $exposure above $max_exposure"

# The example drop-in of a command on each change, where the README puts it.
example=$root/usr/share/doc/vorlind/examples/change-command.conf
[ -f "$example" ] || fail "no example drop-in change-command.conf installed"
dropins=$root/etc/systemd/system/vorlind@.service.d
mkdir -p "$dropins"
cp "$example" "$dropins/"
if ! MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" \
    vorlind@192.0.2.1.service 2>&1; then
  fail "systemd-analyze verify with the drop-in change-command.conf"
fi
with_dropin=$(systemd-analyze security --offline=true --root="$root" vorlind@192.0.2.1.service)
echo "$with_dropin" | grep -q 'RestrictAddressFamilies=~AF_UNIX' &&
  ! echo "$with_dropin" | grep -q '^✓ RestrictAddressFamilies=~AF_UNIX' ||
  fail "the drop-in does not allow local sockets: $with_dropin"
dropin_exposure=$(echo "$with_dropin" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
echo "exposure with change-command.conf: $dropin_exposure"
awk -v e="$dropin_exposure" -v m="$max_exposure" 'BEGIN { exit !(e != "" && e <= m + 0.3) }' ||
  fail "exposure with the drop-in $dropin_exposure above $max_exposure + 0.3"
grep -q '^Environment="VORLIND_EXEC=logger ' "$dropins/change-command.conf" ||
  fail "the drop-in names no command"
rm -r "$dropins"
echo "systemd-analyze verify with change-command.conf: clean, local sockets allowed"

# Reports of 40 and 31 days go, of 29 days and of today stay; the state
# directories themselves stay, however old.
state=$root/var/lib/private/vorlind
mkdir -p "$state/192.0.2.1" "$state/gw1"
ln -s private/vorlind "$root/var/lib/vorlind"
report() { touch -d "$2 days ago" "$state/$1/E!VORLIND-$3.xml"; }
report 192.0.2.1 40 20261106120000000
report 192.0.2.1 0 20261216010000000
report gw1 31 20261115120000000
report gw1 29 20261117120000000
# A report's temporary file that a killed run left is aged out the same way.
touch -d "40 days ago" "$state/gw1/.E!VORLIND-20261106120000000.xml.1-0.tmp"
touch -d "60 days ago" "$state/gw1" "$state/192.0.2.1"
listing() { (cd "$state" && find . | sort | tr '\n' ' '); }
before=$(listing)
systemd-tmpfiles --root="$root" --create --remove
[ "$(listing)" = "$before" ] || fail "--create --remove changed the state: $(listing)"
systemd-tmpfiles --root="$root" --create --remove --clean
expected=". ./192.0.2.1 ./192.0.2.1/E!VORLIND-20261216010000000.xml ./gw1 ./gw1/E!VORLIND-20261117120000000.xml "
[ "$(listing)" = "$expected" ] || fail "after --clean: $(listing)"
echo "systemd-tmpfiles: reports and temporary files older than 30 days removed, newer ones and the directories kept"

# As the service runs it. The copy of the program has no file capability.
work=$root/var/lib/private/vorlind/127.0.0.1
mkdir -p "$work"
cp "$build/app/vorlind" "$root/vorlind"
chown 61234:61234 "$work"
run_as_service() {
  (cd "$work" && "$here/../in-netns.sh" setpriv --reuid=61234 --regid=61234 --clear-groups \
    --inh-caps=-all,+net_raw --ambient-caps=-all,+net_raw --bounding-set=-all,+net_raw \
    --no-new-privs env NO_COLOR=1 "$root/vorlind" "$@")
}
out=$(run_as_service 127.0.0.1)
echo "$out" | grep -q "Packets: Sent = 4, Received = 4, Lost = 0" ||
  fail "no replies with CAP_NET_RAW alone: $out"
! printf '%s' "$out" | grep -q "$(printf '\033')" || fail "escape codes in the output"
out=$(run_as_service no-such-host.invalid)
[ "$(ls "$work" | grep -c '^E!VORLIND-.*\.xml$')" = 4 ] ||
  fail "the reports are not in the state directory: $(ls -la "$work")"
[ "$(stat -c %u "$work"/E!VORLIND-*.xml | sort -u)" = 61234 ] || fail "reports not the user's"
[ "$(ls -A "$work" | grep -c '\.tmp$')" = 0 ] || fail "temporary files left: $(ls -A "$work")"
echo "run as the service runs it: probes answered, reports in the state directory"
