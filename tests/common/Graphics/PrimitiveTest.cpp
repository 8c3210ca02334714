// Registered primitives: the pool, its warnings and the composite requests without a
// renderer; then screen and world shapes drawn through the renderer's lists on the device
// (offscreen video, real GL) and read back, a model kept on screen for a paused task group,
// and the debug drawings of collision primitives and skeletons.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Camera/QZLCamera.h"
#include "Collision/GLCol.h"
#include "Debug/QZLDebugFont.h"
#include "GameObject/QZLTask.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLMtxRoot.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/QZLTexture.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Utility/QZLMathFunction.h"
#include "common/Graphics/DeviceFixture.h"
#include "common/Graphics/Model/ModelTestUtil.h"

namespace {

const uint32_t kWhite = 0xFFFFFFFF;

bool Same(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}

// Fills the pool to its last record.
void FillPool()
{
    GLPRIM_Init();
    bool all = true;
    for (int i = 0; i < GLPRIM_POOL_MAX; ++i) {
        all = GLPRIM_2DLine(0, static_cast<float>(i), 0.0f, 1.0f, 1.0f, kWhite, kWhite) && all;
    }
    ASSERT_TRUE(all);
    ASSERT_EQ(GLPRIM_GetCount(), GLPRIM_POOL_MAX);
}

class PrimitivePoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        NUM_InitTables();
        ASSERT_EQ(QZL::Renderer::getInstance(), nullptr);  // records only, no draw entries
        GLPRIM_Init();
    }
};

TEST_F(PrimitivePoolTest, The65536thRequestOfAFrameIsRefusedUntilThePoolRewinds)
{
    FillPool();
    size_t mark = TestLog::Mark();
    EXPECT_FALSE(GLPRIM_2DLine(0, 1.0f, 2.0f, 3.0f, 4.0f, kWhite, kWhite));
    EXPECT_EQ(TestLog::Since(mark), "GLPRIM_2DLine: WARNING 登録数オーバー\n");
    EXPECT_EQ(GLPRIM_GetCount(), GLPRIM_POOL_MAX);
    EXPECT_EQ(GLPRIM_GetRecord(GLPRIM_POOL_MAX - 1)->line2d.x0, 65534.0f);  // the last one is a copy

    // The update pause keeps the count: requests stay refused.
    GLPRIM_Reset(1);
    EXPECT_FALSE(GLPRIM_2DRect(0, 0.0f, 0.0f, 1.0f, 1.0f, kWhite));
    // Rewinding leaves the records as they were.
    GLPRIM_Reset(0);
    EXPECT_EQ(GLPRIM_GetCount(), 0);
    EXPECT_EQ(GLPRIM_GetRecord(GLPRIM_POOL_MAX - 1)->line2d.x0, 65534.0f);
    EXPECT_TRUE(GLPRIM_2DRect(0, 0.0f, 0.0f, 1.0f, 1.0f, kWhite));
    EXPECT_EQ(GLPRIM_GetCount(), 1);

    // The motion-blur model request takes nothing.
    EXPECT_FALSE(GLPRIM_ModelBlur(0, 0, nullptr));
    EXPECT_EQ(GLPRIM_GetCount(), 1);
}

