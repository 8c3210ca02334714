// Whole battles, headless, from the root game process with next-scene word 2 on stage 1: the
// battle fixture set's packs (assembled scripts, generated models and stages) on the device,
// the heroine steered by injected pad input. Each case runs the scene from its load through
// the begin demo and the wave generator into a battle she wins or loses, then through its end
// demo to what follows: the next stage in a new scene, a continue, a retreat, an abort, a loss;
// and the generators of practice, test stages, stages past the last and guardian days.
#include <cmath>

#include "Action/ActCamera.h"
#include "Action/ActScore.h"
#include "Action/Action.h"
#include "Action/Stage/Stage.h"
#include "Camera/QZLCamera.h"
#include "CommonData/Achievement.h"
#include "CommonData/CommonData.h"
#include "Config/GameInfo.h"
#include "Config/SaveData.h"
#include "Config/SystemData.h"
#include "GameObject/QZLProcess.h"
#include "GameObject/QZLTask.h"
#include "GameProcess.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLPad.h"
#include "SubScene/SubScene.h"
#include "TestLog.h"
#include "game/Action/BattlePack.h"
#include "game/Action/Chr/ChrDeviceFixture.h"

namespace {

// Script flags the fixture's menus read (see tests/fixtures/battle).
enum : uint32_t {
    CHOOSE_CONTINUE = 0x1,
    CHOOSE_RETREAT = 0x2,
    GOLEMS_FIGHT = 0x4,
    GIVE_UP = 0x8,
    LOSE_DEMO_PLAYED = 0x100,
};
const uint32_t kAttackPad = 0x2;  // pad button 1, assigned to the characters' button 2
const uint32_t kPauseButton = 0x10000000;  // the pad's logical pause bit (key action 4)

class BattleTest : public ChrTest::ChrFixture {
protected:
    BattleTest() { mDefaultScripts = false; }

    void SetUp() override
    {
        ChrFixture::SetUp();
        NUM_RandSeed(22);  // the damage spread and the spawner's random points repeat
        uint32_t* keys = GAMEINFO_GetExtraKeyAssign();
        memcpy(savedKeys, keys, sizeof(savedKeys));
        keys[2] = kAttackPad;
        savedStats = *SYSTEMDATA_GetStatistics();
        ASSERT_NO_FATAL_FAILURE(ChrTest::OpenChrDevice("BattleTest", &window));
        QZL::Renderer::Create();
        renderer = QZL::Renderer::getInstance();
        QZL::Pad::Create(nullptr);
        QZLIF_Init();
        std::vector<BattlePack::Pack> packs;
        std::string error;
        ASSERT_TRUE(BattlePack::Build(QZL_SOURCE_DIR, &packs, &error)) << error;
        ASSERT_TRUE(BattlePack::Register(packs));
        Wait();

        manager = QZL::ProcessManager::Create();
        manager->AddProcess(new (QZL::Memory::AREA_TYPE_APP) GameProcess(), nullptr);
        ACHIEVEMENT_ClearAll();
        GCtrl* gctrl = GCtrl::GetInstance();
        gctrl->mNextScene = GCTRL_SCENE_ACTION;
        gctrl->mMode = GCTRL_MODE_STORY;
        gctrl->mPlayerKind = 1;
        gctrl->mStageIndex = 1;
        gctrl->mStageNumber = 1;
        action = ActionCtrl::GetInstance();
    }

    void TearDown() override
    {
        QZL::ProcessManager::Destroy();
        SUBSCENE_Destroy();
        COMMONDATA_Release();
        ACHIEVEMENT_ClearAll();
        *SYSTEMDATA_GetStatistics() = savedStats;
        memcpy(GAMEINFO_GetExtraKeyAssign(), savedKeys, sizeof(savedKeys));
        QZL::Pad::Destroy();
        if (renderer) {
            renderer->purgeDrawLists(0);
            QZL::Renderer::Destroy();
        }
        for (int g = 0; g < CHR_GROUP_NUM; ++g) {
            while (_CHR_T* c = CHR_GetGroupTop(g))
                CHR_Delete(c, true);
        }
        ChrFixture::TearDown();
        GLDX_Release();
        DestroyWindow(window);
    }

    static void Wait()
    {
        using QZL::IO::FileManager;
        for (int i = 0; i < 10000 && FileManager::GetState() != FileManager::STATE_IDLE; ++i)
            usleep(1000);
    }

