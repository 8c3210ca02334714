// Effect emitters: chains of placed effect requests, and effect files played from memory.
#include "Effect/QZLEffectEmitter.h"

#include <cstring>

#include "Debug/QZLLogger.h"
#include "Effect/Particle/EParticle.h"
#include "Effect/Program/EPRGBlur.h"
#include "Effect/Program/EPRGCircle.h"
#include "Effect/Program/EPRGElect.h"
#include "Effect/Program/EPRGMirage.h"
#include "Effect/Program/EPRGRipple.h"
#include "Effect/Program/EPRGShine.h"
#include "Effect/Program/EPRGSpiral.h"
#include "Effect/Program/EPRGZan.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

void EEMIT_Init(_EFTEMIT_T* rec, _EFTEMIT_T* prev, uint32_t id, void* param)
{
    memset(rec, 0, sizeof(*rec));
    rec->prev = prev;
    rec->id = static_cast<int32_t>(id);
    rec->param = param;
    if (prev) {
        prev->next = rec;
    }
}

void EEMIT_SwapNext(_EFTEMIT_T* rec)
{
    _EFTEMIT_T* second = rec ? rec->next.Get() : nullptr;
    if (!second) {
        return;
    }
    _EFTEMIT_T* before = rec->prev;
    _EFTEMIT_T* after = second->next;
    second->prev = before;
    second->next = rec;
    rec->prev = second;
    rec->next = after;
    // The neighbours follow, so the chain stays walkable both ways.
    if (before) {
        before->next = second;
    }
    if (after) {
        after->prev = rec;
    }
}

void EEMIT_Req(_EFTEMIT_T* rec, uint32_t flags, const D3DXVECTOR3* pos, const D3DXVECTOR3* dir, const D3DXMATRIX* mtx,
               MTXROOT_T* root, bool onlyThis, EPRG_CALLBACK callback, void* userData, int value)
{
    for (_EFTEMIT_T* e = rec; e; e = onlyThis ? nullptr : e->next.Get()) {
        if (e->flags & EEMIT_FLAG_SKIP) {
            continue;
        }
        D3DXVECTOR3 position;
        if (mtx) {
            VEC3_TransformNormal(&position, mtx, &e->pos);
        } else {
            position = e->pos;
        }
        if (pos) {
            position += *pos;
        }
        D3DXVECTOR3 angles;
        if (e->flags & EEMIT_FLAG_RANDROT) {
            angles.x = NUM_RandFloat(0.0f, 360.0f);
            angles.y = NUM_RandFloat(0.0f, 360.0f);
            angles.z = NUM_RandFloat(0.0f, 360.0f);
        } else {
            angles = e->rot;
            if (dir && !(e->flags & EEMIT_FLAG_IGNOREDIR)) {
                angles += *dir;
            }
        }
        void* param = e->param.Get();
        _EPRG_T* prog = nullptr;
        switch (e->id) {
        case EFT_ID_SHINE:
            prog = reinterpret_cast<_EPRG_T*>(
                EPRGSHINE_Req(static_cast<const _EPRGSHINEPARAM_T*>(param), &position, &angles, root));
            break;
        case EFT_ID_CIRCLE:
            prog = reinterpret_cast<_EPRG_T*>(
                EPRGCIRCLE_Req(static_cast<const _EPRGCIRCLEPARAM_T*>(param), &position, &angles, root));
            break;
        case EFT_ID_ZANPLU:
            prog = reinterpret_cast<_EPRG_T*>(EPRGZANPLU_Req(static_cast<const _EPRGZANPLUPARAM_T*>(param)));
            break;
        case EFT_ID_ZANBBD:
            prog = reinterpret_cast<_EPRG_T*>(EPRGZANBBD_Req(static_cast<const _EPRGZANBBDPARAM_T*>(param)));
            break;
        case EFT_ID_SPIRAL:
            prog = reinterpret_cast<_EPRG_T*>(
                EPRGSPIRAL_Req(static_cast<const _EPRGSPIRALPARAM_T*>(param), nullptr, nullptr));
            break;
        case EFT_ID_SPIRALG:
            prog = reinterpret_cast<_EPRG_T*>(
                EPRGSPIRALG_Req(static_cast<const _EPRGSPIRALGPARAM_T*>(param), &position, &angles, root));
            break;
        case EFT_ID_BLUR:
            prog = reinterpret_cast<_EPRG_T*>(EPRGBLUR_Req(static_cast<const _EPRGBLURPARAM_T*>(param)));
            break;
        case EFT_ID_MIRAGE:
            prog = reinterpret_cast<_EPRG_T*>(EPRGMIRAGE_Req(static_cast<const _EPRGMIRAGEPARAM_T*>(param)));
            break;
        case EFT_ID_ELECT:
            prog = reinterpret_cast<_EPRG_T*>(
                EPRGELECT_Req(static_cast<const _EPRGELECTPARAM_T*>(param), &position, &angles, root));
            break;
        case EFT_ID_RIPPLE:
            prog = reinterpret_cast<_EPRG_T*>(
                EPRGRIPPLE_Req(static_cast<const _EPRGRIPPLEPARAM_T*>(param), &position, &angles, root));
            break;
        case EFT_ID_PARTICLE: {
            _EPAREMIT_T* emitter = EPAREMIT_Req(static_cast<const _EPARPARAM_T*>(param), &position, &angles, root,
                                                callback, userData);
            if (emitter) {
                emitter->reqFlags |= flags;
                emitter->value = value;
            }
            continue;
        }
        default:
            QZL::Logger::Error("EEMIT_Req: エミッターのエフェクトIDが不正\n");
            continue;
        }
        if (prog) {
            prog->param.flags |= flags;
            prog->value = value;
            EPRG_SetCallback(prog, callback, userData);
        }
    }
}

