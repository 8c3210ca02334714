// Sub-command numbers of script command group 31 (QZSCMD_GROUP_SHOT), shots. The group's handler
// switches on them and the assembler's mnemonics are built from them, so the two cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_SHOT_ID : uint8_t {
    QZSCMD_SHOT_FIRE = 0,
    QZSCMD_SHOT_FIRER = 1,
    QZSCMD_SHOT_FIRE2 = 2,
    QZSCMD_SHOT_SPREAD = 3,
    QZSCMD_SHOT_BONEPT = 4,
    QZSCMD_SHOT_SUB_COUNT = 5,
};
