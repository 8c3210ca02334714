// Spirals and their generator.
#include "Effect/Program/EPRGSpiral.h"

#include <cmath>
#include <cstring>

#include "Debug/QZLLogger.h"
#include "Effect/QZLEffectUtil.h"
#include "Graphics/QZLGraphics.h"
#include "Utility/QZLMathFunction.h"

namespace {

// Draws ribbons that trail behind a point circling a moving centre, and runs a generator that
// starts such spirals in bursts. EPRGSPIRAL_Req fills a slot of this pool; Motion then pushes new
// points into the slot's two histories, spiral for the circling point and centre for its axis,
// with the newest at index 0. EPRGSPIRAL_Draw reads both through EPRGSPIRAL_RibbonPoint and builds
// two strips, one to each side of the trail. The generator has its own pool, draws nothing itself,
// and calls EPRGSPIRAL_Req with a changed copy of its stored block.
_EPRGSPIRAL_T s_pool[EPRGSPIRAL_POOL_NUM];
_EPRGSPIRALG_T s_genPool[EPRGSPIRALG_POOL_NUM];

// Indexed by flag bit in EPRGSPIRAL_GetFlagName, which repeats the length 10: the order has to
// follow the bits, and both lengths must change together.
const char* const kFlagNames[10] = {"FORWARDMTX", "MOON", "WIDTH_X", "WIDTH_Y",    "WIDTH_Z",
                                    "WIDTH_TOPPOS", "RAY", "FFADE",  "WIDTH_LBBD", "09"};

// Runs subdiv small steps per frame. A step shifts the histories, optionally spreads them, moves
// the centre, places the new point on the circle and last turns the frame and the orbit angle for
// the next step.
void Motion(_EPRG_T* head)
{
    _EPRGSPIRAL_T* prog = reinterpret_cast<_EPRGSPIRAL_T*>(head);
    const float step = EFT_GetFrameStep();
    const int trail = prog->trail;
    // The spread distance itself builds up over time, so the displacement applied below grows from
    // frame to frame.
    prog->spread += step * prog->spreadSpeed;
    const bool spreading = std::fabs(prog->spread) > 0.0001f;
    prog->scrollU = EFT_WrapScroll(prog->scrollU + step * prog->speedU);
    prog->scrollV = EFT_WrapScroll(prog->scrollV + step * prog->speedV);
    // A reference into the slot: the orientation and position reached here carry over to the next
    // step and the next frame.
    D3DXMATRIX& m = prog->frame;
    D3DXVECTOR3* position = MTX_Position(&m);
    for (int sub = 0; sub < prog->subdiv; ++sub) {
        // The interpolators advance by a share of the frame, so they cover one full frame step in
        // total: step 1 with subdiv 4 gives four parts of 0.25. The division sits inside the loop,
        // where subdiv is at least 1.
        const float part = step / static_cast<float>(prog->subdiv);
        NUM_InterpStepFBy(&prog->radius, part);
        NUM_InterpStepFBy(&prog->tipWidth, part);
        NUM_InterpStepFBy(&prog->endWidth, part);
        prog->prevCentre = prog->centre[0];
        // Runs from the old end to the new one. The other way round, point 0 would be copied down
        // the whole history.
        for (int i = trail; i >= 1; --i) {
            prog->spiral[i] = prog->spiral[i - 1];
            prog->centre[i] = prog->centre[i - 1];
        }
        if (spreading) {
            // Also from the old end, so a point is measured against a newer neighbour that this
            // pass has not moved yet.
            for (int j = trail; j >= 1; --j) {
                const D3DXVECTOR3 d = prog->spiral[j - 1] - prog->spiral[j];
                const float length = VEC3_Length(&d);
                // Points that coincide give no direction, and dividing by their distance would
                // fail.
                if (length > 0.0001f) {
                    prog->spiral[j] += d * (prog->spread / length);
                    D3DXVECTOR3 out;
                    VEC3_DirectionTo(&out, &prog->centre[j - 1], &prog->centre[j]);
                    prog->centre[j] += out * prog->spread;
                }
            }
        }
        D3DXMATRIX w;
        // Only the position is taken from the root; the frame keeps its own orientation. If the
        // root does not resolve, the last position stands.
        if (MTXROOT_GetMatrix(&w, &prog->root)) {
            VEC3_Transform(position, &w, &prog->offset);
        }
        if (std::fabs(prog->travelSpeed) > 0.0001f) {
            const D3DXVECTOR3 v = *MTX_AxisZ(&m) * (step * prog->travelSpeed);
            // With a root the position is derived from it afresh, which would lose earlier travel,
            // so the way covered is summed in prog->travel and added on top. Without a root the
            // position accumulates by itself.
            if (MTXROOT_IsValid(&prog->root)) {
                prog->travel += v;
                *position += prog->travel;
            } else {
                *position += v;
            }
        }
        const float r = prog->radius.current;
        // The circle lies in the frame's XY plane, with angles in degrees: at angle 0 the point is
        // (0, r, 0), at 90 it is (r, 0, 0).
        const D3DXVECTOR3 local(NUM_Sin(prog->orbitAngle) * r, NUM_Cos(prog->orbitAngle) * r, 0.0f);
        VEC3_Transform(&prog->spiral[0], &m, &local);
        prog->centre[0] = *position;
        // Done after the point is placed, so the new orientation first counts in the next step. A
        // centre that has hardly moved gives no usable direction, and the old frame is kept.
        if (prog->flags & EPRGSPIRAL_FLAG_FORWARDMTX) {
            const D3DXVECTOR3 motion = prog->centre[0] - prog->prevCentre;
            if (VEC3_Length(&motion) > 0.0001f) {
                // The position lives inside the matrix that is about to be rebuilt, so it is saved
                // here and put back afterwards.
                const D3DXVECTOR3 keep = *position;
                D3DXVECTOR3 forward;
                VEC3_Normalize(&forward, &motion);
                MTX_FromDirectionRef(&m, 2, 1, &forward, true);
                // The block's rotation turns the rebuilt frame; only then, so it never piles up.
                if (VEC3_Length(&prog->rot) > 0.0001f) {
                    D3DXMATRIX r3;
                    MTX_RotationYawPitchRoll(&r3, &prog->rot);
                    D3DXMATRIX turned;
                    MTX_Multiply(&turned, &r3, &m);
                    m = turned;
                }
                *MTX_Position(&m) = keep;
                m._44 = 1.0f;
                position = MTX_Position(&m);
            }
        }
        // Advanced last, so the first point sits exactly at orbitStart. An orbitSpeed of 12 with
        // subdiv 4 and step 1 turns 3 degrees per pass.
        prog->orbitAngle += step * (prog->orbitSpeed / static_cast<float>(prog->subdiv));
    }
    if (head->frameCount <= 1) {
        for (int i = 1; i < trail; ++i) {
            prog->spiral[i] = prog->spiral[0];
            prog->centre[i] = prog->centre[0];
        }
    }
}

template <typename Vertex>
void Put(Vertex* v, const D3DXVECTOR3& p, uint32_t colour)
{
    v->x = p.x;
    v->y = p.y;
    v->z = p.z;
    v->colour = colour;
}

}  // namespace

