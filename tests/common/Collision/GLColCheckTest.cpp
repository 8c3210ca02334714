// The pair test: a table of cases per pair of kinds, each checked both ways round.
#include <gtest/gtest.h>

#include <cstring>

#include "CollisionTestUtil.h"

using namespace ColTest;

namespace {

// Each test fills a table of primitive pairs with the answers worked out by hand and passes it row
// by row to CheckPair. That function runs GLCOL_Check in both orders, with and without a result,
// then resolves both primitives and runs GLCOL_CheckWorld, which must agree with the direct check.
// Primitives on a matrix refer to the pool in Matrices, so the fixture empties the pool before a
// test and a table is good for that test alone. The tests that compare raw result bytes or spoil a
// primitive call GLCOL_Check themselves.
typedef D3DXVECTOR3 V;

// What a pair should report. The fields after hit are compared only when a hit is expected, so a
// miss needs no meaningful values in them.
struct Expect {
    bool hit;
    V point;
    V vector;
    float depth;
    uint32_t flags;
};

// The zeros are fillers: CheckPair returns on a miss before it reads them.
const Expect kMiss = {false, V(0, 0, 0), V(0, 0, 0), 0.0f, 0};

// The primitives are held by value, but one placed on a matrix still refers to the pool, so its
// place is read from there when the check runs.
struct PairCase {
    const char* name;
    _GLCOL_T left;
    _GLCOL_T right;
    Expect expect;
    // Given the other way round the pair reports the opposite direction. Line-line is not
    // exchanged but run again from the other line: where the axes meet it reports that line's
    // own direction instead.
    bool vectorReverses = true;
};

// Checks one case with and without a result, then the same pair given the other way round:
// the same answer, point, depth and flags, and the opposite vector; then the pair from
// resolved world forms.
void CheckPair(const PairCase& c)
{
    // Puts the row's name into any failure below. A failed ASSERT leaves CheckPair alone, so the
    // caller's loop still goes on to the next row.
    SCOPED_TRACE(c.name);
    _GLCOLRES_T res, swapped;
    // The same filler goes into all three results, so a byte that a check leaves unwritten differs
    // from a proper value but still matches in the memcmp below.
    std::memset(&res, 0xCD, sizeof(res));
    std::memset(&swapped, 0xCD, sizeof(swapped));
    const bool hit = GLCOL_Check(&res, &c.left, &c.right);
    ASSERT_EQ(hit, c.expect.hit);
    // The result is optional; asking for the answer alone must not change it.
    EXPECT_EQ(GLCOL_Check(nullptr, &c.left, &c.right), hit);
    // An ASSERT, because the comparisons of swapped at the end make sense only if both orders hit.
    ASSERT_EQ(GLCOL_Check(&swapped, &c.right, &c.left), hit);
    EXPECT_EQ(GLCOL_Check(nullptr, &c.right, &c.left), hit);
    // Resolved once, as a test pass does: the same answer and the same result bytes.
    _GLCOLWORLD_T l, r;
    GLCOL_ResolveWorld(&l, &c.left);
    GLCOL_ResolveWorld(&r, &c.right);
    _GLCOLRES_T resolved;
    std::memset(&resolved, 0xCD, sizeof(resolved));
    EXPECT_EQ(GLCOL_CheckWorld(&resolved, &l, &r), hit);
    // Exact bytes, not a tolerance: the direct and the resolved check must give identical floats.
    // It runs before the return below, so a miss must leave identical results too.
    EXPECT_EQ(std::memcmp(&resolved, &res, sizeof(res)), 0);
    EXPECT_EQ(GLCOL_CheckWorld(nullptr, &r, &l), hit);
    if (!hit) {
        return;
    }
    EXPECT_TRUE(Near(res.point, c.expect.point));
    EXPECT_TRUE(Near(res.vector, c.expect.vector));
    EXPECT_NEAR(res.depth, c.expect.depth, 1e-4f);
    EXPECT_EQ(res.flags, c.expect.flags);

    // Order must not move the point. The depth is held to 1e-5 here, tighter than the 1e-4 against
    // the table, since both values come from the code and not from rounded decimals.
    EXPECT_TRUE(Near(swapped.point, res.point));
    EXPECT_NEAR(swapped.depth, res.depth, 1e-5f);
    EXPECT_EQ(swapped.flags, res.flags);
    if (c.vectorReverses) {
        EXPECT_TRUE(Near(swapped.vector, -res.vector));
    }
}

// Gives every test an empty pool. The pool has 128 matrices, which is the most one test may place;
// without the reset the matrices of successive tests in a process would add up.
class GLColCheck : public ::testing::Test {
protected:
    void SetUp() override { Matrices::Reset(); }
};

}  // namespace

