// Water surface blocks (".wat"): read into the stage's water, then waves added across and
// beside the surface (the grid indices come from the block's sizes).
#include "Action/Stage/StageWater.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    STGWATER_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* copy = Fuzz::Copy(data, size);
    STGWATER_Load(copy, size);
    const _STGWATER_PARAM_T* param = STGWATER_GetInfo();
    const float xs[] = {param->originX - param->width * 0.5f, param->originX, param->originX + param->width * 0.5f};
    const float zs[] = {param->originZ - param->depth * 0.5f, param->originZ, param->originZ + param->depth * 0.5f};
    for (float x : xs) {
        for (float z : zs) {
            const D3DXVECTOR3 point(x, param->height, z);
            STGWATER_AddWave(&point, 1.0f);
        }
    }
    STGWATER_Load(nullptr, 0);
    Fuzz::FreeCopy(copy);
    return 0;
}