int EEMIT_CheckList(const void* image, uint32_t size)
{
    if (!image || size < EFT_FILE_HEADER_SIZE) {
        return -1;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    int32_t count;
    memcpy(&count, bytes + 4, 4);
    if (count <= 0) {
        return 0;
    }
    size_t at = EFT_FILE_HEADER_SIZE;
    for (int32_t i = 0; i < count; ++i) {
        if (size - at < sizeof(_EFTEMIT_T)) {
            return -1;
        }
        int32_t id;
        memcpy(&id, bytes + at + offsetof(_EFTEMIT_T, id), 4);
        const int blockSize = EFT_GetParamSize(id);
        if (blockSize == 0) {
            return -1;
        }
        at += sizeof(_EFTEMIT_T);
        if (size - at < static_cast<size_t>(blockSize)) {
            return -1;
        }
        at += static_cast<size_t>(blockSize);
    }
    return count;
}

void EEMIT_ReqList(const void* image, uint32_t size, uint32_t flags, const D3DXVECTOR3* pos, const D3DXVECTOR3* dir,
                   const D3DXMATRIX* mtx, MTXROOT_T* root, EPRG_CALLBACK callback, void* userData, int value)
{
    // Every entry is checked before anything starts: a broken file plays nothing at all.
    const int count = EEMIT_CheckList(image, size);
    if (count < 0) {
        QZL::Logger::Warning("EEMIT_ReqList: エフェクトファイルが不正[%u byte]", size);
        return;
    }
    const uint8_t* at = static_cast<const uint8_t*>(image) + EFT_FILE_HEADER_SIZE;
    for (int i = 0; i < count; ++i) {
        _EFTEMIT_T local;
        memcpy(&local, at, sizeof(local));
        local.param = const_cast<uint8_t*>(at + sizeof(_EFTEMIT_T));
        EEMIT_Req(&local, flags, pos, dir, mtx, root, true, callback, userData, value);
        at += sizeof(_EFTEMIT_T) + static_cast<size_t>(EFT_GetParamSize(local.id));
    }
}
