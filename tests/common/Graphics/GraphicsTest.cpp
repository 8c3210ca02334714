#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "Core/QZLSystem.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "TestLog.h"
#include "win/WinUser.h"

namespace {

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
        }
        system = QZL::System::getInstance();
        savedFlags = system->mFlags;
        savedAntialias = system->mAntialias;
        savedResolution = system->mResolution;
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "GraphicsTest";
        RegisterClassExA(&windowClass);
        window = CreateWindowExA(0, "GraphicsTest", "gldx", 0, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        D3D9_SetDesktopSize(0, 0);
        GLDX_Release();
        DestroyWindow(window);
        system->mFlags = savedFlags;
        system->mAntialias = savedAntialias;
        system->setResolution(savedResolution);
    }
    IDirect3DDevice9* Init()
    {
        EXPECT_TRUE(GLDX_Init(window));
        return GLDX_GetDevice();
    }
    DWORD State(D3DRENDERSTATETYPE state)
    {
        DWORD value = 0;
        GLDX_GetDevice()->GetRenderState(state, &value);
        return value;
    }

    QZL::System* system = nullptr;
    uint32_t savedFlags = 0;
    int savedAntialias = 0;
    int savedResolution = 0;
    HWND window = nullptr;
};

TEST_F(GraphicsTest, CacheSendsOnlyChangesOfTheOnOffStates)
{
    IDirect3DDevice9* device = Init();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(GLDX_GetStateBits(), 0x01u | 0x02u | 0x08u | 0x20u);
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
        uint32_t calls;  // device calls the request makes
    } steps[] = {
        {D3DRS_ZENABLE, 1, 0},          // already on
        {D3DRS_ZENABLE, 0, 1},
        {D3DRS_ZENABLE, 1, 1},
        {D3DRS_ZENABLE, 2, 0},          // any non-zero value is on
        {D3DRS_ALPHABLENDENABLE, 1, 1},
        {D3DRS_ALPHABLENDENABLE, 1, 0},
        {D3DRS_SPECULARENABLE, 0, 0},
        {D3DRS_FOGENABLE, 1, 0},        // fog never reaches the device
        {D3DRS_MULTISAMPLEANTIALIAS, 1, 0},  // dropped while multisampling is off
        {D3DRS_CULLMODE, D3DCULL_NONE, 1},   // not cached: always sent
        {D3DRS_CULLMODE, D3DCULL_NONE, 1},
    };
    for (const auto& step : steps) {
        uint32_t before = device->GetRenderStateCallCount();
        GLDX_SetRenderState(step.state, step.value);
        EXPECT_EQ(device->GetRenderStateCallCount() - before, step.calls) << step.state << "=" << step.value;
    }
    EXPECT_EQ(State(D3DRS_FOGENABLE), 0u);
    EXPECT_EQ(State(D3DRS_ZENABLE), 1u);
}

TEST_F(GraphicsTest, BlendPresets)
{
    IDirect3DDevice9* device = Init();
    const DWORD expected[6][2] = {
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},     {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
        {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO},    {D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCCOLOR},
    };
    for (int preset : {1, 2, 3, 4, 5, 0}) {
        GLDX_SetBlendMode(preset);
        EXPECT_EQ(State(D3DRS_SRCBLEND), expected[preset][0]) << preset;
        EXPECT_EQ(State(D3DRS_DESTBLEND), expected[preset][1]) << preset;
    }
    uint32_t before = device->GetRenderStateCallCount();
    GLDX_SetBlendMode(0);  // the same preset sends nothing
    GLDX_SetBlendMode(9);  // an unknown preset is remembered and sends nothing
    EXPECT_EQ(device->GetRenderStateCallCount(), before);
    EXPECT_EQ(GLDX_GetBlendMode(), 9);
    GLDX_SetBlendMode(0);
    EXPECT_EQ(device->GetRenderStateCallCount(), before + 2);
    EXPECT_STREQ(GLDX_GetBlendModeName(5), "LOGIC");
    EXPECT_STREQ(GLDX_GetBlendModeName(6), "");
    EXPECT_STREQ(GLDX_GetTextureOpName(26), "Lerp");
    EXPECT_STREQ(GLDX_GetTextureOpName(0), "----");
}