TEST_F(PrimitivePoolTest, AFullPoolWarnsByTheRequestsName)
{
    const D3DXVECTOR3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(1, 1, 0);
    D3DXMATRIX m;
    MTX_Identity(&m);
    const float source[4] = {0, 0, 1, 1};
    const struct {
        const char* warning;
        std::function<bool()> request;
    } cases[] = {
        {"GLPRIM_Model", [] { return GLPRIM_Model(0, 0, nullptr); }},
        {"GLPRIM_2DRectTex", [&] { return GLPRIM_2DRectTex(0, 0, 0, 1, 1, nullptr, source, kWhite); }},
        {"GLPRIM_2DRect", [] { return GLPRIM_2DRect(0, 0, 0, 1, 1, kWhite); }},
        {"GLPRIM_2DTri", [] { return GLPRIM_2DTri(0, 0, 0, 1, 0, 0, 1, kWhite); }},
        {"GLPRIM_2DLine", [] { return GLPRIM_2DLine(0, 0, 0, 1, 1, kWhite, kWhite); }},
        {"GLPRIM_Line", [&] { return GLPRIM_Line(0, 0, &a, &b, kWhite, kWhite); }},
        {"GLPRIM_Tri", [&] { return GLPRIM_Tri(0, 0, &a, &b, &c, kWhite); }},
        {"GLPRIM_Plane", [&] { return GLPRIM_Plane(0, 0, &a, &b, &c, &d, kWhite); }},
        {"GLPRIM_Box", [&] { return GLPRIM_Box(0, 0, &m, &a, &d, kWhite); }},
        {"GLPRIM_Circle", [&] { return GLPRIM_Circle(0, 0, &a, 1.0f, kWhite); }},
        {"GLPRIM_CircleWay", [&] { return GLPRIM_CircleWay(0, 0, &a, &c, 1.0f, 0.5f, kWhite); }},
        {"GLPRIM_Cross", [&] { return GLPRIM_Cross(0, 0, &a, 1.0f, kWhite); }},
        {"GLPRIM_Capsule", [&] { return GLPRIM_Capsule(0, 0, &a, &b, 1.0f, kWhite); }},
        // A capsule that degenerates warns as the request it turns into.
        {"GLPRIM_Circle", [&] { return GLPRIM_Capsule(0, 0, &a, &a, 1.0f, kWhite); }},
        {"GLPRIM_Line", [&] { return GLPRIM_Capsule(0, 0, &a, &b, 0.0f, kWhite); }},
    };
    FillPool();
    for (const auto& c : cases) {
        size_t mark = TestLog::Mark();
        EXPECT_FALSE(c.request()) << c.warning;
        EXPECT_EQ(TestLog::Since(mark), std::string(c.warning) + ": WARNING 登録数オーバー\n");
    }
    EXPECT_EQ(GLPRIM_GetCount(), GLPRIM_POOL_MAX);
}

TEST_F(PrimitivePoolTest, CompositeRequestsRegisterTheirParts)
{
    // A capsule with equal centres is a circle of its radius; with radius 0 a line.
    const D3DXVECTOR3 c0(5, 6, 7), c1(5, 6, 9);
    GLPRIM_Capsule(3, 1, &c0, &c0, 2.0f, 0xFF123456);
    ASSERT_EQ(GLPRIM_GetCount(), 1);
    const GLPRIM_CIRCLE_T& circle = GLPRIM_GetRecord(0)->circle;
    EXPECT_TRUE(Same(circle.centre, c0));
    EXPECT_EQ(circle.radius, 2.0f);
    EXPECT_EQ(circle.colour, 0xFF123456u);
    EXPECT_EQ(circle.depth, 1);
    GLPRIM_Capsule(3, 1, &c0, &c1, 0.0f, 0xFF123456);
    const GLPRIM_LINE_T& line = GLPRIM_GetRecord(1)->line;
    EXPECT_TRUE(Same(line.start, c0) && Same(line.end, c1));
    EXPECT_EQ(line.colour0, 0xFF123456u);
    EXPECT_EQ(line.colour1, 0xFF123456u);

    // A grid of 2 cells spacing 1: lines at -1, 0, 1 along Z, then along X, depth-tested.
    GLPRIM_Init();
    GLPRIM_Grid(0, 1.0f, 2, kWhite);
    ASSERT_EQ(GLPRIM_GetCount(), 6);
    for (int i = 0; i < 3; ++i) {
        const float at = static_cast<float>(i - 1);
        const GLPRIM_LINE_T& alongZ = GLPRIM_GetRecord(i)->line;
        const GLPRIM_LINE_T& alongX = GLPRIM_GetRecord(3 + i)->line;
        EXPECT_TRUE(Same(alongZ.start, D3DXVECTOR3(at, 0, -1)) && Same(alongZ.end, D3DXVECTOR3(at, 0, 1))) << i;
        EXPECT_TRUE(Same(alongX.start, D3DXVECTOR3(-1, 0, at)) && Same(alongX.end, D3DXVECTOR3(1, 0, at))) << i;
        EXPECT_EQ(alongZ.depth, 1);
    }

    // Axes: normalised rows from the translation, red, green, blue.
    GLPRIM_Init();
    D3DXMATRIX m;
    MTX_Identity(&m);
    m._11 = 2.0f;
    m._22 = 3.0f;
    m._33 = 4.0f;
    m._41 = 1.0f;
    m._42 = 2.0f;
    m._43 = 3.0f;
    GLPRIM_Axis(0, 0, &m, 5.0f);
    const D3DXVECTOR3 o(1, 2, 3);
    const D3DXVECTOR3 ends[3] = {D3DXVECTOR3(6, 2, 3), D3DXVECTOR3(1, 7, 3), D3DXVECTOR3(1, 2, 8)};
    const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (int i = 0; i < 3; ++i) {
        const GLPRIM_LINE_T& axis = GLPRIM_GetRecord(i)->line;
        EXPECT_TRUE(Same(axis.start, o) && Same(axis.end, ends[i])) << i;
        EXPECT_EQ(axis.colour0, colours[i]);
        EXPECT_EQ(axis.colour1, colours[i]);
    }
    // Thin triangles: along X widened along Y, along Y widened along X, along Z along Y.
    GLPRIM_AxisTri(0, 0, &m, 10.0f);
    ASSERT_EQ(GLPRIM_GetCount(), 6);
    const GLPRIM_TRI_T& tx = GLPRIM_GetRecord(3)->tri;
    const GLPRIM_TRI_T& tz = GLPRIM_GetRecord(5)->tri;
    EXPECT_TRUE(Same(tx.p[0], o) && Same(tx.p[1], D3DXVECTOR3(11, 2, 3)) && Same(tx.p[2], D3DXVECTOR3(1, 3, 3)));
    EXPECT_TRUE(Same(tz.p[1], D3DXVECTOR3(1, 2, 13)) && Same(tz.p[2], D3DXVECTOR3(1, 3, 3)));
    EXPECT_EQ(tz.colour, 0xFF0000FFu);

    // A closed quad outline is four lines.
    GLPRIM_Init();
    const D3DXVECTOR3 q[4] = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(0, 1, 0)};
    EXPECT_TRUE(GLPRIM_LineQuad(0, 0, &q[0], &q[1], &q[2], &q[3], kWhite));
    ASSERT_EQ(GLPRIM_GetCount(), 4);
    EXPECT_TRUE(Same(GLPRIM_GetRecord(3)->line.start, q[3]) && Same(GLPRIM_GetRecord(3)->line.end, q[0]));
}

