// Script command group 32: effect requests. Scripts start resident effect files at a world
// point or at a bone of a character (optionally following the bone and ending with their
// owner), the polygon and billboard weapon trails and the screen blur, and waves on the
// stage's water. A character travels through scripts as the 32-bit address of its record.
//
// What reaches into the game (a character's model and action, the owner end test, the stage
// water) goes through hooks the game installs; without a hook those requests start nothing.
#pragma once

#include <cstdint>

#include "Effect/QZLEffect.h"
#include "QZS/QZS.h"
#include "d3dx9/D3DX9Math.h"

namespace QZL {
class Model;
}

struct QZSCMD_EFTHOOK_T {
    // The drawable model of a character, or null.
    QZL::Model* (*chrModel)(uint32_t chr);
    // The character's current action id.
    int32_t (*chrActionId)(uint32_t chr);
    // The owner end test of character effects: gets the program head, whose userData is the
    // character and whose value is the action id at request time.
    EPRG_CALLBACK endTest;
    // An impulse on the stage water at a world point.
    void (*addWave)(const D3DXVECTOR3* point, float strength);
};

// Installs the game's hooks (copied); null removes them.
void QZSCmd_SetEftHook(const QZSCMD_EFTHOOK_T* hook);

// Flags whose bits tie an effect to its owner character.
enum : uint32_t { QZSCMD_EFT_OWNER_MASK = 0xffbc };

unsigned int* QZSCmd_EftReq(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc);
