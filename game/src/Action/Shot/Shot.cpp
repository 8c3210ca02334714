/*
 * Runs projectiles from a fixed pool, each record holding its own task, attack block and
 * line-shaped collision primitive. A caller takes a record with SHOT_Req, fills in its rows and
 * roots and calls SHOT_Start; SHOT_ReqFromScript does all of that from offsets in a script image.
 * SHOT_Task then steps the record through its states: Fly moves it and tests stage and characters,
 * End plays the closing effects and fires follow-up shots, and Remove gives the record back. The
 * head and tail matrices tie this together: movement writes them, the attack line refers to them,
 * and contacts pull the head back.
 */
#include "Action/Shot/Shot.h"

#include <cmath>
#include <cstring>

#include "Action/ActionCtrl.h"
#include "Action/AtkCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrResource.h"
#include "Action/ChrDamage.h"
#include "Action/Stage/Stage.h"
#include "Camera/QZLCamera.h"
#include "CommonData/CommonData.h"
#include "Debug/QZLLogger.h"
#include "Effect/Program/EPRGZan.h"
#include "Effect/QZLEffect.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/QZLTexture.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/Resource/QZLResourceManager.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

const float kEps = 0.0001f;
const float kLargest = 3.4028235e38f;
const int kPlatformSlots = 7;

_SHOT_T s_shots[SHOT_NUM];
int32_t s_counter = 0;

float DeltaTime()
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    return action ? action->GetDeltaTime() : 1.0f;
}

D3DXVECTOR3 Pos(const D3DXMATRIX& m)
{
    return D3DXVECTOR3(m._41, m._42, m._43);
}

void SetPos(D3DXMATRIX* m, const D3DXVECTOR3& p)
{
    m->_41 = p.x;
    m->_42 = p.y;
    m->_43 = p.z;
}

D3DXVECTOR3 Forward(const D3DXMATRIX& m)
{
    return D3DXVECTOR3(m._31, m._32, m._33);
}

// Rotation rows of m with the forward (Z) axis along dir and no roll; the position is kept.
void PointAlong(D3DXMATRIX* m, const D3DXVECTOR3& dir)
{
    D3DXVECTOR3 z = dir;
    D3DXVec3Normalize(&z, &z);
    // The helper axis must not be parallel to z, or the cross product shrinks to nothing. For dir
    // (0, 1, 0) the X axis is used, which gives x = (0, 0, 1) and y = (1, 0, 0).
    const D3DXVECTOR3 up = std::fabs(z.y) > 0.9f ? D3DXVECTOR3(1.0f, 0.0f, 0.0f) : D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 x, y;
    D3DXVec3Cross(&x, &up, &z);
    D3DXVec3Normalize(&x, &x);
    D3DXVec3Cross(&y, &z, &x);
    m->_11 = x.x, m->_12 = x.y, m->_13 = x.z;
    m->_21 = y.x, m->_22 = y.y, m->_23 = y.z;
    m->_31 = z.x, m->_32 = z.y, m->_33 = z.z;
}

// head := mtx moved to mtx x head offset.
void PlaceHead(_SHOT_T* s)
{
    const D3DXVECTOR3 offset(s->pMotion->headOffset[0], s->pMotion->headOffset[1], s->pMotion->headOffset[2]);
    D3DXVECTOR3 at;
    D3DXVec3TransformCoord(&at, &offset, &s->mtx);
    s->head = s->mtx;
    SetPos(&s->head, at);
}

// The character in a slot whose address is this word, or null.
_CHR_T* LiveChr(uint32_t word)
{
    if (!word) return nullptr;
    // The word is compared with the addresses of the occupied slots and is not followed itself, so
    // a stale word yields null instead of a read through it. A pooled character counts as absent.
    for (uint32_t i = 0; i < CHR_MAX; ++i) {
        _CHR_T* c = CHR_GetBySlot(i);
        if (c && QZL::AddrOf(c) == word) return (c->statusFlags & CHR_ST_POOLED) ? nullptr : c;
    }
    return nullptr;
}

void Effect(int id, const D3DXVECTOR3& at, const D3DXVECTOR3* dir)
{
    if (id < 0) return;
    if (dir) {
        EFT_ReqCommonDir(id, 0, &at, dir, nullptr, nullptr, nullptr, nullptr, 0);
    } else {
        const D3DXVECTOR3 none(0.0f, 0.0f, 0.0f);
        EFT_ReqCommon(id, 0, &at, &none, nullptr, nullptr, nullptr, nullptr, 0);
    }
}

void Sound(int id, const D3DXVECTOR3& at, float level)
{
    QZL::Sound* sound = id >= 0 ? QZL::Sound::getInstance() : nullptr;
    if (QZL::SoundChannel* ch = sound ? sound->play(id, 0) : nullptr) {
        ch->setPosition(at, nullptr, kLargest, 1.0f);
        COMMONDATA_ApplyStageSoundFX(ch, level);
    }
}

// Plays the third effect and sound pair of the attack row. StageContact calls it for touches
// during flight, End for a shot that the stage has stopped.
void ContactEffect(const _SHOT_T* s)
{
    const D3DXVECTOR3 at(s->contactPoint[0], s->contactPoint[1], s->contactPoint[2]);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    const D3DXVECTOR3 fwd = Forward(s->mtx);
    Effect(s->atk.hitEffect[2], at, (s->pDef->defFlags & SHOT_DEF_FX_FORWARD) ? &fwd : &up);
    Sound(s->atk.hitSe[2], at, 1.0f);
}

// The plain move of one frame.
void MovePlain(_SHOT_T* s, float dt)
{
    const _SHOTMOTION_T* m = s->pMotion;
    const uint32_t flags = s->pDef->defFlags;
    D3DXVECTOR3 p = Pos(s->mtx);
    // Kept for StageContact, which compares this height with the new one to leave out rising
    // shots.
    s->prevPos[0] = p.x;
    s->prevPos[1] = p.y;
    s->prevPos[2] = p.z;
    // The step uses the speed from before this frame's acceleration. The distance is signed, so
    // travelled shrinks while a shot flies backwards.
    p += Forward(s->mtx) * (s->speed * dt);
    s->travelled += s->speed * dt;
    if (!(s->endReason & SHOT_END_SPEED)) {
        const float before = s->speed;
        s->speed += m->accel * dt;
        // Without SHOT_DEF_CROSS_ZERO a shot that slows through zero halts there: speed 0.5 with
        // accel -1 and dt 1 would become -0.5 and is set to 0. The end bit then blocks further
        // acceleration, but Fly does not end the shot for it. A shot that starts at speed 0 has
        // crossed nothing and may still speed up.
        const bool crossed = (before > kEps && s->speed < kEps) || (before < -kEps && s->speed > -kEps);
        if (!(flags & SHOT_DEF_CROSS_ZERO) && crossed) {
            s->speed = 0.0f;
            s->endReason |= SHOT_END_SPEED;
        }
    }
    if (std::fabs(s->vspeed) > kEps) p.y += s->vspeed * dt;
    s->vspeed += m->gravity * dt;
    // Unless the definition keeps depth, the shot is held on the plane z = 0 whatever its forward
    // axis says.
    if (!(flags & SHOT_DEF_KEEP_DEPTH)) p.z = 0.0f;
    if ((flags & SHOT_DEF_ABOVE_ZERO) && p.y < kEps) p.y = 0.0f;
    SetPos(&s->mtx, p);
}

