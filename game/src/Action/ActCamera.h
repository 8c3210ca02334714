// The action camera: camera 0's per-frame routine during battles. Five modes: follow the
// heroine (0), frame the heroine and the enemy in focus (1), a close orbit (2), a pad-steered
// pan (3) and a wide orbit (4). The camera must be in GLCAM_MODE_AUTO for the steps to run.
// Without a player (slot 0) the following modes leave the camera where it is; without a stage
// the pan is held only above height 2.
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
