// Mirage: a full-screen heat haze. The game area is redrawn from the screen copy through a
// grid of 20 x 16 cells whose texture coordinates four moving sine waves push about.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Effect/QZLEffect.h"

enum {
    EPRGMIRAGE_POOL_NUM = 4,
    EPRGMIRAGE_GRID_X = 20,
    EPRGMIRAGE_GRID_Y = 16,
};

// Parameter block, 100 bytes (a file format). texId must be 1 for anything to be drawn.
// Wave 0 moves U along the columns, 1 U along the rows, 2 V along the rows, 3 V along the columns.
struct _EPRGMIRAGEPARAM_T {
    _EPRGPARAM_T head;
    uint32_t flags;      // no bit has a meaning
    float speed[4];      // degrees per frame
    float amplitude[4];  // thousandths of the texture
    float period[4];     // degrees per grid step
    uint32_t colour;     // ARGB tint
};
static_assert(sizeof(_EPRGMIRAGEPARAM_T) == 100, "MIRAGE block");
static_assert(offsetof(_EPRGMIRAGEPARAM_T, flags) == 44 && offsetof(_EPRGMIRAGEPARAM_T, speed) == 48 &&
                  offsetof(_EPRGMIRAGEPARAM_T, amplitude) == 64 && offsetof(_EPRGMIRAGEPARAM_T, period) == 80 &&
                  offsetof(_EPRGMIRAGEPARAM_T, colour) == 96,
              "MIRAGE block layout");

struct _EPRGMIRAGE_T {
    _EPRG_T head;
    uint32_t flags;
    float phase[4];       // degrees, wrapped into -360..360
    float speed[4];
    float amplitude[4];   // already times 0.001
    float period[4];
    uint32_t colour;
};

_EPRGMIRAGE_T* EPRGMIRAGE_Req(const _EPRGMIRAGEPARAM_T* param);
int32_t EPRGMIRAGE_Task(TSK_T* task, uint32_t message);
void EPRGMIRAGE_Draw(void* prog);
void EPRGMIRAGE_DrawGrid(_EPRGMIRAGE_T* prog);
void EPRGMIRAGE_ClearPool();
const char* EPRGMIRAGE_GetFlagName(int bit);
