// The DirectSound sound system: one module state, sound slots and one-shot channels.
#include "SoundDS/GLSND.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Camera/QZLCamera.h"
#include "Core/QZLMemory.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLLogger.h"
#include "IO/QZLFileManager.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Sound/QZLOggDec.h"
#include "Core/QZLThread.h"
#include "Sound/QZLSoundChannel.h"
#include "Sound/QZLSoundPool.h"
#include "Sound/QZLSoundIO.h"
#include "Utility/QZLGameTime.h"

using namespace QZL;

// Plays sound through DirectSound from one module-wide state: one-shot channels that copy a loaded
// slot into buffers of their own, and two streams that a thread refills from an Ogg file. After
// initialisation a sound is loaded into its slot and can then be played; a play only prepares the
// channel, and the next update starts it. Updates also step the ramps, apply distance and screen
// position, and free channels that have ended or faded out. A stream's thread works on its decoder
// and buffer, so it must be joined before either is released.
struct _GLSNDSLOT_T {
    uint8_t* data;
    int32_t bufferBytes;
    int32_t fileBytes;
    int32_t kind;  // 0 WAV, 1 Ogg
    WAVEFORMATEX format;
};

class StreamThread;

// One streamed channel with what its refill thread needs. The events refillAllowed and refillIdle
// stay signalled until reset: the stopping side clears the first to hold refills back, and the
// thread clears the second while it works. loopStart and loopEnd are sample positions, both 0 when
// the file has no loop.
struct _GLSNDSTREAM_T {
    _GLSND_T channel;
    uint32_t streamFlags;  // read and changed by both threads through atomic operations
    StreamThread* thread;
    HANDLE notify[3];  // cursor at the start, at the middle, buffer stopped
    HANDLE refillAllowed;
    HANDLE refillIdle;
    OGGDEC_STATE decoder;
    bool decoderOpen;
    char path[260];
    int32_t loopCount;
    int32_t endCount;
    int32_t loopStart;
    int32_t loopEnd;
};

namespace {

uint32_t StreamFlags(const _GLSNDSTREAM_T* st)
{
    return __atomic_load_n(&st->streamFlags, __ATOMIC_SEQ_CST);
}
void AddStreamFlags(_GLSNDSTREAM_T* st, uint32_t flags)
{
    // An atomic OR, so a flag set by the other thread at the same moment is not lost.
    __atomic_fetch_or(&st->streamFlags, flags, __ATOMIC_SEQ_CST);
}

}  // namespace

// Refills the stream buffer by halves as the play cursor crosses them.
class StreamThread : public Thread::WorkerThread {
public:
    // OnStart runs at once on the new thread, so the stream's buffer, decoder and events have to
    // be ready before construction.
    explicit StreamThread(_GLSNDSTREAM_T* stream) : WorkerThread("サウンドストリームスレッド"), mpStream(stream)
    {
        Start();
    }
    // Stopping here ends the thread while the overrides of this class can still be called.
    ~StreamThread() override { Stop(); }
    void OnStart() override;
    bool Step() override;
    // Decodes into one half of the buffer; false when the thread was asked to stop first.
    static bool Refill(_GLSNDSTREAM_T* st, int half, const StreamThread* thread);

private:
    _GLSNDSTREAM_T* mpStream;
};

