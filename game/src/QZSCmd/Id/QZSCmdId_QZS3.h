// Sub-command numbers of script command group 2 (QZSCMD_GROUP_QZS3), branches, subroutines, loops
// and switch tables. The group's handler switches on them and the assembler's mnemonics are built
// from them, so the two cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_QZS3_ID : uint8_t {
    QZSCMD_QZS3_JMP = 0,
    QZSCMD_QZS3_JZ = 1,
    QZSCMD_QZS3_JNZ = 2,
    QZSCMD_QZS3_JGT = 3,
    QZSCMD_QZS3_JGE = 4,
    QZSCMD_QZS3_JLT = 5,
    QZSCMD_QZS3_JLE = 6,
    QZSCMD_QZS3_JLT2 = 7,
    QZSCMD_QZS3_JGE2 = 8,
    QZSCMD_QZS3_DJNZ = 9,
    QZSCMD_QZS3_CALL = 10,
    QZSCMD_QZS3_CALLZ = 11,
    QZSCMD_QZS3_CALLNZ = 12,
    QZSCMD_QZS3_CALLGT = 13,
    QZSCMD_QZS3_CALLGE = 14,
    QZSCMD_QZS3_CALLLT = 15,
    QZSCMD_QZS3_CALLLE = 16,
    QZSCMD_QZS3_CALLLT2 = 17,
    QZSCMD_QZS3_CALLGE2 = 18,
    QZSCMD_QZS3_RET = 19,
    QZSCMD_QZS3_RETZ = 20,
    QZSCMD_QZS3_RETNZ = 21,
    QZSCMD_QZS3_RETGT = 22,
    QZSCMD_QZS3_RETGE = 23,
    QZSCMD_QZS3_RETLT = 24,
    QZSCMD_QZS3_RETLE = 25,
    QZSCMD_QZS3_RETLT2 = 26,
    QZSCMD_QZS3_RETGE2 = 27,
    QZSCMD_QZS3_LOOP = 28,
    QZSCMD_QZS3_ENDLOOP = 29,
    QZSCMD_QZS3_SWITCH = 30,
    QZSCMD_QZS3_SWITCHCALL = 31,
    QZSCMD_QZS3_JTABLE = 32,
    QZSCMD_QZS3_JTABLECALL = 33,
    QZSCMD_QZS3_RSWITCH = 34,
    QZSCMD_QZS3_PAUSED = 35,
    QZSCMD_QZS3_SUB_COUNT = 36,
};