// Drops a target that is gone or down; picks the last live character of the other groups
// within 100 when there is none.
void UpdateTarget(_SHOT_T* s)
{
    _CHR_T* t = s->pTarget;
    // The order of these tests matters: LiveChr first shows that the pointer still names an
    // occupied slot, and only then is the character read. The serial catches another character
    // that now sits at the same address.
    if (t && (LiveChr(QZL::AddrOf(t)) != t || t->serial != s->targetSerial || (t->statusFlags & 0x110))) {
        s->pTarget = nullptr;
    }
    if (s->pTarget) return;
    const D3DXVECTOR3 p = Pos(s->mtx);
    for (int g = 0; g < CHR_GROUP_NUM; ++g) {
        if (g == s->group) continue;
        for (_CHR_T* c = CHR_GetGroupTop(g); c; c = CHR_GetNext(c)) {
            if (c->statusFlags & 0x110) continue;
            const float dx = c->pos[0] - p.x, dy = c->pos[1] - p.y, dz = c->pos[2] - p.z;
            if (std::sqrt(dx * dx + dy * dy + dz * dz) <= 100.0f) {
                s->pTarget = c;
                s->targetSerial = c->serial;
            }
        }
    }
}

// Finds the aim point, taking the target's aim bone or, if that cannot be resolved, its position,
// and rotates the shot matrix part of the way towards it. Fly calls this before MovePlain, so the
// shot already flies along the turned axis in the same frame.
void Turn(_SHOT_T* s)
{
    UpdateTarget(s);
    _CHR_T* t = s->pTarget;
    if (!t) return;
    D3DXVECTOR3 aim(t->pos[0], t->pos[1], t->pos[2]);
    MTXROOT_T bone;
    D3DXMATRIX m;
    if (t->pModel && t->aim.name[0] && MTXROOT_SetBone(&bone, t->pModel.Get(), t->aim.name) &&
        MTXROOT_GetMatrix(&m, &bone)) {
        const D3DXVECTOR3 offset(t->aim.offset[0], t->aim.offset[1], t->aim.offset[2]);
        D3DXVec3TransformCoord(&aim, &offset, &m);
    }
    s->aimPoint[0] = aim.x;
    s->aimPoint[1] = aim.y;
    s->aimPoint[2] = aim.z;
    D3DXVECTOR3 d = aim - Pos(s->mtx);
    const float len = D3DXVec3Length(&d);
    if (!(len > kEps)) return;
    const _SHOTMOTION_T* mo = s->pMotion;
    D3DXVECTOR3 fwd = Forward(s->mtx);
    D3DXVec3Normalize(&fwd, &fwd);
    float cosAngle = D3DXVec3Dot(&fwd, &d) / len;
    // Rounding can push the cosine slightly past 1, where acos has no result.
    cosAngle = cosAngle > 1.0f ? 1.0f : (cosAngle < -1.0f ? -1.0f : cosAngle);
    const float angle = std::acos(cosAngle) * 57.2958f;
    const float age = s->age;
    // Both windows are half open: turnFirst 10 and turnLast 20 allow turning from age 10 up to,
    // but not including, 20. The free window lifts only the angle limit; the turn window must hold
    // as well.
    const bool inTime = age >= static_cast<float>(mo->turnFirst) && age < static_cast<float>(mo->turnLast);
    const bool free = age >= static_cast<float>(mo->freeFirst) && age < static_cast<float>(mo->freeLast);
    if (!inTime || (angle > mo->maxAngle && !free)) return;
    float rate = mo->turnRate;
    // Close to the target the turn sharpens. With turnRate 0.1, nearRange 4 and a distance of 2, r
    // is 0.5 and the rate becomes 0.1 + 0.75 = 0.85. At nearRange itself nothing is added, and the
    // cap of 1 stands for the whole turn in one step.
    if (mo->nearRange > kEps && len <= mo->nearRange) {
        const float r = len / mo->nearRange;
        rate += 1.0f - r * r;
        if (rate > 1.0f) rate = 1.0f;
    }
    D3DXMATRIX toward = s->mtx;
    PointAlong(&toward, d);
    const D3DXMATRIX from = s->mtx;
    MTX_SlerpRotation(&s->mtx, &from, &toward, rate);
}

// Positions the line's segment for this frame.
void PlaceSegment(_SHOT_T* s)
{
    const _SHOTMOTION_T* m = s->pMotion;
    switch (s->pDef->motion) {
    // A flying beam: the tail trails the head by the distance travelled, up to maxLength, so the
    // beam grows out of its starting point. With maxLength 5 and 2 travelled it is 2 long.
    case 2: {
        PlaceHead(s);
        const float back = (m->maxLength < s->travelled) ? m->maxLength : s->travelled;
        s->tail = s->head;
        SetPos(&s->tail, Pos(s->head) - Forward(s->head) * back);
        break;
    }
    // A beam held at its source: both roots are read again on each call, so the tail follows a
    // moving bone, and the head lies travelled units ahead of it. If the start root yields no
    // matrix, startOfs is taken as a world position.
    case 3: {
        D3DXMATRIX dir;
        D3DXMatrixIdentity(&dir);
        MTXROOT_GetMatrix(&dir, &s->dirRoot);
        if (D3DXVec3Length(&s->dirRot) > kEps) MTX_RotateYawPitchRoll(&dir, &dir, &s->dirRot);
        D3DXVECTOR3 start = s->startOfs;
        D3DXMATRIX root;
        if (MTXROOT_GetMatrix(&root, &s->startRoot)) D3DXVec3TransformCoord(&start, &s->startOfs, &root);
        s->tail = dir;
        SetPos(&s->tail, start);
        s->head = s->tail;
        SetPos(&s->head, start + Forward(s->tail) * s->travelled);
        break;
    }
    // The tail takes over the previous head before the head moves, so the line covers the whole
    // step and a fast shot does not jump over a thin body.
    default:
        s->tail = s->head;
        PlaceHead(s);
        break;
    }
}

// The ground: a rectangle at the origin, half size (256, 0.5), normal up.
const _GLCOL_T* Ground()
{
    static _GLCOL_T ground;
    static bool ready = false;
    if (!ready) {
        const D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
        const D3DXVECTOR2 half(256.0f, 0.5f);
        GLCOL_SetRect(&ground, nullptr, &centre, &half, &up);
        ready = true;
    }
    return &ground;
}

