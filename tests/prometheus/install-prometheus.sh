#!/bin/sh
# Unpacks Debian's prometheus (the server and promtool) and
# prometheus-node-exporter into DIR for the textfile test, and installs what
# the test itself runs. Neither package is installed: an installed package
# starts its service on the machine's own network, and the test runs both
# programs from DIR inside a private network namespace instead.
set -eu
dir=$1
repo=$(cd "$(dirname "$0")/../.." && pwd)
"$repo/scripts/install-deps.sh" python3 iproute2 util-linux
[ -x "$dir/usr/bin/prometheus" ] && [ -x "$dir/usr/bin/promtool" ] &&
  [ -x "$dir/usr/bin/prometheus-node-exporter" ] && exit 0

debs="$dir.debs"
mkdir -p "$debs" "$dir"
cd "$debs"
if ! apt-get download prometheus prometheus-node-exporter >/dev/null 2>&1; then
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt-get download prometheus prometheus-node-exporter >/dev/null
fi
for deb in prometheus_*.deb prometheus-node-exporter_*.deb; do
  dpkg-deb -x "$deb" "$dir"
done
