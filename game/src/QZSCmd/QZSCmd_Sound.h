// Script command groups of the sound system: 17 the system as a whole (category volumes and
// levels, speaker and channel counts, reverb sets), 18 starting, stopping, pausing and resuming
// sounds, 19 the parameters of one playing channel. A channel travels through scripts as the
// 32-bit address of its object, a character as the address of its record.
#pragma once

#include <cstdint>

#include "QZS/QZS.h"

namespace QZL {
class Model;
class SoundChannel;
}  // namespace QZL

unsigned int* QZSCmd_Sound(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
unsigned int* QZSCmd_SoundCtrl(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
unsigned int* QZSCmd_SoundPrm(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
