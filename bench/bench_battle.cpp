// A full battle frame in milliseconds: the battle scene's update, the task ring (characters,
// their scripts, shots, drops, the stage and its water) and the renderer's frame at 1280 x 720,
// with 20 enemies in play, 64 shots of the heroine flying and 256 drops on the field, on two
// fields:
//   BM_BattleFrame        the battle fixture set: stage index 1 with its water sheet on, the
//                         heroine and golems as generated figures with the fixture scripts;
//   BM_BattleFrameForest  the data set's packs from the build's run folder: the spring forest
//                         (Stage02_a) with its stream, the heroine and the data set's golems
//                         (Enemy00) and giant hands (Enemy02) with their own scripts.
// Nobody can be knocked out: every character's hit points are 1e9, so each hit does its whole
// work (reaction, damage, effects) without ending anyone. Whatever leaves the field anyway (a
// picked-up drop, an ended shot, a pooled enemy) is put back between frames, outside the
// timed part. Counters: enemies, shots and drops in play as each timed frame begins (means),
// fewest enemies at any frame, enemies put back, and the game's update (the scene and the
// task ring, without the renderer) in milliseconds per frame.
// With --frames=N every row runs exactly N timed frames, and the program fails unless every
// one of them began with the whole load in play (the load check of the test suite).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "Action/Action.h"
#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Juwel.h"
#include "Action/Shot/Shot.h"
#include "Action/Stage/Stage.h"
#include "Action/Stage/StageWater.h"
#include "BenchArgs.h"
#include "BenchGame.h"
#include "BenchRatio.h"
#include "BenchScreen.h"
#include "CommonData/CommonData.h"
#include "Config/SaveData.h"
#include "Effect/QZLEffect.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/Model/QZLModelData.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/QZLTexture.h"
#include "IO/QZLFileManager.h"
#include "QZSCmd/QZSCmd.h"
#include "QZSCmd/QZSCmd_UI.h"
#include "StageWriter.h"
#include "SubScene/SubScene.h"
#include "game/Action/BattlePack.h"

namespace {

constexpr int kEnemies = 20;
constexpr float kUnbeatable = 1.0e9f;
constexpr int kGolem = 2;  // Enemy00
constexpr int kHand = 6;   // Enemy02

// Shots of the heroine that stay where they start, hitting what they touch.
_SHOTDEF_T g_def;
_SHOTMOTION_T g_motion;
_SHOTATTACK_T g_attack;

enum class Field { NONE, FIXTURE, FOREST };

// Whether every timed frame so far began with the whole load in play.
bool g_loadHeld = true;

struct BattleScreen : BenchScreen {
    BattleScreen() : BenchScreen("BenchBattle") {}
    ~BattleScreen() { Leave(); }

    // Sets the field up when it is not the current one (the other one is left first).
    bool Enter(Field wanted)
    {
        if (!renderer) {
            error = "no device";
            return false;
        }
        if (field == wanted) {
            return ready;
        }
        Leave();
        field = wanted;
        ready = Begin();
        return ready;
    }

