// Circle: a ring band of three concentric rings (inner, middle, outer) joined by two triangle
// strips, flat toward the camera or standing in a local frame as a cone or cylinder wall.
// Radii, height, spin and the two axis scales are eased over the life; the rim can fade
// around its circumference and the texture can scroll or be the screen copy (a lens).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Effect/QZLEffect.h"
#include "Graphics/QZLMtxRoot.h"
#include "Utility/QZLNumFunction.h"
#include "d3dx9/D3DX9Math.h"

enum {
    EPRGCIRCLE_POOL_NUM = 64,
    EPRGCIRCLE_POINT_MIN = 3,
    EPRGCIRCLE_POINT_MAX = 32,
};

// Program flags.
enum : uint32_t {
    EPRGCIRCLE_FLAG_BBD = 0x1,         // faces camera 0
    EPRGCIRCLE_FLAG_MTX = 0x2,         // follows the matrix reference every frame
    EPRGCIRCLE_FLAG_AXISXY = 0x4,
    EPRGCIRCLE_FLAG_AXISXZ = 0x8,
    EPRGCIRCLE_FLAG_AXISYZ = 0x10,
    EPRGCIRCLE_FLAG_HCENTER = 0x20,    // the height is centred on the base plane
    EPRGCIRCLE_FLAG_UVSCROLL2 = 0x40,  // polar texture mapping
    EPRGCIRCLE_FLAG_ROLLRAND = 0x80,   // random start angle of the spin
    EPRGCIRCLE_FLAG_SMOOTH = 0x100,    // half a segment more per frame
    EPRGCIRCLE_FLAG_POSONLY = 0x200,   // follow the position only, not the rotation
};

// Parameter block, 344 bytes (a file format). The eased values are interpolator records
// whose durations become the life.
struct _EPRGCIRCLEPARAM_T {
    _EPRGPARAM_T head;
    uint32_t flags;
    MTXROOT_T root;              // used when the request passes none
    int32_t unused;
    D3DXVECTOR3 offset;
    D3DXVECTOR3 rot;             // degrees
    NUM_INTERPF_T innerRadius;
    NUM_INTERPF_T outerRadius;
    NUM_INTERPF_T height;
    NUM_INTERPF_T spin;          // degrees; with an endless life "to" is degrees per frame
    NUM_INTERPF_T scaleH;
    NUM_INTERPF_T scaleV;
    uint32_t innerColour;
    uint32_t centreColour;
    uint32_t outerColour;
    NUM_INTERPF_T fadeAngle;     // circumference fade, degrees
    float ratio;                 // where the middle ring lies, 0 inner .. 1 outer
    float speedU;                // texture scroll per frame
    float speedV;
    float rateU;
    float rateV;
    float magnification;         // lens
    int32_t points;              // ring points, clamped to 3..32
};
static_assert(sizeof(_EPRGCIRCLEPARAM_T) == 344, "CIRCLE block");
static_assert(offsetof(_EPRGCIRCLEPARAM_T, flags) == 44 && offsetof(_EPRGCIRCLEPARAM_T, root) == 48 &&
                  offsetof(_EPRGCIRCLEPARAM_T, unused) == 80 && offsetof(_EPRGCIRCLEPARAM_T, offset) == 84 &&
                  offsetof(_EPRGCIRCLEPARAM_T, rot) == 96 && offsetof(_EPRGCIRCLEPARAM_T, innerRadius) == 108 &&
                  offsetof(_EPRGCIRCLEPARAM_T, outerRadius) == 136 && offsetof(_EPRGCIRCLEPARAM_T, height) == 164 &&
                  offsetof(_EPRGCIRCLEPARAM_T, spin) == 192 && offsetof(_EPRGCIRCLEPARAM_T, scaleH) == 220 &&
                  offsetof(_EPRGCIRCLEPARAM_T, scaleV) == 248 && offsetof(_EPRGCIRCLEPARAM_T, innerColour) == 276 &&
                  offsetof(_EPRGCIRCLEPARAM_T, centreColour) == 280 &&
                  offsetof(_EPRGCIRCLEPARAM_T, outerColour) == 284 && offsetof(_EPRGCIRCLEPARAM_T, fadeAngle) == 288 &&
                  offsetof(_EPRGCIRCLEPARAM_T, ratio) == 316 && offsetof(_EPRGCIRCLEPARAM_T, speedU) == 320 &&
                  offsetof(_EPRGCIRCLEPARAM_T, speedV) == 324 && offsetof(_EPRGCIRCLEPARAM_T, rateU) == 328 &&
                  offsetof(_EPRGCIRCLEPARAM_T, rateV) == 332 && offsetof(_EPRGCIRCLEPARAM_T, magnification) == 336 &&
                  offsetof(_EPRGCIRCLEPARAM_T, points) == 340,
              "CIRCLE block layout");

struct _EPRGCIRCLE_T {
    _EPRG_T head;
    uint32_t flags;
    D3DXMATRIX orientation;
    MTXROOT_T root;
    D3DXVECTOR3 offset;
    D3DXVECTOR3 inner[EPRGCIRCLE_POINT_MAX];    // world space, each frame
    D3DXVECTOR3 middle[EPRGCIRCLE_POINT_MAX];
    D3DXVECTOR3 outer[EPRGCIRCLE_POINT_MAX];
    D3DXVECTOR3 rot;
    NUM_INTERPF_T innerRadius;
    NUM_INTERPF_T outerRadius;
    NUM_INTERPF_T height;
    NUM_INTERPF_T spin;
    NUM_INTERPF_T scaleH;
    NUM_INTERPF_T scaleV;
    uint32_t innerColour;
    uint32_t centreColour;
    uint32_t outerColour;
    NUM_INTERPF_T fadeAngle;
    float ratio;
    float scrollU;       // kept in 0..1
    float scrollV;
    float speedU;
    float speedV;
    float rateU;
    float rateV;
    float magnification;
    int32_t points;      // N
};

_EPRGCIRCLE_T* EPRGCIRCLE_Req(const _EPRGCIRCLEPARAM_T* param, const D3DXVECTOR3* pos, const D3DXVECTOR3* rot,
                              MTXROOT_T* root);
void EPRGCIRCLE_SetOrientation(_EPRGCIRCLE_T* prog);
int32_t EPRGCIRCLE_Task(TSK_T* task, uint32_t message);
void EPRGCIRCLE_Draw(void* prog);
// A vertex's lens coordinate pulled toward (or pushed from) the band centre's.
void EPRGCIRCLE_LensUV(float* u, float* v, float uc, float vc, float magnification);
void EPRGCIRCLE_ClearPool();
const char* EPRGCIRCLE_GetFlagName(int bit);