namespace {

// Entry 0 stands for no reverb, so entry n is I3DL2 preset n - 1 of DirectSound: entry 6,
// LIVINGROOM, is preset 5.
const char* const SFX_NAMES[GLSND_SFX_NUM] = {
    "NONE",      "DEFAULT",    "GENERIC",   "PADDEDCELL", "ROOM",     "BATHROOM",   "LIVINGROOM",
    "STONEROOM", "AUDITORIUM", "CONCERTHALL", "CAVE",     "ARENA",    "HANGAR",     "CARPETEDHALLWAY",
    "HALLWAY",   "STONECORRIDOR", "ALLEY",  "FOREST",     "CITY",     "MOUNTAINS",  "QUARRY",
    "PLAIN",     "PARKINGLOT", "SEWERPIPE", "UNDERWATER", "SMALLROOM", "MEDIUMROOM", "LARGEROOM",
    "MEDIUMHALL", "LARGEHALL", "PLATE",
};

// A sound effect started lately and the updates since then; a negative index marks a free slot.
struct RepeatSlot {
    int32_t index;
    int32_t age;
};

// The name tables and the camera are borrowed pointers, while slots, channels and the device
// belong to the state. In both volume arrays entries 0 to 3 are categories and entry 4 scales them
// all. The load counters cover the slots that hold data.
struct State {
    bool initialised;
    IDirectSound8* device;
    int32_t channelNum;
    int32_t soundNum;
    _GLSNDSLOT_T* slots;
    _GLSND_T* channels;
    _GLSNDSTREAM_T streams[2];
    RepeatSlot repeat[GLSND_REPEAT_NUM];
    int32_t sfx;
    const _GLCAM_T* camera;
    char soundRootDir[GLSND_ROOT_DIR_SIZE];
    const char* const* soundNames;
    char streamRootDir[GLSND_ROOT_DIR_SIZE];
    const char* const* streamNames;
    float tuneVolume[5];
    int32_t userVolume[5];
    int32_t loadNum;
    int32_t loadBufferSize;
    int32_t loadFileSize;
    int32_t serial;
};

State S;

// Pointers are overwritten without a release, so a running system must be shut down before it is
// initialised again.
void InitState()
{
    memset(&S, 0, sizeof(S));
    strcpy(S.soundRootDir, "data/sound");
    strcpy(S.streamRootDir, "data/sound");
}

// Every setter reaches the dry buffer and, with an effect attached, the wet one.
template <typename F>
void ForBuffers(_GLSND_T* ch, F f)
{
    if (ch->buffer) f(ch->buffer);
    if ((ch->flags & GLSND_FLAG_EFFECT) && ch->effectBuffer) f(ch->effectBuffer);
}

void ReleaseBuffers(_GLSND_T* ch)
{
    if (ch->buffer) {
        ch->buffer->Stop();
        ch->buffer->Release();
        ch->buffer = nullptr;
    }
    if (ch->effectBuffer) {
        ch->effectBuffer->Stop();
        ch->effectBuffer->Release();
        ch->effectBuffer = nullptr;
    }
}

// Returns a channel to idle and drops its buffers. The stream mark survives, since it tells the
// two stream channels from the one-shots for their whole life. A running stream must go through
// StopStreamNow instead, as its thread may still be using the buffer.
void ResetChannel(_GLSND_T* ch)
{
    ch->age = 0.0f;
    ch->flags &= GLSND_FLAG_STREAM;
    ch->attenuation = 1.0f;
    NUM_InterpInitF(&ch->volume, 1.0f);
    NUM_InterpInitF(&ch->pitch, 1.0f);
    NUM_InterpInitF(&ch->pan, 0.0f);
    ch->soundIndex = -1;
    ch->category = -1;
    ch->state = GLSND_STATE_IDLE;
    ch->slot = nullptr;
    ReleaseBuffers(ch);
}

void ApplyVolume(_GLSND_T* ch)
{
    const int32_t mb = GLSND_VolumeToMillibel(ch->category, ch->volume.current, ch->attenuation);
    ForBuffers(ch, [mb](IDirectSoundBuffer* b) { b->SetVolume(mb); });
}

void ApplyPan(_GLSND_T* ch)
{
    const int32_t mb = GLSND_PanToMillibel(ch->pan.current);
    ForBuffers(ch, [mb](IDirectSoundBuffer* b) { b->SetPan(mb); });
}

void ApplyPitch(_GLSND_T* ch)
{
    // Ratios below 0.01 count as 0.01, and the result is held to DirectSound's range: 44100 Hz at
    // 0.5 gives 22050, while 8000 Hz at 0.01 gives 80 and is raised to 100.
    const float ratio = ch->pitch.current < 0.01f ? 0.01f : ch->pitch.current;
    int64_t hz = static_cast<int64_t>(ratio * static_cast<float>(ch->baseFrequency));
    if (hz < DSBFREQUENCY_MIN) hz = DSBFREQUENCY_MIN;
    if (hz > DSBFREQUENCY_MAX) hz = DSBFREQUENCY_MAX;
    ForBuffers(ch, [hz](IDirectSoundBuffer* b) { b->SetFrequency(static_cast<DWORD>(hz)); });
}

// DirectSound goes on from the point where a buffer was stopped, so this serves both a first start
// and a resume.
void PlayBuffers(_GLSND_T* ch)
{
    const DWORD flags = (ch->flags & GLSND_FLAG_LOOP) ? static_cast<DWORD>(DSBPLAY_LOOPING) : 0u;
    ForBuffers(ch, [flags](IDirectSoundBuffer* b) { b->Play(0, 0, flags); });
}

// frames > 0 ramps from the current value, 0 sets at once and stops a ramp, < 0 overwrites the
// current value only.
void SetInterp(NUM_INTERPF_T* p, float value, int frames)
{
    if (frames > 0) {
        NUM_INTERPF_T param = {};
        param.flags = NUM_INTERP_ACTIVE;
        param.from = p->current;
        param.to = value;
        param.duration = static_cast<float>(frames);
        NUM_InterpStartF(p, &param);
        p->current = param.from;
    } else if (frames == 0) {
        NUM_InterpInitF(p, value);
    } else {
        p->current = value;
    }
}

// Where a ramp is heading, or the value itself when none runs: during a fade from 0.2 to 0.8 this
// is 0.8.
float Target(const NUM_INTERPF_T* p)
{
    return (p->flags & NUM_INTERP_ACTIVE) ? p->to : p->current;
}

// Checks the address against the places where channels live. A match does not tell which sound the
// channel plays now, since channels are reused; the serial number differs with each play.
bool ValidChannel(const _GLSND_T* ch)
{
    if (!S.initialised || !ch) return false;
    return (ch >= S.channels && ch < S.channels + S.channelNum) || ch == &S.streams[0].channel ||
           ch == &S.streams[1].channel;
}

void StopStreamNow(_GLSNDSTREAM_T* st);

bool CopyRoot(char* to, const char* path)
{
    if (!path) return false;
    // The buffer keeps its terminator: 63 characters at most.
    if (strlen(path) >= GLSND_ROOT_DIR_SIZE) return false;
    strcpy(to, path);
    return true;
}

// The extension after the last "." of the file name.
int KindOf(const char* path)
{
    // Cutting at the last slash first keeps a dot in a directory name from counting, so "a.ogg/b"
    // has no kind.
    const char* name = strrchr(path, '/');
    name = name ? name + 1 : path;
    const char* dot = strrchr(name, '.');
    if (!dot) return -1;
    if (strcasecmp(dot + 1, "wav") == 0) return 0;
    if (strcasecmp(dot + 1, "ogg") == 0) return 1;
    return -1;
}

// A name table ends at its first null entry; an index at or past it has no name.
const char* NameAt(const char* const* names, int index)
{
    if (!names || index < 0) return nullptr;
    for (int i = 0; i < index; ++i) {
        if (!names[i]) return nullptr;
    }
    return names[index];
}

bool InRepeatFilter(int index)
{
    for (const RepeatSlot& r : S.repeat) {
        if (r.index == index) return true;
    }
    return false;
}

// When the slots are all taken the sound is not recorded, and a repeat of it is let through.
void RecordRepeat(int index)
{
    for (RepeatSlot& r : S.repeat) {
        if (r.index < 0) {
            r.index = index;
            r.age = 0;
            return;
        }
    }
}

// Creates a buffer and copies the slot's bytes into it, so that a channel has its own copy and
// play cursor. Returns null when creation fails; otherwise the caller owns the reference.
IDirectSoundBuffer* CreateFilled(const DSBUFFERDESC& desc, const _GLSNDSLOT_T* slot)
{
    IDirectSoundBuffer* b = nullptr;
    if (FAILED(S.device->CreateSoundBuffer(&desc, &b, nullptr)) || !b) return nullptr;
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD b1 = 0, b2 = 0;
    if (SUCCEEDED(b->Lock(0, 0, &p1, &b1, &p2, &b2, DSBLOCK_ENTIREBUFFER))) {
        memcpy(p1, slot->data, b1);
        b->Unlock(p1, b1, p2, b2);
    }
    return b;
}

// Starts the fade that ends a channel. Clearing the pause flags makes UpdateChannel take silence
// for the end rather than for a pause. A paused channel goes back to the play state because
// updates skip paused ones; being at volume 0 already, it ends at the next update.
void FadeOut(_GLSND_T* ch, int frames)
{
    if (ch->state == GLSND_STATE_PAUSED) ch->state = GLSND_STATE_PLAY;
    ch->flags &= ~(GLSND_FLAG_PAUSE | GLSND_FLAG_PAUSE_STOPPED);
    SetInterp(&ch->volume, 0.0f, frames);
}

// Pan from where a world point lands on the screen: -1 at the left edge, 1 at the right. Without
// a listener camera the pan stays as it is.
void SetScreenPan(_GLSND_T* ch, const D3DXVECTOR3& world)
{
    const QZL::System* system = QZL::System::getInstance();
    if (!S.camera || !system || system->getWidth() <= 0) return;
    D3DXVECTOR3 screen;
    GLCAM_Project(&screen, &world, S.camera);
    const float half = static_cast<float>(system->getWidth()) * 0.5f;
    // In a view 1280 wide, x = 960 gives (960 - 640) / 640 = 0.5. A projection that yields no
    // finite number counts as the centre.
    float pan = (screen.x - half) / half;
    pan = std::isfinite(pan) ? (pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan)) : 0.0f;
    SetInterp(&ch->pan, pan, 0);
    ApplyPan(ch);
}

