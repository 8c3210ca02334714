// One-shot sound channel.
#include "Sound/QZLSoundChannel.h"

#include <cfloat>
#include <cstring>

#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundFX.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLNumFunction.h"

namespace QZL {

namespace {

// Volumes below this count as silence: update then ends the sound, or parks it if a pause was
// requested.
constexpr float SILENT = 0.0001f;
constexpr float PITCH_MIN = 0.01f;
// Equals XAUDIO2_DEFAULT_FREQ_RATIO, the highest ratio the voices are created for in play.
constexpr float PITCH_MAX = 2.0f;

// Fades and channel ages advance by this amount instead of one per call, so they follow the game's
// time scale.
float FrameStep()
{
    return GameTime::GetInstance()->GetScaledFrames();
}

Sound* ReadySound()
{
    Sound* sound = Sound::getInstance();
    return (sound && sound->isReady()) ? sound : nullptr;
}

// Voice reuse needs the very same format: a voice fed with other sample sizes plays noise.
bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b)
{
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.nAvgBytesPerSec == b.nAvgBytesPerSec && a.nBlockAlign == b.nBlockAlign &&
           a.wBitsPerSample == b.wBitsPerSample;
}

}  // namespace

SoundChannel::SoundChannel()
    : mFlags(0),
      mState(STATE_IDLE),
      mSourceChannels(0),
      mSoundType(0),
      mSoundId(-1),
      mPlaySerial(0),
      mAge(0.0f),
      mSavedVolume(1.0f),
      mPendingStopFrames(0),
      mLocalPosition(0.0f, 0.0f, 0.0f),
      mWorldPosition(0.0f, 0.0f, 0.0f),
      mVelocity(0.0f, 0.0f, 0.0f),
      mDistanceScaler(FLT_MAX),
      mDopplerScaler(1.0f),
      mDistance(0.0f),
      mDopplerFactor(1.0f),
      mDisplayPan(0.0f),
      mpDecodeData(nullptr),
      mpVoice(nullptr),
      mVoiceFlags(0)
{
    memset(mMatrix, 0, sizeof(mMatrix));
    memset(&mMtxRoot, 0, sizeof(mMtxRoot));
    mVolume.Set(1.0f);
    mPan.Set(0.0f);
    mSurroundPan.Set(0.0f);
    mPitch.Set(1.0f);
}

SoundChannel::~SoundChannel()
{
    // A derived part is already destroyed at this point, so this class's version is the one to
    // call.
    SoundChannel::destroyVoice();
}

// Returns the channel to idle but keeps mpVoice and mpDecodeData, which lets the next play reuse
// the voice when the format matches.
void SoundChannel::reset()
{
    mFlags.store(0);
    setState(STATE_IDLE);
    mSourceChannels = 0;
    mSoundType = 0;
    mSoundId = -1;
    mPlaySerial = 0;
    mAge = 0.0f;
    mSavedVolume = 1.0f;
    mPendingStopFrames = 0;
    mVolume.Set(1.0f);
    mPan.Set(0.0f);
    mSurroundPan.Set(0.0f);
    mPitch.Set(1.0f);
    MTXROOT_Clear(&mMtxRoot);
    mLocalPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    mWorldPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    mVelocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    mDistanceScaler = FLT_MAX;
    mDopplerScaler = 1.0f;
    mDistance = 0.0f;
    mDopplerFactor = 1.0f;
    mDisplayPan = 0.0f;
    memset(mMatrix, 0, sizeof(mMatrix));
    if (mpVoice) {
        // Effect tails may ring out. The queued buffer stays on the voice until play flushes it.
        mpVoice->Stop(XAUDIO2_PLAY_TAILS, XAUDIO2_COMMIT_NOW);
    }
}

void SoundChannel::destroyVoice()
{
    if (mpVoice) {
        mpVoice->DestroyVoice();
        mpVoice = nullptr;
    }
    // The data pointer also records the format the voice was made with, so it must not outlive the
    // voice.
    mpDecodeData = nullptr;
}

