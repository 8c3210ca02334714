/*
 * Runs attack blocks, each of which drives caller-supplied arrays of collision primitives and
 * positions through a timed window. An init call fixes the type and arrays, ATKCTRL_Begin sets the
 * timing, and the SetPrim calls bind primitives. ATKCTRL_Update then turns them on after the delay
 * and ends them when the window or the hit limit runs out. ATKCTRL_CanHit and ATKCTRL_AddHit share
 * the victim slots, one asking and the other recording. Owner and primitives must be set after
 * ATKCTRL_Begin, because its reset drops both.
 */
#include "Action/AtkCtrl.h"

#include <cstring>

#include "CommonData/CommonData.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLMtxRoot.h"
#include "Graphics/QZLPrimitive.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"

namespace {

const float kLargest = 3.4028235e38f;
const float kSmallestNormal = 1.1754944e-38f;

// Relies on the type values being contiguous, with NONE as the last. NONE counts as known, so
// callers that touch primitives handle it separately.
bool KnownType(const _ATKCTRL_T* b)
{
    return b->primType >= ATKCTRL_PRIM_SPHERE && b->primType <= ATKCTRL_PRIM_NONE;
}

// Error line and failed assertion for a block of an unknown primitive type.
void UnknownType(const char* function)
{
    // The error report ends in the fatal path.
    QZL::Logger::Error("%s: ERROR 当たり判定の型が不明\n", function);
}

_GLCOL_T* Prim(const _ATKCTRL_T* b, int32_t i)
{
    return b->pPrim.Get() + i;
}

// Positions are packed as three floats per primitive: primitive 2 starts at float 6. The caller's
// array must hold three times the primitive count.
float* PrimPos(const _ATKCTRL_T* b, int32_t i)
{
    return b->pPrimPos.Get() + i * 3;
}

void Init(_ATKCTRL_T* b, int32_t type, int32_t ownerKind, int32_t ownerId, _GLCOL_T* prims, float* positions,
          int32_t count)
{
    b->ownerKind = ownerKind;
    b->ownerId = ownerId;
    b->primType = type;
    b->pPrim = prims;
    b->pPrimPos = positions;
    b->primCount = count;
    // The type, array and count must be set by now, because the reset ends the primitives through
    // them. The reset also copies the old attack words into prevAtk, which mean nothing in a newly
    // set up block, so they are zeroed afterwards.
    ATKCTRL_Reset(b);
    memset(b->prevAtk, 0, sizeof(b->prevAtk));
}

// World position of one primitive by the block's type; false when it has no place.
bool WorldPos(D3DXVECTOR3* out, const _ATKCTRL_T* b, int32_t i)
{
    // A line is represented by its second end and a box by its first corner. The index is not
    // checked here, so callers must keep it below primCount.
    const _GLCOL_T* p = Prim(b, i);
    switch (b->primType) {
    case ATKCTRL_PRIM_SPHERE: return GLCOL_GetSphereWorldPos(out, p);
    case ATKCTRL_PRIM_LINE: return GLCOL_GetCapsuleWorldPos(nullptr, out, p);
    case ATKCTRL_PRIM_BOX: return GLCOL_GetBoxWorldCorners(out, nullptr, nullptr, p);
    default: return false;
    }
}

// The first primitive whose enabled bit is clear, or null.
_GLCOL_T* FreePrim(const _ATKCTRL_T* b, int32_t* index)
{
    // The enabled bit doubles as the in-use mark, and ATKCTRL_PrimEnd frees every slot by clearing
    // it. The index is written only when a slot is found.
    for (int32_t i = 0; i < b->primCount; ++i) {
        if (!(Prim(b, i)->flags & GLCOL_FLAG_ENABLE)) {
            *index = i;
            return Prim(b, i);
        }
    }
    return nullptr;
}

// Steps 5-6 of binding: wait while the block is off, store the world position.
void FinishBind(_ATKCTRL_T* b, _GLCOL_T* p, int32_t i, uint32_t mark)
{
    p->flags |= mark;
    // A primitive bound during the start delay stays inactive until _ATKCTRL_PrimEnable runs; one
    // bound to a block already on takes part at once.
    if (b->flags & ATKCTRL_FLAG_ON) GLCOL_ActivatePrim(p);
    else GLCOL_DeactivatePrim(p);
    // The origin is stored when the primitive has no world position yet.
    D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
    WorldPos(&at, b, i);
    float* pos = PrimPos(b, i);
    pos[0] = at.x;
    pos[1] = at.y;
    pos[2] = at.z;
}

bool TypeMatches(const _ATKCTRL_T* b, int32_t type, const char* function)
{
    if (b->primType == type) {
        return true;
    }
    QZL::Logger::Error("%s: ERROR 当たり判定の型が不整合 (%d)\n", function, b->primType);
    return false;
}

int VictimIndex(const _ATKCTRL_T* b, const void* victim)
{
    // Victims are told apart by address alone, and a slot value of 0 marks a free slot.
    const uint32_t word = QZL::AddrOf(victim);
    for (int i = 0; i < ATKCTRL_VICTIM_NUM; ++i) {
        if (b->victim[i].value == word) return i;
    }
    return -1;
}

int FreeVictim(const _ATKCTRL_T* b)
{
    for (int i = 0; i < ATKCTRL_VICTIM_NUM; ++i) {
        if (b->victim[i].value == 0) return i;
    }
    return -1;
}

void PlaySwing(_ATKCTRL_T* b)
{
    int id = b->swingSe;
    // Sound 12 varies with the attack's level: level 1 plays 13, level 2 and above play 14, and
    // otherwise 12 stays.
    if (id == 12) {
        const int level = ATKCTRL_Level(b);
        if (level == 1) id = 13;
        else if (level >= 2) id = 14;
    }
    D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
    // Reads primitive 0 without a check; ATKCTRL_Update makes sure that there is one before it
    // calls.
    WorldPos(&at, b, 0);
    QZL::Sound* sound = QZL::Sound::getInstance();
    if (QZL::SoundChannel* ch = sound ? sound->play(id, 0) : nullptr) {
        ch->setPosition(at, nullptr, kLargest, kSmallestNormal);
        COMMONDATA_ApplyStageSoundFX(ch, 1.0f);
    }
}

}  // namespace