    // One application frame: the processes, the task ring, the renderer's scene update (the
    // action camera runs there), the picture.
    void Frame()
    {
        QZL::Pad::GetInstance()->GetPad(0)->buttons.hold = pad;
        manager->RemoveEnded();
        manager->Update();
        TSK_ExecAll(true);
        renderer->update();
        IDirect3DDevice9* device = GLDX_GetDevice();
        device->BeginScene();
        GLCAM_Apply(renderer->getCamera(0));
        manager->Draw();
        renderer->draw();
        renderer->drawPostPass();
        device->EndScene();
        renderer->present();
        GCTRL_UpdatePause();  // as the application's draw step: the pause button, a resume
        renderer->purgeDrawLists(0);
        ++frames;
    }

    // Frames until the scene state is reached (false after the limit); states seen on the way
    // are recorded.
    bool RunTo(int32_t state, int limit = 600)
    {
        for (int i = 0; i < limit && action->mState != state; ++i) {
            Frame();
            seen |= 1u << action->mState;
        }
        return action->mState == state;
    }

    // The standing enemy nearest to the heroine along x, or null.
    static _CHR_T* NearestEnemy(const _CHR_T* her)
    {
        _CHR_T* best = nullptr;
        for (_CHR_T* c = CHR_GetGroupTop(1); c; c = CHR_GetNext(c)) {
            if (c->statusFlags & (CHR_ST_POOLED | CHR_ST_DOWN))
                continue;
            if (!best || std::fabs(c->pos[0] - her->pos[0]) < std::fabs(best->pos[0] - her->pos[0]))
                best = c;
        }
        return best;
    }

    // The player at the pad: runs to the nearest standing enemy and swings at it (a press
    // every other frame) until the battle has ended, or until the limit (-count frames).
    // Frames taken.
    int Fight(int limit = 600)
    {
        int i = 0;
        for (; i < limit && !(action->mFlags & ACTCTRL_FLAG_ENDED); ++i) {
            _CHR_T* her = CHR_GetBySlot(0);
            _CHR_T* enemy = her ? NearestEnemy(her) : nullptr;
            pad = 0;
            if (enemy) {
                const float dx = enemy->pos[0] - her->pos[0];
                if (std::fabs(dx) > 1.0f) {
                    pad = dx > 0.0f ? QZL::Pad::LSTICK_RIGHT : QZL::Pad::LSTICK_LEFT;
                } else if (frames & 1) {
                    pad = kAttackPad;
                }
            }
            Frame();
        }
        pad = 0;
        return i;
    }

    // Knocked-out, not pooled enemies.
    static int Down()
    {
        int n = 0;
        for (_CHR_T* c = CHR_GetGroupTop(1); c; c = CHR_GetNext(c)) {
            n += (c->statusFlags & (CHR_ST_POOLED | CHR_ST_DOWN)) == CHR_ST_DOWN ? 1 : 0;
        }
        return n;
    }

    Action* Scene() const
    {
        for (size_t i = 0; i < manager->GetCount(); ++i) {
            if (Action* scene = dynamic_cast<Action*>(manager->GetProcess(i)))
                return scene;
        }
        return nullptr;
    }

