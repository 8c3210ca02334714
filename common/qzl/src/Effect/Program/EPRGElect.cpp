// Electric discharge.
#include "Effect/Program/EPRGElect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Debug/QZLLogger.h"
#include "Effect/QZLEffectUtil.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

// Runs lightning effects from a fixed pool: each effect starts bolts in timed bursts, and each
// bolt grows along a kinked path, fades and dies by its own clock. A request copies the parameters
// into a slot and links the task. When stepping, the task rebuilds the frame, emits if a burst is
// due, then updates the bolts, so a new bolt has its points before drawing. Drawing is queued by
// the task and happens later, reading the points, alpha and scroll the update left in the slot.
// Once enough bolts have been started, the effect waits in its fade-out phase until the last one
// is gone.
_EPRGELECT_T s_pool[EPRGELECT_POOL_NUM];

bool BoltAlive(const _EPRGELECTBOLT_T& bolt)
{
    return bolt.state != EPRGELECT_BOLT_FREE && bolt.state != EPRGELECT_BOLT_DEAD;
}

// Builds the matrix that takes bolt-local points to the world. With a root, the own rotation is
// applied first and the root's matrix after it, and the offset goes through both; without a root
// the offset is used unrotated as the position.
void BuildFrame(_EPRGELECT_T* prog)
{
    D3DXMATRIX& m = prog->frame;
    const bool rotated = VEC3_Length(&prog->rot) > 0.0001f;
    D3DXMATRIX r;
    if (rotated) {
        MTX_RotationYawPitchRoll(&r, &prog->rot);
    } else {
        MTX_Identity(&r);
    }
    D3DXMATRIX w;
    if (MTXROOT_GetMatrix(&w, &prog->root)) {
        if (rotated) {
            MTX_Multiply(&m, &r, &w);
        } else {
            m = w;
        }
        // The transformed offset is held in a local because the transform still reads the
        // translation of m that is then overwritten.
        D3DXVECTOR3 position;
        VEC3_Transform(&position, &m, &prog->offset);
        *MTX_Position(&m) = position;
    } else {
        m = r;
        *MTX_Position(&m) = prog->offset;
    }
}

}  // namespace

_EPRGELECT_T* EPRGELECT_Req(const _EPRGELECTPARAM_T* param, const D3DXVECTOR3* pos, const D3DXVECTOR3* rot,
                            MTXROOT_T* root)
{
    _EPRGELECT_T* prog = reinterpret_cast<_EPRGELECT_T*>(EPRG_FindFree(s_pool, EPRGELECT_POOL_NUM, sizeof(_EPRGELECT_T)));
    if (!prog) {
        QZL::Logger::Print("EPRGELECT_Req: WARNING 空きが無い\n");
        return nullptr;
    }
    // The slot may hold an earlier effect, so everything is wiped before the head is filled; the
    // clock, the emitted count and the bolts rely on starting from zero.
    memset(prog, 0, sizeof(*prog));
    MTX_Identity(&prog->frame);
    EPRG_InitHead(&prog->head, &param->head, EFT_ID_ELECT);
    prog->flags = param->flags;
    // A root given by the caller replaces the one in the parameters, whereas pos and rot are added
    // to the parameters' own offset and rotation.
    MTXROOT_Copy(&prog->root, root ? root : &param->root);
    prog->offset = param->offset;
    if (pos) {
        prog->offset += *pos;
    }
    prog->rot = param->rot;
    if (rot) {
        prog->rot += *rot;
    }
    prog->radius = param->radius;
    prog->emitAngle = param->emitAngle;
    prog->length = param->length;
    prog->bendInterval = param->bendInterval;
    prog->bendAngle = param->bendAngle;
    prog->tipWidthMin = param->tipWidthMin;
    prog->tipWidthMax = param->tipWidthMax;
    prog->endWidthMin = param->endWidthMin;
    prog->endWidthMax = param->endWidthMax;
    prog->tipColour = param->tipColour;
    prog->endColour = param->endColour;
    prog->speedU = param->speedU;
    prog->speedV = param->speedV;
    prog->rateU = param->rateU;
    prog->rateV = param->rateV;
    prog->total = param->total;
    prog->perEmission = param->perEmission;
    // Both bounds are raised to at least 1, because the task takes a remainder by the interval
    // drawn from them and a zero would divide by zero.
    prog->intervalMin = param->intervalMin < 1 ? 1 : param->intervalMin;
    prog->intervalMax = param->intervalMax < 1 ? 1 : param->intervalMax;
    prog->fadeInMin = param->fadeInMin;
    prog->fadeInMax = param->fadeInMax;
    prog->lifeMin = param->lifeMin;
    prog->lifeMax = param->lifeMax;
    prog->fadeOutMin = param->fadeOutMin;
    prog->fadeOutMax = param->fadeOutMax;
    prog->interval = NUM_RandInt(prog->intervalMin, prog->intervalMax);
    return EPRG_Link(&prog->head, EPRGELECT_Task) ? prog : nullptr;
}

