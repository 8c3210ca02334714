// The battle scene's states on the real character pool with the scene's own assembled scripts:
// a won stage going on to the next, continue, retreat after a loss, abort with the progress
// restored; the demo tables, generator paths and reserve counts; a bad stage index. No stage
// pack is loaded here (the stage is tested on its own), so the stage model's load error is
// counted once per scene.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Action/Action.h"
#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Juwel.h"
#include "Action/Shot/Shot.h"
#include "CommonData/Achievement.h"
#include "Config/SaveData.h"
#include "Config/SystemData.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/QZLInterface.h"
#include "SubScene/SubScene.h"
#include "TestLog.h"
#include "Utility/QZLGameTime.h"
#include "game/Action/Chr/ChrTestSupport.h"

namespace {

const char kDone[] = ".header 1, 4, 16\n    act.done\n    end\n";
const char kIdle[] = ".header 1, 4, 16\nloop:\n    wait 1\n    jmp loop\n";
// Kinds 2 and 6 only: every mask of the table is 0.
const char kActTable[] = R"(.header 1, 4, 16
    p.lea r8, @values
    act.valuetable r8
    p.lea r8, @masks
    act.chrtable r8
    end
values:
    .word 0, 0, 0, 0
masks:
    .word 0, 0, 0, 0
)";
// Two enemies from the reserve, the battle ends when they are down; once it has ended (won or
// lost) and the finish slow-down has run out, the generator is done.
const char kGenerator[] = R"(.header 1, 4, 16
    act.enemylimit #2
    act.spawnat 2, 0, 1.0, 0.0, 0.0
    act.spawnat 2, 0, 2.0, 0.0, 0.0
    act.flagon #1
wait_end:
    act.flagtest #2
    jnz ended
    wait 1
    jmp wait_end
ended:
    wait 120
    act.done
    end
)";

class ActionSceneTest : public ChrTest::ChrFixture {
protected:
    void SetUp() override
    {
        ChrFixture::SetUp();
        QZL::System::getInstance()->mFps = 60;
        GLDX_SetTimerVSync(true);
        QZL::GameTime::GetInstance()->ResetSpeed();
        QZLIF_Init();
        SUBSCENE_Create();
        ACHIEVEMENT_ClearAll();
        savedStats = *SYSTEMDATA_GetStatistics();
        SAVEDATA_Reset();
        for (const char* path : {"data/script/ui/action/uiemitter.qzs", "data/script/chr/Enemy02/Enemy02.qzs"}) {
            RegisterScript(path, kIdle);
        }
        for (const char* path : {"data/script/adv/intermission.qzs", "data/script/demo/start/demos0101.qzs",
                                 "data/script/demo/start/demos0001.qzs", "data/script/demo/end/demoe0000.qzs",
                                 "data/script/demo/end/demoe0010.qzs"}) {
            RegisterScript(path, kDone);
        }
        RegisterScript("data/script/action/acttable.qzs", kActTable);
        RegisterScript("data/script/generator/story/gen_st001.qzs", kGenerator);
        RegisterScript("data/script/generator/story/gen_st002.qzs", kGenerator);
        GCtrl* gctrl = GCtrl::GetInstance();
        gctrl->mMode = GCTRL_MODE_STORY;
        gctrl->mPlayerKind = 1;
        gctrl->mStageIndex = 1;
        gctrl->mStageNumber = 1;
        action = ActionCtrl::GetInstance();
    }
    void TearDown() override
    {
        if (scene) {
            scene->Release();
            delete scene;
            scene = nullptr;
        }
        ACHIEVEMENT_ClearAll();
        *SYSTEMDATA_GetStatistics() = savedStats;
        SUBSCENE_Destroy();
        GLDX_SetTimerVSync(false);
        ChrFixture::TearDown();
    }
    void StartScene()
    {
        scene = new (QZL::Memory::AREA_TYPE_APP) Action();
        scene->Init();
        Frame(1);  // the act-table script hands its tables over
    }
    // One application frame: the scene, then the task ring.
    void Step()
    {
        scene->Update(1.0f / 60.0f);
        TSK_ExecAll(true);
    }
    // Frames until the scene reaches the state; false after the limit.
    bool RunTo(int32_t state, int limit = 400)
    {
        for (int i = 0; i < limit; ++i) {
            if (action->mState == state) {
                return true;
            }
            Step();
        }
        return action->mState == state;
    }
    // The two enemies the generator spawned, knocked out.
    void KnockOutEnemies()
    {
        for (_CHR_T* chr = CHR_GetGroupTop(1); chr; chr = CHR_GetNext(chr)) {
            if (!(chr->statusFlags & CHR_ST_POOLED)) {
                chr->statusFlags |= CHR_ST_DOWN;
            }
        }
    }
    Action* scene = nullptr;
    ActionCtrl* action = nullptr;
    _STATISTICS_T savedStats{};
};

