// Script command group 14: camera 0 of the renderer. Scripts set its mode and shake, and start
// timed moves of its eye, target, twist, field of view, orbit distance, angle and axis, also
// from points at bones of a character. A character travels through scripts as the 32-bit
// address of its record; the action camera's modes are set through its own module.
#pragma once

#include "QZS/QZS.h"

unsigned int* QZSCmd_Camera(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