void StageContact(_SHOT_T* s, float dt)
{
    const uint32_t flags = s->pDef->defFlags;
    // Only level or falling shots touch the stage, so a shot that rises passes through platforms.
    if (!(flags & SHOT_DEF_CONTACT) || Pos(s->mtx).y > s->prevPos[1]) return;
    const D3DXVECTOR3 tail = Pos(s->tail);
    _GLCOLRES_T best{};
    float bestDist = kLargest;
    bool found = false;
    auto test = [&](const _GLCOL_T* prim) {
        _GLCOLRES_T r;
        if (!GLCOL_Check(&r, &s->prim, prim)) return;
        // Of several surfaces touched, the one whose contact lies nearest the tail wins, since the
        // line meets it first.
        const D3DXVECTOR3 d = r.point - tail;
        const float dist = D3DXVec3Length(&d);
        if (dist < bestDist) {
            bestDist = dist;
            best = r;
            found = true;
        }
    };
    if (flags & SHOT_DEF_PLATFORMS) {
        if (_STAGE_T* stage = STAGE_GetCurrent()) {
            for (int i = 0; i < kPlatformSlots; ++i) test(&stage->obstacle[i].prim);
        }
    }
    test(Ground());
    if (!found) {
        // Once the shot leaves the surface both values start over, so its next touch plays the
        // effect at once.
        s->lastContactFx = -1;
        s->contactTime = 0.0f;
        return;
    }
    const float radius = s->pMotion->radius;
    const bool stop = (flags & SHOT_DEF_STOP) != 0;
    // Pulls the shot back out of the surface in the way its motion stores its position. For motion
    // 3 only the length changes: a contact 10 from the tail with depth 0.5 and radius 0.2 leaves
    // 9.3.
    switch (s->pDef->motion) {
    case 3:
        s->travelled = bestDist - best.depth - radius;
        PlaceSegment(s);
        break;
    case 2: {
        const float back = radius + best.depth;
        SetPos(&s->mtx, Pos(s->mtx) - Forward(s->mtx) * back);
        s->travelled -= back;
        PlaceSegment(s);
        break;
    }
    default:
        // A stopping shot is set on the contact point itself, because End places its effects at
        // the shot matrix.
        if (stop) {
            SetPos(&s->mtx, best.point);
        } else {
            const float back = radius + best.depth;
            SetPos(&s->mtx, Pos(s->mtx) - Forward(s->mtx) * back);
            s->travelled -= back;
        }
        // PlaceSegment would first move the tail up to the head here and lose this frame's sweep,
        // which HitCharacters still has to test.
        PlaceHead(s);
        break;
    }
    s->contactPoint[0] = best.point.x;
    s->contactPoint[1] = best.point.y;
    s->contactPoint[2] = best.point.z;
    // Only the reason is noted here. Fly changes the state after the character test, so bodies
    // touched in this frame are still hit, and End then plays the contact effect.
    if (stop) {
        s->endReason |= SHOT_END_STAGE;
    } else if (!(flags & SHOT_DEF_NO_REPEAT_FX)) {
        const int32_t now = static_cast<int32_t>(s->contactTime);
        // The first touch plays at once and later ones follow every contactEvery units: with 10
        // and dt 1, at times 0, 10 and 20. At 0 or below the effect plays once per unbroken
        // contact.
        if (s->lastContactFx == -1 || (s->contactEvery > 0 && now - s->lastContactFx >= s->contactEvery)) {
            ContactEffect(s);
            s->lastContactFx = now;
        }
    }
    s->contactTime += dt;
}

// Goes through the characters of each group and settles contacts one body at a time. A cut
// shortens the line as it goes, so characters later in the lists are tested against what is left
// of it.
void HitCharacters(_SHOT_T* s)
{
    if (!(s->atk.flags & ATKCTRL_FLAG_ON)) return;
    _CHRSHOTVIEW_T view{s->group, {s->mtx._41, s->mtx._42, s->mtx._43}, &s->mtx};
    const float radius = s->pMotion->radius;
    for (int g = 0; g < CHR_GROUP_NUM; ++g) {
        for (_CHR_T* c = CHR_GetGroupTop(g); c; c = CHR_GetNext(c)) {
            // The serial still identifies the owner after pOwner has been cleared, so a shot does
            // not hit the one who fired it.
            if (c->serial == s->ownerSerial) continue;
            if (!CHR_CanHit(false, s->pOwner, &s->atk, c, &view)) continue;
            const bool moving = std::fabs(s->speed) > kEps || std::fabs(s->vspeed) > kEps;
            // The hit is taken on the line as it reached this frame, before the cut pulls its
            // head back out of the body (a head left at the surface would never touch it).
            const bool canHit = ATKCTRL_CanHit(&s->atk, c);
            // The cut holds a moving shot at the surface of a body instead of letting it pass
            // through. With hitLimit 1 the shot ends at its first hit and needs none.
            const bool cut = !(s->pDef->defFlags & SHOT_DEF_NO_CUT) && s->atk.rehitInterval >= 0.0f &&
                             s->atk.hitLimit != 1 && moving;
            _SHOTBODYHIT_T body;
            SHOT_TestBody(&body, &s->atk, c, canHit, cut);
            if (body.deepest >= 0.0f) {
                // Beam cut: the head pulled back to the deepest body contact.
                const D3DXVECTOR3 before = Pos(s->head);
                const D3DXVECTOR3 head = body.deepestAt - Forward(s->head) * radius;
                SetPos(&s->head, head);
                SetPos(&s->mtx, head);
                const D3DXVECTOR3 moved = before - head;
                // travelled has to agree with the moved head, or PlaceSegment would give the beam
                // its old length again on the next frame. Motion 3 measures it from the tail; the
                // others subtract the distance pulled back.
                if (s->pDef->motion == 3) {
                    const D3DXVECTOR3 len = head - Pos(s->tail);
                    s->travelled = D3DXVec3Length(&len);
                } else {
                    s->travelled -= D3DXVec3Length(&moved);
                }
                // Fly made this call before the head moved; it is repeated because the loop may
                // still have characters to test.
                ATKCTRL_UpdatePos(&s->atk);
            }
            const int n = body.hits;
            if (n == 0) continue;
            // The contact handed on is the mean over the damage primitives touched: contacts at x
            // 1 and x 2 give 1.5. The check above keeps n from being zero.
            const float point[3] = {body.sum[0] / n, body.sum[1] / n, body.sum[2] / n};
            // A shot at rest has no flight direction to hand on, so the vector of the last contact
            // serves instead.
            D3DXVECTOR3 dir = moving ? Forward(s->mtx) : body.lastDir;
            D3DXVec3Normalize(&dir, &dir);
            const float direction[3] = {dir.x, dir.y, dir.z};
            ATKCTRL_AddHit(&s->atk, c);
            CHR_ProcessHit(s->pOwner, &s->atk, c, point, direction, &view);
            CHR_CountHit(s->pOwner ? s->pOwner : c, &s->atk, c);
            if (s->pDef->defFlags & SHOT_DEF_STOP_ON_HIT) s->speed = 0.0f;
            // A hitLimit of 0 or less sets no limit. Once a limit is reached the return spares the
            // characters not yet visited.
            if (s->atk.hitLimit > 0 && s->atk.hitCount >= s->atk.hitLimit) {
                s->endReason |= SHOT_END_CHR;
                s->state = SHOT_ENDING;
                return;
            }
        }
    }
}