// Copies the block into a free slot and returns null if the pool is full or the task cannot be
// linked. The caller's pos and rot come on top of the block's values.
_EPRGSPIRAL_T* EPRGSPIRAL_Req(const _EPRGSPIRALPARAM_T* param, const D3DXVECTOR3* pos, const D3DXVECTOR3* rot)
{
    _EPRGSPIRAL_T* prog =
        reinterpret_cast<_EPRGSPIRAL_T*>(EPRG_FindFree(s_pool, EPRGSPIRAL_POOL_NUM, sizeof(_EPRGSPIRAL_T)));
    if (!prog) {
        QZL::Logger::Print("EPRGSPIRAL_Req: WARNING 空きが無い\n");
        return nullptr;
    }
    memset(prog, 0, sizeof(*prog));
    EPRG_InitHead(&prog->head, &param->head, EFT_ID_SPIRAL);
    prog->flags = param->flags;
    prog->subdiv = param->subdiv;
    // The trails hold 64 points: T stays within 63 whatever S is.
    int trail = param->trail;
    // The product is taken in 64 bits so that large values cannot overflow int. Too large a
    // product does not shrink trail to fit but sends it to the maximum: trail 20 with subdiv 4
    // gives 80 and becomes 63.
    if (static_cast<int64_t>(trail) * param->subdiv >= EPRGSPIRAL_TRAIL_NUM || trail > EPRGSPIRAL_TRAIL_MAX) {
        trail = EPRGSPIRAL_TRAIL_MAX;
    }
    prog->trail = trail < 0 ? 0 : trail;
    MTXROOT_Copy(&prog->root, &param->root);
    prog->centrifugal = param->centrifugal;
    prog->orbitAngle = param->orbitStart;
    prog->orbitSpeed = param->orbitSpeed;
    prog->tipOut = param->tipOut;
    prog->endOut = param->endOut;
    prog->tipIn = param->tipIn;
    prog->endIn = param->endIn;
    prog->speedU = param->speedU;
    prog->speedV = param->speedV;
    prog->rateU = param->rateU;
    prog->rateV = param->rateV;
    prog->travelSpeed = param->travelSpeed;
    prog->spreadSpeed = param->spreadSpeed;
    // Just the block's rotation is kept for the rebuilds in Motion. The caller's rot goes into the
    // starting frame below and nowhere else.
    prog->rot = param->rot;
    // Radius and widths run over exactly the life; the caller's block is read, not written.
    const float life = static_cast<float>(prog->head.lifeTotal);
    NUM_INTERPF_T record = param->radius;
    record.duration = life;
    NUM_InterpStartF(&prog->radius, &record);
    record = param->tipWidth;
    record.duration = life;
    NUM_InterpStartF(&prog->tipWidth, &record);
    record = param->endWidth;
    record.duration = life;
    NUM_InterpStartF(&prog->endWidth, &record);

    D3DXVECTOR3 angles = param->rot;
    if (rot) {
        angles += *rot;
    }
    MTX_Identity(&prog->frame);
    if (VEC3_Length(&angles) > 0.0001f) {
        const float* a = angles;
        // Turns about x, then y, then z, a step at a time on the frame built so far; changing the
        // order changes the result.
        for (int axis = 0; axis < 3; ++axis) {
            if (std::fabs(a[axis]) >= 0.0001f) {
                MTX_RotateLocal(&prog->frame, axis, a[axis]);
            }
        }
    }
    D3DXVECTOR3* position = MTX_Position(&prog->frame);
    // With a root, Motion derives the position from root and offset, so pos merely stands in until
    // the root resolves. Without one, block offset and pos are added up here once.
    if (MTXROOT_IsValid(&prog->root)) {
        if (pos) {
            *position = *pos;
        }
        prog->offset = param->offset;
    } else {
        *position = param->offset;
        if (pos) {
            *position += *pos;
        }
    }
    prog->prevCentre = *position;
    return EPRG_Link(&prog->head, EPRGSPIRAL_Task) ? prog : nullptr;
}

