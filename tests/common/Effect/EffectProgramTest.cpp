// The program kinds' own motion, run on the task ring without a device: disc and ring
// geometry, eased values over the life, weapon trails, spirals and their generator, electric
// bolts and the mirage's waves.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "Effect/Program/EPRGCircle.h"
#include "Effect/Program/EPRGElect.h"
#include "Effect/Program/EPRGMirage.h"
#include "Effect/Program/EPRGShine.h"
#include "Effect/Program/EPRGSpiral.h"
#include "Effect/Program/EPRGZan.h"
#include "Utility/QZLMathFunction.h"
#include "common/Effect/EffectTestSupport.h"

namespace {

using namespace EffectTest;

// The tolerance is wider than a plain float comparison needs because the points come out of sines,
// cosines and matrix products.
void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z, const char* what = "")
{
    EXPECT_NEAR(v.x, x, 1e-3f) << what;
    EXPECT_NEAR(v.y, y, 1e-3f) << what;
    EXPECT_NEAR(v.z, z, 1e-3f) << what;
}

// Leaves the duration at 0: a request works it out from the block's timings and stores it in the
// program's own copy.
NUM_INTERPF_T Ease(float from, float to, int type = 0)
{
    NUM_INTERPF_T e;
    memset(&e, 0, sizeof(e));
    e.from = from;
    e.to = to;
    e.ease = type;
    return e;
}

// A matrix the tests move; references hold its 4-byte address (static storage is low).
D3DXMATRIX gFollowed;

// gFollowed is shared by the tests and they write translations into it, so it goes back to the
// identity before each one.
class EffectProgramTest : public EffectFixture {
protected:
    void SetUp() override
    {
        EffectFixture::SetUp();
        MTX_Identity(&gFollowed);
    }
};

// ---- SHINE ----

_EPRGSHINEPARAM_T ShineBlock(int mode, int life = -1)
{
    // Equal start and end radii and scales of 1 keep the disc's size constant, so its geometry can
    // be checked at whatever age a test likes.
    _EPRGSHINEPARAM_T b;
    memset(&b, 0, sizeof(b));
    b.head = Head(0, 0, life, 0);
    b.mode = mode;
    b.radiusStart = 2.0f;
    b.radiusEnd = 2.0f;
    b.scaleH = Ease(1.0f, 1.0f);
    b.scaleV = Ease(1.0f, 1.0f);
    return b;
}

// A rim point at angle t lies at a = r sin t, b = r cos t, and the mode picks the world axes for a
// and b. Index 4 is 90 degrees, so neighbouring points are 22.5 degrees apart; points 0 and 4
// together fix the plane and the direction of travel.
TEST_F(EffectProgramTest, ShineRimsLieInTheirModesPlane)
{
    struct Case {
        int mode;
        D3DXVECTOR3 rim0;  // angle 0: (a, b) = (0, r)
        D3DXVECTOR3 rim4;  // angle 90: (a, b) = (r, 0)
    } cases[] = {
        {0, {0, 2, 0}, {2, 0, 0}},  // billboard; camera to world is the identity without a renderer
        {1, {0, 2, 0}, {2, 0, 0}}, {2, {0, 0, 2}, {2, 0, 0}}, {3, {2, 0, 0}, {0, 2, 0}},
        {4, {0, 0, 2}, {0, 2, 0}}, {5, {2, 0, 0}, {0, 0, 2}}, {6, {0, 2, 0}, {0, 0, 2}},
        {9, {0, 0, 0}, {0, 0, 0}},  // not offered by the editor: the rim collapses
    };
    for (const Case& c : cases) {
        _EPRGSHINEPARAM_T block = ShineBlock(c.mode);
        const D3DXVECTOR3 pos(1.0f, 0.0f, 0.0f);
        _EPRGSHINE_T* shine = EPRGSHINE_Req(&block, &pos, nullptr, nullptr);
        ASSERT_NE(shine, nullptr);
        Step();
        ExpectVec(shine->centre, 1.0f, 0.0f, 0.0f);
        // The rim is stored in world space. Taking the centre away leaves the shape alone,
        // whatever pos was.
        ExpectVec(shine->rim[0] - shine->centre, c.rim0.x, c.rim0.y, c.rim0.z, "rim 0");
        ExpectVec(shine->rim[4] - shine->centre, c.rim4.x, c.rim4.y, c.rim4.z, "rim 4");
        EPRG_ClearAll();
    }
}

