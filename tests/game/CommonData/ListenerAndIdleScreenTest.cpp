// With a renderer: the sound listener follows camera 0, and the root process shows the idle
// screen when a scene ends while no next scene is named.
#include <gtest/gtest.h>

#include "Camera/QZLCamera.h"
#include "CommonData/CommonData.h"
#include "GCtrl.h"
#include "GameProcess.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "common/Graphics/DeviceFixture.h"

namespace {

// Puts a renderer on top of the base fixture and makes sure a GCtrl exists. ownGCtrl records who
// created it, so one that was there before the test stays alive.
class RendererSceneTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        QZL::Renderer::Create();
        if (!GCtrl::GetInstance()) {
            GCtrl::Create();
            ownGCtrl = true;
        }
    }
    void TearDown() override
    {
        // Goes down in the reverse order of SetUp, with the base fixture last.
        if (ownGCtrl) {
            GCtrl::Destroy();
        }
        QZL::Renderer::Destroy();
        DeviceFixture::TearDown();
    }
    bool ownGCtrl = false;
};

TEST_F(RendererSceneTest, ListenerTakesCameraZerosAxesPositionAndMotion)
{
    _GLCAM_T* camera = QZL::Renderer::getInstance()->getCamera(0);
    ASSERT_NE(camera, nullptr);
    D3DXMatrixIdentity(&camera->viewInverse);
    // Turning the third axis round makes the signs visible: the expected front z of 1 is the
    // negated _33, and the expected top y of -1 is the negated _22.
    camera->viewInverse._33 = -1.0f;
    camera->viewInverse._41 = 5.0f;
    camera->viewInverse._42 = 6.0f;
    camera->viewInverse._43 = 7.0f;
    camera->eye = D3DXVECTOR3(5.0f, 6.0f, 7.0f);
    // The velocity is eye minus prevEye, not divided by any time: 5 - 4 = 1 and 6 - 6.5 = -0.5.
    camera->prevEye = D3DXVECTOR3(4.0f, 6.5f, 7.0f);
    const D3DXVECTOR3 offset(0.0f, 0.0f, 4.0f);
    X3DAUDIO_LISTENER listener = {};
    COMMONDATA_SoundListenerCallback(&listener, &offset);
    EXPECT_FLOAT_EQ(listener.OrientFront.z, 1.0f);
    EXPECT_FLOAT_EQ(listener.OrientTop.y, -1.0f);
    EXPECT_FLOAT_EQ(listener.OrientTop.x, 0.0f);
    // The offset turns with the camera but does not move with it.
    EXPECT_FLOAT_EQ(listener.Position.x, 5.0f);
    // 7 + 4 = 11; adding the offset along _33 with its sign kept would give 3.
    EXPECT_FLOAT_EQ(listener.Position.z, 11.0f);
    EXPECT_FLOAT_EQ(listener.Velocity.x, 1.0f);
    EXPECT_FLOAT_EQ(listener.Velocity.y, -0.5f);
}

TEST_F(RendererSceneTest, ASceneEndingWithoutANextSceneLeavesTheIdleScreen)
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    GameProcess root;
    renderer->setClearColor(0xff000000);
    renderer->fadeColorTo(0, 0x80000000);
    renderer->update();
    ASSERT_EQ(renderer->getFadeColor(), 0x80000000u);
    // The pass with a named scene has to come first, since the pass without one overwrites both
    // colours.
    GCtrl::GetInstance()->mNextScene = GCTRL_SCENE_ACTION;
    root.Resume();
    renderer->update();
    EXPECT_EQ(renderer->getClearColor(), 0xff000000u);
    EXPECT_EQ(renderer->getFadeColor(), 0x80000000u);
    GCtrl::GetInstance()->mNextScene = 0;
    root.Resume();
    renderer->update();
    EXPECT_EQ(renderer->getClearColor(), 0xff404040u);
    EXPECT_EQ(renderer->getFadeColor(), 0xffffffffu);
}

}  // namespace
