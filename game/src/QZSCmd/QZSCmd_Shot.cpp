// Script command group 31: shots.
#include "QZSCmd/QZSCmd_Shot.h"

#include "QZSCmd/Id/QZSCmdId_Shot.h"

#include "QZSCmd/QZSCmdOperand.h"

#include <cstring>

#include "Core/QZLPtr32.h"
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLModel.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

typedef unsigned int Word;

QZSCMD_SHOTHOOK_T s_hook = {};

using namespace QZSCmdOperand;
inline Word* SkipText(Word* p)
{
    return p + strlen(reinterpret_cast<const char*>(p)) / 4 + 1;
}
inline const char* Text(const Word* p)
{
    return reinterpret_cast<const char*>(p);
}
// The word at a byte offset of a record in the code image.
inline uint32_t WordAt(uint32_t record, uint32_t offset)
{
    return LoadU(QZL::PtrOf<uint8_t>(record + offset));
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

QZL::Model* Model(uint32_t chr)
{
    return (chr && s_hook.chrModel) ? s_hook.chrModel(chr) : nullptr;
}

// Requests the shot of the definition at base + offset, resolves its table offsets against the
// base, binds the given bones (null or empty: none) and starts it.
void Fire(QZS_T* pQzs, uint32_t offset, uint32_t owner, const char* bone1, const char* bone2,
          const D3DXVECTOR3& offset1, const D3DXVECTOR3& offset2)
{
    if (!s_hook.req || !s_hook.inImage) {
        return;
    }
    const uint32_t base = pQzs->pReg.Get()->r[SREG0_BASE];
    auto inside = [&](uint32_t addr, uint32_t size) { return s_hook.inImage(owner, base, addr, size); };
    // Every row lies inside the calling script's image, or no shot is fired.
    uint32_t rows[6] = {};
    const uint32_t d = base + offset;
    bool ok = inside(d, QZSCMD_SHOTDEF_SIZE);
    if (ok) {
        rows[0] = base + WordAt(d, QZSCMD_SHOTDEF_TABLE1);
        rows[1] = base + WordAt(d, QZSCMD_SHOTDEF_TABLE2);
        ok = inside(rows[0], QZSCMD_SHOTMOTION_SIZE) && inside(rows[1], QZSCMD_SHOTATTACK_SIZE);
    }
    const uint32_t follow = ok ? WordAt(d, QZSCMD_SHOTDEF_FOLLOW) : 0;
    if (ok && follow != 0) {
        rows[2] = base + follow;
        ok = inside(rows[2], QZSCMD_SHOTSPAWN_SIZE);
        if (ok) {
            rows[3] = base + WordAt(rows[2], QZSCMD_SHOTDEF_RECORD);
            ok = inside(rows[3], QZSCMD_SHOTDEF_SIZE);
        }
        if (ok) {
            rows[4] = base + WordAt(rows[3], QZSCMD_SHOTDEF_TABLE1);
            rows[5] = base + WordAt(rows[3], QZSCMD_SHOTDEF_TABLE2);
            ok = inside(rows[4], QZSCMD_SHOTMOTION_SIZE) && inside(rows[5], QZSCMD_SHOTATTACK_SIZE);
        }
    }
    if (!ok) {
        QZL::Logger::Warning("SHOT_Req: WARNING 定義がスクリプトの外 (%u)\n", offset);
        return;
    }
    QZSCMD_SHOTFIELDS_T fields = {};
    void* shot = s_hook.req(d, owner, &fields);
    if (!shot) {
        return;
    }
    if (fields.tables) {
        memcpy(fields.tables, rows, sizeof(rows));
    }
    QZL::Model* model = Model(owner);
    if (model && bone1 && bone1[0] && fields.root1) {
        MTXROOT_SetBone(fields.root1, model, bone1);
    }
    if (model && bone2 && bone2[0] && fields.root2) {
        MTXROOT_SetBone(fields.root2, model, bone2);
    }
    if (fields.offset1) *fields.offset1 = offset1;
    if (fields.offset2) *fields.offset2 = offset2;
    if (s_hook.start) {
        s_hook.start(shot);
    }
}

}  // namespace

void QZSCmd_SetShotHook(const QZSCMD_SHOTHOOK_T* hook)
{
    if (hook) {
        s_hook = *hook;
    } else {
        s_hook = QZSCMD_SHOTHOOK_T{};
    }
}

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
        return p + 7;
    }
    case QZSCMD_SHOT_FIRER: {
        Word* bone1 = Operands3(pQzs, pReg, &a, &b, &c, pc);
        Word* bone2 = SkipText(bone1);
        Word* p = SkipText(bone2);
        Fire(pQzs, p[0], LoadU(a), Text(bone1), Text(bone2), LoadV(b), LoadV(c));
        return p + 1;
    }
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
        StoreF(b, 0.8f + 0.2f * NUM_Cos(angle));
        StoreF(c, 0.5f * NUM_Sin(angle));
        return next;
    }
    case QZSCMD_SHOT_BONEPT: {
        Word* bone = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        Word* next = SkipText(bone);
        QZL::Model* model = Model(LoadU(a));
        if (!model || !b) return next;
        const D3DXVECTOR3 offset = LoadV(b);
        const D3DXMATRIX world = model->GetBoneWorldMatrix(Text(bone));
        D3DXVECTOR3 point;
        VEC3_Transform(&point, &world, &offset);
        float minX, maxX, minY, maxY;
        if (s_hook.stageLimits && s_hook.stageLimits(&minX, &maxX, &minY, &maxY)) {
            point.x = NUM_ClampFloat(point.x, minX, maxX);
            point.y = NUM_ClampFloat(point.y, minY, maxY);
        }
        memcpy(b, &point, sizeof(point));
        return next;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}
