// Screen blur.
#include "Effect/Program/EPRGBlur.h"

#include <cstring>

#include "Debug/QZLLogger.h"
#include "Effect/QZLEffectUtil.h"
#include "Graphics/QZLGraphics.h"
#include "Utility/QZLNumFunction.h"

namespace {

// Draws a quad over the whole draw area, either in a flat colour or, when texId is 1, with the
// screen copy stretched past its edges. EPRGBLUR_Req takes a slot from this fixed pool, copies the
// caller's settings and links the task; EPRGBLUR_Task then passes EPRGBLUR_Draw to the common
// program handling, with no motion step of its own.
_EPRGBLUR_T s_pool[EPRGBLUR_POOL_NUM];

}  // namespace

_EPRGBLUR_T* EPRGBLUR_Req(const _EPRGBLURPARAM_T* param)
{
    _EPRGBLUR_T* prog = reinterpret_cast<_EPRGBLUR_T*>(EPRG_FindFree(s_pool, EPRGBLUR_POOL_NUM, sizeof(_EPRGBLUR_T)));
    if (!prog) {
        QZL::Logger::Print("EPRGBLUR_Req: WARNING 空きが無い\n");
        return nullptr;
    }
    // A slot may have served before, so it is cleared before the head and the settings are filled
    // in.
    memset(prog, 0, sizeof(*prog));
    EPRG_InitHead(&prog->head, &param->head, EFT_ID_BLUR);
    prog->blurFlags = param->blurFlags;
    prog->colour = param->colour;
    prog->scaleLeft = param->scaleLeft;
    prog->scaleTop = param->scaleTop;
    prog->scaleRight = param->scaleRight;
    prog->scaleBottom = param->scaleBottom;
    // The caller gets null when linking fails, just as when the pool is full.
    return EPRG_Link(&prog->head, EPRGBLUR_Task) ? prog : nullptr;
}

int32_t EPRGBLUR_Task(TSK_T* task, uint32_t message)
{
    return EPRG_TaskCommon(reinterpret_cast<_EPRG_T*>(task), message, nullptr, EPRGBLUR_Draw, 0);
}

void EPRGBLUR_Draw(void* user)
{
    _EPRGBLUR_T* prog = static_cast<_EPRGBLUR_T*>(user);
    EPRG_DrawBegin(&prog->head);
    // Over the draw area (scaled in full screen); the screen copy holds the resolution's size.
    int width = 0;
    int height = 0;
    EFT_GetScreenSize(&width, &height);
    float dx = 0.0f;
    float dy = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    EFT_GetDrawArea(&dx, &dy, &w, &h);
    // The head's alpha scales only the alpha part of the colour, so both branches below fade
    // together.
    const uint32_t colour = NUM_ArgbScaleAlpha(prog->colour, prog->head.alpha);
    const int times = prog->head.param.drawCount;
    if (prog->head.param.texId != 1) {
        EFT_VTX_RHWC v[4] = {
            {dx, dy, 0.0f, 1.0f, colour},
            {dx, h + dy, 0.0f, 1.0f, colour},
            {w + dx, dy, 0.0f, 1.0f, colour},
            {w + dx, h + dy, 0.0f, 1.0f, colour},
        };
        GLDX_SetTexture(0, nullptr);
        GLDX_SetFVF(EFT_FVF_RHWC);
        EFT_DrawUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(EFT_VTX_RHWC), times);
    } else {
        const float s = static_cast<float>(EFT_GetScreenCopySize());
        // Pretransformed Direct3D 9 vertices put pixel centres on whole numbers, so half a texel
        // is added to line texels up with pixels. A 640 wide screen in a 1024 copy runs from
        // 0.5/1024 to 640.5/1024.
        const float u0 = 0.5f / s;
        const float v0 = 0.5f / s;
        const float u1 = (static_cast<float>(width) + 0.5f) / s;
        const float v1 = (static_cast<float>(height) + 0.5f) / s;
        // The edges move outward while the texture coordinates stay: the copy is enlarged.
        const float left = dx - w * (prog->scaleLeft - 1.0f);
        const float top = dy - h * (prog->scaleTop - 1.0f);
        const float right = dx + w + w * (prog->scaleRight - 1.0f);
        const float bottom = h + dy + h * (prog->scaleBottom - 1.0f);
        // Left pair, then right pair: the order a two-triangle strip needs to cover the rectangle.
        EFT_VTX_RHWCT v[4] = {
            {left, top, 0.0f, 1.0f, colour, u0, v0},
            {left, bottom, 0.0f, 1.0f, colour, u0, v1},
            {right, top, 0.0f, 1.0f, colour, u1, v0},
            {right, bottom, 0.0f, 1.0f, colour, u1, v1},
        };
        EPRG_SetTexture(&prog->head);
        GLDX_SetFVF(EFT_FVF_RHWCT);
        EFT_DrawUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(EFT_VTX_RHWCT), times);
    }
    EPRG_DrawEnd(&prog->head);
}

void EPRGBLUR_ClearPool()
{
    EFT_ClearPool(s_pool, EPRGBLUR_POOL_NUM, sizeof(_EPRGBLUR_T));
}

const char* EPRGBLUR_GetFlagName(int bit)
{
    return EFT_GetNumberName(bit);
}