// Advances one channel by an update: distance first, because the volume depends on it, then the
// volume and the end test, then pan and pitch, and last the start and the check that the buffer
// still runs. A branch that resets the channel returns at once, since its buffers are gone.
void UpdateChannel(_GLSND_T* ch)
{
    if (ch->state == GLSND_STATE_IDLE || ch->state == GLSND_STATE_PAUSED) return;
    D3DXVECTOR3 world(ch->localPos[0], ch->localPos[1], ch->localPos[2]);
    if (ch->flags & (GLSND_FLAG_ATTENUATE | GLSND_FLAG_SCREEN_PAN)) {
        const D3DXVECTOR3 local = world;
        D3DXMATRIX m;
        // When no matrix can be had, the local position is taken as the world position.
        if (MTXROOT_GetMatrix(&m, &ch->matrixRef)) D3DXVec3TransformCoord(&world, &local, &m);
        if (ch->flags & GLSND_FLAG_ATTENUATE) {
            float a = 1.0f;
            if (S.camera) {
                D3DXVECTOR3 eye;
                GLCAM_GetEyePos(&eye, S.camera);
                D3DXVECTOR3 d = world - eye;
                const float distance = D3DXVec3Length(&d);
                if (distance >= ch->nearDistance) {
                    const float span = ch->farDistance - ch->nearDistance;
                    // Falls in a straight line from near to far: with 1 and 30, a distance of 15.5
                    // gives 1 - 14.5 / 29 = 0.5. When far is not beyond near, the sound drops to
                    // 0.001 as soon as the near distance is reached.
                    a = span > 0.0f ? 1.0f - (distance - ch->nearDistance) / span : 0.001f;
                    a = a < 0.001f ? 0.001f : (a > 1.0f ? 1.0f : a);
                }
            }
            ch->attenuation = a;
        }
    }
    NUM_InterpStepF(&ch->volume);
    // The end test looks at the channel's own volume and leaves out attenuation, so a sound too
    // far away to hear goes on playing and can be approached again.
    if (ch->volume.current < 0.0001f) {
        if (!(ch->flags & GLSND_FLAG_PAUSE)) {
            if (ch->flags & GLSND_FLAG_STREAM) {
                StopStreamNow(ch->stream);
            } else {
                ResetChannel(ch);
            }
            return;
        }
        ch->state = GLSND_STATE_PAUSED;
        ch->flags |= GLSND_FLAG_PAUSE_STOPPED;
        // A stream's buffer runs on silently.
        if (!(ch->flags & GLSND_FLAG_STREAM)) ForBuffers(ch, [](IDirectSoundBuffer* b) { b->Stop(); });
        return;
    }
    ApplyVolume(ch);
    if (ch->flags & GLSND_FLAG_SCREEN_PAN) {
        SetScreenPan(ch, world);
    } else if (ch->pan.flags & NUM_INTERP_ACTIVE) {
        NUM_InterpStepF(&ch->pan);
        ApplyPan(ch);
    }
    if (ch->pitch.flags & NUM_INTERP_ACTIVE) {
        NUM_InterpStepF(&ch->pitch);
        ApplyPitch(ch);
    }
    // Started only after the volume and pan are in place, so the first samples are heard at the
    // right level.
    if (ch->state == GLSND_STATE_START) {
        PlayBuffers(ch);
        ch->state = GLSND_STATE_PLAY;
    }
    DWORD status = 0;
    // A buffer played without looping stops by itself at its end, and its channel is freed here.
    if (!ch->buffer || FAILED(ch->buffer->GetStatus(&status)) || !(status & DSBSTATUS_PLAYING)) {
        if (ch->flags & GLSND_FLAG_STREAM) {
            StopStreamNow(ch->stream);
        } else {
            ResetChannel(ch);
        }
        return;
    }
    // Time spent playing, by which GLSND_Play chooses a channel to take over; paused time is not
    // counted.
    ch->age += GameTime::GetInstance()->GetScaledFrames();
}

}  // namespace

// Loop points come from a text file beside the sound, such as name.ogg.sli; without one they stay
// 0. Reading them here keeps the caller from waiting for the file. refillIdle is down meanwhile,
// so a stop gives the reading up to a second to finish.
void StreamThread::OnStart()
{
    _GLSNDSTREAM_T* st = mpStream;
    ResetEvent(st->refillIdle);
    char path[280];
    snprintf(path, sizeof(path), "%s.sli", st->path);
    uint32_t size = 0;
    char* text = static_cast<char*>(SoundIO::ReadWholeFile(path, &size));
    if (text) {
        int32_t loopStart = 0, loopEnd = 0;
        if (SoundChannelStream::ParseLoopInfo(text, size, &loopStart, &loopEnd)) {
            st->loopStart = loopStart;
            st->loopEnd = loopEnd;
        }
        SoundIO::FreeWholeFile(text);
    }
    // Set whether or not loop points were found; it says that the search is over.
    AddStreamFlags(st, GLSND_STREAM_LOOP_READ);
    SetEvent(st->refillIdle);
}

// Waits for the play cursor and refills the half it has just left. The timeout of 100 ms ends the
// wait regularly, so a request to stop is noticed even when the buffer sends no events.
bool StreamThread::Step()
{
    _GLSNDSTREAM_T* st = mpStream;
    const DWORD r = WaitForMultipleObjects(3, st->notify, 0, 100);
    if (r == WAIT_TIMEOUT) return true;
    if (r == WAIT_OBJECT_0 || r == WAIT_OBJECT_0 + 1) {
        // At the start the cursor enters half 0, so half 1 is free to write; at the middle it is
        // the other way round.
        if (!Refill(st, r == WAIT_OBJECT_0 ? 1 : 0, this)) return false;
        if (StreamFlags(st) & GLSND_STREAM_END_OF_DATA) {
            st->endCount += 1;
            // The first count comes with the refill that met the end of the data, while the half
            // before it is only starting to play. The second comes as the last half starts and the
            // third when it is over, so the tail is heard before the thread ends.
            if (st->endCount >= 3) {
                AddStreamFlags(st, GLSND_STREAM_THREAD_END);
                return false;
            }
        }
        return true;
    }
    // Either the buffer stopped or the wait failed. GLSND_Update sees the flag and cleans up,
    // since a thread cannot join itself.
    AddStreamFlags(st, GLSND_STREAM_THREAD_END);
    return false;
}

// Used by the thread and, with thread null, by OpenStream to fill the first half before the thread
// exists. Without a thread it gives up after one wait of 10 ms.
bool StreamThread::Refill(_GLSNDSTREAM_T* st, int half, const StreamThread* thread)
{
    IDirectSoundBuffer* buffer = st->channel.buffer;
    if (!buffer || !st->decoderOpen) return true;
    // A stop in progress holds refills back; the thread then ends instead of waiting on.
    while (WaitForSingleObject(st->refillAllowed, 10) != WAIT_OBJECT_0) {
        if (!thread || thread->IsStopRequested()) return false;
    }
    ResetEvent(st->refillIdle);
    const OGGDEC_INFO* info = OGGDEC_Info(&st->decoder);
    // A half holds one second of 16-bit samples: 2 channels at 44100 Hz make 176400 bytes.
    const DWORD halfBytes = static_cast<DWORD>(info->channels * info->rate * 2);
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD b1 = 0, b2 = 0;
    if (SUCCEEDED(buffer->Lock(halfBytes * static_cast<DWORD>(half), halfBytes, &p1, &b1, &p2, &b2, 0))) {
        const uint32_t loopStart = static_cast<uint32_t>(st->loopStart);
        const uint32_t loopEnd = static_cast<uint32_t>(st->loopEnd);
        int r = OGGDEC_ReadDS(&st->decoder, p1, b1, loopStart, loopEnd);
        if (r != OGGDEC_READ_END && p2 && b2) {
            const int r2 = OGGDEC_ReadDS(&st->decoder, p2, b2, loopStart, loopEnd);
            // A loop met in the first region must not be forgotten when the second is merely
            // filled, so r changes only when the second reports something else.
            r = r2 == OGGDEC_READ_FILLED ? r : r2;
        } else if (r == OGGDEC_READ_END && p2 && b2) {
            memset(p2, 0, b2);
        }
        if (r == OGGDEC_READ_LOOPED) st->loopCount += 1;
        if (r == OGGDEC_READ_END) AddStreamFlags(st, GLSND_STREAM_END_OF_DATA);
        buffer->Unlock(p1, b1, p2, b2);
    }
    // Signalled after a failed lock too, or StopStreamNow would wait its full second.
    SetEvent(st->refillIdle);
    return true;
}

