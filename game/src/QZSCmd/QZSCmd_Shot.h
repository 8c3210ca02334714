// Script command group 31: shots. A script fires a shot definition that lies in its own code
// image (its table words are offsets from the code base, turned into addresses here), bound
// to bones of the owner character, and places points at bones within the stage's limits.
//
// The shot pool, characters and the stage belong to the game: it installs hooks; without
// them a shot is not fired and points stay unclamped.
#pragma once

#include <cstdint>

#include "Graphics/QZLMtxRoot.h"
#include "QZS/QZS.h"
#include "d3dx9/D3DX9Math.h"

namespace QZL {
class Model;
}

// The fields of a requested shot that the commands write before it starts.
struct QZSCMD_SHOTFIELDS_T {
    // Six words: the definition's first and second tables, the follow-up definition (0: none),
    // the follow-up record and that record's first and second tables.
    uint32_t* tables;
    MTXROOT_T* root1;
    D3DXVECTOR3* offset1;
    MTXROOT_T* root2;
    D3DXVECTOR3* offset2;
};

// Definition words the commands read (byte offsets).
enum {
    QZSCMD_SHOTDEF_TABLE1 = 60,
    QZSCMD_SHOTDEF_TABLE2 = 64,
    QZSCMD_SHOTDEF_FOLLOW = 68,
    QZSCMD_SHOTDEF_RECORD = 28,  // in a follow-up definition
};

struct QZSCMD_SHOTHOOK_T {
    // A free shot for the definition and owner with its fields, or null when the pool is full.
    void* (*req)(uint32_t definition, uint32_t owner, QZSCMD_SHOTFIELDS_T* fields);
    void (*start)(void* shot);
    // The drawable model of a character, or null.
    QZL::Model* (*chrModel)(uint32_t chr);
    // The stage's limits; false without a stage.
    bool (*stageLimits)(float* minX, float* maxX, float* minY, float* maxY);
    // Whether size bytes at addr lie inside the owner's script image that holds the code base;
    // a definition with a row outside it is refused.
    bool (*inImage)(uint32_t owner, uint32_t base, uint32_t addr, uint32_t size);
};

// Sizes of the rows a definition names.
enum {
    QZSCMD_SHOTDEF_SIZE = 72,
    QZSCMD_SHOTMOTION_SIZE = 76,
    QZSCMD_SHOTATTACK_SIZE = 80,
    QZSCMD_SHOTSPAWN_SIZE = 32,
};

// Installs the game's hooks (copied); null removes them.
void QZSCmd_SetShotHook(const QZSCMD_SHOTHOOK_T* hook);

unsigned int* QZSCmd_Shot(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