    bool Begin()
    {
        using namespace QZL::IO;
        error.clear();
        TSK_Init();
        QZSCmd_Init();
        GLDX_SetTimerVSync(true);  // one 60 Hz frame per update, whatever the wall clock
        bench::StartFiles();
        QZL::GLMODEL_Init();
        QZLIF_Init();
        GCtrl::Create()->Init();
        ActionCtrl::Create();
        SUBSCENE_Create();
        SAVEDATA_Reset();  // the new game's heroine

        if (field == Field::FIXTURE) {
            char name[] = "/tmp/lumivale-bench-battle-XXXXXX";
            folder = mkdtemp(name) ? name : "";
            if (folder.empty()) {
                error = "no temporary folder";
                return false;
            }
            bench::LoadWaterTextures(folder, textures);
            StageWriter::ScnBlock scn;
            scn.flags = STAGE_SCN_WATER;
            StageWriter::WatBlock wat;
            std::vector<BattlePack::Pack> packs;
            if (!BattlePack::Build(QZL_SOURCE_DIR, &packs, &error, StageWriter::WriteScn(scn),
                                   StageWriter::WriteWat(wat)) ||
                !BattlePack::Register(packs)) {
                if (error.empty())
                    error = "the fixture packs were not registered";
                return false;
            }
            bench::WaitForFiles();
        } else {
            // The game's own start: the resident packs and textures from the run folder.
            if (chdir(QZL_RUN_DIR) != 0 || access("data/0010.qzp", R_OK) != 0) {
                error = "no data set in " QZL_RUN_DIR " (build it first)";
                return false;
            }
            EFT_Initialize(24);
            QZSCmd_SetTextureFinder(COMMONDATA_FindTexture);
            COMMONDATA_Load();
            FileManager::Load(QZL::Path("data/0010.qzp"), true);
            bench::WaitForFiles();
        }
        renderer->loadStaticModelShader();

        GCtrl* gctrl = GCtrl::GetInstance();
        gctrl->mNextScene = GCTRL_SCENE_ACTION;
        gctrl->mMode = GCTRL_MODE_STORY;
        gctrl->mPlayerKind = 1;
        gctrl->mStageIndex = 1;
        gctrl->mStageNumber = 1;
        scene = new (QZL::Memory::AREA_TYPE_APP) Action();
        scene->Init();
        ActionCtrl* action = ActionCtrl::GetInstance();
        for (int i = 0; i < 3000 && action->mState != 4; ++i) {
            Frame();
        }
        if (action->mState != 4 || !STGWATER_Get()->pEffect) {
            error = "the battle did not begin with its water";
            return false;
        }
        // The generator's enemies, then the rest from the reserve and from extra ones; on the
        // forest golems and giant hands by turns.
        action->mEnemyLimit = kEnemies;
        for (int i = CHR_CountEnemies(true); i < kEnemies; ++i) {
            const int kind = (field == Field::FOREST && i % 2) ? kHand : kGolem;
            if (!Spawn(kind, i)) {
                ActSetupChr setup;
                setup.mKind = kind;
                setup.mGroup = 1;
                setup.mValue = 1;
                if (_CHR_T* extra = CHR_Create(1, &setup)) {
                    extra->statusFlags |= CHR_ST_POOLED;
                    extras.push_back(extra);
                }
                Spawn(kind, i);
            }
        }
        Frame();
        Unbeatable();
        bench::StillShot(&g_def, &g_motion, &g_attack);
        TopUp();
        if (CHR_CountEnemies(false) != kEnemies) {
            error = "not every enemy came into play";
            return false;
        }
        // Every technique and texture of the field in use once before anything is timed.
        for (int i = 0; i < 3; ++i) {
            TopUp();
            Frame();
        }
        restored = 0;
        return true;
    }

    void Leave()
    {
        if (field == Field::NONE) {
            return;
        }
        if (scene) {
            scene->Release();
            delete scene;
            scene = nullptr;
        }
        for (_CHR_T* c : extras)
            CHR_Delete(c, true);
        extras.clear();
        renderer->purgeDrawLists(0);
        if (field == Field::FOREST) {
            COMMONDATA_Release();
            EFT_Finalize();
        }
        GLTEX_SetTable(nullptr, 0);
        for (_GL2DOBJ_T*& t : textures)
            GLTEX_Release(&t);
        SUBSCENE_Destroy();
        ActionCtrl::Destroy();
        GCtrl::Destroy();
        QZL::IO::FileManager::Destroy();
        // Both fields name their resources alike: none may outlive its field, nor the water's
        // hold on its effect.
        STGWATER_Get()->pEffect = nullptr;
        QZL::IO::Resource::ResourceManager::Destroy();
        QZL::IO::Resource::ResourceManager::Create();
        if (!folder.empty()) {
            std::string command = "rm -rf '" + folder + "'";
            if (::system(command.c_str()) != 0) {
            }
            folder.clear();
        }
        field = Field::NONE;
        ready = false;
    }

    // One application frame: the scene, the task ring, the renderer's update and draw. The
    // game's part (scene and task ring) is timed on its own too.
    void Frame()
    {
        const double start = bench::Now();
        scene->Update(1.0f / 60.0f);
        TSK_ExecAll(true);
        updateSeconds += bench::Now() - start;
        renderer->update();
        Draw();
    }

    // An enemy of the kind into play at the i-th place along the field.
    static bool Spawn(int kind, int i)
    {
        const float at[3] = {-4.0f + 0.6f * static_cast<float>(i), 0.0f, 0.0f};
        return CHR_SpawnEnemy(kind, 0, at) != nullptr;
    }

