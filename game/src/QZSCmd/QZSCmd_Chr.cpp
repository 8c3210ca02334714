// Script command groups 25-30: characters, their actions and motions, movement, body
// spheres, status and facial animation.
#include "QZSCmd/QZSCmd_Chr.h"

#include "QZSCmd/QZSCmdOperand.h"

#include <cmath>
#include <cstring>

#include "Action/AtkCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrFacial.h"
#include "Action/Chr/ChrResource.h"
#include "Action/Chr/ChrStatus.h"
#include "Action/ChrAction.h"
#include "Action/ChrDamage.h"
#include "CommonData/Achievement.h"
#include "Config/SaveData.h"
#include "Core/QZLPtr32.h"
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLMtxRoot.h"
#include "QZSCmd/Id/QZSCmdId_Chr.h"
#include "QZSCmd/Id/QZSCmdId_ChrAct.h"
#include "QZSCmd/Id/QZSCmdId_ChrCol.h"
#include "QZSCmd/Id/QZSCmdId_ChrModel.h"
#include "QZSCmd/Id/QZSCmdId_ChrMove.h"
#include "QZSCmd/Id/QZSCmdId_ChrStatus.h"
#include "QZSCmd/QZSCmd_Game.h"
#include "Utility/QZLNumFunction.h"
#include "Utility/QZLRandom.h"

namespace {

// One script cell. The same 32 bits serve as an integer, the bits of a float, or four characters
// of inline text, depending on how a command reads them.
typedef unsigned int Word;
using namespace QZSCmdOperand;

// Tolerance for timer, speed, frame and charge tests, so that a tiny remainder left by repeated
// float subtraction counts as zero.
constexpr float kEps = 0.0001f;

// The asserted expression is false whatever the text, which only serves as the message. The
// do/while wrapper makes the macro one statement that takes a semicolon, and the return inside it
// leaves the command function itself.
#define QZSCMD_BAD_SUB()                                 \
    do {                                                 \
        QZL_ASSERT(0&&"スクリプトコマンドが不正です。"); \
        return nullptr;                                  \
    } while (0)

// Writes both result registers. Commands that answer through Result6 leave SREG_RESULT as it was,
// so swapping one helper for the other changes which register a script finds altered.
inline void Result(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_RESULT] = v;
    pReg->r[SREG_RESULT2] = v;
}
inline void Result6(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_RESULT2] = v;
}
// Hands a float to a script by bit pattern, not by value: 1.0f becomes 0x3F800000, whereas a cast
// would give 1. memcpy keeps this clear of aliasing rules.
inline uint32_t FloatBits(float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}
// Inverse of FloatBits, for inline words that hold float bits. Inline words that hold whole
// numbers are converted with static_cast instead, so the two must not be mixed up.
inline float WordF(Word w)
{
    float f;
    memcpy(&f, &w, 4);
    return f;
}
// Keeps the bit pattern of a negative number, so -1 reaches the register as 0xFFFFFFFF.
inline uint32_t U(int32_t v)
{
    return static_cast<uint32_t>(v);
}
// Turns the operand's 32-bit address back into a record pointer. The result can be null, and each
// command below tests it before touching the record.
inline _CHR_T* Chr(const Word* operand)
{
    return QZL::PtrOf<_CHR_T>(LoadU(operand));
}
// Steps over a zero-terminated string stored inline and padded to whole words. The +1 covers the
// terminator: "hip" has 3 characters, 3 / 4 + 1 = 1 word; a 4-character name needs 4 / 4 + 1 = 2
// words.
inline Word* SkipText(Word* p)
{
    return p + strlen(reinterpret_cast<const char*>(p)) / 4 + 1;
}
// Resolves one operand into *out and returns the position from which the next operand or inline
// word is read. Calls must therefore follow the order of the script stream, each starting where
// the last one ended.
inline Word* Opnd(QZS_T* q, SREG_T* r, Word** out, Word* at)
{
    return QZS_GetOperand(q, r, out, at);
}

// Flag words scripts may name: 0-5, 7, 8.
bool FlagTypeOk(uint32_t type)
{
    // The type is unsigned, so a negative number from a script turns into a large one and fails
    // the upper bound too.
    return type <= 8 && type != 6;
}

// The current motion has ended: a looping one wrapped in its last step, any other stopped.
bool MotionEnded(const _CHR_T* c)
{
    const QZL::AnimationController* anm = c->pAnmCtrl.Get();
    if (!anm) {
        // Without a controller the motion counts as ended, so a script waiting for it is not held
        // forever.
        return true;
    }
    const int32_t id = anm->GetMotionId();
    return anm->IsLoop(id) ? anm->IsLooped(id) : !anm->IsPlaying(id);
}

bool AttackActive(const _CHR_T* c)
{
    // Either of the two low flag bits is enough.
    return (c->atkCtrl.flags & 0x3) != 0;
}

// A motion-parameter record's float word.
float PrmF(const Word* record, int word)
{
    // The index counts 32-bit words, not bytes. A null record reads as 0.0, which lets callers
    // fetch a value before they have checked the record.
    return record ? WordF(record[word]) : 0.0f;
}

int32_t Boosted(const _CHR_T* c, int32_t stat, int option, float (*rate)(int))
{
    // Only the player's stats are scaled, and only while the option test holds; otherwise the stat
    // comes back unchanged. The product is cut toward zero: a stat of 50 at a rate of 1.25 gives
    // 62.5, returned as 62.
    if (CHR_IsPlayer(c) && SKILL_IsOptionSet(option, 1)) {
        return static_cast<int32_t>(static_cast<float>(stat) * rate(SKILL_GetLevel(SKILL_KIND_OPTION, option)));
    }
    return stat;
}

// MP cost of a special attack: word 1 of its 12-byte row, read only inside its script image.
int32_t SpecialCost(const _CHR_T* c, int32_t index)
{
    const uint8_t* table = static_cast<const uint8_t*>(c->pSpatkTable.Get());
    // A character without a table, or a negative index, costs nothing. The index test must precede
    // the conversion to size_t, which would turn -1 into a huge offset.
    if (!table || index < 0) {
        return 0;
    }
    const uint8_t* row = table + static_cast<size_t>(index) * 12;
    const uint8_t* end = CHRRESOURCE_GetImageEnd(c, table);
    // The cost occupies bytes 4 to 7 of the row, so only the first 8 bytes have to lie inside the
    // image. Index 2 starts at byte 24 and needs the image to reach byte 32. A row past the end is
    // logged and costs 0.
    if (!end || row + 8 > end) {
        QZL::Logger::Print("QZSCmd_ChrStatus: WARNING 必殺技表の範囲外 (%d)\n", index);
        return 0;
    }
    int32_t cost;
    // Copied bytewise, so the row needs no particular alignment.
    memcpy(&cost, row + 4, 4);
    return cost;
}

