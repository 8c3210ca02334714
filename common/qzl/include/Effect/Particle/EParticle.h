// Particles. A particle emitter is one of 64 fixed slots started by EPAREMIT_Req (normally
// through an effect emitter): it follows an optional matrix reference, may move, spin and
// face the camera, and at timed intervals spawns particles into its own array. Each particle
// draws its start values from the ranges of the 620-byte PARTICLE block and eases speed,
// size, colour, rotation and alpha over its life; it can fall, bounce on the floor plane
// (Y = 0) and drag a trail. One task runs every emitter each frame and queues one draw entry
// per emitter with something to show.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Effect/QZLEffect.h"
#include "Graphics/QZLMtxRoot.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9Math.h"

enum {
    EPAR_EMITTER_NUM = 64,
    EPAR_QUAD_MAX = 512,            // quads one emitter draws (the shared index buffer)
    EPAR_VERTEX_BUFFER_SIZE = 0x12000,
    EPAR_INDEX_BUFFER_SIZE = 6144,
    EPAR_PARTICLE_MAX = 512,        // particles an emitter keeps at most
    EPAR_TRAIL_MAX = 511,           // trail points a particle keeps at most
};

// parFlags.
enum : uint32_t {
    EPAR_FLAG_ZTEST = 0x1,
    EPAR_FLAG_FACE = 0x2,           // the emitter faces the camera
    EPAR_FLAG_OUTSIDE = 0x4,        // spawn at the full radius or length
    EPAR_FLAG_BOUND = 0x8,          // bounce on the floor
    EPAR_FLAG_EROTREL = 0x10,       // emitter rotation end relative to its start
    EPAR_FLAG_PROTREL = 0x20,       // particle rotation end relative to its start
    EPAR_FLAG_SQUARE = 0x40,        // height = width
    EPAR_FLAG_NOZWRITE = 0x80,
    EPAR_FLAG_COLLOOP = 0x100,      // colour ping-pong
    EPAR_FLAG_COLREPEAT = 0x200,    // colour repeat
};

enum {
    EPAR_POLY_BILLBOARD = 0,
    EPAR_POLY_LINE = 1,
    EPAR_POLY_GLOBAL = 2,
    EPAR_SHAPE_POINT = 0,
    EPAR_SHAPE_LINE = 1,
    EPAR_SHAPE_CIRCLE = 2,
    EPAR_SHAPE_SPHERE = 3,
    EPAR_SHAPE_CAPSULE = 4,
    EPAR_SHAPE_CONE = 5,
    EPAR_DIR_Z = 0,
    EPAR_DIR_Y = 1,
    EPAR_DIR_X = 2,
    EPAR_DIR_RANDOM = 3,
    EPAR_DIR_OUTWARD = 4,
    EPAR_DIR_INWARD = 5,
    EPAR_ANIM_OFF = 0,
    EPAR_ANIM_LOOP = 1,
    EPAR_ANIM_ONCE = 2,
    EPAR_ANIM_RANDOM = 3,
};