namespace {

void CloseNotifications(_GLSNDSTREAM_T* st)
{
    for (HANDLE& e : st->notify) {
        if (e) CloseHandle(e);
        e = nullptr;
    }
}

// Stops a stream at once: refills are held back and the thread ends and is joined before the
// events it waits on and the decoder it reads are closed.
void StopStreamNow(_GLSNDSTREAM_T* st)
{
    ResetEvent(st->refillAllowed);
    if (st->thread) {
        // A refill under way finishes first; the join below ends the thread itself.
        WaitForSingleObject(st->refillIdle, 1000);
        delete st->thread;
        st->thread = nullptr;
    }
    CloseNotifications(st);
    if (st->decoderOpen) {
        OGGDEC_Clear(&st->decoder);
        st->decoderOpen = false;
    }
    // Comes after the join, since the thread writes into the buffer released here. loopCount and
    // endCount are left alone and can still be read after the end; OpenStream zeroes them.
    ResetChannel(&st->channel);
    __atomic_store_n(&st->streamFlags, 0u, __ATOMIC_SEQ_CST);
    st->loopStart = 0;
    st->loopEnd = 0;
    // Left down, this event would hold back the first refill of the next stream.
    SetEvent(st->refillAllowed);
    SetEvent(st->refillIdle);
}

// Opens the file, builds a ring buffer of two seconds with its notifications and fills the first
// half. A false return can leave the decoder, buffer or events in place, so the caller has to call
// StopStreamNow.
bool OpenStream(_GLSNDSTREAM_T* st, const char* path)
{
    FILE* file = SoundIO::OpenStreamFile(path);
    if (!file) return false;
    if (OGGDEC_Open(file, &st->decoder, OGGDEC_FileCallbacksDS()) < 0) {
        // A failed open leaves the file to be closed here; after a successful one the decoder's
        // callbacks close it.
        fclose(file);
        return false;
    }
    st->decoderOpen = true;
    const OGGDEC_INFO* info = OGGDEC_Info(&st->decoder);
    if (!OGGDEC_Seekable(&st->decoder) || !info || info->channels < 1 || info->channels > 2 || info->rate < 100 ||
        info->rate > 200000) {
        OGGDEC_Clear(&st->decoder);
        st->decoderOpen = false;
        return false;
    }
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<uint16_t>(info->channels);
    format.nSamplesPerSec = static_cast<uint32_t>(info->rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<uint16_t>(info->channels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    DSBUFFERDESC desc = {};
    desc.dwSize = DSBUFFERDESC_SIZE32;
    desc.dwFlags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_GLOBALFOCUS |
                   DSBCAPS_LOCSOFTWARE;
    desc.dwBufferBytes = format.nAvgBytesPerSec * 2;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    IDirectSoundNotify8* notify = nullptr;
    if (FAILED(S.device->CreateSoundBuffer(&desc, &buffer, nullptr)) || !buffer) return false;
    st->channel.buffer = buffer;
    buffer->SetFormat(&format);
    for (HANDLE& e : st->notify) {
        // These events reset themselves, so one crossing wakes the thread once.
        if (!e) e = CreateEventA(nullptr, 0, 0, nullptr);
    }
    // For 44100 Hz stereo the first two lie at 0 and 176400 in a buffer of 352800 bytes, and the
    // third fires when the buffer stops. Step relies on this order when it reads the wait result.
    DSBPOSITIONNOTIFY positions[3] = {{0, st->notify[0]},
                                      {format.nAvgBytesPerSec, st->notify[1]},
                                      {DSBPN_OFFSETSTOP, st->notify[2]}};
    if (FAILED(buffer->QueryInterface(IID_IDirectSoundNotify8, reinterpret_cast<void**>(&notify))) ||
        FAILED(notify->SetNotificationPositions(3, positions))) {
        if (notify) notify->Release();
        return false;
    }
    notify->Release();
    st->loopCount = 0;
    st->endCount = 0;
    snprintf(st->path, sizeof(st->path), "%s", path);
    // Only half 0 is filled here; the thread fills half 1 when playback signals the mark at offset
    // 0.
    StreamThread::Refill(st, 0, nullptr);
    st->channel.baseFrequency = info->rate;
    return true;
}

_GLSNDSTREAM_T* StreamOf(int stream)
{
    return (S.initialised && stream >= 0 && stream < 2) ? &S.streams[stream] : nullptr;
}

}  // namespace

// Ambient sound has stream 1 and the other categories share stream 0, so starting one of those
// replaces whatever stream 0 plays. With keep, a stream already on the same index is returned
// untouched unless it is fading to silence.
_GLSND_T* GLSND_PlayStream(int category, int index, bool keep)
{
    if (!S.initialised || !S.streamNames || index < 0 || category < 0 || category > 3) return nullptr;
    _GLSNDSTREAM_T* st = &S.streams[category == GLSND_CATEGORY_AMBIENT ? 1 : 0];
    _GLSND_T* ch = &st->channel;
    if (keep && ch->state != GLSND_STATE_IDLE && ch->soundIndex == index && Target(&ch->volume) > 0.0001f) return ch;
    StopStreamNow(st);
    // The old sound has been stopped by now, even when the name turns out to be missing.
    const char* name = NameAt(S.streamNames, index);
    if (!name) return nullptr;
    char path[260];
    snprintf(path, sizeof(path), "%s/%s.ogg", S.streamRootDir, name);
    if (!OpenStream(st, path)) {
        Logger::Warning("GLSND_PlayStream: OGGを開けない");
        StopStreamNow(st);
        return nullptr;
    }
    // Comes after OpenStream, because the thread starts using the stream at once.
    st->thread = new StreamThread(st);
    ch->buffer->Stop();
    ch->buffer->SetCurrentPosition(0);
    // The short buffer must go round for as long as the stream lasts; the thread finds the end of
    // the data instead.
    ch->flags |= GLSND_FLAG_LOOP;
    ch->state = GLSND_STATE_START;
    ch->soundIndex = index;
    ch->category = category;
    NUM_InterpInitF(&ch->volume, 1.0f);
    ApplyVolume(ch);
    NUM_InterpInitF(&ch->pan, 0.0f);
    ApplyPan(ch);
    NUM_InterpInitF(&ch->pitch, 1.0f);
    ch->attenuation = 1.0f;
    ch->serial = S.serial++;
    return ch;
}

_GLSND_T* GLSND_GetStream(int stream)
{
    _GLSNDSTREAM_T* st = StreamOf(stream);
    return st ? &st->channel : nullptr;
}

void GLSND_StopStream(int stream, int frames)
{
    _GLSNDSTREAM_T* st = StreamOf(stream);
    if (!st) return;
    // An idle channel can still have a thread that has ended and waits to be cleaned up.
    if (st->channel.state == GLSND_STATE_IDLE && !(StreamFlags(st) & GLSND_STREAM_THREAD_END)) return;
    if (frames != 0) {
        FadeOut(&st->channel, frames);
    } else {
        StopStreamNow(st);
    }
}

uint32_t GLSND_GetStreamFlags(int stream)
{
    const _GLSNDSTREAM_T* st = StreamOf(stream);
    return st ? StreamFlags(st) : 0;
}

int GLSND_GetStreamLoopCount(int stream)
{
    const _GLSNDSTREAM_T* st = StreamOf(stream);
    return st ? st->loopCount : 0;
}

int GLSND_GetStreamEndCount(int stream)
{
    const _GLSNDSTREAM_T* st = StreamOf(stream);
    return st ? st->endCount : 0;
}

// Multiplies the channel, distance, category and overall factors, then converts on a scale where
// halving costs 10 dB: 0.5 gives -1000 and 0.25 gives -2000. With both user volumes at 100 and the
// other factors at 1 the product is about 0.98, which gives -28.
int32_t GLSND_VolumeToMillibel(int category, float volume, float attenuation)
{
    if (category < 0 || category > 3) return 0;
    const float v = volume * attenuation * S.tuneVolume[4] * S.tuneVolume[category] *
                    (static_cast<float>(S.userVolume[category]) / 101.0f * static_cast<float>(S.userVolume[4]) / 101.0f);
    // Cuts off before the logarithm, which has no value at 0.
    if (v < 0.002f) return DSBVOLUME_MIN;
    return static_cast<int32_t>(3322.0f * std::log10(v));
}

int32_t GLSND_PanToMillibel(float pan)
{
    if (std::fabs(pan) < 0.001f) return 0;
    if (pan < -0.998f) return DSBPAN_LEFT;
    if (pan > 0.998f) return DSBPAN_RIGHT;
    const int32_t m = static_cast<int32_t>(3322.0f * std::log10(1.0f - std::fabs(pan)));
    return pan > 0.0f ? -m : m;
}

// The state is cleared first and the initialised flag set last, so a failure on the way leaves
// GLSND_Load and GLSND_Play refusing, while GLSND_Shutdown can still free what was allocated.
void GLSND_Init(void* window, int channelNum, int soundNum)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    InitState();
    S.channelNum = channelNum > 0 ? channelNum : 0;
    S.soundNum = soundNum > 0 ? soundNum : 0;
    S.slots = static_cast<_GLSNDSLOT_T*>(
        Memory::Allocater::Malloc(sizeof(_GLSNDSLOT_T) * (S.soundNum ? S.soundNum : 1), Memory::AREA_TYPE_SYS));
    memset(S.slots, 0, sizeof(_GLSNDSLOT_T) * (S.soundNum ? S.soundNum : 1));
    S.channels = static_cast<_GLSND_T*>(
        Memory::Allocater::Malloc(sizeof(_GLSND_T) * (S.channelNum ? S.channelNum : 1), Memory::AREA_TYPE_SYS));
    // Zeroed before ResetChannel, which would take stray bytes in the buffer pointers for buffers
    // to release.
    memset(S.channels, 0, sizeof(_GLSND_T) * (S.channelNum ? S.channelNum : 1));
    for (int i = 0; i < S.channelNum; ++i) ResetChannel(&S.channels[i]);
    for (_GLSNDSTREAM_T& st : S.streams) {
        ResetChannel(&st.channel);
        st.channel.stream = &st;
        st.channel.flags = GLSND_FLAG_STREAM;
        // Both events reset by hand and start signalled: refills are allowed and none is under
        // way.
        st.refillAllowed = CreateEventA(nullptr, 1, 1, nullptr);
        st.refillIdle = CreateEventA(nullptr, 1, 1, nullptr);
    }
    // Index 0 is a real sound, and the zeros from InitState would filter it.
    for (RepeatSlot& r : S.repeat) r.index = -1;
    for (int i = 0; i < 5; ++i) {
        S.tuneVolume[i] = 1.0f;
        S.userVolume[i] = 100;
    }
    if (FAILED(DirectSoundCreate8(nullptr, &S.device, nullptr)) || !S.device) {
        S.device = nullptr;
        Logger::Warning("GLSND_Init: DirectSound初期化失敗\n");
        return;
    }
    S.device->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (OGGDEC_Load(nullptr) != OGGDEC_LOAD_OK) {
        Logger::Warning("GLSND_Init: WuVorbis初期化失敗");
        return;
    }
    OGGDEC_SetCPUType(OGGDEC_DetectCPU());
    S.initialised = true;
}

// Takes things down in order of dependence: channels and streams let go of their buffers, then the
// slots are unloaded, which still walks the channel array, and the device goes last.
void GLSND_Shutdown()
{
    if (S.channels) {
        if (S.initialised) GLSND_StopAll(0, 0);
        // Reaches the buffers even when the system is marked uninitialised and GLSND_StopAll was
        // skipped.
        for (int i = 0; i < S.channelNum; ++i) ReleaseBuffers(&S.channels[i]);
    }
    for (_GLSNDSTREAM_T& st : S.streams) {
        StopStreamNow(&st);
        if (st.refillAllowed) CloseHandle(st.refillAllowed);
        if (st.refillIdle) CloseHandle(st.refillIdle);
        st.refillAllowed = st.refillIdle = nullptr;
    }
    if (S.slots) GLSND_UnloadAll();
    if (S.slots) Memory::Allocater::Free(S.slots, Memory::AREA_TYPE_SYS);
    if (S.channels) Memory::Allocater::Free(S.channels, Memory::AREA_TYPE_SYS);
    S.slots = nullptr;
    S.channels = nullptr;
    // The decoder library stays loaded: the XAudio2 system shares it.
    if (S.device) S.device->Release();
    S.device = nullptr;
    CoUninitialize();
    S.initialised = false;
}

void GLSND_SetInitialized(bool flag)
{
    S.initialised = flag;
}

IDirectSound8* GLSND_GetDevice()
{
    return S.initialised ? S.device : nullptr;
}

void GLSND_SetOneshotRootDir(const char* path)
{
    const bool ok = CopyRoot(S.soundRootDir, path);
    QZL_ASSERT(ok && "GLSND_SetOneshotRootDir: パスが長すぎる");
}

void GLSND_SetStreamRootDir(const char* path)
{
    const bool ok = CopyRoot(S.streamRootDir, path);
    QZL_ASSERT(ok && "GLSND_SetStreamRootDir: パスが長すぎる");
}

void GLSND_SetOneshotNameTable(const char* const* names)
{
    // The pointer is kept, so the table has to outlive its use here, and it needs a null entry at
    // its end.
    S.soundNames = names;
}

void GLSND_SetStreamNameTable(const char* const* names)
{
    S.streamNames = names;
}

const char* GLSND_GetSoundName(int index)
{
    const char* name = NameAt(S.soundNames, index);
    return name ? name : "";
}

const char* GLSND_GetStreamName(int index)
{
    const char* name = NameAt(S.streamNames, index);
    return name ? name : "";
}

const char* GLSND_GetStreamRootDir()
{
    return S.streamRootDir;
}

void GLSND_SetCamera(const _GLCAM_T* camera)
{
    // Read again at each update, so it must stay valid or be set to null. Without a camera
    // distance has no effect.
    S.camera = camera;
}

int GLSND_GetSFX()
{
    return S.sfx;
}

void GLSND_SetSFX(int index)
{
    // Affects later plays only, because the reverb is set when a channel's buffers are created.
    S.sfx = index < 0 ? 0 : (index > GLSND_SFX_NUM - 1 ? GLSND_SFX_NUM - 1 : index);
}

const char* GLSND_GetSFXName(int index)
{
    return (index >= 0 && index < GLSND_SFX_NUM) ? SFX_NAMES[index] : "";
}

float GLSND_GetTuneVolume(int category)
{
    return (category >= 0 && category <= 4) ? S.tuneVolume[category] : 0.0f;
}

void GLSND_SetTuneVolume(int category, float value)
{
    if (category < 0 || category > 4) return;
    // Sounds already playing follow at the next update, which works out their volume anew.
    S.tuneVolume[category] = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

int GLSND_GetUserVolume(int category)
{
    return (category >= 0 && category <= 4) ? S.userVolume[category] : 0;
}

void GLSND_SetUserVolume(int category, int value)
{
    if (category < 0 || category > 4) return;
    // A value out of range is refused and the old one kept, where GLSND_SetTuneVolume would clamp
    // it.
    if (value < 0 || value > 100) {
        Logger::Warning("GLSND_SetUserVolume: 値が不正\n");
        return;
    }
    S.userVolume[category] = value;
}

// Decodes one sound into its slot; a sound already loaded returns true at once. The bytes come
// from the file manager or from a copy read here, and only that copy, tracked by owned, is freed.
bool GLSND_Load(int index)
{
    if (!S.initialised || !S.soundNames || index < 0 || index >= S.soundNum) return false;
    _GLSNDSLOT_T* slot = &S.slots[index];
    if (slot->data) return true;
    const char* name = NameAt(S.soundNames, index);
    if (!name) return false;
    // The file manager's copy when it holds the file, else the file on disk; Ogg before WAV.
    stl::sys::string path = SoundIO::FormatPath("%s/%s.ogg", S.soundRootDir, name);
    uint32_t handle = IO::FileManager::GetHandle(Path(path.c_str()));
    // The WAV name is tried when the Ogg is neither held by the file manager nor on disk. A broken
    // Ogg does not fall back to it.
    if (handle == IO::FileManager::INVALID_HANDLE && SoundIO::GetFileSize(path.c_str()) == 0) {
        path = SoundIO::FormatPath("%s/%s.wav", S.soundRootDir, name);
        handle = IO::FileManager::GetHandle(Path(path.c_str()));
    }
    const int kind = KindOf(path.c_str());
    uint32_t size = 0;
    uint8_t* owned = nullptr;
    const uint8_t* bytes = nullptr;
    if (handle != IO::FileManager::INVALID_HANDLE) {
        bytes = IO::FileManager::GetAdress(handle);
        size = IO::FileManager::GetSize(handle);
    } else {
        owned = static_cast<uint8_t*>(SoundIO::ReadWholeFile(path.c_str(), &size));
        bytes = owned;
    }
    if (!bytes || kind < 0) {
        SoundIO::FreeWholeFile(owned);
        return false;
    }
    SoundPool::DecodeData decoded;
    const bool ok = kind == 0 ? decoded.decodeWav(path.c_str(), bytes, size, SoundPool::KIND_WAVE)
                              : decoded.decodeOgg(path.c_str(), bytes, size);
    SoundIO::FreeWholeFile(owned);
    if (!ok || decoded.getBufferSize() == 0) {
        Logger::Warning("GLSND_Load: 不正なファイル (%s)", path.c_str());
        return false;
    }
    // Format and size are taken before detachData, which clears them. After it the slot owns the
    // bytes until GLSND_Unload.
    slot->format = decoded.getFormat();
    slot->bufferBytes = static_cast<int32_t>(decoded.getBufferSize());
    slot->fileBytes = static_cast<int32_t>(size);
    slot->kind = kind;
    slot->data = decoded.detachData();
    S.loadNum += 1;
    S.loadBufferSize += slot->bufferBytes;
    S.loadFileSize += slot->fileBytes;
    return true;
}

void GLSND_Unload(int index)
{
    if (!S.slots || index < 0 || index >= S.soundNum) return;
    _GLSNDSLOT_T* slot = &S.slots[index];
    if (!slot->data) return;
    // Channels still playing the slot's data let it go first.
    for (int i = 0; i < S.channelNum; ++i) {
        if (S.channels[i].slot == slot) ResetChannel(&S.channels[i]);
    }
    Memory::Allocater::Free(slot->data, Memory::AREA_TYPE_SYS);
    S.loadNum -= 1;
    S.loadBufferSize -= slot->bufferBytes;
    S.loadFileSize -= slot->fileBytes;
    memset(slot, 0, sizeof(*slot));
}

void GLSND_UnloadAll()
{
    for (int i = 0; i < S.soundNum; ++i) GLSND_Unload(i);
}

int GLSND_GetLoadNum()
{
    return S.loadNum;
}

int GLSND_GetLoadBufferSize()
{
    return S.loadBufferSize;
}

int GLSND_GetLoadFileSize()
{
    return S.loadFileSize;
}

// Sets up a channel with the sound in its own buffer, for the next GLSND_Update to start. Returns
// null when the sound is not loaded, when the same sound effect was started moments ago, or when a
// buffer cannot be made. A later play may take over the returned channel.
_GLSND_T* GLSND_Play(int category, int index, bool loop, bool reverb)
{
    if (!S.initialised || index < 0 || index >= S.soundNum || category < 0 || category > 3) return nullptr;
    _GLSNDSLOT_T* slot = &S.slots[index];
    if (!slot->data || S.channelNum == 0) return nullptr;
    if (category == GLSND_CATEGORY_SE) {
        if (InRepeatFilter(index)) return nullptr;
        RecordRepeat(index);
    }
    _GLSND_T* ch = nullptr;
    for (int i = 0; i < S.channelNum && !ch; ++i) {
        if (S.channels[i].state == GLSND_STATE_IDLE) ch = &S.channels[i];
    }
    if (!ch) {
        ch = &S.channels[0];
        // With no idle channel, the one that has played longest is taken, and the lowest index
        // wins a tie.
        for (int i = 1; i < S.channelNum; ++i) {
            if (S.channels[i].age > ch->age) ch = &S.channels[i];
        }
    }
    ResetChannel(ch);
    const bool withReverb = reverb && S.sfx != 0;
    DSBUFFERDESC desc = {};
    desc.dwSize = DSBUFFERDESC_SIZE32;
    desc.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY |
                   (withReverb ? static_cast<DWORD>(DSBCAPS_CTRLFX) : 0u);
    desc.dwBufferBytes = static_cast<DWORD>(slot->bufferBytes);
    desc.lpwfxFormat = &slot->format;
    ch->buffer = CreateFilled(desc, slot);
    if (!ch->buffer) return nullptr;
    if (withReverb) {
        IDirectSoundBuffer* wet = CreateFilled(desc, slot);
        IDirectSoundBuffer8* wet8 = nullptr;
        if (wet) {
            // SetFX belongs to the version 8 interface. A successful query adds its own reference,
            // so the first one is dropped either way.
            wet->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&wet8));
            wet->Release();
        }
        if (!wet8) {
            Logger::Warning("GLSND_Play: WARNING セカンダリバッファ生成失敗");
            ResetChannel(ch);
            return nullptr;
        }
        ch->effectBuffer = wet8;
        // DirectSound accepts effects only on a stopped buffer.
        wet8->Stop();
        wet8->SetCurrentPosition(0);
        DSEFFECTDESC effect = {sizeof(DSEFFECTDESC), 0, GUID_DSFX_STANDARD_I3DL2REVERB, 0, 0};
        DWORD result = 0;
        IDirectSoundFXI3DL2Reverb8* fx = nullptr;
        if (SUCCEEDED(wet8->SetFX(1, &effect, &result)) &&
            SUCCEEDED(wet8->GetObjectInPath(GUID_DSFX_STANDARD_I3DL2REVERB, 0, IID_IDirectSoundFXI3DL2Reverb8,
                                            reinterpret_cast<void**>(&fx)))) {
            // Effect 1 is preset 0, as 0 means no reverb. When the effect cannot be set up, the
            // second buffer still plays without it.
            fx->SetPreset(static_cast<DWORD>(S.sfx - 1));
            fx->Release();
        }
        // The wet buffer starts and is steered with the dry one.
        ch->flags |= GLSND_FLAG_EFFECT;
    }
    ch->buffer->Stop();
    ch->buffer->SetCurrentPosition(0);
    if (loop) ch->flags |= GLSND_FLAG_LOOP;
    ch->state = GLSND_STATE_START;
    ch->soundIndex = index;
    ch->category = category;
    ch->baseFrequency = static_cast<int32_t>(slot->format.nSamplesPerSec);
    // GLSND_GetLength and GLSND_GetPosition read the format through this, and GLSND_Unload finds
    // by it the channels to reset.
    ch->slot = slot;
    NUM_InterpInitF(&ch->volume, 1.0f);
    ApplyVolume(ch);
    NUM_InterpInitF(&ch->pan, 0.0f);
    ApplyPan(ch);
    ch->attenuation = 1.0f;
    ch->nearDistance = 1.0f;
    ch->farDistance = 30.0f;
    NUM_InterpInitF(&ch->pitch, 1.0f);
    MTXROOT_Clear(&ch->matrixRef);
    ch->localPos[0] = ch->localPos[1] = ch->localPos[2] = 0.0f;
    ch->serial = S.serial++;
    return ch;
}

