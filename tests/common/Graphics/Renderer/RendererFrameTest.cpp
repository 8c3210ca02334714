// Whole frames through the renderer on the device (offscreen video, real GL), read back: the
// scene pass with a mesh drawn through the model effect, an overlay entry, debug text, the
// colour fade, the cross-fade, the glare, letterboxing in full screen, and device loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Camera/QZLCamera.h"
#include "Debug/QZLDebugFont.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/QZLRenderTarget.h"
#include "Graphics/QZLShader.h"
#include "Graphics/QZLTexture.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLShaderResource.h"
#include "TestFiles.h"
#include "common/Graphics/DeviceFixture.h"

namespace {

struct MeshVertex {  // 0x152: position, normal, colour, one texture coordinate
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(MeshVertex) == 36, "static model vertices");

struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

const D3DCOLOR kMeshColour = 0xFF20C040;

// A rectangle of pre-transformed pixels in one colour, drawn where the caller stands.
void ScreenRect(float x0, float y0, float x1, float y1, D3DCOLOR colour)
{
    ScreenVertex v[4] = {{x0, y0, 0, 1, colour}, {x1, y0, 0, 1, colour}, {x0, y1, 0, 1, colour}, {x1, y1, 0, 1, colour}};
    GLDX_SetRenderState(D3DRS_ZENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    GLDX_SetTexture(0, nullptr);
    GLDX_GetDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GLDX_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
}

class RendererFrameTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        device->EndScene();
        savedVSync = GLDX_GetTimerVSync();
        GLDX_SetTimerVSync(true);  // one game-time frame per update
        system->mFlags &= ~static_cast<uint32_t>(QZL::SYSFLAG_POST_FILTER);
        QZL::IO::Resource::ResourceManager::Create();
        QZL::Renderer::Create();
        renderer = QZL::Renderer::getInstance();
        QZL::DebugFont::Initialize();
        QZL::DebugFont::Clear(0);
        LoadShader("static_model.cfx");
        renderer->loadStaticModelShader();
        ASSERT_NE(renderer->getStaticModelShader(), nullptr);
        MeshVertex quad[6] = {
            {-1, -1, 0, 0, 0, 1, kMeshColour, 0, 1}, {1, -1, 0, 0, 0, 1, kMeshColour, 1, 1},
            {-1, 1, 0, 0, 0, 1, kMeshColour, 0, 0},  {-1, 1, 0, 0, 0, 1, kMeshColour, 0, 0},
            {1, -1, 0, 0, 0, 1, kMeshColour, 1, 1},  {1, 1, 0, 0, 0, 1, kMeshColour, 1, 0},
        };
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(quad), 0, 0x152, D3DPOOL_MANAGED, &mesh, nullptr), D3D_OK);
        void* bytes = nullptr;
        mesh->Lock(0, 0, &bytes, 0);
        memcpy(bytes, quad, sizeof(quad));
        mesh->Unlock();
    }
    void TearDown() override
    {
        if (mesh) {
            mesh->Release();
        }
        QZL::DebugFont::Clear(0);
        QZL::DebugFont::Finalize();
        QZL::Renderer::Destroy();
        QZL::IO::Resource::ResourceManager::Destroy();
        GLDX_SetTimerVSync(savedVSync);
        gHighlightParam = 3.0f;
        device->BeginScene();
        DeviceFixture::TearDown();
    }

    // The screen copy's texels, read back.
    std::vector<uint32_t> ScreenCopy()
    {
        IDirect3DSurface9* surface = nullptr;
        renderer->getScreenCopyTexture()->texture->GetSurfaceLevel(0, &surface);
        std::vector<uint32_t> texels = Read(surface);
        surface->Release();
        return texels;
    }

    void LoadShader(const char* name)
    {
        std::string path = std::string(QZL_SOURCE_DIR) + "/data/shader/" + name;
        std::vector<uint8_t> bytes = TestFiles::ReadBytes(path);
        ASSERT_FALSE(bytes.empty()) << path;
        auto* resource = new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::Resource::ShaderResource();
        ASSERT_TRUE(resource->Create(path.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())));
        ASSERT_TRUE(QZL::IO::Resource::ResourceManager::Register(resource));
    }

    // The mesh at the origin facing the camera, through StaticShader, lit head-on.
    static void DrawMesh(void* user)
    {
        auto* self = static_cast<RendererFrameTest*>(user);
        ID3DXEffect* effect = self->renderer->getStaticModelShader();
        _GLCAM_T* camera = self->renderer->getCamera(0);
        D3DXMATRIX world;
        D3DXMatrixIdentity(&world);
        D3DXMATRIX wvp = world * camera->view * camera->projection;
        effect->SetMatrix("MatrixW", &world);
        effect->SetMatrix("MatrixWVP", &wvp);
        const float light[3] = {0.0f, 0.0f, -1.0f};
        effect->SetFloatArray("LightDirection", light, 3);
        effect->SetTechnique("StaticShader");
        UINT passes = 0;
        effect->Begin(&passes, 0);
        for (UINT i = 0; i < passes; ++i) {
            effect->BeginPass(i);
            effect->SetTexture("MeshTexture", nullptr);
            effect->CommitChanges();
            GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            GLDX_GetDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            GLDX_SetFVF(0x152);
            GLDX_GetDevice()->SetStreamSource(0, self->mesh, 0, sizeof(MeshVertex));
            GLDX_GetDevice()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
            effect->EndPass();
        }
        effect->End();
    }

    // A yellow square in the overlay.
    static void DrawOverlayRect(void*) { ScreenRect(250, 180, 300, 220, 0xFFFFFF00); }

    static void FillScene(void* user)
    {
        D3DCOLOR colour = static_cast<D3DCOLOR>(reinterpret_cast<uintptr_t>(user));
        ScreenRect(0, 0, 320, 240, colour);
    }

    // One frame in the application's order.
    void Frame()
    {
        renderer->update();
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        GLCAM_Apply(renderer->getCamera(0));
        renderer->draw();
        renderer->drawPostPass();
        QZL::DebugFont::Draw();
        device->EndScene();
        EXPECT_EQ(renderer->present(), D3D_OK);
    }
    void EndFrame()
    {
        QZL::DebugFont::Clear(0);
        renderer->purgeDrawLists(0);
    }

    // The frame of the issue: mesh, overlay square, a text line and a 50% colour fade.
    std::vector<uint32_t> FullFrame()
    {
        renderer->fadeColor(1, 0xFFFFFFFF, 0xFF808080);
        for (int i = 0; i < 3; ++i) {
            renderer->update();
        }
        renderer->addDrawList(0, 0, -1, 0x01, DrawMesh, this);
        renderer->addDrawList(1, 0, -1, 0x01, DrawOverlayRect, nullptr);
        QZL::DebugFont::Print("WWWW");
        Frame();
        std::vector<uint32_t> pixels = Read();
        EndFrame();
        return pixels;
    }

    static int Channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

    QZL::Renderer* renderer = nullptr;
    IDirect3DVertexBuffer9* mesh = nullptr;
    bool savedVSync = false;
};

