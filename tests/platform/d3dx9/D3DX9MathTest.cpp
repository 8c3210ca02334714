// D3DX math: row-vector conventions, handedness, clip depth 0..1 and the quaternion forms.
#include <gtest/gtest.h>

#include <cmath>

#include "d3dx9/D3DX9Math.h"

namespace {

// Checks the D3DX matrix, quaternion, vector, plane and colour functions against hand-worked
// results and against each other. The tests build transforms, push points through them with Coord,
// and judge the outcome with the Near helpers, which return an assertion result so that a failure
// prints the values concerned. Coordinates are row vectors, so the left factor of a product acts
// first, and many expected values rest on that. The tests share no mutable state and can run in
// any order.
const float kPi = 3.14159265358979f;

::testing::AssertionResult MatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = 1e-5f) {
    // The comparison is absolute, element by element, and stops at the first mismatch. Passing eps
    // = 0 demands equal values, which the aliasing and operator checks use to show that two call
    // forms compute the same thing.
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

::testing::AssertionResult VecNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps = 1e-5f) {
    if (std::fabs(a.x - b.x) > eps || std::fabs(a.y - b.y) > eps || std::fabs(a.z - b.z) > eps) {
        return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                             << b.y << ", " << b.z << ")";
    }
    return ::testing::AssertionSuccess();
}

// Same rotation: q or -q.
::testing::AssertionResult QuatSameRotation(const D3DXQUATERNION& a, const D3DXQUATERNION& b, float eps = 1e-5f) {
    // For unit quaternions the dot product is the cosine of half the angle between the two
    // rotations, and its absolute value removes the sign. Both inputs must have unit length. Near
    // 1 the cosine is flat: the default eps of 1e-5 accepts rotations about 0.009 radians apart.
    float d = std::fabs(D3DXQuaternionDot(&a, &b));
    if (std::fabs(d - 1.0f) > eps) {
        return ::testing::AssertionFailure() << "|dot| = " << d << " for (" << a.x << ", " << a.y << ", " << a.z
                                             << ", " << a.w << ") vs (" << b.x << ", " << b.y << ", " << b.z << ", "
                                             << b.w << ")";
    }
    return ::testing::AssertionSuccess();
}

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Treats v as (x, y, z, 1) and divides by the resulting w. With rotations and translations w stays
// 1, so the divide changes nothing; with a perspective matrix it is what yields the final clip
// depth.
D3DXVECTOR3 Coord(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &v, &m);
    return r;
}

}  // namespace

TEST(D3DX9Math, MultiplyAppliesLeftFactorFirst) {
    D3DXMATRIX t, r, tr, rt;
    D3DXMatrixTranslation(&t, 1.0f, 2.0f, 3.0f);
    D3DXMatrixRotationZ(&r, kPi / 2);
    D3DXMatrixMultiply(&tr, &t, &r);
    // The opposite order, built through the operator, so the two products must move p to different
    // places.
    rt = r * t;
    const D3DXVECTOR3 p(1.0f, 0.0f, 0.0f);
    // Translate to (2, 2, 3), then turn +x onto +y.
    EXPECT_TRUE(VecNear(Coord(p, tr), D3DXVECTOR3(-2.0f, 2.0f, 3.0f)));
    // Turn to (0, 1, 0), then translate.
    EXPECT_TRUE(VecNear(Coord(p, rt), D3DXVECTOR3(1.0f, 3.0f, 3.0f)));
    // Zero tolerance: the operator and the function must give the same elements.
    EXPECT_TRUE(MatrixNear(t * r, tr, 0.0f));
    // Output aliasing an input.
    D3DXMATRIX a = t;
    // The output is also the left input, so an implementation that wrote elements before reading
    // all of them would corrupt the later ones.
    D3DXMatrixMultiply(&a, &a, &r);
    EXPECT_TRUE(MatrixNear(a, tr, 0.0f));
    // The previous call overwrote a, so it is restored before the compound operator gets the same
    // check.
    a = t;
    a *= r;
    EXPECT_TRUE(MatrixNear(a, tr, 0.0f));
}