    HWND window = nullptr;
    QZL::Renderer* renderer = nullptr;
    QZL::ProcessManager* manager = nullptr;
    ActionCtrl* action = nullptr;
    uint32_t pad = 0;
    uint32_t seen = 0;
    int frames = 0;
    uint32_t savedKeys[5] = {};
    _STATISTICS_T savedStats{};
};

TEST_F(BattleTest, AWonFirstStageGoesOnToStageTwoThroughTheIntermission)
{
    ASSERT_TRUE(RunTo(4));
    EXPECT_EQ(seen & (1u << 1), 0u);  // stage 1 has no intermission
    Action* scene = Scene();
    ASSERT_NE(scene, nullptr);
    EXPECT_STREQ(scene->GetGeneratorPath(), "data/script/generator/story/gen_st001.qzs");
    ASSERT_NE(STAGE_GetCurrent(), nullptr);
    EXPECT_NE(STAGE_GetCurrent()->pModel, nullptr);
    _CHR_T* her = CHR_GetBySlot(0);
    ASSERT_NE(her, nullptr);
    ASSERT_NE(her->pModel.Get(), nullptr);

    // The generator's two golems stand; the farther one leads, and camera mode 1 frames it with
    // her. After a second of standing the camera has eased onto its goals.
    for (int i = 0; i < 90; ++i)
        Frame();
    EXPECT_EQ(CHR_CountEnemies(false), 2);
    _CHR_T* leader = CHR_GetFocusChr();
    ASSERT_NE(leader, nullptr);
    EXPECT_NEAR(leader->pos[0], 2.5f, 1e-3f);
    {
        const D3DXVECTOR3 p(her->pos[0], her->pos[1], her->pos[2]);
        const D3DXVECTOR3 e(leader->pos[0], leader->pos[1], leader->pos[2]);
        const float d = std::sqrt((p.x - e.x) * (p.x - e.x) + (p.y - e.y) * (p.y - e.y) + (p.z - e.z) * (p.z - e.z));
        ASSERT_LT(d, 9.0f);
        const bool wide = QZL::System::getInstance()->isWideResolution();
        const float nearDist = wide ? 5.5f : 7.0f, farDist = wide ? 9.0f : 10.0f;
        const float t = std::min(1.0f, std::max(0.0f, 1.0f - (d - 2.5f) / 6.5f));
        const float ty = std::max(1.4f, p.y - (p.y - e.y) * 0.3f + 1.0f - t * 0.5f);
        const _GLCAM_T* camera = renderer->getCamera(0);
        EXPECT_NEAR(camera->target.x, (p.x + e.x) * 0.5f, 1e-3f);
        EXPECT_NEAR(camera->target.y, ty, 1e-3f);
        EXPECT_NEAR(camera->target.z, (p.z + e.z) * 0.5f, 1e-3f);
        EXPECT_NEAR(camera->eye.x, camera->target.x, 1e-3f);
        EXPECT_NEAR(camera->eye.y, ty + 0.15f, 1e-3f);
        EXPECT_NEAR(camera->eye.z, camera->target.z + farDist - (farDist - nearDist) * t, 1e-3f);
        EXPECT_FLOAT_EQ(camera->fov, 40.0f);
    }

    // She knocks both out with her own swings: the battle is won.
    const int32_t expBefore = SAVEDATA_GetCurrent()->experience;
    Fight();
    ASSERT_TRUE(action->mFlags & ACTCTRL_FLAG_WON);
    EXPECT_EQ(Down(), 2);
    EXPECT_EQ(ACTSCORE_GetDefeats(), 2u);  // the reserve waiting in the pool counts for nothing
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(32));
    EXPECT_GT(SAVEDATA_GetCurrent()->experience, expBefore);
    // Time stands for 30 frames from the end, then runs at a tenth until frame 120.
    for (int k = 1; k <= 120; ++k) {
        Frame();
        ASSERT_FLOAT_EQ(action->GetFinishTimeScale(), k < 29 ? 0.0f : (k < 120 ? 0.1f : 1.0f)) << k;
    }

