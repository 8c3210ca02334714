// Sub-command numbers of script command group 1 (QZSCMD_GROUP_QZS2), threads and waits. The
// group's handler switches on them and the assembler's mnemonics are built from them, so the two
// cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_QZS2_ID : uint8_t {
    QZSCMD_QZS2_WAIT = 0,
    QZSCMD_QZS2_WAITF = 1,
    QZSCMD_QZS2_WAITR = 2,
    QZSCMD_QZS2_START = 3,
    QZSCMD_QZS2_STARTR = 4,
    QZSCMD_QZS2_STOP = 5,
    QZSCMD_QZS2_STOPR = 6,
    QZSCMD_QZS2_STARTP = 7,
    QZSCMD_QZS2_GETPC = 8,
    QZSCMD_QZS2_GETPCR = 9,
    QZSCMD_QZS2_JOIN = 10,
    QZSCMD_QZS2_SFLSET = 11,
    QZSCMD_QZS2_SFLOR = 12,
    QZSCMD_QZS2_SFLAND = 13,
    QZSCMD_QZS2_SFLCLR = 14,
    QZSCMD_QZS2_SFLTEST = 15,
    QZSCMD_QZS2_ALTBASE = 16,
    QZSCMD_QZS2_SUB_COUNT = 17,
};