int32_t EPRGSPIRAL_Task(TSK_T* task, uint32_t message)
{
    return EPRG_TaskCommon(reinterpret_cast<_EPRG_T*>(task), message, Motion, EPRGSPIRAL_Draw, 0);
}

// Number of trail segments that may be drawn. While the trail is young it follows the frame count
// less 2: with trail 20, frame 5 gives 3 and frame 22 gives the full 20. Anything under 2 becomes
// 0, so callers get either 0 or at least 2.
int EPRGSPIRAL_VisibleLength(const _EPRGSPIRAL_T* prog)
{
    const int frames = prog->head.frameCount;
    const int n = frames < prog->trail + 2 ? frames - 2 : prog->trail;
    return n < 2 ? 0 : n;
}

// Gives the inner point of pair i and the vector from there to the ribbon's edge. The width
// direction comes from the first match in the order camera-facing, fixed axis, away from the
// centre. The caller adds half for side 1 and subtracts it for side 0.
void EPRGSPIRAL_RibbonPoint(const _EPRGSPIRAL_T* prog, float width, const D3DXVECTOR3* cameraDir, int i, int side,
                            D3DXVECTOR3* point, D3DXVECTOR3* half)
{
    const uint32_t f = prog->flags;
    // Grows evenly towards the old end: centrifugal 0.5 and trail 20 give 1.25 at i = 10 and 1.5
    // at i = 20. The test on trail keeps the division away from zero.
    const float k = i > 0 && prog->trail > 0
                        ? 1.0f + prog->centrifugal * static_cast<float>(i) / static_cast<float>(prog->trail)
                        : 1.0f;
    // WIDTH_TOPPOS measures each point against the newest centre instead of the centre that was
    // current when the point was made.
    const D3DXVECTOR3& q = (f & EPRGSPIRAL_FLAG_WIDTH_TOPPOS) ? prog->centre[0] : prog->centre[i];
    const D3DXVECTOR3 v = prog->spiral[i] - q;
    *point = prog->spiral[i] + v * k;
    D3DXVECTOR3 direction;
    if (f & EPRGSPIRAL_FLAG_WIDTH_LBBD) {
        D3DXVECTOR3 along;
        // Point 0 has no newer neighbour and borrows the segment to point 1. Both cases run from
        // newer to older, so the width does not flip sides between pairs 0 and 1.
        if (i == 0) {
            VEC3_DirectionTo(&along, &prog->spiral[0], &prog->spiral[1]);
        } else {
            VEC3_DirectionTo(&along, &prog->spiral[i - 1], &prog->spiral[i]);
        }
        D3DXVECTOR3 cross;
        VEC3_Cross(&cross, &along, cameraDir);
        VEC3_Normalize(&direction, &cross);
        *half = direction * width;
    } else if (f & (EPRGSPIRAL_FLAG_WIDTH_X | EPRGSPIRAL_FLAG_WIDTH_Y | EPRGSPIRAL_FLAG_WIDTH_Z)) {
        // If several axis flags are set, X wins over Y and Y over Z.
        if (f & EPRGSPIRAL_FLAG_WIDTH_X) {
            VEC3_Set(half, width, 0.0f, 0.0f);
        } else if (f & EPRGSPIRAL_FLAG_WIDTH_Y) {
            VEC3_Set(half, 0.0f, width, 0.0f);
        } else {
            VEC3_Set(half, 0.0f, 0.0f, width);
        }
        direction = v;
    } else {
        VEC3_NormalizeSafe(&direction, &v);
        *half = direction * width;
    }
    // The sides are pushed towards each other, side 1 back and side 0 forward. With a direction of
    // length 1 the halves overlap by 0.01 along the middle, which covers the seam.
    if (f & EPRGSPIRAL_FLAG_RAY) {
        if (side == 1) {
            *point -= direction * 0.005f;
        } else {
            *point += direction * 0.005f;
        }
    }
}