// Depth is the sum of the radii less the distance, and the point lies midway between the two
// facing surfaces. For radii 1 and 2.5 at distance 3 the depth is 0.5; the surfaces are at x = 1
// and x = 0.5, so the point is at 0.75. The vector runs from the left sphere to the right one. A
// sphere of radius 0.00005 misses even with its centre inside the other.
TEST_F(GLColCheck, SphereSphere)
{
    const PairCase cases[] = {
        {"touching is a hit of depth 0", Sphere(V(0, 0, 0), 1), Sphere(V(2, 0, 0), 1),
         {true, V(1, 0, 0), V(1, 0, 0), 0.0f, 0}},
        {"just apart", Sphere(V(0, 0, 0), 1), Sphere(V(2.001f, 0, 0), 1), kMiss},
        {"overlap: point in its middle", Sphere(V(0, 0, 0), 1), Sphere(V(3, 0, 0), 2.5f),
         {true, V(0.75f, 0, 0), V(1, 0, 0), 0.5f, 0}},
        // Two spheres are never exchanged, so the fallback direction is (0, 1, 0) both ways.
        {"same centre", Sphere(V(1, 2, 3), 1), Sphere(V(1, 2, 3), 0.5f),
         {true, V(1, 2, 3), V(0, 1, 0), 1.5f, GLCOLRES_WAYERROR}, false},
        {"radius below the limit", Sphere(V(0, 0, 0), 0.00005f), Sphere(V(0, 0, 0), 1), kMiss},
    };
    for (const auto& c : cases) CheckPair(c);
}

TEST_F(GLColCheck, SphereLine)
{
    const V p0(-5, 0, 0), p1(5, 0, 0);
    // Behind the first end the entry would be at x = -6.97, before the line starts, so the far
    // crossing is used and GLCOLRES_SPHLINE_BACK is set. The vector then points along the line:
    // sqrt(2.25 - 0.09) / 1.5 = 0.979796.
    const PairCase cases[] = {
        {"thin line through the sphere: where the axis enters it", Sphere(V(0, 0.5f, 0), 1), Line(p0, p1, 0),
         {true, V(-0.866025f, 0, 0), V(-0.866025f, -0.5f, 0), 0.5f, 0}},
        {"touching from above: the line moves up to the sphere", Sphere(V(0, 1.5f, 0), 1), Line(p0, p1, 0.5f),
         {true, V(0, 0.5f, 0), V(0, -1, 0), 0.0f, 0}},
        {"centre on the axis", Sphere(V(0, 0, 0), 1), Line(p0, p1, 0.5f),
         {true, V(-1, 0, 0), V(-1, 0, 0), 1.5f, 0}},
        {"near the second end", Sphere(V(5.5f, 0.5f, 0), 1), Line(p0, p1, 0.5f),
         {true, V(4.557191f, 0.166667f, 0), V(-0.942809f, -0.333333f, 0), 0.792893f, 0}},
        {"behind the first end", Sphere(V(-5.5f, 0.3f, 0), 1), Line(p0, p1, 0.5f),
         {true, V(-4.520204f, 0.1f, 0), V(0.979796f, -0.2f, 0), 0.916905f, GLCOLRES_SPHLINE_BACK}},
        {"beyond the second end", Sphere(V(7, 0, 0), 1), Line(p0, p1, 0.5f), kMiss},
        {"beside the segment", Sphere(V(0, 2, 0), 1), Line(p0, p1, 0.5f), kMiss},
        {"line of length 0", Sphere(V(1, 2, 1), 1), Line(V(1, 1, 1), V(1, 1, 1), 0.5f),
         {true, V(1, 1.25f, 1), V(0, -1, 0), 0.5f, 0}},
    };
    for (const auto& c : cases) CheckPair(c);
}