TEST(D3DX9Math, AxisRotationsAreLeftHanded) {
    struct Case {
        const char* name;
        D3DXMATRIX* (*rotate)(D3DXMATRIX*, float);
        D3DXVECTOR3 axis, from, to;
    };
    // The axes follow the cycle x to y to z to x: a positive quarter turn about one axis carries
    // the next one onto the one after. A transposed matrix would send the point to the negative
    // axis instead.
    const Case cases[] = {
        {"X", D3DXMatrixRotationX, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"Y", D3DXMatrixRotationY, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {"Z", D3DXMatrixRotationZ, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX m, byAxis;
        c.rotate(&m, kPi / 2);
        EXPECT_TRUE(VecNear(Coord(c.from, m), c.to));
        // A point on the axis must stay put, which catches terms placed in the wrong row or
        // column.
        EXPECT_TRUE(VecNear(Coord(c.axis, m), c.axis));
        // The axis form agrees, and normalises its axis.
        for (float angle : {0.3f, -1.7f, 2.9f}) {
            c.rotate(&m, angle);
            // The axis is four units long on purpose. Used without normalising, it would scale the
            // result and the matrices would differ.
            D3DXVECTOR3 longAxis = c.axis * 4.0f;
            D3DXMatrixRotationAxis(&byAxis, &longAxis, angle);
            EXPECT_TRUE(MatrixNear(m, byAxis));
        }
    }
}

TEST(D3DX9Math, YawPitchRollRollsThenPitchesThenYaws) {
    // Each row is yaw, pitch, roll. The first three turn about one axis only, so a swapped
    // argument shows at once; the others mix signs and go beyond a quarter turn.
    const float angles[][3] = {{0.3f, 0.0f, 0.0f}, {0.0f, 0.4f, 0.0f}, {0.0f, 0.0f, 0.5f},
                               {0.7f, -0.2f, 1.1f}, {-2.5f, 1.3f, -0.6f}, {3.0f, 3.0f, 3.0f}};
    for (const auto& a : angles) {
        const float yaw = a[0], pitch = a[1], roll = a[2];
        SCOPED_TRACE(::testing::Message() << yaw << " " << pitch << " " << roll);
        D3DXMATRIX ypr, rz, rx, ry, quatMatrix;
        D3DXMatrixRotationYawPitchRoll(&ypr, yaw, pitch, roll);
        D3DXMatrixRotationZ(&rz, roll);
        D3DXMatrixRotationX(&rx, pitch);
        D3DXMatrixRotationY(&ry, yaw);
        // Roll stands leftmost and therefore acts first on a row vector. Matrices are compared
        // rather than recovered angles, because different angle triples can describe one rotation.
        EXPECT_TRUE(MatrixNear(ypr, rz * rx * ry));

        D3DXQUATERNION q;
        D3DXQuaternionRotationYawPitchRoll(&q, yaw, pitch, roll);
        // The conversion to a matrix below presumes a unit quaternion, so the length is checked
        // first with a tighter tolerance.
        EXPECT_NEAR(D3DXQuaternionLength(&q), 1.0f, 1e-6f);
        D3DXMatrixRotationQuaternion(&quatMatrix, &q);
        EXPECT_TRUE(MatrixNear(quatMatrix, ypr));
    }
}

TEST(D3DX9Math, InverseOfRegularMatrices) {
    D3DXMATRIX s, r, t, proj, view;
    D3DXMatrixScaling(&s, 2.0f, -0.5f, 3.0f);
    D3DXMatrixRotationYawPitchRoll(&r, 0.4f, -1.1f, 2.0f);
    D3DXMatrixTranslation(&t, 10.0f, -4.0f, 7.5f);
    D3DXMatrixPerspectiveFovLH(&proj, 1.0f, 1.5f, 0.5f, 200.0f);
    D3DXVECTOR3 eye(3, 4, -10), at(0, 1, 0), up(0, 1, 0);
    D3DXMatrixLookAtRH(&view, &eye, &at, &up);
    // Has no rotation or projection structure, so a shortcut such as transposing the upper 3x3
    // block would fail on it. Expanding along the first row gives 2*9 - 1*2 + 0 - 3*26 = -62.
    const D3DXMATRIX general(2, 1, 0, 3, 0, 1, 4, 1, 5, 0, 1, 2, 1, 2, 3, 1);
    struct Case {
        const char* name;
        D3DXMATRIX m;
        float det;
    };
    // Rotations and translations have determinant 1, so only the scale contributes: 2 * -0.5 * 3 =
    // -3, with or without the other two factors.
    const Case cases[] = {
        {"identity", Identity(), 1.0f},
        {"scale", s, -3.0f},
        {"rotation", r, 1.0f},
        {"scale rotate translate", s * r * t, -3.0f},
        {"view", view, 1.0f},
        {"projection", proj, D3DXMatrixDeterminant(&proj)},
        {"general", general, D3DXMatrixDeterminant(&general)},
    };
    // The table takes this matrix's expected determinant from the library itself, so the
    // hand-worked value here anchors it independently.
    EXPECT_NEAR(D3DXMatrixDeterminant(&general), -62.0f, 1e-4f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX inv;
        float det = 0.0f;
        // Success returns the output pointer. The assertion ends the test on failure, since inv
        // would otherwise be read without having been filled.
        ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &c.m), &inv);
        // The tolerance scales with the determinant: 3e-4 for the scale case, 6.2e-3 for the
        // general one.
        EXPECT_NEAR(det, c.det, 1e-4f * std::fabs(c.det));
        EXPECT_TRUE(MatrixNear(c.m * inv, Identity(), 1e-4f));
        EXPECT_TRUE(MatrixNear(inv * c.m, Identity(), 1e-4f));
        // In place.
        D3DXMATRIX same = c.m;
        // Covers two things at once: the determinant pointer may be null, and the source may be
        // the destination. The result must equal the separate-output inverse exactly.
        D3DXMatrixInverse(&same, nullptr, &same);
        EXPECT_TRUE(MatrixNear(same, inv, 0.0f));
    }
}

