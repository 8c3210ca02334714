// The system test tool: its menu's values and pages through the merged pad record, the loads
// with their notice, and the render test (pre-pass quad and fixed-pipeline cubes) read back,
// at the small resolution and at 1920 x 1080, and without the pre-pass shader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Camera/QZLCamera.h"
#include "Debug/DevTool.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLDebugMenu.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/QZLShader.h"
#include "IO/QZLPad.h"
#include "Viewer/SystemTest.h"
#include "game/Viewer/ViewerSupport.h"

namespace {

const uint32_t kUp = 0x1000, kDown = 0x2000, kLeft = 0x4000, kRight = 0x8000, kDecide = 0x1000000;
const uint32_t kClear = 0xFF404040;

class SystemTestTest : public ViewerTest::ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        renderer->setClearColor(kClear);
    }
    // The pack the tool loads, with or without the pre-pass shader.
    void WritePack(bool withShader)
    {
        std::vector<QZPack::Entry> entries = {{"data/test/readme.txt", {'o', 'k'}}};
        if (withShader) {
            FILE* file = fopen(QZL_SOURCE_DIR "/data/shader/zprepass.cfx", "rb");
            ASSERT_NE(file, nullptr);
            std::vector<uint8_t> bytes;
            for (int c; (c = fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
            fclose(file);
            entries.push_back({"data/shader/zprepass.cfx", bytes});
        }
        Pack("data/0100.qzp", entries);
    }
    void Open(bool withShader = true)
    {
        WritePack(withShader);
        tool = static_cast<SystemTest*>(DEVTOOL_Get(DEVTOOL_Find("systemtest"))->create());
        manager->AddProcess(tool, nullptr);
        _GLCAM_T* camera = renderer->getCamera(0);
        camera->eye = D3DXVECTOR3(0.0f, 12.0f, 14.0f);
        camera->target = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    }
    // One frame with these pad words: update, the processes' draws and the renderer, read back.
    std::vector<uint32_t> Step(uint32_t repeat = 0, uint32_t trigger = 0)
    {
        QZL::Pad::DeviceRecord* record = QZL::Pad::GetInstance()->GetPad(-1);
        record->buttons.repeat = repeat;
        record->buttons.trigger = trigger;
        std::vector<uint32_t> pixels = RenderFrame(false);
        record->buttons.repeat = 0;
        record->buttons.trigger = 0;
        return pixels;
    }
    // Frames until the loads are done and the notice is over.
    void RunLoads()
    {
        bool complete = false;
        for (int i = 0; i < 2000 && tool->GetLoadPhase() != 2; ++i) {
            Step();
            complete = complete || text.find("Complete!!") != std::string::npos;
            usleep(1000);
        }
        EXPECT_EQ(tool->GetLoadPhase(), 2);
        EXPECT_TRUE(complete);
    }
    // The pre-pass quad: the target's white clear fills most of (10, 50)-(266, 306); the cubes
    // drawn by the fixed pipeline show their saturated face colours right of it.
    static bool QuadShows(const std::vector<uint32_t>& pixels, int width)
    {
        int white = 0, samples = 0;
        for (int y = 55; y < 300 && y < 240; y += 5) {
            for (int x = 15; x < 260; x += 5, ++samples) {
                white += (pixels[y * width + x] & 0xFFFFFF) == 0xFFFFFF;
            }
        }
        return white > samples / 3;
    }
    static int CubeFaces(const std::vector<uint32_t>& pixels, int width, int height)
    {
        bool seen[3] = {};
        for (int y = 0; y < height; ++y) {
            for (int x = 270; x < width; ++x) {
                const uint32_t p = pixels[y * width + x] & 0xFFFFFF;
                seen[0] = seen[0] || p == 0xFF0000;
                seen[1] = seen[1] || p == 0x00FF00;
                seen[2] = seen[2] || p == 0x8080FF;
            }
        }
        return seen[0] + seen[1] + seen[2];
    }

    SystemTest* tool = nullptr;
};

TEST_F(SystemTestTest, MenuValuesWrapAndPagesShareTheirValues)
{
    Open();
    Step();
    EXPECT_NE(text.find("ルート"), std::string::npos);
    // Rows: 色, testtesttest, test1, test2, test3, 座標, サブ.
    Step(kDown);
    Step(kLeft);  // 0 is below the minimum: one step down wraps to the top
    const float top = SystemTest::GetFloat();
    Step(kRight);
    EXPECT_FLOAT_EQ(SystemTest::GetFloat(), 0.11f) << top;
    Step(kLeft);
    EXPECT_FLOAT_EQ(SystemTest::GetFloat(), 5.0f);
    Step(kRight);
    EXPECT_FLOAT_EQ(SystemTest::GetFloat(), 0.11f);

    Step(kDown);
    for (int i = 0; i < 12; ++i) Step(kRight);  // 0 -> ... the int walks up by 2 within 3..25
    Step(kLeft);
    Step(kRight);
    const int32_t at = SystemTest::GetInt();
    EXPECT_GE(at, 3);
    EXPECT_LE(at, 25);
    while (SystemTest::GetInt() != 25) Step(kRight);
    Step(kRight);
    EXPECT_EQ(SystemTest::GetInt(), 3);
    Step(kLeft);
    EXPECT_EQ(SystemTest::GetInt(), 25);

    // "サブ" (last row) and its "テスト" change the index "test2" shows on the root.
    Step(kUp);
    Step(kUp);
    Step(kUp);  // wraps from test1 (row 2) over 色 to サブ
    Step(0, kDecide);
    Step(kRight);
    EXPECT_EQ(SystemTest::GetChoice(), 1);
    // Down to "3階層" and in three pages deep: the title names every ancestor.
    Step(kDown);
    Step(0, kDecide);
    Step(0, kDecide);
    Step(0, kDecide);
    EXPECT_NE(text.find("【 5階層 < 4階層 < 3階層 < サブ < ルート 】"), std::string::npos) << text;
    EXPECT_NE(text.find("テスト2"), std::string::npos);
}

TEST_F(SystemTestTest, LoadsCompleteAndTheRenderTestDraws)
{
    Open();
    RunLoads();
    ASSERT_NE(SystemTest::GetPrepassEffect(), nullptr);
    EXPECT_EQ(tool->GetModel(), nullptr);  // no model file: the tool runs on without it
    const std::vector<uint32_t> pixels = Step();
    EXPECT_TRUE(QuadShows(pixels, width));
    EXPECT_GE(CubeFaces(pixels, width, 240), 2);
}

TEST_F(SystemTestTest, AtFullHdTheRenderTestStillDraws)
{
    system->setResolution(9);  // 1920 x 1080: a target wider than 1024
    Open();
    RunLoads();
    ASSERT_NE(SystemTest::GetPrepassEffect(), nullptr);
    system->setResolution(0);
    const std::vector<uint32_t> pixels = Step();
    EXPECT_TRUE(QuadShows(pixels, width));
}

TEST_F(SystemTestTest, WithoutThePrepassShaderOnlyTheRenderTestIsOff)
{
    Open(false);
    RunLoads();
    EXPECT_EQ(SystemTest::GetPrepassEffect(), nullptr);
    const std::vector<uint32_t> pixels = Step();
    EXPECT_FALSE(QuadShows(pixels, width));
    EXPECT_EQ(CubeFaces(pixels, width, 240), 0);
    EXPECT_NE(text.find("システムテスト"), std::string::npos);
}

}  // namespace
