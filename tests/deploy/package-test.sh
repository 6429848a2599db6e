#!/bin/sh
# The Debian package: built with cpack, checked with lintian (no error and
# no warning; the remaining information tags are listed), then installed,
# installed again over itself and purged in a scratch root with dpkg. The
# capability must be on the program after each install, and the purge must
# leave no file of the package, of its services' state or enablement.
#
#   package-test.sh BUILD_DIR
set -eu
build=$1
root=$(mktemp -d /tmp/vorlind-package-XXXXXX)
trap 'rm -rf "$root"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB >/dev/null 2>&1) || fail "cpack"
deb=$(ls "$build"/vorlind_*_*.deb)
tags=$(lintian --pedantic --display-info --display-experimental "$deb" 2>/dev/null || true)
echo "lintian --pedantic: ${tags:-no tags}"
if echo "$tags" | grep -q '^[EW]:'; then
  fail "lintian reports errors or warnings"
fi

# A root with an empty dpkg database. The maintainer scripts run outside
# it (dpkg sets DPKG_ROOT for them); the libraries the program needs are
# the machine's, so dependencies are not checked.
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" \
  "$root/etc/systemd/system/multi-user.target.wants"
touch "$root/var/lib/dpkg/status"
dpkg_root() {
  dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null "$@" \
    >/dev/null 2>&1 || fail "dpkg $*"
}
listing() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort); }
before=$(listing)

for step in install upgrade; do
  dpkg_root --install "$deb"
  getcap "$root/usr/bin/vorlind" | grep -q 'cap_net_raw=ep' || fail "no capability after $step"
  echo "$step: /usr/bin/vorlind cap_net_raw=ep"
done
dpkg-query --root="$root" -L vorlind | grep -qx /lib/systemd/system/vorlind@.service ||
  fail "the unit is not in the package"

# What a monitor left: a state directory with a report, and an enablement.
mkdir -p "$root/var/lib/private/vorlind/gw1"
ln -s private/vorlind "$root/var/lib/vorlind"
touch "$root/var/lib/private/vorlind/gw1/E!VORLIND-20261216010000000.xml"
ln -s /lib/systemd/system/vorlind@.service \
  "$root/etc/systemd/system/multi-user.target.wants/vorlind@gw1.service"

dpkg_root --purge vorlind
after=$(listing)
if [ "$after" != "$before" ]; then
  echo "$before" > "$root.before"
  echo "$after" | diff "$root.before" - >&2 || true
  rm -f "$root.before"
  fail "the purge left files behind"
fi
echo "purge: nothing left"
