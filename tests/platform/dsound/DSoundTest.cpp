// The DirectSound stand-in against the real FAudio, heard through SDL's disk driver with the mixer
// paced quantum by quantum.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioTestUtil.h"
#include "dsound/DSound.h"

namespace {

using namespace AudioTest;

// Output and buffers share this rate, so an unchanged buffer is heard at its own pitch and frame
// counts can be compared directly.
constexpr int RATE = 44100;

// Gives each test a device whose mixer advances by the quanta passed to mGate->Run. Play positions
// and recorded samples thus depend on counted quanta and not on the speed of the machine. A test
// sets up buffers, runs quanta between its calls and then takes the mixed samples from Finish.
class DSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/qzl-dsound-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mFolder = folder;
        mDisk = std::make_unique<DiskOutput>(mFolder, RATE, 2);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &mDevice, nullptr), DS_OK);
        ASSERT_EQ(mDevice->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
        // The gate takes hold of the device's engine, so it is made after the device and dropped
        // before the device is released.
        mGate = std::make_unique<MixerGate>(DirectSound_GetEngine(mDevice), true);
        uint32_t rate = 0, channels = 0;
        ASSERT_TRUE(XAudio2_GetMixFormat(DirectSound_GetEngine(mDevice), &rate, &channels, &mQuantum));
        ASSERT_EQ(rate, static_cast<uint32_t>(RATE));
    }
    void TearDown() override
    {
        // A test may have called Finish already. The second call then finds no gate, buffers or
        // device and returns an empty recording.
        Finish();
        mDisk.reset();
        std::string cleanup = "rm -rf '" + mFolder + "'";
        // A folder that cannot be removed does not fail the test.
        if (system(cleanup.c_str()) != 0) {
        }
    }
    // Ends the device and returns what the paced quanta mixed.
    std::vector<float> Finish()
    {
        // The recording is copied out first because it belongs to the gate, which is destroyed
        // below. Buffers go before the device that created them.
        const std::vector<float> heard = mGate ? mGate->Mixed() : std::vector<float>();
        for (IDirectSoundBuffer* b : mBuffers) b->Release();
        mBuffers.clear();
        mGate.reset();
        if (mDevice) {
            mDevice->Release();
            mDevice = nullptr;
        }
        return heard;
    }
    // A buffer filled with the samples (16-bit unless said) through one whole-buffer lock.
    IDirectSoundBuffer* Buffer(const std::vector<float>& samples, int channels, DWORD flags, int bits = 16)
    {
        // The derived fields must agree with each other: 16-bit stereo has 2 * 16 / 8 = 4 bytes
        // per frame and 44100 * 4 = 176400 bytes per second.
        WAVEFORMATEX format = {WAVE_FORMAT_PCM, static_cast<uint16_t>(channels), RATE,
                               static_cast<uint32_t>(RATE * channels * bits / 8),
                               static_cast<uint16_t>(channels * bits / 8), static_cast<uint16_t>(bits), 0};
        const std::vector<uint8_t> pcm = PcmBytes(samples, bits);
        DSBUFFERDESC desc = {};
        desc.dwSize = DSBUFFERDESC_SIZE32;
        desc.dwFlags = flags;
        desc.dwBufferBytes = static_cast<DWORD>(pcm.size());
        desc.lpwfxFormat = &format;
        IDirectSoundBuffer* buffer = nullptr;
        EXPECT_EQ(mDevice->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
        if (!buffer) return nullptr;
        // The fixture keeps this reference and releases it in Finish, so tests must not release
        // the returned buffer themselves.
        mBuffers.push_back(buffer);
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD b1 = 0, b2 = 0;
        // With DSBLOCK_ENTIREBUFFER the offset and size of zero do not matter. The lock starts at
        // the beginning, so the whole buffer arrives as the first region.
        EXPECT_EQ(buffer->Lock(0, 0, &p1, &b1, &p2, &b2, DSBLOCK_ENTIREBUFFER), DS_OK);
        EXPECT_EQ(b1, pcm.size());
        memcpy(p1, pcm.data(), b1);
        EXPECT_EQ(buffer->Unlock(p1, b1, p2, b2), DS_OK);
        return buffer;
    }
    // Converts quanta to sample frames per channel. If the quantum were 441 frames, Frames(10)
    // would be 4410.
    size_t Frames(int quanta) const { return static_cast<size_t>(quanta) * mQuantum; }

    std::string mFolder;
    std::unique_ptr<DiskOutput> mDisk;
    IDirectSound8* mDevice = nullptr;
    std::unique_ptr<MixerGate> mGate;
    uint32_t mQuantum = 0;
    std::vector<IDirectSoundBuffer*> mBuffers;
};

