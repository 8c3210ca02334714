// Repeat filter and 3D sound field.
#include "Sound/QZLSoundField.h"

#include <cfloat>
#include <cstring>

#include "Core/QZLSystem.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"

namespace QZL {

namespace {
// Does two separate jobs: it refuses a sound id that was started a few updates ago, and it places
// a playing channel in 3D through X3DAudio. For the second, initialize sets up the handle,
// updateListener lets a callback fill the listener, and calculate combines that with one channel's
// position to set the levels and frequency ratio of its voice. Handle and listener are shared by
// all channels, so both must be current before calculate runs.
constexpr float SPEED_OF_SOUND = 343.5f;
}

// ---- repeat filter ----

SoundHistory::SoundHistory()
{
    // All zeros: id 0 counts as just played during the first updates.
    memset(mSlots, 0, sizeof(mSlots));
}

SoundHistory::~SoundHistory() = default;

// A refusal does not renew the age, so a sound asked for at every update gets through again once
// its slot expires.
bool SoundHistory::add(int id)
{
    for (const Slot& slot : mSlots) {
        if (slot.id == id) {
            return false;
        }
    }
    for (Slot& slot : mSlots) {
        if (slot.id < 0) {
            slot.id = static_cast<int16_t>(id);
            slot.age = 0;
            return true;
        }
    }
    // With no free slot the sound is let through unrecorded.
    return true;
}

void SoundHistory::update()
{
    for (Slot& slot : mSlots) {
        if (slot.id >= 0) {
            slot.age = static_cast<uint8_t>(slot.age + 1);
            // A slot recorded at age 0 lasts KEEP_FRAMES updates and is freed by the next one.
            if (slot.age > KEEP_FRAMES) {
                slot.id = -1;
            }
        }
    }
}

// ---- sound field ----

SoundField::SoundField() : mpListenerCallback(nullptr), mChannelMask(0), mOutputChannels(2)
{
    memset(&mHandle, 0, sizeof(mHandle));
    memset(&mEmitter, 0, sizeof(mEmitter));
    mEmitter.OrientFront = X3DAUDIO_VECTOR{0.0f, 0.0f, 1.0f};
    mEmitter.OrientTop = X3DAUDIO_VECTOR{0.0f, 1.0f, 0.0f};
    mEmitter.ChannelCount = 1;
    // X3DAudio wants a scaler above zero, so the smallest normal float holds the place until
    // calculate copies in the channel's own.
    mEmitter.CurveDistanceScaler = FLT_MIN;
    mEmitter.DopplerScaler = 0.0f;
    memset(&mListener, 0, sizeof(mListener));
    mListener.OrientFront = X3DAUDIO_VECTOR{0.0f, 0.0f, -1.0f};
    mListener.OrientTop = X3DAUDIO_VECTOR{0.0f, -1.0f, 0.0f};
    mListenerOffset = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    memset(mDelayTimes, 0, sizeof(mDelayTimes));
}

SoundField::~SoundField() = default;

void SoundField::initialize(uint32_t channelMask, int outputChannels)
{
    mChannelMask = channelMask;
    mOutputChannels = outputChannels;
    X3DAudioInitialize(channelMask, SPEED_OF_SOUND, &mHandle);
}

void SoundField::updateListener()
{
    if (mpListenerCallback) {
        mpListenerCallback(&mListener, &mListenerOffset);
    }
}

void SoundField::calculate(SoundChannel* channel)
{
    IXAudio2SourceVoice* voice = channel ? channel->getSourceVoice() : nullptr;
    if (!mpListenerCallback || !voice) {
        return;
    }
    const int sources = channel->getSourceChannels();
    // The channel's matrix buffer holds MATRIX_MAX levels, one for each pair of source and output
    // channels. The same test keeps the azimuth array below in bounds.
    if (sources <= 0 || sources * mOutputChannels > SoundChannel::MATRIX_MAX) {
        return;
    }
    // A multichannel emitter needs an azimuth per channel: stereo at left and right, other
    // layouts spread around; with no channel radius they all sit at the emitter.
    float azimuths[SoundChannel::MATRIX_MAX];
    if (sources == 2) {
        azimuths[0] = X3DAUDIO_PI * 1.5f;
        azimuths[1] = X3DAUDIO_PI * 0.5f;
    } else {
        for (int i = 0; i < sources; ++i) {
            azimuths[i] = X3DAUDIO_2PI * static_cast<float>(i) / static_cast<float>(sources);
        }
    }
    // Working on a copy keeps one channel's settings from carrying over to the next.
    X3DAUDIO_EMITTER emitter = mEmitter;
    const D3DXVECTOR3 position = channel->getWorldPosition();
    const D3DXVECTOR3& velocity = channel->getVelocity();
    emitter.Position = X3DAUDIO_VECTOR{position.x, position.y, position.z};
    emitter.Velocity = X3DAUDIO_VECTOR{velocity.x, velocity.y, velocity.z};
    emitter.ChannelCount = static_cast<uint32_t>(sources);
    emitter.pChannelAzimuths = sources > 1 ? azimuths : nullptr;
    emitter.CurveDistanceScaler = channel->getDistanceScaler();
    emitter.DopplerScaler = channel->getDopplerScaler();

    uint32_t flags = X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_DOPPLER;
    // X3DAudio works out delays for stereo output only.
    if (mOutputChannels == 2) {
        flags |= X3DAUDIO_CALCULATE_DELAY;
    }
    const System* system = System::getInstance();
    if (system && system->testFlags(SYSFLAG_LFE_3D) && (mChannelMask & 0x8)) {
        flags |= X3DAUDIO_CALCULATE_REDIRECT_TO_LFE;
    }
    float* matrix = channel->getOutputMatrixBuffer();
    X3DAUDIO_DSP_SETTINGS settings;
    memset(&settings, 0, sizeof(settings));
    settings.pMatrixCoefficients = matrix;
    settings.pDelayTimes = (mOutputChannels == 2) ? mDelayTimes : nullptr;
    settings.SrcChannelCount = static_cast<uint32_t>(sources);
    settings.DstChannelCount = static_cast<uint32_t>(mOutputChannels);
    // On failure the voice keeps the levels and ratio it had.
    if (!X3DAudioCalculate(&mHandle, &mListener, &emitter, flags, &settings)) {
        return;
    }
    voice->SetOutputMatrix(nullptr, static_cast<uint32_t>(sources), static_cast<uint32_t>(mOutputChannels), matrix,
                           XAUDIO2_COMMIT_NOW);
    voice->SetFrequencyRatio(SoundChannel::getFrequencyRatio(channel->getCurrentPitch()) * settings.DopplerFactor,
                             XAUDIO2_COMMIT_NOW);
    channel->setFieldResult(settings.EmitterToListenerDistance, settings.DopplerFactor);
    if (mOutputChannels == 2) {
        // The matrix is ordered by output, then source, so matrix[1 * sources] is the level of
        // source 0 in the right speaker. Levels of 0.2 left and 0.7 right show as a pan of 0.5.
        channel->setDisplayPan(matrix[1 * sources] - matrix[0]);
    } else if (mOutputChannels == 6) {
        // Front and rear are averaged on each side.
        channel->setDisplayPan((matrix[1 * sources] + matrix[5 * sources]) / 2.0f -
                               (matrix[0] + matrix[4 * sources]) / 2.0f);
    }
}

}  // namespace QZL
