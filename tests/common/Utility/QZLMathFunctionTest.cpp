// Vector, matrix and angle functions.
#include <gtest/gtest.h>

#include <cmath>

#include "TestLog.h"
#include "Utility/QZLMathFunction.h"

namespace {

::testing::AssertionResult VecNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps = 1e-5f) {
    if (std::fabs(a.x - b.x) > eps || std::fabs(a.y - b.y) > eps || std::fabs(a.z - b.z) > eps) {
        return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                             << b.y << ", " << b.z << ")";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult MatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = 1e-5f) {
    // An eps of 0 asks for equal elements, which the rotation tests use where both sides should go
    // through the same arithmetic.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (std::fabs(a.m[r][c] - b.m[r][c]) > eps) {
                return ::testing::AssertionFailure() << "element [" << r << "][" << c << "]: " << a.m[r][c]
                                                     << " vs " << b.m[r][c];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

D3DXVECTOR3 Row(const D3DXMATRIX& m, int row) { return D3DXVECTOR3(m.m[row][0], m.m[row][1], m.m[row][2]); }

// The triple product of the three axis rows: +1 for a right-handed set of perpendicular unit rows,
// -1 for a mirrored one.
float Det3(const D3DXMATRIX& m) {
    D3DXVECTOR3 x = Row(m, 0), y = Row(m, 1), z = Row(m, 2), c;
    D3DXVec3Cross(&c, &x, &y);
    return D3DXVec3Dot(&c, &z);
}

// A matrix with recognisable values everywhere.
D3DXMATRIX Filled() {
    D3DXMATRIX m;
    // Element [r][c] becomes 100 + 4r + c, so an untouched _14 reads 103, _34 reads 111 and _41
    // reads 112 in the tests below.
    for (int i = 0; i < 16; ++i) (&m._11)[i] = 100.0f + i;
    return m;
}

class MathFunction : public ::testing::Test {
protected:
    // The tables are filled once, before the first test of the suite, because the angle functions
    // tested here read the sine table.
    static void SetUpTestSuite() { NUM_InitTables(); }
};

}  // namespace

TEST_F(MathFunction, LerpFormsAndComponentOps) {
    D3DXVECTOR2 a2(1, 10), b2(3, -10), o2;
    VEC2_Lerp(&o2, &a2, &b2, 0.25f);
    EXPECT_EQ(o2, D3DXVECTOR2(1.5f, 5.0f));
    VEC2_Div(&o2, &a2, &b2);
    EXPECT_EQ(o2, D3DXVECTOR2(1.0f / 3.0f, -1.0f));

    D3DXVECTOR3 a3(1, 2, 3), b3(5, -2, 3), o3;
    VEC3_Lerp(&o3, &a3, &b3, 0.5f);
    EXPECT_EQ(o3, D3DXVECTOR3(3, 0, 3));
    VEC3_Mul(&o3, &a3, &b3);
    EXPECT_EQ(o3, D3DXVECTOR3(5, -4, 9));
    VEC3_Negate(&a3, &a3);
    EXPECT_EQ(a3, D3DXVECTOR3(-1, -2, -3));
    // a3 was negated in place just above, so the differences are 6, 0 and 6.
    EXPECT_FLOAT_EQ(VEC3_Distance(&a3, &b3), std::sqrt(36.0f + 0.0f + 36.0f));

    D3DXVECTOR4 a4(0, 1, 2, 4), b4(4, 1, 0, 0), o4;
    VEC4_Lerp(&o4, &a4, &b4, 0.75f);
    EXPECT_EQ(o4, D3DXVECTOR4(3, 1, 0.5f, 1));
}

TEST_F(MathFunction, ZeroTestsAndSafeDirections) {
    // The two lengths sit on either side of the zero threshold. The shorter counts as zero and
    // later normalises to the fallback (0, 1, 0); the longer is a real direction and becomes (1,
    // 0, 0).
    const D3DXVECTOR3 tiny(0.000005f, 0, 0), small(0.00002f, 0, 0), same(2, 3, 4);
    EXPECT_TRUE(VEC3_IsZero(&tiny));
    EXPECT_FALSE(VEC3_IsZero(&small));
    const D3DXVECTOR2 tiny2(0, 0.000005f), small2(0, 0.00002f);
    EXPECT_TRUE(VEC2_IsZero(&tiny2));
    EXPECT_FALSE(VEC2_IsZero(&small2));

    D3DXVECTOR3 out(9, 9, 9);
    // Two equal points have no direction: the answer is false, yet the output is still overwritten
    // with the upward fallback.
    EXPECT_FALSE(VEC3_DirectionTo(&out, &same, &same));
    EXPECT_EQ(out, D3DXVECTOR3(0, 1, 0));
    const D3DXVECTOR3 to(2, 3, 1);
    EXPECT_TRUE(VEC3_DirectionTo(&out, &same, &to));
    EXPECT_TRUE(VecNear(out, D3DXVECTOR3(0, 0, -1)));

    VEC3_NormalizeSafe(&out, &tiny);
    EXPECT_EQ(out, D3DXVECTOR3(0, 1, 0));
    VEC3_NormalizeSafe(&out, &small);
    EXPECT_TRUE(VecNear(out, D3DXVECTOR3(1, 0, 0)));
    const D3DXVECTOR3 zero(0, 0, 0);
    // The plain form has no fallback: a zero vector stays zero, unlike with the safe form above.
    VEC3_Normalize(&out, &zero);
    EXPECT_EQ(out, zero);
}

TEST_F(MathFunction, EqualToleratesUpToOneTenThousandth) {
    const D3DXVECTOR3 base(0, 0, 0);
    // The tolerance applies to each component on its own. The third case is about 0.00017 away
    // from the origin and still counts as equal, so a test on the distance would fail it.
    const struct {
        D3DXVECTOR3 other;
        bool equal;
    } cases[] = {
        {{0.0001f, 0, 0}, true},     {{0, -0.0001f, 0}, true},     {{0.0001f, 0.0001f, -0.0001f}, true},
        {{0.00011f, 0, 0}, false},   {{0, 0.00011f, 0}, false},    {{0, 0, -0.00011f}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.other.x << " " << c.other.y << " " << c.other.z);
        EXPECT_EQ(VEC3_Equal(&base, &c.other), c.equal);
        EXPECT_EQ(VEC3_Equal(&c.other, &base), c.equal);
    }
}

TEST_F(MathFunction, TransformKeepsWUndivided) {
    D3DXMATRIX m;
    MTX_Identity(&m);
    // With _44 at 2 a division by w would halve the result. The expected (2, 3, 4) is the plain
    // sum of the vector and the translation, so it shows that no division takes place.
    m._44 = 2.0f;
    m._41 = 1.0f;
    m._42 = 2.0f;
    m._43 = 3.0f;
    const D3DXVECTOR3 v(1, 1, 1);
    D3DXVECTOR3 out;
    VEC3_Transform(&out, &m, &v);
    EXPECT_EQ(out, D3DXVECTOR3(2, 3, 4));
    VEC3_TransformNormal(&out, &m, &v);
    EXPECT_EQ(out, D3DXVECTOR3(1, 1, 1));
    D3DXMatrixScaling(&m, 3, 0, 4);
    // Scaling gives (3, 0, 4), of length 5, hence (0.6, 0, 0.8) after normalising.
    VEC3_TransformNormalUnit(&out, &m, &v);
    EXPECT_TRUE(VecNear(out, D3DXVECTOR3(0.6f, 0, 0.8f)));
}

TEST_F(MathFunction, FromAnglesLayouts) {
    D3DXVECTOR3 out;
    for (float b : {0.0f, 37.0f, 90.0f, -200.0f}) {
        // With the first angle at 0 the vector points along the layout's main axis, so the second
        // angle must have no effect.
        VEC3_FromAngles(&out, 1, 0.0f, b);
        EXPECT_TRUE(VecNear(out, D3DXVECTOR3(0, 1, 0))) << b;
    }
    VEC3_FromAngles(&out, 1, 90.0f, 0.0f);
    EXPECT_TRUE(VecNear(out, D3DXVECTOR3(-1, 0, 0), 1e-3f));

    const float s30 = 0.5f, c30 = std::sqrt(3.0f) / 2, s60 = c30, c60 = 0.5f;
    // The layout number picks the component that gets cos a. The next one, going round x, y, z,
    // gets sin a * sin b, and the one after it -sin a * cos b.
    const struct {
        int layout;
        D3DXVECTOR3 expected;  // a = 30, b = 60
    } cases[] = {
        {0, {c30, s30 * s60, -s30 * c60}},
        {1, {-s30 * c60, c30, s30 * s60}},
        {2, {s30 * s60, -s30 * c60, c30}},
    };
    for (const auto& c : cases) {
        VEC3_FromAngles(&out, c.layout, 30.0f, 60.0f);
        EXPECT_TRUE(VecNear(out, c.expected, 1e-3f)) << c.layout;
        EXPECT_NEAR(D3DXVec3Length(&out), 1.0f, 1e-3f);
    }
    // The sine table, not the library sine: angles are quantised.
    VEC3_FromAngles(&out, 0, 30.0f, 0.0f);
    EXPECT_EQ(out.x, NUM_Cos(30.0f));
    out = D3DXVECTOR3(7, 7, 7);
    // An unknown layout must leave the output alone, which the sevens make visible.
    VEC3_FromAngles(&out, 3, 30.0f, 60.0f);
    EXPECT_EQ(out, D3DXVECTOR3(7, 7, 7));
}

TEST_F(MathFunction, ToAnglesTurnTheXAxisOntoTheVector) {
    D3DXVECTOR3 out;
    const D3DXVECTOR3 up(0, 1, 0);
    VEC3_ToAngles(&out, &up);
    EXPECT_TRUE(VecNear(out, D3DXVECTOR3(0, 0, 90)));

    const D3DXVECTOR3 dirs[] = {{1, 0, 0}, {0, 0, -1}, {0, 0, 1}, {-3, 0, 0}, {1, 2, 3}, {-2, -1, 0.5f}, {0, 4, -4}};
    for (const D3DXVECTOR3& v : dirs) {
        SCOPED_TRACE(::testing::Message() << v.x << " " << v.y << " " << v.z);
        VEC3_ToAngles(&out, &v);
        // Two angles are enough to aim an axis, so the turn about x stays exactly 0.
        EXPECT_EQ(out.x, 0.0f);
        // Y by the second angle, then Z by the third.
        D3DXMATRIX ry, rz;
        D3DXMatrixRotationY(&ry, out.y * 0.017453293f);
        D3DXMatrixRotationZ(&rz, out.z * 0.017453293f);
        // Vectors are rows here and multiply from the left, so the left factor, the turn about y,
        // acts first.
        D3DXMATRIX turn = ry * rz;
        D3DXVECTOR3 x(1, 0, 0), turned, unit;
        D3DXVec3TransformNormal(&turned, &x, &turn);
        D3DXVec3Normalize(&unit, &v);
        EXPECT_TRUE(VecNear(turned, unit, 1e-5f));
    }
}

TEST_F(MathFunction, RandomDirDrawsXYZInOrder) {
    NUM_RandSeed(1234);
    // Separate declarators are evaluated in order, which fixes the draws as x, y, z. Drawing
    // inside the constructor call would leave the order of its arguments open. Seeding again with
    // the same number replays these draws.
    const float x = NUM_RandFloat(-1, 1), y = NUM_RandFloat(-1, 1), z = NUM_RandFloat(-1, 1);
    D3DXVECTOR3 expected(x, y, z), out;
    D3DXVec3Normalize(&expected, &expected);
    NUM_RandSeed(1234);
    VEC3_RandomDir(&out);
    EXPECT_EQ(out, expected);
    for (int i = 0; i < 100; ++i) {
        VEC3_RandomDir(&out);
        EXPECT_NEAR(D3DXVec3Length(&out), 1.0f, 1e-5f);
    }
}

TEST_F(MathFunction, CurvesAndEase) {
    const D3DXVECTOR3 p0(0, 0, 0), p1(2, 4, 0), p2(4, 0, 6);
    D3DXVECTOR3 out;
    // The curve does not pass through its control points: at 0 it is midway between p0 and p1, at
    // 1 midway between p1 and p2. At 0.5 the weights give y = 3/4 * 4 = 3.
    VEC3_BSpline(&out, &p0, &p1, &p2, 0.0f);
    EXPECT_TRUE(VecNear(out, D3DXVECTOR3(1, 2, 0)));
    VEC3_BSpline(&out, &p0, &p1, &p2, 1.0f);
    EXPECT_TRUE(VecNear(out, D3DXVECTOR3(3, 2, 3)));
    VEC3_BSpline(&out, &p0, &p1, &p2, 0.5f);  // weights 1/8, 3/4, 1/8
    EXPECT_TRUE(VecNear(out, D3DXVECTOR3(2, 3, 0.75f)));

    const D3DXVECTOR3 from(0, 10, -4), to(8, 20, 4);
    // One type from each family: linear, accelerating, decelerating and trapezoid.
    const int types[] = {0, -1, -4, 5};
    for (int type : types) {
        SCOPED_TRACE(type);
        VEC3_Ease(&out, &from, &to, 0.0f, 60.0f, type);
        EXPECT_TRUE(VecNear(out, from));
        VEC3_Ease(&out, &from, &to, 60.0f, 60.0f, type);
        EXPECT_EQ(out, to);
        VEC3_Ease(&out, &from, &to, 17.0f, 60.0f, type);
        // Compared exactly, because each component should be eased by the same scalar function.
        EXPECT_EQ(out.y, NUM_Ease(10, 20, 17.0f, 60.0f, type));
    }
    VEC3_Ease(&out, &from, &to, 30.0f, 60.0f, 0);
    EXPECT_TRUE(VecNear(out, D3DXVECTOR3(4, 15, 0)));
    VEC3_Ease(&out, &from, &to, 0.0f, 0.0f, 0);
    EXPECT_EQ(out, to);
}

TEST_F(MathFunction, TriangleNormalAndSegmentDistance) {
    const D3DXVECTOR3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    D3DXVECTOR3 out(9, 9, 9);
    EXPECT_TRUE(VEC3_TriangleNormal(&out, &p0, &p1, &p2));
    EXPECT_EQ(out, D3DXVECTOR3(0, -1, 0));
    // Not normalised: |e1| |e1 x e2|.
    const D3DXVECTOR3 q1(2, 0, 0), q2(0, 0, 3);
    // The result is e1 x (e1 x e2): here e1 x e2 is (0, -6, 0), and (2, 0, 0) x (0, -6, 0) is (0,
    // 0, -12). It lies in the triangle's plane, at right angles to the first edge and pointing
    // away from the third point.
    EXPECT_TRUE(VEC3_TriangleNormal(&out, &p0, &q1, &q2));
    EXPECT_TRUE(VecNear(out, D3DXVECTOR3(0, 0, -12)));
    // Degenerate: out untouched.
    const D3DXVECTOR3 line(2, 0, 0.0001f);
    out = D3DXVECTOR3(9, 9, 9);
    // The cross product of these edges is only 0.0001 long, which counts as no area.
    EXPECT_FALSE(VEC3_TriangleNormal(&out, &p0, &p1, &line));
    EXPECT_EQ(out, D3DXVECTOR3(9, 9, 9));

    const D3DXVECTOR3 a(0, 0, 0), b(4, 0, 0);
    // The distance is valid only when the foot of the perpendicular falls on the segment, ends
    // included. Beyond either end the answer is -100, even for a point on the line itself such as
    // (4.5, 0, 0), so callers must test for the negative value.
    const struct {
        D3DXVECTOR3 p;
        float distance;
    } cases[] = {
        {{2, 3, 0}, 3.0f}, {{0, 0, 2}, 2.0f}, {{4, -1, 0}, 1.0f}, {{-0.1f, 1, 0}, -100.0f}, {{4.5f, 0, 0}, -100.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(VEC3_DistToSegment(&a, &b, &c.p), c.distance) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
    const D3DXVECTOR3 p(3, 4, 0);
    // A segment of no length falls back to the distance to its one point, here 5 from the 3-4-5
    // triangle.
    EXPECT_FLOAT_EQ(VEC3_DistToSegment(&a, &a, &p), 5.0f);
}

TEST_F(MathFunction, ColourFromArgb) {
    D3DXVECTOR4 out;
    VEC4_ColorFromArgb(&out, 0x80FF4000u);
    // The packed order is alpha, red, green, blue, while the vector holds red first and alpha in
    // w.
    EXPECT_EQ(out, D3DXVECTOR4(1.0f, 64.0f / 255.0f, 0.0f, 128.0f / 255.0f));
}

TEST_F(MathFunction, PrintWritesToLog) {
    TestLog::Open();
    const size_t mark = TestLog::Mark();
    const D3DXVECTOR3 v(1.0f, 2.5f, -3.0f);
    VEC3_Print(&v);
    EXPECT_NE(TestLog::Since(mark).find("(1.00,2.50,-3.00)\n"), std::string::npos);
}

TEST_F(MathFunction, RowAccess) {
    D3DXMATRIX m = Filled();
    EXPECT_EQ(MTX_GetRow(&m, 2), &m._31);
    EXPECT_EQ(MTX_GetRow(&m, 4), nullptr);
    EXPECT_EQ(MTX_GetRow(&m, -1), nullptr);
    // Comparing addresses shows that the accessors point into the matrix itself, so writing
    // through them changes it.
    EXPECT_EQ(reinterpret_cast<float*>(MTX_AxisX(&m)), &m._11);
    EXPECT_EQ(reinterpret_cast<float*>(MTX_AxisY(&m)), &m._21);
    EXPECT_EQ(reinterpret_cast<float*>(MTX_AxisZ(&m)), &m._31);
    EXPECT_EQ(reinterpret_cast<float*>(MTX_Position(&m)), &m._41);
    EXPECT_EQ(*MTX_Position(&m), D3DXVECTOR3(112, 113, 114));

    const D3DXVECTOR3 v(-1, -2, -3);
    MTX_SetRow(&m, 1, &v);
    EXPECT_EQ(Row(m, 1), v);
    EXPECT_EQ(m._24, 107.0f);  // w untouched
    D3DXVECTOR3 out(0, 0, 0);
    MTX_GetRowVec(&out, 3, &m);
    EXPECT_EQ(out, D3DXVECTOR3(112, 113, 114));
    // The two overloads differ only in the order of row and matrix.
    MTX_GetRowVec(&out, &m, 1);
    EXPECT_EQ(out, v);

    // Rows outside 0..3 change nothing.
    const D3DXMATRIX before = m;
    MTX_SetRow(&m, 4, &v);
    MTX_SetRow(&m, -1, &v);
    out = D3DXVECTOR3(5, 5, 5);
    MTX_GetRowVec(&out, 4, &m);
    EXPECT_EQ(out, D3DXVECTOR3(5, 5, 5));
    D3DXMATRIX src;
    MTX_Identity(&src);
    MTX_CopyRow(&m, 4, &src, 0);
    MTX_CopyRow(&m, 0, &src, -1);
    EXPECT_TRUE(m == before);

    // The row is copied with its w element: _44 turns from 115 into the 0 that ends the identity's
    // first row.
    MTX_CopyRow(&m, 3, &src, 0);
    EXPECT_EQ(m._41, 1.0f);
    EXPECT_EQ(m._44, 0.0f);

    D3DXMATRIX rot = Filled(), target;
    MTX_Identity(&target);
    MTX_CopyRotation(&target, &rot);
    // The w element of a copied axis row comes along, while row 3 stays the target's own.
    EXPECT_EQ(target._34, 111.0f);
    EXPECT_EQ(target._41, 0.0f);
    EXPECT_EQ(target._44, 1.0f);
}

TEST_F(MathFunction, RotationsInDegrees) {
    D3DXMATRIX m, expected;
    const struct {
        int axis;
        D3DXMATRIX* (*rotate)(D3DXMATRIX*, float);
    } axes[] = {{0, D3DXMatrixRotationX}, {1, D3DXMatrixRotationY}, {2, D3DXMatrixRotationZ}};
    for (const auto& a : axes) {
        MTX_RotationAxisIndex(&m, a.axis, 30.0f);
        a.rotate(&expected, 30.0f * 0.017453293f);
        // No tolerance is allowed, so the functions must convert degrees with the same rounded
        // factor as the test, 0.017453293f.
        EXPECT_TRUE(MatrixNear(m, expected, 0.0f)) << a.axis;
    }
    m = Filled();
    MTX_RotationAxisIndex(&m, 3, 30.0f);
    EXPECT_TRUE(m == Filled());

    const D3DXVECTOR3 axis(1, 1, 0);
    MTX_RotationAxis(&m, &axis, -45.0f);
    D3DXMatrixRotationAxis(&expected, &axis, -45.0f * 0.017453293f);
    EXPECT_TRUE(MatrixNear(m, expected, 0.0f));

    // Pitch in x, yaw in y, roll in z.
    const D3DXVECTOR3 angles(10.0f, 20.0f, 30.0f);
    MTX_RotationYawPitchRoll(&m, &angles);
    // The library call takes yaw, pitch, roll, so the y angle goes first and the x angle second.
    D3DXMatrixRotationYawPitchRoll(&expected, 20.0f * 0.017453293f, 10.0f * 0.017453293f, 30.0f * 0.017453293f);
    EXPECT_TRUE(MatrixNear(m, expected, 0.0f));
}

TEST_F(MathFunction, LocalRotationsKeepTranslation) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 5, 0, 0);
    MTX_RotateLocal(&m, 2, 90.0f);
    EXPECT_TRUE(VecNear(Row(m, 0), D3DXVECTOR3(0, 1, 0)));
    EXPECT_TRUE(VecNear(Row(m, 1), D3DXVECTOR3(-1, 0, 0)));
    // A full product with the rotation would carry the position round to (0, 5, 0); it has to stay
    // at (5, 0, 0).
    EXPECT_EQ(Row(m, 3), D3DXVECTOR3(5, 0, 0));
    EXPECT_EQ(m._44, 1.0f);

    // m := m x R: the rotation acts after the matrix's own axes.
    D3DXMATRIX base, r, expected;
    D3DXMatrixRotationX(&base, 0.5f);
    base._41 = 1;
    base._42 = 2;
    base._43 = 3;
    m = base;
    MTX_RotateLocal(&m, 1, 40.0f);
    D3DXMatrixRotationY(&r, 40.0f * 0.017453293f);
    expected = base * r;
    // The plain product has turned the translation too, so the expected matrix gets the old one
    // put back.
    expected._41 = 1;
    expected._42 = 2;
    expected._43 = 3;
    EXPECT_TRUE(MatrixNear(m, expected));

    // The axis has length 2 on purpose: the result must match the turn about y by index, so its
    // length must not matter.
    const D3DXVECTOR3 axis(0, 2, 0);
    m = base;
    MTX_RotateAxisLocal(&m, &axis, 40.0f);
    EXPECT_TRUE(MatrixNear(m, expected));

    m = base;
    MTX_RotateLocal(&m, 5, 40.0f);
    EXPECT_TRUE(m == base);

    // Yaw-pitch-roll times m, keeping the translation out held before.
    D3DXMATRIX out;
    D3DXMatrixTranslation(&out, 7, 8, 9);
    const D3DXVECTOR3 angles(0, 90, 0);
    // The output is read as well as written: its translation (7, 8, 9) survives, and the (1, 2, 3)
    // of the source is dropped. The new rotation is the left factor, so it acts before the
    // source's.
    MTX_RotateYawPitchRoll(&out, &base, &angles);
    D3DXMATRIX ypr;
    MTX_RotationYawPitchRoll(&ypr, &angles);
    expected = ypr * base;
    expected._41 = 7;
    expected._42 = 8;
    expected._43 = 9;
    EXPECT_TRUE(MatrixNear(out, expected));
}

TEST_F(MathFunction, SlerpBlendsRotationAndTranslation) {
    D3DXMATRIX a, b, out, expected;
    MTX_Identity(&a);
    a._41 = 2;
    D3DXMatrixRotationZ(&b, 3.14159265f / 2);
    b._41 = 4;
    b._43 = -8;
    // The rotation goes halfway from 0 to 90 degrees, while the translation is blended linearly: x
    // from 2 to 4 gives 3, z from 0 to -8 gives -4.
    MTX_Slerp(&out, &a, &b, 0.5f);
    D3DXMatrixRotationZ(&expected, 3.14159265f / 4);
    expected._41 = 3;
    expected._43 = -4;
    EXPECT_TRUE(MatrixNear(out, expected));

    // In place, and the ends.
    out = a;
    // The output is also the first input, so the function must have read it before it writes.
    MTX_Slerp(&out, &out, &b, 1.0f);
    EXPECT_TRUE(MatrixNear(out, b));

    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 10, 20, 30);
    // This form ignores the translations of both inputs and keeps the one the output already
    // holds.
    MTX_SlerpRotation(&m, &a, &b, 0.5f);
    D3DXMatrixRotationZ(&expected, 3.14159265f / 4);
    expected._41 = 10;
    expected._42 = 20;
    expected._43 = 30;
    EXPECT_TRUE(MatrixNear(m, expected));

    // Quaternion forms agree with the platform's.
    D3DXQUATERNION qa, qb, q;
    QUAT_FromMatrix(&qa, &a);
    // The matrix still carries a translation here. The quaternion takes up only the rotation, so
    // the matrix built from it is expected to have none.
    QUAT_FromMatrix(&qb, &b);
    QUAT_Slerp(&q, &qa, &qb, 0.5f);
    MTX_FromQuaternion(&m, &q);
    D3DXMatrixRotationZ(&expected, 3.14159265f / 4);
    EXPECT_TRUE(MatrixNear(m, expected));
}