TEST_F(GLColCheck, LineOfLengthZeroIsTheSphereAtItsEnd)
{
    const _GLCOL_T sphere = Sphere(V(0.3f, 1.1f, -0.2f), 0.8f);
    const _GLCOL_T point = Line(V(0, 0.5f, 0), V(0, 0.5f, 0), 0.4f);
    const _GLCOL_T asSphere = Sphere(V(0, 0.5f, 0), 0.4f);
    _GLCOLRES_T a, b;
    ASSERT_TRUE(GLCOL_Check(&a, &sphere, &point));
    ASSERT_TRUE(GLCOL_Check(&b, &sphere, &asSphere));
    // Neither result was filled beforehand, so equal bytes also require that the check writes the
    // whole structure.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
    // Line first: the same test from the sphere's side, its vector reversed.
    ASSERT_TRUE(GLCOL_Check(&a, &point, &sphere));
    ASSERT_TRUE(GLCOL_Check(&b, &asSphere, &sphere));
    // With the line first the vector is a reversed one, while the two spheres are computed
    // directly in this order, so rounding is allowed for and bytes are not compared.
    EXPECT_TRUE(Near(a.point, b.point, 1e-6f));
    EXPECT_TRUE(Near(a.vector, b.vector, 1e-6f));
    EXPECT_FLOAT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.flags, b.flags);
}

// The depth here is the centre's distance from the plane, not the overlap, and the point is the
// foot of the perpendicular. The vector is the rectangle's normal whichever side the sphere is on.
// The foot must lie within the rectangle, edges and corners included; the radius does not widen
// it, so a centre at x = 2.5 misses a half width of 2 despite its radius of 1.
TEST_F(GLColCheck, SphereRectangle)
{
    const V up(0, 1, 0);
    // A tilted rectangle, 30 degrees off level; its frame's X axis is (cos 30, -sin 30, 0) and
    // its Z axis (0, 0, -1).
    const V tiltCentre(3, 1, 0), tiltNormal(0.5f, 0.8660254f, 0);
    // The tilted off-centre row shows that depth is not overlap: the centre is 0.6 along the
    // normal from the plane and the radius 0.7, and 0.6 is expected, not 0.1. Its foot is 1.5
    // along the frame's X axis, within the half width 2. In the last row the height is just 0.3,
    // but 0.8 along Z exceeds the half height 0.5.
    const PairCase cases[] = {
        {"above", Sphere(V(0.5f, 0.5f, 0.3f), 1), Rect(V(0, 0, 0), 2, 1, up),
         {true, V(0.5f, 0, 0.3f), up, 0.5f, 0}},
        {"below: still the normal", Sphere(V(0.5f, -0.5f, 0.3f), 1), Rect(V(0, 0, 0), 2, 1, up),
         {true, V(0.5f, 0, 0.3f), up, 0.5f, 0}},
        {"over a corner", Sphere(V(2, 0.5f, 1), 1), Rect(V(0, 0, 0), 2, 1, up), {true, V(2, 0, 1), up, 0.5f, 0}},
        {"too far from the plane", Sphere(V(0, 1.5f, 0), 1), Rect(V(0, 0, 0), 2, 1, up), kMiss},
        {"centre beyond an edge", Sphere(V(2.5f, 0.5f, 0), 1), Rect(V(0, 0, 0), 2, 1, up), kMiss},
        {"rectangle of no size", Sphere(V(0, 0, 0), 1), Rect(V(0, 0, 0), 0.00005f, 0.00005f, up), kMiss},
        {"tilted, off-centre", Sphere(V(2.000962f, 2.269615f, 0), 0.7f), Rect(tiltCentre, 2, 0.5f, tiltNormal),
         {true, V(1.700962f, 1.75f, 0), tiltNormal, 0.6f, 0}},
        {"tilted, from below", Sphere(V(3.233013f, 0.403590f, 0), 0.5f), Rect(tiltCentre, 2, 0.5f, tiltNormal),
         {true, V(3.433013f, 0.75f, 0), tiltNormal, 0.4f, 0}},
        {"tilted, beyond the short side", Sphere(V(3.15f, 1.259808f, -0.8f), 1),
         Rect(tiltCentre, 2, 0.5f, tiltNormal), kMiss},
    };
    for (const auto& c : cases) CheckPair(c);
}

