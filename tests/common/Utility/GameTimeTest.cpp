/*
 * Checks the game clock: one shared instance, made on first use, that holds a speed, a glide
 * between speeds and a frame count. The fixture destroys the instance around each test, so counts
 * start at 0, and turns vertical sync on, so a scaled frame count equals the speed. The last test
 * turns sync off again to read the timer's own frame time.
 */
#include <gtest/gtest.h>

#include "Core/QZLMemory.h"
#include "Graphics/GLDXTimer.h"
#include "Utility/QZLGameTime.h"

namespace {

class GameTimeTest : public testing::Test {
protected:
    void SetUp() override
    {
        QZL::GameTime::Destroy();
        GLDX_SetTimerVSync(true);  // frame time exactly 1/60 s
    }
    void TearDown() override
    {
        QZL::GameTime::Destroy();
        GLDX_SetTimerVSync(false);
    }
};

TEST_F(GameTimeTest, CreatedOnFirstUseInTheSystemArea)
{
    QZL::GameTime* time = QZL::GameTime::GetInstance();
    EXPECT_EQ(QZL::GameTime::GetInstance(), time);
    EXPECT_EQ(QZL::Memory::Allocater::AreaOf(time), QZL::Memory::AREA_TYPE_SYS);
    EXPECT_EQ(time->GetSpeed(), 1.0f);
    EXPECT_EQ(time->GetFrameCount(), 0);
    EXPECT_EQ(time->GetScaledFrames(), 1.0f);
    time->Step();
    time->Step();
    EXPECT_EQ(time->GetFrameCount(), 2);

    QZL::GameTime::Destroy();
    QZL::GameTime* fresh = QZL::GameTime::GetInstance();
    EXPECT_EQ(fresh->GetFrameCount(), 0);
}

TEST_F(GameTimeTest, SpeedSetAtOnceOrGlidingOverFrames)
{
    QZL::GameTime* time = QZL::GameTime::GetInstance();
    time->SetSpeed(0, 0.5f);
    EXPECT_EQ(time->GetScaledFrames(), 0.5f);
    // A negative duration acts like zero: the speed changes at once, without a glide.
    time->SetSpeed(-3, 2.0f);
    EXPECT_EQ(time->GetSpeed(), 2.0f);

    time->SetSpeed(0, 1.0f);
    time->SetSpeed(30, 0.5f);
    EXPECT_EQ(time->GetSpeed(), 1.0f);
    time->Step();  // the first step yields the value of frame 0
    EXPECT_EQ(time->GetSpeed(), 1.0f);
    // These 15 steps reach frame 15 of 30, halfway from 1.0 to 0.5, hence 0.75.
    for (int i = 0; i < 15; ++i) {
        time->Step();
    }
    EXPECT_FLOAT_EQ(time->GetSpeed(), 0.75f);
    EXPECT_FLOAT_EQ(time->GetScaledFrames(), 0.75f);
    for (int i = 0; i < 15; ++i) {
        time->Step();
    }
    EXPECT_FLOAT_EQ(time->GetSpeed(), 0.5f);  // frame 30, still running
    time->Step();
    EXPECT_EQ(time->GetSpeed(), 0.5f);
    EXPECT_EQ(time->GetFrameCount(), 32);

    // A running glide overwrites a reset speed on its next step.
    time->SetSpeed(10, 1.0f);
    // The glide set just above runs from 0.5 to 1.0, so its first step writes the frame 0 value,
    // 0.5, over the reset 1.0.
    time->ResetSpeed();
    EXPECT_EQ(time->GetSpeed(), 1.0f);
    time->Step();
    EXPECT_EQ(time->GetSpeed(), 0.5f);
}

TEST_F(GameTimeTest, ScaledFramesFollowTheFrameTime)
{
    QZL::GameTime* time = QZL::GameTime::GetInstance();
    time->SetSpeed(0, 2.0f);
    GLDX_SetTimerVSync(false);
    GLDX_InitTimer();
    // Before any completed wait the frame time is the 1/30 s cap: two 1/60 s frames at speed 2.
    EXPECT_NEAR(time->GetScaledFrames(), 4.0f, 1e-4f);
}

}  // namespace