_GLSND_T* GLSND_GetChannel(int index)
{
    if (!S.initialised || index < 0 || index >= S.channelNum) return nullptr;
    return &S.channels[index];
}

int GLSND_GetState(const _GLSND_T* channel)
{
    return ValidChannel(channel) ? channel->state : GLSND_STATE_IDLE;
}

// A value set with frames of 0 is applied at once, while a ramp starts moving at the next update.
// A volume under 0.0001 frees the channel at that update unless it is being paused.
void GLSND_SetVolume(_GLSND_T* channel, float volume, int frames)
{
    if (!ValidChannel(channel)) return;
    SetInterp(&channel->volume, volume, frames);
    if (channel->state != GLSND_STATE_IDLE) ApplyVolume(channel);
}

void GLSND_SetVolumeByType(int category, float volume, int frames)
{
    if (!S.initialised) return;
    for (_GLSNDSTREAM_T& st : S.streams) {
        if (st.channel.category == category) GLSND_SetVolume(&st.channel, volume, frames);
    }
    for (int i = 0; i < S.channelNum; ++i) {
        if (S.channels[i].category == category) GLSND_SetVolume(&S.channels[i], volume, frames);
    }
}

void GLSND_SetPan(_GLSND_T* channel, float pan, int frames)
{
    if (!ValidChannel(channel)) return;
    SetInterp(&channel->pan, pan, frames);
    if (channel->state != GLSND_STATE_IDLE) ApplyPan(channel);
}

