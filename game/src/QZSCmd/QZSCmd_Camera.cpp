// Script command group 14: camera 0.
#include "QZSCmd/QZSCmd_Camera.h"

#include "QZSCmd/QZSCmdOperand.h"

#include <cstring>

#include "Camera/QZLCamera.h"
#include "Core/QZLPtr32.h"
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Utility/QZLMathFunction.h"

namespace {

typedef unsigned int Word;

QZSCMD_CAMERAHOOK_T s_hook = {};

using namespace QZSCmdOperand;
inline int32_t I(Word w)
{
    return static_cast<int32_t>(w);
}
// The word after an inline text (NUL-terminated, padded to whole words).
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

_GLCAM_T* Camera0()
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    return renderer ? renderer->getCamera(0) : nullptr;
}

QZL::Model* Model(uint32_t chr)
{
    return (chr && s_hook.chrModel) ? s_hook.chrModel(chr) : nullptr;
}

// An offset through a bone's world matrix.
D3DXVECTOR3 BonePoint(QZL::Model* model, const D3DXVECTOR3& offset, const char* bone)
{
    const D3DXMATRIX world = model->GetBoneWorldMatrix(bone);
    D3DXVECTOR3 point;
    VEC3_Transform(&point, &world, &offset);
    return point;
}

}  // namespace

void QZSCmd_SetCameraHook(const QZSCMD_CAMERAHOOK_T* hook)
{
    if (hook) {
        s_hook = *hook;
    } else {
        s_hook = QZSCMD_CAMERAHOOK_T{};
    }
}

unsigned int* QZSCmd_Camera(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    _GLCAM_T* camera = Camera0();
    const uint32_t sub = Sub(pc);
    switch (sub) {
    case 0:
        if (camera) GLCAM_SetMode(camera, I(pc[1]), 1);
        return pc + 2;
    case 1: {
        const D3DXVECTOR3 amplitude = LoadV(pc + 2);
        if (camera) GLCAM_SetShake(camera, I(pc[1]), &amplitude, I(pc[5]));
        return pc + 6;
    }
    case 2:
    case 4:
    case 14: {
        const D3DXVECTOR3 from = LoadV(pc + 3);
        const D3DXVECTOR3 to = LoadV(pc + 6);
        if (camera) {
            if (sub == 2) {
                GLCAM_MovePos(camera, I(pc[1]), I(pc[2]), &from, &to);
            } else if (sub == 4) {
                GLCAM_MoveTarget(camera, I(pc[1]), I(pc[2]), &from, &to);
            } else {
                GLCAM_MoveRotation(camera, I(pc[1]), I(pc[2]), &from, &to);
            }
        }
        return pc + 9;
    }
    case 3:
    case 5:
    case 15: {
        const D3DXVECTOR3 to = LoadV(pc + 3);
        if (camera) {
            if (sub == 3) {
                GLCAM_MovePosTo(camera, I(pc[1]), I(pc[2]), &to);
            } else if (sub == 5) {
                GLCAM_MoveTargetTo(camera, I(pc[1]), I(pc[2]), &to);
            } else {
                GLCAM_MoveRotationTo(camera, I(pc[1]), I(pc[2]), &to);
            }
        }
        return pc + 6;
    }
    case 6:
    case 8:
    case 10: {
        const float from = LoadF(pc + 3);
        const float to = LoadF(pc + 4);
        if (camera) {
            if (sub == 6) {
                GLCAM_MoveTwist(camera, I(pc[1]), I(pc[2]), from, to);
            } else if (sub == 8) {
                GLCAM_MoveFov(camera, I(pc[1]), I(pc[2]), from, to);
            } else {
                GLCAM_MoveDistance(camera, I(pc[1]), I(pc[2]), from, to);
            }
        }
        return pc + 5;
    }
    case 7:
    case 9:
    case 11: {
        const float to = LoadF(pc + 3);
        if (camera) {
            if (sub == 7) {
                GLCAM_MoveTwistTo(camera, I(pc[1]), I(pc[2]), to);
            } else if (sub == 9) {
                GLCAM_MoveFovTo(camera, I(pc[1]), I(pc[2]), to);
            } else {
                GLCAM_MoveDistanceTo(camera, I(pc[1]), I(pc[2]), to);
            }
        }
        return pc + 4;
    }
    case 12:
        if (camera) GLCAM_MoveAngle(camera, I(pc[1]), I(pc[2]), LoadF(pc + 3), LoadF(pc + 4), pc[5]);
        return pc + 6;
    case 13:
        if (camera) GLCAM_MoveAngleTo(camera, I(pc[1]), I(pc[2]), LoadF(pc + 3), pc[4]);
        return pc + 5;
    case 16:
        pReg->r[SREG_RESULT] = pReg->r[SREG_RESULT2] = (camera && GLCAM_IsMoving(camera)) ? 1u : 0u;
        return pc + 1;
    case 17:
    case 18: {
        Word* a;
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        const int frames = I(p[0]);
        const int ease = I(p[1]);
        const D3DXVECTOR3 offset1 = LoadV(p + 2);
        const D3DXVECTOR3 offset2 = LoadV(p + 5);
        Word* bone1 = p + 8;
        Word* bone2 = SkipText(bone1);
        Word* next = SkipText(bone2);
        QZL::Model* model = Model(LoadU(a));
        if (!model) return next;
        // Both bones are read before the move starts.
        const D3DXVECTOR3 from = BonePoint(model, offset1, Text(bone1));
        const D3DXVECTOR3 to = BonePoint(model, offset2, Text(bone2));
        if (camera) {
            if (sub == 17) {
                GLCAM_MovePos(camera, frames, ease, &from, &to);
            } else {
                GLCAM_MoveTarget(camera, frames, ease, &from, &to);
            }
        }
        return next;
    }
    case 19:
    case 20: {
        Word* a;
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        const int frames = I(p[0]);
        const int ease = I(p[1]);
        const D3DXVECTOR3 offset = LoadV(p + 2);
        Word* bone = p + 5;
        Word* next = SkipText(bone);
        QZL::Model* model = Model(LoadU(a));
        if (!model) return next;
        const D3DXVECTOR3 to = BonePoint(model, offset, Text(bone));
        if (camera) {
            if (sub == 19) {
                GLCAM_MovePosTo(camera, frames, ease, &to);
            } else {
                GLCAM_MoveTargetTo(camera, frames, ease, &to);
            }
        }
        return next;
    }
    case 21:
        if (camera && s_hook.actCameraSetMode) s_hook.actCameraSetMode(camera, I(pc[1]));
        return pc + 2;
    default:
        QZSCMD_BAD_SUB();
    }
}
