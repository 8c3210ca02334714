// Circle.
#include "Effect/Program/EPRGCircle.h"

#include <cmath>
#include <cstring>

#include "Debug/QZLLogger.h"
#include "Effect/QZLEffectUtil.h"
#include "Graphics/QZLGraphics.h"
#include "Utility/QZLMathFunction.h"

namespace {

// Draws a ring as two joined bands, outer to middle and middle to inner, which can lie flat
// towards the camera or rise like a cone. EPRGCIRCLE_Req takes a pool slot, copies the settings
// and starts the eased values. Motion advances those values and writes the three rings of points
// into the program, and EPRGCIRCLE_Draw builds its strips from these stored points. Both work out
// the middle radius by the same formula, so a change to one needs the same change in the other.
_EPRGCIRCLE_T s_pool[EPRGCIRCLE_POOL_NUM];

// Indexed by flag bit; the bound of 10 in EPRGCIRCLE_GetFlagName has to match this length.
const char* const kFlagNames[10] = {"BBD",       "MTX",      "AXISXY", "AXISXZ", "AXISYZ",
                                    "HCENTER",   "UVSCROLL2", "ROLLRAND", "08",     "09"};

// The identity or a matrix turned locally about X, then Y, then Z.
void RotateLocalXYZ(D3DXMATRIX* m, const D3DXVECTOR3* rot)
{
    const float* r = *rot;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(r[axis]) >= 0.0001f) {
            MTX_RotateLocal(m, axis, r[axis]);
        }
    }
}

// Recomputes the points in full from the eased values, so no rounding error builds up in the
// rings. The cast from the head relies on it being the first member of the program.
void Motion(_EPRG_T* head)
{
    _EPRGCIRCLE_T* prog = reinterpret_cast<_EPRGCIRCLE_T*>(head);
    const float step = EFT_GetFrameStep();
    NUM_InterpStepFBy(&prog->innerRadius, step);
    NUM_InterpStepFBy(&prog->outerRadius, step);
    NUM_InterpStepFBy(&prog->height, step);
    NUM_InterpStepFBy(&prog->spin, step);
    NUM_InterpStepFBy(&prog->fadeAngle, step);
    NUM_InterpStepFBy(&prog->scaleH, step);
    NUM_InterpStepFBy(&prog->scaleV, step);
    prog->scrollU = EFT_WrapScroll(prog->scrollU + step * prog->speedU);
    prog->scrollV = EFT_WrapScroll(prog->scrollV + step * prog->speedV);

    D3DXVECTOR3 centre = prog->offset;
    D3DXMATRIX resolved;
    // Only with the MTX flag does the ring follow its reference each step. Otherwise, or when the
    // matrix can't be resolved, the centre is the plain offset and the orientation stays as last
    // set.
    if ((prog->flags & EPRGCIRCLE_FLAG_MTX) && MTXROOT_GetMatrix(&resolved, &prog->root)) {
        VEC3_Transform(&centre, &resolved, &prog->offset);
        EPRGCIRCLE_SetOrientation(prog);
    }
    const float ri = prog->innerRadius.current;
    const float ro = prog->outerRadius.current;
    const float ratio = prog->ratio;
    // The ratio places the middle ring between the two radii: inner 2, outer 4 and ratio 0.25 give
    // 2.5.
    const float rm = ri - (ri - ro) * ratio;
    const int n = prog->points;
    float a0 = prog->spin.current;
    if (head->param.life < 0) {
        // For an endless ring "to" holds a speed, so from 30 with speed 2 stands at 50 degrees at
        // age 10.
        a0 = prog->spin.from + prog->spin.to * head->age;
    }
    if (prog->flags & EPRGCIRCLE_FLAG_SMOOTH) {
        // Adds half a segment per frame. With 12 points that is 15 degrees, so odd frames put the
        // points midway between those of even frames, which softens the corners of the polygon.
        a0 += (360.0f / static_cast<float>(n)) * 0.5f * static_cast<float>(head->frameCount);
    }
    const bool billboard = (prog->flags & EPRGCIRCLE_FLAG_BBD) != 0;
    if (billboard) {
        D3DXMATRIX view;
        EFT_GetViewInverse(&view);
        // Comes after EPRGCIRCLE_SetOrientation and replaces its rotation, so the billboard flag
        // wins over the reference and the local angles.
        MTX_CopyRotation(&prog->orientation, &view);
    }
    const float hs = prog->scaleH.current;
    const float vs = prog->scaleV.current;
    float base = 0.0f;
    float top = prog->height.current;
    if (prog->flags & EPRGCIRCLE_FLAG_HCENTER) {
        // The base is taken before the top is halved: a height of 10 gives -5 and 5.
        base = -top * 0.5f;
        top = top * 0.5f;
    }
    for (int i = 0; i < n; ++i) {
        const float theta = a0 + static_cast<float>(i) * 360.0f / static_cast<float>(n);
        const float s = NUM_Sin(theta);
        const float c = NUM_Cos(theta);
        D3DXVECTOR3 lo;
        D3DXVECTOR3 lm;
        D3DXVECTOR3 li;
        // A billboard ring lies in the local XY plane and ignores the height. The other form lies
        // in XZ with the outer ring at the top, the inner at the base and the middle raised by the
        // same ratio as its radius.
        if (billboard) {
            VEC3_Set(&lo, s * ro * hs, c * ro * vs, 0.0f);
            VEC3_Set(&lm, s * rm * hs, c * rm * vs, 0.0f);
            VEC3_Set(&li, s * ri * hs, c * ri * vs, 0.0f);
        } else {
            VEC3_Set(&lo, s * ro * hs, top, c * ro * vs);
            VEC3_Set(&lm, s * rm * hs, base - ratio * (base - top), c * rm * vs);
            VEC3_Set(&li, s * ri * hs, base, c * ri * vs);
        }
        D3DXVECTOR3 t;
        // Only the direction is turned here; the position comes from adding the centre afterwards.
        VEC3_TransformNormal(&t, &prog->orientation, &lo);
        prog->outer[i] = centre + t;
        VEC3_TransformNormal(&t, &prog->orientation, &lm);
        prog->middle[i] = centre + t;
        VEC3_TransformNormal(&t, &prog->orientation, &li);
        prog->inner[i] = centre + t;
    }
}