TEST_F(MathFunction, FromDirectionBases) {
    D3DXMATRIX m;
    const D3DXVECTOR3 up(0, 1, 0);
    MTX_FromDirection(&m, 1, &up, true);
    EXPECT_TRUE(VecNear(Row(m, 0), D3DXVECTOR3(-1, 0, 0)));
    EXPECT_TRUE(VecNear(Row(m, 1), D3DXVECTOR3(0, 1, 0)));
    EXPECT_TRUE(VecNear(Row(m, 2), D3DXVECTOR3(0, 0, 1)));

    D3DXVECTOR3 dirs[] = {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0.6f, 0.8f, 0}, {0.3f, -0.95f, 0.1f}, {-2, 1, 3}};
    // The tests compare an axis row with the direction itself, which only matches for unit
    // vectors.
    for (D3DXVECTOR3& d : dirs) D3DXVec3Normalize(&d, &d);
    for (const D3DXVECTOR3& d : dirs) {
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(::testing::Message() << d.x << " " << d.y << " " << d.z << " axis " << axis);
            m = Filled();
            MTX_FromDirection(&m, axis, &d, false);
            EXPECT_TRUE(VecNear(Row(m, axis), d));
            // Without a reference axis, a basis built on axis 0 is right-handed and one built on
            // axis 1 or 2 is mirrored. The form with a reference, below, gives a right-handed
            // basis for all three.
            EXPECT_NEAR(Det3(m), axis == 0 ? 1.0f : -1.0f, 1e-5f);
            // Row 3 and the w column are kept without reset.
            EXPECT_EQ(m._41, 112.0f);
            EXPECT_EQ(m._14, 103.0f);
            for (int ref = 0; ref < 3; ++ref) {
                // A reference almost parallel to the direction gives a cross product near zero,
                // from which no stable side axis can be made.
                if (std::fabs((&d.x)[ref]) > 0.99f) continue;  // reference along dir
                MTX_FromDirectionRef(&m, axis, ref, &d, true);
                EXPECT_TRUE(VecNear(Row(m, axis), d)) << "ref " << ref;
                EXPECT_NEAR(Det3(m), 1.0f, 1e-5f) << "ref " << ref;
                EXPECT_EQ(Row(m, 3), D3DXVECTOR3(0, 0, 0));
            }
        }
    }
    // A direction that is a row of the matrix itself.
    D3DXMatrixRotationYawPitchRoll(&m, 0.3f, 0.2f, 0.1f);
    const D3DXVECTOR3 zAxis = Row(m, 2);
    // The direction points into the row being rebuilt, so it must be read in full before the
    // matrix is written.
    MTX_FromDirection(&m, 2, MTX_AxisZ(&m), false);
    EXPECT_TRUE(VecNear(Row(m, 2), zAxis));

    m = Filled();
    MTX_FromDirection(&m, 3, &up, false);
    EXPECT_TRUE(m == Filled());
}