void EPRGSPIRAL_Draw(void* user)
{
    _EPRGSPIRAL_T* prog = static_cast<_EPRGSPIRAL_T*>(user);
    const int n = EPRGSPIRAL_VisibleLength(prog);
    // Leaves before EPRG_DrawBegin, so begin and end stay paired. It also guarantees that n - 1, a
    // divisor further down, is at least 1.
    if (n < 2) {
        return;
    }
    EPRG_DrawBegin(&prog->head);
    const uint32_t f = prog->flags;
    const int texId = prog->head.param.texId;
    const float alpha = prog->head.alpha;
    const float tip = prog->tipWidth.current;
    const float end = prog->endWidth.current;
    const int times = prog->head.param.drawCount;
    D3DXVECTOR3 c;
    EFT_GetCameraDirection(&c);
    if (texId == 0) {
        GLDX_SetTexture(0, nullptr);
        GLDX_SetFVF(EFT_FVF_C);
    } else {
        EPRG_SetTexture(&prog->head);
        GLDX_SetFVF(EFT_FVF_CT);
    }
    const int moonHalf = n / 2;
    for (int side = 1; side >= 0; --side) {
        // Holds n + 1 pairs; n cannot exceed the trail length, which EPRGSPIRAL_Req limits to 63,
        // so at most 128 vertices are written.
        EFT_VTX_CT strip[(EPRGSPIRAL_TRAIL_NUM + 1) * 2];
        float u = prog->scrollU;
        D3DXVECTOR3 previous(0.0f, 0.0f, 0.0f);
        for (int i = 0; i <= n; ++i) {
            // Pairs 0 and 1 share the tip width, and the tip colours too; the change towards the
            // end values begins after pair 1.
            float w = tip;
            if (i >= 1) {
                const int j = i - 1;  // pair j + 1
                if ((f & EPRGSPIRAL_FLAG_MOON) && moonHalf > 0) {
                    // Runs from tip to end over the first half and back over the second. With n 8,
                    // tip 0 and end 4, the values j = 0, 2, 4, 6 give widths 0, 2, 4, 2.
                    w = j < moonHalf ? tip - (static_cast<float>(j) / moonHalf) * (tip - end)
                                     : end - (static_cast<float>(j - moonHalf) / moonHalf) * (end - tip);
                } else {
                    // Linear along the trail: n 8, tip 8 and end 0 give width 8 at pair 1 and 4 at
                    // pair 5.
                    w = tip - (static_cast<float>(j) / static_cast<float>(n)) * (tip - end);
                }
            }
            uint32_t in = prog->tipIn;
            uint32_t out = prog->tipOut;
            if (i >= 1) {
                // Reaches exactly 1 at the last pair, so the ribbon finishes in the end colours.
                const float t = static_cast<float>(i - 1) / static_cast<float>(n - 1);
                in = NUM_ArgbLerp(prog->tipIn, prog->endIn, t);
                out = NUM_ArgbLerp(prog->tipOut, prog->endOut, t);
            }
            // FFADE clears the alpha of pair 0 alone, so the newest segment fades in towards pair
            // 1.
            const float a = (i == 0 && (f & EPRGSPIRAL_FLAG_FFADE)) ? 0.0f : alpha;
            in = NUM_ArgbScaleAlpha(in, a);
            out = NUM_ArgbScaleAlpha(out, a);
            D3DXVECTOR3 p;
            D3DXVECTOR3 h;
            EPRGSPIRAL_RibbonPoint(prog, w, &c, i, side, &p, &h);
            const D3DXVECTOR3 edge = side == 1 ? p + h : p - h;
            EFT_VTX_CT* vc = &strip[i * 2];
            EFT_VTX_CT* ve = &strip[i * 2 + 1];
            Put(vc, p, in);
            Put(ve, edge, out);
            if (texId == 1) {
                EFT_ScreenUV(&vc->u, &vc->v, &p);
                EFT_ScreenUV(&ve->u, &ve->v, &edge);
            } else if (texId != 0) {
                if (i > 0) {
                    // u grows with the real distance between pairs, so the texture keeps its scale
                    // where the points lie further apart.
                    u += prog->rateU * VEC3_Distance(&previous, &p);
                }
                vc->u = u;
                ve->u = u;
                const float sign = side == 1 ? 1.0f : -1.0f;
                // Here v follows the width: from scrollV in the middle it runs by rateV per unit,
                // up on side 1 and down on side 0. With scrollV 0, rateV 0.5 and w 2 the edges lie
                // at 1 and -1.
                if (f & EPRGSPIRAL_FLAG_UVLENGTHV) {
                    vc->v = prog->scrollV;
                    ve->v = prog->scrollV + sign * prog->rateV * w;
                } else {
                    vc->v = prog->scrollV + sign * 0.5f * prog->rateV;
                    ve->v = prog->scrollV;
                }
            }
            previous = p;
        }
        const int vertices = (n + 1) * 2;
        if (texId == 0) {
            // The untextured format has no u and v, so the vertices are repacked to match the
            // stride passed to the draw call.
            EFT_VTX_C flat[(EPRGSPIRAL_TRAIL_NUM + 1) * 2];
            for (int i = 0; i < vertices; ++i) {
                flat[i] = {strip[i].x, strip[i].y, strip[i].z, strip[i].colour};
            }
            EFT_DrawUP(D3DPT_TRIANGLESTRIP, vertices - 2, flat, sizeof(EFT_VTX_C), times);
        } else {
            EFT_DrawUP(D3DPT_TRIANGLESTRIP, vertices - 2, strip, sizeof(EFT_VTX_CT), times);
        }
    }
    EPRG_DrawEnd(&prog->head);
}

