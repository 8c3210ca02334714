// Script command groups of the characters: 25 lookup, steps, flags and inputs; 26 actions,
// motions, waits and voices; 27 movement; 28 body spheres; 29 status and progress; 30 facial
// animation. A character operand is the address of its record.
#pragma once

#include "QZS/QZS.h"

unsigned int* QZSCmd_Chr(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
unsigned int* QZSCmd_ChrAct(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
unsigned int* QZSCmd_ChrMove(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
unsigned int* QZSCmd_ChrCol(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
unsigned int* QZSCmd_ChrStatus(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
unsigned int* QZSCmd_ChrModel(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
