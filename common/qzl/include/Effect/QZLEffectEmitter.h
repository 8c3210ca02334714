// Effect emitters and effect files. An emitter names one effect kind, places it relative to
// the requester and points at the kind's parameter block; emitters form chains, and
// requesting one starts the effect of every emitter of its chain. An effect file (".eft")
// stores a chain: version (u32, 0), count (i32), then count entries, each the 44-byte
// emitter record followed by its kind's parameter block (EFT_GetParamSize bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/QZLPtr32.h"
#include "Effect/QZLEffect.h"
#include "Graphics/QZLMtxRoot.h"
#include "d3dx9/D3DX9Math.h"

// Emitter flags.
enum : uint32_t {
    EEMIT_FLAG_SKIP = 0x1,         // this emitter starts nothing
    EEMIT_FLAG_RANDROT = 0x2,      // random rotation 0..360 per axis at each request
    EEMIT_FLAG_IGNOREDIR = 0x4,    // the requester's angles are not added
};

enum {
    EFT_FILE_HEADER_SIZE = 8,
    EFT_FILE_EMITTER_MAX = 32,     // what the editor writes at most
};

// The emitter record: 44 bytes, identical in memory and in files (links and the block
// pointer are meaningless in a file).
struct _EFTEMIT_T {
    QZL::Ptr32<_EFTEMIT_T> prev;
    QZL::Ptr32<_EFTEMIT_T> next;
    uint32_t flags;       // EEMIT_FLAG_*
    int32_t id;           // effect id 0..10
    D3DXVECTOR3 pos;      // position offset
    D3DXVECTOR3 rot;      // rotation angles in degrees
    QZL::Ptr32<void> param;
};
static_assert(sizeof(_EFTEMIT_T) == 44, "the emitter record is 44 bytes");
static_assert(offsetof(_EFTEMIT_T, next) == 4 && offsetof(_EFTEMIT_T, flags) == 8 && offsetof(_EFTEMIT_T, id) == 12 &&
                  offsetof(_EFTEMIT_T, pos) == 16 && offsetof(_EFTEMIT_T, rot) == 28 &&
                  offsetof(_EFTEMIT_T, param) == 40,
              "emitter record layout");

// Zeroes the record, sets prev, id and param, and links it after prev when given.
void EEMIT_Init(_EFTEMIT_T* rec, _EFTEMIT_T* prev, uint32_t id, void* param);
// Exchanges rec with its successor; the records around the two follow.
void EEMIT_SwapNext(_EFTEMIT_T* rec);
// Starts rec's effect and, unless onlyThis, that of every following emitter of its chain.
// pos, dir (angles in degrees), mtx (turns the emitters' offsets) and root may be null.
void EEMIT_Req(_EFTEMIT_T* rec, uint32_t flags, const D3DXVECTOR3* pos, const D3DXVECTOR3* dir, const D3DXMATRIX* mtx,
               MTXROOT_T* root, bool onlyThis, EPRG_CALLBACK callback, void* userData, int value);
// Number of entries of an effect file image of `size` bytes, or -1 when the image is cut
// short or names an effect id outside 0..10. A count of 0 or less gives 0.
int EEMIT_CheckList(const void* image, uint32_t size);
// Makes a program's parameter block read from a file safe to request: every pointer word
// (matrix references) cleared, timings, counts and intervals bounded to what the pools hold.
// Particle blocks are bounded where the emitter reads them.
void EEMIT_SanitizeBlock(int id, void* block);
// Plays an effect file held in memory: every entry once, in file order, with the same
// request arguments. An entry with an id outside 0..10 meets EEMIT_Req's error and the
// entries after it go on; an entry cut short by the end of the image ends the file (warning).
void EEMIT_ReqList(const void* image, uint32_t size, uint32_t flags, const D3DXVECTOR3* pos, const D3DXVECTOR3* dir,
                   const D3DXMATRIX* mtx, MTXROOT_T* root, EPRG_CALLBACK callback, void* userData, int value);
