// The device module: the one Direct3D object and device, the present parameters chosen from
// the settings, the render-state cache for the common on/off states and the blend presets.
#pragma once

#include "d3d9/D3D9.h"

// Blend presets of GLDX_SetBlendMode.
enum {
    GLDX_BLEND_HALF = 0,
    GLDX_BLEND_ADD = 1,
    GLDX_BLEND_SUB = 2,
    GLDX_BLEND_MUL = 3,
    GLDX_BLEND_NEGA = 4,
    GLDX_BLEND_LOGIC = 5,
};

bool GLDX_Init(HWND window);
void GLDX_Release();
IDirect3D9* GLDX_GetD3D();
IDirect3DDevice9* GLDX_GetDevice();
D3DPRESENT_PARAMETERS* GLDX_GetPresentParam();
void GLDX_SetupVSync();
void GLDX_SetupResolution();
void GLDX_SearchDisplayMode(const D3DDISPLAYMODE* current, UINT count, bool aspect);
// The back-buffer size a full screen at resolution row `row` gets from the adapter's modes (as
// GLDX_SetupResolution chooses it, without its log lines); false when no mode holds the row.
bool GLDX_GetFullScreenSize(int row, UINT* width, UINT* height);
HRESULT GLDX_CheckAntialias(int samples);
void GLDX_DisableAero();
void GLDX_SetDefaultRenderState();
HRESULT GLDX_SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
void GLDX_SetBlendMode(int preset);
HRESULT GLDX_SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
HRESULT GLDX_SetFVF(DWORD fvf);
const char* GLDX_GetBlendModeName(int preset);
const char* GLDX_GetTextureOpName(int op);
bool GLDX_HookDebugRuntime();
// The cache word (one bit per cached state) and the remembered preset.
DWORD GLDX_GetStateBits();
int GLDX_GetBlendMode();
