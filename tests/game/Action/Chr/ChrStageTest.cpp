// Characters on a stage: the floor comes from the stage's pieces, positions stay inside its
// limits (reaching the top in battle is an achievement), and spawns without a point land
// across its width.
#include "ChrTestSupport.h"

#include "Action/Stage/Stage.h"
#include "Action/Stage/StageWater.h"
#include "CommonData/Achievement.h"

namespace {

class ChrStageTest : public ChrTest::ChrFixture {
protected:
    void SetUp() override
    {
        ChrFixture::SetUp();
        memset(&stage, 0, sizeof(stage));
        STAGE_Init(&stage);
        stage.index = 2;  // platforms at x -3.4 and 6.5 (height 2) and 1.25 (height 4)
        memcpy(&stage.scn, STAGE_GetDefaultScn(), sizeof(stage.scn));
        STAGE_SetObstacles(&stage, 0);
        ActionCtrl::GetInstance()->mStage = &stage;
        ACHIEVEMENT_ClearAll();
        ActSetupChr setup;
        setup.mKind = 1;
        her = CHR_Create(0, &setup);
        ASSERT_NE(her, nullptr);
    }
    void TearDown() override
    {
        ActionCtrl::GetInstance()->mStage = nullptr;
        ACHIEVEMENT_ClearAll();
        ChrFixture::TearDown();
    }
    void Place(float x, float y)
    {
        her->pos[0] = x;
        her->pos[1] = y;
        her->pos[2] = 0.0f;
        memcpy(her->prevPos, her->pos, sizeof(her->pos));
    }
    static _STAGE_T stage;
    _CHR_T* her = nullptr;
};

_STAGE_T ChrStageTest::stage;

TEST_F(ChrStageTest, FloorsAndLimitsComeFromTheStage)
{
    Place(-3.4f, 5.0f);
    CHR_Move(her);
    EXPECT_EQ(her->floorId, 0);
    EXPECT_GT(her->floor.height, 1.0f);

    Place(3.0f, 1.0f);  // over open ground
    CHR_Move(her);
    EXPECT_EQ(her->floorId, -1);
    EXPECT_EQ(her->floor.height, 0.0f);

    // Past the right end and above the top in battle.
    ActionCtrl::GetInstance()->mState = 4;
    Place(100.0f, 40.0f);
    CHR_Move(her);
    EXPECT_LE(her->pos[0], STAGE_GetMaxX());
    EXPECT_LE(her->pos[1], STAGE_GetMaxY());
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(30));
}

TEST_F(ChrStageTest, MovingThroughTheWaterStirsIt)
{
    STGWATER_Init();  // the default sheet at height 0.15 around the origin
    auto moved = [] {
        int n = 0;
        for (const auto& row : STGWATER_Get()->grid) {
            for (const _STGWATER_CELL_T& c : row) {
                n += (c.h != 0.0f || c.v != 0.0f) ? 1 : 0;
            }
        }
        return n;
    };
    Place(1.0f, 0.0f);
    CHR_Move(her);  // standing still: no wave
    EXPECT_EQ(moved(), 0);
    Place(1.0f, 0.0f);
    her->motion.vSpeed = 0.05f;
    CHR_Move(her);
    EXPECT_GT(moved(), 0);
}

TEST_F(ChrStageTest, SpawnsWithoutAPointLandAcrossTheStage)
{
    ActionCtrl::GetInstance()->mEnemyLimit = 8;
    ActSetupChr setup;
    setup.mKind = 2;
    setup.mGroup = 1;
    for (int i = 0; i < 8; ++i) {
        _CHR_T* chr = CHR_Create(1, &setup);
        ASSERT_NE(chr, nullptr);
        chr->statusFlags |= CHR_ST_POOLED;
    }
    for (int i = 0; i < 8; ++i) {
        _CHR_T* chr = CHR_SpawnEnemy(2, 0, nullptr);
        ASSERT_NE(chr, nullptr);
        EXPECT_GE(chr->pos[0], STAGE_GetMinX());
        EXPECT_LE(chr->pos[0], STAGE_GetMaxX());
        EXPECT_EQ(chr->pos[1], 10.0f);
    }
}

}  // namespace
