// Sub-command numbers of script command group 4 (QZSCMD_GROUP_REG), 32-bit moves and the stack.
// The group's handler switches on them and the assembler's mnemonics are built from them, so the
// two cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_REG_ID : uint8_t {
    QZSCMD_REG_MOV = 0,
    QZSCMD_REG_MOVR = 1,
    QZSCMD_REG_XCHG = 2,
    QZSCMD_REG_PUSH = 3,
    QZSCMD_REG_POP = 4,
    QZSCMD_REG_PUSHM = 5,
    QZSCMD_REG_POPM = 6,
    QZSCMD_REG_SUB_COUNT = 7,
};