TEST_F(GLColCheck, SphereAgainstARectangleThatMovedSinceItsUpdate)
{
    D3DXMATRIX* m = Matrices::At(V(0, 5, 0));
    const MTXROOT_T root = Matrices::Root(m);
    const V up(0, 1, 0);
    const D3DXVECTOR2 half(2, 1);
    _GLCOL_T rect;
    GLCOL_SetRect(&rect, &root, nullptr, &half, &up);
    // Moves the matrix without GLCOL_UpdateRect, so the plane term stored by GLCOL_SetRect still
    // belongs to y = 5. The sphere at 10.5 is 5.5 above that old plane and would miss; the
    // expected depth of 0.5 needs the plane at y = 10, taken from the matrix as it is now.
    m->_42 = 10;
    const PairCase c = {"moved rectangle", Sphere(V(0.5f, 10.5f, 0), 1), rect, {true, V(0.5f, 10, 0), up, 0.5f, 0}};
    CheckPair(c);
}

// A line with length reports depth 0 and the point on the plane. Its radius only extends its
// reach: an end 0.5 above the plane misses with radius 0.1 and hits with 0.6. A line lying in the
// plane has no crossing and misses, while one of length 0 follows the sphere rule and reports its
// distance from the plane, 0.5.
TEST_F(GLColCheck, LineRectangle)
{
    const V up(0, 1, 0);
    const V tiltCentre(3, 1, 0), tiltNormal(0.5f, 0.8660254f, 0), tiltX(0.8660254f, -0.5f, 0);
    const _GLCOL_T flat = Rect(V(0, 0, 0), 2, 1, up);
    const PairCase cases[] = {
        {"crossing", Line(V(0.5f, 1, 0.3f), V(0.5f, -1, 0.3f), 0), flat, {true, V(0.5f, 0, 0.3f), up, 0.0f, 0}},
        {"oblique", Line(V(-1, 1, 0), V(1, -1, 0), 0), flat, {true, V(0, 0, 0), up, 0.0f, 0}},
        {"short of the plane", Line(V(0.5f, 1, 0.3f), V(0.5f, 0.5f, 0.3f), 0.1f), flat, kMiss},
        {"reaching it by its radius", Line(V(0.5f, 1, 0.3f), V(0.5f, 0.5f, 0.3f), 0.6f), flat,
         {true, V(0.5f, 0, 0.3f), up, 0.0f, 0}},
        {"crossing the plane beside the rectangle", Line(V(3, 1, 0), V(3, -1, 0), 0), flat, kMiss},
        {"lying in the plane", Line(V(-1, 0, 0), V(1, 0, 0), 0), flat, kMiss},
        {"length 0: a sphere of the line's radius", Line(V(0.5f, 0.5f, 0.3f), V(0.5f, 0.5f, 0.3f), 1), flat,
         {true, V(0.5f, 0, 0.3f), up, 0.5f, 0}},
        {"tilted", Line(tiltCentre + tiltX + tiltNormal, tiltCentre + tiltX - tiltNormal, 0),
         Rect(tiltCentre, 2, 0.5f, tiltNormal), {true, tiltCentre + tiltX, tiltNormal, 0.0f, 0}},
    };
    for (const auto& c : cases) CheckPair(c);
}

// The nearest points of the two segments are treated like sphere centres. Past the first line's
// end they are x = 1 and x = 1.2, so radii of 0.3 give depth 0.6 - 0.2 = 0.4 and a point midway
// between the surfaces 1.3 and 0.9. Parallel lines have many nearest pairs; the expected one is at
// the starts, x = -1. Unlike a sphere, a line of radius 0 can still hit.
TEST_F(GLColCheck, LineLine)
{
    const V a0(-1, 0, 0), a1(1, 0, 0);
    const PairCase cases[] = {
        {"crossing apart", Line(a0, a1, 0.5f), Line(V(0, 0.6f, -1), V(0, 0.6f, 1), 0.5f),
         {true, V(0, 0.3f, 0), V(0, 1, 0), 0.4f, 0}},
        {"too far apart", Line(a0, a1, 0.5f), Line(V(0, 1.1f, -1), V(0, 1.1f, 1), 0.5f), kMiss},
        {"past the first line's end", Line(a0, a1, 0.3f), Line(V(1.2f, -1, 0), V(1.2f, 1, 0), 0.3f),
         {true, V(1.1f, 0, 0), V(1, 0, 0), 0.4f, 0}},
        {"parallel", Line(a0, a1, 0.5f), Line(V(-1, 0.5f, 0), V(1, 0.5f, 0), 0.5f),
         {true, V(-1, 0.25f, 0), V(0, 1, 0), 0.5f, 0}},
        {"two points", Line(V(0, 0, 0), V(0, 0, 0), 0.5f), Line(V(0, 0.8f, 0), V(0, 0.8f, 0), 0.5f),
         {true, V(0, 0.4f, 0), V(0, 1, 0), 0.2f, 0}},
        {"axes meet: the first line's direction", Line(a0, a1, 0.5f), Line(V(0, 0, -1), V(0, 0, 1), 0.5f),
         {true, V(0, 0, 0), V(1, 0, 0), 1.0f, 0}, false},
        {"thin lines that meet count as touching", Line(a0, a1, 0), Line(V(0, -1, 0), V(0, 1, 0), 0),
         {true, V(0, 0, 0), V(1, 0, 0), 2 * FLT_EPSILON, 0}, false},
    };
    for (const auto& c : cases) CheckPair(c);
}