// Collision primitives draw themselves as registered shapes at their world places.
TEST_F(PrimitivePoolTest, CollisionPrimitivesRegisterTheirShapes)
{
    static D3DXMATRIX frame;
    MTX_Identity(&frame);
    frame._41 = 10.0f;
    static MTXROOT_T root;
    MTXROOT_SetMatrix(&root, &frame);

    _GLCOL_T sphere = {};
    const D3DXVECTOR3 offset(0, 1, 0);
    GLCOL_SetSphere(&sphere, &root, &offset, 0.5f);
    GLCOL_DrawColor(&sphere, 0xFF00FF00);
    ASSERT_EQ(GLPRIM_GetCount(), 1);
    EXPECT_TRUE(Same(GLPRIM_GetRecord(0)->circle.centre, D3DXVECTOR3(10, 1, 0)));
    EXPECT_EQ(GLPRIM_GetRecord(0)->circle.radius, 0.5f);
    EXPECT_EQ(GLPRIM_GetRecord(0)->circle.colour, 0xFF00FF00u);
    EXPECT_EQ(GLPRIM_GetRecord(0)->circle.depth, 0);

    _GLCOL_T box = {};
    const D3DXVECTOR3 lo(-1, -1, -1), hi(1, 2, 3);
    GLCOL_SetBox(&box, &root, &lo, &hi, 0);
    GLCOL_DrawColor(&box, kWhite);
    ASSERT_EQ(GLPRIM_GetCount(), 2);
    const GLPRIM_BOX_T& drawn = GLPRIM_GetRecord(1)->box;
    EXPECT_EQ(drawn.matrix._41, 10.0f);
    EXPECT_TRUE(Same(drawn.min, lo) && Same(drawn.max, hi));

    _GLCOL_T rect = {};
    const D3DXVECTOR2 half(1.0f, 2.0f);
    const D3DXVECTOR3 up(0, 1, 0);
    GLCOL_SetRect(&rect, nullptr, &offset, &half, &up);
    GLCOL_DrawColor(&rect, kWhite);
    EXPECT_EQ(GLPRIM_GetCount(), 6);  // a closed outline of four lines
}

// ---- On the device ----

class PrimitiveDrawTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        device->EndScene();
        savedVSync = GLDX_GetTimerVSync();
        GLDX_SetTimerVSync(true);
        system->mFlags &= ~static_cast<uint32_t>(QZL::SYSFLAG_POST_FILTER);
        QZL::Renderer::Create();
        renderer = QZL::Renderer::getInstance();
        TSK_Init();
        GLPRIM_Init();
        camera = renderer->getCamera(0);
        camera->eye = D3DXVECTOR3(0, 0, 10);
        camera->target = D3DXVECTOR3(0, 0, 0);
        GLCAM_UpdateMatrix(camera);
    }
    void TearDown() override
    {
        renderer->purgeDrawLists(0);
        QZL::Renderer::Destroy();
        GLDX_SetTimerVSync(savedVSync);
        GLPRIM_Init();
        device->BeginScene();
        DeviceFixture::TearDown();
    }

    // One frame in the application's order, read back, then the end of frame.
    std::vector<uint32_t> Frame(uint8_t paused = 0)
    {
        renderer->update();
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        GLCAM_Apply(camera);
        renderer->draw();
        renderer->drawPostPass();
        device->EndScene();
        std::vector<uint32_t> pixels = Read();
        EXPECT_EQ(renderer->present(), D3D_OK);
        renderer->purgeDrawLists(paused);
        GLPRIM_Reset(paused);
        return pixels;
    }

    // Screen pixel of a world point through camera 0.
    POINT Pixel(float x, float y, float z)
    {
        const D3DXVECTOR3 p(x, y, z);
        D3DXVECTOR3 s;
        GLCAM_Project(&s, &p, camera);
        return POINT{static_cast<LONG>(s.x), static_cast<LONG>(s.y)};
    }

    // The colour (RGB) appears within two pixels of the point.
    bool Near(const std::vector<uint32_t>& pixels, POINT p, uint32_t rgb) const
    {
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                if (At(pixels, p.x + dx, p.y + dy) == (rgb & 0xFFFFFF)) {
                    return true;
                }
            }
        }
        return false;
    }

    QZL::Renderer* renderer = nullptr;
    _GLCAM_T* camera = nullptr;
    bool savedVSync = false;
};

TEST_F(PrimitiveDrawTest, ScreenShapesDrawInTheOverlayByPriority)
{
    IDirect3DTexture9* cyan = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cyan, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    cyan->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < 8; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < 8; ++x) row[x] = 0xFF00FFFF;
    }
    cyan->UnlockRect(0);
    _GL2DOBJ_T texture = {8.0f, 8.0f, D3DFMT_A8R8G8B8, cyan, -1};
    const float source[4] = {0, 0, 8, 8};

    // Higher priorities run first: the green rectangle (1) lies over the red one (5).
    EXPECT_TRUE(GLPRIM_2DRect(5, 20, 20, 40, 30, 0xFFFF0000));
    EXPECT_TRUE(GLPRIM_2DRect(1, 40, 20, 40, 30, 0xFF00FF00));
    EXPECT_TRUE(GLPRIM_2DTri(0, 100, 20, 140, 20, 100, 60, 0xFF0000FF));
    EXPECT_TRUE(GLPRIM_2DLine(0, 20, 100, 120, 100, kWhite, kWhite));
    EXPECT_TRUE(GLPRIM_2DRect(0, 200, 20, 20, 20, 0x80FFFFFF));  // half over black
    EXPECT_TRUE(GLPRIM_2DRectTex(0, 200, 60, 32, 32, &texture, source, kWhite));
    ASSERT_EQ(renderer->getDrawList(1)->getCount(), 6);
    EXPECT_EQ(renderer->getDrawList(0)->getCount(), 0);
    EXPECT_EQ(renderer->getDrawList(1)->getEntry(0).owner, -1);
    EXPECT_EQ(renderer->getDrawList(1)->getEntry(0).flags & 0xFF, 1u);

    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(At(pixels, 30, 35), 0xFF0000u);
    EXPECT_EQ(At(pixels, 50, 35), 0x00FF00u);
    EXPECT_EQ(At(pixels, 79, 49), 0x00FF00u);
    EXPECT_EQ(At(pixels, 81, 35), 0u);
    EXPECT_EQ(At(pixels, 105, 25), 0x0000FFu);
    EXPECT_EQ(At(pixels, 135, 55), 0u);  // the other half of the triangle's box
    EXPECT_TRUE(Near(pixels, POINT{70, 100}, kWhite));
    EXPECT_NEAR(static_cast<int>(At(pixels, 210, 30) & 0xFF), 0x80, 2);
    EXPECT_EQ(At(pixels, 216, 76), 0x00FFFFu);
    // The frame's end rewinds the pool and empties the lists.
    EXPECT_EQ(GLPRIM_GetCount(), 0);
    EXPECT_EQ(renderer->getDrawList(1)->getCount(), 0);
    cyan->Release();
}

