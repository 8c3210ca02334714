// Script command groups of the game flow: 20 scenes, screen fades, display mode and game mode;
// 21 settings, key assignment, save slots, progress, achievements and statistics.
//
// Texts the scripts ask for are written into a script buffer of QZSCMD_TEXT_SIZE bytes at most
// (always terminated).
#pragma once

#include "QZS/QZS.h"

enum { QZSCMD_TEXT_SIZE = 128 };

unsigned int* QZSCmd_Game(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
unsigned int* QZSCmd_Config(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