// The sphere is kept in: a wall that is on hits when the centre is nearer than the radius or
// already beyond it. The world walls are x 6 to 14, y 3 to 7 and z -3 to 3. The point is where the
// ray from the box's middle through the centre meets the wall: from (10, 5) through (11, 3.5) it
// reaches y = 3 at x = 11.333333. The vector leads back along that ray. Touching is a miss.
TEST_F(GLColCheck, SphereContainerBox)
{
    const V A(-4, -2, -3), B(4, 2, 3), T(10, 5, 0);
    const uint32_t down = GLCOL_BOX_WALL_DOWN, all = GLCOL_BOX_WALL_ALL;
    // Flags gather each wall that became the nearest during the search, not just the final one. At
    // x = 13.5 the floor, 2 away, is taken first and the right wall, 0.5 away, replaces it, so
    // both are set although the sphere does not reach the floor. A centre on the box's middle has
    // no ray, so the floor's normal stands in and GLCOLRES_WAYERROR is set.
    const PairCase cases[] = {
        {"floor only, 0.5 above it", Sphere(V(11, 3.5f, 0), 1), Box(Matrices::At(T), A, B, down),
         {true, V(11.333333f, 3, 0), V(-0.554700f, 0.832050f, 0), 0.5f, GLCOLRES_BOX_DOWN}},
        {"floor only, 1.0 above it", Sphere(V(11, 4, 0), 1), Box(Matrices::At(T), A, B, down), kMiss},
        {"far beyond the floor", Sphere(V(10, -5, 0), 1), Box(Matrices::At(T), A, B, down),
         {true, V(10, 3, 0), V(0, 1, 0), 9.0f, GLCOLRES_BOX_DOWN}},
        {"all walls: each nearest wall in turn is named", Sphere(V(13.5f, 5, 0), 1),
         Box(Matrices::At(T), A, B, all),
         {true, V(14, 5, 0), V(-1, 0, 0), 0.5f, GLCOLRES_BOX_DOWN | GLCOLRES_BOX_RIGHT}},
        {"centre on the box's origin", Sphere(T, 3), Box(Matrices::At(T), A, B, all),
         {true, V(10, 3, 0), V(0, 1, 0), 1.0f, GLCOLRES_BOX_DOWN | GLCOLRES_WAYERROR}},
        {"well inside", Sphere(V(10, 5, 0.5f), 1), Box(Matrices::At(T), A, B, all), kMiss},
        {"turned a quarter: the floor is the wall at x = 12", Sphere(V(11.5f, 5, 0), 1),
         Box(Matrices::QuarterTurnZ(T), A, B, down), {true, V(12, 5, 0), V(-1, 0, 0), 0.5f, GLCOLRES_BOX_DOWN}},
        {"world corners away from the origin", Sphere(V(11, 3.5f, 0), 1), Box(nullptr, T + A, T + B, down),
         {true, V(11.333333f, 3, 0), V(-0.554700f, 0.832050f, 0), 0.5f, GLCOLRES_BOX_DOWN}},
        {"no walls", Sphere(V(10, -5, 0), 1), Box(Matrices::At(T), A, B, 0), kMiss},
    };
    for (const auto& c : cases) CheckPair(c);
}

