// XAudio2 over FAudio.
#include "audio/XAudio2.h"

#include <FAudio.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "audio/XWMA.h"
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// The format records are copied with memcpy in GetDeviceDetails and CreateSourceVoice, which
// relies on these two checks.
static_assert(sizeof(WAVEFORMATEX) == sizeof(FAudioWaveFormatEx), "wave format layouts agree");
static_assert(offsetof(WAVEFORMATEX, cbSize) == offsetof(FAudioWaveFormatEx, cbSize), "wave format layouts agree");

// An xWMA voice plays PCM: FAudio gets each buffer decoded, kept here while it may still be
// queued (the oldest first, as FAudio plays them).
struct XAudio2WmaBuffers {
    // The caller's xWMA format, with which each submitted buffer is decoded; the voice itself runs
    // in the PCM format.
    WAVEFORMATEX format;
    std::deque<std::vector<uint8_t>> decoded;
};

// Forwards FAudio's C callbacks to the caller's callback object.
struct XAudio2CallbackBridge {
    // Must stay the first member: FAudio is given its address and hands it back, and BridgeOf
    // casts that address to the whole bridge.
    FAudioVoiceCallback base;
    // Belongs to the caller and has to outlive the voice, as the bridge only borrows it.
    IXAudio2VoiceCallback* target;
};