// Prepares a voice with its buffer queued but does not start it; the next update does, after
// applying whatever the caller has set in between. The data is looked up before reset, so an
// unknown id leaves the current sound playing.
bool SoundChannel::play(int id, uint32_t flags)
{
    Sound* sound = ReadySound();
    if (!sound || id < 0) {
        return false;
    }
    SoundPool* pool = sound->getSoundPool();
    SoundPool::DecodeData* data = pool->getDecodeData(id);
    if (!data || !data->getData()) {
        return false;
    }
    reset();

    if (mpVoice && mpDecodeData && SameFormat(mpDecodeData->getFormat(), data->getFormat())) {
        // reset has just stopped the voice, and on a stopped voice the flush removes the buffer
        // that was playing as well.
        mpVoice->FlushSourceBuffers();
    } else {
        destroyVoice();
        mVoiceFlags = 0;
        IXAudio2SourceVoice* voice = nullptr;
        const HRESULT hr = sound->getXAudio2()->CreateSourceVoice(&voice, &data->getFormat(), mVoiceFlags,
                                                                  XAUDIO2_DEFAULT_FREQ_RATIO, nullptr, nullptr,
                                                                  nullptr);
        if (FAILED(hr) || !voice) {
            return false;
        }
        mpVoice = voice;
    }

    XAUDIO2_BUFFER buffer;
    // Marks the last buffer, so the voice does not treat running dry afterwards as starvation.
    buffer.Flags = XAUDIO2_END_OF_STREAM;
    buffer.AudioBytes = data->getBufferSize();
    buffer.pAudioData = data->getData();
    buffer.PlayBegin = 0;
    buffer.PlayLength = 0;
    buffer.LoopBegin = 0;
    buffer.LoopLength = 0;
    buffer.LoopCount = (flags & (PLAY_LOOP | PLAY_LOOP_KEEPALIVE)) ? static_cast<uint32_t>(XAUDIO2_LOOP_INFINITE) : 0u;
    buffer.pContext = nullptr;
    if (flags & (PLAY_LOOP | PLAY_LOOP_KEEPALIVE)) {
        mFlags.fetch_or(FLAG_LOOP);
    }
    if (flags & PLAY_LOOP_KEEPALIVE) {
        // Both flags are set, so the first update lets the sound live and clears FLAG_KEEP_ALIVE.
        // The second one stops it unless requestStop was called in between.
        mFlags.fetch_or(FLAG_STOP_PENDING | FLAG_KEEP_ALIVE);
    }
    HRESULT hr;
    // xWMA data needs the table of decoded bytes per packet beside the buffer; other kinds are
    // submitted without it.
    if (data->getKind() == SoundPool::KIND_XWMA) {
        XAUDIO2_BUFFER_WMA wma;
        wma.pDecodedPacketCumulativeBytes = data->getPacketTable();
        wma.PacketCount = static_cast<uint32_t>(data->getPacketNum());
        hr = mpVoice->SubmitSourceBuffer(&buffer, &wma);
    } else {
        hr = mpVoice->SubmitSourceBuffer(&buffer, nullptr);
    }
    if (FAILED(hr)) {
        reset();
        return false;
    }
    // Cuts the tail that reset allowed to ring, then removes the previous sound's reverb, so a
    // reused voice starts without leftovers.
    mpVoice->Stop(0, XAUDIO2_COMMIT_NOW);
    mpVoice->SetEffectChain(nullptr);
    if (flags & PLAY_CENTER) {
        mFlags.fetch_or(FLAG_CENTER);
    }

    // The state has to change before the setters below, which return early on an inactive channel.
    // setPan also needs mSourceChannels and setPitch needs mpDecodeData, so both are filled in
    // first.
    setState(STATE_START);
    mSoundId = id;
    mSoundType = static_cast<int8_t>(pool->getMemoryDatabase()->getType(id));
    mSourceChannels = static_cast<uint8_t>(data->getFormat().nChannels);
    mpDecodeData = data;

    setVolume(1.0f, 0);
    setPan(0.0f, 0);
    setPitch(1.0f, 0);
    mPlaySerial = sound->nextPlaySerial();
    return true;
}

