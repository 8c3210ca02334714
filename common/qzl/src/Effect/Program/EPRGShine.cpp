// Shine.
#include "Effect/Program/EPRGShine.h"

#include <cstring>

#include "Debug/QZLLogger.h"
#include "Effect/QZLEffectUtil.h"
#include "Graphics/QZLGraphics.h"
#include "Utility/QZLMathFunction.h"

namespace {

// Draws a disc as a triangle fan whose radius and two axis scales change over its life.
// EPRGSHINE_Req takes a slot from this pool, clears it, copies the parameter block into it and
// links EPRGSHINE_Task. The task hands Motion and EPRGSHINE_Draw to EPRG_TaskCommon. Motion leaves
// the centre and the rim in world space in the slot, and the draw only turns them into vertices,
// so it relies on an earlier Motion.
_EPRGSHINE_T s_pool[EPRGSHINE_POOL_NUM];

void Motion(_EPRG_T* head)
{
    _EPRGSHINE_T* prog = reinterpret_cast<_EPRGSHINE_T*>(head);
    const float r = EFT_DiscRadius(head, prog->radiusStart, prog->radiusEnd);
    const float step = EFT_GetFrameStep();
    NUM_InterpStepFBy(&prog->scaleH, step);
    NUM_InterpStepFBy(&prog->scaleV, step);
    D3DXMATRIX frame;
    // Needed in billboard mode too, because it writes prog->centre; the frame itself is then
    // passed over in favour of the inverse view matrix.
    EFT_DiscFrame(&frame, &prog->centre, &prog->root, &prog->offset, &prog->rot);
    D3DXMATRIX view;
    if (prog->mode == EFT_DISC_BILLBOARD) {
        EFT_GetViewInverse(&view);
    }
    const D3DXMATRIX* turn = prog->mode == EFT_DISC_BILLBOARD ? &view : &frame;
    for (int k = 0; k < EPRGSHINE_RIM_NUM; ++k) {
        // Steps are 22.5 degrees, so 16 of them close the circle. At k = 4 theta is 90, which
        // gives a = r * scaleH and b = 0.
        const float theta = 22.5f * static_cast<float>(k);
        const float a = r * NUM_Sin(theta) * prog->scaleH.current;
        const float b = r * NUM_Cos(theta) * prog->scaleV.current;
        D3DXVECTOR3 local;
        EFT_DiscLocal(&local, prog->mode, a, b);
        D3DXVECTOR3 turned;
        // Transformed as a direction, so the matrix's translation stays out and the centre is
        // added just once below.
        VEC3_TransformNormal(&turned, turn, &local);
        prog->rim[k] = prog->centre + turned;
    }
}

}  // namespace

// The offset goes through the root alone, so rot turns the disc about its centre without moving
// that centre. If the root does not resolve, the offset itself is the centre and the frame is rot
// alone, or identity when rot is shorter than 0.0001.
void EFT_DiscFrame(D3DXMATRIX* frame, D3DXVECTOR3* centre, const MTXROOT_T* root, const D3DXVECTOR3* offset,
                   const D3DXVECTOR3* rot)
{
    const bool rotated = VEC3_Length(rot) > 0.0001f;
    D3DXMATRIX rotation;
    if (rotated) {
        MTX_RotationYawPitchRoll(&rotation, rot);
    }
    D3DXMATRIX resolved;
    if (MTXROOT_GetMatrix(&resolved, root)) {
        VEC3_Transform(centre, &resolved, offset);
        if (rotated) {
            MTX_Multiply(frame, &rotation, &resolved);
        } else {
            *frame = resolved;
        }
        return;
    }
    if (rotated) {
        *frame = rotation;
    } else {
        MTX_Identity(frame);
    }
    *centre = *offset;
}

// The first letter of the mode names the axis that takes a, the second the axis that takes b:
// EFT_DISC_ZX puts a on z and b on x. Billboard uses the XY layout, as its matrix comes from the
// view.
void EFT_DiscLocal(D3DXVECTOR3* out, int mode, float a, float b)
{
    switch (mode) {
    case EFT_DISC_BILLBOARD:
    case EFT_DISC_XY:
        VEC3_Set(out, a, b, 0.0f);
        break;
    case EFT_DISC_XZ:
        VEC3_Set(out, a, 0.0f, b);
        break;
    case EFT_DISC_YX:
        VEC3_Set(out, b, a, 0.0f);
        break;
    case EFT_DISC_YZ:
        VEC3_Set(out, 0.0f, a, b);
        break;
    case EFT_DISC_ZX:
        VEC3_Set(out, b, 0.0f, a);
        break;
    case EFT_DISC_ZY:
        VEC3_Set(out, 0.0f, b, a);
        break;
    default:
        // Not offered by the editor: the rim collapses onto the centre and nothing shows.
        VEC3_Zero(out);
        break;
    }
}

// Linear from start to end: with start 10, end 30 and half the life gone, 10 - 0.5 * (10 - 30) =
// 20. A negative life has no end to run towards and a lifeTotal of 0 would divide by zero, so both
// stay at start. The ratio is not clamped here.
float EFT_DiscRadius(const _EPRG_T* head, float start, float end)
{
    if (head->param.life < 0 || head->lifeTotal <= 0) {
        return start;
    }
    return start - (head->phaseTime / static_cast<float>(head->lifeTotal)) * (start - end);
}