// The reference is read again each frame, so moving the matrix moves a running shine. The block's
// offset of (0, 1, 0) is added to the matrix position: x = 5 gives a centre of (5, 1, 0), and the
// roll turns the rim but not that offset.
TEST_F(EffectProgramTest, ShineFollowsItsReferenceAndTurnsInItsFrame)
{
    _EPRGSHINEPARAM_T block = ShineBlock(1);
    block.offset = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    MTXROOT_T* root = Keep(MTXROOT_T());
    MTXROOT_SetMatrix(root, &gFollowed);
    gFollowed._41 = 5.0f;
    const D3DXVECTOR3 roll(0.0f, 0.0f, 90.0f);
    _EPRGSHINE_T* shine = EPRGSHINE_Req(&block, nullptr, &roll, root);
    ASSERT_NE(shine, nullptr);
    Step();
    ExpectVec(shine->centre, 5.0f, 1.0f, 0.0f);
    ExpectVec(shine->rim[4] - shine->centre, 0.0f, 2.0f, 0.0f);  // (2, 0, 0) rolled a quarter turn
    gFollowed._41 = -3.0f;
    Step();
    ExpectVec(shine->centre, -3.0f, 1.0f, 0.0f);

    // A rotation shorter than 0.0001 is no rotation.
    const D3DXVECTOR3 tiny(0.00004f, 0.00004f, 0.0f);
    // (0.00004, 0.00004, 0) is about 0.00006 long, below the limit, and the rim must come out as
    // for a null rotation.
    _EPRGSHINE_T* flat = EPRGSHINE_Req(&block, nullptr, &tiny, nullptr);
    Step();
    ExpectVec(flat->rim[4] - flat->centre, 2.0f, 0.0f, 0.0f);
}

TEST_F(EffectProgramTest, ShineRadiusRunsOverTheLifeAndScalesHoldTheirEnd)
{
    _EPRGSHINEPARAM_T block = ShineBlock(1, 10);
    block.radiusEnd = 0.0f;
    _EPRGSHINE_T* shine = EPRGSHINE_Req(&block, nullptr, nullptr, nullptr);
    Step(5);
    // The radius runs from 2 to 0 over 10 frames, so after 5 it is 1.
    EXPECT_NEAR(shine->rim[0].y, 1.0f, 1e-4f);  // half of the life: half of the radius

    block = ShineBlock(1, -1);
    block.head.fadeIn = 5;
    block.head.fadeOut = 5;
    block.radiusEnd = 8.0f;
    block.scaleH = Ease(1.0f, 3.0f);
    shine = EPRGSHINE_Req(&block, nullptr, nullptr, nullptr);
    // 5 + (-1) + 5 = 9: the -1 of an endless life goes into the sum as an ordinary number.
    EXPECT_FLOAT_EQ(shine->scaleH.duration, 9.0f);  // fadeIn + life + fadeOut
    EXPECT_FLOAT_EQ(block.scaleH.duration, 0.0f);    // the caller's block is only read
    Step(30);
    // After 30 frames the ease of 9 is long over and stays at 3, giving 2 * 3 = 6 across. The
    // radius of an endless shine stays at its start value 2 and never heads for radiusEnd, 8.
    EXPECT_NEAR(shine->rim[4].x, 6.0f, 1e-4f);  // start radius, times the held end scale
    EXPECT_NEAR(shine->rim[0].y, 2.0f, 1e-4f);
}

// ---- CIRCLE ----

_EPRGCIRCLEPARAM_T CircleBlock(int life = -1)
{
    // A flat ring from radius 1 to 3. The ratio of 0.5 puts the middle row at 1 + (3 - 1) * 0.5 =
    // 2.
    _EPRGCIRCLEPARAM_T b;
    memset(&b, 0, sizeof(b));
    b.head = Head(0, 0, life, 0);
    b.innerRadius = Ease(1.0f, 1.0f);
    b.outerRadius = Ease(3.0f, 3.0f);
    b.height = Ease(0.0f, 0.0f);
    b.scaleH = Ease(1.0f, 1.0f);
    b.scaleV = Ease(1.0f, 1.0f);
    b.ratio = 0.5f;
    b.points = 8;
    return b;
}

// The limits are applied by the request itself, so no frame has to run. Numbers below three,
// negative ones included, become 3.
TEST_F(EffectProgramTest, CircleRingPointsAreHeldToThreeToThirtyTwo)
{
    for (auto [given, used] : std::array<std::pair<int, int>, 4>{{{2, 3}, {40, 32}, {8, 8}, {-5, 3}}}) {
        _EPRGCIRCLEPARAM_T block = CircleBlock();
        block.points = given;
        _EPRGCIRCLE_T* circle = EPRGCIRCLE_Req(&block, nullptr, nullptr, nullptr);
        ASSERT_NE(circle, nullptr);
        EXPECT_EQ(circle->points, used) << given;
    }
}

