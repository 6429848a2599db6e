#!/bin/sh
# The link's state for Prometheus, end to end: the real monitor writes its
# files for a real node_exporter's textfile collector, scraped every second by
# a real Prometheus, both Debian's, configured as the README shows.
#
#   textfile-e2e.sh VORLIND RESPONDER PROMETHEUS_ROOT README
#
# PROMETHEUS_ROOT holds the unpacked packages (install-prometheus.sh).
# Everything runs in private namespaces: the test's (network, mount and host
# name), where node_exporter and Prometheus listen on loopback and the
# monitor runs, and the target's, joined to it by a veth pair: the monitor
# 10.63.0.1, the target 10.63.0.2, where our responder drops the probes of
# a planned outage. Prometheus keeps its storage in the scratch folder, which
# goes with the test.
set -eu

vorlind=$1
responder=$2
packages=$3
readme=$4
here=$(cd "$(dirname "$0")" && pwd)

if [ "${5:-}" != inside ]; then
  for program in prometheus promtool prometheus-node-exporter; do
    if [ ! -x "$packages/usr/bin/$program" ]; then
      echo "no $program in $packages: run tests/prometheus/install-prometheus.sh $packages" >&2
      exit 1
    fi
  done
  scratch=$(mktemp -d /tmp/vorlind-prometheus-XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  export SCRATCH="$scratch"
  status=0
  unshare --net --mount --uts --fork -- sh "$0" "$vorlind" "$responder" "$packages" "$readme" \
    inside || status=$?
  exit $status
fi

scratch=$SCRATCH
target_host="" exporter="" prometheus=""
cleanup() {
  for process in $prometheus $exporter $target_host; do
    kill "$process" 2>/dev/null || true
  done
  for process in $prometheus $exporter $target_host; do
    wait "$process" 2>/dev/null || true
  done
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

wait_for() {
  tries=0
  until eval "$1"; do
    tries=$((tries + 1))
    if [ $tries -ge 300 ]; then
      tail -n 20 "$scratch"/*.out 2>/dev/null || true
      fail "timed out waiting for: $1"
    fi
    sleep 0.1
  done
}

# The fenced block that follows the README heading given.
readme_block() {
  awk -v heading="$1" '
    $0 == heading { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$readme"
}

# This namespace as a machine of its own: loopback, a host name, and a name
# server that refuses at once, so that a target that is no address fails fast.
mount --make-rprivate /
ip link set lo up
hostname gw-watch
echo "nameserver 127.0.0.1" > "$scratch/resolv.conf"
mount --bind "$scratch/resolv.conf" /etc/resolv.conf

# The target's machine, with the kernel's own echo replies off.
unshare --net sleep 600 &
target_host=$!
wait_for '[ "$(readlink /proc/$target_host/ns/net)" != "$(readlink /proc/self/ns/net)" ]'
ip link add m0 type veth peer name t0 netns $target_host
ip addr add 10.63.0.1/24 dev m0
ip link set m0 up
nsenter -t $target_host -n sh -c 'ip link set lo up && ip addr add 10.63.0.2/24 dev t0 &&
  ip link set t0 up && sysctl -qw net.ipv4.icmp_echo_ignore_all=1'
wait_for 'ip -o link show dev m0 | grep -q "state UP"'

# node_exporter with the textfile collector alone, on the README's folder
# moved into the scratch folder.
textfiles=$scratch/node-exporter
mkdir "$textfiles"
"$packages/usr/bin/prometheus-node-exporter" --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$textfiles" --web.listen-address=127.0.0.1:9100 \
  > "$scratch/exporter.out" 2>&1 &
exporter=$!

# Prometheus with the README's configuration, scraping every second.
readme_block "### Scraping the files with Prometheus" |
  sed -e 's/scrape_interval: .*/scrape_interval: 1s/' -e 's/evaluation_interval: .*/evaluation_interval: 1s/' \
    -e "s#/etc/prometheus/#$scratch/#" \
  > "$scratch/prometheus.yml"
readme_block "### An alert when a link is down" > "$scratch/vorlind-rules.yml"
[ -s "$scratch/prometheus.yml" ] && [ -s "$scratch/vorlind-rules.yml" ] ||
  fail "the README's Prometheus blocks are missing"
"$packages/usr/bin/promtool" check config "$scratch/prometheus.yml" ||
  fail "promtool check config"
"$packages/usr/bin/prometheus" --config.file="$scratch/prometheus.yml" \
  --storage.tsdb.path="$scratch/data" --web.listen-address=127.0.0.1:9090 \
  --web.console.templates="$packages/etc/prometheus/consoles" \
  --web.console.libraries="$packages/etc/prometheus/console_libraries" \
  > "$scratch/prometheus.out" 2>&1 &
prometheus=$!

python3 "$here/textfile_scenario.py" "$vorlind" "$responder" "$target_host" "$textfiles" \
  "$packages/usr/bin/promtool" "$scratch"
