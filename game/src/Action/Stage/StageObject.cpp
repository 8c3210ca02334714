// Stage objects: the pool of 8 and its task.
#include "Action/Stage/StageObject.h"

#include <cstring>

namespace {

_STGOBJ_T s_objects[STGOBJ_NUM];

}  // namespace

void STGOBJ_Init() {}
void STGOBJ_Term() {}
_STGOBJ_T* STGOBJ_Req(const D3DXVECTOR3*, int32_t)
{
    return nullptr;
}
void STGOBJ_Clear(uint32_t index)
{
    if (index < STGOBJ_NUM) {
        memset(&s_objects[index], 0, sizeof(s_objects[index]));
    }
}
void STGOBJ_ClearAll()
{
    for (uint32_t i = 0; i < STGOBJ_NUM; ++i) {
        STGOBJ_Clear(i);
    }
}
_STGOBJ_T* STGOBJ_Get(uint32_t index)
{
    return index < STGOBJ_NUM ? &s_objects[index] : nullptr;
}
_STGOBJ_T* STGOBJ_FindNearest(const D3DXVECTOR3*)
{
    return nullptr;
}
bool STGOBJ_IsInField(const D3DXVECTOR3*)
{
    return false;
}
float STGOBJ_GetHealFrames()
{
    return 1800.0f;
}
float STGOBJ_GetDefence()
{
    return 50.0f;
}
bool STGOBJ_IsDown()
{
    return false;
}
