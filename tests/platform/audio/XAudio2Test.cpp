// The XAudio2, reverb and X3DAudio stand-ins against the real FAudio, heard through SDL's disk
// driver; and the decoder module over libvorbisfile.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/audio/AudioTestUtil.h"
#include "audio/WuVorbis.h"
#include "audio/X3DAudio.h"
#include "audio/XAudio2.h"
#include "audio/XAudio2Fx.h"
#include "XwmaWriter.h"

namespace {

using namespace AudioTest;

// One rate serves the device, the mono voices and the measurements, so a count of frames in the
// captured output is a time directly: 0.25 s is 11025 frames.
constexpr int RATE = 44100;

// Holds an engine whose mixer runs only when a test calls mGate->Run. A test sets up its voices
// while the mixer waits, runs enough quanta for the sound, destroys its source voices and then
// calls Finish for the samples to measure.
class XAudio2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/qzl-xaudio2-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mFolder = folder;
        // The driver, rate and channel count go into the environment here, so this has to come
        // before XAudio2Create.
        mDisk = std::make_unique<DiskOutput>(mFolder, RATE, 2);
        ASSERT_EQ(XAudio2Create(&mEngine), S_OK);
        ASSERT_EQ(mEngine->CreateMasteringVoice(&mMaster), S_OK);
        // The gate hooks into mEngine, so it comes after the engine; true makes it keep the
        // samples that Finish returns.
        mGate = std::make_unique<MixerGate>(mEngine, true);
    }
    void TearDown() override
    {
        // A test that has already called Finish gets an empty vector here; one that stopped early
        // at a failed assertion still has its gate, master voice and engine ended.
        Finish();
        // The environment switches back to the dummy driver only after the engine is gone, and the
        // folder with the driver's output file is removed last.
        mDisk.reset();
        std::string cleanup = "rm -rf '" + mFolder + "'";
        if (system(cleanup.c_str()) != 0) {
        }
    }
    // Ends the engine and returns what the paced quanta mixed.
    std::vector<float> Finish()
    {
        // Copied first, because the samples live in the gate and go with it.
        const std::vector<float> heard = mGate ? mGate->Mixed() : std::vector<float>();
        // The gate goes while mEngine is still valid: its destructor lets a waiting mixer run on
        // and takes the hooks off that engine. The master voice follows, then the engine itself.
        mGate.reset();
        if (mMaster) {
            mMaster->DestroyVoice();
            mMaster = nullptr;
        }
        if (mEngine) {
            mEngine->Release();
            mEngine = nullptr;
        }
        return heard;
    }
    IXAudio2SourceVoice* MonoVoice(int bits = 16)
    {
        // For 16 bits this gives 88200 bytes per second and a block of 2 bytes.
        WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, RATE, static_cast<uint32_t>(RATE * bits / 8),
                               static_cast<uint16_t>(bits / 8), static_cast<uint16_t>(bits), 0};
        IXAudio2SourceVoice* voice = nullptr;
        EXPECT_EQ(mEngine->CreateSourceVoice(&voice, &format), S_OK);
        return voice;
    }
    // The buffer points into pcm, so the caller keeps that vector alive until the voice has played
    // it or is destroyed. A failed assertion here leaves only this helper, and the test goes on.
    void Submit(IXAudio2SourceVoice* voice, const std::vector<uint8_t>& pcm)
    {
        XAUDIO2_BUFFER buffer = {};
        buffer.Flags = XAUDIO2_END_OF_STREAM;
        buffer.AudioBytes = static_cast<uint32_t>(pcm.size());
        buffer.pAudioData = pcm.data();
        ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    }

    std::string mFolder;
    std::unique_ptr<DiskOutput> mDisk;
    IXAudio2* mEngine = nullptr;
    IXAudio2MasteringVoice* mMaster = nullptr;
    std::unique_ptr<MixerGate> mGate;
};

