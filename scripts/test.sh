#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test; then builds
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# tests there too. Set VELQ_SKIP_SANITIZERS=1 to run only the first pass.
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
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_pass build-asan -DCMAKE_BUILD_TYPE=Debug -DVELQ_SANITIZE=ON -DVELQ_BUILD_BENCHMARKS=OFF
fi
