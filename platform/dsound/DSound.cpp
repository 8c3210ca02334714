// DirectSound 8 over the XAudio2 stand-in.
#include "dsound/DSound.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "audio/XAudio2Fx.h"

// Callers' ids are compared with these by value in QueryInterface, SetFX and GetObjectInPath.
const GUID IID_IDirectSoundBuffer = {0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const GUID IID_IDirectSoundBuffer8 = {0x6825A449, 0x7524, 0x4D82, {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};
const GUID IID_IDirectSoundNotify8 = {0xB0210783, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};
const GUID IID_IDirectSoundFXI3DL2Reverb8 = {0x4B166A6A, 0x0D66, 0x43F3,
                                              {0x80, 0xE3, 0xEE, 0x62, 0x80, 0xDE, 0xE1, 0xA4}};
const GUID GUID_DSFX_STANDARD_I3DL2REVERB = {0xEF985E71, 0xD5C7, 0x42D4,
                                             {0xBA, 0x4D, 0x2D, 0x07, 0x3E, 0x2E, 0x96, 0xF4}};

namespace {

// Millibels to an amplitude factor; the floor is silence.
float Gain(int32_t millibels)
{
    // A millibel is a hundredth of a decibel and amplitude takes 20 decibels per factor of ten,
    // hence 2000: 0 gives 1.0, -600 about 0.5, -2000 gives 0.1.
    return millibels <= DSBVOLUME_MIN ? 0.0f : std::pow(10.0f, static_cast<float>(millibels) / 2000.0f);
}

class DirectSound;
class DirectSoundBuffer;

// The notification and reverb interfaces live inside their buffer and share its count.
class Notify : public IDirectSoundNotify8 {
public:
    explicit Notify(DirectSoundBuffer* owner) : mpOwner(owner) {}
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override;

private:
    // Not a counted reference: the owner contains this object, so counting it would keep the
    // buffer's count from ever reaching zero.
    DirectSoundBuffer* mpOwner;
};

class Reverb : public IDirectSoundFXI3DL2Reverb8 {
public:
    explicit Reverb(DirectSoundBuffer* owner) : mpOwner(owner) {}
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT SetAllParameters(const DSFXI3DL2Reverb* parameters) override;
    HRESULT GetAllParameters(DSFXI3DL2Reverb* parameters) override;
    HRESULT SetPreset(DWORD preset) override;
    HRESULT GetPreset(DWORD* preset) override;

private:
    DirectSoundBuffer* mpOwner;
};

// The device owns the engine and its mastering voice. Each buffer holds a reference to it, so both
// outlive the source voices even when the program releases the device first.
class DirectSound : public IDirectSound8 {
public:
    DirectSound(IXAudio2* engine, IXAudio2MasteringVoice* master) : mpEngine(engine), mpMaster(master) {}
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        if (object) *object = nullptr;
        return DSERR_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++mRefCount; }
    uint32_t Release() override
    {
        // The count is kept in a local because the members are gone after delete this.
        const uint32_t count = --mRefCount;
        if (count == 0) {
            delete this;
        }
        return count;
    }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) override;
    HRESULT SetCooperativeLevel(void*, DWORD level) override
    {
        // The level is only checked against the known range; nothing is stored and playback does
        // not depend on it.
        return (level >= DSSCL_NORMAL && level <= DSSCL_WRITEPRIMARY) ? DS_OK : DSERR_INVALIDPARAM;
    }
    IXAudio2* Engine() const { return mpEngine; }
    uint32_t OutputChannels() const { return mpMaster->GetOutputChannels(); }

private:
    ~DirectSound() override
    {
        // The mastering voice belongs to the engine, so it goes before the engine's reference is
        // given up.
        mpMaster->DestroyVoice();
        mpEngine->Release();
    }
    IXAudio2* mpEngine;
    IXAudio2MasteringVoice* mpMaster;
    // Starts at 1, the reference DirectSoundCreate8 hands to its caller.
    std::atomic<uint32_t> mRefCount{1};
};

// A sound buffer is one block of memory played by one source voice. The cursor is not stored while
// playing but worked out from the voice's sample count. mMutex guards the play state shared with
// the mixer thread, and it is never held across a call to the voice or SetEvent, so it cannot lock
// against the engine or a thread that an event wakes.
class DirectSoundBuffer : public IDirectSoundBuffer8, private IXAudio2VoiceCallback {
public:
    // Takes over `memory`, which the destructor frees, and a reference to the device. The voice
    // does not exist until Create succeeds; before that the object may only be released.
    DirectSoundBuffer(DirectSound* device, DWORD flags, const WAVEFORMATEX& format, uint8_t* memory, DWORD bytes)
        : mpDevice(device), mFlags(flags), mFormat(format), mpMemory(memory), mBytes(bytes), mNotify(this),
          mReverb(this)
    {
        mpDevice->AddRef();
    }
    bool Create()
    {
        // The voice must be told its highest ratio when it is made: the one that brings the native
        // rate to DSBFREQUENCY_MAX, kept between 1 and 1024.
        const float maxRatio =
            std::min(1024.0f, static_cast<float>(DSBFREQUENCY_MAX) / static_cast<float>(mFormat.nSamplesPerSec));
        // Passing `this` as the callback is what makes the mixer thread call
        // OnVoiceProcessingPassEnd.
        if (FAILED(mpDevice->Engine()->CreateSourceVoice(&mpVoice, &mFormat, 0, std::max(maxRatio, 1.0f), this))) {
            mpVoice = nullptr;
            return false;
        }
        ApplyMatrix();
        return true;
    }

    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (!object) return E_POINTER;
        // Each interface is a separate base or member with an address of its own, so the pointer
        // must be converted before it goes into a void*. The notification interface exists only
        // for a buffer made with its flag; the reverb is reached through GetObjectInPath.
        if (iid == IID_IDirectSoundBuffer || iid == IID_IDirectSoundBuffer8) {
            *object = static_cast<IDirectSoundBuffer8*>(this);
        } else if (iid == IID_IDirectSoundNotify8 && (mFlags & DSBCAPS_CTRLPOSITIONNOTIFY)) {
            *object = &mNotify;
        } else {
            *object = nullptr;
            return DSERR_NOINTERFACE;
        }
        AddRef();
        return DS_OK;
    }
    uint32_t AddRef() override { return ++mRefCount; }
    uint32_t Release() override
    {
        const uint32_t count = --mRefCount;
        if (count == 0) {
            delete this;
        }
        return count;
    }

    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override
    {
        const DWORD play = Cursor();
        if (playCursor) *playCursor = play;
        // At 22050 Hz, 16-bit mono, 10 ms are 441 bytes, cut to 440 to keep whole frames. Near the
        // end of the buffer the result wraps to its start.
        if (writeCursor) {
            // About 10 ms ahead of the play cursor, on a sample boundary.
            const DWORD ahead = (mFormat.nAvgBytesPerSec / 100) / mFormat.nBlockAlign * mFormat.nBlockAlign;
            *writeCursor = (play + ahead) % mBytes;
        }
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override
    {
        if (written) *written = sizeof(WAVEFORMATEX);
        // A null format with `written` given is a question for the size alone.
        if (!format) return written ? DS_OK : DSERR_INVALIDPARAM;
        if (size < sizeof(WAVEFORMATEX)) return DSERR_INVALIDPARAM;
        *format = mFormat;
        return DS_OK;
    }
    HRESULT GetVolume(int32_t* volume) override
    {
        if (!volume) return DSERR_INVALIDPARAM;
        if (!(mFlags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        *volume = mVolume;
        return DS_OK;
    }
    HRESULT GetPan(int32_t* pan) override
    {
        if (!pan) return DSERR_INVALIDPARAM;
        if (!(mFlags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        *pan = mPan;
        return DS_OK;
    }
    HRESULT GetFrequency(DWORD* frequency) override
    {
        if (!frequency) return DSERR_INVALIDPARAM;
        if (!(mFlags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        *frequency = mFrequency ? mFrequency : mFormat.nSamplesPerSec;
        return DS_OK;
    }
    HRESULT GetStatus(DWORD* status) override
    {
        if (!status) return DSERR_INVALIDPARAM;
        // The mixer thread clears mPlaying when a single play ends, so the two flags are read
        // together under the lock.
        std::lock_guard<std::mutex> lock(mMutex);
        *status = mPlaying ? (DSBSTATUS_PLAYING | (mLooping ? static_cast<DWORD>(DSBSTATUS_LOOPING) : 0u)) : 0;
        return DS_OK;
    }
    // Hands out pointers into the very memory the voice plays; nothing is copied or held back. A
    // range that passes the end comes in two parts: in a 1000-byte buffer, 300 bytes from 900 give
    // 100 bytes there and 200 at the start.
    HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                 DWORD flags) override
    {
        if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
        // The entire-buffer flag replaces both offset and length and wins over the write-cursor
        // flag, which replaces the offset only.
        if (flags & DSBLOCK_ENTIREBUFFER) {
            offset = 0;
            bytes = mBytes;
        } else if (flags & DSBLOCK_FROMWRITECURSOR) {
            GetCurrentPosition(nullptr, &offset);
        }
        if (offset >= mBytes || bytes == 0 || bytes > mBytes) return DSERR_INVALIDPARAM;
        const DWORD first = std::min(bytes, mBytes - offset);
        // A range that wraps is refused when the caller gave no room for the second part, rather
        // than quietly shortened.
        if (first < bytes && (!part2 || !bytes2)) return DSERR_INVALIDPARAM;
        *part1 = mpMemory + offset;
        *bytes1 = first;
        if (part2) *part2 = first < bytes ? mpMemory : nullptr;
        if (bytes2) *bytes2 = bytes - first;
        return DS_OK;
    }
    HRESULT Play(DWORD, DWORD, DWORD flags) override
    {
        const bool looping = (flags & DSBPLAY_LOOPING) != 0;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Playing again in the same mode leaves the sound alone. A change between looping and
            // single play restarts the voice at the current cursor, and a stopped buffer goes on
            // from where Stop or SetCurrentPosition left it.
            if (mPlaying && mLooping == looping) {
                return DS_OK;
            }
        }
        return Restart(Cursor(), looping);
    }
    HRESULT SetCurrentPosition(DWORD position) override
    {
        if (position >= mBytes) return DSERR_INVALIDPARAM;
        // Rounded down to a whole frame: with 4-byte frames, 1003 becomes 1000.
        position -= position % mFormat.nBlockAlign;
        bool playing, looping;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            playing = mPlaying;
            looping = mLooping;
            // For a stopped buffer this is the whole effect: Cursor answers mStartByte and the
            // next Play begins there. A playing one also needs its voice restarted.
            mStartByte = position;
            mStartSamples = 0;
            mLastByte = position;
        }
        return playing ? Restart(position, looping) : DS_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX* format) override
    {
        if (!format) return DSERR_INVALIDPARAM;
        // The buffer keeps the format it was made with, so this only confirms an equal one. The
        // last two bytes of the structure are left out of the comparison.
        return memcmp(format, &mFormat, sizeof(WAVEFORMATEX) - sizeof(uint16_t)) == 0 ? DS_OK : DSERR_BADFORMAT;
    }
    HRESULT SetVolume(int32_t volume) override
    {
        if (!(mFlags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        mVolume = volume;
        return mpVoice->SetVolume(Gain(volume));
    }
    HRESULT SetPan(int32_t pan) override
    {
        if (!(mFlags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
        mPan = pan;
        return ApplyMatrix();
    }
    HRESULT SetFrequency(DWORD frequency) override
    {
        if (!(mFlags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)) {
            return DSERR_INVALIDPARAM;
        }
        mFrequency = frequency;
        // Zero stands for the native rate and gives a ratio of 1. A 22050 Hz buffer set to 44100
        // gets 2.0, which also raises its pitch.
        const DWORD rate = frequency ? frequency : mFormat.nSamplesPerSec;
        return mpVoice->SetFrequencyRatio(static_cast<float>(rate) / static_cast<float>(mFormat.nSamplesPerSec));
    }
    HRESULT Stop() override
    {
        // Read first: once the state below is cleared, the samples played no longer count and the
        // place to resume from would be lost.
        const DWORD position = Cursor();
        mpVoice->Stop();
        mpVoice->FlushSourceBuffers();
        std::vector<HANDLE> stops;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            const bool wasPlaying = mPlaying;
            mPlaying = false;
            mStartByte = position;
            mStartSamples = 0;
            mLastByte = position;
            // Stop and the mixer thread both clear mPlaying under the lock, and only the one that
            // finds it set signals the stop events, so one play signals them once.
            if (wasPlaying) stops = mStopEvents;
        }
        for (HANDLE event : stops) SetEvent(event);
        return DS_OK;
    }
    HRESULT Unlock(void* part1, DWORD bytes1, void*, DWORD bytes2) override
    {
        // The samples were written straight into the playing memory, so there is nothing to copy
        // back; only the arguments are checked.
        const uint8_t* p = static_cast<const uint8_t*>(part1);
        if (!p || p < mpMemory || p >= mpMemory + mBytes || bytes1 + bytes2 > mBytes) return DSERR_INVALIDPARAM;
        return DS_OK;
    }
    // The memory stays allocated until the destructor, so it is never lost and needs no restoring.
    HRESULT Restore() override { return DS_OK; }

    // Serves one effect at most, the I3DL2 reverb, and only while the buffer is stopped. A count
    // of 0 takes the effect away. `results` is optional and tells the outcome for each effect
    // asked for.
    HRESULT SetFX(DWORD count, const DSEFFECTDESC* effects, DWORD* results) override
    {
        if (!(mFlags & DSBCAPS_CTRLFX)) return DSERR_CONTROLUNAVAIL;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mPlaying) return DSERR_INVALIDCALL;
        }
        if (count > 1 || (count == 1 && !effects)) {
            if (results) for (DWORD i = 0; i < count; ++i) results[i] = DSFXR_UNKNOWN;
            return count > 1 ? DSERR_FXUNAVAILABLE : DSERR_INVALIDPARAM;
        }
        if (count == 0) {
            mpVoice->SetEffectChain(nullptr);
            mHasReverb = false;
            return ApplyMatrix();
        }
        if (!(effects[0].guidDSFXClass == GUID_DSFX_STANDARD_I3DL2REVERB)) {
            if (results) results[0] = DSFXR_UNKNOWN;
            return DSERR_FXUNAVAILABLE;
        }
        IXAPO* effect = nullptr;
        if (FAILED(XAudio2CreateReverb(&effect, 0))) {
            if (results) results[0] = DSFXR_FAILED;
            return DSERR_FXUNAVAILABLE;
        }
        // The effect starts switched on and puts out as many channels as the buffer has.
        XAUDIO2_EFFECT_DESCRIPTOR descriptor = {effect, 1, mFormat.nChannels};
        XAUDIO2_EFFECT_CHAIN chain = {1, &descriptor};
        const HRESULT hr = mpVoice->SetEffectChain(&chain);
        // The voice's chain holds a reference of its own once set; this gives up the one from
        // creation, on failure too.
        effect->Release();
        if (FAILED(hr)) {
            if (results) results[0] = DSFXR_FAILED;
            return DSERR_FXUNAVAILABLE;
        }
        mHasReverb = true;
        if (results) results[0] = DSFXR_LOCSOFTWARE;
        // The matrix is sized by the voice's output channels, which an effect chain can change, so
        // it is set again after the chain.
        ApplyMatrix();
        return ApplyReverb(DSFX_I3DL2_ENVIRONMENT_PRESET_DEFAULT);
    }
    HRESULT GetObjectInPath(const GUID& effectClass, DWORD index, const GUID& iid, void** object) override
    {
        if (!object) return DSERR_INVALIDPARAM;
        *object = nullptr;
        if (!mHasReverb || index != 0 || !(effectClass == GUID_DSFX_STANDARD_I3DL2REVERB)) {
            return DSERR_OBJECTNOTFOUND;
        }
        if (!(iid == IID_IDirectSoundFXI3DL2Reverb8)) return DSERR_NOINTERFACE;
        *object = &mReverb;
        // The reverb interface has no count of its own: the caller's reference keeps the whole
        // buffer alive.
        AddRef();
        return DS_OK;
    }

    HRESULT SetNotifications(DWORD count, const DSBPOSITIONNOTIFY* positions)
    {
        if (count > 0 && !positions) return DSERR_INVALIDPARAM;
        // All offsets are checked before the lists are touched, so a refused call leaves the
        // earlier notifications in place.
        for (DWORD i = 0; i < count; ++i) {
            if (positions[i].dwOffset != DSBPN_OFFSETSTOP && positions[i].dwOffset >= mBytes) return DSERR_INVALIDPARAM;
        }
        std::lock_guard<std::mutex> lock(mMutex);
        if (mPlaying) return DSERR_INVALIDCALL;
        // The new positions replace the old ones, and a count of 0 removes them all. Stop events
        // are kept apart because they have no offset to compare with the cursor. The handles are
        // only stored, never closed here.
        mNotifies.clear();
        mStopEvents.clear();
        for (DWORD i = 0; i < count; ++i) {
            if (positions[i].dwOffset == DSBPN_OFFSETSTOP) {
                mStopEvents.push_back(positions[i].hEventNotify);
            } else {
                mNotifies.push_back(positions[i]);
            }
        }
        return DS_OK;
    }
    HRESULT ApplyReverb(DWORD preset)
    {
        const XAUDIO2FX_REVERB_I3DL2_PARAMETERS* i3dl2 = XAudio2Fx_GetI3DL2Preset(static_cast<int>(preset));
        if (!i3dl2) return DSERR_INVALIDPARAM;
        XAUDIO2FX_REVERB_I3DL2_PARAMETERS wet = *i3dl2;
        // Fully wet: the voice's whole output comes from the reverb, with no dry signal mixed in
        // beside it. Reverb::SetAllParameters sets the same 100.
        wet.WetDryMix = 100.0f;
        mPreset = preset;
        return ApplyI3DL2(wet);
    }
    // Presets and single parameters both end here. The I3DL2 values are kept as given, so
    // GetAllParameters need not convert back from the native ones. Index 0 is the only effect
    // SetFX puts in the chain.
    HRESULT ApplyI3DL2(const XAUDIO2FX_REVERB_I3DL2_PARAMETERS& i3dl2)
    {
        XAUDIO2FX_REVERB_PARAMETERS native;
        ReverbConvertI3DL2ToNative(&i3dl2, &native);
        mI3DL2 = i3dl2;
        return mpVoice->SetEffectParameters(0, &native, sizeof(native));
    }
    const XAUDIO2FX_REVERB_I3DL2_PARAMETERS& I3DL2() const { return mI3DL2; }
    DWORD Preset() const { return mPreset; }

private:
    ~DirectSoundBuffer() override
    {
        // The order matters: destroying the voice ends the mixer thread's callbacks and its
        // reading of the memory, then the memory can go. The device comes last, since this may be
        // the last reference to the engine. The voice is null when Create failed.
        if (mpVoice) mpVoice->DestroyVoice();
        free(mpMemory);
        mpDevice->Release();
    }

    DWORD Frames() const { return mBytes / mFormat.nBlockAlign; }

    // Play cursor in bytes, from the samples played since the last start.
    DWORD Cursor()
    {
        // The voice is asked before the lock is taken, as in the mixer's callback.
        XAUDIO2_VOICE_STATE state;
        mpVoice->GetState(&state);
        std::lock_guard<std::mutex> lock(mMutex);
        return CursorLocked(state.SamplesPlayed);
    }
    // The caller holds mMutex. With 1000 frames of 4 bytes, a start at byte 3200 (frame 800) and
    // 300 frames played, a loop is at frame 100, byte 400; a single play stays on the last frame,
    // byte 3996.
    DWORD CursorLocked(uint64_t samplesPlayed) const
    {
        if (!mPlaying) return mStartByte;
        const uint64_t frames = Frames();
        // A count below the starting one, as after the voice resets it, means nothing played; the
        // unsigned subtraction would give a huge number.
        const uint64_t played = samplesPlayed >= mStartSamples ? samplesPlayed - mStartSamples : 0;
        uint64_t frame = mStartByte / mFormat.nBlockAlign + played;
        frame = mLooping ? frame % frames : std::min<uint64_t>(frame, frames - 1);
        return static_cast<DWORD>(frame * mFormat.nBlockAlign);
    }

    // Starts the voice over the buffer's memory from a byte position.
    HRESULT Restart(DWORD position, bool looping)
    {
        // The old play must leave the queue first, or the new one would wait behind it.
        mpVoice->Stop();
        mpVoice->FlushSourceBuffers();
        XAUDIO2_BUFFER buffer = {};
        buffer.AudioBytes = mBytes;
        buffer.pAudioData = mpMemory;
        // The whole memory is submitted and only the starting frame moves, so a loop begun in the
        // middle still wraps to byte 0: a loop length of 0 means the entire buffer.
        buffer.PlayBegin = position / mFormat.nBlockAlign;
        if (looping) {
            buffer.LoopBegin = 0;
            buffer.LoopLength = 0;
            buffer.LoopCount = XAUDIO2_LOOP_INFINITE;
        } else {
            // Marks that nothing follows, so running out of data is the expected end and not a
            // starved voice.
            buffer.Flags = XAUDIO2_END_OF_STREAM;
        }
        HRESULT hr = mpVoice->SubmitSourceBuffer(&buffer);
        if (FAILED(hr)) return DSERR_GENERIC;
        XAUDIO2_VOICE_STATE state;
        // The count goes on from earlier plays, so its value while the voice is stopped becomes
        // the zero point for the cursor.
        mpVoice->GetState(&state);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mPlaying = true;
            mLooping = looping;
            mStartByte = position;
            mStartSamples = state.SamplesPlayed;
            mLastByte = position;
            mLastSamples = state.SamplesPlayed;
            // The start position itself counts as crossed on the first pass.
            mFirstPass = true;
        }
        // Started only after the state is set: the mixer thread may call back at once, and a pass
        // that finds mPlaying false does nothing.
        hr = mpVoice->Start();
        return FAILED(hr) ? DSERR_GENERIC : DS_OK;
    }

    // Sets how loud each source channel is in each output channel. It is needed after a change of
    // pan or effect chain. Outputs past the first two stay silent.
    HRESULT ApplyMatrix()
    {
        const uint32_t in = mpVoice->GetOutputChannels();
        const uint32_t out = mpDevice->OutputChannels();
        // DirectSound's pan lowers one side only: left by a positive pan, right by a negative one.
        const float left = mPan > 0 ? Gain(-mPan) : 1.0f;
        const float right = mPan < 0 ? Gain(mPan) : 1.0f;
        float levels[2 * 8] = {};
        if (out == 0 || out > 8 || in == 0 || in > 2) return DSERR_GENERIC;
        // With one output the source channels are averaged and pan has no effect.
        if (out == 1) {
            for (uint32_t s = 0; s < in; ++s) levels[s] = 1.0f / static_cast<float>(in);
        } else if (in == 1) {
            levels[0] = left;
            levels[1] = right;
        } else {
            // The matrix has a row per output and a column per source channel, so for stereo to
            // stereo left is entry 0 and right entry 3. A pan of 600 makes left about 0.5 and
            // leaves right at 1.
            levels[0 * in + 0] = left;
            levels[1 * in + 1] = right;
        }
        return mpVoice->SetOutputMatrix(nullptr, in, out, levels);
    }

    // Mixer thread: signals the notifications the cursor crossed, and the end of a single play.
    void OnVoiceProcessingPassEnd() override
    {
        XAUDIO2_VOICE_STATE state;
        mpVoice->GetState(&state);
        std::vector<HANDLE> fire;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mPlaying) return;
            const DWORD now = CursorLocked(state.SamplesPlayed);
            const uint64_t passed = state.SamplesPlayed >= mLastSamples ? state.SamplesPlayed - mLastSamples : 0;
            // A looping buffer never leaves the queue by itself, so an empty queue means the end
            // only for a single play.
            const bool ended = !mLooping && state.BuffersQueued == 0;
            // A pass longer than the buffer crosses every position.
            const bool wholeLap = mLooping && passed * mFormat.nBlockAlign >= mBytes;
            for (const DSBPOSITIONNOTIFY& n : mNotifies) {
                const DWORD from = mLastByte;
                bool crossed;
                if (wholeLap && !mFirstPass) {
                    crossed = true;
                } else if (now >= from) {
                    // The start of the span is left out and its end counted, so neighbouring
                    // passes never fire one offset twice: 800 fires in the pass from 400 to 800,
                    // not in the one from 800 on.
                    crossed = (n.dwOffset > from || (mFirstPass && n.dwOffset == from)) && n.dwOffset <= now;
                } else {
                    // The cursor wrapped. Going from 3800 to 200 in a 4000-byte buffer crosses
                    // 3900 and 0, but not 1000.
                    crossed = n.dwOffset > from || n.dwOffset <= now || (mFirstPass && n.dwOffset == from);
                }
                // A single play's cursor stops at the last frame's first byte, 3996 of 4000 with
                // 4-byte frames, so an offset of 3998 would otherwise never fire.
                if (ended && n.dwOffset > from) crossed = true;
                if (crossed) fire.push_back(n.hEventNotify);
            }
            mFirstPass = false;
            mLastByte = now;
            mLastSamples = state.SamplesPlayed;
            if (ended) {
                mPlaying = false;
                // A play that ran to its end leaves the cursor at the start, so the next Play
                // begins from there; Stop keeps the position instead.
                mStartByte = 0;
                mStartSamples = 0;
                mLastByte = 0;
                fire.insert(fire.end(), mStopEvents.begin(), mStopEvents.end());
            }
        }
        // Signalled after the lock is released, so a thread that wakes can call the buffer without
        // waiting for this one.
        for (HANDLE event : fire) SetEvent(event);
    }
    // The check at each pass's end already notices ends and loops, so the other callbacks have
    // nothing to do.
    void OnVoiceProcessingPassStart(uint32_t) override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void*) override {}
    void OnBufferEnd(void*) override {}
    void OnLoopEnd(void*) override {}
    void OnVoiceError(void*, HRESULT) override {}

    DirectSound* mpDevice;
    DWORD mFlags;
    WAVEFORMATEX mFormat;
    uint8_t* mpMemory;
    // A multiple of nBlockAlign and never 0; the cursor arithmetic divides and wraps by it.
    DWORD mBytes;
    IXAudio2SourceVoice* mpVoice = nullptr;
    Notify mNotify;
    Reverb mReverb;
    std::atomic<uint32_t> mRefCount{1};
    int32_t mVolume = 0;
    int32_t mPan = 0;
    // 0 means the native rate.
    DWORD mFrequency = 0;
    bool mHasReverb = false;
    DWORD mPreset = 0;
    XAUDIO2FX_REVERB_I3DL2_PARAMETERS mI3DL2 = {};

    // Play state, shared with the mixer thread.
    std::mutex mMutex;
    bool mPlaying = false;
    bool mLooping = false;
    // Set by Restart until the first pass has been handled; it lets a notification exactly at the
    // starting byte fire.
    bool mFirstPass = false;
    // While playing, the byte the play began at; while stopped, the cursor itself.
    DWORD mStartByte = 0;
    uint64_t mStartSamples = 0;
    // Cursor at the end of the previous pass: the next pass checks for notifications from here.
    DWORD mLastByte = 0;
    uint64_t mLastSamples = 0;
    std::vector<DSBPOSITIONNOTIFY> mNotifies;
    std::vector<HANDLE> mStopEvents;
};

HRESULT Notify::QueryInterface(const GUID& iid, void** object)
{
    // Asks the buffer, so its other interfaces can be reached from this one.
    return mpOwner->QueryInterface(iid, object);
}
uint32_t Notify::AddRef()
{
    return mpOwner->AddRef();
}
uint32_t Notify::Release()
{
    return mpOwner->Release();
}
HRESULT Notify::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions)
{
    return mpOwner->SetNotifications(count, positions);
}