namespace {

XAudio2CallbackBridge* BridgeOf(FAudioVoiceCallback* callback)
{
    return reinterpret_cast<XAudio2CallbackBridge*>(callback);
}

// Called from FAudio's mixing, so the target's methods run beside the game's threads. The context
// is the pContext given with the buffer in SubmitSourceBuffer.
void FAUDIOCALL BridgeBufferEnd(FAudioVoiceCallback* cb, void* context)
{
    BridgeOf(cb)->target->OnBufferEnd(context);
}
void FAUDIOCALL BridgeBufferStart(FAudioVoiceCallback* cb, void* context)
{
    BridgeOf(cb)->target->OnBufferStart(context);
}
void FAUDIOCALL BridgeLoopEnd(FAudioVoiceCallback* cb, void* context)
{
    BridgeOf(cb)->target->OnLoopEnd(context);
}
void FAUDIOCALL BridgeStreamEnd(FAudioVoiceCallback* cb)
{
    BridgeOf(cb)->target->OnStreamEnd();
}
void FAUDIOCALL BridgeVoiceError(FAudioVoiceCallback* cb, void* context, uint32_t error)
{
    BridgeOf(cb)->target->OnVoiceError(context, static_cast<HRESULT>(error));
}
void FAUDIOCALL BridgePassEnd(FAudioVoiceCallback* cb)
{
    BridgeOf(cb)->target->OnVoiceProcessingPassEnd();
}
void FAUDIOCALL BridgePassStart(FAudioVoiceCallback* cb, uint32_t bytes)
{
    BridgeOf(cb)->target->OnVoiceProcessingPassStart(bytes);
}

// Keeps the bits and changes only the type: 0 is S_OK, and a code with the top bit set becomes
// negative, which is what FAILED tests.
HRESULT Result(uint32_t code)
{
    return static_cast<HRESULT>(code);
}

// Speaker layout FAudio gives a mastering voice of n channels.
uint32_t DefaultChannelMask(uint32_t channels)
{
    // Fallback for CreateMasteringVoice when FAudio reports no mask. Each mask has one bit per
    // channel: 0x13F has seven bits set. Other counts give 0.
    switch (channels) {
    case 1: return XAUDIO2_SPEAKER_FRONT_CENTER;
    case 2: return 0x3;
    case 3: return 0xB;    // 2.1
    case 4: return 0x33;   // quad
    case 5: return 0x3B;   // 4.1
    case 6: return 0x3F;   // 5.1
    case 7: return 0x13F;  // 6.1
    case 8: return 0x63F;  // 7.1
    default: return 0;
    }
}

// Converts an effect chain to FAudio's form; descriptors go into the caller's array.
bool ConvertChain(const XAUDIO2_EFFECT_CHAIN* chain, FAudioEffectChain* out, FAudioEffectDescriptor* descriptors,
                  uint32_t capacity)
{
    // Starts as an empty chain, so a null chain succeeds with no effects and a refused one leaves
    // the count at 0. The result points into the caller's array, which must live as long as it is
    // used.
    out->EffectCount = 0;
    out->pEffectDescriptors = descriptors;
    if (!chain) {
        return true;
    }
    if (chain->EffectCount > capacity || (chain->EffectCount > 0 && !chain->pEffectDescriptors)) {
        return false;
    }
    for (uint32_t i = 0; i < chain->EffectCount; ++i) {
        const XAUDIO2_EFFECT_DESCRIPTOR& d = chain->pEffectDescriptors[i];
        // FAudio is handed the effect's processor, not the wrapper object, so an effect without
        // one cannot be placed in a chain.
        if (!d.pEffect || !d.pEffect->GetProcessor() || d.OutputChannels == 0) {
            return false;
        }
        descriptors[i].pEffect = d.pEffect->GetProcessor();
        descriptors[i].InitialState = d.InitialState;
        descriptors[i].OutputChannels = d.OutputChannels;
    }
    out->EffectCount = chain->EffectCount;
    return true;
}

// Size of the descriptor arrays on the stack; a chain of nine effects is refused by ConvertChain.
constexpr uint32_t MAX_EFFECTS = 8;

struct QuantumHooks {
    XAudio2QuantumHook before;
    XAudio2QuantumMixedHook after;
    void* user;
};

// One hook record serves the seam; the engine procedure reads it rather than its user word,
// which FAudio may hand over a moment after the procedure itself. The mixing thread holds the
// lock over a whole quantum, so once the hooks are cleared no call of the old ones is under
// way or can start (FAudio may still run this procedure a moment after it was taken away).
QuantumHooks s_hooks;
std::mutex s_hooksLock;
// Hooks set without an engine wait for the next engine created.
std::atomic<bool> s_hooksPending{false};
// The engine the hooks serve and the samples of its quanta; set when its mastering voice is
// made, which is before its first quantum can pass the before hook (the mixer starts with the
// voice, and a pacing hook holds it until the caller, past the voice's creation, lets it go).
std::atomic<FAudio*> s_hookedAudio{nullptr};
std::atomic<uint32_t> s_hookedSamples{0};

// Counts single samples over all channels: a stereo quantum of 480 frames gives 960. Without an
// engine or a mastering voice it is 0.
uint32_t QuantumSamples(IXAudio2* engine)
{
    uint32_t channels = 0, frames = 0;
    return XAudio2_GetMixFormat(engine, nullptr, &channels, &frames) ? channels * frames : 0;
}

// The default procedure runs whether or not hooks are set, so the output is mixed in either case,
// and the after hook sees the finished samples. A hook must not call XAudio2_SetQuantumHooks: it
// would wait for the lock its own thread holds.
void FAUDIOCALL HookedEngineProc(FAudioEngineCallEXT defaultProc, FAudio* audio, float* output, void*)
{
    std::lock_guard<std::mutex> lock(s_hooksLock);
    if (s_hooks.before) {
        s_hooks.before(s_hooks.user);
    }
    defaultProc(audio, output);
    if (s_hooks.after) {
        s_hooks.after(s_hooks.user, output, s_hookedSamples.load());
    }
}

}  // namespace

// ---- IXAudio2Voice ----

IXAudio2Voice::IXAudio2Voice(IXAudio2* engine, FAudioVoice* voice, uint32_t outputChannels)
    : mpEngine(engine), mpVoice(voice), mInputChannels(outputChannels), mOutputChannels(outputChannels)
{
}

IXAudio2Voice::~IXAudio2Voice() = default;

// Reports FAudio's voice, so an xWMA voice shows the PCM format it plays.
void IXAudio2Voice::GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details)
{
    FAudioVoiceDetails d;
    FAudioVoice_GetVoiceDetails(mpVoice, &d);
    details->CreationFlags = d.CreationFlags;
    details->InputChannels = d.InputChannels;
    details->InputSampleRate = d.InputSampleRate;
}

