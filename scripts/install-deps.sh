#!/usr/bin/env bash
# Installs the Debian packages the project needs, only when some are missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libsdl2-dev libfaudio-dev libvorbis-dev libcurl4-openssl-dev
  zlib1g-dev libminizip-dev picojson-dev libbullet-dev libstb-dev
  libjemalloc-dev libfreetype-dev fonts-ipafont-gothic liblua5.4-dev
  libunwind-dev libdw-dev libimgui-dev
  libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libgles-dev mesa-utils
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdg-utils python3 openssl libxtst6
  xfonts-base
)
# xfonts-base: SDL's X11 message boxes draw with core X fonts; without them (a bare Xvfb) the
# first start's full-screen question cannot show. libxtst6: the window tests press the game's
# keys on the virtual screen through the XTest extension.

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq > /dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