void EPRGSPIRAL_ClearPool()
{
    EFT_ClearPool(s_pool, EPRGSPIRAL_POOL_NUM, sizeof(_EPRGSPIRAL_T));
    EFT_ClearPool(s_genPool, EPRGSPIRALG_POOL_NUM, sizeof(_EPRGSPIRALG_T));
}

const char* EPRGSPIRAL_GetFlagName(int bit)
{
    return bit >= 0 && bit < 10 ? kFlagNames[bit] : EFT_GetNumberName(bit);
}

// ---- The generator ----

namespace {

// The task leaves the list before the slot is marked free, so a slot open for reuse is no longer
// linked.
void GeneratorEnd(_EPRGSPIRALG_T* gen)
{
    TSK_Unlink(&gen->head.task);
    gen->head.phase = EPRG_PHASE_FREE;
}

// Starts count spirals, each from a fresh copy of the stored block, so one spiral's random values
// do not leak into the next.
void Burst(_EPRGSPIRALG_T* gen)
{
    const bool follow = MTXROOT_IsValid(&gen->root);
    for (int j = 0; j < gen->count; ++j) {
        _EPRGSPIRALPARAM_T copy = gen->spiral;
        D3DXVECTOR3 rotation = gen->rot;
        rotation.x += NUM_RandFloat(gen->rotMin.x, gen->rotMax.x);
        rotation.y += NUM_RandFloat(gen->rotMin.y, gen->rotMax.y);
        rotation.z += NUM_RandFloat(gen->rotMin.z, gen->rotMax.z);
        // Replaces the block's own orbitStart in both cases. Without RANDANGLE the spirals are
        // fanned out evenly: count 4 and angleStep 90 give 0, 90, 180 and 270.
        copy.orbitStart = (gen->head.param.flags & EPRGSPIRALG_FLAG_RANDANGLE) ? NUM_RandFloat(0.0f, 360.0f)
                                                                               : static_cast<float>(j) * gen->angleStep;
        // A valid generator root takes over from the block's root and offset. Otherwise the block
        // keeps its own and gen->pos is passed in as an extra position.
        if (follow) {
            copy.root = gen->root;
            copy.offset = gen->pos;
        }
        _EPRGSPIRAL_T* spiral = EPRGSPIRAL_Req(&copy, &gen->pos, &rotation);
        // Null means the request failed, for example on a full pool; the remaining spirals of the
        // burst are still tried.
        if (spiral) {
            spiral->head.param.flags |= gen->head.param.flags & EPRGSPIRALG_PASS_MASK;
            spiral->head.value = gen->head.value;
            EPRG_SetCallback(&spiral->head, gen->head.callback.Get(), gen->head.userData.Get());
        }
    }
}

}  // namespace

