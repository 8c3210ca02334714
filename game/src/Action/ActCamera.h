// The action camera: camera 0's per-frame routine during battles. Five modes: follow the
// heroine (0), frame the heroine and the enemy in focus (1), a close orbit (2), a pad-steered
// pan (3) and a wide orbit (4). The camera must be in GLCAM_MODE_AUTO for the steps to run.
#pragma once

#include <cstdint>

#include "d3dx9/D3DX9Math.h"

struct _CHR_T;
struct _GLCAM_T;

enum {
    ACTCAMERA_MODE_FOLLOW = 0,
    ACTCAMERA_MODE_FOCUS = 1,
    ACTCAMERA_MODE_CLOSE_ORBIT = 2,
    ACTCAMERA_MODE_PAN = 3,
    ACTCAMERA_MODE_WIDE_ORBIT = 4,
    ACTCAMERA_MODE_NUM = 5,
};

// Characters and the stage belong to other modules: they install these hooks. Without the
// player hook the following modes leave the camera where it is; without the stage hook the
// pan is held only above height 2.
struct ACTCAMERA_HOOK_T {
    _CHR_T* (*player)();                            // the character in slot 0, or null
    _CHR_T* (*focusChr)(_CHR_T* chr);               // the enemy in the character's focus, or null
    void (*position)(const _CHR_T* chr, D3DXVECTOR3* out);
    int32_t (*facingSide)(const _CHR_T* chr);       // 1 facing +X
    // The stage's limits (min x, max x, min y, max y); false without a stage.
    bool (*stageLimits)(float* minX, float* maxX, float* minY, float* maxY);
};

// Installs the hooks (copied); null removes them.
void ACTCAMERA_SetHook(const ACTCAMERA_HOOK_T* hook);

struct ACTCAMERA_STATE_T {
    uint32_t flags;  // ACTCAMERA_FLAG_*
    int32_t lastMode;
    float offsetX;   // pan's eye offset, set with decide held
    float offsetY;
    D3DXVECTOR3 basePan;
    D3DXVECTOR3 lead;  // follow mode's look-ahead, eased toward the facing side
};
enum : uint32_t {
    ACTCAMERA_FLAG_STEPPED = 0x1,  // the mode has run a step: later steps ease
};

void ACTCAMERA_Init();
// Sets a mode up on the camera and makes its step the camera's callback; a negative mode
// restores the last one chosen. Modes above 4 change nothing but the easing restart.
void ACTCAMERA_SetMode(_GLCAM_T* camera, int mode);
const ACTCAMERA_STATE_T* ACTCAMERA_GetState();
