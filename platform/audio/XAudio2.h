// The XAudio2 2.7 interface the sound system uses, over FAudio: an engine with a mastering
// voice, source voices fed with buffers, output matrices, frequency ratios, effect chains
// and voice callbacks. Results are HRESULT-style codes; calls keep XAudio2's meaning.
#pragma once

#include <cstdint>

#include "win/WinError.h"

#define XAUDIO2_E_INVALID_CALL ((HRESULT)0x88960001)
#define XAUDIO2_E_XMA_DECODER_ERROR ((HRESULT)0x88960002)  // a compressed packet the decoder refused
#define XAUDIO2_E_DEVICE_INVALIDATED ((HRESULT)0x88960004)
#define XAUDIO2_E_NOT_SUPPORTED ((HRESULT)0x80004001)  // a format this stand-in cannot decode
#define XAUDIO2_E_OUT_OF_MEMORY ((HRESULT)0x8007000E)

// Wave format tags.
enum : uint16_t {
    WAVE_FORMAT_PCM = 0x0001,
    WAVE_FORMAT_IEEE_FLOAT = 0x0003,
    WAVE_FORMAT_WMAUDIO2 = 0x0161,
    WAVE_FORMAT_WMAUDIO3 = 0x0162,
    WAVE_FORMAT_EXTENSIBLE = 0xFFFE,
};

// Speaker position bits of a channel mask.
enum : uint32_t {
    XAUDIO2_SPEAKER_FRONT_LEFT = 0x1,
    XAUDIO2_SPEAKER_FRONT_RIGHT = 0x2,
    XAUDIO2_SPEAKER_FRONT_CENTER = 0x4,
    XAUDIO2_SPEAKER_LOW_FREQUENCY = 0x8,
    XAUDIO2_SPEAKER_BACK_LEFT = 0x10,
    XAUDIO2_SPEAKER_BACK_RIGHT = 0x20,
};

enum : uint32_t {
    XAUDIO2_COMMIT_NOW = 0,
    XAUDIO2_DEFAULT_CHANNELS = 0,
    XAUDIO2_DEFAULT_SAMPLERATE = 0,
    XAUDIO2_DEFAULT_PROCESSOR = 0xFFFFFFFF,
    XAUDIO2_PLAY_TAILS = 0x20,
    XAUDIO2_END_OF_STREAM = 0x40,
    XAUDIO2_LOOP_INFINITE = 255,
    XAUDIO2_MAX_LOOP_COUNT = 254,
};
constexpr float XAUDIO2_DEFAULT_FREQ_RATIO = 2.0f;
constexpr float XAUDIO2_MIN_FREQ_RATIO = 1.0f / 1024.0f;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
struct XAUDIO2_GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    uint16_t wValidBitsPerSample;
    uint32_t dwChannelMask;
    XAUDIO2_GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "WAVEFORMATEXTENSIBLE is 40 bytes");

struct XAUDIO2_BUFFER {
    uint32_t Flags;
    uint32_t AudioBytes;
    const uint8_t* pAudioData;
    uint32_t PlayBegin;
    uint32_t PlayLength;
    uint32_t LoopBegin;
    uint32_t LoopLength;
    uint32_t LoopCount;
    void* pContext;
};

// Packet table of an xWMA buffer: cumulative decoded byte counts, one per packet.
struct XAUDIO2_BUFFER_WMA {
    const uint32_t* pDecodedPacketCumulativeBytes;
    uint32_t PacketCount;
};

struct XAUDIO2_VOICE_STATE {
    void* pCurrentBufferContext;
    uint32_t BuffersQueued;
    uint64_t SamplesPlayed;
};

struct XAUDIO2_VOICE_DETAILS {
    uint32_t CreationFlags;
    uint32_t InputChannels;
    uint32_t InputSampleRate;
};

enum XAUDIO2_DEVICE_ROLE {
    NotDefaultDevice = 0x0,
    DefaultConsoleDevice = 0x1,
    DefaultMultimediaDevice = 0x2,
    DefaultCommunicationsDevice = 0x4,
    DefaultGameDevice = 0x8,
    GlobalDefaultDevice = 0xF,
};

