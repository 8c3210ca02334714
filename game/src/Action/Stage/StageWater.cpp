// The stage's water surface: simulation, scrolling and drawing.
#include "Action/Stage/StageWater.h"

#include <cstring>

namespace {

_STGWATER_T s_water;

}  // namespace

const _STGWATER_PARAM_T* STGWATER_GetDefault()
{
    static const _STGWATER_PARAM_T kDefault = {
        48, 20.0f, 10.0f, 1.8f, 2.0f, 0.15f, 0.0002f, 0.75f,
        {0.0f, -1.0f, -3.0f}, {0.4f, 0.4f, 0.6f}, {1.2f, 0.6f, 0.2f},
        0, 2.0f, -0.0003f, -0.001f, 1.0f, 2.0f, 0.3f, -0.0001f, -0.0003f, 0, 2.0f, {},
    };
    return &kDefault;
}

int32_t STGWATER_GetRows(const _STGWATER_PARAM_T* param)
{
    return static_cast<int32_t>(param->depth / param->width * static_cast<float>(param->divisions));
}

bool STGWATER_Parse(const void*, size_t, _STGWATER_PARAM_T* out)
{
    memcpy(out, STGWATER_GetDefault(), sizeof(*out));
    return false;
}

void STGWATER_Init() {}
void STGWATER_Load(const void*, size_t) {}
_STGWATER_PARAM_T* STGWATER_GetInfo()
{
    return &s_water.param;
}
_STGWATER_T* STGWATER_Get()
{
    return &s_water;
}
void STGWATER_AddWave(const D3DXVECTOR3*, float) {}
void STGWATER_LoadShader() {}
void STGWATER_Update(_STAGE_T*) {}

float NUM_AddWrap(float value, float delta, float min, float max)
{
    float r = value + delta;
    if (r < min) {
        r = max;
    }
    if (r > max) {
        r = min;
    }
    return r;
}
