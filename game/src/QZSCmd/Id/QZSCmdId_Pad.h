// Sub-command numbers of script command group 13 (QZSCMD_GROUP_PAD), pads and keyboard. The
// group's handler switches on them and the assembler's mnemonics are built from them, so the two
// cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_PAD_ID : uint8_t {
    QZSCMD_PAD_HOLD = 0,
    QZSCMD_PAD_TRIG = 1,
    QZSCMD_PAD_REL = 2,
    QZSCMD_PAD_REP = 3,
    QZSCMD_PAD_VIB = 4,
    QZSCMD_PAD_ASSIGN = 5,
    QZSCMD_PAD_KEY_HOLD = 6,
    QZSCMD_PAD_KEY_TRIG = 7,
    QZSCMD_PAD_KEY_REL = 8,
    QZSCMD_PAD_KEY_REP = 9,
    QZSCMD_PAD_SUB_COUNT = 10,
};
