// Stream channel: an Ogg Vorbis file decoded piece by piece on the mixer's thread.
#include "Sound/QZLSoundChannel.h"

#include <cstring>
#include <thread>

#include "Core/QZLMemory.h"
#include "Core/QZLPath.h"
#include "Debug/QZLLogger.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundIO.h"
#include "win/WinKernel.h"

namespace QZL {

namespace {

// Plays one Ogg Vorbis file through an XAudio2 source voice without loading it whole. play opens
// the decoder, makes or reuses a voice of the matching format and attaches the callback; from then
// on the voice's processing passes drive the decoding, handing over one filled buffer and decoding
// the next ahead. The first pass also reads the loop points from a text file beside the stream.
// While the callback is attached, decoder and buffers are shared under its lock, so reset must
// detach it before freeing the decoder.
Sound* ReadySound()
{
    Sound* sound = Sound::getInstance();
    return (sound && sound->isReady()) ? sound : nullptr;
}

bool IsAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The named-number scan: skips what is not alphanumeric, then what is not a digit, and reads
// the leading digits of the alphanumeric run that follows. False at the end of the text.
bool ScanNumber(const char*& p, const char* end, int32_t* value)
{
    while (p < end && !IsAlnum(*p)) ++p;
    while (p < end && !IsDigit(*p)) ++p;
    if (p >= end) {
        return false;
    }
    // Held in 64 bits so that one more digit cannot overflow before the clamp: 9999999999 ends as
    // 2147483647.
    int64_t v = 0;
    // Letters after the digits belong to the same run and are stepped over: "44100Hz" gives 44100
    // and leaves p behind the z.
    const char* run = p;
    while (p < end && IsAlnum(*p)) ++p;
    for (const char* q = run; q < p && IsDigit(*q); ++q) {
        v = v * 10 + (*q - '0');
        if (v > 0x7FFFFFFF) {
            v = 0x7FFFFFFF;
        }
    }
    *value = static_cast<int32_t>(v);
    return true;
}

const char* FindText(const char* begin, const char* end, const char* what)
{
    const size_t n = strlen(what);
    for (const char* p = begin; p + n <= end; ++p) {
        if (memcmp(p, what, n) == 0) {
            return p;
        }
    }
    return nullptr;
}

// The byte rate and cbSize are left out, as play derives the first from compared fields and sets
// the second to 0.
bool SameStreamFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b)
{
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.wBitsPerSample == b.wBitsPerSample && a.nBlockAlign == b.nBlockAlign;
}

}  // namespace

// ---- voice callback ----

SoundChannelStream::VoiceCB::VoiceCB() : mpOwner(nullptr), mPassRunning(0), mBufferIndex(0), mFilled(0)
{
}

SoundChannelStream::VoiceCB::~VoiceCB() = default;

void SoundChannelStream::VoiceCB::attach(SoundChannelStream* owner)
{
    Thread::ScopedLock lock(mLock);
    mpOwner.store(owner);
}

// On the first pass nothing is decoded yet, so just the bytes asked for are decoded, up to
// BUFFER_SIZE; later passes normally find the buffer decoded ahead. A pass that needs no bytes or
// finds no owner changes nothing.
void SoundChannelStream::VoiceCB::OnVoiceProcessingPassStart(uint32_t bytesRequired)
{
    // Counted before the lock is taken, so that clear, which removes the owner and then waits for
    // zero, cannot miss a pass that already holds a data pointer.
    mPassRunning.fetch_add(1);
    const uint8_t* submitData = nullptr;
    uint32_t submitBytes = 0;
    IXAudio2SourceVoice* voice = nullptr;
    {
        // decode takes this lock again on the same thread, so mLock must be one that its holder
        // can enter twice.
        Thread::ScopedLock lock(mLock);
        SoundChannelStream* owner = mpOwner.load();
        if (bytesRequired != 0 && owner) {
            // The loop points have to be known before the first decode, which passes them to the
            // decoder.
            if (owner->getState() == STATE_START) {
                owner->readLoopInfo();
            }
            if (mFilled == 0) {
                decode(bytesRequired);
            }
            // The buffer decoded ahead goes to the voice once the lock is let go; the engine is
            // never called with this lock held.
            if (mFilled > 0) {
                submitData = mBuffers[mBufferIndex];
                submitBytes = static_cast<uint32_t>(mFilled);
                mFilled = 0;
                // Stepping on keeps the decode below from writing into the buffer just taken,
                // which XAudio2 reads in place without copying. This needs BUFFER_NUM to be at
                // least 2.
                mBufferIndex = static_cast<uint8_t>((mBufferIndex + 1) % BUFFER_NUM);
            }
            decode(BUFFER_SIZE);
            int8_t start = STATE_START;
            // Moves on only from STATE_START; a state set meanwhile by another thread, such as
            // paused, is kept.
            owner->mState.compare_exchange_strong(start, static_cast<int8_t>(STATE_PLAY));
            voice = owner->mpVoice;
        }
    }
    if (submitData && voice) {
        XAUDIO2_BUFFER buffer = {};
        buffer.Flags = XAUDIO2_END_OF_STREAM;
        buffer.AudioBytes = submitBytes;
        buffer.pAudioData = submitData;
        voice->SubmitSourceBuffer(&buffer, nullptr);
    }
    mPassRunning.fetch_sub(1);
}

