// One playing sound: a source voice with its id, type, play serial, age, volume, pan,
// surround-pan and pitch ramps in frames, a 3D position and reverb; and the stream channel,
// which decodes an Ogg Vorbis file piece by piece on the mixer's thread, with loop points.
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/QZLMemory.h"
#include "Core/QZLThread.h"
#include "Graphics/QZLMtxRoot.h"
#include "Sound/QZLOggDec.h"
#include "Sound/QZLSoundPool.h"
#include "Utility/QZLTransValue.h"
#include "audio/XAudio2.h"
#include "d3dx9/D3DX9Math.h"

namespace QZL {

class SoundChannel {
public:
    enum {
        FLAG_KEEP_VOICE = 0x1,     // keep the voice while its queue is empty (stream decoding)
        FLAG_PAUSE = 0x2,          // paused (fading to zero or at zero)
        FLAG_PAUSE_STOPPED = 0x4,  // the pause stopped the voice
        FLAG_3D = 0x8,
        FLAG_LOOP = 0x10,
        FLAG_STOP_PENDING = 0x20,
        FLAG_KEEP_ALIVE = 0x40,    // the pending stop was renewed this frame
        FLAG_CENTER = 0x80,        // centre speaker only
    };
    enum {
        STATE_IDLE = 0,
        STATE_START = 1,   // the voice starts at the next update
        STATE_PLAY = 2,
        STATE_PAUSED = 3,  // paused at zero volume
    };
    enum {
        PLAY_LOOP = 0x1,
        PLAY_LOOP_KEEPALIVE = 0x2,  // loops while requestStop is renewed every frame
        PLAY_CENTER = 0x4,
        PLAY_NO_FILTER = 0x8,       // bypass the repeat filter
    };
    enum { MATRIX_MAX = 12 };

    SoundChannel();
    virtual ~SoundChannel();

    // Stops at once and returns to idle (the voice and its decode data stay for reuse).
    virtual void reset();
    virtual void destroyVoice();
    virtual bool play(int id, uint32_t flags);
    // frames <= 0 at once, else a fade to silence.
    virtual void stop(int frames);
    virtual bool isStream() const { return false; }
    virtual uint32_t getSampleRate() const;
    // Whole seconds; -1 when unknown.
    virtual int32_t getLength() const;
    virtual int32_t getPosition() const;
    virtual void startVoice();

    bool isActive() const { return getState() != STATE_IDLE; }

    // frames > 0 a ramp from the current value, 0 at once, < 0 the current value overwritten
    // with a running ramp left running.
    void setVolume(float volume, int frames);
    void setPan(float pan, int frames);
    void setSurroundPan(float value, int frames);
    void setPitch(float ratio, int frames);
    void fadeVolume(float from, float to, int frames);
    void fadePan(float from, float to, int frames);
    void fadeSurroundPan(float from, float to, int frames);
    void fadePitch(float from, float to, int frames);

    void pause(int frames);
    void resume(int frames);
    // Stops the sound at the second update from now unless requested again before.
    void requestStop(int frames);
    void setFX(int index, float amount);

    // Makes the channel a 3D sound at the point, local to the matrix reference when one is given
    // (the reference is copied; null keeps the current one). A distance scaler below the
    // smallest normal float, or a negative Doppler scaler, becomes the largest float.
    void setPosition(const D3DXVECTOR3& point, const MTXROOT_T* root, float distanceScaler, float dopplerScaler);
    void detachPosition();
    D3DXVECTOR3 getWorldPosition() const;
    void setDistanceScaler(float value) { mDistanceScaler = value; }

    void update();

    float getVoiceVolume() const;
    static float getFrequencyRatio(float value);

    int getSoundId() const { return mSoundId; }
    int getPlaySerial() const { return mPlaySerial; }
    float getAge() const { return mAge; }
    int getState() const { return mState.load(); }
    int getSoundType() const { return mSoundType; }
    int getSourceChannels() const { return mSourceChannels; }
    uint32_t getFlags() const { return mFlags.load(); }
    void setFlags(uint32_t flags) { mFlags.store(flags); }
    void setCenterOnly() { mFlags.fetch_or(FLAG_CENTER); }
    bool is3D() const { return (getFlags() & FLAG_3D) != 0; }
    bool isLooping() const { return (getFlags() & FLAG_LOOP) != 0; }
    bool isFadingOut() const;
    bool isPlayingId(int id) const { return mSoundId == id && !isFadingOut(); }
    float getCurrentVolume() const { return mVolume.GetCurrent(); }
    float getCurrentPan() const { return mPan.GetCurrent(); }
    float getCurrentSurroundPan() const { return mSurroundPan.GetCurrent(); }
    float getCurrentPitch() const { return mPitch.GetCurrent(); }
    float getEffectiveRatio() const { return mDopplerFactor * mPitch.GetCurrent(); }
    IXAudio2SourceVoice* getSourceVoice() const { return mpVoice; }
    const float* getOutputMatrix() const { return mMatrix; }
    float* getOutputMatrixBuffer() { return mMatrix; }