// A null or empty chain is passed on as null, which takes the effects off the voice.
HRESULT IXAudio2Voice::SetEffectChain(const XAUDIO2_EFFECT_CHAIN* chain)
{
    FAudioEffectDescriptor descriptors[MAX_EFFECTS];
    FAudioEffectChain converted;
    if (!ConvertChain(chain, &converted, descriptors, MAX_EFFECTS)) {
        return XAUDIO2_E_INVALID_CALL;
    }
    const uint32_t hr = FAudioVoice_SetEffectChain(mpVoice, converted.EffectCount ? &converted : nullptr);
    if (hr != 0) {
        return Result(hr);
    }
    // Changed only after FAudio accepted the chain, as SetOutputMatrix checks against it. A mono
    // voice whose last effect puts out two channels needs a matrix of two source channels from
    // here on; without effects the input count applies again.
    mOutputChannels = converted.EffectCount ? descriptors[converted.EffectCount - 1].OutputChannels : mInputChannels;
    return S_OK;
}

HRESULT IXAudio2Voice::SetEffectParameters(uint32_t effectIndex, const void* parameters, uint32_t size,
                                           uint32_t operationSet)
{
    if (!parameters) {
        return XAUDIO2_E_INVALID_CALL;
    }
#if defined(__SANITIZE_ADDRESS__)
    // FAudio copies the parameters the first time an effect of a voice gets them and never frees
    // the copy (52 bytes a reverb voice): the library's leak, kept out of the leak check. It is
    // left out here, around the one call, because the copy's allocation stack ends in SDL's
    // allocator (the libraries have no frame pointers), where no suppression can tell it apart.
    __lsan::ScopedDisabler libraryLeak;
#endif
    return Result(FAudioVoice_SetEffectParameters(mpVoice, effectIndex, parameters, size, operationSet));
}

// As in the other setters, operation set 0 applies the change at once, and another value holds it
// back until CommitChanges is called with that value.
HRESULT IXAudio2Voice::SetVolume(float volume, uint32_t operationSet)
{
    return Result(FAudioVoice_SetVolume(mpVoice, volume, operationSet));
}

void IXAudio2Voice::GetVolume(float* volume)
{
    FAudioVoice_GetVolume(mpVoice, volume);
}

HRESULT IXAudio2Voice::SetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels,
                                       uint32_t destinationChannels, const float* levels, uint32_t operationSet)
{
    // A null destination means the engine's mastering voice, so the call fails when there is none.
    IXAudio2Voice* target = destination ? destination : mpEngine->mpMaster;
    // The matrix must describe exactly this voice's output and the destination's input.
    if (!target || !levels || sourceChannels != mOutputChannels || destinationChannels != target->mInputChannels) {
        return XAUDIO2_E_INVALID_CALL;
    }
    return Result(FAudioVoice_SetOutputMatrix(mpVoice, target->mpVoice, sourceChannels, destinationChannels, levels,
                                              operationSet));
}

void IXAudio2Voice::GetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels,
                                    uint32_t destinationChannels, float* levels)
{
    IXAudio2Voice* target = destination ? destination : mpEngine->mpMaster;
    // Returns without touching the levels, and nothing tells the caller, who should fill the array
    // beforehand if the result matters.
    if (!target || !levels || sourceChannels != mOutputChannels || destinationChannels != target->mInputChannels) {
        return;
    }
    FAudioVoice_GetOutputMatrix(mpVoice, target->mpVoice, sourceChannels, destinationChannels, levels);
}

// FAudio's voice goes first, because its mixing may still use the callback bridge and the decoded
// buffers that the destructor frees. The engine must still exist here, and the pointer is dead
// afterwards.
void IXAudio2Voice::DestroyVoice()
{
    FAudioVoice_DestroyVoice(mpVoice);
    // Lets CreateMasteringVoice make a new one; until then CreateSourceVoice refuses to work.
    if (mpEngine->mpMaster == this) {
        mpEngine->mpMaster = nullptr;
    }
    delete this;
}

// ---- IXAudio2SourceVoice ----