int32_t* SkillSlot(int32_t slot)
{
    _SAVEDATA_T* save = SAVEDATA_GetCurrent();
    // Slot 0 is the special slot and 1 to 3 map to reserveSlots[0] to [2]. Any other number gives
    // null, which the callers treat as "read 0, write nothing".
    if (slot == 0) return &save->specialSlot;
    if (slot >= 1 && slot <= 3) return &save->reserveSlots[slot - 1];
    return nullptr;
}

}  // namespace

// ---- Group 25 ----

unsigned int* QZSCmd_Chr(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    // Pattern shared by the command functions here: resolve the operands, act, then return the
    // position of the following command. Operands and inline words are consumed even when the
    // character is null, because a wrong return position would make the script run its data as
    // commands.
    Word* a = nullptr;
    Word* b = nullptr;
    Word* next;
    const uint32_t sub = Sub(pc);
    switch (sub) {
    case QZSCMD_CHR_GROUP_ACTION:
        next = Opnd(pQzs, pReg, &a, pc);
        // The action and the switch after it are inline words, not operands, hence the two extra
        // words skipped on return.
        CHR_GroupRequestAction(LoadI(a), static_cast<int32_t>(next[0]), next[1] != 0);
        return next + 2;
    case QZSCMD_CHR_GET_SLOT:
        next = Opnd(pQzs, pReg, &a, pc);
        Result(pReg, QZL::AddrOf(CHR_GetBySlot(LoadU(a))));
        return next;
    case QZSCMD_CHR_GET_FOCUS:
        // The operand's value plays no part in the answer, but it has to be read to find where the
        // next command starts.
        next = Opnd(pQzs, pReg, &a, pc);
        Result(pReg, QZL::AddrOf(CHR_GetFocusChr()));
        return next;
    case QZSCMD_CHR_INIT:
    case QZSCMD_CHR_THINK:
    case QZSCMD_CHR_MOVE:
    case QZSCMD_CHR_DEACTIVATE: {
        next = Opnd(pQzs, pReg, &a, pc);
        _CHR_T* c = Chr(a);
        // A null character makes all four commands do nothing, and the script carries on.
        if (!c) return next;
        if (sub == QZSCMD_CHR_INIT) CHR_Init(c);
        else if (sub == QZSCMD_CHR_THINK) CHR_Think(c);
        else if (sub == QZSCMD_CHR_MOVE) CHR_Move(c);
        else CHR_Deactivate(c);
        return next;
    }
    case QZSCMD_CHR_FLAG_TEST:
    case QZSCMD_CHR_FLAG_SET:
    case QZSCMD_CHR_FLAG_ON:
    case QZSCMD_CHR_FLAG_OFF: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // The flag type is an inline word behind the two operands, which is why the command ends
        // at next + 1.
        const uint32_t type = next[0];
        _CHR_T* c = Chr(a);
        // Flag type 6 names no word: read 0, write nothing.
        uint32_t* word = (c && FlagTypeOk(type)) ? CHR_GetFlagP(c, static_cast<int>(type)) : nullptr;
        const uint32_t v = LoadU(b);
        if (sub == QZSCMD_CHR_FLAG_TEST) {
            // Returns the masked bits themselves rather than 0 or 1: testing mask 0x6 against 0x4
            // gives 4. A null character or a refused type gives 0.
            Result(pReg, word ? (*word & v) : 0);
        } else if (word) {
            if (sub == QZSCMD_CHR_FLAG_SET) *word = v;
            else if (sub == QZSCMD_CHR_FLAG_ON) *word |= v;
            else *word &= ~v;
        }
        return next + 1;
    }
    case QZSCMD_CHR_INPUT: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const uint32_t index = next[0];
        _CHR_T* c = Chr(a);
        // The inline index picks one of these four words in this order. A null character
        // contributes zeros, so the test below needs no separate case for it.
        const uint32_t words[4] = {c ? c->input : 0, c ? c->inputPress : 0, c ? c->inputRelease : 0,
                                   c ? c->inputRepeat : 0};
        // The bound is checked before the array is indexed; an index of 4 or more answers 0.
        Result(pReg, index < 4 ? (words[index] & LoadU(b)) : 0);
        return next + 1;
    }
    case QZSCMD_CHR_DISP_NAME:
        next = Opnd(pQzs, pReg, &a, pc);
        Result6(pReg, QZL::AddrOf(CHR_GetKindDispName(LoadU(a))));
        return next;
    case QZSCMD_CHR_COPY_NAME: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        char* out = QZL::PtrOf<char>(LoadU(a));
        if (out) {
            const char* name = CHR_GetKindDispName(LoadU(b));
            // Capping the length at one below QZSCMD_TEXT_SIZE leaves room for the terminator, so
            // a longer name is cut. The destination must offer QZSCMD_TEXT_SIZE bytes. A null
            // destination skips the copy.
            const size_t n = strnlen(name, QZSCMD_TEXT_SIZE - 1);
            memcpy(out, name, n);
            out[n] = '\0';
        }
        return next;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}

// ---- Group 26 ----