// One frame of flight: turn, move, place the line, let the stage shorten it, then test characters.
// That order makes the character test use the line as the stage has left it.
void Fly(_SHOT_T* s)
{
    const uint32_t flags = s->pDef->defFlags;
    // The channel may have moved on to another sound, which the play serial reveals; the pointer
    // is then dropped before anything is asked of it.
    if (s->pSe && (!s->pSe->isActive() || s->pSe->getPlaySerial() != s->seSerial)) s->pSe = nullptr;
    // This stands before the return for stopped time, so the request is repeated on frozen frames
    // too.
    if (s->pSe && (flags & SHOT_DEF_LOOP_SE)) s->pSe->requestStop(10);
    const float dt = DeltaTime();
    if (dt < kEps) return;
    // The age is cut to whole units and must exceed life, so with life 60 the shot ends once its
    // age reaches 61.
    if (static_cast<int32_t>(s->age) > s->life) {
        s->endReason |= SHOT_END_LIFE;
        s->state = SHOT_ENDING;
        return;
    }
    if ((flags & SHOT_DEF_OWNER_ACTION) && s->pOwner && s->pOwner->action != s->ownerAction) {
        s->state = SHOT_ENDING;
        return;
    }
    if (s->pDef->motion == 1) Turn(s);
    MovePlain(s, dt);
    // A held beam with maxLength 0 has no upper length.
    if (s->pDef->motion == 3 && s->pMotion->maxLength > kEps && s->travelled > s->pMotion->maxLength) {
        s->travelled = s->pMotion->maxLength;
    }
    PlaceSegment(s);
    StageContact(s, dt);
    ATKCTRL_Update(&s->atk, dt);
    ATKCTRL_UpdatePos(&s->atk);
    HitCharacters(s);
    if (s->endReason & SHOT_END_STAGE) s->state = SHOT_ENDING;
}

void Spawn(_SHOT_T* s)
{
    const _SHOTSPAWN_T* sp = s->pSpawn;
    // The low three bits of the end reason decide on follow-ups: the spawn record's conditions
    // must share at least one of them with the way this shot ended.
    if (!sp || !s->pChildDef || !(sp->conditions & s->endReason & 0x7)) return;
    const D3DXVECTOR3 at = Pos(s->mtx);
    const D3DXVECTOR3 fwd = Forward(s->mtx);
    if (sp->effect >= 0) Effect(sp->effect, at, &fwd);
    for (int32_t i = 0; i < sp->count; ++i) {
        _SHOT_T* child = SHOT_Req(s->pChildDef, s->pOwner);
        if (!child) break;
        // SHOT_Req took these from pOwner, which may be null by now, so the parent's own copies
        // replace them. The child is given no spawn record, so follow-ups do not fire further
        // ones.
        child->ownerSerial = s->ownerSerial;
        child->group = s->group;
        child->pTarget = s->pTarget;
        child->targetSerial = s->targetSerial;
        child->pMotion = s->pChildMotion;
        child->pAttack = s->pChildAttack;
        D3DXMATRIX m = s->mtx;
        D3DXVECTOR3 dir;
        switch (sp->direction) {
        case 1: PointAlong(&m, D3DXVECTOR3(0.0f, 1.0f, 0.0f)); break;
        case 2: PointAlong(&m, D3DXVECTOR3(0.0f, -1.0f, 0.0f)); break;
        case 3: VEC3_RandomDir(&dir); PointAlong(&m, dir); break;
        default: break;
        }
        MTX_RotateLocal(&m, 2, NUM_RandFloat(-sp->spread, sp->spread));
        D3DXVECTOR3 scatter;
        VEC3_RandomDir(&scatter);
        // Dropping z keeps the scatter in the x-y plane, level with the parent's depth.
        scatter.z = 0.0f;
        SetPos(&m, at + scatter * sp->scatter);
        child->mtx = m;
        // Both roots point at the spawn matrix, kept in the child record.
        child->head = m;
        // SHOT_Start resets mtx before it reads the roots, so they cannot refer to mtx. The head
        // matrix is still intact at that point and is overwritten only after both roots have been
        // read.
        MTXROOT_SetMatrix(&child->dirRoot, &child->head);
        MTXROOT_SetMatrix(&child->startRoot, &child->head);
        child->startOfs = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        child->dirRot = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        SHOT_Start(child);
    }
}

// Waits while time stands still, then runs once, as it moves the shot on to SHOT_REMOVING itself.
// With SHOT_DEF_END_ON_HIT the end effect and sound are kept for shots that finished on a
// character.
void End(_SHOT_T* s)
{
    if (DeltaTime() < kEps) return;
    const _SHOTDEF_T* d = s->pDef;
    const D3DXVECTOR3 at = Pos(s->mtx);
    if (!(d->defFlags & SHOT_DEF_END_ON_HIT) || (s->endReason & SHOT_END_CHR)) {
        const D3DXVECTOR3 fwd = Forward(s->mtx);
        Effect(d->endEffect, at, &fwd);
        Sound(d->endSe, at, 0.75f);
    }
    if (s->endReason & SHOT_END_STAGE) ContactEffect(s);
    Spawn(s);
    s->state = SHOT_REMOVING;
}

void Remove(_SHOT_T* s)
{
    // The channel was positioned through the shot's matrix, and the record is about to become free
    // for another shot, so the tie is cut first. A channel that has since started another sound is
    // left alone.
    if (s->pSe && s->pSe->isActive() && s->pSe->getPlaySerial() == s->seSerial) s->pSe->detachPosition();
    s->pSe = nullptr;
    TSK_Unlink(&s->task);
    s->state = SHOT_FREE;
    QZL::Renderer::ForgetDrawEntries(s);  // its entries kept for a paused group go with it
}

// Effect programs started for a shot hold while frozen and end (trails fade) once it no longer flies.
uint32_t FollowCallback(void* program)
{
    const _EPRG_T* e = static_cast<const _EPRG_T*>(program);
    const _SHOT_T* s = static_cast<const _SHOT_T*>(e->userData.Get());
    uint32_t result = DeltaTime() < kEps ? 0x1 : 0x0;
    // A program in phase 4 or later gets no end bit. Before that, ids 2 and 3 are ended with 0x4
    // and the others with 0x8, which is added to the hold bit if time stands still as well.
    if ((s && s->state == SHOT_FLYING) || e->phase >= 4) return result;
    return result | ((e->id == 2 || e->id == 3) ? 0x4 : 0x8);
}

