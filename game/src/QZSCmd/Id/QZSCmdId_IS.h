// Sub-command numbers of script command group 7 (QZSCMD_GROUP_IS), 16-bit integers. The group's
// handler switches on them and the assembler's mnemonics are built from them, so the two cannot
// drift.
#pragma once

#include <cstdint>

enum QZSCMD_IS_ID : uint8_t {
    QZSCMD_IS_PRINT = 0,
    QZSCMD_IS_MOV = 1,
    QZSCMD_IS_CMP = 2,
    QZSCMD_IS_TEST = 3,
    QZSCMD_IS_NOT = 4,
    QZSCMD_IS_NEG = 5,
    QZSCMD_IS_INC = 6,
    QZSCMD_IS_DEC = 7,
    QZSCMD_IS_TOF = 8,
    QZSCMD_IS_EXT = 9,
    QZSCMD_IS_JZ = 10,
    QZSCMD_IS_JNZ = 11,
    QZSCMD_IS_ADD = 12,
    QZSCMD_IS_SUB = 13,
    QZSCMD_IS_MUL = 14,
    QZSCMD_IS_DIV = 15,
    QZSCMD_IS_MOD = 16,
    QZSCMD_IS_SHL = 17,
    QZSCMD_IS_SAR = 18,
    QZSCMD_IS_AND2 = 19,
    QZSCMD_IS_AND = 20,
    QZSCMD_IS_OR2 = 21,
    QZSCMD_IS_OR = 22,
    QZSCMD_IS_ANDN2 = 23,
    QZSCMD_IS_ANDN = 24,
    QZSCMD_IS_XOR2 = 25,
    QZSCMD_IS_XOR = 26,
    QZSCMD_IS_RAND = 27,
    QZSCMD_IS_ADDCLAMP = 28,
    QZSCMD_IS_ADDWRAP = 29,
    QZSCMD_IS_EXTR = 30,
    QZSCMD_IS_SUB_COUNT = 31,
};
