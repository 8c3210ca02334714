// Script command group 14: camera 0.
#include "QZSCmd/QZSCmd_Camera.h"

#include "QZSCmd/Id/QZSCmdId_Camera.h"

#include "QZSCmd/QZSCmdOperand.h"

#include <cstring>

#include "Action/ActCamera.h"
#include "Camera/QZLCamera.h"
#include "Core/QZLPtr32.h"
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Utility/QZLMathFunction.h"

namespace {

// Runs one camera instruction of a script. QZSCmd_Camera picks a case by the sub number in the
// instruction's first word, reads the operands from the words behind it, passes them to the camera
// functions and returns the address of the next instruction. The bone cases first turn an offset
// into a world point through a character's model. Without a camera the call is left out, but the
// script still steps on by the full length of the instruction.
typedef unsigned int Word;


using namespace QZSCmdOperand;
// Reads the same 32 bits as signed, so 0xFFFFFFFF becomes -1.
inline int32_t I(Word w)
{
    return static_cast<int32_t>(w);
}
// The word after an inline text (NUL-terminated, padded to whole words).
inline Word* SkipText(Word* p)
{
    // The NUL always needs room, hence the + 1: "abc" gives 3 / 4 + 1 = 1 word, "abcd" gives 4 / 4
    // + 1 = 2, and an empty text still takes 1.
    return p + strlen(reinterpret_cast<const char*>(p)) / 4 + 1;
}
inline const char* Text(const Word* p)
{
    // Points straight into the script words without a copy, so the text lives only as long as they
    // do.
    return reinterpret_cast<const char*>(p);
}

// Contains a return, so it fits only functions that return a pointer. The do/while makes it a
// single statement.
#define QZSCMD_BAD_SUB()                                 \
    do {                                                 \
        QZL_ASSERT(0&&"スクリプトコマンドが不正です。"); \
        return nullptr;                                  \
    } while (0)

_GLCAM_T* Camera0()
{
    // Null when there is no renderer, which is why the cases below test the camera before each
    // call.
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    return renderer ? renderer->getCamera(0) : nullptr;
}

QZL::Model* Model(uint32_t chr)
{
    return ChrModelOf(chr);
}

// An offset through a bone's world matrix.
D3DXVECTOR3 BonePoint(QZL::Model* model, const D3DXVECTOR3& offset, const char* bone)
{
    // The model is used unchecked here, so callers must rule out null first.
    const D3DXMATRIX world = model->GetBoneWorldMatrix(bone);
    D3DXVECTOR3 point;
    VEC3_Transform(&point, &world, &offset);
    return point;
}

}  // namespace