TEST_F(RendererFrameTest, AFrameDrawsTheSceneTheOverlayTextAndTheColourFade)
{
    EXPECT_EQ(renderer->getFadeColor(), 0xFFFFFFFFu);
    std::vector<uint32_t> pixels = FullFrame();
    EXPECT_EQ(renderer->getFadeColor(), 0xFF808080u);
    // The mesh in its vertex colour (lit head-on, no shadow), darkened by the fade's black at
    // alpha 127: 128 / 255 of it.
    uint32_t centre = At(pixels, 160, 120);
    EXPECT_NEAR(Channel(centre, 16), 0x20 * 128 / 255, 2);
    EXPECT_NEAR(Channel(centre, 8), 0xC0 * 128 / 255, 2);
    EXPECT_NEAR(Channel(centre, 0), 0x40 * 128 / 255, 2);
    // The overlay square, faded too; the background stays black.
    uint32_t square = At(pixels, 275, 200);
    EXPECT_NEAR(Channel(square, 16), 128, 2);
    EXPECT_NEAR(Channel(square, 8), 128, 2);
    EXPECT_EQ(Channel(square, 0), 0);
    EXPECT_EQ(At(pixels, 5, 230), 0u);
    // The text is drawn after the fade, at the fresh cursor (16, 16).
    int brightest = 0;
    for (int y = 16; y < 30; ++y) {
        for (int x = 16; x < 44; ++x) {
            brightest = std::max(brightest, Channel(At(pixels, x, y), 8));
        }
    }
    EXPECT_GE(brightest, 0xF0);
    EXPECT_EQ(At(pixels, 60, 22), 0u);  // past the four letters

    // The screen copy ("FBF") holds the scene before the overlay and the fade.
    _GL2DOBJ_T* copy = GLTEX_Find("FBF");
    ASSERT_EQ(copy, renderer->getScreenCopyTexture());
    IDirect3DSurface9* surface = nullptr;
    copy->texture->GetSurfaceLevel(0, &surface);
    std::vector<uint32_t> texels = Read(surface);
    surface->Release();
    EXPECT_EQ(At(texels, 160, 120), kMeshColour & 0xFFFFFF);
    EXPECT_EQ(At(texels, 275, 200), 0u);

    // A fade back to white removes the overlay.
    renderer->fadeColorTo(2, 0xFFFFFFFF);
    for (int i = 0; i < 4; ++i) {
        renderer->update();
    }
    EXPECT_FALSE(renderer->isColorFading());
    renderer->addDrawList(0, 0, -1, 0x01, DrawMesh, this);
    Frame();
    EXPECT_EQ(At(Read(), 160, 120), kMeshColour & 0xFFFFFF);
    EndFrame();
}

