// Sub-command numbers of script command group 34 (QZSCMD_GROUP_UITSR), position, offset, rotation,
// scale and size of an interface cell. The group's handler switches on them and the assembler's
// mnemonics are built from them, so the two cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_UITSR_ID : uint8_t {
    QZSCMD_UITSR_GETPOS = 0,
    QZSCMD_UITSR_SETPOS1 = 1,
    QZSCMD_UITSR_SETPOS = 2,
    QZSCMD_UITSR_SETPOSR = 3,
    QZSCMD_UITSR_MOVEPOS1 = 4,
    QZSCMD_UITSR_MOVEPOS = 5,
    QZSCMD_UITSR_SETOFS1 = 6,
    QZSCMD_UITSR_SETOFS = 7,
    QZSCMD_UITSR_SETROT1 = 8,
    QZSCMD_UITSR_SETROT = 9,
    QZSCMD_UITSR_MOVEROT1 = 10,
    QZSCMD_UITSR_MOVEROT = 11,
    QZSCMD_UITSR_SETSCL1 = 12,
    QZSCMD_UITSR_SETSCL = 13,
    QZSCMD_UITSR_MOVESCL1 = 14,
    QZSCMD_UITSR_MOVESCL = 15,
    QZSCMD_UITSR_SETSIZE1 = 16,
    QZSCMD_UITSR_SETSIZE = 17,
    QZSCMD_UITSR_SIZEUV = 18,
    QZSCMD_UITSR_GETUW = 19,
    QZSCMD_UITSR_GETVH = 20,
    QZSCMD_UITSR_MOVESIZE1 = 21,
    QZSCMD_UITSR_MOVESIZE = 22,
    QZSCMD_UITSR_SUB_COUNT = 23,
};
