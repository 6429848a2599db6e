# Sourced by tests/deploy/receiver-test.sh inside the receiver's private
# namespaces (see history-e2e.sh): the receiver's network is also the router
# between two monitors' machines and the two targets' machines, each a
# network namespace of its own held by a process of ours:
#   monitor 1  10.62.0.1 (the receiver test's machine)  ->  target 10.62.11.2
#   monitor 2  10.62.1.2                                ->  target 10.62.12.2
# The monitors broadcast to their own network, where the receiver is.
. "$HISTORY_TESTS/e2e-journal.sh"
holders=""
history_cleanup() {
  for holder in $holders; do
    kill "$holder" 2>/dev/null || true
  done
  cleanup
  remove_journal_slice
}
trap history_cleanup EXIT

# new_machine: a network namespace held by a process of ours, in $machine.
new_machine() {
  unshare --net sleep 600 &
  machine=$!
  holders="$holders $machine"
  wait_for '[ "$(readlink /proc/$machine/ns/net)" != "$(readlink /proc/self/ns/net)" ]'
}

# wire MACHINE SUBNET: a veth pair, SUBNET.1 on our side and SUBNET.2 theirs,
# their default route through us.
wire() {
  ip link add "r$2" type veth peer name eth0 netns "$1"
  ip addr add "10.62.$2.1/24" dev "r$2"
  ip link set "r$2" up
  nsenter -t "$1" -n sh -c "ip link set lo up && ip addr add 10.62.$2.2/24 dev eth0 &&
    ip link set eth0 up && ip route add default via 10.62.$2.1"
}

sysctl -qw net.ipv4.ip_forward=1
nsenter -t "$monitor_host" -n ip route add default via 10.62.0.2
new_machine
monitor2=$machine
wire "$monitor2" 1
new_machine
target1=$machine
wire "$target1" 11
new_machine
target2=$machine
wire "$target2" 12
for target in $target1 $target2; do
  nsenter -t "$target" -n sysctl -qw net.ipv4.icmp_echo_ignore_all=1
done

case $kind in
  rsyslog) start_rsyslog ;;
  syslog-ng) start_syslog_ng ;;
  journal) start_journal ;;
esac
[ "$kind" = journal ] || wait_for 'ss -Hlun "sport = :514" | grep -q 514'

mkdir "$scratch/work"
python3 "$HISTORY_TESTS/plan_outages.py" "$vorlind" "$HISTORY_RESPONDER" "$scratch/work" \
  "$scratch/plan.json" "$monitor_host" "$monitor2" "$target1" "$target2"
sleep 1
stop "$receiver"
receiver=""

# The record, and the same record as a rotated, compressed file and the
# current one, overlapping and given newest first.
out=$HISTORY_ARTIFACTS/$kind
mkdir -p "$out"
if [ "$kind" = journal ]; then
  journalctl -o short-iso -u 'vorlind@*' --no-pager > "$out/vorlind.log"
else
  cp /var/log/vorlind.log "$out/vorlind.log"
fi
cp "$scratch/plan.json" "$out/plan.json"
lines=$(wc -l < "$out/vorlind.log")
head -n $((lines * 2 / 3)) "$out/vorlind.log" | gzip > "$out/vorlind.log.2.gz"
tail -n $((lines * 2 / 3)) "$out/vorlind.log" > "$out/vorlind.log.1"
export TZ=UTC
"$HISTORY_PROGRAM" "$out/vorlind.log" > "$out/table.txt"
"$HISTORY_PROGRAM" --outages "$out/vorlind.log" > "$out/outages.txt"
"$HISTORY_PROGRAM" --strict --outages "$out/vorlind.log.1" "$out/vorlind.log.2.gz" \
  > "$out/outages-rotated.txt"
cmp "$out/outages.txt" "$out/outages-rotated.txt" || fail "the rotated files read otherwise"
"$HISTORY_PROGRAM" --html "$out/page.html" "$out/vorlind.log" > /dev/null
cat "$out/table.txt" "$out/outages.txt"

# The page in a real browser, in this private network; its document with
# the hover text over each mark, which hover_probe.html adds.
mkdir "$scratch/browser"
browse() {
  HOME="$scratch/browser" chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage \
    --user-data-dir="$scratch/browser" --hide-scrollbars --window-size=1440,520 "$@" \
    2> "$scratch/browser.err"
}
cat "$out/page.html" "$HISTORY_TESTS/hover_probe.html" > "$scratch/probed.html"
browse --screenshot="$out/page.png" "file://$out/page.html" || { cat "$scratch/browser.err"; fail "no screenshot"; }
browse --dump-dom "file://$scratch/probed.html" > "$out/dom.html" || { cat "$scratch/browser.err"; fail "no document"; }
python3 "$HISTORY_TESTS/check_history.py" "$out"
