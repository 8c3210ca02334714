// Script command group 22 on the real character pool: the shared state's words and waits, the
// enemy spawner and its waits, the per-stage tables inside their image, and radar markers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Action/ActScore.h"
#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Stage/Stage.h"
#include "GCtrl.h"
#include "Graphics/QZLInterface.h"
#include "game/Action/Chr/ChrTestSupport.h"

namespace {

class QZSCmdActionTest : public ChrTest::ChrFixture {
protected:
    void SetUp() override
    {
        ChrFixture::SetUp();
        action = ActionCtrl::GetInstance();
    }
    void TearDown() override
    {
        action->mStage = nullptr;
        ChrFixture::TearDown();
    }
    QZSTSK_T* Run(const std::string& body)
    {
        QZSTSK_T* task = Start(".header 1, 64, 32\n" + body + "\n end\n");
        if (task) {
            QZS_Exec(&task->qzs);
        }
        return task;
    }
    // A pooled enemy of the kind, as the battle scene's reserve holds them.
    _CHR_T* Pooled(int kind = 2)
    {
        ActSetupChr setup;
        setup.mKind = kind;
        setup.mGroup = 1;
        setup.mValue = 1;
        _CHR_T* chr = CHR_Create(1, &setup);
        EXPECT_NE(chr, nullptr);
        chr->statusFlags |= CHR_ST_POOLED;
        return chr;
    }
    ActionCtrl* action = nullptr;
};

TEST_F(QZSCmdActionTest, StateWordsFlagsAndWaits)
{
    action->mStageNumber = 12;
    action->mState = 4;
    action->mBattleTime = 150.0f;
    GCtrl::GetInstance()->mMode = GCTRL_MODE_STORY;
    QZSTSK_T* task = Run(R"(
        act.flagon #0x21
        act.flagoff #0x1
        act.flagtest #0x30
        mov [work], r3
        act.sflagon 0x6
        act.sflagoff 0x2
        act.sflagtest 0xFF
        mov [work+4], r6
        act.setlosedemo 12
        act.losedemo
        mov [work+8], r6
        act.stageno
        mov [work+12], r6
        act.stageindex #-1
        mov [work+16], r6
        act.stageindex #25
        mov [work+20], r6
        act.seconds
        mov [work+24], r6
        act.state
        mov [work+28], r3
        act.hitstop 0, 5, 0.5
        act.speed 10, 0.5
        act.setcontinues #3
        act.continues
        mov [work+32], r6
        act.enemylimit #5
        act.hittotal
        mov [work+36], r6
        act.done
        act.waitresult #10
        mov [work+40], #1
        act.waitsflag #0x4
        mov [work+44], #1
)");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(Work(task, 0), 0x20u);
    EXPECT_EQ(Work(task, 1), 0x4u);
    EXPECT_EQ(Work(task, 2), 12u);
    EXPECT_EQ(Work(task, 3), 12u);
    EXPECT_EQ(WorkI(task, 4), action->mStageIndex);
    EXPECT_EQ(Work(task, 5), 6u);
    EXPECT_EQ(Work(task, 6), 2u);  // 150 frames: two whole seconds
    EXPECT_EQ(Work(task, 7), 4u);
    EXPECT_EQ(Work(task, 8), 3u);
    EXPECT_EQ(Work(task, 9), 0u);
    EXPECT_EQ(action->mLoseDemoNumber, 12);
    EXPECT_EQ(action->mEnemyLimit, 5);
    EXPECT_FLOAT_EQ(action->mHitStopScale, 0.5f);
    EXPECT_EQ(action->mSpeed.GetTo(), 0.5f);
    EXPECT_EQ(action->mWait & 0xFF, 0u);
    // The result wait holds until a script or the scene writes the result.
    Frame(2);
    EXPECT_EQ(Work(task, 10), 0u);
    action->mResult = 10;
    Frame(1);
    EXPECT_EQ(Work(task, 10), 1u);
    EXPECT_EQ(Work(task, 11), 0u);  // script flag 0x4 still set
    action->mScriptFlags = 0;
    Frame(1);
    EXPECT_EQ(Work(task, 11), 1u);

    // Sub 17 eases the first time factor only; sub 18 both.
    EXPECT_NE(action->mEffectSpeed.GetTo(), 0.5f);
    Run("act.eftspeed 20, 0.25");
    EXPECT_EQ(action->mSpeed.GetTo(), 0.25f);
    EXPECT_EQ(action->mEffectSpeed.GetTo(), 0.25f);
}

TEST_F(QZSCmdActionTest, SpawnsWaitForAPooledEnemyAndTheBattleEnd)
{
    action->mEnemyLimit = 2;
    _CHR_T* first = Pooled();
    QZSTSK_T* task = Run(R"(
        act.spawnat 2, 7, 1.5, 0.0, 0.0
        mov [work], r6
        act.spawn 2, 7
        mov [work+4], r6
        act.enemies
        mov [work+8], r3
        act.waitenemies 1
        mov [work+12], #1
)");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(Work(task, 0), QZL::AddrOf(first));
    EXPECT_EQ(first->pos[0], 1.5f);
    EXPECT_EQ(first->reqAction, 7);
    EXPECT_EQ(Work(task, 1), 0u);  // none pooled: the script waits
    _CHR_T* second = Pooled();
    Frame(1);
    EXPECT_EQ(Work(task, 1), QZL::AddrOf(second));
    EXPECT_EQ(Work(task, 2), 2u);
    EXPECT_EQ(action->mSpawnCount, 2);

    // Knocked out, the enemies still count while the finish slow-down runs.
    first->statusFlags |= CHR_ST_DOWN;
    second->statusFlags |= CHR_ST_DOWN;
    Frame(1);
    EXPECT_EQ(Work(task, 3), 0u);  // counting the knocked-out ones
    first->statusFlags |= CHR_ST_POOLED;
    second->statusFlags |= CHR_ST_POOLED;
    action->FinishBattle();
    Frame(1);
    EXPECT_EQ(Work(task, 3), 0u);
    action->mFinishTimer = -1.0f;
    Frame(1);
    EXPECT_EQ(Work(task, 3), 1u);

    // After the battle's end only the always-spawn comes.
    action->mFlags |= ACTCTRL_FLAG_ENDED;
    task = Run(R"(
        act.spawnalways 2, 0, 0.0, 0.0, 0.0
        mov [work], r6
        act.spawnrnd 2, 0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0
        mov [work+4], #1
)");
    EXPECT_NE(Work(task, 0), 0u);
    Frame(2);
    EXPECT_EQ(Work(task, 1), 0u);
}

TEST_F(QZSCmdActionTest, TablesComeFromTheScriptsOwnImage)
{
    RegisterScript("data/script/test/table.qzs", R"(.header 1, 64, 32
        p.lea r8, @values
        act.valuetable r8
        p.lea r8, @masks
        act.chrtable r8
        act.tablevalue #1
        mov [work], r6
        act.tablevalue #3
        mov [work+4], r6
        act.chrtable #0x400              ; lies in no script image: refused
        end
values:
        .word 5, 6, 7
masks:
        .word 0x100, 0x2
)");
    QZSTSK_T* task = QZS_ReqLoadNext("data/script/test/table.qzs", 0);
    ASSERT_NE(task, nullptr);
    Frame(1);
    EXPECT_EQ(Work(task, 0), 6u);
    EXPECT_EQ(Work(task, 1), 0x100u);  // the masks follow in the same image
    EXPECT_EQ(action->GetStageChrMask(1), 0x46u);
    EXPECT_EQ(action->GetStageChrMask(2), 0x44u);  // past the image's end
}

TEST_F(QZSCmdActionTest, RadarMarkersFollowVisibleCharactersOnTheStageExtent)
{
    static _QZLIF_CELL_T cell;
    static _STAGE_T stage;
    memset(&stage, 0, sizeof(stage));
    ActSetupChr setup;
    setup.mKind = 1;
    setup.mGroup = 0;
    _CHR_T* player = CHR_Create(0, &setup);
    ASSERT_NE(player, nullptr);
    Pooled();  // pooled: not on the radar
    player->pos[0] = 8.0f;  // the right end of the default extent
    player->pos[1] = 7.5f;  // half the height
    const std::string script = "act.radar #" + std::to_string(QZL::AddrOf(&cell)) + ", 0, 100, 200\n";

    // Without a stage the marker stays hidden (no extent to divide by).
    cell.flags = 0;
    Run(script);
    EXPECT_TRUE(cell.flags & QZLIF_FLAG_HIDE);

    STAGE_Init(&stage);
    action->mStage = &stage;
    memcpy(&stage.scn, STAGE_GetDefaultScn(), sizeof(stage.scn));
    Run(script);
    EXPECT_FALSE(cell.flags & QZLIF_FLAG_HIDE);
    EXPECT_NEAR(cell.pos[0].current, 145.0f, 0.01f);  // X = 1: sin(90) = 1, not below |X|
    EXPECT_NEAR(cell.pos[1].current, 200.0f, 0.01f);

    // An index past the visible characters hides it again.
    Run("act.radar #" + std::to_string(QZL::AddrOf(&cell)) + ", 1, 100, 200\n");
    EXPECT_TRUE(cell.flags & QZLIF_FLAG_HIDE);
}

}  // namespace
