#!/usr/bin/env bash
# Plays the whole story (days 1-25 with every adventure scene between them, the epilogue, the
# staff roll and the title) and guardian mode (days 1-99 and its ending) with the replay player,
# the heroine fighting by herself from a prepared save (level 99, easy), and checks the logs:
# every day won, every scene played to its last line, no warning or error line, the clear
# recorded. Too long for CI (the story about an hour, guardian mode several); the replay tests
# play one day of each stage and of each guardian generator instead.
#
# usage: scripts/story.sh [story|guardian|all] [BUILD_FOLDER]
# Needs the replay player built (cmake --build build --target LumivaleReplay). Each part plays
# in a user folder under /tmp, kept for a look, with its screenshots (one per day).
set -euo pipefail
cd "$(dirname "$0")/.."
part=${1:-all}
build=${2:-build}
player=$PWD/$build/tests/replay/LumivaleReplay
run=$PWD/$build/run
[ -x "$player" ] || { echo "no replay player at $player: build the LumivaleReplay target" >&2; exit 1; }
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

# The lines of the adventure scenes after a story day.
scene_lines() {
    case $1 in
    1) echo 11 ;;   # row 3
    5) echo 20 ;;   # rows 4, 5
    8) echo 14 ;;   # rows 6, 7
    10) echo 12 ;;  # row 8
    13) echo 9 ;;   # row 9
    15) echo 10 ;;  # row 10
    18) echo 6 ;;   # row 11
    19) echo 18 ;;  # rows 12, 13
    20) echo 21 ;;  # rows 14-16
    25) echo 12 ;;  # row 17, the epilogue
    *) echo 0 ;;
    esac
}

# The menu after a won battle: its result closed, "Go On" (the last of its three lines).
go_on() {
    printf '400 0\n5 0x1\n60 0\n5 0x2000\n5 0\n5 0x2000\n5 0\n5 0x1\n'
}

# The intermission of a battle scene that begins: "Set Out" (in the middle of a day that goes
# on in place, the decide falls on the day's opening and does no harm).
set_out() {
    printf '200 0\n5 0x1\n'
}

# Decides for N lines: one shows a line whole, the next closes it; two to spare.
presses() {
    [ "$1" -eq 0 ] && return
    for ((i = 0; i < 2 * $1 + 2; ++i)); do printf '5 0x1\n40 0\n'; done
}

# play NAME SAVE REPLAY: prepares the save in a fresh user folder and plays the replay there.
play() {
    local home
    home=$(mktemp -d "/tmp/lumivale-$1-XXXXXX")
    echo "$1: playing in $home" >&2
    XDG_DATA_HOME=$home "$player" --prepare "$2" >/dev/null
    (cd "$home" && XDG_DATA_HOME=$home "$player" "$3" "$run" >"$home/player.txt" 2>&1) || {
        echo "$1: the replay player failed (exit $?), see $home/player.txt" >&2
        return 1
    }
    echo "$home"
}

# check NAME HOME WON SCENES: the counts of won days and of scenes played to their last line,
# no lost day, no warning or error line.
check() {
    local log=$2/LumivaleRe/LumivaleRe.log ok=0
    local won scenes problems
    won=$(grep -c -E ' : (stage [0-9]+ won|stage won|guardian day won)$' "$log" || true)
    scenes=$(grep -c ' : last line$' "$log" || true)
    problems=$(grep -E '^\[(警告|エラ)| : game over$' "$log" || true)
    echo "$1: $won days won of $3, $scenes scenes played to their last line of $4"
    [ "$won" -eq "$3" ] && [ "$scenes" -eq "$4" ] || ok=1
    if [ -n "$problems" ]; then
        echo "$problems" | head -20
        ok=1
    fi
    return $ok
}

work=$(mktemp -d /tmp/lumivale-story-XXXXXX)
status=0

if [ "$part" = story ] || [ "$part" = all ]; then
    printf 'mode story\ndifficulty 0\nlevel 99\nday 1\nsave 1\n' >"$work/story.save"
    {
        echo "resume story 1"
        echo "resolution 320 240"
        set_out
        for day in $(seq 1 25); do
            echo "chase 600"
            go_on
            echo "200 0"
            presses "$(scene_lines "$day")"
            if [ "$day" -lt 25 ]; then set_out; fi
        done
        echo "3000 0"   # the staff roll, the award, the title
        echo "shot"
        echo "60 0"
        echo "close"
    } >"$work/story.txt"
    if home=$(play story "$work/story.save" "$work/story.txt"); then
        check story "$home" 25 15 || status=1
        grep -q '\[Replay\] scene Title' "$home/LumivaleRe/LumivaleRe.log" || { echo "story: no title after the ending"; status=1; }
    else
        status=1
    fi
fi

if [ "$part" = guardian ] || [ "$part" = all ]; then
    printf 'mode guardian\ndifficulty 0\nlevel 99\nday 1\nsave 1\n' >"$work/guardian.save"
    {
        echo "resume guardian 1"
        echo "resolution 320 240"
        set_out
        for day in $(seq 1 99); do
            echo "chase 600"
            go_on
            if [ "$day" -lt 99 ]; then set_out; fi
        done
        echo "200 0"
        presses 12   # the guardian ending
        echo "600 0"
        echo "close"
    } >"$work/guardian.txt"
    if home=$(play guardian "$work/guardian.save" "$work/guardian.txt"); then
        check guardian "$home" 99 1 || status=1
    else
        status=1
    fi
fi

rm -rf "$work"
exit $status