unsigned int* QZSCmd_ChrAct(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    // Besides the usual return position, the wait commands of this group return nullptr while
    // their condition still holds the script. A null character never waits: it returns next at
    // once.
    Word* a = nullptr;
    Word* b = nullptr;
    Word* c2 = nullptr;
    Word* d = nullptr;
    Word* next;
    const uint32_t sub = Sub(pc);
    switch (sub) {
    case QZSCMD_CHRACT_APPLY:
    case QZSCMD_CHRACT_MOTION_ID:
    case QZSCMD_CHRACT_WAIT_END:
    case QZSCMD_CHRACT_WAIT_ATTACK:
    case QZSCMD_CHRACT_WAIT_TIMER_A:
    case QZSCMD_CHRACT_WAIT_TIMER_B:
    case QZSCMD_CHRACT_WAIT_LAND:
    case QZSCMD_CHRACT_WAIT_GROUND: {
        next = Opnd(pQzs, pReg, &a, pc);
        _CHR_T* c = Chr(a);
        if (!c) return next;
        const float vs = c->motion.vSpeed;
        bool wait = false;
        switch (sub) {
        case QZSCMD_CHRACT_APPLY:
            Result(pReg, CHR_ApplyActionChange(c) ? 1u : 0u);
            break;
        case QZSCMD_CHRACT_MOTION_ID:
            // -1 stands for a character that has no animation controller.
            Result(pReg, U(c->pAnmCtrl ? c->pAnmCtrl->GetMotionId() : -1));
            break;
        case QZSCMD_CHRACT_WAIT_END:
            wait = !MotionEnded(c);
            break;
        case QZSCMD_CHRACT_WAIT_ATTACK:
            // An active attack stops holding the script as soon as either bit of 0x50 is set in
            // moveFlags.
            wait = AttackActive(c) && !(c->moveFlags & 0x50);
            break;
        case QZSCMD_CHRACT_WAIT_TIMER_A:
        case QZSCMD_CHRACT_WAIT_TIMER_B: {
            float& t = c->timers[sub == QZSCMD_CHRACT_WAIT_TIMER_A ? 0 : 1];
            // The timer is stepped by the wait itself, once per execution, so its length follows
            // the character's time scale. From 2.0 at scale 1, the first pass leaves 1.0 and
            // waits, the second leaves 0 and goes on; at scale 0.5 it takes four passes.
            t -= c->timeScale;
            wait = t > kEps;
            break;
        }
        case QZSCMD_CHRACT_WAIT_LAND:
            // Holds while the character rises, or is airborne without the falling flag. It lets go
            // once falling begins, well before contact with the ground.
            wait = vs > kEps || ((c->moveFlags & CHR_MV_AIRBORNE) && !(c->moveFlags & CHR_MV_FALLING));
            break;
        default:
            // Stricter than the case above: falling is not enough, the airborne flag itself has to
            // be cleared.
            wait = vs > kEps || (c->moveFlags & CHR_MV_AIRBORNE);
            break;
        }
        return wait ? nullptr : next;
    }
    case QZSCMD_CHRACT_REQUEST: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        if (_CHR_T* c = Chr(a)) {
            // Only records the wanted action and marks it as requested; this command does not
            // carry out the change.
            c->statusFlags |= CHR_ST_REQ_NOW;
            c->reqAction = LoadI(b);
        }
        return next;
    }
    case QZSCMD_CHRACT_SET_MOTION: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // The resource name sits inline after the operands. Its length is skipped below even for a
        // null character.
        if (_CHR_T* c = Chr(a)) CHR_SetAnmResource(c, LoadI(b), reinterpret_cast<const char*>(next));
        return SkipText(next);
    }
    case QZSCMD_CHRACT_PLAY:
    case QZSCMD_CHRACT_PLAY_AT: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = Opnd(pQzs, pReg, &c2, next);
        float start = 0.0f;
        // Only PLAY_AT carries a fourth operand. Reading it for PLAY would swallow the start of
        // the following command; PLAY starts at 0 instead.
        if (sub == QZSCMD_CHRACT_PLAY_AT) {
            next = Opnd(pQzs, pReg, &d, next);
            start = LoadF(d);
        }
        _CHR_T* c = Chr(a);
        if (c && c->pAnmCtrl) {
            c->pAnmCtrl->Play(LoadI(b), LoadU(c2) != 0, true, start);
            // Brings the speed back to normal on each start, so a rate left by SPEED or FIT_SPEED
            // does not carry over. A script that wants another speed has to set it after this
            // command.
            c->pAnmCtrl->SetSpeed(1.0f);
        }
        return next;
    }
    case QZSCMD_CHRACT_BLEND: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = Opnd(pQzs, pReg, &c2, next);
        _CHR_T* c = Chr(a);
        if (c && c->pAnmCtrl) c->pAnmCtrl->SetBlend(LoadU(b) != 0, LoadF(c2));
        return next;
    }
    case QZSCMD_CHRACT_SPEED: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        _CHR_T* c = Chr(a);
        if (c && c->pAnmCtrl) c->pAnmCtrl->SetSpeed(LoadF(b));
        return next;
    }
    case QZSCMD_CHRACT_FIT_SPEED: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = Opnd(pQzs, pReg, &c2, next);
        _CHR_T* c = Chr(a);
        const uint32_t timer = LoadU(b);
        const float frames = static_cast<float>(LoadU(c2));
        // The index is tested before the timer is read, and the timer must be above kEps because
        // it is the divisor. If a test fails, the present speed stays.
        if (c && c->pAnmCtrl && timer <= 2 && frames > kEps && c->timers[timer] > kEps) {
            // Stretches the given number of frames over the timer: 30 frames with a timer of 60
            // play at 0.5, with a timer of 15 at 2.0. The waits count the timer down, so this
            // belongs before them.
            c->pAnmCtrl->SetSpeed(frames / c->timers[timer]);
        }
        return next;
    }
    case QZSCMD_CHRACT_WAIT_ACTION:
    case QZSCMD_CHRACT_WAIT_FRAME: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        _CHR_T* c = Chr(a);
        if (!c) return next;
        const float limit = static_cast<float>(LoadU(b));
        float now = c->actionTime;
        // The factor 60 brings the controller's position to the scale of the operand: a position
        // of 0.5 compares as 30. Without a controller the position equals the limit, so the wait
        // ends at once.
        if (sub == QZSCMD_CHRACT_WAIT_FRAME) now = c->pAnmCtrl ? c->pAnmCtrl->GetFrame() * 60.0f : limit;
        return now < limit ? nullptr : next;
    }
    case QZSCMD_CHRACT_WAIT_COND: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        _CHR_T* c = Chr(a);
        if (!c) return next;
        const uint32_t bits = LoadU(b);
        // Every timer named in the mask is stepped before any condition is tested, so both move on
        // even in a pass that ends for another reason.
        if (bits & 0x4) c->timers[0] -= c->timeScale;
        if (bits & 0x8) c->timers[1] -= c->timeScale;
        // These three are alternatives: an ended motion (0x1) or either timer run out (0x4, 0x8)
        // lets the script go on at once, whatever the remaining bits ask.
        if (((bits & 0x1) && MotionEnded(c)) || ((bits & 0x4) && c->timers[0] < kEps) ||
            ((bits & 0x8) && c->timers[1] < kEps)) {
            return next;
        }
        bool result = true;
        if (bits & 0x10) {
            if (c->motion.vSpeed > kEps) {
                result = false;
            } else if ((c->moveFlags & CHR_MV_AIRBORNE) && (c->moveFlags & CHR_MV_FALLING)) {
                return next;
            }
        }
        if (bits & 0x20) {
            if (c->motion.vSpeed > kEps) {
                result = false;
            } else if (!(c->moveFlags & CHR_MV_AIRBORNE)) {
                return next;
            }
        }
        if ((bits & 0x2) && !(c->moveFlags & 0x50) && AttackActive(c)) {
            result = false;
        }
        return result ? next : nullptr;
    }
    case QZSCMD_CHRACT_VOICE: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        _CHR_T* c = Chr(a);
        QZL::SoundChannel* ch = c ? CHR_PlayVoice(c, LoadI(b), static_cast<int32_t>(next[0])) : nullptr;
        Result(pReg, QZL::AddrOf(ch));
        // Two inline words belong to the command, though only the first, handed on as the last
        // argument of CHR_PlayVoice, is used here.
        return next + 2;
    }
    case QZSCMD_CHRACT_VOICE_LIST: {
        next = Opnd(pQzs, pReg, &a, pc);
        const int32_t priority = static_cast<int32_t>(next[0]);
        // The list of voice ids starts after two inline words and runs up to the first value below
        // -9999. That end mark is required: the count has no other limit. The ids 5, 7, -10000
        // give a count of 2.
        Word* ids = next + 2;
        int count = 0;
        while (static_cast<int32_t>(ids[count]) >= -9999) ++count;
        _CHR_T* c = Chr(a);
        QZL::SoundChannel* ch = nullptr;
        // An empty list must not reach the random pick, whose upper argument would be -1. The
        // result is then a null channel.
        if (c && count > 0) {
            ch = CHR_PlayVoice(c, static_cast<int32_t>(ids[NUM_RandInt(0, count - 1)]), priority);
        }
        Result(pReg, QZL::AddrOf(ch));
        // The extra 1 steps over the end mark.
        return ids + count + 1;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}

