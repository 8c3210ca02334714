// Script command group 24: the sub-scene environment of the title, adventure and extra
// scenes (state, selection, signal, loads, pool textures, floor, backgrounds, sound group).
#pragma once

#include "QZS/QZS.h"

unsigned int* QZSCmd_SubScene(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
