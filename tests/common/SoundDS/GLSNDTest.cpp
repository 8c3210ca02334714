// The DirectSound sound system's laws and rules, read back from the buffers it plays.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../Sound/SoundTestSupport.h"
#include "Camera/QZLCamera.h"
#include "Debug/QZLDebugFont.h"
#include "IO/QZLFileManager.h"
#include "SoundDS/GLSND.h"
#include "Utility/QZLNumFunction.h"

namespace {

using namespace AudioTest;

// GLSND is driven through its public calls, and the results are read back from the DirectSound
// buffers, the channel fields, the log and the debug-text queue. The fixture writes small WAV and
// Ogg files, opens the disk output, starts GLSND with four channels and installs the name table;
// each test then loads a sound by its index before playing it. Fades, ageing and position tracking
// advance by GLSND_Update, so the tests count updates instead of time. This counter is shared with
// the assert hook and has to be zeroed before each use.
int s_asserts = 0;
bool CountAssert(const char*, const char*, unsigned)
{
    ++s_asserts;
    return true;
}

// Tests use these positions as sound numbers: 3 is the damaged WAV, 4 has no file on disk, 5 is an
// Ogg, and 6 is the closing nullptr.
const char* const NAMES[] = {"se/tone16", "se/tone8", "se/stereo", "se/short", "se/missing", "voice/tone16", nullptr};

class GLSNDTest : public SoundTest::SoundSystemTest {
protected:
    void SetUp() override
    {
        SoundSystemTest::SetUp();
        mkdir("data/sound/se", 0755);
        mkdir("data/sound/voice", 0755);
        ASSERT_TRUE(WriteWav("data/sound/se/tone16.wav", 44100, 1, 16, Sine(44100, 1, 1.0, 440.0, 0.5)));
        ASSERT_TRUE(WriteWav("data/sound/se/tone8.wav", 22050, 1, 8, Sine(22050, 1, 1.0, 440.0, 0.5)));
        ASSERT_TRUE(WriteWav("data/sound/se/stereo.wav", 44100, 2, 16, Sine(44100, 2, 2.0, 440.0, 0.5)));
        // A data chunk that claims more bytes than the file holds.
        std::vector<uint8_t> bad = WavBytes(44100, 1, 16, Sine(44100, 1, 0.1, 440.0, 0.5));
        // Bytes 40 to 43 of the header hold the data size, low byte first. The real size is 4410
        // samples x 2 = 8820 bytes; these two bytes raise it to 65535.
        bad[40] = 0xFF;
        bad[41] = 0xFF;
        ASSERT_TRUE(WriteBytes("data/sound/se/short.wav", bad.data(), bad.size()));
        ASSERT_TRUE(WriteOgg("data/sound/voice/tone16.ogg", 44100, 1, Sine(44100, 1, 1.0, 440.0, 0.5)));
        EXPECT_EQ(GLSND_GetDevice(), nullptr);
        // The output has to be in place before GLSND_Init opens the device on it.
        mDisk = std::make_unique<DiskOutput>(mFolder, 44100, 2);
        const size_t mark = TestLog::Mark();
        GLSND_Init(nullptr, 4, 6);
        ASSERT_NE(GLSND_GetDevice(), nullptr) << TestLog::Since(mark);
        GLSND_SetOneshotNameTable(NAMES);
    }
    void TearDown() override
    {
        GLSND_Shutdown();
        SoundSystemTest::TearDown();
    }
    static int32_t Volume(const _GLSND_T* ch)
    {
        // DirectSound volumes run from -10000 to 0, so a 1 that survives shows that GetVolume
        // wrote nothing.
        int32_t v = 1;
        ch->buffer->GetVolume(&v);
        return v;
    }
};

TEST_F(GLSNDTest, VolumePanAndPitchLawsReachTheBuffer)
{
    struct Case {
        float volume;
        int32_t millibels;
    };
    // Halving the volume costs 1000 millibels, from -28 to -1028, and 0.001 lands on -10000, the
    // bottom of DirectSound's range.
    for (const Case& c : {Case{1.0f, -28}, Case{0.5f, -1028}, Case{0.001f, -10000}}) {
        EXPECT_EQ(GLSND_VolumeToMillibel(0, c.volume, 1.0f), c.millibels) << c.volume;
    }
    // Categories run from 0 to 3; outside them the result is 0.
    EXPECT_EQ(GLSND_VolumeToMillibel(4, 0.5f, 1.0f), 0);
    EXPECT_EQ(GLSND_VolumeToMillibel(-1, 0.5f, 1.0f), 0);
    struct PanCase {
        float pan;
        int32_t millibels;
    };
    // Half way to a side gives 1000, with the sign naming the side. A pan of 0.0005 counts as the
    // centre, and 0.999 already gives the full 10000.
    for (const PanCase& c : {PanCase{0.0005f, 0}, PanCase{0.5f, 1000}, PanCase{-0.5f, -1000},
                             PanCase{-0.999f, -10000}, PanCase{0.999f, 10000}}) {
        EXPECT_EQ(GLSND_PanToMillibel(c.pan), c.millibels) << c.pan;
    }

    ASSERT_TRUE(GLSND_Load(0));
    _GLSND_T* ch = GLSND_Play(0, 0, false, false);
    ASSERT_NE(ch, nullptr);
    GLSND_SetVolume(ch, 0.5f, 0);
    EXPECT_EQ(Volume(ch), -1028);
    // The tuning factor multiplies the channel's own volume: 0.5 x 1.0 gives the same -1028 as a
    // plain 0.5.
    GLSND_SetTuneVolume(0, 0.5f);
    GLSND_SetVolume(ch, 1.0f, 0);
    EXPECT_EQ(Volume(ch), -1028);
    GLSND_SetPan(ch, 0.5f, 0);
    int32_t pan = 0;
    ch->buffer->GetPan(&pan);
    EXPECT_EQ(pan, 1000);
    GLSND_SetPitch(ch, 0.001f, 0);
    DWORD hz = 0;
    ch->buffer->GetFrequency(&hz);
    EXPECT_EQ(hz, 441u);  // the ratio's floor of 0.01
    GLSND_SetPitch(ch, 2.0f, 0);
    ch->buffer->GetFrequency(&hz);
    EXPECT_EQ(hz, 88200u);
    // A ramp starts from the current value and reaches the target over its frames.
    GLSND_SetVolume(ch, 0.0f, 0);
    // A negative frame count sets the value at once, as 0 does. Starting from 0.0 makes that
    // visible in the check of the current value below.
    GLSND_SetVolume(ch, 1.0f, -1);
    GLSND_SetVolume(ch, 0.5f, 4);
    EXPECT_FLOAT_EQ(ch->volume.current, 1.0f);
    // Eight updates for a four-frame ramp also show that the value stays on its target afterwards.
    for (int i = 0; i < 8; ++i) GLSND_Update();
    EXPECT_FLOAT_EQ(ch->volume.current, 0.5f);
    EXPECT_EQ(GLSND_GetState(ch), GLSND_STATE_PLAY);
}

TEST_F(GLSNDTest, TheRepeatFilterHoldsCategoryOneForItsFrameAndTwoUpdatesAndTheOldestChannelIsTaken)
{
    ASSERT_TRUE(GLSND_Load(0));
    ASSERT_TRUE(GLSND_Load(1));
    // The refused tries in between do not renew the hold: counted from this first play, the third
    // update lets the sound through again.
    EXPECT_NE(GLSND_Play(1, 0, false, false), nullptr);
    EXPECT_EQ(GLSND_Play(1, 0, false, false), nullptr);
    GLSND_Update();
    EXPECT_EQ(GLSND_Play(1, 0, false, false), nullptr);
    GLSND_Update();
    EXPECT_EQ(GLSND_Play(1, 0, false, false), nullptr);
    GLSND_Update();
    EXPECT_NE(GLSND_Play(1, 0, false, false), nullptr);
    // Category 2 is not filtered.
    EXPECT_NE(GLSND_Play(2, 1, false, false), nullptr);
    EXPECT_NE(GLSND_Play(2, 1, false, false), nullptr);
    // The four plays accepted so far could fill all four channels, so they are stopped before the
    // test of channel stealing.
    GLSND_StopAll(0, 0);

    // This sound and the three after it loop, so no channel falls idle by itself and the fifth
    // play has to take one over.
    _GLSND_T* oldest = GLSND_Play(2, 0, true, false);
    ASSERT_NE(oldest, nullptr);
    for (int i = 0; i < 3; ++i) GLSND_Update();
    for (int i = 0; i < 3; ++i) ASSERT_NE(GLSND_Play(2, 1, true, false), nullptr);
    GLSND_Update();
    EXPECT_GT(oldest->age, GLSND_GetChannel(1)->age);
    _GLSND_T* stolen = GLSND_Play(2, 1, false, false);
    // The taken channel is the same object, so a pointer kept from the earlier play now describes
    // the new sound. Its index and loop flag must therefore be rewritten.
    EXPECT_EQ(stolen, oldest);
    EXPECT_EQ(stolen->soundIndex, 1);
    EXPECT_EQ(stolen->flags & GLSND_FLAG_LOOP, 0u);
}

TEST_F(GLSNDTest, SettingsClampAndOutOfRangeArgumentsAreRefused)
{
    // Environments run from 0 to 30: 40 comes back as 30, -1 as 0, and the name past the end is an
    // empty string.
    GLSND_SetSFX(40);
    EXPECT_EQ(GLSND_GetSFX(), 30);
    EXPECT_STREQ(GLSND_GetSFXName(30), "PLATE");
    GLSND_SetSFX(-1);
    EXPECT_EQ(GLSND_GetSFX(), 0);
    EXPECT_STREQ(GLSND_GetSFXName(31), "");
    const size_t mark = TestLog::Mark();
    GLSND_SetUserVolume(1, 101);
    EXPECT_NE(TestLog::Since(mark).find("GLSND_SetUserVolume: 値が不正"), std::string::npos);
    EXPECT_EQ(GLSND_GetUserVolume(1), 100);
    GLSND_SetTuneVolume(2, 3.0f);
    // A tuning factor above 1.0 reads back as 1.0, and getters given a category out of range
    // return 0.
    EXPECT_FLOAT_EQ(GLSND_GetTuneVolume(2), 1.0f);
    EXPECT_FLOAT_EQ(GLSND_GetTuneVolume(5), 0.0f);
    EXPECT_EQ(GLSND_GetUserVolume(-1), 0);

    // With sound 0 loaded, the plays in categories 5 and -1 can only fail because of the category.
    ASSERT_TRUE(GLSND_Load(0));
    EXPECT_EQ(GLSND_Play(1, 6, false, false), nullptr);
    EXPECT_EQ(GLSND_Play(1, -1, false, false), nullptr);
    EXPECT_EQ(GLSND_Play(5, 0, false, false), nullptr);
    EXPECT_EQ(GLSND_Play(-1, 0, false, false), nullptr);
    EXPECT_EQ(GLSND_GetChannel(4), nullptr);
    EXPECT_EQ(GLSND_GetChannel(-1), nullptr);
    EXPECT_FALSE(GLSND_Load(6));
    EXPECT_FALSE(GLSND_Load(4));  // no file
    EXPECT_EQ(GLSND_GetLength(nullptr), -1);

    // A root of 63 characters fits the buffer with its terminator; 64 do not.
    s_asserts = 0;
    // The hook is in place only around the root changes and is taken out again before the last
    // check, so later tests do not count into it.
    QZL::SetAssertHook(CountAssert);
    GLSND_SetOneshotRootDir(std::string(63, 'a').c_str());
    EXPECT_EQ(s_asserts, 0);
    GLSND_SetOneshotRootDir(std::string(64, 'a').c_str());
    GLSND_SetStreamRootDir(std::string(64, 'a').c_str());
    QZL::SetAssertHook(nullptr);
    // One assert for each of the two roots that are too long.
    EXPECT_EQ(s_asserts, 2);
}

TEST_F(GLSNDTest, LoadTakesTheKindFromTheLastExtensionRefusesBadChunksAndMeasuresInSeconds)
{
    // The root itself starts with a dot, so looking for the extension from the front of the path
    // would stop at the wrong place.
    GLSND_SetOneshotRootDir("./data/sound");
    const size_t mark = TestLog::Mark();
    EXPECT_FALSE(GLSND_Load(3));
    EXPECT_NE(TestLog::Since(mark).find("GLSND_Load: 不正なファイル (./data/sound/se/short.wav)"), std::string::npos) << TestLog::Since(mark);
    ASSERT_TRUE(GLSND_Load(0));
    ASSERT_TRUE(GLSND_Load(1));
    ASSERT_TRUE(GLSND_Load(2));
    ASSERT_TRUE(GLSND_Load(5));
    EXPECT_EQ(GLSND_GetLoadNum(), 4);
    // Sizes are decoded bytes: one second of 16-bit mono at 44100 Hz is 88200, 8-bit at 22050 Hz
    // is 22050, and two seconds of 16-bit stereo are 44100 x 2 x 2 x 2 = 352800. The Ogg counts as
    // its 16-bit samples.
    EXPECT_EQ(GLSND_GetLoadBufferSize(), 88200 + 22050 + 352800 + 88200);
    _GLSND_T* stereo = GLSND_Play(0, 2, false, false);
    ASSERT_NE(stereo, nullptr);
    EXPECT_EQ(GLSND_GetLength(stereo), 2);
    EXPECT_EQ(GLSND_GetPosition(stereo), 0);
    _GLSND_T* ogg = GLSND_Play(2, 5, false, false);
    ASSERT_NE(ogg, nullptr);
    EXPECT_EQ(GLSND_GetLength(ogg), 1);
    // Unloading a sound also stops the channel that is playing it.
    GLSND_Unload(2);
    EXPECT_EQ(GLSND_GetState(stereo), GLSND_STATE_IDLE);
    EXPECT_EQ(GLSND_GetLoadNum(), 3);
    GLSND_UnloadAll();
    EXPECT_EQ(GLSND_GetLoadNum(), 0);
    EXPECT_EQ(GLSND_GetLoadFileSize(), 0);
}

TEST_F(GLSNDTest, LoadTakesTheFileManagersCopyBeforeTheDisk)
{
    // "se/missing" exists only as a WAV the file manager holds.
    const std::vector<uint8_t> wav = WavBytes(22050, 1, 16, Sine(22050, 1, 0.5, 440.0, 0.5));
    const QZL::Path path("data/sound/se/missing.wav");
    // The registered path has to match what GLSND_Load builds from the root, the table name and
    // the extension.
    const uint32_t handle = QZL::IO::FileManager::RegistFromMemory(path, wav.data(), static_cast<uint32_t>(wav.size()));
    ASSERT_NE(handle, static_cast<uint32_t>(QZL::IO::FileManager::INVALID_HANDLE));
    ASSERT_TRUE(GLSND_Load(4));
    EXPECT_EQ(GLSND_GetLoadFileSize(), static_cast<int32_t>(wav.size()));
    // Half a second is 11025 samples of 2 bytes, 22050 in all, while the file size above counts
    // the whole WAV with its header.
    EXPECT_EQ(GLSND_GetLoadBufferSize(), 22050);
    QZL::IO::FileManager::Release(handle);
}

TEST_F(GLSNDTest, DistanceAttenuatesAndTheScreenPlacePans)
{
    QZL::System* system = QZL::System::getInstance();
    // The system object may outlive this test, so its resolution is put back at the end.
    const int savedResolution = system->mResolution;
    system->setResolution(1);  // 640 x 480
    NUM_InitTables();
    _GLCAM_T* camera = GLCAM_Create(GLCAM_FLAG_MAIN, nullptr);
    camera->eye = D3DXVECTOR3(0, 0, 0);
    camera->target = D3DXVECTOR3(0, 0, -10);
    // The matrices follow eye and target only through this call, so it is repeated after each move
    // of the camera.
    GLCAM_UpdateMatrix(camera);
    GLSND_SetCamera(camera);
    ASSERT_TRUE(GLSND_Load(0));
    _GLSND_T* ch = GLSND_Play(0, 0, true, false);
    ASSERT_NE(ch, nullptr);

    // Full volume inside the near distance (1), falling linearly to the far one (30), never below 0.001.
    struct Case {
        float distance;
        float attenuation;
    };
    // Between the two distances the factor is (30 - d) / (30 - 1): at 15.5 that is 14.5 / 29 =
    // 0.5. At 30 it would reach 0, so the floor of 0.001 takes over.
    for (const Case& c : {Case{0.5f, 1.0f}, Case{15.5f, 0.5f}, Case{30.0f, 0.001f}, Case{100.0f, 0.001f}}) {
        const D3DXVECTOR3 at(0, 0, -c.distance);
        GLSND_SetPosition(ch, nullptr, &at, true, false);
        GLSND_Update();
        EXPECT_NEAR(ch->attenuation, c.attenuation, 1e-4f) << c.distance;
        EXPECT_EQ(Volume(ch), GLSND_VolumeToMillibel(0, 1.0f, c.attenuation)) << c.distance;
    }

    // At depth 10 with a 40 degree field of view and 4:3, the right edge of the screen is
    // 10 tan 20 x 4/3 = 4.853 to the right: half of it pans 0.5, which is 1000 millibels.
    const float edge = 10.0f * std::tan(20.0f * 3.14159265f / 180.0f) * 4.0f / 3.0f;
    const D3DXVECTOR3 point(edge * 0.5f, 0, -10);
    GLSND_SetPanFromPosition(ch, &point, true, false);
    EXPECT_NEAR(ch->pan.current, 0.5f, 0.01f);
    int32_t pan = 0;
    ch->buffer->GetPan(&pan);
    EXPECT_NEAR(pan, 1000, 30);
    // Panning from a position switches off the distance attenuation that GLSND_SetPosition had
    // turned on.
    EXPECT_EQ(ch->flags & GLSND_FLAG_ATTENUATE, 0u);
    // Following: the camera moves left by as much, so the point reaches the right edge.
    camera->eye.x = camera->target.x = -edge * 0.5f;
    // Eye and target shift together, so the view direction stays the same and the point's offset
    // doubles from 2.43 to 4.853.
    GLCAM_UpdateMatrix(camera);
    GLSND_Update();
    EXPECT_NEAR(ch->pan.current, 1.0f, 0.01f);
    ch->buffer->GetPan(&pan);
    EXPECT_EQ(pan, 10000);

    // GLSND must let go of the camera before it is deleted, or it would keep a pointer to freed
    // memory.
    GLSND_SetCamera(nullptr);
    GLCAM_Delete(camera);
    system->setResolution(savedResolution);
}

TEST_F(GLSNDTest, ReverbPlaysAWetBufferBesideTheDryOneSteeredTogether)
{
    ASSERT_TRUE(GLSND_Load(0));
    // Asking for the effect is not enough: while the environment is 0 only the dry buffer is made.
    _GLSND_T* dry = GLSND_Play(0, 0, false, true);
    ASSERT_NE(dry, nullptr);
    EXPECT_EQ(dry->effectBuffer, nullptr);  // no environment set
    GLSND_SetSFX(9);
    _GLSND_T* ch = GLSND_Play(0, 0, true, true);
    ASSERT_NE(ch, nullptr);
    ASSERT_NE(ch->effectBuffer, nullptr);
    EXPECT_NE(ch->flags & GLSND_FLAG_EFFECT, 0u);
    IDirectSoundFXI3DL2Reverb8* fx = nullptr;
    ASSERT_EQ(ch->effectBuffer->GetObjectInPath(GUID_DSFX_STANDARD_I3DL2REVERB, 0, IID_IDirectSoundFXI3DL2Reverb8,
                                                reinterpret_cast<void**>(&fx)),
              DS_OK);
    // The highest I3DL2 preset is 29, so 99 can only remain if GetPreset wrote nothing.
    DWORD preset = 99;
    fx->GetPreset(&preset);
    // GetObjectInPath hands out a reference of its own, which has to be given back.
    fx->Release();
    // Environment 0 means none, so environment n uses preset n - 1, here 9 - 1 = 8.
    EXPECT_EQ(preset, 8u);
    GLSND_SetVolume(ch, 0.5f, 0);
    int32_t wet = 0;
    ch->effectBuffer->GetVolume(&wet);
    EXPECT_EQ(wet, -1028);
    GLSND_Update();
    DWORD status = 0;
    ch->effectBuffer->GetStatus(&status);
    // The wet buffer has to loop like the dry one, or the reverb would end while the sound goes
    // on.
    EXPECT_EQ(status, static_cast<DWORD>(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    GLSND_Pause(ch, 0);
    GLSND_Update();
    EXPECT_EQ(GLSND_GetState(ch), GLSND_STATE_PAUSED);
    ch->effectBuffer->GetStatus(&status);
    // Pausing stops the wet buffer too; a status of 0 means neither playing nor looping.
    EXPECT_EQ(status, 0u);
    GLSND_Resume(ch, 2);
    GLSND_Update();
    EXPECT_EQ(GLSND_GetState(ch), GLSND_STATE_PLAY);
    ch->buffer->GetStatus(&status);
    EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
}

}  // namespace

namespace {
// Runs GLSND next to an XAudio2 sound system that is already up. It has no set-up of its own
// because Start has to come first: it makes the disk output that both use. GLSND is shut down in
// the test body, since the base tear-down ends only the other system.
class GLSNDBesideXAudio2Test : public SoundTest::SoundSystemTest {};

TEST_F(GLSNDBesideXAudio2Test, BothSystemsOpenTheirOwnEngines)
{
    Start();
    const size_t mark = TestLog::Mark();
    GLSND_Init(nullptr, 4, 4);
    EXPECT_NE(GLSND_GetDevice(), nullptr) << TestLog::Since(mark);
    GLSND_Shutdown();
    EXPECT_EQ(GLSND_GetDevice(), nullptr);
}
}  // namespace

namespace {

// Every text entry of the debug-text queues.
std::string QueuedText()
{
    std::string out;
    {
        const QZL::DebugFont::QUEUE_T* queue = QZL::DebugFont::GetQueue(0);
        // With no queue the result is empty, so the searches in the caller fail instead of reading
        // through a null pointer.
        if (!queue) return out;
        for (int i = 0; i < queue->count; ++i) {
            // Entries are joined with nothing between them, so the line breaks in the expected
            // text come from the entries themselves.
            if (queue->entries[i].kind == QZL::DebugFont::KIND_TEXT) out += queue->entries[i].text;
        }
    }
    return out;
}

TEST_F(GLSNDTest, TheDebugPagesListChannelsStreamsAndHistory)
{
    QZL::DebugFont::SetPause(0);
    QZL::DebugFont::Clear(0);
    ASSERT_TRUE(GLSND_Load(0));
    ASSERT_NE(GLSND_Play(1, 0, false, false), nullptr);
    GLSND_PrintChannel(0, 0);
    GLSND_PrintStream(0, 0);
    GLSND_PrintHistory(0, 0);
    // The text is copied out before the queue is cleared, which keeps these pages from reaching
    // later tests.
    const std::string text = QueuedText();
    QZL::DebugFont::Clear(0);
    EXPECT_NE(text.find("[SOUND CHANNEL]\n"), std::string::npos);
    // The one playing channel is marked ▲ and an idle one □.
    EXPECT_NE(text.find("▲00 0   v1.00 p 0.00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("□01 0   v1.00 p 0.00\n"), std::string::npos);
    EXPECT_NE(text.find("[SOUND CHANNEL(STREAM)]\n"), std::string::npos);
    // No stream was started, so its times and loop points show as dashes.
    EXPECT_NE(text.find("□00 0     -:--/-:-- [-:--~-:--] L0\n"), std::string::npos);
    EXPECT_NE(text.find("[SOUND HISTORY]\n"), std::string::npos);
    EXPECT_NE(text.find("▼00 0\n"), std::string::npos);
    // One play fills only the first history row; an unused one shows the sound number -1.
    EXPECT_NE(text.find("□15 -1\n"), std::string::npos);
}

}  // namespace