// The band's vertices in strip order with colours and coordinates by the builder.
template <typename Vertex>
void SetVertex(Vertex* v, const D3DXVECTOR3& p, uint32_t colour)
{
    v->x = p.x;
    v->y = p.y;
    v->z = p.z;
    v->colour = colour;
}

}  // namespace

_EPRGCIRCLE_T* EPRGCIRCLE_Req(const _EPRGCIRCLEPARAM_T* param, const D3DXVECTOR3* pos, const D3DXVECTOR3* rot,
                              MTXROOT_T* root)
{
    _EPRGCIRCLE_T* prog =
        reinterpret_cast<_EPRGCIRCLE_T*>(EPRG_FindFree(s_pool, EPRGCIRCLE_POOL_NUM, sizeof(_EPRGCIRCLE_T)));
    if (!prog) {
        QZL::Logger::Print("EPRGCIRCLE_Req: WARNING 空きが無い\n");
        return nullptr;
    }
    memset(prog, 0, sizeof(*prog));
    EPRG_InitHead(&prog->head, &param->head, EFT_ID_CIRCLE);
    prog->flags = param->flags;
    // A root given by the caller takes the place of the one in the parameters, whereas pos and rot
    // are added to the recorded offset and angles.
    MTXROOT_Copy(&prog->root, root ? root : &param->root);
    prog->offset = param->offset;
    if (pos) {
        prog->offset += *pos;
    }
    prog->rot = param->rot;
    if (rot) {
        prog->rot += *rot;
    }
    prog->innerColour = param->innerColour;
    prog->centreColour = param->centreColour;
    prog->outerColour = param->outerColour;
    prog->ratio = param->ratio;
    prog->speedU = param->speedU;
    prog->speedV = param->speedV;
    prog->rateU = param->rateU;
    prog->rateV = param->rateV;
    prog->magnification = param->magnification;
    // Motion and Draw divide by this count, and Draw's local strips are sized for
    // EPRGCIRCLE_POINT_MAX, so the clamp has to stay ahead of both.
    prog->points = NUM_ClampInt(param->points, EPRGCIRCLE_POINT_MIN, EPRGCIRCLE_POINT_MAX);

    // Every eased value runs over exactly the life; the caller's block is read, not written.
    const float life = static_cast<float>(prog->head.lifeTotal);
    const bool endless = param->head.life < 0;
    struct Ease {
        NUM_INTERPF_T* running;
        const NUM_INTERPF_T* record;
    } eases[] = {
        {&prog->innerRadius, &param->innerRadius}, {&prog->outerRadius, &param->outerRadius},
        {&prog->height, &param->height},           {&prog->scaleH, &param->scaleH},
        {&prog->scaleV, &param->scaleV},           {&prog->fadeAngle, &param->fadeAngle},
    };
    for (const Ease& ease : eases) {
        NUM_INTERPF_T record = *ease.record;
        record.duration = life;
        NUM_InterpStartF(ease.running, &record);
    }
    NUM_INTERPF_T spin = param->spin;
    spin.duration = life;
    if (endless) {
        // The spin stands at "from"; its "to" is kept as a speed in degrees per frame.
        const float speed = spin.to;
        // With both ends equal, the interpolation starts with no span; the speed is put back only
        // after the start.
        spin.to = spin.from;
        NUM_InterpStartF(&prog->spin, &spin);
        prog->spin.to = speed;
    } else {
        NUM_InterpStartF(&prog->spin, &spin);
    }
    // A random start turns the started spin: an endless ring's start angle, or a running
    // spin's span moved as a whole. A spin that stands still keeps its value.
    if (prog->flags & EPRGCIRCLE_FLAG_ROLLRAND) {
        const float from = NUM_RandFloat(0.0f, 360.0f);
        if (!endless) {
            // The end moves before "from" is overwritten, because the shift needs the old value. A
            // spin from 10 to 100 with a random start of 200 ends at 290 and still covers 90
            // degrees.
            prog->spin.to += from - prog->spin.from;
        }
        prog->spin.from = from;
    }

    if (MTXROOT_IsValid(&prog->root)) {
        // EPRGCIRCLE_SetOrientation returns without writing when the matrix can't be resolved, so
        // the identity is set first as the fallback.
        MTX_Identity(&prog->orientation);
        EPRGCIRCLE_SetOrientation(prog);
    } else {
        MTX_Identity(&prog->orientation);
        RotateLocalXYZ(&prog->orientation, &prog->rot);
    }
    return EPRG_Link(&prog->head, EPRGCIRCLE_Task) ? prog : nullptr;
}