// From outside, the nearest point of the box counts: by the edge it is 0.707107 away, so the depth
// is 1 - 0.707107 and both walls are flagged. From inside, the ray from the box's middle is used
// and the depth is the radius plus the distance to the wall: 0.5 + 0.2 = 0.7 at x = 1.2, with z =
// 2 + 0.5 * 1.25 = 2.625. In both cases the vector points into the box.
TEST_F(GLColCheck, SphereSolidBox)
{
    const uint32_t solid = GLCOL_BOX_SOLID | GLCOL_BOX_WALL_ALL;
    const V A(1, 1, 1), B(3, 3, 3);
    const PairCase cases[] = {
        {"beside the left wall", Sphere(V(0.5f, 2, 2), 1), Box(nullptr, A, B, solid),
         {true, V(1, 2, 2), V(1, 0, 0), 0.5f, GLCOLRES_BOX_LEFT}},
        {"by an edge", Sphere(V(0.5f, 0.5f, 2), 1), Box(nullptr, A, B, solid),
         {true, V(1, 1, 2), V(0.707107f, 0.707107f, 0), 0.292893f, GLCOLRES_BOX_LEFT | GLCOLRES_BOX_DOWN}},
        {"touching is a miss", Sphere(V(0, 2, 2), 1), Box(nullptr, A, B, solid), kMiss},
        {"apart", Sphere(V(-0.5f, 2, 2), 1), Box(nullptr, A, B, solid), kMiss},
        {"centre inside: the nearest wall", Sphere(V(1.2f, 2, 2.5f), 0.5f), Box(nullptr, A, B, solid),
         {true, V(1, 2, 2.625f), V(0.848f, 0, -0.53f), 0.7f, GLCOLRES_BOX_LEFT}},
        {"flat in Y and Z: never the left wall", Sphere(V(0.5f, 2, 2), 1), Box(nullptr, V(1, 2, 2), V(3, 2, 2), solid),
         {true, V(1, 2, 2), V(1, 0, 0), 0.5f, 0}},
        {"on a matrix", Sphere(V(8.5f, 0, 0), 1), Box(Matrices::At(V(10, 0, 0)), V(-1, -1, -1), V(1, 1, 1), solid),
         {true, V(9, 0, 0), V(1, 0, 0), 0.5f, GLCOLRES_BOX_LEFT}},
        {"centred on the box: the wall alone and a zero vector", Sphere(V(2, 2, 2), 0.5f), Box(nullptr, A, B, solid),
         {true, V(2, 1, 2), V(0, 0, 0), 1.5f, GLCOLRES_BOX_DOWN}},
        // With the left wall off the box reaches without end that way: the centre counts as
        // inside, the floor is the first nearest wall and the point drops onto it.
        {"left wall off", Sphere(V(0.5f, 2, 2), 1), Box(nullptr, A, B, solid & ~GLCOL_BOX_WALL_LEFT),
         {true, V(0.5f, 1, 2), V(1, 0, 0), 2.0f, GLCOLRES_BOX_DOWN}},
    };
    for (const auto& c : cases) CheckPair(c);
}

// A line must cross a wall that is on; lying wholly inside is a miss. The depth is 1 whatever the
// radius, and the vector runs from the crossing to the box's middle: (11, 7, 1) to (10, 5, 0) is
// (-1, -2, -1), which has length sqrt(6). The diagonal past the corner is at y = 11 by the time it
// reaches x = 6, well above the top at 7.
TEST_F(GLColCheck, LineBox)
{
    const V A(-4, -2, -3), B(4, 2, 3), T(10, 5, 0);
    const uint32_t all = GLCOL_BOX_WALL_ALL;
    const PairCase cases[] = {
        {"down through the top", Line(V(11, 9, 1), V(11, 5, 1), 0), Box(Matrices::At(T), A, B, all),
         {true, V(11, 7, 1), V(-0.408248f, -0.816497f, -0.408248f), 1.0f, GLCOLRES_BOX_UP}},
        {"through both side walls: the later one", Line(V(6, 5, 0), V(15, 5, 0), 0.5f),
         Box(Matrices::At(T), A, B, all), {true, V(14, 5, 0), V(-1, 0, 0), 1.0f, GLCOLRES_BOX_RIGHT}},
        {"solid or not, the same", Line(V(6, 5, 0), V(15, 5, 0), 0.5f),
         Box(Matrices::At(T), A, B, all | GLCOL_BOX_SOLID),
         {true, V(14, 5, 0), V(-1, 0, 0), 1.0f, GLCOLRES_BOX_RIGHT}},
        {"only the wall that is on", Line(V(6, 5, 0), V(15, 5, 0), 0.5f),
         Box(Matrices::At(T), A, B, GLCOL_BOX_WALL_LEFT), {true, V(6, 5, 0), V(1, 0, 0), 1.0f, GLCOLRES_BOX_LEFT}},
        {"inside", Line(V(9, 5, 0), V(11, 5, 0), 0), Box(Matrices::At(T), A, B, all), kMiss},
        {"beside", Line(V(15, 0, 0), V(15, 10, 0), 0), Box(Matrices::At(T), A, B, all), kMiss},
        {"past a corner", Line(V(0, 5, 0), V(10, 15, 0), 0), Box(Matrices::At(T), A, B, all), kMiss},
        {"world corners", Line(V(11, 9, 1), V(11, 5, 1), 0), Box(nullptr, T + A, T + B, all),
         {true, V(11, 7, 1), V(-0.408248f, -0.816497f, -0.408248f), 1.0f, GLCOLRES_BOX_UP}},
    };
    for (const auto& c : cases) CheckPair(c);
}

