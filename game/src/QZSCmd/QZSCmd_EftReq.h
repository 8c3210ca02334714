// Script command group 32: effect requests. Scripts start resident effect files at a world
// point or at a bone of a character (optionally following the bone and ending with their
// owner), the polygon and billboard weapon trails and the screen blur, and waves on the
// stage's water. A character travels through scripts as the 32-bit address of its record;
// effects tied to their owner end through the characters' effect test.
#pragma once

#include <cstdint>

#include "QZS/QZS.h"

// Flags whose bits tie an effect to its owner character.
enum : uint32_t { QZSCMD_EFT_OWNER_MASK = 0xffbc };

unsigned int* QZSCmd_EftReq(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