IXAudio2SourceVoice::IXAudio2SourceVoice(IXAudio2* engine, FAudioVoice* voice, uint32_t channels, float maxRatio,
                                         XAudio2CallbackBridge* bridge)
    : IXAudio2Voice(engine, voice, channels), mMaxRatio(maxRatio), mpBridge(bridge), mpWma(nullptr)
{
}

// FAudio's voice is gone by now (DestroyVoice), and with it every use of the decoded buffers.
IXAudio2SourceVoice::~IXAudio2SourceVoice()
{
    delete mpWma;
    delete mpBridge;
}

HRESULT IXAudio2SourceVoice::Start(uint32_t flags, uint32_t operationSet)
{
    return Result(FAudioSourceVoice_Start(mpVoice, flags, operationSet));
}

HRESULT IXAudio2SourceVoice::Stop(uint32_t flags, uint32_t operationSet)
{
    return Result(FAudioSourceVoice_Stop(mpVoice, flags, operationSet));
}

// A PCM voice passes the buffer straight on, and any packet table with it is ignored. An xWMA
// voice decodes first and submits its own copy in place of the caller's data.
HRESULT IXAudio2SourceVoice::SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* wma)
{
    if (!buffer) {
        return XAUDIO2_E_INVALID_CALL;
    }
    FAudioBuffer b;
    b.Flags = buffer->Flags;
    b.AudioBytes = buffer->AudioBytes;
    // For a PCM voice this is the caller's memory, which has to stay valid until FAudio has
    // finished the buffer.
    b.pAudioData = buffer->pAudioData;
    // The play and loop regions count samples, not bytes, so they go unchanged to a decoded buffer
    // too.
    b.PlayBegin = buffer->PlayBegin;
    b.PlayLength = buffer->PlayLength;
    b.LoopBegin = buffer->LoopBegin;
    b.LoopLength = buffer->LoopLength;
    b.LoopCount = buffer->LoopCount;
    b.pContext = buffer->pContext;
    if (!mpWma) {
        return Result(FAudioSourceVoice_SubmitSourceBuffer(mpVoice, &b, nullptr));
    }
    // xWMA data cannot be decoded without its packet table.
    if (!wma) {
        return XAUDIO2_E_INVALID_CALL;
    }
    // Buffers FAudio no longer holds are done with.
    FAudioVoiceState state;
    // Only the queue length is needed, so the flag spares FAudio the count of samples played.
    FAudioSourceVoice_GetState(mpVoice, &state, FAUDIO_VOICE_NOSAMPLESPLAYED);
    // With three buffers kept and one still queued, the two at the front go. Memory is thus given
    // back at the next submission or with the voice, not when a buffer ends.
    while (mpWma->decoded.size() > state.BuffersQueued) {
        mpWma->decoded.pop_front();
    }
    std::vector<uint8_t> pcm;
    // Decodes into a local vector, so a failure leaves both the kept buffers and FAudio's queue as
    // they were.
    const HRESULT hr = XWMA_Decode(&mpWma->format, buffer->pAudioData, buffer->AudioBytes,
                                   wma->pDecodedPacketCumulativeBytes, wma->PacketCount, &pcm);
    if (FAILED(hr)) {
        return hr;
    }
    // Moving the vector keeps its storage, and a deque does not relocate its elements when one is
    // added or removed at an end. The addresses FAudio already holds therefore stay valid; a
    // std::vector of buffers would not promise that for its elements.
    mpWma->decoded.push_back(std::move(pcm));
    // Size and address are taken from the stored buffer, after the move, since the local one no
    // longer owns the data.
    b.AudioBytes = static_cast<uint32_t>(mpWma->decoded.back().size());
    b.pAudioData = mpWma->decoded.back().data();
    const uint32_t result = FAudioSourceVoice_SubmitSourceBuffer(mpVoice, &b, nullptr);
    // FAudio did not take the buffer, so its copy is removed again; otherwise the kept count would
    // run ahead of the queue and the trimming above would go wrong.
    if (result != 0) {
        mpWma->decoded.pop_back();
    }
    return Result(result);
}

HRESULT IXAudio2SourceVoice::FlushSourceBuffers()
{
    return Result(FAudioSourceVoice_FlushSourceBuffers(mpVoice));
}

