// Script command group 31: shots.
#include "QZSCmd/QZSCmd_Shot.h"

#include "QZSCmd/Id/QZSCmdId_Shot.h"

#include "QZSCmd/QZSCmdOperand.h"

#include <cstring>

#include "Action/Shot/Shot.h"
#include "Action/Stage/Stage.h"
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLModel.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

// Turns script words into shot requests and into points near a character's bones. A handler
// decodes its operands, then steps over the inline bone names to reach the words behind them, and
// the position it returns depends on that walk. The three firing commands differ only in where
// names and offsets come from and meet in Fire; the other two write their results back through the
// operand pointers.
typedef unsigned int Word;

using namespace QZSCmdOperand;
inline Word* SkipText(Word* p)
{
    return p + strlen(reinterpret_cast<const char*>(p)) / 4 + 1;
}
inline const char* Text(const Word* p)
{
    return reinterpret_cast<const char*>(p);
}
#define QZSCMD_BAD_SUB()                                 \
    do {                                                 \
        QZL_ASSERT(0&&"スクリプトコマンドが不正です。"); \
        return nullptr;                                  \
    } while (0)

Word* Operands3(QZS_T* pQzs, SREG_T* pReg, Word** a, Word** b, Word** c, Word* pc)
{
    Word* next = QZS_GetOperand2(pQzs, pReg, a, b, pc);
    return QZS_GetOperand(pQzs, pReg, c, next);
}

void Fire(QZS_T* pQzs, uint32_t offset, uint32_t owner, const char* bone1, const char* bone2,
          const D3DXVECTOR3& offset1, const D3DXVECTOR3& offset2)
{
    // The base that goes with offset is read from the register block pQzs points to, not from the
    // pReg handed to the handler.
    SHOT_ReqFromScript(pQzs->pReg.Get()->r[SREG0_BASE], offset, owner, bone1, bone2, offset1, offset2);
}

}  // namespace

unsigned int* QZSCmd_Shot(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    Word* a;
    Word* b;
    Word* c;
    switch (Sub(pc)) {
    case QZSCMD_SHOT_FIRE: {
        Word* bone1 = QZS_GetOperand(pQzs, pReg, &a, pc);
        Word* bone2 = SkipText(bone1);
        Word* p = SkipText(bone2);
        const uint32_t offset = p[0];
        Fire(pQzs, offset, LoadU(a), Text(bone1), Text(bone2), LoadV(p + 1), LoadV(p + 4));
        // Behind the names lie one word of offset and two vectors of three words: 1 + 3 + 3 = 7.
        return p + 7;
    }
    case QZSCMD_SHOT_FIRER: {
        Word* bone1 = Operands3(pQzs, pReg, &a, &b, &c, pc);
        Word* bone2 = SkipText(bone1);
        Word* p = SkipText(bone2);
        Fire(pQzs, p[0], LoadU(a), Text(bone1), Text(bone2), LoadV(b), LoadV(c));
        return p + 1;
    }
    // Just one name lies in the code here, so the first bone is passed as null.
    case QZSCMD_SHOT_FIRE2: {
        Word* bone2 = Operands3(pQzs, pReg, &a, &b, &c, pc);
        Word* p = SkipText(bone2);
        Fire(pQzs, p[0], LoadU(a), nullptr, Text(bone2), LoadV(b), LoadV(c));
        return p + 1;
    }
    case QZSCMD_SHOT_SPREAD: {
        Word* next = Operands3(pQzs, pReg, &a, &b, &c, pc);
        const float angle = NUM_RandFloat(0.0f, 360.0f);
        StoreF(a, 0.0f);
        // The operands receive a point on an ellipse around (0, 0.8, 0): B runs from 0.6 to 1.0
        // and C from -0.5 to 0.5. An angle of 0 gives (0, 1.0, 0).
        StoreF(b, 0.8f + 0.2f * NUM_Cos(angle));
        StoreF(c, 0.5f * NUM_Sin(angle));
        return next;
    }
    case QZSCMD_SHOT_BONEPT: {
        Word* bone = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        Word* next = SkipText(bone);
        QZL::Model* model = ChrModelOf(LoadU(a));
        if (!model || !b) return next;
        // B is input and output: the offset in the bone's space is copied here before the
        // resulting point overwrites it.
        const D3DXVECTOR3 offset = LoadV(b);
        const D3DXMATRIX world = model->GetBoneWorldMatrix(Text(bone));
        D3DXVECTOR3 point;
        VEC3_Transform(&point, &world, &offset);
        // Only x and y are held within the stage's limits; z passes unchanged, and without a stage
        // nothing is clamped.
        if (STAGE_GetCurrent()) {
            point.x = NUM_ClampFloat(point.x, STAGE_GetMinX(), STAGE_GetMaxX());
            point.y = NUM_ClampFloat(point.y, STAGE_GetMinY(), STAGE_GetMaxY());
        }
        memcpy(b, &point, sizeof(point));
        return next;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}