void ATKCTRL_InitSphere(_ATKCTRL_T* block, int32_t ownerKind, int32_t ownerId, _GLCOL_T* prims, float* positions,
                        int32_t count)
{
    Init(block, ATKCTRL_PRIM_SPHERE, ownerKind, ownerId, prims, positions, count);
}

void ATKCTRL_InitLine(_ATKCTRL_T* block, int32_t ownerKind, int32_t ownerId, _GLCOL_T* prims, float* positions,
                      int32_t count)
{
    Init(block, ATKCTRL_PRIM_LINE, ownerKind, ownerId, prims, positions, count);
}

void ATKCTRL_InitBox(_ATKCTRL_T* block, int32_t ownerKind, int32_t ownerId, _GLCOL_T* prims, float* positions,
                     int32_t count)
{
    Init(block, ATKCTRL_PRIM_BOX, ownerKind, ownerId, prims, positions, count);
}

void ATKCTRL_SetOwner(_ATKCTRL_T* block, _CHR_T* owner)
{
    // A null owner is ignored, so this cannot clear an owner; ATKCTRL_Reset does that.
    if (owner) block->pOwner = owner;
}

void ATKCTRL_Reset(_ATKCTRL_T* b)
{
    // Saves the previous attack's words, and must come before they are cleared below.
    b->prevAtk[0] = b->condFlags;
    b->prevAtk[1] = b->atkFlags;
    b->prevAtk[2] = b->catchFlags;
    b->prevAtk[3] = static_cast<uint32_t>(b->dirKind);
    // Clears every flag, which also lifts a lock or a suspension.
    b->flags = 0;
    b->startDelay = -1.0f;
    // A window of -1 marks an idle block, which ATKCTRL_Update and ATKCTRL_UpdatePos skip.
    b->window = -1.0f;
    b->subDelay = -1.0f;
    b->subWindow = -1.0f;
    // Negative limits mean no limit, while the negative rehit interval below allows one hit per
    // victim.
    b->hitsPerVictim = -1;
    b->hitLimit = -1;
    b->rehitInterval = -1.0f;
    b->condFlags = 0;
    b->atkFlags = 0;
    b->catchFlags = 0;
    b->damageLevel = 0;
    b->dirKind = 0;
    b->reserved0 = 0;
    b->groundReaction = 0;
    b->airReaction = 0;
    b->powerRate = 1.0f;
    b->chipRate = 0.125f;
    b->guardLoad = 0.2f;
    b->hitStunAdd = 0.0f;
    b->guardStunAdd = 0.0f;
    b->knockTime = 0.0f;
    static const float kKnock[8] = {-0.09f, 0.013f, -0.08f, 0.008f, 0.1f, -0.0098f, 0.12f, 0.0098f};
    memcpy(b->knock, kKnock, sizeof(kKnock));
    b->hitStopFrames = -1;
    b->reserved1[0] = b->reserved1[1] = 0;
    b->jumpFrames = 30;
    b->jumpHold = 0;
    b->jumpDistance = 1.5f;
    b->jumpHeight = 0.2f;
    b->jumpLast = 20.0f;
    b->grabAction = -1;
    b->grabbedAction = -1;
    static const int32_t kEffect[4] = {31, 22, 31, 31};
    static const int32_t kSe[4] = {34, 25, 34, 34};
    memcpy(b->hitEffect, kEffect, sizeof(kEffect));
    memcpy(b->hitSe, kSe, sizeof(kSe));
    b->swingSe = 15;
    b->originOffset[0] = b->originOffset[1] = b->originOffset[2] = 0.0f;
    b->shakeFrames = -1;
    b->shakeAmp = -1.0f;
    b->hitCount = 0;
    b->activeTime = 0.0f;
    b->windowTime = 0.0f;
    memset(b->victim, 0, sizeof(b->victim));
    memset(b->victimHits, 0, sizeof(b->victimHits));
    memset(b->victimTime, 0, sizeof(b->victimTime));
    b->pOwner = nullptr;
    ATKCTRL_PrimEnd(b);
    b->flags &= ~ATKCTRL_FLAG_ON;
}