void GLSND_SetPitch(_GLSND_T* channel, float ratio, int frames)
{
    if (!ValidChannel(channel)) return;
    SetInterp(&channel->pitch, ratio, frames);
    if (channel->state != GLSND_STATE_IDLE) ApplyPitch(channel);
}

// Stores where the sound is; UpdateChannel does the work. The reference is copied, and both flags
// are replaced, so passing false switches off what an earlier call turned on. With neither flag
// the position has no effect.
void GLSND_SetPosition(_GLSND_T* channel, const MTXROOT_T* ref, const D3DXVECTOR3* local, bool attenuate,
                       bool screenPan)
{
    if (!ValidChannel(channel)) return;
    if (ref) {
        channel->matrixRef = *ref;
    } else {
        MTXROOT_Clear(&channel->matrixRef);
    }
    channel->localPos[0] = local ? local->x : 0.0f;
    channel->localPos[1] = local ? local->y : 0.0f;
    channel->localPos[2] = local ? local->z : 0.0f;
    channel->flags &= ~(GLSND_FLAG_ATTENUATE | GLSND_FLAG_SCREEN_PAN);
    if (attenuate) channel->flags |= GLSND_FLAG_ATTENUATE;
    if (screenPan) channel->flags |= GLSND_FLAG_SCREEN_PAN;
}