TEST_F(GraphicsTest, DefaultStatesAndPresentParameters)
{
    size_t mark = TestLog::Mark();
    IDirect3DDevice9* device = Init();
    D3DPRESENT_PARAMETERS* pp = GLDX_GetPresentParam();
    EXPECT_EQ(pp->BackBufferWidth, static_cast<UINT>(system->getWidth()));
    EXPECT_EQ(pp->AutoDepthStencilFormat, D3DFMT_D16);
    // The offscreen desktop reports no 59/60 Hz rate: no vertical sync in a window.
    system->setFlags(QZL::SYSFLAG_VSYNC);
    GLDX_SetupVSync();
    EXPECT_EQ(pp->PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE));
    std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("□ MSAA OFF\n"), std::string::npos);
    EXPECT_NE(log.find("□ 設定解像度: ["), std::string::npos);
    EXPECT_EQ(State(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_GREATEREQUAL));
    EXPECT_EQ(State(D3DRS_ALPHATESTENABLE), 1u);
    EXPECT_EQ(State(D3DRS_MULTISAMPLEANTIALIAS), 0u);
    DWORD op = 0;
    device->GetTextureStageState(0, D3DTSS_ALPHAOP, &op);
    EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_MODULATE));
    DWORD filter = 0;
    device->GetSamplerState(1, D3DSAMP_MINFILTER, &filter);
    EXPECT_EQ(filter, static_cast<DWORD>(system->getTextureFilter()));
    DWORD fvf = 0;
    device->GetFVF(&fvf);
    EXPECT_EQ(fvf, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE));
    D3DMATERIAL9 material;
    device->GetMaterial(&material);
    EXPECT_FLOAT_EQ(material.Diffuse.r, 0.8f);
}

TEST_F(GraphicsTest, AntialiasProbeTakesTheLargestSupportedCount)
{
    Init();  // the device shows the context's sample counts (4 on llvmpipe)
    size_t mark = TestLog::Mark();
    ASSERT_EQ(GLDX_CheckAntialias(6), D3D_OK);
    D3DPRESENT_PARAMETERS* pp = GLDX_GetPresentParam();
    EXPECT_EQ(pp->MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
    EXPECT_EQ(pp->MultiSampleQuality, 0u);
    EXPECT_NE(TestLog::Since(mark).find("□ MSAA USABLE [Type:D3DMULTISAMPLE_4_SAMPLES Quality:0]\n"),
              std::string::npos);
    // With multisampling chosen, the defaults switch it on and cache its bit.
    ASSERT_EQ(GLDX_GetDevice()->Reset(pp), D3D_OK);
    GLDX_SetDefaultRenderState();
    EXPECT_EQ(State(D3DRS_MULTISAMPLEANTIALIAS), 1u);
    EXPECT_TRUE(GLDX_GetStateBits() & 0x40);
    EXPECT_EQ(GLDX_CheckAntialias(0), 0);
    EXPECT_EQ(pp->MultiSampleType, D3DMULTISAMPLE_NONE);
}

// The full-screen search over the modes the adapter offers on SDL's 1024 x 768 offscreen
// desktop (the standard modes up to that size, at 60 Hz): the smallest that holds the resolution
// row, within the aspect row when one is set; a row larger than the desktop falls back to 640 x 480.
TEST_F(GraphicsTest, FullScreenSearchTakesTheSmallestOfferedModeThatHoldsTheResolution)
{
    struct Case {
        int resolution;
        int aspect;
        UINT width;
        UINT height;
        bool aspectRetried;
        bool fallback;
    };
    const Case cases[] = {
        {1, 0, 640, 480, false, false},     // 640 x 480
        {2, 1, 800, 600, false, false},     // 800 x 600 at 4:3
        {7, 0, 1024, 768, false, false},    // 848 x 480: the next wider mode
        {2, 5, 800, 600, true, false},      // no 16:10 mode: searched again without the aspect
        {8, 0, 640, 480, false, true},      // 1280 x 720 does not fit the desktop
        {9, 4, 640, 480, true, true},       // 1920 x 1080 neither
    };
    Init();
    const int savedAspect = system->mAspect;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        system->setResolution(c.resolution);
        system->mAspect = c.aspect;
        size_t mark = TestLog::Mark();
        GLDX_GetPresentParam()->Windowed = 0;
        GLDX_SetupResolution();
        EXPECT_EQ(GLDX_GetPresentParam()->BackBufferWidth, c.width);
        EXPECT_EQ(GLDX_GetPresentParam()->BackBufferHeight, c.height);
        EXPECT_EQ(system->mResolution, c.fallback ? 1 : c.resolution);
        std::string log = TestLog::Since(mark);
        EXPECT_NE(log.find("使用可能解像度検索 : ["), std::string::npos);
        EXPECT_EQ(log.find("アスペクト比指定失敗。再設定") != std::string::npos, c.aspectRetried);
        EXPECT_EQ(log.find("使用可能な解像度が見つからなかった") != std::string::npos, c.fallback);
    }
    system->mAspect = savedAspect;
    GLDX_GetPresentParam()->Windowed = 1;
}

