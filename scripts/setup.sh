#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Portavia need.
# Safe to run again: it does nothing when every package is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache lld
  qt6-base-dev libgl-dev
  libsqlite3-dev libssl-dev openssl libusb-1.0-0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev # the fuzz targets (scripts/fuzz.sh): clang with its libFuzzer runtime
  fonts-noto-cjk poppler-utils # the report tests render Korean text and read the PDF they export
  qt6-image-formats-plugins # TGA and TIFF pictures of the terminal pictures page
  qt6-translations-l10n # qtbase_ko: the standard buttons of message boxes in Korean
  # The tests of window stacking (scripts/test.sh) and screenshots of real windows: an X server, a
  # small window manager, and the tools that click through the X server and read its stacking list.
  xvfb xauth openbox xdotool x11-utils
)
# --gui, which used to add the X server, is still taken: everything is in the list above.

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
