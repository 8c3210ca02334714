/*
 * Drives the battle camera through its set-up call and its per-frame callback, then compares eye,
 * target and the shared camera state with values worked out by hand. The fixture builds two
 * characters, two cameras, a pad and a small stage. A test places the characters, calls
 * ACTCAMERA_SetMode, which already puts the camera in place, and then calls Steps to run the
 * callback under whatever pad bits Hold has written. Camera state is reached without naming a
 * camera, so both cameras share it, and the fixture's set-up resets it for each test.
 */
#include "Action/ActCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Action/Stage/Stage.h"
#include "Camera/QZLCamera.h"
#include "Core/QZLSystem.h"
#include "Graphics/GLDXTimer.h"
#include "IO/QZLPad.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLNumFunction.h"
#include "game/Action/Chr/ChrTestSupport.h"

namespace {

// Places a character; side 1 faces +X, -1 faces -X, 0 keeps its facing.
void Put(_CHR_T* chr, const D3DXVECTOR3& pos, int32_t side = 0)
{
    chr->pos[0] = pos.x;
    chr->pos[1] = pos.y;
    chr->pos[2] = pos.z;
    if (side != 0) {
        chr->rot[1] = side > 0 ? 90.0f : -90.0f;
    }
}

// Compares within 1e-4, because eased and trigonometric results carry float rounding that an exact
// comparison would reject.
void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-4f);
    EXPECT_NEAR(v.y, y, 1e-4f);
    EXPECT_NEAR(v.z, z, 1e-4f);
}

// The heroine (slot 0) and the enemy in focus from the real pool; a stage with x limits -5..5
// and heights 0..6.
class ActCameraTest : public ChrTest::ChrFixture {
protected:
    void SetUp() override
    {
        ChrFixture::SetUp();
        NUM_InitTables();
        GLDX_SetTimerVSync(true);
        QZL::Pad::Create(nullptr);
        camera = GLCAM_Create(0, nullptr);
        other = GLCAM_Create(0, nullptr);
        ActSetupChr setup;
        setup.mKind = 1;
        her = CHR_Create(0, &setup);
        // The same setup record is reused, so only the kind and group change for the enemy; the
        // heroine was made with the default group.
        setup.mKind = 2;
        setup.mGroup = 1;
        enemy = CHR_Create(1, &setup);
        ASSERT_NE(her, nullptr);
        ASSERT_NE(enemy, nullptr);
        enemy->statusFlags |= CHR_ST_FOCUS;
        Put(her, D3DXVECTOR3(3.0f, 0.0f, 0.0f), 1);
        Put(enemy, D3DXVECTOR3(0.0f, 0.0f, 0.0f), -1);
        // The stage is static and outlives each test, so it is cleared before its limits are
        // written.
        memset(&stage, 0, sizeof(stage));
        stage.scn.minX = -5.0f;
        stage.scn.maxX = 5.0f;
        stage.scn.minY = 0.0f;
        stage.scn.maxY = 6.0f;
        SetStage(true);
        ACTCAMERA_Init();
        // Scaled frames that one step counts for. The expected pad movement is multiplied by it
        // instead of assuming exactly one frame.
        frames = QZL::GameTime::GetInstance()->GetScaledFrames();
    }
    void TearDown() override
    {
        // Takes the test's stage out of the ActionCtrl singleton first, so that the pointer does
        // not carry over into whatever runs next.
        SetStage(false);
        GLCAM_Delete(camera);
        GLCAM_Delete(other);
        QZL::Pad::Destroy();
        ChrFixture::TearDown();
    }
    static void SetStage(bool on) { ActionCtrl::GetInstance()->mStage = on ? &stage : nullptr; }
    // Overwrites the whole held mask, which then stays down for every later step until the next
    // Hold. Each phase must therefore pass all the bits it needs.
    void Hold(uint32_t bits) { QZL::Pad::GetInstance()->GetPad(-1)->buttons.hold = bits; }
    void Steps(int n)
    {
        // Calls the callback of the main camera only; the second camera has to be stepped by hand.
        for (int i = 0; i < n; ++i) GLCAM_CallCallback(camera);
    }
    float FarDistance() const
    {
        // The expected distance depends on the resolution, so it is looked up at run time; with no
        // System instance the normal value applies.
        const QZL::System* system = QZL::System::getInstance();
        return (system && system->isWideResolution()) ? 9.0f : 10.0f;
    }
    float NearDistance() const
    {
        const QZL::System* system = QZL::System::getInstance();
        return (system && system->isWideResolution()) ? 5.5f : 7.0f;
    }