void IXAudio2SourceVoice::GetState(XAUDIO2_VOICE_STATE* state)
{
    FAudioVoiceState s;
    // Flags of 0 ask for SamplesPlayed as well, unlike the call in SubmitSourceBuffer.
    FAudioSourceVoice_GetState(mpVoice, &s, 0);
    state->pCurrentBufferContext = s.pCurrentBufferContext;
    state->BuffersQueued = s.BuffersQueued;
    state->SamplesPlayed = s.SamplesPlayed;
}

HRESULT IXAudio2SourceVoice::SetFrequencyRatio(float ratio, uint32_t operationSet)
{
    // Ratios outside the voice's range are clamped, as the original engine does.
    if (ratio < XAUDIO2_MIN_FREQ_RATIO) {
        ratio = XAUDIO2_MIN_FREQ_RATIO;
    }
    // The upper limit is the one given to CreateSourceVoice: a voice made with 2.0 plays a ratio
    // of 3.0 at 2.0 and still reports success.
    if (ratio > mMaxRatio) {
        ratio = mMaxRatio;
    }
    return Result(FAudioSourceVoice_SetFrequencyRatio(mpVoice, ratio, operationSet));
}

void IXAudio2SourceVoice::GetFrequencyRatio(float* ratio)
{
    FAudioSourceVoice_GetFrequencyRatio(mpVoice, ratio);
}

// ---- IXAudio2MasteringVoice ----

IXAudio2MasteringVoice::IXAudio2MasteringVoice(IXAudio2* engine, FAudioVoice* voice, uint32_t channels,
                                               uint32_t channelMask)
    : IXAudio2Voice(engine, voice, channels), mChannelMask(channelMask)
{
}

// ---- IXAudio2 ----

IXAudio2::IXAudio2(FAudio* audio) : mpAudio(audio), mpMaster(nullptr), mRefCount(1)
{
}

IXAudio2::~IXAudio2() = default;

uint32_t IXAudio2::AddRef()
{
    return ++mRefCount;
}

// The last reference takes the engine procedure away, then releases FAudio, then deletes the
// object. Voices are not deleted here; they must have gone through DestroyVoice, which still reads
// the engine. The count is kept in a local because the member is gone by the return.
uint32_t IXAudio2::Release()
{
    const uint32_t count = --mRefCount;
    if (count == 0) {
        FAudio_SetEngineProcedureEXT(mpAudio, nullptr, nullptr);
        FAudio_Release(mpAudio);
        delete this;
    }
    return count;
}

HRESULT IXAudio2::GetDeviceCount(uint32_t* count)
{
    return Result(FAudio_GetDeviceCount(mpAudio, count));
}

HRESULT IXAudio2::GetDeviceDetails(uint32_t index, XAUDIO2_DEVICE_DETAILS* details)
{
    if (!details) {
        return XAUDIO2_E_INVALID_CALL;
    }
    FAudioDeviceDetails d;
    const uint32_t hr = FAudio_GetDeviceDetails(mpAudio, index, &d);
    if (hr != 0) {
        return Result(hr);
    }
    memcpy(details->DeviceID, d.DeviceID, sizeof(details->DeviceID));
    memcpy(details->DisplayName, d.DisplayName, sizeof(details->DisplayName));
    details->Role = static_cast<XAUDIO2_DEVICE_ROLE>(d.Role);
    // Only the common header is copied as a block, as the asserts cover just that part; the
    // extension fields follow one by one.
    memcpy(&details->OutputFormat.Format, &d.OutputFormat.Format, sizeof(WAVEFORMATEX));
    details->OutputFormat.wValidBitsPerSample = d.OutputFormat.Samples.wValidBitsPerSample;
    details->OutputFormat.dwChannelMask = d.OutputFormat.dwChannelMask;
    memcpy(&details->OutputFormat.SubFormat, &d.OutputFormat.SubFormat, sizeof(XAUDIO2_GUID));
    return S_OK;
}

