// Sub-command numbers of script command group 32 (QZSCMD_GROUP_EFTREQ), effect requests. The
// group's handler switches on them and the assembler's mnemonics are built from them, so the two
// cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_EFTREQ_ID : uint8_t {
    QZSCMD_EFTREQ_REQ = 0,
    QZSCMD_EFTREQ_REQR = 1,
    QZSCMD_EFTREQ_BONE = 2,
    QZSCMD_EFTREQ_BONEV = 3,
    QZSCMD_EFTREQ_BONEREQ = 4,
    QZSCMD_EFTREQ_BONEDIR = 5,
    QZSCMD_EFTREQ_BONEDIRR = 6,
    QZSCMD_EFTREQ_ATTACH = 7,
    QZSCMD_EFTREQ_ATTACHP = 8,
    QZSCMD_EFTREQ_ZANPLU = 9,
    QZSCMD_EFTREQ_ZANBBD = 10,
    QZSCMD_EFTREQ_BLUR = 11,
    QZSCMD_EFTREQ_WAVE = 12,
    QZSCMD_EFTREQ_WAVEBONE = 13,
    QZSCMD_EFTREQ_SUB_COUNT = 14,
};