unsigned int* QZSCmd_Camera(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    _GLCAM_T* camera = Camera0();
    const uint32_t sub = Sub(pc);
    switch (sub) {
    case QZSCMD_CAMERA_MODE:
        if (camera) GLCAM_SetMode(camera, I(pc[1]), 1);
        return pc + 2;
    case QZSCMD_CAMERA_SHAKE: {
        // The vector fills words 2 to 4, so the last integer sits in word 5 and the length is 6.
        const D3DXVECTOR3 amplitude = LoadV(pc + 2);
        if (camera) GLCAM_SetShake(camera, I(pc[1]), &amplitude, I(pc[5]));
        return pc + 6;
    }
    case QZSCMD_CAMERA_POS:
    case QZSCMD_CAMERA_TARGET:
    case QZSCMD_CAMERA_ROT: {
        // The three cases share one layout: the instruction word, two integers and two vectors of
        // three words, 1 + 2 + 3 + 3 = 9.
        const D3DXVECTOR3 from = LoadV(pc + 3);
        const D3DXVECTOR3 to = LoadV(pc + 6);
        if (camera) {
            if (sub == QZSCMD_CAMERA_POS) {
                GLCAM_MovePos(camera, I(pc[1]), I(pc[2]), &from, &to);
            } else if (sub == QZSCMD_CAMERA_TARGET) {
                GLCAM_MoveTarget(camera, I(pc[1]), I(pc[2]), &from, &to);
            } else {
                GLCAM_MoveRotation(camera, I(pc[1]), I(pc[2]), &from, &to);
            }
        }
        return pc + 9;
    }
    case QZSCMD_CAMERA_POSTO:
    case QZSCMD_CAMERA_TARGETTO:
    case QZSCMD_CAMERA_ROTTO: {
        // The To forms carry only the end value, so the instruction is one vector shorter: 6
        // words.
        const D3DXVECTOR3 to = LoadV(pc + 3);
        if (camera) {
            if (sub == QZSCMD_CAMERA_POSTO) {
                GLCAM_MovePosTo(camera, I(pc[1]), I(pc[2]), &to);
            } else if (sub == QZSCMD_CAMERA_TARGETTO) {
                GLCAM_MoveTargetTo(camera, I(pc[1]), I(pc[2]), &to);
            } else {
                GLCAM_MoveRotationTo(camera, I(pc[1]), I(pc[2]), &to);
            }
        }
        return pc + 6;
    }
    case QZSCMD_CAMERA_TWIST:
    case QZSCMD_CAMERA_FOV:
    case QZSCMD_CAMERA_DIST: {
        const float from = LoadF(pc + 3);
        const float to = LoadF(pc + 4);
        if (camera) {
            if (sub == QZSCMD_CAMERA_TWIST) {
                GLCAM_MoveTwist(camera, I(pc[1]), I(pc[2]), from, to);
            } else if (sub == QZSCMD_CAMERA_FOV) {
                GLCAM_MoveFov(camera, I(pc[1]), I(pc[2]), from, to);
            } else {
                GLCAM_MoveDistance(camera, I(pc[1]), I(pc[2]), from, to);
            }
        }
        return pc + 5;
    }
    case QZSCMD_CAMERA_TWISTTO:
    case QZSCMD_CAMERA_FOVTO:
    case QZSCMD_CAMERA_DISTTO: {
        const float to = LoadF(pc + 3);
        if (camera) {
            if (sub == QZSCMD_CAMERA_TWISTTO) {
                GLCAM_MoveTwistTo(camera, I(pc[1]), I(pc[2]), to);
            } else if (sub == QZSCMD_CAMERA_FOVTO) {
                GLCAM_MoveFovTo(camera, I(pc[1]), I(pc[2]), to);
            } else {
                GLCAM_MoveDistanceTo(camera, I(pc[1]), I(pc[2]), to);
            }
        }
        return pc + 4;
    }
    case QZSCMD_CAMERA_ANGLE:
        // The last word is passed on unsigned, without I().
        if (camera) GLCAM_MoveAngle(camera, I(pc[1]), I(pc[2]), LoadF(pc + 3), LoadF(pc + 4), pc[5]);
        return pc + 6;
    case QZSCMD_CAMERA_ANGLETO:
        if (camera) GLCAM_MoveAngleTo(camera, I(pc[1]), I(pc[2]), LoadF(pc + 3), pc[4]);
        return pc + 5;
    case QZSCMD_CAMERA_MOVING:
        // Both result registers get the same 1 or 0. A missing camera counts as not moving, so a
        // script that loops until the move ends does not hang.
        pReg->r[SREG_RESULT] = pReg->r[SREG_RESULT2] = (camera && GLCAM_IsMoving(camera)) ? 1u : 0u;
        return pc + 1;
    case QZSCMD_CAMERA_BONEPOS:
    case QZSCMD_CAMERA_BONETARGET: {
        Word* a;
        // The character operand is resolved into a, and p is the word after it. The offsets below
        // therefore count from p, not from pc.
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        const int frames = I(p[0]);
        const int ease = I(p[1]);
        const D3DXVECTOR3 offset1 = LoadV(p + 2);
        const D3DXVECTOR3 offset2 = LoadV(p + 5);
        Word* bone1 = p + 8;
        // The texts vary in length, so the second name and the next instruction are found only by
        // walking over them in order. This comes before the model check because that exit needs
        // next too.
        Word* bone2 = SkipText(bone1);
        Word* next = SkipText(bone2);
        QZL::Model* model = Model(LoadU(a));
        // A character without a model skips the move, and the script carries on.
        if (!model) return next;
        // Both bones are read before the move starts.
        const D3DXVECTOR3 from = BonePoint(model, offset1, Text(bone1));
        const D3DXVECTOR3 to = BonePoint(model, offset2, Text(bone2));
        if (camera) {
            if (sub == QZSCMD_CAMERA_BONEPOS) {
                GLCAM_MovePos(camera, frames, ease, &from, &to);
            } else {
                GLCAM_MoveTarget(camera, frames, ease, &from, &to);
            }
        }
        return next;
    }
    case QZSCMD_CAMERA_BONEPOSTO:
    case QZSCMD_CAMERA_BONETARGETTO: {
        Word* a;
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        const int frames = I(p[0]);
        const int ease = I(p[1]);
        const D3DXVECTOR3 offset = LoadV(p + 2);
        // Two integers and one vector come before the name: 2 + 3 = 5.
        Word* bone = p + 5;
        Word* next = SkipText(bone);
        QZL::Model* model = Model(LoadU(a));
        if (!model) return next;
        const D3DXVECTOR3 to = BonePoint(model, offset, Text(bone));
        if (camera) {
            if (sub == QZSCMD_CAMERA_BONEPOSTO) {
                GLCAM_MovePosTo(camera, frames, ease, &to);
            } else {
                GLCAM_MoveTargetTo(camera, frames, ease, &to);
            }
        }
        return next;
    }
    case QZSCMD_CAMERA_ACTMODE:
        if (camera) ACTCAMERA_SetMode(camera, I(pc[1]));
        return pc + 2;
    default:
        // The length of an unknown instruction cannot be known, so there is no next address to
        // give and the result is nullptr.
        QZSCMD_BAD_SUB();
    }
}