// The controls most tests need. A buffer refuses changes to a control it was not created with, so
// tests add or leave out flags on purpose.
constexpr DWORD CONTROLS = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;

TEST_F(DSoundTest, ABufferPlayedOnceLastsItsLengthAndThenReportsStopped)
{
    IDirectSoundBuffer* buffer = Buffer(Sine(RATE, 1, 0.25, 441.0, 0.5), 1, CONTROLS);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    DWORD status = 0;
    // Playing is reported as soon as Play returns, before the mixer has run a quantum.
    buffer->GetStatus(&status);
    EXPECT_EQ(status, static_cast<DWORD>(DSBSTATUS_PLAYING));
    mGate->Run(10);
    DWORD play = 0, write = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    // Positions are in bytes and a 16-bit mono frame takes two, hence the factor. The tolerance is
    // one quantum.
    EXPECT_NEAR(static_cast<double>(play), 2.0 * Frames(10), 2.0 * mQuantum);
    EXPECT_GT(write, play);
    // Together with the first ten, these quanta must outlast the buffer's 0.25 s, or 11025 frames,
    // so that it stops by itself.
    mGate->Run(30);
    buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    const std::vector<float> heard = Finish();
    const size_t first = FirstAbove(heard, 2, 0, 0.05f);
    const size_t last = LastAbove(heard, 2, 0, 0.05f);
    ASSERT_NE(first, NONE);
    // The sounding stretch should be 11025 frames long. The 200 frames of tolerance are two
    // periods of the tone (44100 / 441 = 100 frames each), as the threshold misses the quiet edges
    // of the sine.
    EXPECT_NEAR(static_cast<double>(last - first), RATE * 0.25, 200.0);
    // A centred mono buffer is heard at full level on both sides.
    EXPECT_NEAR(Peak(heard, 2, 0, first, last), 0.5f, 0.02f);
    EXPECT_NEAR(Peak(heard, 2, 1, first, last), 0.5f, 0.02f);
}