// ---- Group 27 ----

unsigned int* QZSCmd_ChrMove(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    // Position, rotation and speeds are written straight into the character record. The speed sets
    // are cleared separately, so a script can stop one kind of movement and leave the others
    // running.
    Word* a = nullptr;
    Word* b = nullptr;
    Word* y = nullptr;
    Word* z = nullptr;
    Word* next;
    const uint32_t sub = Sub(pc);
    switch (sub) {
    case QZSCMD_CHRMOVE_CLEAR_A:
    case QZSCMD_CHRMOVE_CLEAR_V:
    case QZSCMD_CHRMOVE_CLEAR_C:
    case QZSCMD_CHRMOVE_HIP_HEIGHT:
    case QZSCMD_CHRMOVE_SIDE:
    case QZSCMD_CHRMOVE_SAVED_YAW:
    case QZSCMD_CHRMOVE_TURN: {
        next = Opnd(pQzs, pReg, &a, pc);
        _CHR_T* c = Chr(a);
        if (!c) return next;
        _CHRMOTION_T& m = c->motion;
        switch (sub) {
        case QZSCMD_CHRMOVE_CLEAR_A:
            // Set A: run, side step and knock-back pairs.
            m.runSpeed = m.runDecel = m.sideSpeed = m.sideDecel = m.knockSpeed = m.knockDecel = 0.0f;
            break;
        case QZSCMD_CHRMOVE_CLEAR_V:
            // Vertical: speed, acceleration and the sway pair.
            m.vSpeed = m.vAccel = m.swayValue = m.swaySpeed = 0.0f;
            break;
        case QZSCMD_CHRMOVE_CLEAR_C:
            // Set C: air slide speed (its yaw stays) and the landing slide pair.
            m.airSlideSpeed = m.landSlideSpeed = m.landSlideDecel = 0.0f;
            break;
        case QZSCMD_CHRMOVE_HIP_HEIGHT:
            // Moves only the height: _42 is the vertical translation in a Direct3D row-vector
            // matrix. Without a model or a bone of this name the position stays as it is.
            if (c->pModel && c->pModel->HasBone("hip")) c->pos[1] = c->pModel->GetBoneWorldMatrix("hip")._42;
            break;
        case QZSCMD_CHRMOVE_SIDE:
            Result(pReg, U(CHR_GetFacingSide(c)));
            break;
        case QZSCMD_CHRMOVE_SAVED_YAW:
            // Only the yaw is taken over; the other two angles keep their values.
            c->rot[1] = c->hit.reactionYaw;
            break;
        default:
            CHR_TurnToward(c, c->targetInfo.chr.Get());
            break;
        }
        return next;
    }
    case QZSCMD_CHRMOVE_SET_POS:
    case QZSCMD_CHRMOVE_SET_ROT:
    case QZSCMD_CHRMOVE_AT_PARTNER:
    case QZSCMD_CHRMOVE_AT_OFFSET:
    case QZSCMD_CHRMOVE_AT_TARGET: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = Opnd(pQzs, pReg, &y, next);
        next = Opnd(pQzs, pReg, &z, next);
        _CHR_T* c = Chr(a);
        if (!c) return next;
        // Gathered as one triple because the five commands share this operand layout and differ
        // only in what the triple means: a position, a rotation or an offset.
        const float v[3] = {LoadF(b), LoadF(y), LoadF(z)};
        if (sub == QZSCMD_CHRMOVE_SET_POS) {
            memcpy(c->pos, v, sizeof(v));
        } else if (sub == QZSCMD_CHRMOVE_SET_ROT) {
            memcpy(c->rot, v, sizeof(v));
        } else if (sub == QZSCMD_CHRMOVE_AT_PARTNER) {
            // The partner's own rotation goes along with the offset, whereas AT_OFFSET hands over
            // the character's. With no partner the character stays where it is.
            if (_CHR_T* p = c->partner.Get()) CHR_PlaceAtOffset(c, p, v, p->rot);
        } else if (sub == QZSCMD_CHRMOVE_AT_OFFSET) {
            CHR_PlaceAtOffset(c, c->partner.Get(), v, c->rot);
        } else {
            CHR_PlaceRelative(c, c->targetInfo.chr.Get(), v);
        }
        return next;
    }
    case QZSCMD_CHRMOVE_ADVANCE: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = Opnd(pQzs, pReg, &y, next);
        if (_CHR_T* c = Chr(a)) {
            const float dist = LoadF(b);
            c->pos[0] += NUM_Sin(c->rot[0]) * dist;
            c->pos[2] += NUM_Cos(c->rot[0]) * dist;
            c->pos[1] += LoadF(y);
        }
        return next;
    }
    case QZSCMD_CHRMOVE_PRM_SCALE_C:
    case QZSCMD_CHRMOVE_PRM_SCALE_A:
    case QZSCMD_CHRMOVE_PRM_DIVIDE: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = Opnd(pQzs, pReg, &y, next);
        _CHR_T* c = Chr(a);
        const Word* rec = QZL::PtrOf<Word>(LoadU(b));
        // Either a null character or a null parameter record leaves the motion unchanged.
        if (!c || !rec) return next;
        const float k = LoadF(y);
        _CHRMOTION_T& m = c->motion;
        if (sub == QZSCMD_CHRMOVE_PRM_SCALE_C) {
            // The sign of word 7 is dropped, so the slide speed has the sign of the factor, and
            // the direction comes from the yaw in word 5. A word 7 of -4 with a factor of 0.5
            // gives 2. The vertical speed keeps its sign.
            m.airSlideSpeed = std::fabs(PrmF(rec, 7)) * k;
            m.vSpeed = PrmF(rec, 8) * k;
            m.airSlideYaw = PrmF(rec, 5);
        } else if (sub == QZSCMD_CHRMOVE_PRM_SCALE_A) {
            // Same words as the case above, but they feed the run speed, and no yaw is taken from
            // the record.
            m.runSpeed = std::fabs(PrmF(rec, 7)) * k;
            m.vSpeed = PrmF(rec, 8) * k;
        } else if (std::fabs(k) > 0.0f) {
            m.airSlideSpeed = PrmF(rec, 1) / k;
            m.vSpeed = PrmF(rec, 3) / k;
            m.airSlideYaw = PrmF(rec, 5);
        }
        return next;
    }
    case QZSCMD_CHRMOVE_PRM_IN:
    case QZSCMD_CHRMOVE_PRM_OUT: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = Opnd(pQzs, pReg, &y, next);
        next = Opnd(pQzs, pReg, &z, next);
        const Word* rec = QZL::PtrOf<Word>(LoadU(b));
        const float f = PrmF(rec, 6);
        // Both limits belong to the range. A missing record, or one whose first word is 0, counts
        // as outside, whatever the limits are.
        const bool in = rec && rec[0] != 0 && LoadF(y) <= f && f <= LoadF(z);
        // One comparison serves both commands: PRM_IN answers the test itself and PRM_OUT its
        // opposite. A null record therefore gives 0 for PRM_IN and 1 for PRM_OUT. The character
        // operand has no influence.
        Result(pReg, (sub == QZSCMD_CHRMOVE_PRM_IN) == in ? 1 : 0);
        return next;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}