TEST_F(RendererFrameTest, ColourFadesDrawOnlyTheBrightness)
{
    struct Case {
        uint32_t colour;
        int alpha;  // of the black drawn over white
    };
    const Case cases[] = {{0xFF808080, 127}, {0xFFFF0000, 170}, {0xFF000000, 255}, {0xFFFFFFFF, 0}};
    for (const Case& c : cases) {
        renderer->fadeColor(1, c.colour, c.colour ^ 1);  // distinct ends, so the fade runs
        renderer->addDrawList(0, 0, -1, 0x01, FillScene, reinterpret_cast<void*>(uintptr_t{0xFFFFFFFF}));
        Frame();
        uint32_t p = At(Read(), 100, 100);
        EndFrame();
        for (int shift : {16, 8, 0}) {
            EXPECT_NEAR(Channel(p, shift), 255 - c.alpha, 1) << std::hex << c.colour;
        }
    }
}

TEST_F(RendererFrameTest, ACrossFadeShowsThePreviousFrameFadingOut)
{
    renderer->addDrawList(0, 0, -1, 0x01, FillScene, reinterpret_cast<void*>(uintptr_t{0xFFFF0000}));
    Frame();
    EndFrame();
    renderer->startCrossFade(30);
    EXPECT_TRUE(renderer->isCrossFading());

    // The next post pass only takes the snapshot (of the red frame's screen copy).
    renderer->addDrawList(0, 0, -1, 0x01, FillScene, reinterpret_cast<void*>(uintptr_t{0xFF00FF00}));
    Frame();
    EXPECT_EQ(At(Read(), 100, 100), 0x00FF00u);
    EndFrame();

    // From then on the red snapshot lies over the blue scene, fading.
    int lastRed = 256;
    for (int frame = 0; frame < 40; ++frame) {
        renderer->addDrawList(0, 0, -1, 0x01, FillScene, reinterpret_cast<void*>(uintptr_t{0xFF0000FF}));
        Frame();
        uint32_t p = At(Read(), 100, 100);
        EndFrame();
        int red = Channel(p, 16);
        if (frame == 0) {
            EXPECT_GT(red, 230);
            EXPECT_NEAR(red + Channel(p, 0), 255, 2);
        }
        EXPECT_LE(red, lastRed);
        lastRed = red;
    }
    EXPECT_EQ(lastRed, 0);
    EXPECT_FALSE(renderer->isCrossFading());
}

