// The characters' per-frame cost in a full battle: 96 characters (the heroine and 95 enemies)
// with 16 damage and 16 push spheres each, their scripts calling think and move, timed over
// the move task, the scripts and the post task (push-apart included) of one frame; once
// without drawing and once with the models, their shadow discs and the renderer's frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrModel.h"
#include "Action/Chr/ChrResource.h"
#include "Camera/QZLCamera.h"
#include "Core/QZLSystem.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/Model/QZLModelData.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "QZSCmd/QZSCmd.h"
#include "Utility/QZLNumFunction.h"
#include "game/Action/Chr/ChrPack.h"
#include "win/WinUser.h"

#include "BenchGame.h"
#include "BenchScreen.h"

namespace {

constexpr int kCharacters = 96;

// Every character thinks and moves each frame, walking along its yaw.
const char kScript[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    wait 1
loop:
    chr.think r7
    chr.move r7
    wait 1
    jmp loop
)";

TSK_T s_moveTask;
TSK_T s_postTask;

// The game's state, a device and renderer on a hidden window, the skin effect, a generated
// pack with the models and scripts of kinds 1 and 2, and the 96 characters on the task ring.
struct Battle {
    Battle()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        NUM_InitTables();
        QZL::System* system = QZL::System::getInstance() ? QZL::System::getInstance() : QZL::System::Create();
        system->setResolution(0);
        system->mAntialias = 0;
        system->mFlags &= ~static_cast<uint32_t>(QZL::SYSFLAG_FULLSCREEN);
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "BenchChr";
        RegisterClassExA(&windowClass);
        window = CreateWindowExA(0, "BenchChr", "bench", 0, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
        if (!window || !GLDX_Init(window)) {
            return;
        }
        GLDX_SetTimerVSync(true);
        TSK_Init();
        QZSCmd_Init();
        using namespace QZL::IO;
        bench::StartFiles();
        Resource::ResourceManager::Create();
        QZL::GLMODEL_Init();
        const std::string shader = BenchScreen::DataPath("shader/skin_model.cfx");
        FileManager::Load(QZL::Path(shader.c_str()), true);
        bench::WaitForFiles();
        const std::vector<uint8_t> figure = ChrPack::Bytes(ModelWriter::WriteQzlModel(ChrPack::Figure()));
        std::string error;
        pack = ChrPack::Build({{"data/models/Nivella/Nivella.mdl", figure},
                               {"data/models/Enemy00/Enemy00.mdl", figure},
                               {"data/script/chr/Nivella/Nivella.qzs", ChrPack::Script(kScript, &error)},
                               {"data/script/chr/Enemy00/Enemy00.qzs", ChrPack::Script(kScript, &error)}},
                              &error);
        if (pack.empty()) {
            fprintf(stderr, "bench_chr: %s\n", error.c_str());
            return;
        }
        FileManager::RegistFromMemory(QZL::Path("data/0100.qzp"), pack.data(), static_cast<uint32_t>(pack.size()));
        QZL::Renderer::Create();
        renderer = QZL::Renderer::getInstance();
        _GLCAM_T* camera = renderer->getCamera(0);
        camera->eye = D3DXVECTOR3(0.0f, 6.0f, 30.0f);
        camera->target = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
        GCtrl::Create()->Init();
        ActionCtrl::Create()->Reset();
        CHR_TableInit();
        CHRRESOURCE_Init();
        // A crowd along x, 0.3 apart, walking toward each other: their push spheres overlap.
        for (int i = 0; i < kCharacters; ++i) {
            ActSetupChr setup;
            setup.mKind = i == 0 ? 1 : 2;
            setup.mGroup = i == 0 ? 0 : 1;
            _CHR_T* c = CHR_Create(i == 0 ? 0 : -1, &setup);
            if (!c) {
                return;
            }
            CHR_Init(c);
            c->pos[0] = 0.3f * static_cast<float>(i - kCharacters / 2);
            c->rot[1] = i % 2 ? 90.0f : -90.0f;
            c->motion.runSpeed = 0.01f;
            for (int s = 0; s < 16; ++s) {
                const float offset[3] = {0.0f, 0.1f * static_cast<float>(s) - 0.8f, 0.0f};
                CHRBODY_SetDmgPrim(c, "hip", offset, 0.25f, 0x100);
                CHRBODY_SetPushPrim(c, "hip", offset, 0.2f, 0x100);
            }
        }
        TSK_InsertAfter(TSK_GetMarker(4), &s_moveTask, CHR_MoveTask);
        TSK_InsertAfter(TSK_GetMarker(6), &s_postTask, CHR_PostTask);
        ready = true;
    }

    // One frame: the task ring (move task, scripts, post task); with drawing, the renderer's
    // frame that draws what the post task registered.
    void Frame(bool draw)
    {
        ActionCtrl::GetInstance()->mState = draw ? 4 : 1;  // state 1 registers nothing to draw
        TSK_ExecAll(true);
        renderer->update();
        if (draw) {
            BenchScreen::DrawFrame(renderer);
        } else {
            renderer->purgeDrawLists(0);
        }
    }

    HWND window = nullptr;
    QZL::Renderer* renderer = nullptr;
    std::vector<uint8_t> pack;
    bool ready = false;
};

Battle& TheBattle()
{
    static Battle battle;
    return battle;
}

void RunFrames(benchmark::State& state, bool draw)
{
    Battle& battle = TheBattle();
    if (!battle.ready) {
        state.SkipWithError("no device or no characters");
        return;
    }
    for (auto _ : state) {
        battle.Frame(draw);
    }
    state.counters["characters"] = static_cast<double>(CHR_CountSlots());
}

void BM_CharacterTasks(benchmark::State& state)
{
    RunFrames(state, false);
}
BENCHMARK(BM_CharacterTasks)->Unit(benchmark::kMillisecond);

void BM_CharacterTasksAndDrawing(benchmark::State& state)
{
    RunFrames(state, true);
}
BENCHMARK(BM_CharacterTasksAndDrawing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