// ---- Group 28 (attack block and body spheres) ----

unsigned int* QZSCmd_ChrCol(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    // Unlike the operands, the extra data in this group is mostly stored inline: whole numbers,
    // float bits, then a bone name as the last item. Each case must skip exactly what its layout
    // holds.
    Word* a = nullptr;
    Word* next;
    const uint32_t sub = Sub(pc);
    switch (sub) {
    case QZSCMD_CHRCOL_ATK_RESET:
    case QZSCMD_CHRCOL_ATK_PRIM_END:
        next = Opnd(pQzs, pReg, &a, pc);
        if (_CHR_T* c = Chr(a)) {
            if (sub == QZSCMD_CHRCOL_ATK_RESET) ATKCTRL_Reset(&c->atkCtrl);
            else ATKCTRL_PrimEnd(&c->atkCtrl);
        }
        return next;
    case QZSCMD_CHRCOL_ATK_BEGIN:
    case QZSCMD_CHRCOL_ATK_BEGIN_NOW: {
        Word* b = nullptr;
        Word* e = nullptr;
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = Opnd(pQzs, pReg, &e, next);
        if (_CHR_T* c = Chr(a)) {
            // The two commands differ only in the time passed as the start: the time already spent
            // in the action, or 0.
            const float now = sub == QZSCMD_CHRCOL_ATK_BEGIN ? c->actionTime : 0.0f;
            ATKCTRL_Begin(&c->atkCtrl, c->action, now, LoadF(b), LoadF(e));
            ATKCTRL_SetOwner(&c->atkCtrl, c);
            // Or-ed in, so the flags already present in the attack block are kept.
            c->atkCtrl.flags |= ATKCTRL_FLAG_TRAIL;
        }
        return next;
    }
    case QZSCMD_CHRCOL_ATK_LINE: {
        Word* o[4] = {};
        next = QZS_GetOperand2(pQzs, pReg, &a, &o[0], pc);
        // The remaining three operands are read in order; next then points at the bone name. The
        // first three values form the offset and the fourth is passed on as the last argument.
        for (int i = 1; i < 4; ++i) next = Opnd(pQzs, pReg, &o[i], next);
        const char* name = reinterpret_cast<const char*>(next);
        if (_CHR_T* c = Chr(a)) {
            MTXROOT_T bone;
            MTXROOT_Clear(&bone);
            // The root is cleared first and then tied to the named bone of the character's model.
            // It accompanies the offset, while the zero point gets no root of its own.
            MTXROOT_SetBone(&bone, c->pModel.Get(), name);
            const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
            const D3DXVECTOR3 offset(LoadF(o[0]), LoadF(o[1]), LoadF(o[2]));
            ATKCTRL_SetPrimLine(&c->atkCtrl, nullptr, &zero, &bone, &offset, LoadF(o[3]));
        }
        return SkipText(next);
    }
    case QZSCMD_CHRCOL_ATK_HIT_ENTRY: {
        next = Opnd(pQzs, pReg, &a, pc);
        const int32_t index = static_cast<int32_t>(next[0]);
        if (_CHR_T* c = Chr(a)) {
            // The index comes straight from the script and both arrays are written with it, so
            // anything outside 0 to 3 is dropped. The three inline words are skipped either way.
            if (index >= 0 && index < 4) {
                c->atkCtrl.hitEffect[index] = static_cast<int32_t>(next[1]);
                c->atkCtrl.hitSe[index] = static_cast<int32_t>(next[2]);
            }
        }
        return next + 3;
    }
    case QZSCMD_CHRCOL_ATK_JUMP:
        next = Opnd(pQzs, pReg, &a, pc);
        if (_CHR_T* c = Chr(a)) {
            _ATKCTRL_T& b = c->atkCtrl;
            b.jumpFrames = static_cast<int32_t>(next[0]);
            b.jumpHold = next[1];
            // Distance and height are stored as signed whole numbers in hundredths: 250 becomes
            // 2.5 and -50 becomes -0.5. The cast to int32_t is what keeps negative values
            // negative.
            b.jumpDistance = static_cast<float>(static_cast<int32_t>(next[2])) * 0.01f;
            b.jumpHeight = static_cast<float>(static_cast<int32_t>(next[3])) * 0.01f;
            // A plain conversion from a whole number: an inline 12 becomes 12.0. WordF would
            // misread it here.
            b.jumpLast = static_cast<float>(next[4]);
        }
        return next + 5;
    case QZSCMD_CHRCOL_CLEAR_DMG:
    case QZSCMD_CHRCOL_CLEAR_PUSH:
        next = Opnd(pQzs, pReg, &a, pc);
        if (_CHR_T* c = Chr(a)) {
            if (sub == QZSCMD_CHRCOL_CLEAR_DMG) CHRBODY_ClearDmgPrim(c);
            else CHRBODY_ClearPushPrim(c);
        }
        return next;
    case QZSCMD_CHRCOL_DMG:
    case QZSCMD_CHRCOL_PUSH: {
        next = Opnd(pQzs, pReg, &a, pc);
        // Inline layout: three offset floats, the radius, a word of bits, then the bone name from
        // word 5 on. The first four are float bits, hence WordF and not a cast.
        const float offset[3] = {WordF(next[0]), WordF(next[1]), WordF(next[2])};
        const float radius = WordF(next[3]);
        const uint32_t bits = next[4];
        const char* name = reinterpret_cast<const char*>(next + 5);
        if (_CHR_T* c = Chr(a)) {
            if (sub == QZSCMD_CHRCOL_DMG) CHRBODY_SetDmgPrim(c, name, offset, radius, bits);
            else CHRBODY_SetPushPrim(c, name, offset, radius, bits);
        }
        return SkipText(next + 5);
    }
    case QZSCMD_CHRCOL_AIM: {
        next = Opnd(pQzs, pReg, &a, pc);
        const char* name = reinterpret_cast<const char*>(next + 3);
        if (_CHR_T* c = Chr(a)) {
            // The name comes after three offset words. It is cut to leave at least one zero, and
            // the whole field is cleared before the copy, so no tail of a longer earlier name can
            // remain.
            const size_t n = strnlen(name, CHR_AIM_NAME_SIZE - 1);
            memset(c->aim.name, 0, sizeof(c->aim.name));
            memcpy(c->aim.name, name, n);
            for (int i = 0; i < 3; ++i) c->aim.offset[i] = WordF(next[i]);
        }
        return SkipText(next + 3);
    }
    default:
        QZSCMD_BAD_SUB();
    }
}

