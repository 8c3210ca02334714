#!/usr/bin/env bash
# Random play under AddressSanitizer and UndefinedBehaviorSanitizer (not part of CI):
#   scripts/soak.sh MINUTES [FRAMES] [SEED]
# Builds the replay player in build-asan/ and plays runs of FRAMES frames (default 20000) of
# random pad input, one after another, until MINUTES have passed (a run that has begun plays to
# its end). Every run starts from a fresh user folder with the title, and goes where the presses
# take it: the prologue, battles, the pause menu, the title's other choices. A run that ends in a
# report (a sanitizer's report, the game's fatal-error report, a signal, frames that stopped, a
# load that never ends, a data fault on the generated data set, a failed start) is kept with its
# input in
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
player_pid=""
trap 'if [ -n "$player_pid" ]; then kill -KILL "$player_pid" 2> /dev/null || true; fi; rm -rf "$player_copy"' EXIT
cp "$dir/tests/replay/LumivaleReplay" "$player_copy/"
player="$player_copy/LumivaleReplay"

supp="$PWD/tests/sanitizers"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:intercept_tls_get_addr=0"  # as scripts/test.sh says
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# A run ends by itself once its frames are played; one whose frames stop is stopped. The player
# logs every 60th frame, and a run with no new frame for this long (its start and its end
# included) has stopped: the longest a frame may wait for loads is 60 s, and a busy machine
# slows the frames (some 7 a second) but does not stop them.
stall=300

# Random pad words as replay lines: short presses of the stick and the buttons (decide and
# swing, jump, guard, cancel), now and then the pause button or one of the others, with short
# releases between them so that presses repeat. Down is rare, so that the title's menu mostly
# starts a game instead of choosing Quit below it.
make_input() {
  awk -v seed="$1" -v frames="$2" 'BEGIN {
    srand(seed)
    split("16 32 64 128 512 1024 2048", rare, " ")
    printf "# Random play, seed %d, %d frames (scripts/soak.sh).\nprogress 60\n", seed, frames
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

# Plays one run, watching its frames; sets code (the player's exit status) and stopped (where
# the frames stopped, when they did).
play() {
  local work="$1" log="$1/home/LumivaleRe/LumivaleRe.log"
  XDG_DATA_HOME="$work/home" "$player" "$work/input.txt" "$run_folder" > "$work/player.txt" 2>&1 &
  player_pid=$!
  local seen=0 now moved
  moved=$(date +%s)
  stopped=""
  while kill -0 "$player_pid" 2> /dev/null; do
    sleep 1
    now="$(grep -ac "\[Replay\] frame " "$log" 2> /dev/null || true)"
    if [ "${now:-0}" != "$seen" ]; then
      seen="${now:-0}"
      moved=$(date +%s)
    elif [ $(( $(date +%s) - moved )) -ge "$stall" ]; then
      if [ -z "$stopped" ]; then
        stopped="$(grep -a "\[Replay\] frame " "$log" 2> /dev/null | tail -n 1 | sed 's/.*\] frame /after frame /' || true)"
        stopped="${stopped:-before the first frame}"
        kill -TERM "$player_pid" 2> /dev/null || true
      elif [ $(( $(date +%s) - moved )) -ge $(( stall + 30 )) ]; then
        kill -KILL "$player_pid" 2> /dev/null || true
      fi
    fi
  done
  code=0
  wait "$player_pid" 2> /dev/null || code=$?  # the status, without the shell's word on a kill
  player_pid=""
}

# What ended a run that is kept; nothing for a clean run.
report() {
  local code="$1" out="$2" log="$3"
  if grep -qE "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: (Address|Undefined|Leak)" "$out"; then
    echo "sanitizer report"
  elif [ -f "$log" ] && grep -aq "コールスタック" "$log"; then
    echo "fatal-error report"
  elif [ -n "$stopped" ]; then
    echo "no new frame for ${stall} s, $stopped"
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
  play "$work"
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
