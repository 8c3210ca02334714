// The effect system: the eleven effect kinds, the effect time scale, and what every effect
// program shares. An effect program is one running visual effect in a fixed pool slot of its
// kind; it runs as a task of the task ring and adds one draw-list entry per frame. Every
// parameter block begins with the 44-byte parameter head, which effect files store byte for
// byte; every program slot begins with the program head _EPRG_T.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/QZLPtr32.h"
#include "GameObject/QZLTask.h"
#include "Graphics/QZLMtxRoot.h"
#include "Utility/QZLNumFunction.h"
#include "d3dx9/D3DX9Math.h"

// Effect ids.
enum {
    EFT_ID_SHINE = 0,
    EFT_ID_CIRCLE = 1,
    EFT_ID_ZANPLU = 2,
    EFT_ID_ZANBBD = 3,
    EFT_ID_SPIRAL = 4,
    EFT_ID_SPIRALG = 5,
    EFT_ID_BLUR = 6,
    EFT_ID_PARTICLE = 7,
    EFT_ID_MIRAGE = 8,
    EFT_ID_ELECT = 9,
    EFT_ID_RIPPLE = 10,
    EFT_ID_NUM = 11,
};

// Times one program or emitter read from a file draws its geometry per frame at most: a
// count beyond it would stall the frame.
enum { EFT_DRAW_COUNT_MAX = 256 };

// Bits of the head's flags word. Bits 2-31 belong to the requester's callback.
enum : uint32_t {
    EPRG_FLAG_ZTEST = 0x1,
    EPRG_FLAG_NOZWRITE = 0x2,
    EPRG_FLAG_W_ANMNO = 0x4,
    EPRG_FLAG_W_ATK = 0x8,
    EPRG_FLAG_W_DMG = 0x10,
    EPRG_FLAG_W_FLOAT = 0x20,
};

// What a requester's per-frame callback answers.
enum : uint32_t {
    EPRG_RESULT_HOLD = 0x1,     // no timer step this frame
    EPRG_RESULT_NODRAW = 0x2,   // not drawn this frame
    EPRG_RESULT_FADEOUT = 0x4,  // start the fade-out
    EPRG_RESULT_END = 0x8,      // end now
};

// Life phases of a program.
enum {
    EPRG_PHASE_FREE = 0,
    EPRG_PHASE_DELAY = 1,
    EPRG_PHASE_FADEIN = 2,
    EPRG_PHASE_HOLD = 3,
    EPRG_PHASE_FADEOUT = 4,
    EPRG_PHASE_DEAD = 5,
};

// The parameter head: the first 44 bytes of every parameter block (a file format).
struct _EPRGPARAM_T {
    uint32_t flags;      // EPRG_FLAG_*
    int32_t blend;       // blend preset 0..5
    int32_t texId;       // 0 none, 1 screen copy, 2 work copy, else a texture id
    int32_t delay;       // frames before the program starts
    int32_t fadeIn;      // frames
    int32_t life;        // frames at full strength; negative: until a fade-out is asked for
    int32_t fadeOut;     // frames
    int32_t taskPri;     // task-ring marker 0..29
    int32_t drawPri;     // draw-list priority
    int32_t drawFlags;   // draw-list entry flags (layer mask in the low byte)
    int32_t drawCount;   // times the geometry is drawn per frame
};
static_assert(sizeof(_EPRGPARAM_T) == 44, "the parameter head is 44 bytes");
static_assert(offsetof(_EPRGPARAM_T, blend) == 4 && offsetof(_EPRGPARAM_T, texId) == 8 &&
                  offsetof(_EPRGPARAM_T, delay) == 12 && offsetof(_EPRGPARAM_T, fadeIn) == 16 &&
                  offsetof(_EPRGPARAM_T, life) == 20 && offsetof(_EPRGPARAM_T, fadeOut) == 24 &&
                  offsetof(_EPRGPARAM_T, taskPri) == 28 && offsetof(_EPRGPARAM_T, drawPri) == 32 &&
                  offsetof(_EPRGPARAM_T, drawFlags) == 36 && offsetof(_EPRGPARAM_T, drawCount) == 40,
              "parameter head layout");

// A requester's per-frame callback: receives the program head (or a particle emitter's
// stand-in head) and answers EPRG_RESULT_* bits.
typedef uint32_t (*EPRG_CALLBACK)(void* program);

// A 4-byte slot for the callback: code lies below 4 GiB in this program (no PIE).
struct EPRG_CallbackSlot {
    uint32_t value;

    EPRG_CallbackSlot& operator=(EPRG_CALLBACK function)
    {
        uintptr_t v = reinterpret_cast<uintptr_t>(function);
        if (v > 0xFFFFFFFFu) {
            QZL::Ptr32Overflow(reinterpret_cast<const void*>(v));
        }
        value = static_cast<uint32_t>(v);
        return *this;
    }
    EPRG_CALLBACK Get() const { return reinterpret_cast<EPRG_CALLBACK>(static_cast<uintptr_t>(value)); }
    explicit operator bool() const { return value != 0; }
};

