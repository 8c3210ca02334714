// The DirectSound sound system: numbered one-shot sounds decoded from Ogg or WAV into secondary
// buffers, category volumes, a repeat filter, distance attenuation and the I3DL2 environments,
// as C-style functions over one module state.
#pragma once

#include <cstdint>

#include "Graphics/QZLMtxRoot.h"
#include "Utility/QZLNumFunction.h"
#include "d3dx9/D3DX9Math.h"
#include "dsound/DSound.h"

struct _GLCAM_T;
struct _GLSNDSTREAM_T;
struct _GLSNDSLOT_T;

enum : int32_t {
    GLSND_CATEGORY_BGM = 0,
    GLSND_CATEGORY_SE = 1,
    GLSND_CATEGORY_VOICE = 2,
    GLSND_CATEGORY_AMBIENT = 3,
    GLSND_CATEGORY_MASTER = 4,
    GLSND_SFX_NUM = 31,
    GLSND_REPEAT_NUM = 16,
    GLSND_ROOT_DIR_SIZE = 64,
};

// Channel flags.
enum : uint32_t {
    GLSND_FLAG_STREAM = 0x1,
    GLSND_FLAG_EFFECT = 0x2,
    GLSND_FLAG_PAUSE = 0x4,
    GLSND_FLAG_PAUSE_STOPPED = 0x8,
    GLSND_FLAG_ATTENUATE = 0x10,
    GLSND_FLAG_SCREEN_PAN = 0x20,
    GLSND_FLAG_LOOP = 0x40,
};

// Channel states.
enum : int32_t {
    GLSND_STATE_IDLE = 0,
    GLSND_STATE_START = 1,
    GLSND_STATE_PLAY = 2,
    GLSND_STATE_PAUSED = 3,
};

struct _GLSND_T {
    uint32_t flags;
    int32_t state;
    int32_t baseFrequency;
    int32_t soundIndex;
    int32_t category;
    int32_t serial;
    float age;
    float savedVolume;
    float attenuation;
    float nearDistance;
    float farDistance;
    NUM_INTERPF_T volume;
    NUM_INTERPF_T pan;
    NUM_INTERPF_T pitch;
    MTXROOT_T matrixRef;
    float localPos[3];
    IDirectSoundBuffer* buffer;
    IDirectSoundBuffer8* effectBuffer;
    _GLSNDSLOT_T* slot;
    _GLSNDSTREAM_T* stream;
};

// Stream flags.
enum : uint32_t {
    GLSND_STREAM_LOOP_READ = 0x1,
    GLSND_STREAM_END_OF_DATA = 0x2,
    GLSND_STREAM_THREAD_END = 0x4,
};

_GLSND_T* GLSND_PlayStream(int category, int index, bool keep);
_GLSND_T* GLSND_GetStream(int stream);
void GLSND_StopStream(int stream, int frames);
// Stream state for pages and tests: flags, loop count, refills after the end (null stream: 0).
uint32_t GLSND_GetStreamFlags(int stream);
int GLSND_GetStreamLoopCount(int stream);
int GLSND_GetStreamEndCount(int stream);

void GLSND_Init(void* window, int channelNum, int soundNum);
void GLSND_Shutdown();
void GLSND_SetInitialized(bool flag);
IDirectSound8* GLSND_GetDevice();

// Name tables are arrays of names (without extension) ending with a null entry; an index at
// or past the end has no sound.
void GLSND_SetOneshotRootDir(const char* path);
void GLSND_SetOneshotNameTable(const char* const* names);
void GLSND_SetStreamRootDir(const char* path);
void GLSND_SetStreamNameTable(const char* const* names);
// The name at an index of a table; "" when the table has none there.
const char* GLSND_GetSoundName(int index);
const char* GLSND_GetStreamName(int index);
const char* GLSND_GetStreamRootDir();
void GLSND_SetCamera(const _GLCAM_T* camera);

int GLSND_GetSFX();
void GLSND_SetSFX(int index);
const char* GLSND_GetSFXName(int index);
float GLSND_GetTuneVolume(int category);
void GLSND_SetTuneVolume(int category, float value);
int GLSND_GetUserVolume(int category);
void GLSND_SetUserVolume(int category, int value);

bool GLSND_Load(int index);
void GLSND_Unload(int index);
void GLSND_UnloadAll();
int GLSND_GetLoadNum();
int GLSND_GetLoadBufferSize();
int GLSND_GetLoadFileSize();

_GLSND_T* GLSND_Play(int category, int index, bool loop, bool reverb);
_GLSND_T* GLSND_GetChannel(int index);
int GLSND_GetState(const _GLSND_T* channel);
void GLSND_SetVolume(_GLSND_T* channel, float volume, int frames);
void GLSND_SetVolumeByType(int category, float volume, int frames);
void GLSND_SetPan(_GLSND_T* channel, float pan, int frames);
void GLSND_SetPitch(_GLSND_T* channel, float ratio, int frames);
void GLSND_SetPosition(_GLSND_T* channel, const MTXROOT_T* ref, const D3DXVECTOR3* local, bool attenuate,
                       bool screenPan);
// Pans by the point's place on the listener camera's screen; with follow the channel keeps
// that point and is panned from it every update; attenuate adds the distance attenuation.
void GLSND_SetPanFromPosition(_GLSND_T* channel, const D3DXVECTOR3* world, bool follow, bool attenuate);
void GLSND_SetDistance(_GLSND_T* channel, float nearDistance, float farDistance);
void GLSND_Stop(_GLSND_T* channel, int frames);
void GLSND_StopAll(uint32_t keepMask, int frames);
void GLSND_Pause(_GLSND_T* channel, int frames);
void GLSND_PauseAll(uint32_t keepMask, int frames);
void GLSND_Resume(_GLSND_T* channel, int frames);
void GLSND_ResumeAll(int frames);
int GLSND_GetLength(const _GLSND_T* channel);
int GLSND_GetPosition(const _GLSND_T* channel);
void GLSND_Update();
// Debug pages drawn through the debug text at a screen position.
void GLSND_PrintChannel(int x, int y);
void GLSND_PrintStream(int x, int y);
void GLSND_PrintHistory(int x, int y);

// The laws in millibels.
int32_t GLSND_VolumeToMillibel(int category, float volume, float attenuation);
int32_t GLSND_PanToMillibel(float pan);