TEST_F(XAudio2Test, MixesABufferWithItsLengthVolumeAndMatrix)
{
    uint32_t rate = 0, channels = 0, quantum = 0;
    ASSERT_TRUE(XAudio2_GetMixFormat(mEngine, &rate, &channels, &quantum));
    EXPECT_EQ(rate, static_cast<uint32_t>(RATE));
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(mMaster->GetChannelMask(), 0x3u);

    // At 441 Hz a period is exactly 100 frames, so the quarter second holds 110 full periods and a
    // quarter of one.
    const std::vector<uint8_t> pcm = PcmBytes(Sine(RATE, 1, 0.25, 441.0, 0.8), 16);
    IXAudio2SourceVoice* voice = MonoVoice();
    ASSERT_NE(voice, nullptr);
    Submit(voice, pcm);
    const float matrix[2] = {1.0f, 0.0f};  // hard left
    EXPECT_EQ(voice->SetOutputMatrix(nullptr, 1, 2, matrix), S_OK);
    EXPECT_EQ(voice->SetVolume(0.5f), S_OK);
    EXPECT_EQ(voice->Start(), S_OK);
    // Run returns once these quanta are mixed and the mixer waits again, so the state read next is
    // settled. The quanta have to span more than the 0.25 s of sound, or the buffer would still be
    // queued.
    mGate->Run(40);
    XAUDIO2_VOICE_STATE state;
    voice->GetState(&state);
    EXPECT_EQ(state.BuffersQueued, 0u);
    EXPECT_EQ(state.SamplesPlayed, 0u);  // counted afresh once a stream has ended
    voice->DestroyVoice();

    const std::vector<float> heard = Finish();
    const size_t first = FirstAbove(heard, 2, 0, 0.01f);
    const size_t last = LastAbove(heard, 2, 0, 0.01f);
    ASSERT_NE(first, NONE);
    // The tolerance of 200 frames is two periods of the tone.
    EXPECT_NEAR(static_cast<double>(last - first), RATE * 0.25, 200.0);
    // Amplitude 0.8 times volume 0.5 times the left coefficient 1.0 gives 0.4; the right
    // coefficient is 0, so that channel has to stay silent.
    EXPECT_NEAR(Peak(heard, 2, 0, first, last), 0.4f, 0.01f);
    EXPECT_LT(Peak(heard, 2, 1, 0, heard.size() / 2), 0.001f);
}

TEST_F(XAudio2Test, RefusesWhatItCannotPlayOrMap)
{
    WAVEFORMATEX adpcm = {0x0002, 1, RATE, 22000, 512, 4, 0};
    IXAudio2SourceVoice* voice = nullptr;
    EXPECT_EQ(mEngine->CreateSourceVoice(&voice, &adpcm), XAUDIO2_E_NOT_SUPPORTED);
    EXPECT_EQ(voice, nullptr);

    voice = MonoVoice();
    ASSERT_NE(voice, nullptr);
    // Twelve entries cover both the 2x2 and the 1x6 shape, so the channel counts alone are the
    // reason for refusal.
    const float matrix[12] = {};
    EXPECT_EQ(voice->SetOutputMatrix(nullptr, 2, 2, matrix), XAUDIO2_E_INVALID_CALL);  // voice is mono
    EXPECT_EQ(voice->SetOutputMatrix(nullptr, 1, 6, matrix), XAUDIO2_E_INVALID_CALL);  // master is stereo
    // SetUp has already made the engine's mastering voice.
    IXAudio2MasteringVoice* second = nullptr;
    EXPECT_EQ(mEngine->CreateMasteringVoice(&second), XAUDIO2_E_INVALID_CALL);
    voice->DestroyVoice();
}

// xWMA packets written by libavcodec's WMA 2 encoder play as the tone they hold; a buffer without
// its packet table, or with a broken one, is refused and leaves the voice silent.
TEST_F(XAudio2Test, PlaysXwmaPacketsWithTheirTable)
{
    // Differs from RATE, so the stream also has to be resampled: a wrong ratio would show in both
    // the length and the frequency below.
    constexpr int WMA_RATE = 32000;
    XwmaWriter::Stream stream;
    ASSERT_TRUE(XwmaWriter::Encode(Sine(WMA_RATE, 2, 0.3, 440.0, 0.5), WMA_RATE, 2, 96000, stream));
    const WAVEFORMATEX format = {stream.formatTag, stream.channels, stream.sampleRate, stream.avgBytesPerSec,
                                 stream.blockAlign, stream.bitsPerSample, 0};
    IXAudio2SourceVoice* voice = nullptr;
    ASSERT_EQ(mEngine->CreateSourceVoice(&voice, &format), S_OK);
    XAUDIO2_BUFFER buffer = {};
    buffer.Flags = XAUDIO2_END_OF_STREAM;
    buffer.AudioBytes = static_cast<uint32_t>(stream.packets.size());
    buffer.pAudioData = stream.packets.data();
    std::vector<uint32_t> broken = stream.table;
    // The table holds running totals of decoded bytes, so a second entry below the first is
    // impossible.
    broken[1] = broken[0] - 4;
    XAUDIO2_BUFFER_WMA wma = {broken.data(), static_cast<uint32_t>(broken.size())};
    EXPECT_EQ(voice->SubmitSourceBuffer(&buffer), XAUDIO2_E_INVALID_CALL);
    EXPECT_EQ(voice->SubmitSourceBuffer(&buffer, &wma), XAUDIO2_E_INVALID_CALL);
    XAUDIO2_VOICE_STATE state;
    voice->GetState(&state);
    EXPECT_EQ(state.BuffersQueued, 0u);
    // Only the pointer changes: the broken copy had the same number of entries, so the packet
    // count still fits.
    wma.pDecodedPacketCumulativeBytes = stream.table.data();
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer, &wma), S_OK);
    EXPECT_EQ(voice->Start(), S_OK);
    mGate->Run(50);
    voice->GetState(&state);
    EXPECT_EQ(state.BuffersQueued, 0u);
    voice->DestroyVoice();

    const std::vector<float> heard = Finish();
    const size_t first = FirstAbove(heard, 2, 0, 0.05f);
    const size_t last = LastAbove(heard, 2, 0, 0.05f);
    ASSERT_NE(first, NONE);
    // Expects 13230 frames within 882, or 20 ms, which leaves room for the lossy codec's soft
    // edges.
    EXPECT_NEAR(static_cast<double>(last - first), RATE * 0.3, RATE * 0.02);
    // Over about 13230 frames one crossing more or less shifts the result by some 3.3 Hz, so the
    // tolerance of 5 allows for one.
    EXPECT_NEAR(Frequency(heard, 2, 0, first, last, RATE), 440.0, 5.0);
    EXPECT_NEAR(Frequency(heard, 2, 1, first, last, RATE), 440.0, 5.0);
    // A sine's RMS is its amplitude over the square root of 2, here about 0.354. A thousand frames
    // are left out at each end to keep the edges from lowering it.
    EXPECT_NEAR(Rms(heard, 2, 0, first + 1000, last - 1000), 0.5f / std::sqrt(2.0f), 0.05f);
}

