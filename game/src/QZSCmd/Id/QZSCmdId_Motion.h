// Sub-command numbers of script command group 16 (QZSCMD_GROUP_MOTION), motions. The group's
// handler switches on them and the assembler's mnemonics are built from them, so the two cannot
// drift.
#pragma once

#include <cstdint>

enum QZSCMD_MOTION_ID : uint8_t {
    QZSCMD_MOTION_NOP = 0,
    QZSCMD_MOTION_SUB_COUNT = 1,
};
