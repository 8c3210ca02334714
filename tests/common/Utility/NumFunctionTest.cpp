/*
 * Checks the numeric helpers against hand-worked values: clamps, wraps, sine and arctangent
 * tables, easing curves, colour arithmetic and interpolation records. The null-pointer test
 * listens to asserts through a hook that its fixture installs and takes out again. The
 * interpolation tests follow one cycle: fill a parameter record, start a run from it, step it,
 * then read current, time and flags. The game-time tests depend on the global speed and the
 * timer's vertical sync setting, so their fixture sets both before and after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics/GLDXTimer.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLNumFunction.h"

namespace {

std::vector<std::string> g_asserts;

// Keeps only the asserted expression's text, in call order, so a test can count the asserts and
// compare their wording.
bool RecordAssert(const char* expression, const char*, unsigned)
{
    g_asserts.push_back(expression);
    return true;
}

class NumAssert : public testing::Test {
protected:
    void SetUp() override
    {
        g_asserts.clear();
        QZL::SetAssertHook(RecordAssert);
    }
    void TearDown() override { QZL::SetAssertHook(nullptr); }
};

TEST(NumClamp, ValueForms)
{
    EXPECT_EQ(NUM_ClampInt(-5, 0, 10), 0);
    EXPECT_EQ(NUM_ClampInt(15, 0, 10), 10);
    EXPECT_EQ(NUM_ClampInt(5, 10, 3), 3);  // hi wins when lo > hi
    EXPECT_EQ(NUM_ClampFloat(5.0f, 10.0f, 3.0f), 3.0f);
    EXPECT_EQ(NUM_AddClampInt(8, 5, 0, 10), 10);
    EXPECT_EQ(NUM_AddClampInt(8, -9, 0, 10), 0);
    EXPECT_EQ(NUM_AddClampFloat(0.5f, 0.25f, 0.0f, 1.0f), 0.75f);
    EXPECT_EQ(NUM_AddClampFloat(0.5f, 0.75f, 0.0f, 1.0f), 1.0f);
}

TEST_F(NumAssert, InPlaceClampsReportChangesAndRefuseNull)
{
    float f = 1.5f;
    EXPECT_TRUE(NUM_Clamp<float>(&f, 0.0f, 1.0f));
    EXPECT_EQ(f, 1.0f);
    EXPECT_FALSE(NUM_Clamp<float>(&f, 0.0f, 1.0f));
    // The adding form answers whether it clamped, not whether the value moved.
    EXPECT_FALSE(NUM_Clamp<float>(&f, -0.5f, 0.0f, 1.0f));
    EXPECT_EQ(f, 0.5f);
    EXPECT_TRUE(NUM_Clamp<float>(&f, -2.0f, 0.0f, 1.0f));
    EXPECT_EQ(f, 0.0f);
    int i = 250;
    EXPECT_TRUE(NUM_Clamp<int>(&i, 10, 0, 255));
    EXPECT_EQ(i, 255);
    EXPECT_TRUE(g_asserts.empty());

    // Each of the four null calls must raise exactly one assert, and the three clamps must also
    // answer false, meaning nothing was clamped.
    EXPECT_FALSE(NUM_Clamp<float>(nullptr, 0.0f, 1.0f));
    EXPECT_FALSE(NUM_Clamp<float>(nullptr, 1.0f, 0.0f, 1.0f));
    EXPECT_FALSE(NUM_Clamp<int>(nullptr, 1, 0, 1));
    NUM_RgbaAddClamp(nullptr, 1, 2, 3, 4);
    ASSERT_EQ(g_asserts.size(), 4u);
    for (const std::string& e : g_asserts) EXPECT_EQ(e, "pNum");
}

TEST(NumWrap, StepWrapAndAddWrap)
{
    // In 0..4 both ends count, so the period is 5: 0 + 13 gives 3 and 0 - 11 gives 4. In 0..1,
    // passing one end lands on the other whatever the excess: 0 + 5 gives 0, where a remainder by
    // 2 would give 1. The last row adds the largest int to 0 and must give 2147483647 mod 10 = 7.
    struct Case {
        int v, d, lo, hi, expected;
    } cases[] = {
        {4, 1, 0, 4, 0},   {0, -1, 0, 4, 4},  {2, 5, 2, 2, 2},  {2, 1, 0, 4, 3},
        {3, 3, 0, 4, 1},   {0, -2, 0, 4, 3},  {0, 13, 0, 4, 3}, {0, -11, 0, 4, 4},
        {0, 5, 0, 1, 0},   {1, -5, 0, 1, 1},  {0, 1, 0, 1, 1},  {0, -1, 4, 0, 4},
        {255, 1, 0, 255, 0}, {0, 0x7FFFFFFF, 0, 9, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NUM_StepWrap(c.v, c.d, c.lo, c.hi), c.expected)
            << c.v << " + " << c.d << " in " << c.lo << ".." << c.hi;
    }
    EXPECT_EQ(NUM_AddWrap(9.5f, 1.0f, 0.0f, 10.0f), 0.0f);  // no carry of the excess
    EXPECT_EQ(NUM_AddWrap(0.5f, -1.0f, 0.0f, 10.0f), 10.0f);
    EXPECT_EQ(NUM_AddWrap(3.0f, 4.5f, 0.0f, 10.0f), 7.5f);
    EXPECT_EQ(NUM_StepWrapF(359.0f, 2.0f, 0.0f, 360.0f), 0.0f);
    EXPECT_EQ(NUM_AddWrapInt(10, 1, 0, 10), 0);
    // The integer form drops the excess as well: -3 lands on 10, not 8. With equal ends, as in the
    // next line, the value comes back unchanged and the step is not added.
    EXPECT_EQ(NUM_AddWrapInt(0, -3, 0, 10), 10);
    EXPECT_EQ(NUM_AddWrapInt(7, 3, 5, 5), 7);
}

TEST(NumWrap, Degrees)
{
    struct Case {
        int in, out;
    } cases[] = {{180, 180}, {-180, -180}, {181, -179}, {-181, 179}, {540, 180}, {-190, 170}, {720, 0}, {359, -1}};
    for (const Case& c : cases) EXPECT_EQ(NUM_WrapDeg(c.in), c.out) << c.in;
    // The float form lets a fraction beyond 180 stand, while 190.5 loses a whole turn. That is why
    // the check on the huge angle below allows 181 rather than 180.
    EXPECT_EQ(NUM_WrapDegF(180.5f), 180.5f);
    EXPECT_EQ(NUM_WrapDegF(190.5f), -169.5f);
    EXPECT_EQ(NUM_WrapDegF(-190.25f), 169.75f);
    const float huge = NUM_WrapDegF(3.0e10f);
    EXPECT_TRUE(huge >= -181.0f && huge <= 181.0f) << huge;
}

TEST(NumTables, SineAndCosine)
{
    NUM_InitTables();
    EXPECT_EQ(NUM_SinIndex(90.0f), 4096);
    EXPECT_EQ(NUM_Sin(90.0f), 1.0f);
    EXPECT_EQ(NUM_Cos(0.0f), 1.0f);
    EXPECT_EQ(NUM_Sin(0.0f), 0.0f);
    EXPECT_EQ(NUM_Sin(-90.0f), -1.0f);
    EXPECT_EQ(NUM_Cos(180.0f), -1.0f);
    // Whole turns drop out of the index, so both angles read the same table entry and can be
    // compared exactly.
    EXPECT_EQ(NUM_Sin(390.0f), NUM_Sin(30.0f));
    // One table step is 2 pi / 16384, about 3.83e-4 radians, and a sine never changes faster than
    // its angle, so 4.0e-4 leaves room for about one step of error.
    for (float deg = -720.0f; deg <= 720.0f; deg += 7.3f) {
        const double rad = deg * 3.14159265358979 / 180.0;
        // Quantised to 16384 steps per turn (the angle truncated, then rounded to a step).
        ASSERT_NEAR(NUM_Sin(deg), std::sin(rad), 4.0e-4) << deg;
        ASSERT_NEAR(NUM_Cos(deg), std::cos(rad), 4.0e-4) << deg;
    }
}

// Angles read from files: past the int range, infinite or NaN, the index stays in the
// table and follows the whole turns (a float beyond 2^62 units is a whole number of them).
TEST(NumTables, SineIndexOfAnyFloat)
{
    // The expected index works in 65536 units per turn: 182.04445 units per degree, then + 2 and
    // >> 2 round to one of 16384 steps, and the mask removes whole turns. For 90 degrees this is
    // 16384 units, then 16386 >> 2 = 4096.
    const struct {
        float degrees;
        int index;
    } cases[] = {
        {1.0e7f, static_cast<int>(((static_cast<int64_t>(1.0e7f * 182.04445f) + 2) >> 2) & 16383)},
        {-1.0e7f, static_cast<int>(((static_cast<int64_t>(-1.0e7f * 182.04445f) + 2) >> 2) & 16383)},
        {8.0e22f, 0},
        {-8.0e22f, 0},
        {3.4e38f, 0},
        {INFINITY, 0},
        {-INFINITY, 0},
        {NAN, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NUM_SinIndex(c.degrees), c.index) << c.degrees;
    }
    NUM_InitTables();
    EXPECT_EQ(NUM_Sin(INFINITY), 0.0f);
    EXPECT_EQ(NUM_Cos(NAN), 1.0f);
}

TEST(NumTables, Arctangent)
{
    NUM_InitTables();
    EXPECT_EQ(NUM_AtanTable[0], 0);
    // 8192 is 45 degrees at 65536 units per turn, so the table covers ratios from 0 to 1. Larger
    // angles have to come from swapping and mirroring the arguments, which the NUM_Atan2 cases
    // below exercise.
    EXPECT_EQ(NUM_AtanTable[2048], 8192);
    EXPECT_EQ(NUM_AtanRatio(1.0f), 8192);
    EXPECT_EQ(NUM_AtanRatio(-3.0f), 0);  // out-of-range ratios stay inside the table
    EXPECT_EQ(NUM_AtanRatio(7.0f), 8192);
    EXPECT_EQ(NUM_AtanRatio(std::nanf("")), 0);
    for (int i = 1; i < NUM_ATAN_TABLE_SIZE; ++i) ASSERT_LE(NUM_AtanTable[i - 1], NUM_AtanTable[i]);

    // The first argument plays the sine and the second the cosine. An exact 0 over a negative
    // number gives +32768, the positive half turn, and two zeros give 0.
    struct Case {
        float a, b;
        int angle;
    } cases[] = {{1, 0, 16384}, {0, -1, 32768}, {-1, -1, -24576}, {0, 0, 0},      {0, 1, 0},
                 {1, 1, 8192},  {-1, 0, -16384}, {1, -1, 24576},  {-1, 1, -8192}};
    for (const Case& c : cases) EXPECT_EQ(NUM_Atan2(c.a, c.b), c.angle) << c.a << ", " << c.b;
    // Every octant against the true angle (table steps are about 5 units).
    for (int i = 0; i < 360; i += 7) {
        // The sweep starts at -180 degrees, where the sine comes out as a tiny negative number.
        // The expected angle there is therefore -32768, the opposite sign to the exact-zero row
        // above.
        const double rad = (i - 180) * 3.14159265358979 / 180.0;
        const float a = static_cast<float>(3.0 * std::sin(rad));
        const float b = static_cast<float>(3.0 * std::cos(rad));
        const double expected = std::atan2(a, b) * 65536.0 / (2.0 * 3.14159265358979);
        ASSERT_NEAR(NUM_Atan2(a, b), expected, 6.0) << a << ", " << b;
    }
    EXPECT_FLOAT_EQ(NUM_Atan(1.0f), 0.78539816f);
}

TEST(NumEase, PowerCurvesAndEnds)
{
    EXPECT_EQ(NUM_Ease(0.0f, 10.0f, 5.0f, 0.0f, 0), 10.0f);  // zero duration: to
    // When the time has reached the duration the end value is returned directly, before any curve
    // is worked out.
    EXPECT_EQ(NUM_Ease(0.0f, 10.0f, 30.0f, 30.0f, -3), 10.0f);
    EXPECT_EQ(NUM_Ease(2.0f, 10.0f, 0.0f, 30.0f, -5), 2.0f);
    // At half time the accelerating types give 0.5 to the power 2, 4 and 8. The decelerating ones
    // mirror them, as in 1 - 0.25 = 0.75 for -4. The unlisted type -9 falls back to the linear
    // 0.5.
    struct Case {
        int type;
        float value;  // from 0 to 1 at half time
    } cases[] = {{0, 0.5f}, {-1, 0.25f}, {-2, 0.0625f}, {-3, 0.00390625f},
                 {-4, 0.75f}, {-5, 0.9375f}, {-6, 0.99609375f}, {-9, 0.5f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(NUM_Ease(0.0f, 1.0f, 10.0f, 20.0f, c.type), c.value) << c.type;
    EXPECT_FLOAT_EQ(NUM_Ease(-4.0f, 4.0f, 5.0f, 20.0f, 0), -2.0f);
}

TEST(NumEase, TrapezoidForPositiveTypes)
{
    // 60 frames, 10 to accelerate and 10 to brake: joints without jumps, middle at half.
    for (float t : {10.0f, 50.0f}) {
        // Frames 10 and 50 are where acceleration ends and braking begins. At the steady speed of
        // 2 per frame, 0.001 frame moves the value by 0.002, so the 0.01 limit catches a jump.
        EXPECT_NEAR(NUM_Ease(0.0f, 100.0f, t - 0.001f, 60.0f, 10), NUM_Ease(0.0f, 100.0f, t, 60.0f, 10), 0.01f);
    }
    EXPECT_FLOAT_EQ(NUM_Ease(0.0f, 100.0f, 30.0f, 60.0f, 10), 50.0f);
    // The steady speed is 100 / (60 - 10) = 2 per frame. Acceleration then covers 2 * t * t / 20,
    // which is 0.1 at frame 1 and 10 at frame 10; another 20 frames at 2 give the 50 expected at
    // frame 30.
    EXPECT_FLOAT_EQ(NUM_Ease(0.0f, 100.0f, 1.0f, 60.0f, 10), 0.1f);
    // Sampled just short of the end, because at the full duration the end value is returned
    // without using the curve.
    EXPECT_NEAR(NUM_Ease(0.0f, 100.0f, 59.999f, 60.0f, 10), 100.0f, 0.01f);
    // More acceleration frames than half the run: a run with no constant part, still ending at to.
    EXPECT_FLOAT_EQ(NUM_Ease(0.0f, 100.0f, 30.0f, 60.0f, 45), 50.0f);
    EXPECT_NEAR(NUM_Ease(0.0f, 100.0f, 59.999f, 60.0f, 45), 100.0f, 0.01f);
    // Three acceleration frames in a run of one frame must not lead to a division by zero.
    EXPECT_TRUE(std::isfinite(NUM_Ease(0.0f, 100.0f, 0.5f, 1.0f, 3)));
}

TEST(NumEase, Names)
{
    struct Case {
        int type;
        const char* name;
    } cases[] = {{0, "等速"},  {-1, "加速0"}, {-2, "加速1"}, {-3, "加速2"}, {-4, "減速0"},
                 {-5, "減速1"}, {-6, "減速2"}, {1, "放物線"}, {99, "放物線"}, {-7, "不明"}};
    for (const Case& c : cases) EXPECT_STREQ(NUM_GetEaseName(c.type), c.name) << c.type;
}

TEST(NumColour, PackedArgb)
{
    // R + 250 saturates, B - 50 stops at 0; A and G untouched.
    EXPECT_EQ(NUM_ArgbAdd(0x80104030u, 250, 0, -50, 0), 0x80FF4000u);
    EXPECT_EQ(NUM_ArgbAdd(0x80104030u, 200, 1, 0, -1), 0x7FD84130u);
    EXPECT_EQ(NUM_ArgbAdd(0xF0000000u, 0, 0, 0, 100), 0xFF000000u);
    // Each channel wraps inside its own byte: red and blue go from FF to 00 without carrying into
    // a neighbour, and alpha goes from 00 to FF.
    EXPECT_EQ(NUM_ArgbAddWrap(0x00FF00FFu, 1, 0, 1, -1), 0xFF000000u);

    EXPECT_EQ(NUM_ArgbScaleAlpha(0x80123456u, 0.5f), 0x40123456u);
    EXPECT_EQ(NUM_ArgbScaleAlpha(0xFF123456u, 0.999f), 0xFE123456u);  // truncated
    EXPECT_EQ(NUM_ArgbScaleAlpha(0x80123456u, 3.0f), 0xFF123456u);   // held at 255
    EXPECT_EQ(NUM_ArgbScaleAlpha(0x80123456u, -1.0f), 0x00123456u);

    uint32_t out = 0;
    EXPECT_EQ(NUM_ArgbLerp(&out, 0xFF000000u, 0x00FF0000u, 0.5f), &out);
    EXPECT_EQ(out, 0x7F7F0000u);  // 127.5 truncates both ways
    EXPECT_EQ(NUM_ArgbLerp(0x10203040u, 0x50607080u, 0.0f), 0x10203040u);
    EXPECT_EQ(NUM_ArgbLerp(0x10203040u, 0x50607080u, 1.0f), 0x50607080u);
    EXPECT_EQ(NUM_ArgbLerp(0x10203040u, 0x50607080u, 0.25f), 0x20304050u);
}

TEST(NumColour, FourIntegerAndFourFloat)
{
    int c[4];
    NUM_RgbaSetClamp(c, -5, 100, 300, 255);
    EXPECT_EQ(std::vector<int>(c, c + 4), (std::vector<int>{0, 100, 255, 255}));
    NUM_RgbaAddClamp(c, 10, 200, -300, 0);
    EXPECT_EQ(std::vector<int>(c, c + 4), (std::vector<int>{10, 255, 0, 255}));
    const int a[4] = {0, 10, -10, 255}, b[4] = {10, 0, 0, 0};
    // Fractions are cut toward zero on both sides: 7.5 becomes 7 and -7.5 becomes -7, and 191.25
    // becomes 191.
    NUM_RgbaLerp(c, a, b, 0.25f);
    EXPECT_EQ(std::vector<int>(c, c + 4), (std::vector<int>{2, 7, -7, 191}));
    EXPECT_EQ(NUM_LerpInt(10, 0, 0.25f), 7);
    EXPECT_EQ(NUM_LerpInt(-10, 0, 0.25f), -7);

    float v[4];
    NUM_Vec4SetClamp(v, 1.0f, -0.5f, 0.5f, 1.5f, 1.0f);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f}));
    // A limit of 0 switches off the lower clamp too, so -1 stays. The multiplication below has a
    // limit of 1.5 and clamps both ways again: -1 becomes 0 and 0.5 * 4 becomes 1.5.
    NUM_Vec4AddClamp(v, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f);  // no limit: as computed
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{-1.0f, 0.5f, 2.0f, 1.0f}));
    NUM_Vec4MulClamp(v, 1.5f, 1.0f, 4.0f, 0.5f, -1.0f);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0.0f, 1.5f, 1.0f, 0.0f}));
    const float fa[4] = {0, 1, 2, 3}, fb[4] = {4, 1, 0, -1};
    NUM_Vec4Lerp(v, fa, fb, 0.5f);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{2.0f, 1.0f, 1.0f, 1.0f}));
}

NUM_INTERPF_T FloatParam(uint32_t flags, float from, float to, float duration, int ease = 0)
{
    NUM_INTERPF_T p = {flags, 99.0f, from, to, 0.0f, duration, ease};  // current is ignored
    return p;
}

TEST(NumInterp, StoppingRunEndsAfterTheDuration)
{
    NUM_INTERPF_T r;
    NUM_InterpInitF(&r, 3.0f);
    EXPECT_FALSE(NUM_InterpIsActiveF(&r));
    EXPECT_EQ(r.current, 3.0f);
    NUM_InterpStepFBy(&r, 1.0f);  // idle: nothing moves
    EXPECT_EQ(r.time, 0.0f);

    const NUM_INTERPF_T param = FloatParam(0, 0.0f, 60.0f, 60.0f);
    NUM_InterpStartF(&r, &param);
    EXPECT_TRUE(NUM_InterpIsActiveF(&r));
    EXPECT_EQ(r.current, 0.0f);
    // A step first computes current from the time so far and only then advances the time, so after
    // step k the value is that of frame k - 1.
    for (int k = 1; k <= 60; ++k) {
        NUM_InterpStepFBy(&r, 1.0f);
        ASSERT_NEAR(r.current, static_cast<float>(k - 1), 1e-4f);
    }
    EXPECT_EQ(r.time, r.duration);
    EXPECT_TRUE(NUM_InterpIsActiveF(&r));
    // After 60 steps the time equals the duration but current is still 59. This extra step writes
    // the end value and clears the flags.
    NUM_InterpStepFBy(&r, 1.0f);
    EXPECT_EQ(r.current, 60.0f);
    EXPECT_EQ(r.flags, 0u);
}

TEST(NumInterp, EqualEndsLeaveTheRecordIdle)
{
    NUM_INTERPF_T r;
    NUM_INTERPF_T first = FloatParam(NUM_INTERP_LOOP, 0.0f, 1.0f, 30.0f, -2);
    NUM_InterpStartF(&r, &first);
    NUM_InterpStepFBy(&r, 4.0f);
    // Ends only 0.00005 apart count as equal. The start then writes just current and flags; time,
    // duration, ease and to keep what the earlier run left, such as the 4.0 from its step.
    const NUM_INTERPF_T same = FloatParam(0, 5.0f, 5.00005f, 90.0f, -4);
    NUM_InterpStartF(&r, &same);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.current, 5.0f);
    EXPECT_EQ(r.time, 4.0f);
    EXPECT_EQ(r.duration, 30.0f);
    EXPECT_EQ(r.ease, -2);
    EXPECT_EQ(r.to, 1.0f);

    // The component starts apply the same test; the vector starts do not.
    NUM_INTERPV4_T v4 = {NUM_INTERP_PINGPONG, {}, {1, 2, 3, 4}, {1, 2, 3, 8}, 2.0f, 10.0f, -1};
    NUM_InterpStartFromV4Z(&r, &v4);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.current, 3.0f);
    // Only the w ends differ (4 and 8), so only this component runs. It takes over the parameter's
    // starting time of 2 and adds the active bit itself.
    NUM_InterpStartFromV4W(&r, &v4);
    EXPECT_EQ(r.flags, static_cast<uint32_t>(NUM_INTERP_PINGPONG | NUM_INTERP_ACTIVE));
    EXPECT_EQ(r.current, 4.0f);
    EXPECT_EQ(r.from, 4.0f);
    EXPECT_EQ(r.to, 8.0f);
    EXPECT_EQ(r.time, 2.0f);
    EXPECT_EQ(r.duration, 10.0f);
    EXPECT_EQ(r.ease, -1);

    NUM_INTERPV3_T v3 = {0, {9, 9, 9}, {1, 2, 3}, {1, 2, 3}, 0.0f, 5.0f, 0};
    NUM_INTERPF_T y;
    NUM_InterpStartFromV3Y(&y, &v3);
    EXPECT_EQ(y.current, 2.0f);
    EXPECT_FALSE(NUM_InterpIsActiveF(&y));
    NUM_INTERPV3_T run;
    NUM_InterpStartV3(&run, &v3);
    EXPECT_TRUE(NUM_InterpIsActiveV3(&run));
    EXPECT_EQ(run.current[2], 3.0f);
}

TEST(NumInterp, LoopAndPingPong)
{
    NUM_INTERPF_T r;
    NUM_INTERPF_T loop = FloatParam(NUM_INTERP_LOOP | NUM_INTERP_PINGPONG, 0.0f, 4.0f, 4.0f);
    NUM_InterpStartF(&r, &loop);
    for (int k = 0; k < 5; ++k) NUM_InterpStepFBy(&r, 1.5f);  // 7.5 - 4 = 3.5: loop wins
    EXPECT_EQ(r.time, 3.5f);
    EXPECT_EQ(r.from, 0.0f);
    EXPECT_TRUE(NUM_InterpIsActiveF(&r));

    NUM_INTERPV2_T p = {NUM_INTERP_PINGPONG, {}, {0, 10}, {4, 6}, 0.0f, 4.0f, 0};
    NUM_INTERPV2_T v;
    NUM_InterpStartV2(&v, &p);
    std::vector<float> xs;
    // The fifth step reaches the end and swaps the ends with time back at 0; the sixth then shows
    // the start of the way back, so 4 appears twice. Both components share one time, which keeps
    // their sum at 10.
    for (int k = 0; k < 8; ++k) {
        NUM_InterpStepV2By(&v, 1.0f);
        xs.push_back(v.current[0]);
        ASSERT_FLOAT_EQ(v.current[0] + v.current[1], 10.0f);
    }
    EXPECT_EQ(xs, (std::vector<float>{0, 1, 2, 3, 4, 4, 3, 2}));

    NUM_InterpEndV2(&v);  // explicit end handling: ping-pong turns again
    EXPECT_EQ(v.time, 0.0f);
    EXPECT_EQ(v.from[0], 0.0f);
    v.flags = NUM_INTERP_ACTIVE;
    NUM_InterpEndV2(&v);  // neither bit: stop at to
    EXPECT_EQ(v.flags, 0u);
    EXPECT_EQ(v.current[0], 4.0f);
    EXPECT_FALSE(NUM_InterpIsActiveV2(&v));
}

TEST(NumInterp, InitClearsEverythingButTheValue)
{
    NUM_INTERPV4_T r;
    // Filling the record with a nonzero pattern makes a field that the initialiser misses show up
    // in the byte comparison.
    std::memset(&r, 0xAB, sizeof(r));
    const float value[4] = {1, 2, 3, 4};
    NUM_InterpInitV4(&r, value);
    NUM_INTERPV4_T expected = {0, {1, 2, 3, 4}, {}, {}, 0.0f, 0.0f, 0};
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof(r)), 0);
}

// Game-time steps: under vertical sync a frame is 1/60 s, so the step is the game speed.
class NumInterpGameTime : public testing::Test {
protected:
    void SetUp() override
    {
        // The sync setting is global to the timer, so it is remembered here and restored for the
        // tests that follow.
        mVSync = GLDX_GetTimerVSync();
        GLDX_SetTimerVSync(true);
        QZL::GameTime::GetInstance()->SetSpeed(0, 1.0f);
    }
    void TearDown() override
    {
        QZL::GameTime::GetInstance()->SetSpeed(0, 1.0f);
        GLDX_SetTimerVSync(mVSync);
    }
    bool mVSync = false;
};

TEST_F(NumInterpGameTime, StepsFollowTheScaledFrames)
{
    NUM_INTERPF_T param = FloatParam(0, 0.0f, 100.0f, 100.0f);
    NUM_INTERPF_T r;
    NUM_InterpStartF(&r, &param);
    NUM_InterpStepF(&r);
    EXPECT_EQ(r.time, 1.0f);
    NUM_InterpStepFScaled(&r, 3.0f);
    EXPECT_EQ(r.time, 4.0f);
    QZL::GameTime::GetInstance()->SetSpeed(0, 0.5f);
    NUM_InterpStepF(&r);
    // 1 + 3 + 0.5 = 4.5, while current still shows frame 4, the time before this last step.
    EXPECT_EQ(r.time, 4.5f);
    EXPECT_EQ(r.current, 4.0f);

    NUM_INTERPV3_T p3 = {0, {}, {0, 0, 0}, {2, 4, -8}, 0.0f, 2.0f, 0};
    NUM_INTERPV3_T v3;
    NUM_InterpStartV3(&v3, &p3);
    NUM_InterpStepV3Scaled(&v3, 2.0f);  // 0.5 * 2 = one frame
    NUM_InterpStepV3(&v3);
    EXPECT_EQ(v3.time, 1.5f);
    EXPECT_EQ(v3.current[0], 1.0f);
    EXPECT_EQ(v3.current[1], 2.0f);
    EXPECT_EQ(v3.current[2], -4.0f);

    NUM_INTERPV4_T p4 = {0, {}, {0, 0, 0, 0}, {1, 1, 1, 1}, 0.0f, 1.0f, -1};
    NUM_INTERPV4_T v4;
    NUM_InterpStartV4(&v4, &p4);
    // At speed 0.5 two steps bring the time to the duration of 1, the third ends the run, and the
    // fourth finds the record idle and must change nothing.
    for (int k = 0; k < 4; ++k) NUM_InterpStepV4(&v4);
    EXPECT_EQ(v4.flags, 0u);
    EXPECT_EQ(v4.current[3], 1.0f);
}

}  // namespace
