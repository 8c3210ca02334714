// The stage: table, scene parameters, platforms, environment and the stage task.
#include "Action/Stage/Stage.h"

#include <cstring>

#include "Action/ActionCtrl.h"
#include "Debug/QZLLogger.h"

namespace {

STAGE_RESEAT_HOOK s_reseatHook = nullptr;

}  // namespace

const _STAGE_SCN_T* STAGE_GetDefaultScn()
{
    static const _STAGE_SCN_T kDefault = {
        0, 5.0f, 50.0f, 0xFFFFFFFFu, 15, -4.5f, 8.0f, 0.0f, 15.0f,
        256.0f, 0, 0x80FFFFFFu, 0x00FFFFFFu,
        256.0f, 0, 0x00FFFFFFu, 0x80FFFFFFu,
        {}, {},
    };
    return &kDefault;
}

bool STAGE_ParseScn(const void* data, size_t size, _STAGE_SCN_T* out)
{
    if (!data || size < sizeof(_STAGE_SCN_T)) {
        memcpy(out, STAGE_GetDefaultScn(), sizeof(*out));
        return false;
    }
    memcpy(out, data, sizeof(*out));
    return true;
}

void STAGE_Init(_STAGE_T*) {}
void STAGE_RequestFiles(int32_t) {}
void STAGE_ReleaseFiles(int32_t) {}
void STAGE_Load(_STAGE_T*, int32_t) {}
void STAGE_Unload(_STAGE_T*) {}
void STAGE_SetEnv(int32_t, QZL::Model*, _STAGE_T*) {}
void STAGE_SetEnvByModelName(const char*, QZL::Model*) {}
void STAGE_StartEffects(_STAGE_T*) {}
void STAGE_ScrollMaterials(_STAGE_T*) {}
_STGOBSTACLE_T* STAGE_AddObstacle(_STAGE_T*, int32_t, const D3DXVECTOR3*, float, float)
{
    return nullptr;
}
void STAGE_SetObstacles(_STAGE_T*, int32_t) {}
void STAGE_ClearObstacle(_STAGE_T*, int32_t) {}
void STAGE_SetObstacleAngle(_STAGE_T*, int32_t, float) {}
void STAGE_PushObstacle(int32_t, const D3DXVECTOR3*) {}
bool STAGE_IsObstacleMoving(int32_t)
{
    return false;
}
bool STAGE_QueryFloor(_STAGE_FLOOR_T* result, const D3DXVECTOR3*, const D3DXVECTOR3*)
{
    *result = {-1, 0, 0.0f, 0.0f};
    return false;
}

_STAGE_T* STAGE_GetCurrent()
{
    ActionCtrl* ctrl = ActionCtrl::GetInstance();
    return ctrl ? ctrl->mStage : nullptr;
}

float STAGE_GetMinX()
{
    _STAGE_T* stage = STAGE_GetCurrent();
    return stage ? stage->scn.minX : 0.0f;
}

float STAGE_GetMaxX()
{
    _STAGE_T* stage = STAGE_GetCurrent();
    return stage ? stage->scn.maxX : 0.0f;
}

float STAGE_GetMinY()
{
    _STAGE_T* stage = STAGE_GetCurrent();
    return stage ? stage->scn.minY : 0.0f;
}

float STAGE_GetMaxY()
{
    _STAGE_T* stage = STAGE_GetCurrent();
    return stage ? stage->scn.maxY : 0.0f;
}

QZL::Model* STAGE_GetModel()
{
    _STAGE_T* stage = STAGE_GetCurrent();
    return stage ? stage->pModel : nullptr;
}

const char* STAGE_GetModelName(int32_t)
{
    return "";
}
const char* STAGE_GetPackName(int32_t)
{
    return "";
}
const char* STAGE_GetDispName(int32_t)
{
    return "";
}
int32_t STAGE_GetGroundSurface(int32_t)
{
    return 0;
}

void STAGE_SetReseatHook(STAGE_RESEAT_HOOK hook)
{
    s_reseatHook = hook;
}
