// Per-kind character resources, the character and CPU scripts, and the character's voice and
// SE channels.
#pragma once

#include <cstdint>

#include "Action/Chr/ChrTypes.h"

struct D3DXMATRIX;

// Clears the per-kind loaded flags.
void CHRRESOURCE_Init();
bool CHRRESOURCE_IsLoaded(int32_t kind);
// A negative kind means kinds 1-20; kinds above 20 are ignored.
void CHRRESOURCE_Load(int32_t kind);
void CHRRESOURCE_Release(int32_t kind);
void CHRRESOURCE_StartScriptTask(_CHR_T* chr);

// The file of a kind that is there but cannot be used (a script without code, a model
// without a mesh), named by its path, or null when the kind's script and model can be used
// or are absent.
const char* CHRRESOURCE_FindUnusable(int32_t kind);
void CHRRESOURCE_StopScripts(_CHR_T* chr);
// End of the character's script image (character or CPU script) that holds p, or null when
// p lies in neither.
const uint8_t* CHRRESOURCE_GetImageEnd(const _CHR_T* chr, const void* p);
// The same, and the image's start into begin (when not null).
const uint8_t* CHRRESOURCE_GetImage(const _CHR_T* chr, const void* p, const uint8_t** begin);

QZL::SoundChannel* CHR_PlayVoice(_CHR_T* chr, int32_t id, int32_t priority);
QZL::SoundChannel* CHR_PlaySE(_CHR_T* chr, int32_t id, int32_t fadeFrames);
void CHR_DetachSE(_CHR_T* chr, int32_t index);
void CHR_UpdateSounds(_CHR_T* chr);
void CHR_ResetSounds(_CHR_T* chr);
void CHR_DetachSounds(_CHR_T* chr);
bool CHR_GetVoiceBoneMatrix(D3DXMATRIX* out, _CHR_T* chr);
