// The DirectSound sound test tool driven by the merged pad record, frame by frame, over a
// scratch data folder of generated sounds heard through SDL's disk driver.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "Core/QZLSystem.h"
#include "Debug/QZLDebugFont.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/QZLPrimitive.h"
#include "IO/QZLFileManager.h"
#include "IO/QZLPad.h"
#include "SoundDS/GLSND.h"
#include "TestLog.h"
#include "Utility/QZLNumFunction.h"
#include "Viewer/SoundTest.h"
#include "platform/audio/AudioTestUtil.h"

namespace {

// The tests put these bits straight into the merged pad record: the directions and kColumnForward
// go into the repeat word, kPlay into the trigger word.
const uint32_t kUp = 0x1000, kDown = 0x2000, kLeft = 0x4000, kRight = 0x8000, kColumnForward = 0x80;
const uint32_t kPlay = 0x1;
// The last valid ids are therefore 269 and 21, which is where a step left from id 0 must land.
const int kSounds = 270, kStreams = 22;

// Each test drives one SoundTest tool with no real input or display: Frame writes the pad words,
// runs the tool, updates the sound system and returns the queued text. The checks then read the
// tool's static getters and the channel it started last. SetUp builds the whole environment in a
// scratch folder, and TearDown takes it down in an order that lets the tool go before the sound
// system it uses.
class SoundToolTest : public ::testing::Test {
protected:
    // The order matters: the process must be inside the scratch folder before any relative path is
    // used, and the sound files, name tables and device must exist before the tool's Init. A
    // failed ASSERT leaves only SetUp, and TearDown still runs, so tool may be null there.
    void SetUp() override
    {
        TestLog::Open();
        NUM_InitTables();
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        oldFolder = cwd;
        // mkdtemp writes the unique name over the X characters, so this must be a writable array
        // and not a string literal.
        char folder[] = "/tmp/qzl-soundtest-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        // The local array hides the member of the same name, hence this->. TearDown needs the
        // member to delete the folder.
        this->folder = folder;
        ASSERT_EQ(chdir(folder), 0);
        mkdir("data", 0755);
        mkdir("data/sound", 0755);
        // The system and the pad may already exist from an earlier test. The own flags record what
        // was created here, so that TearDown destroys nothing that belongs to someone else.
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
            ownSystem = true;
        }
        QZL::System::getInstance()->mFps = 60;
        QZL::System::getInstance()->setFlags(QZL::SYSFLAG_REVERB);
        GLDX_SetTimerVSync(true);
        QZL::IO::FileManager::Create();
        if (!QZL::Pad::GetInstance()) {
            QZL::Pad::Create(nullptr);
            ownPad = true;
        }
        // One-shots 109, 110 and 266 and streams 12 and 13 exist; every other name is missing.
        using namespace AudioTest;
        ASSERT_TRUE(WriteWav("data/sound/tone.wav", 22050, 1, 16, Sine(22050, 1, 0.5, 440.0, 0.5)));
        ASSERT_TRUE(WriteOgg("data/sound/bgm.ogg", 22050, 1, Sine(22050, 1, 3.0, 440.0, 0.5)));
        // The array is one longer than the id range, and its last entry stays null from the member
        // initialiser.
        for (int i = 0; i < kSounds; ++i) {
            soundNames[i] = (i == 109 || i == 110 || i == 266) ? "tone" : "missing";
        }
        for (int i = 0; i < kStreams; ++i) {
            streamNames[i] = (i == 12 || i == 13) ? "bgm" : "missing";
        }
        // The disk output is set up before GLSND_Init opens a device, and TearDown drops it only
        // after GLSND_Shutdown.
        disk = std::make_unique<DiskOutput>(this->folder, 44100, 2);
        GLSND_Init(nullptr, 8, kSounds);
        ASSERT_NE(GLSND_GetDevice(), nullptr);
        // Both tables are members of the fixture, so they last until after TearDown has shut the
        // sound system down.
        GLSND_SetOneshotNameTable(soundNames);
        GLSND_SetStreamNameTable(streamNames);
        tool = new (QZL::Memory::AREA_TYPE_APP) SoundTest();
        tool->Init();
    }
    // The pad words and the held keys are zeroed because a pad that this test did not create lives
    // on, and would carry the input into the next test.
    void TearDown() override
    {
        if (tool) {
            tool->Release();
            delete tool;
        }
        Record()->buttons = {};
        Keys().hold = 0;
        if (ownPad) {
            QZL::Pad::Destroy();
        }
        QZL::DebugFont::Clear(0);
        GLPRIM_Init();
        GLSND_Shutdown();
        disk.reset();
        QZL::IO::FileManager::Destroy();
        GLDX_SetTimerVSync(false);
        if (ownSystem) {
            QZL::System::Destroy();
        } else {
            QZL::System::getInstance()->clearFlags(QZL::SYSFLAG_REVERB);
        }
        // The process has to leave the scratch folder before it is deleted. The empty body only
        // consumes the result, as a failure here is not a test failure.
        if (chdir(oldFolder.c_str()) != 0) {
        }
        std::string cleanup = "rm -rf '" + folder + "'";
        if (system(cleanup.c_str()) != 0) {
        }
    }
    static QZL::Pad::DeviceRecord* Record() { return QZL::Pad::GetInstance()->GetPad(-1); }
    // GetKeyboard gives read-only access, so the cast lets a test set held keys directly. Frame
    // does not touch this word: a key stays down until the test sets hold back to 0.
    static QZL::Pad::ButtonState& Keys() { return const_cast<QZL::Pad::ButtonState&>(QZL::Pad::GetInstance()->GetKeyboard()); }
    // One frame with these words, then the sound system's own update; the text the tool queued.
    std::string Frame(uint32_t repeat = 0, uint32_t trigger = 0)
    {
        // Emptying the queue first means the returned text comes from this frame's Update alone.
        QZL::DebugFont::Clear(0);
        GLPRIM_Init();
        Record()->buttons.repeat = repeat;
        Record()->buttons.trigger = trigger;
        tool->Update(1.0f / 60.0f);
        // The words are cleared right after the tool has read them, so one call is one key step
        // and nothing leaks into a later frame.
        Record()->buttons.repeat = Record()->buttons.trigger = 0;
        GLSND_Update();
        std::string text;
        const QZL::DebugFont::QUEUE_T* queue = QZL::DebugFont::GetQueue(0);
        for (int i = 0; i < queue->count; ++i) {
            // Entries of other kinds are skipped, which leaves the plain strings joined in queue
            // order without separators.
            if (queue->entries[i].kind == QZL::DebugFont::KIND_TEXT)
                text += queue->entries[i].text;
        }
        return text;
    }
    void Frames(int n, uint32_t repeat)
    {
        for (int i = 0; i < n; ++i) {
            Frame(repeat);
        }
    }
    // Plays from the cursor row; the category of the channel it started (-1: none).
    int PlayedCategory()
    {
        // Play is a trigger, not a repeat. The frame also runs GLSND_Update, so the channel has
        // had one update when its fields are read.
        Frame(0, kPlay);
        const _GLSND_T* channel = SoundTest::GetLastChannel();
        return channel ? channel->category : -1;
    }

