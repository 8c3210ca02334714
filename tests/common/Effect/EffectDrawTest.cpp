// Effects drawn by the renderer on the device (offscreen video, real GL), read back: programs
// started from an effect file, the screen blur's tint, the screen-copy effects redrawing the
// picture in place, the ripple shader, particles, and every kind's builders.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Camera/QZLCamera.h"
#include "Effect/Particle/EParticle.h"
#include "Effect/Program/EPRGBlur.h"
#include "Effect/Program/EPRGCircle.h"
#include "Effect/Program/EPRGElect.h"
#include "Effect/Program/EPRGMirage.h"
#include "Effect/Program/EPRGRipple.h"
#include "Effect/Program/EPRGShine.h"
#include "Effect/Program/EPRGSpiral.h"
#include "Effect/Program/EPRGZan.h"
#include "Graphics/QZLShader.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLShaderResource.h"
#include "TestFiles.h"
#include "Utility/QZLMathFunction.h"
#include "common/Effect/EffectTestSupport.h"
#include "common/Graphics/DeviceFixture.h"

namespace {

using namespace EffectTest;

// Matches the vertex format set in ScreenRect: four floats for position and rhw, then a 32-bit
// colour, 20 bytes with no gap. Changing the order or size of a field means changing the format
// too.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// Fills a rectangle given in pixels. With XYZRHW vertices and rhw 1 the camera plays no part.
// Depth, blending and texture are switched off so the colour lands exactly as given, whatever
// state the renderer left, and without culling the winding does not matter.
void ScreenRect(float x0, float y0, float x1, float y1, D3DCOLOR colour)
{
    // Strip order, top left, top right, bottom left, bottom right, so the two triangles share the
    // diagonal.
    ScreenVertex v[4] = {{x0, y0, 0, 1, colour}, {x1, y0, 0, 1, colour}, {x0, y1, 0, 1, colour}, {x1, y1, 0, 1, colour}};
    GLDX_SetRenderState(D3DRS_ZENABLE, 0);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    GLDX_SetTexture(0, nullptr);
    GLDX_GetDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GLDX_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
}

// The scene under the effects, an unscaled picture where the renderer draws it: red left of
// its column 160, blue from it on.
void SplitScene(void*)
{
    // 0 in a window and 40 on the 400-wide full-screen mode, so the edge between red and blue
    // falls on column 160 or 200.
    const float left = QZL::Renderer::DrawLeft();
    ScreenRect(left, 0, left + 160, 240, 0xFFFF0000);
    ScreenRect(left + 160, 0, left + 320, 240, 0xFF0000FF);
}
void WhiteScene(void*)
{
    // Drawn at fixed coordinates, so it fits the window case, where the picture starts at column
    // 0.
    ScreenRect(0, 0, 320, 240, 0xFFFFFFFF);
}

// Shift 16 picks red, 8 green and 0 blue.
int Channel(uint32_t pixel, int shift)
{
    return static_cast<int>((pixel >> shift) & 0xFF);
}

// Sets up a device, renderer, task ring and effect system for tests that request an effect, run
// frames and look at pixels. The camera stands at z 10 looking at the origin, so an effect placed
// at the origin shows around pixel 160, 120 of the 320 x 240 picture.
class EffectDrawTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        // Frame opens and closes a scene of its own, so the one left open by the base fixture is
        // closed here; TearDown opens it again before handing back.
        device->EndScene();
        // The tests count one effect step per frame, so the timer mode and game speed are fixed
        // here. The mode outlives the test and is put back in TearDown.
        savedVSync = GLDX_GetTimerVSync();
        GLDX_SetTimerVSync(true);
        QZL::GameTime::GetInstance()->SetSpeed(0, 1.0f);
        system->mFlags &= ~static_cast<uint32_t>(QZL::SYSFLAG_POST_FILTER);
        QZL::IO::Resource::ResourceManager::Create();
        GLSHADER_Init();
        QZL::Renderer::Create();
        renderer = QZL::Renderer::getInstance();
        // Black, so that Lit counts just the pixels something was drawn on.
        renderer->setClearColor(0xFF000000);
        _GLCAM_T* camera = renderer->getCamera(0);
        camera->eye = D3DXVECTOR3(0.0f, 0.0f, 10.0f);
        camera->target = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        GLCAM_UpdateMatrix(camera);
        TSK_Init();
        EFT_Initialize(24);
        TheRecorder() = Recorder();
    }
    // The reverse of SetUp: effects end first, then the renderer they draw through, then the
    // resources.
    void TearDown() override
    {
        EFT_Finalize();
        QZL::Renderer::Destroy();
        QZL::IO::Resource::ResourceManager::Destroy();
        GLDX_SetTimerVSync(savedVSync);
        device->BeginScene();
        DeviceFixture::TearDown();
    }
    // A failed ASSERT in here leaves this helper but not the test that called it, so the caller
    // has to check that the effect can really be found.
    void LoadShader(const char* name)
    {
        std::string path = std::string(QZL_SOURCE_DIR) + "/data/shader/" + name;
        std::vector<uint8_t> bytes = TestFiles::ReadBytes(path);
        ASSERT_FALSE(bytes.empty()) << path;
        auto* resource = new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::Resource::ShaderResource();
        ASSERT_TRUE(resource->Create(path.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())));
        ASSERT_TRUE(QZL::IO::Resource::ResourceManager::Register(resource));
    }
    // One frame in the application's order: the ring, then the renderer; the scene entry
    // (priority 1000) runs before every effect.
    std::vector<uint32_t> Frame(QZL::DrawList::CALLBACK scene = nullptr)
    {
        // Effects put their entries in the draw lists during this step, so it must come before
        // update and draw.
        TSK_ExecAll(true);
        if (scene) {
            renderer->addDrawList(0, 1000, -1, 0xFF, scene, nullptr);
        }
        renderer->update();
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        GLCAM_Apply(renderer->getCamera(0));
        renderer->draw();
        renderer->drawPostPass();
        device->EndScene();
        EXPECT_EQ(renderer->present(), D3D_OK);
        std::vector<uint32_t> pixels = Read();
        // Entries last one frame: the next TSK_ExecAll adds them afresh, and leftovers would be
        // drawn twice.
        renderer->purgeDrawLists(0);
        return pixels;
    }
    // Counts the pixels that are not black, ignoring the top byte.
    int Lit(const std::vector<uint32_t>& pixels) const
    {
        int n = 0;
        for (uint32_t p : pixels) {
            n += (p & 0xFFFFFF) != 0 ? 1 : 0;
        }
        return n;
    }

    QZL::Renderer* renderer = nullptr;
    bool savedVSync = false;
};

