#!/usr/bin/env bash
# The fuzz driver writes the input a sanitizer ended the run on as an artifact, whichever of the
# sanitizers reported it. Usage: KeepsTheInput.sh DRIVER_PROGRAM
set -u
program="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
for input in overflow overrun; do
  printf %s "$input" > "$dir/$input"
  mkdir "$dir/artifacts-$input"
  if "$program" -artifacts="$dir/artifacts-$input" "$dir/$input" 2> "$dir/log"; then
    echo "$input: the run was not ended by a sanitizer"
    exit 1
  fi
  kept=("$dir/artifacts-$input"/crash-*)
  if [ ! -f "${kept[0]}" ] || ! cmp -s "${kept[0]}" "$dir/$input"; then
    echo "$input: the input was not kept"
    cat "$dir/log"
    exit 1
  fi
done
echo "both inputs kept"
