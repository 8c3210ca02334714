// Script command groups of the interface cells: 33 creates and deletes cells and sets their
// flags, drawing order, texture, digits and text; 34 sets and animates position, screen
// offset, rotation, scale and size; 35 sets and animates colours, per corner and as
// gradients. A cell travels through scripts as the 32-bit address of its record.
#pragma once

#include "QZS/QZS.h"

struct _GL2DOBJ_T;

// Where the texture sub-commands look names up: the game's resident textures first, then
// the engine's texture list. Null restores the engine's list alone (GLTEX_Find).
typedef _GL2DOBJ_T* (*QZSCMD_TEXTUREFINDER)(const char* name);
void QZSCmd_SetTextureFinder(QZSCMD_TEXTUREFINDER finder);

unsigned int* QZSCmd_UI(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
unsigned int* QZSCmd_UITsr(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
unsigned int* QZSCmd_UIRgba(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