TEST_F(EffectProgramTest, AnEndlessCircleSpinsAtItsSpeed)
{
    _EPRGCIRCLEPARAM_T block = CircleBlock(-1);
    block.spin = Ease(0.0f, 2.0f, -6);  // the ease type is ignored: 2 degrees a frame
    _EPRGCIRCLE_T* circle = EPRGCIRCLE_Req(&block, nullptr, nullptr, nullptr);
    Step(10);
    // 10 frames at 2 degrees. Angle 0 is on +Z and the ring lies in the XZ plane, so point 0 is at
    // (sin, 0, cos) times the radius.
    const float a0 = 20.0f;  // age 10 frames
    ExpectVec(circle->outer[0], NUM_Sin(a0) * 3.0f, 0.0f, NUM_Cos(a0) * 3.0f);
    ExpectVec(circle->middle[0], NUM_Sin(a0) * 2.0f, 0.0f, NUM_Cos(a0) * 2.0f);
}

TEST_F(EffectProgramTest, ARandomStartTurnsTheStartedSpin)
{
    NUM_RandSeed(23);
    // Takes the number the circle will draw, then the seed is set again before each request. This
    // holds as long as the start angle is the first number the request draws; another draw ahead
    // of it would shift the result.
    const float r = NUM_RandFloat(0.0f, 360.0f);
    struct Case {
        const char* what;
        int life;
        NUM_INTERPF_T spin;
        float a0;  // start angle after 10 frames
    } cases[] = {
        {"endless ring: its own random angle plus speed x age", -1, Ease(0.0f, 2.0f), r + 20.0f},
        {"standing spin: stays at from", 60, Ease(45.0f, 45.0f), 45.0f},
    };
    // Both cases set ROLLRAND. The endless ring starts at r and has turned 20 degrees after 10
    // frames; a spin whose ends are equal has nothing to turn, so the random angle is left out and
    // it stays at 45.
    for (const Case& c : cases) {
        _EPRGCIRCLEPARAM_T block = CircleBlock(c.life);
        block.flags = EPRGCIRCLE_FLAG_ROLLRAND;
        block.spin = c.spin;
        NUM_RandSeed(23);
        _EPRGCIRCLE_T* circle = EPRGCIRCLE_Req(&block, nullptr, nullptr, nullptr);
        Step(10);
        ExpectVec(circle->outer[0], NUM_Sin(c.a0) * 3.0f, 0.0f, NUM_Cos(c.a0) * 3.0f, c.what);
    }
}

TEST_F(EffectProgramTest, CircleStartAngleHeightAndScroll)
{
    NUM_RandSeed(11);
    _EPRGCIRCLEPARAM_T block = CircleBlock(60);
    block.flags = EPRGCIRCLE_FLAG_ROLLRAND | EPRGCIRCLE_FLAG_HCENTER;
    block.spin = Ease(30.0f, 90.0f);
    block.height = Ease(2.0f, 2.0f);
    block.speedU = 0.3f;
    _EPRGCIRCLE_T* circle = EPRGCIRCLE_Req(&block, nullptr, nullptr, nullptr);
    // The random start moves both ends of the spin together: 30 to 90 becomes r to r + 60.
    EXPECT_NEAR(circle->spin.to - circle->spin.from, 60.0f, 1e-3f);  // the span is kept
    EXPECT_GE(circle->spin.from, 0.0f);
    EXPECT_LE(circle->spin.from, 360.0f);
    Step(4);
    // Four frames of 0.3 make 1.2; the scroll wraps at 1 and keeps the fraction.
    EXPECT_NEAR(circle->scrollU, 0.2f, 1e-5f);  // 1.2 - 1
    // HCENTER spreads the height of 2 evenly about the ring's plane: the inner edge at -1, the
    // outer at +1, and the middle row, at ratio 0.5, at 0.
    EXPECT_NEAR(circle->inner[0].y, -1.0f, 1e-5f);
    EXPECT_NEAR(circle->outer[0].y, 1.0f, 1e-5f);
    EXPECT_NEAR(circle->middle[0].y, 0.0f, 1e-5f);

    // Facing the camera the band is flat: the height does not count.
    block.flags = EPRGCIRCLE_FLAG_BBD | EPRGCIRCLE_FLAG_HCENTER;
    block.spin = Ease(0.0f, 0.0f);
    circle = EPRGCIRCLE_Req(&block, nullptr, nullptr, nullptr);
    Step();
    // The block still has its height of 2, which would show up as an offset if it were used. Point
    // 0 now points up the view at the outer radius of 3.
    ExpectVec(circle->outer[0], 0.0f, 3.0f, 0.0f);
}