void SoundChannel::startVoice()
{
    if (mpVoice) {
        mpVoice->Start(0, XAUDIO2_COMMIT_NOW);
    }
    setState(STATE_PLAY);
}

// A fade ends in update, which resets the channel once the volume falls below SILENT.
void SoundChannel::stop(int frames)
{
    if (frames <= 0) {
        reset();
        return;
    }
    if (getState() == STATE_PAUSED) {
        // update skips paused channels, so without this a paused sound would never reach its end.
        setState(STATE_PLAY);
    }
    // With FLAG_PAUSE still set, update would park the silent channel instead of resetting it.
    mFlags.fetch_and(~static_cast<uint32_t>(FLAG_PAUSE | FLAG_PAUSE_STOPPED));
    fadeVolume(mVolume.GetCurrent(), 0.0f, frames);
}

// Lowers the volume only; the voice itself is stopped by update once it is silent.
void SoundChannel::pause(int frames)
{
    if (!isActive()) {
        return;
    }
    // A second pause keeps the volume of the first one, or the resume would fade to silence.
    if (!(mFlags.load() & FLAG_PAUSE)) {
        mSavedVolume = mVolume.GetCurrent();
    }
    mFlags.fetch_or(FLAG_PAUSE);
    if (frames <= 0) {
        mVolume.Set(0.0f);
    } else {
        fadeVolume(mVolume.GetCurrent(), 0.0f, frames);
    }
}

void SoundChannel::resume(int frames)
{
    if (!(mFlags.load() & FLAG_PAUSE)) {
        return;
    }
    if (mFlags.load() & FLAG_PAUSE_STOPPED) {
        // Lies above SILENT (0.0001), so the next update does not take the channel for finished
        // while the fade has barely begun.
        mVolume.SetCurrent(0.001f);
        setState(STATE_PLAY);
        if (mpVoice) {
            mpVoice->Start(0, XAUDIO2_COMMIT_NOW);
        }
    }
    mFlags.fetch_and(~static_cast<uint32_t>(FLAG_PAUSE | FLAG_PAUSE_STOPPED));
    // If the pause was still fading, this turns the fade round from its present volume without
    // restarting the voice.
    fadeVolume(mVolume.GetCurrent(), mSavedVolume, frames);
}

// Despite its name this postpones the stop: it renews FLAG_KEEP_ALIVE, which update clears each
// frame. Called every frame it keeps the sound going; once the calls cease, the sound stops over
// the frames given last.
void SoundChannel::requestStop(int frames)
{
    if (!isActive() || !mpVoice) {
        return;
    }
    mFlags.fetch_or(FLAG_STOP_PENDING | FLAG_KEEP_ALIVE);
    mPendingStopFrames = frames;
}

bool SoundChannel::isFadingOut() const
{
    // Also true while a pause fades out, since that heads for zero too.
    return mVolume.IsRunning() && mVolume.GetTo() < SILENT;
}

// ---- steering ----

void SoundChannel::setVolume(float volume, int frames)
{
    if (!isActive()) {
        return;
    }
    volume = NUM_ClampFloat(volume, 0.0f, 1.0f);
    if (frames > 0) {
        // The voice is not touched here; update moves the fade forward and applies each new value.
        fadeVolume(mVolume.GetCurrent(), volume, frames);
        return;
    }
    if (frames == 0) {
        mVolume.Set(volume);
    } else {
        // update passes -1 every frame while a fade may be running, so this path writes the
        // current value alone.
        mVolume.SetCurrent(volume);
    }
    applyVoiceVolume();
}