// Fills the current buffer only if it is empty, so data not yet handed over is not overwritten. If
// the decoder delivers nothing, mFilled stays 0 and there is nothing to submit.
void SoundChannelStream::VoiceCB::decode(uint32_t bytes)
{
    Thread::ScopedLock lock(mLock);
    SoundChannelStream* owner = mpOwner.load();
    if (!owner || mFilled > 0) {
        return;
    }
    if (bytes > BUFFER_SIZE) {
        bytes = BUFFER_SIZE;
    }
    uint32_t decoded = 0;
    const int result = OGGDEC_Read(&owner->mDecoder, mBuffers[mBufferIndex], bytes,
                                   static_cast<uint32_t>(owner->mLoopStart.load()),
                                   static_cast<uint32_t>(owner->mLoopEnd.load()), &decoded);
    mFilled = static_cast<int32_t>(decoded);
    if (result == OGGDEC_READ_LOOPED) {
        owner->mLoopCount.fetch_add(1);
    } else if (result == OGGDEC_READ_END) {
        // The channel ends once the voice has played what is queued.
        owner->mFlags.fetch_and(~static_cast<uint32_t>(FLAG_KEEP_VOICE));
    }
}

// The hand-over half of a pass on its own. It decodes nothing, so a second call with no decode in
// between returns early.
void SoundChannelStream::VoiceCB::submit()
{
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;
    IXAudio2SourceVoice* voice = nullptr;
    {
        Thread::ScopedLock lock(mLock);
        SoundChannelStream* owner = mpOwner.load();
        if (!owner || mFilled <= 0) {
            return;
        }
        data = mBuffers[mBufferIndex];
        bytes = static_cast<uint32_t>(mFilled);
        mFilled = 0;
        mBufferIndex = static_cast<uint8_t>((mBufferIndex + 1) % BUFFER_NUM);
        voice = owner->mpVoice;
    }
    if (voice) {
        XAUDIO2_BUFFER buffer = {};
        buffer.Flags = XAUDIO2_END_OF_STREAM;
        buffer.AudioBytes = bytes;
        buffer.pAudioData = data;
        voice->SubmitSourceBuffer(&buffer, nullptr);
    }
}

// Detaches the channel and waits out the running passes. Calling it from inside a pass would wait
// for itself, and calling it with mLock held would block a counted pass that needs the lock to
// finish.
void SoundChannelStream::VoiceCB::clear()
{
    {
        Thread::ScopedLock lock(mLock);
        mpOwner.store(nullptr);
        mBufferIndex = 0;
        mFilled = 0;
    }
    // A pass that took its data before the owner went may still be handing it to the voice.
    while (mPassRunning.load() != 0) {
        std::this_thread::yield();
    }
}

// ---- stream channel ----

SoundChannelStream::SoundChannelStream() : mStreamFlags(0), mpFile(nullptr), mLoopCount(0), mLoopStart(0), mLoopEnd(0)
{
    memset(&mStreamFormat, 0, sizeof(mStreamFormat));
    memset(&mDecoder, 0, sizeof(mDecoder));
}

SoundChannelStream::~SoundChannelStream()
{
    reset();
    // The voice was created with mCallback, so it has to go here, before the members are
    // destroyed.
    SoundChannelStream::destroyVoice();
}

