#!/usr/bin/env bash
# scripts/configure.sh on a small project laid out like this one: a new folder is configured, an
# unchanged one is not, other arguments or packages changed since configure it again.
# usage: ConfigureTest.sh SOURCE_FOLDER
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts"
cp "$1/scripts/configure.sh" "$work/scripts/"
cat > "$work/CMakeLists.txt" <<'X'
cmake_minimum_required(VERSION 3.20)
project(tiny NONE)
X
passed=0
failed=0
configure() { bash "$work/scripts/configure.sh" build "$@" > "$work/out" 2>&1; }
expect() {  # what: configured or not, case name
  if grep -q "Configuring done" "$work/out"; then got=configured; else got=kept; fi
  if [ "$got" = "$1" ]; then passed=$((passed + 1)); else echo "FAIL [$2]: $got"; cat "$work/out"; failed=$((failed + 1)); fi
}

configure -DX=1; expect configured "a new folder"
configure -DX=1; expect kept "nothing changed"
configure -DX=2; expect configured "other arguments"
configure -DX=2; expect kept "the same again"
if [ -e /var/lib/dpkg/status ]; then
  touch -d "@$(($(stat -c %Y /var/lib/dpkg/status) - 60))" "$work/build/.configured"
  configure -DX=2; expect configured "packages installed since"
fi
rm "$work/build/build.ninja"
configure -DX=2; expect configured "a folder without its build files"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