_EPRGSHINE_T* EPRGSHINE_Req(const _EPRGSHINEPARAM_T* param, const D3DXVECTOR3* pos, const D3DXVECTOR3* rot,
                            MTXROOT_T* root)
{
    _EPRGSHINE_T* prog = reinterpret_cast<_EPRGSHINE_T*>(EPRG_FindFree(s_pool, EPRGSHINE_POOL_NUM, sizeof(_EPRGSHINE_T)));
    if (!prog) {
        QZL::Logger::Print("EPRGSHINE_Req: WARNING 空きが無い\n");
        return nullptr;
    }
    // Must come before EPRG_InitHead, or it would wipe the head again.
    memset(prog, 0, sizeof(*prog));
    EPRG_InitHead(&prog->head, &param->head, EFT_ID_SHINE);
    prog->flags = param->flags;
    // The caller's root replaces the block's root, whereas pos and rot are added to the block's
    // values.
    MTXROOT_Copy(&prog->root, root ? root : &param->root);
    prog->mode = param->mode;
    prog->offset = param->offset;
    if (pos) {
        prog->offset += *pos;
    }
    prog->rot = param->rot;
    if (rot) {
        prog->rot += *rot;
    }
    prog->radiusStart = param->radiusStart;
    prog->radiusEnd = param->radiusEnd;
    prog->innerColour = param->innerColour;
    prog->outerColour = param->outerColour;
    prog->magH = param->magH;
    prog->magV = param->magV;
    // Both scales are handed the new head, so these calls have to stay after EPRG_InitHead.
    EPRG_StartOverLife(&prog->scaleH, &param->scaleH, &prog->head);
    EPRG_StartOverLife(&prog->scaleV, &param->scaleV, &prog->head);
    return EPRG_Link(&prog->head, EPRGSHINE_Task) ? prog : nullptr;
}

int32_t EPRGSHINE_Task(TSK_T* task, uint32_t message)
{
    return EPRG_TaskCommon(reinterpret_cast<_EPRG_T*>(task), message, Motion, EPRGSHINE_Draw, 0);
}

void EPRGSHINE_Draw(void* user)
{
    _EPRGSHINE_T* prog = static_cast<_EPRGSHINE_T*>(user);
    EPRG_DrawBegin(&prog->head);
    const uint32_t inner = NUM_ArgbScaleAlpha(prog->innerColour, prog->head.alpha);
    const uint32_t outer = NUM_ArgbScaleAlpha(prog->outerColour, prog->head.alpha);
    const int times = prog->head.param.drawCount;
    if (prog->head.param.texId == 0) {
        // Centre, rim, and the first rim point once more to close the disc: RIM_NUM + 2 vertices
        // give RIM_NUM triangles.
        EFT_VTX_C fan[EPRGSHINE_RIM_NUM + 2];
        fan[0] = {prog->centre.x, prog->centre.y, prog->centre.z, inner};
        for (int k = 0; k <= EPRGSHINE_RIM_NUM; ++k) {
            const D3DXVECTOR3& p = prog->rim[k % EPRGSHINE_RIM_NUM];
            fan[k + 1] = {p.x, p.y, p.z, outer};
        }
        GLDX_SetTexture(0, nullptr);
        GLDX_SetFVF(EFT_FVF_C);
        EFT_DrawUP(D3DPT_TRIANGLEFAN, EPRGSHINE_RIM_NUM, fan, sizeof(EFT_VTX_C), times);
    } else if (prog->head.param.texId == 1) {
        EFT_VTX_CT fan[EPRGSHINE_RIM_NUM + 2];
        float uc = 0.0f;
        float vc = 0.0f;
        EFT_ScreenUV(&uc, &vc, &prog->centre);
        fan[0] = {prog->centre.x, prog->centre.y, prog->centre.z, inner, uc, vc};
        for (int k = 0; k < EPRGSHINE_RIM_NUM; ++k) {
            const D3DXVECTOR3& p = prog->rim[k];
            float u = 0.0f;
            float v = 0.0f;
            EFT_ScreenUV(&u, &v, &p);
            // Scales the rim's distance from the centre in texture space. A magH of 1 leaves the
            // screen image as it is; 1.5 gives a factor of 0.5, so the disc shows half the width
            // and the image looks twice as large.
            u = uc + (2.0f - prog->magH) * (u - uc);
            v = vc + (2.0f - prog->magV) * (v - vc);
            fan[k + 1] = {p.x, p.y, p.z, outer, u, v};
        }
        fan[EPRGSHINE_RIM_NUM + 1] = fan[1];
        EPRG_SetTexture(&prog->head);
        GLDX_SetFVF(EFT_FVF_CT);
        EFT_DrawUP(D3DPT_TRIANGLEFAN, EPRGSHINE_RIM_NUM, fan, sizeof(EFT_VTX_CT), times);
    }
    EPRG_DrawEnd(&prog->head);
}

void EPRGSHINE_ClearPool()
{
    EFT_ClearPool(s_pool, EPRGSHINE_POOL_NUM, sizeof(_EPRGSHINE_T));
}

const char* EPRGSHINE_GetFlagName(int bit)
{
    return EFT_GetNumberName(bit);
}