void SoundChannelStream::reset()
{
    // The callback lets go of the channel first, so that no pass changes its state or flags
    // once they are reset.
    mCallback.clear();
    SoundChannel::reset();
    if (mpVoice) {
        mpVoice->Stop(0, XAUDIO2_COMMIT_NOW);
    }
    // STREAM_OPEN is set only once play has succeeded, so a decoder that holds no file is not
    // cleared.
    if (mStreamFlags.load() & STREAM_OPEN) {
        // Closes the file through the decoder's close callback.
        OGGDEC_Clear(&mDecoder);
    }
    mpFile = nullptr;
    mStreamFlags.store(0);
    mLoopCount.store(0);
    mLoopStart.store(0);
    mLoopEnd.store(0);
}

void SoundChannelStream::destroyVoice()
{
    SoundChannel::destroyVoice();
    // A zeroed format equals none that play builds, so the next play cannot match it.
    memset(&mStreamFormat, 0, sizeof(mStreamFormat));
}

// A bad id or a system that is not ready leaves the current stream playing. Past those checks the
// current stream is stopped first, and stays stopped even if the new one fails to open.
bool SoundChannelStream::play(int id, uint32_t flags)
{
    Sound* sound = ReadySound();
    if (!sound) {
        return false;
    }
    SoundPool* pool = sound->getSoundPool();
    SoundPool::Database* db = pool->getStreamDatabase();
    if (db->isEmpty() || id < 0 || id >= db->getNum()) {
        return false;
    }
    stop(0);

    stl::sys::string path = SoundIO::FormatPath("%s/%s.ogg", pool->getRootDir(), db->getPath(id));
    bool opened = false;
    FILE* file = SoundIO::OpenStreamFile(path.c_str());
    if (file) {
        // If the open fails, the file still belongs to play and is closed here; once it succeeds,
        // the decoder owns the file and OGGDEC_Clear closes it.
        if (OGGDEC_Open(file, &mDecoder, OGGDEC_FileCallbacks()) < 0) {
            fclose(file);
        } else if (!OGGDEC_Seekable(&mDecoder)) {
            OGGDEC_Clear(&mDecoder);
        } else {
            opened = true;
        }
    }
    WAVEFORMATEX format = {};
    if (opened) {
        const OGGDEC_INFO* info = OGGDEC_Info(&mDecoder);
        // Any channel count plays; one above what the 12-cell output matrix holds keeps the
        // voice's own matrix (the pan warns).
        if (!info || info->channels <= 0 || info->channels > UINT8_MAX || info->rate <= 0) {
            OGGDEC_Clear(&mDecoder);
            opened = false;
        } else {
            format.wFormatTag = WAVE_FORMAT_PCM;
            format.nChannels = static_cast<uint16_t>(info->channels);
            format.nSamplesPerSec = static_cast<uint32_t>(info->rate);
            format.wBitsPerSample = 16;
            // Two bytes per sample and channel: 16-bit stereo gives 4, and at 44100 Hz a byte rate
            // of 176400.
            format.nBlockAlign = static_cast<uint16_t>(info->channels * 2);
            format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
            format.cbSize = 0;
        }
    }
    if (opened) {
        if (!mpVoice || !SameStreamFormat(format, mStreamFormat)) {
            destroyVoice();
            IXAudio2SourceVoice* voice = nullptr;
            const HRESULT hr = sound->getXAudio2()->CreateSourceVoice(&voice, &format, 0, XAUDIO2_DEFAULT_FREQ_RATIO,
                                                                      &mCallback, nullptr, nullptr);
            if (FAILED(hr) || !voice) {
                OGGDEC_Clear(&mDecoder);
                opened = false;
            } else {
                mpVoice = voice;
            }
        } else {
            // The reused voice may still hold buffers of the previous stream, which would be heard
            // before the new one.
            mpVoice->FlushSourceBuffers();
        }
    }
    if (!opened) {
        Logger::Warning("SoundChannelStream::play: OGGを開けない");
        return false;
    }
    mpVoice->Stop(0, XAUDIO2_COMMIT_NOW);
    mpFile = file;
    // From here on reset closes the decoder; the failure paths above had to do it themselves.
    mStreamFlags.store(STREAM_OPEN);
    mSourceChannels = static_cast<uint8_t>(format.nChannels);
    mLoopCount.store(0);
    mFilePath = path;
    mStreamFormat = format;

    if (flags & PLAY_CENTER) {
        mFlags.fetch_or(FLAG_CENTER);
    }
    setState(STATE_START);
    mSoundId = id;
    mSoundType = static_cast<int8_t>(db->getType(id));
    setVolume(1.0f, 0);
    setPan(0.0f, 0);
    mPitch.Set(1.0f);
    mPlaySerial = sound->nextPlaySerial();
    // The callback decodes from its first pass on; everything it reads is in place now.
    mCallback.attach(this);
    mpVoice->Start(0, XAUDIO2_COMMIT_NOW);
    return true;
}

