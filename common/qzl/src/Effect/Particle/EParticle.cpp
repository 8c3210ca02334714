// Particle emitters: requests, the per-frame task, spawning and the particle steps.
#include "Effect/Particle/EParticle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Core/QZLMemory.h"
#include "Debug/QZLLogger.h"
#include "Effect/QZLEffectUtil.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

using QZL::Memory::AREA_TYPE_SYS;
using QZL::Memory::Allocater;

// Fixed pool of emitters. A slot is taken while its state has EPAREMIT_USED. Its vertex buffer
// belongs to the slot, not to the request, and stays through reuse until EPAR_Finalize.
_EPAREMIT_T s_emitters[EPAR_EMITTER_NUM];
// Ends of the doubly linked list of emitters in use. Both are null when the list is empty.
_EPAREMIT_T* s_newest = nullptr;
_EPAREMIT_T* s_oldest = nullptr;
// One index buffer serves all emitters, since the quad pattern is the same for each.
IDirect3DIndexBuffer9* s_indexBuffer = nullptr;
TSK_T s_task;
bool s_initialized = false;
// The three counters are cleared by EPAR_Task and added up again while the emitters are stepped.
int s_emitterCount = 0;
int s_particleCount = 0;
int s_primCount = 0;
bool s_emitterDraw = false;

bool Longer(const D3DXVECTOR3& v)
{
    return VEC3_Length(&v) > 0.0001f;
}

// Each component is drawn on its own, so the results fill a box between lo and hi.
void RandVec(D3DXVECTOR3* out, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi)
{
    out->x = NUM_RandFloat(lo.x, hi.x);
    out->y = NUM_RandFloat(lo.y, hi.y);
    out->z = NUM_RandFloat(lo.z, hi.z);
}

// At least 0.0001 in magnitude, keeping the sign.
float AwayFromZero(float v)
{
    if (std::fabs(v) >= 0.0001f) {
        return v;
    }
    return v < 0.0f ? -0.0001f : 0.0001f;
}

// Builds the emitter's matrix from its root, angles and position. The root, pos and angles fields
// must be set before the call. Without a root matrix, pos is used as it stands; with one, pos is
// an offset that passes through the combined matrix, so the emitter's own angles swing the offset
// as well.
void BuildBase(_EPAREMIT_T* e)
{
    D3DXMATRIX m;
    const bool referenced = MTXROOT_GetMatrix(&m, &e->root);
    if (!referenced) {
        MTX_Identity(&m);
    }
    if (Longer(e->angles)) {
        D3DXMATRIX r;
        MTX_RotationYawPitchRoll(&r, &e->angles);
        D3DXMATRIX turned;
        MTX_Multiply(&turned, &r, &m);
        m = turned;
    }
    D3DXVECTOR3 position = e->pos;
    if (referenced) {
        VEC3_Transform(&position, &m, &e->pos);
    }
    *MTX_Position(&m) = position;
    e->base = m;
}

// Adds at the newest end. During the walk in EPAR_Task, which goes from newest to oldest, an
// emitter added by a callback is therefore not reached until the next frame.
void LinkNewest(_EPAREMIT_T* e)
{
    e->older = s_newest;
    e->newer = nullptr;
    if (s_newest) {
        s_newest->newer = e;
    } else {
        s_oldest = e;
    }
    s_newest = e;
}

void Unlink(_EPAREMIT_T* e)
{
    // A missing neighbour means e was at that end of the list, so the end pointer moves instead.
    // For the sole emitter both ends become null.
    if (e->newer) {
        e->newer->older = e->older;
    } else {
        s_newest = e->older;
    }
    if (e->older) {
        e->older->newer = e->newer;
    } else {
        s_oldest = e->newer;
    }
    e->newer = nullptr;
    e->older = nullptr;
}

