// A full battle frame in milliseconds: the battle scene's update, the task ring (characters,
// their scripts, shots, drops, the stage and its water) and the renderer's frame at 1280 x 720,
// on the battle fixture set (stage index 1 with its water sheet on) with the heroine, 20
// golems in play, 64 shots flying and 256 drops on the field.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Action/Action.h"
#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Juwel.h"
#include "Action/Shot/Shot.h"
#include "Action/Stage/Stage.h"
#include "Action/Stage/StageWater.h"
#include "BenchGame.h"
#include "BenchScreen.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/Model/QZLModelData.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/QZLTexture.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "QZSCmd/QZSCmd.h"
#include "StageWriter.h"
#include "SubScene/SubScene.h"
#include "game/Action/BattlePack.h"

namespace {

constexpr int kEnemies = 20;

// Shots of the heroine that stay where they start, hitting what they touch.
_SHOTDEF_T g_def;
_SHOTMOTION_T g_motion;
_SHOTATTACK_T g_attack;

struct BattleScreen : BenchScreen {
    BattleScreen() : BenchScreen("BenchBattle")
    {
        if (!renderer) {
            return;
        }
        using namespace QZL::IO;
        TSK_Init();
        QZSCmd_Init();
        GLDX_SetTimerVSync(true);  // one 60 Hz frame per update, whatever the wall clock
        bench::StartFiles();
        QZL::GLMODEL_Init();
        QZLIF_Init();
        GCtrl::Create()->Init();
        ActionCtrl::Create();
        SUBSCENE_Create();

        char name[] = "/tmp/lumivale-bench-battle-XXXXXX";
        folder = mkdtemp(name) ? name : "/tmp";
        bench::LoadWaterTextures(folder, textures);

        StageWriter::ScnBlock scn;
        scn.flags = STAGE_SCN_WATER;
        StageWriter::WatBlock wat;
        std::string source = QZL_SOURCE_DIR;
        std::vector<BattlePack::Pack> packs;
        error.clear();
        if (!BattlePack::Build(source, &packs, &error, StageWriter::WriteScn(scn), StageWriter::WriteWat(wat)) ||
            !BattlePack::Register(packs)) {
            return;
        }
        bench::WaitForFiles();

        GCtrl* gctrl = GCtrl::GetInstance();
        gctrl->mNextScene = GCTRL_SCENE_ACTION;
        gctrl->mPlayerKind = 1;
        gctrl->mStageIndex = 1;
        gctrl->mStageNumber = 1;
        scene = new (QZL::Memory::AREA_TYPE_APP) Action();
        scene->Init();
        ActionCtrl* action = ActionCtrl::GetInstance();
        for (int i = 0; i < 1000 && action->mState != 4; ++i) {
            Frame();
        }
        if (action->mState != 4 || !STGWATER_Get()->pEffect) {
            error = "the battle did not begin with its water";
            return;
        }
        // The generator's two golems, then the rest from the reserve and from extra ones.
        action->mEnemyLimit = kEnemies;
        for (int i = CHR_CountEnemies(true); i < kEnemies; ++i) {
            const float at[3] = {-4.0f + 0.6f * static_cast<float>(i), 0.0f, 0.0f};
            if (!CHR_SpawnEnemy(2, 0, at) && !CHR_SpawnEnemy(6, 0, at)) {
                ActSetupChr setup;
                setup.mKind = 2;
                setup.mGroup = 1;
                setup.mValue = 1;
                if (_CHR_T* extra = CHR_Create(1, &setup)) {
                    extra->statusFlags |= CHR_ST_POOLED;
                    extras.push_back(extra);
                }
                CHR_SpawnEnemy(2, 0, at);
            }
        }
        Frame();
        for (_CHR_T* c = CHR_GetGroupTop(1); c; c = CHR_GetNext(c)) {
            c->status.hp = c->status.maxHp = 1.0e9f;  // they take the shots and never fall
        }
        bench::StillShot(&g_def, &g_motion, &g_attack);
        TopUp();
        ready = CHR_CountEnemies(false) == kEnemies;
        if (!ready)
            error = "not every golem came into play";
    }

    ~BattleScreen()
    {
        if (scene) {
            scene->Release();
            delete scene;
        }
        for (_CHR_T* c : extras)
            CHR_Delete(c, true);
        GLTEX_SetTable(nullptr, 0);
        for (_GL2DOBJ_T*& t : textures)
            GLTEX_Release(&t);
        SUBSCENE_Destroy();
        std::string command = "rm -rf '" + folder + "'";
        if (::system(command.c_str()) != 0) {
        }
    }

    // One application frame: the scene, the task ring, the renderer's update and draw.
    void Frame()
    {
        scene->Update(1.0f / 60.0f);
        TSK_ExecAll(true);
        renderer->update();
        Draw();
    }

    // Fills the shot pool and the drop pool again (shots that hit something and drops picked
    // up are gone).
    void TopUp()
    {
        _CHR_T* her = CHR_GetBySlot(0);
        for (int i = 0; i < SHOT_NUM && her; ++i) {
            _SHOT_T* s = SHOT_Req(&g_def, her);
            if (!s)
                break;
            s->pMotion = &g_motion;
            s->pAttack = &g_attack;
            s->startOfs = D3DXVECTOR3(-4.0f + 0.2f * static_cast<float>(i), 1.0f, 0.0f);
            SHOT_Start(s);
        }
        int live = 0;
        for (int i = 0; i < JUWEL_NUM; ++i)
            live += (JUWEL_Get(i)->flags & JUWEL_USE) ? 1 : 0;
        for (int i = live; i < JUWEL_NUM; ++i) {
            const float at[3] = {-4.0f + 0.05f * static_cast<float>(i), 3.0f, 0.0f};
            JUWEL_Spawn(1, at, 0);
        }
    }

    Action* scene = nullptr;
    std::vector<_CHR_T*> extras;
    _GL2DOBJ_T* textures[4] = {};
    std::string folder;
    std::string error = "no device";
    bool ready = false;
};

BattleScreen& TheScreen()
{
    static BattleScreen screen;
    return screen;
}

void BM_BattleFrame(benchmark::State& state)
{
    BattleScreen& screen = TheScreen();
    if (!screen.ready) {
        state.SkipWithError(screen.error.c_str());
        return;
    }
    int shots = 0;
    int drops = 0;
    for (auto _ : state) {
        state.PauseTiming();
        screen.TopUp();
        for (int i = 0; i < SHOT_NUM; ++i)
            shots += SHOT_Get(i)->state != SHOT_FREE ? 1 : 0;
        for (int i = 0; i < JUWEL_NUM; ++i)
            drops += (JUWEL_Get(i)->flags & JUWEL_USE) ? 1 : 0;
        state.ResumeTiming();
        screen.Frame();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["enemies"] = CHR_CountEnemies(false);
    state.counters["shots"] = static_cast<double>(shots) / n;
    state.counters["drops"] = static_cast<double>(drops) / n;
}
BENCHMARK(BM_BattleFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
