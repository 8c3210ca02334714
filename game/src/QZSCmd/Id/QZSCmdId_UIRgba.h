// Sub-command numbers of script command group 35 (QZSCMD_GROUP_UIRGBA), colours of an interface
// cell. The group's handler switches on them and the assembler's mnemonics are built from them, so
// the two cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_UIRGBA_ID : uint8_t {
    QZSCMD_UIRGBA_COLOR = 0,
    QZSCMD_UIRGBA_MOVECOLOR1 = 1,
    QZSCMD_UIRGBA_MOVECOLOR = 2,
    QZSCMD_UIRGBA_VCOLOR = 3,
    QZSCMD_UIRGBA_MOVEVCOLOR1 = 4,
    QZSCMD_UIRGBA_MOVEVCOLOR = 5,
    QZSCMD_UIRGBA_VGRAD = 6,
    QZSCMD_UIRGBA_MOVEVGRAD1 = 7,
    QZSCMD_UIRGBA_MOVEVGRAD = 8,
    QZSCMD_UIRGBA_HGRAD = 9,
    QZSCMD_UIRGBA_MOVEHGRAD1 = 10,
    QZSCMD_UIRGBA_MOVEHGRAD = 11,
    QZSCMD_UIRGBA_LERPCOLOR = 12,
    QZSCMD_UIRGBA_FADEIN = 13,
    QZSCMD_UIRGBA_FADETO = 14,
    QZSCMD_UIRGBA_SUB_COUNT = 15,
};