// Starts a particle in a free slot: draws its random values from the parameters, places it by
// shape, then picks its direction. Position must come first, because the inward and outward
// directions are measured from it.
void Spawn(_EPAREMIT_T* e, _EPARTICLE_T* p)
{
    const _EPARPARAM_T* b = e->param;
    // The trail arrays are allocated once per slot in EPAREMIT_Req. The memset would lose these
    // pointers, so they are saved and put back.
    D3DXVECTOR3* trailPos = p->trailPos;
    D3DXVECTOR3* trailDir = p->trailDir;
    memset(p, 0, sizeof(*p));
    p->trailPos = trailPos;
    p->trailDir = trailDir;
    p->fadeIn = NUM_RandInt(b->fadeInMin, b->fadeInMax);
    p->life = NUM_RandInt(b->lifeMin, b->lifeMax);
    p->fadeOut = NUM_RandInt(b->fadeOutMin, b->fadeOutMax);
    p->speedStart = NUM_RandFloat(b->speedStartMin, b->speedStartMax);
    p->speedEnd = NUM_RandFloat(b->speedEndMin, b->speedEndMax);
    p->ySpeedStart = NUM_RandFloat(b->ySpeedMin, b->ySpeedMax);
    p->widthStart = NUM_RandFloat(b->widthStartMin, b->widthStartMax);
    p->widthMid = NUM_RandFloat(b->widthMidMin, b->widthMidMax);
    p->widthEnd = NUM_RandFloat(b->widthEndMin, b->widthEndMax);
    p->heightStart = NUM_RandFloat(b->heightStartMin, b->heightStartMax);
    p->heightMid = NUM_RandFloat(b->heightMidMin, b->heightMidMax);
    p->heightEnd = NUM_RandFloat(b->heightEndMin, b->heightEndMax);
    p->colourStart = NUM_ArgbLerp(b->colourStartA, b->colourStartB, NUM_RandFloat(0.0f, 1.0f));
    p->colourMid = NUM_ArgbLerp(b->colourMidA, b->colourMidB, NUM_RandFloat(0.0f, 1.0f));
    p->colourEnd = NUM_ArgbLerp(b->colourEndA, b->colourEndB, NUM_RandFloat(0.0f, 1.0f));
    RandVec(&p->rotStart, b->rotStartMin, b->rotStartMax);
    RandVec(&p->rotEnd, b->rotEndMin, b->rotEndMax);
    // With this flag the end rotation is relative to the start: a start of 30 and an end value of
    // 90 finish at 120.
    if (b->parFlags & EPAR_FLAG_PROTREL) {
        p->rotEnd += p->rotStart;
    }
    p->colourEase = b->colourEase;
    p->speedEase = b->speedEase;
    p->widthEase = b->widthEase;
    p->heightEase = b->heightEase;
    p->rotEase = b->rotEase;
    p->gravity = b->gravity;

    p->ySpeed = p->ySpeedStart;
    p->width = p->widthStart;
    p->height = p->heightStart;
    // Summed wide: the three come from the file.
    p->total = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(p->fadeIn) + p->life + p->fadeOut, INT32_MIN,
                                                    INT32_MAX));
    p->colour = p->colourStart;
    p->alpha = 1.0f;
    // In random mode the cell is chosen here once; StepParticle changes it only in the loop and
    // once modes.
    p->cell = b->animMode == EPAR_ANIM_RANDOM ? NUM_RandInt(b->patternStart, b->patternEnd) : b->patternStart;

    const D3DXMATRIX& m = e->work;
    const D3DXVECTOR3 r = *MTX_Position(&m);
    const D3DXVECTOR3& ax = *MTX_AxisX(&m);
    const D3DXVECTOR3& ay = *MTX_AxisY(&m);
    const D3DXVECTOR3& az = *MTX_AxisZ(&m);
    // Places the particle at the full extent of the shape instead of somewhere within it.
    const bool outside = (b->parFlags & EPAR_FLAG_OUTSIDE) != 0;
    switch (b->shape) {
    case EPAR_SHAPE_LINE: {
        // Kept off the exact centre, because a direction between two equal points would be
        // undefined. The lower limit of 0.0001 in the shapes below has the same purpose.
        const float v = AwayFromZero(outside ? b->shapeA : NUM_RandFloat(-b->shapeA, b->shapeA));
        p->pos = r + ax * v;
        break;
    }
    case EPAR_SHAPE_CIRCLE: {
        float angle;
        if (b->shapeFlags & 0x1) {
            angle = NUM_RandFloat(b->shapeB, b->shapeC);
        } else {
            // The angle lives in the emitter, so successive particles go round the circle. It
            // starts at shapeB and is advanced before use: with shapeB 0 and shapeD 30 the
            // particles sit at 30, 60, 90.
            e->angle += b->shapeD;
            angle = e->angle;
        }
        const float s = NUM_Sin(angle);
        const float c = NUM_Cos(angle);
        // Lengthens one axis into an ellipse: 0 keeps the circle, 1 doubles that axis.
        const float stretch = b->shapeE + 1.0f;
        D3DXVECTOR3 local;
        // The flags choose the plane: 0x2 for XZ, 0x4 for YZ, neither for XY. When both are set,
        // 0x2 wins.
        if (b->shapeFlags & 0x2) {
            VEC3_Set(&local, s, 0.0f, c * stretch);
        } else if (b->shapeFlags & 0x4) {
            VEC3_Set(&local, 0.0f, s, c * stretch);
        } else {
            VEC3_Set(&local, s * stretch, c, 0.0f);
        }
        D3DXVECTOR3 turned;
        VEC3_TransformNormal(&turned, &m, &local);
        const float radius = outside ? b->shapeA : NUM_RandFloat(0.0001f, b->shapeA);
        p->pos = r + turned * radius;
        break;
    }
    case EPAR_SHAPE_SPHERE: {
        const float radius = outside ? b->shapeA : NUM_RandFloat(0.0001f, b->shapeA);
        D3DXVECTOR3 dir;
        VEC3_RandomDir(&dir);
        p->pos = r + dir * radius;
        break;
    }
    case EPAR_SHAPE_CAPSULE: {
        // The particle lies along the X axis up to shapeA + shapeB either way, and off that axis
        // by up to shapeB. With 3 and 1 the reach is 4. The outside flag fixes only the distance
        // from the axis.
        const float reach = b->shapeA + b->shapeB;
        const float v = AwayFromZero(NUM_RandFloat(-reach, reach));
        const float theta = NUM_RandFloat(0.0f, 360.0f);
        const float w = outside ? b->shapeB : NUM_RandFloat(0.0001f, b->shapeB);
        p->pos = r + ax * v + ay * (NUM_Sin(theta) * w) + az * (NUM_Cos(theta) * w);
        break;
    }
    case EPAR_SHAPE_CONE: {
        float elevation;
        float azimuth;
        if (b->shapeFlags & 0x1) {
            elevation = NUM_RandFloat(b->shapeA, b->shapeB);
            azimuth = NUM_RandFloat(b->shapeC, b->shapeD);
        } else {
            elevation = b->shapeB;
            e->angle += b->shapeE;
            azimuth = e->angle;
        }
        D3DXVECTOR3 dir;
        VEC3_FromAngles(&dir, 0, elevation, azimuth);
        // A tiny offset keeps the particle practically at the tip while still giving the outward
        // direction something to measure, so particles fan out along the cone.
        const D3DXVECTOR3 local = dir * 0.01f;
        VEC3_Transform(&p->pos, &m, &local);
        break;
    }
    default:
        p->pos = r;
        break;
    }
    // A point has no offset from the centre to take a direction from, so outward and inward fall
    // back to fixed axes.
    const bool point = b->shape == EPAR_SHAPE_POINT;
    switch (b->direction) {
    case EPAR_DIR_Y:
        p->spawnDir = ay;
        break;
    case EPAR_DIR_X:
        p->spawnDir = ax;
        break;
    case EPAR_DIR_RANDOM:
        VEC3_RandomDir(&p->spawnDir);
        break;
    case EPAR_DIR_OUTWARD:
        if (point) {
            p->spawnDir = az;
        } else {
            VEC3_DirectionTo(&p->spawnDir, &r, &p->pos);
        }
        break;
    case EPAR_DIR_INWARD:
        if (point) {
            p->spawnDir = -ax;
        } else {
            VEC3_DirectionTo(&p->spawnDir, &p->pos, &r);
        }
        break;
    default:
        p->spawnDir = az;
        break;
    }
    p->motionDir = p->spawnDir;
    // Every trail point starts at the spawn position; otherwise the trail would stretch back to
    // where the slot's previous particle was.
    for (int i = 0; i < e->trail; ++i) {
        p->trailPos[i] = p->pos;
        p->trailDir[i] = p->spawnDir;
    }
    p->rot = p->rotStart;
    p->flags = EPARTICLE_ALIVE;
    // Only a rotation that changes is eased each frame. A fixed one is just marked as rotated, and
    // one near zero gets neither flag.
    if (!VEC3_Equal(&p->rotStart, &p->rotEnd)) {
        p->flags |= EPARTICLE_ROTATED | EPARTICLE_ROTANIM;
    } else if (Longer(p->rotStart)) {
        p->flags |= EPARTICLE_ROTATED;
    }
    e->state |= EPAREMIT_EMITTED;
}

