// Sound command groups 17-19.
#include "QZSCmd/QZSCmd_Sound.h"

#include "QZSCmd/Id/QZSCmdId_Sound.h"
#include "QZSCmd/Id/QZSCmdId_SoundCtrl.h"
#include "QZSCmd/Id/QZSCmdId_SoundPrm.h"

#include "QZSCmd/QZSCmdOperand.h"

#include <cfloat>
#include <cstring>

#include "Action/Chr/ChrResource.h"
#include "CommonData/CommonData.h"
#include "Core/QZLPtr32.h"
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLMtxRoot.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"
#include "Sound/QZLSoundFX.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

using QZL::Sound;
using QZL::SoundChannel;

// Lets scripts control sound at three levels: the whole system, starting and stopping, and a
// single channel. A start command answers with the channel's address as a 32-bit word, and the
// script hands that word back as operand A of the channel commands, where Channel turns it into a
// pointer again. Operands are decoded before the sound system or channel is tested, because the
// position of the next instruction comes out of the decoding. With no sound system or channel,
// setters do nothing and queries answer 0.
typedef unsigned int Word;

// The bone reference a following channel copies; it lives in low memory as scripts need.
MTXROOT_T s_boneRoot;

// The distance values scripts give a placed channel: no distance attenuation, no Doppler.
constexpr float SCRIPT_DISTANCE = 3.4028235e38f;
// The smallest positive normal float, so the factor is negligible without being zero.
constexpr float SCRIPT_DOPPLER = 1.1754944e-38f;

using namespace QZSCmdOperand;
inline void Result(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_RESULT] = v;
    pReg->r[SREG_RESULT2] = v;
}
inline uint32_t FloatBits(float f)
{
    // Registers hold integers, so a float result travels as its bit pattern: 1.0f becomes
    // 0x3F800000. A cast would give 1 instead.
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}
inline uint32_t Address(const void* p)
{
    // Null becomes word 0, which a script can test to see that no channel was started.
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
    // The operands must be decoded in this order, since the position of D is known only once A, B
    // and C have been passed.
    Word* next = Operands3(pQzs, pReg, a, b, c, pc);
    return QZS_GetOperand(pQzs, pReg, d, next);
}

// Points the shared bone reference at a character's bone (a following channel copies it).
bool BoneReference(uint32_t chr, const char* bone)
{
    QZL::Model* model = ChrModelOf(chr);
    if (!model) {
        return false;
    }
    // Overwrites the one shared record, so the reference describes this bone only until the next
    // following channel is set up. On a missing model the record keeps its old content and the
    // caller must not use it.
    MTXROOT_SetBone(&s_boneRoot, model, bone);
    return true;
}

}  // namespace

// ---- group 17: the sound system ----