// The PARTICLE block, 620 bytes (a file format, referenced in place while the emitter runs).
struct _EPARPARAM_T {
    // Emitter.
    uint32_t parFlags;
    int32_t drawPri;
    int32_t drawFlags;
    int32_t drawCount;
    int32_t maxParticles;
    int32_t trail;
    int32_t polyType;
    int32_t blend;
    int32_t delay;
    int32_t life;             // 0 one burst; negative endless
    int32_t interval;
    int32_t emitCount;
    int32_t texId;            // 0 untextured, 1 not drawn, else a texture id
    int32_t uvX, uvY, uvW, uvH;
    int32_t animMode;
    int32_t patternX, patternY;
    int32_t patternStart, patternEnd, patternInterval;
    int32_t shape;
    int32_t direction;
    float spawnAngle;         // not read
    uint32_t shapeFlags;
    float shapeA, shapeB, shapeC, shapeD, shapeE;
    uint32_t reserved0;
    float emitSpeedStartMin, emitSpeedStartMax;
    float emitSpeedEndMin, emitSpeedEndMax;
    int32_t emitSpeedEase;
    int32_t emitSpeedTime;
    D3DXVECTOR3 emitRotStartMin, emitRotStartMax;
    D3DXVECTOR3 emitRotEndMin, emitRotEndMax;
    int32_t emitRotEase;
    int32_t emitRotTime;
    // Particles.
    int32_t fadeInMin, fadeInMax;
    int32_t lifeMin, lifeMax;
    int32_t fadeOutMin, fadeOutMax;
    uint32_t colourStartA, colourStartB;
    uint32_t colourMidA, colourMidB;
    uint32_t colourEndA, colourEndB;
    int32_t colourEase;       // with colour loop or repeat: the period in frames
    float speedStartMin, speedStartMax;
    float speedEndMin, speedEndMax;
    int32_t speedEase;
    float ySpeedMin, ySpeedMax;
    float gravity;
    float widthStartMin, widthStartMax, widthMidMin, widthMidMax, widthEndMin, widthEndMax;
    int32_t widthEase;
    float heightStartMin, heightStartMax, heightMidMin, heightMidMax, heightEndMin, heightEndMax;
    int32_t heightEase;
    D3DXVECTOR3 rotStartMin, rotStartMax;
    D3DXVECTOR3 rotEndMin, rotEndMax;
    int32_t rotEase;
    uint8_t reserved1[216];
};
static_assert(sizeof(_EPARPARAM_T) == 620, "the PARTICLE block is 620 bytes");
static_assert(offsetof(_EPARPARAM_T, drawPri) == 4 && offsetof(_EPARPARAM_T, drawFlags) == 8 &&
                  offsetof(_EPARPARAM_T, drawCount) == 12 && offsetof(_EPARPARAM_T, maxParticles) == 16 &&
                  offsetof(_EPARPARAM_T, trail) == 20 && offsetof(_EPARPARAM_T, polyType) == 24 &&
                  offsetof(_EPARPARAM_T, blend) == 28 && offsetof(_EPARPARAM_T, delay) == 32 &&
                  offsetof(_EPARPARAM_T, life) == 36 && offsetof(_EPARPARAM_T, interval) == 40 &&
                  offsetof(_EPARPARAM_T, emitCount) == 44 && offsetof(_EPARPARAM_T, texId) == 48 &&
                  offsetof(_EPARPARAM_T, uvX) == 52 && offsetof(_EPARPARAM_T, uvH) == 64 &&
                  offsetof(_EPARPARAM_T, animMode) == 68 && offsetof(_EPARPARAM_T, patternX) == 72 &&
                  offsetof(_EPARPARAM_T, patternY) == 76 && offsetof(_EPARPARAM_T, patternStart) == 80 &&
                  offsetof(_EPARPARAM_T, patternEnd) == 84 && offsetof(_EPARPARAM_T, patternInterval) == 88 &&
                  offsetof(_EPARPARAM_T, shape) == 92 && offsetof(_EPARPARAM_T, direction) == 96 &&
                  offsetof(_EPARPARAM_T, spawnAngle) == 100 && offsetof(_EPARPARAM_T, shapeFlags) == 104 &&
                  offsetof(_EPARPARAM_T, shapeA) == 108 && offsetof(_EPARPARAM_T, shapeE) == 124 &&
                  offsetof(_EPARPARAM_T, emitSpeedStartMin) == 132 && offsetof(_EPARPARAM_T, emitSpeedEndMin) == 140 &&
                  offsetof(_EPARPARAM_T, emitSpeedEase) == 148 && offsetof(_EPARPARAM_T, emitSpeedTime) == 152 &&
                  offsetof(_EPARPARAM_T, emitRotStartMin) == 156 && offsetof(_EPARPARAM_T, emitRotStartMax) == 168 &&
                  offsetof(_EPARPARAM_T, emitRotEndMin) == 180 && offsetof(_EPARPARAM_T, emitRotEndMax) == 192 &&
                  offsetof(_EPARPARAM_T, emitRotEase) == 204 && offsetof(_EPARPARAM_T, emitRotTime) == 208,
              "PARTICLE block emitter section");
static_assert(offsetof(_EPARPARAM_T, fadeInMin) == 212 && offsetof(_EPARPARAM_T, lifeMin) == 220 &&
                  offsetof(_EPARPARAM_T, fadeOutMin) == 228 && offsetof(_EPARPARAM_T, colourStartA) == 236 &&
                  offsetof(_EPARPARAM_T, colourMidA) == 244 && offsetof(_EPARPARAM_T, colourEndA) == 252 &&
                  offsetof(_EPARPARAM_T, colourEase) == 260 && offsetof(_EPARPARAM_T, speedStartMin) == 264 &&
                  offsetof(_EPARPARAM_T, speedEndMin) == 272 && offsetof(_EPARPARAM_T, speedEase) == 280 &&
                  offsetof(_EPARPARAM_T, ySpeedMin) == 284 && offsetof(_EPARPARAM_T, gravity) == 292 &&
                  offsetof(_EPARPARAM_T, widthStartMin) == 296 && offsetof(_EPARPARAM_T, widthEndMax) == 316 &&
                  offsetof(_EPARPARAM_T, widthEase) == 320 && offsetof(_EPARPARAM_T, heightStartMin) == 324 &&
                  offsetof(_EPARPARAM_T, heightEndMax) == 344 && offsetof(_EPARPARAM_T, heightEase) == 348 &&
                  offsetof(_EPARPARAM_T, rotStartMin) == 352 && offsetof(_EPARPARAM_T, rotStartMax) == 364 &&
                  offsetof(_EPARPARAM_T, rotEndMin) == 376 && offsetof(_EPARPARAM_T, rotEndMax) == 388 &&
                  offsetof(_EPARPARAM_T, rotEase) == 400 && offsetof(_EPARPARAM_T, reserved1) == 404,
              "PARTICLE block particle section");

