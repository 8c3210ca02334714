// The DirectSound 8 interface the DirectSound sound system uses, over the XAudio2 stand-in (and so
// FAudio): a device owning an engine and its mastering voice; secondary buffers, each a source
// voice playing the buffer's own memory (an endless loop when looping), so writes into a locked
// region are heard as on DirectSound; volume and pan in millibels, frequency in hertz; the I3DL2
// reverb as the one effect; position notifications signalled from the voice's processing pass.
#pragma once

#include <cstdint>

#include "audio/XAudio2.h"
#include "win/WinError.h"
#include "win/WinEvent.h"

#define MAKE_DSHRESULT(code) ((HRESULT)(0x88780000u | (code)))
#define DS_OK S_OK
#define DSERR_ALLOCATED MAKE_DSHRESULT(10)
#define DSERR_CONTROLUNAVAIL MAKE_DSHRESULT(30)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL MAKE_DSHRESULT(50)
#define DSERR_GENERIC E_FAIL
#define DSERR_PRIOLEVELNEEDED MAKE_DSHRESULT(70)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_BADFORMAT MAKE_DSHRESULT(100)
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NODRIVER MAKE_DSHRESULT(120)
#define DSERR_BUFFERLOST MAKE_DSHRESULT(150)
#define DSERR_NOINTERFACE ((HRESULT)0x80004002)
#define DSERR_FXUNAVAILABLE MAKE_DSHRESULT(220)
#define DSERR_OBJECTNOTFOUND MAKE_DSHRESULT(4449)

enum : DWORD {
    DSSCL_NORMAL = 1,
    DSSCL_PRIORITY = 2,
    DSSCL_EXCLUSIVE = 3,
    DSSCL_WRITEPRIMARY = 4,
};

// Buffer capability flags.
enum : DWORD {
    DSBCAPS_PRIMARYBUFFER = 0x1,
    DSBCAPS_STATIC = 0x2,
    DSBCAPS_LOCHARDWARE = 0x4,
    DSBCAPS_LOCSOFTWARE = 0x8,
    DSBCAPS_CTRL3D = 0x10,
    DSBCAPS_CTRLFREQUENCY = 0x20,
    DSBCAPS_CTRLPAN = 0x40,
    DSBCAPS_CTRLVOLUME = 0x80,
    DSBCAPS_CTRLPOSITIONNOTIFY = 0x100,
    DSBCAPS_CTRLFX = 0x200,
    DSBCAPS_STICKYFOCUS = 0x4000,
    DSBCAPS_GLOBALFOCUS = 0x8000,
    DSBCAPS_GETCURRENTPOSITION2 = 0x10000,
};

enum : DWORD {
    DSBPLAY_LOOPING = 0x1,
    DSBSTATUS_PLAYING = 0x1,
    DSBSTATUS_BUFFERLOST = 0x2,
    DSBSTATUS_LOOPING = 0x4,
    DSBLOCK_FROMWRITECURSOR = 0x1,
    DSBLOCK_ENTIREBUFFER = 0x2,
    DSBPN_OFFSETSTOP = 0xFFFFFFFF,
    DSBSIZE_MIN = 4,
    DSBSIZE_MAX = 0x0FFFFFFF,
    DSBFREQUENCY_ORIGINAL = 0,
    DSBFREQUENCY_MIN = 100,
    DSBFREQUENCY_MAX = 200000,
};
constexpr int32_t DSBVOLUME_MIN = -10000;
constexpr int32_t DSBVOLUME_MAX = 0;
constexpr int32_t DSBPAN_LEFT = -10000;
constexpr int32_t DSBPAN_CENTER = 0;
constexpr int32_t DSBPAN_RIGHT = 10000;

// Effect results of SetFX.
enum : DWORD { DSFXR_PRESENT = 0, DSFXR_LOCHARDWARE = 1, DSFXR_LOCSOFTWARE = 2, DSFXR_UNALLOCATED = 3,
               DSFXR_FAILED = 4, DSFXR_UNKNOWN = 5 };