// ---- Group 29 ----

unsigned int* QZSCmd_ChrStatus(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    // Works in two stages. The first switch handles commands on the save data and skills, which
    // need no character, and returns directly. The remaining ids leave it through the default and
    // continue below with a character as their first operand.
    Word* a = nullptr;
    Word* b = nullptr;
    Word* o1 = nullptr;
    Word* o2 = nullptr;
    Word* next;
    _SAVEDATA_T* save = SAVEDATA_GetCurrent();
    const uint32_t sub = Sub(pc);
    switch (sub) {
    case QZSCMD_CHRSTATUS_LEVEL:
    case QZSCMD_CHRSTATUS_EXP:
    case QZSCMD_CHRSTATUS_LEVEL_PROGRESS:
    case QZSCMD_CHRSTATUS_MANA:
        if (sub == QZSCMD_CHRSTATUS_LEVEL) Result6(pReg, U(save->level));
        else if (sub == QZSCMD_CHRSTATUS_EXP) Result6(pReg, U(save->experience));
        else if (sub == QZSCMD_CHRSTATUS_LEVEL_PROGRESS) Result6(pReg, FloatBits(SAVEDATA_GetLevelProgress()));
        else Result6(pReg, U(save->mana));
        // These four have no operands, so only the command word itself is passed over.
        return pc + 1;
    case QZSCMD_CHRSTATUS_ADD_MANA:
        next = Opnd(pQzs, pReg, &a, pc);
        // A negative operand takes mana away.
        save->mana += LoadI(a);
        return next;
    case QZSCMD_CHRSTATUS_RESET_EFFECT:
        next = Opnd(pQzs, pReg, &a, pc);
        CHR_ResetStatusEffect(QZL::PtrOf<_CHRSTATUSEFFECT_T>(LoadU(a)));
        return next;
    case QZSCMD_CHRSTATUS_SKILL_OWNED: {
        next = Opnd(pQzs, pReg, &a, pc);
        const int kind = LoadI(a);
        int n = 0;
        // Counts the skills of the kind with a level above 0, not the sum of their levels.
        for (int i = 0; i < SKILL_GetCount(kind); ++i) n += SKILL_GetLevel(kind, i) > 0 ? 1 : 0;
        Result6(pReg, U(n));
        return next;
    }
    case QZSCMD_CHRSTATUS_SLOT:
    case QZSCMD_CHRSTATUS_OPTION_SLOT: {
        next = Opnd(pQzs, pReg, &a, pc);
        const int32_t slot = LoadI(a);
        int32_t v = 0;
        if (sub == QZSCMD_CHRSTATUS_SLOT) {
            // A slot number that names nothing reads as 0.
            if (int32_t* w = SkillSlot(slot)) v = *w;
        } else if (slot == 0 || slot == 1) {
            v = save->optionSlots[slot];
        }
        Result6(pReg, U(v));
        return next;
    }
    case QZSCMD_CHRSTATUS_SET_SLOT:
    case QZSCMD_CHRSTATUS_SET_OPTION_SLOT: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const int32_t slot = LoadI(a);
        const int32_t v = LoadI(b);
        if (sub == QZSCMD_CHRSTATUS_SET_SLOT) {
            if (int32_t* w = SkillSlot(slot)) *w = v;
        } else {
            // The two option slots may not hold the same option, except 0, which may stand in
            // both. With 5 in slot 1, putting 5 into slot 0 compares optionSlots[1 - 0] with 5 and
            // is refused with result 0. The slot range is tested first, as it guards the index.
            const bool ok = (slot == 0 || slot == 1) && !(v != 0 && save->optionSlots[1 - slot] == v);
            if (ok) save->optionSlots[slot] = v;
            Result(pReg, ok ? 1 : 0);
        }
        return next;
    }
    case QZSCMD_CHRSTATUS_SKILL_OPEN:
    case QZSCMD_CHRSTATUS_OPTION_SET:
    case QZSCMD_CHRSTATUS_SKILL_LEVEL:
    case QZSCMD_CHRSTATUS_SKILL_MAX_LEVEL:
    case QZSCMD_CHRSTATUS_SKILL_UNLOCK_LEVEL:
    case QZSCMD_CHRSTATUS_SKILL_NAME:
    case QZSCMD_CHRSTATUS_SKILL_DESCRIPTION: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const int kind = LoadI(a);
        const int index = LoadI(b);
        switch (sub) {
        case QZSCMD_CHRSTATUS_SKILL_OPEN: {
            // A skill is open if it already has a level, or if the save's level has reached its
            // unlock level. Kind and index are checked first, so the skill lookups run only for an
            // existing entry.
            const bool ok = kind >= 0 && kind <= 2 && index >= 0 && index < SKILL_GetCount(kind) &&
                            (SKILL_GetLevel(kind, index) != 0 || save->level >= SKILL_GetUnlockLevel(kind, index));
            Result(pReg, ok ? 1 : 0);
            break;
        }
        case QZSCMD_CHRSTATUS_OPTION_SET: Result(pReg, SKILL_IsOptionSet(kind, index) ? 1 : 0); break;
        case QZSCMD_CHRSTATUS_SKILL_LEVEL: Result6(pReg, U(SKILL_GetLevel(kind, index))); break;
        case QZSCMD_CHRSTATUS_SKILL_MAX_LEVEL: Result6(pReg, U(SKILL_GetMaxLevel(kind, index))); break;
        case QZSCMD_CHRSTATUS_SKILL_UNLOCK_LEVEL: Result6(pReg, U(SKILL_GetUnlockLevel(kind, index))); break;
        case QZSCMD_CHRSTATUS_SKILL_NAME: Result6(pReg, QZL::AddrOf(SKILL_GetName(kind, index))); break;
        default: Result6(pReg, QZL::AddrOf(SKILL_GetDescription(kind, index))); break;
        }
        return next;
    }
    case QZSCMD_CHRSTATUS_SKILL_ADD_LEVEL:
    case QZSCMD_CHRSTATUS_SKILL_COST: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = Opnd(pQzs, pReg, &o1, next);
        const int kind = LoadI(a);
        const int index = LoadI(b);
        if (sub == QZSCMD_CHRSTATUS_SKILL_ADD_LEVEL) {
            SKILL_AddLevel(kind, index, LoadI(o1));
        } else {
            int level = LoadI(o1);
            // A negative level asks for the cost at the skill's present level. The test below
            // covers both sources and answers -1 outside 0 to 7: for a skill at level 3, an
            // operand of -1 prices level 3, while 8 gives -1.
            if (level < 0) level = SKILL_GetLevel(kind, index);
            Result6(pReg, U((level < 0 || level > 7) ? -1 : SKILL_GetCost(kind, index, level)));
        }
        return next;
    }
    default:
        break;
    }

    // Sub-commands on a character.
    const bool pair = !(sub == QZSCMD_CHRSTATUS_HP || sub == QZSCMD_CHRSTATUS_BASE_MAX_HP ||
                        sub == QZSCMD_CHRSTATUS_MAX_HP || sub == QZSCMD_CHRSTATUS_HP_RATE ||
                        sub == QZSCMD_CHRSTATUS_MP || sub == QZSCMD_CHRSTATUS_MAX_MP || sub == QZSCMD_CHRSTATUS_MP_RATE ||
                        sub == QZSCMD_CHRSTATUS_GAUGE || sub == QZSCMD_CHRSTATUS_GUARD || sub == QZSCMD_CHRSTATUS_STR ||
                        sub == QZSCMD_CHRSTATUS_STR_BOOSTED || sub == QZSCMD_CHRSTATUS_MGC ||
                        sub == QZSCMD_CHRSTATUS_MGC_BOOSTED || sub == QZSCMD_CHRSTATUS_DEF ||
                        sub == QZSCMD_CHRSTATUS_DEF_BOOSTED || sub == QZSCMD_CHRSTATUS_MDEF ||
                        sub == QZSCMD_CHRSTATUS_MDEF_BOOSTED || sub == QZSCMD_CHRSTATUS_PARTNER_DAMAGE ||
                        sub == QZSCMD_CHRSTATUS_ARMOUR);
    // Must stand before any operand is read: an id past the last one would otherwise count as a
    // two-operand command and be decoded as such.
    if (sub > QZSCMD_CHRSTATUS_ARMOUR) {
        QZSCMD_BAD_SUB();
    }
    // The commands listed above take the character alone; the rest have a second operand. A new
    // command with only a character has to be added to that list, or its operands would be
    // misread.
    next = pair ? QZS_GetOperand2(pQzs, pReg, &a, &b, pc) : Opnd(pQzs, pReg, &a, pc);
    if (sub == QZSCMD_CHRSTATUS_ADD_EFFECT) {
        next = Opnd(pQzs, pReg, &o1, next);
        next = Opnd(pQzs, pReg, &o2, next);
    } else if (sub == QZSCMD_CHRSTATUS_SET_CHARGE) {
        next = Opnd(pQzs, pReg, &o1, next);
    } else if (sub == QZSCMD_CHRSTATUS_PARTNER_DAMAGE) {
        // Skips three inline words here so that next is final before the null test; the case
        // itself reads them back from next - 3.
        next += 3;
    }
    _CHR_T* c = Chr(a);
    // All operands have been consumed by now, so a null character can simply hand on the position.
    if (!c) {
        return next;
    }
    _CHRSTATUS_T& s = c->status;
    // The effective maximum from CHRSTATUS_GetMaxHP, not the stored s.maxHp, which only
    // BASE_MAX_HP reports. HP clamps and rates below use this value.
    const float maxHp = CHRSTATUS_GetMaxHP(c);
    switch (sub) {
    case QZSCMD_CHRSTATUS_FIND_EFFECT: Result6(pReg, QZL::AddrOf(CHR_FindStatusEffect(c, LoadI(b)))); break;
    case QZSCMD_CHRSTATUS_ADD_EFFECT:
        Result6(pReg, QZL::AddrOf(CHR_AddStatusEffect(c, LoadI(b), LoadU(o1), LoadU(o2), true)));
        break;
    // Whole-number reads cut the fraction off, so 0.5 HP reads as 0 although the stored value is
    // still above zero.
    case QZSCMD_CHRSTATUS_HP: Result6(pReg, U(static_cast<int32_t>(s.hp))); break;
    case QZSCMD_CHRSTATUS_BASE_MAX_HP: Result6(pReg, U(static_cast<int32_t>(s.maxHp))); break;
    case QZSCMD_CHRSTATUS_MAX_HP: Result6(pReg, U(static_cast<int32_t>(maxHp))); break;
    case QZSCMD_CHRSTATUS_HP_RATE: Result6(pReg, FloatBits(CHRSTATUS_GetHPRate(c))); break;
    case QZSCMD_CHRSTATUS_SET_HP: s.hp = NUM_ClampFloat(static_cast<float>(LoadI(b)), 0.0f, maxHp); break;
    case QZSCMD_CHRSTATUS_SET_HP_RATE: s.hp = LoadF(b) * maxHp; break;
    case QZSCMD_CHRSTATUS_ADD_HP: s.hp = NUM_ClampFloat(s.hp + LoadF(b), 0.0f, maxHp); break;
    // The operand is a share of the effective maximum: 80 HP with a maximum of 200 and 0.25 gives
    // 80 + 50 = 130. The sum is held between 0 and the maximum.
    case QZSCMD_CHRSTATUS_ADD_HP_RATE: s.hp = NUM_ClampFloat(s.hp + LoadF(b) * maxHp, 0.0f, maxHp); break;
    case QZSCMD_CHRSTATUS_MP: Result6(pReg, U(static_cast<int32_t>(s.mp))); break;
    case QZSCMD_CHRSTATUS_MAX_MP: Result6(pReg, U(static_cast<int32_t>(s.maxMp))); break;
    case QZSCMD_CHRSTATUS_MP_RATE: Result6(pReg, FloatBits(CHRSTATUS_GetMPRate(c))); break;
    case QZSCMD_CHRSTATUS_SET_MP: s.mp = NUM_ClampFloat(static_cast<float>(LoadI(b)), 0.0f, s.maxMp); break;
    case QZSCMD_CHRSTATUS_SET_MP_RATE: s.mp = LoadF(b) * s.maxMp; break;
    case QZSCMD_CHRSTATUS_ADD_MP: s.mp = NUM_ClampFloat(s.mp + static_cast<float>(LoadI(b)), 0.0f, s.maxMp); break;
    case QZSCMD_CHRSTATUS_PAY_SPECIAL: {
        // Negated because payment goes through CHRSTATUS_AddMP. A cost of 20 becomes -20, and -30
        // when the factor of 1.5 applies. A row that cannot be read costs 0, and the multiplier is
        // skipped then.
        float amount = -static_cast<float>(SpecialCost(c, LoadI(b)));
        if (CHR_IsPlayer(c) && SKILL_IsOptionSet(19, 1) && amount < -kEps) amount *= 1.5f;
        CHRSTATUS_AddMP(c, amount);
        break;
    }
    case QZSCMD_CHRSTATUS_MP_LEFT: {
        float rate = 1.0f;
        if (CHR_IsPlayer(c) && SKILL_IsOptionSet(18, 1)) rate = SKILL_GetRuneSoulRate(SKILL_GetLevel(SKILL_KIND_OPTION, 18));
        const int32_t cost = static_cast<int32_t>(static_cast<float>(SpecialCost(c, LoadI(b))) * rate);
        // Tells what would remain after paying, without paying. Both parts are whole numbers: 30.7
        // MP, a cost of 20 and a rate of 0.5 give 30 - 10 = 20. A negative answer means the MP do
        // not suffice. It goes to SREG_RESULT alone.
        pReg->r[SREG_RESULT] = U(static_cast<int32_t>(s.mp) - cost);
        break;
    }
    // The gauge is kept on a scale of 0 to 100. GAUGE and SET_GAUGE speak to scripts in shares, so
    // 0.5 stands for 50, but the operand of ADD_GAUGE is on the stored scale: 50 adds half a
    // gauge.
    case QZSCMD_CHRSTATUS_GAUGE: Result6(pReg, FloatBits(s.gauge * 0.01f)); break;
    case QZSCMD_CHRSTATUS_SET_GAUGE: s.gauge = LoadF(b) * 100.0f; break;
    case QZSCMD_CHRSTATUS_ADD_GAUGE: s.gauge = NUM_ClampFloat(s.gauge + LoadF(b), 0.0f, 100.0f); break;
    case QZSCMD_CHRSTATUS_GUARD: Result6(pReg, FloatBits(s.guard)); break;
    // Guard is kept as a share from 0 to 1, so it needs no scaling in either direction.
    case QZSCMD_CHRSTATUS_SET_GUARD: s.guard = NUM_ClampFloat(LoadF(b), 0.0f, 1.0f); break;
    case QZSCMD_CHRSTATUS_ADD_GUARD: s.guard = NUM_ClampFloat(s.guard + LoadF(b), 0.0f, 1.0f); break;
    case QZSCMD_CHRSTATUS_CHARGE_RATE: {
        // The mask keeps the index within four entries by wrapping it: 5 addresses entry 1.
        const uint32_t i = LoadU(b) & 3;
        // An entry whose maximum is practically zero reads as 0, which also avoids the division.
        Result6(pReg, FloatBits(c->chargeMax[i] < kEps ? 0.0f : c->charge[i] / c->chargeMax[i]));
        break;
    }
    case QZSCMD_CHRSTATUS_SET_CHARGE: {
        const uint32_t i = LoadU(b) & 3;
        // Current value and maximum are set together, so a charge starts full: right after this,
        // CHARGE_RATE gives 1 for any value above kEps.
        c->chargeMax[i] = c->charge[i] = LoadF(o1);
        break;
    }
    case QZSCMD_CHRSTATUS_STR: Result6(pReg, U(s.attack)); break;
    case QZSCMD_CHRSTATUS_STR_BOOSTED: Result6(pReg, U(Boosted(c, s.attack, 2, SKILL_GetStrBoostRate))); break;
    case QZSCMD_CHRSTATUS_MGC: Result6(pReg, U(s.magicAttack)); break;
    case QZSCMD_CHRSTATUS_MGC_BOOSTED: Result6(pReg, U(Boosted(c, s.magicAttack, 3, SKILL_GetMgcBoostRate))); break;
    case QZSCMD_CHRSTATUS_DEF: Result6(pReg, U(s.defence)); break;
    case QZSCMD_CHRSTATUS_DEF_BOOSTED: Result6(pReg, U(Boosted(c, s.defence, 4, SKILL_GetPhysDefBoostRate))); break;
    case QZSCMD_CHRSTATUS_MDEF: Result6(pReg, U(s.magicDefence)); break;
    case QZSCMD_CHRSTATUS_MDEF_BOOSTED:
        Result6(pReg, U(Boosted(c, s.magicDefence, 5, SKILL_GetMgcDefBoostRate)));
        break;
    case QZSCMD_CHRSTATUS_PARTNER_DAMAGE: {
        // The three inline words skipped before the null test: raw bits, a float and a signed
        // number.
        const Word* w = next - 3;
        CHR_DamageFromPartner(c, w[0], WordF(w[1]), static_cast<int32_t>(w[2]));
        break;
    }
    case QZSCMD_CHRSTATUS_COUNTER: {
        c->scriptCounter += LoadI(b);
        const int32_t now = c->scriptCounter;
        // The tests are independent, so a jump from 0 to 5 unlocks all three in one call. They
        // compare the new total, not the step: 2 reaches only the first, 3 the second as well.
        // Later calls at a high total request the same unlocks again.
        if (now > 1) ACHIEVEMENT_Unlock(15);
        if (now > 2) ACHIEVEMENT_Unlock(16);
        if (now >= 5) ACHIEVEMENT_Unlock(17);
        break;
    }
    case QZSCMD_CHRSTATUS_ARMOUR: Result6(pReg, FloatBits(s.armour)); break;
    default:
        // Reached by an id within the range that neither switch handles.
        QZSCMD_BAD_SUB();
    }
    return next;
}

