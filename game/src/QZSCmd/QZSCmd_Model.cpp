// Script command groups 15 (model parts) and 16 (motions).
#include "QZSCmd/QZSCmd_Model.h"

#include "QZSCmd/Id/QZSCmdId_Model.h"
#include "QZSCmd/Id/QZSCmdId_Motion.h"

#include "QZSCmd/QZSCmdOperand.h"

#include <cstring>

#include "Core/QZLPtr32.h"
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLModel.h"

namespace {

// Decodes a script command's operands, applies it to the model and returns the position of the
// next instruction, or null for a sub-command it does not know. The inline name is measured before
// the model is tested, so a missing model does not stop the script.
typedef unsigned int Word;

using namespace QZSCmdOperand;

#define QZSCMD_BAD_SUB()                                 \
    do {                                                 \
        QZL_ASSERT(0&&"スクリプトコマンドが不正です。"); \
        return nullptr;                                  \
    } while (0)

}  // namespace

unsigned int* QZSCmd_Model(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    switch (Sub(pc)) {
    case QZSCMD_MODEL_VISIBLE: {
        Word* a;
        Word* b;
        Word* p = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const char* name = reinterpret_cast<const char*>(p);
        // The terminator counts towards the padding: a 3-character name fills one word, a
        // 4-character name needs two.
        Word* next = p + strlen(name) / 4 + 1;
        // A script without a model yet (word 0) shows or hides nothing.
        QZL::Model* model = QZL::PtrOf<QZL::Model>(LoadU(a));
        if (model) model->SetNodeVisible(name, LoadU(b) != 0);
        return next;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}

unsigned int* QZSCmd_Motion(QZS_T*, SREG_T*, SREGSUB_T*, unsigned int* pc)
{
    switch (Sub(pc)) {
    case QZSCMD_MOTION_NOP:
        return pc + 1;
    default:
        QZSCMD_BAD_SUB();
    }
}