_EPRGSHINEPARAM_T ShineBlock(int delay, uint32_t colour)
{
    _EPRGSHINEPARAM_T b;
    // Everything not named below stays zero, position included, so the shine sits at the origin.
    memset(&b, 0, sizeof(b));
    b.head = Head(delay, 0, -1, 0);
    // Start and end are equal, here and in the scales, so the size does not change while the
    // frames are counted.
    b.radiusStart = b.radiusEnd = 2.0f;
    b.scaleH.from = b.scaleH.to = 1.0f;
    b.scaleV.from = b.scaleV.to = 1.0f;
    b.innerColour = b.outerColour = colour;
    b.magH = b.magV = 1.0f;
    return b;
}

// Goes the whole way from file bytes to pixels: WriteEft builds an effect file with one entry,
// EEMIT_ReqList starts it, and the frames show when it appears.
TEST_F(EffectDrawTest, AFilesShineAppearsAfterItsDelayFacingTheCamera)
{
    EftEntry entry;
    entry.id = EFT_ID_SHINE;
    entry.block = Bytes(ShineBlock(3, 0xFF00FF00));
    std::vector<uint8_t> file = WriteEft({entry});
    EEMIT_ReqList(file.data(), static_cast<uint32_t>(file.size()), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, 0);
    for (int frame = 1; frame <= 2; ++frame) {
        EXPECT_EQ(Lit(Frame()), 0) << frame;  // the third step ends a delay of 3
    }
    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(At(pixels, 160, 120), 0x00FF00u);
    EXPECT_EQ(At(pixels, 160, 40), 0u);  // radius 2 at distance 10 stays inside the middle
    EXPECT_EQ(At(pixels, 5, 5), 0u);
}