// Times are turned into frames left from now. With now 0, start 5 and end 8, the delay is 5 and
// the window 5. In steps of one frame, update 5 opens the block and already uses a window frame,
// and update 9 closes it, so it is on from 5 through 8; the 2 added frames provide for that.
void ATKCTRL_Begin(_ATKCTRL_T* b, int32_t attackId, float now, float start, float end)
{
    ATKCTRL_Reset(b);
    b->flags |= ATKCTRL_FLAG_BEGUN;
    b->startDelay = start - now;
    b->attackId = attackId;
    // A negative end leaves the window open: -0.2 is above the idle -1, so updates go on, but
    // below 0, so it is never counted down.
    b->window = end < 0.0f ? -0.2f : end - start + 2.0f;
}

void ATKCTRL_SetPrimSphere(_ATKCTRL_T* b, const MTXROOT_T* root, const D3DXVECTOR3* offset, float radius)
{
    if (!TypeMatches(b, ATKCTRL_PRIM_SPHERE, "ATKCTRL_SetPrimSphere")) return;
    if (!root) {
        QZL::Logger::Print("ATKCTRL_SetPrimSphere: WARNING Matrix is NULL\n");
        return;
    }
    int32_t i;
    // When every slot is taken the request is dropped with a warning, and earlier primitives stay
    // as they are.
    _GLCOL_T* p = FreePrim(b, &i);
    if (!p) {
        QZL::Logger::Print("ATKCTRL_SetPrimSphere: WARNING 判定設定可能数オーバー\n");
        return;
    }
    GLCOL_SetSphere(p, root, offset, radius);
    FinishBind(b, p, i, ATKCTRL_MARK_SPHERE);
}

// Unlike the sphere and box versions, this one accepts null roots.
void ATKCTRL_SetPrimLine(_ATKCTRL_T* b, const MTXROOT_T* root1, const D3DXVECTOR3* offset1, const MTXROOT_T* root2,
                         const D3DXVECTOR3* offset2, float radius)
{
    if (!TypeMatches(b, ATKCTRL_PRIM_LINE, "ATKCTRL_SetPrimLine")) return;
    int32_t i;
    _GLCOL_T* p = FreePrim(b, &i);
    if (!p) {
        QZL::Logger::Print("ATKCTRL_SetPrimLine: WARNING 判定設定可能数オーバー\n");
        return;
    }
    GLCOL_SetLine(p, root1, offset1, root2, offset2, radius);
    FinishBind(b, p, i, ATKCTRL_MARK_LINE);
    // With no first root, a trail line starts where its second end is now. The point comes from
    // the position FinishBind has just stored, so this must follow that call.
    if (!root1 && (b->flags & ATKCTRL_FLAG_TRAIL)) {
        const float* at = PrimPos(b, i);
        p->line.offset1 = D3DXVECTOR3(at[0], at[1], at[2]);
    }
}

