#!/bin/bash
# Benchmarks of the monitor against fping and iputils ping, measured in one
# run, interleaved, inside a private network namespace with test hosts of its
# own behind veth pairs. Writes every sample to bench-samples.tsv in the
# build directory and prints the table that bench/table.sh renders from it;
# bench/README.md explains the table.
#
# Usage (as root): bench/run.sh
#   VORLIND_BENCH_BUILD  build directory (default: build-bench in the tree)
#   BENCH_ROUNDS         rounds of the exchange comparison (default 3)
#   BENCH_WHOLE_RUNS     whole four-probe runs of each tool (default 15)
#   BENCH_ONLY=whole     only the whole runs (about 5 minutes)
#   BENCH_ONLY=datagram  only the ICMP datagram path against the raw one and
#                        fping (about 1 minute)
#   BENCH_ONLY=addresses only one message from many local addresses (about a minute)
#   BENCH_ADDRESS_RUNS   runs at each number of addresses (default 5)
#
# It installs what it needs from Debian's packages when missing, builds the
# program and the benchmark targets (CMake preset "bench"), then runs
# itself again inside tests/in-netns.sh. Nothing it sends leaves the
# namespaces it makes; every process it starts is stopped before it ends.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLIND_BENCH_BUILD:-$repo/build-bench}
rounds=${BENCH_ROUNDS:-3}
whole_runs=${BENCH_WHOLE_RUNS:-15}
only=${BENCH_ONLY:-}

install_missing() {
  "$repo/scripts/install-deps.sh" libbenchmark-dev fping iputils-ping
}

# The CMake preset "bench" (the program, the benchmarks and the test tools),
# in the build directory asked for.
build_targets() {
  (cd "$repo" && cmake --preset bench -B "$build" >/dev/null)
  cmake --build "$build" -j"$(nproc)" >/dev/null
}

