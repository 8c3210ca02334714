// Sub-command numbers of script command group 6 (QZSCMD_GROUP_IC), 8-bit integers. The group's
// handler switches on them and the assembler's mnemonics are built from them, so the two cannot
// drift.
#pragma once

#include <cstdint>

enum QZSCMD_IC_ID : uint8_t {
    QZSCMD_IC_PRINT = 0,
    QZSCMD_IC_MOV = 1,
    QZSCMD_IC_CMP = 2,
    QZSCMD_IC_TEST = 3,
    QZSCMD_IC_NOT = 4,
    QZSCMD_IC_NEG = 5,
    QZSCMD_IC_INC = 6,
    QZSCMD_IC_DEC = 7,
    QZSCMD_IC_TOF = 8,
    QZSCMD_IC_EXT = 9,
    QZSCMD_IC_JZ = 10,
    QZSCMD_IC_JNZ = 11,
    QZSCMD_IC_ADD = 12,
    QZSCMD_IC_SUB = 13,
    QZSCMD_IC_MUL = 14,
    QZSCMD_IC_DIV = 15,
    QZSCMD_IC_MOD = 16,
    QZSCMD_IC_SHL = 17,
    QZSCMD_IC_SAR = 18,
    QZSCMD_IC_AND2 = 19,
    QZSCMD_IC_AND = 20,
    QZSCMD_IC_OR2 = 21,
    QZSCMD_IC_OR = 22,
    QZSCMD_IC_ANDN2 = 23,
    QZSCMD_IC_ANDN = 24,
    QZSCMD_IC_XOR2 = 25,
    QZSCMD_IC_XOR = 26,
    QZSCMD_IC_RAND = 27,
    QZSCMD_IC_ADDCLAMP = 28,
    QZSCMD_IC_ADDWRAP = 29,
    QZSCMD_IC_SUB_COUNT = 30,
};
