# Sourced by tests/deploy/receiver-test.sh inside the receiver's private
# namespaces (see history-e2e.sh): monitors stopped by each signal, killed
# with and without a restart, printing every probe or confirming themselves
# with marks, a run of four probes, a target that never resolves, a machine
# impersonated and a foreign program's line, all at once, each on a machine
# and with a target of its own behind this network (plan_runs.py); then
# vorlind-history on what rsyslog or the journal stored, as one file, as a
# rotated set named oldest first, concatenated newest first through a pipe
# and into one file, and (rsyslog) with a second receiver's copy of one
# machine's messages, into ARTIFACTS/KIND, where the tests of check_runs.py
# hold each result against the plan.
. "$HISTORY_TESTS/e2e-journal.sh"
trap 'cleanup; remove_journal_slice' EXIT
sysctl -qw net.ipv4.ip_forward=1

case $kind in
  rsyslog)
    start_rsyslog
    wait_for 'ss -Hlun "sport = :514" | grep -q 514'
    # The second receiver: the README's configuration alone, into another file.
    readme_block "### Storing the messages with rsyslog" |
      sed 's#/var/log/vorlind.log#/var/log/vorlind-second.log#' > "$scratch/second.conf"
    export HISTORY_SECOND_RECEIVER="exec $packages/usr/sbin/rsyslogd -n -f $scratch/second.conf \
      -i /run/rsyslogd-second.pid -M $packages/usr/lib/x86_64-linux-gnu/rsyslog \
      > $scratch/second.out 2>&1"
    ;;
  journal) start_journal ;;
  *) fail "no such receiver for these runs: $kind" ;;
esac

mkdir "$scratch/work"
python3 "$HISTORY_TESTS/plan_runs.py" "$kind" "$vorlind" "$HISTORY_RESPONDER" \
  "$HISTORY_DNS_RESPONDER" "$scratch/work" "$scratch/plan.json" || fail "the plan was not followed"
sleep 1
stop "$receiver"
receiver=""

out=$HISTORY_ARTIFACTS/$kind
mkdir -p "$out/rotated"
cp "$scratch/plan.json" "$out/plan.json"
if [ "$kind" = journal ]; then
  journalctl -o short-iso -u 'vorlind@*' --no-pager > "$out/record.log"
else
  cp /var/log/vorlind.log "$out/record.log"
  cp /var/log/vorlind-second.log "$out/second.log" || fail "the second receiver stored nothing"
fi

# The record rotated twice, each part overlapping the next by a few lines.
lines=$(wc -l < "$out/record.log")
third=$((lines / 3))
head -n $((third + 5)) "$out/record.log" | gzip > "$out/rotated/vorlind.log.2.gz"
sed -n "$((third - 5)),$((2 * third + 5))p" "$out/record.log" > "$out/rotated/vorlind.log.1"
tail -n +$((2 * third - 5)) "$out/record.log" > "$out/rotated/vorlind.log"

# read_record NAME COMMAND: COMMAND, a shell text that ends in the program
# with its input, run with the options of each output: the table, the
# outages, both as json, and the page as NAME.table, NAME.outages,
# NAME.json, NAME.outages.json and NAME.html, the summaries as NAME.err and
# the exit statuses in NAME.status.
export TZ=UTC H="$HISTORY_PROGRAM"
read_record() {
  : > "$out/$1.err"
  statuses=""
  for output in table outages json outages.json html; do
    case $output in
      table) options="" into=$out/$1.table ;;
      outages) options=--outages into=$out/$1.outages ;;
      json) options="--format json" into=$out/$1.json ;;
      outages.json) options="--outages --format json" into=$out/$1.outages.json ;;
      html) options="--html $out/$1.html" into=/dev/null ;;
    esac
    status=0
    sh -c "$2 $options" > "$into" 2>> "$out/$1.err" || status=$?
    statuses="$statuses $status"
  done
  echo $statuses > "$out/$1.status"
}
cd "$out"
read_record record '"$H" record.log'
read_record oldest-first '"$H" rotated/vorlind.log.2.gz rotated/vorlind.log.1 rotated/vorlind.log'
read_record piped 'zcat -f rotated/vorlind.log* | "$H"'
zcat -f rotated/vorlind.log* > all.log
read_record concatenated '"$H" all.log'
if [ "$kind" = rsyslog ]; then
  read_record two-receivers '"$H" second.log record.log'
  read_record two-receivers-piped 'cat second.log record.log | "$H"'
fi
cat record.table record.outages record.err
