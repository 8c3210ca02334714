// Sound command groups 17-19.
#include "QZSCmd/QZSCmd_Sound.h"

#include "QZSCmd/QZSCmdOperand.h"

#include <cfloat>
#include <cstring>

#include "Core/QZLPtr32.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLMtxRoot.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"
#include "Sound/QZLSoundFX.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

using QZL::Sound;
using QZL::SoundChannel;

typedef unsigned int Word;

QZSCMD_SOUNDHOOK_T s_hook = {};

// The bone reference a following channel copies; it lives in low memory as scripts need.
MTXROOT_T s_boneRoot;

// The distance values scripts give a placed channel: no distance attenuation, no Doppler.
constexpr float SCRIPT_DISTANCE = 3.4028235e38f;
constexpr float SCRIPT_DOPPLER = 1.1754944e-38f;

using namespace QZSCmdOperand;
inline void Result(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_RESULT] = v;
    pReg->r[SREG_RESULT2] = v;
}
inline uint32_t FloatBits(float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}
inline uint32_t Address(const void* p)
{
    return p ? QZL::AddrOf(p) : 0;
}
// The word after an inline text (NUL-terminated, padded to whole words).
inline Word* SkipText(Word* p)
{
    return p + strlen(reinterpret_cast<const char*>(p)) / 4 + 1;
}
inline SoundChannel* Channel(const Word* a)
{
    return QZL::PtrOf<SoundChannel>(LoadU(a));
}

#define QZSCMD_BAD_SUB()                                 \
    do {                                                 \
        QZL_ASSERT(0&&"スクリプトコマンドが不正です。"); \
        return nullptr;                                  \
    } while (0)

// A, B, C (and D) as the machine decodes them: the pair first, then one word each.
Word* Operands3(QZS_T* pQzs, SREG_T* pReg, Word** a, Word** b, Word** c, Word* pc)
{
    Word* next = QZS_GetOperand2(pQzs, pReg, a, b, pc);
    return QZS_GetOperand(pQzs, pReg, c, next);
}
Word* Operands4(QZS_T* pQzs, SREG_T* pReg, Word** a, Word** b, Word** c, Word** d, Word* pc)
{
    Word* next = Operands3(pQzs, pReg, a, b, c, pc);
    return QZS_GetOperand(pQzs, pReg, d, next);
}

// The world point of an offset from a character's bone, through a bone reference.
bool BoneReference(uint32_t chr, const char* bone)
{
    QZL::Model* model = (s_hook.chrModel && chr) ? s_hook.chrModel(chr) : nullptr;
    if (!model) {
        return false;
    }
    MTXROOT_SetBone(&s_boneRoot, model, bone);
    return true;
}

}  // namespace

void QZSCmd_SetSoundHook(const QZSCMD_SOUNDHOOK_T* hook)
{
    if (hook) {
        s_hook = *hook;
    } else {
        s_hook = QZSCMD_SOUNDHOOK_T{};
    }
}

// ---- group 17: the sound system ----

unsigned int* QZSCmd_Sound(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    Sound* sound = Sound::getInstance();
    Word* a;
    Word* b;
    Word* c;
    Word* next;
    switch (Sub(pc)) {
    case 0:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        if (sound) sound->setTuneVolume(LoadI(a), LoadF(b));
        return next;
    case 1:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, sound ? FloatBits(sound->getVolume(LoadI(a))) : 0);
        return next;
    case 2:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        if (sound) sound->setVolumeLevel(LoadI(a), LoadI(b));
        return next;
    case 3:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, sound ? static_cast<uint32_t>(sound->getVolumeLevel(LoadI(a))) : 0);
        return next;
    case 4:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, sound ? static_cast<uint32_t>(sound->getOutputChannels()) : 0);
        return next;
    case 5:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, sound ? static_cast<uint32_t>(sound->getChannelNum()) : 0);
        return next;
    case 6: {
        next = Operands3(pQzs, pReg, &a, &b, &c, pc);
        QZL::SoundFXParam* param = sound ? sound->getFXParam(LoadI(a)) : nullptr;
        if (param) param->setPreset(LoadI(b), LoadF(c));
        return next;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}

// ---- group 18: starting and stopping ----

