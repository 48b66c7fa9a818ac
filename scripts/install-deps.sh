#!/usr/bin/env bash
# Installs everything the program and its tests need on a Debian 12 machine (run as root).
# Does nothing when every package is already present.
set -euo pipefail

packages=(
  # toolchain and test tools
  cmake ninja-build ccache g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev xvfb
  # Qt 6
  qt6-base-dev qt6-svg-dev qt6-webengine-dev qt6-webchannel-dev qt6-pdf-dev libqt6svg6 libgl-dev
  # storage, network, crypto, archives, formats
  libsqlite3-dev libcurl4-openssl-dev libssl-dev libzip-dev zlib1g-dev nlohmann-json3-dev
  # video and images
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libexiv2-dev
  # GIS files, spreadsheets
  libshp-dev libxlsxwriter-dev libfreexl-dev poppler-utils
  # "Arial" of the labels resolves to this metric-compatible font
  fonts-liberation
  # "Tahoma" of the blank still pictures resolves to this one
  fonts-dejavu-core
  # the buttons' icons when the desktop names no icon theme (full-colour PNGs at 16 to 32 pixels)
  adwaita-icon-theme
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
