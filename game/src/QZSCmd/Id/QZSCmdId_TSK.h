// Sub-command numbers of script command group 3 (QZSCMD_GROUP_TSK), script tasks and task
// messages. The group's handler switches on them and the assembler's mnemonics are built from
// them, so the two cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_TSK_ID : uint8_t {
    QZSCMD_TSK_START = 0,
    QZSCMD_TSK_STARTPREV = 1,
    QZSCMD_TSK_LOAD = 2,
    QZSCMD_TSK_LOADPREV = 3,
    QZSCMD_TSK_LOADR = 4,
    QZSCMD_TSK_LOADPREVR = 5,
    QZSCMD_TSK_SEND = 6,
    QZSCMD_TSK_SENDP = 7,
    QZSCMD_TSK_SENDI = 8,
    QZSCMD_TSK_EXEC = 9,
    QZSCMD_TSK_REGS = 10,
    QZSCMD_TSK_REPLY = 11,
    QZSCMD_TSK_SETREG = 12,
    QZSCMD_TSK_SUB_COUNT = 13,
};