// Unswapped, point 0 of the outer ring is (0, 0, 3). With Y and Z exchanged it is (0, 3, 0), and
// the followed matrix adds 4 in y, which makes 7.
TEST_F(EffectProgramTest, CircleOrientationSwapsAxesOfTheFollowedMatrix)
{
    _EPRGCIRCLEPARAM_T block = CircleBlock();
    block.flags = EPRGCIRCLE_FLAG_MTX | EPRGCIRCLE_FLAG_AXISYZ;
    MTXROOT_T* root = Keep(MTXROOT_T());
    MTXROOT_SetMatrix(root, &gFollowed);
    gFollowed._42 = 4.0f;
    _EPRGCIRCLE_T* circle = EPRGCIRCLE_Req(&block, nullptr, nullptr, root);
    Step();
    // Y and Z swapped: the ring stands in the XY plane around the followed point.
    ExpectVec(circle->outer[0], 0.0f, 7.0f, 0.0f);
}

// ---- Weapon trails ----

_EPRGZANBBDPARAM_T BbdBlock(int segments, int subdiv)
{
    // An endless ribbon of segments * subdiv points that fades out over 10 frames. Its root refers
    // to gFollowed, so a test moves the head by writing to that matrix between frames.
    _EPRGZANBBDPARAM_T b;
    memset(&b, 0, sizeof(b));
    b.head = Head(0, 0, -1, 10);
    b.segments = segments;
    b.subdiv = subdiv;
    MTXROOT_SetMatrix(&b.root, &gFollowed);
    b.headWidth = 1.0f;
    b.tailWidth = 0.5f;
    return b;
}

TEST_F(EffectProgramTest, TrailsGrowOverTheirFirstSegments)
{
    _EPRGZANBBDPARAM_T block = BbdBlock(8, 2);
    _EPRGZANBBD_T* trail = EPRGZANBBD_Req(&block);
    ASSERT_NE(trail, nullptr);
    // 8 segments of 2 points make 16, and last is the index of the final one.
    EXPECT_EQ(trail->last, 15);
    EXPECT_EQ(trail->trackCount, 1);
    // Two more points show with each frame after the first. On frame 8, when the segments are
    // full, the length goes straight from 12 to last, 15, and stays there.
    const int expected[] = {0, 2, 4, 6, 8, 10, 12, 15, 15};
    for (int step = 1; step <= 9; ++step) {
        // The head's x equals the frame number, so the points below can be read as times.
        gFollowed._41 = static_cast<float>(step);
        Step();
        EXPECT_EQ(EPRGZAN_VisibleLength(&trail->head, trail->segments, trail->subdiv, trail->last),
                  expected[step - 1])
            << step;
    }
    // The newest point follows the matrix.
    EXPECT_NEAR(trail->track.p.x, 9.0f, 1e-5f);
    // Two points a frame on the B-spline through the last three heads (9, 8, 7).
    EXPECT_NEAR(trail->track.point[0].x, 8.5f, 1e-5f);
    // With heads 9, 8 and 7 the curve starts midway between the newest two, at 8.5; half a segment
    // on it is (9 + 6 * 8 + 7) / 8 = 8.
    EXPECT_NEAR(trail->track.point[1].x, 8.0f, 1e-5f);
}

// 100 segments of 100 points would be 10000, far more than the ring holds, so last stops at the
// ring's final index. A subdivision of 0 counts as 1, which gives 4 * 1 - 1 = 3.
TEST_F(EffectProgramTest, TrailSizesStayInsideTheRing)
{
    _EPRGZANBBDPARAM_T block = BbdBlock(100, 100);
    _EPRGZANBBD_T* trail = EPRGZANBBD_Req(&block);
    EXPECT_EQ(trail->last, EPRGZAN_POINT_MAX - 1);
    block = BbdBlock(4, 0);
    trail = EPRGZANBBD_Req(&block);
    EXPECT_EQ(trail->subdiv, 1);
    EXPECT_EQ(trail->last, 3);
    Step(10);  // no division by zero, no write past the ring
}

