// Particles: the per-frame step of 8 emitters of 512 particles each (no device), and whole
// renderer frames drawing them on the device stand-in (offscreen video, real GL) at 1280 x
// 720. The counters give particles per second stepped and drawn.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "Camera/QZLCamera.h"
#include "Core/QZLSystem.h"
#include "Effect/Particle/EParticle.h"
#include "Effect/QZLEffect.h"
#include "GameObject/QZLTask.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/Resource/QZLResourceManager.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLNumFunction.h"
#include "win/WinUser.h"

#include "BenchScreen.h"

namespace {

// Measures particles twice over, first only stepping them through the task system and then also
// rendering them. Both benchmarks fill the one shared parameter block, start the emitters from it
// and count the particles after each frame. StartEmitters and EFT_Finalize form a pair around each
// run, because the library may enter a benchmark function several times while it settles on an
// iteration count.
const int kEmitters = 8;

// One burst of 512 long-lived camera-facing particles spread over a sphere.
_EPARPARAM_T gBlock;

void SetupBlock()
{
    // Fields not assigned below stay zero. Where a minimum and maximum are set together they are
    // equal, which leaves no random spread in life, speed or width and keeps the load even.
    memset(&gBlock, 0, sizeof(gBlock));
    gBlock.drawCount = 1;
    gBlock.drawFlags = 0xFF;
    gBlock.maxParticles = EPAR_PARTICLE_MAX;
    gBlock.emitCount = EPAR_PARTICLE_MAX;
    gBlock.blend = 1;
    gBlock.shape = EPAR_SHAPE_SPHERE;
    gBlock.shapeA = 4.0f;
    gBlock.direction = EPAR_DIR_RANDOM;
    gBlock.lifeMin = gBlock.lifeMax = 1000000;
    gBlock.speedStartMin = gBlock.speedStartMax = 0.001f;
    gBlock.speedEndMin = gBlock.speedEndMax = 0.001f;
    gBlock.parFlags = EPAR_FLAG_SQUARE;
    gBlock.widthStartMin = gBlock.widthStartMax = 0.05f;
    gBlock.widthMidMin = gBlock.widthMidMax = 0.05f;
    gBlock.widthEndMin = gBlock.widthEndMax = 0.05f;
    gBlock.colourStartA = gBlock.colourStartB = 0xFFFFC080;
    gBlock.colourMidA = gBlock.colourMidB = 0xFF80C0FF;
    gBlock.colourEndA = gBlock.colourEndB = 0xFF8080FF;
}

void StartEmitters()
{
    TSK_Init();
    EFT_Initialize(24);
    for (int i = 0; i < kEmitters; ++i) {
        EPAREMIT_Req(&gBlock, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // Runs one task pass before the timed loop, so the emitters' first execution is not part of
    // the measurement.
    TSK_ExecAll(true);
}

// The device and renderer without the glare, the camera 12 units back.
struct Screen : BenchScreen {
    Screen() : BenchScreen("BenchEffect", false)
    {
        // Without a renderer there is no camera to place; BM_ParticleFrame tests the same pointer
        // and skips.
        if (!renderer) {
            return;
        }
        _GLCAM_T* camera = renderer->getCamera(0);
        camera->eye = D3DXVECTOR3(0.0f, 0.0f, 12.0f);
        camera->target = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        // Must follow the changes to eye and target, since the matrices are derived from them.
        GLCAM_UpdateMatrix(camera);
    }
    ~Screen() { EFT_Finalize(); }
    void Frame()
    {
        // Tasks go first, so the renderer's update and the drawing work on this frame's particles.
        TSK_ExecAll(true);
        renderer->update();
        Draw();
    }
};

void BM_ParticleStep(benchmark::State& state)
{
    GLDX_SetTimerVSync(true);
    QZL::GameTime::GetInstance()->SetSpeed(0, 1.0f);
    SetupBlock();
    NUM_InitTables();
    StartEmitters();
    int64_t particles = 0;
    for (auto _ : state) {
        TSK_ExecAll(true);
        particles += EPAR_GetParticleCount();
    }
    EFT_Finalize();
    // A rate counter is divided by the elapsed time: 4,096 particles over 1,000 iterations in half
    // a second would show as 8,192,000 per second.
    state.counters["particles/s"] = benchmark::Counter(static_cast<double>(particles), benchmark::Counter::kIsRate);
    state.counters["particles/frame"] = static_cast<double>(particles) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParticleStep)->Unit(benchmark::kMicrosecond);

void BM_ParticleFrame(benchmark::State& state)
{
    // Built on the first entry and kept until the program ends, so later runs do not pay for a new
    // device.
    static Screen screen;
    if (!screen.renderer) {
        state.SkipWithError("no device");
        return;
    }
    GLDX_SetTimerVSync(true);
    QZL::GameTime::GetInstance()->SetSpeed(0, 1.0f);
    SetupBlock();
    StartEmitters();
    int64_t particles = 0;
    for (auto _ : state) {
        screen.Frame();
        particles += EPAR_GetParticleCount();
    }
    // Every run (each repetition too) starts from fresh pools and tasks.
    EFT_Finalize();
    state.counters["particles drawn/s"] =
        benchmark::Counter(static_cast<double>(particles), benchmark::Counter::kIsRate);
    state.counters["particles/frame"] = static_cast<double>(particles) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
