#!/usr/bin/env bash
# Plays the story from New Game as a first play-through would: the title's New Game on the chosen
# difficulty, the prologue and day 1, then each following day resumed from the save the day before
# ended with (saved from the menu after its won battle, so the level, experience, mana and skills
# the days before gave carry over).
#
# By default the replay player's practiced player plays: at each day's intermission it spends
# mana at the status screen through the menus, and its chase guards, uses the special skills in
# its slots and goes for heal pieces; a lost day is played again from its save, as after the
# title's Continue, up to three times, each with another seed for the random generator. With
# --simple first, the simple chase plays (walks up to the nearest enemy and swings), never spends
# mana and never plays a day again. Either way a day that stays lost is left: the next day goes on
# from the last save, as it stood before the lost day.
#
# Prints a table: the day, the heroine's level as it began (and as its battle ended), the mana
# spent at the status screen before it, the skills owned then, the tries, won or lost, the
# battle's time and the HP left. Too long for CI (a quarter of an hour or more a difficulty on an
# idle machine); its last tables are in docs/playthrough.md.
#
# usage: scripts/playthrough.sh [--simple] [easy|normal|difficult|cruel] [LAST_DAY] [BUILD_FOLDER]
# Needs the replay player built (cmake --build build --target LumivaleReplay). It plays in a user
# folder under /tmp, kept for a look, with each try's replay and log (day-NN-K.txt, day-NN-K.log).
set -euo pipefail
cd "$(dirname "$0")/.."
practiced=1
if [ "${1:-}" = "--simple" ]; then
    practiced=0
    shift
fi
difficulty=${1:-easy}
last=${2:-25}
build=${3:-build}
player=$PWD/$build/tests/replay/LumivaleReplay
run=$PWD/$build/run
[ -x "$player" ] || { echo "no replay player at $player: build the LumivaleReplay target" >&2; exit 1; }
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

# The difficulty menu opens on Normal: the stick words that move to the chosen line.
case $difficulty in
easy) number=0 moves='5 0x1000\n10 0\n' ;;
normal) number=1 moves='' ;;
difficult) number=2 moves='5 0x2000\n10 0\n' ;;
cruel) number=3 moves='5 0x2000\n10 0\n5 0x2000\n10 0\n' ;;
*) echo "difficulty: easy, normal, difficult or cruel" >&2; exit 1 ;;
esac
tries=1
chase=chase
if [ "$practiced" -eq 1 ]; then
    tries=4
    chase=practiced
fi

# The end of a day's replay: the result closed and the game saved into slot 1 from the menu
# after the battle, as "Save" does (after a won battle the record holds the next day and the
# heroine as the battle left her); the window closes.
day_end() {
    printf '400 0\n5 0x1\n60 0\nsave 1\n5 0\nclose\n'
}

# A try's replay: day 1 from the title (the maker's logo and the notice card, which decide
# skips, New Game, the difficulty, the prologue); a later day from the save, through the
# intermission (the practiced player visits the status screen there first, then sets out).
replay_of() {
    local day=$1 seed=$2
    if [ "$day" -eq 1 ]; then
        printf 'seed %d\nresolution 320 240\n170 0\n5 0x1\n125 0\n5 0x1\n40 0\n' "$seed"
        printf "$moves"
        printf '5 0x1\n100 0\n'
        for ((i = 0; i < 12; ++i)); do printf '5 0x1\n35 0\n'; done
    else
        printf 'resume story 1\nseed %d\nresolution 320 240\n200 0\n' "$seed"
        if [ "$practiced" -eq 1 ]; then
            echo "shop"
        else
            printf '5 0x1\n'
        fi
    fi
    echo "$chase"
    day_end
}

home=$(mktemp -d "/tmp/lumivale-playthrough-$difficulty-XXXXXX")
echo "playing in $home" >&2
log=$home/LumivaleRe/LumivaleRe.log
table=$home/table.txt
slot=$home/LumivaleRe/data/save/st0001.sav
printf '| day | level | mana spent | skills owned | tries | result | battle time | HP left |\n' >"$table"
printf '|---:|---|---:|---|---:|---|---:|---:|\n' >>"$table"
for day in $(seq 1 "$last"); do
    # The replay saves after its battle whether won or not: a lost try's save is put back.
    rm -f "$home/before.sav"
    [ -f "$slot" ] && cp "$slot" "$home/before.sav"
    won=0
    for ((try = 1; try <= tries; ++try)); do
        name=$home/day-$(printf %02d "$day")-$try
        replay_of "$day" $((4 + try)) >"$name.txt"
        rm -f "$log"
        status=0
        (cd "$home" && XDG_DATA_HOME=$home "$player" "$name.txt" "$run" >"$home/player.txt" 2>&1) || status=$?
        cp "$log" "$name.log" 2>/dev/null || true
        if grep -q '\[Replay\] chase won ' "$log" && grep -q "\[Replay\] save slot 1 written day $((day + 1)) " "$log"; then
            won=1
            break
        fi
        if [ "$try" -lt "$tries" ]; then
            rm -f "$slot"
            [ -f "$home/before.sav" ] && cp "$home/before.sav" "$slot"
        fi
    done
    try=$((try > tries ? tries : try))
    begun=$(grep -m1 -E '\[Replay\] chase day [0-9]+ level' "$log" || true)
    ended=$(grep -m1 -E '\[Replay\] chase (won|lost|unfinished) frames' "$log" || true)
    level=$(sed -nE 's/.*chase day [0-9]+ level ([0-9]+).*/\1/p' <<<"$begun")
    spent=$(sed -nE 's/.*\[Replay\] shop .* spent ([0-9]+):.*/\1/p' "$log" | head -1)
    owned=$(sed -nE 's/.*\[Replay\] practiced .* owned (.*) slots .*/\1/p' "$log" | head -1)
    [ "$practiced" -eq 1 ] || owned=nothing
    if [ -z "$ended" ]; then
        echo "| $day | ${level:-?} | ${spent:-0} | ${owned:-?} | $try | unfinished (player exit $status) | | |" >>"$table"
    else
        read -r result frames hp max after < <(sed -nE \
            's/.*chase (won|lost|unfinished) frames ([0-9]+) hp ([0-9]+) of ([0-9]+) level ([0-9]+).*/\1 \2 \3 \4 \5/p' <<<"$ended")
        shown=$level
        [ "$after" != "$level" ] && shown="$level → $after"
        printf '| %d | %s | %d | %s | %d | %s | %d s | %d of %d |\n' "$day" "$shown" "${spent:-0}" "$owned" "$try" \
            "$result" $((frames / 60)) "$hp" "$max" >>"$table"
    fi
    tail -1 "$table" >&2
    # A day that was not won and saved goes on from the save before it, the day moved on.
    if [ "$won" -eq 0 ]; then
        rm -f "$slot"
        [ -f "$home/before.sav" ] && mv "$home/before.sav" "$slot"
        if [ -f "$slot" ]; then
            printf 'mode story\nload 1\nday %d\nsave 1\n' $((day + 1)) >"$home/next.save"
        else
            printf 'mode story\ndifficulty %d\nday %d\nsave 1\n' "$number" $((day + 1)) >"$home/next.save"
        fi
        XDG_DATA_HOME=$home "$player" --prepare "$home/next.save" >/dev/null
    fi
done
cat "$table"