TEST_F(EffectProgramTest, AFixedTrailHoldsItsShapeWhileItFades)
{
    _EPRGZANBBDPARAM_T block = BbdBlock(6, 1);
    block.zbFlags = EPRGZANBBD_FLAG_FADEFIX;
    _EPRGZANBBD_T* trail = EPRGZANBBD_Req(&block);
    EPRG_SetCallback(&trail->head, RecordCallback, nullptr);
    // Eight frames for six points: the ring is full and its points differ from one another, so a
    // shift by one place would be seen.
    for (int step = 1; step <= 8; ++step) {
        gFollowed._41 = static_cast<float>(step);
        Step();
    }
    std::array<D3DXVECTOR3, 6> before;
    // Copied before the frame that brings the fade-out answer. The shape has to hold from that
    // very frame on, not from the one after.
    std::copy(trail->track.point, trail->track.point + 6, before.begin());
    TheRecorder().answer = EPRG_RESULT_FADEOUT;
    Step();
    // The answer is needed for one frame. The matrix then keeps moving by 3 a frame, which a ring
    // that still took new heads would show.
    TheRecorder().answer = 0;
    for (int step = 0; step < 5; ++step) {
        gFollowed._41 += 3.0f;
        Step();
    }
    EXPECT_EQ(trail->head.phase, EPRG_PHASE_FADEOUT);
    // The frame that got the answer already counts as fading: 1 + 5 = 6 of 10 frames are gone,
    // which leaves 0.4.
    EXPECT_NEAR(trail->head.alpha, 0.4f, 1e-5f);
    for (int i = 0; i < 6; ++i) {
        ExpectVec(trail->track.point[i], before[i].x, before[i].y, before[i].z);
    }
}

TEST_F(EffectProgramTest, PolygonTrailsCountTheirTracksAndDrift)
{
    _EPRGZANPLUPARAM_T block;
    memset(&block, 0, sizeof(block));
    block.head = Head(0, 0, -1, 0);
    block.segments = 4;
    block.subdiv = 1;
    MTXROOT_SetMatrix(&block.roots[0], &gFollowed);
    MTXROOT_SetMatrix(&block.roots[1], &gFollowed);
    block.offsets[1] = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    block.move = D3DXVECTOR3(0.00005f, 0.0f, 0.0f);
    _EPRGZANPLU_T* trail = EPRGZANPLU_Req(&block);
    // Two of the roots are set and the rest are null, and the track count follows from that.
    EXPECT_EQ(trail->trackCount, 2);
    EXPECT_FALSE(trail->zpFlags & EPRGZANPLU_FLAG_MOVE);  // below 0.0001: no drift
    block.move = D3DXVECTOR3(0.0f, 0.0f, 0.5f);
    trail = EPRGZANPLU_Req(&block);
    EXPECT_TRUE(trail->zpFlags & EPRGZANPLU_FLAG_MOVE);
    Step(3);
    // Old points drift; the newest stays on the followed point.
    EXPECT_NEAR(trail->tracks[1].point[0].z, 0.0f, 1e-5f);
    // tracks[1] is the strip from the second root. Its head has not moved, so the z of an older
    // point can come from nothing but the drift.
    EXPECT_GT(trail->tracks[1].point[3].z, 0.1f);
}

TEST_F(EffectProgramTest, ADriftBitThatComesInTheBlockStays)
{
    // The bit is kept even without a move; the move itself is taken only above 0.0001.
    _EPRGZANBBDPARAM_T bbd = BbdBlock(4, 1);
    // The move is below the limit on purpose: the request must neither clear the bit that came in
    // nor take over the tiny move. HEAD rides along to show that other bits survive as well.
    bbd.zbFlags = EPRGZANBBD_FLAG_BMOVE | EPRGZANBBD_FLAG_HEAD;
    bbd.move = D3DXVECTOR3(0.00005f, 0.0f, 0.0f);
    _EPRGZANBBD_T* ribbon = EPRGZANBBD_Req(&bbd);
    EXPECT_EQ(ribbon->zbFlags, EPRGZANBBD_FLAG_BMOVE | EPRGZANBBD_FLAG_HEAD);
    ExpectVec(ribbon->move, 0.0f, 0.0f, 0.0f, "bbd move");

    _EPRGZANPLUPARAM_T plu;
    memset(&plu, 0, sizeof(plu));
    plu.head = Head(0, 0, -1, 0);
    plu.segments = 4;
    plu.subdiv = 1;
    plu.zpFlags = EPRGZANPLU_FLAG_MOVE;
    MTXROOT_SetMatrix(&plu.roots[0], &gFollowed);
    _EPRGZANPLU_T* strips = EPRGZANPLU_Req(&plu);
    EXPECT_EQ(strips->zpFlags, static_cast<uint32_t>(EPRGZANPLU_FLAG_MOVE));
    ExpectVec(strips->move, 0.0f, 0.0f, 0.0f, "plu move");

    // With the bit the ring takes midpoints instead of copies: a head jump reaches point 1 halved.
    Step(3);
    // The track has settled at x = 0. The first frame puts 4 at the head, the second passes it to
    // point 1 as the midpoint of 4 and 0, which is 2; a plain copy would give 4.
    gFollowed._41 = 4.0f;
    Step(2);
    EXPECT_NEAR(strips->tracks[0].point[0].x, 4.0f, 1e-5f);
    EXPECT_NEAR(strips->tracks[0].point[1].x, 2.0f, 1e-5f);
}