// Pans once now. With follow the position is kept and the pan is worked out again at each update;
// attenuation without follow keeps the position for distance alone and turns screen pan off.
void GLSND_SetPanFromPosition(_GLSND_T* channel, const D3DXVECTOR3* world, bool follow, bool attenuate)
{
    if (!ValidChannel(channel) || !world) return;
    SetScreenPan(channel, *world);
    if (follow) {
        GLSND_SetPosition(channel, nullptr, world, attenuate, true);
    } else if (attenuate) {
        GLSND_SetPosition(channel, nullptr, world, true, false);
    }
}

void GLSND_SetDistance(_GLSND_T* channel, float nearDistance, float farDistance)
{
    if (!ValidChannel(channel)) return;
    channel->nearDistance = nearDistance;
    channel->farDistance = farDistance;
}

// Streams have their own stop, as a plain reset would pull the buffer away from the running
// thread.
void GLSND_Stop(_GLSND_T* channel, int frames)
{
    if (!ValidChannel(channel)) return;
    if (channel->flags & GLSND_FLAG_STREAM) {
        GLSND_StopStream(channel->stream == &S.streams[0] ? 0 : 1, frames);
        return;
    }
    if (frames <= 0) {
        ResetChannel(channel);
    } else {
        FadeOut(channel, frames);
    }
}

void GLSND_StopAll(uint32_t keepMask, int frames)
{
    if (!S.initialised) return;
    for (int i = 0; i < S.channelNum; ++i) {
        _GLSND_T* ch = &S.channels[i];
        // The category is the bit number, so a mask of 2 keeps category 1. An idle channel has
        // category -1, and the range test keeps that out of the shift.
        const bool kept = ch->category >= 0 && ch->category <= 3 && (keepMask & (1u << ch->category));
        if (!kept) GLSND_Stop(ch, frames);
    }
    for (int i = 0; i < 2; ++i) {
        const int category = S.streams[i].channel.category;
        const bool kept = category >= 0 && category <= 3 && (keepMask & (1u << category));
        if (!kept) GLSND_StopStream(i, frames);
    }
}

void GLSND_Pause(_GLSND_T* channel, int frames)
{
    if (!ValidChannel(channel) || channel->state == GLSND_STATE_IDLE) return;
    // Saves the target and not the current value, so a pause in the middle of a fade-in still
    // resumes to the full level.
    channel->savedVolume = Target(&channel->volume);
    channel->flags |= GLSND_FLAG_PAUSE;
    // The pause itself takes place in UpdateChannel once the volume reaches 0, even with frames of
    // 0.
    SetInterp(&channel->volume, 0.0f, frames);
}

void GLSND_PauseAll(uint32_t keepMask, int frames)
{
    if (!S.initialised) return;
    for (int i = 0; i < S.channelNum; ++i) {
        _GLSND_T* ch = &S.channels[i];
        const bool kept = ch->category >= 0 && ch->category <= 3 && (keepMask & (1u << ch->category));
        if (!kept) GLSND_Pause(ch, frames);
    }
    for (_GLSNDSTREAM_T& st : S.streams) {
        const int category = st.channel.category;
        const bool kept = category >= 0 && category <= 3 && (keepMask & (1u << category));
        if (!kept) GLSND_Pause(&st.channel, frames);
    }
}

void GLSND_Resume(_GLSND_T* channel, int frames)
{
    if (!ValidChannel(channel) || !(channel->flags & GLSND_FLAG_PAUSE)) return;
    if (channel->flags & GLSND_FLAG_PAUSE_STOPPED) {
        // This lies above the 0.0001 at which UpdateChannel ends a channel, so the ramp back up
        // can start from it.
        SetInterp(&channel->volume, 0.001f, -1);
        channel->state = GLSND_STATE_PLAY;
        PlayBuffers(channel);
    }
    // A pause still fading has its buffer running, so turning back the flags and the volume is
    // enough.
    channel->flags &= ~(GLSND_FLAG_PAUSE | GLSND_FLAG_PAUSE_STOPPED);
    SetInterp(&channel->volume, channel->savedVolume, frames);
}

void GLSND_ResumeAll(int frames)
{
    if (!S.initialised) return;
    for (_GLSNDSTREAM_T& st : S.streams) GLSND_Resume(&st.channel, frames);
    for (int i = 0; i < S.channelNum; ++i) GLSND_Resume(&S.channels[i], frames);
}

// One-shots: seconds as bytes / rate / block align.
int GLSND_GetLength(const _GLSND_T* channel)
{
    if (ValidChannel(channel) && (channel->flags & GLSND_FLAG_STREAM)) {
        return channel->state != GLSND_STATE_IDLE && channel->stream->decoderOpen
                   ? static_cast<int>(OGGDEC_TimeTotal(&channel->stream->decoder))
                   : -1;
    }
    if (!ValidChannel(channel) || channel->state == GLSND_STATE_IDLE || !channel->slot) return -1;
    const WAVEFORMATEX& f = channel->slot->format;
    // For 44100 Hz stereo, 352800 bytes give 352800 / 44100 / 4 = 2, with fractions dropped. The
    // decoders refuse a rate or block size of 0, so neither division fails.
    return static_cast<int>(static_cast<uint32_t>(channel->slot->bufferBytes) / f.nSamplesPerSec / f.nBlockAlign);
}

// Whole seconds, or -1 when nothing plays. For a stream this is the decoder's position, which runs
// ahead of what is heard by the samples waiting in the buffer.
int GLSND_GetPosition(const _GLSND_T* channel)
{
    if (ValidChannel(channel) && (channel->flags & GLSND_FLAG_STREAM)) {
        return channel->state != GLSND_STATE_IDLE && channel->stream->decoderOpen
                   ? static_cast<int>(OGGDEC_TimeTell(&channel->stream->decoder))
                   : -1;
    }
    if (!ValidChannel(channel) || channel->state == GLSND_STATE_IDLE || !channel->slot || !channel->buffer) return -1;
    DWORD play = 0;
    channel->buffer->GetCurrentPosition(&play, nullptr);
    const WAVEFORMATEX& f = channel->slot->format;
    return static_cast<int>(play / f.nSamplesPerSec / f.nBlockAlign);
}