    // 3D results kept by the sound field.
    const D3DXVECTOR3& getVelocity() const { return mVelocity; }
    float getDistanceScaler() const { return mDistanceScaler; }
    float getDopplerScaler() const { return mDopplerScaler; }
    float getDistance() const { return mDistance; }
    float getDopplerFactor() const { return mDopplerFactor; }
    float getDisplayPan() const { return mDisplayPan; }
    void setFieldResult(float distance, float dopplerFactor) { mDistance = distance; mDopplerFactor = dopplerFactor; }
    void setDisplayPan(float pan) { mDisplayPan = pan; }

protected:
    // Builds the pan matrix and applies it; false when it cannot be applied.
    bool applyOutputMatrix();
    void applyVoiceVolume();
    // The state word changes on the mixer's thread too (streams).
    void setState(int state) { mState.store(static_cast<int8_t>(state)); }

    std::atomic<uint32_t> mFlags;
    std::atomic<int8_t> mState;
    uint8_t mSourceChannels;
    int8_t mSoundType;
    int32_t mSoundId;
    int32_t mPlaySerial;
    float mAge;
    float mSavedVolume;
    int32_t mPendingStopFrames;
    TransFloat mVolume;
    TransFloat mPan;
    TransFloat mSurroundPan;
    TransFloat mPitch;
    MTXROOT_T mMtxRoot;
    D3DXVECTOR3 mLocalPosition;
    D3DXVECTOR3 mWorldPosition;
    D3DXVECTOR3 mVelocity;
    float mDistanceScaler;
    float mDopplerScaler;
    float mDistance;
    float mDopplerFactor;
    float mDisplayPan;
    float mMatrix[MATRIX_MAX];
    SoundPool::DecodeData* mpDecodeData;
    IXAudio2SourceVoice* mpVoice;
    uint32_t mVoiceFlags;

private:
    SoundChannel(const SoundChannel&) = delete;
    SoundChannel& operator=(const SoundChannel&) = delete;
};

class SoundChannelStream : public SoundChannel {
public:
    enum { BUFFER_SIZE = 352800, BUFFER_NUM = 3 };
    enum { STREAM_OPEN = 0x1 };

    // Decodes on the mixer's thread whenever the voice asks for data.
    class VoiceCB : public IXAudio2VoiceCallback {
    public:
        VoiceCB();
        ~VoiceCB() override;

        void OnVoiceProcessingPassStart(uint32_t bytesRequired) override;
        void OnVoiceProcessingPassEnd() override {}
        void OnStreamEnd() override {}
        void OnBufferStart(void*) override {}
        void OnBufferEnd(void*) override {}
        void OnLoopEnd(void*) override {}
        void OnVoiceError(void*, HRESULT) override {}

        void decode(uint32_t bytes);
        void submit();
        // Detaches the owner and waits until no pass is running, so that the decoder and the
        // buffers are the caller's again.
        void clear();
        void attach(SoundChannelStream* owner);
        int getBufferIndex() const { return mBufferIndex; }

    private:
        friend class SoundChannelStream;
        std::atomic<SoundChannelStream*> mpOwner;
        Thread::MutexLock mLock;
        std::atomic<int> mPassRunning;
        uint8_t mBufferIndex;
        int32_t mFilled;
        uint8_t mBuffers[BUFFER_NUM][BUFFER_SIZE];
    };

    SoundChannelStream();
    ~SoundChannelStream() override;

    void reset() override;
    void destroyVoice() override;
    bool play(int id, uint32_t flags) override;
    void stop(int frames) override;
    bool isStream() const override { return true; }
    uint32_t getSampleRate() const override { return mStreamFormat.nSamplesPerSec; }
    int32_t getLength() const override;
    int32_t getPosition() const override;
    void startVoice() override {}

    // Reads the ".sli" loop points (on the mixer's thread, during the first pass).
    void readLoopInfo();
    int getLoopCount() const { return mLoopCount.load(); }
    int getLoopStart() const { return mLoopStart.load(); }
    int getLoopEnd() const { return mLoopEnd.load(); }
    int getBufferIndex() const { return mCallback.getBufferIndex(); }
    const char* getFilePath() const { return mFilePath.c_str(); }

    // Parses a loop-point text: "#2.00" texts give From= (end) then To= (start); other texts
    // give the start and the length. False when the numbers are missing (no loop).
    static bool ParseLoopInfo(const char* text, uint32_t size, int32_t* loopStart, int32_t* loopEnd);

private:
    friend class VoiceCB;

    std::atomic<uint8_t> mStreamFlags;
    VoiceCB mCallback;
    WAVEFORMATEX mStreamFormat;
    OGGDEC_STATE mDecoder;
    FILE* mpFile;
    stl::sys::string mFilePath;
    std::atomic<int32_t> mLoopCount;
    std::atomic<int32_t> mLoopStart;
    std::atomic<int32_t> mLoopEnd;
};

}  // namespace QZL