    // The end demo goes on with result 1 to stage 2 on stage model 2: this scene finishes and
    // the root process opens the next, which starts with the intermission.
    ASSERT_TRUE(RunTo(5));
    EXPECT_FALSE(scene->IsLoseDemo());
    ASSERT_TRUE(RunTo(7));
    EXPECT_EQ(action->mStageNumber, 2);
    seen = 0;
    ASSERT_TRUE(RunTo(4));
    EXPECT_TRUE(seen & (1u << 0));  // a new scene loaded the stage
    EXPECT_TRUE(seen & (1u << 1));
    EXPECT_EQ(action->mStageIndex, 2);
    EXPECT_EQ(action->mStageNumber, 2);
    ASSERT_NE(Scene(), nullptr);
    EXPECT_STREQ(Scene()->GetGeneratorPath(), "data/script/generator/story/gen_st002.qzs");
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(BattleTest, EndDemoResultsContinueRetreatAndLosses)
{
    struct Case {
        const char* what;
        uint32_t flags;  // script flags for the menus and the golems
        bool lose;
        uint32_t continuesBefore;
        int32_t result;  // the result the end demo left
        int32_t next;    // the state after leaving: 2 the same stage again, 1 the intermission
        bool warning;
    };
    const Case cases[] = {
        {"continue", CHOOSE_CONTINUE, false, 14, 10, 2, false},
        {"retreat", CHOOSE_RETREAT, false, 0, 11, 1, false},
        {"loss with retreat", GOLEMS_FIGHT | CHOOSE_RETREAT, true, 0, 11, 1, false},
        {"loss without result", GOLEMS_FIGHT, true, 0, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ACHIEVEMENT_ClearAll();
        SYSTEMDATA_GetStatistics()->continues = c.continuesBefore;
        GCtrl::GetInstance()->mNextScene = GCTRL_SCENE_ACTION;
        ASSERT_TRUE(RunTo(4));
        for (int i = 0; i < 10; ++i)
            Frame();
        action->mScriptFlags |= c.flags;
        if (c.lose) {
            for (int i = 0; i < 1200 && !(action->mFlags & ACTCTRL_FLAG_ENDED); ++i)
                Frame();
            ASSERT_TRUE(action->mFlags & ACTCTRL_FLAG_LOST);
            EXPECT_TRUE(CHR_GetBySlot(0)->statusFlags & CHR_ST_DOWN);
            EXPECT_FALSE(ACHIEVEMENT_IsUnlocked(32));
        } else {
            Fight();
            ASSERT_TRUE(action->mFlags & ACTCTRL_FLAG_WON);
        }
        ASSERT_TRUE(RunTo(5));
        EXPECT_EQ(Scene()->IsLoseDemo(), c.lose);
        EXPECT_EQ((action->mScriptFlags & LOSE_DEMO_PLAYED) != 0, c.lose);
        const size_t mark = TestLog::Mark();
        for (int i = 0; i < 600 && !(action->mWait == 0 && action->mState == 5 && action->mResult == c.result); ++i) {
            Frame();
        }
        EXPECT_EQ(action->mResult, c.result);
        ASSERT_TRUE(RunTo(6));
        EXPECT_EQ(TestLog::Since(mark).find("Action::UpdateEnd") != std::string::npos, c.warning);
        EXPECT_TRUE(action->mFlags & ACTCTRL_FLAG_KEEP_PROGRESS);
        Frame();
        EXPECT_EQ(action->mState, c.next);
        const bool continued = c.result == 10;
        EXPECT_EQ(action->mContinueCount, continued ? 1 : 0);
        EXPECT_EQ(SYSTEMDATA_GetStatistics()->continues, c.continuesBefore + (continued ? 1u : 0u));
        EXPECT_EQ(ACHIEVEMENT_IsUnlocked(49), continued);
        // The stage runs again; leave the scene to the title for the next case.
        ASSERT_TRUE(RunTo(4));
        action->mFlags |= ACTCTRL_FLAG_TO_TITLE;
        Frame();
        GCtrl::GetInstance()->mNextScene = GCTRL_SCENE_ACTION;
        GCtrl::GetInstance()->mStageNumber = 1;
        Frame();  // the root process opens the next scene
    }
    EXPECT_EQ(ChrTest::Errors(), 0);
}

// The pause button while the battle is left, and a battle left while a pause holds (a script
// that allowed pausing again): no pause survives the scene, no task group stays paused for
// the next one, and no entry kept for the paused groups draws the stage, the characters or
// the cells once they are gone.
TEST_F(BattleTest, NoPauseOrKeptDrawingOutlivesALeftBattle)
{
    QZL::Pad::DeviceRecord* buttons = QZL::Pad::GetInstance()->GetPad(-1);
    ASSERT_TRUE(RunTo(4));
    for (int i = 0; i < 30; ++i)
        Frame();
    action->mFlags |= ACTCTRL_FLAG_TO_TITLE;
    buttons->buttons.trigger = kPauseButton;
    Frame();
    buttons->buttons.trigger = 0;
    EXPECT_FALSE(GCTRL_TestFlags(GCTRL_FLAG_PAUSE_ALLOWED | GCTRL_FLAG_PAUSED));
    EXPECT_FALSE(TSK_IsAnyPaused());
    GCtrl::GetInstance()->mNextScene = GCTRL_SCENE_ACTION;  // the root process opens the battle again
    Frame();
    ASSERT_NE(Scene(), nullptr);
    ASSERT_TRUE(RunTo(4));

    for (int i = 0; i < 30; ++i)
        Frame();
    buttons->buttons.trigger = kPauseButton;
    Frame();
    buttons->buttons.trigger = 0;
    ASSERT_TRUE(GCTRL_TestFlags(GCTRL_FLAG_PAUSED));
    ASSERT_GT(renderer->getDrawList(0)->getCount(), 0);  // the paused battle is drawn from its kept entries
    Frame();
    action->mFlags |= ACTCTRL_FLAG_TO_TITLE;
    Frame();
    GCtrl::GetInstance()->mNextScene = GCTRL_SCENE_ACTION;
    manager->RemoveEnded();  // the scene is released
    EXPECT_FALSE(GCTRL_TestFlags(GCTRL_FLAG_PAUSED));
    EXPECT_FALSE(TSK_IsAnyPaused());
    EXPECT_EQ(renderer->getDrawList(0)->getCount(), 0);
    EXPECT_EQ(renderer->getDrawList(1)->getCount(), 0);
    Frame();  // the next battle opens and draws
    ASSERT_TRUE(RunTo(4));
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(BattleTest, AbortLeavesToTheIntermissionWithTheProgressRestored)
{
    ASSERT_TRUE(RunTo(4));
    const int32_t expBefore = SAVEDATA_GetCurrent()->experience;
    for (int i = 0; i < 400 && Down() == 0; ++i)
        Fight(1);
    ASSERT_EQ(Down(), 1);
    EXPECT_GT(SAVEDATA_GetCurrent()->experience, expBefore);  // earned in the battle

    action->mScriptFlags |= GIVE_UP;  // the interface script's menu aborts the battle
    ASSERT_TRUE(RunTo(6, 5));
    EXPECT_TRUE(action->mFlags & ACTCTRL_FLAG_TO_INTERMISSION);
    EXPECT_FALSE(action->mFlags & ACTCTRL_FLAG_KEEP_PROGRESS);
    Frame();
    EXPECT_EQ(action->mState, 1);
    EXPECT_EQ(SAVEDATA_GetCurrent()->experience, expBefore);
    EXPECT_FALSE(action->mFlags & ACTCTRL_FLAG_ABORT);
    EXPECT_EQ(CHR_CountEnemies(true), 0);  // the golems went back to the reserve
    ASSERT_TRUE(RunTo(4));                 // the intermission, the same stage's begin demo and generator
    EXPECT_EQ(action->mStageNumber, 1);
    EXPECT_EQ(CHR_CountEnemies(false), 2);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(BattleTest, PracticeTestStagesStagesPastTheLastAndGuardianDaysRunTheirGenerators)
{
    struct Case {
        const char* what;
        int32_t mode, number;
        bool practice;
        const char* generator;
        float minX, maxX;  // where its golem may stand (equal bounds: one point; none: anywhere)
    };
    const Case cases[] = {
        {"practice", GCTRL_MODE_STORY, 1, true, "data/script/generator/gen_practice.qzs", 1.5f, 3.0f},
        {"test stage", GCTRL_MODE_STORY, 0, false, "data/script/generator/gen_test.qzs", 2.0f, 2.0f},
        {"past the last", GCTRL_MODE_STORY, 26, false, "data/script/generator/gen_dummy.qzs", 2.0f, 2.0f},
        {"guardian day 1", GCTRL_MODE_GUARDIAN, 1, false, "data/script/generator/guardian/gen_gd000.qzs", -1e9f, 1e9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GCtrl* gctrl = GCtrl::GetInstance();
        gctrl->mMode = c.mode;
        gctrl->mStageNumber = c.number;
        gctrl->mNextScene = GCTRL_SCENE_ACTION;
        Frame();  // the root process opens the scene
        ASSERT_NE(Scene(), nullptr);
        ASSERT_LT(action->mState, 3);
        if (c.practice)
            action->mFlags |= ACTCTRL_FLAG_PRACTICE;
        ASSERT_TRUE(RunTo(4));
        EXPECT_STREQ(Scene()->GetGeneratorPath(), c.generator);
        for (int i = 0; i < 60; ++i)
            Frame();
        EXPECT_EQ(CHR_CountEnemies(false), 1);
        for (_CHR_T* e = CHR_GetGroupTop(1); e; e = CHR_GetNext(e)) {
            if (e->statusFlags & CHR_ST_POOLED)
                continue;
            EXPECT_GE(e->pos[0], c.minX - 1e-3f);
            EXPECT_LE(e->pos[0], c.maxX + 1e-3f);
        }
        // In practice she cannot fall and regains HP while idle.
        EXPECT_EQ(CHR_TestStatusAbility(CHR_GetBySlot(0), 3) == 3, c.practice);
        action->mFlags |= ACTCTRL_FLAG_TO_TITLE;
        Frame();
    }
    EXPECT_EQ(ChrTest::Errors(), 0);
}

}  // namespace
