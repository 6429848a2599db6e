# Sourced by the end-to-end scenarios inside the receiver's private
# namespaces: the journal as a machine with systemd keeps it.
# systemd-journald runs on the private /run and /var/log, and each monitor
# run as systemd runs vorlind@TARGET.service, in a control group of that
# name under $HISTORY_JOURNAL_SLICE, its console lines on the journal's
# stream (service() of plan_outages.py). Without cgroup2 the journal cannot
# tell the units apart, and there is nothing to test.
slice=""

start_journal() {
  cgroup2=$(awk '$3 == "cgroup2" { print $2; exit }' /proc/mounts)
  if [ -z "$cgroup2" ]; then
    echo "SKIP: no cgroup2 hierarchy for the journal to read units from"
    exit 77
  fi
  slice=$cgroup2/vorlind-history-e2e-$$.slice
  mkdir "$slice"
  export HISTORY_JOURNAL_SLICE=$slice
  mkdir -p /run/systemd/journal
  /lib/systemd/systemd-journald > "$scratch/receiver.out" 2>&1 &
  receiver=$!
  wait_for '[ -S /run/systemd/journal/stdout ]'
}

# The units' control groups, once their processes have ended.
remove_journal_slice() {
  [ -n "$slice" ] || return 0
  for unit in "$slice"/*.service; do
    [ ! -d "$unit" ] || rmdir "$unit"
  done
  rmdir "$slice"
}