void ATKCTRL_SetPrimBox(_ATKCTRL_T* b, const MTXROOT_T* root, const D3DXVECTOR3* cornerA,
                        const D3DXVECTOR3* cornerB, uint32_t extraFlags)
{
    if (!TypeMatches(b, ATKCTRL_PRIM_BOX, "ATKCTRL_SetPrimBox")) return;
    if (!root) {
        QZL::Logger::Print("ATKCTRL_SetPrimBox: WARNING Matrix is NULL\n");
        return;
    }
    int32_t i;
    _GLCOL_T* p = FreePrim(b, &i);
    if (!p) {
        QZL::Logger::Print("ATKCTRL_SetPrimBox: WARNING 判定設定可能数オーバー\n");
        return;
    }
    GLCOL_SetBox(p, root, cornerA, cornerB, extraFlags);
    FinishBind(b, p, i, ATKCTRL_MARK_BOX);
}

// Frees the slots for new bindings but leaves the block's ON flag alone; ATKCTRL_Reset and
// ATKCTRL_Update clear that themselves.
void ATKCTRL_PrimEnd(_ATKCTRL_T* b)
{
    if (!KnownType(b)) {
        UnknownType("ATKCTRL_PrimEnd");
        return;
    }
    if (b->primType == ATKCTRL_PRIM_NONE) return;
    for (int32_t i = 0; i < b->primCount; ++i) {
        Prim(b, i)->flags &= ~GLCOL_FLAG_ENABLE;
    }
}

void _ATKCTRL_PrimEnable(_ATKCTRL_T* b)
{
    // A locked block cannot be turned on again until a reset clears the flag, so a start delay
    // that runs out later has no effect on it.
    if (b->flags & ATKCTRL_FLAG_LOCKED) return;
    if (!KnownType(b)) {
        UnknownType("_ATKCTRL_PrimEnable");
        return;
    }
    // Set before the type test, so a block without primitives still counts as on.
    b->flags |= ATKCTRL_FLAG_ON;
    if (b->primType == ATKCTRL_PRIM_NONE) return;
    for (int32_t i = 0; i < b->primCount; ++i) {
        GLCOL_ActivatePrim(Prim(b, i));
    }
}

void _ATKCTRL_PrimDisable(_ATKCTRL_T* b)
{
    if (!KnownType(b)) {
        UnknownType("_ATKCTRL_PrimDisable");
        return;
    }
    b->flags &= ~ATKCTRL_FLAG_ON;
    if (b->primType == ATKCTRL_PRIM_NONE) return;
    for (int32_t i = 0; i < b->primCount; ++i) {
        GLCOL_DeactivatePrim(Prim(b, i));
    }
}

void ATKCTRL_PrimLockOff(_ATKCTRL_T* b)
{
    _ATKCTRL_PrimDisable(b);
    b->flags |= ATKCTRL_FLAG_LOCKED;
}