TEST_F(ActionSceneTest, AWonStageGoesOnToTheNextWithTheReserveKept)
{
    RegisterScript("data/script/demo/end/demoe0101.qzs", kDone);
    const size_t mark = TestLog::Mark();
    StartScene();
    EXPECT_EQ(GCtrl::GetInstance()->mNextScene, GCTRL_SCENE_ACTION);
    EXPECT_TRUE(action->mFlags & ACTCTRL_FLAG_ENTERED);
    ASSERT_TRUE(RunTo(4));  // stage 1: no intermission
    // The heroine, then 8 of kind 2 and 5 of kind 6, pooled.
    ASSERT_EQ(scene->GetCharacterCount(), 14u);
    EXPECT_EQ(scene->GetCharacter(0), CHR_GetBySlot(0));
    EXPECT_TRUE(scene->GetCharacter(13)->statusFlags & CHR_ST_POOLED);
    EXPECT_STREQ(scene->GetGeneratorPath(), "data/script/generator/story/gen_st001.qzs");
    Step();
    Step();
    EXPECT_EQ(CHR_CountEnemies(true), 2);

    KnockOutEnemies();
    Step();
    EXPECT_TRUE(action->mFlags & ACTCTRL_FLAG_WON);
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(32));
    for (int i = 0; i < 28; ++i) {
        Step();
    }
    EXPECT_EQ(action->GetFinishTimeScale(), 0.0f);
    Step();
    EXPECT_FLOAT_EQ(action->GetFinishTimeScale(), 0.1f);
    ASSERT_TRUE(RunTo(5));
    EXPECT_FALSE(scene->IsLoseDemo());
    ASSERT_TRUE(RunTo(3));  // the same stage model: straight to the next begin demo
    EXPECT_EQ(action->mStageNumber, 2);
    EXPECT_EQ(scene->GetCharacterCount(), 14u);
    ASSERT_TRUE(RunTo(4));
    EXPECT_STREQ(scene->GetGeneratorPath(), "data/script/generator/story/gen_st002.qzs");
    // The missing stage model is damaged data (the tests' stand-in goes on), once.
    EXPECT_EQ(ChrTest::Errors(), 0);
    const std::string log = TestLog::Since(mark);
    const std::string fault = "データファイルが使えません [data/models/Stage02_a/Stage02_a.mdl]";
    EXPECT_NE(log.find(fault), std::string::npos) << log;
    EXPECT_EQ(log.find(fault), log.rfind(fault));
}