// The effect gets a reference to the matrix and so follows the shot. The matrix must therefore
// live in the record, as mtx and head do, and not on the caller's stack.
void EffectUnder(_SHOT_T* s, int id, int value, const D3DXMATRIX* m)
{
    if (id < 0) return;
    MTXROOT_T ref;
    MTXROOT_SetMatrix(&ref, m);
    const D3DXVECTOR3 at = Pos(*m), none(0.0f, 0.0f, 0.0f);
    EFT_ReqCommon(id, 0, &at, &none, nullptr, &ref, FollowCallback, s, value);
}

// A trail along the shot matrix: the parameter head's words (flags, blend, texture, delay,
// fade-in, life, fade-out, task marker, draw priority, draw flags, draw count), then the trail's.
void Trail(_SHOT_T* s, uint32_t flags, int32_t fadeOut, int32_t drawPri, uint32_t zbFlags, int32_t segments,
           float headWidth, uint32_t inner, uint32_t outer, const D3DXVECTOR3& offset)
{
    _EPRGZANBBDPARAM_T p{};
    p.head.flags = flags;
    p.head.blend = 1;
    p.head.texId = 0;
    p.head.life = -1;
    p.head.fadeOut = fadeOut;
    p.head.taskPri = 20;
    p.head.drawPri = drawPri;
    p.head.drawFlags = 1;
    p.head.drawCount = 1;
    p.zbFlags = zbFlags;
    p.segments = segments;
    p.subdiv = 1;
    MTXROOT_SetMatrix(&p.root, &s->mtx);
    p.offset = offset;
    p.headWidth = headWidth;
    p.tailWidth = 0.0f;
    p.innerColour = inner;
    p.outerColour = outer;
    // If no trail can be had, the shot flies without one. The callback set here asks the trail to
    // end when the shot leaves SHOT_FLYING.
    if (_EPRGZANBBD_T* trail = EPRGZANBBD_Req(&p)) {
        trail->head.callback = FollowCallback;
        trail->head.userData = s;
    }
}

// Afterimage trail colours of looks 1 and 6 by colour index.
void ShotTrail(_SHOT_T* s)
{
    // Each row holds the inner and the outer colour with alpha in the top byte. The outer alpha is
    // 0 in all four rows, so the trail thins out towards its edge.
    static const uint32_t kColours[4][2] = {
        {0xFFFFE040, 0x00FF4020}, {0xFF40E0FF, 0x002040FF}, {0xFFFFFF40, 0x00FFE020}, {0xFFFFE0FF, 0x00FF20FF}};
    const int32_t i = s->pDef->drawKind;
    const uint32_t* c = kColours[(i >= 0 && i < 4) ? i : 0];
    Trail(s, 1, 15, 128, 70, 16, s->pMotion->radius * 0.5f, c[0], c[1], D3DXVECTOR3(0.0f, 0.0f, 0.0f));
}

// The draw set-up of a shot's look: its texture and the effect programs that follow it.
void SetUpLook(_SHOT_T* s)
{
    const _SHOTDEF_T* d = s->pDef;
    // What drawKind, lookA and lookB mean depends on the look: in look 5 drawKind is an effect id
    // and lookA also the trail's segment count, while in look 7 lookA is the effect id and
    // drawKind the texture. Looks 4 and 5 set no texture, so DrawShot returns early and their
    // effects are all that shows.
    switch (d->look) {
    case 1:
        ShotTrail(s);
        s->pTexture = GLTEX_Find("BaseShot");
        break;
    case 6:
        ShotTrail(s);
        s->pTexture = GLTEX_Find("Sphere2");
        break;
    case 2:
    case 3: s->pTexture = GLTEX_Find("Sphere2"); break;
    case 4: EffectUnder(s, d->drawKind, d->lookA, &s->mtx); break;
    case 5:
        EffectUnder(s, d->drawKind, d->lookA, &s->mtx);
        Trail(s, 1, 10, 128, 262, d->lookA, s->pMotion->radius * 0.5f, d->lookB, d->lookC, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
        break;
    case 7:
        EffectUnder(s, d->lookA, static_cast<int>(d->lookB), &s->head);
        s->pTexture = COMMONDATA_GetTexture(d->drawKind);
        break;
    case 8:
        s->pTexture = GLTEX_Find("Knife");
        Trail(s, 0, 10, 149, 268, d->lookA, 0.08f, d->lookB, d->lookC, D3DXVECTOR3(0.0f, 0.15f, 0.0f));
        break;
    case 9: s->pTexture = GLTEX_Find("Knife"); break;
    default: break;
    }
}

// The member order must match kShotFVF, since the vertices are handed to Direct3D as raw memory.
struct ShotVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
const DWORD kShotFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A quad from a to b, half width w across the view; texture rectangle (u0, v0)-(u1, v1) and
// alphas at the a/b edges on each side.
void Quad(ShotVertex* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& across, float u0, float v0,
          float u1, float v1, uint32_t colourLeft, uint32_t colourRight)
{
    // The u coordinate runs along the quad from a to b and v across it. colourLeft belongs to the
    // side at minus across, which look 7 relies on when it mirrors its second half with a negated
    // vector.
    const D3DXVECTOR3 p[4] = {a - across, a + across, b - across, b + across};
    const float uv[4][2] = {{u0, v0}, {u0, v1}, {u1, v0}, {u1, v1}};
    const uint32_t c[4] = {colourLeft, colourRight, colourLeft, colourRight};
    const int order[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) {
        const int k = order[i];
        out[i] = {p[k].x, p[k].y, p[k].z, c[k], uv[k][0], uv[k][1]};
    }
}

void DrawShot(void* user)
{
    _SHOT_T* s = static_cast<_SHOT_T*>(user);
    if (!s->pTexture || s->state == SHOT_FREE) return;
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    _GLCAM_T* camera = renderer ? renderer->getCamera(0) : nullptr;
    if (!camera) return;
    const D3DXMATRIX* vi = GLCAM_GetViewInverse(camera);
    const D3DXVECTOR3 view(vi->_31, vi->_32, vi->_33);
    const D3DXVECTOR3 fwd = Forward(s->mtx);
    D3DXVECTOR3 across;
    D3DXVec3Cross(&across, &fwd, &view);
    // Seen end on, the flight axis and the view axis are parallel and their cross product
    // vanishes; the camera's right axis then gives the width.
    if (D3DXVec3Length(&across) < kEps) across = D3DXVECTOR3(vi->_11, vi->_12, vi->_13);
    D3DXVec3Normalize(&across, &across);
    const _SHOTDEF_T* d = s->pDef;
    const float r = s->pMotion->radius;
    const uint32_t white = 0xFFFFFFFF;
    ShotVertex v[12];
    int n = 6;
    bool knife = false;
    // The quad follows the look: looks 1 and 6 keep their colour index in drawKind (the
    // texture quarter below) and look 7 its texture id, so drawKind cannot name the quad.
    switch (d->look) {
    case 1:
    case 6: {
        static const float kPulse[6] = {0.9f, 0.95f, 1.0f, 0.95f, 0.9f, 0.85f};
        // The size flickers over six units of age: at radius 0.5 the half size goes from 0.45 up
        // to 0.5 and down to 0.425.
        const float h = r * kPulse[static_cast<int>(s->age) % 6];
        const int q = d->drawKind;  // quarter of the texture: 0-3
        // Index 3 selects the rectangle from (0.5, 0.5) to (1, 1); an index outside 0 to 3 ends up
        // with the same quarter as 0.
        const float u0 = (q == 1 || q == 3) ? 0.5f : 0.0f;
        const float v0 = (q == 2 || q == 3) ? 0.5f : 0.0f;
        const D3DXVECTOR3 up(vi->_21, vi->_22, vi->_23), right(vi->_11, vi->_12, vi->_13);
        const D3DXVECTOR3 c = Pos(s->mtx);
        Quad(v, c - up * h, c + up * h, right * h, u0, v0, u0 + 0.5f, v0 + 0.5f, white, white);
        break;
    }
    case 2:
        Quad(v, Pos(s->tail), Pos(s->head), across * r, 0.5f, 0.0f, 1.0f, 0.5f, white, white);
        break;
    case 3:
        Quad(v, Pos(s->tail), Pos(s->head), across * r, 0.5f, 0.5f, 1.0f, 1.0f, white, white);
        break;
    case 7: {
        const float u = d->uvSpeedU * s->age;
        const float vv = d->uvSpeedV * s->age;
        const D3DXVECTOR3 a = Pos(s->tail), b = Pos(s->head);
        const D3DXVECTOR3 len = b - a;
        // The beam's length doubles as its span in u, so the pattern is not stretched as the beam
        // grows: a beam 8 long covers 8 units of u.
        const float span = D3DXVec3Length(&len);
        // Two halves, each opaque at the beam axis and clear at its own edge; v runs from the
        // one edge over the axis to the other.
        const D3DXVECTOR3 half = across * (r * 0.5f);
        Quad(v, a + half, b + half, half, u, vv + 0.5f, u + span, vv, white, 0x00FFFFFF);
        Quad(v + 6, a - half, b - half, -half, u, vv + 0.5f, u + span, vv + 1.0f, white, 0x00FFFFFF);
        n = 12;
        break;
    }
    case 8:
    case 9: {
        D3DXVECTOR3 axis = fwd;
        D3DXVECTOR3 side = across;
        // Look 9 reads uvSpeedU as a spin speed about the view axis. The side is worked out again
        // from the turned axis, which keeps the blade flat to the screen.
        if (d->look == 9) {
            D3DXMATRIX spin;
            MTX_RotationAxis(&spin, &view, d->uvSpeedU * s->age);
            D3DXVec3TransformNormal(&axis, &fwd, &spin);
            D3DXVec3Cross(&side, &axis, &view);
            D3DXVec3Normalize(&side, &side);
        }
        const D3DXVECTOR3 c = Pos(s->mtx);
        Quad(v, c - axis * 0.1f, c + axis * 0.1f, side * 0.03f, 0.0f, 0.0f, 1.0f, 1.0f, white, white);
        knife = true;
        break;
    }
    default: return;
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    GLDX_GetDevice()->SetTransform(D3DTS_WORLD, &identity);
    GLDX_SetRenderState(D3DRS_ZENABLE, 1);
    // Only the knives write depth. The other looks add their light to the picture, and writing
    // depth would let one glowing quad cut a hole into another.
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, knife ? 1 : 0);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    GLDX_SetRenderState(D3DRS_FOGENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GLDX_SetBlendMode(knife ? GLDX_BLEND_HALF : GLDX_BLEND_ADD);
    GLDX_SetFVF(kShotFVF);
    GLDX_SetTexture(0, s->pTexture->texture);
    GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(n / 3), v, sizeof(ShotVertex));
    GLDX_SetTexture(0, nullptr);
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 1);
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

}  // namespace

