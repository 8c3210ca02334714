// The shader viewer on the real test shader: the quad's pixels follow "Time", the frame-buffer
// flag feeds projected texture coordinates and "Center" that follow the camera, without an
// effect nothing is drawn, parameter rows edit with wrap and decide, F3 hides the texts.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Camera/QZLCamera.h"
#include "Debug/DevTool.h"
#include "Debug/QZLDebugFont.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/QZLShader.h"
#include "IO/QZLPad.h"
#include "Viewer/ShaderViewer.h"
#include "game/SubScene/SceneFixture.h"
#include "game/Viewer/ViewerSupport.h"

namespace {

using ViewerTest::Key;

const uint32_t kBackground = 0xFF20C040;

class ShaderViewerTest : public ViewerTest::ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        savedDecide = system->mKeyAssign[0];
        system->mKeyAssign[0] = 0x1;  // decide on button 0 ('Z')
        ASSERT_EQ(::system("mkdir -p data/shader data/test"), 0);
        const std::string copy = std::string("cp '") + QZL_SOURCE_DIR + "/data/shader/test.cfx' data/shader/";
        ASSERT_EQ(::system(copy.c_str()), 0);
        ViewerTest::WriteFile("data/test/testbg00.dds", SceneTest::Dds(kBackground));
    }
    void TearDown() override
    {
        for (SDL_Scancode key : {SDL_SCANCODE_F3, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT,
                                 SDL_SCANCODE_RIGHT, SDL_SCANCODE_Z}) {
            Key(key, false);
        }
        system->mKeyAssign[0] = savedDecide;
        ViewerFixture::TearDown();
    }
    ShaderViewer* Open()
    {
        viewer = static_cast<ShaderViewer*>(DEVTOOL_Get(DEVTOOL_Find("shader"))->create());
        manager->AddProcess(viewer, nullptr);
        for (int i = 0; i < 200 && viewer->GetPage() != 1; ++i) {
            Step();
            usleep(1000);
        }
        EXPECT_EQ(viewer->GetPage(), 1);
        _GLCAM_T* camera = renderer->getCamera(0);
        camera->eye = D3DXVECTOR3(0.0f, 0.0f, 8.0f);
        camera->target = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        return viewer;
    }
    std::vector<uint32_t> Step() { return RenderFrame(true); }
    void Press(SDL_Scancode code)
    {
        Key(code, true);
        Step();
        Key(code, false);
        Step();
    }
    // A pixel inside the quad, off the axes and the grid that cross the screen's centre.
    uint32_t Centre(const std::vector<uint32_t>& pixels) const { return pixels[(240 / 2 - 25) * width + 320 / 2 + 25]; }
    // A pixel of the background cube, far from the quad.
    uint32_t Corner(const std::vector<uint32_t>& pixels) const { return pixels[220 * width + 300]; }

    ShaderViewer* viewer = nullptr;
    uint32_t savedDecide = 0;
};

TEST_F(ShaderViewerTest, TheQuadFollowsTimeAndF3HidesTheTexts)
{
    Open();
    ASSERT_NE(viewer->GetEffect(), nullptr);
    const std::vector<uint32_t> pixels = Step();
    const uint32_t first = Centre(pixels);
    EXPECT_NE(first, Corner(pixels));
    std::vector<uint32_t> seen = {first};
    for (int i = 0; i < 40; ++i) {
        const uint32_t pixel = Centre(Step());
        if (pixel != seen.back()) seen.push_back(pixel);
    }
    EXPECT_GT(seen.size(), 3u);
    EXPECT_GT(viewer->GetTime(), 40.0f);
    EXPECT_NE(text.find("グリッド       : ON"), std::string::npos);

    Key(SDL_SCANCODE_F3, true);
    Step();
    EXPECT_EQ(text.find("シェーダービュワー"), std::string::npos);
    Key(SDL_SCANCODE_F3, false);
    Step();
    EXPECT_NE(text.find("シェーダービュワー"), std::string::npos);
}

TEST_F(ShaderViewerTest, TheFrameBufferFlagFollowsTheCamera)
{
    Open();
    Press(SDL_SCANCODE_UP);  // row 0 wraps to the frame-buffer row
    EXPECT_EQ(viewer->GetRow(), ShaderViewer::ROW_NUM - 1);
    Press(SDL_SCANCODE_RIGHT);
    ASSERT_TRUE(viewer->IsFrameBuffer());
    Step();
    const float u0 = viewer->GetQuadUV(0)[0];
    const float centre = viewer->GetParam(3).value[0];
    EXPECT_GT(viewer->GetQuadUV(2)[0], u0);  // the right edge lies right of the left one
    renderer->getCamera(0)->eye = D3DXVECTOR3(1.0f, 0.5f, 8.0f);
    renderer->getCamera(0)->target = D3DXVECTOR3(1.0f, 0.5f, 0.0f);
    Step();
    EXPECT_NE(viewer->GetQuadUV(0)[0], u0);
    EXPECT_NE(viewer->GetParam(3).value[0], centre);
}

TEST_F(ShaderViewerTest, ParameterRowsWrapAndDecideToggles)
{
    Open();
    Press(SDL_SCANCODE_DOWN);
    Press(SDL_SCANCODE_LEFT);  // 0 - 0.01 wraps to the maximum
    EXPECT_FLOAT_EQ(viewer->GetParam(0).value[0], 1.0f);
    Press(SDL_SCANCODE_Z);
    EXPECT_FLOAT_EQ(viewer->GetParam(0).value[0], 0.0f);
    Press(SDL_SCANCODE_Z);
    EXPECT_FLOAT_EQ(viewer->GetParam(0).value[0], 1.0f);
}

TEST_F(ShaderViewerTest, WithoutAnEffectNothingIsDrawn)
{
    ASSERT_EQ(remove("data/shader/test.cfx"), 0);
    Open();
    EXPECT_EQ(viewer->GetEffect(), nullptr);
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint32_t> pixels = Step();
        EXPECT_EQ(Centre(pixels), Corner(pixels));
    }
}

}  // namespace