TEST_F(ActionSceneTest, EndResultsContinueRetreatAndALossWithoutResult)
{
    struct Case {
        const char* what;
        const char* endDemo;  // demoe0101 (won) or the lost demo
        bool lose;
        int32_t continuesBefore;
        int32_t nextState;    // after leaving: 2 the same stage, 1 the intermission
        bool award49;
        bool warning;
    };
    const Case cases[] = {
        {"continue", ".header 1, 4, 16\n    act.setresult #10\n    act.done\n    end\n", false, 14, 2, true, false},
        {"retreat", ".header 1, 4, 16\n    act.setresult #11\n    act.done\n    end\n", false, 0, 1, false, false},
        {"loss without result", kDone, true, 0, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QZL::IO::Resource::ResourceManager::Release("demoe0101.qzs");
        QZL::IO::FileManager::ReleaseByName(QZL::Path("data/script/demo/end/demoe0101.qzs"));
        RegisterScript("data/script/demo/end/demoe0101.qzs", c.endDemo);
        SYSTEMDATA_GetStatistics()->continues = static_cast<uint32_t>(c.continuesBefore);
        ACHIEVEMENT_ClearAll();
        StartScene();
        ASSERT_TRUE(RunTo(4));
        Step();
        Step();
        if (c.lose) {
            CHR_GetBySlot(0)->statusFlags |= CHR_ST_DOWN;
        } else {
            KnockOutEnemies();
        }
        ASSERT_TRUE(RunTo(5));
        EXPECT_EQ(scene->IsLoseDemo(), c.lose);
        const size_t mark = TestLog::Mark();
        ASSERT_TRUE(RunTo(6));
        EXPECT_EQ(TestLog::Since(mark).find("Action::UpdateEnd") != std::string::npos, c.warning);
        EXPECT_TRUE(action->mFlags & ACTCTRL_FLAG_KEEP_PROGRESS);
        Step();
        EXPECT_EQ(action->mState, c.nextState);
        EXPECT_EQ(action->mContinueCount, c.award49 ? 1 : 0);
        EXPECT_EQ(ACHIEVEMENT_IsUnlocked(49), c.award49);
        scene->Release();
        delete scene;
        scene = nullptr;
        ChrTest::Errors() = 0;
    }
}

TEST_F(ActionSceneTest, AbortLeavesToTheIntermissionWithTheProgressRestored)
{
    StartScene();
    ASSERT_TRUE(RunTo(4));
    SAVEDATA_GetCurrent()->mana = 777;  // earned in the aborted battle
    action->mFlags |= ACTCTRL_FLAG_ABORT;
    Step();
    EXPECT_EQ(action->mState, 6);
    Step();
    EXPECT_EQ(action->mState, 1);
    EXPECT_NE(SAVEDATA_GetCurrent()->mana, 777);
    EXPECT_FALSE(action->mFlags & ACTCTRL_FLAG_ABORT);
    ASSERT_TRUE(RunTo(3));  // the intermission script ends it
}

TEST_F(ActionSceneTest, ADifferentStageModelFinishesTheSceneAndLeaveGoesToTheTitle)
{
    RegisterScript("data/script/demo/end/demoe0101.qzs", kDone);
    StartScene();
    ASSERT_TRUE(RunTo(4));
    GCtrl::GetInstance()->mStageIndex = 2;  // the end demo chose another stage model
    Step();
    Step();
    KnockOutEnemies();
    ASSERT_TRUE(RunTo(7));
    Step();
    EXPECT_TRUE(scene->IsEnded());

    scene->Release();
    delete scene;
    GCtrl::GetInstance()->mStageIndex = 1;
    StartScene();
    action->mFlags |= ACTCTRL_FLAG_TO_TITLE;
    Step();
    EXPECT_TRUE(scene->IsEnded());
    EXPECT_EQ(GCtrl::GetInstance()->mNextScene, GCTRL_SCENE_TITLE);
}

TEST_F(ActionSceneTest, TheSceneClearsTheShotsAndRunsTheDropsUntilItEnds)
{
    RegisterScript("data/script/demo/end/demoe0101.qzs", kDone);
    SHOT_Get(0)->state = SHOT_FLYING;  // left over from an earlier battle
    StartScene();
    EXPECT_EQ(SHOT_Get(0)->state, SHOT_FREE);
    ASSERT_TRUE(RunTo(4));

    const float at[3] = {5.0f, 3.0f, 0.0f};
    JUWEL_Req(1, at, 0);
    const _JUWEL_T* drop = JUWEL_Get(0);
    ASSERT_TRUE(drop->flags & JUWEL_USE);
    Step();
    EXPECT_NE(drop->pos[1], 3.0f);  // the drop task moves it

    scene->Release();
    delete scene;
    scene = nullptr;
    const float y = drop->pos[1];
    TSK_ExecAll(true);
    EXPECT_EQ(drop->pos[1], y);  // torn down with the scene
}

TEST_F(ActionSceneTest, AStageIndexOutsideTheTableIsFatal)
{
    GCtrl::GetInstance()->mStageIndex = 7;
    StartScene();
    EXPECT_GE(ChrTest::Errors(), 1);
}

TEST(ActionTables, DemoRowsGeneratorsAndReserve)
{
    EXPECT_STREQ(ACTION_FindDemo(ACTION_DEMO_STORY_BEGIN, 22)->path, "data/script/demo/start/demos0002.qzs");
    EXPECT_STREQ(ACTION_FindDemo(ACTION_DEMO_STORY_BEGIN, 2)->path, "data/script/demo/start/demos0001.qzs");
    EXPECT_STREQ(ACTION_FindDemo(ACTION_DEMO_STORY_END, 25)->path, "data/script/demo/end/demoe0125.qzs");
    EXPECT_STREQ(ACTION_FindDemo(ACTION_DEMO_GUARDIAN_BEGIN, 99)->path, "data/script/demo/start/demos0299.qzs");
    EXPECT_STREQ(ACTION_FindDemo(ACTION_DEMO_GUARDIAN_END, 1)->path, "data/script/demo/end/demoe0200.qzs");
    EXPECT_EQ(ACTION_FindDemo(4, 1), nullptr);

    const bool ownGCtrl = !GCtrl::GetInstance();
    const bool ownAction = !ActionCtrl::GetInstance();
    if (ownGCtrl) {
        GCtrl::Create();
    }
    if (ownAction) {
        ActionCtrl::Create();
    }
    struct Case {
        int32_t mode, number;
        bool practice;
        const char* path;
    };
    const Case cases[] = {
        {GCTRL_MODE_STORY, 3, true, "data/script/generator/gen_practice.qzs"},
        {GCTRL_MODE_STORY, 0, false, "data/script/generator/gen_test.qzs"},
        {GCTRL_MODE_STORY, 26, false, "data/script/generator/gen_dummy.qzs"},
        {GCTRL_MODE_STORY, 25, false, "data/script/generator/story/gen_st025.qzs"},
        {GCTRL_MODE_GUARDIAN, 90, false, "data/script/generator/guardian/gen_gd010.qzs"},
        {GCTRL_MODE_GUARDIAN, 98, false, "data/script/generator/guardian/gen_gd010.qzs"},
        {GCTRL_MODE_GUARDIAN, 100, false, "data/script/generator/gen_dummy.qzs"},
    };
    for (const Case& c : cases) {
        GCtrl::GetInstance()->mMode = c.mode;
        char path[128];
        ACTION_GetGeneratorPath(path, sizeof(path), c.mode, c.number, c.practice);
        EXPECT_STREQ(path, c.path) << c.number;
    }
    GCtrl::GetInstance()->mMode = GCTRL_MODE_STORY;
    if (ownAction) {
        ActionCtrl::Destroy();
    }
    if (ownGCtrl) {
        GCtrl::Destroy();
    }
    EXPECT_EQ(ACTION_GetReserveCount(2), 8);
    EXPECT_EQ(ACTION_GetReserveCount(20), 1);
    EXPECT_EQ(ACTION_GetReserveCount(21), 0);
    EXPECT_EQ(ACTION_GetReserveCount(-1), 0);
}

}  // namespace
