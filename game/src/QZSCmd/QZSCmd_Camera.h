// Script command group 14: camera 0 of the renderer. Scripts set its mode and shake, and start
// timed moves of its eye, target, twist, field of view, orbit distance, angle and axis, also
// from points at bones of a character. A character travels through scripts as the 32-bit
// address of its record.
//
// What reaches into the game (a character's model, the action camera's modes) goes through
// hooks the game installs; without a hook those commands do nothing.
#pragma once

#include <cstdint>

#include "QZS/QZS.h"

namespace QZL {
class Model;
}
struct _GLCAM_T;

struct QZSCMD_CAMERAHOOK_T {
    // The drawable model of a character, or null.
    QZL::Model* (*chrModel)(uint32_t chr);
    // The action camera's mode 0-4 on a camera (negative: the last mode selected).
    void (*actCameraSetMode)(_GLCAM_T* camera, int mode);
};

// Installs the game's hooks (copied); null removes them.
void QZSCmd_SetCameraHook(const QZSCMD_CAMERAHOOK_T* hook);

unsigned int* QZSCmd_Camera(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
