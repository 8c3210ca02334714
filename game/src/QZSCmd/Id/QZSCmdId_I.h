// Sub-command numbers of script command group 5 (QZSCMD_GROUP_I), 32-bit integers. The group's
// handler switches on them and the assembler's mnemonics are built from them, so the two cannot
// drift.
#pragma once

#include <cstdint>

enum QZSCMD_I_ID : uint8_t {
    QZSCMD_I_PRINT = 0,
    QZSCMD_I_MOV = 1,
    QZSCMD_I_CMP = 2,
    QZSCMD_I_TEST = 3,
    QZSCMD_I_NOT = 4,
    QZSCMD_I_NEG = 5,
    QZSCMD_I_INC = 6,
    QZSCMD_I_DEC = 7,
    QZSCMD_I_TOF = 8,
    QZSCMD_I_MOV16 = 9,
    QZSCMD_I_JZ = 10,
    QZSCMD_I_JNZ = 11,
    QZSCMD_I_ADD = 12,
    QZSCMD_I_SUB = 13,
    QZSCMD_I_MUL = 14,
    QZSCMD_I_DIV = 15,
    QZSCMD_I_MOD = 16,
    QZSCMD_I_SHL = 17,
    QZSCMD_I_SAR = 18,
    QZSCMD_I_POW = 19,
    QZSCMD_I_AND2 = 20,
    QZSCMD_I_AND = 21,
    QZSCMD_I_OR2 = 22,
    QZSCMD_I_OR = 23,
    QZSCMD_I_ANDN2 = 24,
    QZSCMD_I_ANDN = 25,
    QZSCMD_I_XOR2 = 26,
    QZSCMD_I_XOR = 27,
    QZSCMD_I_RAND = 28,
    QZSCMD_I_ADDCLAMP = 29,
    QZSCMD_I_STEPWRAP = 30,
    QZSCMD_I_A2D = 31,
    QZSCMD_I_D2A = 32,
    QZSCMD_I_SUB_COUNT = 33,
};