    _GLCAM_T* camera = nullptr;
    _GLCAM_T* other = nullptr;
    float frames = 0.0f;
    _CHR_T* her = nullptr;
    _CHR_T* enemy = nullptr;
    static _STAGE_T stage;
};

_STAGE_T ActCameraTest::stage;

TEST_F(ActCameraTest, FollowJumpsOnSetUpThenEasesAndLeadTurnsSlowly)
{
    camera->twist = 15.0f;
    camera->fov = 60.0f;
    ACTCAMERA_SetMode(camera, 0);
    ExpectVec(camera->target, 4.0f, 2.0f, 0.0f);  // lead 1, height raised to 2
    ExpectVec(camera->eye, 4.0f, 2.15f, 8.0f);
    EXPECT_EQ(camera->twist, 0.0f);
    EXPECT_EQ(camera->fov, 40.0f);
    EXPECT_TRUE(ACTCAMERA_GetState()->flags & ACTCAMERA_FLAG_STEPPED);

    // Turned round and moved: the lead eases 5 %, eye and target 10 %.
    Put(her, D3DXVECTOR3(5.0f, 3.0f, 0.0f), -1);
    // The lead goes to 1 + 0.05 x (-1 - 1) = 0.9, which makes the goal 5 + 0.9 = 5.9. The target
    // then covers a tenth of the 1.9 between 4 and 5.9.
    Steps(1);
    EXPECT_NEAR(ACTCAMERA_GetState()->lead.x, 0.9f, 1e-5f);
    ExpectVec(camera->target, 4.0f + 0.1f * 1.9f, 2.1f, 0.0f);
    ExpectVec(camera->eye, 4.0f + 0.1f * 1.9f, 2.15f + 0.1f, 8.0f);

    // A new SetMode restarts easing: the next set-up jumps again.
    ACTCAMERA_SetMode(camera, 0);
    // The lead jumps as well: 5 - 1 = 4. An eased lead would still be positive and put the target
    // beyond 5.
    ExpectVec(camera->target, 4.0f, 3.0f, 0.0f);
}

TEST_F(ActCameraTest, WithoutPlayerTheCameraStays)
{
    // With no heroine to look at, set-up must leave the eye where it was and must not mark the
    // state as stepped.
    CHR_Delete(her, true);
    for (int mode : {0, 1}) {
        ACTCAMERA_SetMode(camera, mode);
        ExpectVec(camera->eye, 0.0f, 0.0f, 0.0f);
        EXPECT_FALSE(ACTCAMERA_GetState()->flags & ACTCAMERA_FLAG_STEPPED);
    }
}

TEST_F(ActCameraTest, FocusWithoutEnemyMatchesFollow)
{
    enemy->statusFlags &= ~CHR_ST_FOCUS;
    ACTCAMERA_SetMode(other, 0);
    Put(her, D3DXVECTOR3(-2.0f, 4.0f, 1.0f));
    GLCAM_CallCallback(other);
    // The state is shared by both cameras, so it is reset and the heroine put back before the
    // second run. Both runs then see the same start, the same move and one step.
    ACTCAMERA_Init();
    Put(her, D3DXVECTOR3(3.0f, 0.0f, 0.0f));
    ACTCAMERA_SetMode(camera, 1);
    Put(her, D3DXVECTOR3(-2.0f, 4.0f, 1.0f));
    Steps(1);
    ExpectVec(camera->eye, other->eye.x, other->eye.y, other->eye.z);
    ExpectVec(camera->target, other->target.x, other->target.y, other->target.z);
}

