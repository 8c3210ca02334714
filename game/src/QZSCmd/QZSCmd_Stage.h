// Script command group 23: the current stage's obstacles and the stage objects. Every
// sub-command does nothing, or answers 0, while there is no current stage.
#pragma once

#include "QZS/QZS.h"

unsigned int* QZSCmd_Stage(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
