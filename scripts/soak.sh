#!/usr/bin/env bash
# Random play under AddressSanitizer and UndefinedBehaviorSanitizer (not part of CI):
#   scripts/soak.sh MINUTES [FRAMES] [SEED]
# Builds the replay player in build-asan/ and plays runs of FRAMES frames (default 20000) of
# random pad input, one after another, until MINUTES have passed (a run that has begun plays to
# its end). Every run starts from a fresh user folder with the title, and goes where the presses
# take it: the prologue, battles, the pause menu, the title's other choices. A run that ends in a
# report (a sanitizer's report, the game's fatal-error report, a signal, a hang past its time
# limit, a load that never ends, a data fault on the generated data set, a failed start) is kept
# with its input in
# build-asan/soak/<seed>/: input.txt, a replay file that plays the run again
#   XDG_DATA_HOME=$(mktemp -d) build-asan/tests/replay/LumivaleReplay build-asan/soak/<seed>/input.txt build-asan/run
# player.txt (what the player and the sanitizers wrote) and home/ (the user folder with the
# log). Clean runs leave nothing behind. Run SEED + n uses seed SEED + n (default SEED: the clock).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/soak.sh MINUTES [FRAMES] [SEED]" >&2
  exit 2
fi
minutes="$1"
frames="${2:-20000}"
seed="${3:-$(date +%s)}"
dir=build-asan
bash scripts/install-deps.sh
bash scripts/configure.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZL_SANITIZE=address > /dev/null
cmake --build "$dir" --target LumivaleReplay
run_folder="$PWD/$dir/run"
keep="$PWD/$dir/soak"
mkdir -p "$keep"
# The player is copied, so that a build during the soak does not replace it under a run.
player_copy="$(mktemp -d /tmp/lumivale-soak-player-XXXXXX)"
trap 'rm -rf "$player_copy"' EXIT
cp "$dir/tests/replay/LumivaleReplay" "$player_copy/"
player="$player_copy/LumivaleReplay"

supp="$PWD/tests/sanitizers"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Wall-clock limit of one run: the address build plays some 40 frames a second on two cores.
limit=$((frames / 10 + 600))

# Random pad words as replay lines: short presses of the stick and the buttons (decide and
# swing, jump, guard, cancel), now and then the pause button or one of the others, with short
# releases between them so that presses repeat. Down is rare, so that the title's menu mostly
# starts a game instead of choosing Quit below it.
make_input() {
  awk -v seed="$1" -v frames="$2" 'BEGIN {
    srand(seed)
    split("16 32 64 128 512 1024 2048", rare, " ")
    printf "# Random play, seed %d, %d frames (scripts/soak.sh).\n", seed, frames
    made = 0
    while (made < frames) {
      word = 0
      if (rand() >= 0.12) {
        d = rand()
        if (d < 0.30) word += 32768; else if (d < 0.60) word += 16384
        else if (d < 0.68) word += 4096; else if (d < 0.72) word += 8192
        if (rand() < 0.45) word += 1
        if (rand() < 0.12) word += 4
        if (rand() < 0.10) word += 8
        if (rand() < 0.06) word += 2
        if (rand() < 0.03) word += 256
        if (rand() < 0.02) word += rare[1 + int(rand() * 7)]
      }
      n = 1 + int(rand() * rand() * 40)
      printf "%d %d\n", n, word
      made += n
      if (rand() < 0.5) {
        n = 1 + int(rand() * 3)
        printf "%d 0\n", n
        made += n
      }
    }
  }'
}

# What ended a run that is kept; nothing for a clean run.
report() {
  local code="$1" out="$2" log="$3"
  if grep -qE "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: (Address|Undefined|Leak)" "$out"; then
    echo "sanitizer report"
  elif [ -f "$log" ] && grep -aq "コールスタック" "$log"; then
    echo "fatal-error report"
  elif [ "$code" = 124 ]; then
    echo "no end within ${limit} s"
  elif [ "$code" -gt 128 ]; then
    echo "signal $((code - 128))"
  elif [ "$code" = 3 ]; then
    echo "load thread never idle"
  elif [ "$code" = 2 ]; then
    echo "data fault"
  elif [ "$code" != 0 ] && [ "$code" != 4 ]; then
    echo "exit code $code"
  fi
}

end=$(( $(date +%s) + minutes * 60 ))
runs=0
kept=0
while [ "$(date +%s)" -lt "$end" ]; do
  run_seed=$((seed + runs))
  runs=$((runs + 1))
  work="$(mktemp -d /tmp/lumivale-soak-XXXXXX)"
  mkdir -p "$work/home"
  make_input "$run_seed" "$frames" > "$work/input.txt"
  started=$(date +%s)
  code=0
  XDG_DATA_HOME="$work/home" timeout -k 30 "$limit" "$player" "$work/input.txt" "$run_folder" \
    > "$work/player.txt" 2>&1 || code=$?
  what="$(report "$code" "$work/player.txt" "$work/home/LumivaleRe/LumivaleRe.log")"
  scenes="$(grep -a "\[Replay\] scene" "$work/home/LumivaleRe/LumivaleRe.log" 2>/dev/null | sed 's/.*scene \([A-Za-z]*\).*/\1/' | tr '\n' ' ' || true)"
  line="run $runs seed $run_seed: $(( $(date +%s) - started )) s, exit $code, scenes: ${scenes:-none}"
  if [ -n "$what" ]; then
    kept=$((kept + 1))
    rm -rf "${keep:?}/$run_seed"
    mv "$work" "$keep/$run_seed"
    echo "$line -- KEPT ($what): $keep/$run_seed"
  else
    rm -rf "$work"
    echo "$line -- clean"
  fi
done
echo "$runs runs, $kept kept"
