// What the effect programs and particles share for drawing: the vertex layouts they build in
// local memory, camera 0 as effects see it, the screen-copy texture coordinates of a world
// point, the screen size and the top of the draw area, and the pool clearing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Effect/QZLEffect.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9Math.h"

struct _GLCAM_T;

enum : uint32_t {
    EFT_FVF_C = 0x42,      // position, colour
    EFT_FVF_CT = 0x142,    // position, colour, one texture coordinate
    EFT_FVF_RHWC = 0x44,   // pre-transformed position, colour
    EFT_FVF_RHWCT = 0x144, // pre-transformed position, colour, one texture coordinate
};

struct EFT_VTX_C {
    float x, y, z;
    uint32_t colour;
};
struct EFT_VTX_CT {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
struct EFT_VTX_RHWC {
    float x, y, z, rhw;
    uint32_t colour;
};
struct EFT_VTX_RHWCT {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(EFT_VTX_C) == 16 && sizeof(EFT_VTX_CT) == 24 && sizeof(EFT_VTX_RHWC) == 20 &&
                  sizeof(EFT_VTX_RHWCT) == 28,
              "effect vertex strides");

// Camera 0 of the renderer, or null without a renderer.
_GLCAM_T* EFT_GetCamera0();
// Camera 0's inverse view (camera to world); the identity without a camera.
void EFT_GetViewInverse(D3DXMATRIX* out);
// Unit vector from camera 0's target toward its eye; (0, 0, -1) without a camera.
void EFT_GetCameraDirection(D3DXVECTOR3* out);
// Side of the renderer's square screen-copy texture (1024 without a renderer).
int EFT_GetScreenCopySize();
// The screen-copy texture coordinate of a world point: its camera-0 projection p as
// ((p.x + 0.5) / S, (p.y + 0.5) / S).
void EFT_ScreenUV(float* u, float* v, const D3DXVECTOR3* point);
// Width and height of the settings' current resolution.
void EFT_GetScreenSize(int* width, int* height);
// The renderer's draw area on the back buffer: its corner (integer parts) and size; the
// resolution's size at the corner 0, 0 without a renderer. Scaled in full screen.
void EFT_GetDrawArea(float* left, float* top, float* width, float* height);
// A user-memory draw repeated `times` times (nothing for 0 or fewer, or no primitives).
void EFT_DrawUP(D3DPRIMITIVETYPE type, int primitives, const void* vertices, UINT stride, int times);

// "00" .. "31": the debug name of a flag bit without a meaning.
const char* EFT_GetNumberName(int bit);

// A texture scroll value brought back into 0..1 after one step.
float EFT_WrapScroll(float value);

// Zeroes a pool; slots still running leave the task ring first.
void EFT_ClearPool(void* pool, int count, size_t stride);
// Zero-filled program slots that still run: for the shutdown and the editor.
void EFT_UnlinkPool(void* pool, int count, size_t stride);
