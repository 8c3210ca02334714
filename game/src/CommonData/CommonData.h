// The game's resident data: the resident packs, textures, effect files, sound databases and
// the bitmap font, loaded once per run; the texture pool that scene scripts fill; the sound
// groups and stage music; and the sound listener that follows camera 0.
#pragma once

#include <cstdint>

#include "Sound/QZLSoundField.h"

struct _GL2DOBJ_T;

namespace QZL {
class SoundChannel;
}

enum {
    COMMONDATA_TEXTURE_NUM = 64,
    COMMONDATA_EFFECT_NUM = 221,
    COMMONDATA_FONT_IMAGE = 221,  // effect-table entry holding the glyph list
    COMMONDATA_POOL_NUM = 128,
    COMMONDATA_SOUND_GROUP_NUM = 21,
    COMMONDATA_STAGE_KIND_NUM = 7,
};

void COMMONDATA_Load();
void COMMONDATA_Release();
bool COMMONDATA_IsLoaded();
void COMMONDATA_LoadEffectFiles();
const uint8_t* COMMONDATA_GetEffectFile(uint32_t index);
_GL2DOBJ_T* COMMONDATA_GetTexture(int id);
// Resident row 0-63 to its texture id (the texture service's small-id translation).
int COMMONDATA_GetResidentTextureId(int index);
int COMMONDATA_GetEffectTextureIndex(int id);
// The resident texture of row 0-63 (null when absent).
_GL2DOBJ_T* COMMONDATA_GetResidentTexture(int index);

_GL2DOBJ_T* COMMONDATA_RegisterPoolTexture(const char* path);
void COMMONDATA_UnloadPoolTexture(const char* path);
_GL2DOBJ_T* COMMONDATA_GetPoolTexture(int slot);
_GL2DOBJ_T* COMMONDATA_FindTexture(const char* name);

void COMMONDATA_LoadSoundGroup(int n);
void COMMONDATA_RequestSoundGroup(int n);
void COMMONDATA_ReleaseSoundGroup(int n);
int COMMONDATA_GetVoiceFirstId(int row);
int COMMONDATA_GetVoiceLastId(int row);
const char* COMMONDATA_GetSoundName(int id);
const char* COMMONDATA_GetStreamName(int id);
QZL::SoundChannel* COMMONDATA_PlayStageBgm();
void COMMONDATA_ApplyStageSoundFX(QZL::SoundChannel* channel, float rate);

// The sound system's listener callback: the listener follows camera 0.
void COMMONDATA_UpdateListener(X3DAUDIO_LISTENER* listener, const D3DXVECTOR3* offset);
// The name the application installs.
void COMMONDATA_SoundListenerCallback(X3DAUDIO_LISTENER* listener, const D3DXVECTOR3* offset);
D3DXVECTOR3* COMMONDATA_SetSoundListenerOffset(uint8_t flag);

// Upper-cases the text in place.
char* STR_ToUpper(char* text);
