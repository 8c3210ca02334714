// Script command group 31: shots. A script fires a shot definition that lies in its own code
// image (its table words are offsets from the code base) from the shot pool, bound to bones of
// the owner character, and places points at bones within the stage's limits.
#pragma once

#include <cstdint>

#include "QZS/QZS.h"

unsigned int* QZSCmd_Shot(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