// Checks the arguments, builds the optional decoder state, effect chain and callback bridge, then
// creates FAudio's voice and wraps it. Each failure frees what was made before it. Send lists are
// not supported, and a mastering voice must exist first, as the voice plays into it.
HRESULT IXAudio2::CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, uint32_t flags,
                                    float maxFrequencyRatio, IXAudio2VoiceCallback* callback, const void* sendList,
                                    const XAUDIO2_EFFECT_CHAIN* effectChain)
{
    if (!voice || !format || sendList || !mpMaster) {
        return XAUDIO2_E_INVALID_CALL;
    }
    *voice = nullptr;
    // Tested first, since an xWMA tag would fail the check for PCM and float below.
    const bool xwma = XWMA_IsFormat(format);
    if (!xwma && format->wFormatTag != WAVE_FORMAT_PCM && format->wFormatTag != WAVE_FORMAT_IEEE_FLOAT) {
        return XAUDIO2_E_NOT_SUPPORTED;
    }
    if (format->nChannels == 0 || format->nSamplesPerSec == 0 || format->nBlockAlign == 0) {
        return XAUDIO2_E_INVALID_CALL;
    }
    // FAudio here has no xWMA decoder: such a voice plays the 16-bit PCM its buffers decode to.
    XAudio2WmaBuffers* wma = nullptr;
    if (xwma) {
        wma = new (std::nothrow) XAudio2WmaBuffers;
        if (!wma) {
            return XAUDIO2_E_OUT_OF_MEMORY;
        }
        // Only the fixed header is kept, without the bytes that may follow it, so cbSize is set to
        // 0 to match.
        wma->format = *format;
        wma->format.cbSize = 0;
    }
    FAudioEffectDescriptor descriptors[MAX_EFFECTS];
    FAudioEffectChain converted;
    if (!ConvertChain(effectChain, &converted, descriptors, MAX_EFFECTS)) {
        delete wma;
        return XAUDIO2_E_INVALID_CALL;
    }
    XAudio2CallbackBridge* bridge = nullptr;
    // Without a callback there is no bridge, and FAudio gets a null pointer instead of a bridge
    // with no target.
    if (callback) {
        bridge = new (std::nothrow) XAudio2CallbackBridge;
        if (!bridge) {
            delete wma;
            return XAUDIO2_E_OUT_OF_MEMORY;
        }
        bridge->base.OnBufferEnd = BridgeBufferEnd;
        bridge->base.OnBufferStart = BridgeBufferStart;
        bridge->base.OnLoopEnd = BridgeLoopEnd;
        bridge->base.OnStreamEnd = BridgeStreamEnd;
        bridge->base.OnVoiceError = BridgeVoiceError;
        bridge->base.OnVoiceProcessingPassEnd = BridgePassEnd;
        bridge->base.OnVoiceProcessingPassStart = BridgePassStart;
        bridge->target = callback;
    }
    // FAudio is told the format it will really receive, which for xWMA is that of the decoded
    // samples.
    const WAVEFORMATEX played = xwma ? XWMA_PcmFormat(format) : *format;
    FAudioWaveFormatEx fmt;
    memcpy(&fmt, &played, sizeof(fmt));
    // The extension bytes were not copied, so FAudio must not look for any behind this structure.
    fmt.cbSize = 0;
    FAudioSourceVoice* source = nullptr;
    const uint32_t hr = FAudio_CreateSourceVoice(mpAudio, &source, &fmt, flags, maxFrequencyRatio,
                                                 bridge ? &bridge->base : nullptr, nullptr,
                                                 converted.EffectCount ? &converted : nullptr);
    if (hr != 0 || !source) {
        delete bridge;
        delete wma;
        // Success without a voice is turned into an error, so S_OK always comes with a usable
        // pointer.
        return hr != 0 ? Result(hr) : XAUDIO2_E_INVALID_CALL;
    }
    IXAudio2SourceVoice* v = new (std::nothrow) IXAudio2SourceVoice(this, source, format->nChannels,
                                                                    maxFrequencyRatio, bridge);
    // The FAudio voice is destroyed before the bridge, which its callbacks would still reach.
    if (!v) {
        FAudioVoice_DestroyVoice(source);
        delete bridge;
        delete wma;
        return XAUDIO2_E_OUT_OF_MEMORY;
    }
    // The voice owns the decoder state from here and frees it in its destructor. It is set before
    // the caller gets the pointer, so the first SubmitSourceBuffer already sees it.
    v->mpWma = wma;
    // Same rule as in SetEffectChain: the last effect decides how many channels a matrix must have
    // as its source.
    if (converted.EffectCount) {
        v->mOutputChannels = descriptors[converted.EffectCount - 1].OutputChannels;
    }
    *voice = v;
    return S_OK;
}

