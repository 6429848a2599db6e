#!/bin/sh
# Builds the fuzz targets with clang, libFuzzer and the address and
# undefined-behaviour sanitizers into build-fuzz/ (CMake preset "fuzz"), then runs each for the
# given number of seconds (default 60), starting from the generated seeds.
# Inputs the fuzzer finds worth keeping stay in build-fuzz/corpus/, and an
# input that fails a check is saved in build-fuzz/findings/; replay one with
# build-fuzz/tests/fuzz/fuzz_<target> <file>. Any finding makes the script
# fail. The targets send nothing; they still run in a
# private network namespace. Needs root, like the tests.
set -e
seconds=${1:-60}
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang libclang-rt-dev
build=build-fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:print_stacktrace=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p "$build/findings"
for target in receive receive6 formatters history merged_input; do
  mkdir -p "$build/corpus/$target"
  log="$build/fuzz_$target.log"
  echo "fuzz_$target: $seconds s (log in $log)"
  if ! tests/in-netns.sh "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" \
      -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
      "$build/corpus/$target" "$build/tests/fuzz/seeds/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    exit 1
  fi
  grep -E '^(Done|stat::)' "$log"
done
