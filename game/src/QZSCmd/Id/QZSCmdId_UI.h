// Sub-command numbers of script command group 33 (QZSCMD_GROUP_UI), interface cells. The group's
// handler switches on them and the assembler's mnemonics are built from them, so the two cannot
// drift.
#pragma once

#include <cstdint>

enum QZSCMD_UI_ID : uint8_t {
    QZSCMD_UI_CELL = 0,
    QZSCMD_UI_DEL = 1,
    QZSCMD_UI_DELALL = 2,
    QZSCMD_UI_FLAGTEST = 3,
    QZSCMD_UI_FLAGON = 4,
    QZSCMD_UI_FLAGOFF = 5,
    QZSCMD_UI_UFLAGTEST = 6,
    QZSCMD_UI_UFLAGON = 7,
    QZSCMD_UI_UFLAGOFF = 8,
    QZSCMD_UI_BLEND = 9,
    QZSCMD_UI_PRI = 10,
    QZSCMD_UI_TEX = 11,
    QZSCMD_UI_TEXR = 12,
    QZSCMD_UI_TEXALL = 13,
    QZSCMD_UI_TEXALLR = 14,
    QZSCMD_UI_SETU = 15,
    QZSCMD_UI_SETV = 16,
    QZSCMD_UI_SLIDE = 17,
    QZSCMD_UI_NUM = 18,
    QZSCMD_UI_NUMZ = 19,
    QZSCMD_UI_TEXT = 20,
    QZSCMD_UI_TEXTR = 21,
    QZSCMD_UI_WAITTEXT = 22,
    QZSCMD_UI_SUB_COUNT = 23,
};
