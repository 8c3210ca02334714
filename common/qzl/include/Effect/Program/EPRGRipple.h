// Ripple: the image already on screen distorted inside a disc through the effect file
// "eft_ripple.cfx". A fan of 16 triangles textured with the screen copy at each vertex's own
// screen position, drawn with the wave's amplitude, frequency, phase and screen centre; a
// soft band from the rim to 1.1 times the radius fades it out. The disc is placed as a SHINE
// disc is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Effect/QZLEffect.h"
#include "Graphics/QZLMtxRoot.h"
#include "Utility/QZLNumFunction.h"
#include "d3dx9/D3DX9Effect.h"
#include "d3dx9/D3DX9Math.h"

enum {
    EPRGRIPPLE_POOL_NUM = 8,
    EPRGRIPPLE_RIM_NUM = 16,
};

enum : uint32_t {
    EPRGRIPPLE_FLAG_WORLDAXIS = 0x1,   // not read
    EPRGRIPPLE_FLAG_SCREENPASS = 0x2,  // drawn in the overlay list, after the post pass
};

// Parameter block, 184 bytes (a file format). texId must be 1 for anything to be drawn.
struct _EPRGRIPPLEPARAM_T {
    _EPRGPARAM_T head;
    uint32_t flags;
    MTXROOT_T root;             // used when the request passes none
    int32_t mode;               // as a SHINE disc
    D3DXVECTOR3 offset;
    D3DXVECTOR3 rot;            // degrees
    float radiusStart;
    float radiusEnd;
    uint32_t innerColour;       // ARGB at the centre
    uint32_t outerColour;       // ARGB at the rim
    NUM_INTERPF_T amplitude;
    NUM_INTERPF_T frequency;
    float phaseSpeed;           // per frame
};
static_assert(sizeof(_EPRGRIPPLEPARAM_T) == 184, "RIPPLE block");
static_assert(offsetof(_EPRGRIPPLEPARAM_T, flags) == 44 && offsetof(_EPRGRIPPLEPARAM_T, root) == 48 &&
                  offsetof(_EPRGRIPPLEPARAM_T, mode) == 80 && offsetof(_EPRGRIPPLEPARAM_T, offset) == 84 &&
                  offsetof(_EPRGRIPPLEPARAM_T, rot) == 96 && offsetof(_EPRGRIPPLEPARAM_T, radiusStart) == 108 &&
                  offsetof(_EPRGRIPPLEPARAM_T, radiusEnd) == 112 &&
                  offsetof(_EPRGRIPPLEPARAM_T, innerColour) == 116 &&
                  offsetof(_EPRGRIPPLEPARAM_T, outerColour) == 120 && offsetof(_EPRGRIPPLEPARAM_T, amplitude) == 124 &&
                  offsetof(_EPRGRIPPLEPARAM_T, frequency) == 152 && offsetof(_EPRGRIPPLEPARAM_T, phaseSpeed) == 180,
              "RIPPLE block layout");

struct _EPRGRIPPLE_T {
    _EPRG_T head;
    ID3DXEffect* effect;        // the shader resource's, not owned
    uint32_t flags;
    MTXROOT_T root;
    int32_t mode;
    D3DXVECTOR3 offset;
    D3DXVECTOR3 centre;
    D3DXVECTOR3 rim[EPRGRIPPLE_RIM_NUM];
    D3DXVECTOR3 outer[EPRGRIPPLE_RIM_NUM];   // at 1.1 times the radius
    D3DXVECTOR3 rot;
    float radiusStart;
    float radiusEnd;
    uint32_t innerColour;
    uint32_t outerColour;
    NUM_INTERPF_T amplitude;
    NUM_INTERPF_T frequency;
    float phase;                // accumulated, not wrapped
    float phaseSpeed;
    float centreUV[2];
};

_EPRGRIPPLE_T* EPRGRIPPLE_Req(const _EPRGRIPPLEPARAM_T* param, const D3DXVECTOR3* pos, const D3DXVECTOR3* rot,
                              MTXROOT_T* root);
int32_t EPRGRIPPLE_Task(TSK_T* task, uint32_t message);
void EPRGRIPPLE_Draw(void* prog);
void EPRGRIPPLE_DrawShader(_EPRGRIPPLE_T* prog);
void EPRGRIPPLE_ClearPool();
const char* EPRGRIPPLE_GetFlagName(int bit);
