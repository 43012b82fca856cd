#!/usr/bin/env bash
# Installs what the project needs and builds it (release build in build/).
# Once the desktop program exists, this also starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
if [ -x build/bin/VELQ3 ]; then
  exec build/bin/VELQ3 "$@"
fi
echo "Built the libraries in build/bin; the desktop program is not part of this build yet."
