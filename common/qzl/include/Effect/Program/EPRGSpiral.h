// Spirals. SPIRAL draws a ribbon behind a point circling a moving centre: each frame its
// frame of reference advances (following a bone, travelling along its own forward axis or
// turning along its motion), a head point orbits at an eased radius, and the head's last
// positions form a trail of up to 63 points drawn as a ribbon of eased width. SPIRALG draws
// nothing: at an interval it starts bursts of SPIRAL programs from the block it carries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Effect/QZLEffect.h"
#include "Graphics/QZLMtxRoot.h"
#include "Utility/QZLNumFunction.h"
#include "d3dx9/D3DX9Math.h"

enum {
    EPRGSPIRAL_POOL_NUM = 32,
    EPRGSPIRALG_POOL_NUM = 16,
    EPRGSPIRAL_TRAIL_NUM = 64,
    EPRGSPIRAL_TRAIL_MAX = 63,   // trail points T at most
};

// SPIRAL flags.
enum : uint32_t {
    EPRGSPIRAL_FLAG_FORWARDMTX = 0x1,    // the frame turns its Z axis along its motion
    EPRGSPIRAL_FLAG_MOON = 0x2,          // crescent width
    EPRGSPIRAL_FLAG_WIDTH_X = 0x4,       // width along world X
    EPRGSPIRAL_FLAG_WIDTH_Y = 0x8,
    EPRGSPIRAL_FLAG_WIDTH_Z = 0x10,
    EPRGSPIRAL_FLAG_WIDTH_TOPPOS = 0x20, // radial direction from the current centre
    EPRGSPIRAL_FLAG_RAY = 0x40,          // the two halves pulled 0.005 apart
    EPRGSPIRAL_FLAG_FFADE = 0x80,        // the head pair is transparent
    EPRGSPIRAL_FLAG_WIDTH_LBBD = 0x100,  // width across the trail, facing the camera
    EPRGSPIRAL_FLAG_UVLENGTHV = 0x200,   // V proportional to the width
};

enum : uint32_t {
    EPRGSPIRALG_FLAG_RANDANGLE = 0x1,    // random start angle for every spiral
    EPRGSPIRALG_PASS_MASK = 0xffbc,      // generator flags handed to the spirals
};

// SPIRAL parameter block, 252 bytes (a file format).
struct _EPRGSPIRALPARAM_T {
    _EPRGPARAM_T head;
    uint32_t flags;
    int32_t trail;              // T
    int32_t subdiv;             // S: steps per displayed frame
    MTXROOT_T root;             // zeroed in files; a generator fills it
    D3DXVECTOR3 offset;
    float selfX;                // not read
    float spreadSpeed;          // per frame
    float travelSpeed;          // per frame along the frame's Z axis
    D3DXVECTOR3 rot;            // degrees
    NUM_INTERPF_T radius;       // orbit radius
    float centrifugal;
    float orbitSpeed;           // degrees per frame
    float orbitStart;           // degrees
    NUM_INTERPF_T tipWidth;
    NUM_INTERPF_T endWidth;
    uint32_t tipOut;            // ARGB
    uint32_t endOut;
    uint32_t tipIn;
    uint32_t endIn;
    float speedU;
    float speedV;
    float rateU;
    float rateV;
};
static_assert(sizeof(_EPRGSPIRALPARAM_T) == 252, "SPIRAL block");
static_assert(offsetof(_EPRGSPIRALPARAM_T, flags) == 44 && offsetof(_EPRGSPIRALPARAM_T, trail) == 48 &&
                  offsetof(_EPRGSPIRALPARAM_T, subdiv) == 52 && offsetof(_EPRGSPIRALPARAM_T, root) == 56 &&
                  offsetof(_EPRGSPIRALPARAM_T, offset) == 88 && offsetof(_EPRGSPIRALPARAM_T, selfX) == 100 &&
                  offsetof(_EPRGSPIRALPARAM_T, spreadSpeed) == 104 &&
                  offsetof(_EPRGSPIRALPARAM_T, travelSpeed) == 108 && offsetof(_EPRGSPIRALPARAM_T, rot) == 112 &&
                  offsetof(_EPRGSPIRALPARAM_T, radius) == 124 && offsetof(_EPRGSPIRALPARAM_T, centrifugal) == 152 &&
                  offsetof(_EPRGSPIRALPARAM_T, orbitSpeed) == 156 && offsetof(_EPRGSPIRALPARAM_T, orbitStart) == 160 &&
                  offsetof(_EPRGSPIRALPARAM_T, tipWidth) == 164 && offsetof(_EPRGSPIRALPARAM_T, endWidth) == 192 &&
                  offsetof(_EPRGSPIRALPARAM_T, tipOut) == 220 && offsetof(_EPRGSPIRALPARAM_T, endOut) == 224 &&
                  offsetof(_EPRGSPIRALPARAM_T, tipIn) == 228 && offsetof(_EPRGSPIRALPARAM_T, endIn) == 232 &&
                  offsetof(_EPRGSPIRALPARAM_T, speedU) == 236 && offsetof(_EPRGSPIRALPARAM_T, speedV) == 240 &&
                  offsetof(_EPRGSPIRALPARAM_T, rateU) == 244 && offsetof(_EPRGSPIRALPARAM_T, rateV) == 248,
              "SPIRAL block layout");

