// Sub-command numbers of script command group 20 (QZSCMD_GROUP_GAME), scene flow, screen fades and
// game mode. The group's handler switches on them and the assembler's mnemonics are built from
// them, so the two cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_GAME_ID : uint8_t {
    QZSCMD_GAME_RESETDEV = 0,
    QZSCMD_GAME_SCREENMODE = 1,
    QZSCMD_GAME_FADEIN = 2,
    QZSCMD_GAME_FADEOUT = 3,
    QZSCMD_GAME_FADE = 4,
    QZSCMD_GAME_CROSSFADE = 5,
    QZSCMD_GAME_WORKCOPY = 6,
    QZSCMD_GAME_QUIT = 7,
    QZSCMD_GAME_TITLE = 8,
    QZSCMD_GAME_ACTION = 9,
    QZSCMD_GAME_ACTIONR = 10,
    QZSCMD_GAME_ADV = 11,
    QZSCMD_GAME_EXTRA = 12,
    QZSCMD_GAME_STORY = 13,
    QZSCMD_GAME_GUARDIAN = 14,
    QZSCMD_GAME_ISGUARDIAN = 15,
    QZSCMD_GAME_FLAGON = 16,
    QZSCMD_GAME_FLAGOFF = 17,
    QZSCMD_GAME_SUB_COUNT = 18,
};