// Starts one burst of up to perEmission bolts, then draws the interval for the next one. A bolt
// that finds no free slot is skipped and not counted in emitted, so total counts only bolts really
// started.
void EPRGELECT_Emit(_EPRGELECT_T* prog)
{
    for (int n = 0; n < prog->perEmission; ++n) {
        _EPRGELECTBOLT_T* bolt = nullptr;
        for (_EPRGELECTBOLT_T& candidate : prog->bolts) {
            if (candidate.state == EPRGELECT_BOLT_FREE) {
                bolt = &candidate;
                break;
            }
        }
        if (!bolt) {
            continue;
        }
        memset(bolt, 0, sizeof(*bolt));
        bolt->state = EPRGELECT_BOLT_FADEIN;
        bolt->fadeIn = NUM_RandInt(prog->fadeInMin, prog->fadeInMax);
        bolt->life = NUM_RandInt(prog->lifeMin, prog->lifeMax);
        bolt->fadeOut = NUM_RandInt(prog->fadeOutMin, prog->fadeOutMax);
        // Added in 64 bits so that large phase lengths cannot overflow, then clamped back. Phases
        // of 5, 20 and 10 give 35, the time over which the bolt grows to full length.
        bolt->sum = static_cast<int32_t>(std::clamp<int64_t>(
            static_cast<int64_t>(bolt->fadeIn) + bolt->life + bolt->fadeOut, INT32_MIN, INT32_MAX));
        const float a = NUM_RandFloat(-prog->emitAngle, prog->emitAngle);
        const float b = NUM_RandFloat(-prog->emitAngle, prog->emitAngle);
        VEC3_FromAngles(&bolt->dir[0], 1, a, b);
        const float phi = NUM_RandFloat(0.0f, 360.0f);
        // The root lies on a circle of the given radius in the local XZ plane: phi 90 gives
        // (radius, 0, 0).
        VEC3_Set(&bolt->start, NUM_Sin(phi) * prog->radius, 0.0f, NUM_Cos(phi) * prog->radius);
        bolt->tipWidth = NUM_RandFloat(prog->tipWidthMin, prog->tipWidthMax);
        bolt->endWidth = NUM_RandFloat(prog->endWidthMin, prog->endWidthMax);
        bolt->alpha = 0.0f;
        prog->emitted += 1;
    }
    prog->interval = NUM_RandInt(prog->intervalMin, prog->intervalMax);
}