// Rebuilds the orientation from the reference, then applies the local angles and at most one axis
// swap. Called once by the request and again in each motion step that resolves the matrix; if the
// lookup fails here, the previous orientation stays.
void EPRGCIRCLE_SetOrientation(_EPRGCIRCLE_T* prog)
{
    D3DXMATRIX source;
    if (prog->flags & EPRGCIRCLE_FLAG_POSONLY) {
        // Drops the reference's rotation and scale, while Motion still carries the centre through
        // the full matrix.
        MTX_Identity(&source);
    } else if (!MTXROOT_GetMatrix(&source, &prog->root)) {
        return;
    }
    D3DXMATRIX& o = prog->orientation;
    o = source;
    // The translation is cleared because Motion handles the centre separately.
    o._41 = 0.0f;
    o._42 = 0.0f;
    o._43 = 0.0f;
    RotateLocalXYZ(&o, &prog->rot);
    // The swapped rows come from the source itself and so do not carry the local rotation.
    if (prog->flags & EPRGCIRCLE_FLAG_AXISXY) {
        MTX_CopyRow(&o, 0, &source, 1);
        MTX_CopyRow(&o, 1, &source, 0);
    } else if (prog->flags & EPRGCIRCLE_FLAG_AXISXZ) {
        MTX_CopyRow(&o, 0, &source, 2);
        MTX_CopyRow(&o, 2, &source, 0);
    } else if (prog->flags & EPRGCIRCLE_FLAG_AXISYZ) {
        MTX_CopyRow(&o, 1, &source, 2);
        MTX_CopyRow(&o, 2, &source, 1);
    }
}

