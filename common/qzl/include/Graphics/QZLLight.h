// Lights and fog: the values the model effects read. Four directional light records (the
// device gets them too, but its lights stay off) and the fog records: one global fog that
// model drawing reads and four layer fogs.
#pragma once

#include <cstdint>

#include "Utility/QZLTransValue.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9Math.h"

enum { GLLIGHT_MAX = 4, GLFOG_LAYER_MAX = 4 };

// Every light reset, then the defaults of lights 0 and 1.
void GLLIGHT_Init();
// Light off on the device, disabled, back to a dim directional light; other numbers ignored.
void GLLIGHT_Reset(int light);
void GLLIGHT_ResetAll();
// Enabled and sent to the device (whose light stays off); other numbers ignored.
void GLLIGHT_Enable(int light);
// The record of an enabled light, else null.
D3DLIGHT9* GLLIGHT_Get(int light);
// Colours from packed ARGB: the diffuse takes all four channels, ambient and specular take
// red, green and blue and keep their alpha.
void GLLIGHT_SetDiffuse(int light, uint32_t argb);
void GLLIGHT_SetAmbient(int light, uint32_t argb);
void GLLIGHT_SetSpecular(int light, uint32_t argb);
void GLLIGHT_GetDirection(int light, D3DXVECTOR3* out);
void GLLIGHT_SetDirection(int light, const D3DXVECTOR3* direction);
void GLLIGHT_SetDirectionXYZ(int light, float x, float y, float z);

// One fog setting.
struct _GLFOG_T {
    QZL::TransFloat near;    // distance where fog begins
    QZL::TransFloat far;     // distance of full fog
    QZL::TransVec4 colour;   // r, g, b, a in 0..1
};

// Index below 0: the global fog; 0..3: that layer. Values are set at once.
void GLFOG_Set(float nearDistance, float farDistance, uint32_t argb, int index);
_GLFOG_T* GLFOG_GetGlobal();
// Global near 10, far 40, colour (0.7, 0.9, 1.0, 0); layers near 5, far 50, colour (1, 1, 1, 0).
void GLFOG_Reset();
// The five records live from before the program's main code to after it.
void GLFOG_InitTable();
void GLFOG_FreeTable();
// The fog as the model effects take it: (far / (far - near), -1 / (far - near)) of the current
// values. A fog whose near equals far becomes a sharp edge at that distance.
void GLFOG_GetCoord(const _GLFOG_T* fog, float* out);

// The lights (records and enabled bytes) and the five fog records as they stand: a device
// reset puts the defaults in place, and the running scene's own values are given back after it.
struct _GLENV_T {
    D3DLIGHT9 lights[GLLIGHT_MAX];
    uint8_t enabled[GLLIGHT_MAX];
    _GLFOG_T fogs[1 + GLFOG_LAYER_MAX];
};
void GLENV_Get(_GLENV_T* environment);
// Records, enabled bytes and fog back as they were; the device gets the enabled lights (its
// lights stay off, as everywhere).
void GLENV_Set(const _GLENV_T* environment);
