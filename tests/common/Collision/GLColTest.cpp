// Collision primitives: set-up, switches, world positions and rectangle geometry.
#include <gtest/gtest.h>

#include <cstring>

#include "CollisionTestUtil.h"

using namespace ColTest;

namespace {

// Sets up single primitives and reads back their flags, stored fields and world positions, with no
// pair tests. Setters store a reference to a pooled matrix, and the world functions read that
// matrix when called, so several tests move it after set-up and ask again. The flags record which
// of the reference and offset were left out, beside the enabled and active bits. The fixture
// empties the matrix pool before each test, since the primitives point into it.
class GLColPrim : public ::testing::Test {
protected:
    void SetUp() override { Matrices::Reset(); }
};


}  // namespace

TEST_F(GLColPrim, SphereFollowsItsMatrixWithoutFurtherCalls)
{
    D3DXMATRIX* m = Matrices::At(D3DXVECTOR3(1, 2, 3));
    const MTXROOT_T root = Matrices::Root(m);
    _GLCOL_T s;
    GLCOL_SetSphere(&s, &root, nullptr, 0.5f);
    EXPECT_EQ(s.kind, GLCOL_TYPE_SPHERE);
    // 0x1 is enabled and 0x2 active, both set by the setter. 0x4 marks a sphere without an offset;
    // with one given, further down, the flags are 0x3.
    EXPECT_EQ(s.flags, 0x7u);
    EXPECT_EQ(s.sphere.offset, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(s.sphere.radius, 0.5f);

    D3DXVECTOR3 c;
    ASSERT_TRUE(GLCOL_GetSphereWorldPos(&c, &s));
    EXPECT_TRUE(Near(c, D3DXVECTOR3(1, 2, 3)));
    // Written straight into the matrix, with no setter called: the sphere has to read its place
    // anew at each query.
    m->_41 = 4;
    m->_42 = 5;
    m->_43 = 6;
    ASSERT_TRUE(GLCOL_GetSphereWorldPos(&c, &s));
    EXPECT_TRUE(Near(c, D3DXVECTOR3(4, 5, 6)));

    // An offset turns with the matrix: a quarter turn takes X onto Y.
    const MTXROOT_T turned = Matrices::Root(Matrices::QuarterTurnZ(D3DXVECTOR3(10, 0, 0)));
    const D3DXVECTOR3 offset(2, 0, 0);
    GLCOL_SetSphere(&s, &turned, &offset, 1.0f);
    EXPECT_EQ(s.flags, 0x3u);
    ASSERT_TRUE(GLCOL_GetSphereWorldPos(&c, &s));
    EXPECT_TRUE(Near(c, D3DXVECTOR3(10, 2, 0)));
}

// An end without a reference takes its offset as a world point (0x4 for the first end, 0x8 for the
// second); one without an offset sits at the matrix's translation (0x10, 0x20). With both, the
// offset goes through the matrix: the quarter turn takes (-4, 5, 6) to (-5, -4, 6), and adding (0,
// 20, 0) gives (-5, 16, 6).
TEST_F(GLColPrim, LineEndsByReferenceAndOffset)
{
    const D3DXVECTOR3 a(1, 2, 3), b(-4, 5, 6);
    const MTXROOT_T r1 = Matrices::Root(Matrices::At(D3DXVECTOR3(10, 0, 0)));
    const MTXROOT_T r2 = Matrices::Root(Matrices::QuarterTurnZ(D3DXVECTOR3(0, 20, 0)));
    const struct {
        const char* name;
        const MTXROOT_T* root1;
        const D3DXVECTOR3* offset1;
        const MTXROOT_T* root2;
        const D3DXVECTOR3* offset2;
        uint32_t flags;
        D3DXVECTOR3 end1, end2;
    } cases[] = {
        {"world points", nullptr, &a, nullptr, &b, 0x3 | 0x4 | 0x8, a, b},
        {"matrix translations", &r1, nullptr, &r2, nullptr, 0x3 | 0x10 | 0x20, D3DXVECTOR3(10, 0, 0),
         D3DXVECTOR3(0, 20, 0)},
        {"offsets through the matrices", &r1, &a, &r2, &b, 0x3, D3DXVECTOR3(11, 2, 3), D3DXVECTOR3(-5, 16, 6)},
        {"one end each way", &r1, &a, nullptr, &b, 0x3 | 0x8, D3DXVECTOR3(11, 2, 3), b},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _GLCOL_T line;
        // Filled with set bits so that flags which the setter merged into old contents, and did
        // not assign, would show.
        std::memset(&line, 0xCD, sizeof(line));
        GLCOL_SetLine(&line, c.root1, c.offset1, c.root2, c.offset2, 0.25f);
        EXPECT_EQ(line.flags, c.flags);
        EXPECT_EQ(line.line.radius, 0.25f);
        D3DXVECTOR3 e1, e2;
        ASSERT_TRUE(GLCOL_GetCapsuleWorldPos(&e1, &e2, &line));
        EXPECT_TRUE(Near(e1, c.end1));
        EXPECT_TRUE(Near(e2, c.end2));
        // Either end can be asked for alone by passing null for the other.
        ASSERT_TRUE(GLCOL_GetCapsuleWorldPos(nullptr, &e2, &line));
    }
}

// The normal is given with length 5 and must be stored with length 1. Without a reference the
// centre is a world point, marked by 0x8, and the plane term holds minus the centre's height along
// the normal: y = 2 gives (0, -2, 0).
TEST_F(GLColPrim, RectangleWithoutReferenceStoresItsCornersAndEdges)
{
    const D3DXVECTOR3 centre(1, 2, 3), normal(0, 5, 0);
    const D3DXVECTOR2 half(2, 1);
    _GLCOL_T r;
    GLCOL_SetRect(&r, nullptr, &centre, &half, &normal);
    EXPECT_EQ(r.flags, 0x3u | 0x8u);
    EXPECT_TRUE(Near(r.rect.normal, D3DXVECTOR3(0, 1, 0)));
    EXPECT_TRUE(Near(r.rect.planeTerm, D3DXVECTOR3(0, -2, 0)));

    // For an upward normal the frame's X axis is -X and its Z axis +Z.
    const D3DXVECTOR3 corners[4] = {D3DXVECTOR3(3, 2, 2), D3DXVECTOR3(-1, 2, 2), D3DXVECTOR3(-1, 2, 4),
                                    D3DXVECTOR3(3, 2, 4)};
    // Edge i runs from the corner before it to corner i, wrapping round: edge 0 is corner 0 less
    // corner 3, (3, 2, 2) - (3, 2, 4) = (0, 0, -2).
    const D3DXVECTOR3 edges[4] = {D3DXVECTOR3(0, 0, -2), D3DXVECTOR3(-4, 0, 0), D3DXVECTOR3(0, 0, 2),
                                  D3DXVECTOR3(4, 0, 0)};
    D3DXVECTOR3 gotCorners[4], gotEdges[4];
    ASSERT_TRUE(GLCOL_GetRectCornersEdges(gotCorners, gotEdges, &r));
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(Near(r.rect.corners[i], corners[i])) << i;
        EXPECT_TRUE(Near(gotCorners[i], corners[i])) << i;
        EXPECT_TRUE(Near(gotEdges[i], edges[i])) << i;
    }
    D3DXVECTOR3 p;
    ASSERT_TRUE(GLCOL_GetPrimWorldPos(&p, &r));
    EXPECT_EQ(p, centre);
}