TEST_F(ActCameraTest, FocusFramesBothCharacters)
{
    // Far apart: the far distance, both goals pulled 1.5 toward her, target at least 1.4 high.
    Put(her, D3DXVECTOR3(12.0f, 0.0f, 0.0f));
    // The midpoint between 12 and 0 is 6, and 1.5 toward her gives 7.5. That is past the stage's
    // limit of 5, so this mode is not held inside the stage.
    ACTCAMERA_SetMode(camera, 1);
    ExpectVec(camera->target, 7.5f, 1.4f, 0.0f);
    ExpectVec(camera->eye, 7.5f, 1.55f, FarDistance());

    // Close: the near distance and the height dropped by 0.5.
    Put(her, D3DXVECTOR3(0.75f, 2.0f, 0.0f));  // 2.5 apart
    // Differences of 1.5 in x and 2 in y give the distance of 2.5. The midpoint in x is 0 and no
    // pull toward her is added.
    Put(enemy, D3DXVECTOR3(-0.75f, 0.0f, 0.0f));
    ACTCAMERA_SetMode(camera, 1);
    ExpectVec(camera->target, 0.0f, 1.9f, 0.0f);
    ExpectVec(camera->eye, 0.0f, 2.05f, NearDistance());
}

TEST_F(ActCameraTest, PanStaysInsideStageAndAboveTwo)
{
    ASSERT_GT(frames, 0.0f);
    ACTCAMERA_SetMode(camera, 3);
    ExpectVec(camera->target, 0.0f, 2.0f, 0.0f);
    ExpectVec(camera->eye, 0.0f, 2.0f, 8.0f);

    Hold(0x1000 | 0x8000);  // up, right
    Steps(1);
    EXPECT_NEAR(camera->target.x, 0.04f * frames, 1e-5f);
    // Far more steps than the way needs, so the result shows the clamp and not the speed.
    Steps(2000);
    ExpectVec(camera->target, 5.0f, 6.0f, 0.0f);
    Hold(0x2000 | 0x4000);  // down, left
    // The target stops at height 2 although the stage's lower limit is 0; the mode's own floor is
    // the higher of the two.
    Steps(2000);
    ExpectVec(camera->target, -5.0f, 2.0f, 0.0f);
    SetStage(false);  // no stage: only the height floor holds
    Steps(10);
    EXPECT_LT(camera->target.x, -5.0f);
    EXPECT_EQ(camera->target.y, 2.0f);

    // Decide held: the pad moves the eye offset instead, within its limits.
    SetStage(true);
    // The pad is released before set-up so that the starting position is not mixed with input left
    // over from the last phase.
    Hold(0);
    ACTCAMERA_SetMode(camera, 3);
    Hold(0x1000000 | 0x1000 | 0x8000);
    Steps(2000);
    EXPECT_FLOAT_EQ(ACTCAMERA_GetState()->offsetX, 0.8f);
    EXPECT_FLOAT_EQ(ACTCAMERA_GetState()->offsetY, 0.65f);
    ExpectVec(camera->target, 0.0f, 2.0f, 0.0f);
    // The offset is subtracted from the eye, so holding up and right moves the eye down and left
    // while the target stays.
    ExpectVec(camera->eye, -0.8f, 2.0f - 0.65f, 8.0f);
    Hold(0x1000000 | 0x2000 | 0x4000);
    Steps(2000);
    EXPECT_FLOAT_EQ(ACTCAMERA_GetState()->offsetX, -0.8f);
    EXPECT_FLOAT_EQ(ACTCAMERA_GetState()->offsetY, -1.0f);
}

