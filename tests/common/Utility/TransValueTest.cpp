/*
 * Drives timed transitions of a float, a packed colour and 3- and 4-component vectors. Start
 * begins a run, Update steps its clock, SetTime places the clock directly, and GetCurrent reads
 * the result. Update shows the value for the time it finds and then adds the step, so the value
 * trails the clock; the expected numbers rest on that. When a step passes the duration, the end
 * mode decides whether the run stops, loops or turns back. SetTime never ends a run, which lets
 * the curve tests probe single points.
 */
#include <gtest/gtest.h>

#include "Utility/QZLTransValue.h"

namespace {

using QZL::TransValue;

TEST(TransValue, ConstructedIdleWithDefaults)
{
    QZL::TransFloat f;
    EXPECT_FALSE(f.IsRunning());
    EXPECT_EQ(f.GetDuration(), 60.0f);
    EXPECT_EQ(f.GetCurve(), 0);
    EXPECT_EQ(f.GetAccel(), 1);
    EXPECT_EQ(f.GetCurrent(), 0.0f);
    QZL::TransRgba c;
    EXPECT_EQ(c.GetCurrent(), 0xFFFFFFFFu);
    EXPECT_EQ(c.GetTo(), 0xFFFFFFFFu);
    QZL::TransVec v;
    EXPECT_EQ(v.GetCurrent(), D3DXVECTOR3(0, 0, 0));
    QZL::TransVec4 v4;
    EXPECT_EQ(v4.GetTo(), D3DXVECTOR4(0, 0, 0, 0));
}

// A stopping linear run of 60 frames stepped by 1: each Update shows the value of the time
// before its step; the 61st passes the end.
TEST(TransValue, StoppingRunFrameByFrame)
{
    QZL::TransFloat f;
    f.Start(TransValue::END_STOP, 60.0f, TransValue::CURVE_LINEAR, 0, 0.0f, 60.0f, 0);
    EXPECT_TRUE(f.IsRunning());
    EXPECT_EQ(f.GetCurrent(), 0.0f);
    for (int k = 1; k <= 60; ++k) {
        f.Update(1.0f);
        ASSERT_NEAR(f.GetCurrent(), static_cast<float>(k - 1), 1e-4f) << "update " << k;
        ASSERT_TRUE(f.IsRunning());
    }
    // A time equal to the duration is still inside the run. Only a time beyond it counts as the
    // end, so one more Update is needed to stop.
    EXPECT_EQ(f.GetTime(), 60.0f);
    f.Update(1.0f);
    EXPECT_EQ(f.GetCurrent(), 60.0f);
    EXPECT_FALSE(f.IsRunning());
    f.Update(1.0f);  // idle: nothing moves
    EXPECT_EQ(f.GetTime(), 61.0f);
}

TEST(TransValue, EqualEndsStayIdleUnlessForced)
{
    QZL::TransFloat f;
    f.Start(TransValue::END_LOOP, 30.0f, TransValue::CURVE_IN2, 4, 0.0f, 10.0f, 0);
    f.Update(1.0f);
    f.Update(1.0f);
    // Ends 0.00005 apart count as equal: the loop in progress is stopped, the current value
    // becomes 5 and the new end is stored, but no run begins.
    f.Start(TransValue::END_STOP, 90.0f, TransValue::CURVE_OUT2, 7, 5.0f, 5.00005f, 0);
    EXPECT_FALSE(f.IsRunning());
    EXPECT_EQ(f.GetCurrent(), 5.0f);
    EXPECT_EQ(f.GetTo(), 5.00005f);
    // The header of the earlier run is untouched.
    EXPECT_EQ(f.GetDuration(), 30.0f);
    EXPECT_EQ(f.GetCurve(), TransValue::CURVE_IN2);
    EXPECT_EQ(f.GetAccel(), 4);
    EXPECT_EQ(f.GetTime(), 2.0f);

    // The last argument forces a run even with equal ends, which then acts as a timed hold. Three
    // Updates bring the clock to 3, still within the duration, and the fourth passes it.
    f.Start(TransValue::END_STOP, 3.0f, TransValue::CURVE_LINEAR, 0, 5.0f, 5.0f, 1);
    for (int k = 0; k < 3; ++k) {
        f.Update(1.0f);
        EXPECT_TRUE(f.IsRunning());
        EXPECT_EQ(f.GetCurrent(), 5.0f);
    }
    f.Update(1.0f);
    EXPECT_FALSE(f.IsRunning());
}

TEST(TransValue, PingPongRepeatsTheEndValueAtEachTurn)
{
    QZL::TransFloat f;
    f.Start(TransValue::END_PINGPONG, 4.0f, TransValue::CURVE_LINEAR, 0, 0.0f, 4.0f, 0);
    std::vector<float> seen;
    for (int k = 0; k < 12; ++k) {
        f.Update(1.0f);
        seen.push_back(f.GetCurrent());
    }
    // The fifth Update shows 4, passes the end, swaps the ends and restarts the clock at 0, so the
    // sixth shows 4 again. Unlike the loop mode, a turn drops the overshoot; carrying the 1 frame
    // over would show 3 here.
    const std::vector<float> expected = {0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 0, 1};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(f.IsRunning());
}

TEST(TransValue, LoopCarriesTheOvershoot)
{
    QZL::TransFloat f;
    f.Start(TransValue::END_LOOP, 10.0f, TransValue::CURVE_LINEAR, 0, 0.0f, 10.0f, 0);
    for (int k = 0; k < 7; ++k) f.Update(1.5f);  // times 0 .. 9 then 10.5 -> 0.5
    EXPECT_FLOAT_EQ(f.GetTime(), 0.5f);
    f.Update(1.5f);
    EXPECT_FLOAT_EQ(f.GetCurrent(), 0.5f);  // resumes at the overshoot, not at time 0
    EXPECT_TRUE(f.IsRunning());
}

TEST(TransValue, TinyDurationGivesFromThenTo)
{
    QZL::TransFloat f;
    f.Start(TransValue::END_STOP, 0.00005f, TransValue::CURVE_LINEAR, 0, 2.0f, 8.0f, 0);
    f.Update(1.0f);
    EXPECT_EQ(f.GetCurrent(), 8.0f);  // the first Update passes the end at once
    EXPECT_FALSE(f.IsRunning());

    // SetTime does not make the end check that Update makes, so the starting value can be seen
    // here, although the Update above went straight to 8.
    f.Start(TransValue::END_STOP, 0.00005f, TransValue::CURVE_LINEAR, 0, 2.0f, 8.0f, 0);
    f.SetTime(0.0f);
    EXPECT_EQ(f.GetCurrent(), 2.0f);  // the run's value is from
}

TEST(TransValue, CurvesAtHalfTime)
{
    struct Case {
        int curve;
        float value;  // from 0 to 1 at s = r = 0.5
    } cases[] = {
        {0, 0.5f}, {2, 0.25f}, {3, 0.0625f}, {4, 0.00390625f},
        {5, 0.75f}, {6, 0.9375f}, {7, 0.99609375f}, {1, 0.5f}, {42, 0.5f},
    };
    // The expected values are 0.5 to the powers 2, 4 and 8 for curves 2, 3 and 4, and 1 minus
    // those for 5, 6 and 7. Curve 1 crosses the middle at 0.5 by symmetry, and the unknown number
    // 42 gives the linear value.
    for (const Case& c : cases) {
        QZL::TransFloat f;
        f.Start(TransValue::END_STOP, 20.0f, c.curve, 3, 0.0f, 1.0f, 0);
        f.SetTime(10.0f);
        EXPECT_FLOAT_EQ(f.GetCurrent(), c.value) << "curve " << c.curve;
        f.SetTime(25.0f);  // past the end: to, without ending the run
        EXPECT_EQ(f.GetCurrent(), 1.0f);
        EXPECT_TRUE(f.IsRunning());
    }
}

TEST(TransValue, TrapezoidIsContinuousAndClampsItsAccel)
{
    QZL::TransFloat f;
    f.Start(TransValue::END_STOP, 60.0f, TransValue::CURVE_TRAPEZOID, 10, 0.0f, 100.0f, 0);
    const float eps = 1e-3f;
    // Speeding up takes the first 10 frames and slowing down the last 10, so the formulas meet at
    // 10 and 50. The steady speed is 100 / (60 - 10) = 2 a frame, so 0.001 frame moves about
    // 0.002, well inside the tolerance; a jump at a joint would exceed it.
    for (float t : {10.0f, 50.0f}) {
        f.SetTime(t - eps);
        const float before = f.GetCurrent();
        f.SetTime(t);
        EXPECT_NEAR(f.GetCurrent(), before, 0.01f) << "joint at " << t;
    }
    f.SetTime(0.0f);
    EXPECT_EQ(f.GetCurrent(), 0.0f);
    f.SetTime(30.0f);
    EXPECT_FLOAT_EQ(f.GetCurrent(), 50.0f);
    f.SetTime(59.9999f);
    EXPECT_NEAR(f.GetCurrent(), 100.0f, 0.01f);
    // Accelerating: the first frames move less than the middle ones.
    f.SetTime(1.0f);
    const float first = f.GetCurrent();
    // The value at 31 less the 50 reached at 30 is the distance of one middle frame. The first
    // frame starts from 0, so its value is already its distance.
    f.SetTime(31.0f);
    EXPECT_LT(first, f.GetCurrent() - 50.0f);

    // Both ramps have to fit into the run, so the acceleration is limited to half the duration:
    // 100 becomes 30, which leaves no steady stretch. The middle stays at 50.
    f.Start(TransValue::END_STOP, 60.0f, TransValue::CURVE_TRAPEZOID, 100, 0.0f, 100.0f, 0);
    f.Update(1.0f);
    EXPECT_EQ(f.GetAccel(), 30);
    f.SetTime(30.0f);
    EXPECT_FLOAT_EQ(f.GetCurrent(), 50.0f);

    // Under two frames there is no acceleration frame: the run is linear and finite.
    f.Start(TransValue::END_STOP, 1.5f, TransValue::CURVE_TRAPEZOID, 1, 0.0f, 3.0f, 0);
    f.SetTime(0.75f);
    EXPECT_FLOAT_EQ(f.GetCurrent(), 1.5f);
}

TEST(TransValue, SetStopsAndSetCurrentIsOverwrittenByTheRun)
{
    QZL::TransFloat f;
    f.Start(TransValue::END_STOP, 10.0f, TransValue::CURVE_LINEAR, 0, 0.0f, 10.0f, 0);
    f.Update(1.0f);
    f.Update(1.0f);
    // SetCurrent replaces only the shown value. The run computes from its own ends and clock, so
    // the third Update overwrites 99 with the value at time 2.
    f.SetCurrent(99.0f);
    EXPECT_TRUE(f.IsRunning());
    f.Update(1.0f);
    EXPECT_FLOAT_EQ(f.GetCurrent(), 2.0f);
    // Set ends the run but leaves its target at 10. Being idle, the object keeps 7 through later
    // Updates.
    f.Set(7.0f);
    EXPECT_FALSE(f.IsRunning());
    EXPECT_EQ(f.GetCurrent(), 7.0f);
    EXPECT_EQ(f.GetTo(), 10.0f);
    f.Update(1.0f);
    EXPECT_EQ(f.GetCurrent(), 7.0f);

    // Setup loads the mode, duration, curve and acceleration and rewinds the clock from 3 to 0,
    // without touching the current value.
    f.Setup(TransValue::END_LOOP, 8.0f, TransValue::CURVE_OUT2, 2);
    EXPECT_EQ(f.GetEndMode(), TransValue::END_LOOP);
    EXPECT_EQ(f.GetTime(), 0.0f);
    EXPECT_EQ(f.GetCurrent(), 7.0f);
    EXPECT_EQ(TransValue::Lerp(2.0f, 6.0f, 0.25f), 3.0f);
}

TEST(TransValue, ColourRunsPerChannelAndTruncates)
{
    QZL::TransRgba c;
    c.Start(TransValue::END_STOP, 2.0f, TransValue::CURVE_LINEAR, 0, 0x00000000u, 0xFFFFFFFFu, 0);
    c.Update(1.0f);
    EXPECT_EQ(c.GetCurrent(), 0x00000000u);
    c.Update(1.0f);
    EXPECT_EQ(c.GetCurrent(), 0x7F7F7F7Fu);  // 127.5 truncates to 0x7F

    // The channels halve separately: 0x80 to 0x40, 0x40 to 0x20, 0x20 to 0x10 and 0x10 to 0x08. As
    // they all differ, a swapped channel or a carry between bytes would show.
    c.Start(TransValue::END_STOP, 2.0f, TransValue::CURVE_LINEAR, 0, 0x00000000u, 0x80402010u, 0);
    c.SetTime(1.0f);
    EXPECT_EQ(c.GetCurrent(), 0x40201008u);  // A, R, G and B each in their own byte
    // The first of these two Updates moves the clock from 1 to 2, still inside the run. The second
    // passes the end and leaves the exact target colour.
    c.Update(1.0f);
    c.Update(1.0f);
    EXPECT_EQ(c.GetCurrent(), 0x80402010u);
    EXPECT_FALSE(c.IsRunning());

    c.Start(TransValue::END_STOP, 2.0f, TransValue::CURVE_LINEAR, 0, 0x11223344u, 0x11223344u, 0);
    EXPECT_FALSE(c.IsRunning());
    c.Start(TransValue::END_STOP, 2.0f, TransValue::CURVE_LINEAR, 0, 0x11223344u, 0x11223345u, 0);
    EXPECT_TRUE(c.IsRunning());  // one step of one channel is distinct
}

TEST(TransValue, VectorsRunComponentsAndCompareEndsTheirOwnWay)
{
    QZL::TransVec v;
    v.Start(TransValue::END_PINGPONG, 4.0f, TransValue::CURVE_LINEAR, 0, D3DXVECTOR3(0, 0, 0),
            D3DXVECTOR3(4, -8, 2), 0);
    v.SetTime(1.0f);
    EXPECT_EQ(v.GetCurrent(), D3DXVECTOR3(1, -2, 0.5f));
    // From time 1 the fourth Update passes 4 and swaps the ends. The last two stay within the way
    // back, so there is just one swap.
    for (int k = 0; k < 6; ++k) v.Update(1.0f);  // past the turn: the ends swapped
    EXPECT_EQ(v.GetFrom(), D3DXVECTOR3(4, -8, 2));

    // Distance below 0.0001 counts as equal.
    v.Start(TransValue::END_STOP, 4.0f, 0, 0, D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(1.00006f, 1.00006f, 1), 0);
    // Two components off by 0.00006 are about 0.000085 apart, under the limit. With 0.0001 in
    // each, the distance is about 0.00014 and the run starts.
    EXPECT_FALSE(v.IsRunning());
    v.Start(TransValue::END_STOP, 4.0f, 0, 0, D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(1.0001f, 1.0001f, 1), 0);
    EXPECT_TRUE(v.IsRunning());

    // The 4-component form compares the squared distance.
    QZL::TransVec4 v4;
    // The squares add up to 0.00005, small enough to count as equal, although the plain distance
    // of about 0.007 would start a run in the 3-component form.
    v4.Start(TransValue::END_STOP, 4.0f, 0, 0, D3DXVECTOR4(0, 0, 0, 0), D3DXVECTOR4(0.005f, 0.005f, 0, 0), 0);
    EXPECT_FALSE(v4.IsRunning());
    EXPECT_EQ(v4.GetCurrent(), D3DXVECTOR4(0, 0, 0, 0));
    v4.Start(TransValue::END_STOP, 4.0f, 0, 0, D3DXVECTOR4(0, 0, 0, 0), D3DXVECTOR4(0, 0, 0.02f, 1), 0);
    // The second Update shows time 1 of 4, hence 0.25 in w.
    v4.Update(1.0f);
    v4.Update(1.0f);
    EXPECT_FLOAT_EQ(v4.GetCurrent().w, 0.25f);
    v4.Set(D3DXVECTOR4(1, 2, 3, 4));
    EXPECT_FALSE(v4.IsRunning());
    EXPECT_EQ(v4.GetCurrent(), D3DXVECTOR4(1, 2, 3, 4));
}

}  // namespace