    std::string oldFolder, folder;
    bool ownSystem = false;
    std::unique_ptr<AudioTest::DiskOutput> disk;
    const char* soundNames[kSounds + 1] = {};
    const char* streamNames[kStreams + 1] = {};
    SoundTest* tool = nullptr;
    bool ownPad = false;
};

TEST_F(SoundToolTest, IdsWrapAndTheFileCheckReadsTheStreamNameTable)
{
    // The first frame has no input. The tool reports itself loaded after it, so every test here
    // starts with one.
    std::string text = Frame();
    ASSERT_TRUE(SoundTest::IsLoaded());
    EXPECT_NE(text.find("【サウンドテスト DirectSound】"), std::string::npos);
    EXPECT_NE(text.find("→ PAGE 0/1"), std::string::npos);
    EXPECT_NE(text.find("［メモリ情報］"), std::string::npos);

    Frame(kDown);
    text = Frame(kLeft);  // stream 0 left: 21, whose file is missing
    EXPECT_EQ(SoundTest::GetStream().id, 21);
    EXPECT_FALSE(SoundTest::IsFilePresent());
    EXPECT_NE(text.find("PLAY ID :  21/21  (missing)"), std::string::npos) << text;
    // The first step wraps 21 to 0 and the other twelve reach 12, one of the two streams that have
    // a file.
    Frames(13, kRight);  // 21 -> 0 -> 12
    EXPECT_EQ(SoundTest::GetStream().id, 12);
    EXPECT_TRUE(SoundTest::IsFilePresent());

    // The cursor was on row 1, and five steps down put it on row 6.
    Frames(5, kDown);  // one-shot id
    ASSERT_EQ(SoundTest::GetRow(), 6);
    Frame(kLeft);
    EXPECT_EQ(SoundTest::GetOneshot().id, 269);
    text = Frame(kRight);
    EXPECT_EQ(SoundTest::GetOneshot().id, 0);
    EXPECT_NE(text.find("→ PLAY ID :   0/269 (missing)"), std::string::npos) << text;

    // Rows wrap within the page: up from row 0 is the environment row.
    Frames(6, kUp);
    ASSERT_EQ(SoundTest::GetRow(), 0);
    // Landing on 13 shows that page 0 has 14 rows, 0 to 13.
    Frame(kUp);
    EXPECT_EQ(SoundTest::GetRow(), 13);
    Frame(kDown);
    // On row 0, left and right change the page instead of a value.
    text = Frame(kRight);  // the settings page, 11 rows
    EXPECT_EQ(SoundTest::GetPage(), 1);
    EXPECT_NE(text.find("【システム設定】"), std::string::npos);
    Frame(kUp);
    EXPECT_EQ(SoundTest::GetRow(), 10);
}

