// Shine: a flat glowing disc, a fan of 16 triangles from an inner colour at the centre to an
// outer colour at the rim, untextured or a lens over the screen copy. The disc faces the
// camera or lies in one of six axis planes of a followed matrix; its radius runs from a start
// to an end value over the life and its two axes are stretched by two eased scales.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Effect/QZLEffect.h"
#include "Graphics/QZLMtxRoot.h"
#include "Utility/QZLNumFunction.h"
#include "d3dx9/D3DX9Math.h"

enum {
    EPRGSHINE_POOL_NUM = 32,
    EPRGSHINE_RIM_NUM = 16,
};

// Orientation modes of a disc (SHINE and RIPPLE).
enum {
    EFT_DISC_BILLBOARD = 0,
    EFT_DISC_XY = 1,
    EFT_DISC_XZ = 2,
    EFT_DISC_YX = 3,
    EFT_DISC_YZ = 4,
    EFT_DISC_ZX = 5,
    EFT_DISC_ZY = 6,
};

// Parameter block, 188 bytes (a file format).
struct _EPRGSHINEPARAM_T {
    _EPRGPARAM_T head;
    uint32_t flags;             // no bit has a meaning
    MTXROOT_T root;             // used when the request passes none
    int32_t mode;               // EFT_DISC_*
    D3DXVECTOR3 offset;
    D3DXVECTOR3 rot;            // degrees
    float radiusStart;
    float radiusEnd;
    NUM_INTERPF_T scaleH;       // horizontal scale; its duration becomes the life
    NUM_INTERPF_T scaleV;       // vertical scale
    uint32_t innerColour;
    uint32_t outerColour;
    float magH;                 // lens magnification (1 leaves the image unchanged)
    float magV;
};
static_assert(sizeof(_EPRGSHINEPARAM_T) == 188, "SHINE block");
static_assert(offsetof(_EPRGSHINEPARAM_T, flags) == 44 && offsetof(_EPRGSHINEPARAM_T, root) == 48 &&
                  offsetof(_EPRGSHINEPARAM_T, mode) == 80 && offsetof(_EPRGSHINEPARAM_T, offset) == 84 &&
                  offsetof(_EPRGSHINEPARAM_T, rot) == 96 && offsetof(_EPRGSHINEPARAM_T, radiusStart) == 108 &&
                  offsetof(_EPRGSHINEPARAM_T, radiusEnd) == 112 && offsetof(_EPRGSHINEPARAM_T, scaleH) == 116 &&
                  offsetof(_EPRGSHINEPARAM_T, scaleV) == 144 && offsetof(_EPRGSHINEPARAM_T, innerColour) == 172 &&
                  offsetof(_EPRGSHINEPARAM_T, outerColour) == 176 && offsetof(_EPRGSHINEPARAM_T, magH) == 180 &&
                  offsetof(_EPRGSHINEPARAM_T, magV) == 184,
              "SHINE block layout");

struct _EPRGSHINE_T {
    _EPRG_T head;
    uint32_t flags;
    MTXROOT_T root;
    int32_t mode;
    D3DXVECTOR3 offset;
    D3DXVECTOR3 centre;                      // world space, each frame
    D3DXVECTOR3 rim[EPRGSHINE_RIM_NUM];      // world space, each frame
    D3DXVECTOR3 rot;
    float radiusStart;
    float radiusEnd;
    NUM_INTERPF_T scaleH;
    NUM_INTERPF_T scaleV;
    uint32_t innerColour;
    uint32_t outerColour;
    float magH;
    float magV;
};

_EPRGSHINE_T* EPRGSHINE_Req(const _EPRGSHINEPARAM_T* param, const D3DXVECTOR3* pos, const D3DXVECTOR3* rot,
                            MTXROOT_T* root);
int32_t EPRGSHINE_Task(TSK_T* task, uint32_t message);
void EPRGSHINE_Draw(void* prog);
void EPRGSHINE_ClearPool();
const char* EPRGSHINE_GetFlagName(int bit);

// What SHINE and RIPPLE share. The disc's frame: the resolved reference turned by the
// rotation in its own frame (centre = offset through the reference), or the rotation alone
// with the offset as the centre.
void EFT_DiscFrame(D3DXMATRIX* frame, D3DXVECTOR3* centre, const MTXROOT_T* root, const D3DXVECTOR3* offset,
                   const D3DXVECTOR3* rot);
// The local vector of a rim point of the mode from its two components (zero for a mode
// outside 0..6).
void EFT_DiscLocal(D3DXVECTOR3* out, int mode, float a, float b);
// The radius at this point of the life: the start radius, moving linearly to the end radius
// over fadeIn + life + fadeOut unless the life is endless.
float EFT_DiscRadius(const _EPRG_T* head, float start, float end);
