// Input words, status (rows, difficulty, regeneration, knock-out, "Two Hearts"), movement
// components and the push-apart of two characters.
#include "ChrTestSupport.h"

#include <cmath>

#include "Action/Chr/ChrStatus.h"
#include "Action/Stage/Stage.h"
#include "Action/Stage/StageObject.h"
#include "Config/SaveData.h"
#include "Debug/DBGMenu.h"
#include "Debug/QZLDebugMenu.h"
#include "IO/QZLPad.h"
#include "Utility/QZLMathFunction.h"

namespace {

using ChrTest::ChrFixture;

class ChrDriveTest : public ChrFixture {
protected:
    const _CHRSTATUSDATA_T* Rows(const char* label)
    {
        return reinterpret_cast<const _CHRSTATUSDATA_T*>(Image("Enemy00.qzs") + Label(label));
    }
};

TEST_F(ChrDriveTest, InputRepeatsFromTheSixteenthFrameAndBuffersPressesForFourFrames)
{
    _CHR_T* c = Create(1, 0, 0);
    // Button 1 held from frame 1 to 21; button 2 tapped on frame 1 only.
    std::vector<int> repeats, buffered;
    for (int frame = 1; frame <= 21; ++frame) {
        c->prevRawInput = c->lastRaw;
        c->rawInput = CHR_IN_B1 | (frame == 1 ? CHR_IN_B2 : 0u);
        CHR_UpdateInput(c);
        if (c->inputRepeat & CHR_IN_B1) repeats.push_back(frame);
        if (c->inputBuffer & CHR_IN_B2) buffered.push_back(frame);
        EXPECT_EQ((c->inputPress & CHR_IN_B1) != 0, frame == 1) << frame;
        EXPECT_EQ((c->inputRelease & CHR_IN_B2) != 0, frame == 2) << frame;
    }
    EXPECT_EQ(repeats, (std::vector<int>{1, 16, 18, 20}));
    EXPECT_EQ(buffered, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(c->holdCount[4], 21);
    EXPECT_EQ(c->holdCount[5], 0);

    // Masks clear direction and button bits of the held word.
    c->controlFlags = CHR_CTL_NO_DIR;
    c->rawInput = CHR_IN_LEFT | CHR_IN_B3;
    CHR_UpdateInput(c);
    EXPECT_EQ(c->input, CHR_IN_B3);

    // While the debug menu is open the input words stand still.
    DBGMENU_Create();
    DBGMENU_Get()->SetOpen(true);
    c->rawInput = CHR_IN_B4;
    CHR_UpdateInput(c);
    EXPECT_EQ(c->input, CHR_IN_B3);
    EXPECT_EQ(c->holdCount[6], 1);
    EXPECT_EQ(c->holdCount[7], 0);
    DBGMENU_Get()->SetOpen(false);
    CHR_UpdateInput(c);
    EXPECT_EQ(c->input, CHR_IN_B4);
    DBGMENU_Delete();
}

TEST_F(ChrDriveTest, PlayerAndCpuInputReachTheirWordsOnlyInBattle)
{
    static uint32_t padWord = 0;
    CHR_SetPadReader([](int32_t) { return padWord; });
    _CHR_T* player = Create(1, 0, 0);
    _CHR_T* cpu = Create(2, 1, -1, false, 1);
    _CHR_T* idle = Create(2, 1);
    padWord = QZL::Pad::LSTICK_RIGHT | QZL::Pad::LSTICK_UP;
    cpu->cpuInput = idle->cpuInput = CHR_IN_LEFT;
    ActionCtrl::GetInstance()->mState = 3;
    CHR_MoveTask(nullptr, 0);
    EXPECT_EQ(player->input, 0u);
    EXPECT_EQ(cpu->input, 0u);
    EXPECT_EQ(cpu->cpuInput, 0u);  // consumed all the same

    ActionCtrl::GetInstance()->mState = 4;
    cpu->cpuInput = idle->cpuInput = CHR_IN_LEFT;
    CHR_MoveTask(nullptr, 0);
    EXPECT_EQ(player->input, CHR_IN_RIGHT | CHR_IN_UP);
    EXPECT_EQ(cpu->input, CHR_IN_LEFT);
    EXPECT_EQ(idle->input, 0u);  // not CPU-driven: its word is not taken
    CHR_SetPadReader(nullptr);
}

TEST_F(ChrDriveTest, StatusRowsByStageAndDifficulty)
{
    Create(1, 0, 0);  // slot 0 is the player
    _CHR_T* c = Create(2, 1);
    c->pStatusData = Rows("rows");
    GCtrl* gctrl = GCtrl::GetInstance();
    const struct {
        int stage, difficulty;
        float hp;
        int attack;
    } cases[] = {
        {0, GCTRL_DIFFICULTY_NORMAL, 100.0f, 10}, {1, GCTRL_DIFFICULTY_EASY, 100.0f, 10},
        {2, GCTRL_DIFFICULTY_NORMAL, 200.0f, 20}, {12, GCTRL_DIFFICULTY_NORMAL, 300.0f, 30},
        {25, GCTRL_DIFFICULTY_NORMAL, 400.0f, 40}, {12, GCTRL_DIFFICULTY_HARD, 450.0f, 45},
        {1, GCTRL_DIFFICULTY_CRUEL, 200.0f, 20},
    };
    for (const auto& k : cases) {
        ActionCtrl::GetInstance()->mStageNumber = k.stage;
        gctrl->mDifficulty = k.difficulty;
        CHR_Init(c);
        EXPECT_FLOAT_EQ(c->status.hp, k.hp) << k.stage << "/" << k.difficulty;
        EXPECT_FLOAT_EQ(c->status.maxHp, k.hp);
        EXPECT_EQ(c->status.attack, k.attack);
        EXPECT_FLOAT_EQ(c->status.gauge, 0.0f);
    }

    // A table without its end row is read only to the end of its image.
    ActionCtrl::GetInstance()->mStageNumber = 50;
    c->pStatusData = Rows("open");
    CHR_Init(c);
    EXPECT_EQ(c->pStatusRow.Get(), nullptr);
    EXPECT_FLOAT_EQ(c->status.hp, 0.0f);
}

TEST_F(ChrDriveTest, LeavingOneHpNeverRaisesIt)
{
    const struct {
        float hp, change, expected;
    } cases[] = {{10.0f, -3.0f, -3.0f}, {10.0f, -10.0f, -9.0f}, {10.0f, -20.0f, -9.0f},
                 {1.0f, -2.0f, 0.0f},   {0.5f, -1.0f, 0.0f},    {0.5f, 2.0f, 2.0f}};
    for (const auto& k : cases) {
        EXPECT_FLOAT_EQ(CHRSTATUS_LimitDrain(k.hp, k.change), k.expected) << k.hp << " " << k.change;
    }
}

TEST_F(ChrDriveTest, RegenerationPoisonAndGauges)
{
    Create(1, 0, 0);  // slot 0 is the player
    _CHR_T* c = Create(2, 1);
    c->pStatusData = Rows("rows");
    ActionCtrl::GetInstance()->mStageNumber = 1;
    CHR_Init(c);
    ActionCtrl::GetInstance()->mState = 4;
    c->status.hp = 50.0f;
    c->moveFlags |= CHR_MV_GROUND;
    CHR_SetBaseAbility(c, CHR_ABL_REGEN);
    CHRSTATUS_Update(c);
    EXPECT_NEAR(c->status.hp, 50.0f + 100.0f / 30.0f, 1e-3f);
    EXPECT_NEAR(c->status.gauge, 0.0555555f, 1e-5f);

    CHR_ClearBaseAbility(c, CHR_ABL_REGEN);
    _CHRSTATUSEFFECT_T* poison = CHR_AddStatusEffect(c, 6, 0, 0, false);
    poison->hpRate = -30.0f;
    c->status.hp = 20.0f;
    CHRSTATUS_Update(c);
    EXPECT_FLOAT_EQ(c->status.hp, 1.0f);
    CHRSTATUS_Update(c);
    EXPECT_FLOAT_EQ(c->status.hp, 1.0f);
    EXPECT_FALSE(c->statusFlags & CHR_ST_DOWN);

    // The guard gauge falls only after 30 frames without guarding, empty in 480.
    c->status.guard = 1.0f;
    c->hit.guardIdleTime = 30.0f;
    CHRSTATUS_Update(c);
    EXPECT_FLOAT_EQ(c->status.guard, 1.0f);
    c->hit.guardIdleTime = 31.0f;
    for (int i = 0; i < 480; ++i) CHRSTATUS_Update(c);
    EXPECT_NEAR(c->status.guard, 0.0f, 1e-4f);
}

TEST_F(ChrDriveTest, KnockOutAndTwoHearts)
{
    Create(1, 0, 0);  // slot 0 is the player
    _CHR_T* c = Create(2, 1);
    c->pStatusData = Rows("rows");
    ActionCtrl::GetInstance()->mStageNumber = 1;
    CHR_Init(c);
    CHR_AddStatusEffect(c, CHRSE_KEY_REVIVE, 0, 0, true);
    c->status.hp = 0.0f;
    CHRSTATUS_Update(c);
    EXPECT_FLOAT_EQ(c->status.hp, 100.0f);
    EXPECT_EQ(CHR_FindStatusEffect(c, CHRSE_KEY_REVIVE), nullptr);
    EXPECT_FALSE(c->statusFlags & CHR_ST_DOWN);
    c->status.hp = 0.0f;
    CHRSTATUS_Update(c);
    EXPECT_TRUE(c->statusFlags & CHR_ST_DOWN);

    // Ability 0x1 refills instead; a knock-out command downs at once with its reaction.
    _CHR_T* d = Create(2, 1);
    d->pStatusData = Rows("rows");
    CHR_Init(d);
    CHR_SetBaseAbility(d, CHR_ABL_NO_DEATH);
    d->status.hp = 0.0f;
    CHRSTATUS_Update(d);
    EXPECT_FLOAT_EQ(d->status.hp, 100.0f);
    CHR_KillAllEnemies();
    EXPECT_FLOAT_EQ(d->status.hp, 0.0f);
    EXPECT_EQ(d->reqAction, 45);
    EXPECT_TRUE(d->statusFlags & CHR_ST_REQ_NOW);
    EXPECT_FLOAT_EQ(d->motion.knockSpeed, -0.09f);

    // A pooled enemy whose script thinks before it has its status row (HP 0) stays in the pool.
    _CHR_T* pooled = Create(2, 1);
    pooled->statusFlags |= CHR_ST_POOLED;
    pooled->status.hp = 0.0f;
    CHRSTATUS_Update(pooled);
    EXPECT_FALSE(pooled->statusFlags & CHR_ST_DOWN);
}

TEST_F(ChrDriveTest, AStageObjectHealsThePlayerInItsFieldAndPlacesItsAttacker)
{
    STGOBJ_Init();
    const D3DXVECTOR3 at(4.0f, 0.0f, 0.0f);
    _STGOBJ_T* object = STGOBJ_Req(&at, 10);
    ASSERT_NE(object, nullptr);
    _CHR_T* her = Create(1, 0, 0);
    _CHR_T* enemy = Create(2, 1);
    enemy->pStatusData = Rows("rows");
    CHR_Init(enemy);
    ActionCtrl::GetInstance()->mState = 4;
    her->status.maxHp = 900.0f;
    for (_CHR_T* c : {her, enemy}) {
        c->status.hp = 50.0f;
        c->pos[0] = 2.0f;  // 2 from the object: inside its field of radius 3
    }
    CHRSTATUS_Update(her);
    CHRSTATUS_Update(enemy);
    EXPECT_NEAR(her->status.hp, 50.0f + 900.0f / 1800.0f, 1e-4f);  // full over 1800 frames
    EXPECT_FLOAT_EQ(enemy->status.hp, 50.0f);                      // the player's field only
    her->pos[0] = 1.0f;
    CHRSTATUS_Update(her);
    EXPECT_NEAR(her->status.hp, 50.0f + 900.0f / 1800.0f, 1e-4f);  // 3 away: outside

    // Placing relative to no character takes the targeted object's position.
    enemy->targetObj = object;
    const float offset[3] = {0.0f, 1.0f, 0.5f};
    const float rotation[3] = {0.0f, 90.0f, 0.0f};
    CHR_PlaceAtOffset(enemy, nullptr, offset, rotation);
    EXPECT_NEAR(enemy->pos[0], 4.0f, 1e-4f);
    EXPECT_NEAR(enemy->pos[1], 1.0f, 1e-4f);
    EXPECT_NEAR(enemy->pos[2], -0.5f, 1e-4f);
    enemy->targetObj = nullptr;
    CHR_PlaceAtOffset(enemy, nullptr, offset, rotation);
    EXPECT_NEAR(enemy->pos[0], 4.0f, 1e-4f);  // nothing to place it at: it stays
    STGOBJ_Term();
}

TEST_F(ChrDriveTest, SpeedComponentsDecayAndStop)
{
    _CHR_T* c = Create(1, 0, 0);
    c->motion.runSpeed = 0.1f;
    c->motion.runDecel = -0.01f;
    std::vector<float> steps;
    for (int i = 0; i < 12; ++i) {
        float d[3] = {0, 0, 0};
        CHR_AddRun(d, c);
        steps.push_back(d[0]);
    }
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(steps[i], 0.1f - 0.01f * i, 1e-4f) << i;
    EXPECT_NEAR(steps[10], 0.0f, 1e-6f);  // what float steps leave of the last one
    EXPECT_FLOAT_EQ(steps[11], 0.0f);
    EXPECT_FLOAT_EQ(c->motion.runDecel, 0.0f);

    c->motion.sideSpeed = 0.0f;  // accelerating from rest clears at once
    c->motion.sideDecel = 0.05f;
    float d[3] = {0, 0, 0};
    CHR_AddSideStep(d, c);
    EXPECT_FLOAT_EQ(c->motion.sideSpeed, 0.0f);
    EXPECT_FLOAT_EQ(c->motion.sideDecel, 0.0f);
}

TEST_F(ChrDriveTest, JumpArcsAndTheSecondGravity)
{
    _CHR_T* c = Create(1, 0, 0);
    const struct {
        int frames, hold;
        float height, accel, gravity2;
        bool second;
    } cases[] = {
        {30, 0, 0.2f, -0.2f / 15.0f, 0.0f, false},
        {30, 5, 0.2f, -0.2f / 20.0f, (-0.01f * 400.0f * 0.5f) / (100.0f * 0.5f), true},
        {30, 15, 0.2f, -0.2f / 30.0f, 0.0f, false},  // hold = F/2: no fall left, no division
        // hold beyond F/2: the fall's frames come out negative, the gravity is still set
        {30, 20, 0.2f, -0.2f / 35.0f, (-0.2f / 35.0f * 35.0f * 35.0f * 0.5f) / (25.0f * 0.5f), true},
    };
    for (const auto& k : cases) {
        c->reactionFlags = 0x2;
        c->pStatusRow = nullptr;
        c->linkFlags = 0;
        c->jump = _CHRJUMP_T{k.frames, k.hold, 1.5f, k.height, 0.0f};
        CHR_SetJumpArc(c);
        EXPECT_FLOAT_EQ(c->motion.vSpeed, k.height);
        EXPECT_NEAR(c->motion.vAccel, k.accel, 1e-6f) << k.hold;
        EXPECT_NEAR(c->motion.runSpeed, -1.5f / k.frames, 1e-6f);
        EXPECT_EQ((c->linkFlags & CHR_LNK_GRAVITY2) != 0, k.second) << k.hold;
        EXPECT_TRUE(std::isfinite(c->jump.gravity2));
        if (k.second) {
            EXPECT_NEAR(c->jump.gravity2, k.gravity2, 1e-6f);
        }
        EXPECT_EQ(c->jump.frames, 0);
    }
}

TEST_F(ChrDriveTest, FacingAndTurning)
{
    _CHR_T* a = Create(1, 0, 0);
    _CHR_T* b = Create(2, 1);
    const struct {
        float yaw;
        int side;
    } sides[] = {{-90.0f, 0}, {-60.0f, 1}, {-120.0f, 1}, {-61.0f, 0}, {90.0f, 1}};
    for (const auto& k : sides) {
        a->rot[1] = k.yaw;
        EXPECT_EQ(CHR_GetFacingSide(a), k.side) << k.yaw;
    }
    b->pos[0] = 3.0f;
    CHR_TurnToward(a, b);
    EXPECT_NEAR(std::fmod(a->rot[1] + 720.0f, 360.0f), 90.0f, 1e-3f);
    EXPECT_EQ(CHR_GetFacingSide(a), 1);
    CHR_TurnToward(b, a);
    EXPECT_NEAR(std::fmod(b->rot[1] + 720.0f, 360.0f), 270.0f, 1e-3f);
    EXPECT_EQ(CHR_GetFacingSide(b), 0);
    b->pos[0] = a->pos[0];
    a->rot[1] = 33.0f;
    CHR_TurnToward(a, b);  // same place: the yaw stays, no NaN
    EXPECT_FLOAT_EQ(a->rot[1], 33.0f);

    const float offset[3] = {1.0f, 0.5f, 0.0f};
    b->rot[1] = 90.0f;
    CHR_PlaceRelative(a, b, offset);
    EXPECT_NEAR(a->pos[0], b->pos[0] + 1.0f, 1e-3f);
    EXPECT_NEAR(a->pos[1], 0.5f, 1e-5f);
}

TEST_F(ChrDriveTest, TargetsTheNearestInFrontThenBehindThenThePlayer)
{
    _CHR_T* p = Create(1, 0, 0);
    _CHR_T* e1 = Create(2, 1);
    _CHR_T* e2 = Create(2, 1);
    p->rot[1] = 90.0f;
    e1->pos[0] = -2.0f;
    e2->pos[0] = 5.0f;
    CHR_UpdateTarget(p);
    EXPECT_EQ(p->targetInfo.chr.Get(), e2);
    EXPECT_FLOAT_EQ(p->targetInfo.dist, 5.0f);
    EXPECT_EQ(p->sideFlags & 0x3u, 0x2u);
    e2->statusFlags |= CHR_ST_POOLED;
    CHR_UpdateTarget(p);
    EXPECT_EQ(p->targetInfo.chr.Get(), e1);
    EXPECT_EQ(p->sideFlags & 0x3u, 0x1u);
    e1->pos[0] = -200.0f;
    CHR_UpdateTarget(e1);
    EXPECT_EQ(e1->targetInfo.chr.Get(), p);  // the player at any distance
}

TEST_F(ChrDriveTest, TwoOverlappingCharactersArePushedApartAlongX)
{
    _CHR_T* a = Create(1, 0, 0);
    _CHR_T* b = Create(2, 1);
    const float zero[3] = {0, 0, 0};
    CHRBODY_SetPushPrim(a, "hip", zero, 0.5f, 0x100);
    CHRBODY_SetPushPrim(b, "hip", zero, 0.5f, 0x100);
    a->pos[0] = 0.0f;
    b->pos[0] = 0.8f;  // overlap 0.2
    // Spheres without a model follow a fixed frame here: place them by their offsets.
    static D3DXMATRIX frame;
    MTX_Identity(&frame);
    MTXROOT_SetMatrix(&a->pushPrim[0].root, &frame);
    MTXROOT_SetMatrix(&b->pushPrim[0].root, &frame);
    const float atA[3] = {0.0f, 0.0f, 0.0f};
    const float atB[3] = {0.8f, 0.0f, 0.0f};
    a->pushPrim[0].sphere.offset = D3DXVECTOR3(atA[0], atA[1], atA[2]);
    b->pushPrim[0].sphere.offset = D3DXVECTOR3(atB[0], atB[1], atB[2]);
    memcpy(a->prevPos, a->pos, sizeof(a->pos));
    memcpy(b->prevPos, b->pos, sizeof(b->pos));
    CHRBODY_PushPair(a, b, 0, 0x100);
    EXPECT_NEAR(a->pos[0], -0.1f, 1e-4f);
    EXPECT_NEAR(b->pos[0], 0.9f, 1e-4f);
    EXPECT_TRUE(a->moveFlags & CHR_MV_PUSHED);

    // A heavy one stays; the light one takes the whole depth.
    b->controlFlags |= CHR_CTL_HEAVY;
    a->pos[0] = b->pos[0] - 0.8f;
    a->pushPrim[0].sphere.offset.x = a->pos[0];
    b->pushPrim[0].sphere.offset.x = b->pos[0];
    // It came 0.1 along x and 0.3 down into b: pushed back by half that step's length too.
    a->prevPos[0] = a->pos[0] + 0.1f;
    a->prevPos[1] = a->pos[1] + 0.3f;
    const float bx = b->pos[0];
    CHRBODY_PushPair(a, b, 0, 0x100);
    EXPECT_NEAR(b->pos[0], bx, 1e-5f);
    EXPECT_NEAR(a->pos[0], bx - 0.8f - 0.2f - 0.5f * std::sqrt(0.1f), 1e-4f);

    // A seventeenth sphere is refused with the error line.
    for (int i = 1; i < CHR_PRIM_NUM; ++i) CHRBODY_SetDmgPrim(a, "hip", zero, 0.1f, 0);
    EXPECT_EQ(ChrTest::Errors(), 0);
    CHRBODY_SetDmgPrim(a, "hip", zero, 0.1f, 0);
    CHRBODY_SetDmgPrim(a, "hip", zero, 0.1f, 0);
    EXPECT_EQ(ChrTest::Errors(), 1);
    EXPECT_TRUE(a->dmgPrim[0].flags & 0x10);
}

}  // namespace

namespace {

// A stage without files: the default parameters with limits x -5..5, y 0..6, and one platform
// of half width 1 at (2, 1).
_STAGE_T& PlatformStage()
{
    static _STAGE_T stage;
    memset(static_cast<void*>(&stage), 0, sizeof(stage));
    stage.scn = *STAGE_GetDefaultScn();
    stage.scn.minX = -5.0f;
    stage.scn.maxX = 5.0f;
    stage.scn.minY = 0.0f;
    stage.scn.maxY = 6.0f;
    const D3DXVECTOR3 at(2.0f, 1.0f, 0.0f);
    STAGE_AddObstacle(&stage, 7, &at, 1.0f, 0.0f);
    return stage;
}

TEST_F(ChrDriveTest, OnAStageTheFloorComesFromItsPlatformsAndTheLimitsHold)
{
    _CHR_T* c = Create(1, 0, 0);
    ActionCtrl::GetInstance()->mStage = &PlatformStage();
    c->timeScale = 1.0f;
    c->pos[0] = 2.5f;
    c->pos[1] = 1.0f;
    c->motion.runSpeed = 0.1f;  // facing +X
    // Walking along the platform, then off its end at x 3: the floor drops to the ground and
    // the character is in the air.
    for (int frame = 1; frame <= 10; ++frame) {
        CHR_Move(c);
        if (c->pos[0] < 3.0f) {
            EXPECT_EQ(c->floorId, 0) << frame;
            EXPECT_EQ(c->floorAttr, 7) << frame;
            EXPECT_FLOAT_EQ(c->floor.height, 1.0f) << frame;
            EXPECT_FALSE(c->moveFlags & CHR_MV_AIRBORNE) << frame;
        } else {
            EXPECT_EQ(c->floorId, -1) << frame;
            EXPECT_FLOAT_EQ(c->floor.height, 0.0f) << frame;
            EXPECT_TRUE(c->moveFlags & CHR_MV_AIRBORNE) << frame;
        }
    }
    // Kept on the ledge: the step that would leave the platform is taken back.
    CHR_Init(c);
    c->timeScale = 1.0f;
    c->pos[0] = 2.95f;
    c->pos[1] = 1.0f;
    c->floor.height = 1.0f;
    c->controlFlags |= CHR_CTL_KEEP_LEDGE;
    c->motion.runSpeed = 0.1f;
    CHR_Move(c);
    EXPECT_FLOAT_EQ(c->pos[0], 2.95f);
    EXPECT_FLOAT_EQ(c->floor.height, 1.0f);
    // The stage's limits clamp x and y; without the stage nothing is clamped.
    c->controlFlags = 0;
    c->pos[0] = 4.95f;
    c->pos[1] = 0.0f;
    CHR_Move(c);
    EXPECT_FLOAT_EQ(c->pos[0], 5.0f);
    c->pos[1] = 7.0f;
    CHRBODY_ClampToStage(c, true);
    EXPECT_FLOAT_EQ(c->pos[1], 6.0f);
    c->controlFlags = CHR_CTL_NO_CLAMP;
    c->pos[0] = 9.0f;
    CHRBODY_ClampToStage(c, true);
    EXPECT_FLOAT_EQ(c->pos[0], 9.0f);
    ActionCtrl::GetInstance()->mStage = nullptr;
    c->controlFlags = 0;
    CHRBODY_ClampToStage(c, true);
    EXPECT_FLOAT_EQ(c->pos[0], 9.0f);
}

TEST_F(ChrDriveTest, PlatformsThatTiltOrLieAtAnAngleHoldTheirCharactersToTheSurface)
{
    // A character standing still 0.05 above a platform's surface at its centre (2, 1).
    const struct {
        float angle, maxTilt;
        bool held;
    } cases[] = {{0.0f, 0.0f, false}, {10.0f, 0.0f, true}, {0.0f, 14.0f, true}};
    _CHR_T* c = Create(1, 0, 0);
    for (const auto& k : cases) {
        _STAGE_T& stage = PlatformStage();
        STAGE_SetObstacleAngle(&stage, 0, k.angle);
        stage.obstacle[0].maxTilt = k.maxTilt;
        ActionCtrl::GetInstance()->mStage = &stage;
        CHR_Init(c);
        c->timeScale = 1.0f;
        c->pos[0] = 2.0f;
        c->pos[1] = 1.0f;
        CHR_Move(c);  // stands on the platform
        ASSERT_EQ(c->floorId, 0);
        c->pos[1] = c->floor.height + 0.05f;
        CHR_Move(c);
        EXPECT_FALSE(c->moveFlags & CHR_MV_AIRBORNE) << k.angle << " " << k.maxTilt;
        EXPECT_NEAR(c->pos[1], c->floor.height + (k.held ? 0.0f : 0.05f), 1e-5f) << k.angle << " " << k.maxTilt;
    }
    ActionCtrl::GetInstance()->mStage = nullptr;
}

}  // namespace
