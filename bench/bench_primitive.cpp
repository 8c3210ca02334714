// Registered primitives and interface cells without a renderer: the cost of filling the
// primitive pool for one frame, and of stepping a full pool of 256 cells with running moves.
#include <benchmark/benchmark.h>

#include "Core/QZLSystem.h"
#include "GameObject/QZLTask.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/QZLPrimitive.h"
#include "Utility/QZLNumFunction.h"

namespace {

// One frame of world lines filling the whole pool, then the end-of-frame rewind.
void BM_PrimitivePoolFrame(benchmark::State& state)
{
    GLPRIM_Init();
    const D3DXVECTOR3 a(0, 0, 0), b(1, 2, 3);
    for (auto _ : state) {
        for (int i = 0; i < GLPRIM_POOL_MAX; ++i) {
            benchmark::DoNotOptimize(GLPRIM_Line(0, 1, &a, &b, 0xFFFFFFFF, 0xFF000000));
        }
        GLPRIM_Reset(0);
    }
    state.SetItemsProcessed(state.iterations() * GLPRIM_POOL_MAX);
}
BENCHMARK(BM_PrimitivePoolFrame);

// 256 cells, each with a position, scale and colour run, stepped by the task ring.
void BM_InterfaceStep(benchmark::State& state)
{
    if (!QZL::System::getInstance()) {
        QZL::System::Create();
    }
    NUM_InitTables();
    TSK_Init();
    QZLIF_Init();
    NUM_INTERPF_T run = {};
    run.flags = NUM_INTERP_LOOP;
    run.from = 0.0f;
    run.to = 100.0f;
    run.duration = 60.0f;
    run.ease = NUM_EASE_OUT2;
    for (int i = 0; i < QZLIF_CELL_MAX; ++i) {
        _QZLIF_CELL_T* cell = QZLIF_Cell(i % TSK_MARKER_NUM);
        QZLIF_MovePosX(cell, &run);
        QZLIF_MoveScaleY(cell, &run);
        QZLIF_MoveColorA(cell, &run);
    }
    for (auto _ : state) {
        TSK_ExecAll(true);
    }
    state.SetItemsProcessed(state.iterations() * QZLIF_CELL_MAX);
    QZLIF_Finalize();
}
BENCHMARK(BM_InterfaceStep);

}  // namespace

BENCHMARK_MAIN();