TEST_F(RendererFrameTest, TheWorkCopyTakesThePreviousScene)
{
    renderer->addDrawList(0, 0, -1, 0x01, FillScene, reinterpret_cast<void*>(uintptr_t{0xFFFF00FF}));
    Frame();
    EndFrame();
    renderer->requestWorkCopy();
    renderer->addDrawList(0, 0, -1, 0x01, FillScene, reinterpret_cast<void*>(uintptr_t{0xFF00FFFF}));
    Frame();
    EndFrame();
    _GL2DOBJ_T* work = GLTEX_Find("SBF");
    ASSERT_EQ(work, renderer->getWorkTexture());
    EXPECT_FLOAT_EQ(work->width, 512.0f);
    IDirect3DSurface9* surface = nullptr;
    work->texture->GetSurfaceLevel(0, &surface);
    std::vector<uint32_t> texels = Read(surface);
    surface->Release();
    EXPECT_EQ(At(texels, 256, 256), 0xFF00FFu);
}

TEST_F(RendererFrameTest, TheGlareBrightensAroundBrightAreas)
{
    renderer->releaseScreenResources();
    system->mFlags |= QZL::SYSFLAG_POST_FILTER;
    renderer->createScreenResources();
    ASSERT_NE(renderer->getPostFilter(), nullptr);
    ASSERT_NE(renderer->getHighlight(1), nullptr);
    EXPECT_EQ(renderer->getPostFilter()->getWidth(), 320u);
    gHighlightParam = 1.0f;
    auto square = [](void*) { ScreenRect(140, 100, 180, 140, 0xFFFFFFFF); };
    renderer->addDrawList(0, 0, -1, 0x01, square, nullptr);
    Frame();
    std::vector<uint32_t> pixels = Read();
    EndFrame();
    EXPECT_EQ(At(pixels, 160, 120), 0xFFFFFFu);
    EXPECT_GT(Channel(At(pixels, 184, 120), 8), 8);  // just outside the square
    EXPECT_EQ(At(pixels, 10, 10), 0u);                // far from it
}

// Channels 0..255 of an image as floats, read with clamped edges.
struct GlareImage {
    int w, h;
    std::vector<float> rgb;
    float At(int x, int y, int c) const
    {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return rgb[(static_cast<size_t>(y) * w + x) * 3 + c];
    }
    // Linear read at texel coordinates (texel centres at integers).
    float Linear(float x, float y, int c) const
    {
        int x0 = static_cast<int>(std::floor(x));
        int y0 = static_cast<int>(std::floor(y));
        float ax = x - x0;
        float ay = y - y0;
        return (At(x0, y0, c) * (1 - ax) + At(x0 + 1, y0, c) * ax) * (1 - ay) +
               (At(x0, y0 + 1, c) * (1 - ax) + At(x0 + 1, y0 + 1, c) * ax) * ay;
    }
};