TEST_F(SoundToolTest, ValueStepsWrapAndTimesClamp)
{
    Frame();
    Frames(2, kDown);  // stream volume, start column
    // The value starts at 1.0, so a step up passes the maximum and comes round to the lowest
    // value, 0.01.
    Frame(kRight);
    EXPECT_FLOAT_EQ(SoundTest::GetStream().volume.start, 0.01f);
    Frame(kDown);  // stream pan: down from 0 to -1.0, then on to 1.0
    // Pan moves by 0.02 a step, so 50 steps make 1.0. The check has a tolerance because the
    // repeated float steps add up rounding errors.
    Frames(50, kLeft);
    EXPECT_NEAR(SoundTest::GetStream().pan.start, -1.0f, 1e-4f);
    Frame(kLeft);
    EXPECT_NEAR(SoundTest::GetStream().pan.start, 1.0f, 1e-4f);
    Frames(2, kColumnForward);  // the time column
    ASSERT_EQ(SoundTest::GetColumn(), 2);
    // A thousand steps from 0 is one more than the maximum of 999, so a wrapping time would show
    // up as a small number.
    Frames(1000, kRight);
    EXPECT_EQ(SoundTest::GetStream().pan.time, 999);
    // One step back must give 998 at once, which shows that the surplus step was not stored beyond
    // the limit.
    Frame(kLeft);
    EXPECT_EQ(SoundTest::GetStream().pan.time, 998);
}

TEST_F(SoundToolTest, CategoryFollowsTheIdAndReverbNeverLoops)
{
    Frame();
    Frame(kDown);
    Frames(12, kRight);  // stream 12: BGM
    EXPECT_EQ(PlayedCategory(), GLSND_CATEGORY_BGM);
    Frame(kRight);  // stream 13: AMBIENT
    EXPECT_EQ(PlayedCategory(), GLSND_CATEGORY_AMBIENT);

    // From row 1 to row 6, the one-shot id.
    Frames(5, kDown);
    // The id starts at 0 and goes 269, 268, 267, 266.
    Frames(4, kLeft);  // 266
    EXPECT_EQ(PlayedCategory(), GLSND_CATEGORY_AMBIENT);
    // 266 - 156 = 110. Together with 109 below, this checks both sides of the step from SE to
    // VOICE.
    Frames(156, kLeft);  // 110
    EXPECT_EQ(PlayedCategory(), GLSND_CATEGORY_VOICE);
    Frame(kLeft);  // 109
    EXPECT_EQ(PlayedCategory(), GLSND_CATEGORY_SE);
    EXPECT_EQ(SoundTest::GetLastChannel()->flags & GLSND_FLAG_EFFECT, 0u);

    // An environment set: the one-shot gets reverb and still plays once.
    Frames(7, kDown);
    Frame(kRight);
    ASSERT_EQ(GLSND_GetSFX(), 1);
    ASSERT_EQ(PlayedCategory(), GLSND_CATEGORY_SE);
    EXPECT_NE(SoundTest::GetLastChannel()->flags & GLSND_FLAG_EFFECT, 0u);
    EXPECT_EQ(SoundTest::GetLastChannel()->flags & GLSND_FLAG_LOOP, 0u);

    tool->Release();  // stops everything and sets the environment back
    EXPECT_EQ(GLSND_GetSFX(), 0);
    EXPECT_EQ(GLSND_GetState(GLSND_GetStream(0)), GLSND_STATE_IDLE);
    EXPECT_EQ(GLSND_GetState(GLSND_GetStream(1)), GLSND_STATE_IDLE);
    // The tool is already released, so it is deleted here and the pointer cleared. Otherwise
    // TearDown would release and delete it again.
    delete tool;
    tool = nullptr;
}

