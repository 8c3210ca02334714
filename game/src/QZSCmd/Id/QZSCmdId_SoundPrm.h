// Sub-command numbers of script command group 19 (QZSCMD_GROUP_SOUNDPRM), one sound channel. The
// group's handler switches on them and the assembler's mnemonics are built from them, so the two
// cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_SOUNDPRM_ID : uint8_t {
    QZSCMD_SOUNDPRM_VOL = 0,
    QZSCMD_SOUNDPRM_VOLRAND = 1,
    QZSCMD_SOUNDPRM_VOLFADE = 2,
    QZSCMD_SOUNDPRM_PAN = 3,
    QZSCMD_SOUNDPRM_PANRAND = 4,
    QZSCMD_SOUNDPRM_PANFADE = 5,
    QZSCMD_SOUNDPRM_SPAN = 6,
    QZSCMD_SOUNDPRM_SPANRAND = 7,
    QZSCMD_SOUNDPRM_SPANFADE = 8,
    QZSCMD_SOUNDPRM_POS = 9,
    QZSCMD_SOUNDPRM_BONEPOS = 10,
    QZSCMD_SOUNDPRM_BONEFOLLOW = 11,
    QZSCMD_SOUNDPRM_DIST = 12,
    QZSCMD_SOUNDPRM_PITCH = 13,
    QZSCMD_SOUNDPRM_PITCHRAND = 14,
    QZSCMD_SOUNDPRM_PITCHFADE = 15,
    QZSCMD_SOUNDPRM_FX = 16,
    QZSCMD_SOUNDPRM_STAGEFX = 17,
    QZSCMD_SOUNDPRM_SUB_COUNT = 18,
};