TEST_F(RendererFrameTest, TheGlareIsTheBrightPartBlurredFourTimesAndAddedWhateverTheBuffersHeld)
{
    // The glare computed here from the scene: each 128 x 128 texel reads the scene linearly
    // where the D3D pixel centre convention puts it, raises it to HighlightParam and keeps the
    // part above the effect's knee (0.6, stretched so that 1 stays 1); four
    // 1 2 1 tents of linear reads with clamped edges; the result read linearly over the
    // screen and added.
    renderer->releaseScreenResources();
    system->mFlags |= QZL::SYSFLAG_POST_FILTER;
    system->mTextureFilter = kLinearRow;
    renderer->createScreenResources();
    ASSERT_NE(renderer->getHighlight(1), nullptr);
    gHighlightParam = 2.0f;
    // What the buffers held before is never seen.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(device->ColorFill(renderer->getHighlight(i)->getSurface(), nullptr, 0x80FF00FF), D3D_OK);
    }
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetRenderState(D3DRS_ALPHAREF, 1);
    struct Rect {
        int x0, y0, x1, y1;
        D3DCOLOR colour;
    };
    static const Rect kRects[] = {
        {140, 100, 180, 140, 0xFFFFFFFF}, {40, 40, 100, 80, 0xFF808080}, {220, 150, 300, 200, 0xFFFFC040}};
    auto scene = [](void*) {
        for (const Rect& r : kRects) {
            ScreenRect(static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
                       static_cast<float>(r.y1), r.colour);
        }
    };
    renderer->addDrawList(0, 0, -1, 0x01, scene, nullptr);
    Frame();
    std::vector<uint32_t> glare = Read(renderer->getHighlight(0)->getSurface());
    std::vector<uint32_t> pixels = Read();
    EndFrame();

    const int W = 320;
    const int H = 240;
    const int N = 128;
    GlareImage picture{W, H, std::vector<float>(W * H * 3, 0.0f)};
    for (const Rect& r : kRects) {
        for (int y = r.y0; y < r.y1; ++y) {
            for (int x = r.x0; x < r.x1; ++x) {
                for (int c = 0; c < 3; ++c) {
                    picture.rgb[(y * W + x) * 3 + c] = static_cast<float>((r.colour >> (16 - 8 * c)) & 0xFF);
                }
            }
        }
    }
    GlareImage expected{N, N, std::vector<float>(N * N * 3)};
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            for (int c = 0; c < 3; ++c) {
                float v = picture.Linear(x * W / float(N) - 0.5f, y * H / float(N) - 0.5f, c) / 255.0f;
                const float bright = std::max(std::pow(v, gHighlightParam) - 0.6f, 0.0f) * 2.5f;
                expected.rgb[(y * N + x) * 3 + c] = std::round(bright * 255.0f);
            }
        }
    }
    for (int pass = 0; pass < 4; ++pass) {
        GlareImage next = expected;
        for (int y = 0; y < N; ++y) {
            for (int x = 0; x < N; ++x) {
                for (int c = 0; c < 3; ++c) {
                    // The texture rectangle is 1/256 wider than the buffer: the reads drift
                    // from texel centres by 1/256 of a texel per texel.
                    float sum = 0.0f;
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            sum += (2 - std::abs(dx)) * (2 - std::abs(dy)) *
                                   expected.Linear(x * 1.00390625f + dx, y * 1.00390625f + dy, c);
                        }
                    }
                    next.rgb[(y * N + x) * 3 + c] = std::round(sum / 16.0f);
                }
            }
        }
        expected = next;
    }
    int worstGlare = 0;
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            for (int c = 0; c < 3; ++c) {
                int got = Channel(glare[y * N + x], 16 - 8 * c);
                worstGlare = std::max(worstGlare, std::abs(got - static_cast<int>(expected.At(x, y, c))));
            }
            EXPECT_EQ(glare[y * N + x] >> 24, 0xFFu);
        }
    }
    EXPECT_LE(worstGlare, 3);
    EXPECT_GT(expected.At(160 * N / W, 120 * N / H, 0), 100.0f);

    // On the screen (its outermost pixels read across the wrapped edge of the glare).
    int worstScreen = 0;
    for (int y = 2; y < H - 2; ++y) {
        for (int x = 2; x < W - 2; ++x) {
            for (int c = 0; c < 3; ++c) {
                float add = std::round(expected.Linear(x * N / float(W) - 0.5f, y * N / float(H) - 0.5f, c));
                int want = static_cast<int>(std::min(255.0f, picture.At(x, y, c) + add));
                worstScreen = std::max(worstScreen, std::abs(Channel(At(pixels, x, y), 16 - 8 * c) - want));
            }
        }
    }
    EXPECT_LE(worstScreen, 4);
}

