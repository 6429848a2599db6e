#!/bin/bash
# Renders the benchmark table from the samples that bench/run.sh wrote.
#
# Usage: bench/table.sh SAMPLES_TSV
#   SAMPLES_TSV  one sample a line, KEY<TAB>VALUE (build-bench/bench-samples.tsv)
# A key with several lines is shown as the median of its values.
set -euo pipefail

samples=$1

median() { sort -g | awk '{v[NR]=$1} END {print NR ? v[int((NR+1)/2)] : "nan"}'; }
sample() { awk -F'\t' -v k="$1" '$1 == k {print $2}' "$samples" | median; }
# The text recorded under a key, as it was written.
value() { awk -F'\t' -v k="$1" '$1 == k {print $2; exit}' "$samples"; }
verdict() { awk -v a="$1" -v b="$2" 'BEGIN {print (a != "nan" && a + 0 <= b + 0) ? "met" : "NOT met"}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b + 0 > 0) printf "%.2f", a / b; else print "-"}'; }

host_a=$(value host_a)
host_b=$(value host_b)
rounds=$(value rounds)
whole_runs=$(value whole_runs)
only=$(value only)

row() { printf '| %-52s | %9s | %9s | %9s | %-14s | %-8s |\n' "$@"; }
head_row() { row "$1" vorlind fping ping "$2" goal; row --- ---: ---: ---: --- ---; }