// Device names are UTF-16 as on the original interface.
struct XAUDIO2_DEVICE_DETAILS {
    uint16_t DeviceID[256];
    uint16_t DisplayName[256];
    XAUDIO2_DEVICE_ROLE Role;
    WAVEFORMATEXTENSIBLE OutputFormat;
};

struct XAUDIO2_PERFORMANCE_DATA {
    uint64_t AudioCyclesSinceLastQuery;
    uint64_t TotalCyclesSinceLastQuery;
    uint32_t MinimumCyclesPerQuantum;
    uint32_t MaximumCyclesPerQuantum;
    uint32_t MemoryUsageInBytes;
    uint32_t CurrentLatencyInSamples;
    uint32_t GlitchesSinceEngineStarted;
    uint32_t ActiveSourceVoiceCount;
    uint32_t TotalSourceVoiceCount;
    uint32_t ActiveSubmixVoiceCount;
    uint32_t ActiveResamplerCount;
    uint32_t ActiveMatrixMixCount;
    uint32_t ActiveXmaSourceVoices;
    uint32_t ActiveXmaStreams;
};

struct FAPO;

// An audio processing object (an effect) held by reference count.
class IXAPO {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // The FAudio processor that does the work.
    virtual FAPO* GetProcessor() = 0;

protected:
    virtual ~IXAPO() = default;
};

struct XAUDIO2_EFFECT_DESCRIPTOR {
    IXAPO* pEffect;
    int32_t InitialState;
    uint32_t OutputChannels;
};

struct XAUDIO2_EFFECT_CHAIN {
    uint32_t EffectCount;
    XAUDIO2_EFFECT_DESCRIPTOR* pEffectDescriptors;
};

// Events of one source voice, called on the engine's mixing thread.
class IXAudio2VoiceCallback {
public:
    virtual void OnVoiceProcessingPassStart(uint32_t bytesRequired) = 0;
    virtual void OnVoiceProcessingPassEnd() = 0;
    virtual void OnStreamEnd() = 0;
    virtual void OnBufferStart(void* bufferContext) = 0;
    virtual void OnBufferEnd(void* bufferContext) = 0;
    virtual void OnLoopEnd(void* bufferContext) = 0;
    virtual void OnVoiceError(void* bufferContext, HRESULT error) = 0;

protected:
    virtual ~IXAudio2VoiceCallback() = default;
};

struct FAudio;
struct FAudioVoice;
class IXAudio2;
struct XAudio2CallbackBridge;
struct XAudio2WmaBuffers;

class IXAudio2Voice {
public:
    void GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details);
    // A null chain removes every effect.
    HRESULT SetEffectChain(const XAUDIO2_EFFECT_CHAIN* chain);
    HRESULT SetEffectParameters(uint32_t effectIndex, const void* parameters, uint32_t size,
                                uint32_t operationSet = XAUDIO2_COMMIT_NOW);
    HRESULT SetVolume(float volume, uint32_t operationSet = XAUDIO2_COMMIT_NOW);
    void GetVolume(float* volume);
    // Gains from each source channel to each destination channel, at
    // [destination channel x source channels + source channel]. A null destination is the
    // mastering voice.
    HRESULT SetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels, uint32_t destinationChannels,
                            const float* levels, uint32_t operationSet = XAUDIO2_COMMIT_NOW);
    void GetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels, uint32_t destinationChannels,
                         float* levels);
    void DestroyVoice();

    // Channels this voice hands on (its own channels, or the last effect's output).
    uint32_t GetOutputChannels() const { return mOutputChannels; }

protected:
    IXAudio2Voice(IXAudio2* engine, FAudioVoice* voice, uint32_t outputChannels);
    virtual ~IXAudio2Voice();
    IXAudio2* mpEngine;
    FAudioVoice* mpVoice;
    uint32_t mInputChannels;
    uint32_t mOutputChannels;
    friend class IXAudio2;
};

class IXAudio2SourceVoice : public IXAudio2Voice {
public:
    HRESULT Start(uint32_t flags = 0, uint32_t operationSet = XAUDIO2_COMMIT_NOW);
    HRESULT Stop(uint32_t flags = 0, uint32_t operationSet = XAUDIO2_COMMIT_NOW);
    // A voice of an xWMA format takes whole packets with their table (wma), decoded here at
    // submission; other voices ignore wma.
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* wma = nullptr);
    HRESULT FlushSourceBuffers();
    void GetState(XAUDIO2_VOICE_STATE* state);
    HRESULT SetFrequencyRatio(float ratio, uint32_t operationSet = XAUDIO2_COMMIT_NOW);
    void GetFrequencyRatio(float* ratio);