// The head of every program slot; the kind's own fields follow it.
struct _EPRG_T {
    TSK_T task;               // its group is the marker it was linked at
    _EPRGPARAM_T param;       // copy of the requester's head (requester flags ORed in)
    int32_t id;
    int32_t phase;            // EPRG_PHASE_*
    int32_t lifeTotal;        // fadeIn + life + fadeOut
    float delayTimer;         // frames of delay left
    float phaseTime;          // frames since the delay ran out, frozen in an endless hold
    float age;                // frames since the delay ran out
    int32_t frameCount;       // timer steps since the delay ran out
    float alpha;              // strength from the phase
    EPRG_CallbackSlot callback;
    QZL::Ptr32<void> userData;
    int32_t value;            // requester's value
};
static_assert(sizeof(_EPRG_T) == 172, "program head");
static_assert(offsetof(_EPRG_T, param) == 84 && offsetof(_EPRG_T, id) == 128 && offsetof(_EPRG_T, phase) == 132 &&
                  offsetof(_EPRG_T, lifeTotal) == 136 && offsetof(_EPRG_T, delayTimer) == 140 &&
                  offsetof(_EPRG_T, phaseTime) == 144 && offsetof(_EPRG_T, age) == 148 &&
                  offsetof(_EPRG_T, frameCount) == 152 && offsetof(_EPRG_T, alpha) == 156 &&
                  offsetof(_EPRG_T, callback) == 160 && offsetof(_EPRG_T, userData) == 164 &&
                  offsetof(_EPRG_T, value) == 168,
              "program head layout");

// ---- The effect system ----

// Time scale 1, every program pool emptied, particles set up with their task after the marker.
void EFT_Initialize(int taskGroup);
// Particles shut down; programs still linked leave the task ring.
void EFT_Finalize();
// Per-frame hook of the application's update; it does nothing.
void EFT_Update();
void EFT_SetTimeScale(float scale);
float EFT_GetTimeScale();
// The game time's scaled 60 Hz frames of this frame times the effect time scale.
float EFT_GetFrameStep();
// Parameter-block bytes and name of an effect id; 0 and "" for an id outside 0..10.
int EFT_GetParamSize(int id);
const char* EFT_GetName(int id);

// Empty hooks around particle drawing.
void EFT_DrawHook();
void EFT_DrawEndHook();

// ---- The program head ----

// Every program pool emptied; slots still linked leave the task ring first.
void EPRG_ClearAll();
void EPRG_InitHead(_EPRG_T* prog, const _EPRGPARAM_T* param, int id);
// Starts a copy of a caller's interpolator record over exactly the program's life (the
// caller's block is read, not written).
void EPRG_StartOverLife(NUM_INTERPF_T* out, const NUM_INTERPF_T* from, const _EPRG_T* prog);
// Stores both and returns prog; a null prog is returned as it is.
_EPRG_T* EPRG_SetCallback(_EPRG_T* prog, EPRG_CALLBACK callback, void* userData);
// A task message other than the frame step: true when it ended the program.
bool EPRG_CheckKill(_EPRG_T* prog, uint32_t message);
void EPRG_UpdateTimer(_EPRG_T* prog, bool movePhase);
void EPRG_SetPhase(_EPRG_T* prog, int phase);
void EPRG_UpdateAlpha(_EPRG_T* prog);
void EPRG_DrawBegin(_EPRG_T* prog);
void EPRG_SetTexture(_EPRG_T* prog);
void EPRG_DrawEnd(_EPRG_T* prog);
const char* EPRG_GetFlagName(int bit);

// The task callback every program kind shares: messages, the requester's callback, the timer
// step, then `motion` (when the timers moved past the delay), the alpha, freeing at the end
// and one entry in draw list `list` with `draw`. `motion` may be null.
typedef void (*EPRG_MOTION)(_EPRG_T* prog);
typedef void (*EPRG_DRAW)(void* prog);
int32_t EPRG_TaskCommon(_EPRG_T* prog, uint32_t message, EPRG_MOTION motion, EPRG_DRAW draw, int list);
// The first slot of a pool whose phase is 0, or null; the caller logs the kind's warning.
_EPRG_T* EPRG_FindFree(void* pool, int count, size_t stride);
// Links the program's task after the marker of its head's taskPri (an invalid marker is
// refused: the slot stays free and the result is false).
bool EPRG_Link(_EPRG_T* prog, TSK_FUNC* callback);

// ---- Resident effect files and characters ----

enum { EFT_COMMON_FILE_NUM = 221 };

// Where the resident effect files come from: the image and byte size of file `index`, or
// null. The resident data installs it.
typedef const void* (*EFT_COMMONFILEFUNC)(int index, uint32_t* size);
void EFT_SetCommonFileSource(EFT_COMMONFILEFUNC source);

// A character's floor-effect table (5 rows of 7 effect numbers) and the surface attribute
// of the floor under it; null when the character has no table. The game installs it.
typedef const int32_t* (*EFT_CHRFLOORFUNC)(const void* chr, int32_t* floorAttr);
void EFT_SetChrFloorEffectSource(EFT_CHRFLOORFUNC source);

// Plays resident effect file `index` (0..220); nothing when it finds no file.
void EFT_ReqCommon(int index, uint32_t flags, const D3DXVECTOR3* pos, const D3DXVECTOR3* dir, const D3DXMATRIX* mtx,
                   MTXROOT_T* root, EPRG_CALLBACK callback, void* userData, int value);
// The same with a direction vector turned into rotation angles first.
void EFT_ReqCommonDir(int index, uint32_t flags, const D3DXVECTOR3* pos, const D3DXVECTOR3* direction,
                      const D3DXMATRIX* mtx, MTXROOT_T* root, EPRG_CALLBACK callback, void* userData, int value);
// -1..-5 name a row of the character's floor-effect table, the column its floor attribute;
// any other number (or no character, no table, an attribute outside 0..6) comes back as it is.
int EFT_ResolveChrEffectId(const void* chr, int n);
