// The stage: the battlefield's static model with up to four animated sub-models, its scene
// parameters (the ".scn" block: fog, alpha reference, playing limits, two screen colour
// filters, the water switch and per-stage parameters), up to 16 rectangular platforms
// ("obstacles") that characters stand on, some of which tilt under their weight, and the
// stage's environment (lights, music, ambience, shading highlight). The record is embedded in
// the scene that owns it; ActionCtrl's stage pointer names the current one, which the
// module-level queries read. A task at marker 15 advances and draws it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Collision/GLCol.h"
#include "GameObject/QZLTask.h"
#include "d3dx9/D3DX9Math.h"

namespace QZL {
class Model;
class AnimationController;
}  // namespace QZL

enum {
    STAGE_INDEX_NUM = 7,          // stage table rows 0-6
    STAGE_SUBMODEL_NUM = 4,
    STAGE_OBSTACLE_NUM = 16,
    STAGE_PARAM_NUM = 16,
    STAGE_SCN_SIZE = 260,
    STAGE_TASK_MARKER = 15,
    STAGE_DRAW_PRIORITY = 158,    // stage models
    STAGE_FILTER_PRIORITY = 149,  // colour filters
    STAGE_LAYOUT5_NUM = 4,        // script-chosen layouts of index 5
    STAGE_LAYOUT5_STEPS = 5,
};

// Bits of `viewFlags`.
enum : uint32_t {
    STAGE_VIEW_DEBUG = 0x1,     // limits and obstacles drawn
    STAGE_VIEW_NO_MODEL = 0x2,  // stage models not drawn
};

// Bits of the ".scn" flag word.
enum : uint32_t {
    STAGE_SCN_WATER = 0x1,
    STAGE_SCN_UPPER_FILTER = 0x2,
    STAGE_SCN_LOWER_FILTER = 0x4,
    STAGE_SCN_SOUND_FX = 0x8,   // positioned sounds get reverb set 0
};

// The scene parameter block: the image of a ".scn" file, 260 bytes little-endian.
struct _STAGE_SCN_T {
    uint32_t flags;
    float fogNear;
    float fogFar;
    uint32_t fogColor;          // ARGB
    int32_t alphaRef;           // 0-255, while the stage models draw
    float minX;
    float maxX;
    float minY;
    float maxY;
    float upperHeight;          // base-screen lines (720-line screen)
    int32_t upperBlend;         // blend mode 0-5
    uint32_t upperColorTop;
    uint32_t upperColorBottom;
    float lowerHeight;
    int32_t lowerBlend;
    uint32_t lowerColorTop;
    uint32_t lowerColorBottom;
    float stageParam[STAGE_PARAM_NUM];
    uint8_t reserved[128];      // written as zero
};

static_assert(sizeof(_STAGE_SCN_T) == STAGE_SCN_SIZE, "_STAGE_SCN_T is the 260-byte .scn block");
static_assert(offsetof(_STAGE_SCN_T, fogNear) == 4 && offsetof(_STAGE_SCN_T, fogColor) == 12 &&
                  offsetof(_STAGE_SCN_T, alphaRef) == 16 && offsetof(_STAGE_SCN_T, minX) == 20 &&
                  offsetof(_STAGE_SCN_T, maxY) == 32 && offsetof(_STAGE_SCN_T, upperHeight) == 36 &&
                  offsetof(_STAGE_SCN_T, upperColorBottom) == 48 && offsetof(_STAGE_SCN_T, lowerHeight) == 52 &&
                  offsetof(_STAGE_SCN_T, lowerColorBottom) == 64 && offsetof(_STAGE_SCN_T, stageParam) == 68 &&
                  offsetof(_STAGE_SCN_T, reserved) == 132,
              "_STAGE_SCN_T layout");

// A platform. A slot is free while its primitive's enabled bit is clear.
struct _STGOBSTACLE_T {
    int32_t surface;   // surface attribute reported to characters standing on it
    float angle;       // degrees, 0 = level
    float angVel;      // degrees per frame
    float maxTilt;     // 0 = fixed
    int32_t pushes;    // characters that pushed it this frame
    _GLCOL_T prim;     // rectangle, normal (sin angle, cos angle, 0)
};

struct _STAGE_T {
    TSK_T task;        // marker 15
    float timeScale;
    int32_t index;     // 0-6
    uint32_t viewFlags;
    D3DXMATRIX bgMatrix;  // follows the camera
    QZL::Model* pModel;
    QZL::Model* pSubModel[STAGE_SUBMODEL_NUM];
    QZL::AnimationController* pSubAnm[STAGE_SUBMODEL_NUM];
    _STGOBSTACLE_T obstacle[STAGE_OBSTACLE_NUM];
    _STAGE_SCN_T scn;
};

static_assert(offsetof(_STAGE_T, task) == 0, "the stage record begins with its task");

// Floor query answer.
struct _STAGE_FLOOR_T {
    int32_t id;        // obstacle number, -1 none (the ground)
    int32_t surface;
    float height;
    float angle;       // degrees
};

// Built-in default ".scn" block.
const _STAGE_SCN_T* STAGE_GetDefaultScn();
// Checks a ".scn" image and copies it into out: false, with a warning and the default block in
// out, when it is shorter than the block (a longer one has its first 260 bytes used).
bool STAGE_ParseScn(const void* data, size_t size, _STAGE_SCN_T* out);

void STAGE_Init(_STAGE_T* stage);
void STAGE_RequestFiles(int32_t index);
void STAGE_ReleaseFiles(int32_t index);
void STAGE_Load(_STAGE_T* stage, int32_t index);
void STAGE_Unload(_STAGE_T* stage);
void STAGE_SetEnv(int32_t index, QZL::Model* model, _STAGE_T* stage);
void STAGE_SetEnvByModelName(const char* modelName, QZL::Model* model);
void STAGE_StartEffects(_STAGE_T* stage);
void STAGE_ScrollMaterials(_STAGE_T* stage);

_STGOBSTACLE_T* STAGE_AddObstacle(_STAGE_T* stage, int32_t surface, const D3DXVECTOR3* position, float halfWidth,
                                  float angle);
void STAGE_SetObstacles(_STAGE_T* stage, int32_t layout);
// n < 0: all 16; 0-15 one record; above 15 nothing.
void STAGE_ClearObstacle(_STAGE_T* stage, int32_t n);
void STAGE_SetObstacleAngle(_STAGE_T* stage, int32_t n, float degrees);
// A character standing on obstacle n of the current stage pushes it from its position.
void STAGE_PushObstacle(int32_t n, const D3DXVECTOR3* position);
bool STAGE_IsObstacleMoving(int32_t n);
// The highest obstacle contact on the line down from the position (to the lower point when
// given, else below the lowest height); false without a current stage, or with a lower point
// and no contact.
bool STAGE_QueryFloor(_STAGE_FLOOR_T* result, const D3DXVECTOR3* position, const D3DXVECTOR3* lower);

// The current stage (ActionCtrl's stage pointer), or null.
_STAGE_T* STAGE_GetCurrent();
float STAGE_GetMinX();
float STAGE_GetMaxX();
float STAGE_GetMinY();
float STAGE_GetMaxY();
QZL::Model* STAGE_GetModel();
// Stage table entries; the empty text for an index outside 0-6.
const char* STAGE_GetModelName(int32_t index);
const char* STAGE_GetPackName(int32_t index);
const char* STAGE_GetDispName(int32_t index);
// Ground surface of the index (0 outside 0-6).
int32_t STAGE_GetGroundSurface(int32_t index);