// Full screen from every resolution row with every aspect row (Auto, 4:3, 5:4, 15:9, 16:9,
// 16:10) on displays of each shape (16:9, 16:10, 5:4, 4:3, 21:9, portrait): the draw area on the
// back buffer the search picks lies inside it (the screen copy reads it there), keeps the row's
// shape within a pixel and is centred; scaled to the back buffer's width wherever that fits, else
// to its height.
TEST_F(GraphicsTest, FullScreenDrawAreaLiesInsideTheBackBufferForEveryRowAspectAndDisplay)
{
    const struct {
        UINT width;
        UINT height;
    } displays[] = {
        {1280, 720},  {1920, 1080}, {1366, 768},                 // 16:9
        {1280, 800},  {1680, 1050}, {1920, 1200}, {2560, 1600},  // 16:10
        {1280, 1024},                                            // 5:4
        {1024, 768},  {1600, 1200},                              // 4:3
        {2560, 1080}, {3440, 1440},                              // 21:9
        {1080, 1920}, {768, 1024},                               // portrait
    };
    Init();
    const int savedAspect = system->mAspect;
    int heightBound = 0;
    for (const auto& display : displays) {
        D3D9_SetDesktopSize(display.width, display.height);
        for (int aspect = 0; aspect < 6; ++aspect) {
            for (int row = 0; row < QZL::System::RESOLUTION_NUM; ++row) {
                SCOPED_TRACE(testing::Message() << display.width << "x" << display.height << " aspect " << aspect
                                                << " row " << row);
                system->setResolution(row);
                system->mAspect = aspect;
                GLDX_GetPresentParam()->Windowed = 0;
                GLDX_SetupResolution();
                // The row played (640 x 480 when none of the display's modes holds the row).
                const int W = system->getWidth();
                const int H = system->getHeight();
                const int bw = static_cast<int>(GLDX_GetPresentParam()->BackBufferWidth);
                const int bh = static_cast<int>(GLDX_GetPresentParam()->BackBufferHeight);
                ASSERT_GE(bw, W);
                ASSERT_GE(bh, H);
                const QZL::Renderer::DrawArea area = QZL::Renderer::FitDrawArea(W, H, GLDX_GetPresentParam()->BackBufferWidth,
                                                                                GLDX_GetPresentParam()->BackBufferHeight, false);
                EXPECT_GE(area.left, 0.0f);
                EXPECT_GE(area.top, 0.0f);
                EXPECT_LE(area.left + static_cast<float>(area.width), static_cast<float>(bw));
                EXPECT_LE(area.top + static_cast<float>(area.height), static_cast<float>(bh));
                EXPECT_LE(std::abs(area.width * H - area.height * W), std::max(W, H));
                EXPECT_NEAR(area.left * 2.0f, static_cast<float>(bw - area.width), 0.01f);
                EXPECT_NEAR(area.top * 2.0f, static_cast<float>(bh - area.height), 0.01f);
                EXPECT_GE(area.scale, 1.0f);
                const bool widthFits = static_cast<long>(H) * bw / W <= bh;
                if (bw > W && widthFits) {
                    EXPECT_EQ(area.width, bw);
                } else if (bw > W) {
                    EXPECT_EQ(area.height, bh);
                    ++heightBound;
                }
            }
        }
    }
    EXPECT_GT(heightBound, 0);
    // The case: 848 x 480 on a 1280 x 720 display is drawn 1272 x 720, 4 columns in.
    D3D9_SetDesktopSize(1280, 720);
    system->setResolution(7);
    system->mAspect = 0;
    GLDX_SetupResolution();
    const QZL::Renderer::DrawArea area = QZL::Renderer::FitDrawArea(848, 480, GLDX_GetPresentParam()->BackBufferWidth,
                                                                    GLDX_GetPresentParam()->BackBufferHeight, false);
    EXPECT_EQ(GLDX_GetPresentParam()->BackBufferWidth, 1280u);
    EXPECT_EQ(area.width, 1272);
    EXPECT_EQ(area.height, 720);
    EXPECT_FLOAT_EQ(area.left, 4.0f);
    EXPECT_FLOAT_EQ(area.top, 0.0f);
    EXPECT_FLOAT_EQ(area.scale, 1.5f);
    // 1600 x 1200 at 16:10 on a 1920 x 1200 display: unscaled, 160 columns in.
    D3D9_SetDesktopSize(1920, 1200);
    system->setResolution(5);
    system->mAspect = 5;
    GLDX_SetupResolution();
    const QZL::Renderer::DrawArea unscaled = QZL::Renderer::FitDrawArea(
        1600, 1200, GLDX_GetPresentParam()->BackBufferWidth, GLDX_GetPresentParam()->BackBufferHeight, false);
    EXPECT_EQ(GLDX_GetPresentParam()->BackBufferWidth, 1920u);
    EXPECT_EQ(unscaled.width, 1600);
    EXPECT_FLOAT_EQ(unscaled.left, 160.0f);
    EXPECT_FLOAT_EQ(unscaled.scale, 1.0f);
    system->mAspect = savedAspect;
    GLDX_GetPresentParam()->Windowed = 1;
}

}  // namespace
