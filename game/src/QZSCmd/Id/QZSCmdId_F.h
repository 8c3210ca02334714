// Sub-command numbers of script command group 9 (QZSCMD_GROUP_F), single floats. The group's
// handler switches on them and the assembler's mnemonics are built from them, so the two cannot
// drift.
#pragma once

#include <cstdint>

enum QZSCMD_F_ID : uint8_t {
    QZSCMD_F_PRINT = 0,
    QZSCMD_F_MOV = 1,
    QZSCMD_F_CMP = 2,
    QZSCMD_F_ADD = 3,
    QZSCMD_F_SUB = 4,
    QZSCMD_F_MUL = 5,
    QZSCMD_F_DIV = 6,
    QZSCMD_F_NEG = 7,
    QZSCMD_F_LERP = 8,
    QZSCMD_F_ADDCLAMP = 9,
    QZSCMD_F_ADDWRAP = 10,
    QZSCMD_F_RAND = 11,
    QZSCMD_F_SCALE = 12,
    QZSCMD_F_SQRT = 13,
    QZSCMD_F_SIN = 14,
    QZSCMD_F_COS = 15,
    QZSCMD_F_ACOS = 16,
    QZSCMD_F_ATAN2 = 17,
    QZSCMD_F_TOI = 18,
    QZSCMD_F_ABS = 19,
    QZSCMD_F_D2R = 20,
    QZSCMD_F_A2D = 21,
    QZSCMD_F_SUB_COUNT = 22,
};