// Ramps and the repeat filter count in calls of this function, so their lengths depend on how
// often it runs.
void GLSND_Update()
{
    if (!S.initialised) return;
    for (_GLSNDSTREAM_T& st : S.streams) {
        // The thread has ended by itself; its stream is closed here, on the caller's thread,
        // before the channel is looked at.
        if (StreamFlags(&st) & GLSND_STREAM_THREAD_END) StopStreamNow(&st);
        UpdateChannel(&st.channel);
    }
    for (int i = 0; i < S.channelNum; ++i) UpdateChannel(&S.channels[i]);
    for (RepeatSlot& r : S.repeat) {
        if (r.index < 0) continue;
        // A sound recorded at age 0 reaches 2 after two updates and is freed by the third, so the
        // same effect can start again from then on.
        if (r.age >= 2) {
            r.index = -1;
            r.age = 0;
        } else {
            r.age += 1;
        }
    }
}

// ---- debug pages ----

namespace {

constexpr uint32_t PAGE_HEADING = 0xffa0ffa0;
constexpr uint32_t PAGE_BACKGROUND = 0x800000a0;
constexpr uint32_t PAGE_TEXT = 0xffffffff;
constexpr float PAGE_LINE = 14.0f;
constexpr float PAGE_COLUMN = 160.0f;

const char* StateMark(int state)
{
    switch (state) {
    case GLSND_STATE_START: return "▲";
    case GLSND_STATE_PLAY: return "▼";
    case GLSND_STATE_PAUSED: return "■";
    default: return "□";
    }
}

bool HasRenderer()
{
    return Renderer::getInstance() != nullptr;
}

// "m:ss" of whole seconds, or "-:--".
void Clock(char* out, size_t size, int seconds)
{
    if (seconds < 0) {
        snprintf(out, size, "-:--");
    } else {
        // 125 seconds print as 2:05.
        snprintf(out, size, "%d:%02d", seconds / 60, seconds % 60);
    }
}

}  // namespace

void GLSND_PrintChannel(int x, int y)
{
    if (!S.initialised) return;
    // Sixteen channels go to a column, rounded up, so 17 channels need 2.
    const int columns = (S.channelNum + 15) / 16;
    const bool renderer = HasRenderer();
    if (renderer) {
        GLPRIM_2DRect(0, static_cast<float>(x), static_cast<float>(y), PAGE_COLUMN * (columns > 0 ? columns : 1),
                      PAGE_LINE * 17.0f, PAGE_BACKGROUND);
    }
    DebugFont::PushLocate(x, y);
    DebugFont::PrintColor(PAGE_HEADING, "[SOUND CHANNEL]\n");
    for (int i = 0; i < S.channelNum; ++i) {
        const _GLSND_T& ch = S.channels[i];
        // Channel 20 lands in the second column, on the fifth line under the heading.
        const int lx = x + static_cast<int>(PAGE_COLUMN) * (i / 16);
        const int ly = y + static_cast<int>(PAGE_LINE) * (1 + i % 16);
        const float volume = ch.volume.current * ch.attenuation;
        DebugFont::PushLocate(lx, ly);
        // Without a renderer no bars can be drawn, so volume and pan are printed as numbers.
        if (renderer) {
            DebugFont::PrintColor(PAGE_TEXT, "%s%02d %-3.0f\n", StateMark(ch.state), i, static_cast<double>(ch.age));
            const float fx = static_cast<float>(lx);
            const float fy = static_cast<float>(ly);
            GLPRIM_2DRect(0, fx + 64.0f, fy + 2.0f, volume * 88.0f, 4.0f, 0xff00ff00);
            // The marker moves 44 to either side of the middle at 108: a pan of -1 is at 64 and 1
            // at 152, the two ends of a full volume bar.
            GLPRIM_2DRect(0, fx + 108.0f + ch.pan.current * 44.0f, fy + 2.0f, 2.0f, 10.0f, 0xffffff00);
            const float deviation = ch.pitch.current - 1.0f;
            if (deviation > 0.0001f || deviation < -0.0001f) {
                // A ratio of 1.5 draws 22 to the right of the middle. At 0.5 the bar starts at 86
                // and runs right to the middle, so that the width passed on is positive.
                const float width = deviation * 44.0f;
                GLPRIM_2DRect(0, width > 0.0f ? fx + 108.0f : fx + 108.0f + width, fy + 11.0f,
                              width > 0.0f ? width : -width, 2.0f, 0xffff0000);
            }
        } else {
            DebugFont::PrintColor(PAGE_TEXT, "%s%02d %-3.0f v%4.2f p%5.2f\n", StateMark(ch.state), i,
                                  static_cast<double>(ch.age), static_cast<double>(volume),
                                  static_cast<double>(ch.pan.current));
        }
        DebugFont::PopLocate();
    }
    DebugFont::PopLocate();
}

void GLSND_PrintStream(int x, int y)
{
    if (!S.initialised) return;
    if (HasRenderer()) {
        GLPRIM_2DRect(0, static_cast<float>(x), static_cast<float>(y), PAGE_COLUMN * 2.0f, PAGE_LINE * 3.0f,
                      PAGE_BACKGROUND);
    }
    DebugFont::PushLocate(x, y);
    DebugFont::PrintColor(PAGE_HEADING, "[SOUND CHANNEL(STREAM)]\n");
    for (int i = 0; i < 2; ++i) {
        const _GLSNDSTREAM_T& st = S.streams[i];
        const _GLSND_T& ch = st.channel;
        const char* mark = StateMark(ch.state);
        if (ch.state == GLSND_STATE_IDLE) {
            DebugFont::PrintColor(PAGE_TEXT, "%s%02d %-5.0f -:--/-:-- [-:--~-:--] L%d\n", mark, i,
                                  static_cast<double>(ch.age), st.loopCount);
            continue;
        }
        char pos[16], total[16], loopStart[16], loopEnd[16];
        Clock(pos, sizeof(pos), GLSND_GetPosition(&ch));
        Clock(total, sizeof(total), GLSND_GetLength(&ch));
        const int rate = ch.baseFrequency;
        // Loop points are sample positions, so dividing by the rate gives seconds. While there are
        // none loopEnd is 0, and dashes are printed.
        const bool loop = rate > 0 && st.loopEnd > 0;
        Clock(loopStart, sizeof(loopStart), loop ? st.loopStart / rate : -1);
        Clock(loopEnd, sizeof(loopEnd), loop ? st.loopEnd / rate : -1);
        DebugFont::PrintColor(PAGE_TEXT, "%s%02d %-5.0f %s/%s [%s~%s] L%d\n", mark, i, static_cast<double>(ch.age),
                              pos, total, loopStart, loopEnd, st.loopCount);
    }
    DebugFont::PopLocate();
}

void GLSND_PrintHistory(int x, int y)
{
    if (!S.initialised) return;
    if (HasRenderer()) {
        GLPRIM_2DRect(0, static_cast<float>(x), static_cast<float>(y), 176.0f, PAGE_LINE * 9.0f, PAGE_BACKGROUND);
    }
    DebugFont::PushLocate(x, y);
    DebugFont::PrintColor(PAGE_HEADING, "[SOUND HISTORY]\n");
    for (int i = 0; i < GLSND_REPEAT_NUM; ++i) {
        // Eight slots go to a column, so slot 9 is on the second line of the second column.
        DebugFont::PushLocate(x + 88 * (i / 8), y + static_cast<int>(PAGE_LINE) * (1 + i % 8));
        DebugFont::PrintColor(PAGE_TEXT, "%s%02d %d\n", S.repeat[i].index >= 0 ? "▼" : "□", i, S.repeat[i].index);
        DebugFont::PopLocate();
    }
    DebugFont::PopLocate();
}
