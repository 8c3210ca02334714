#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/QZLSystem.h"
#include "Graphics/GLDXTimer.h"
#include "TestLog.h"

namespace {

// A time source the test moves by hand.
int64_t s_ticks = 0;
uint32_t s_ms = 0;
uint32_t s_periodMin = 1;
bool s_beginOk = true;
std::vector<uint32_t> s_begun;
std::vector<uint32_t> s_ended;

int64_t FakeCounter() { return s_ticks; }
int64_t FakeFrequency() { return 600; }  // 10 ticks per frame at 60 fps
uint32_t FakeClock() { return s_ms; }
uint32_t FakePeriodMin() { return s_periodMin; }
bool FakeBeginPeriod(uint32_t ms)
{
    s_begun.push_back(ms);
    return s_beginOk;
}
void FakeEndPeriod(uint32_t ms) { s_ended.push_back(ms); }

const GLDX_TIMERSRC_T kFakeSource = {FakeCounter, FakeFrequency, FakeClock, FakePeriodMin, FakeBeginPeriod,
                                     FakeEndPeriod};

class GLDXTimerTest : public testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        // A fresh settings object, whatever earlier tests of this program left behind.
        if (QZL::System::getInstance()) {
            QZL::System::Destroy();
        }
        mSystem = QZL::System::Create();
        s_ticks = 1000;
        s_ms = 5000;
        s_periodMin = 1;
        s_beginOk = true;
        s_begun.clear();
        s_ended.clear();
        GLDX_SetTimerSource(&kFakeSource);
        GLDX_SetTimerVSync(false);
    }
    void TearDown() override
    {
        GLDX_SetTimerSource(nullptr);
        GLDX_SetTimerVSync(false);
        QZL::System::Destroy();
    }

    // Polls like the message loop; returns the number of waiting answers (at most limit).
    static int Spins(int limit = 100)
    {
        int spins = 0;
        while (spins < limit && GLDX_IsFrameWaiting()) {
            ++spins;
        }
        return spins;
    }

    QZL::System* mSystem = nullptr;
};

TEST_F(GLDXTimerTest, CounterScheduleAdvancesByWholePeriods)
{
    GLDX_InitTimer();
    ASSERT_TRUE(GLDX_IsCounterMode());
    EXPECT_EQ(GLDX_GetTimerFrequency(), 600);
    EXPECT_EQ(s_begun, std::vector<uint32_t>{1});

    s_ticks = 1009;
    EXPECT_TRUE(GLDX_IsFrameWaiting());
    s_ticks = 1010;
    EXPECT_FALSE(GLDX_IsFrameWaiting());
    EXPECT_TRUE(GLDX_IsFrameWaiting());  // next frame at 1020
    EXPECT_NEAR(GLDX_GetFrameTime(), 1.0f / 60.0f, 1e-6f);

    // A late loop catches up without waiting, each frame still one period long.
    s_ticks = 1035;
    EXPECT_FALSE(GLDX_IsFrameWaiting());  // 1020
    EXPECT_FALSE(GLDX_IsFrameWaiting());  // 1030
    EXPECT_NEAR(GLDX_GetFrameTime(), 1.0f / 60.0f, 1e-6f);
    EXPECT_TRUE(GLDX_IsFrameWaiting());   // 1040 is ahead
    s_ticks = 1040;
    EXPECT_FALSE(GLDX_IsFrameWaiting());

    // The frame rate comes from the settings.
    mSystem->mFps = 30;
    GLDX_InitTimer();
    s_ticks += 19;
    EXPECT_TRUE(GLDX_IsFrameWaiting());
    s_ticks += 1;
    EXPECT_FALSE(GLDX_IsFrameWaiting());
    EXPECT_NEAR(GLDX_GetFrameTime(), 1.0f / 30.0f, 1e-6f);
}

// The start sets only the next frame time; the previous one comes with the first frame wait,
// so until then the frame time is the capped 1/30 s, in either mode.
TEST_F(GLDXTimerTest, FirstFrameBeforeAnyWaitIsCapped)
{
    s_ticks = int64_t(1) << 40;  // far after any schedule an earlier test left
    GLDX_InitTimer();
    ASSERT_TRUE(GLDX_IsCounterMode());
    EXPECT_EQ(GLDX_GetFrameTime(), 0.033333335f);
    s_ticks += 10;
    EXPECT_FALSE(GLDX_IsFrameWaiting());
    EXPECT_NEAR(GLDX_GetFrameTime(), 1.0f / 60.0f, 1e-6f);

    s_periodMin = 0;
    s_ms = 0x40000000u;
    GLDX_InitTimer();
    ASSERT_FALSE(GLDX_IsCounterMode());
    EXPECT_EQ(GLDX_GetFrameTime(), 0.033333335f);
    s_ms += 16;
    EXPECT_FALSE(GLDX_IsFrameWaiting());
    EXPECT_FLOAT_EQ(GLDX_GetFrameTime(), 0.016f);
}

// After a long stall (a load, an inactive window) the schedule restarts from now instead of
// running every missed frame unpaced.
TEST_F(GLDXTimerTest, LongStallRestartsTheSchedule)
{
    GLDX_InitTimer();
    s_ticks = 1000 + 10 * 10;  // nine frames late: caught up frame by frame
    EXPECT_EQ(Spins(), 0);
    int unpaced = 0;
    while (!GLDX_IsFrameWaiting() && unpaced < 100) {
        ++unpaced;
    }
    EXPECT_EQ(unpaced, 9);

    s_ticks += 600 * 60;  // a minute
    EXPECT_FALSE(GLDX_IsFrameWaiting());
    EXPECT_TRUE(GLDX_IsFrameWaiting());
    EXPECT_NEAR(GLDX_GetFrameTime(), 1.0f / 60.0f, 1e-6f);
}

