// Command group numbers of the game's script command table, shared by the script machine
// (the table's slots) and the assembler (its mnemonics). Sub-command numbers of a group live
// beside this file in QZSCmdId_<Group>.h.
#pragma once

#include <cstdint>

enum QZSCMD_GROUP : uint8_t {
    QZSCMD_GROUP_QZS1 = 0,
    QZSCMD_GROUP_QZS2 = 1,
    QZSCMD_GROUP_QZS3 = 2,
    QZSCMD_GROUP_TSK = 3,
    QZSCMD_GROUP_REG = 4,
    QZSCMD_GROUP_I = 5,
    QZSCMD_GROUP_IC = 6,
    QZSCMD_GROUP_IS = 7,
    QZSCMD_GROUP_STRING = 8,
    QZSCMD_GROUP_F = 9,
    QZSCMD_GROUP_P = 10,
    QZSCMD_GROUP_V = 11,
    QZSCMD_GROUP_M = 12,
    QZSCMD_GROUP_PAD = 13,
    QZSCMD_GROUP_CAMERA = 14,
    QZSCMD_GROUP_MODEL = 15,
    QZSCMD_GROUP_MOTION = 16,
    QZSCMD_GROUP_SOUND = 17,
    QZSCMD_GROUP_SOUNDCTRL = 18,
    QZSCMD_GROUP_SOUNDPRM = 19,
    QZSCMD_GROUP_GAME = 20,
    QZSCMD_GROUP_CONFIG = 21,
    QZSCMD_GROUP_ACTION = 22,
    QZSCMD_GROUP_STAGE = 23,
    QZSCMD_GROUP_SUBSCENE = 24,
    QZSCMD_GROUP_CHR = 25,
    QZSCMD_GROUP_CHRACT = 26,
    QZSCMD_GROUP_CHRMOVE = 27,
    QZSCMD_GROUP_CHRCOL = 28,
    QZSCMD_GROUP_CHRSTATUS = 29,
    QZSCMD_GROUP_CHRMODEL = 30,
    QZSCMD_GROUP_SHOT = 31,
    QZSCMD_GROUP_EFTREQ = 32,
    QZSCMD_GROUP_UI = 33,
    QZSCMD_GROUP_UITSR = 34,
    QZSCMD_GROUP_UIRGBA = 35,
};
