// Sub-command numbers of script command group 12 (QZSCMD_GROUP_M), 4x4 matrices. The group's
// handler switches on them and the assembler's mnemonics are built from them, so the two cannot
// drift.
#pragma once

#include <cstdint>

enum QZSCMD_M_ID : uint8_t {
    QZSCMD_M_PRINT = 0,
    QZSCMD_M_COPY = 1,
    QZSCMD_M_MUL = 2,
    QZSCMD_M_INV = 3,
    QZSCMD_M_IDENT = 4,
    QZSCMD_M_ROW = 5,
    QZSCMD_M_SUB_COUNT = 6,
};