// ---- Spirals ----

_EPRGSPIRALPARAM_T SpiralBlock(int trail, int subdiv)
{
    // An endless spiral on an orbit of radius 1, so its points can be compared directly with sines
    // and cosines.
    _EPRGSPIRALPARAM_T b;
    memset(&b, 0, sizeof(b));
    b.head = Head(0, 0, -1, 0);
    b.trail = trail;
    b.subdiv = subdiv;
    b.radius = Ease(1.0f, 1.0f);
    b.tipWidth = Ease(0.2f, 0.2f);
    b.endWidth = Ease(0.1f, 0.1f);
    return b;
}

TEST_F(EffectProgramTest, SpiralTrailsStayWithinTheirSixtyFourPoints)
{
    // The trail used is trail * subdiv, held to 63, one less than the 64 points. 10 * 10 = 100 is
    // cut to 63, and a subdivision of 0 does not empty the trail: 100 x 0 also gives 63.
    struct Case {
        int trail, subdiv, used;
    } cases[] = {{16, 1, 16}, {10, 10, 63}, {100, 0, 63}, {63, 1, 63}};
    for (const Case& c : cases) {
        _EPRGSPIRALPARAM_T block = SpiralBlock(c.trail, c.subdiv);
        _EPRGSPIRAL_T* spiral = EPRGSPIRAL_Req(&block, nullptr, nullptr);
        EXPECT_EQ(spiral->trail, c.used) << c.trail << "x" << c.subdiv;
    }
    // Runs all four spirals, so the longest trails are also shifted and filled, not just sized.
    Step(3);
}

TEST_F(EffectProgramTest, SpiralsOrbitPerSubdivisionAndShowAsTheTrailFills)
{
    _EPRGSPIRALPARAM_T block = SpiralBlock(16, 4);
    block.orbitSpeed = 20.0f;
    _EPRGSPIRAL_T* spiral = EPRGSPIRAL_Req(&block, nullptr, nullptr);
    Step(2);  // the first frame fills the whole trail with its head
    EXPECT_FLOAT_EQ(spiral->orbitAngle, 40.0f);
    // Four points a frame, five degrees apart on the unit orbit.
    for (int i = 0; i < 5; ++i) {
        // After two frames the orbit stands at 40, and the newest point is one sub-step of 20 / 4
        // = 5 degrees behind it, at 35. Points 0 to 3 belong to the second frame (35, 30, 25, 20);
        // point 4, at 15, is the head of the first frame, which also fills the rest of the trail.
        const float a = 35.0f - 5.0f * static_cast<float>(i);
        ExpectVec(spiral->spiral[i], NUM_Sin(a), NUM_Cos(a), 0.0f);
    }

    block = SpiralBlock(16, 1);
    spiral = EPRGSPIRAL_Req(&block, nullptr, nullptr);
    // Nothing shows for three frames, then 2 and 3 points, until the whole trail of 16 is visible.
    const int expected[] = {0, 0, 0, 2, 3};
    for (int frame = 1; frame <= 5; ++frame) {
        Step();
        EXPECT_EQ(EPRGSPIRAL_VisibleLength(spiral), expected[frame - 1]) << frame;
    }
    Step(20);
    EXPECT_EQ(EPRGSPIRAL_VisibleLength(spiral), 16);
}