void SoundChannel::applyVoiceVolume()
{
    if (mpVoice) {
        mpVoice->SetVolume(getVoiceVolume(), XAUDIO2_COMMIT_NOW);
    }
}

float SoundChannel::getVoiceVolume() const
{
    const float rate = isStream() ? 0.75f : 1.0f;
    const Sound* sound = Sound::getInstance();
    const int type = mSoundType;
    if (!sound || type < SOUND_TYPE_BGM || type > SOUND_TYPE_AMBIENT) {
        return rate;
    }
    const float steps = static_cast<float>(sound->getVolumeSteps());
    // Guards the divisions below when there are no volume steps.
    if (steps <= 0.0f) {
        return 0.0f;
    }
    const float levels = (static_cast<float>(sound->getVolumeLevel(SOUND_TYPE_MASTER)) / steps) *
                         (static_cast<float>(sound->getVolumeLevel(type)) / steps);
    // With 10 steps, master level 8 and type level 5, levels is 0.4. A stream at volume 0.5 with
    // both tune volumes at 1 then plays at 0.5 * 0.4 * 0.75 = 0.15.
    return mVolume.GetCurrent() * sound->getVolume(SOUND_TYPE_MASTER) * sound->getVolume(type) * levels * rate;
}

void SoundChannel::setPan(float pan, int frames)
{
    if (!isActive()) {
        return;
    }
    // A stream's matrix is built once when it starts.
    if (isStream() && getState() != STATE_START) {
        return;
    }
    pan = NUM_ClampFloat(pan, -1.0f, 1.0f);
    if (frames > 0) {
        fadePan(mPan.GetCurrent(), pan, frames);
        return;
    }
    if (frames == 0) {
        mPan.Set(pan);
    } else {
        mPan.SetCurrent(pan);
    }
    applyOutputMatrix();
}

// Turns pan and surround pan into one gain per output, then writes that gain for every source
// channel. Returns true if XAudio2 accepted the matrix.
bool SoundChannel::applyOutputMatrix()
{
    const Sound* sound = Sound::getInstance();
    if (!sound) {
        return false;
    }
    const int outputs = sound->getOutputChannels();
    const int sources = mSourceChannels;
    // Keeps the writes below inside mMatrix.
    if (sources * outputs > MATRIX_MAX) {
        Logger::Warning("SoundChannel::setPan: 出力限界 (In:%d, Out:%d, Max:%d)\n", sources, outputs,
                        static_cast<int>(MATRIX_MAX));
        return false;
    }
    const float p = mPan.GetCurrent();
    const float s = mSurroundPan.GetCurrent();
    const bool rear = sound->hasRearSpeakers();
    float frontLeft, frontRight, centre = 0.0f, backLeft, backRight;
    if ((mFlags.load() & FLAG_CENTER) && sound->hasCenterSpeaker()) {
        // Uses the centre speaker alone and ignores both pans. Without such a speaker the sound is
        // panned like any other.
        frontLeft = frontRight = backLeft = backRight = 0.0f;
        centre = 1.0f;
    } else {
        // Left and right add up to 1: pan 0 gives 0.5 each, 0.5 gives 0.25 and 0.75, and -1 puts
        // everything on the left.
        const float g = (1.0f - p) / 2.0f;
        const float f = (1.0f + p) / 2.0f;
        frontLeft = g;
        frontRight = f;
        backLeft = g;
        backRight = f;
        // Negative values fade the front and leave the back at full gain; positive ones do the
        // reverse. At -0.5 the front is halved, at -1 it is silent. Without rear speakers the
        // value has no effect.
        if (rear && s < 0.0f) {
            frontLeft *= 1.0f + s;
            frontRight *= 1.0f + s;
        }
        if (rear && s > 0.0f) {
            backLeft *= 1.0f - s;
            backRight *= 1.0f - s;
        }
    }
    float gains[6] = {};
    switch (outputs) {
    case 3: gains[0] = frontLeft; gains[1] = frontRight; gains[2] = centre; break;
    case 4: gains[0] = frontLeft; gains[1] = frontRight; gains[2] = backLeft; gains[3] = backRight; break;
    case 6:
        gains[0] = frontLeft;
        gains[1] = frontRight;
        gains[2] = centre;
        // Nothing is sent to the low-frequency output.
        gains[3] = 0.0f;
        gains[4] = backLeft;
        gains[5] = backRight;
        break;
    default: gains[0] = frontLeft; gains[1] = frontRight; break;
    }
    memset(mMatrix, 0, sizeof(mMatrix));
    for (int k = 0; k < outputs; ++k) {
        for (int i = 0; i < sources; ++i) {
            // XAudio2 expects one row per output. With 2 sources and 4 outputs, index 2 * 2 + 1 =
            // 5 is source 1 on the back left speaker.
            mMatrix[k * sources + i] = gains[k];
        }
    }
    if (!mpVoice || sources == 0) {
        return false;
    }
    // A null destination stands for the voice's single send, here the mastering voice it uses by
    // default.
    return SUCCEEDED(mpVoice->SetOutputMatrix(nullptr, static_cast<uint32_t>(sources),
                                              static_cast<uint32_t>(outputs), mMatrix, XAUDIO2_COMMIT_NOW));
}