// Draw entries hold pointers to the records, so they are dropped before the records are zeroed.
// The tasks inside the records are wiped without being unlinked, so they must be out of the task
// list before this call.
void SHOT_Clear()
{
    for (_SHOT_T& s : s_shots) {
        QZL::Renderer::ForgetDrawEntries(&s);
    }
    memset(s_shots, 0, sizeof(s_shots));
}

_SHOT_T* SHOT_Get(int index)
{
    return index >= 0 && index < SHOT_NUM ? &s_shots[index] : nullptr;
}

// Takes the first free record, zeroes it and links its task, or returns null when all are in use.
// The caller must set pMotion and pAttack and call SHOT_Start before the task's next step, since
// Fly reads the motion row. Without an owner the serial is -1 and the group stays 0.
_SHOT_T* SHOT_Req(const _SHOTDEF_T* def, _CHR_T* owner)
{
    for (_SHOT_T& s : s_shots) {
        if (s.state != SHOT_FREE) continue;
        memset(&s, 0, sizeof(s));
        s.pDef = def;
        s.pOwner = owner;
        s.state = SHOT_FLYING;
        D3DXMatrixIdentity(&s.mtx);
        s.ownerSerial = -1;
        if (owner) {
            s.ownerSerial = owner->serial;
            s.group = owner->group;
            // The owner's script names its target in its first script word.
            if (_CHR_T* t = LiveChr(owner->scriptWork[0])) {
                s.pTarget = t;
                s.targetSerial = t->serial;
            }
            s.ownerAction = owner->action;
        }
        TSK_InsertAfter(TSK_GetMarker(SHOT_TASK_MARKER), &s.task, SHOT_Task);
        return &s;
    }
    QZL::Logger::Print("SHOT_Req: WARNING 空きが無い\n");
    return nullptr;
}

