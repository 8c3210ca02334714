#!/usr/bin/env bash
# Starts the game on the generated data set in a fresh user folder, waits until the title scene
# runs its script, ends it, and checks the log: every resident texture, effect file, the font
# and both sound databases were found (no warning during the resident load), no file of the
# path to the title is missing and nothing failed.
# usage: StartupOnGeneratedData.sh RUN_FOLDER
set -u
run=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
log=$home/LumivaleRe/LumivaleRe.log
fail() { echo "FAIL: $*"; [ -f "$log" ] && sed -n '/常駐データのロード/,$p' "$log" | head -40; exit 1; }

for pack in 0000 0001 0010 0011; do
    [ -s "$run/data/$pack.qzp" ] || fail "data/$pack.qzp was not built"
done

cd "$run"
XDG_DATA_HOME=$home SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ./LumivaleRe >"$home/out.txt" 2>&1 &
game=$!
for _ in $(seq 1 600); do
    grep -q "Loading \[Title\]" "$log" 2>/dev/null && break
    kill -0 $game 2>/dev/null || break
    sleep 0.1
done
sleep 1
kill -TERM $game 2>/dev/null
wait $game

[ -f "$log" ] || fail "no log written"
grep -q "常駐ファイルロード完了" "$log" || fail "the resident load did not finish"
grep -q "Loading \[Title\]" "$log" || fail "the title scene did not start"
grep -q "Fatal Error\|\[エラ-" "$log" && fail "the game failed"
resident=$(sed -n '/常駐データのロード/,/常駐ファイルロード完了/p' "$log")
if grep -q "警告\|WARNING" <<<"$resident"; then
    fail "warnings during the resident load"
fi
if grep -q "File not Found\|ファイルが読み込めませんでした" "$log"; then
    fail "a file of the data set is missing"
fi
grep -q "SoundPool::Database::setup: Total:270" "$log" || fail "the on-memory sound database does not hold 270 ids"
grep -q "SoundPool::Database::setup: Total:22" "$log" || fail "the stream database does not hold 22 ids"
echo "1 passed, 0 failed"
