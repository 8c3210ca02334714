// Plain math records shared by the device stand-in and the D3DX math stand-in:
// the vector, matrix, colour and viewport records with the Direct3D 9 layouts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/WinKernel.h"

typedef float FLOAT;

struct D3DVECTOR {
    float x, y, z;
};

struct D3DCOLORVALUE {
    float r, g, b, a;
};

// 4x4 row-major float matrix: _11.._44 and m[row][column] share the same storage.
struct D3DMATRIX {
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};

// Viewport in pixels with its depth range.
struct D3DVIEWPORT9 {
    DWORD X;
    DWORD Y;
    DWORD Width;
    DWORD Height;
    float MinZ;
    float MaxZ;
};

static_assert(sizeof(D3DVECTOR) == 12, "D3DVECTOR layout");
static_assert(sizeof(D3DCOLORVALUE) == 16, "D3DCOLORVALUE layout");
static_assert(sizeof(D3DMATRIX) == 64, "D3DMATRIX layout");
static_assert(offsetof(D3DMATRIX, _41) == 48 && offsetof(D3DMATRIX, _44) == 60, "D3DMATRIX layout");
static_assert(sizeof(D3DVIEWPORT9) == 24, "D3DVIEWPORT9 layout");