TEST_F(PrimitiveDrawTest, WorldShapesFaceCameraZeroAndHonourTheDepthFlag)
{
    const D3DXVECTOR3 origin(0, 0, 0), crossAt(2, 2, 0);
    EXPECT_TRUE(GLPRIM_Circle(0, 0, &origin, 1.0f, 0xFFFF0000));
    EXPECT_TRUE(GLPRIM_Cross(0, 0, &crossAt, 0.5f, 0xFF00FF00));
    const D3DXVECTOR3 a(-2, -2, 0), b(0, -2, 0);
    EXPECT_TRUE(GLPRIM_Capsule(0, 0, &a, &b, 0.5f, 0xFF00FFFF));
    D3DXMATRIX place;
    MTX_Identity(&place);
    place._41 = 2.5f;
    place._42 = -2.0f;
    const D3DXVECTOR3 lo(-0.5f, -0.5f, -0.5f), hi(0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(GLPRIM_Box(0, 0, &place, &lo, &hi, 0xFFFFFF00));
    // A grey plane in front; behind it a depth-tested red line and an untested green one.
    const D3DXVECTOR3 p0(-4, 1.5f, 1), p1(-2, 1.5f, 1), p2(-4, 2.5f, 1), p3(-2, 2.5f, 1);
    EXPECT_TRUE(GLPRIM_Plane(10, 1, &p0, &p1, &p2, &p3, 0xFF404040));
    const D3DXVECTOR3 r0(-4.5f, 2, 0), r1(-1.5f, 2, 0), g0(-4.5f, 2.2f, 0), g1(-1.5f, 2.2f, 0);
    EXPECT_TRUE(GLPRIM_Line(0, 1, &r0, &r1, 0xFFFF0000, 0xFFFF0000));
    EXPECT_TRUE(GLPRIM_Line(0, 0, &g0, &g1, 0xFF00FF00, 0xFF00FF00));
    EXPECT_EQ(renderer->getDrawList(0)->getCount(), 7);

    std::vector<uint32_t> pixels = Frame();
    // The circle passes through its vertices at 0 and 90 degrees; its centre stays empty.
    EXPECT_TRUE(Near(pixels, Pixel(0, 1, 0), 0xFF0000));
    EXPECT_TRUE(Near(pixels, Pixel(1, 0, 0), 0xFF0000));
    EXPECT_EQ(At(pixels, Pixel(0, 0, 0).x, Pixel(0, 0, 0).y), 0u);
    EXPECT_TRUE(Near(pixels, Pixel(2.45f, 2, 0), 0x00FF00));
    EXPECT_TRUE(Near(pixels, Pixel(2, 2.45f, 0), 0x00FF00));
    EXPECT_FALSE(Near(pixels, Pixel(2.4f, 2.4f, 0), 0x00FF00));
    // The capsule: two sides half a radius off the axis and a half circle beyond each centre.
    EXPECT_TRUE(Near(pixels, Pixel(-1, -2.5f, 0), 0x00FFFF));
    EXPECT_TRUE(Near(pixels, Pixel(-1, -1.5f, 0), 0x00FFFF));
    EXPECT_TRUE(Near(pixels, Pixel(0.5f, -2, 0), 0x00FFFF));
    EXPECT_TRUE(Near(pixels, Pixel(-2.5f, -2, 0), 0x00FFFF));
    EXPECT_EQ(At(pixels, Pixel(-1, -2, 0).x, Pixel(-1, -2, 0).y), 0u);
    // The box: edges, not faces.
    EXPECT_TRUE(Near(pixels, Pixel(2.5f, -2.5f, 0.5f), 0xFFFF00));
    EXPECT_TRUE(Near(pixels, Pixel(3.0f, -2.0f, 0.5f), 0xFFFF00));
    EXPECT_EQ(At(pixels, Pixel(2.5f, -2, 0.5f).x, Pixel(2.5f, -2, 0.5f).y), 0u);
    // Behind the plane only the untested line shows; beside it both do.
    EXPECT_FALSE(Near(pixels, Pixel(-3, 2, 0), 0xFF0000));
    EXPECT_EQ(At(pixels, Pixel(-3, 2, 0).x, Pixel(-3, 2, 0).y), 0x404040u);
    EXPECT_TRUE(Near(pixels, Pixel(-3, 2.2f, 0), 0x00FF00));
    EXPECT_TRUE(Near(pixels, Pixel(-1.7f, 2, 0), 0xFF0000));
}

// A static model's quad, x -0.5..0.5, y 0..2, seen from both sides.
ModelWriter::QzlModel StaticQuad()
{
    ModelWriter::QzlModel model = ModelTest::TwoBoneModel();
    model.bones.resize(1);  // one bone entry: no skeleton
    std::vector<ModelWriter::QzlPolygon>& polygons = model.meshes[0].polygons;
    for (size_t i = 0, n = polygons.size(); i < n; ++i) {
        ModelWriter::QzlPolygon back = polygons[i];
        std::swap(back.positions[1], back.positions[2]);
        std::swap(back.texCoordIndices[1], back.texCoordIndices[2]);
        polygons.push_back(back);
    }
    return model;
}

// A model registered for a paused task group keeps being drawn from the model itself, even
// after its record has been handed out again.
TEST_F(PrimitiveDrawTest, AModelKeptForAPausedGroupOutlivesItsRecord)
{
    QZL::ModelData data;
    const std::string text = ModelWriter::WriteQzlModel(StaticQuad());
    ASSERT_TRUE(data.Create(text.data(), static_cast<uint32_t>(text.size())));
    QZL::Model model(&data, nullptr);
    D3DXMATRIX world;
    MTX_Identity(&world);
    model.SetWorldMatrix(&world);
    renderer->setClearColor(0xFF000080);
    const POINT body = Pixel(0, 1, 0);

    TSK_SetPause(5, true);
    EXPECT_TRUE(GLPRIM_Model(0, 5, &model));
    EXPECT_EQ(renderer->getDrawList(0)->getEntry(0).owner, 5);
    EXPECT_NE(At(Frame(), body.x, body.y), 0x000080u);
    // The next frame hands record 0 to a line; the kept entry still draws the model.
    EXPECT_EQ(renderer->getDrawList(0)->getCount(), 1);
    EXPECT_TRUE(GLPRIM_2DLine(0, 1, 2, 3, 4, kWhite, kWhite));
    EXPECT_NE(At(Frame(), body.x, body.y), 0x000080u);
    // Once the group runs again the entry goes at the frame's end.
    TSK_SetPause(5, false);
    Frame();
    EXPECT_EQ(At(Frame(), body.x, body.y), 0x000080u);
}

// The debug skeleton: a circle per bone, a line to the parent and the bone's axes.
TEST_F(PrimitiveDrawTest, TheDebugSkeletonRegistersEveryBone)
{
    QZL::ModelData data;
    const std::string text = ModelWriter::WriteQzlModel(ModelTest::TwoBoneModel());
    ASSERT_TRUE(data.Create(text.data(), static_cast<uint32_t>(text.size())));
    QZL::Model model(&data, nullptr);
    model.SetBoneDraw(true);
    model.SelectDebugBone("L_hand");
    D3DXMATRIX world;
    MTX_Identity(&world);
    world._41 = 3.0f;
    model.SetWorldMatrix(&world);

    // hip: circle; L_hand: circle, line, three axis lines.
    ASSERT_EQ(GLPRIM_GetCount(), 6);
    const GLPRIM_CIRCLE_T& hip = GLPRIM_GetRecord(0)->circle;
    const GLPRIM_CIRCLE_T& hand = GLPRIM_GetRecord(1)->circle;
    EXPECT_TRUE(Same(hip.centre, D3DXVECTOR3(3.001f, 0.001f, 0.001f)));
    EXPECT_EQ(hip.colour, kWhite);
    EXPECT_EQ(hip.radius, 0.01f);
    EXPECT_TRUE(Same(hand.centre, D3DXVECTOR3(3.001f, 1.001f, 0.001f)));
    EXPECT_EQ(hand.colour, 0xFFFF0000u);  // the selected bone
    const GLPRIM_LINE_T& bone = GLPRIM_GetRecord(2)->line;
    EXPECT_TRUE(Same(bone.start, hand.centre) && Same(bone.end, hip.centre));
    EXPECT_EQ(bone.colour0, 0xFFFFFFFFu);
    EXPECT_EQ(bone.colour1, 0xFFFF00FFu);
    const GLPRIM_LINE_T& axisX = GLPRIM_GetRecord(3)->line;
    EXPECT_TRUE(Same(axisX.start, D3DXVECTOR3(3, 1, 0)) && Same(axisX.end, D3DXVECTOR3(3.1f, 1, 0)));
    QZL::DebugFont::Clear(0);
}

}  // namespace