int32_t EPRGCIRCLE_Task(TSK_T* task, uint32_t message)
{
    return EPRG_TaskCommon(reinterpret_cast<_EPRG_T*>(task), message, Motion, EPRGCIRCLE_Draw, 0);
}

// Pulls a coordinate towards the lens centre so that the screen copy looks larger. A magnification
// of 1 changes nothing; 1.5 halves the distance, taking 0.7 around a centre of 0.5 to 0.6; at 2
// every point falls on the centre.
void EPRGCIRCLE_LensUV(float* u, float* v, float uc, float vc, float magnification)
{
    *u = uc + (*u - uc) * (2.0f - magnification);
    *v = vc + (*v - vc) * (2.0f - magnification);
}

void EPRGCIRCLE_Draw(void* user)
{
    _EPRGCIRCLE_T* prog = static_cast<_EPRGCIRCLE_T*>(user);
    EPRG_DrawBegin(&prog->head);
    const int n = prog->points;
    const int texId = prog->head.param.texId;
    const float alpha = prog->head.alpha;
    const uint32_t outerColour = NUM_ArgbScaleAlpha(prog->outerColour, alpha);
    const uint32_t centreColour = NUM_ArgbScaleAlpha(prog->centreColour, alpha);
    const uint32_t innerColour = NUM_ArgbScaleAlpha(prog->innerColour, alpha);
    const float fade = prog->fadeAngle.current;
    const float ri = prog->innerRadius.current;
    const float ro = prog->outerRadius.current;
    const float rm = ri - (ri - ro) * prog->ratio;

    // Lens centre: the offset through the reference whether the band follows it or not.
    float uc = 0.0f;
    float vc = 0.0f;
    if (texId == 1) {
        D3DXVECTOR3 centre = prog->offset;
        D3DXMATRIX resolved;
        if (MTXROOT_GetMatrix(&resolved, &prog->root)) {
            VEC3_Transform(&centre, &resolved, &prog->offset);
        }
        EFT_ScreenUV(&uc, &vc, &centre);
    }

    EFT_VTX_CT strip1[(EPRGCIRCLE_POINT_MAX + 1) * 2];
    EFT_VTX_CT strip2[(EPRGCIRCLE_POINT_MAX + 1) * 2];
    // One column more than there are points: the last reuses the position of point 0 but has its
    // own texture coordinates, so the ring closes without the texture running backwards.
    for (int i = 0; i <= n; ++i) {
        const int k = i % n;
        uint32_t co = outerColour;
        uint32_t cm = centreColour;
        uint32_t cn = innerColour;
        // The fade follows the cosine along the ring: with a fade angle of 180 and 36 points,
        // column 18 reaches 90 degrees and vanishes. The closing column is left out and keeps full
        // strength, which equals column 0, where the cosine is 1.
        if (i < n) {
            const float f = std::fabs(NUM_Cos(static_cast<float>(i) * (fade / static_cast<float>(n))));
            co = NUM_ArgbScaleAlpha(co, f);
            cm = NUM_ArgbScaleAlpha(cm, f);
            cn = NUM_ArgbScaleAlpha(cn, f);
        }
        EFT_VTX_CT* vo = &strip1[i * 2];
        EFT_VTX_CT* vm = &strip1[i * 2 + 1];
        EFT_VTX_CT* vi = &strip2[i * 2 + 1];
        SetVertex(vo, prog->outer[k], co);
        SetVertex(vm, prog->middle[k], cm);
        SetVertex(vi, prog->inner[k], cn);
        const float fi = static_cast<float>(i);
        if (texId == 1) {
            EFT_ScreenUV(&vo->u, &vo->v, &prog->outer[k]);
            EFT_ScreenUV(&vm->u, &vm->v, &prog->middle[k]);
            EFT_ScreenUV(&vi->u, &vi->v, &prog->inner[k]);
            EPRGCIRCLE_LensUV(&vo->u, &vo->v, uc, vc, prog->magnification);
            EPRGCIRCLE_LensUV(&vm->u, &vm->v, uc, vc, prog->magnification);
            EPRGCIRCLE_LensUV(&vi->u, &vi->v, uc, vc, prog->magnification);
        } else if (prog->flags & EPRGCIRCLE_FLAG_UVSCROLL2) {
            // The texture is laid flat across the ring, each radius scaling its own circle of
            // coordinates. The angle leaves out the spin, so the picture turns with the ring.
            const float phi = fi * 360.0f / static_cast<float>(n);
            const float s = NUM_Sin(phi);
            const float c = NUM_Cos(phi);
            vo->u = prog->scrollU + s * ro * prog->rateU;
            vo->v = prog->scrollV + c * ro * prog->rateV;
            vm->u = prog->scrollU + s * rm * prog->rateU;
            vm->v = prog->scrollV + c * rm * prog->rateV;
            vi->u = prog->scrollU + s * ri * prog->rateU;
            vi->v = prog->scrollV + c * ri * prog->rateV;
        } else {
            // The texture coordinate runs to 8 times rateU round the ring, whatever the point
            // count; with 16 points each column adds half of rateU.
            const float u = prog->scrollU + fi * (8.0f / static_cast<float>(n)) * prog->rateU;
            vo->u = u;
            vo->v = prog->scrollV;
            vm->u = u;
            vm->v = prog->scrollV + 0.5f * prog->rateV;
            vi->u = u;
            vi->v = prog->scrollV + prog->rateV;
        }
        // Copied once its colour and coordinates are final, so both bands share identical middle
        // vertices and no seam shows.
        strip2[i * 2] = *vm;
    }
    const int vertices = (n + 1) * 2;
    const int times = prog->head.param.drawCount;
    if (texId == 0) {
        // Position and colour only: the first 16 bytes of each vertex, packed.
        EFT_VTX_C flat1[(EPRGCIRCLE_POINT_MAX + 1) * 2];
        EFT_VTX_C flat2[(EPRGCIRCLE_POINT_MAX + 1) * 2];
        for (int i = 0; i < vertices; ++i) {
            flat1[i] = {strip1[i].x, strip1[i].y, strip1[i].z, strip1[i].colour};
            flat2[i] = {strip2[i].x, strip2[i].y, strip2[i].z, strip2[i].colour};
        }
        GLDX_SetTexture(0, nullptr);
        GLDX_SetFVF(EFT_FVF_C);
        // A strip has two triangles fewer than vertices: 12 points give 26 vertices and 24
        // triangles, hence n * 2.
        EFT_DrawUP(D3DPT_TRIANGLESTRIP, n * 2, flat1, sizeof(EFT_VTX_C), times);
        EFT_DrawUP(D3DPT_TRIANGLESTRIP, n * 2, flat2, sizeof(EFT_VTX_C), times);
    } else {
        EPRG_SetTexture(&prog->head);
        GLDX_SetFVF(EFT_FVF_CT);
        EFT_DrawUP(D3DPT_TRIANGLESTRIP, n * 2, strip1, sizeof(EFT_VTX_CT), times);
        EFT_DrawUP(D3DPT_TRIANGLESTRIP, n * 2, strip2, sizeof(EFT_VTX_CT), times);
    }
    EPRG_DrawEnd(&prog->head);
}

void EPRGCIRCLE_ClearPool()
{
    EFT_ClearPool(s_pool, EPRGCIRCLE_POOL_NUM, sizeof(_EPRGCIRCLE_T));
}

const char* EPRGCIRCLE_GetFlagName(int bit)
{
    // Bits outside the table fall back to the common number names, so a negative bit never indexes
    // it.
    return bit >= 0 && bit < 10 ? kFlagNames[bit] : EFT_GetNumberName(bit);
}
