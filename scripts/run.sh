#!/usr/bin/env bash
# Installs what the project needs, builds it (release build in build/) and
# starts the desktop program VELQ3. Arguments go to the program (a project
# file to open).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
# The modelling and pre/post programs and the spreadsheet are registered as
# programs of their own, as installed programs are. The modelling and pre/post
# programs are loaded into VELQ3 all the same (--inproc): an identification
# across processes takes about two and a half times as long (README).
# The spreadsheet runs as a process of its own, started through the session bus.
build/bin/ZovServer --register --inproc
build/bin/OrvelServer --register --inproc
build/bin/ExcelServer --register
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<MSG
Built build/bin/VELQ3, but there is no display to show it on (DISPLAY and
WAYLAND_DISPLAY are not set). Start it in a desktop session, or under a
virtual display (xvfb is installed with the other packages):

  dbus-run-session -- xvfb-run -a build/bin/VELQ3

The window tests render the program's windows to build/pictures/ without
any display:

  QT_QPA_PLATFORM=offscreen build/bin/test_shell --gtest_filter='*Picture*'
MSG
  exit 2
fi
# The outside programs are reached through the session bus; without one the
# program gets a bus of its own for as long as it runs.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  exec dbus-run-session -- build/bin/VELQ3 "$@"
fi
exec build/bin/VELQ3 "$@"