void SoundChannel::setSurroundPan(float value, int frames)
{
    if (!isActive()) {
        return;
    }
    value = NUM_ClampFloat(value, -1.0f, 1.0f);
    if (frames > 0) {
        fadeSurroundPan(mSurroundPan.GetCurrent(), value, frames);
    } else {
        // Stores the value without rebuilding the matrix; update does that through setPan for
        // channels without a 3D position.
        mSurroundPan.Set(value);
    }
}

void SoundChannel::setPitch(float ratio, int frames)
{
    if (!isActive() || !mpDecodeData) {
        return;
    }
    ratio = NUM_ClampFloat(ratio, PITCH_MIN, PITCH_MAX);
    if (frames > 0) {
        fadePitch(mPitch.GetCurrent(), ratio, frames);
        return;
    }
    if (frames == 0) {
        mPitch.Set(ratio);
    } else {
        mPitch.SetCurrent(ratio);
    }
    if (mpVoice) {
        mpVoice->SetFrequencyRatio(getFrequencyRatio(ratio), XAUDIO2_COMMIT_NOW);
    }
}

float SoundChannel::getFrequencyRatio(float value)
{
    return NUM_ClampFloat(value, PITCH_MIN, PITCH_MAX);
}

void SoundChannel::fadeVolume(float from, float to, int frames)
{
    // Linear over the given number of scaled frames: from 0.8 to 0 in 20 frames passes 0.4 after
    // 10.
    mVolume.Start(TransValue::END_STOP, static_cast<float>(frames), TransValue::CURVE_LINEAR, 0,
                  NUM_ClampFloat(from, 0.0f, 1.0f), NUM_ClampFloat(to, 0.0f, 1.0f), 0);
}

void SoundChannel::fadePan(float from, float to, int frames)
{
    mPan.Start(TransValue::END_STOP, static_cast<float>(frames), TransValue::CURVE_LINEAR, 0,
               NUM_ClampFloat(from, -1.0f, 1.0f), NUM_ClampFloat(to, -1.0f, 1.0f), 0);
}

void SoundChannel::fadeSurroundPan(float from, float to, int frames)
{
    mSurroundPan.Start(TransValue::END_STOP, static_cast<float>(frames), TransValue::CURVE_LINEAR, 0,
                       NUM_ClampFloat(from, -1.0f, 1.0f), NUM_ClampFloat(to, -1.0f, 1.0f), 0);
}