// Bursts of two come on frames 1, 10, 20 and 30. The one on the last frame of the life still
// counts, which makes 4 * 2 = 8, and there are none after it. The spirals are endless, so the
// number running is also the number emitted.
TEST_F(EffectProgramTest, SpiralGeneratorsBurstOnTheirIntervalUntilTheirLifeEnds)
{
    _EPRGSPIRALGPARAM_T block;
    memset(&block, 0, sizeof(block));
    block.spiral = SpiralBlock(16, 1);
    block.life = 30;
    block.interval = 10;
    block.count = 2;
    block.angleStep = 180.0f;
    block.genFlags = 0x86;
    _EPRGSPIRALG_T* gen = EPRGSPIRALG_Req(&block, nullptr, nullptr, nullptr);
    ASSERT_NE(gen, nullptr);
    // Set after the request and still in time: the first burst comes with the first frame and
    // hands this value and the callback on to its spirals.
    gen->head.value = 12;
    EPRG_SetCallback(&gen->head, RecordCallback, nullptr);
    struct Check {
        int frame;
        size_t spirals;
    } checks[] = {{1, 2}, {9, 2}, {10, 4}, {20, 6}, {29, 6}, {30, 8}, {40, 8}};
    int frame = 0;
    for (const Check& c : checks) {
        // The table holds absolute frames, so each round steps just the difference.
        Step(c.frame - frame);
        frame = c.frame;
        EXPECT_EQ(Programs(EPRGSPIRAL_Task).size(), c.spirals) << c.frame;
    }
    EXPECT_EQ(gen->head.phase, EPRG_PHASE_FREE);
    std::vector<_EPRG_T*> spirals = Programs(EPRGSPIRAL_Task);
    for (size_t i = 0; i < spirals.size(); ++i) {
        const _EPRGSPIRAL_T* s = reinterpret_cast<const _EPRGSPIRAL_T*>(spirals[i]);
        // Within a burst each spiral starts angleStep further round than the one before. The angle
        // starts again at 0 with the next burst, so even entries have 0 and odd ones 180.
        EXPECT_FLOAT_EQ(s->orbitAngle, i % 2 == 0 ? 0.0f : 180.0f) << i;
        // 0x86 & 0xffbc = 0x84: bit 1 is removed, bits 2 and 7 pass through.
        EXPECT_EQ(s->head.param.flags, 0x84u);  // the generator's flags masked with 0xffbc
        EXPECT_EQ(s->head.value, 12);
        EXPECT_EQ(s->head.callback.Get(), RecordCallback);
    }
}

// ---- ELECT ----

_EPRGELECTPARAM_T ElectDefaults()
{
    // 16 bolts, one at a time with 2 to 4 frames in between; each bolt lives 2 to 4 frames and
    // fades for another 8 to 12. Tests change single fields of this.
    _EPRGELECTPARAM_T b;
    memset(&b, 0, sizeof(b));
    b.head = Head(0, 0, 0, 0);
    b.total = 16;
    b.perEmission = 1;
    b.intervalMin = 2;
    b.intervalMax = 4;
    b.lifeMin = 2;
    b.lifeMax = 4;
    b.fadeOutMin = 8;
    b.fadeOutMax = 12;
    b.length = 3.0f;
    b.bendInterval = 0.5f;
    b.bendAngle = 45.0f;
    b.emitAngle = 360.0f;
    b.tipWidthMin = b.tipWidthMax = 0.1f;
    b.endWidthMin = b.endWidthMax = 0.05f;
    b.tipColour = b.endColour = 0xFFFFFFFF;
    return b;
}

// Counts the slots in use whatever their state, so a bolt that is fading out is still alive here.
int AliveBolts(const _EPRGELECT_T* elect)
{
    int n = 0;
    for (const _EPRGELECTBOLT_T& bolt : elect->bolts) {
        n += bolt.state != EPRGELECT_BOLT_FREE ? 1 : 0;
    }
    return n;
}

TEST_F(EffectProgramTest, ElectEmitsItsTotalThenEndsWhenTheBoltsAreGone)
{
    NUM_RandSeed(3);
    _EPRGELECTPARAM_T block = ElectDefaults();
    _EPRGELECT_T* elect = EPRGELECT_Req(&block, nullptr, nullptr, nullptr);
    ASSERT_NE(elect, nullptr);
    Step();
    EXPECT_EQ(elect->emitted, 1);
    EXPECT_EQ(AliveBolts(elect), 1);
    int frames = 1;
    // The frame limit keeps a program that never ends from hanging the test. The slowest run is
    // well inside it: 15 intervals of 4 frames plus a last bolt of 4 + 12 come to under 80.
    while (elect->head.phase != EPRG_PHASE_FREE && frames < 200) {
        Step();
        ++frames;
        EXPECT_LE(elect->emitted, 16);
    }
    EXPECT_EQ(elect->emitted, 16);
    EXPECT_LT(frames, 200);
    // 15 gaps of at least 2 frames make 30, and the last bolt needs its own life and fade of at
    // least 10 before the program can end, so the run must exceed 32.
    EXPECT_GT(frames, 16 * 2);  // at least two frames between bursts
}