TEST_F(EffectDrawTest, AFlatBlurTintsTheWholeDrawArea)
{
    _EPRGBLURPARAM_T block;
    memset(&block, 0, sizeof(block));
    block.head = Head(0, 2, -1, 0);
    // Black over a white scene, so the strength of the tint can be read straight from the
    // channels: at half strength 255 falls to about 128.
    block.colour = 0xFF000000;
    ASSERT_NE(EPRGBLUR_Req(&block), nullptr);
    std::vector<uint32_t> pixels = Frame(WhiteScene);  // half way into its fade-in
    // Two opposite corners and the centre, to show that the tint reaches the edges of the picture.
    for (auto [x, y] : {std::pair<int, int>{0, 0}, {160, 120}, {319, 239}}) {
        EXPECT_NEAR(Channel(At(pixels, x, y), 16), 128, 2) << x << "," << y;
        EXPECT_NEAR(Channel(At(pixels, x, y), 0), 128, 2) << x << "," << y;
    }
}

// Full screen on a 480 x 270 mode the 320 x 240 picture is 360 x 270 between 60-column bars:
// the blur covers that picture, not the resolution's size at the corner.
TEST_F(EffectDrawTest, AFlatBlurInFullScreenTintsTheScaledDrawAreaAndNotTheBars)
{
    // The scale is 270 / 240 = 1.125, so the picture is 320 x 1.125 = 360 columns wide and (480 -
    // 360) / 2 = 60 remain on either side.
    FullScreenScope fullScreen(480, 270);
    ASSERT_TRUE(fullScreen.ok);
    _EPRGBLURPARAM_T block;
    memset(&block, 0, sizeof(block));
    block.head = Head(0, 2, -1, 0);
    block.colour = 0xFFFFFFFF;
    ASSERT_NE(EPRGBLUR_Req(&block), nullptr);
    std::vector<uint32_t> pixels = Frame();  // half way into its fade-in, over black
    // The first and last points lie one pixel inside the picture, which covers columns 60 to 419
    // and rows 0 to 269.
    for (auto [x, y] : {std::pair<int, int>{61, 1}, {240, 135}, {418, 268}}) {
        EXPECT_NEAR(Channel(At(pixels, x, y), 8), 128, 2) << x << "," << y;
    }
    // The middle of each bar, which has to stay black.
    EXPECT_EQ(At(pixels, 30, 135), 0u);
    EXPECT_EQ(At(pixels, 450, 135), 0u);
    // Done while the full-screen scope is still in force, as the scope ends after this line.
    EPRG_ClearAll();
}

// In a window, and in full screen on a 400 x 240 mode, where the 320 x 240 picture is drawn
// unscaled between 40-column bars: the copy is taken from where the picture is drawn and the
// effects draw it back there.
TEST_F(EffectDrawTest, ScreenCopyEffectsWithoutDistortionRedrawThePictureInPlace)
{
    _EPRGBLURPARAM_T blur;
    memset(&blur, 0, sizeof(blur));
    blur.head = Head(0, 0, -1, 0);
    // texId 1 selects the copy of the screen instead of a texture, for the mirage below as well.
    blur.head.texId = 1;
    blur.colour = 0xFFFFFFFF;
    // A scale of 1 on all four sides leaves the copy at its own size; any other value would move
    // the edge that is checked.
    blur.scaleLeft = blur.scaleTop = blur.scaleRight = blur.scaleBottom = 1.0f;
    _EPRGMIRAGEPARAM_T mirage;
    memset(&mirage, 0, sizeof(mirage));
    mirage.head = Head(0, 0, -1, 0);
    mirage.head.texId = 1;
    mirage.colour = 0xFFFFFFFF;
    // Speed and period alone do not bend the picture; the other distortion values stay zero from
    // the memset.
    mirage.speed[0] = 9.0f;
    mirage.period[0] = 30.0f;
    for (bool fullScreen : {false, true}) {
        // The optional lets the same loop body run with and without full screen; the scope is
        // released at the end of its pass.
        std::optional<FullScreenScope> scope;
        if (fullScreen) {
            scope.emplace(400, 240);
            ASSERT_TRUE(scope->ok);
            ASSERT_TRUE(renderer->isNoScaling());
        }
        // (400 - 320) / 2 = 40 columns of bar on the left.
        const int left = fullScreen ? 40 : 0;
        ASSERT_EQ(QZL::Renderer::DrawLeft(), static_cast<float>(left));
        for (int kind = 0; kind < 2; ++kind) {
            SCOPED_TRACE(testing::Message() << (fullScreen ? "full screen " : "window ") << kind);
            // Must come before the request: it leaves a picture of the scene for the effect's
            // first copy to show.
            Frame(SplitScene);  // the copy the effect starts from
            if (kind == 0) {
                ASSERT_NE(EPRGBLUR_Req(&blur), nullptr);
            } else {
                ASSERT_NE(EPRGMIRAGE_Req(&mirage), nullptr);
            }
            for (int frame = 0; frame < 4; ++frame) {
                Frame(SplitScene);
            }
            // Copies of copies: the blur's half-texel alignment keeps even the edge in place;
            // the mirage's grid samples texel corners as its coordinates say, which softens the
            // edge by half a texel a frame but moves nothing else.
            std::vector<uint32_t> pixels = Frame(SplitScene);
            // The mirage runs for five frames at half a texel each, about 2.5 texels of softening,
            // so 8 keeps its samples clear of it. The blur gets no allowance and must hold the
            // edge to the pixel.
            const int margin = kind == 0 ? 0 : 8;
            // The last red and the first blue column: 159 and 160 in the window, 199 and 200 in
            // full screen, when margin is 0.
            EXPECT_EQ(At(pixels, left + 159 - margin, 120), 0xFF0000u);
            EXPECT_EQ(At(pixels, left + 160 + margin, 120), 0x0000FFu);
            EXPECT_EQ(At(pixels, left + 1 + margin, 1 + margin), 0xFF0000u);
            EXPECT_EQ(At(pixels, left + 318 - margin, 238 - margin), 0x0000FFu);
            // Otherwise the blur would still be drawing over the scene when the mirage is tested.
            EPRG_ClearAll();
        }
    }
}