# 1b: the ICMP datagram path of an ordinary user beside the raw path and fping.
datagram_table() {
  local t s
  echo "### 1b. The ICMP datagram path of an ordinary user (µs per exchange; median of $rounds interleaved rounds)"
  echo
  row "target, pace" datagram raw fping "datagram/fping" goal
  row --- ---: ---: ---: --- ---
  for t in 127.0.0.1 "$host_a"; do
    s=${t//./_}
    row "$t, one every 10 ms" "$(sample "dgram_paced_$s")" "$(sample "raw_paced_$s")" \
        "$(sample "fping_dgram_paced_$s")" \
        "$(ratio "$(sample "dgram_paced_$s")" "$(sample "fping_dgram_paced_$s")")" \
        "$(verdict "$(sample "dgram_paced_$s")" "$(sample "fping_dgram_paced_$s")")"
    row "$t, back to back" "$(sample "dgram_b2b_$s")" "" "" "" ""
    row "$t, heap allocations per exchange" "$(sample "allocs_dgram_$s")" "" "" "" \
        "$(verdict "$(sample "allocs_dgram_$s")" 0)"
  done
  echo
}

# The CPU of one message: the median usage-text run at a number of local
# addresses less the median one without an address, which sends nothing.
addresses_table() {
  local n base
  base=$(sample cpu_message_addresses_0)
  echo "### 7. One message from many local addresses (CPU µs, user + system; median of $(value address_runs) runs)"
  echo
  echo "bench_broadcast: one message as the library sends it; \`vorlind\` with no target: a whole run that sends its start message, and that run less one with no address, which sends nothing."
  echo
  row "local IPv4 addresses" "message" "vorlind" "less none" "" ""
  row --- ---: ---: ---: "" ""
  for n in 2 250 1000; do
    row "$n" "$(sample "cpu_broadcast_addresses_$n")" "$(sample "cpu_message_addresses_$n")" \
        "$(awk -v a="$(sample "cpu_message_addresses_$n")" -v b="$base" 'BEGIN {print a - b}')" "" ""
  done
  row "none (nothing sent)" "" "$base" "" "" ""
  echo
}

table() {
  local t s d r
  echo "## Vorlind benchmarks, $(value date)"
  echo
  echo "Machine: $(value machine); $(value fping), $(value ping)."
  echo
  if [ "$only" = datagram ]; then
    datagram_table
    return 0
  fi
  if [ "$only" != addresses ]; then
  echo "### 0. A whole four-probe run (\`vorlind $host_a\` and \`fping -c 4 -p 3000\`; median of $whole_runs runs)"
  echo
  head_row "whole run" "vorlind/fping"
  row "CPU, user + system (µs)" "$(sample cpu_whole_vorlind)" "$(sample cpu_whole_fping)" "" \
      "$(ratio "$(sample cpu_whole_vorlind)" "$(sample cpu_whole_fping)")" \
      "$(verdict "$(sample cpu_whole_vorlind)" "$(sample cpu_whole_fping)")"
  row "peak RSS (KiB)" "$(sample rss_whole_vorlind)" "$(sample rss_whole_fping)" "" \
      "$(ratio "$(sample rss_whole_vorlind)" "$(sample rss_whole_fping)")" \
      "$(verdict "$(sample rss_whole_vorlind)" "$(sample rss_whole_fping)")"
  row "probes answered, received/sent (every run)" "$(sample ok_whole_vorlind)" "$(sample ok_whole_fping)" "" "" \
      "$(all_good "$(sample ok_whole_vorlind)")"
  echo
  [ "$(sort -u <(awk -F'\t' '$1 ~ /^ok_whole_/ {print $2}' "$samples"))" = 4/4 ] ||
    echo "(some runs did not get all four answers: $(awk -F'\t' '$1 ~ /^ok_whole_/ {print $2}' "$samples" | tr '\n' ' '))"
  echo "Each of the $whole_runs runs, vorlind then fping (CPU µs / peak RSS KiB):" \
       "$(paste -d/ <(awk -F'\t' '$1 == "cpu_whole_vorlind" {print $2}' "$samples") \
                    <(awk -F'\t' '$1 == "rss_whole_vorlind" {print $2}' "$samples") | tr '\n' ' ')" \
       "against $(paste -d/ <(awk -F'\t' '$1 == "cpu_whole_fping" {print $2}' "$samples") \
                           <(awk -F'\t' '$1 == "rss_whole_fping" {print $2}' "$samples") | tr '\n' ' ')"
  echo
  fi
  [ "$only" = whole ] || addresses_table
  [ -z "$only" ] || return 0
  datagram_table
  echo "### 1. CPU per exchange (µs; median of $rounds interleaved rounds)"
  echo
  head_row "target, pace" "vorlind/fping"
  for t in 127.0.0.1 "$host_a"; do
    s=${t//./_}
    row "$t, back to back (ping -f)" "$(sample "ours_b2b_$s")" "-" \
        "$(sample "ping_b2b_$s")" "($(ratio "$(sample "ours_b2b_$s")" "$(sample "ping_b2b_$s")") of ping)" ""
    row "$t, back to back, the program's echo step" "$(sample "ours_prog_b2b_$s")" "" "" "" ""
    row "$t, one every 10 ms" "$(sample "ours_paced_$s")" "$(sample "fping_paced_$s")" \
        "$(sample "ping_paced_$s")" "$(ratio "$(sample "ours_paced_$s")" "$(sample "fping_paced_$s")")" \
        "$(verdict "$(sample "ours_paced_$s")" "$(sample "fping_paced_$s")")"
  done
  echo
  echo "### 2. Heap allocations per exchange (dotted address)"
  echo
  head_row "target, path" ""
  for t in 127.0.0.1 "$host_a"; do
    s=${t//./_}
    row "$t, TIdIcmpClient + EchoOnce" "$(sample "allocs_client_$s")" "" "" "" \
        "$(verdict "$(sample "allocs_client_$s")" 0)"
    row "$t, the program's echo step" "$(sample "allocs_program_$s")" "" "" "" \
        "$(verdict "$(sample "allocs_program_$s")" 0)"
  done
  echo
  echo "### 3. Peak resident memory (KiB) and CPU per probe (µs) at the monitor's pace"
  echo
  head_row "target" "vorlind/fping"
  for t in "$host_a 0" "$host_b 300"; do
    read -r s d <<< "$t"
    row "peak RSS, $s (answer after $d ms)" "$(sample "rss_vorlind_${d}_0")" \
        "$(sample "rss_fping_${d}_0")" "$(sample "rss_ping_${d}_0")" \
        "$(ratio "$(sample "rss_vorlind_${d}_0")" "$(sample "rss_fping_${d}_0")")" \
        "$(verdict "$(sample "rss_vorlind_${d}_0")" "$(sample "rss_fping_${d}_0")")"
    row "CPU per probe, $s, vorlind -s" "$(sample "cpu_vorlind_${d}_0")" \
        "$(sample "cpu_fping_${d}_0")" "$(sample "cpu_ping_${d}_0")" \
        "$(ratio "$(sample "cpu_vorlind_${d}_0")" "$(sample "cpu_fping_${d}_0")")" \
        "$(verdict "$(sample "cpu_vorlind_${d}_0")" "$(sample "cpu_fping_${d}_0")")"
  done
  row "CPU per probe, $host_a, vorlind without -s" "$(sample cpu_quiet_0_0)" \
      "$(sample cpu_fping_0_0)" "$(sample cpu_ping_0_0)" \
      "$(ratio "$(sample cpu_quiet_0_0)" "$(sample cpu_fping_0_0)")" \
      "$(verdict "$(sample cpu_quiet_0_0)" "$(sample cpu_fping_0_0)")"
  row "vorlind start-up alone (usage text), CPU" "$(sample startup_vorlind)" "" "" "" ""
  echo
  echo "### 4. Accuracy of Time= (ms from the responder's delay; 4 probes each)"
  echo
  row "delay: vorlind Time= / ping time=" "vorl. med" "vorl. max" "ping max" "ping med" "goal 1 ms"
  row --- ---: ---: ---: ---: ---
  for d in 0 20 300 2000; do
    row "$d: $(value "times_vorlind_$d")/ $(value "times_ping_$d")" \
        "$(sample "accmed_vorlind_$d")" "$(sample "accmax_vorlind_$d")" \
        "$(sample "accmax_ping_$d")" "$(sample "accmed_ping_$d")" \
        "$(verdict "$(sample "accmax_vorlind_$d")" 1)"
  done
  echo
  echo "### 5. Under a foreign ICMP echo flood to 127.0.0.1 (target $host_b, answer after 300 ms)"
  echo
  head_row "flood asked (measured pkt/s)" "vorlind/ping"
  for r in 0 1000 10000; do
    row "$r/s ($(sample "rate_vorlind_300_$r")): CPU per probe" "$(sample "cpu_vorlind_300_$r")" \
        "" "$(sample "cpu_ping_300_$r")" \
        "$(ratio "$(sample "cpu_vorlind_300_$r")" "$(sample "cpu_ping_300_$r")")" \
        "$(verdict "$(sample "cpu_vorlind_300_$r")" "$(sample "cpu_ping_300_$r")")"
    row "$r/s: correct probes" "$(sample "ok_vorlind_300_$r")" "" "$(sample "ok_ping_300_$r")" "" \
        "$(all_good "$(sample "ok_vorlind_300_$r")")"
  done
  echo
  echo "### 6. Micro-benchmarks (Google Benchmark, CPU ns per call)"
  echo
  row function ns "" "" "" ""
  row --- ---: "" "" "" ""
  awk -F'\t' '$1 ~ /^micro:/ {print substr($1, 7), $2}' "$samples" |
    while read -r name ns; do row "$name" "$ns" "" "" "" ""; done
}
all_good() { awk -F/ -v x="$1" 'BEGIN {split(x, p, "/"); print (p[2] >= 4 && p[1] == p[2]) ? "met" : "NOT met"}'; }

table