unsigned int* QZSCmd_Sound(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    // May be null; the commands below test it after decoding, so a script runs on unchanged
    // without sound.
    Sound* sound = Sound::getInstance();
    Word* a;
    Word* b;
    Word* c;
    Word* next;
    switch (Sub(pc)) {
    case QZSCMD_SOUND_TUNEVOL:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        if (sound) sound->setTuneVolume(LoadI(a), LoadF(b));
        return next;
    case QZSCMD_SOUND_VOLUME:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        // The volume is a float and is answered as its bits, whereas the level below is answered
        // as a plain integer.
        Result(pReg, sound ? FloatBits(sound->getVolume(LoadI(a))) : 0);
        return next;
    case QZSCMD_SOUND_SETLEVEL:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        if (sound) sound->setVolumeLevel(LoadI(a), LoadI(b));
        return next;
    case QZSCMD_SOUND_LEVEL:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, sound ? static_cast<uint32_t>(sound->getVolumeLevel(LoadI(a))) : 0);
        return next;
    case QZSCMD_SOUND_OUTCH:
        // The operand has no influence on the answer, but it is part of the instruction and has to
        // be decoded to find the next one.
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, sound ? static_cast<uint32_t>(sound->getOutputChannels()) : 0);
        return next;
    case QZSCMD_SOUND_CHANNELS:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, sound ? static_cast<uint32_t>(sound->getChannelNum()) : 0);
        return next;
    case QZSCMD_SOUND_FXPRESET: {
        next = Operands3(pQzs, pReg, &a, &b, &c, pc);
        // Two things can be missing here, the sound system and the parameter set for index A;
        // either one leaves the preset unapplied.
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
    case QZSCMD_SOUNDCTRL_PLAY:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, sound ? Address(sound->play(LoadI(a), 0)) : 0);
        return next;
    case QZSCMD_SOUNDCTRL_STREAM:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, sound ? Address(sound->playStream(LoadI(a), 1, 0)) : 0);
        return next;
    case QZSCMD_SOUNDCTRL_STOPALL:
    case QZSCMD_SOUNDCTRL_STOPALLSE:
    case QZSCMD_SOUNDCTRL_PAUSEALL: {
        // The three commands share one layout of raw code words, a keep mask and a frame count,
        // with no operands to decode. STOPALLSE adds bit 0x10 to the script's mask: a mask of 0x01
        // becomes 0x11, so that bit is kept whatever the script wrote.
        const uint32_t keep = pc[1] | (Sub(pc) == QZSCMD_SOUNDCTRL_STOPALLSE ? 0x10u : 0u);
        const int frames = static_cast<int32_t>(pc[2]);
        if (sound) {
            if (Sub(pc) == QZSCMD_SOUNDCTRL_PAUSEALL) {
                sound->pauseAll(frames, keep);
            } else {
                sound->stopAll(frames, keep);
            }
        }
        // The command word, the mask and the frame count make three words.
        return pc + 3;
    }
    case QZSCMD_SOUNDCTRL_RESUMEALL:
        if (sound) sound->resumeAll(static_cast<int32_t>(pc[1]), 0);
        return pc + 2;
    case QZSCMD_SOUNDCTRL_STAGEBGM:
        // Does not go through the local sound pointer; the stage music is started by the common
        // data, and its channel is answered like that of PLAY.
        Result(pReg, Address(COMMONDATA_PlayStageBgm()));
        return pc + 1;
    case QZSCMD_SOUNDCTRL_CHRSE:
        next = Operands3(pQzs, pReg, &a, &b, &c, pc);
        if (_CHR_T* chr = QZL::PtrOf<_CHR_T>(LoadU(a))) {
            Result(pReg, Address(CHR_PlaySE(chr, LoadI(b), LoadI(c))));
        } else {
            // Without a character the result is still written, so the script does not mistake an
            // older register value for a channel.
            Result(pReg, 0);
        }
        return next;
    case QZSCMD_SOUNDCTRL_CHRDETACH:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        if (_CHR_T* chr = QZL::PtrOf<_CHR_T>(LoadU(a))) CHR_DetachSE(chr, -1);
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
    case QZSCMD_SOUNDPRM_VOL:
    case QZSCMD_SOUNDPRM_PAN:
    case QZSCMD_SOUNDPRM_SPAN:
    case QZSCMD_SOUNDPRM_DIST:
    case QZSCMD_SOUNDPRM_PITCH: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        SoundChannel* ch = Channel(a);
        // Without a channel the command ends here, with the operands already passed.
        if (!ch) return next;
        const float v = LoadF(b);
        switch (sub) {
        case QZSCMD_SOUNDPRM_VOL: ch->setVolume(v, 0); break;
        case QZSCMD_SOUNDPRM_PAN: ch->setPan(v, 0); break;
        case QZSCMD_SOUNDPRM_SPAN: ch->setSurroundPan(v, 0); break;
        case QZSCMD_SOUNDPRM_DIST: ch->setDistanceScaler(v); break;
        // The enclosing case admits five sub-commands, so the default can only be the pitch. A
        // sub-command added to that list needs its own case here.
        default: ch->setPitch(v, 0); break;
        }
        return next;
    }
    case QZSCMD_SOUNDPRM_VOLRAND:
    case QZSCMD_SOUNDPRM_PANRAND:
    case QZSCMD_SOUNDPRM_SPANRAND:
    case QZSCMD_SOUNDPRM_PITCHRAND: {
        next = Operands3(pQzs, pReg, &a, &b, &c, pc);
        // The value is drawn between B and C before the channel is tested, so a number is taken
        // from the generator even when there is no channel to receive it.
        const float v = NUM_RandFloat(LoadF(b), LoadF(c));
        SoundChannel* ch = Channel(a);
        if (!ch) return next;
        switch (sub) {
        case QZSCMD_SOUNDPRM_VOLRAND: ch->setVolume(v, 0); break;
        case QZSCMD_SOUNDPRM_PANRAND: ch->setPan(v, 0); break;
        case QZSCMD_SOUNDPRM_SPANRAND: ch->setSurroundPan(v, 0); break;
        default: ch->setPitch(v, 0); break;
        }
        return next;
    }
    case QZSCMD_SOUNDPRM_VOLFADE:
    case QZSCMD_SOUNDPRM_PANFADE:
    case QZSCMD_SOUNDPRM_SPANFADE:
    case QZSCMD_SOUNDPRM_PITCHFADE: {
        next = Operands4(pQzs, pReg, &a, &b, &c, &d, pc);
        SoundChannel* ch = Channel(a);
        if (!ch) return next;
        // B is the start and C the end of the fade. The start comes from the script, not from the
        // channel's present value. D is an integer count of frames, unlike the float words before
        // it.
        const float from = LoadF(b), to = LoadF(c);
        const int frames = LoadI(d);
        switch (sub) {
        case QZSCMD_SOUNDPRM_VOLFADE: ch->fadeVolume(from, to, frames); break;
        case QZSCMD_SOUNDPRM_PANFADE: ch->fadePan(from, to, frames); break;
        case QZSCMD_SOUNDPRM_SPANFADE: ch->fadeSurroundPan(from, to, frames); break;
        default: ch->fadePitch(from, to, frames); break;
        }
        return next;
    }
    case QZSCMD_SOUNDPRM_POS: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        SoundChannel* ch = Channel(a);
        // B points at three floats in a row. The null reference makes this a fixed point with no
        // bone to follow.
        if (ch) ch->setPosition(LoadV(b), nullptr, SCRIPT_DISTANCE, SCRIPT_DOPPLER);
        return next;
    }
    case QZSCMD_SOUNDPRM_BONEPOS:
    case QZSCMD_SOUNDPRM_BONEFOLLOW: {
        Word* p = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // Behind the two operands the code holds three floats of offset, then the bone name from
        // the fourth word on. For a 6-character name the next instruction is at p + 3 + 2.
        const D3DXVECTOR3 offset(LoadF(p), LoadF(p + 1), LoadF(p + 2));
        const char* bone = reinterpret_cast<const char*>(p + 3);
        next = SkipText(p + 3);
        SoundChannel* ch = Channel(a);
        if (!ch) return next;
        if (sub == QZSCMD_SOUNDPRM_BONEFOLLOW) {
            if (BoneReference(LoadU(b), bone)) {
                // The offset is passed untransformed together with the bone reference, as the
                // bone's position is to be applied later while the channel follows it.
                ch->setPosition(offset, &s_boneRoot, SCRIPT_DISTANCE, SCRIPT_DOPPLER);
            }
            return next;
        }
        // A fixed point: the bone is looked up by its whole name, whatever its length.
        QZL::Model* model = ChrModelOf(LoadU(b));
        if (!model) return next;
        // The offset is turned into a world point once, with the bone's matrix of this moment;
        // later movement of the character does not shift the sound.
        const D3DXMATRIX matrix = model->GetBoneWorldMatrix(bone);
        D3DXVECTOR3 point;
        VEC3_Transform(&point, &matrix, &offset);
        ch->setPosition(point, nullptr, SCRIPT_DISTANCE, SCRIPT_DOPPLER);
        return next;
    }
    case QZSCMD_SOUNDPRM_FX: {
        next = Operands3(pQzs, pReg, &a, &b, &c, pc);
        SoundChannel* ch = Channel(a);
        // B selects by integer and C is a float amount for this one channel.
        if (ch) ch->setFX(LoadI(b), LoadF(c));
        return next;
    }
    case QZSCMD_SOUNDPRM_STAGEFX: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        SoundChannel* ch = Channel(a);
        if (ch) COMMONDATA_ApplyStageSoundFX(ch, LoadF(b));
        return next;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}
