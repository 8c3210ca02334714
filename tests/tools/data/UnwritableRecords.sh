#!/usr/bin/env bash
# A user folder whose disk is full, and a record folder "data" that is read-only under a user
# folder that takes files: the game starts, the player is told once at start, in their language,
# that nothing will be saved, the game plays and closes as ever, the saves that fail at quit are
# said on standard error, and the saved files stay as they were. Each case plays a short replay
# with the replay player in a mount namespace of its own (a small tmpfs filled up; a read-only
# bind mount), so that the machine's own disks are untouched; without mount namespaces the test
# is skipped (status 77).
# usage: UnwritableRecords.sh RUN_FOLDER REPLAY_PLAYER
set -u
if [ "${1:-}" != --inside ]; then
    if ! unshare -rm true 2>/dev/null; then
        echo "skipped: no mount namespace for this user"
        exit 77
    fi
    exec unshare -rm bash "$0" --inside "$@"
fi
run=$2
player=$3
work=$(mktemp -d)
trap 'umount "$work/full" "$work/home/LumivaleRe/data" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
. "$(dirname "$0")/UserFolder.sh"

# Plays a few frames and closes the window; checks the status, that the notice was told once, that
# each save at quit that failed was said on standard error (the further words), and that the saved
# files stayed as they were.
play() {
    local name=$1 home=$2 notice=$3 before=$4
    shift 4
    printf 'resolution 320 240\n30 0\nclose\n' >"$work/$name.txt"
    LC_ALL=C XDG_DATA_HOME=$home SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
        timeout -s KILL 120 "$player" "$work/$name.txt" "$run" >"$work/$name.out" 2>&1
    local status=$?
    [ $status -eq 0 ] || fail "$name: exit status $status ($(tail -c 300 "$work/$name.out"))"
    local told
    told=$(grep -cF "$notice" "$work/$name.out")
    [ "$told" -eq 1 ] || fail "$name: the notice \"$notice\" was told $told times: $(head -c 600 "$work/$name.out")"
    local said
    for said in "$@"; do
        grep -qxF "$said" "$work/$name.out" || fail "$name: \"$said\" was not said: $(head -c 900 "$work/$name.out")"
    done
    [ "$(sums "$home")" = "$before" ] || fail "$name: the saved files changed"
}

# The whole user folder on a disk without room for another block (the player's language is the
# locale's, English, as the log's folder is checked before the settings are read).
mkdir -p "$work/full"
if mount -t tmpfs -o size=2m,mode=0700 tmpfs "$work/full"; then
    if prepare_user "$work/full" en; then
        before=$(sums "$work/full")
        dd if=/dev/zero of="$work/full/filler" bs=4k >/dev/null 2>&1
        data=$work/full/LumivaleRe/data
        play full "$work/full" "The user folder \"$work/full/LumivaleRe\" cannot be written (it is read-only or its disk is full), so nothing (settings, records, saved games) will be saved." "$before" \
            "The settings could not be saved to \"$data/config.dat\": No space left on device." \
            "The achievements and statistics could not be saved to \"$data/system.dat\": No space left on device."
    else
        fail "full: the saves could not be prepared"
    fi
    umount "$work/full"
else
    fail "full: no tmpfs could be mounted"
fi

# The record folder read-only under a user folder that takes files (the log among them): told in
# the language of the player's settings, Japanese.
home=$work/home
if prepare_user "$home" ja; then
    before=$(sums "$home")
    data=$home/LumivaleRe/data
    if mount --bind "$data" "$data" && mount -o remount,bind,ro "$data"; then
        play readonly "$home" "ユーザーフォルダ「$data」に書き込めない（読み取り専用か、ディスクがいっぱい）ため、設定・記録・セーブデータは保存されません。" "$before" \
            "設定を「$data/config.dat」に保存できませんでした（Read-only file system）。" \
            "実績と記録を「$data/system.dat」に保存できませんでした（Read-only file system）。"
        umount "$data"
    else
        fail "readonly: the record folder could not be mounted read-only"
    fi
else
    fail "readonly: the saves could not be prepared"
fi

if [ $failures -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "2 passed, 0 failed"