uint32_t Lerp(uint32_t a, uint32_t b, float t)
{
    return NUM_ArgbLerp(a, b, t);
}

// Advances one particle. All curves are evaluated at the age before the step; the age moves on
// near the end, and the particle dies once its whole part reaches total.
void StepParticle(_EPAREMIT_T* e, _EPARTICLE_T* p, float step)
{
    const _EPARPARAM_T* b = e->param;
    const float t = p->age;
    const float total = static_cast<float>(p->total);
    // Shifted from the far end, so each point is copied before it is overwritten. Index 0 then
    // takes the position from before this frame's move.
    for (int i = e->trail - 1; i >= 1; --i) {
        p->trailPos[i] = p->trailPos[i - 1];
        p->trailDir[i] = p->trailDir[i - 1];
    }
    if (e->trail > 0) {
        p->trailPos[0] = p->pos;
        p->trailDir[0] = p->motionDir;
    }
    const float speed = p->speedStart - (p->speedStart - p->speedEnd) * NUM_Ease(0.0f, 1.0f, t, total, p->speedEase);
    // The easing runs from 0 to 2 so that one value covers two stretches: start to mid below 1,
    // mid to end above. With widths 1, 3, 2 a k of 0.5 gives 2 and 1.5 gives 2.5.
    float k = NUM_Ease(0.0f, 2.0f, t, total, p->widthEase);
    p->width = k < 1.0f ? p->widthStart - (p->widthStart - p->widthMid) * k
                        : p->widthMid - (p->widthMid - p->widthEnd) * (k - 1.0f);
    if (b->parFlags & EPAR_FLAG_SQUARE) {
        p->height = p->width;
    } else {
        k = NUM_Ease(0.0f, 2.0f, t, total, p->heightEase);
        p->height = k < 1.0f ? p->heightStart - (p->heightStart - p->heightMid) * k
                             : p->heightMid - (p->heightMid - p->heightEnd) * (k - 1.0f);
    }
    // colourEase has two uses: the cycle length when looping or repeating, otherwise the easing
    // type. A value of 0 or less takes the eased branch even with the flags set, which also keeps
    // it from being a divisor.
    const float period = static_cast<float>(p->colourEase);
    if ((b->parFlags & EPAR_FLAG_COLLOOP) && p->colourEase > 0) {
        // One cycle has four quarters: start, mid, end, mid, start. With a period of 40, age 25
        // gives 2.5, halfway from end back to mid.
        const float f = std::fmod((t / period) * 4.0f, 4.0f);
        if (f < 1.0f) {
            p->colour = Lerp(p->colourStart, p->colourMid, f);
        } else if (f < 2.0f) {
            p->colour = Lerp(p->colourMid, p->colourEnd, f - 1.0f);
        } else if (f < 3.0f) {
            p->colour = Lerp(p->colourEnd, p->colourMid, f - 2.0f);
        } else {
            p->colour = Lerp(p->colourMid, p->colourStart, f - 3.0f);
        }
    } else if ((b->parFlags & EPAR_FLAG_COLREPEAT) && p->colourEase > 0) {
        // Unlike the loop above, this runs start, mid, end and then jumps back to start. With a
        // period of 40, age 40 gives 0 again.
        const float f = std::fmod((t / period) * 2.0f, 2.0f);
        p->colour = f < 1.0f ? Lerp(p->colourStart, p->colourMid, f) : Lerp(p->colourMid, p->colourEnd, f - 1.0f);
    } else {
        const float f = NUM_Ease(0.0f, 2.0f, t, total, p->colourEase);
        p->colour = f < 1.0f ? Lerp(p->colourStart, p->colourMid, f) : Lerp(p->colourMid, p->colourEnd, f - 1.0f);
    }
    const D3DXVECTOR3 old = p->pos;
    p->pos += p->spawnDir * (step * speed);
    if (p->flags & EPARTICLE_ROTANIM) {
        VEC3_Ease(&p->rot, &p->rotStart, &p->rotEnd, t, total, p->rotEase);
    }
    // Vertical speed acts in addition to the spawn direction. It is applied before gravity changes
    // it: speed 2 and gravity -0.5 at step 1 rise by 2, then 1.5, then 1. The motion direction is
    // taken from the actual move, hence the saved old position.
    if (std::fabs(p->ySpeed) >= 0.0001f || std::fabs(p->gravity) >= 0.0001f) {
        p->pos.y += step * p->ySpeed;
        p->ySpeed += step * p->gravity;
        VEC3_DirectionTo(&p->motionDir, &old, &p->pos);
    }
    // Bounces at height 0, and only while the vertical speed points down. Half the speed is kept,
    // so -4 becomes 2.
    if ((b->parFlags & EPAR_FLAG_BOUND) && p->ySpeed < -0.0001f && p->pos.y < -0.0001f) {
        p->pos.y = 0.0001f;
        p->spawnDir.y = -p->spawnDir.y;
        p->ySpeed *= -0.5f;
    }
    if (b->animMode == EPAR_ANIM_LOOP || b->animMode == EPAR_ANIM_ONCE) {
        // An interval below 1 steps every frame instead of dividing by zero.
        const int interval = b->patternInterval < 1 ? 1 : b->patternInterval;
        const int whole = static_cast<int>(t);
        // True in the step that carries the age past a whole number, so fractional steps advance
        // the cell once per whole frame. At step 0.5 an age of 4 does not count, but 4.5 does. The
        // small addend absorbs rounding.
        if (whole < static_cast<int>(t + step + 0.0001f) && whole % interval == 0) {
            if (b->animMode == EPAR_ANIM_LOOP) {
                p->cell = NUM_StepWrap(p->cell, 1, b->patternStart, b->patternEnd);
            } else {
                p->cell = NUM_ClampInt(p->cell + 1, b->patternStart, b->patternEnd);
            }
        }
    }
    const float fi = static_cast<float>(p->fadeIn);
    const float life = static_cast<float>(p->life);
    const float fo = static_cast<float>(p->fadeOut);
    // Opacity rises, holds, then falls. With fadeIn 10, life 20 and fadeOut 10, ages 5, 15 and 35
    // give 0.5, 1 and 0.5. A fadeOut below 1 drops straight to 0 and is never divided by; with a
    // negative life the fall starts right after the fade-in.
    if (t < fi) {
        p->alpha = p->fadeIn <= 0 ? 1.0f : t / fi;
    } else if (t < fi + life) {
        p->alpha = 1.0f;
    } else if (p->fadeOut < 1) {
        p->alpha = 0.0f;
    } else if (p->life < 0) {
        p->alpha = 1.0f - (t - fi) / fo;
    } else {
        p->alpha = 1.0f - (t - fi - life) / fo;
    }
    p->age = t + step;
    if (static_cast<int>(p->age) >= p->total) {
        p->flags &= ~EPARTICLE_ALIVE;
        return;
    }
    // Only particles with a visible area are counted as quads. Each takes one quad plus one per
    // trail point, so a trail of 4 makes 5.
    if (std::fabs(p->width) >= 0.0001f && std::fabs(p->height) >= 0.0001f) {
        e->quads += 1;
        e->trailQuads += 1 + e->trail;
        s_particleCount += 1;
        s_primCount += 1 + e->trail;
    }
}

