// Sub-command numbers of script command group 0 (QZSCMD_GROUP_QZS1), system. The group's handler
// switches on them and the assembler's mnemonics are built from them, so the two cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_QZS1_ID : uint8_t {
    QZSCMD_QZS1_HALT = 0,
    QZSCMD_QZS1_END = 1,
    QZSCMD_QZS1_ENDALL = 2,
    QZSCMD_QZS1_BP = 3,
    QZSCMD_QZS1_PRINT = 4,
    QZSCMD_QZS1_LOG = 5,
    QZSCMD_QZS1_MSGON = 6,
    QZSCMD_QZS1_MSGFLAG = 7,
    QZSCMD_QZS1_CLRWORK = 8,
    QZSCMD_QZS1_ASSERT = 9,
    QZSCMD_QZS1_SUB_COUNT = 10,
};
