#!/usr/bin/env bash
# Starts the game on a copy of the generated data set with one pack damaged or missing, as a
# player would: the game must end on its own with status 2 and one message on standard error
# that names the pack and says to rebuild the data, in the player's language, and leave the
# saved files of the user folder as they were. Then entries that the first day needs damaged
# inside whole packs: the same end, the message naming the entry and its pack. Then a damaged
# system data file: it is set aside unchanged and the player is told.
# usage: DamagedDataSet.sh RUN_FOLDER REPLAY_PLAYER
set -u
run=$1
player=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
. "$(dirname "$0")/UserFolder.sh"

# A run folder of its own: the program and its data copied (the game enters the folder of its
# own executable), every pack but the damaged one linked.
make_run() {
    local folder=$1
    mkdir -p "$folder/data"
    cp "$run/LumivaleRe" "$folder/"
    for entry in "$run"/data/*; do
        ln -s "$entry" "$folder/data/$(basename "$entry")"
    done
}

damage() {
    local file=$1 kind=$2
    local bytes
    case $kind in
    missing) rm -f "$file" ;;
    cut)
        bytes=$(stat -L -c %s "$file")
        head -c $((bytes / 3)) "$file" >"$file.new" && rm -f "$file" && mv "$file.new" "$file"
        ;;
    zeroed)
        bytes=$(stat -L -c %s "$file")
        rm -f "$file" && head -c "$bytes" /dev/zero >"$file"
        ;;
    version)
        cp -L "$file" "$file.new" && rm -f "$file" && mv "$file.new" "$file"
        printf '\x02\x00\x00\x00' | dd of="$file" bs=1 seek=4 conv=notrunc status=none
        ;;
    esac
}

# pack, damage, the player's language, text the message begins with
cases=(
    "0000 missing en The game's data file \"data/0000.qzp\" is damaged or missing."
    "0000 cut en The game's data file \"data/0000.qzp\" is damaged or missing."
    "0010 zeroed en The game's data file \"data/0010.qzp\" is damaged or missing."
    "0011 version en The game's data file \"data/0011.qzp\" is damaged or missing."
    "0001 missing ja ゲームのデータファイル「data/0001.qzp」が壊れているか、見つかりません。"
)
n=0
for entry in "${cases[@]}"; do
    read -r pack kind language expected <<<"$entry"
    n=$((n + 1))
    folder=$work/run$n
    home=$work/home$n
    make_run "$folder"
    prepare_user "$home" "$language" || { fail "$pack $kind: the saves could not be prepared"; continue; }
    before=$(sums "$home")
    damage "$folder/data/$pack.qzp" "$kind"
    (cd "$folder" && LC_ALL=C XDG_DATA_HOME=$home SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
        timeout -s KILL 60 ./LumivaleRe >"$work/out$n.txt" 2>"$work/err$n.txt")
    status=$?
    [ $status -eq 2 ] || fail "$pack $kind: exit status $status, not 2 ($(head -c 300 "$work/err$n.txt"))"
    grep -qF "$expected" "$work/err$n.txt" || fail "$pack $kind: no message \"$expected\" on standard error: $(head -c 400 "$work/err$n.txt")"
    grep -qF "scripts/run.sh" "$work/err$n.txt" || fail "$pack $kind: the message does not say how to rebuild"
    if grep -q "Fatal Error\|EXCEPTION_" "$work/err$n.txt" "$home/LumivaleRe/LumivaleRe.log" 2>/dev/null; then
        fail "$pack $kind: the crash report ran"
    fi
    [ "$(sums "$home")" = "$before" ] || fail "$pack $kind: the saved files changed"
    rm -rf "$folder"
done

# Random bytes in place of one entry of a pack that is whole otherwise (the pack's file is a copy:
# the generated one stays as it is). False when the pack has no such entry.
damage_entry() {
    local file=$1 entry=$2
    cp -L "$file" "$file.new" && rm -f "$file" && mv "$file.new" "$file"
    python3 - "$file" "$entry" <<'PY'
import random, struct, sys
path, name = sys.argv[1], sys.argv[2].encode()
data = bytearray(open(path, 'rb').read())
for i in range(struct.unpack_from('<I', data, 12)[0]):
    at = 16 + i * 112
    if data[at:at + 96].split(b'\0')[0] == name:
        offset, size = struct.unpack_from('<I4xI', data, at + 96)
        data[offset:offset + size] = random.Random(7).randbytes(size)
        open(path, 'wb').write(data)
        sys.exit(0)
sys.exit(1)
PY
}

# Content the first day cannot do without, damaged inside a pack that is whole: the day begins
# from a prepared save through the replay player, and the game ends with status 2 and the message
# that names the entry and its pack (the player's own status for a run that does not quit is 4).
# pack, entry
entries=(
    "0010 data/models/Enemy00/Enemy00.mdl"
    "0010 data/script/chr/Nivella/Nivella.qzs"
    "0100 data/models/Stage02_a/Stage02_a.mdl"
    "0100 data/script/generator/story/gen_st001.qzs"
    "0100 data/script/demo/start/demos0101.qzs"
)
printf 'resume story 1\nresolution 320 240\n300 0\n' >"$work/day1.txt"
for entry in "${entries[@]}"; do
    read -r pack file <<<"$entry"
    n=$((n + 1))
    folder=$work/run$n
    home=$work/home$n
    make_run "$folder"
    prepare_user "$home" en || { fail "$file: the saves could not be prepared"; continue; }
    before=$(sums "$home")
    damage_entry "$folder/data/$pack.qzp" "$file" || { fail "$file: no such entry in $pack.qzp"; continue; }
    LC_ALL=C XDG_DATA_HOME=$home SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
        timeout -s KILL 120 "$player" "$work/day1.txt" "$folder" >"$work/out$n.txt" 2>"$work/err$n.txt"
    status=$?
    expected="The game's data file \"$file\" in \"data/$pack.qzp\" is damaged or missing."
    [ $status -eq 2 ] || fail "$file: exit status $status, not 2 ($(tail -c 300 "$work/err$n.txt"))"
    grep -qF "$expected" "$work/err$n.txt" || fail "$file: no message \"$expected\": $(tail -c 400 "$work/err$n.txt")"
    if grep -q "Fatal Error\|EXCEPTION_" "$work/err$n.txt" "$home/LumivaleRe/LumivaleRe.log" 2>/dev/null; then
        fail "$file: the crash report ran"
    fi
    [ "$(sums "$home")" = "$before" ] || fail "$file: the saved files changed"
    rm -rf "$folder"
done

# A system data file cut in half: kept as system.dat.bad, and the player told in English (the
# configuration says English).
folder=$work/runsys
home=$work/homesys
make_run "$folder"
if prepare_user "$home"; then
    system=$home/LumivaleRe/data/system.dat
    head -c 700 "$system" >"$system.cut" && mv "$system.cut" "$system"
    cut=$(md5sum <"$system")
    # exec: the background job is the game itself, so the kill below ends it (not only a subshell).
    (cd "$folder" && LC_ALL=C XDG_DATA_HOME=$home SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
        exec ./LumivaleRe >"$work/outsys.txt" 2>"$work/errsys.txt") &
    game=$!
    for _ in $(seq 1 600); do
        grep -q "Loading \[Title\]" "$home/LumivaleRe/LumivaleRe.log" 2>/dev/null && break
        kill -0 $game 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM $game 2>/dev/null
    wait $game
    [ "$(md5sum <"$system.bad" 2>/dev/null)" = "$cut" ] || fail "system.dat: the damaged file was not kept as system.dat.bad"
    grep -qF "The achievements and statistics file \"$system\" is damaged or of another version" "$work/errsys.txt" ||
        fail "system.dat: the player was not told: $(head -c 400 "$work/errsys.txt")"
else
    fail "system.dat: the saves could not be prepared"
fi

if [ $failures -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "$((n + 1)) passed, 0 failed"
