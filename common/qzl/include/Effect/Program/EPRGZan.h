// Weapon trails. ZANBBD keeps the history of one point that follows a bone and draws it as a
// camera-facing ribbon tapering from head to tail, optionally with a round cap at the head.
// ZANPLU keeps the histories of up to four points and draws the surface swept between
// neighbouring points. Both add several points per frame along a quadratic B-spline through
// the last three head positions and may let the old points drift.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Effect/QZLEffect.h"
#include "Graphics/QZLMtxRoot.h"
#include "d3dx9/D3DX9Math.h"

enum {
    EPRGZAN_POOL_NUM = 32,
    EPRGZAN_POINT_MAX = 128,   // segments x subdiv
    EPRGZANPLU_TRACK_MAX = 4,
};

// ZANBBD flags.
enum : uint32_t {
    EPRGZANBBD_FLAG_BMOVE = 0x1,      // set by the request when move is not zero: old points drift
    EPRGZANBBD_FLAG_FFADE = 0x2,      // the head point is transparent
    EPRGZANBBD_FLAG_BFADE = 0x4,      // alpha falls toward the tail
    EPRGZANBBD_FLAG_HEAD = 0x8,       // a half-disc cap in front of the head
    EPRGZANBBD_FLAG_MOON = 0x10,      // crescent width
    EPRGZANBBD_FLAG_SMOKE = 0x20,     // no effect
    EPRGZANBBD_FLAG_FADESTOP = 0x40,  // the head stops during the fade-out
    EPRGZANBBD_FLAG_FADEFIX = 0x80,   // the trail freezes during the fade-out
    EPRGZANBBD_FLAG_FADEMOVE = 0x100, // the head coasts during the fade-out
    EPRGZANBBD_FLAG_MOVEWAY = 0x200,  // drift along each point's trail direction
    EPRGZANBBD_FLAG_MOVEMTX_X = 0x400,
    EPRGZANBBD_FLAG_MOVEMTX_Y = 0x800,
    EPRGZANBBD_FLAG_MOVEMTX_Z = 0x1000,
};

// ZANPLU flags.
enum : uint32_t {
    EPRGZANPLU_FLAG_MOVE = 0x1,       // set by the request when move is not zero
    EPRGZANPLU_FLAG_FFADE = 0x2,      // the head edge is transparent
    EPRGZANPLU_FLAG_BFADE = 0x4,      // alpha falls toward the tail
    EPRGZANPLU_FLAG_MOON = 0x8,       // the head edge on track 0, crescent strips
    EPRGZANPLU_FLAG_FADESTOP = 0x10,  // the heads stop during the fade-out
    EPRGZANPLU_FLAG_FADEFIX = 0x20,   // everything freezes during the fade-out
    EPRGZANPLU_FLAG_MOVEWAY = 0x40,   // drift along each point's trail direction
    EPRGZANPLU_FLAG_UVSHRINK = 0x80,  // screen-copy coordinates times 0.98
};

// ZANBBD parameter block, 144 bytes (a file format). texId 1 draws on the screen copy.
struct _EPRGZANBBDPARAM_T {
    _EPRGPARAM_T head;
    uint32_t zbFlags;
    int32_t segments;        // history length in frames
    int32_t subdiv;          // points per frame
    MTXROOT_T root;          // the followed bone, used when valid at the request
    D3DXVECTOR3 offset;      // in the bone's space
    float headWidth;         // half width at the head, also the cap radius
    float tailWidth;
    uint32_t innerColour;    // ARGB along the centre line
    uint32_t outerColour;    // ARGB at the edges
    D3DXVECTOR3 move;        // drift of the old points per frame
    float reserved[4];
};
static_assert(sizeof(_EPRGZANBBDPARAM_T) == 144, "ZANBBD block");
static_assert(offsetof(_EPRGZANBBDPARAM_T, zbFlags) == 44 && offsetof(_EPRGZANBBDPARAM_T, segments) == 48 &&
                  offsetof(_EPRGZANBBDPARAM_T, subdiv) == 52 && offsetof(_EPRGZANBBDPARAM_T, root) == 56 &&
                  offsetof(_EPRGZANBBDPARAM_T, offset) == 88 && offsetof(_EPRGZANBBDPARAM_T, headWidth) == 100 &&
                  offsetof(_EPRGZANBBDPARAM_T, tailWidth) == 104 &&
                  offsetof(_EPRGZANBBDPARAM_T, innerColour) == 108 &&
                  offsetof(_EPRGZANBBDPARAM_T, outerColour) == 112 && offsetof(_EPRGZANBBDPARAM_T, move) == 116 &&
                  offsetof(_EPRGZANBBDPARAM_T, reserved) == 128,
              "ZANBBD block layout");

