#!/bin/sh
# A syslog receiver from Debian's packages, run as its users run it, receives
# the messages of real runs of the monitor: the stock main configuration of
# the package with the monitor's configuration copied from the README.
#
#   receiver-test.sh rsyslog|syslog-ng VORLIND RECEIVERS_ROOT README
#
# RECEIVERS_ROOT holds the unpacked packages (tests/deploy/install-tools.sh).
# Everything runs in private namespaces: the receiver's (network, mount and
# host name), where /dev, /run, /var/log and /var/spool are private, so that
# its files, its /dev/log and the terminals it writes to are the test's own;
# and the monitor's, joined to it by a veth pair, as two machines of one
# network: the monitor 10.62.0.1, the receiver 10.62.0.2 and the target. Two changes are made to the stock configuration: the kernel
# log is not read (it is the machine's), and the folders of the added and
# included configuration files are the test's.
set -eu

kind=$1
vorlind=$2
packages=$3
readme=$4
here=$(cd "$(dirname "$0")" && pwd)

if [ "${5:-}" != inside ]; then
  if [ ! -x "$packages/usr/sbin/rsyslogd" ] || [ ! -x "$packages/usr/sbin/syslog-ng" ]; then
    echo "no receivers in $packages: run tests/deploy/install-tools.sh $packages" >&2
    exit 1
  fi
  scratch=$(mktemp -d /tmp/vorlind-receiver-XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  export SCRATCH="$scratch"
  unshare --net --mount --uts --fork -- sh "$0" "$kind" "$vorlind" "$packages" "$readme" inside
  exec_status=$?
  exit $exec_status
fi

scratch=$SCRATCH
receiver="" terminal="" run="" monitor_host=""
cleanup() {
  for process in $run $receiver $terminal $monitor_host; do
    kill "$process" 2>/dev/null || true
  done
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The fenced block that follows the README heading given.
readme_block() {
  awk -v heading="$1" '
    $0 == heading { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$readme"
}

private_system() {
  mount --make-rprivate /
  ip link set lo up
  hostname gw-watch
  for folder in /var/log /run /var/spool; do
    mount -t tmpfs tmpfs "$folder"
  done
  mkdir "$scratch/dev"
  mount -t tmpfs -o mode=755 tmpfs "$scratch/dev"
  for node in null zero random urandom; do
    touch "$scratch/dev/$node"
    mount --bind "/dev/$node" "$scratch/dev/$node"
  done
  mkdir "$scratch/dev/pts"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$scratch/dev/pts"
  ln -s pts/ptmx "$scratch/dev/ptmx"
  mount --move "$scratch/dev" /dev
  echo "nameserver 127.0.0.1" > "$scratch/resolv.conf"
  mount --bind "$scratch/resolv.conf" /etc/resolv.conf
}

start_rsyslog() {
  mkdir "$scratch/rsyslog.d" /var/spool/rsyslog
  readme_block "### Storing the messages with rsyslog" > "$scratch/rsyslog.d/30-vorlind.conf"
  sed -e '/module(load="imklog")/d' -e "s#/etc/rsyslog.d/#$scratch/rsyslog.d/#" \
    "$packages/etc/rsyslog.conf" > "$scratch/rsyslog.conf"
  "$packages/usr/sbin/rsyslogd" -n -f "$scratch/rsyslog.conf" -i /run/rsyslogd.pid \
    -M "$packages/usr/lib/x86_64-linux-gnu/rsyslog" > "$scratch/receiver.out" 2>&1 &
  receiver=$!
}

start_syslog_ng() {
  mkdir "$scratch/conf.d"
  readme_block "### Storing the messages with syslog-ng" > "$scratch/conf.d/vorlind.conf"
  sed -e 's#system();#unix-dgram("/dev/log");#' -e "s#/etc/syslog-ng/conf.d/#$scratch/conf.d/#" \
    -e "s#^@include \"scl.conf\"#@include \"$scratch/scl.conf\"#" \
    "$packages/etc/syslog-ng/syslog-ng.conf" > "$scratch/syslog-ng.conf"
  # The library of configuration blocks, moved to where the package is.
  cp -r "$packages/usr/share/syslog-ng/include/scl" "$scratch/scl"
  find "$scratch/scl" -name '*.conf' -exec \
    sed -i -e "s#/usr/share/syslog-ng/#$packages/usr/share/syslog-ng/#g" -e 's#`scl-root`#'"$scratch/scl"'#g' {} +
  sed -e "s#^@include 'scl/#@include '$scratch/scl/#" \
    "$packages/etc/syslog-ng/scl.conf" > "$scratch/scl.conf"
  LD_LIBRARY_PATH="$packages/usr/lib/syslog-ng" "$packages/usr/sbin/syslog-ng" -F \
    -f "$scratch/syslog-ng.conf" --module-path="$packages/usr/lib/syslog-ng/3.38" \
    --persist-file=/run/syslog-ng.persist --pidfile=/run/syslog-ng.pid \
    --control=/run/syslog-ng.ctl > "$scratch/receiver.out" 2>&1 &
  receiver=$!
}

wait_for() {
  tries=0
  until eval "$1"; do
    tries=$((tries + 1))
    if [ $tries -ge 100 ]; then
      cat "$scratch/receiver.out" 2>/dev/null || true
      fail "timed out waiting for: $1"
    fi
    sleep 0.1
  done
}

send_udp() {
  python3 -c 'import socket,sys; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(sys.argv[1].encode(), ("127.0.0.1", 514))' "$1"
}

# The monitor's machine: a network namespace held by a process of ours.
start_monitor_host() {
  unshare --net sleep 600 &
  monitor_host=$!
  wait_for '[ "$(readlink /proc/$monitor_host/ns/net)" != "$(readlink /proc/self/ns/net)" ]'
  ip link add r0 type veth peer name m0 netns $monitor_host
  ip addr add 10.62.0.2/24 dev r0
  ip link set r0 up
  nsenter -t $monitor_host -n sh -c \
    'ip link set lo up && ip addr add 10.62.0.1/24 dev m0 && ip link set m0 up'
  wait_for 'ip -o link show dev r0 | grep -q "state UP"'
}

stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

private_system
start_monitor_host
python3 "$here/terminal.py" root "$scratch/terminal.out" > "$scratch/terminal.ready" &
terminal=$!
wait_for '[ -s "$scratch/terminal.ready" ]'
[ -z "${RECEIVER_DEBUG:-}" ] || { . "$RECEIVER_DEBUG"; exit 0; }
case $kind in
  rsyslog) start_rsyslog ;;
  syslog-ng) start_syslog_ng ;;
  *) fail "unknown receiver $kind" ;;
