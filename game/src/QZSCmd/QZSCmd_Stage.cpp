// Script command group 23: the stage's obstacles and stage objects.
#include "QZSCmd/QZSCmd_Stage.h"

#include <cstring>

#include "Action/Stage/Stage.h"
#include "Action/Stage/StageObject.h"
#include "Core/QZLPtr32.h"
#include "Debug/QZLLogger.h"
#include "QZSCmd/Id/QZSCmdId_Stage.h"
#include "QZSCmd/QZSCmdOperand.h"

namespace {

using namespace QZSCmdOperand;

// Runs script commands against the current stage, which is fetched once and tested before any
// stage or object call. An operand is decoded regardless of the stage, as the position of the next
// instruction comes out of it. Queries go through UsedObject, so a negative, missing or unused
// index looks the same to the script: the answer is 0. Answers land in both result registers,
// except the life rate, which goes to the second only.
inline void Result(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_RESULT] = v;
    pReg->r[SREG_RESULT2] = v;
}

inline uint32_t FloatBits(float f)
{
    // Copies the bits, so that a float fits an integer register: 0.25f becomes 0x3E800000.
    uint32_t v;
    memcpy(&v, &f, sizeof(v));
    return v;
}

// The object of a script index in use, or null (negative indices name none).
_STGOBJ_T* UsedObject(int32_t index)
{
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    _STGOBJ_T* object = index >= 0 ? STGOBJ_Get(static_cast<uint32_t>(index)) : nullptr;
    return object && (object->flags & STGOBJ_FLAG_USE) ? object : nullptr;
}

}  // namespace

unsigned int* QZSCmd_Stage(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    _STAGE_T* stage = STAGE_GetCurrent();
    unsigned int* a = nullptr;
    unsigned int* next = nullptr;
    switch (Sub(pc)) {
    case QZSCMD_STAGE_CLEAR_OBSTACLE:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        if (stage) {
            STAGE_ClearObstacle(stage, LoadI(a));
        }
        return next;
    case QZSCMD_STAGE_SET_OBSTACLES:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        if (stage) {
            STAGE_SetObstacles(stage, LoadI(a));
        }
        return next;
    case QZSCMD_STAGE_OBJ_REQ: {
        // The arguments lie in the code itself: three floats and an integer, five words with the
        // command word.
        const D3DXVECTOR3 point(LoadF(&pc[1]), LoadF(&pc[2]), LoadF(&pc[3]));
        if (stage) {
            STGOBJ_Req(&point, static_cast<int32_t>(pc[4]));
        }
        return pc + 5;
    }
    case QZSCMD_STAGE_OBJ_CLEAR: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const int32_t index = LoadI(a);
        if (!stage) {
            return next;
        }
        // Any negative index clears all objects, not just -1.
        if (index < 0) {
            STGOBJ_ClearAll();
        } else {
            STGOBJ_Clear(static_cast<uint32_t>(index));
        }
        return next;
    }
    case QZSCMD_STAGE_OBJ_IS_USE:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, stage && UsedObject(LoadI(a)) ? 1u : 0u);
        return next;
    case QZSCMD_STAGE_OBJ_LIFE_RATE: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const _STGOBJ_T* object = stage ? UsedObject(LoadI(a)) : nullptr;
        float rate = 0.0f;
        // Keeps the division from a maximum of zero. A life of 30 out of 120 gives 0.25; a missing
        // object or a maximum of 0 gives 0.
        if (object && object->maxLife > 0) {
            rate = object->life / static_cast<float>(object->maxLife);
        }
        pReg->r[SREG_RESULT2] = FloatBits(rate);
        return next;
    }
    case QZSCMD_STAGE_OBJ_IS_HIT: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const _STGOBJ_T* object = stage ? UsedObject(LoadI(a)) : nullptr;
        Result(pReg, object && (object->flags & STGOBJ_FLAG_HIT) ? 1u : 0u);
        return next;
    }
    case QZSCMD_STAGE_GET_MODEL:
        Result(pReg, stage ? QZL::AddrOf(stage->pModel) : 0u);
        return pc + 1;
    default:
        QZL_ASSERT(0&&"スクリプトコマンドが不正です。");
        return nullptr;
    }
}