// ZANPLU parameter block, 272 bytes. texId 0 untextured, 1 the screen copy, else a texture.
struct _EPRGZANPLUPARAM_T {
    _EPRGPARAM_T head;
    uint32_t zpFlags;
    int32_t segments;
    int32_t subdiv;
    MTXROOT_T roots[EPRGZANPLU_TRACK_MAX];        // filled from track 0 on
    D3DXVECTOR3 offsets[EPRGZANPLU_TRACK_MAX];
    uint32_t colours[EPRGZANPLU_TRACK_MAX];
    D3DXVECTOR3 move;
    float pinch;      // 1 keeps the width toward the tail, 0 pulls the tail onto track 0
    float uScale;     // U per unit of track 0's trail length
    float vScale;     // V per unit of distance between tracks
};
static_assert(sizeof(_EPRGZANPLUPARAM_T) == 272, "ZANPLU block");
static_assert(offsetof(_EPRGZANPLUPARAM_T, zpFlags) == 44 && offsetof(_EPRGZANPLUPARAM_T, segments) == 48 &&
                  offsetof(_EPRGZANPLUPARAM_T, subdiv) == 52 && offsetof(_EPRGZANPLUPARAM_T, roots) == 56 &&
                  offsetof(_EPRGZANPLUPARAM_T, offsets) == 184 && offsetof(_EPRGZANPLUPARAM_T, colours) == 232 &&
                  offsetof(_EPRGZANPLUPARAM_T, move) == 248 && offsetof(_EPRGZANPLUPARAM_T, pinch) == 260 &&
                  offsetof(_EPRGZANPLUPARAM_T, uScale) == 264 && offsetof(_EPRGZANPLUPARAM_T, vScale) == 268,
              "ZANPLU block layout");

// One followed point and its history.
struct EPRGZAN_TRACK_T {
    MTXROOT_T root;
    D3DXVECTOR3 offset;
    D3DXVECTOR3 point[EPRGZAN_POINT_MAX];   // point 0 the newest
    uint32_t colour;
    D3DXVECTOR3 p;     // head position
    D3DXVECTOR3 p1;    // the two before it
    D3DXVECTOR3 p2;
};

struct _EPRGZANBBD_T {
    _EPRG_T head;
    uint32_t zbFlags;
    int32_t segments;
    int32_t subdiv;
    int32_t last;            // N: index of the oldest point
    int32_t trackCount;      // 1 when the bone was valid at the request
    EPRGZAN_TRACK_T track;
    D3DXVECTOR3 move;
    D3DXVECTOR3 lastMove;    // the head's last displacement
    float headWidth;
    float tailWidth;
    uint32_t innerColour;
    uint32_t outerColour;
};

struct _EPRGZANPLU_T {
    _EPRG_T head;
    uint32_t zpFlags;
    int32_t segments;
    int32_t subdiv;
    int32_t last;            // N
    int32_t trackCount;
    EPRGZAN_TRACK_T tracks[EPRGZANPLU_TRACK_MAX];
    D3DXVECTOR3 move;
    float pinch;
    float uScale;
    float vScale;
};

_EPRGZANBBD_T* EPRGZANBBD_Req(const _EPRGZANBBDPARAM_T* param);
_EPRGZANPLU_T* EPRGZANPLU_Req(const _EPRGZANPLUPARAM_T* param);
int32_t EPRGZANBBD_Task(TSK_T* task, uint32_t message);
int32_t EPRGZANPLU_Task(TSK_T* task, uint32_t message);
void EPRGZANBBD_Draw(void* prog);
void EPRGZANPLU_Draw(void* prog);
// Points drawn this frame (0..N): the trail grows over its first `segments` steps.
int EPRGZAN_VisibleLength(const _EPRG_T* head, int segments, int subdiv, int last);
void EPRGZANBBD_ClearPool();
void EPRGZANPLU_ClearPool();
const char* EPRGZANBBD_GetFlagName(int bit);
