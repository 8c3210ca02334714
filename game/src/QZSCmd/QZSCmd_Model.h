// Script command groups 15 (parts of a model shown or hidden) and 16 (motions; it has one
// command that does nothing). A model travels through scripts as the 32-bit address of its
// object.
#pragma once

#include "QZS/QZS.h"

unsigned int* QZSCmd_Model(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
unsigned int* QZSCmd_Motion(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