unsigned int* QZSCmd_SoundCtrl(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    Sound* sound = Sound::getInstance();
    Word* a;
    Word* b;
    Word* c;
    Word* next;
    switch (Sub(pc)) {
    case 0:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, sound ? Address(sound->play(LoadI(a), 0)) : 0);
        return next;
    case 1:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, sound ? Address(sound->playStream(LoadI(a), 1, 0)) : 0);
        return next;
    case 2:
    case 3:
    case 4: {
        const uint32_t keep = pc[1] | (Sub(pc) == 3 ? 0x10u : 0u);
        const int frames = static_cast<int32_t>(pc[2]);
        if (sound) {
            if (Sub(pc) == 4) {
                sound->pauseAll(frames, keep);
            } else {
                sound->stopAll(frames, keep);
            }
        }
        return pc + 3;
    }
    case 5:
        if (sound) sound->resumeAll(static_cast<int32_t>(pc[1]), 0);
        return pc + 2;
    case 6:
        Result(pReg, s_hook.playStageBgm ? Address(s_hook.playStageBgm()) : 0);
        return pc + 1;
    case 7:
        next = Operands3(pQzs, pReg, &a, &b, &c, pc);
        Result(pReg, s_hook.chrPlaySE ? Address(s_hook.chrPlaySE(LoadU(a), LoadI(b), LoadU(c))) : 0);
        return next;
    case 8:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        if (s_hook.chrDetachSE) s_hook.chrDetachSE(LoadU(a), -1);
        return next;
    default:
        QZSCMD_BAD_SUB();
    }
}

// ---- group 19: one channel ----

unsigned int* QZSCmd_SoundPrm(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    Word* a;
    Word* b;
    Word* c;
    Word* d;
    Word* next;
    const uint32_t sub = Sub(pc);
    switch (sub) {
    case 0:
    case 3:
    case 6:
    case 12:
    case 13: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        SoundChannel* ch = Channel(a);
        if (!ch) return next;
        const float v = LoadF(b);
        switch (sub) {
        case 0: ch->setVolume(v, 0); break;
        case 3: ch->setPan(v, 0); break;
        case 6: ch->setSurroundPan(v, 0); break;
        case 12: ch->setDistanceScaler(v); break;
        default: ch->setPitch(v, 0); break;
        }
        return next;
    }
    case 1:
    case 4:
    case 7:
    case 14: {
        next = Operands3(pQzs, pReg, &a, &b, &c, pc);
        const float v = NUM_RandFloat(LoadF(b), LoadF(c));
        SoundChannel* ch = Channel(a);
        if (!ch) return next;
        switch (sub) {
        case 1: ch->setVolume(v, 0); break;
        case 4: ch->setPan(v, 0); break;
        case 7: ch->setSurroundPan(v, 0); break;
        default: ch->setPitch(v, 0); break;
        }
        return next;
    }
    case 2:
    case 5:
    case 8:
    case 15: {
        next = Operands4(pQzs, pReg, &a, &b, &c, &d, pc);
        SoundChannel* ch = Channel(a);
        if (!ch) return next;
        const float from = LoadF(b), to = LoadF(c);
        const int frames = LoadI(d);
        switch (sub) {
        case 2: ch->fadeVolume(from, to, frames); break;
        case 5: ch->fadePan(from, to, frames); break;
        case 8: ch->fadeSurroundPan(from, to, frames); break;
        default: ch->fadePitch(from, to, frames); break;
        }
        return next;
    }
    case 9: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        SoundChannel* ch = Channel(a);
        if (ch) ch->setPosition(LoadV(b), nullptr, SCRIPT_DISTANCE, SCRIPT_DOPPLER);
        return next;
    }
    case 10:
    case 11: {
        Word* p = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const D3DXVECTOR3 offset(LoadF(p), LoadF(p + 1), LoadF(p + 2));
        const char* bone = reinterpret_cast<const char*>(p + 3);
        next = SkipText(p + 3);
        SoundChannel* ch = Channel(a);
        if (!ch || !BoneReference(LoadU(b), bone)) return next;
        if (sub == 11) {
            ch->setPosition(offset, &s_boneRoot, SCRIPT_DISTANCE, SCRIPT_DOPPLER);
            return next;
        }
        D3DXMATRIX matrix;
        if (MTXROOT_GetMatrix(&matrix, &s_boneRoot)) {
            D3DXVECTOR3 point;
            VEC3_Transform(&point, &matrix, &offset);
            ch->setPosition(point, nullptr, SCRIPT_DISTANCE, SCRIPT_DOPPLER);
        }
        return next;
    }
    case 16: {
        next = Operands3(pQzs, pReg, &a, &b, &c, pc);
        SoundChannel* ch = Channel(a);
        if (ch) ch->setFX(LoadI(b), LoadF(c));
        return next;
    }
    case 17: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        SoundChannel* ch = Channel(a);
        if (ch && s_hook.applyStageSoundFX) s_hook.applyStageSoundFX(ch, LoadU(b));
        return next;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}