// An engine has one mastering voice at a time, and an effect chain on it is refused. The voice
// must be destroyed before another can be made.
HRESULT IXAudio2::CreateMasteringVoice(IXAudio2MasteringVoice** voice, uint32_t channels, uint32_t sampleRate,
                                       uint32_t flags, uint32_t deviceIndex, const XAUDIO2_EFFECT_CHAIN* effectChain)
{
    if (!voice || mpMaster || effectChain) {
        return XAUDIO2_E_INVALID_CALL;
    }
    *voice = nullptr;
    FAudioMasteringVoice* master = nullptr;
    const uint32_t hr = FAudio_CreateMasteringVoice(mpAudio, &master, channels, sampleRate, flags, deviceIndex,
                                                    nullptr);
    if (hr != 0 || !master) {
        return hr != 0 ? Result(hr) : XAUDIO2_E_INVALID_CALL;
    }
    // The channel count is read back, because the caller may pass 0 to leave the choice to FAudio.
    FAudioVoiceDetails details;
    FAudioVoice_GetVoiceDetails(master, &details);
    uint32_t mask = 0;
    if (FAudioMasteringVoice_GetChannelMask(master, &mask) != 0 || mask == 0) {
        mask = DefaultChannelMask(details.InputChannels);
    }
    IXAudio2MasteringVoice* v = new (std::nothrow) IXAudio2MasteringVoice(this, master, details.InputChannels, mask);
    if (!v) {
        FAudioVoice_DestroyVoice(master);
        return XAUDIO2_E_OUT_OF_MEMORY;
    }
    mpMaster = v;
    *voice = v;
    // Has to come after mpMaster is set, as QuantumSamples asks the engine for its mastering voice
    // and would give 0 without it. Engines the hooks do not serve leave the count alone.
    if (s_hookedAudio.load() == mpAudio) {
        s_hookedSamples.store(QuantumSamples(this));
    }
    return S_OK;
}

HRESULT IXAudio2::StartEngine()
{
    return Result(FAudio_StartEngine(mpAudio));
}

void IXAudio2::StopEngine()
{
    FAudio_StopEngine(mpAudio);
}

// Applies the changes that the setters collected under this operation set.
HRESULT IXAudio2::CommitChanges(uint32_t operationSet)
{
    return Result(FAudio_CommitOperationSet(mpAudio, operationSet));
}

void IXAudio2::GetPerformanceData(XAUDIO2_PERFORMANCE_DATA* data)
{
    FAudioPerformanceData p;
    FAudio_GetPerformanceData(mpAudio, &p);
    data->AudioCyclesSinceLastQuery = p.AudioCyclesSinceLastQuery;
    data->TotalCyclesSinceLastQuery = p.TotalCyclesSinceLastQuery;
    data->MinimumCyclesPerQuantum = p.MinimumCyclesPerQuantum;
    data->MaximumCyclesPerQuantum = p.MaximumCyclesPerQuantum;
    data->MemoryUsageInBytes = p.MemoryUsageInBytes;
    data->CurrentLatencyInSamples = p.CurrentLatencyInSamples;
    data->GlitchesSinceEngineStarted = p.GlitchesSinceEngineStarted;
    data->ActiveSourceVoiceCount = p.ActiveSourceVoiceCount;
    data->TotalSourceVoiceCount = p.TotalSourceVoiceCount;
    data->ActiveSubmixVoiceCount = p.ActiveSubmixVoiceCount;
    data->ActiveResamplerCount = p.ActiveResamplerCount;
    data->ActiveMatrixMixCount = p.ActiveMatrixMixCount;
    data->ActiveXmaSourceVoices = p.ActiveXmaSourceVoices;
    data->ActiveXmaStreams = p.ActiveXmaStreams;
}

