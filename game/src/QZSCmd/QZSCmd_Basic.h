// The scripts' basic instruction set: command groups 0 to 13.
#pragma once

#include "QZS/QZS.h"

// Declares the handlers for the script command groups that the file comment names, one function
// per group, all with one signature. Each takes the interpreter, two register blocks and a pointer
// to instruction words, and returns a pointer of the same kind, so a handler can hand back a new
// place in the script. The number at the end of each line is the group.
unsigned int* QZSCmd_QZS1(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);    // 0 system
unsigned int* QZSCmd_QZS2(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);    // 1 threads, waits
// The digit in these first three names runs one ahead of the group number: QZS3 is group 2.
unsigned int* QZSCmd_QZS3(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);    // 2 branches
unsigned int* QZSCmd_TSK(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);     // 3 tasks, messages
unsigned int* QZSCmd_REG(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);     // 4 moves, stack
unsigned int* QZSCmd_I(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);       // 5 32-bit integers
// The integer groups are not in order of width: 5 is 32 bits, 6 is 8 and 7 is 16.
unsigned int* QZSCmd_IC(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);      // 6 8-bit integers
unsigned int* QZSCmd_IS(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);      // 7 16-bit integers
unsigned int* QZSCmd_String(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);  // 8 texts
unsigned int* QZSCmd_F(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);       // 9 floats
unsigned int* QZSCmd_P(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);       // 10 addresses
unsigned int* QZSCmd_V(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);       // 11 3-vectors
unsigned int* QZSCmd_M(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);       // 12 matrices
unsigned int* QZSCmd_Pad(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);     // 13 pads