// Fills the head by hand rather than through EPRG_InitHead, so a head field the generator comes to
// need must be set here. It starts in the delay phase and its root stays zeroed if none is passed.
_EPRGSPIRALG_T* EPRGSPIRALG_Req(const _EPRGSPIRALGPARAM_T* param, const D3DXVECTOR3* pos, const D3DXVECTOR3* rot,
                                MTXROOT_T* root)
{
    _EPRGSPIRALG_T* gen =
        reinterpret_cast<_EPRGSPIRALG_T*>(EPRG_FindFree(s_genPool, EPRGSPIRALG_POOL_NUM, sizeof(_EPRGSPIRALG_T)));
    if (!gen) {
        QZL::Logger::Print("EPRGSPIRALG_Req: WARNING 空きが無い\n");
        return nullptr;
    }
    memset(gen, 0, sizeof(*gen));
    gen->head.id = EFT_ID_SPIRALG;
    gen->head.param.flags = param->genFlags;
    gen->head.param.taskPri = param->spiral.head.taskPri;
    gen->head.param.life = param->life;
    gen->head.phase = EPRG_PHASE_DELAY;
    gen->head.delayTimer = static_cast<float>(param->delay);
    gen->interval = param->interval;
    gen->count = param->count;
    gen->rotMin = param->rotMin;
    gen->rotMax = param->rotMax;
    gen->angleStep = param->angleStep;
    if (root) {
        MTXROOT_Copy(&gen->root, root);
    }
    if (pos) {
        gen->pos = *pos;
    }
    if (rot) {
        gen->rot = *rot;
    }
    // Stored by value, because later bursts read it long after this call has returned.
    gen->spiral = param->spiral;
    return EPRG_Link(&gen->head, EPRGSPIRALG_Task) ? gen : nullptr;
}