if [ "${1:-}" != --inside ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "bench/run.sh needs root: it makes network namespaces and opens raw sockets." >&2
    exit 1
  fi
  install_missing
  echo "Building in $build ..."
  build_targets
  exec "$repo/tests/in-netns.sh" bash "$0" --inside
fi

# ---- Inside the private namespace --------------------------------------------

vorlind=$build/app/vorlind
exchange=$build/bench/bench_exchange
rusage=$build/bench/bench_rusage
broadcast=$build/bench/bench_broadcast
micro=$build/bench/bench_micro
tools=$build/bench/tools
[ -x "$tools/icmp_responder" ] || tools=$build/tests/tools
fping=$(command -v fping)
ping=$(command -v ping)

work=$(mktemp -d /tmp/vorlind-bench.XXXXXX)
results=$build/bench-results.txt
# One sample a line: KEY<TAB>VALUE. A key measured more than once has a line
# for each measurement; the table shows their median.
samples=$build/bench-samples.tsv
# Our background processes still running; each leaves the lists once it has
# been waited for, so that no pid that may be reused is ever signalled.
holders=()
responder=""
flood_pids=()
windowed_pid=""

cleanup() {
  local pid
  for pid in $windowed_pid "${flood_pids[@]}" $responder "${holders[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
cd "$work"

# A test host: a namespace held by a sleeping process, joined by a veth pair.
# peer LINK LOCAL_ADDRESS/24 PEER_ADDRESS/24 -> its holder's pid in $peer_pid
peer() {
  unshare --net sleep 100000 &
  peer_pid=$!
  holders+=("$peer_pid")
  local own; own=$(readlink /proc/self/ns/net)
  while [ "$(readlink "/proc/$peer_pid/ns/net")" = "$own" ]; do sleep 0.05; done
  ip link add "$1" type veth peer name peer0 netns "$peer_pid"
  ip addr add "$2" dev "$1"
  ip link set "$1" up
  nsenter -t "$peer_pid" -n sh -c "ip link set lo up && ip addr add $3 dev peer0 &&
                                   ip link set peer0 up"
}

# Host A answers echo requests with its kernel; host B with our responder,
# after the delay written in $work/mode.
peer vb-a 198.51.100.1/24 198.51.100.2/24
host_a=198.51.100.2
peer vb-b 203.0.113.1/24 203.0.113.2/24
host_b=203.0.113.2
peer_b=$peer_pid
nsenter -t "$peer_b" -n sysctl -qw net.ipv4.icmp_echo_ignore_all=1
echo "delay=0" > mode
nsenter -t "$peer_b" -n "$tools/icmp_responder" delay=0 --mode-file "$work/mode" \
  --ready-file "$work/ready" --exit-after 1200000 &
responder=$!
for _ in $(seq 50); do [ -e ready ] && break; sleep 0.1; done
ping -c 1 -W 2 "$host_a" >/dev/null && ping -c 1 -W 2 "$host_b" >/dev/null

# ---- Helpers -------------------------------------------------------------------

# measure COMMAND... : runs it to its end under bench_rusage; its output goes
# to out.txt and its cost line to cost.txt.
measure() { "$rusage" cost.txt "$@" >out.txt 2>&1 || true; }
cost() { sed -n "s/.*\b$1=\([0-9-]*\).*/\1/p" cost.txt; }

# windowed START LENGTH COMMAND... : runs it in the background, output to
# out.txt; sets window_us to the CPU time it used (from /proc/PID/schedstat,
# its own thread only) between START and START + LENGTH seconds after it
# began and window_rss to its peak resident memory (KiB) then; stops it with
# SIGINT, as a user would.
windowed() {
  local start=$1 length=$2 pid a b
  shift 2
  # A background job of a script starts with SIGINT ignored; undo that.
  env --default-signal=INT "$@" >out.txt 2>&1 &
  pid=$!
  windowed_pid=$pid
  sleep "$start"; a=$(cpu_ns "$pid")
  sleep "$length"; b=$(cpu_ns "$pid")
  window_rss=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo nan)
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  windowed_pid=""
  window_us=$(awk -v a="$a" -v b="$b" 'BEGIN {print (a == "" || b == "") ? "nan" : (b - a) / 1000}')
}
cpu_ns() { cut -d' ' -f1 "/proc/$1/schedstat" 2>/dev/null || true; }

per() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
record() { printf '%s\t%s\n' "$1" "$2" >> "$samples"; }
in_echos() {
  awk '/^Icmp:/ {if (!h) {for (i = 1; i <= NF; i++) if ($i == "InEchos") c = i; h = 1}
                 else print $c}' /proc/net/snmp
}
now_ms() { date +%s%3N; }
: > "$samples"

# ---- Reading what the tools print ---------------------------------------------

# The milliseconds each probe reported in the output on standard input.
series_times() {
  case $1 in
    vorlind) sed -n 's/.*Time=\([0-9,]*\)ms\..*/\1/p' | tr -d , ;;
    ping) sed -n 's/.*icmp_seq=[0-9]* ttl=[0-9]* time=\([0-9.]*\) ms.*/\1/p' ;;
    fping) sed -n 's/.*bytes, \([0-9.]*\) ms .*/\1/p' ;;
  esac
}
at_least() { awk -v d="$1" '$1 >= d - 1 {n++} END {print n + 0}'; }

# "good/probes": the probes that were up with a time not shorter than the
# delay (a foreign packet taken for the answer would end the wait sooner),
# out of all probes sent.
series_correct() {
  local good probes
  case $1 in
    vorlind) good=$(grep 'is Up\.' out.txt | series_times vorlind | at_least "$2")
             probes=$(grep -c -E 'Time=|^main\(\):' out.txt || true) ;;
    ping) good=$(series_times ping < out.txt | at_least "$2")
          probes=$(sed -n 's/^\([0-9]*\) packets transmitted.*/\1/p' out.txt) ;;
    fping) good=$(series_times fping < out.txt | at_least "$2")
           probes=$(grep -c ' : \[' out.txt || true) ;;
    quiet) good=-; probes=- ;;
  esac
  echo "$good/${probes:-0}"
}

# The largest and the middle distance of a probe's time from the delay, in ms.
series_error() {
  series_times "$1" < out.txt | awk -v d="$2" '{e = $1 - d; print (e < 0 ? -e : e)}' | sort -g |
    awk '{v[NR] = $1} END {if (NR) printf "%.3f %.3f", v[NR], v[int((NR + 1) / 2)]; else print "nan nan"}'
}

