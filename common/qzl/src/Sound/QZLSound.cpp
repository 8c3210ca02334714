// The sound singleton.
#include "Sound/QZLSound.h"

#include <cstring>
#include <new>

#include "Core/QZLMemory.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "Sound/QZLOggDec.h"
#include "Sound/QZLSoundChannel.h"
#include "Sound/QZLSoundFX.h"

namespace QZL {

namespace {

// Output channel count of a speaker mask: 2; 3 with front centre; 4 with both back speakers;
// 6 with all three. The low-frequency bit does not count.
int OutputChannelsOf(uint32_t mask)
{
    // 0x3F gives 6, 0x33 gives 4, both 0x7 and 0xF give 3, and 0x3 gives 2. Both bits of 0x30 are
    // required, so a single back speaker does not count as rear.
    const bool centre = (mask & 0x4) != 0;
    const bool rear = (mask & 0x30) == 0x30;
    if (centre && rear) return 6;
    if (rear) return 4;
    if (centre) return 3;
    return 2;
}

// The speaker layout the output matrices are built for, by output channel count: 2 front left
// and right; 4 with the back pair; 6 front left, right, centre, low frequency, back left, right.
uint32_t LayoutMaskOf(int outputChannels)
{
    switch (outputChannels) {
    case 4: return 0x33;
    case 6: return 0x3F;
    default: return 0x3;
    }
}

}  // namespace

Sound* Sound::mpInstance = nullptr;

// Returns the object even when initialize failed. Callers learn of that through the ready flag,
// without which update, play and playStream do nothing.
Sound* Sound::Create(int channelNum, int streamNum, int decodeNum, int volumeSteps)
{
    return new (Memory::AREA_TYPE_SYS) Sound(channelNum, streamNum, decodeNum, volumeSteps);
}

void Sound::Destroy()
{
    // The destructor clears mpInstance, so calling this again deletes a null pointer, which has no
    // effect.
    delete mpInstance;
}

Sound::Sound(int channelNum, int streamNum, int decodeNum, int volumeSteps)
    : mReady(false),
      mOutputChannels(0),
      mChannelMask(0),
      mPlaySerial(0),
      mLevelNum(volumeSteps + 1),
      mpXAudio2(nullptr),
      mpMasteringVoice(nullptr),
      mpChannels(nullptr),
      mChannelNum(0),
      mpStreams(nullptr),
      mStreamNum(0),
      mpFXParams(nullptr),
      mFXParamNum(0),
      mProfile(0)
{
    QZL_ASSERT(!mpInstance && "Already instance constructed.");
    // Published before initialize runs, so the instance is already reachable during setup, though
    // not yet marked ready.
    mpInstance = this;
    memset(&mPerformance, 0, sizeof(mPerformance));
    memset(mAudioCycles, 0, sizeof(mAudioCycles));
    memset(mTotalCycles, 0, sizeof(mTotalCycles));
    for (int i = 0; i < SOUND_TYPE_MAX; ++i) {
        mTuneVolumes[i] = 1.0f;
        // Types start at full level: volumeSteps is the highest of the volumeSteps + 1 levels,
        // which run from 0.
        mLevels[i] = volumeSteps;
        mTypeToStream[i] = 0;
    }
    mReady = initialize(channelNum, streamNum, decodeNum);
}

// Sets up the device, the speaker layout, the decoder library and then the channels. A failure
// returns at once and leaves what was already created in the members, where the destructor
// releases it.
bool Sound::initialize(int channelNum, int streamNum, int decodeNum)
{
    HRESULT hr = XAudio2Create(&mpXAudio2, 0, XAUDIO2_DEFAULT_PROCESSOR);
    if (FAILED(hr)) {
        mpXAudio2 = nullptr;
        Logger::Warning("XAudio2 Create 失敗 0x%x", static_cast<unsigned>(hr));
        return false;
    }
    hr = mpXAudio2->CreateMasteringVoice(&mpMasteringVoice, XAUDIO2_DEFAULT_CHANNELS, XAUDIO2_DEFAULT_SAMPLERATE, 0,
                                         0, nullptr);
    if (FAILED(hr)) {
        mpMasteringVoice = nullptr;
        Logger::Warning("XAudio2 CreateMasteringVoice 失敗 0x%x", static_cast<unsigned>(hr));
        return false;
    }

    XAUDIO2_DEVICE_DETAILS details;
    uint32_t mask = mpMasteringVoice->GetChannelMask();
    if (SUCCEEDED(mpXAudio2->GetDeviceDetails(0, &details))) {
        // The device's own mask replaces the mastering voice's when it can be read.
        mask = details.OutputFormat.dwChannelMask;
    }
    const System* system = System::getInstance();
    if (system && system->testFlags(SYSFLAG_STEREO)) {
        // Leaves just the front pair, so the layout becomes stereo whatever the device offers.
        mask &= 0x3;
    }
    // The output matrices address a fixed layout per output count, so the mastering voice gets
    // exactly that many channels. Three fronts (left, right, centre) have no layout on this
    // device layer nor in the 3D calculation, so such masks play on the front pair.
    mOutputChannels = OutputChannelsOf(mask);
    if (mOutputChannels == 3) {
        mOutputChannels = 2;
    }
    mChannelMask = LayoutMaskOf(mOutputChannels);
    // A device with mask 0x63F opens with 8 channels but counts as 6 above, so the voice is built
    // again with 6. This has to come before any source voice exists, because XAudio2 does not
    // destroy a mastering voice that others still send to.
    if (mpMasteringVoice->GetOutputChannels() != static_cast<uint32_t>(mOutputChannels)) {
        mpMasteringVoice->DestroyVoice();
        mpMasteringVoice = nullptr;
        hr = mpXAudio2->CreateMasteringVoice(&mpMasteringVoice, static_cast<uint32_t>(mOutputChannels),
                                             XAUDIO2_DEFAULT_SAMPLERATE, 0, 0, nullptr);
        if (FAILED(hr)) {
            mpMasteringVoice = nullptr;
            Logger::Warning("XAudio2 CreateMasteringVoice 失敗 0x%x", static_cast<unsigned>(hr));
            return false;
        }
    }
    mField.initialize(mChannelMask, mOutputChannels);

    if (OGGDEC_Load(nullptr) != OGGDEC_LOAD_OK) {
        Logger::Warning("WuVorbis初期化失敗");
        return false;
    }
    // Goes through the decoder's entry table, so it must follow the successful load.
    OGGDEC_SetCPUType(OGGDEC_DetectCPU());

    if (channelNum > 0) {
        mpChannels = new (Memory::AREA_TYPE_SYS) SoundChannel[channelNum];
        // The count is set after the array exists and starts at 0, so loops over the channels do
        // not touch a null array when setup stopped early.
        mChannelNum = channelNum;
    }
    if (streamNum > 0) {
        mpStreams = new (Memory::AREA_TYPE_SYS) SoundChannelStream[streamNum];
        mStreamNum = streamNum;
    }
    for (int i = 0; i < SOUND_TYPE_MAX; ++i) {
        mTypeToStream[i] = 0;
    }
    // With two or more streams, effects, voices and ambience share stream 1, and the remaining
    // types stay on stream 0. Types that share a stream replace each other.
    const int second = (streamNum > 0) ? 1 : streamNum;
    mTypeToStream[SOUND_TYPE_SE] = second;
    mTypeToStream[SOUND_TYPE_VOICE] = second;
    mTypeToStream[SOUND_TYPE_AMBIENT] = second;

    mPool.createDecodeData(decodeNum);
    return true;
}

// Channels and streams go before the mastering voice, since their source voices send to it, and
// the engine is released last. Members such as mPool are destroyed after this body, when the
// voices playing their data are gone.
Sound::~Sound()
{
    QZL_ASSERT(mpInstance && "Already instance destructed.");
    mpInstance = nullptr;
    mReady = false;
    delete[] mpFXParams;
    mpFXParams = nullptr;
    mFXParamNum = 0;
    delete[] mpChannels;
    mpChannels = nullptr;
    mChannelNum = 0;
    delete[] mpStreams;
    mpStreams = nullptr;
    mStreamNum = 0;
    if (mpMasteringVoice) {
        mpMasteringVoice->DestroyVoice();
        mpMasteringVoice = nullptr;
    }
    if (mpXAudio2) {
        mpXAudio2->Release();
        mpXAudio2 = nullptr;
    }
}

SoundChannel* Sound::getChannel(int index)
{
    return (index >= 0 && index < mChannelNum) ? &mpChannels[index] : nullptr;
}

SoundChannelStream* Sound::getChannelStreamByIndex(int index)
{
    return (index >= 0 && index < mStreamNum) ? &mpStreams[index] : nullptr;
}

// Meant to run once per frame. The sound field comes first because 3D channels call its calculate
// from their own update.
void Sound::update()
{
    if (!mReady) {
        return;
    }
    mField.updateListener();
    for (int i = 0; i < mChannelNum; ++i) {
        mpChannels[i].update();
    }
    for (int i = 0; i < mStreamNum; ++i) {
        mpStreams[i].update();
    }
    mHistory.update();
    if (mProfile) {
        // Shifts from the oldest entry down, so no value is overwritten before it was copied;
        // index 0 is then free for the newest sample.
        for (int i = PROFILE_RING - 1; i > 0; --i) {
            mAudioCycles[i] = mAudioCycles[i - 1];
            mTotalCycles[i] = mTotalCycles[i - 1];
        }
        mpXAudio2->GetPerformanceData(&mPerformance);
        mAudioCycles[0] = static_cast<uint32_t>(mPerformance.AudioCyclesSinceLastQuery);
        mTotalCycles[0] = static_cast<uint32_t>(mPerformance.TotalCyclesSinceLastQuery);
    }
}

SoundChannel* Sound::findFreeChannel()
{
    if (mChannelNum <= 0) {
        return nullptr;
    }
    for (int i = 0; i < mChannelNum; ++i) {
        if (!mpChannels[i].isActive()) {
            return &mpChannels[i];
        }
    }
    // Every channel is busy: channel 0, whatever its flags, unless a later channel that does
    // not loop is older than the one chosen so far (equal ages keep the lower index).
    SoundChannel* candidate = &mpChannels[0];
    for (int i = 1; i < mChannelNum; ++i) {
        SoundChannel* ch = &mpChannels[i];
        // With channel 0 at age 5, a looping channel 1 at age 9 and channel 2 at age 7, channel 2
        // is taken.
        if (!ch->isLooping() && ch->getAge() > candidate->getAge()) {
            candidate = ch;
        }
    }
    return candidate;
}

// Returns the channel so the caller can set volume, pan or position before the next update starts
// the voice. The pointer names a reusable slot that a later play may hand to another sound.
SoundChannel* Sound::play(int id, uint32_t flags)
{
    if (!mReady || id < 0) {
        return nullptr;
    }
    SoundChannel* ch = findFreeChannel();
    if (!ch) {
        return nullptr;
    }
    // Asked after a channel was found and before it is touched: a refused id does not cut off the
    // sound of a busy channel, and a request without a channel is not recorded.
    if (!(flags & SoundChannel::PLAY_NO_FILTER) && !mHistory.add(id)) {
        return nullptr;
    }
    return ch->play(id, flags) ? ch : nullptr;
}

// Picks the stream by the sound's type, not by which one is free, so the stream returned may still
// be playing another id.
SoundChannelStream* Sound::getChannelStream(int id, int keep)
{
    SoundPool::Database* db = mPool.getStreamDatabase();
    if (id < 0 || db->isEmpty() || id >= db->getNum()) {
        return nullptr;
    }
    int type = db->getType(id);
    if (type < 0 || type >= SOUND_TYPE_MAX) {
        type = SOUND_TYPE_INVALID;
    }
    const int slot = mTypeToStream[type];
    if (slot < 0 || slot >= mStreamNum) {
        Logger::Warning("Sound::getChannelStream: 不正なチャンネル (%d)", slot);
        return nullptr;
    }
    SoundChannelStream* stream = &mpStreams[slot];
    // With keep set, a stream already playing this id is left alone. The null result is the same
    // as for a failure, so playStream callers cannot tell the two apart.
    if (stream->isActive() && keep && stream->isPlayingId(id)) {
        return nullptr;
    }
    return stream;
}

SoundChannelStream* Sound::playStream(int id, int keep, uint32_t flags)
{
    if (!mReady || id < 0) {
        return nullptr;
    }
    SoundChannelStream* stream = getChannelStream(id, keep);
    if (!stream) {
        return nullptr;
    }
    return stream->play(id, flags) ? stream : nullptr;
}

float Sound::getVolume(int type) const
{
    return (type >= 0 && type < SOUND_TYPE_MAX) ? mTuneVolumes[type] : 0.0f;
}

// Stores the value without clamping and does not touch any voice. Channels read it in
// getVoiceVolume, which their update calls every frame unless they are paused.
void Sound::setTuneVolume(int type, float value)
{
    if (type >= 0 && type < SOUND_TYPE_MAX) {
        mTuneVolumes[type] = value;
    }
}

int Sound::getVolumeLevel(int type) const
{
    return (type >= 0 && type < SOUND_TYPE_MAX) ? mLevels[type] : 0;
}

void Sound::setVolumeLevel(int type, int level)
{
    if (type < 0 || type >= SOUND_TYPE_MAX) {
        return;
    }
    if (level > mLevelNum - 1) {
        level = mLevelNum - 1;
    }
    // The lower bound is applied last, so the result is not negative. With 10 steps, 12 becomes 10
    // and -3 becomes 0.
    if (level < 0) {
        level = 0;
    }
    mLevels[type] = level;
}

float Sound::getVolumeRate(int type) const
{
    const int steps = mLevelNum - 1;
    // Guards the division; with 10 steps, level 7 gives 0.7.
    if (steps <= 0) {
        return 0.0f;
    }
    return static_cast<float>(getVolumeLevel(type)) / static_cast<float>(steps);
}

void Sound::setVolumeByType(int type, float volume, int frames)
{
    for (int i = 0; i < mChannelNum; ++i) {
        if (mpChannels[i].isActive() && mpChannels[i].getSoundType() == type) {
            mpChannels[i].setVolume(volume, frames);
        }
    }
    for (int i = 0; i < mStreamNum; ++i) {
        if (mpStreams[i].isActive() && mpStreams[i].getSoundType() == type) {
            mpStreams[i].setVolume(volume, frames);
        }
    }
}

// A type with value n answers to bit n - 1, so value 2 is tested against 0x2. Types outside this
// range are not kept, whatever the mask holds.
bool Sound::isKept(int type, uint32_t keepMask)
{
    return type >= SOUND_TYPE_BGM && type <= SOUND_TYPE_AMBIENT && (keepMask & (1u << (type - 1))) != 0;
}

// A mask of 0 spares nothing. With frames at 0 or below the channels are reset at once, otherwise
// they fade out.
void Sound::stopAll(int frames, uint32_t keepMask)
{
    for (int i = 0; i < mChannelNum; ++i) {
        if (mpChannels[i].isActive() && !isKept(mpChannels[i].getSoundType(), keepMask)) {
            mpChannels[i].stop(frames);
        }
    }
    for (int i = 0; i < mStreamNum; ++i) {
        if (mpStreams[i].isActive() && !isKept(mpStreams[i].getSoundType(), keepMask)) {
            mpStreams[i].stop(frames);
        }
    }
}

void Sound::pauseAll(int frames, uint32_t keepMask)
{
    for (int i = 0; i < mChannelNum; ++i) {
        if (mpChannels[i].isActive() && !isKept(mpChannels[i].getSoundType(), keepMask)) {
            mpChannels[i].pause(frames);
        }
    }
    for (int i = 0; i < mStreamNum; ++i) {
        if (mpStreams[i].isActive() && !isKept(mpStreams[i].getSoundType(), keepMask)) {
            mpStreams[i].pause(frames);
        }
    }
}

// Channels that are not paused ignore the call. Types kept here stay paused, so a pause with one
// mask needs a resume that covers the same types.
void Sound::resumeAll(int frames, uint32_t keepMask)
{
    for (int i = 0; i < mChannelNum; ++i) {
        if (mpChannels[i].isActive() && !isKept(mpChannels[i].getSoundType(), keepMask)) {
            mpChannels[i].resume(frames);
        }
    }
    for (int i = 0; i < mStreamNum; ++i) {
        if (mpStreams[i].isActive() && !isKept(mpStreams[i].getSoundType(), keepMask)) {
            mpStreams[i].resume(frames);
        }
    }
}

// Replaces the whole table, so pointers obtained from getFXParam are invalid afterwards. Voices
// are not affected, because SoundChannel::setFX passes them a scaled copy.
void Sound::createFXParam(int num)
{
    delete[] mpFXParams;
    mpFXParams = nullptr;
    mFXParamNum = 0;
    if (num > 0) {
        mpFXParams = new (Memory::AREA_TYPE_SYS) SoundFXParam[num];
        mFXParamNum = num;
    }
}

SoundFXParam* Sound::getFXParam(int index)
{
    return (index >= 0 && index < mFXParamNum) ? &mpFXParams[index] : nullptr;
}

}  // namespace QZL
