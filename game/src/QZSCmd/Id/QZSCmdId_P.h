// Sub-command numbers of script command group 10 (QZSCMD_GROUP_P), addresses. The group's handler
// switches on them and the assembler's mnemonics are built from them, so the two cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_P_ID : uint8_t {
    QZSCMD_P_PRINT = 0,
    QZSCMD_P_MOV = 1,
    QZSCMD_P_INC = 2,
    QZSCMD_P_DEC = 3,
    QZSCMD_P_ADD = 4,
    QZSCMD_P_SUB = 5,
    QZSCMD_P_CMP = 6,
    QZSCMD_P_LEA = 7,
    QZSCMD_P_OFS = 8,
    QZSCMD_P_OFSLANG = 9,
    QZSCMD_P_REL = 10,
    QZSCMD_P_PUSHA = 11,
    QZSCMD_P_POP = 12,
    QZSCMD_P_TABLE = 13,
    QZSCMD_P_JMP = 14,
    QZSCMD_P_JZ = 15,
    QZSCMD_P_JNZ = 16,
    QZSCMD_P_JGT = 17,
    QZSCMD_P_JGE = 18,
    QZSCMD_P_JLT = 19,
    QZSCMD_P_JLE = 20,
    QZSCMD_P_JLT2 = 21,
    QZSCMD_P_JGE2 = 22,
    QZSCMD_P_DJNZ = 23,
    QZSCMD_P_CALL = 24,
    QZSCMD_P_CALLZ = 25,
    QZSCMD_P_CALLNZ = 26,
    QZSCMD_P_CALLGT = 27,
    QZSCMD_P_CALLGE = 28,
    QZSCMD_P_CALLLT = 29,
    QZSCMD_P_CALLLE = 30,
    QZSCMD_P_CALLLT2 = 31,
    QZSCMD_P_CALLGE2 = 32,
    QZSCMD_P_START = 33,
    QZSCMD_P_LOAD = 34,
    QZSCMD_P_SUB_COUNT = 35,
};