TEST(D3DX9Math, InverseOfSingularMatrixFailsAndKeepsOutput) {
    // The second row is twice the first, so the determinant is zero. Small integers keep the
    // products exact in float, which allows the exact comparison with 0 below.
    D3DXMATRIX singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 5, 5, 5);
    // Half the identity differs from both a zero matrix and an identity, so a fallback written on
    // failure would be noticed.
    D3DXMATRIX out(0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f);
    const D3DXMATRIX before = out;
    // Starts non-zero so that the later check proves the function stored the zero even though it
    // failed.
    float det = 1.0f;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &singular), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_TRUE(out == before);
}

TEST(D3DX9Math, LookAtViewsAlongHandedAxis) {
    const D3DXVECTOR3 up(0, 1, 0), at(0, 0, 0);
    struct Case {
        const char* name;
        D3DXMATRIX* (*lookAt)(D3DXMATRIX*, const D3DXVECTOR3*, const D3DXVECTOR3*, const D3DXVECTOR3*);
        D3DXVECTOR3 eye;
        D3DXVECTOR3 target, right, above;  // where the target, a point right of it and above it go
    };
    // Left-handed: the viewer looks along +z, right is +x. Right-handed: along -z.
    const Case cases[] = {
        {"LH", D3DXMatrixLookAtLH, {0, 0, -5}, {0, 0, 5}, {1, 0, 5}, {0, 1, 5}},
        {"RH", D3DXMatrixLookAtRH, {0, 0, 5}, {0, 0, -5}, {1, 0, -5}, {0, 1, -5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX v;
        c.lookAt(&v, &c.eye, &at, &up);
        // The eye becomes the origin of view space; the remaining points are then measured from
        // it.
        EXPECT_TRUE(VecNear(Coord(c.eye, v), D3DXVECTOR3(0, 0, 0)));
        EXPECT_TRUE(VecNear(Coord(at, v), c.target));
        EXPECT_TRUE(VecNear(Coord(D3DXVECTOR3(1, 0, 0), v), c.right));
        EXPECT_TRUE(VecNear(Coord(D3DXVECTOR3(0, 1, 0), v), c.above));
        // A view matrix only turns and moves, so its determinant is 1. A value of -1 would mean
        // one axis had been mirrored.
        EXPECT_NEAR(D3DXMatrixDeterminant(&v), 1.0f, 1e-5f);
    }
    // An oblique eye still maps the target onto the viewing axis.
    D3DXVECTOR3 eye(3, 4, -10), target(1, -2, 6), p;
    D3DXMATRIX v;
    D3DXMatrixLookAtLH(&v, &eye, &target, &up);
    p = Coord(target, v);
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.y, 0.0f, 1e-5f);
    const D3DXVECTOR3 span = target - eye;
    // With x and y at zero, the whole distance must appear as depth. The span is (-2, -6, 16), of
    // length sqrt(296), about 17.2.
    EXPECT_NEAR(p.z, D3DXVec3Length(&span), 1e-4f);
}

TEST(D3DX9Math, ProjectionsMapDepthToZeroOne) {
    const float zn = 0.5f, zf = 100.0f;
    struct Case {
        const char* name;
        D3DXMATRIX m;
        float nearZ, farZ;  // view-space depth of the near and far planes
    };
    D3DXMATRIX fovLH, fovRH, perLH, perRH, offLH, offRH, orthoLH, orthoRH, oocLH, oocRH;
    // The three perspective forms describe the same frustum. A 90-degree field of view at depth
    // 0.5 has half height 0.5, and aspect 2 makes the half width 1, matching the 2 by 1 near plane
    // and the -1..1, -0.5..0.5 bounds below.
    D3DXMatrixPerspectiveFovLH(&fovLH, kPi / 2, 2.0f, zn, zf);
    D3DXMatrixPerspectiveFovRH(&fovRH, kPi / 2, 2.0f, zn, zf);
    D3DXMatrixPerspectiveLH(&perLH, 2.0f, 1.0f, zn, zf);
    D3DXMatrixPerspectiveRH(&perRH, 2.0f, 1.0f, zn, zf);
    D3DXMatrixPerspectiveOffCenterLH(&offLH, -1.0f, 1.0f, -0.5f, 0.5f, zn, zf);
    D3DXMatrixPerspectiveOffCenterRH(&offRH, -1.0f, 1.0f, -0.5f, 0.5f, zn, zf);
    D3DXMatrixOrthoLH(&orthoLH, 8.0f, 6.0f, zn, zf);
    D3DXMatrixOrthoRH(&orthoRH, 8.0f, 6.0f, zn, zf);
    D3DXMatrixOrthoOffCenterLH(&oocLH, -4.0f, 4.0f, -3.0f, 3.0f, zn, zf);
    D3DXMatrixOrthoOffCenterRH(&oocRH, -4.0f, 4.0f, -3.0f, 3.0f, zn, zf);
    const Case cases[] = {
        {"fov LH", fovLH, zn, zf},      {"fov RH", fovRH, -zn, -zf},     {"perspective LH", perLH, zn, zf},
        {"perspective RH", perRH, -zn, -zf}, {"off-centre LH", offLH, zn, zf}, {"off-centre RH", offRH, -zn, -zf},
        {"ortho LH", orthoLH, zn, zf},  {"ortho RH", orthoRH, -zn, -zf}, {"ortho off-centre LH", oocLH, zn, zf},
        {"ortho off-centre RH", oocRH, -zn, -zf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The right-handed cases pass negative depths because their viewer looks along -z, yet
        // both hands must map the near plane to 0 and the far plane to 1.
        EXPECT_NEAR(Coord(D3DXVECTOR3(0, 0, c.nearZ), c.m).z, 0.0f, 1e-6f);
        EXPECT_NEAR(Coord(D3DXVECTOR3(0, 0, c.farZ), c.m).z, 1.0f, 1e-5f);
        // Only bounds are checked because the forms differ in between: at depth 50.25 an
        // orthographic matrix gives 0.5, while a perspective one gives about 0.995.
        const float mid = Coord(D3DXVECTOR3(0, 0, (c.nearZ + c.farZ) * 0.5f), c.m).z;
        EXPECT_GT(mid, 0.0f);
        EXPECT_LT(mid, 1.0f);
    }
    // The field of view reaches the edges: at depth 1 a 90-degree fov sees y = ±1, x = ±2.
    EXPECT_TRUE(VecNear(Coord(D3DXVECTOR3(2, 1, 1), fovLH), D3DXVECTOR3(1, 1, (1 - zn) * zf / (zf - zn))));
    // Here w is -z, so z = -1 gives w = 1 and the same result as the left-handed case, with depth
    // 0.5 * 100 / 99.5, about 0.5025.
    EXPECT_TRUE(VecNear(Coord(D3DXVECTOR3(2, 1, -1), fovRH), D3DXVECTOR3(1, 1, (1 - zn) * zf / (zf - zn))));
    // This element copies view z into w, and its sign decides which side of the eye has positive
    // w.
    EXPECT_EQ(fovLH._34, 1.0f);
    EXPECT_EQ(fovRH._34, -1.0f);
    // Width and height of the near plane.
    EXPECT_TRUE(VecNear(Coord(D3DXVECTOR3(1, 0.5f, zn), perLH), D3DXVECTOR3(1, 1, 0)));
    // Orthographic volumes reach ±1 at their edges.
    EXPECT_TRUE(VecNear(Coord(D3DXVECTOR3(4, -3, zn), orthoLH), D3DXVECTOR3(1, -1, 0)));
    EXPECT_TRUE(MatrixNear(orthoLH, oocLH));
    EXPECT_TRUE(MatrixNear(orthoRH, oocRH));
    D3DXMATRIX shifted;
    // Bottom is 480 and top is 0, so y grows downwards as on a screen: (0, 0) lands in the upper
    // left corner of clip space and (640, 480) in the lower right.
    D3DXMatrixOrthoOffCenterLH(&shifted, 0.0f, 640.0f, 480.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(VecNear(Coord(D3DXVECTOR3(0, 0, 0), shifted), D3DXVECTOR3(-1, 1, 0)));
    EXPECT_TRUE(VecNear(Coord(D3DXVECTOR3(640, 480, 1), shifted), D3DXVECTOR3(1, -1, 1)));
}

TEST(D3DX9Math, ProjectAndUnprojectThroughViewport) {
    D3DVIEWPORT9 vp = {100, 50, 640, 480, 0.0f, 1.0f};
    D3DXMATRIX proj, view, world;
    D3DXMatrixPerspectiveFovRH(&proj, 0.8f, 640.0f / 480.0f, 1.0f, 500.0f);
    D3DXVECTOR3 eye(0, 5, 20), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtRH(&view, &eye, &at, &up);
    D3DXMatrixTranslation(&world, 1.0f, 0.0f, 0.0f);

    D3DXVECTOR3 p, origin(0, 0, 0), above(0, 3, 0), right(3, 0, 0);
    // The point the camera looks at falls on the viewport centre, half the size plus the offset:
    // (420, 290). A null world matrix stands for no world transform.
    D3DXVec3Project(&p, &at, &vp, &proj, &view, nullptr);
    EXPECT_NEAR(p.x, 100 + 320, 1e-3f);
    EXPECT_NEAR(p.y, 50 + 240, 1e-3f);
    EXPECT_GT(p.z, 0.0f);
    EXPECT_LT(p.z, 1.0f);
    // Screen y grows downwards, x to the right.
    D3DXVECTOR3 q;
    D3DXVec3Project(&q, &above, &vp, &proj, &view, nullptr);
    EXPECT_LT(q.y, p.y);
    D3DXVec3Project(&q, &right, &vp, &proj, &view, nullptr);
    EXPECT_GT(q.x, p.x);

    const D3DXVECTOR3 points[] = {{0, 0, 0}, {3, -2, 4}, {-10, 7, -30}, {0.5f, 0.5f, 15}};
    for (const D3DXVECTOR3& point : points) {
        D3DXVECTOR3 screen, back;
        D3DXVec3Project(&screen, &point, &vp, &proj, &view, &world);
        // Unprojecting needs the screen z as well as x and y, and the same matrices in the same
        // roles. World is not the identity here, so leaving it out of either direction would shift
        // the point by 1 in x.
        ASSERT_NE(D3DXVec3Unproject(&back, &screen, &vp, &proj, &view, &world), nullptr);
        // The tolerance is wide because perspective squeezes distant depths close to 1, where a
        // small rounding error becomes a larger one in world space.
        EXPECT_TRUE(VecNear(back, point, 2e-3f));
    }
    // The depth range of the viewport scales z.
    D3DVIEWPORT9 half = vp;
    // MaxZ stays at 1, so depth is squeezed into 0.5..1: a z of 0.9 would become 0.5 + 0.9 * 0.5 =
    // 0.95.
    half.MinZ = 0.5f;
    D3DXVECTOR3 z1, z2;
    D3DXVec3Project(&z1, &origin, &vp, &proj, &view, nullptr);
    D3DXVec3Project(&z2, &origin, &half, &proj, &view, nullptr);
    EXPECT_NEAR(z2.z, 0.5f + z1.z * 0.5f, 1e-6f);
}

TEST(D3DX9Math, QuaternionMatrixRoundTripCoversAllBranches) {
    // The rotation's trace is 1 + 2cos(angle). It is positive for the first two cases and negative
    // for the rest, where w is small and the usual conversion starts from the largest diagonal
    // element instead. The near-half-turn axes make x, y and z dominant in turn, and the last case
    // has equal diagonal elements.
    const struct {
        D3DXVECTOR3 axis;
        float angle;
    } cases[] = {
        {{0, 0, 1}, 0.0f},        {{1, 2, 3}, 0.7f},   {{1, 0, 0}, kPi},      {{0, 1, 0}, kPi},
        {{0, 0, 1}, kPi},         {{1, 0.1f, 0}, 3.0f}, {{0.1f, 1, 0.2f}, 3.0f}, {{0, -0.1f, 1}, 3.0f},
        {{-1, 1, 1}, -2.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.axis.x << " " << c.axis.y << " " << c.axis.z << " " << c.angle);
        D3DXQUATERNION q, back;
        D3DXQuaternionRotationAxis(&q, &c.axis, c.angle);
        D3DXMATRIX m, byAxis;
        D3DXMatrixRotationQuaternion(&m, &q);
        D3DXMatrixRotationAxis(&byAxis, &c.axis, c.angle);
        // Establishes that the matrix is right before it is used as input for the way back.
        // Several axes are not unit length, so both builders must normalise them.
        EXPECT_TRUE(MatrixNear(m, byAxis));
        D3DXQuaternionRotationMatrix(&back, &m);
        // The sign is left open because the matrix does not record it: q and -q produce the same
        // one.
        EXPECT_TRUE(QuatSameRotation(back, q));
    }
}

TEST(D3DX9Math, QuaternionMultiplyAppliesLeftFirst) {
    D3DXQUATERNION qx, qz, q;
    D3DXVECTOR3 x(1, 0, 0), z(0, 0, 1);
    D3DXQuaternionRotationAxis(&qx, &x, 0.6f);
    D3DXQuaternionRotationAxis(&qz, &z, -1.2f);
    D3DXQuaternionMultiply(&q, &qx, &qz);
    D3DXMATRIX mq, mx, mz;
    D3DXMatrixRotationQuaternion(&mq, &q);
    D3DXMatrixRotationX(&mx, 0.6f);
    D3DXMatrixRotationZ(&mz, -1.2f);
    // Quaternion products follow the matrix order, qx first and then qz, which is the reverse of
    // the usual mathematical notation.
    EXPECT_TRUE(MatrixNear(mq, mx * mz));
    EXPECT_TRUE(QuatSameRotation(qx * qz, q));
    D3DXQUATERNION inv, one;
    D3DXQuaternionInverse(&inv, &q);
    D3DXQuaternionMultiply(&one, &q, &inv);
    // Rotating and then undoing it must leave the identity, (0, 0, 0, 1), with w stored last.
    EXPECT_TRUE(QuatSameRotation(one, D3DXQUATERNION(0, 0, 0, 1)));
}

TEST(D3DX9Math, SlerpFollowsShorterArc) {
    D3DXVECTOR3 z(0, 0, 1);
    D3DXQUATERNION a, b, mid, expected, negB, r;
    D3DXQuaternionIdentity(&a);
    D3DXQuaternionRotationAxis(&b, &z, kPi / 2);
    D3DXQuaternionRotationAxis(&expected, &z, kPi / 4);
    D3DXQuaternionSlerp(&mid, &a, &b, 0.5f);
    EXPECT_TRUE(QuatSameRotation(mid, expected));
    EXPECT_NEAR(D3DXQuaternionLength(&mid), 1.0f, 1e-6f);
    // The same rotation written as -b blends the same way.
    negB = -b;
    // The dot product of a and -b is about -0.707. Without flipping one sign, the blend would take
    // the long way round and end at -135 degrees instead of 45.
    D3DXQuaternionSlerp(&r, &a, &negB, 0.5f);
    EXPECT_TRUE(QuatSameRotation(r, expected));
    // Ends, and nearly equal quaternions.
    D3DXQuaternionSlerp(&r, &a, &b, 0.0f);
    EXPECT_TRUE(QuatSameRotation(r, a));
    D3DXQuaternionSlerp(&r, &a, &b, 1.0f);
    EXPECT_TRUE(QuatSameRotation(r, b));
    D3DXQUATERNION tiny;
    // The half angle is 5e-5, whose cosine rounds to 1 in float. The plain slerp formula would
    // then divide by the sine of zero, so this input needs separate handling; the finite check
    // below catches a NaN.
    D3DXQuaternionRotationAxis(&tiny, &z, 1e-4f);
    D3DXQuaternionSlerp(&r, &a, &tiny, 0.5f);
    EXPECT_TRUE(std::isfinite(r.w));
    // At such small angles slerp and a linear blend agree, so half the z component, about 2.5e-5,
    // is expected.
    EXPECT_NEAR(r.z, tiny.z * 0.5f, 1e-6f);
}

TEST(D3DX9Math, VectorFunctions) {
    D3DXVECTOR3 zero(0, 0, 0), n;
    // A zero vector has no direction; the result must be exactly zero rather than the outcome of
    // dividing by its length.
    D3DXVec3Normalize(&n, &zero);
    EXPECT_TRUE(VecNear(n, zero, 0.0f));
    D3DXVECTOR3 v(3, 0, 4);
    D3DXVec3Normalize(&v, &v);
    EXPECT_TRUE(VecNear(v, D3DXVECTOR3(0.6f, 0, 0.8f)));

    D3DXVECTOR3 a(1, 2, 3), b(-2, 0.5f, 4), c;
    D3DXVec3Cross(&c, &a, &b);
    EXPECT_TRUE(VecNear(c, D3DXVECTOR3(2 * 4 - 3 * 0.5f, 3 * -2 - 1 * 4, 1 * 0.5f - 2 * -2)));
    EXPECT_NEAR(D3DXVec3Dot(&a, &c), 0.0f, 1e-5f);
    // Each component of the product needs two components of a, so they must all be read before a
    // is overwritten.
    D3DXVec3Cross(&a, &a, &b);  // aliasing
    EXPECT_TRUE(VecNear(a, c));

    // Transform forms: w kept, divided by w, translation dropped.
    D3DXMATRIX m(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 5, 6, 7, 0);  // w := z
    D3DXVECTOR3 p(2, 4, 2);
    D3DXVECTOR4 p4;
    D3DXVec3Transform(&p4, &p, &m);
    // Worked through: x = 2 + 5, y = 4 + 6, z = 2 + 7, and w = z = 2. The coordinate form then
    // halves the first three, and the normal form ignores both the translation row and w.
    EXPECT_EQ(p4, D3DXVECTOR4(7, 10, 9, 2));
    EXPECT_TRUE(VecNear(Coord(p, m), D3DXVECTOR3(3.5f, 5, 4.5f)));
    D3DXVec3TransformNormal(&n, &p, &m);
    EXPECT_TRUE(VecNear(n, D3DXVECTOR3(2, 4, 2)));

    // Hermite: the ends, and the start tangent.
    D3DXVECTOR3 v1(0, 0, 0), t1(3, 0, 0), v2(1, 1, 0), t2(0, 3, 0), h0, h1, hs;
    D3DXVec3Hermite(&h0, &v1, &t1, &v2, &t2, 0.0f);
    D3DXVec3Hermite(&h1, &v1, &t1, &v2, &t2, 1.0f);
    D3DXVec3Hermite(&hs, &v1, &t1, &v2, &t2, 0.001f);
    EXPECT_TRUE(VecNear(h0, v1));
    EXPECT_TRUE(VecNear(h1, v2));
    // Near the start the curve leaves v1 along t1, so x / s approaches 3. At s = 0.001 the exact
    // value is about 2.997, inside the tolerance.
    EXPECT_NEAR(hs.x / 0.001f, 3.0f, 0.01f);
    // Catmull-Rom passes through its inner points.
    D3DXVECTOR3 p0(-1, 5, 0), p3(9, 9, 9);
    // The outer points only shape the tangents, so their far-off values must not affect either
    // end.
    D3DXVec3CatmullRom(&h0, &p0, &v1, &v2, &p3, 0.0f);
    D3DXVec3CatmullRom(&h1, &p0, &v1, &v2, &p3, 1.0f);
    EXPECT_TRUE(VecNear(h0, v1));
    EXPECT_TRUE(VecNear(h1, v2));
}

TEST(D3DX9Math, Planes) {
    D3DXVECTOR3 p1(0, 2, 0), p2(0, 2, 1), p3(1, 2, 0);
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &p1, &p2, &p3);
    // (p2 - p1) x (p3 - p1) = (0,0,1) x (1,0,0) = (0,1,0); unit normal, d = -2.
    EXPECT_NEAR(plane.a, 0.0f, 1e-6f);
    EXPECT_NEAR(plane.b, 1.0f, 1e-6f);
    EXPECT_NEAR(plane.c, 0.0f, 1e-6f);
    EXPECT_NEAR(plane.d, -2.0f, 1e-6f);
    D3DXVECTOR3 q(5, 7, -1);
    // With a unit normal this is the signed distance to the plane: 7 - 2 = 5.
    EXPECT_NEAR(D3DXPlaneDotCoord(&plane, &q), 5.0f, 1e-6f);

    D3DXVECTOR3 from(1, 0, 1), to(1, 4, 3), hit;
    ASSERT_EQ(D3DXPlaneIntersectLine(&hit, &plane, &from, &to), &hit);
    // The line climbs from y = 0 to y = 4 and meets y = 2 halfway, at (1, 2, 2).
    EXPECT_TRUE(VecNear(hit, D3DXVECTOR3(1, 2, 2)));
    D3DXVECTOR3 flat(5, 0, 1);
    // Both ends lie at y = 0, so the line runs parallel to the plane and has no single
    // intersection.
    EXPECT_EQ(D3DXPlaneIntersectLine(&hit, &plane, &from, &flat), nullptr);

    D3DXPLANE unnormal(0, 0, 4, 8), np;
    D3DXPlaneNormalize(&np, &unnormal);
    // d is divided by the normal's length of 4 too; otherwise the plane would move.
    EXPECT_EQ(np, D3DXPLANE(0, 0, 1, 2));
    D3DXPLANE none(0, 0, 0, 3);
    D3DXPlaneNormalize(&np, &none);
    // With no normal to divide by, all four parts become zero, d included.
    EXPECT_EQ(np, D3DXPLANE(0, 0, 0, 0));

    // A plane moves with the inverse transpose of the point transform.
    D3DXMATRIX t, it;
    D3DXMatrixTranslation(&t, 0, 3, 0);
    D3DXMatrixInverse(&it, nullptr, &t);
    // Transposing puts the inverse's -3 in the fourth column, where it reaches d: -2 - 3 = -5. The
    // plane y = 2 becomes y = 5, which holds the point tested below.
    D3DXMatrixTranspose(&it, &it);
    D3DXPlaneTransform(&np, &plane, &it);
    D3DXVECTOR3 onMoved(4, 5, 4);
    EXPECT_NEAR(D3DXPlaneDotCoord(&np, &onMoved), 0.0f, 1e-6f);
}

TEST(D3DX9Math, ColourPacking) {
    // The packed order is alpha, red, green, blue from the top byte down: 0x80, 0xFF, 0x40, 0x00.
    D3DXCOLOR c(0x80FF4000u);
    EXPECT_FLOAT_EQ(c.a, 128 / 255.0f);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 64 / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 0.0f);
    // Packing must return the original bits, so scaling by 255 has to recover each byte despite
    // float rounding.
    EXPECT_EQ((DWORD)c, 0x80FF4000u);
    // Out-of-range channels clamp; halves round up.
    EXPECT_EQ((DWORD)D3DXCOLOR(2.0f, -1.0f, 0.5f, 1.0f), 0xFFFF0080u);
    D3DXCOLOR a(0, 0, 0, 0), b(1, 1, 1, 1), l;
    D3DXColorLerp(&l, &a, &b, 0.25f);
    // Alpha is blended along with the colour channels.
    EXPECT_EQ(l, D3DXCOLOR(0.25f, 0.25f, 0.25f, 0.25f));
}