// One run per frame: callback first, then the delay, then the clock, then perhaps a burst. A
// non-zero message is answered by the kill check alone.
int32_t EPRGSPIRALG_Task(TSK_T* task, uint32_t message)
{
    _EPRGSPIRALG_T* gen = reinterpret_cast<_EPRGSPIRALG_T*>(task);
    if (message != 0) {
        return EPRG_CheckKill(&gen->head, message) ? 1 : 0;
    }
    if (gen->head.phase == EPRG_PHASE_DEAD) {
        GeneratorEnd(gen);
        return 0;
    }
    if (gen->head.callback) {
        const uint32_t result = gen->head.callback.Get()(gen);
        // Fade-out and end mean the same here: the generator stops at once, with no burst in this
        // run.
        if (result & (EPRG_RESULT_FADEOUT | EPRG_RESULT_END)) {
            gen->head.phase = EPRG_PHASE_DEAD;
            GeneratorEnd(gen);
            return 0;
        }
        // Holding returns before the timers move, so both the delay and the life stand still.
        if (result & EPRG_RESULT_HOLD) {
            return 0;
        }
    }
    const float step = EFT_GetFrameStep();
    // Counted down before the test: with step 1 a delay of 3 lets the third run through, and a
    // delay of 0 the first.
    gen->head.delayTimer -= step;
    if (gen->head.delayTimer > 0.0f) {
        return 0;
    }
    const bool first = gen->head.phaseTime < 0.0001f;
    const int old = static_cast<int>(gen->head.phaseTime);
    gen->head.phaseTime += step;
    const int life = gen->head.param.life;
    // Only marked here, since a burst may still be due in this run. With life 0 and step 1 the
    // first run passes the limit yet still bursts once. A negative life does not expire.
    if (life >= 0 && gen->head.phaseTime > static_cast<float>(life)) {
        gen->head.phase = EPRG_PHASE_DEAD;
    }
    const int now = static_cast<int>(gen->head.phaseTime);
    // An interval below 1 would divide by zero: every whole frame is then a burst.
    const int interval = gen->interval < 1 ? 1 : gen->interval;
    // Comparing whole frames keeps fractional steps from bursting twice: at step 0.5 the clock
    // shows frame 10 in two runs, but just the first has now > old. With step 1 and interval 10,
    // bursts fall on runs 1, 10 and 20.
    if (first || (now > old && now % interval == 0)) {
        Burst(gen);
    }
    if (gen->head.phase == EPRG_PHASE_DEAD) {
        GeneratorEnd(gen);
    }
    return 0;
}
