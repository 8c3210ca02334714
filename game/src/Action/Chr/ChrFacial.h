// Facial animation: timed events that swap the eye and mouth textures and pose the jaw,
// automatic mouth movement and blinking, and the four facial files.
//
// Files are little-endian memory images read through the file manager; each is checked
// against its size before use (a short file counts as absent, with a warning):
//   ".fan" 16-byte header (id, flags, event count, sound id) + 6 bytes per event
//   ".bpo" 28 bytes, ".amo" 36 bytes, ".eyi" 192 bytes.
#pragma once

#include <cstdint>

#include "Action/Chr/ChrTypes.h"

namespace QZL {
class Model;
}

#pragma pack(push, 1)
struct _CHRFACIALEVENT_T {
    int16_t frame;
    uint8_t pose;    // base pose id; 254 auto mouth starts, 253 ends, 255 no pose change
    int8_t eye;      // eye texture id, -1 no change
    int8_t mouth;    // mouth texture id, -1 no change; the auto-mouth id in 253/254 events
    uint8_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(_CHRFACIALEVENT_T) == 6);

struct _CHRFACIALANM_T {
    int32_t id;
    uint32_t flags;  // bit 0: blinking on
    int32_t count;
    int32_t soundId;
};
static_assert(sizeof(_CHRFACIALANM_T) == 16);

struct _CHRBASEPOSE_T {
    int32_t id;
    float rot[3];    // degrees
    float trans[3];
};
static_assert(sizeof(_CHRBASEPOSE_T) == 28);

struct _CHRAUTOMOUTH_T {
    int32_t id;
    int32_t closedPose;
    int32_t openPose;
    int32_t interval;  // frames per texture
    int32_t count;     // 2..4 valid
    int32_t tex[4];    // -1 ends the list
};
static_assert(sizeof(_CHRAUTOMOUTH_T) == 36);

struct _CHREYEINFO_T {
    int8_t type[64];    // 0 none, 1 open, 2 half open, 3 closed
    int8_t blink1[64];
    int8_t blink2[64];  // -1 none
};
static_assert(sizeof(_CHREYEINFO_T) == 192);

enum {
    CHRFACIAL_POSE_AUTO_END = 253,
    CHRFACIAL_POSE_AUTO_START = 254,
    CHRFACIAL_POSE_NONE = 255,
};

// Size checks of the four formats (also the fuzzing entries).
bool CHRFACIAL_CheckAnm(const void* data, uint32_t size);
bool CHRFACIAL_CheckBasePose(const void* data, uint32_t size);
bool CHRFACIAL_CheckAutoMouth(const void* data, uint32_t size);
bool CHRFACIAL_CheckEyeInfo(const void* data, uint32_t size);

const _CHRFACIALANM_T* CHRFACIAL_LoadAnm(int32_t kind, int32_t id);
const _CHRBASEPOSE_T* CHRFACIAL_LoadBasePose(int32_t kind, int32_t id);
const _CHRAUTOMOUTH_T* CHRFACIAL_LoadAutoMouth(int32_t kind, int32_t id);
const _CHREYEINFO_T* CHRFACIAL_LoadEyeInfo(int32_t kind);
void CHRFACIAL_LoadKind(int32_t kind);
void CHRFACIAL_ReleaseKind(int32_t kind);

void CHRFACIAL_Init(_CHR_T* chr);
void CHRFACIAL_Reset(_CHR_T* chr);
void CHRFACIAL_Play(_CHR_T* chr, int32_t id);
// image and events null: the character's own.
bool CHRFACIAL_Step(_CHR_T* chr, const _CHRFACIALANM_T* image, const _CHRFACIALEVENT_T* events);
void CHRFACIAL_SetTime(_CHR_T* chr, float frame, const _CHRFACIALANM_T* image, const _CHRFACIALEVENT_T* events);
void CHRFACIAL_UpdateBlink(_CHR_T* chr);
void CHRFACIAL_SetEyeMouthTex(_CHR_T* chr, int32_t eye, int32_t mouth);
void CHRFACIAL_SetJawPose(QZL::Model* model, const _CHRBASEPOSE_T* pose);
const _CHRFACIALEVENT_T* CHRFACIAL_FindEvent(const _CHRFACIALANM_T* image, const _CHRFACIALEVENT_T* events,
                                             int32_t frame, int32_t* index);
const _CHRFACIALEVENT_T* CHRFACIAL_GetPairAutoMouth(const _CHRFACIALANM_T* image, const _CHRFACIALEVENT_T* event);
// Auto-mouth texture index and blend at e frames into its event (count n, interval g).
void CHRFACIAL_AutoMouthPhase(int32_t e, int32_t n, int32_t g, int32_t* index, float* blend);
