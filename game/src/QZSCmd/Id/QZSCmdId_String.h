// Sub-command numbers of script command group 8 (QZSCMD_GROUP_STRING), texts. The group's handler
// switches on them and the assembler's mnemonics are built from them, so the two cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_STRING_ID : uint8_t {
    QZSCMD_STRING_COPY = 0,
    QZSCMD_STRING_FMT = 1,
    QZSCMD_STRING_SUB_COUNT = 2,
};
