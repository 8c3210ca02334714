// Sub-command numbers of script command group 17 (QZSCMD_GROUP_SOUND), the sound system. The
// group's handler switches on them and the assembler's mnemonics are built from them, so the two
// cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_SOUND_ID : uint8_t {
    QZSCMD_SOUND_TUNEVOL = 0,
    QZSCMD_SOUND_VOLUME = 1,
    QZSCMD_SOUND_SETLEVEL = 2,
    QZSCMD_SOUND_LEVEL = 3,
    QZSCMD_SOUND_OUTCH = 4,
    QZSCMD_SOUND_CHANNELS = 5,
    QZSCMD_SOUND_FXPRESET = 6,
    QZSCMD_SOUND_SUB_COUNT = 7,
};