TEST_F(XAudio2Test, ReverbLeavesATailAfterTheDrySound)
{
    const std::vector<uint8_t> pcm = PcmBytes(Sine(RATE, 1, 0.1, 441.0, 0.8), 16);
    IXAudio2SourceVoice* voice = MonoVoice();
    ASSERT_NE(voice, nullptr);
    IXAPO* reverb = nullptr;
    ASSERT_EQ(XAudio2CreateReverb(&reverb), S_OK);
    // The effect starts enabled and puts out one channel, matching the mono voice.
    XAUDIO2_EFFECT_DESCRIPTOR descriptor = {reverb, 1, 1};
    XAUDIO2_EFFECT_CHAIN chain = {1, &descriptor};
    ASSERT_EQ(voice->SetEffectChain(&chain), S_OK);
    reverb->Release();  // the voice keeps its own reference

    XAUDIO2FX_REVERB_I3DL2_PARAMETERS hall = XAUDIO2FX_I3DL2_PRESET_CONCERTHALL;
    XAUDIO2FX_REVERB_PARAMETERS native;
    ReverbConvertI3DL2ToNative(&hall, &native);
    // Set after the conversion, which fills in the mix itself; 100 means the reverb's output
    // alone, without the dry signal.
    native.WetDryMix = 100.0f;
    EXPECT_EQ(voice->SetEffectParameters(0, &native, sizeof(native)), S_OK);
    const float matrix[2] = {1.0f, 1.0f};
    EXPECT_EQ(voice->SetOutputMatrix(nullptr, 1, 2, matrix), S_OK);
    Submit(voice, pcm);
    voice->Start();
    mGate->Run(100);
    voice->DestroyVoice();

    const std::vector<float> heard = Finish();
    const size_t first = FirstAbove(heard, 2, 0, 0.001f);
    ASSERT_NE(first, NONE);
    // Well after the 0.1 s of dry sound, the reverb still sounds.
    const size_t tail = first + static_cast<size_t>(RATE * 0.3);
    // The window starts 13230 frames after the first sound and lasts 4410, while the dry sound is
    // only 4410 long. Rms gives 0 for a window past the end of the capture, so too few quanta
    // would fail here too.
    EXPECT_GT(Rms(heard, 2, 0, tail, tail + RATE / 10), 0.001f);
}

