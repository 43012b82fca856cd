#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz (clang, libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz, writes each target's seed corpus
# from the project's own objects, and runs every target for the given number
# of seconds (default 60), several at once. Fails on any finding: a crash, a
# failed check, a leak, a hang (-timeout) or an oversized allocation
# (-malloc_limit_mb, -rss_limit_mb). Findings are kept in build-fuzz/findings,
# logs in build-fuzz/logs, the growing corpus in build-fuzz/corpus.
#
#   bash scripts/fuzz.sh [seconds] [target ...]
#   VELQ_FUZZ_JOBS=n   targets run at once (default: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
dir=build-fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
mkdir -p "$dir"
if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 -DVELQ_FUZZ=ON \
         "${launcher[@]}" && cmake --build "$dir" -j"${VELQ_BUILD_JOBS:-$(nproc)}" --target fuzz_all; } >"$dir/build.log" 2>&1; then
  tail -n 60 "$dir/build.log"
  echo "the fuzz targets did not build"
  exit 1
fi

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for program in "$dir"/bin/fuzz_*; do targets+=("$(basename "$program" | sed 's/^fuzz_//')"); done
fi
jobs=${VELQ_FUZZ_JOBS:-${#targets[@]}}
mkdir -p "$dir/findings" "$dir/logs"

run_target() {
  local target=$1 seeds="$dir/seeds/$1" corpus="$dir/corpus/$1"
  rm -rf "$seeds"
  mkdir -p "$corpus"
  VELQ_FUZZ_SEEDS="$seeds" "$dir/bin/fuzz_$target" >"$dir/logs/$target.log" 2>&1
  "$dir/bin/fuzz_$target" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
    -malloc_limit_mb=640 -max_len=8192 -print_final_stats=1 -artifact_prefix="$dir/findings/$target-" \
    >>"$dir/logs/$target.log" 2>&1
}

failed=()
pids=()
names=()
wait_one() {
  local pid=${pids[0]} name=${names[0]}
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
  if wait "$pid"; then
    echo "fuzz_$name: $(grep -E '^stat::number_of_executed_units' "$dir/logs/$name.log" | awk '{print $2}') runs, nothing found"
  else
    echo "fuzz_$name: FINDING, see $dir/logs/$name.log"
    failed+=("$name")
  fi
}
for target in "${targets[@]}"; do
  [ ${#pids[@]} -ge "$jobs" ] && wait_one
  run_target "$target" &
  pids+=($!)
  names+=("$target")
done
while [ ${#pids[@]} -gt 0 ]; do wait_one; done

if [ ${#failed[@]} -gt 0 ]; then
  for name in "${failed[@]}"; do tail -n 40 "$dir/logs/$name.log"; done
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