TEST_F(ActCameraTest, OrbitsSetUpAndSteerWithinLimits)
{
    ASSERT_GT(frames, 0.0f);
    // One row per orbit mode: the values expected right after set-up, then the limits and the turn
    // in degrees per frame.
    struct Case {
        int mode;
        float height, distance, angle, targetY;
        float rate, minDist, maxDist, minHeight, maxHeight, turn;
    };
    const Case cases[] = {
        {2, 0.9f, 1.7f, 45.0f, 0.9f, 0.01f, 1.13f, 2.2f, 0.5f, 1.2f, 2.0f},
        {4, 2.5f, 7.5f, 30.0f, 0.0f, 0.02f, 6.0f, 9.0f, -1.0f, 3.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Hold(0);
        ACTCAMERA_SetMode(camera, c.mode);
        ExpectVec(camera->eye, NUM_Sin(c.angle) * c.distance, c.height, NUM_Cos(c.angle) * c.distance);
        ExpectVec(camera->target, 0.0f, c.targetY, 0.0f);
        EXPECT_EQ(camera->fov, 40.0f);

        Hold(0x8000);  // right turns
        Steps(1);
        // Mode 2 at one frame per step goes from 45 to 47 degrees; height and distance must not
        // change while turning.
        const float angle = c.angle + c.turn * frames;
        ExpectVec(camera->eye, NUM_Sin(angle) * c.distance, c.height, NUM_Cos(angle) * c.distance);

        Hold(0x1000);  // up raises the height to its limit
        Steps(1000);
        EXPECT_NEAR(camera->eye.y, c.maxHeight, 1e-5f);
        Hold(0x2000);
        Steps(1000);
        EXPECT_NEAR(camera->eye.y, c.minHeight, 1e-5f);

        Hold(0x1000000 | 0x2000);  // decide + down lengthens the distance to its limit
        Steps(1000);
        // The eye circles the vertical axis through the origin, so its distance is the length of x
        // and z without the height.
        EXPECT_NEAR(std::hypot(camera->eye.x, camera->eye.z), c.maxDist, 1e-3f);
        Hold(0x1000000 | 0x1000);
        Steps(1000);
        EXPECT_NEAR(std::hypot(camera->eye.x, camera->eye.z), c.minDist, 1e-3f);
        EXPECT_NEAR(camera->eye.y, c.minHeight, 1e-5f);  // height untouched with decide

        // Long turning keeps the angle within one turn.
        Hold(0x4000);
        // At one frame per step, mode 2 turns 5000 x 2 = 10000 degrees, more than 27 turns, so an
        // angle that is not wrapped would leave the range.
        Steps(5000);
        EXPECT_GE(camera->angle.current, 0.0f);
        EXPECT_LT(camera->angle.current, 360.0f);
    }
}

TEST_F(ActCameraTest, NegativeModeRestoresLastAndUnknownModeChangesNothing)
{
    ACTCAMERA_SetMode(camera, 4);
    // Kept to recognise mode 4 later by its callback, since that is what differs between modes on
    // the camera itself.
    const GLCAM_CALLBACK wide = camera->callback;
    ACTCAMERA_SetMode(camera, 0);
    EXPECT_NE(camera->callback, wide);
    EXPECT_EQ(ACTCAMERA_GetState()->lastMode, 0);

    ACTCAMERA_SetMode(camera, 4);
    // Moves the eye away so that a real new set-up can be told from one that only leaves the
    // callback in place.
    camera->eye = D3DXVECTOR3(9.0f, 9.0f, 9.0f);
    ACTCAMERA_SetMode(camera, -1);  // sets mode 4 up again
    EXPECT_EQ(camera->callback, wide);
    ExpectVec(camera->eye, NUM_Sin(30.0f) * 7.5f, 2.5f, NUM_Cos(30.0f) * 7.5f);

    camera->eye = D3DXVECTOR3(9.0f, 9.0f, 9.0f);
    ACTCAMERA_SetMode(camera, 7);
    EXPECT_EQ(ACTCAMERA_GetState()->lastMode, 4);
    EXPECT_EQ(ACTCAMERA_GetState()->flags, 0u);
    EXPECT_EQ(camera->callback, wide);
    ExpectVec(camera->eye, 9.0f, 9.0f, 9.0f);
    // The unknown mode was not remembered, so a negative mode still leads back to mode 4.
    ACTCAMERA_SetMode(camera, -1);
    EXPECT_EQ(camera->callback, wide);
}

}  // namespace
