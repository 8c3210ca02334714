/*
 * Checks camera behaviour at two levels: the numbers a camera holds, and what reaches the Direct3D
 * device. The first group works on a fresh main camera per test at a fixed 640 x 480, calling the
 * mode, shake, twist and mouse functions and reading the camera's fields back. Fields written
 * directly, such as twist or eye, take effect only once GLCAM_UpdateMatrix has rebuilt the
 * matrices. The device group makes its own cameras, applies them, then compares the device's view
 * matrix or the pixels drawn with what the camera predicts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Camera/QZLCamera.h"
#include "Core/QZLSystem.h"
#include "Graphics/QZLLight.h"
#include "Utility/QZLMathFunction.h"
#include "common/Graphics/DeviceFixture.h"

namespace {

// Angle in degrees between the view direction and world +y: 0 is straight up, 90 level, 180
// straight down. It relies on the direction being a unit vector, as acos takes d.y for a cosine.
// The default camera, looking from (0, 2, 5) to the origin, has d.y = -2/√29, about -0.371, which
// gives 111.8.
float Pitch(const _GLCAM_T* camera)
{
    D3DXVECTOR3 d;
    GLCAM_GetDirection(&d, camera);
    return std::acos(d.y) * 57.29578f;
}

class CameraTest : public ::testing::Test {
protected:
    // The system object is made only when none exists and outlives the test, so its resolution is
    // saved here and put back in TearDown. The resolution is set before the camera is created,
    // since the defaults test expects a new camera's viewport to be 640 x 480.
    void SetUp() override
    {
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
        }
        NUM_InitTables();
        savedResolution = QZL::System::getInstance()->mResolution;
        QZL::System::getInstance()->setResolution(1);  // 640 x 480
        camera = GLCAM_Create(GLCAM_FLAG_MAIN, nullptr);
    }
    void TearDown() override
    {
        GLCAM_Delete(camera);
        QZL::System::getInstance()->setResolution(savedResolution);
    }

    _GLCAM_T* camera = nullptr;
    int savedResolution = 0;
};

TEST_F(CameraTest, ANewCameraHasTheDefaults)
{
    EXPECT_EQ(camera->eye, D3DXVECTOR3(0, 2, 5));
    EXPECT_EQ(camera->target, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(camera->prevEye, camera->eye);
    EXPECT_FLOAT_EQ(camera->fov, 40.0f);
    EXPECT_FLOAT_EQ(camera->twist, 0.0f);
    // Compared by bits because 0x3E999999 is one step below 0.3f (0x3E99999A), and
    // EXPECT_FLOAT_EQ, which accepts 4 steps, would let either pass.
    uint32_t nearBits = 0;
    memcpy(&nearBits, &camera->nearClip, sizeof(nearBits));
    EXPECT_EQ(nearBits, 0x3E999999u);
    EXPECT_FLOAT_EQ(camera->farClip, 200.0f);
    EXPECT_FLOAT_EQ(camera->aspect, 4.0f / 3.0f);
    EXPECT_EQ(camera->viewport.Width, 640u);
    EXPECT_EQ(camera->viewport.Height, 480u);
    EXPECT_EQ(camera->mode, GLCAM_MODE_FIX);
    // The view is right-handed: the target lies on the camera's -z axis.
    D3DXVECTOR3 inView;
    D3DXVec3TransformCoord(&inView, &camera->target, &camera->view);
    // √29 is the distance from eye to target: 0² + 2² + 5² = 29.
    EXPECT_NEAR(inView.z, -std::sqrt(29.0f), 1e-4f);
    EXPECT_STREQ(GLCAM_GetFlagName(0), "MAIN");
    EXPECT_STREQ(GLCAM_GetFlagName(2), "ZCLEAR");
    // An index without a name comes back as its number in two digits.
    EXPECT_STREQ(GLCAM_GetFlagName(3), "03");
    EXPECT_STREQ(GLCAM_GetModeName(5), "RESOURCE");
}

TEST_F(CameraTest, TwistRollsTheUpVectorAndTheMainCameraSteersLightOne)
{
    camera->twist = 90.0f;
    // The lights are set up before the matrix update, so the direction read below is the one the
    // update left in light 1.
    GLLIGHT_Init();
    GLCAM_UpdateMatrix(camera);
    // Camera-space y in world space is row 1 of the inverse view: now the world X axis.
    EXPECT_NEAR(camera->viewInverse._21, 1.0f, 1e-3f);
    EXPECT_NEAR(camera->viewInverse._22, 0.0f, 1e-3f);
    D3DXVECTOR3 lightDirection;
    GLLIGHT_GetDirection(1, &lightDirection);
    D3DXVECTOR3 view;
    GLCAM_GetDirection(&view, camera);
    EXPECT_NEAR(lightDirection.z, view.z, 1e-6f);

    // Up and right are unit vectors across the view, turned by the twist.
    D3DXVECTOR3 up;
    D3DXVECTOR3 right;
    GLCAM_GetUp(&up, camera);
    GLCAM_GetRight(&right, camera);
    EXPECT_NEAR(D3DXVec3Dot(&up, &view), 0.0f, 1e-5f);
    EXPECT_NEAR(D3DXVec3Dot(&right, &view), 0.0f, 1e-5f);
    EXPECT_NEAR(D3DXVec3Length(&up), 1.0f, 1e-5f);
    // The default eye has x = 0, so the view lies in the YZ plane and a quarter turn lays up
    // wholly along X; either sign passes.
    EXPECT_NEAR(std::fabs(up.x), 1.0f, 1e-3f);
}

TEST_F(CameraTest, AWeakerShakeDoesNotReplaceARunningOne)
{
    D3DXVECTOR3 running(0.2f, 0.2f, 0.2f);
    GLCAM_SetShake(camera, 60, &running, 0);
    // Strength is the sum of the components, 0.6 for the running shake. The second case has a
    // larger x than the running 0.2 and still loses; the third sums to 1.0 and wins. The winner
    // comes last because it becomes the shake that later ones are measured against.
    const struct {
        D3DXVECTOR3 amplitude;
        bool replaces;
    } cases[] = {
        {D3DXVECTOR3(0.1f, 0.1f, 0.1f), false},
        {D3DXVECTOR3(0.3f, 0.0f, 0.0f), false},  // 0.3 < 0.6
        {D3DXVECTOR3(0.5f, 0.5f, 0.0f), true},
    };
    for (const auto& c : cases) {
        float before = camera->shake.current[0];
        GLCAM_SetShake(camera, 60, &c.amplitude, 0);
        EXPECT_FLOAT_EQ(camera->shake.current[0], c.replaces ? c.amplitude.x : before);
    }
    EXPECT_FLOAT_EQ(camera->shake.duration, 60.0f);
    GLCAM_StopShake(camera);
    EXPECT_FALSE(camera->shake.flags & NUM_INTERP_ACTIVE);
    GLCAM_SetShake(camera, 10, &running, 0);  // nothing runs: any shake starts
    // The stopped shake had z = 0, so 0.2 here shows the new one was taken, although its sum of
    // 0.6 is below the 1.0 of the one before.
    EXPECT_FLOAT_EQ(camera->shake.current[2], 0.2f);
}

TEST_F(CameraTest, SwitchingBetweenMovesAndOrbitKeepsTheRunningMoves)
{
    // From mode 0 the records are seeded from the present values.
    GLCAM_SetMode(camera, GLCAM_MODE_MOVE, 1);
    EXPECT_FLOAT_EQ(camera->eyeMove.current[2], 5.0f);
    EXPECT_FLOAT_EQ(camera->fovMove.current, 40.0f);
    EXPECT_FLOAT_EQ(camera->axis.current[1], 1.0f);
    GLCAM_Update(camera);  // idle records hold the camera where it was
    EXPECT_EQ(camera->eye, D3DXVECTOR3(0, 2, 5));
    EXPECT_FALSE(GLCAM_IsMoving(camera));

    D3DXVECTOR3 to(1, 1, 1);
    GLCAM_MoveTargetTo(camera, 30, 0, &to);
    GLCAM_MoveFovTo(camera, 30, 0, 60.0f);
    EXPECT_TRUE(GLCAM_IsMoving(camera));
    EXPECT_FLOAT_EQ(camera->targetMove.to[0], 1.0f);
    // The move starts from the seeded fov, not from zero.
    EXPECT_FLOAT_EQ(camera->fovMove.from, 40.0f);
    GLCAM_SetMode(camera, GLCAM_MODE_ROLL, 1);  // 3 to 4: the moves keep running
    EXPECT_TRUE(camera->targetMove.flags & NUM_INTERP_ACTIVE);
    EXPECT_FLOAT_EQ(camera->fovMove.to, 60.0f);
    EXPECT_FALSE(GLCAM_IsMoving(camera));  // only mode 3 counts as moving

    // From mode 0 the orbit starts at distance 0: the eye sits on the target.
    GLCAM_SetMode(camera, GLCAM_MODE_FIX, 0);
    GLCAM_SetMode(camera, GLCAM_MODE_ROLL, 1);
    // Passing through mode 0 seeds the records afresh, so the target move that survived the switch
    // from 3 to 4 is gone.
    EXPECT_FALSE(camera->targetMove.flags & NUM_INTERP_ACTIVE);
    GLCAM_Update(camera);
    EXPECT_TRUE(VEC3_Equal(&camera->eye, &camera->target));
    // With a distance the eye circles the target in the horizontal plane.
    GLCAM_InitMoveF(&camera->distance, 0, 0, 0, 3.0f, 3.0f);
    GLCAM_InitMoveF(&camera->angle, 0, 0, 0, 90.0f, 90.0f);
    GLCAM_Update(camera);
    EXPECT_NEAR(GLCAM_GetDistance(camera), 3.0f, 1e-4f);
    EXPECT_NEAR(camera->eye.y, camera->target.y, 1e-5f);
}

TEST_F(CameraTest, MouseRotationStaysOneDegreeFromStraightUpOrDown)
{
    float distance = GLCAM_GetDistance(camera);
    // Far more than the range allows from the starting 111.8, so the result is the limit itself.
    GLCAM_MouseRotate(camera, 0.0f, 5000.0f);
    EXPECT_NEAR(Pitch(camera), 179.0f, 0.05f);
    // Pushing on at the limit must not carry the eye over the pole.
    GLCAM_MouseRotate(camera, 0.0f, 100.0f);
    EXPECT_LE(Pitch(camera), 179.05f);
    GLCAM_MouseRotate(camera, 0.0f, -5000.0f);
    EXPECT_NEAR(Pitch(camera), 1.0f, 0.05f);
    GLCAM_MouseRotate(camera, 30.0f, -100.0f);
    EXPECT_GE(Pitch(camera), 0.95f);
    EXPECT_NEAR(GLCAM_GetDistance(camera), distance, 1e-3f);  // the eye stays as far away

    GLCAM_MouseZoom(camera, 100.0f);  // 1 + 0.005 x 100: half again as far
    EXPECT_NEAR(GLCAM_GetDistance(camera), distance * 1.5f, 1e-3f);
    D3DXVECTOR3 target = camera->target;
    // Panning shifts eye and target together: the target changes while the distance stays.
    GLCAM_MousePan(camera, 10.0f, 0.0f);
    EXPECT_FALSE(VEC3_Equal(&target, &camera->target));
    EXPECT_NEAR(GLCAM_GetDistance(camera), distance * 1.5f, 1e-3f);
    // The sum is clamped to 1 to 179: 40 + 500 ends at 179, then 179 - 500 ends at 1.
    GLCAM_AddFov(camera, 500.0f);
    EXPECT_FLOAT_EQ(camera->fov, 179.0f);
    GLCAM_AddFov(camera, -500.0f);
    EXPECT_FLOAT_EQ(camera->fov, 1.0f);
}

// ---- On the device ----

class CameraDeviceTest : public DeviceFixture {};

TEST_F(CameraDeviceTest, ApplyingTheSameCameraTwiceSendsNothingTheSecondTime)
{
    _GLCAM_T* camera = GLCAM_Create(0, nullptr);
    GLCAM_Apply(camera);
    D3DMATRIX sent;
    device->GetTransform(D3DTS_VIEW, &sent);
    EXPECT_EQ(memcmp(&sent, &camera->view, sizeof(sent)), 0);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Set straight on the device, unnoticed by the camera code, as a marker: a second apply that
    // sent the view again would overwrite it.
    device->SetTransform(D3DTS_VIEW, &identity);
    GLCAM_Apply(camera);
    device->GetTransform(D3DTS_VIEW, &sent);
    EXPECT_EQ(memcmp(&sent, &identity, sizeof(sent)), 0);
    // A rebuild of its matrices makes the next apply send them again.
    GLCAM_UpdateMatrix(camera);
    GLCAM_Apply(camera);
    device->GetTransform(D3DTS_VIEW, &sent);
    EXPECT_EQ(memcmp(&sent, &camera->view, sizeof(sent)), 0);
    GLCAM_Delete(camera);
}

TEST_F(CameraDeviceTest, APointLandsWhereProjectSaysItDoes)
{
    _GLCAM_T* camera = GLCAM_Create(GLCAM_FLAG_SFACECLEAR | GLCAM_FLAG_ZCLEAR, nullptr);
    camera->eye = D3DXVECTOR3(1.0f, 3.0f, 6.0f);
    camera->target = D3DXVECTOR3(0.2f, 0.1f, -0.5f);
    GLCAM_UpdateMatrix(camera);
    GLCAM_Apply(camera);
    // With lighting off the point keeps its own white, and with the depth test off nothing left in
    // the depth buffer can hide it.
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    GLDX_SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GLDX_SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    const D3DXVECTOR3 points[] = {{0.3f, 0.2f, 0.0f}, {-1.1f, 0.7f, 0.4f}, {0.9f, -0.6f, -1.3f}};
    for (const D3DXVECTOR3& p : points) {
        D3DXVECTOR3 screen;
        GLCAM_Project(&screen, &p, camera);
        // Steer clear of pixel edges, where rounding could go either way.
        if (std::fabs(screen.x - std::floor(screen.x) - 0.5f) < 0.05f ||
            std::fabs(screen.y - std::floor(screen.y) - 0.5f) < 0.05f) {
            // For example, 100.48 rounds to 100, but an error of 0.02 in the rasteriser would
            // light 101.
            continue;
        }
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        struct {
            float x, y, z;
            D3DCOLOR colour;
        } vertex = {p.x, p.y, p.z, 0xFFFFFFFF};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &vertex, sizeof(vertex)), D3D_OK);
        std::vector<uint32_t> pixels = Read();
        int found = -1;
        for (size_t i = 0; i < pixels.size(); ++i) {
            // The mask drops alpha, which the clear colour 0xFF000000 sets in the background too.
            if (pixels[i] & 0xFFFFFF) {
                EXPECT_EQ(found, -1) << "one pixel only";
                found = static_cast<int>(i);
            }
        }
        // Stops here when nothing was lit, as -1 would give a meaningless column and row below.
        ASSERT_GE(found, 0);
        // Direct3D 9 pixel centres: the point lights the pixel whose centre is nearest.
        EXPECT_EQ(found % static_cast<int>(width), static_cast<int>(std::floor(screen.x + 0.5f))) << p.x;
        // Pixels are stored row by row, so the index divided by the width is the row and the
        // remainder the column. A screen y of 100.3 expects row 100, and 100.7 expects row 101.
        EXPECT_EQ(found / static_cast<int>(width), static_cast<int>(std::floor(screen.y + 0.5f))) << p.y;
    }
    GLCAM_Delete(camera);
}

}  // namespace