HRESULT Reverb::QueryInterface(const GUID& iid, void** object)
{
    if (!object) return E_POINTER;
    // Unlike Notify, this answers for its own interface only and does not lead back to the buffer.
    if (!(iid == IID_IDirectSoundFXI3DL2Reverb8)) {
        *object = nullptr;
        return DSERR_NOINTERFACE;
    }
    *object = this;
    AddRef();
    return DS_OK;
}
uint32_t Reverb::AddRef()
{
    return mpOwner->AddRef();
}
uint32_t Reverb::Release()
{
    return mpOwner->Release();
}
HRESULT Reverb::SetAllParameters(const DSFXI3DL2Reverb* p)
{
    if (!p) return DSERR_INVALIDPARAM;
    // Filled by position, so the order must follow the XAudio2 structure; its first member, the
    // wet/dry mix, has no counterpart in the DirectSound one.
    const XAUDIO2FX_REVERB_I3DL2_PARAMETERS i3dl2 = {100.0f,        p->lRoom,         p->lRoomHF,
                                                     p->flRoomRolloffFactor, p->flDecayTime, p->flDecayHFRatio,
                                                     p->lReflections, p->flReflectionsDelay, p->lReverb,
                                                     p->flReverbDelay, p->flDiffusion,  p->flDensity,
                                                     p->flHFReference};
    return mpOwner->ApplyI3DL2(i3dl2);
}
HRESULT Reverb::GetAllParameters(DSFXI3DL2Reverb* p)
{
    if (!p) return DSERR_INVALIDPARAM;
    const XAUDIO2FX_REVERB_I3DL2_PARAMETERS& i = mpOwner->I3DL2();
    *p = {i.Room,         i.RoomHF,  i.RoomRolloffFactor, i.DecayTime, i.DecayHFRatio, i.Reflections,
          i.ReflectionsDelay, i.Reverb, i.ReverbDelay,    i.Diffusion, i.Density,      i.HFReference};
    return DS_OK;
}
HRESULT Reverb::SetPreset(DWORD preset)
{
    return mpOwner->ApplyReverb(preset);
}
HRESULT Reverb::GetPreset(DWORD* preset)
{
    if (!preset) return DSERR_INVALIDPARAM;
    *preset = mpOwner->Preset();
    return DS_OK;
}