// Turns a filled-in record into a live shot: direction and position come from the two roots, the
// attack block from the attack row, then look and sound are set up. pDef, pMotion and pAttack must
// be set, as they are read without a check.
void SHOT_Start(_SHOT_T* s)
{
    const _SHOTDEF_T* d = s->pDef;
    const _SHOTMOTION_T* m = s->pMotion;
    D3DXMatrixIdentity(&s->mtx);
    // With lifeMax at 0 or below the life is exactly lifeMin; otherwise it is drawn at random from
    // the two bounds.
    s->life = d->lifeMax > 0 ? NUM_RandInt(d->lifeMin, d->lifeMax) : d->lifeMin;
    D3DXMATRIX dir;
    if (MTXROOT_GetMatrix(&dir, &s->dirRoot)) {
        s->mtx = dir;
        if (D3DXVec3Length(&s->dirRot) > kEps) MTX_RotateYawPitchRoll(&s->mtx, &dir, &s->dirRot);
    }
    D3DXVECTOR3 at = s->startOfs;
    D3DXMATRIX root;
    if (MTXROOT_GetMatrix(&root, &s->startRoot)) D3DXVec3TransformCoord(&at, &s->startOfs, &root);
    SetPos(&s->mtx, at);
    s->prevPos[0] = at.x;
    s->prevPos[1] = at.y;
    s->prevPos[2] = at.z;
    s->speed = m->speed;
    s->vspeed = m->vspeed;

    ATKCTRL_InitLine(&s->atk, 1, s_counter, &s->prim, s->prevPos, 1);
    ATKCTRL_Begin(&s->atk, s->ownerAction, 0.0f, 0.0f, -1.0f);
    if (s->pOwner) ATKCTRL_SetOwner(&s->atk, s->pOwner);
    const uint32_t* w = s->pAttack->word;
    _ATKCTRL_T& b = s->atk;
    b.hitLimit = static_cast<int32_t>(w[0]);
    b.rehitInterval = static_cast<float>(static_cast<int32_t>(w[1]));
    s->contactEvery = static_cast<int32_t>(w[2]);
    b.condFlags = w[3];
    b.atkFlags = w[4];
    b.damageLevel = static_cast<int32_t>(w[5]);
    b.groundReaction = static_cast<int32_t>(w[6]);
    b.airReaction = static_cast<int32_t>(w[7]);
    b.jumpFrames = static_cast<int32_t>(w[8]);
    // Words 9 to 12 hold the bit patterns of floats, so they are copied and not converted. Word 1
    // above is a whole number and is converted instead: 30 becomes 30.0.
    memcpy(&b.jumpDistance, &w[9], 4);
    memcpy(&b.jumpHeight, &w[10], 4);
    memcpy(&b.powerRate, &w[11], 4);
    memcpy(&b.guardLoad, &w[12], 4);
    b.hitStopFrames = static_cast<int32_t>(w[13]);
    b.hitEffect[0] = static_cast<int32_t>(w[14]);
    b.hitSe[0] = static_cast<int32_t>(w[15]);
    b.hitEffect[1] = static_cast<int32_t>(w[16]);
    b.hitSe[1] = static_cast<int32_t>(w[17]);
    b.hitEffect[2] = static_cast<int32_t>(w[18]);
    b.hitSe[2] = static_cast<int32_t>(w[19]);
    b.swingSe = -1;
    s->contactTime = 0.0f;
    s->lastContactFx = -1;
    memset(s->contactPoint, 0, sizeof(s->contactPoint));
    PlaceHead(s);
    // The line starts without length; the first flying frame stretches it from this point.
    s->tail = s->head;
    MTXROOT_T tail, head;
    // The primitive is tied to the record's own tail and head matrices through these roots, so
    // moving the line only takes writing s->tail and s->head.
    MTXROOT_SetMatrix(&tail, &s->tail);
    MTXROOT_SetMatrix(&head, &s->head);
    const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
    ATKCTRL_SetPrimLine(&s->atk, &tail, &zero, &head, &zero, m->radius);
    ++s_counter;
    SetUpLook(s);

    if (m->se >= 0) {
        const uint32_t flags = d->defFlags;
        QZL::Sound* sound = QZL::Sound::getInstance();
        const uint32_t play = (flags & SHOT_DEF_LOOP_SE) ? QZL::SoundChannel::PLAY_LOOP : 0;
        if (QZL::SoundChannel* ch = sound ? sound->play(m->se, play) : nullptr) {
            s->pSe = ch;
            s->seSerial = ch->getPlaySerial();
            MTXROOT_T ref;
            MTXROOT_SetMatrix(&ref, &s->mtx);
            ch->setPosition(D3DXVECTOR3(0.0f, 0.0f, 0.0f), &ref, (flags & SHOT_DEF_SE_NEAR) ? 5.0f : kLargest,
                            (flags & SHOT_DEF_DOPPLER) ? 40.0f : 1.0f);
            COMMONDATA_ApplyStageSoundFX(ch, 1.0f);
            if (flags & SHOT_DEF_LOOP_SE) ch->requestStop(10);
        }
    }
}

void SHOT_GetPos(const _SHOT_T* s, float* out)
{
    out[0] = s->mtx._41;
    out[1] = s->mtx._42;
    out[2] = s->mtx._43;
}

// Tests the attack's lines against each damage primitive of one body and gathers what
// HitCharacters needs: contact sum and count for a hit, the deepest contact for a cut. The two
// requests are separate, so a body that may not be hit at the moment can still hold back a beam.
void SHOT_TestBody(_SHOTBODYHIT_T* out, const _ATKCTRL_T* atk, const _CHR_T* body, bool hits, bool cut)
{
    out->hits = 0;
    out->sum[0] = out->sum[1] = out->sum[2] = 0.0f;
    out->lastDir = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    out->deepest = -1.0f;
    out->deepestAt = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    if ((!hits && !cut) || atk->primType == ATKCTRL_PRIM_NONE) return;
    // The block's lines and the body's damage primitives do not move during the test: each
    // is placed in world space once, then every pair is tested in the order of the
    // per-primitive test (damage primitive by damage primitive, the first line that touches).
    _GLCOLWORLD_T lines[CHR_ATK_PRIM_NUM];
    // The count is limited to what the lines array can hold.
    const int32_t count = atk->primCount < CHR_ATK_PRIM_NUM ? atk->primCount : CHR_ATK_PRIM_NUM;
    for (int32_t i = 0; i < count; ++i) GLCOL_ResolveWorld(&lines[i], atk->pPrim.Get() + i);
    for (int j = 0; j < CHR_PRIM_NUM; ++j) {
        _GLCOLWORLD_T target;
        GLCOL_ResolveWorld(&target, &body->dmgPrim[j]);
        if (!target.active) continue;
        _GLCOLRES_T r;
        bool touched = false;
        // The search stops at the first line that touches, so a damage primitive adds at most one
        // contact however many lines cross it.
        for (int32_t i = 0; i < count && !touched; ++i) touched = GLCOL_CheckWorld(&r, &lines[i], &target);
        if (!touched) continue;
        if (hits) {
            out->sum[0] += r.point.x;
            out->sum[1] += r.point.y;
            out->sum[2] += r.point.z;
            out->lastDir = r.vector;
            ++out->hits;
        }
        // deepest starts at -1, so a contact of depth 0 is still recorded, and the caller takes a
        // value of 0 or more to mean that there is something to cut at.
        if (cut && r.depth > out->deepest) {
            out->deepest = r.depth;
            out->deepestAt = r.point;
        }
    }
}

// A null owner selects the shots that belong to nobody.
void SHOT_DrawDebug(const _CHR_T* owner)
{
    for (const _SHOT_T& s : s_shots) {
        if (s.state == SHOT_FREE || s.pOwner != owner) continue;
        const D3DXVECTOR3 at = Pos(s.mtx);
        GLPRIM_Cross(0, 0, &at, 0.3f, 0xFFFFFFFF);
        ATKCTRL_Draw(&s.atk);
    }
}