// One frame of one emitter; false when it was freed.
bool StepEmitter(_EPAREMIT_T* e, float step)
{
    const _EPARPARAM_T* b = e->param;
    e->state &= ~EPAREMIT_EMITTED;
    bool hold = false;
    if (e->callback) {
        _EPRG_T head;
        memset(&head, 0, sizeof(head));
        head.param.flags = e->reqFlags;
        head.userData = e->userData;
        head.value = e->value;
        const uint32_t result = e->callback(&head);
        // Stopping ends only the emission; particles already alive play out before the emitter is
        // freed.
        if (result & (EPRG_RESULT_FADEOUT | EPRG_RESULT_END)) {
            e->state |= EPAREMIT_STOPPING;
        }
        // A held frame skips movement, emission and ageing. The quad count of the last step
        // remains, so the particles are still drawn where they were.
        hold = (result & EPRG_RESULT_HOLD) != 0;
    }
    if (!hold) {
        if (MTXROOT_IsValid(&e->root)) {
            D3DXMATRIX probe;
            // Tested first because BuildBase falls back to the identity when the root gives no
            // matrix, which would make the emitter jump. This way the last base stays.
            if (MTXROOT_GetMatrix(&probe, &e->root)) {
                BuildBase(e);
                e->work = e->base;
            }
        }
        if (e->state & EPAREMIT_MOVING) {
            // Clamped so that the speed stays at its end value once emitSpeedTime has passed.
            const float s = NUM_ClampFloat(
                NUM_Ease(0.0f, 1.0f, e->age, static_cast<float>(b->emitSpeedTime), b->emitSpeedEase), 0.0f, 1.0f);
            const float speed = e->speedStart - (e->speedStart - e->speedEnd) * s;
            *MTX_Position(&e->work) += *MTX_AxisZ(&e->work) * (speed * step);
        }
        if (b->parFlags & EPAR_FLAG_FACE) {
            D3DXMATRIX view;
            EFT_GetViewInverse(&view);
            MTX_CopyRotation(&e->work, &view);
            // The camera's rotation goes into the base as well, so the rotation step below turns
            // relative to it.
            e->base = e->work;
        }
        if (e->state & EPAREMIT_ROTATING) {
            const float time = static_cast<float>(b->emitRotTime);
            const float t = NUM_ClampFloat(e->age, 0.0f, time);
            D3DXVECTOR3 angles;
            VEC3_Ease(&angles, &e->rotStart, &e->rotEnd, t, time, b->emitRotEase);
            if (Longer(angles)) {
                D3DXMATRIX r;
                MTX_RotationYawPitchRoll(&r, &angles);
                D3DXMATRIX turned;
                // The eased angles are absolute, so they are applied to the base and not to the
                // already turned work matrix, where they would add up frame after frame. Only the
                // rotation is copied back, leaving the position alone.
                MTX_Multiply(&turned, &r, &e->base);
                MTX_CopyRotation(&e->work, &turned);
            }
        }
        if (!(e->state & EPAREMIT_STOPPING)) {
            int c = static_cast<int>(e->age);
            // At most one emission per whole frame, even when the step is a fraction. lastEmit
            // starts at -1, so an emission is possible at age 0; the small tolerance absorbs
            // rounding.
            bool emit = c >= b->delay && e->age >= e->lastEmit + 1.0f - 0.0001f;
            if (emit) {
                // A life of 0 means a single burst: the next permitted emission is pushed far
                // beyond the emitter's end.
                if (b->life == 0) {
                    e->lastEmit = e->age + 10000.0f;
                } else {
                    // Frames since the delay, formed wide (both come from the file).
                    const int64_t since = static_cast<int64_t>(c) - b->delay;
                    // An interval below 1 emits every frame instead of dividing by zero.
                    const int interval = b->interval < 1 ? 1 : b->interval;
                    // The end is inclusive: delay 3, life 10 and interval 5 emit at ages 3, 8 and
                    // 13. A negative life emits without end.
                    if ((b->life >= 0 && since > b->life) || since % interval != 0) {
                        emit = false;
                    } else {
                        e->lastEmit = e->age;
                    }
                }
            }
            if (emit) {
                // More than the emitter's particles could never find a free slot.
                const int emits = NUM_ClampInt(b->emitCount, 0, e->particleCount);
                for (int n = 0; n < emits; ++n) {
                    // Takes the first free slot. When all are alive, nothing is spawned and no
                    // running particle is replaced.
                    for (int i = 0; i < e->particleCount; ++i) {
                        if (!(e->particles[i].flags & EPARTICLE_ALIVE)) {
                            Spawn(e, &e->particles[i]);
                            break;
                        }
                    }
                }
            }
        }
        e->quads = 0;
        e->trailQuads = 0;
        // Runs after the emission, so a new particle gets its first step in the frame it was
        // spawned.
        for (int i = 0; i < e->particleCount; ++i) {
            if (e->particles[i].flags & EPARTICLE_ALIVE) {
                StepParticle(e, &e->particles[i], step);
            }
        }
        e->age += step;
        e->updates += 1;
    }
    // Age past the delay formed wide, as above (the delay comes from the file).
    const bool finished = (b->life >= 0 && b->life < static_cast<int64_t>(e->age) - b->delay) ||
                          (e->state & EPAREMIT_STOPPING);
    // Waits until the last step counted no quads, so an emitter does not vanish while its
    // particles are still visible.
    if (finished && e->quads == 0) {
        EPAR_FreeEmitter(e);
        return false;
    }
    ++s_emitterCount;
    if (e->quads > 0) {
        QZL::Renderer* renderer = QZL::Renderer::getInstance();
        if (renderer) {
            // The renderer receives the emitter's address for later drawing, which is why
            // EPAR_FreeEmitter has its draw entries removed.
            renderer->addDrawList(0, b->drawPri, s_task.group, static_cast<uint32_t>(b->drawFlags), EPAR_Draw, e);
        }
    }
    return true;
}

}  // namespace