TEST_F(DSoundTest, VolumePanAndFrequencyFollowDirectSoundsLawsOnALoopingBuffer)
{
    IDirectSoundBuffer* buffer = Buffer(Sine(RATE, 1, 0.1, 441.0, 0.5), 1, CONTROLS);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The run is cut into four segments of 20 quanta with one setting each: full level, lower
    // volume, pan to the right, doubled frequency. The measurements below index them from 0 to 3.
    const int segment = 20;
    mGate->Run(segment);
    // Volume counts in hundredths of a decibel: -1000 is -10 dB, an amplitude factor of
    // 10^(-10/20), or about 0.316.
    ASSERT_EQ(buffer->SetVolume(-1000), DS_OK);
    mGate->Run(segment);
    // Each control returns to neutral before the next one changes, so a segment shows the effect
    // of a single setting.
    ASSERT_EQ(buffer->SetVolume(0), DS_OK);
    ASSERT_EQ(buffer->SetPan(1000), DS_OK);
    mGate->Run(segment);
    ASSERT_EQ(buffer->SetPan(0), DS_OK);
    ASSERT_EQ(buffer->SetFrequency(2 * RATE), DS_OK);
    mGate->Run(segment);
    DWORD status = 0;
    buffer->GetStatus(&status);
    EXPECT_EQ(status, static_cast<DWORD>(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    // Starting from 1 makes sure that the zeros checked below were written by the getters.
    int32_t volume = 1, pan = 1;
    DWORD frequency = 0;
    buffer->GetVolume(&volume);
    buffer->GetPan(&pan);
    buffer->GetFrequency(&frequency);
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(pan, 0);
    EXPECT_EQ(frequency, 2u * RATE);

    const std::vector<float> heard = Finish();
    // Measures inside a segment, leaving out its first four and last two quanta so that a change
    // still taking effect does not blur the result. Segment 1 is measured from quantum 24 to 38.
    auto from = [&](int s) { return Frames(s * segment + 4); };
    auto to = [&](int s) { return Frames(s * segment + segment - 2); };
    const float full = Rms(heard, 2, 0, from(0), to(0));
    // A sine with amplitude 0.5 has an RMS of about 0.354. The check also keeps silence from
    // becoming the divisor below.
    ASSERT_GT(full, 0.3f);
    // The buffer (0.1 s) is still sounding after 0.8 s: the loop wraps.
    EXPECT_NEAR(Rms(heard, 2, 0, from(1), to(1)) / full, 0.316f, 0.01f);
    // A positive pan lowers the left side and leaves the right one alone: 1000 takes 10 dB off
    // channel 0, the same 0.316 as above.
    EXPECT_NEAR(Rms(heard, 2, 0, from(2), to(2)) / full, 0.316f, 0.01f);
    EXPECT_NEAR(Rms(heard, 2, 1, from(2), to(2)) / full, 1.0f, 0.01f);
    const double base = Frequency(heard, 2, 0, from(0), to(0), RATE);
    EXPECT_NEAR(base, 441.0, 10.0);
    // Playing the samples at twice the rate raises the pitch by the same factor. The ratio is used
    // so that a small error in measuring the base tone cancels out.
    EXPECT_NEAR(Frequency(heard, 2, 0, from(3), to(3), RATE) / base, 2.0, 0.05);
}

TEST_F(DSoundTest, NotificationsAtTheStartTheMiddleAndStopArriveInOrder)
{
    IDirectSoundBuffer* buffer = Buffer(Sine(RATE, 2, 0.2, 441.0, 0.5), 2, CONTROLS | DSBCAPS_CTRLPOSITIONNOTIFY);
    ASSERT_NE(buffer, nullptr);
    IDirectSoundNotify8* notify = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify8, reinterpret_cast<void**>(&notify)), DS_OK);
    // The second argument of zero makes these auto-reset events: a successful wait clears the
    // event, so one notification is counted once.
    HANDLE events[3] = {CreateEventA(nullptr, 0, 0, nullptr), CreateEventA(nullptr, 0, 0, nullptr),
                        CreateEventA(nullptr, 0, 0, nullptr)};
    // 0.2 s are 8820 frames of four bytes, 35280 bytes in total, which puts the middle
    // notification at byte 17640.
    const DWORD bytes = static_cast<DWORD>(RATE * 0.2) * 4;
    DSBPOSITIONNOTIFY positions[3] = {{0, events[0]}, {bytes / 2, events[1]}, {DSBPN_OFFSETSTOP, events[2]}};
    ASSERT_EQ(notify->SetNotificationPositions(3, positions), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Positions cannot be changed while the buffer plays.
    EXPECT_EQ(notify->SetNotificationPositions(3, positions), DSERR_INVALIDCALL);
    std::vector<int> order;
    for (int q = 0; q < 50; ++q) {
        // Stepping one quantum at a time and polling after each keeps the order of arrival. Events
        // set within the same quantum are recorded by index.
        mGate->Run(1);
        // Stops after 31 quanta. With 441 frames per quantum the buffer lasts 20, so the middle is
        // passed at 10 and 30 and the wrap at 20, while a third start at 40 is not reached.
        if (q == 30) buffer->Stop();
        for (int i = 0; i < 3; ++i) {
            if (WaitForSingleObject(events[i], 0) == WAIT_OBJECT_0) order.push_back(i);
        }
    }
    // Start, middle, start again after the wrap, middle, then the stop.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 0, 1, 2}));
    notify->Release();
    for (HANDLE e : events) CloseHandle(e);
}

TEST_F(DSoundTest, LockGivesTwoRegionsAcrossTheEndAndCallsAnswerDirectSoundsCodes)
{
    IDirectSoundBuffer* buffer = Buffer(std::vector<float>(1000, 0.0f), 1, DSBCAPS_GLOBALFOCUS, 8);
    ASSERT_NE(buffer, nullptr);
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD b1 = 0, b2 = 0;
    // The buffer holds 1000 one-byte samples. Locking 300 bytes from 900 gives 100 up to the end
    // and the other 200 from the start, so the first pointer lies 900 bytes behind the second.
    ASSERT_EQ(buffer->Lock(900, 300, &p1, &b1, &p2, &b2, 0), DS_OK);
    EXPECT_EQ(b1, 100u);
    EXPECT_EQ(b2, 200u);
    EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), 900);
    EXPECT_EQ(buffer->Unlock(p1, b1, p2, b2), DS_OK);
    // A lock that wraps needs somewhere to return its second region, and without those pointers it
    // is refused. The next call fails because offset 1000 is already past the last byte.
    EXPECT_EQ(buffer->Lock(900, 300, &p1, &b1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Lock(1000, 1, &p1, &b1, &p2, &b2, 0), DSERR_INVALIDPARAM);
    // Controls the buffer was not made with.
    EXPECT_EQ(buffer->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(buffer->SetPan(100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(buffer->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
    IDirectSoundNotify8* notify = nullptr;
    // The notification interface is offered to buffers created with DSBCAPS_CTRLPOSITIONNOTIFY,
    // which this one lacks.
    EXPECT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify8, reinterpret_cast<void**>(&notify)), DSERR_NOINTERFACE);
    IDirectSoundBuffer8* buffer8 = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer8)), DS_OK);
    DSEFFECTDESC effect = {sizeof(DSEFFECTDESC), 0, GUID_DSFX_STANDARD_I3DL2REVERB, 0, 0};
    EXPECT_EQ(buffer8->SetFX(1, &effect, nullptr), DSERR_CONTROLUNAVAIL);
    buffer8->Release();

    IDirectSoundBuffer* controlled = Buffer(std::vector<float>(1000, 0.0f), 1, CONTROLS);
    ASSERT_NE(controlled, nullptr);
    // Probes one step outside the limits: volume above 0 or below -10000, pan above 10000,
    // frequency below 100 or above 200000. The two frequency limits themselves are accepted.
    EXPECT_EQ(controlled->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(controlled->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(controlled->SetPan(10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(controlled->SetFrequency(99), DSERR_INVALIDPARAM);
    EXPECT_EQ(controlled->SetFrequency(200001), DSERR_INVALIDPARAM);
    EXPECT_EQ(controlled->SetFrequency(100), DS_OK);
    EXPECT_EQ(controlled->SetFrequency(200000), DS_OK);

    // The format is consistent in itself (one 4-byte float per frame), so the refusal is about the
    // sample type.
    WAVEFORMATEX wrong = {WAVE_FORMAT_IEEE_FLOAT, 1, RATE, RATE * 4, 4, 32, 0};
    DSBUFFERDESC desc = {DSBUFFERDESC_SIZE32, CONTROLS, 4000, 0, &wrong, {}};
    IDirectSoundBuffer* refused = nullptr;
    EXPECT_EQ(mDevice->CreateSoundBuffer(&desc, &refused, nullptr), DSERR_BADFORMAT);
    // The format is still the refused one, but the answer changes to DSERR_INVALIDPARAM: the
    // structure size is judged before the format.
    desc.dwSize = 20;
    EXPECT_EQ(mDevice->CreateSoundBuffer(&desc, &refused, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(refused, nullptr);
}

TEST_F(DSoundTest, TheI3DL2ReverbIsFullyWetAndLeavesATailPresetsOutsideTheTableAreRefused)
{
    std::vector<float> burst = Sine(RATE, 1, 0.05, 441.0, 0.8);
    // Half a second of silence follows the burst, so the buffer is still playing while the tail is
    // measured.
    Append(burst, std::vector<float>(RATE / 2, 0.0f));
    IDirectSoundBuffer* buffer = Buffer(burst, 1, CONTROLS | DSBCAPS_CTRLFX);
    ASSERT_NE(buffer, nullptr);
    IDirectSoundBuffer8* buffer8 = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer8)), DS_OK);
    DSEFFECTDESC effect = {sizeof(DSEFFECTDESC), 0, GUID_DSFX_STANDARD_I3DL2REVERB, 0, 0};
    // A value other than the expected one shows that SetFX really reports a result.
    DWORD result = 99;
    ASSERT_EQ(buffer8->SetFX(1, &effect, &result), DS_OK);
    EXPECT_EQ(result, static_cast<DWORD>(DSFXR_LOCSOFTWARE));
    IDirectSoundFXI3DL2Reverb8* reverb = nullptr;
    // Fetches the reverb's own interface from the buffer by effect class, with index 0 for the
    // first such effect.
    ASSERT_EQ(buffer8->GetObjectInPath(GUID_DSFX_STANDARD_I3DL2REVERB, 0, IID_IDirectSoundFXI3DL2Reverb8,
                                       reinterpret_cast<void**>(&reverb)),
              DS_OK);
    EXPECT_EQ(reverb->SetPreset(30), DSERR_INVALIDPARAM);
    ASSERT_EQ(reverb->SetPreset(8), DS_OK);  // concert hall
    DWORD preset = 0;
    reverb->GetPreset(&preset);
    EXPECT_EQ(preset, 8u);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    // The effect chain cannot be changed, not even emptied, while the buffer plays.
    EXPECT_EQ(buffer8->SetFX(0, nullptr, nullptr), DSERR_INVALIDCALL);
    mGate->Run(60);
    // The test releases the two interfaces it queried itself; Finish releases the buffer reference
    // from CreateSoundBuffer.
    reverb->Release();
    buffer8->Release();
    const std::vector<float> heard = Finish();
    // The dry burst ends after 50 ms; the wet tail still sounds 150 ms later.
    EXPECT_GT(Rms(heard, 2, 0, RATE / 5, RATE / 4), 0.001f);
    EXPECT_GT(Rms(heard, 2, 1, RATE / 5, RATE / 4), 0.001f);
    // Fully wet: the first millisecond holds none of the dry sine's onset at full level.
    EXPECT_LT(Peak(heard, 2, 0, 0, Frames(2)), 0.7f);
}

}  // namespace