// Clears the references to one character from the shots in use: target, victim entries and owner.
// The character's own shots go straight to SHOT_REMOVING and so skip End, with no end effect and
// no follow-up shots.
void SHOT_ForgetChr(const _CHR_T* chr)
{
    for (_SHOT_T& s : s_shots) {
        if (s.state == SHOT_FREE) continue;
        if (s.pTarget == chr) s.pTarget = nullptr;
        for (auto& v : s.atk.victim) {
            if (v.Get() == chr) v = nullptr;
        }
        if (s.pOwner == chr) {
            // Removed at its next step, which reads none of its rows.
            s.pOwner = nullptr;
            s.state = SHOT_REMOVING;
        }
    }
}

// The cast needs the task to be the first member of _SHOT_T. Message 0x1 removes the shot without
// its closing effects, 0x40000 with payload 0 lets it go through End, and 0 is the frame step. A
// state set during one step is acted on in the next, so a shot passes through End and Remove on
// separate steps.
int32_t SHOT_Task(TSK_T* task, uint32_t message)
{
    _SHOT_T* s = reinterpret_cast<_SHOT_T*>(task);
    if (message & 0x1) {
        s->state = SHOT_REMOVING;
        TSK_CountReply();
        return 1;
    }
    if (message & 0x40000) {
        if (task->payload[0] != 0) return 0;
        TSK_CountReply();
        // A shot that is already being removed is not set back to ending.
        if (s->state < SHOT_ENDING) s->state = SHOT_ENDING;
        return 1;
    }
    if (message != 0) return 0;
    // The owner may go back to the pool while the shot is in the air. The shot then flies on
    // without it, and ownerSerial and group still say whose it was.
    if (s->pOwner && (s->pOwner->statusFlags & CHR_ST_POOLED)) s->pOwner = nullptr;
    switch (s->state) {
    case SHOT_FLYING: Fly(s); break;
    case SHOT_ENDING: End(s); break;
    // Remove has unlinked the task and freed the record, so nothing further down may touch it.
    case SHOT_REMOVING: Remove(s); return 0;
    default: return 0;
    }
    ++s->frames;
    if (s->life >= 0) s->age += DeltaTime();
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->addDrawList(0, 128, SHOT_TASK_MARKER, 1, DrawShot, s);
    }
    return 0;
}

// ---- Script commands ----

namespace {

// Whether size bytes from addr lie inside the script image that holds the code base (any
// loaded script: a character's own, a shared or a sub-script).
bool InCallerImage(uint32_t base, uint32_t addr, uint32_t size)
{
    const uint8_t* begin = nullptr;
    const uint8_t* end = QZL::IO::Resource::ResourceManager::FindScriptImageEnd(QZL::PtrOf<uint8_t>(base), &begin);
    const uint8_t* at = QZL::PtrOf<uint8_t>(addr);
    // The space left is compared with size instead of forming at + size, which could wrap around.
    // With 16 bytes left a row of 20 is refused, and at < end keeps the difference positive.
    return end && at >= begin && at < end && static_cast<size_t>(end - at) >= size;
}

// The word at a byte offset of a row in the code image.
uint32_t WordAt(uint32_t row, size_t offset)
{
    // The copy through memcpy works at any alignment of the row.
    uint32_t w;
    memcpy(&w, QZL::PtrOf<uint8_t>(row + static_cast<uint32_t>(offset)), sizeof(w));
    return w;
}

}  // namespace

_SHOT_T* SHOT_ReqFromScript(uint32_t base, uint32_t offset, uint32_t ownerWord, const char* bone1, const char* bone2,
                            const D3DXVECTOR3& startOfs, const D3DXVECTOR3& dirRot)
{
    // No owner (word 0) fires a shot of nobody; a word that names no live character fires none.
    _CHR_T* owner = LiveChr(ownerWord);
    if (ownerWord != 0 && !owner) return nullptr;
    auto inside = [&](uint32_t addr, uint32_t size) { return InCallerImage(base, addr, size); };
    // Every row lies inside the calling script's image, or no shot is fired: the definition,
    // its motion and attack rows, and a follow-up's spawn record, definition and rows.
    uint32_t rows[6] = {};
    const uint32_t d = base + offset;
    // A row is checked before a word is read from it, so the checks run from the definition
    // outwards. Offsets count from base and not from the row that holds them: with base 1000,
    // offset 200 and motionOffset 80 the definition is at 1200 and its motion row at 1080.
    bool ok = inside(d, sizeof(_SHOTDEF_T));
    if (ok) {
        rows[0] = base + WordAt(d, offsetof(_SHOTDEF_T, motionOffset));
        rows[1] = base + WordAt(d, offsetof(_SHOTDEF_T, attackOffset));
        ok = inside(rows[0], sizeof(_SHOTMOTION_T)) && inside(rows[1], sizeof(_SHOTATTACK_T));
    }
    // An offset of 0 means no follow-up. Rows 2 to 5 then stay 0 and become null pointers, which
    // Spawn takes as nothing to fire.
    const uint32_t follow = ok ? WordAt(d, offsetof(_SHOTDEF_T, spawnOffset)) : 0;
    if (ok && follow != 0) {
        rows[2] = base + follow;
        ok = inside(rows[2], sizeof(_SHOTSPAWN_T));
        if (ok) {
            rows[3] = base + WordAt(rows[2], offsetof(_SHOTSPAWN_T, childOffset));
            ok = inside(rows[3], sizeof(_SHOTDEF_T));
        }
        if (ok) {
            rows[4] = base + WordAt(rows[3], offsetof(_SHOTDEF_T, motionOffset));
            rows[5] = base + WordAt(rows[3], offsetof(_SHOTDEF_T, attackOffset));
            ok = inside(rows[4], sizeof(_SHOTMOTION_T)) && inside(rows[5], sizeof(_SHOTATTACK_T));
        }
    }
    if (!ok) {
        QZL::Logger::Print("SHOT_Req: WARNING 定義がスクリプトの外 (%u)\n", offset);
        return nullptr;
    }
    _SHOT_T* s = SHOT_Req(QZL::PtrOf<const _SHOTDEF_T>(d), owner);
    if (!s) return nullptr;
    // These must be set after SHOT_Req, which zeroes the record, and before SHOT_Start, which
    // reads the motion and attack rows at once.
    s->pMotion.value = rows[0];
    s->pAttack.value = rows[1];
    s->pSpawn.value = rows[2];
    s->pChildDef.value = rows[3];
    s->pChildMotion.value = rows[4];
    s->pChildAttack.value = rows[5];
    QZL::Model* model = owner ? owner->pModel.Get() : nullptr;
    // An empty bone name, or a shot without an owner or model, leaves the root as SHOT_Req zeroed
    // it.
    if (model && bone1 && bone1[0]) MTXROOT_SetBone(&s->startRoot, model, bone1);
    if (model && bone2 && bone2[0]) MTXROOT_SetBone(&s->dirRoot, model, bone2);
    s->startOfs = startOfs;
    s->dirRot = dirRot;
    SHOT_Start(s);
    return s;
}