void EPAR_Initialize(int marker)
{
    // A repeated call must do nothing: clearing the pool again would lose the vertex buffers and
    // the memory of running emitters.
    if (s_initialized) {
        return;
    }
    s_initialized = true;
    memset(s_emitters, 0, sizeof(s_emitters));
    s_newest = nullptr;
    s_oldest = nullptr;
    s_emitterCount = 0;
    s_particleCount = 0;
    s_primCount = 0;
    IDirect3DDevice9* device = GLDX_GetDevice();
    // Without a device the pool and the task are still set up, with the buffers left null.
    if (device) {
        for (_EPAREMIT_T& e : s_emitters) {
            device->CreateVertexBuffer(EPAR_VERTEX_BUFFER_SIZE, D3DUSAGE_WRITEONLY, EFT_FVF_CT, D3DPOOL_MANAGED,
                                       &e.vertexBuffer, nullptr);
        }
        if (device->CreateIndexBuffer(EPAR_INDEX_BUFFER_SIZE, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                      &s_indexBuffer, nullptr) == D3D_OK) {
            void* bytes = nullptr;
            if (s_indexBuffer->Lock(0, 0, &bytes, 0) == D3D_OK) {
                uint16_t* index = static_cast<uint16_t*>(bytes);
                for (int k = 0; k < EPAR_QUAD_MAX; ++k) {
                    const uint16_t base = static_cast<uint16_t>(k * 4);
                    // Two triangles share each quad's four vertices. Quad 1 gets 4, 5, 6 and 4, 6,
                    // 7.
                    index[k * 6 + 0] = base;
                    index[k * 6 + 1] = static_cast<uint16_t>(base + 1);
                    index[k * 6 + 2] = static_cast<uint16_t>(base + 2);
                    index[k * 6 + 3] = base;
                    index[k * 6 + 4] = static_cast<uint16_t>(base + 2);
                    index[k * 6 + 5] = static_cast<uint16_t>(base + 3);
                }
                s_indexBuffer->Unlock();
            }
        }
    }
    memset(&s_task, 0, sizeof(s_task));
    TSK_T* node = TSK_GetMarker(marker);
    // If no marker is found the task is not inserted, and the emitters are then not stepped by it.
    if (node) {
        TSK_InsertAfter(node, &s_task, EPAR_Task);
    }
}

