// Attack control: the hitting side of one attacker. A block times the current attack (start
// delay, hit window, an optional second window), carries its parameters for the hit
// processing, keeps the hit-once table of up to 32 victims and switches an array of collision
// primitives on and off. Characters embed one block with 8 lines, shots one with 1 line.
#pragma once

#include <cstdint>

#include "Action/Chr/ChrTypes.h"

struct MTXROOT_T;
struct D3DXVECTOR3;

// Bits of `flags`.
enum : uint32_t {
    ATKCTRL_FLAG_ON = 0x1,         // primitives on
    ATKCTRL_FLAG_BEGUN = 0x2,      // begun, start delay still running
    ATKCTRL_FLAG_RAN = 0x4,        // the window has run
    ATKCTRL_FLAG_SUSPEND = 0x8,    // no tick, no position update, no hit test
    ATKCTRL_FLAG_LOCKED = 0x10,    // primitives may not be switched on
    ATKCTRL_FLAG_SUB = 0x20,       // second window running
    ATKCTRL_FLAG_TRAIL = 0x40,     // a line bound without a first root starts where its second end stood
};

// Primitive types of a block.
enum { ATKCTRL_PRIM_SPHERE = 1, ATKCTRL_PRIM_LINE = 2, ATKCTRL_PRIM_BOX = 3, ATKCTRL_PRIM_NONE = 4 };

// Owner marks on bound primitives' flag words.
enum : uint32_t {
    ATKCTRL_MARK_SPHERE = 0x8,
    ATKCTRL_MARK_LINE = 0x40,
    ATKCTRL_MARK_BOX = 0x1000,
};

enum { ATKCTRL_VICTIM_NUM = 32 };

// Clash answers.
enum { ATKCTRL_CLASH_NONE = 0, ATKCTRL_CLASH_A = 1, ATKCTRL_CLASH_B = 2, ATKCTRL_CLASH_BOTH = 3 };

void ATKCTRL_InitSphere(_ATKCTRL_T* block, int32_t ownerKind, int32_t ownerId, _GLCOL_T* prims, float* positions,
                        int32_t count);
void ATKCTRL_InitLine(_ATKCTRL_T* block, int32_t ownerKind, int32_t ownerId, _GLCOL_T* prims, float* positions,
                      int32_t count);
void ATKCTRL_InitBox(_ATKCTRL_T* block, int32_t ownerKind, int32_t ownerId, _GLCOL_T* prims, float* positions,
                     int32_t count);
void ATKCTRL_SetOwner(_ATKCTRL_T* block, _CHR_T* owner);
void ATKCTRL_Reset(_ATKCTRL_T* block);
void ATKCTRL_Begin(_ATKCTRL_T* block, int32_t attackId, float now, float start, float end);

void ATKCTRL_SetPrimSphere(_ATKCTRL_T* block, const MTXROOT_T* root, const D3DXVECTOR3* offset, float radius);
void ATKCTRL_SetPrimLine(_ATKCTRL_T* block, const MTXROOT_T* root1, const D3DXVECTOR3* offset1, const MTXROOT_T* root2,
                         const D3DXVECTOR3* offset2, float radius);
void ATKCTRL_SetPrimBox(_ATKCTRL_T* block, const MTXROOT_T* root, const D3DXVECTOR3* cornerA,
                        const D3DXVECTOR3* cornerB, uint32_t extraFlags);
void ATKCTRL_PrimEnd(_ATKCTRL_T* block);
void _ATKCTRL_PrimEnable(_ATKCTRL_T* block);
void _ATKCTRL_PrimDisable(_ATKCTRL_T* block);
void ATKCTRL_PrimLockOff(_ATKCTRL_T* block);

void ATKCTRL_Update(_ATKCTRL_T* block, float frames);
void ATKCTRL_UpdatePos(_ATKCTRL_T* block);
void ATKCTRL_GetPos(float* out, const _ATKCTRL_T* block, int32_t index);

// The hit-once table holds characters and stage objects alike.
bool ATKCTRL_CanHit(const _ATKCTRL_T* block, const void* victim);
void ATKCTRL_AddHit(_ATKCTRL_T* block, const void* victim);

bool ATKCTRL_TestPrim(_GLCOLRES_T* result, const _ATKCTRL_T* block, const _GLCOL_T* target, uint32_t ignoreMask);
bool ATKCTRL_Check(_GLCOLRES_T* result, const _ATKCTRL_T* a, const _ATKCTRL_T* b);
int ATKCTRL_SousaiCheck(const _ATKCTRL_T* a, const _ATKCTRL_T* b);
int ATKCTRL_SousaiCheckPowLevel(const _ATKCTRL_T* a, const _ATKCTRL_T* b);
void ATKCTRL_Draw(const _ATKCTRL_T* block);
uint32_t GLCOL_GetPrimFlags(const _GLCOL_T* prim);

// The damage level as an index of the tables indexed by it (0-3).
inline int ATKCTRL_Level(const _ATKCTRL_T* block)
{
    const int32_t l = block->damageLevel;
    return l < 0 ? 0 : (l > 3 ? 3 : l);
}
