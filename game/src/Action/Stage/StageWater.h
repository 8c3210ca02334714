// The stage's water surface: a rectangular sheet at a fixed height whose heights follow a
// damped wave simulation on a 64 x 64 grid, drawn through "water.cfx" (reflection through an
// environment map, ripples through a normal map, Fresnel and specular terms). One record for
// the whole program; its parameters are the stage's ".wat" block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d3dx9/D3DX9Math.h"

class ID3DXEffect;
struct _STAGE_T;

enum {
    STGWATER_GRID = 64,          // cells to a row and rows, whatever the division count
    STGWATER_WAT_SIZE = 224,
    STGWATER_WAT_USED = 112,     // bytes 112-223 are cleared after every copy
    STGWATER_MIN_DIVISIONS = 16,
    STGWATER_MIN_ROWS = 5,
    STGWATER_DRAW_PRIORITY = 137,
};

// The image of a ".wat" file, 224 bytes little-endian.
struct _STGWATER_PARAM_T {
    int32_t divisions;       // N, cells across the width (16-64)
    float width;             // along world X
    float depth;             // along world Z
    float originX;           // centre of the sheet
    float originZ;
    float height;            // world Y of the still surface
    float waveSpeed;
    float reserved0;
    float directionLightVector[3];
    float directionLightColor[3];
    float specularLightColor[3];
    int32_t envMap;          // clamped to 0..1 when used
    float uvRepeatU;
    float uvSpeedU;          // texture set 0, per frame
    float uvSpeedV;
    float fresnelScale0;
    float fresnelScale1;
    float specularForce;
    float uv2SpeedU;         // texture set 1, per frame
    float uv2SpeedV;
    int32_t normalMap;       // clamped to 0..1 when used
    float uvRepeatV;
    uint8_t reserved[STGWATER_WAT_SIZE - STGWATER_WAT_USED];
};

static_assert(sizeof(_STGWATER_PARAM_T) == STGWATER_WAT_SIZE, "_STGWATER_PARAM_T is the 224-byte .wat block");
static_assert(offsetof(_STGWATER_PARAM_T, height) == 20 && offsetof(_STGWATER_PARAM_T, waveSpeed) == 24 &&
                  offsetof(_STGWATER_PARAM_T, directionLightVector) == 32 &&
                  offsetof(_STGWATER_PARAM_T, directionLightColor) == 44 &&
                  offsetof(_STGWATER_PARAM_T, specularLightColor) == 56 && offsetof(_STGWATER_PARAM_T, envMap) == 68 &&
                  offsetof(_STGWATER_PARAM_T, fresnelScale0) == 84 && offsetof(_STGWATER_PARAM_T, uv2SpeedU) == 96 &&
                  offsetof(_STGWATER_PARAM_T, normalMap) == 104 && offsetof(_STGWATER_PARAM_T, uvRepeatV) == 108 &&
                  offsetof(_STGWATER_PARAM_T, reserved) == STGWATER_WAT_USED,
              "_STGWATER_PARAM_T layout");

struct _STGWATER_CELL_T {
    float h;  // height above the water level
    float v;  // vertical velocity
};

// Water mesh vertex: position, the cell's height in the point-size slot, two texture sets.
struct _STGWATER_VERTEX_T {
    float x, y, z;
    float h;
    float u0, v0;
    float u1, v1;
};

static_assert(sizeof(_STGWATER_VERTEX_T) == 32, "water vertex is 32 bytes");

struct _STGWATER_T {
    _STGWATER_PARAM_T param;
    _STGWATER_CELL_T grid[STGWATER_GRID][STGWATER_GRID];  // [row][column]
    ID3DXEffect* pEffect;  // not owned
    float scroll0[2];
    float scroll1[2];
};

const _STGWATER_PARAM_T* STGWATER_GetDefault();
// Checks a ".wat" image and copies it into out (bytes 112-223 cleared): false, with a warning
// and the default block in out, when it is shorter than the block or its divisions, width,
// depth or row count do not fit the grid.
bool STGWATER_Parse(const void* data, size_t size, _STGWATER_PARAM_T* out);
// Row count R of a block: truncation of depth / width x divisions.
int32_t STGWATER_GetRows(const _STGWATER_PARAM_T* param);

void STGWATER_Init();
// Image of a ".wat" file (null: the default block); the grid is kept.
void STGWATER_Load(const void* data, size_t size);
_STGWATER_PARAM_T* STGWATER_GetInfo();
_STGWATER_T* STGWATER_Get();
void STGWATER_AddWave(const D3DXVECTOR3* point, float strength);
void STGWATER_LoadShader();
void STGWATER_Update(_STAGE_T* stage);
