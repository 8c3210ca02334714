// Electric discharge: a generator that, at random intervals, emits lightning bolts from
// points on a circle around its origin. Each bolt is a camera-facing ribbon through 16 points
// that grows to its full length, bends at random angles every bend interval, jitters at its
// bends, narrows from tip to end and fades on its own timers. Up to 16 bolts per program; the
// visible strength comes from the bolts, not from the program's alpha.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Effect/QZLEffect.h"
#include "Graphics/QZLMtxRoot.h"
#include "d3dx9/D3DX9Math.h"

enum {
    EPRGELECT_POOL_NUM = 16,
    EPRGELECT_BOLT_NUM = 16,
    EPRGELECT_POINT_NUM = 16,
};

// Parameter block, 204 bytes (a file format). The head's fade and life do not shape bolts.
struct _EPRGELECTPARAM_T {
    _EPRGPARAM_T head;
    uint32_t flags;          // no meaning
    int32_t total;           // bolts in all; negative: unlimited
    int32_t perEmission;
    int32_t intervalMin;     // frames, at least 1
    int32_t intervalMax;
    int32_t fadeInMin;       // bolt timers, frames
    int32_t fadeInMax;
    int32_t lifeMin;         // a negative life holds until the program ends
    int32_t lifeMax;
    int32_t fadeOutMin;
    int32_t fadeOutMax;
    MTXROOT_T root;          // used when the request passes none
    D3DXVECTOR3 offset;
    D3DXVECTOR3 rot;         // degrees
    float radius;            // of the emission circle
    float emitAngle;         // largest tilt from the frame's +Y axis
    float length;            // bolt length
    float bendInterval;      // units of length between bends
    float bendAngle;         // largest turn at a bend
    float tipWidthMin;
    float tipWidthMax;
    float endWidthMin;
    float endWidthMax;
    uint32_t tipColour;
    uint32_t endColour;
    float speedU;            // per frame; with the screen copy a constant offset
    float speedV;
    float rateU;             // per unit of bolt length
    float rateV;             // across the bolt
};
static_assert(sizeof(_EPRGELECTPARAM_T) == 204, "ELECT block");
static_assert(offsetof(_EPRGELECTPARAM_T, flags) == 44 && offsetof(_EPRGELECTPARAM_T, total) == 48 &&
                  offsetof(_EPRGELECTPARAM_T, perEmission) == 52 && offsetof(_EPRGELECTPARAM_T, intervalMin) == 56 &&
                  offsetof(_EPRGELECTPARAM_T, intervalMax) == 60 && offsetof(_EPRGELECTPARAM_T, fadeInMin) == 64 &&
                  offsetof(_EPRGELECTPARAM_T, fadeInMax) == 68 && offsetof(_EPRGELECTPARAM_T, lifeMin) == 72 &&
                  offsetof(_EPRGELECTPARAM_T, lifeMax) == 76 && offsetof(_EPRGELECTPARAM_T, fadeOutMin) == 80 &&
                  offsetof(_EPRGELECTPARAM_T, fadeOutMax) == 84 && offsetof(_EPRGELECTPARAM_T, root) == 88 &&
                  offsetof(_EPRGELECTPARAM_T, offset) == 120 && offsetof(_EPRGELECTPARAM_T, rot) == 132 &&
                  offsetof(_EPRGELECTPARAM_T, radius) == 144 && offsetof(_EPRGELECTPARAM_T, emitAngle) == 148 &&
                  offsetof(_EPRGELECTPARAM_T, length) == 152 && offsetof(_EPRGELECTPARAM_T, bendInterval) == 156 &&
                  offsetof(_EPRGELECTPARAM_T, bendAngle) == 160 && offsetof(_EPRGELECTPARAM_T, tipWidthMin) == 164 &&
                  offsetof(_EPRGELECTPARAM_T, tipWidthMax) == 168 && offsetof(_EPRGELECTPARAM_T, endWidthMin) == 172 &&
                  offsetof(_EPRGELECTPARAM_T, endWidthMax) == 176 && offsetof(_EPRGELECTPARAM_T, tipColour) == 180 &&
                  offsetof(_EPRGELECTPARAM_T, endColour) == 184 && offsetof(_EPRGELECTPARAM_T, speedU) == 188 &&
                  offsetof(_EPRGELECTPARAM_T, speedV) == 192 && offsetof(_EPRGELECTPARAM_T, rateU) == 196 &&
                  offsetof(_EPRGELECTPARAM_T, rateV) == 200,
              "ELECT block layout");

// Bolt states.
enum {
    EPRGELECT_BOLT_FREE = 0,
    EPRGELECT_BOLT_FADEIN = 2,
    EPRGELECT_BOLT_HOLD = 3,
    EPRGELECT_BOLT_FADEOUT = 4,
    EPRGELECT_BOLT_DEAD = 5,
};

struct _EPRGELECTBOLT_T {
    int32_t state;
    D3DXVECTOR3 start;                          // in the frame of M
    D3DXVECTOR3 point[EPRGELECT_POINT_NUM];     // world; 15 the root, 0 the tip
    D3DXVECTOR3 dir[EPRGELECT_POINT_NUM];       // segment directions, zero until chosen
    D3DXVECTOR3 bend[EPRGELECT_POINT_NUM];      // bend offsets
    D3DXVECTOR3 drift[EPRGELECT_POINT_NUM];     // their drift per frame
    float tipWidth;
    float endWidth;
    float length;
    float scrollU;
    float scrollV;
    float alpha;
    float phaseTime;
    float age;
    int32_t fadeIn;
    int32_t life;
    int32_t fadeOut;
    int32_t sum;
};

struct _EPRGELECT_T {
    _EPRG_T head;
    uint32_t flags;
    D3DXMATRIX frame;        // M
    MTXROOT_T root;
    D3DXVECTOR3 offset;
    D3DXVECTOR3 rot;
    float radius;
    float emitAngle;
    float length;
    float bendInterval;
    float bendAngle;
    float tipWidthMin;
    float tipWidthMax;
    float endWidthMin;
    float endWidthMax;
    uint32_t tipColour;
    uint32_t endColour;
    float speedU;
    float speedV;
    float rateU;
    float rateV;
    int32_t total;
    int32_t emitted;
    int32_t perEmission;
    int32_t intervalMin;
    int32_t intervalMax;
    float clock;
    int32_t interval;        // current
    int32_t fadeInMin;
    int32_t fadeInMax;
    int32_t lifeMin;
    int32_t lifeMax;
    int32_t fadeOutMin;
    int32_t fadeOutMax;
    _EPRGELECTBOLT_T bolts[EPRGELECT_BOLT_NUM];
};

_EPRGELECT_T* EPRGELECT_Req(const _EPRGELECTPARAM_T* param, const D3DXVECTOR3* pos, const D3DXVECTOR3* rot,
                            MTXROOT_T* root);
void EPRGELECT_Emit(_EPRGELECT_T* prog);
void EPRGELECT_UpdateBolt(_EPRGELECT_T* prog, _EPRGELECTBOLT_T* bolt);
bool EPRGELECT_BoltHalfWidth(const _EPRGELECTBOLT_T* bolt, int index, D3DXVECTOR3* out);
int32_t EPRGELECT_Task(TSK_T* task, uint32_t message);
void EPRGELECT_Draw(void* prog);
void EPRGELECT_ClearPool();
const char* EPRGELECT_GetFlagName(int bit);
