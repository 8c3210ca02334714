# Sourced by the data set's shell tests (the replay player in $player): a user folder with the saves
# of a player who has played before, and the checksums of its saved files.

# The saves (continues and unlock flags kept) of a player who plays in the given language (ja or
# en, default en).
prepare_user() {
    local home=$1 language=${2:-en}
    mkdir -p "$home"
    printf 'mode story\nday 1\nsave 1\nstatistic continues 14\nstatistic unlockFlags 0x11000\nlanguage %s\n' \
        "$language" >"$home/prepared.save"
    XDG_DATA_HOME=$home "$player" --prepare "$home/prepared.save" >/dev/null 2>&1 || return 1
    rm -f "$home/prepared.save" "$home/LumivaleRe/LumivaleRe.log"
}

sums() { (cd "$1/LumivaleRe" && find data -type f | sort | xargs md5sum); }