// Zero frames resets at once. A negative count silences the channel and a positive one fades it
// from its current volume, but both leave the stream open and the callback attached.
void SoundChannelStream::stop(int frames)
{
    if (!ReadySound() || !isActive()) {
        return;
    }
    if (frames == 0) {
        reset();
        return;
    }
    if (getState() == STATE_PAUSED) {
        setState(STATE_PLAY);
    }
    mFlags.fetch_and(~static_cast<uint32_t>(FLAG_PAUSE | FLAG_PAUSE_STOPPED));
    if (frames < 0) {
        mVolume.Set(0.0f);
    } else {
        fadeVolume(mVolume.GetCurrent(), 0.0f, frames);
    }
}

// Gives -1 when no stream is open. The lock is needed because a pass may be using the decoder at
// the same time.
int32_t SoundChannelStream::getLength() const
{
    if (!isActive() || !(mStreamFlags.load() & STREAM_OPEN)) {
        return -1;
    }
    SoundChannelStream* self = const_cast<SoundChannelStream*>(this);
    Thread::ScopedLock lock(self->mCallback.mLock);
    return static_cast<int32_t>(OGGDEC_TimeTotal(&self->mDecoder));
}

// Tells where the decoder stands, which is ahead of what is heard by the data decoded but not yet
// played.
int32_t SoundChannelStream::getPosition() const
{
    if (!isActive() || !(mStreamFlags.load() & STREAM_OPEN)) {
        return -1;
    }
    SoundChannelStream* self = const_cast<SoundChannelStream*>(this);
    Thread::ScopedLock lock(self->mCallback.mLock);
    return static_cast<int32_t>(OGGDEC_TimeTell(&self->mDecoder));
}

// Runs inside the first pass with the callback's lock held. For "bgm/a.ogg" it reads
// "bgm/a.ogg.sli"; without that file both loop points keep the 0 that reset gave them.
void SoundChannelStream::readLoopInfo()
{
    // Set before the first decode, since decode clears it again when the stream ends, possibly in
    // this same pass.
    mFlags.fetch_or(FLAG_KEEP_VOICE);
    stl::sys::string path = mFilePath + ".sli";
    uint32_t size = 0;
    char* text = static_cast<char*>(SoundIO::ReadWholeFile(path.c_str(), &size));
    if (!text) {
        return;
    }
    int32_t loopStart = 0, loopEnd = 0;
    if (ParseLoopInfo(text, size, &loopStart, &loopEnd)) {
        mLoopStart.store(loopStart);
        mLoopEnd.store(loopEnd);
    }
    SoundIO::FreeWholeFile(text);
}

bool SoundChannelStream::ParseLoopInfo(const char* text, uint32_t size, int32_t* loopStart, int32_t* loopEnd)
{
    *loopStart = 0;
    *loopEnd = 0;
    if (!text) {
        return false;
    }
    const char* end = text + size;
    const char* p = text;
    int32_t first = 0, second = 0;
    if (size >= 5 && memcmp(text, "#2.00", 5) == 0) {
        // Searching from "From" skips the digits of the header itself. The jump source comes
        // first, so "From=1000000; To=250000;" gives end 1000000 and start 250000.
        p = FindText(text, end, "From");
        if (!p || !ScanNumber(p, end, &first) || !ScanNumber(p, end, &second)) {
            return false;
        }
        *loopEnd = first;
        *loopStart = second;
        return true;
    }
    if (!ScanNumber(p, end, &first) || !ScanNumber(p, end, &second)) {
        return false;
    }
    *loopStart = first;
    // Without the header the second number is a length: 250000 and 750000 give an end of 1000000.
    // The sum is made in 64 bits and clamped, as two large values would overflow int32_t.
    const int64_t sum = static_cast<int64_t>(first) + second;
    *loopEnd = static_cast<int32_t>(sum > 0x7FFFFFFF ? 0x7FFFFFFF : sum);
    return true;
}

}  // namespace QZL
