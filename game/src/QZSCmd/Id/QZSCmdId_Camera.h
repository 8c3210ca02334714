// Sub-command numbers of script command group 14 (QZSCMD_GROUP_CAMERA), camera 0. The group's
// handler switches on them and the assembler's mnemonics are built from them, so the two cannot
// drift.
#pragma once

#include <cstdint>

enum QZSCMD_CAMERA_ID : uint8_t {
    QZSCMD_CAMERA_MODE = 0,
    QZSCMD_CAMERA_SHAKE = 1,
    QZSCMD_CAMERA_POS = 2,
    QZSCMD_CAMERA_POSTO = 3,
    QZSCMD_CAMERA_TARGET = 4,
    QZSCMD_CAMERA_TARGETTO = 5,
    QZSCMD_CAMERA_TWIST = 6,
    QZSCMD_CAMERA_TWISTTO = 7,
    QZSCMD_CAMERA_FOV = 8,
    QZSCMD_CAMERA_FOVTO = 9,
    QZSCMD_CAMERA_DIST = 10,
    QZSCMD_CAMERA_DISTTO = 11,
    QZSCMD_CAMERA_ANGLE = 12,
    QZSCMD_CAMERA_ANGLETO = 13,
    QZSCMD_CAMERA_ROT = 14,
    QZSCMD_CAMERA_ROTTO = 15,
    QZSCMD_CAMERA_MOVING = 16,
    QZSCMD_CAMERA_BONEPOS = 17,
    QZSCMD_CAMERA_BONETARGET = 18,
    QZSCMD_CAMERA_BONEPOSTO = 19,
    QZSCMD_CAMERA_BONETARGETTO = 20,
    QZSCMD_CAMERA_ACTMODE = 21,
    QZSCMD_CAMERA_SUB_COUNT = 22,
};