// The thirty I3DL2 environment presets, in the order of the reverb presets of the XAudio2 side.
enum : DWORD {
    DSFX_I3DL2_ENVIRONMENT_PRESET_DEFAULT = 0,
    DSFX_I3DL2_ENVIRONMENT_PRESET_PLATE = 29,
};

// The record is 36 bytes where pointers are 4 bytes wide; either size is accepted in dwSize.
struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    const WAVEFORMATEX* lpwfxFormat;
    GUID guid3DAlgorithm;
};
constexpr DWORD DSBUFFERDESC_SIZE32 = 36;

struct DSBPOSITIONNOTIFY {
    DWORD dwOffset;
    HANDLE hEventNotify;
};

struct DSEFFECTDESC {
    DWORD dwSize;
    DWORD dwFlags;
    GUID guidDSFXClass;
    uintptr_t dwReserved1;
    uintptr_t dwReserved2;
};

struct DSFXI3DL2Reverb {
    int32_t lRoom;
    int32_t lRoomHF;
    float flRoomRolloffFactor;
    float flDecayTime;
    float flDecayHFRatio;
    int32_t lReflections;
    float flReflectionsDelay;
    int32_t lReverb;
    float flReverbDelay;
    float flDiffusion;
    float flDensity;
    float flHFReference;
};
static_assert(sizeof(DSFXI3DL2Reverb) == 48, "I3DL2 reverb record is 48 bytes");

extern const GUID IID_IDirectSoundBuffer;
extern const GUID IID_IDirectSoundBuffer8;
extern const GUID IID_IDirectSoundNotify8;
extern const GUID IID_IDirectSoundFXI3DL2Reverb8;
extern const GUID GUID_DSFX_STANDARD_I3DL2REVERB;

class IUnknownDS {
public:
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IUnknownDS() = default;
};

class IDirectSoundBuffer : public IUnknownDS {
public:
    virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) = 0;
    virtual HRESULT GetVolume(int32_t* volume) = 0;
    virtual HRESULT GetPan(int32_t* pan) = 0;
    virtual HRESULT GetFrequency(DWORD* frequency) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                         DWORD flags) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    // Only the format the buffer was made with is accepted.
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetVolume(int32_t volume) = 0;
    virtual HRESULT SetPan(int32_t pan) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) = 0;
    virtual HRESULT Restore() = 0;
};

class IDirectSoundBuffer8 : public IDirectSoundBuffer {
public:
    // Only the I3DL2 reverb exists (full wet output); a count of 0 removes the effect. The buffer
    // must be stopped and made with DSBCAPS_CTRLFX.
    virtual HRESULT SetFX(DWORD count, const DSEFFECTDESC* effects, DWORD* results) = 0;
    virtual HRESULT GetObjectInPath(const GUID& effectClass, DWORD index, const GUID& iid, void** object) = 0;
};

class IDirectSoundNotify8 : public IUnknownDS {
public:
    // The buffer must be stopped; offsets inside the buffer or DSBPN_OFFSETSTOP.
    virtual HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) = 0;
};

class IDirectSoundFXI3DL2Reverb8 : public IUnknownDS {
public:
    virtual HRESULT SetAllParameters(const DSFXI3DL2Reverb* parameters) = 0;
    virtual HRESULT GetAllParameters(DSFXI3DL2Reverb* parameters) = 0;
    virtual HRESULT SetPreset(DWORD preset) = 0;
    virtual HRESULT GetPreset(DWORD* preset) = 0;
};

class IDirectSound8 : public IUnknownDS {
public:
    // Secondary buffers of PCM 8 or 16 bits, one or two channels; no aggregation.
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) = 0;
    virtual HRESULT SetCooperativeLevel(void* window, DWORD level) = 0;
};

// Creates a device on the default output (a null or any device id). DSERR_NODRIVER when no
// output opens.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** out, void* outer);

// Test seam: the engine under a device, for pacing its mixer.
IXAudio2* DirectSound_GetEngine(IDirectSound8* device);