TEST(X3DAudioTest, PlacesEmittersAndRefusesIncompleteRecords)
{
    X3DAUDIO_HANDLE handle;
    X3DAudioInitialize(0x3, 343.5f, &handle);
    X3DAUDIO_LISTENER listener = {};
    listener.OrientFront = {0.0f, 0.0f, 1.0f};
    listener.OrientTop = {0.0f, 1.0f, 0.0f};
    X3DAUDIO_EMITTER emitter = {};
    emitter.OrientFront = {0.0f, 0.0f, 1.0f};
    emitter.OrientTop = {0.0f, 1.0f, 0.0f};
    emitter.ChannelCount = 1;
    emitter.CurveDistanceScaler = 1.0f;
    emitter.DopplerScaler = 1.0f;
    emitter.Position = {10.0f, 0.0f, 0.0f};
    emitter.Velocity = {-50.0f, 0.0f, 0.0f};  // approaching
    // Room for the 2x2 case further down; the mono emitter fills just the first two, left then
    // right.
    float matrix[4] = {};
    X3DAUDIO_DSP_SETTINGS dsp = {};
    dsp.pMatrixCoefficients = matrix;
    dsp.SrcChannelCount = 1;
    dsp.DstChannelCount = 2;
    ASSERT_TRUE(X3DAudioCalculate(&handle, &listener, &emitter,
                                  X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_DOPPLER, &dsp));
    EXPECT_GT(matrix[1], matrix[0]);  // to the right
    // Moving at 50 towards a listener at rest, with sound at 343.5, raises the pitch by about
    // 343.5 / 293.5, or 1.17.
    EXPECT_GT(dsp.DopplerFactor, 1.0f);
    EXPECT_NEAR(dsp.EmitterToListenerDistance, 10.0f, 1e-4f);

    // A stereo emitter without azimuths, a missing delay buffer, an out-of-range scaler.
    emitter.ChannelCount = 2;
    dsp.SrcChannelCount = 2;
    EXPECT_FALSE(X3DAudioCalculate(&handle, &listener, &emitter, X3DAUDIO_CALCULATE_MATRIX, &dsp));
    // Three quarters of a turn is left and one quarter is right. With these the same call
    // succeeds, so each refusal after it comes from the one thing changed.
    float azimuths[2] = {X3DAUDIO_PI * 1.5f, X3DAUDIO_PI * 0.5f};
    emitter.pChannelAzimuths = azimuths;
    EXPECT_TRUE(X3DAudioCalculate(&handle, &listener, &emitter, X3DAUDIO_CALCULATE_MATRIX, &dsp));
    // pDelayTimes is still null from the zeroed settings.
    EXPECT_FALSE(X3DAudioCalculate(&handle, &listener, &emitter, X3DAUDIO_CALCULATE_DELAY, &dsp));
    emitter.CurveDistanceScaler = 0.0f;
    EXPECT_FALSE(X3DAudioCalculate(&handle, &listener, &emitter, X3DAUDIO_CALCULATE_MATRIX, &dsp));
}

// A lookup function for a made-up module that knows a single name; its answer of 123 shows which
// module a call reached.
void* OnlyQuery(const char* name)
{
    static unsigned (*query)() = [] { return 123u; };
    return std::string(name) == "Query_sizeof_OggVorbis_File" ? reinterpret_cast<void*>(query) : nullptr;
}

TEST(WuVorbisTest, BindsTheDecoderNamesToLibvorbisfile)
{
    HMODULE module = WuVorbis_LoadLibrary("wuvorbis.dll");
    ASSERT_NE(module, nullptr);
    typedef unsigned (*QueryFn)();
    QueryFn query = reinterpret_cast<QueryFn>(WuVorbis_GetProcAddress(module, "Query_sizeof_OggVorbis_File"));
    ASSERT_NE(query, nullptr);
    EXPECT_GT(query(), 0u);
    EXPECT_LE(query(), 960u);
    EXPECT_NE(WuVorbis_GetProcAddress(module, "wu_ov_pcm_seek_page_lap"), nullptr);
    EXPECT_NE(WuVorbis_GetProcAddress(module, "wu_ScaleOutput"), nullptr);
    EXPECT_EQ(WuVorbis_GetProcAddress(module, "wu_ov_no_such_function"), nullptr);
    EXPECT_TRUE(WuVorbis_FreeLibrary(module));

    EXPECT_EQ(WuVorbis_LoadLibrary("no-such-library.dll"), nullptr);

    WuVorbis_RegisterModule("fake.dll", OnlyQuery);
    // Registered in lower case and loaded in upper case: module names match regardless of case.
    HMODULE fake = WuVorbis_LoadLibrary("FAKE.DLL");
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(reinterpret_cast<QueryFn>(WuVorbis_GetProcAddress(fake, "Query_sizeof_OggVorbis_File"))(), 123u);
    EXPECT_EQ(WuVorbis_GetProcAddress(fake, "wu_ov_read"), nullptr);
    WuVorbis_FreeLibrary(fake);
    // Registering a null lookup removes the name again, so the made-up module does not linger for
    // other tests in the process.
    WuVorbis_RegisterModule("fake.dll", nullptr);
    EXPECT_EQ(WuVorbis_LoadLibrary("fake.dll"), nullptr);
}

}  // namespace