void EPAR_Finalize()
{
    if (!s_initialized) {
        return;
    }
    // Frees the emitters first, so that their draw entries are gone before the buffers are
    // released.
    EPAR_FreeAll();
    for (_EPAREMIT_T& e : s_emitters) {
        if (e.vertexBuffer) {
            e.vertexBuffer->Release();
            e.vertexBuffer = nullptr;
        }
    }
    if (s_indexBuffer) {
        s_indexBuffer->Release();
        s_indexBuffer = nullptr;
    }
    TSK_Unlink(&s_task);
    s_initialized = false;
}

// Takes a free slot and sets up an emitter, or returns null when the pool is full. Position,
// angles and root are copied, but param is kept as a pointer and read every frame, so it must
// outlive the emitter.
_EPAREMIT_T* EPAREMIT_Req(const _EPARPARAM_T* param, const D3DXVECTOR3* pos, const D3DXVECTOR3* angles,
                          MTXROOT_T* root, EPRG_CALLBACK callback, void* userData)
{
    _EPAREMIT_T* e = nullptr;
    for (_EPAREMIT_T& candidate : s_emitters) {
        if (!(candidate.state & EPAREMIT_USED)) {
            e = &candidate;
            break;
        }
    }
    if (!e) {
        QZL::Logger::Warning("EPAREMIT_Req: 空きが無い");
        return nullptr;
    }
    // Belongs to the slot, so it is carried over the memset.
    IDirect3DVertexBuffer9* buffer = e->vertexBuffer;
    memset(e, 0, sizeof(*e));
    e->vertexBuffer = buffer;
    e->param = param;
    e->callback = callback;
    e->userData = userData;
    e->lastEmit = -1.0f;
    e->state = EPAREMIT_USED;
    e->angle = param->shape == EPAR_SHAPE_CIRCLE ? param->shapeB : 0.0f;
    MTX_Identity(&e->base);
    MTX_Identity(&e->work);
    e->speedStart = NUM_RandFloat(param->emitSpeedStartMin, param->emitSpeedStartMax);
    e->speedEnd = NUM_RandFloat(param->emitSpeedEndMin, param->emitSpeedEndMax);
    RandVec(&e->rotStart, param->emitRotStartMin, param->emitRotStartMax);
    RandVec(&e->rotEnd, param->emitRotEndMin, param->emitRotEndMax);
    if (param->parFlags & EPAR_FLAG_EROTREL) {
        e->rotEnd += e->rotStart;
    }
    // Decided once here, so that StepEmitter can skip the movement and rotation work for emitters
    // that have none.
    if (std::fabs(e->speedStart) > 0.0001f || std::fabs(e->speedEnd) > 0.0001f) {
        e->state |= EPAREMIT_MOVING;
    }
    if (Longer(e->rotStart) || Longer(e->rotEnd)) {
        e->state |= EPAREMIT_ROTATING;
    }
    // Counts from a file are held to what an emitter can use: it draws at most 512 quads, one
    // per particle and one per trail point, so the particles keep their number and the trail
    // is shortened until particles x (1 + trail) fits (the memory of one emitter stays small).
    e->particleCount = NUM_ClampInt(param->maxParticles, 0, EPAR_PARTICLE_MAX);
    e->trail = NUM_ClampInt(param->trail, 0, EPAR_TRAIL_MAX);
    if (e->particleCount > 0) {
        // With room for 512 quads, 100 particles allow 512 / 100 - 1 = 4 trail points, using 500
        // quads.
        e->trail = std::min(e->trail, EPAR_QUAD_MAX / e->particleCount - 1);
    }
    if (e->particleCount > 0) {
        const size_t bytes = sizeof(_EPARTICLE_T) * static_cast<size_t>(e->particleCount);
        e->particles = static_cast<_EPARTICLE_T*>(Allocater::Malloc(bytes, AREA_TYPE_SYS));
        // Zero means not alive and no trail arrays, which is what the search for a free slot and
        // EPAR_FreeEmitter rely on.
        memset(e->particles, 0, bytes);
        if (e->trail > 0) {
            const size_t trailBytes = sizeof(D3DXVECTOR3) * static_cast<size_t>(e->trail);
            for (int i = 0; i < e->particleCount; ++i) {
                e->particles[i].trailPos = static_cast<D3DXVECTOR3*>(Allocater::Malloc(trailBytes, AREA_TYPE_SYS));
                e->particles[i].trailDir = static_cast<D3DXVECTOR3*>(Allocater::Malloc(trailBytes, AREA_TYPE_SYS));
            }
        }
    }
    if (root) {
        MTXROOT_Copy(&e->root, root);
    }
    if (pos) {
        e->pos = *pos;
    } else {
        VEC3_Zero(&e->pos);
    }
    if (angles) {
        e->angles = *angles;
    } else {
        VEC3_Zero(&e->angles);
    }
    BuildBase(e);
    e->work = e->base;
    LinkNewest(e);
    return e;
}

