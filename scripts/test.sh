#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test; then builds
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# tests there too; last, builds the fuzz targets (clang, libFuzzer) and runs
# each on its corpus for a minute, all at once (scripts/fuzz.sh). Set
# VELQ_SKIP_SANITIZERS=1 to run only the first pass, VELQ_SKIP_FUZZ=1 to
# leave out the fuzzing, VELQ_FUZZ_SECONDS to fuzz longer or shorter.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

run_pass() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

run_pass build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "${VELQ_SKIP_SANITIZERS:-0}" != 1 ]; then
  # The sanitizers slow every test two to three times: each gets twice the
  # deadline it has in the first pass.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 VELQ_TEST_DEADLINE_SECONDS=120 \
    run_pass build-asan -DCMAKE_BUILD_TYPE=Debug -DVELQ_SANITIZE=ON -DVELQ_BUILD_BENCHMARKS=OFF
fi
if [ "${VELQ_SKIP_FUZZ:-0}" != 1 ]; then
  bash scripts/fuzz.sh "${VELQ_FUZZ_SECONDS:-60}"
fi