TEST_F(MathFunction, Decompose) {
    D3DXMATRIX s, r, t;
    D3DXMatrixScaling(&s, 2, 3, 4);
    D3DXMatrixRotationX(&r, 0.5f);
    D3DXMatrixTranslation(&t, 7, 8, 9);
    // Scaling acts first, so the rows keep the lengths 2, 3 and 4. The columns mix 3 and 4 once
    // the turn about x is applied, which is why the expected scale contains square roots.
    D3DXMATRIX m = s * r * t;
    D3DXVECTOR3 pos, angles, scale;
    EXPECT_TRUE(MTX_Decompose(&m, &pos, &angles, &scale));
    EXPECT_EQ(pos, D3DXVECTOR3(7, 8, 9));
    // Column lengths of the upper 3x3.
    EXPECT_TRUE(VecNear(scale, D3DXVECTOR3(2, std::sqrt(9 * std::cos(0.5f) * std::cos(0.5f) +
                                                           16 * std::sin(0.5f) * std::sin(0.5f)),
                                           std::sqrt(9 * std::sin(0.5f) * std::sin(0.5f) +
                                                     16 * std::cos(0.5f) * std::cos(0.5f)))));

    const struct {
        D3DXMATRIX* (*rotate)(D3DXMATRIX*, float);
        D3DXVECTOR3 angles;
    } cases[] = {
        {D3DXMatrixRotationX, {0.5f, 0, 0}}, {D3DXMatrixRotationY, {0, 0.7f, 0}}, {D3DXMatrixRotationZ, {0, 0, -1.2f}}};
    for (const auto& c : cases) {
        // Each case has one nonzero angle, so the sum picks it out.
        c.rotate(&r, c.angles.x + c.angles.y + c.angles.z);
        // Position and scale are passed as null, which must be accepted for results the caller
        // does not want.
        EXPECT_TRUE(MTX_Decompose(&r, nullptr, &angles, nullptr));
        EXPECT_TRUE(VecNear(angles, c.angles));
    }
    // Degenerate: the first column has no x, y part.
    D3DXMATRIX lock(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1);
    // False reports that the angles are not unique here, but both outputs are still filled: y
    // takes the whole quarter turn, x and z stay 0.
    EXPECT_FALSE(MTX_Decompose(&lock, nullptr, &angles, &scale));
    EXPECT_TRUE(VecNear(angles, D3DXVECTOR3(0, 3.14159265f / 2, 0)));
    EXPECT_EQ(scale, D3DXVECTOR3(1, 1, 1));
}

TEST_F(MathFunction, MultiplyAndInverse) {
    D3DXMATRIX a, b, out, inv;
    D3DXMatrixRotationYawPitchRoll(&a, 0.1f, 0.2f, 0.3f);
    a._41 = 4;
    D3DXMatrixScaling(&b, 2, 2, 2);
    MTX_Multiply(&out, &a, &b);
    EXPECT_TRUE(MatrixNear(out, a * b, 0.0f));
    MTX_Inverse(&inv, &out);
    // The product covers rotation, translation and a scale of 2 together, so an inverse that
    // merely transposed the rotation would fail.
    EXPECT_TRUE(MatrixNear(inv * out, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 1e-5f));
    // A singular matrix leaves the output as it was.
    D3DXMATRIX zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    out = Filled();
    // A matrix of zeros has determinant 0 and no inverse, so the caller's earlier contents must
    // survive.
    MTX_Inverse(&out, &zero);
    EXPECT_TRUE(out == Filled());
}