HRESULT DirectSound::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer)
{
    if (!buffer) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (outer) return DSERR_NOINTERFACE;
    // The structure exists in two sizes, and the caller's dwSize tells which it passed; both are
    // taken, any other is refused.
    if (!desc || (desc->dwSize != DSBUFFERDESC_SIZE32 && desc->dwSize != sizeof(DSBUFFERDESC))) {
        return DSERR_INVALIDPARAM;
    }
    if (desc->dwFlags & (DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D)) return DSERR_UNSUPPORTED;
    const WAVEFORMATEX* f = desc->lpwfxFormat;
    if (!f || desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
    // The block alignment must agree with channels and bits, because frame counts and byte
    // positions are later divided by it.
    if (f->wFormatTag != WAVE_FORMAT_PCM || (f->nChannels != 1 && f->nChannels != 2) ||
        (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) || f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8 ||
        f->nSamplesPerSec < DSBFREQUENCY_MIN || f->nSamplesPerSec > DSBFREQUENCY_MAX) {
        return DSERR_BADFORMAT;
    }
    WAVEFORMATEX format = *f;
    // The extra-size field is cleared and the byte rate worked out afresh, so the write cursor
    // does not depend on what the caller put there.
    format.cbSize = 0;
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    // Whole sample frames only.
    const DWORD bytes = desc->dwBufferBytes - desc->dwBufferBytes % format.nBlockAlign;
    // Reached when the size asked for is smaller than one frame.
    if (bytes == 0) return DSERR_INVALIDPARAM;
    uint8_t* memory = static_cast<uint8_t*>(calloc(1, bytes));
    if (!memory) return DSERR_OUTOFMEMORY;
    // Silence of 8-bit samples is the middle value.
    if (format.wBitsPerSample == 8) memset(memory, 0x80, bytes);
    // From here the buffer owns the memory; it is freed by hand only when the object itself could
    // not be made.
    DirectSoundBuffer* b = new (std::nothrow) DirectSoundBuffer(this, desc->dwFlags, format, memory, bytes);
    if (!b) {
        free(memory);
        return DSERR_OUTOFMEMORY;
    }
    if (!b->Create()) {
        // The only reference, so this deletes the object, which frees the memory and lets go of
        // the device.
        b->Release();
        return DSERR_GENERIC;
    }
    *buffer = b;
    return DS_OK;
}

}  // namespace

// Builds engine, mastering voice and device in that order, and a failure undoes what was made so
// far in reverse. On success the device owns both and the caller holds its one reference.
HRESULT DirectSoundCreate8(const GUID*, IDirectSound8** out, void* outer)
{
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DSERR_NOINTERFACE;
    IXAudio2* engine = nullptr;
    if (FAILED(XAudio2Create(&engine))) return DSERR_NODRIVER;
    IXAudio2MasteringVoice* master = nullptr;
    if (FAILED(engine->CreateMasteringVoice(&master))) {
        engine->Release();
        return DSERR_NODRIVER;
    }
    DirectSound* device = new (std::nothrow) DirectSound(engine, master);
    if (!device) {
        master->DestroyVoice();
        engine->Release();
        return DSERR_OUTOFMEMORY;
    }
    *out = device;
    return DS_OK;
}

IXAudio2* DirectSound_GetEngine(IDirectSound8* device)
{
    // The cast is unchecked, so `device` must come from DirectSoundCreate8. No reference is added:
    // the engine is good only while the device lives.
    return device ? static_cast<DirectSound*>(device)->Engine() : nullptr;
}
