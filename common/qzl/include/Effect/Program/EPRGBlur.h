// Screen blur: a full-screen quad over the draw area each frame, a flat tint or the
// renderer's copy of the previous screen stretched outward, faded by the program's alpha and
// drawn drawCount times.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Effect/QZLEffect.h"

enum { EPRGBLUR_POOL_NUM = 4 };

// Parameter block, 68 bytes (a file format). texId 1 selects the screen-copy variant.
struct _EPRGBLURPARAM_T {
    _EPRGPARAM_T head;
    uint32_t blurFlags;   // no bit has a meaning
    uint32_t colour;      // ARGB, times the alpha each frame
    float scaleLeft;      // screen-copy variant: 1.0 leaves the edge where it is
    float scaleTop;
    float scaleRight;
    float scaleBottom;
};
static_assert(sizeof(_EPRGBLURPARAM_T) == 68, "BLUR block");
static_assert(offsetof(_EPRGBLURPARAM_T, blurFlags) == 44 && offsetof(_EPRGBLURPARAM_T, colour) == 48 &&
                  offsetof(_EPRGBLURPARAM_T, scaleLeft) == 52 && offsetof(_EPRGBLURPARAM_T, scaleTop) == 56 &&
                  offsetof(_EPRGBLURPARAM_T, scaleRight) == 60 && offsetof(_EPRGBLURPARAM_T, scaleBottom) == 64,
              "BLUR block layout");

struct _EPRGBLUR_T {
    _EPRG_T head;
    uint32_t blurFlags;
    uint32_t colour;
    float scaleLeft;
    float scaleTop;
    float scaleRight;
    float scaleBottom;
};

_EPRGBLUR_T* EPRGBLUR_Req(const _EPRGBLURPARAM_T* param);
int32_t EPRGBLUR_Task(TSK_T* task, uint32_t message);
void EPRGBLUR_Draw(void* prog);
void EPRGBLUR_ClearPool();
const char* EPRGBLUR_GetFlagName(int bit);
