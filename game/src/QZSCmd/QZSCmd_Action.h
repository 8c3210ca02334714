// Script command group 22: the battle's shared state, the enemy spawner, the score, the
// per-stage tables and the interface's character markers.
#pragma once

#include "QZS/QZS.h"

unsigned int* QZSCmd_Action(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
