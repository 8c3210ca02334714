// DirectSound streams: the two-second buffer refilled by halves, the end after three more
// refills, ".sli" loop points, and stops in the middle of refills.
#include <gtest/gtest.h>

#include <string>

#include "../Sound/SoundTestSupport.h"
#include "SoundDS/GLSND.h"

namespace {

using namespace AudioTest;

// Real Ogg files in the scratch folder are streamed through GLSND, and the tests watch the state,
// flags and counters of each stream. The fixture encodes the files, opens the disk output, then
// starts GLSND and hands it this table. Playback is addressed by position in the table, whose
// nullptr closes the list. Tests alternate GLSND_Update with short sleeps, because the refills
// need real time to pass as well as updates.
const char* const STREAMS[] = {"bgm/plain", "bgm/looped", "bgm/missing", nullptr};

class GLSNDStreamTest : public SoundTest::SoundSystemTest {
protected:
    void SetUp() override
    {
        SoundSystemTest::SetUp();
        mkdir("data/sound/bgm", 0755);
        ASSERT_TRUE(WriteOgg("data/sound/bgm/plain.ogg", 22050, 1, Sine(22050, 1, 1.5, 440.0, 0.5)));
        ASSERT_TRUE(WriteOgg("data/sound/bgm/looped.ogg", 22050, 2, Sine(22050, 2, 1.5, 440.0, 0.5)));
        // At 22050 Hz the loop starts at 0.1 s and lasts 1 s, so it wraps at 1.1 s, short of the
        // file's end at 1.5 s.
        ASSERT_TRUE(WriteText("data/sound/bgm/looped.ogg.sli", "LoopStart=2205 LoopLength=22050\n"));
        // The mixer runs as fast as the refills let it.
        mDisk = std::make_unique<DiskOutput>(mFolder, 44100, 2);
        GLSND_Init(nullptr, 4, 4);
        ASSERT_NE(GLSND_GetDevice(), nullptr);
        GLSND_SetStreamNameTable(STREAMS);
    }
    void TearDown() override
    {
        // GLSND goes first, because the base tear-down drops the disk output and the file manager.
        GLSND_Shutdown();
        SoundSystemTest::TearDown();
    }
    // Updates until the stream goes idle or the time runs out; the updates made.
    int RunUntilIdle(_GLSND_T* ch, int maxUpdates)
    {
        int n = 0;
        // The bound keeps a looping stream from holding the test forever; a result equal to
        // maxUpdates means the limit was reached.
        while (n < maxUpdates && GLSND_GetState(ch) != GLSND_STATE_IDLE) {
            GLSND_Update();
            Sleep(10);
            ++n;
        }
        return n;
    }
};

TEST_F(GLSNDStreamTest, AFileWithoutLoopPointsStopsAfterThreeRefillsPastItsEnd)
{
    _GLSND_T* ch = GLSND_PlayStream(0, 0, true);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(GLSND_GetStream(0), ch);
    EXPECT_EQ(GLSND_PlayStream(0, 0, true), ch);  // kept
    // Lengths are whole seconds, so 1.5 s reads as 1.
    EXPECT_EQ(GLSND_GetLength(ch), 1);
    bool endSeen = false;
    int n = 0;
    while (n < 1000 && GLSND_GetState(ch) != GLSND_STATE_IDLE) {
        // The flag is gathered while the stream runs, since going idle clears all the flags.
        endSeen = endSeen || (GLSND_GetStreamFlags(0) & GLSND_STREAM_END_OF_DATA);
        if (GLSND_GetStreamEndCount(0) >= 3) {
            EXPECT_NE(GLSND_GetStreamFlags(0) & GLSND_STREAM_THREAD_END, 0u);
        }
        GLSND_Update();
        Sleep(10);
        ++n;
    }
    EXPECT_TRUE(endSeen);
    EXPECT_EQ(GLSND_GetState(ch), GLSND_STATE_IDLE);
    EXPECT_EQ(GLSND_GetStreamFlags(0), 0u);
    // An idle channel has no length, which reads as -1.
    EXPECT_EQ(GLSND_GetLength(ch), -1);
}

TEST_F(GLSNDStreamTest, LoopPointsKeepTheStreamSoundingPastTwiceItsLength)
{
    // The first argument picks the stream slot: 3 lands in slot 1 here, while 0 lands in slot 0 in
    // the other tests.
    _GLSND_T* ch = GLSND_PlayStream(3, 1, false);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(GLSND_GetStream(1), ch);
    // 300 sleeps of 10 ms give at least 3 s, twice the file's 1.5 s.
    RunUntilIdle(ch, 300);
    EXPECT_EQ(GLSND_GetState(ch), GLSND_STATE_PLAY);
    EXPECT_NE(GLSND_GetStreamFlags(1) & GLSND_STREAM_LOOP_READ, 0u);
    EXPECT_EQ(GLSND_GetStreamFlags(1) & GLSND_STREAM_END_OF_DATA, 0u);
    EXPECT_GE(GLSND_GetStreamLoopCount(1), 2);
    GLSND_StopStream(1, 0);
    EXPECT_EQ(GLSND_GetState(ch), GLSND_STATE_IDLE);
}

TEST_F(GLSNDStreamTest, StoppingDuringRefillsNeverHangsAndAMissingFileIsReported)
{
    for (int i = 0; i < 200; ++i) {
        ASSERT_NE(GLSND_PlayStream(0, 1, false), nullptr) << i;
        GLSND_Update();
        // Every third round stops with no wait, the others after 0 to 6 ms, so the stops fall at
        // varied points of a refill.
        if (i % 3) Sleep(static_cast<DWORD>(i % 7));
        GLSND_StopStream(0, 0);
        EXPECT_EQ(GLSND_GetState(GLSND_GetStream(0)), GLSND_STATE_IDLE);
    }
    const size_t mark = TestLog::Mark();
    EXPECT_EQ(GLSND_PlayStream(0, 2, false), nullptr);
    EXPECT_NE(TestLog::Since(mark).find("GLSND_PlayStream: OGGを開けない"), std::string::npos);
    EXPECT_EQ(GLSND_PlayStream(4, 0, false), nullptr);
    EXPECT_EQ(GLSND_PlayStream(0, 3, false), nullptr);  // past the table
    EXPECT_EQ(GLSND_GetStream(2), nullptr);
}

}  // namespace