esac
wait_for 'ss -Hlun "sport = :514" | grep -q 514 && [ -S /dev/log ]'

# The stock rules are live: an emergency that is not the monitor's reaches
# the logged-in terminal.
case $kind in
  rsyslog) send_udp "<0>control: stock emergency rule" ;;
  syslog-ng) logger -u /dev/log -p user.emerg -t control "stock emergency rule" ;;
esac
wait_for 'grep -q "stock emergency rule" "$scratch/terminal.out"'

# A run with the link up, down and up again; a run whose target does not
# resolve: failures with a line break and report notices.
mkdir "$scratch/work"
cd "$scratch/work"
nsenter -t $monitor_host -n "$vorlind" 10.62.0.2 > "$scratch/run1.out" &
run=$!
sleep 1.5
sysctl -qw net.ipv4.icmp_echo_ignore_all=1
sleep 8
sysctl -qw net.ipv4.icmp_echo_ignore_all=0
wait $run
nsenter -t $monitor_host -n "$vorlind" no-such-host.invalid > "$scratch/run2.out"
run=""
sleep 1
stop $receiver
stop $terminal
stop $monitor_host
receiver="" terminal="" monitor_host=""
cp -r /var/log "$scratch/log"

echo "--- $kind stored in vorlind.log:"
cat "$scratch/log/vorlind.log"
echo "---"
python3 "$here/check-receiver.py" "$kind" "$scratch" || fail "see above"