# ---- Foreign traffic: icmp_flood processes in this namespace ------------------

# Echo requests to 127.0.0.1 with the monitor's own sequence number and an
# identifier that is not the monitor's (that is the low 16 bits of its pid,
# which is close to this script's; half the range away it never is), so that
# only the identifier tells them apart. The kernel answers each, so every
# raw ICMP socket here sees two messages per request.
flood_id=$(( ($$ + 32768) & 0xFFFF ))
flood_start() {
  local k
  flood_pids=()
  for k in $(seq "$1"); do
    "$tools/icmp_flood" 127.0.0.1 --id "$flood_id" --seq 3489 --interval-ms 1 \
      --count 1000000 --duration-ms 120000 &
    flood_pids+=("$!")
  done
}
flood_stop() {
  local pid
  for pid in "${flood_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${flood_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  flood_pids=()
}

# How many packets a second one flood process sends here, into per_flooder.
measure_flooder() {
  local before
  before=$(in_echos)
  flood_start 1; sleep 1; flood_stop
  per_flooder=$(( $(in_echos) - before ))
  [ "$per_flooder" -gt 0 ] || per_flooder=1000
}
# How many flood processes make RATE packets a second.
flooders() { awk -v r="$1" -v p="$per_flooder" 'BEGIN {k = int(r / p + 0.5); print k < 1 ? 1 : k}'; }

# ---- The real program's series ---------------------------------------------------

# series_run TOOL TARGET DELAY RATE : a continuous series at the monitor's
# pace (vorlind pauses 3 s after each probe; ping and fping send every 3 s)
# under RATE foreign packets a second; measured over four probes of the
# steady state, from 1.5 s after the start.
series_run() {
  local tool=$1 target=$2 delay=$3 rate=$4 key="$1_$3_$4" period=3 start_echos start_ms
  echo "delay=$delay" > mode
  if [ "$rate" -gt 0 ]; then flood_start "$(flooders "$rate")"; sleep 0.2; fi
  start_echos=$(in_echos); start_ms=$(now_ms)
  case $tool in
    vorlind)
      period=$(awk -v d="$delay" 'BEGIN {print 3 + d / 1000}')
      windowed 1.5 "$(awk -v p="$period" 'BEGIN {print 4 * p}')" "$vorlind" "$target" -t -s ;;
    quiet) windowed 1.5 12 "$vorlind" "$target" -t ;;
    ping) windowed 1.5 12 "$ping" -i 3 -W 6 "$target" ;;
    fping) windowed 1.5 12 "$fping" -l -p 3000 -t 2500 "$target" ;;
  esac
  record "rate_$key" "$(awk -v n="$(( $(in_echos) - start_echos ))" \
                         -v ms="$(( $(now_ms) - start_ms ))" 'BEGIN {printf "%.0f", n * 1000 / ms}')"
  flood_stop
  cp out.txt "out_$key.txt"
  record "cpu_$key" "$(per "$window_us" 4)"
  record "rss_$key" "$window_rss"
  record "ok_$key" "$(series_correct "$tool" "$delay")"
}

# "received/sent" of a whole run, from the tool's own summary.
received() {
  case $1 in
    vorlind) sed -n 's/.*Sent = \([0-9]*\), Received = \([0-9]*\).*/\2\/\1/p' out.txt | tr -d , ;;
    fping) sed -n 's/.*xmt\/rcv\/%loss = \([0-9]*\)\/\([0-9]*\)\/.*/\2\/\1/p' out.txt ;;
  esac
}

# ---- 0: a whole four-probe run, next to fping's --------------------------------

# What a user pays for a series started from a shell: the whole process,
# start-up and notifications included, from wait4. fping sends its four
# probes at the monitor's pace (a probe every 3 s).
if [ "$only" != addresses ] && [ "$only" != datagram ]; then
echo "Whole four-probe runs: $whole_runs of each tool ..."
for run in $(seq "$whole_runs"); do
  measure "$vorlind" "$host_a"
  record cpu_whole_vorlind "$(cost cpu_us)"; record rss_whole_vorlind "$(cost maxrss_kb)"
  record ok_whole_vorlind "$(received vorlind)"
  measure "$fping" -c 4 -p 3000 "$host_a"
  record cpu_whole_fping "$(cost cpu_us)"; record rss_whole_fping "$(cost maxrss_kb)"
  record ok_whole_fping "$(received fping)"
