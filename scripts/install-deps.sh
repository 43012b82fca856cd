#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, run and test.
# Non-interactive and idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-tools-dev libqt6uitools6 libqt6svg6 qt6-translations-l10n
  libgl-dev libx11-dev
  libeigen3-dev nlohmann-json3-dev zlib1g-dev
  xvfb xauth dbus fonts-noto-cjk
  clang-14 libclang-rt-14-dev
  python3-dbus python3-gi libglib2.0-bin
  libreoffice-calc-nogui libreoffice-dev
  locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale whose decimal separator is a comma, so that the tests show that
# numbers are written and read with a decimal point whatever the locale.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  "${sudo_cmd[@]}" localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