TEST_F(RendererFrameTest, DeviceLossAndResetKeepEveryScreenResourceWorking)
{
    renderer->releaseScreenResources();
    system->mFlags |= QZL::SYSFLAG_POST_FILTER;
    renderer->createScreenResources();
    std::vector<uint32_t> before = FullFrame();
    EXPECT_GT(Channel(At(before, 160, 120), 8), 0);

    // The application's reset road.
    device->InjectDeviceLoss(0);
    renderer->addDrawList(0, 0, -1, 0x01, DrawMesh, this);
    renderer->update();
    device->BeginScene();
    renderer->draw();
    renderer->drawPostPass();
    device->EndScene();
    EXPECT_EQ(renderer->present(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    renderer->purgeDrawLists(0);
    renderer->releaseScreenResources();
    QZL::DebugFont::OnLostDevice();
    QZL::IO::Resource::ResourceManager::OnLostDevice();
    UINT passes = 9;
    EXPECT_EQ(renderer->getStaticModelShader()->Begin(&passes, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->Reset(GLDX_GetPresentParam()), D3D_OK);
    QZL::DebugFont::OnResetDevice();
    QZL::IO::Resource::ResourceManager::OnResetDevice();
    renderer->createScreenResources();
    GLDX_SetDefaultRenderState();
    GLCAM_SetAspectRatio(renderer->getCamera(0));
    QZL::DebugFont::Clear(0);

    std::vector<uint32_t> after = FullFrame();
    ASSERT_EQ(before.size(), after.size());
    size_t differing = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        differing += (before[i] & 0xFFFFFF) != (after[i] & 0xFFFFFF) ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
}

TEST_F(RendererFrameTest, FullScreenOnAWiderBackBufferLetterboxesTheScaledPicture)
{
    // 320 x 240 on a 400 x 400 mode: scale 1.25, draw size 400 x 300, 50 rows of bar above
    // and below.
    size_t mark = TestLog::Mark();
    FullScreenScope fullScreen(400, 400);
    ASSERT_TRUE(fullScreen.ok);
    EXPECT_FLOAT_EQ(renderer->getScale(), 1.25f);
    const float* rect = renderer->getDrawRect();
    EXPECT_FLOAT_EQ(rect[0], 0.0f);
    EXPECT_FLOAT_EQ(rect[1], 50.0f);
    EXPECT_FLOAT_EQ(rect[2], 400.0f);
    EXPECT_FLOAT_EQ(rect[3], 350.0f);
    EXPECT_EQ(renderer->getDrawViewport().Y, 50u);
    EXPECT_FALSE(renderer->isSameArea());
    EXPECT_FALSE(renderer->isNoScaling());
    std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("描画領域補正 320x240 1.25"), std::string::npos);
    EXPECT_NE(log.find("クリア領域と描画領域が一致しないのでスケーリング"), std::string::npos);
    EXPECT_NE(log.find("Width 400/320, Height 300/240"), std::string::npos);

    // The draw area in the clear colour, a red band along its bottom, the bars black, the
    // fade over the draw area only; the text placed by the scale below the draw area's top.
    renderer->setClearColor(0xFF00FF00);
    auto band = [](void*) {
        QZL::Renderer* r = QZL::Renderer::getInstance();
        GLDX_GetDevice()->SetViewport(&r->getDrawViewport());
        ScreenRect(0, 330, 400, 350, 0xFFFF0000);
    };
    renderer->addDrawList(0, 0, -1, 0x01, band, nullptr);
    renderer->fadeColor(1, 0xFF808080, 0xFF808081);
    QZL::DebugFont::Print("WWWW");
    Frame();
    std::vector<uint32_t> pixels = Read();
    EndFrame();
    EXPECT_EQ(At(pixels, 200, 25), 0u);
    EXPECT_EQ(At(pixels, 200, 375), 0u);
    EXPECT_NEAR(Channel(At(pixels, 200, 200), 8), 128, 2);
    EXPECT_EQ(Channel(At(pixels, 200, 200), 16), 0);
    EXPECT_NEAR(Channel(At(pixels, 200, 340), 16), 128, 2);
    int textTop = -1;
    for (int y = 50; y < 120 && textTop < 0; ++y) {
        for (int x = 20; x < 60; ++x) {
            if (Channel(At(pixels, x, y), 16) > 0xC0 && Channel(At(pixels, x, y), 0) > 0xC0) {
                textTop = y;
                break;
            }
        }
    }
    EXPECT_GE(textTop, 70);  // 16 x 1.25 + 50
    EXPECT_LT(textTop, 74);

    // The screen copy holds the whole drawn rectangle brought to 320 x 240: the band is at
    // its bottom.
    const std::vector<uint32_t> texels = ScreenCopy();
    EXPECT_EQ(At(texels, 160, 236), 0xFF0000u);
    EXPECT_EQ(At(texels, 160, 100), 0x00FF00u);
    EXPECT_EQ(At(texels, 160, 250), 0u);
}

TEST_F(RendererFrameTest, FullScreenOnAWiderShapeScalesThePictureToTheHeightBetweenSideBars)
{
    // 320 x 240 on a 480 x 270 mode: by the width (1.5) it would be 360 rows on 270, so by the
    // height: scale 1.125, draw size 360 x 270, 60 columns of bar left and right.
    size_t mark = TestLog::Mark();
    FullScreenScope fullScreen(480, 270);
    ASSERT_TRUE(fullScreen.ok);
    EXPECT_FLOAT_EQ(renderer->getScale(), 1.125f);
    const float* rect = renderer->getDrawRect();
    EXPECT_FLOAT_EQ(rect[0], 60.0f);
    EXPECT_FLOAT_EQ(rect[1], 0.0f);
    EXPECT_FLOAT_EQ(rect[2], 420.0f);
    EXPECT_FLOAT_EQ(rect[3], 270.0f);
    EXPECT_EQ(renderer->getDrawViewport().X, 60u);
    EXPECT_EQ(renderer->getDrawViewport().Width, 360u);
    std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("描画領域補正 320x240 1.12"), std::string::npos) << log;
    EXPECT_NE(log.find("Width 360/320, Height 270/240"), std::string::npos) << log;

    // The draw area in the clear colour with a red band along its right edge, the bars black;
    // the text placed by the scale right of the draw area's left edge; the screen copy holds
    // the drawn picture brought to 320 x 240.
    renderer->setClearColor(0xFF00FF00);
    auto band = [](void*) {
        QZL::Renderer* r = QZL::Renderer::getInstance();
        GLDX_GetDevice()->SetViewport(&r->getDrawViewport());
        ScreenRect(400, 0, 420, 270, 0xFFFF0000);
    };
    renderer->addDrawList(0, 0, -1, 0x01, band, nullptr);
    QZL::DebugFont::Print("WWWW");
    Frame();
    std::vector<uint32_t> pixels = Read();
    EndFrame();
    EXPECT_EQ(At(pixels, 30, 135), 0u);
    EXPECT_EQ(At(pixels, 450, 135), 0u);
    EXPECT_EQ(At(pixels, 240, 135), 0x00FF00u);
    EXPECT_EQ(At(pixels, 410, 135), 0xFF0000u);
    int textLeft = -1;
    for (int x = 0; x < 120 && textLeft < 0; ++x) {
        for (int y = 10; y < 40; ++y) {
            if (Channel(At(pixels, x, y), 16) > 0xC0 && Channel(At(pixels, x, y), 0) > 0xC0) {
                textLeft = x;
                break;
            }
        }
    }
    EXPECT_GE(textLeft, 60 + 16);  // 16 x 1.125 right of the draw area's left edge
    EXPECT_LT(textLeft, 60 + 24);
    const std::vector<uint32_t> texels = ScreenCopy();
    EXPECT_EQ(At(texels, 310, 120), 0xFF0000u);
    EXPECT_EQ(At(texels, 160, 120), 0x00FF00u);
}

TEST_F(RendererFrameTest, FullScreenBetweenSideBarsAtScaleOneCopiesAndGlaresThePictureWhereItIsDrawn)
{
    // A dark picture with a white square near its left edge and strips at both edges, glaring.
    renderer->releaseScreenResources();
    system->mFlags |= QZL::SYSFLAG_POST_FILTER;
    renderer->createScreenResources();
    gHighlightParam = 1.0f;
    auto scene = [](void*) {
        const float left = QZL::Renderer::DrawLeft();
        ScreenRect(left, 0, left + 320, 240, 0xFF203040);
        ScreenRect(left + 60, 100, left + 100, 140, 0xFFFFFFFF);
        ScreenRect(left, 0, left + 10, 240, 0xFF800000);
        ScreenRect(left + 310, 0, left + 320, 240, 0xFF000080);
    };
    auto frame = [&] {
        renderer->addDrawList(0, 0, -1, 0x01, scene, nullptr);
        Frame();
        std::vector<uint32_t> pixels = Read();
        EndFrame();
        return pixels;
    };
    const std::vector<uint32_t> window = frame();
    EXPECT_GT(Channel(At(window, 56, 120), 16), 0x28);  // the glare just outside the square

    // 320 x 240 on a 400 x 240 mode: by the width (1.25) it would be 300 rows on 240, so by the
    // height: scale 1, drawn unscaled between 40 columns of bar left and right.
    FullScreenScope fullScreen(400, 240);
    ASSERT_TRUE(fullScreen.ok);
    EXPECT_FLOAT_EQ(renderer->getScale(), 1.0f);
    EXPECT_FLOAT_EQ(renderer->getDrawRect()[0], 40.0f);
    EXPECT_FLOAT_EQ(renderer->getDrawRect()[2], 360.0f);
    EXPECT_TRUE(renderer->isNoScaling());
    EXPECT_FALSE(renderer->isSameArea());
    const std::vector<uint32_t> pixels = frame();

    // On the screen: the window's picture, glare and all, 40 columns in.
    int worst = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            for (int shift : {16, 8, 0}) {
                worst = std::max(
                    worst, std::abs(Channel(pixels[y * 400 + x + 40], shift) - Channel(window[y * 320 + x], shift)));
            }
        }
    }
    EXPECT_LE(worst, 2);

    // The screen copy holds the drawn picture, strips at its edges.
    const std::vector<uint32_t> texels = ScreenCopy();
    EXPECT_EQ(At(texels, 5, 120), 0x800000u);
    EXPECT_EQ(At(texels, 315, 120), 0x000080u);
    EXPECT_EQ(At(texels, 30, 30), 0x203040u);
}