// Advances one bolt by a frame step: rebuilds its points from root to tip, moves its clocks, then
// picks its state and alpha. It needs prog->frame to be current, so BuildFrame must run earlier in
// the same step.
void EPRGELECT_UpdateBolt(_EPRGELECT_T* prog, _EPRGELECTBOLT_T* bolt)
{
    if (bolt->state == EPRGELECT_BOLT_FREE) {
        return;
    }
    const float step = EFT_GetFrameStep();
    const D3DXMATRIX& m = prog->frame;
    bolt->length = NUM_Ease(0.0f, prog->length, bolt->age, static_cast<float>(bolt->sum), NUM_EASE_OUT8);
    // The last point is the root and point 0 the tip, so the loop below walks backwards, each
    // point being placed from the one after it.
    VEC3_Transform(&bolt->point[EPRGELECT_POINT_NUM - 1], &m, &bolt->start);
    const float h = bolt->length / static_cast<float>(EPRGELECT_POINT_NUM);
    // A bend interval of 0 (or less) has no bends: one straight segment.
    const float bend = prog->bendInterval;
    const bool bends = bend > 0.0f;
    float d = 0.0f;
    int j = 0;
    D3DXVECTOR3 dir = bolt->dir[0];
    for (int k = EPRGELECT_POINT_NUM - 2; k >= 0; --k) {
        D3DXVECTOR3 move;
        const D3DXVECTOR3 scaled = dir * h;
        VEC3_TransformNormal(&move, &m, &scaled);
        // The direction is local and turned by the frame, but the bend offset is added as it is,
        // in world axes. It is added at every point until the next bend, so a drifting bend
        // carries the rest of the bolt with it.
        bolt->point[k] = bolt->point[k + 1] + move + bolt->bend[j];
        const float next = d + h;
        // Whole bend intervals counted in floats: a tiny interval gives counts past any int.
        if (bends && std::trunc(next / bend) - std::trunc(d / bend) >= 1.0f && j <= 14) {
            // Reached when this segment crosses a multiple of the bend interval. With an interval
            // of 2 and segments of 1.5, the step from 0 to 1.5 crosses none, while 1.5 to 3
            // crosses 2 and bends. One segment makes at most one bend, and j stops at 15.
            j += 1;
            // A zero direction means this bend has not been made yet. It is chosen once, relative
            // to the previous direction, and kept, so the growing bolt holds its shape between
            // frames instead of being random again each time.
            if (VEC3_Length(&bolt->dir[j]) < 0.0001f) {
                D3DXMATRIX basis;
                MTX_FromDirection(&basis, 1, &bolt->dir[j - 1], true);
                D3DXVECTOR3 turn;
                VEC3_FromAngles(&turn, 1, NUM_RandFloat(-prog->bendAngle, prog->bendAngle),
                                NUM_RandFloat(-prog->bendAngle, prog->bendAngle));
                D3DXVECTOR3 turned;
                VEC3_TransformNormal(&turned, &basis, &turn);
                VEC3_Normalize(&bolt->dir[j], &turned);
                // Bends made later in the bolt's life drift more slowly: the limit is 0.002 at age
                // 0 and 0.001 at half of sum. A zero sum counts as fully aged and gives no drift,
                // which avoids the division.
                const float q = 0.002f * (1.0f - (bolt->sum != 0 ? bolt->age / static_cast<float>(bolt->sum) : 1.0f));
                VEC3_Set(&bolt->drift[j], NUM_RandFloat(-q, q), NUM_RandFloat(-q, q), NUM_RandFloat(-q, q));
            } else {
                bolt->bend[j] += bolt->drift[j] * step;
            }
            dir = bolt->dir[j];
        }
        d = next;
    }
    bolt->scrollU = EFT_WrapScroll(bolt->scrollU + step * prog->speedU);
    bolt->scrollV = EFT_WrapScroll(bolt->scrollV + step * prog->speedV);
    bolt->age += step;
    // A negative life means holding without end, so the phase clock stands still there while age
    // and scrolling go on.
    if (!(bolt->state == EPRGELECT_BOLT_HOLD && bolt->life < 0)) {
        bolt->phaseTime += step;
    }
    const float t = bolt->phaseTime;
    const int fi = bolt->fadeIn;
    const int life = bolt->life;
    const int fo = bolt->fadeOut;
    // Fade-out is the default and only earlier states are tested again, so a fading bolt cannot go
    // back. With phases of 5, 20 and 10, time 4 is fade-in, 5 to below 25 is hold, 25 to below 35
    // is fade-out, and 35 is dead.
    int state = EPRGELECT_BOLT_FADEOUT;
    if (bolt->state < EPRGELECT_BOLT_FADEOUT) {
        if (t < static_cast<float>(fi)) {
            state = EPRGELECT_BOLT_FADEIN;
        } else if (life < 0 || t < static_cast<float>(fi + life)) {
            state = EPRGELECT_BOLT_HOLD;
        }
    }
    if (state == EPRGELECT_BOLT_FADEOUT) {
        const float end = static_cast<float>(life < 0 ? fi + fo : fi + life + fo);
        if (t >= end) {
            state = EPRGELECT_BOLT_DEAD;
        }
    }
    bolt->state = state;
    switch (state) {
    case EPRGELECT_BOLT_FADEIN:
        bolt->alpha = fi == 0 ? 1.0f : t / static_cast<float>(fi);
        break;
    case EPRGELECT_BOLT_HOLD:
        bolt->alpha = 1.0f;
        break;
    case EPRGELECT_BOLT_FADEOUT:
        // A negative life counts as no hold time here. With phases of 5, 20 and 10, time 30 gives
        // 1 - (30 - 25) / 10 = 0.5.
        bolt->alpha = fo < 1 ? 0.0f
                             : 1.0f - (t - static_cast<float>(fi) - static_cast<float>(life > 0 ? life : 0)) /
                                          static_cast<float>(fo);
        break;
    default:
        // A dead bolt is wiped at once, directions included; a direction left over would be taken
        // for a bend already made.
        memset(bolt, 0, sizeof(*bolt));
        break;
    }
}