TEST_F(GLColCheck, RectanglesAndBoxesDoNotTestEachOther)
{
    const V up(0, 1, 0);
    const _GLCOL_T rect = Rect(V(0, 0, 0), 2, 2, up);
    const _GLCOL_T box = Box(nullptr, V(-1, -1, -1), V(1, 1, 1), GLCOL_BOX_WALL_ALL | GLCOL_BOX_SOLID);
    // The shapes overlap, so these misses come from the pairing of kinds and not from distance.
    const PairCase cases[] = {
        {"rectangle-rectangle", rect, rect, kMiss},
        {"rectangle-box", rect, box, kMiss},
        {"box-box", box, box, kMiss},
    };
    for (const auto& c : cases) CheckPair(c);
}

TEST_F(GLColCheck, OnlyEnabledActivePlacedPrimitivesTakePart)
{
    const _GLCOL_T sphere = Sphere(V(0, 0, 0), 1);
    _GLCOL_T other = Sphere(V(0.5f, 0, 0), 1);
    _GLCOLRES_T res;
    const _GLCOLRES_T zero = {};
    // Shows that the pair hits while intact, so the misses below can only come from what was
    // spoilt.
    ASSERT_TRUE(GLCOL_Check(&res, &sphere, &other));

    MTXROOT_T empty;
    MTXROOT_Clear(&empty);

    // The lambdas capture nothing, as they must to become plain function pointers, so the empty
    // reference is handed in as an argument.
    const struct {
        const char* name;
        void (*spoil)(_GLCOL_T*, const MTXROOT_T*);
    } cases[] = {
        {"inactive", [](_GLCOL_T* p, const MTXROOT_T*) { GLCOL_DeactivatePrim(p); }},
        {"disabled", [](_GLCOL_T* p, const MTXROOT_T*) { GLCOL_DisablePrim(p); }},
        {"unknown kind", [](_GLCOL_T* p, const MTXROOT_T*) { p->kind = 7; }},
        {"empty reference", [](_GLCOL_T* p, const MTXROOT_T* e) { MTXROOT_Copy(&p->root, e); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row, so one kind of damage does not carry over to the next.
        _GLCOL_T spoilt = other;
        c.spoil(&spoilt, &empty);
        std::memset(&res, 0xCD, sizeof(res));
        EXPECT_FALSE(GLCOL_Check(&res, &sphere, &spoilt));
        // A miss clears the result instead of leaving it alone: the filler must have become zeros
        // throughout.
        EXPECT_EQ(std::memcmp(&res, &zero, sizeof(res)), 0);
        EXPECT_FALSE(GLCOL_Check(&res, &spoilt, &sphere));
    }

    // Every kind misses when its reference resolves to nothing.
    const V up(0, 1, 0), p0(0, 0, 0);
    const D3DXVECTOR2 half(2, 2);
    const V a(-1, -1, -1), b(1, 1, 1);
    _GLCOL_T line, rect, box;
    // Just the first end has the empty reference. The second is a world point on the sphere's
    // centre, so the miss shows that one unresolved end rules out the whole line.
    GLCOL_SetLine(&line, &empty, nullptr, nullptr, &p0, 0.5f);
    GLCOL_SetRect(&rect, &empty, nullptr, &half, &up);
    GLCOL_SetBox(&box, &empty, &a, &b, GLCOL_BOX_WALL_ALL | GLCOL_BOX_SOLID);
    for (const _GLCOL_T* p : {&line, &rect, &box}) {
        EXPECT_FALSE(GLCOL_Check(nullptr, &sphere, p)) << p->kind;
        EXPECT_FALSE(GLCOL_Check(nullptr, p, &sphere)) << p->kind;
    }
}
