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

namespace {

// Timings from a file stay within about five hours of frames, so sums of them fit an int.
const int kFileFramesMax = 1 << 20;

// For timings where a negative value has no meaning: -5 becomes 0, unlike in BoundFrames, which
// keeps the sign.
int ClampFrames(int v)
{
    return NUM_ClampInt(v, 0, kFileFramesMax);
}

// A negative life means "until ended"; it stays negative.
int ClampLife(int v)
{
    // Negative values collapse to -1, so -300 and -1 both mean endless.
    return v < 0 ? -1 : (v > kFileFramesMax ? kFileFramesMax : v);
}

// The head's timings are kept as read, negative ones included; only their size is bounded.
int BoundFrames(int v)
{
    return NUM_ClampInt(v, -kFileFramesMax, kFileFramesMax);
}

// Bounds the fields that the program kinds share. The draw count, unlike the timings, loses its
// sign: a negative one becomes 0.
void ClampHead(_EPRGPARAM_T* head)
{
    head->delay = BoundFrames(head->delay);
    head->fadeIn = BoundFrames(head->fadeIn);
    head->life = BoundFrames(head->life);
    head->fadeOut = BoundFrames(head->fadeOut);
    head->drawCount = NUM_ClampInt(head->drawCount, 0, EFT_DRAW_COUNT_MAX);
}

void ClearRoot(MTXROOT_T* root)
{
    // Pointer words read from a file mean nothing in this process, so the root is emptied before a
    // program can follow it.
    MTXROOT_Clear(root);
}

// Shared by the single spiral and the spiral embedded in a SPIRALG block. At least one subdivision
// is kept, and no more than the trail limit.
void ClampSpiral(_EPRGSPIRALPARAM_T* p)
{
    ClampHead(&p->head);
    ClearRoot(&p->root);
    p->subdiv = NUM_ClampInt(p->subdiv, 1, EPRGSPIRAL_TRAIL_NUM);
}

}  // namespace

// Bounds a parameter block in place, so the block must be writable and at least as large as its
// id's parameter size. The id alone decides how the bytes are read; a mismatched id would clear
// and clamp the wrong fields.
void EEMIT_SanitizeBlock(int id, void* block)
{
    switch (id) {
    case EFT_ID_SHINE: {
        _EPRGSHINEPARAM_T* p = static_cast<_EPRGSHINEPARAM_T*>(block);
        ClampHead(&p->head);
        ClearRoot(&p->root);
        break;
    }
    case EFT_ID_CIRCLE: {
        _EPRGCIRCLEPARAM_T* p = static_cast<_EPRGCIRCLEPARAM_T*>(block);
        ClampHead(&p->head);
        ClearRoot(&p->root);
        break;
    }
    case EFT_ID_ZANPLU: {
        _EPRGZANPLUPARAM_T* p = static_cast<_EPRGZANPLUPARAM_T*>(block);
        ClampHead(&p->head);
        for (MTXROOT_T& root : p->roots) {
            ClearRoot(&root);
        }
        // Segments may be zero, but subdiv starts at 1; both stop at the point limit.
        p->segments = NUM_ClampInt(p->segments, 0, EPRGZAN_POINT_MAX);
        p->subdiv = NUM_ClampInt(p->subdiv, 1, EPRGZAN_POINT_MAX);
        break;
    }
    case EFT_ID_ZANBBD: {
        _EPRGZANBBDPARAM_T* p = static_cast<_EPRGZANBBDPARAM_T*>(block);
        ClampHead(&p->head);
        ClearRoot(&p->root);
        p->segments = NUM_ClampInt(p->segments, 0, EPRGZAN_POINT_MAX);
        p->subdiv = NUM_ClampInt(p->subdiv, 1, EPRGZAN_POINT_MAX);
        break;
    }
    case EFT_ID_SPIRAL:
        ClampSpiral(static_cast<_EPRGSPIRALPARAM_T*>(block));
        break;
    case EFT_ID_SPIRALG: {
        _EPRGSPIRALGPARAM_T* p = static_cast<_EPRGSPIRALGPARAM_T*>(block);
        // The embedded spiral has its own head timings; the ones below belong to the burst and are
        // bounded separately.
        ClampSpiral(&p->spiral);
        p->delay = ClampFrames(p->delay);
        p->life = ClampLife(p->life);
        p->interval = ClampFrames(p->interval);
        // A burst never starts more spirals than their pool holds.
        p->count = NUM_ClampInt(p->count, 0, EPRGSPIRAL_POOL_NUM);
        break;
    }
    case EFT_ID_BLUR:
        ClampHead(&static_cast<_EPRGBLURPARAM_T*>(block)->head);
        break;
    case EFT_ID_MIRAGE:
        ClampHead(&static_cast<_EPRGMIRAGEPARAM_T*>(block)->head);
        break;
    case EFT_ID_ELECT: {
        _EPRGELECTPARAM_T* p = static_cast<_EPRGELECTPARAM_T*>(block);
        ClampHead(&p->head);
        ClearRoot(&p->root);
        p->perEmission = NUM_ClampInt(p->perEmission, 0, EPRGELECT_BOLT_NUM);
        p->intervalMin = ClampFrames(p->intervalMin);
        p->intervalMax = ClampFrames(p->intervalMax);
        p->fadeInMin = ClampFrames(p->fadeInMin);
        p->fadeInMax = ClampFrames(p->fadeInMax);
        // The lower bound of -1 gives the same result as ClampLife: negative lives stay negative
        // and become -1.
        p->lifeMin = NUM_ClampInt(p->lifeMin, -1, kFileFramesMax);
        p->lifeMax = NUM_ClampInt(p->lifeMax, -1, kFileFramesMax);
        p->fadeOutMin = ClampFrames(p->fadeOutMin);
        p->fadeOutMax = ClampFrames(p->fadeOutMax);
        break;
    }
    case EFT_ID_RIPPLE: {
        _EPRGRIPPLEPARAM_T* p = static_cast<_EPRGRIPPLEPARAM_T*>(block);
        ClampHead(&p->head);
        ClearRoot(&p->root);
        break;
    }
    // Ids without a case, the particle emitter among them, leave the block untouched.
    default:
        break;
    }
}