    static void Unbeatable()
    {
        for (int g = 0; g < CHR_GROUP_NUM; ++g) {
            for (_CHR_T* c = CHR_GetGroupTop(g); c; c = CHR_GetNext(c)) {
                c->status.hp = c->status.maxHp = kUnbeatable;
            }
        }
    }

    // Puts back what left the field: enemies (counted in restored), shots and drops.
    void TopUp()
    {
        int kinds[kEnemies] = {};
        int pooled = 0;
        for (_CHR_T* c = CHR_GetGroupTop(1); c && pooled < kEnemies; c = CHR_GetNext(c)) {
            if (c->statusFlags & CHR_ST_POOLED)
                kinds[pooled++] = c->kind;
        }
        for (int i = 0; i < pooled && CHR_CountEnemies(true) < kEnemies; ++i) {
            if (Spawn(kinds[i], i)) {
                ++restored;
                Unbeatable();
            }
        }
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

    Field field = Field::NONE;
    Action* scene = nullptr;
    std::vector<_CHR_T*> extras;
    _GL2DOBJ_T* textures[4] = {};
    std::string folder;
    std::string error = "no device";
    bool ready = false;
    int64_t restored = 0;
    double updateSeconds = 0.0;
};

BattleScreen& TheScreen()
{
    static BattleScreen screen;
    return screen;
}

void BattleFrames(benchmark::State& state, Field field)
{
    BattleScreen& screen = TheScreen();
    if (!screen.Enter(field)) {
        g_loadHeld = false;
        state.SkipWithError(screen.error.c_str());
        return;
    }
    const int64_t restoredBefore = screen.restored;
    screen.updateSeconds = 0.0;
    int64_t enemies = 0;
    int64_t shots = 0;
    int64_t drops = 0;
    int fewest = kEnemies;
    for (auto _ : state) {
        state.PauseTiming();
        if (ActionCtrl::GetInstance()->mState != 4) {
            g_loadHeld = false;
            state.SkipWithError("the battle left its fighting state");
            break;
        }
        screen.TopUp();
        const int inPlay = CHR_CountEnemies(false);
        fewest = inPlay < fewest ? inPlay : fewest;
        enemies += inPlay;
        int flying = 0;
        for (int i = 0; i < SHOT_NUM; ++i)
            flying += SHOT_Get(i)->state != SHOT_FREE ? 1 : 0;
        int lying = 0;
        for (int i = 0; i < JUWEL_NUM; ++i)
            lying += (JUWEL_Get(i)->flags & JUWEL_USE) ? 1 : 0;
        shots += flying;
        drops += lying;
        if (inPlay != kEnemies || flying != SHOT_NUM || lying != JUWEL_NUM)
            g_loadHeld = false;
        state.ResumeTiming();
        screen.Frame();
    }
    const double n = static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["enemies"] = static_cast<double>(enemies) / n;
    state.counters["fewest"] = fewest;
    state.counters["restored"] = static_cast<double>(screen.restored - restoredBefore);
    state.counters["shots"] = static_cast<double>(shots) / n;
    state.counters["drops"] = static_cast<double>(drops) / n;
    state.counters["update_ms"] = screen.updateSeconds / n * 1e3;
}

void BM_BattleFrame(benchmark::State& state)
{
    BattleFrames(state, Field::FIXTURE);
}

void BM_BattleFrameForest(benchmark::State& state)
{
    BattleFrames(state, Field::FOREST);
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = 0;
    std::vector<char*> args = bench::TakeFlag(argc, argv, "--frames=", &frames);
    for (auto row : {std::make_pair("BM_BattleFrame", BM_BattleFrame),
                     std::make_pair("BM_BattleFrameForest", BM_BattleFrameForest)}) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(row.first, row.second);
        b->Unit(benchmark::kMillisecond)->UseRealTime();
        if (frames > 0)
            b->Iterations(frames);
    }
    if (bench::RunBenchmarks(args) != 0)
        return 1;
    if (frames > 0 && !g_loadHeld) {
        fprintf(stderr, "bench_battle: a timed frame began without its whole load in play\n");
        return 1;
    }
    return 0;
}