void SoundChannel::fadePitch(float from, float to, int frames)
{
    mPitch.Start(TransValue::END_STOP, static_cast<float>(frames), TransValue::CURVE_LINEAR, 0,
                 from < PITCH_MIN ? PITCH_MIN : from, to < PITCH_MIN ? PITCH_MIN : to, 0);
}

// ---- reverb and 3D ----

void SoundChannel::setFX(int index, float amount)
{
    const System* system = System::getInstance();
    Sound* sound = Sound::getInstance();
    if (!system || !system->testFlags(SYSFLAG_REVERB) || !sound || !isActive() || !mpVoice) {
        return;
    }
    SoundFXParam* param = sound->getFXParam(index);
    if (!param || amount < SILENT) {
        return;
    }
    SoundFX fx;
    if (!fx.getEffect()) {
        return;
    }
    HRESULT hr = mpVoice->SetEffectChain(fx.getEffectChain());
    // The voice holds its own reference once the chain is set, so ours is dropped before the
    // result is checked and both outcomes release it.
    fx.releaseEffect();
    if (FAILED(hr)) {
        Logger::Warning("SoundChannel::setFX: 0x%x", static_cast<unsigned>(hr));
        return;
    }
    // Works on a copy, so the scaling does not alter the shared preset. A WetDryMix of 40 with
    // amount 0.5 becomes 20.
    XAUDIO2FX_REVERB_PARAMETERS params = *param->getParam();
    params.WetDryMix = NUM_ClampFloat(params.WetDryMix * amount, 0.0f, 100.0f);
    hr = mpVoice->SetEffectParameters(0, &params, sizeof(params), XAUDIO2_COMMIT_NOW);
    if (FAILED(hr)) {
        Logger::Warning("SoundChannel::setFX: 0x%x", static_cast<unsigned>(hr));
    }
}

void SoundChannel::setPosition(const D3DXVECTOR3& point, const MTXROOT_T* root, float distanceScaler,
                               float dopplerScaler)
{
    if (!isActive() || !mpVoice) {
        return;
    }
    // From now on update leaves pan and pitch to the sound field's calculate.
    mFlags.fetch_or(FLAG_3D);
    // A null root keeps the one set earlier; after play there is none, and point is then a world
    // position.
    if (root) {
        MTXROOT_Copy(&mMtxRoot, root);
    }
    mLocalPosition = point;
    // Zero, negative and denormal values turn into FLT_MAX, the same value reset gives.
    mDistanceScaler = (distanceScaler < FLT_MIN) ? FLT_MAX : distanceScaler;
    mDopplerScaler = (dopplerScaler < 0.0f) ? FLT_MAX : dopplerScaler;
}

void SoundChannel::detachPosition()
{
    // The world position must be taken before the root is cleared, or the sound would jump to its
    // untransformed local point.
    mLocalPosition = getWorldPosition();
    MTXROOT_Clear(&mMtxRoot);
}

D3DXVECTOR3 SoundChannel::getWorldPosition() const
{
    D3DXMATRIX matrix;
    // With no valid root or no matrix, the local position already serves as the world position.
    if (!MTXROOT_IsValid(&mMtxRoot) || !MTXROOT_GetMatrix(&matrix, &mMtxRoot)) {
        return mLocalPosition;
    }
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &mLocalPosition, &matrix);
    return out;
}

// ---- queries of the playing sound ----

uint32_t SoundChannel::getSampleRate() const
{
    return mpDecodeData ? mpDecodeData->getFormat().nSamplesPerSec : 0;
}

int32_t SoundChannel::getLength() const
{
    if (!isActive() || !mpDecodeData) {
        return -1;
    }
    const uint32_t rate = getSampleRate();
    // Both values are divisors below, so a zero yields -1 instead of a division by zero.
    if (rate == 0 || mSourceChannels == 0) {
        return -1;
    }
    return static_cast<int32_t>(mpDecodeData->getBufferSize() / rate / mSourceChannels);
}

