// The stage frame with its water sheet at 64 divisions on the device stand-in: the water's
// simulation step alone, and the whole frame (the stage task, its water update and draw
// through "water.cfx", the renderer's draw and present), in microseconds per frame, after three
// untimed frames that build the shaders' programs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "Action/ActionCtrl.h"
#include "Action/Stage/Stage.h"
#include "Action/Stage/StageWater.h"
#include "BenchGame.h"
#include "BenchScreen.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/Model/QZLModelData.h"
#include "Graphics/QZLTexture.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "StageWriter.h"

namespace {

const int kStageIndex = 1;

// Stage index 1 from its generated pack with a 64-division water sheet and its textures.
struct StageScreen : BenchScreen {
    StageScreen() : BenchScreen("BenchStage")
    {
        if (!renderer) {
            return;
        }
        using namespace QZL::IO;
        TSK_Init();
        bench::StartFiles();
        QZL::GLMODEL_Init();
        GLDX_SetTimerVSync(true);  // one 60 Hz frame per update, whatever the wall clock
        ActionCtrl::Create();
        GCtrl::Create();
        for (const char* shader : {"shader/static_model.cfx", "shader/skin_model_simple.cfx", "shader/water.cfx"}) {
            FileManager::Load(QZL::Path(DataPath(shader).c_str()), true);
        }
        char name[] = "/tmp/lumivale-bench-stage-XXXXXX";
        folder = mkdtemp(name) ? name : "/tmp";

        StageWriter::ScnBlock scn;
        scn.flags = STAGE_SCN_WATER;
        StageWriter::WatBlock wat;
        wat.divisions = STGWATER_GRID;
        wat.width = 16.0f;
        wat.depth = 16.0f;
        wat.height = 1.0f;
        std::string error;
        const std::string pack = folder + "/stage.qzp";
        if (!BattlePack::WriteFile(pack, StageWriter::StagePack(kStageIndex, StageWriter::WriteScn(scn),
                                                                StageWriter::WriteWat(wat), &error))) {
            return;
        }
        FileManager::Load(QZL::Path(pack.c_str()), true);
        bench::WaitForFiles();
        bench::LoadWaterTextures(folder, textures);

        STAGE_Init(&stage);
        ActionCtrl::GetInstance()->mStage = &stage;
        STAGE_RequestFiles(kStageIndex);
        bench::WaitForFiles();
        STAGE_Load(&stage, kStageIndex);
        _GLCAM_T* camera = renderer->getCamera(0);
        camera->eye = D3DXVECTOR3(0.0f, 4.0f, 12.0f);
        camera->target = D3DXVECTOR3(0.0f, 4.0f, 0.0f);
        ready = stage.pModel && STGWATER_GetInfo()->divisions == STGWATER_GRID && STGWATER_Get()->pEffect;
        // The first frames build the shaders' programs and upload the textures: untimed.
        for (int i = 0; ready && i < 3; ++i) {
            Frame();
        }
    }
    ~StageScreen()
    {
        if (!renderer) {
            return;
        }
        STAGE_Unload(&stage);
        STGWATER_Get()->pEffect = nullptr;
        GLTEX_SetTable(nullptr, 0);
        for (_GL2DOBJ_T*& t : textures) {
            GLTEX_Release(&t);
        }
        GCtrl::Destroy();
        ActionCtrl::Destroy();
        QZL::IO::FileManager::Destroy();
        std::string command = "rm -rf '" + folder + "'";
        if (::system(command.c_str()) != 0) {
        }
    }

    // One frame: the stage task with its water, the renderer's update and draw.
    void Frame()
    {
        Wave();
        TSK_ExecAll(true);
        renderer->update();
        Draw();
    }

    // Keeps the sheet moving: a wave at the centre every 30 frames.
    void Wave()
    {
        if (++frame % 30 == 0) {
            const D3DXVECTOR3 centre(0.0f, 1.0f, 0.0f);
            STGWATER_AddWave(&centre, 20.0f);
        }
    }

    _STAGE_T stage = {};
    _GL2DOBJ_T* textures[4] = {};
    std::string folder;
    bool ready = false;
    int frame = 0;
};

StageScreen& TheScreen()
{
    static StageScreen screen;
    return screen;
}

void BM_StageWaterUpdate64(benchmark::State& state)
{
    StageScreen& screen = TheScreen();
    if (!screen.ready) {
        state.SkipWithError("no stage");
        return;
    }
    // The simulation alone: the hidden field keeps the update from queueing a draw.
    ActionCtrl::GetInstance()->mFlags |= ACTCTRL_FLAG_NO_FIELD_DRAW;
    for (auto _ : state) {
        screen.Wave();
        STGWATER_Update(&screen.stage);
    }
    ActionCtrl::GetInstance()->mFlags &= ~ACTCTRL_FLAG_NO_FIELD_DRAW;
}
BENCHMARK(BM_StageWaterUpdate64)->Unit(benchmark::kMicrosecond);

void BM_StageFrameWithWater64(benchmark::State& state)
{
    StageScreen& screen = TheScreen();
    if (!screen.ready) {
        state.SkipWithError("no stage");
        return;
    }
    for (auto _ : state) {
        screen.Frame();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StageFrameWithWater64)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