TEST_F(GLColPrim, RectangleWithReferenceFollowsButKeepsPlaneTermUntilUpdated)
{
    D3DXMATRIX* m = Matrices::At(D3DXVECTOR3(0, 5, 0));
    const MTXROOT_T root = Matrices::Root(m);
    const D3DXVECTOR3 normal(0, 1, 0), offset(1, 0, 0);
    const D3DXVECTOR2 half(2, 1);
    _GLCOL_T r;
    GLCOL_SetRect(&r, &root, &offset, &half, &normal);
    EXPECT_EQ(r.flags, 0x3u);
    EXPECT_TRUE(Near(r.rect.planeTerm, D3DXVECTOR3(0, -5, 0)));

    // From here the corners and centre follow the matrix at once, while the stored plane term
    // stays at -5 until GLCOL_UpdateRect recomputes it. Code that reads the field directly must
    // update first.
    m->_42 = 10;
    D3DXVECTOR3 corners[4], p;
    ASSERT_TRUE(GLCOL_GetRectCorners(corners, &r));
    EXPECT_TRUE(Near(corners[0], D3DXVECTOR3(3, 10, -1)));
    EXPECT_TRUE(Near(corners[2], D3DXVECTOR3(-1, 10, 1)));
    ASSERT_TRUE(GLCOL_GetPrimWorldPos(&p, &r));
    EXPECT_TRUE(Near(p, D3DXVECTOR3(1, 10, 0)));
    EXPECT_TRUE(Near(r.rect.planeTerm, D3DXVECTOR3(0, -5, 0)));
    GLCOL_UpdateRect(&r);
    EXPECT_TRUE(Near(r.rect.planeTerm, D3DXVECTOR3(0, -10, 0)));

    // Without an offset the centre is the matrix translation.
    GLCOL_SetRect(&r, &root, nullptr, &half, &normal);
    EXPECT_EQ(r.flags, 0x3u | 0x4u);
    ASSERT_TRUE(GLCOL_GetPrimWorldPos(&p, &r));
    EXPECT_TRUE(Near(p, D3DXVECTOR3(0, 10, 0)));
}