void ATKCTRL_Update(_ATKCTRL_T* b, float frames)
{
    if (b->window <= -1.0f || (b->flags & ATKCTRL_FLAG_SUSPEND)) return;
    // Counts independently of the start delay, since this comes before the early return below.
    // With delay 2, window 3 and one frame per update, SUB is set in the second update and cleared
    // in the fourth. The closing value -0.1 keeps it from opening again.
    if (b->subWindow > -1.0f) {
        // The second window's own step ends while its delay still runs.
        bool waiting = false;
        if (b->subDelay >= 0.0f) {
            b->subDelay -= frames;
            waiting = b->subDelay > 0.0f;
        }
        if (!waiting && b->subWindow >= 0.0f) {
            b->flags |= ATKCTRL_FLAG_SUB;
            b->subWindow -= frames;
            if (b->subWindow <= 0.0f) {
                b->subWindow = -0.1f;
                b->flags &= ~ATKCTRL_FLAG_SUB;
            }
        }
    }
    if (b->startDelay >= 0.0f) {
        b->startDelay -= frames;
        // While the delay runs, BEGUN stays set and neither the window nor the victim clocks move.
        if (b->startDelay > 0.0f) return;
        _ATKCTRL_PrimEnable(b);
        // Marks the start as done, so the primitives are enabled and the swing sound is considered
        // once per attack.
        b->startDelay = -1.0f;
        if (b->swingSe >= 0 && b->primCount > 0 && b->primType != ATKCTRL_PRIM_NONE &&
            GLCOL_IsPrimEnabled(Prim(b, 0))) {
            PlaySwing(b);
        }
    }
    b->flags &= ~ATKCTRL_FLAG_BEGUN;
    for (int i = 0; i < ATKCTRL_VICTIM_NUM; ++i) {
        // These clocks measure the time since each victim's last hit and keep running after the
        // window has closed.
        if (b->victim[i].value) b->victimTime[i] += frames;
    }
    b->activeTime += frames;
    if (b->window >= 0.0f) {
        b->window -= frames;
        // A hit limit of 0 or less never closes the window. Open-ended blocks skip this whole test
        // because their window is negative.
        if (b->window <= 0.0f || (b->hitLimit > 0 && b->hitCount >= b->hitLimit)) {
            ATKCTRL_PrimEnd(b);
            // Closed is -0.1 rather than -1, so later updates still run and do not take the block
            // for idle.
            b->window = -0.1f;
            b->flags &= ~ATKCTRL_FLAG_ON;
        }
    }
    // Holds for a counting window and for one closed at -0.1, but not for the open-ended -0.2. RAN
    // and windowTime therefore belong to timed windows.
    if (b->window > -0.1999f) {
        b->flags |= ATKCTRL_FLAG_RAN;
        if (!(b->condFlags & 0x1)) b->windowTime += frames;
    }
}

void ATKCTRL_UpdatePos(_ATKCTRL_T* b)
{
    if (b->window <= -1.0f || (b->flags & ATKCTRL_FLAG_SUSPEND)) return;
    if (!KnownType(b)) {
        UnknownType("ATKCTRL_UpdatePos");
        return;
    }
    for (int32_t i = 0; i < b->primCount; ++i) {
        D3DXVECTOR3 at;
        // A primitive without a world position keeps the one stored before.
        if (WorldPos(&at, b, i)) {
            float* pos = PrimPos(b, i);
            pos[0] = at.x;
            pos[1] = at.y;
            pos[2] = at.z;
        }
    }
}

void ATKCTRL_GetPos(float* out, const _ATKCTRL_T* b, int32_t index)
{
    if (!KnownType(b)) {
        UnknownType("ATKCTRL_GetPos");
        return;
    }
    D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
    // An index out of range gives the origin, whereas an unknown type returns above and leaves the
    // output untouched.
    if (index >= 0 && index < b->primCount) WorldPos(&at, b, index);
    out[0] = at.x;
    out[1] = at.y;
    out[2] = at.z;
}

bool ATKCTRL_CanHit(const _ATKCTRL_T* b, const void* victim)
{
    if (b->flags & ATKCTRL_FLAG_SUSPEND) return false;
    const int i = VictimIndex(b, victim);
    if (i < 0) {
        // A victim that cannot be recorded would be hit every frame.
        return FreeVictim(b) >= 0;
    }
    // Without a rehit interval a recorded victim is never hit again. With interval 10 and
    // hitsPerVictim 3, it can be hit again 10 frames after each hit, until three are counted.
    if (b->rehitInterval < 0.0f) return false;
    if (b->hitsPerVictim > 0 && b->victimHits[i] >= b->hitsPerVictim) return false;
    return b->victimTime[i] >= b->rehitInterval;
}

void ATKCTRL_AddHit(_ATKCTRL_T* b, const void* victim)
{
    // Counts toward the hit limit even when no victim slot is left to record the hit.
    ++b->hitCount;
    int i = VictimIndex(b, victim);
    if (i < 0) i = FreeVictim(b);
    if (i < 0) return;
    b->victim[i].value = QZL::AddrOf(victim);
    // Restarts the interval that ATKCTRL_CanHit compares with rehitInterval.
    b->victimTime[i] = 0.0f;
    ++b->victimHits[i];
}

bool ATKCTRL_TestPrim(_GLCOLRES_T* result, const _ATKCTRL_T* b, const _GLCOL_T* target, uint32_t ignoreMask)
{
    if (b->primType == ATKCTRL_PRIM_NONE) return false;
    for (int32_t i = 0; i < b->primCount; ++i) {
        const _GLCOL_T* p = Prim(b, i);
        // Box blocks ignore the mask and test every primitive.
        if (b->primType != ATKCTRL_PRIM_BOX && (p->flags & ignoreMask)) continue;
        if (GLCOL_Check(result, p, target)) return true;
    }
    return false;
}

