// Whole frames of the renderer on the device stand-in (offscreen video, real GL) at 1280 x
// 720 with the glare post filter and the static-model effect: an empty frame, and a frame of
// 1,000 small screen quads in the scene list.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchScreen.h"

namespace {

struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

struct Quad {
    Vertex v[4];
};

void DrawQuad(void* user)
{
    Quad* q = static_cast<Quad*>(user);
    GLDX_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q->v, sizeof(Vertex));
}

// The renderer's screen with 1,000 coloured quads to draw.
struct Screen : BenchScreen {
    Screen() : BenchScreen("BenchRenderer")
    {
        if (!renderer) {
            return;
        }
        RegisterShader("static_model.cfx");
        renderer->loadStaticModelShader();
        quads.resize(1000);
        for (size_t i = 0; i < quads.size(); ++i) {
            float x = static_cast<float>((i * 37) % 1240);
            float y = static_cast<float>((i * 53) % 680);
            D3DCOLOR c = 0xFF000000u | static_cast<D3DCOLOR>(i * 2654435761u & 0xFFFFFF);
            quads[i] = Quad{{{x, y, 0, 1, c}, {x + 40, y, 0, 1, c}, {x, y + 40, 0, 1, c}, {x + 40, y + 40, 0, 1, c}}};
        }
    }

    // One frame in the application's order.
    void Frame(size_t count)
    {
        renderer->update();
        for (size_t i = 0; i < count; ++i) {
            renderer->addDrawList(0, static_cast<int>(i % 7), -1, 0x01, DrawQuad, &quads[i]);
        }
        Draw();
    }

    std::vector<Quad> quads;
};

Screen& TheScreen()
{
    static Screen screen;
    return screen;
}

void Frames(benchmark::State& state, size_t count)
{
    Screen& screen = TheScreen();
    if (!screen.renderer) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        screen.Frame(count);
    }
    // Finish the GL work of the last frame inside the measurement's account.
    screen.Frame(0);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RendererEmptyFrame(benchmark::State& state)
{
    Frames(state, 0);
}
BENCHMARK(BM_RendererEmptyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RendererFrameWith1000Quads(benchmark::State& state)
{
    Frames(state, 1000);
}
BENCHMARK(BM_RendererFrameWith1000Quads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
