// Stage objects: things on the battlefield the player defends. A script places one at a point
// with a life value; enemies target the nearest; when its life runs out the battle is lost;
// around it lies a healing field of radius 3. Two lasting resident effects and a looping sound
// mark it, a sphere of radius 0.5 is what attacks hit. A pool of 8 kept by a task at marker 5.
#pragma once

#include <cstdint>

#include "Collision/GLCol.h"
#include "d3dx9/D3DX9Math.h"

namespace QZL {
class SoundChannel;
}

enum {
    STGOBJ_NUM = 8,
    STGOBJ_TASK_MARKER = 5,
};

// Bits of `flags`.
enum : uint32_t {
    STGOBJ_FLAG_USE = 0x1,
    STGOBJ_FLAG_HIT = 0x2,      // set by the hit code, cleared by the task every frame
    STGOBJ_PRIM_MARK = 0x10,    // owner mark on the sphere's flag word
};

struct _STGOBJ_T {
    uint32_t flags;
    D3DXMATRIX mtx;       // identity with the position in the translation row
    float life;           // the hit code keeps it within 0..maxLife
    int32_t maxLife;
    _GLCOL_T prim;        // sphere of radius 0.5 on mtx
    QZL::SoundChannel* pLoopSe;
    int32_t loopSerial;   // play serial of pLoopSe when it was started
    uint32_t serial;      // creation serial, kept in the marks' value word
};

void STGOBJ_Init();
void STGOBJ_Term();
_STGOBJ_T* STGOBJ_Req(const D3DXVECTOR3* position, int32_t life);
// Indices above 7 are ignored.
void STGOBJ_Clear(uint32_t index);
void STGOBJ_ClearAll();
// Record 0-7 (in use or not), null above 7.
_STGOBJ_T* STGOBJ_Get(uint32_t index);
_STGOBJ_T* STGOBJ_FindNearest(const D3DXVECTOR3* point);
bool STGOBJ_IsInField(const D3DXVECTOR3* point);
float STGOBJ_GetHealFrames();
float STGOBJ_GetDefence();
// An object in use with life at or below 0: the battle is lost.
bool STGOBJ_IsDown();