// Gives the offset from a point to one edge of the ribbon. It is at right angles to both the
// segment and the camera direction, so the ribbon turns its flat side to the viewer. Returns
// false, leaving out unset, when the segment is too short to have a direction.
bool EPRGELECT_BoltHalfWidth(const _EPRGELECTBOLT_T* bolt, int index, D3DXVECTOR3* out)
{
    const float w =
        bolt->tipWidth - (bolt->tipWidth - bolt->endWidth) * static_cast<float>(index) / static_cast<float>(EPRGELECT_POINT_NUM);
    // Point 0 has no neighbour before it, so it shares the first segment with point 1.
    const D3DXVECTOR3 segment = index == 0 ? bolt->point[0] - bolt->point[1] : bolt->point[index - 1] - bolt->point[index];
    if (VEC3_Length(&segment) < 0.0001f) {
        return false;
    }
    D3DXVECTOR3 c;
    EFT_GetCameraDirection(&c);
    D3DXVECTOR3 cross;
    VEC3_Cross(&cross, &segment, &c);
    VEC3_Normalize(out, &cross);
    *out *= w;
    return true;
}

// Handles kill messages, otherwise runs one frame: callback, timer, emission, bolts, then drawing.
// The callback's result can end the effect, start its fade-out, freeze it for this frame or only
// hide it; a frozen effect is still drawn as it stood.
int32_t EPRGELECT_Task(TSK_T* task, uint32_t message)
{
    _EPRGELECT_T* prog = reinterpret_cast<_EPRGELECT_T*>(task);
    _EPRG_T* head = &prog->head;
    if (message != 0) {
        return EPRG_CheckKill(head, message) ? 1 : 0;
    }
    uint32_t result = 0;
    if (head->phase != EPRG_PHASE_DEAD) {
        bool step = true;
        if (head->callback) {
            result = head->callback.Get()(head);
            if (result & EPRG_RESULT_END) {
                EPRG_SetPhase(head, EPRG_PHASE_DEAD);
                step = false;
            } else {
                if (result & EPRG_RESULT_FADEOUT) {
                    EPRG_SetPhase(head, EPRG_PHASE_FADEOUT);
                }
                step = !(result & EPRG_RESULT_HOLD);
            }
        }
        if (step) {
            EPRG_UpdateTimer(head, false);
            // The effect goes to hold as soon as the delay is over, with no fade-in wait here,
            // since each bolt has a fade-in of its own.
            if (head->phase < EPRG_PHASE_HOLD && head->delayTimer <= 0.0f) {
                head->phase = EPRG_PHASE_HOLD;
            }
        }
        if (head->phase == EPRG_PHASE_DELAY) {
            return 0;
        }
        if (step && head->phase != EPRG_PHASE_DEAD) {
            BuildFrame(prog);
            // A negative total emits without limit. The count is compared between bursts, not
            // within one, so a total of 5 with 2 per burst can start 6.
            if (head->phase < EPRG_PHASE_FADEOUT && prog->total >= 0 && prog->emitted >= prog->total) {
                head->phase = EPRG_PHASE_FADEOUT;
            }
            if (head->phase <= EPRG_PHASE_HOLD && (prog->emitted < prog->total || prog->total < 0)) {
                const float old = prog->clock;
                prog->clock += EFT_GetFrameStep();
                const int now = static_cast<int>(prog->clock);
                // The first burst comes at once, later ones when the whole part of the clock rises
                // to a multiple of the interval. With interval 3 and a step of 0.5, 2.5 to 3.0
                // emits and 3.0 to 3.5 does not. The multiples count from the start of the clock:
                // if the burst at 3 draws interval 5, the next comes at 5.
                if (old < 0.0001f || (now > static_cast<int>(old) && now % prog->interval == 0)) {
                    EPRGELECT_Emit(prog);
                }
            }
            for (_EPRGELECTBOLT_T& bolt : prog->bolts) {
                EPRGELECT_UpdateBolt(prog, &bolt);
            }
        }
    }
    EPRG_UpdateAlpha(head);
    // Only here does the slot become free again. An effect whose last bolt has ended is marked
    // dead further down and freed on the task's next run.
    if (head->phase == EPRG_PHASE_DEAD) {
        head->phase = EPRG_PHASE_FREE;
        return 0;
    }
    bool alive = false;
    for (const _EPRGELECTBOLT_T& bolt : prog->bolts) {
        alive = alive || BoltAlive(bolt);
    }
    if (head->phase == EPRG_PHASE_FADEOUT && !alive) {
        head->phase = EPRG_PHASE_DEAD;
        return 0;
    }
    if (!alive || (result & EPRG_RESULT_NODRAW)) {
        return 0;
    }
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    if (renderer) {
        renderer->addDrawList(0, head->param.drawPri, head->task.group, static_cast<uint32_t>(head->param.drawFlags),
                              EPRGELECT_Draw, prog);
    }
    return 0;
}

