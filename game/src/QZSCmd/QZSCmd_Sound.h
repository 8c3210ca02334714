// Script command groups of the sound system: 17 the system as a whole (category volumes and
// levels, speaker and channel counts, reverb sets), 18 starting, stopping, pausing and resuming
// sounds, 19 the parameters of one playing channel. A channel travels through scripts as the
// 32-bit address of its object.
//
// The few commands that reach into the game (the stage's music and reverb, a character's sound
// effects and bones) call hooks the game installs; without a hook they do nothing and give 0.
#pragma once

#include <cstdint>

#include "QZS/QZS.h"

namespace QZL {
class Model;
class SoundChannel;
}  // namespace QZL

struct QZSCMD_SOUNDHOOK_T {
    // The stage's music channel, or null without a stage or when that music already plays.
    QZL::SoundChannel* (*playStageBgm)();
    // A free one of the character's sound-effect channels playing the id, or null.
    QZL::SoundChannel* (*chrPlaySE)(uint32_t chr, int32_t id, uint32_t param);
    // The character forgets its sound-effect channels (slot -1: all) without stopping them.
    void (*chrDetachSE)(uint32_t chr, int32_t slot);
    // The drawable model of a character, or null.
    QZL::Model* (*chrModel)(uint32_t chr);
    // The stage's reverb on a channel when the stage asks for one.
    void (*applyStageSoundFX)(QZL::SoundChannel* channel, uint32_t param);
};

// Installs the game's hooks (copied); null removes them.
void QZSCmd_SetSoundHook(const QZSCMD_SOUNDHOOK_T* hook);

unsigned int* QZSCmd_Sound(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
unsigned int* QZSCmd_SoundCtrl(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
unsigned int* QZSCmd_SoundPrm(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