int32_t SoundChannel::getPosition() const
{
    if (!isActive() || !mpVoice) {
        return -1;
    }
    XAUDIO2_VOICE_STATE state;
    mpVoice->GetState(&state);
    const uint32_t rate = getSampleRate();
    if (state.SamplesPlayed == 0 || rate == 0 || mSourceChannels == 0) {
        return -1;
    }
    return static_cast<int32_t>(state.SamplesPlayed / rate / mSourceChannels);
}

// ---- per frame ----

void SoundChannel::update()
{
    Sound* sound = ReadySound();
    if (!sound || !isActive()) {
        return;
    }
    // Paused channels do not age, and a pending stop is not examined, so a sound kept alive by
    // requestStop survives the pause.
    if (getState() == STATE_PAUSED || !mpVoice) {
        return;
    }
    const bool is3D = (mFlags.load() & FLAG_3D) != 0;
    if (is3D) {
        const D3DXVECTOR3 previous = mWorldPosition;
        mWorldPosition = getWorldPosition();
        // Movement since the previous update, not divided by elapsed time.
        mVelocity = mWorldPosition - previous;
    }

    const uint32_t flags = mFlags.load();
    if ((flags & FLAG_STOP_PENDING) && !(flags & FLAG_KEEP_ALIVE)) {
        mFlags.fetch_and(~static_cast<uint32_t>(FLAG_STOP_PENDING));
        stop(mPendingStopFrames);
        // A stop over 0 frames has already reset the channel; with a fade it is still active and
        // the update goes on.
        if (!isActive()) {
            return;
        }
    }
    mFlags.fetch_and(~static_cast<uint32_t>(FLAG_KEEP_ALIVE));

    const float step = FrameStep();
    mVolume.Update(step);
    // Applies to any silence, not just fades: setting the volume to 0 ends the sound at the next
    // update, looping or not.
    if (mVolume.GetCurrent() < SILENT) {
        if (!(mFlags.load() & FLAG_PAUSE)) {
            reset();
            return;
        }
        // The rest of this update still runs, but the changed state keeps the voice from being
        // started or checked for its end below.
        setState(STATE_PAUSED);
        mFlags.fetch_or(FLAG_PAUSE_STOPPED);
        mpVoice->Stop(0, XAUDIO2_COMMIT_NOW);
    }
    // Applied every frame even without a fade, which is how changed levels and tune volumes reach
    // a playing voice.
    setVolume(mVolume.GetCurrent(), -1);

    if (!is3D) {
        if (mSurroundPan.IsRunning()) {
            mSurroundPan.Update(step);
        }
        if (mPan.IsRunning()) {
            mPan.Update(step);
        }
        // Rebuilds the matrix, which also carries the new surround pan.
        setPan(mPan.GetCurrent(), -1);
    }
    if (mPitch.IsRunning()) {
        mPitch.Update(step);
    }
    if (!is3D) {
        setPitch(mPitch.GetCurrent(), -1);
    } else {
        sound->getSoundField()->calculate(this);
    }

    // Read again because the steps above may have paused the channel. The voice starts after
    // volume, matrix and pitch are in place, so its first samples already play with them.
    const int state = getState();
    if (state == STATE_START) {
        startVoice();
    } else if (state != STATE_PAUSED && !(mFlags.load() & FLAG_KEEP_VOICE)) {
        XAUDIO2_VOICE_STATE voiceState;
        mpVoice->GetState(&voiceState);
        // An empty queue means the sound has played out. An endlessly looping buffer stays queued
        // and does not get here.
        if (voiceState.BuffersQueued == 0) {
            reset();
            return;
        }
    }
    // Counted in scaled frames; Sound::findFreeChannel compares these ages to choose which busy
    // channel to take over.
    mAge += step;
}

}  // namespace QZL