TEST_F(EffectDrawTest, TheRippleNeedsItsShaderAndBendsThePicture)
{
    _EPRGRIPPLEPARAM_T block;
    memset(&block, 0, sizeof(block));
    block.head = Head(0, 0, -1, 0);
    block.head.texId = 1;
    block.radiusStart = block.radiusEnd = 3.0f;
    block.innerColour = block.outerColour = 0xFFFFFFFF;
    block.offset = D3DXVECTOR3(1.0f, 0.0f, 0.0f);  // right of the scene's edge: the wave pulls red over it
    block.amplitude.from = block.amplitude.to = 0.03f;
    block.frequency.from = block.frequency.to = 60.0f;
    block.flags = EPRGRIPPLE_FLAG_SCREENPASS;
    size_t mark = TestLog::Mark();
    // Asked for before the shader is registered, the ripple is refused with null and a log line.
    EXPECT_EQ(EPRGRIPPLE_Req(&block, nullptr, nullptr, nullptr), nullptr);
    EXPECT_NE(TestLog::Since(mark).find("EPRGRIPPLE_Req: シェーダー取得失敗"), std::string::npos);

    LoadShader("eft_ripple.cfx");
    // Also catches a failure inside LoadShader, whose own asserts do not stop this test.
    ASSERT_NE(GLSHADER_GetEffect("eft_ripple.cfx"), nullptr);
    _EPRGRIPPLE_T* ripple = EPRGRIPPLE_Req(&block, nullptr, nullptr, nullptr);
    ASSERT_NE(ripple, nullptr);
    // Runs the effect step alone, without drawing, so that the entries can be counted in their
    // lists.
    TSK_ExecAll(true);
    EXPECT_EQ(renderer->getDrawList(1)->getCount(), 1);  // the screen pass: after the post pass
    EXPECT_EQ(renderer->getDrawList(0)->getCount(), 0);
    // Frame runs the effect step again; without this the entry counted above would be drawn as
    // well.
    renderer->purgeDrawLists(0);
    // This frame gives the ripple a picture to bend, and the next one is the frame examined.
    Frame(SplitScene);
    std::vector<uint32_t> pixels = Frame(SplitScene);
    int moved = 0;
    // Looks at the 60 columns around the edge and counts those whose colour differs from the plain
    // scene. A red pixel right of column 160 is such a change, as is a blended one.
    for (int x = 130; x < 190; ++x) {
        const uint32_t scene = x < 160 ? 0xFF0000u : 0x0000FFu;
        moved += At(pixels, x, 120) != scene ? 1 : 0;
    }
    EXPECT_GT(moved, 3);
    EXPECT_EQ(At(pixels, 5, 120), 0xFF0000u);  // outside the disc nothing moves

    // Starts at 1 because the ripple above still holds a place. Once the pool is full, the next
    // request returns null and logs the warning and nothing else.
    for (int i = 1; i < EPRGRIPPLE_POOL_NUM; ++i) {
        EXPECT_NE(EPRGRIPPLE_Req(&block, nullptr, nullptr, nullptr), nullptr);
    }
    mark = TestLog::Mark();
    EXPECT_EQ(EPRGRIPPLE_Req(&block, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(TestLog::Since(mark), "EPRGRIPPLE_Req: WARNING 空きが無い\n");
}

// Describes an emitter whose particles keep one size and stay yellow through the first half of
// their life. Keep provides the storage, because the pointer returned must outlive this function.
_EPARPARAM_T* ParticleBlock(int texId)
{
    _EPARPARAM_T zero;
    memset(&zero, 0, sizeof(zero));
    _EPARPARAM_T* b = Keep(zero);
    b->drawCount = 1;
    b->drawFlags = 0xFF;
    b->maxParticles = 4;
    b->emitCount = 1;
    b->texId = texId;
    // A life of 100 frames, so the particle is near its start colour in the single frame each
    // check draws.
    b->lifeMin = b->lifeMax = 100;
    b->widthStartMin = b->widthStartMax = b->widthMidMin = b->widthMidMax = b->widthEndMin = b->widthEndMax = 1.0f;
    b->parFlags = EPAR_FLAG_SQUARE;
    b->colourStartA = b->colourStartB = b->colourMidA = b->colourMidB = 0xFFFFFF00;
    return b;
}

TEST_F(EffectDrawTest, ParticlesDrawTheirQuadsAndAMissingTextureDrawsNothing)
{
    EPAREMIT_Req(ParticleBlock(0), nullptr, nullptr, nullptr, nullptr, nullptr);
    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(At(pixels, 160, 120), 0xFFFF00u);
    EXPECT_EQ(At(pixels, 160, 20), 0u);
    // Removes the yellow particles, so that the checks on the next emitter see only what that one
    // draws.
    EPAR_FreeAll();

    // No texture is registered under this number. The emitter is still accepted; the failure shows
    // up at drawing, as a log line and an empty picture.
    EPAREMIT_Req(ParticleBlock(0x7654321), nullptr, nullptr, nullptr, nullptr, nullptr);
    const size_t mark = TestLog::Mark();
    pixels = Frame();
    EXPECT_EQ(Lit(pixels), 0);
    EXPECT_NE(TestLog::Since(mark).find("_EPAR_DrawTex: テクスチャ取得失敗"), std::string::npos);
    EPAR_FreeAll();

    EPAREMIT_Req(ParticleBlock(1), nullptr, nullptr, nullptr, nullptr, nullptr);  // texId 1: never drawn
    EXPECT_EQ(Lit(Frame()), 0);
}

// The trail blocks are given this matrix's address, and the test moves it between frames so that
// they have a path to draw. It is a global so that it outlives the effects that refer to it.
D3DXMATRIX gSweep;

// The screen-copy forms draw the (black) copy: they are run for their builders only.
TEST_F(EffectDrawTest, EveryKindDrawsItsFlatAndScreenCopyForms)
{
    MTX_Identity(&gSweep);
    // A fixed seed makes the random choices in the effects the same on every run.
    NUM_RandSeed(1);
    for (int texId : {0, 1}) {
        struct Kind {
            const char* name;
            // The lambdas capture texId by reference, which holds because they are called inside
            // the same pass of the loop.
            std::function<bool()> request;
        };
        std::vector<Kind> kinds = {
            {"CIRCLE",
             [&] {
                 _EPRGCIRCLEPARAM_T b;
                 memset(&b, 0, sizeof(b));
                 b.head = Head(0, 0, -1, 0);
                 b.head.texId = texId;
                 b.flags = EPRGCIRCLE_FLAG_BBD;
                 b.innerRadius.from = b.innerRadius.to = 1.0f;
                 b.outerRadius.from = b.outerRadius.to = 3.0f;
                 b.scaleH.from = b.scaleH.to = b.scaleV.from = b.scaleV.to = 1.0f;
                 b.innerColour = b.centreColour = b.outerColour = 0xFFFFFFFF;
                 b.ratio = 0.5f;
                 b.magnification = 1.0f;
                 b.points = 16;
                 return EPRGCIRCLE_Req(&b, nullptr, nullptr, nullptr) != nullptr;
             }},
            {"ZANBBD",
             [&] {
                 _EPRGZANBBDPARAM_T b;
                 memset(&b, 0, sizeof(b));
                 b.head = Head(0, 0, -1, 0);
                 b.head.texId = texId;
                 b.segments = 8;
                 b.subdiv = 2;
                 // The trail follows this matrix, so its shape comes from the movement made in the
                 // frame loop.
                 MTXROOT_SetMatrix(&b.root, &gSweep);
                 b.headWidth = b.tailWidth = 0.5f;
                 b.innerColour = b.outerColour = 0xFFFFFFFF;
                 b.zbFlags = EPRGZANBBD_FLAG_HEAD;
                 return EPRGZANBBD_Req(&b) != nullptr;
             }},
            {"ZANPLU",
             [&] {
                 _EPRGZANPLUPARAM_T b;
                 memset(&b, 0, sizeof(b));
                 b.head = Head(0, 0, -1, 0);
                 b.head.texId = texId;
                 b.segments = 8;
                 b.subdiv = 2;
                 MTXROOT_SetMatrix(&b.roots[0], &gSweep);
                 MTXROOT_SetMatrix(&b.roots[1], &gSweep);
                 // Both edges follow the same matrix; this offset of 1 in y is what keeps them
                 // apart and gives the strip its width.
                 b.offsets[1] = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
                 b.colours[0] = b.colours[1] = 0xFFFFFFFF;
                 b.pinch = 1.0f;
                 return EPRGZANPLU_Req(&b) != nullptr;
             }},
            {"SPIRAL",
             [&] {
                 _EPRGSPIRALPARAM_T b;
                 memset(&b, 0, sizeof(b));
                 b.head = Head(0, 0, -1, 0);
                 b.head.texId = texId;
                 b.trail = 16;
                 b.subdiv = 2;
                 b.radius.from = b.radius.to = 2.0f;
                 b.orbitSpeed = 15.0f;
                 b.tipWidth.from = b.tipWidth.to = 0.4f;
                 b.endWidth.from = b.endWidth.to = 0.2f;
                 b.tipIn = b.tipOut = b.endIn = b.endOut = 0xFFFFFFFF;
                 return EPRGSPIRAL_Req(&b, nullptr, nullptr) != nullptr;
             }},
            {"ELECT",
             [&] {
                 _EPRGELECTPARAM_T b;
                 memset(&b, 0, sizeof(b));
                 b.head = Head(0, 0, 0, 0);
                 b.head.texId = texId;
                 b.total = -1;
                 b.perEmission = 4;
                 // An interval of 1, with lives of 20 frames, means that bolts are still alive
                 // when the sixth frame is read.
                 b.intervalMin = b.intervalMax = 1;
                 b.lifeMin = b.lifeMax = 20;
                 b.length = 3.0f;
                 b.bendInterval = 0.5f;
                 b.bendAngle = 30.0f;
                 b.emitAngle = 90.0f;
                 b.tipWidthMin = b.tipWidthMax = b.endWidthMin = b.endWidthMax = 0.3f;
                 b.tipColour = b.endColour = 0xFFFFFFFF;
                 return EPRGELECT_Req(&b, nullptr, nullptr, nullptr) != nullptr;
             }},
        };
        for (Kind& kind : kinds) {
            ASSERT_TRUE(kind.request()) << kind.name;
            std::vector<uint32_t> pixels;
            for (int frame = 0; frame < 6; ++frame) {
                // Moves the matrix along x from -2.0 to 2.0 in steps of 0.8 over the six frames.
                // The kinds that do not use it are unaffected.
                gSweep._41 = -2.0f + 0.8f * static_cast<float>(frame);
                pixels = Frame();
            }
            if (texId == 0) {
                // A low bar on purpose: the shapes differ from kind to kind, and the check is that
                // something visible was built.
                EXPECT_GT(Lit(pixels), 50) << kind.name;
            }
            // Clears the stage for the next kind, whose lit pixels would otherwise include those
            // of this one.
            EPRG_ClearAll();
        }
    }
}

}  // namespace