// Draws each live bolt as one triangle strip with two vertices per point. Texture 0 means plain
// colour, 1 takes coordinates from the screen position, and others run along the bolt.
void EPRGELECT_Draw(void* user)
{
    _EPRGELECT_T* prog = static_cast<_EPRGELECT_T*>(user);
    EPRG_DrawBegin(&prog->head);
    const int texId = prog->head.param.texId;
    if (texId == 0) {
        GLDX_SetTexture(0, nullptr);
        GLDX_SetFVF(EFT_FVF_C);
    } else {
        EPRG_SetTexture(&prog->head);
        GLDX_SetFVF(EFT_FVF_CT);
    }
    const int times = prog->head.param.drawCount;
    for (const _EPRGELECTBOLT_T& bolt : prog->bolts) {
        if (bolt.state == EPRGELECT_BOLT_FREE) {
            continue;
        }
        const uint32_t tip = NUM_ArgbScaleAlpha(prog->tipColour, bolt.alpha);
        const uint32_t end = NUM_ArgbScaleAlpha(prog->endColour, bolt.alpha);
        EFT_VTX_CT strip[EPRGELECT_POINT_NUM * 2];
        int count = 0;
        float u = bolt.scrollU;
        for (int i = 0; i < EPRGELECT_POINT_NUM; ++i) {
            D3DXVECTOR3 h;
            // A segment without direction ends the strip, keeping the points gathered so far.
            if (!EPRGELECT_BoltHalfWidth(&bolt, i, &h)) {
                break;
            }
            const uint32_t colour = NUM_ArgbLerp(tip, end, static_cast<float>(i) * 0.0625f);
            const D3DXVECTOR3 a = bolt.point[i] + h;
            const D3DXVECTOR3 b = bolt.point[i] - h;
            EFT_VTX_CT* va = &strip[count++];
            EFT_VTX_CT* vb = &strip[count++];
            *va = {a.x, a.y, a.z, colour, 0.0f, 0.0f};
            *vb = {b.x, b.y, b.z, colour, 0.0f, 0.0f};
            if (texId == 1) {
                EFT_ScreenUV(&va->u, &va->v, &a);
                EFT_ScreenUV(&vb->u, &vb->v, &b);
                va->u += prog->speedU;
                va->v += prog->speedV;
                vb->u += prog->speedU;
                vb->v += prog->speedV;
            } else if (texId != 0) {
                if (i > 0) {
                    // U advances by the real distance between points, so the texture keeps its
                    // scale while the bolt grows.
                    u += prog->rateU * VEC3_Distance(&bolt.point[i - 1], &bolt.point[i]);
                }
                va->u = u;
                va->v = prog->rateV + bolt.scrollV;
                vb->u = u;
                vb->v = bolt.scrollV;
            }
        }
        // Fewer than two points make no quad. Beyond that, n vertices give n - 2 triangles, such
        // as 6 from 8.
        if (count <= 3) {
            continue;
        }
        if (texId == 0) {
            // The untextured format has no coordinates and so another vertex size; the strip is
            // repacked to match the FVF set above.
            EFT_VTX_C flat[EPRGELECT_POINT_NUM * 2];
            for (int i = 0; i < count; ++i) {
                flat[i] = {strip[i].x, strip[i].y, strip[i].z, strip[i].colour};
            }
            EFT_DrawUP(D3DPT_TRIANGLESTRIP, count - 2, flat, sizeof(EFT_VTX_C), times);
        } else {
            EFT_DrawUP(D3DPT_TRIANGLESTRIP, count - 2, strip, sizeof(EFT_VTX_CT), times);
        }
    }
    EPRG_DrawEnd(&prog->head);
}

void EPRGELECT_ClearPool()
{
    EFT_ClearPool(s_pool, EPRGELECT_POOL_NUM, sizeof(_EPRGELECT_T));
}

const char* EPRGELECT_GetFlagName(int bit)
{
    return EFT_GetNumberName(bit);
}
