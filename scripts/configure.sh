#!/usr/bin/env bash
# Configures a build folder with CMake and Ninja only when it needs it:
#   scripts/configure.sh FOLDER [CMAKE ARGUMENTS]
# A folder is configured when it is new, when it was configured with other arguments, or when
# Debian packages were installed or removed since (a library or test package may have come or
# gone). A change of the CMake files themselves is found by Ninja, which configures again before
# it builds.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
args=(-S . -B "$dir" -G Ninja "$@")
stamp="$dir/.configured"
packages=/var/lib/dpkg/status
if [ -f "$dir/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${args[*]}" ] &&
   { [ ! -e "$packages" ] || [ "$stamp" -nt "$packages" ]; }; then
  exit 0
fi
rm -f "$stamp"
cmake "${args[@]}"
echo "${args[*]}" > "$stamp"