// ---- Group 30 ----

unsigned int* QZSCmd_ChrModel(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    // Face animation commands. As elsewhere, a null character is skipped and the script goes on.
    Word* a = nullptr;
    Word* b = nullptr;
    Word* next;
    const uint32_t sub = Sub(pc);
    switch (sub) {
    case QZSCMD_CHRMODEL_FACIAL_PLAY:
    case QZSCMD_CHRMODEL_FACIAL_TIME: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        if (_CHR_T* c = Chr(a)) {
            // The operand is a signed whole number in both cases: PLAY takes it as it is, while
            // TIME converts it by value to a float.
            if (sub == QZSCMD_CHRMODEL_FACIAL_PLAY) CHRFACIAL_Play(c, LoadI(b));
            else CHRFACIAL_SetTime(c, static_cast<float>(LoadI(b)), nullptr, nullptr);
        }
        return next;
    }
    case QZSCMD_CHRMODEL_FACIAL_STEP:
    case QZSCMD_CHRMODEL_FACIAL_CHANGED: {
        next = Opnd(pQzs, pReg, &a, pc);
        _CHR_T* c = Chr(a);
        if (!c) return next;
        if (sub == QZSCMD_CHRMODEL_FACIAL_STEP) CHRFACIAL_Step(c, nullptr, nullptr);
        else Result(pReg, c->action != c->facial.startAction ? 1 : 0);
        return next;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}
