// Shots: projectiles and beams fired by characters, a fixed pool of 64 records each run as a
// task at marker 10. A shot carries an attack block with one line, hits characters through
// the common hit road, meets the ground and the stage's platforms and may spawn follow-up
// shots when it ends. Its definition rows live in the firing script's image.
#pragma once

#include <cstdint>

#include "Action/Chr/ChrTypes.h"
#include "GameObject/QZLTask.h"
#include "Graphics/QZLMtxRoot.h"

namespace QZL {
class SoundChannel;
}
struct _GL2DOBJ_T;

enum {
    SHOT_NUM = 64,
    SHOT_TASK_MARKER = 10,
};

// Definition row (script data, 72 bytes).
struct _SHOTDEF_T {
    uint32_t defFlags;
    int32_t motion;
    int32_t lifeMin;
    int32_t lifeMax;
    int32_t look;
    int32_t drawKind;
    int32_t lookA;
    uint32_t lookB;
    uint32_t lookC;
    float uvSpeedU;
    float uvSpeedV;
    uint32_t reserved[2];
    int32_t endEffect;
    int32_t endSe;
    int32_t motionOffset;
    int32_t attackOffset;
    int32_t spawnOffset;
};
static_assert(sizeof(_SHOTDEF_T) == 72 && offsetof(_SHOTDEF_T, endEffect) == 52 &&
              offsetof(_SHOTDEF_T, motionOffset) == 60 && offsetof(_SHOTDEF_T, spawnOffset) == 68);

// Motion row (76 bytes).
struct _SHOTMOTION_T {
    float speed;
    float accel;
    float vspeed;
    float gravity;
    int32_t se;
    float radius;
    float headOffset[3];
    float maxLength;
    float reserved[2];
    float turnRate;
    float maxAngle;
    float nearRange;
    int32_t turnFirst;
    int32_t freeFirst;
    int32_t freeLast;
    int32_t turnLast;
};
static_assert(sizeof(_SHOTMOTION_T) == 76 && offsetof(_SHOTMOTION_T, maxLength) == 36 &&
              offsetof(_SHOTMOTION_T, turnRate) == 48 && offsetof(_SHOTMOTION_T, turnLast) == 72);

// Attack row: 20 words copied into the attack block.
struct _SHOTATTACK_T {
    uint32_t word[20];
};
static_assert(sizeof(_SHOTATTACK_T) == 80);

// Spawn record (32 bytes).
struct _SHOTSPAWN_T {
    uint32_t conditions;
    int32_t count;
    float scatter;
    int32_t direction;   // 0 own, 1 up, 2 down, 3 random
    float spread;        // degrees
    uint32_t reserved;
    int32_t effect;
    int32_t childOffset;
};
static_assert(sizeof(_SHOTSPAWN_T) == 32);

// defFlags.
enum : uint32_t {
    SHOT_DEF_STOP = 0x5,
    SHOT_DEF_CONTACT = 0xF,
    SHOT_DEF_PLATFORMS = 0xC,
    SHOT_DEF_NO_REPEAT_FX = 0x10,
    SHOT_DEF_ABOVE_ZERO = 0x20,
    SHOT_DEF_FX_FORWARD = 0x40,
    SHOT_DEF_END_ON_HIT = 0x80,
    SHOT_DEF_KEEP_DEPTH = 0x100,
    SHOT_DEF_CROSS_ZERO = 0x200,
    SHOT_DEF_NO_CUT = 0x400,
    SHOT_DEF_STOP_ON_HIT = 0x800,
    SHOT_DEF_OWNER_ACTION = 0x1000,
    SHOT_DEF_LOOP_SE = 0x2000,
    SHOT_DEF_SE_NEAR = 0x4000,
    SHOT_DEF_DOPPLER = 0x8000,
};
// endReason.
enum : uint32_t { SHOT_END_LIFE = 0x1, SHOT_END_CHR = 0x2, SHOT_END_STAGE = 0x4, SHOT_END_SPEED = 0x8 };
// state.
enum { SHOT_FREE = 0, SHOT_FLYING = 1, SHOT_ENDING = 2, SHOT_REMOVING = 3 };

struct _SHOT_T {
    TSK_T task;
    const _SHOTDEF_T* pDef;
    // The six row words the shot command resolves, in its order.
    QZL::Ptr32<const _SHOTMOTION_T> pMotion;
    QZL::Ptr32<const _SHOTATTACK_T> pAttack;
    QZL::Ptr32<const _SHOTSPAWN_T> pSpawn;
    QZL::Ptr32<const _SHOTDEF_T> pChildDef;
    QZL::Ptr32<const _SHOTMOTION_T> pChildMotion;
    QZL::Ptr32<const _SHOTATTACK_T> pChildAttack;
    uint32_t endReason;
    int32_t state;
    int32_t life;
    float age;
    int32_t frames;
    _CHR_T* pOwner;
    int32_t ownerSerial;
    int32_t group;
    int32_t ownerAction;
    _ATKCTRL_T atk;
    _GLCOL_T prim;
    int32_t contactEvery;
    float contactTime;
    float contactPoint[3];
    int32_t lastContactFx;
    D3DXMATRIX mtx;
    float prevPos[3];
    D3DXMATRIX tail;
    D3DXMATRIX head;
    MTXROOT_T startRoot;
    D3DXVECTOR3 startOfs;
    MTXROOT_T dirRoot;
    D3DXVECTOR3 dirRot;
    float speed;
    float vspeed;
    float travelled;
    _CHR_T* pTarget;
    int32_t targetSerial;
    float aimPoint[3];
    _GL2DOBJ_T* pTexture;
    QZL::SoundChannel* pSe;
    int32_t seSerial;
};

void SHOT_Clear();
_SHOT_T* SHOT_Req(const _SHOTDEF_T* def, _CHR_T* owner);
void SHOT_Start(_SHOT_T* shot);
void SHOT_GetPos(const _SHOT_T* shot, float* out);
// What the attack lines of a block meet of one body's damage primitives: with hits, the
// contact points of the touched primitives summed in primitive order and the last one's
// direction; with cut, the deepest contact (depth -1 when none). The primitives are placed in
// world space once for the whole test.
struct _SHOTBODYHIT_T {
    int32_t hits;
    float sum[3];
    D3DXVECTOR3 lastDir;
    float deepest;
    D3DXVECTOR3 deepestAt;
};
void SHOT_TestBody(_SHOTBODYHIT_T* out, const _ATKCTRL_T* atk, const _CHR_T* body, bool hits, bool cut);
void SHOT_DrawDebug(const _CHR_T* owner);
_SHOT_T* SHOT_Get(int index);
// A character leaves: shots it fired are removed (their rows live in its script image) and
// shots homing on it forget it.
void SHOT_ForgetChr(const _CHR_T* chr);
// Fires the definition at base + offset from a script: every row it names must lie in the
// loaded script image that holds base (else refused with a warning); owner word 0 fires a
// shot of nobody, a word that names no live character fires none; bone1/startOfs place the
// start, bone2/dirRot the direction (null or empty bone, or no owner: none). Null when
// refused or the pool is full.
_SHOT_T* SHOT_ReqFromScript(uint32_t base, uint32_t offset, uint32_t ownerWord, const char* bone1, const char* bone2,
                            const D3DXVECTOR3& startOfs, const D3DXVECTOR3& dirRot);
int32_t SHOT_Task(TSK_T* task, uint32_t message);
