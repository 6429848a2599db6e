#!/bin/sh
# Installs from Debian's packages what the tests of tests/deploy need:
# systemd's tools, lintian, dpkg-dev, python3 and chromium (the history
# program's page in a real browser); and unpacks Debian's
# rsyslog and syslog-ng-core into DIR for the receiver tests, with the
# libraries they need. The two receivers conflict (each is the machine's
# system log daemon), so neither is installed: they are downloaded with apt
# and run from DIR, and nothing of theirs is started on the machine.
set -eu
dir=$1
repo=$(cd "$(dirname "$0")/../.." && pwd)
"$repo/scripts/install-deps.sh" systemd lintian dpkg-dev python3 chromium
[ -x "$dir/usr/sbin/rsyslogd" ] && [ -x "$dir/usr/sbin/syslog-ng" ] && exit 0

debs="$dir.debs"
mkdir -p "$debs" "$dir"
cd "$debs"
if ! apt-get download rsyslog syslog-ng-core >/dev/null 2>&1; then
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt-get download rsyslog syslog-ng-core >/dev/null
fi
libraries=""
for deb in rsyslog_*.deb syslog-ng-core_*.deb; do
  dpkg-deb -x "$deb" "$dir"
  # The first of each set of alternatives, without the version.
  libraries="$libraries $(dpkg-deb -f "$deb" Depends | tr ',' '\n' |
    sed -e 's/|.*//' -e 's/(.*)//' -e 's/ //g')"
done
"$repo/scripts/install-deps.sh" $libraries
