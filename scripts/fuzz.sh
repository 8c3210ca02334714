#!/usr/bin/env bash
# Fuzzes one parser for a while under AddressSanitizer and UndefinedBehaviorSanitizer:
#   scripts/fuzz.sh TARGET [MINUTES]     (targets: the names in fuzz/targets, default 10 minutes)
# Starts from the generated seeds, fuzz/regress/TARGET and the inputs kept by earlier runs
# (build-asan/fuzz/corpus/TARGET, where new finds go). An input that crashes or hangs is written
# to build-asan/fuzz/artifacts/; copy it into fuzz/regress/TARGET once its fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || [ ! -f "fuzz/targets/$1.cpp" ]; then
  echo "usage: scripts/fuzz.sh TARGET [MINUTES]; targets: $(ls fuzz/targets | sed 's/\.cpp$//' | tr '\n' ' ')" >&2
  exit 2
fi
target="$1"
minutes="${2:-10}"
dir=build-asan
bash scripts/install-deps.sh
bash scripts/configure.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZL_SANITIZE=address > /dev/null
cmake --build "$dir" --target "fuzz_$target"
corpus="$dir/fuzz/corpus/$target"
artifacts="$dir/fuzz/artifacts"
mkdir -p "$corpus" "$artifacts"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# Leaks are the suite's business; a fuzz run looks for faults in the parsers. handle_abort: an
# abort() (a library's own check, a target's) is reported like a fault, so its input is kept.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:handle_abort=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec "$dir/fuzz/fuzz_$target" -fuzz="$((minutes * 60))" -corpus="$corpus" -artifacts="$artifacts" -skip_missing \
  "$dir/fuzz/seeds/$target" "fuzz/regress/$target" "$corpus"