TEST_F(GLDXTimerTest, NoWaitNeverWaitsAndKeepsTheScheduleNearNow)
{
    GLDX_InitTimer();
    mSystem->setFlags(QZL::SYSFLAG_NO_WAIT);
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(GLDX_IsFrameWaiting());
    }
    EXPECT_NEAR(GLDX_GetFrameTime(), 1.0f / 60.0f, 1e-6f);
    // Pacing back on: the next frame is at most one period away.
    mSystem->clearFlags(QZL::SYSFLAG_NO_WAIT);
    EXPECT_TRUE(GLDX_IsFrameWaiting());
    s_ticks += 10;
    EXPECT_FALSE(GLDX_IsFrameWaiting());
}

TEST_F(GLDXTimerTest, ClockModeWhenTheTimerPeriodIsUnavailable)
{
    const struct {
        uint32_t periodMin;
        bool beginOk;
        const char* failure;
        std::vector<uint32_t> ended;  // a period is ended only when one was begun
    } cases[] = {{0, true, "timeGetDevCaps()が失敗しました。", {1}},
                 {2, false, "timeBeginPeriod()が失敗しました。", {}}};
    for (const auto& c : cases) {
        s_periodMin = c.periodMin;
        s_beginOk = c.beginOk;
        s_ended.clear();
        size_t mark = TestLog::Mark();
        GLDX_InitTimer();
        EXPECT_FALSE(GLDX_IsCounterMode()) << c.failure;
        EXPECT_NE(TestLog::Since(mark).find(c.failure), std::string::npos) << c.failure;

        // The clock schedule restarts from now after each frame: a late frame is long.
        s_ms += 15;
        EXPECT_TRUE(GLDX_IsFrameWaiting());
        s_ms += 1;  // 1000 / 60 = 16 ms
        EXPECT_FALSE(GLDX_IsFrameWaiting());
        EXPECT_TRUE(GLDX_IsFrameWaiting());
        s_ms += 25;
        EXPECT_FALSE(GLDX_IsFrameWaiting());
        EXPECT_FLOAT_EQ(GLDX_GetFrameTime(), 0.025f);
        s_ms += 100;
        EXPECT_FALSE(GLDX_IsFrameWaiting());
        EXPECT_EQ(GLDX_GetFrameTime(), 0.033333335f);  // capped at 1/30 s
        GLDX_EndTimer();
        EXPECT_EQ(s_ended, c.ended) << c.failure;
    }
}

// The millisecond clock wraps every 49.7 days: the wait compares by signed difference.
TEST_F(GLDXTimerTest, ClockModeSurvivesTheWrap)
{
    s_periodMin = 0;
    const struct {
        uint32_t start;
        uint32_t pollAt;
    } cases[] = {
        {0xFFFFFFF8u, 0xFFFFFFFCu},  // the next frame time wraps, now does not yet
        {0xFFFFFFE0u, 0xFFFFFFEFu},
    };
    for (const auto& c : cases) {
        s_ms = c.start;
        GLDX_InitTimer();
        s_ms = c.pollAt;
        EXPECT_TRUE(GLDX_IsFrameWaiting()) << std::hex << c.start;
        s_ms = c.start + 16;
        EXPECT_FALSE(GLDX_IsFrameWaiting()) << std::hex << c.start;
        EXPECT_FLOAT_EQ(GLDX_GetFrameTime(), 0.016f);
    }
    // Now wrapped past a next frame time near the top: the frame is due, not 49 days away.
    s_ms = 0xFFFFFFE0u;
    GLDX_InitTimer();  // next = 0xFFFFFFF0
    s_ms = 0x00000003u;
    EXPECT_FALSE(GLDX_IsFrameWaiting());
    EXPECT_EQ(GLDX_GetFrameTime(), 0.033333335f);
}

TEST_F(GLDXTimerTest, VSyncGivesOneFrameAtTheSettingsRate)
{
    GLDX_InitTimer();
    s_ticks += 1000;  // whatever the real time
    GLDX_IsFrameWaiting();
    GLDX_SetTimerVSync(true);
    EXPECT_TRUE(GLDX_GetTimerVSync());
    EXPECT_EQ(GLDX_GetFrameTime(), 1.0f / 60.0f);
    mSystem->mFps = 50;
    EXPECT_EQ(GLDX_GetFrameTime(), 1.0f / 50.0f);
}

TEST_F(GLDXTimerTest, EndTimerEndsThePeriodItBegan)
{
    s_periodMin = 3;
    GLDX_InitTimer();
    EXPECT_EQ(s_begun, std::vector<uint32_t>{3});
    GLDX_EndTimer();
    GLDX_EndTimer();
    EXPECT_EQ(s_ended, std::vector<uint32_t>{3});

    size_t mark = TestLog::Mark();
    EXPECT_FALSE(GLDX_ReportFailure(0, "x()"));
    EXPECT_TRUE(GLDX_ReportFailure(-1, "y()"));
    EXPECT_EQ(TestLog::Since(mark), "y()が失敗しました。");
}

}  // namespace