TEST_F(SoundToolTest, PlayStartsAtTheStartValueAndRampsToTheEnd)
{
    Frame();
    Frame(kDown);
    Frames(12, kRight);  // stream 12
    Frame(kDown);        // volume: start 0.5, end 1.0 over 30 frames
    // 25 steps of 0.02 bring the start value from 1.0 down to 0.5.
    Frames(25, kLeft);
    Frames(2, kColumnForward);
    Frames(30, kRight);
    Frame(kDown);  // pan: 0.2 at once (time 0)
    // Ten steps of 0.02 make 0.2 in the start column. The move to the pan row must have left the
    // time column, or these steps would give a duration of 10.
    Frames(10, kRight);
    ASSERT_EQ(PlayedCategory(), GLSND_CATEGORY_BGM);
    const _GLSND_T* channel = SoundTest::GetLastChannel();
    // The ramp has already had one update, so its fixed ends and length are checked and not its
    // current value.
    EXPECT_NEAR(channel->volume.from, 0.5f, 1e-4f);
    EXPECT_NEAR(channel->volume.to, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(channel->volume.duration, 30.0f);
    EXPECT_NEAR(channel->pan.current, 0.2f, 1e-4f);
    EXPECT_FLOAT_EQ(channel->pan.duration, 0.0f);
}

TEST_F(SoundToolTest, CtrlChoosesTheOneshotColumnThatLeftAndRightThenEdit)
{
    Frame();
    Frames(7, kDown);  // one-shot volume
    ASSERT_EQ(SoundTest::GetRow(), 7);
    Keys().hold = 0x8;  // left Ctrl: right and left move the column, wrapping, and edit nothing
    Frame(kRight);
    EXPECT_EQ(SoundTest::GetColumn(), 1);
    // From column 1 to 2, then round to 0, as there are three columns: start, end and time.
    Frames(2, kRight);
    EXPECT_EQ(SoundTest::GetColumn(), 0);
    Frame(kLeft);
    EXPECT_EQ(SoundTest::GetColumn(), 2);
    // Both values still hold 1.0, so the steps taken with Ctrl down moved the column only.
    EXPECT_FLOAT_EQ(SoundTest::GetOneshot().volume.start, 1.0f);
    EXPECT_FLOAT_EQ(SoundTest::GetOneshot().volume.end, 1.0f);
    Keys().hold = 0;
    Frame(kRight);  // the time column
    EXPECT_EQ(SoundTest::GetOneshot().volume.time, 1);
    Keys().hold = 0x40;  // right Ctrl
    Frame(kRight);
    EXPECT_EQ(SoundTest::GetColumn(), 0);
    Keys().hold = 0;
    // 1.0 - 0.02 = 0.98. The next step right restores 1.0, and the one after it goes past the
    // maximum.
    Frame(kLeft);
    EXPECT_NEAR(SoundTest::GetOneshot().volume.start, 0.98f, 1e-4f);
    Frame(kRight);  // 1.0 up wraps to the bottom
    Frame(kRight);
    EXPECT_NEAR(SoundTest::GetOneshot().volume.start, 0.01f, 1e-4f);
}

}  // namespace