// The corners are the two given points transformed, not a sorted minimum and maximum: the turn
// takes (-4, -2) to (2, -4), so the first corner is at x = 12 and the second at x = 8. The centre
// is halfway between them.
TEST_F(GLColPrim, BoxCornersInWorldSpace)
{
    const D3DXVECTOR3 a(-4, -2, -3), b(4, 2, 3);
    _GLCOL_T box = Box(Matrices::QuarterTurnZ(D3DXVECTOR3(10, 5, 0)), a, b, 0xFC0);
    EXPECT_EQ(box.flags, 0xFC3u);
    D3DXVECTOR3 centre, wa, wb;
    ASSERT_TRUE(GLCOL_GetBoxWorldCorners(&centre, &wa, &wb, &box));
    EXPECT_TRUE(Near(wa, D3DXVECTOR3(12, 1, -3)));
    EXPECT_TRUE(Near(wb, D3DXVECTOR3(8, 9, 3)));
    EXPECT_TRUE(Near(centre, D3DXVECTOR3(10, 5, 0)));

    box = Box(nullptr, a, b, GLCOL_BOX_SOLID);
    EXPECT_EQ(box.flags, 0x17u);
    ASSERT_TRUE(GLCOL_GetBoxWorldCorners(&centre, &wa, nullptr, &box));
    EXPECT_EQ(wa, a);
    EXPECT_TRUE(Near(centre, D3DXVECTOR3(0, 0, 0)));
}

// Disabling clears 0x1 and leaves 0x2 as it was, yet the primitive then reads as inactive, because
// active needs both bits. Activating or deactivating a disabled primitive changes nothing, and 0x4
// survives every switch.
TEST_F(GLColPrim, Switches)
{
    _GLCOL_T p = Sphere(D3DXVECTOR3(0, 0, 0), 1);
    EXPECT_EQ(GLCOL_IsPrimEnabled(&p), 1);
    EXPECT_TRUE(GLCOL_IsPrimActive(&p));
    GLCOL_DeactivatePrim(&p);
    EXPECT_EQ(p.flags, 0x5u);
    EXPECT_FALSE(GLCOL_IsPrimActive(&p));
    GLCOL_ActivatePrim(&p);
    EXPECT_EQ(p.flags, 0x7u);
    GLCOL_DisablePrim(&p);
    EXPECT_EQ(p.flags, 0x6u);
    EXPECT_EQ(GLCOL_IsPrimEnabled(&p), 0);
    EXPECT_FALSE(GLCOL_IsPrimActive(&p));
    // While disabled the active bit is left alone.
    GLCOL_DeactivatePrim(&p);
    EXPECT_EQ(p.flags, 0x6u);
    p.flags = 0x4;
    GLCOL_ActivatePrim(&p);
    EXPECT_EQ(p.flags, 0x4u);

    // Other kinds read as off and are never changed.
    for (int32_t kind : {0, 5, -1}) {
        // The flags have both bits set, so it is the kind alone that makes these read as off.
        p.kind = kind;
        p.flags = 0x3;
        EXPECT_EQ(GLCOL_IsPrimEnabled(&p), 0) << kind;
        EXPECT_FALSE(GLCOL_IsPrimActive(&p)) << kind;
        GLCOL_DisablePrim(&p);
        GLCOL_DeactivatePrim(&p);
        EXPECT_EQ(p.flags, 0x3u) << kind;
    }
}

