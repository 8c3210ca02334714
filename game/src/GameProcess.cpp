/*
 * Prepares the game's shared data and then acts as a dispatcher between scenes. Update reads
 * mNextScene from GCtrl, builds the scene through the factory, adds it as a child and sleeps. Once
 * awake again it reads mNextScene anew, so a scene picks its successor by writing that field
 * before it ends. GCTRL_SCENE_QUIT ends this process and asks the message loop to stop.
 */
#include "GameProcess.h"

#include "Action/ActScore.h"
#include "Action/Action.h"
#include "CommonData/Achievement.h"
#include "CommonData/CommonData.h"
#include "Config/SaveData.h"
#include "Core/QZLMemory.h"
#include "Debug/QZLLogger.h"
#include "GCtrl.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "QZSCmd/QZSCmd.h"
#include "QZSCmd/QZSCmd_UI.h"
#include "SubScene/Adv.h"
#include "SubScene/Extra.h"
#include "SubScene/SubScene.h"
#include "SubScene/Title.h"
#include "win/WinKernel.h"
#include "win/WinUser.h"

namespace {

const D3DCOLOR kIdleClearColor = 0xff404040;
const uint32_t kIdleFadeColor = 0xffffffff;

QZL::IProcess* GameSceneFactory(int scene)
{
    switch (scene) {
    case GCTRL_SCENE_TITLE: return new (QZL::Memory::AREA_TYPE_APP) Title();
    case GCTRL_SCENE_ACTION: return new (QZL::Memory::AREA_TYPE_APP) Action();
    case GCTRL_SCENE_ADVENTURE: return new (QZL::Memory::AREA_TYPE_APP) Adv();
    case GCTRL_SCENE_EXTRA: return new (QZL::Memory::AREA_TYPE_APP) Extra();
    default: return nullptr;
    }
}

// Not null at any time, because SetSceneFactory replaces null with GameSceneFactory; CreateScene
// therefore calls it without a test.
GameProcess::SceneFactory s_sceneFactory = GameSceneFactory;

}  // namespace

GameProcess::GameProcess() : QZL::Process("") {}

GameProcess::~GameProcess() {}

void GameProcess::SetSceneFactory(SceneFactory factory)
{
    s_sceneFactory = factory ? factory : GameSceneFactory;
}

QZL::IProcess* GameProcess::CreateScene(int scene)
{
    return s_sceneFactory(scene);
}

void GameProcess::Init()
{
    int64_t start = 0;
    start = GLDX_ReadCounter();

    QZSCmd_Init();
    // Interface scripts find the pool and resident textures by name.
    QZSCmd_SetTextureFinder(COMMONDATA_FindTexture);
    if (GCtrl* gctrl = GCtrl::GetInstance()) {
        // Sets mNextScene to GCTRL_SCENE_TITLE, so the first Update opens the title, also when the
        // launcher starts the game a second time.
        gctrl->Init();
    }
    SUBSCENE_Create();
    SAVEDATA_Reset();
    ACHIEVEMENT_Reset();
    ACTSCORE_Reset();
    COMMONDATA_Load();
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->loadStaticModelShader();
    }

    int64_t end = 0;
    end = GLDX_ReadCounter();
    const int64_t frequency = GLDX_GetTimerFrequency();
    // With 3,000,000 ticks at 10,000,000 per second this gives 300 ms, logged as 0.30 sec. A
    // frequency of 0 gives 0 instead of a division by zero.
    const float milliseconds =
        frequency > 0 ? static_cast<float>((static_cast<double>(end - start) * 1000.0) / static_cast<double>(frequency))
                      : 0.0f;
    QZL::Logger::Log("Loading [Common]... %.2f sec", static_cast<double>(milliseconds / 1000.0f));
}

void GameProcess::Release() {}

void GameProcess::Resume()
{
    GCtrl* gctrl = GCtrl::GetInstance();
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    // Update starts nothing for scene 0, so no child will set the screen; the idle colours are set
    // here instead.
    if (gctrl && gctrl->mNextScene == 0 && renderer) {
        renderer->setClearColor(kIdleClearColor);
        renderer->fadeColorTo(0, kIdleFadeColor);
    }
}

void GameProcess::Update(float)
{
    GCtrl* gctrl = GCtrl::GetInstance();
    if (!gctrl) {
        return;
    }
    const int scene = gctrl->mNextScene;
    // Tested before the range check, which would otherwise drop it: GCTRL_SCENE_QUIT is 5 and the
    // range ends at 4.
    if (scene == GCTRL_SCENE_QUIT) {
        End();
        PostQuitMessage(0);
        return;
    }
    // Any other value leaves the process awake, and the field is read again on the next update.
    if (scene < GCTRL_SCENE_TITLE || scene > GCTRL_SCENE_EXTRA) {
        return;
    }
    QZL::IProcess* child = CreateScene(scene);
    QZL::ProcessManager* manager = QZL::ProcessManager::GetInstance();
    if (!child || !manager) {
        return;
    }
    manager->AddProcess(child, this);
    // mNextScene is not cleared here, so a scene that ends without changing it is built afresh on
    // the next update.
    SetState(STATE_SLEEPING);
}

void GameProcess::Draw() {}