bool ATKCTRL_Check(_GLCOLRES_T* result, const _ATKCTRL_T* a, const _ATKCTRL_T* b)
{
    if (a->flags & ATKCTRL_FLAG_SUSPEND) return false;
    // Box against box is not supported: it logs a warning and counts as no contact.
    if (a->primType == ATKCTRL_PRIM_BOX && b->primType == ATKCTRL_PRIM_BOX) {
        QZL::Logger::Print("ATKCTRL_Check: WARNING 箱vs箱は非対応\n");
        return false;
    }
    if (a->primType == ATKCTRL_PRIM_NONE || b->primType == ATKCTRL_PRIM_NONE) return false;
    for (int32_t i = 0; i < a->primCount; ++i) {
        for (int32_t j = 0; j < b->primCount; ++j) {
            // The first touching pair ends the search, so the result describes that pair and not
            // the deepest or nearest one.
            if (GLCOL_Check(result, Prim(a, i), Prim(b, j))) return true;
        }
    }
    return false;
}

namespace {

// Steps 1-3 of the clash rules; -1 when they do not decide.
int ClashByFlags(uint32_t a, uint32_t b)
{
    // The order of the tests is the priority: 0x100 on either side beats 0x200, and 0x400 is
    // compared before 0x4. A bit that both sides carry decides nothing, so a = 0x404 against b =
    // 0x400 falls through to 0x4 and gives A.
    if ((a | b) & 0x100) return ATKCTRL_CLASH_BOTH;
    if ((a | b) & 0x200) return ATKCTRL_CLASH_NONE;
    if ((a & 0x400) && !(b & 0x400)) return ATKCTRL_CLASH_A;
    if ((b & 0x400) && !(a & 0x400)) return ATKCTRL_CLASH_B;
    if ((a & 0x4) && !(b & 0x4)) return ATKCTRL_CLASH_A;
    if ((b & 0x4) && !(a & 0x4)) return ATKCTRL_CLASH_B;
    return -1;
}

}  // namespace

int ATKCTRL_SousaiCheck(const _ATKCTRL_T* a, const _ATKCTRL_T* b)
{
    const int r = ClashByFlags(a->atkFlags, b->atkFlags);
    return r >= 0 ? r : ATKCTRL_CLASH_BOTH;
}

// Damage levels matter only when the flags do not decide: level 3 against 1 gives A, and equal
// levels give BOTH. ATKCTRL_SousaiCheck answers BOTH in all undecided cases.
int ATKCTRL_SousaiCheckPowLevel(const _ATKCTRL_T* a, const _ATKCTRL_T* b)
{
    const int r = ClashByFlags(a->atkFlags, b->atkFlags);
    if (r >= 0) return r;
    if (a->damageLevel == b->damageLevel) return ATKCTRL_CLASH_BOTH;
    return a->damageLevel > b->damageLevel ? ATKCTRL_CLASH_A : ATKCTRL_CLASH_B;
}

void ATKCTRL_Draw(const _ATKCTRL_T* b)
{
    if (b->primType == ATKCTRL_PRIM_NONE || !KnownType(b)) return;
    for (int32_t i = 0; i < b->primCount; ++i) {
        GLCOL_Draw(Prim(b, i));
    }
    // For a block that is on or waiting to start, a line joins primitive 0's present place to its
    // stored position, showing how far the two have drifted apart.
    if ((b->flags & (ATKCTRL_FLAG_ON | ATKCTRL_FLAG_BEGUN)) && b->primCount > 0) {
        D3DXVECTOR3 at;
        if (WorldPos(&at, b, 0)) {
            const float* s = PrimPos(b, 0);
            const D3DXVECTOR3 stored(s[0], s[1], s[2]);
            GLPRIM_Line(0, 0, &at, &stored, 0xFFFF00FF, 0xFFFF00FF);
        }
    }
}

uint32_t GLCOL_GetPrimFlags(const _GLCOL_T* prim)
{
    // A kind outside sphere to box reports no flags at all, whatever its flag word holds.
    return prim->kind >= GLCOL_TYPE_SPHERE && prim->kind <= GLCOL_TYPE_BOX ? prim->flags : 0;
}