TEST_F(GLColPrim, WorldFunctionsNeedAnEnabledPrimitiveOfTheirKindThatResolves)
{
    // Outputs start from a value no query here would produce, which shows that a failed call
    // leaves them untouched.
    const D3DXVECTOR3 marker(-7, -7, -7);
    D3DXVECTOR3 out = marker, out2 = marker;

    _GLCOL_T s = Sphere(D3DXVECTOR3(1, 1, 1), 1);
    GLCOL_DisablePrim(&s);
    EXPECT_FALSE(GLCOL_GetSphereWorldPos(&out, &s));
    EXPECT_EQ(out, marker);

    _GLCOL_T line = Line(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 0);
    EXPECT_FALSE(GLCOL_GetSphereWorldPos(&out, &line));
    EXPECT_FALSE(GLCOL_GetPrimWorldPos(&out, &line));
    EXPECT_FALSE(GLCOL_GetBoxWorldCorners(&out, nullptr, nullptr, &line));
    EXPECT_EQ(out, marker);

    // A sphere set up again without a reference forgets the old one and has no place.
    s = Sphere(D3DXVECTOR3(1, 1, 1), 1);
    // A sphere needs a reference, unlike a line end, a rectangle or a box, where null means world
    // coordinates.
    GLCOL_SetSphere(&s, nullptr, nullptr, 1.0f);
    EXPECT_FALSE(GLCOL_GetSphereWorldPos(&out, &s));
    EXPECT_EQ(out, marker);

    // An empty reference given as a reference leaves the primitive without a place.
    MTXROOT_T empty;
    MTXROOT_Clear(&empty);
    const D3DXVECTOR3 p0(0, 0, 0);
    // The first end is a plain world point and could be resolved, but the second cannot, so
    // neither output may be written.
    GLCOL_SetLine(&line, nullptr, &p0, &empty, nullptr, 0.1f);
    EXPECT_FALSE(GLCOL_GetCapsuleWorldPos(&out, &out2, &line));
    EXPECT_EQ(out, marker);
    EXPECT_EQ(out2, marker);
    GLCOL_SetLine(&line, &empty, &p0, nullptr, &p0, 0.1f);
    EXPECT_FALSE(GLCOL_GetCapsuleWorldPos(&out, nullptr, &line));
    EXPECT_EQ(out, marker);
}

// The wall is chosen by the mask passed in; the box's own wall flags are 0 here and play no part.
// With left and up both set, up wins. The point is the first corner with one coordinate taken from
// the second where the wall needs it: up is (6, 7, -3) and right (14, 3, -3). The normals point
// into the box.
TEST_F(GLColPrim, BoxFaceTakesTheFirstWallInOrder)
{
    const _GLCOL_T box = Box(Matrices::At(D3DXVECTOR3(10, 5, 0)), D3DXVECTOR3(-4, -2, -3), D3DXVECTOR3(4, 2, 3), 0);
    D3DXVECTOR3 p, n;
    EXPECT_FALSE(GLCOL_GetBoxFace(&p, &n, &box, 0));
    ASSERT_TRUE(GLCOL_GetBoxFace(&p, &n, &box, GLCOLRES_BOX_LEFT | GLCOLRES_BOX_UP));
    EXPECT_TRUE(Near(p, D3DXVECTOR3(6, 7, -3)));
    EXPECT_TRUE(Near(n, D3DXVECTOR3(0, -1, 0)));
    ASSERT_TRUE(GLCOL_GetBoxFace(&p, &n, &box, GLCOLRES_BOX_RIGHT));
    EXPECT_TRUE(Near(p, D3DXVECTOR3(14, 3, -3)));
    EXPECT_TRUE(Near(n, D3DXVECTOR3(-1, 0, 0)));
}

// The argument is a flag's number, not its mask. Numbers up to 31 without a name come back as two
// digits, as 8 gives 08, and those outside 0 to 31 give an empty string, not null.
TEST(GLColNames, ResultFlagNames)
{
    EXPECT_STREQ(GLCOL_GetResultName(0), "WAYERROR");
    EXPECT_STREQ(GLCOL_GetResultName(1), "SPHLINE_BACK");
    EXPECT_STREQ(GLCOL_GetResultName(4), "BOX_DOWN");
    EXPECT_STREQ(GLCOL_GetResultName(7), "BOX_FRONT");
    EXPECT_STREQ(GLCOL_GetResultName(8), "08");
    EXPECT_STREQ(GLCOL_GetResultName(9), "09");
    EXPECT_STREQ(GLCOL_GetResultName(31), "31");
    EXPECT_STREQ(GLCOL_GetResultName(32), "");
    EXPECT_STREQ(GLCOL_GetResultName(-1), "");
}
