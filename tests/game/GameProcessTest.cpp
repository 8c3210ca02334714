// The root game process: its start-up, the scene switch on game control's next-scene word,
// sleeping under a scene, the idle screen and quitting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Action/ActScore.h"
#include "CommonData/CommonData.h"
#include "Config/SaveData.h"
#include "GCtrl.h"
#include "GameObject/QZLProcess.h"
#include "GameProcess.h"
#include "SubScene/SubScene.h"
#include "TestLog.h"
#include "win/WinUser.h"

namespace {

// A scene that the test ends by hand.
class FakeScene : public QZL::Process {
public:
    explicit FakeScene(int scene) : QZL::Process("Fake"), mScene(scene) {}
    virtual void Init() override { s_started.push_back(mScene); }
    int mScene;
    static std::vector<int> s_started;
};
std::vector<int> FakeScene::s_started;
FakeScene* s_last = nullptr;

QZL::IProcess* MakeFake(int scene)
{
    s_last = new (QZL::Memory::AREA_TYPE_APP) FakeScene(scene);
    return s_last;
}

bool QuitPosted()
{
    MSG msg;
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        quit = quit || msg.message == WM_QUIT;
    }
    return quit;
}

class GameProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        QuitPosted();
        if (!GCtrl::GetInstance()) {
            GCtrl::Create();
            ownGCtrl = true;
        }
        manager = QZL::ProcessManager::Create();
        FakeScene::s_started.clear();
        s_last = nullptr;
        GameProcess::SetSceneFactory(MakeFake);
    }
    void TearDown() override
    {
        GameProcess::SetSceneFactory(nullptr);
        QZL::ProcessManager::Destroy();
        SUBSCENE_Destroy();
        COMMONDATA_Release();
        if (ownGCtrl) {
            GCtrl::Destroy();
        }
        QuitPosted();
    }

    // One frame of the process manager with its removal of ended processes.
    void Frame()
    {
        manager->Update();
        manager->RemoveEnded();
    }

    QZL::ProcessManager* manager = nullptr;
    bool ownGCtrl = false;
};

TEST_F(GameProcessTest, InitPreparesTheRunAndTheTitleComesFirst)
{
    const size_t mark = TestLog::Mark();
    GCtrl::GetInstance()->mNextScene = 4;
    SAVEDATA_GetCurrent()->mana = 55;
    ACTSCORE_AddDefeats(3);
    ACTSCORE_UpdateMaxCombo(9);
    GameProcess* root = new (QZL::Memory::AREA_TYPE_APP) GameProcess();
    manager->AddProcess(root, nullptr);
    EXPECT_EQ(root->GetName(), "");
    EXPECT_EQ(GCtrl::GetInstance()->mNextScene, GCTRL_SCENE_TITLE);
    EXPECT_EQ(SAVEDATA_GetCurrent()->mana, 0);
    EXPECT_EQ(ACTSCORE_GetDefeats(), 0u);  // the score starts the run cleared
    EXPECT_EQ(ACTSCORE_GetMaxCombo(), 0u);
    EXPECT_EQ(SAVEDATA_GetCurrent()->level, 1);
    ASSERT_NE(SUBSCENE_Get(), nullptr);
    EXPECT_TRUE(COMMONDATA_IsLoaded());
    const std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("Loading [Common]... "), std::string::npos);

    Frame();
    ASSERT_EQ(FakeScene::s_started, std::vector<int>({GCTRL_SCENE_TITLE}));
    EXPECT_EQ(root->GetState(), QZL::IProcess::STATE_SLEEPING);
    EXPECT_EQ(s_last->GetParent(), root);
}

TEST_F(GameProcessTest, ScenesFollowTheWordWhichIsNeverClearedAndFiveQuits)
{
    GameProcess* root = new (QZL::Memory::AREA_TYPE_APP) GameProcess();
    manager->AddProcess(root, nullptr);
    GCtrl* gctrl = GCtrl::GetInstance();
    Frame();
    Frame();  // the root sleeps under the title
    EXPECT_EQ(FakeScene::s_started.size(), 1u);

    // A scene ends without a new word: the same scene again.
    s_last->End();
    EXPECT_EQ(root->GetState(), QZL::IProcess::STATE_RUNNING);
    Frame();
    Frame();
    EXPECT_EQ(FakeScene::s_started, std::vector<int>({1, 1}));

    for (int word : {GCTRL_SCENE_ACTION, GCTRL_SCENE_ADVENTURE, GCTRL_SCENE_EXTRA}) {
        gctrl->mNextScene = word;
        s_last->End();
        Frame();
        Frame();
    }
    EXPECT_EQ(FakeScene::s_started, std::vector<int>({1, 1, 2, 3, 4}));

    // Words 0 and above 5 leave the root running without a child.
    gctrl->mNextScene = 0;
    s_last->End();
    Frame();
    Frame();
    EXPECT_EQ(root->GetState(), QZL::IProcess::STATE_RUNNING);
    EXPECT_EQ(manager->GetCount(), 1u);
    gctrl->mNextScene = 6;
    Frame();
    EXPECT_EQ(manager->GetCount(), 1u);
    EXPECT_EQ(FakeScene::s_started.size(), 5u);
    EXPECT_FALSE(QuitPosted());
    gctrl->mNextScene = GCTRL_SCENE_QUIT;
    Frame();
    EXPECT_TRUE(QuitPosted());
    EXPECT_EQ(manager->GetCount(), 0u);
}

// Each scene word makes its scene; quit and words outside the table make none.
TEST_F(GameProcessTest, EachSceneWordMakesItsScene)
{
    GameProcess::SetSceneFactory(nullptr);
    for (int word : {GCTRL_SCENE_TITLE, GCTRL_SCENE_ACTION, GCTRL_SCENE_ADVENTURE, GCTRL_SCENE_EXTRA}) {
        QZL::IProcess* scene = GameProcess::CreateScene(word);
        EXPECT_NE(scene, nullptr) << word;
        delete scene;
    }
    EXPECT_EQ(GameProcess::CreateScene(GCTRL_SCENE_QUIT), nullptr);
    EXPECT_EQ(GameProcess::CreateScene(0), nullptr);
}

}  // namespace
