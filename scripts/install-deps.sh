#!/usr/bin/env bash
# Installs the Debian packages the project needs, only when some are missing.
#   scripts/install-deps.sh           what the game, the data tools and the data set need to build and run
#   scripts/install-deps.sh --tests   that, and what the tests, benchmarks and their helper programs need
# Installing needs root: as another user it goes through sudo when sudo lets it; when it cannot,
# it says what is missing and the command an administrator can run, and exits with 1.
set -euo pipefail

# libpng-dev, libjpeg62-turbo-dev: the texture loader's PNG and JPEG decoders (libstb-dev writes PNG
# screenshots and generated textures).
# libxcb1-dev (libsdl2-dev brings it too), libxcb-res0-dev: the message boxes find their window on
# the X display, and which process made it.
# libavcodec59 libavutil57: the xWMA decoder opens these libraries by name at run time;
# libavcodec-dev gives their headers.
GAME_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libsdl2-dev libfaudio-dev libavcodec-dev libvorbis-dev libcurl4-openssl-dev
  zlib1g-dev libminizip-dev picojson-dev libbullet-dev libstb-dev libpng-dev libjpeg62-turbo-dev
  libjemalloc-dev libfreetype-dev fonts-ipafont-gothic
  libunwind-dev libdw-dev libimgui-dev libavcodec59 libavutil57
  libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libgles-dev
  xdg-utils libxcb1-dev libxcb-res0-dev
)
TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev liblua5.4-dev
  mesa-utils xvfb python3 openssl libxtst6 xfonts-base evilwm
)
# xfonts-base: SDL's X11 message boxes draw with core X fonts; without them (a bare Xvfb) the
# first start's full-screen question cannot show. libxtst6: the window tests press the game's
# keys on the virtual screen through the XTest extension. evilwm: the window manager of the
# window tests that play under one (its frame around the window, the keyboard following the
# pointer). liblua5.4-dev: the script benchmark's peer. python3 and openssl: the zip and HTTPS
# tests' outside checks.

packages=("${GAME_PACKAGES[@]}")
what="the game needs"
case "${1:-}" in
  "") ;;
  --tests) packages+=("${TEST_PACKAGES[@]}"); what="the game and its tests need" ;;
  *) echo "usage: scripts/install-deps.sh [--tests]" >&2; exit 2 ;;
esac

# dpkg-query fails when it never heard of one of the names; it still lists the others.
installed=" $( (dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true) |
  awk '/ install ok installed$/{printf "%s ", $1}')"
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

install_line="apt-get update && apt-get install --no-install-recommends ${missing[*]}"

# What apt would fetch and unpack for the missing packages, from its package lists (empty when
# the lists are not there yet, as on a machine that never ran apt-get update).
cost() {
  local names
  names=$(apt-get -s install --no-install-recommends "${missing[@]}" 2>/dev/null | awk '/^Inst /{print $2}') || true
  [ -n "$names" ] || return 0
  # shellcheck disable=SC2086
  apt-cache show --no-all-versions $names 2>/dev/null |
    awk '/^Size:/{d+=$2} /^Installed-Size:/{i+=$2}
         END{if (d) printf "%d packages with what they need: %.0f MB to download, %.0f MB on disk\n", n, d/1e6, i*1024/1e6}' \
        n="$(wc -w <<<"$names")" || true
}

refuse() {
  echo "scripts/install-deps.sh: $what Debian packages that are not installed:" >&2
  echo "  ${missing[*]}" >&2
  echo "$1" >&2
  echo "An administrator can install them with:" >&2
  echo "  $install_line" >&2
  local size
  size=$(cost)
  [ -z "$size" ] || echo "($size)" >&2
  echo "Nothing was built." >&2
  exit 1
}

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo > /dev/null 2>&1; then
    refuse "Installing them needs root, you are $(id -un), and sudo is not installed."
  fi
  # Asks for the password when there is someone to answer; refuses when the user may not use sudo.
  if ! sudo -n true 2>/dev/null; then
    if [ -t 0 ]; then
      echo "Installing missing packages needs root; sudo asks for your password." >&2
      sudo -v || refuse "sudo did not let $(id -un) run commands as root."
    else
      refuse "Installing them needs root, and sudo does not let $(id -un) run commands as root without a password here."
    fi
  fi
  as_root=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
echo "Missing packages: ${missing[*]}"
echo "Updating apt's package lists..."
if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update; then
  echo "scripts/install-deps.sh: apt-get update failed; nothing was installed. Nothing was built." >&2
  exit 1
fi
size=$(cost)
echo "Installing ${size:-the missing packages}..."
if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"; then
  echo "scripts/install-deps.sh: apt-get install failed; still needed: ${missing[*]}" >&2
  echo "An administrator can install them with:" >&2
  echo "  $install_line" >&2
  echo "Nothing was built." >&2
  exit 1
fi
