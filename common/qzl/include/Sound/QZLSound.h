// The sound singleton: engine, mastering voice, one-shot and stream channels, the resident
// sound pool, the repeat filter, the 3D sound field, reverb parameter sets and category volumes.
#pragma once

#include <cstdint>

#include "Sound/QZLSoundField.h"
#include "Sound/QZLSoundPool.h"
#include "audio/XAudio2.h"

namespace QZL {

// Sound type and volume category (also the index of the volume arrays). Keep masks name
// types by bit (type - 1).
enum SOUND_TYPE {
    SOUND_TYPE_INVALID = 0,
    SOUND_TYPE_BGM = 1,
    SOUND_TYPE_SE = 2,
    SOUND_TYPE_VOICE = 3,
    SOUND_TYPE_AMBIENT = 4,
    SOUND_TYPE_MASTER = 5,
    SOUND_TYPE_MAX = 6,
};

class SoundChannel;
class SoundChannelStream;
class SoundFXParam;

class Sound {
public:
    enum { PROFILE_RING = 16 };

    static Sound* Create(int channelNum, int streamNum, int decodeNum, int volumeSteps);
    static void Destroy();
    static Sound* getInstance() { return mpInstance; }

    Sound(int channelNum, int streamNum, int decodeNum, int volumeSteps);
    virtual ~Sound();
    // Once per frame on the main thread.
    virtual void update();

    bool isReady() const { return mReady; }
    IXAudio2* getXAudio2() const { return mpXAudio2; }
    IXAudio2MasteringVoice* getMasteringVoice() const { return mpMasteringVoice; }
    SoundPool* getSoundPool() { return &mPool; }
    SoundField* getSoundField() { return &mField; }
    SoundHistory* getSoundHistory() { return &mHistory; }

    int getOutputChannels() const { return mOutputChannels; }
    uint32_t getChannelMask() const { return mChannelMask; }
    bool hasCenterSpeaker() const { return (mChannelMask & 0x4) != 0; }
    bool hasRearSpeakers() const { return (mChannelMask & 0x30) == 0x30; }

    int getChannelNum() const { return mChannelNum; }
    int getChannelStreamNum() const { return mStreamNum; }
    SoundChannel* getChannel(int index);
    SoundChannelStream* getChannelStreamByIndex(int index);

    // Plays a resident sound on a free (or taken-over) one-shot channel.
    SoundChannel* play(int id, uint32_t flags);
    // The stream channel that would play the id, or null (see the keep flag).
    SoundChannelStream* getChannelStream(int id, int keep);
    SoundChannelStream* playStream(int id, int keep, uint32_t flags);

    float getVolume(int type) const;
    void setTuneVolume(int type, float value);
    int getVolumeLevel(int type) const;
    void setVolumeLevel(int type, int level);
    float getVolumeRate(int type) const;
    void setVolumeSteps(int steps) { mLevelNum = steps + 1; }
    int getVolumeSteps() const { return mLevelNum - 1; }
    void setVolumeByType(int type, float volume, int frames);
    void stopAll(int frames, uint32_t keepMask);
    void pauseAll(int frames, uint32_t keepMask);
    void resumeAll(int frames, uint32_t keepMask);

    void createFXParam(int num);
    SoundFXParam* getFXParam(int index);
    int getFXParamNum() const { return mFXParamNum; }

    // Debug pages over the debug text overlay at screen position (x, y).
    void printChannel(float x, float y);
    void printChannelStream(float x, float y);
    void printProfile(float x, float y);

    int nextPlaySerial() { return ++mPlaySerial; }
    void setProfile(bool on) { mProfile = on ? 1 : 0; }
    const XAUDIO2_PERFORMANCE_DATA& getPerformanceData() const { return mPerformance; }
    uint32_t getAudioCycles(int index) const { return mAudioCycles[index]; }
    uint32_t getTotalCycles(int index) const { return mTotalCycles[index]; }

private:
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    SoundChannel* findFreeChannel();
    static bool isKept(int type, uint32_t keepMask);
    bool initialize(int channelNum, int streamNum, int decodeNum);

    static Sound* mpInstance;

    SoundHistory mHistory;
    SoundPool mPool;
    SoundField mField;

    bool mReady;
    int32_t mOutputChannels;
    uint32_t mChannelMask;
    int32_t mPlaySerial;
    float mTuneVolumes[SOUND_TYPE_MAX];
    int32_t mLevels[SOUND_TYPE_MAX];
    int32_t mLevelNum;
    IXAudio2* mpXAudio2;
    IXAudio2MasteringVoice* mpMasteringVoice;
    SoundChannel* mpChannels;
    int32_t mChannelNum;
    SoundChannelStream* mpStreams;
    int32_t mStreamNum;
    int32_t mTypeToStream[SOUND_TYPE_MAX];
    SoundFXParam* mpFXParams;
    int32_t mFXParamNum;
    XAUDIO2_PERFORMANCE_DATA mPerformance;
    int32_t mProfile;
    uint32_t mAudioCycles[PROFILE_RING];
    uint32_t mTotalCycles[PROFILE_RING];
};

}  // namespace QZL