private:
    IXAudio2SourceVoice(IXAudio2* engine, FAudioVoice* voice, uint32_t channels, float maxRatio,
                        XAudio2CallbackBridge* bridge);
    ~IXAudio2SourceVoice() override;
    float mMaxRatio;
    XAudio2CallbackBridge* mpBridge;
    XAudio2WmaBuffers* mpWma;  // xWMA voices: the format and the decoded buffers still queued
    friend class IXAudio2;
    friend class IXAudio2Voice;
};

class IXAudio2MasteringVoice : public IXAudio2Voice {
public:
    // The speaker layout of the voice's channels.
    uint32_t GetChannelMask() const { return mChannelMask; }

private:
    IXAudio2MasteringVoice(IXAudio2* engine, FAudioVoice* voice, uint32_t channels, uint32_t channelMask);
    ~IXAudio2MasteringVoice() override = default;
    uint32_t mChannelMask;
    friend class IXAudio2;
    friend class IXAudio2Voice;
};

class IXAudio2 {
public:
    uint32_t AddRef();
    uint32_t Release();

    HRESULT GetDeviceCount(uint32_t* count);
    HRESULT GetDeviceDetails(uint32_t index, XAUDIO2_DEVICE_DETAILS* details);
    // Default sends go to the mastering voice; a source voice needs one to exist.
    HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, uint32_t flags = 0,
                              float maxFrequencyRatio = XAUDIO2_DEFAULT_FREQ_RATIO,
                              IXAudio2VoiceCallback* callback = nullptr, const void* sendList = nullptr,
                              const XAUDIO2_EFFECT_CHAIN* effectChain = nullptr);
    // One mastering voice per engine; channels 0 takes the device's channel count.
    HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, uint32_t channels = XAUDIO2_DEFAULT_CHANNELS,
                                 uint32_t sampleRate = XAUDIO2_DEFAULT_SAMPLERATE, uint32_t flags = 0,
                                 uint32_t deviceIndex = 0, const XAUDIO2_EFFECT_CHAIN* effectChain = nullptr);
    HRESULT StartEngine();
    void StopEngine();
    HRESULT CommitChanges(uint32_t operationSet);
    void GetPerformanceData(XAUDIO2_PERFORMANCE_DATA* data);

    // The FAudio engine underneath, for the seams below.
    FAudio* GetFAudio() const { return mpAudio; }
    IXAudio2MasteringVoice* GetMasteringVoice() const { return mpMaster; }

private:
    explicit IXAudio2(FAudio* audio);
    ~IXAudio2();
    FAudio* mpAudio;
    IXAudio2MasteringVoice* mpMaster;
    uint32_t mRefCount;
    friend HRESULT XAudio2Create(IXAudio2** engine, uint32_t flags, uint32_t processor);
    friend class IXAudio2Voice;
};

// Creates and initialises an engine (flags 0; the debug flag is not supported).
HRESULT XAudio2Create(IXAudio2** engine, uint32_t flags = 0, uint32_t processor = XAUDIO2_DEFAULT_PROCESSOR);

// Mixing seam for tests and benchmarks: before runs on the mixing thread ahead of each
// processing quantum (it may block to pace the mixer), after once the quantum is mixed, with
// what it mixed: `count` interleaved float samples of the mastering voice (the quantum's frames
// times its channels), exactly what the device is handed. Null hooks restore the engine's own
// pacing. Without an engine the hooks go to the next engine created, from its first quantum on.
typedef void (*XAudio2QuantumHook)(void* user);
typedef void (*XAudio2QuantumMixedHook)(void* user, const float* output, uint32_t count);
void XAudio2_SetQuantumHooks(IXAudio2* engine, XAudio2QuantumHook before, XAudio2QuantumMixedHook after, void* user);
// Mixing format of the engine's device: sample rate, channels and samples per quantum.
bool XAudio2_GetMixFormat(IXAudio2* engine, uint32_t* sampleRate, uint32_t* channels, uint32_t* quantumSamples);