TEST_F(EffectProgramTest, ElectIntervalsBelowOneEmitEveryFrame)
{
    _EPRGELECTPARAM_T block = ElectDefaults();
    block.intervalMin = 0;
    block.intervalMax = 0;
    // A total of -1 sets no limit, so the number emitted depends on the interval alone: five
    // frames, five bolts.
    block.total = -1;
    _EPRGELECT_T* elect = EPRGELECT_Req(&block, nullptr, nullptr, nullptr);
    Step(5);
    EXPECT_EQ(elect->emitted, 5);
    // The callback's fade-out stops the bursts; the program ends with its last bolt.
    EPRG_SetCallback(&elect->head, RecordCallback, nullptr);
    TheRecorder().answer = EPRG_RESULT_FADEOUT;
    Step();
    TheRecorder().answer = 0;
    // Still 5: the answer takes effect in the frame it is given, before another bolt is emitted.
    EXPECT_EQ(elect->emitted, 5);
    // A bolt lasts at most 4 + 12 = 16 frames, so 30 are enough for the last one to go and the
    // program with it.
    Step(30);
    EXPECT_EQ(elect->head.phase, EPRG_PHASE_FREE);
}

TEST_F(EffectProgramTest, ElectBoltsWithoutBendsAreStraight)
{
    // Two ways to get no bends: an interval of 0 turns them off, and one of 10 is longer than the
    // whole bolt of 3, so the first bend is never reached.
    for (float bend : {0.0f, 10.0f}) {
        _EPRGELECTPARAM_T block = ElectDefaults();
        block.bendInterval = bend;
        // Long enough that the bolt in slot 0 is still there after the five frames below.
        block.lifeMin = block.lifeMax = 50;
        _EPRGELECT_T* elect = EPRGELECT_Req(&block, nullptr, nullptr, nullptr);
        Step(5);
        const _EPRGELECTBOLT_T& bolt = elect->bolts[0];
        ASSERT_NE(bolt.state, EPRGELECT_BOLT_FREE);
        D3DXVECTOR3 dir;
        // The line from point 15 to point 0 is the reference. The points between lie on it if
        // their unit directions from point 15 give a dot product of 1 with it.
        VEC3_DirectionTo(&dir, &bolt.point[15], &bolt.point[0]);
        for (int k = 1; k < 15; ++k) {
            D3DXVECTOR3 along;
            VEC3_DirectionTo(&along, &bolt.point[15], &bolt.point[k]);
            EXPECT_NEAR(VEC3_Dot(&along, &dir), 1.0f, 1e-4f) << bend << " " << k;
        }
        EXPECT_GT(bolt.length, 0.0f);
        EXPECT_LT(bolt.length, 3.0f);
        EPRG_ClearAll();
    }
}

// ---- MIRAGE ----

TEST_F(EffectProgramTest, MiragePhasesWrapAtThreeHundredSixty)
{
    _EPRGMIRAGEPARAM_T block;
    memset(&block, 0, sizeof(block));
    block.head = Head(0, 0, -1, 0);
    block.speed[1] = 9.0f;
    block.speed[2] = -9.0f;
    block.amplitude[0] = 5.0f;
    _EPRGMIRAGE_T* mirage = EPRGMIRAGE_Req(&block);
    // The block gives the amplitude in thousandths: 5 becomes 0.005.
    EXPECT_FLOAT_EQ(mirage->amplitude[0], 0.005f);
    // 40 * 9 = 360 exactly, and 360 itself is still allowed; the wrap happens above it.
    Step(40);
    EXPECT_FLOAT_EQ(mirage->phase[1], 360.0f);
    Step();
    EXPECT_FLOAT_EQ(mirage->phase[1], -360.0f);  // 369 becomes -360
    // The negative wave mirrors this: -369 is past the lower end and becomes +360. The phase jumps
    // to the opposite end, and the excess of 9 is dropped.
    EXPECT_FLOAT_EQ(mirage->phase[2], 360.0f);
}

}  // namespace