// Only flags of 0 are accepted. The new engine starts with one reference, which the caller gives
// back through Release.
HRESULT XAudio2Create(IXAudio2** engine, uint32_t flags, uint32_t processor)
{
    if (!engine) {
        return XAUDIO2_E_INVALID_CALL;
    }
    *engine = nullptr;
    if (flags != 0) {
        return XAUDIO2_E_INVALID_CALL;
    }
    FAudio* audio = nullptr;
    const uint32_t hr = FAudioCreate(&audio, 0, processor);
    if (hr != 0 || !audio) {
        return hr != 0 ? Result(hr) : XAUDIO2_E_INVALID_CALL;
    }
    IXAudio2* e = new (std::nothrow) IXAudio2(audio);
    if (!e) {
        FAudio_Release(audio);
        return XAUDIO2_E_OUT_OF_MEMORY;
    }
    // Hooks set for the next engine pace this one from its first quantum: the device starts
    // with the mastering voice, after this. (Not under the hooks' lock: a paced mixer of another
    // engine holds it while it waits.)
    if (s_hooksPending.exchange(false)) {
        s_hookedAudio.store(audio);
        // Stays 0 until CreateMasteringVoice knows the format of the mix.
        s_hookedSamples.store(0);
        FAudio_SetEngineProcedureEXT(audio, HookedEngineProc, &s_hooks);
    }
    *engine = e;
    return S_OK;
}

// With an engine, the hooks are installed on it, or FAudio's own procedure is put back when both
// are null. Without one, they wait for the next XAudio2Create, and two null hooks cancel such a
// wait.
void XAudio2_SetQuantumHooks(IXAudio2* engine, XAudio2QuantumHook before, XAudio2QuantumMixedHook after, void* user)
{
    // The engine and the sample count are stored before the hooks, so a new after hook finds the
    // count in place at its first call.
    s_hookedAudio.store(engine ? engine->GetFAudio() : nullptr);
    s_hookedSamples.store(engine ? QuantumSamples(engine) : 0);
    {
        // Not held while FAudio is called: the mixing thread may wait for FAudio's own locks.
        std::lock_guard<std::mutex> lock(s_hooksLock);
        // Taking the lock waits for the quantum under way. A before hook that holds the mixer back
        // must be let go first, or this call waits with it. After that the old user pointer is out
        // of use.
        s_hooks.before = before;
        s_hooks.after = after;
        s_hooks.user = before || after ? user : nullptr;
    }
    if (!engine) {
        s_hooksPending.store(before || after);
        return;
    }
    if (!before && !after) {
        FAudio_SetEngineProcedureEXT(engine->GetFAudio(), nullptr, nullptr);
        return;
    }
    FAudio_SetEngineProcedureEXT(engine->GetFAudio(), HookedEngineProc, &s_hooks);
}

// Fails without touching the outputs until the engine has a mastering voice, whose input format is
// the format of the mix. Each output may be null when it is not wanted.
bool XAudio2_GetMixFormat(IXAudio2* engine, uint32_t* sampleRate, uint32_t* channels, uint32_t* quantumSamples)
{
    if (!engine || !engine->GetMasteringVoice()) {
        return false;
    }
    XAUDIO2_VOICE_DETAILS details;
    engine->GetMasteringVoice()->GetVoiceDetails(&details);
    uint32_t numerator = 0, denominator = 1;
    FAudio_GetProcessingQuantum(engine->GetFAudio(), &numerator, &denominator);
    if (sampleRate) *sampleRate = details.InputSampleRate;
    if (channels) *channels = details.InputChannels;
    // Counts frames, not samples of all channels: 48000 Hz with a quantum of 1/100 second gives
    // 480. The product is formed in 64 bits so a large numerator cannot overflow it, and a
    // denominator of 0 gives 0.
    if (quantumSamples) {
        *quantumSamples = denominator ? static_cast<uint32_t>(
                                            static_cast<uint64_t>(details.InputSampleRate) * numerator / denominator)
                                      : 0;
    }
    return true;
}