// Fills a record and hangs it behind prev. The parameter block is referred to, not copied, so it
// must outlive the record's use. Whatever prev pointed to before is no longer reachable from it,
// so records are meant to be added at the tail.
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

// Exchanges a record with its successor by relinking: in the chain 1-2-3-4, calling it on 2 gives
// 1-3-2-4. Null or the last record changes nothing. If rec was the head, the caller must take its
// new prev as the head.
void EEMIT_SwapNext(_EFTEMIT_T* rec)
{
    _EFTEMIT_T* second = rec ? rec->next.Get() : nullptr;
    if (!second) {
        return;
    }
    _EFTEMIT_T* before = rec->prev;
    // Read before the links are rewritten, since second->next is about to point back at rec.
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

// Starts the effect of each record in the chain, or of the first alone with onlyThis. Position and
// angles are built per record and passed to the kinds that take them; flags, value and callback
// are then applied to whatever was started.
void EEMIT_Req(_EFTEMIT_T* rec, uint32_t flags, const D3DXVECTOR3* pos, const D3DXVECTOR3* dir, const D3DXMATRIX* mtx,
               MTXROOT_T* root, bool onlyThis, EPRG_CALLBACK callback, void* userData, int value)
{
    for (_EFTEMIT_T* e = rec; e; e = onlyThis ? nullptr : e->next.Get()) {
        if (e->flags & EEMIT_FLAG_SKIP) {
            continue;
        }
        D3DXVECTOR3 position;
        // The matrix only turns and scales the record's offset, as a normal transform ignores
        // translation. The place itself comes from pos: offset (0,2,0) without a matrix and pos
        // (10,0,0) give (10,2,0).
        if (mtx) {
            VEC3_TransformNormal(&position, mtx, &e->pos);
        } else {
            position = e->pos;
        }
        if (pos) {
            position += *pos;
        }
        D3DXVECTOR3 angles;
        // A random rotation replaces both the record's own angles and the caller's direction. The
        // range of 0 to 360 shows that angles are in degrees.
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
        // Both ZAN kinds get just their parameter block; the position, angles and root of this
        // request do not reach them.
        case EFT_ID_ZANPLU:
            prog = reinterpret_cast<_EPRG_T*>(EPRGZANPLU_Req(static_cast<const _EPRGZANPLUPARAM_T*>(param)));
            break;
        case EFT_ID_ZANBBD:
            prog = reinterpret_cast<_EPRG_T*>(EPRGZANBBD_Req(static_cast<const _EPRGZANBBDPARAM_T*>(param)));
            break;
        case EFT_ID_SPIRAL:
            // A plain spiral is requested with null in place of position and angles, so this
            // request's placement does not reach it either.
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
        // A particle emitter is not an _EPRG_T, so it must not reach the head code after the
        // switch. Its callback goes in with the request, and the flags land in reqFlags.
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
        // A request may yield no program, and that entry is then skipped. The flags are added to
        // those of the block, never removed, and only after the request function has returned, so
        // that function does not see them.
        if (prog) {
            prog->param.flags |= flags;
            prog->value = value;
            EPRG_SetCallback(prog, callback, userData);
        }
    }
}

// Walks a file image without starting anything. Returns the entry count, 0 for an empty list, or
// -1 if the image is too short or an id is unknown. EEMIT_ReqList is more lenient and plays the
// entries before a broken one.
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
        // Compares the remaining bytes instead of adding to the offset. The earlier checks keep at
        // from passing size, so the subtraction cannot wrap.
        if (size - at < sizeof(_EFTEMIT_T)) {
            return -1;
        }
        int32_t id;
        // Copied out bytewise because an entry may begin at any offset, with no promise of
        // alignment.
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

// Plays a file image entry by entry: header, then a record and its block for each. Effects started
// before a broken entry keep running, and a count of zero or less starts nothing.
void EEMIT_ReqList(const void* image, uint32_t size, uint32_t flags, const D3DXVECTOR3* pos, const D3DXVECTOR3* dir,
                   const D3DXMATRIX* mtx, MTXROOT_T* root, EPRG_CALLBACK callback, void* userData, int value)
{
    if (!image || size < EFT_FILE_HEADER_SIZE) {
        QZL::Logger::Warning("EEMIT_ReqList: エフェクトファイルが不正[%u byte]", size);
        return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    int32_t count;
    memcpy(&count, bytes + 4, 4);
    size_t at = EFT_FILE_HEADER_SIZE;
    // Every entry once, in file order. An entry with an unknown id goes to EEMIT_Req (its
    // error) and has no block; the file ends where an entry no longer fits.
    for (int32_t i = 0; i < count; ++i) {
        if (size - at < sizeof(_EFTEMIT_T)) {
            QZL::Logger::Warning("EEMIT_ReqList: エフェクトファイルが不正[%u byte]", size);
            return;
        }
        _EFTEMIT_T local;
        // Works on a copy because the param field is replaced below, and the image itself must
        // stay unchanged.
        memcpy(&local, bytes + at, sizeof(local));
        at += sizeof(_EFTEMIT_T);
        const size_t blockSize = static_cast<size_t>(EFT_GetParamSize(local.id));
        if (size - at < blockSize) {
            QZL::Logger::Warning("EEMIT_ReqList: エフェクトファイルが不正[%u byte]", size);
            return;
        }
        // A program's block is taken in as a copy with its pointer words cleared and its counts
        // bounded. A particle emitter keeps referring to its block (it holds no pointer word)
        // and bounds what it reads itself.
        // Static, not on the stack: the emitter's block slot holds a 32-bit address. Effects are
        // requested on the main thread only.
        alignas(16) static uint8_t block[400];
        // The circle block, with 344 bytes, is the largest that is copied; the particle block has
        // 620 but is never copied. A new kind with a larger block needs this buffer and this check
        // enlarged.
        static_assert(sizeof(_EPRGCIRCLEPARAM_T) <= sizeof(block), "every program block fits");
        if (local.id == EFT_ID_PARTICLE) {
            // The image has to stay in memory for as long as an emitter refers to it.
            local.param = const_cast<uint8_t*>(bytes + at);
        } else {
            memcpy(block, bytes + at, blockSize);
            EEMIT_SanitizeBlock(local.id, block);
            local.param = block;
        }
        // Passing true for onlyThis matters here: the record's link words came from the file and
        // must not be followed. The next entry overwrites the block buffer, so a program must have
        // copied what it needs by the time this returns.
        EEMIT_Req(&local, flags, pos, dir, mtx, root, true, callback, userData, value);
        at += blockSize;
    }
}