done
fi

# ---- 1b: the ICMP datagram path of an ordinary user, beside the raw path ----

# bench_exchange as uid and gid 65534 without capabilities: the raw socket is
# refused, and this namespace's group range grants the datagram one. Paced
# a probe every 10 ms as in 1, beside the raw path and fping in each round.
if [ -z "$only" ] || [ "$only" = datagram ]; then
  sysctl -qw net.ipv4.ping_group_range="65534 65534"
  ordinary=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all --)
  echo "Datagram path: $rounds rounds ..."
  for round in $(seq "$rounds"); do
    for target in 127.0.0.1 "$host_a"; do
      t=${target//./_}
      measure "${ordinary[@]}" "$exchange" "$target" 20000
      record "dgram_b2b_$t" "$(per "$(cost cpu_us)" 20010)"
      record "allocs_dgram_$t" "$(per "$(sed -n 's/.*allocs=\([0-9]*\).*/\1/p' out.txt)" 20000)"
      windowed 0.5 2 "${ordinary[@]}" "$exchange" "$target" 1000000 --interval-ms 10
      record "dgram_paced_$t" "$(per "$window_us" 200)"
      windowed 0.5 2 "$exchange" "$target" 1000000 --interval-ms 10
      record "raw_paced_$t" "$(per "$window_us" 200)"
      windowed 0.5 2 "$fping" -l -q -p 10 "$target"
      record "fping_dgram_paced_$t" "$(per "$window_us" 200)"
    done
  done
fi

# ---- 7: one message from many local addresses ------------------------------------

# Every message goes out once from each local address, and the list of
# addresses is read anew for each of them. bench_broadcast sends messages as
# the library does and tells the CPU of one; a usage-text run of the program
# sends one, its start message, and none with no address, so the difference
# of the two runs' CPU is the message's too (within the noise of a whole
# process). Each run is in a network namespace of its own, with loopback and
# a veth link that holds the other addresses.
with_addresses() {  # with_addresses N COMMAND...: runs it where N IPv4 addresses are up
  unshare --net bash -c '
    n=$1; shift
    if [ "$n" -ge 1 ]; then ip link set lo up; fi
    if [ "$n" -ge 2 ]; then
      ip link add vb-many type veth peer name vb-many-peer && ip link set vb-many up
      for i in $(seq 1 $((n - 1))); do
        echo "addr add 10.99.$((i / 250)).$((i % 250 + 1))/32 dev vb-many"
      done | ip -batch -
    fi
    [ "$(ip -4 -o addr | wc -l)" = "$n" ] || { echo "not $n addresses" >&2; exit 1; }
    exec "$@"' with-addresses "$@"
}
if [ -z "$only" ] || [ "$only" = addresses ]; then
  address_runs=${BENCH_ADDRESS_RUNS:-5}
  echo "One message from 0, 2, 250 and 1,000 local addresses: $address_runs runs each ..."
  for n in 0 2 250 1000; do
    for run in $(seq "$address_runs"); do
      with_addresses "$n" "$rusage" cost.txt "$vorlind" >out.txt 2>&1 || true
      record "cpu_message_addresses_$n" "$(cost cpu_us)"
      [ "$n" -gt 0 ] || continue
      with_addresses "$n" "$broadcast" $((2000 / n + 2)) >cost.txt 2>&1 || true
      record "cpu_broadcast_addresses_$n" "$(cost cpu_us)"
    done
  done
  record address_runs "$address_runs"
fi

if [ -z "$only" ]; then

# ---- 1, 2: CPU and allocations per exchange, interleaved with fping and ping --

b2b=20000
echo "Exchange comparison: $rounds rounds ..."
for round in $(seq "$rounds"); do
  for target in 127.0.0.1 "$host_a"; do
    t=${target//./_}
    measure "$exchange" "$target" "$b2b"
    record "ours_b2b_$t" "$(per "$(cost cpu_us)" $((b2b + 10)))"
    record "allocs_client_$t" "$(per "$(sed -n 's/.*allocs=\([0-9]*\).*/\1/p' out.txt)" "$b2b")"
    measure "$exchange" "$target" "$b2b" --program
    record "ours_prog_b2b_$t" "$(per "$(cost cpu_us)" $((b2b + 10)))"
    record "allocs_program_$t" "$(per "$(sed -n 's/.*allocs=\([0-9]*\).*/\1/p' out.txt)" "$b2b")"
    measure "$ping" -f -q -c "$b2b" "$target"
    record "ping_b2b_$t" "$(per "$(cost cpu_us)" "$b2b")"
    # Paced alike, a probe every 10 ms (fping's shortest period), measured
    # over 2 s of the steady state: 200 probes.
    windowed 0.5 2 "$exchange" "$target" 1000000 --interval-ms 10
    record "ours_paced_$t" "$(per "$window_us" 200)"
    windowed 0.5 2 "$fping" -l -q -p 10 "$target"
    record "fping_paced_$t" "$(per "$window_us" 200)"
    windowed 0.5 2 "$ping" -q -i 0.01 "$target"
    record "ping_paced_$t" "$(per "$window_us" 200)"
  done
done

# ---- 4: accuracy of Time= against a responder's delay -----------------------

echo "Accuracy of Time= ..."
for delay in 0 20 300 2000; do
  echo "delay=$delay" > mode
  # The first probe after minutes of quiet came back 3-6 ms late in some runs
  # (not seen in isolation); one request first keeps cold caches and
  # neighbour entries out of both tools' figures.
  ping -c 1 -W 3 "$host_b" >/dev/null || true
  measure "$vorlind" "$host_b" -s
  read -r e_max e_med <<< "$(series_error vorlind "$delay")"
  record "accmax_vorlind_$delay" "$e_max"; record "accmed_vorlind_$delay" "$e_med"
  record "times_vorlind_$delay" "$(series_times vorlind < out.txt | tr '\n' ' ')"
  measure "$ping" -c 4 -i 0.2 -W 5 "$host_b"
  read -r e_max e_med <<< "$(series_error ping "$delay")"
  record "accmax_ping_$delay" "$e_max"; record "accmed_ping_$delay" "$e_med"
  record "times_ping_$delay" "$(series_times ping < out.txt | tr '\n' ' ')"
done

# ---- 3, 5: the real program's series, alone and under a foreign flood --------

echo "Series at the monitor's pace, alone and under flood ..."
measure_flooder
series_run vorlind "$host_a" 0 0
series_run quiet "$host_a" 0 0
series_run ping "$host_a" 0 0
series_run fping "$host_a" 0 0
for rate in 0 1000 10000; do
  series_run vorlind "$host_b" 300 "$rate"
  series_run ping "$host_b" 300 "$rate"
  [ "$rate" != 0 ] || series_run fping "$host_b" 300 0
done
measure "$vorlind"
record startup_vorlind "$(cost cpu_us)"

# ---- 6: micro-benchmarks --------------------------------------------------------

echo "Micro-benchmarks ..."
"$micro" --benchmark_min_time=0.2 2>/dev/null | grep '^BM_' |
  while read -r name _ _ ns _; do record "micro:$name" "$ns"; done

fi

# ---- The table ------------------------------------------------------------------

# What the table says of the run and the machine, measured now.
record date "$(date -u '+%Y-%m-%d %H:%M UTC')"
record machine "$(nproc) CPUs, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), $(
  awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), Linux $(uname -r), load average $(
  cut -d' ' -f1-3 /proc/loadavg)"
record fping "fping $("$fping" -v 2>&1 | sed -n 's/.*Version //p')"
record ping "$("$ping" -V 2>&1 | head -1)"
record host_a "$host_a"
record host_b "$host_b"
record rounds "$rounds"
record whole_runs "$whole_runs"
record only "$only"

"$repo/bench/table.sh" "$samples" | tee "$results"
echo
echo "(also written to $results; the samples are in $samples)"