// SPIRALG parameter block, 300 bytes.
struct _EPRGSPIRALGPARAM_T {
    _EPRGSPIRALPARAM_T spiral;  // its head's taskPri also places the generator
    uint32_t genFlags;
    int32_t delay;
    int32_t life;               // negative: until ended
    int32_t interval;
    int32_t count;              // spirals per burst
    D3DXVECTOR3 rotMin;
    D3DXVECTOR3 rotMax;
    float angleStep;            // start-angle step between the spirals of a burst
};
static_assert(sizeof(_EPRGSPIRALGPARAM_T) == 300, "SPIRALG block");
static_assert(offsetof(_EPRGSPIRALGPARAM_T, genFlags) == 252 && offsetof(_EPRGSPIRALGPARAM_T, delay) == 256 &&
                  offsetof(_EPRGSPIRALGPARAM_T, life) == 260 && offsetof(_EPRGSPIRALGPARAM_T, interval) == 264 &&
                  offsetof(_EPRGSPIRALGPARAM_T, count) == 268 && offsetof(_EPRGSPIRALGPARAM_T, rotMin) == 272 &&
                  offsetof(_EPRGSPIRALGPARAM_T, rotMax) == 284 && offsetof(_EPRGSPIRALGPARAM_T, angleStep) == 296,
              "SPIRALG block layout");

struct _EPRGSPIRAL_T {
    _EPRG_T head;
    uint32_t flags;
    int32_t trail;        // T
    int32_t subdiv;       // S
    D3DXMATRIX frame;     // M
    MTXROOT_T root;
    D3DXVECTOR3 offset;
    D3DXVECTOR3 spiral[EPRGSPIRAL_TRAIL_NUM];   // index 0 the newest
    D3DXVECTOR3 centre[EPRGSPIRAL_TRAIL_NUM];
    D3DXVECTOR3 prevCentre;
    float travelSpeed;
    float spreadSpeed;
    D3DXVECTOR3 travel;   // accumulated travel
    float spread;         // accumulated spread D
    D3DXVECTOR3 rot;      // the block's rotation
    NUM_INTERPF_T radius;
    float centrifugal;
    float orbitAngle;
    float orbitSpeed;
    NUM_INTERPF_T tipWidth;
    NUM_INTERPF_T endWidth;
    uint32_t tipOut;
    uint32_t endOut;
    uint32_t tipIn;
    uint32_t endIn;
    float scrollU;        // kept in 0..1
    float scrollV;
    float speedU;
    float speedV;
    float rateU;
    float rateV;
};

// The generator keeps its flags, phase, life (param.life), delay timer, running time
// (phaseTime), callback, userData and value where the program head keeps them.
struct _EPRGSPIRALG_T {
    _EPRG_T head;
    int32_t interval;
    int32_t count;
    D3DXVECTOR3 rotMin;
    D3DXVECTOR3 rotMax;
    float angleStep;
    MTXROOT_T root;
    D3DXVECTOR3 pos;
    D3DXVECTOR3 rot;
    _EPRGSPIRALPARAM_T spiral;
};

_EPRGSPIRAL_T* EPRGSPIRAL_Req(const _EPRGSPIRALPARAM_T* param, const D3DXVECTOR3* pos, const D3DXVECTOR3* rot);
_EPRGSPIRALG_T* EPRGSPIRALG_Req(const _EPRGSPIRALGPARAM_T* param, const D3DXVECTOR3* pos, const D3DXVECTOR3* rot,
                                MTXROOT_T* root);
int32_t EPRGSPIRAL_Task(TSK_T* task, uint32_t message);
int32_t EPRGSPIRALG_Task(TSK_T* task, uint32_t message);
void EPRGSPIRAL_Draw(void* prog);
// Ribbon centre point and half-width vector of trail index i (side 1 or 0).
void EPRGSPIRAL_RibbonPoint(const _EPRGSPIRAL_T* prog, float width, const D3DXVECTOR3* cameraDir, int i, int side,
                            D3DXVECTOR3* point, D3DXVECTOR3* half);
// Pairs drawn this frame: T, or frameCount - 2 while the trail fills; below 2 nothing.
int EPRGSPIRAL_VisibleLength(const _EPRGSPIRAL_T* prog);
void EPRGSPIRAL_ClearPool();
const char* EPRGSPIRAL_GetFlagName(int bit);