// Particle flags.
enum : uint32_t {
    EPARTICLE_ALIVE = 0x1,
    EPARTICLE_ROTATED = 0x2,
    EPARTICLE_ROTANIM = 0x4,
};

struct _EPARTICLE_T {
    int32_t fadeIn;
    int32_t life;
    int32_t fadeOut;
    uint32_t colourStart;
    uint32_t colourMid;
    uint32_t colourEnd;
    int32_t colourEase;
    float speedStart;
    float speedEnd;
    int32_t speedEase;
    float ySpeedStart;
    float gravity;
    float widthStart, widthMid, widthEnd;
    int32_t widthEase;
    float heightStart, heightMid, heightEnd;
    int32_t heightEase;
    D3DXVECTOR3 rotStart;
    D3DXVECTOR3 rotEnd;
    int32_t rotEase;
    uint32_t flags;
    float age;
    int32_t total;             // fadeIn + life + fadeOut
    D3DXVECTOR3 pos;
    D3DXVECTOR3 spawnDir;      // unit
    D3DXVECTOR3 motionDir;
    D3DXVECTOR3 rot;
    float ySpeed;
    float width;               // half width
    float height;              // half height
    int32_t cell;
    uint32_t colour;
    float alpha;
    D3DXVECTOR3* trailPos;     // trail entries each, newest first, or null
    D3DXVECTOR3* trailDir;
};

// Emitter state bits.
enum : uint32_t {
    EPAREMIT_USED = 0x1,
    EPAREMIT_EMITTED = 0x2,    // spawned this frame
    EPAREMIT_MOVING = 0x4,
    EPAREMIT_ROTATING = 0x8,
    EPAREMIT_STOPPING = 0x10,
};

struct _EPAREMIT_T {
    _EPAREMIT_T* newer;          // the active list
    _EPAREMIT_T* older;
    const _EPARPARAM_T* param;   // referenced, not copied
    _EPARTICLE_T* particles;
    int32_t particleCount;
    int32_t trail;
    EPRG_CALLBACK callback;
    void* userData;
    int32_t value;               // set by the effect emitter
    uint32_t state;              // EPAREMIT_*
    uint32_t reqFlags;           // requester flags ORed in by the effect emitter
    int32_t quads;               // counted in the last update
    int32_t trailQuads;          // quads including trail segments
    D3DXMATRIX base;
    D3DXMATRIX work;
    float age;
    int32_t updates;
    float lastEmit;              // -1 at start
    float angle;                 // running spawn angle
    float speedStart;
    float speedEnd;
    D3DXVECTOR3 rotStart;
    D3DXVECTOR3 rotEnd;
    MTXROOT_T root;
    D3DXVECTOR3 pos;
    D3DXVECTOR3 angles;
    IDirect3DVertexBuffer9* vertexBuffer;   // the slot's, kept for the program's life
};

// One particle vertex: position, colour, one texture coordinate (0x142).
struct EPAR_VERTEX_T {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(EPAR_VERTEX_T) == 24, "particle vertices are 24 bytes");

void EPAR_Initialize(int marker);
void EPAR_Finalize();
_EPAREMIT_T* EPAREMIT_Req(const _EPARPARAM_T* param, const D3DXVECTOR3* pos, const D3DXVECTOR3* angles,
                          MTXROOT_T* root, EPRG_CALLBACK callback, void* userData);
void EPAR_FreeEmitter(_EPAREMIT_T* emitter);
void EPAR_FreeAll();
int32_t EPAR_Task(TSK_T* task, uint32_t message);

int EPAR_GetEmitterCount();
int EPAR_GetParticleCount();
int EPAR_GetPrimCount();
void EPAR_SetEmitterDraw(bool on);
bool EPAR_GetEmitterDraw();
// Slot i (0..63) of the emitter pool, for the editor and tests.
_EPAREMIT_T* EPAR_GetEmitter(int index);

// Drawing.
void EPAR_Draw(void* emitter);
void EPAR_BuildQuad(const _EPAREMIT_T* emitter, const _EPARTICLE_T* particle, EPAR_VERTEX_T* vertices);
void EPAR_BuildTrailQuad(const _EPAREMIT_T* emitter, const _EPARTICLE_T* particle, int point, EPAR_VERTEX_T* vertices);
void EPAR_DrawPlain(_EPAREMIT_T* emitter);
void EPAR_DrawTex(_EPAREMIT_T* emitter);
// The shared quad index buffer (null before EPAR_Initialize or without a device).
IDirect3DIndexBuffer9* EPAR_GetIndexBuffer();