// Does nothing for null or for a slot that is not in use. Afterwards the slot can be handed out
// again, so pointers to the emitter must be dropped.
void EPAR_FreeEmitter(_EPAREMIT_T* e)
{
    if (!e || !(e->state & EPAREMIT_USED)) {
        return;
    }
    // An entry kept for a paused group must not draw the particles once freed.
    QZL::Renderer::ForgetDrawEntries(e);
    if (e->particles) {
        // The trail arrays go first, since their addresses are stored in the particles.
        for (int i = 0; i < e->particleCount; ++i) {
            if (e->particles[i].trailPos) {
                Allocater::Free(e->particles[i].trailPos, AREA_TYPE_SYS);
            }
            if (e->particles[i].trailDir) {
                Allocater::Free(e->particles[i].trailDir, AREA_TYPE_SYS);
            }
        }
        Allocater::Free(e->particles, AREA_TYPE_SYS);
        e->particles = nullptr;
    }
    Unlink(e);
    e->state &= ~EPAREMIT_USED;
}

void EPAR_FreeAll()
{
    // Ends because each call unlinks the head and moves s_newest on. This needs every listed
    // emitter to be marked as used.
    while (s_newest) {
        EPAR_FreeEmitter(s_newest);
    }
}

// Message 0 is the normal frame. Bit 0x1 frees all emitters; bit 0x100 does so only when the first
// payload value is 0. The result is 1 after such a release, otherwise 0.
int32_t EPAR_Task(TSK_T* task, uint32_t message)
{
    if (message != 0) {
        if (message & 0x1) {
            EPAR_FreeAll();
            TSK_CountReply();
            return 1;
        }
        if (message & 0x100) {
            TSK_CountReply();
            if (task->payload[0] == 0) {
                EPAR_FreeAll();
                return 1;
            }
        }
        return 0;
    }
    s_emitterCount = 0;
    s_particleCount = 0;
    s_primCount = 0;
    const float step = EFT_GetFrameStep();
    for (_EPAREMIT_T* e = s_newest; e;) {
        // Read before the step, because StepEmitter may free e, and unlinking clears its links.
        _EPAREMIT_T* older = e->older;
        StepEmitter(e, step);
        e = older;
    }
    return 0;
}

int EPAR_GetEmitterCount()
{
    return s_emitterCount;
}

// Counts the particles with a visible size in the latest run of the task, not all that are alive.
int EPAR_GetParticleCount()
{
    return s_particleCount;
}

int EPAR_GetPrimCount()
{
    return s_primCount;
}

void EPAR_SetEmitterDraw(bool on)
{
    s_emitterDraw = on;
}

bool EPAR_GetEmitterDraw()
{
    return s_emitterDraw;
}

// Returns the pool slot whether or not it is in use, so check its state first. An index out of
// range gives null.
_EPAREMIT_T* EPAR_GetEmitter(int index)
{
    return index >= 0 && index < EPAR_EMITTER_NUM ? &s_emitters[index] : nullptr;
}

// Null before EPAR_Initialize, after EPAR_Finalize, or when there was no device.
IDirect3DIndexBuffer9* EPAR_GetIndexBuffer()
{
    return s_indexBuffer;
}
