// Mirage.
#include "Effect/Program/EPRGMirage.h"

#include <cstring>

#include "Debug/QZLLogger.h"
#include "Effect/QZLEffectUtil.h"
#include "Graphics/QZLGraphics.h"
#include "Utility/QZLNumFunction.h"

namespace {

// Covers the draw area with a grid whose texture coordinates sway in sine waves, so the image
// drawn through it seems to shimmer. A request copies four waves into a pool slot, and the shared
// task calls Motion to advance their phases and is given the draw function. Drawing turns phase,
// amplitude and period into coordinates for each grid point, while the points themselves stay in
// place.
_EPRGMIRAGE_T s_pool[EPRGMIRAGE_POOL_NUM];

void Motion(_EPRG_T* head)
{
    _EPRGMIRAGE_T* prog = reinterpret_cast<_EPRGMIRAGE_T*>(head);
    const float step = EFT_GetFrameStep();
    for (int k = 0; k < 4; ++k) {
        // Wrapping at a full turn either way leaves the sine unchanged and keeps the phase small,
        // so a long-running effect loses no float precision; negative speeds work too.
        prog->phase[k] = NUM_AddWrap(prog->phase[k], step * prog->speed[k], -360.0f, 360.0f);
    }
}

}  // namespace

_EPRGMIRAGE_T* EPRGMIRAGE_Req(const _EPRGMIRAGEPARAM_T* param)
{
    _EPRGMIRAGE_T* prog =
        reinterpret_cast<_EPRGMIRAGE_T*>(EPRG_FindFree(s_pool, EPRGMIRAGE_POOL_NUM, sizeof(_EPRGMIRAGE_T)));
    if (!prog) {
        QZL::Logger::Print("EPRGMIRAGE_Req: WARNING 空きが無い\n");
        return nullptr;
    }
    memset(prog, 0, sizeof(*prog));
    EPRG_InitHead(&prog->head, &param->head, EFT_ID_MIRAGE);
    prog->flags = param->flags;
    for (int k = 0; k < 4; ++k) {
        prog->speed[k] = param->speed[k];
        // Amplitudes are given in thousandths of the texture: 20 becomes a shift of 0.02.
        prog->amplitude[k] = param->amplitude[k] * 0.001f;
        prog->period[k] = param->period[k];
    }
    prog->colour = param->colour;
    return EPRG_Link(&prog->head, EPRGMIRAGE_Task) ? prog : nullptr;
}

int32_t EPRGMIRAGE_Task(TSK_T* task, uint32_t message)
{
    return EPRG_TaskCommon(reinterpret_cast<_EPRG_T*>(task), message, Motion, EPRGMIRAGE_Draw, 0);
}

void EPRGMIRAGE_Draw(void* user)
{
    _EPRGMIRAGE_T* prog = static_cast<_EPRGMIRAGE_T*>(user);
    EPRG_DrawBegin(&prog->head);
    // Any other texture id draws nothing, though the begin and end calls still run as a pair.
    if (prog->head.param.texId == 1) {
        EPRGMIRAGE_DrawGrid(prog);
    }
    EPRG_DrawEnd(&prog->head);
}

void EPRGMIRAGE_DrawGrid(_EPRGMIRAGE_T* prog)
{
    EPRG_SetTexture(&prog->head);
    GLDX_SetFVF(EFT_FVF_RHWCT);
    // Over the draw area (scaled in full screen); the screen copy holds the resolution's size.
    int width = 0;
    int height = 0;
    EFT_GetScreenSize(&width, &height);
    float left = 0.0f;
    float top = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    EFT_GetDrawArea(&left, &top, &w, &h);
    const float s = static_cast<float>(EFT_GetScreenCopySize());
    // The screen may fill only part of the copy texture: a width of 640 in a copy of 1024 gives a
    // uMax of 0.625.
    const float uMax = static_cast<float>(width) / s;
    const float vMax = static_cast<float>(height) / s;
    const uint32_t colour = NUM_ArgbScaleAlpha(prog->colour, prog->head.alpha);
    const float* a = prog->amplitude;
    const float* p = prog->period;
    const float* phi = prog->phase;
    const float columns = static_cast<float>(EPRGMIRAGE_GRID_X);
    const float rows = static_cast<float>(EPRGMIRAGE_GRID_Y);
    EFT_VTX_RHWCT row[(EPRGMIRAGE_GRID_X + 1) * 2];
    for (int j = 0; j < EPRGMIRAGE_GRID_Y; ++j) {
        for (int i = 0; i <= EPRGMIRAGE_GRID_X; ++i) {
            for (int half = 0; half < 2; ++half) {
                // Row r is the lower edge of one strip and the upper edge of the next. Both are
                // worked out from the same r, so neighbouring strips meet without cracks.
                const int r = j + half;
                const float fi = static_cast<float>(i);
                const float fr = static_cast<float>(r);
                EFT_VTX_RHWCT& v = row[i * 2 + half];
                v.x = left + fi * w / columns;
                v.y = fr * h / rows + top;
                v.z = 0.0f;
                // The vertices are already in screen space, so no camera matrix is applied to x
                // and y.
                v.rhw = 1.0f;
                v.colour = colour;
                // Waves 0 and 1 shift u by column and by row; 2 and 3 shift v by row and by
                // column. The period is in degrees per grid cell, so 45 repeats every 8 cells.
                const float u = fi * uMax / columns + a[0] * NUM_Sin(fi * p[0] + phi[0]) +
                                a[1] * NUM_Sin(fr * p[1] + phi[1]);
                const float t = fr * vMax / rows + a[2] * NUM_Sin(fr * p[2] + phi[2]) +
                                a[3] * NUM_Sin(fi * p[3] + phi[3]);
                // Stuck to the copied image's bounds, so the edges never sample outside it.
                v.u = NUM_ClampFloat(u, 0.001f, uMax);
                v.v = NUM_ClampFloat(t, 0.001f, vMax);
            }
        }
        // One strip per grid row: two vertices for each of the GRID_X + 1 columns make GRID_X * 2
        // triangles.
        EFT_DrawUP(D3DPT_TRIANGLESTRIP, EPRGMIRAGE_GRID_X * 2, row, sizeof(EFT_VTX_RHWCT),
                   prog->head.param.drawCount);
    }
}

void EPRGMIRAGE_ClearPool()
{
    EFT_ClearPool(s_pool, EPRGMIRAGE_POOL_NUM, sizeof(_EPRGMIRAGE_T));
}

const char* EPRGMIRAGE_GetFlagName(int bit)
{
    return EFT_GetNumberName(bit);
}
