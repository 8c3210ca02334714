// Sub-command numbers of script command group 15 (QZSCMD_GROUP_MODEL), model parts. The group's
// handler switches on them and the assembler's mnemonics are built from them, so the two cannot
// drift.
#pragma once

#include <cstdint>

enum QZSCMD_MODEL_ID : uint8_t {
    QZSCMD_MODEL_VISIBLE = 0,
    QZSCMD_MODEL_SUB_COUNT = 1,
};
