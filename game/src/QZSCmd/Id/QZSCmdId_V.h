// Sub-command numbers of script command group 11 (QZSCMD_GROUP_V), 3-vectors. The group's handler
// switches on them and the assembler's mnemonics are built from them, so the two cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_V_ID : uint8_t {
    QZSCMD_V_PRINT = 0,
    QZSCMD_V_MOV = 1,
    QZSCMD_V_ADD = 2,
    QZSCMD_V_SUB = 3,
    QZSCMD_V_MUL = 4,
    QZSCMD_V_DIV = 5,
    QZSCMD_V_SCALE = 6,
    QZSCMD_V_NEG = 7,
    QZSCMD_V_SET = 8,
    QZSCMD_V_NORM = 9,
    QZSCMD_V_LENSQ = 10,
    QZSCMD_V_LEN = 11,
    QZSCMD_V_DIST = 12,
    QZSCMD_V_CROSS = 13,
    QZSCMD_V_DOT = 14,
    QZSCMD_V_LERP = 15,
    QZSCMD_V_TRANS = 16,
    QZSCMD_V_SUB_COUNT = 17,
};