TEST_F(RendererFrameTest, TheFrustumOfTheCameraTellsPointsOutside)
{
    _GLCAM_T* camera = renderer->getCamera(0);  // eye (0, 2, 5) looking at the origin
    renderer->updateFrustum(&camera->projection, &camera->view);
    const struct {
        D3DXVECTOR3 point;
        bool outside;
    } cases[] = {
        {D3DXVECTOR3(0, 0, 0), false},     // the target
        {D3DXVECTOR3(0, 2, 10), true},     // behind the eye
        {D3DXVECTOR3(40, 0, 0), true},     // far to the side
        {D3DXVECTOR3(0, 0, -500), true},   // beyond the far plane
        {D3DXVECTOR3(0.5f, 0.5f, 1), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(renderer->isOutsideFrustum(&c.point), c.outside) << c.point.x << "," << c.point.y << "," << c.point.z;
    }
}

TEST_F(RendererFrameTest, TheSceneDepthCoversABackBufferWiderThanTheScreenCopy)
{
    // 320 x 240 on an 1100 x 900 mode: the screen copy is 1024 square, the back buffer wider.
    FullScreenScope fullScreen(1100, 900);
    ASSERT_TRUE(fullScreen.ok);
    EXPECT_EQ(renderer->getScreenCopySize(), 1024);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(renderer->getDepthSurface()->GetDesc(&desc), D3D_OK);
    EXPECT_GE(desc.Width, 1100u);
    EXPECT_GE(desc.Height, 1024u);

    // Depth-tested drawing reaches the right edge of the back buffer.
    auto right = [](void*) {
        QZL::Renderer* r = QZL::Renderer::getInstance();
        GLDX_GetDevice()->SetViewport(&r->getClearViewport());
        ScreenVertex v[4] = {{1040, 400, 0.5f, 1, 0xFFFFFFFF}, {1090, 400, 0.5f, 1, 0xFFFFFFFF},
                             {1040, 450, 0.5f, 1, 0xFFFFFFFF}, {1090, 450, 0.5f, 1, 0xFFFFFFFF}};
        GLDX_SetRenderState(D3DRS_ZENABLE, 1);
        GLDX_SetRenderState(D3DRS_LIGHTING, 0);
        GLDX_SetTexture(0, nullptr);
        GLDX_GetDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        GLDX_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
    };
    renderer->addDrawList(0, 0, -1, 0x01, right, nullptr);
    Frame();
    EXPECT_EQ(At(Read(), 1070, 420), 0xFFFFFFu);
    EndFrame();
}

}  // namespace
