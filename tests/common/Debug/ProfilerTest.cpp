/*
 * Checks the profiler's section timing against a fake clock that moves only when a test moves it.
 * The fixture installs that clock as the timer source, resets the profiler and sets the tick count
 * to zero, so a section's length is exactly the ticks added between its Begin and End. One test
 * covers the frames before measuring starts; the other covers nesting, sums within a frame,
 * milliseconds and the fresh start after NextFrame.
 */
#include <gtest/gtest.h>

#include "Debug/QZLProfiler.h"
#include "Graphics/GLDXTimer.h"

namespace {

int64_t s_ticks = 0;
int64_t FakeCounter() { return s_ticks; }
// Ten thousand ticks a second make ten ticks to the millisecond.
int64_t FakeFrequency() { return 10000; }

class ProfilerTest : public testing::Test {
protected:
    void SetUp() override
    {
        const GLDX_TIMERSRC_T source = {FakeCounter, FakeFrequency, nullptr, nullptr, nullptr, nullptr};
        GLDX_SetTimerSource(&source);
        QZL::Profiler::Reset();
        s_ticks = 0;
    }
    void TearDown() override
    {
        QZL::Profiler::Reset();
        GLDX_SetTimerSource(nullptr);
    }

    static void Section(const char* name, int ticks)
    {
        QZL::Profiler::Begin(name, 0xFF00FF00u);
        s_ticks += ticks;
        QZL::Profiler::End(name);
    }
};

TEST_F(ProfilerTest, MeasuresNothingBeforeTheTenthFrame)
{
    // NextFrame comes before the section in each pass, so the last pass here is frame nine and the
    // section after the loop falls in frame ten.
    for (int frame = 0; frame < 9; ++frame) {
        QZL::Profiler::NextFrame();
        Section("All", 100);
        EXPECT_EQ(QZL::Profiler::GetSection("All"), nullptr) << frame;
    }
    QZL::Profiler::NextFrame();
    Section("All", 100);
    ASSERT_NE(QZL::Profiler::GetSection("All"), nullptr);
    EXPECT_EQ(QZL::Profiler::GetSection("All")->accumulated, 100);
}

TEST_F(ProfilerTest, NestedSectionsSumUntilTheNextFrame)
{
    // Uses up the frames in which Begin and End record nothing.
    for (int frame = 0; frame < 10; ++frame) {
        QZL::Profiler::NextFrame();
    }
    QZL::Profiler::Begin("All", 0xFFFFFFFFu);
    s_ticks += 5;
    Section("Update All", 120);
    Section("Render All", 30);
    Section("Render All", 30);  // sums within the frame
    QZL::Profiler::End("All");

    const QZL::Profiler::Section* all = QZL::Profiler::GetSection("All");
    const QZL::Profiler::Section* update = QZL::Profiler::GetSection("Update All");
    const QZL::Profiler::Section* render = QZL::Profiler::GetSection("Render All");
    ASSERT_TRUE(all && update && render);
    // The outer section counts its own 5 ticks and those of the nested ones: 5 + 120 + 30 + 30.
    EXPECT_EQ(all->accumulated, 185);
    EXPECT_EQ(all->colour, 0xFFFFFFFFu);
    EXPECT_EQ(all->depth, 0);
    EXPECT_EQ(update->depth, 1);
    EXPECT_EQ(render->depth, 1);
    EXPECT_EQ(render->accumulated, 60);
    EXPECT_LT(all->sequence, update->sequence);
    EXPECT_LT(update->sequence, render->sequence);
    EXPECT_EQ(QZL::Profiler::GetMilliseconds("Update All"), 12);  // 120 ticks at 10 kHz
    EXPECT_EQ(QZL::Profiler::GetMilliseconds("Render All"), 6);
    EXPECT_EQ(QZL::Profiler::GetMilliseconds("missing"), 0);

    // Ending a section that is not there changes nothing; the depth stays balanced.
    QZL::Profiler::End("missing");
    Section("Sound", 1);
    EXPECT_EQ(QZL::Profiler::GetSection("Sound")->depth, 0);

    QZL::Profiler::NextFrame();
    EXPECT_EQ(QZL::Profiler::GetSection("All"), nullptr);
    EXPECT_EQ(QZL::Profiler::GetSection("Render All"), nullptr);
    Section("All", 7);
    EXPECT_EQ(QZL::Profiler::GetSection("All")->accumulated, 7);
}

}  // namespace
