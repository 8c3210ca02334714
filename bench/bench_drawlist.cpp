// A frame of 2,048 draw-list entries, each a small screen quad, sorted and run through the
// device stand-in on real GL (offscreen video): frames per second and the sort's share.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "Graphics/Renderer/QZLDrawList.h"
#include "d3d9/D3D9.h"
#include "platform/d3d9/HiddenDevice.h"
#include "win/WinUser.h"

namespace {

// Times whole frames of a full draw list, and separately its sort alone. Each frame adds one
// callback entry per quad under a pseudo-random priority, sorts the list, lets exec call DrawQuad
// for the entries, presents, and purges the list for the next round. The entries hold plain
// pointers into the quad vector, which therefore must neither move nor be freed while the list can
// still run. The clock is monotonic, so differences between two readings cannot be upset by a
// change of the system time.
double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Matches the FVF that Screen sets: four floats of already transformed position, then the colour,
// 20 bytes in all. A change here needs the same change there.
struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

struct Quad {
    IDirect3DDevice9* device;
    Vertex v[4];
};

void DrawQuad(void* user)
{
    Quad* q = static_cast<Quad*>(user);
    q->device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q->v, sizeof(Vertex));
}

// The device of the benchmarks: a 640 x 480 back buffer on a hidden window.
struct Screen {
    Screen()
    {
        // The last argument, 0, keeps a video driver already chosen in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        HiddenDevice screen;
        screen.Create("BenchDrawList", 640, 480, 640, 480);
        window = screen.window;
        d3d = screen.d3d;
        device = screen.device;
        if (device) {
            device->SetRenderState(D3DRS_LIGHTING, 0);
            device->SetRenderState(D3DRS_ZENABLE, 0);
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        }
    }
    // Goes from the dependent object to what it rests on: device, then d3d, then the window.
    ~Screen()
    {
        if (device) {
            device->Release();
        }
        if (d3d) {
            d3d->Release();
        }
        DestroyWindow(window);
    }

    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

std::vector<Quad> MakeQuads(IDirect3DDevice9* device, int count)
{
    std::vector<Quad> quads(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // 624 and 464 are the screen size less the quad's 16 pixels, so no quad is clipped. Quad
        // 50 lands at x = 650 % 624 = 26, y = 350.
        float x = static_cast<float>((i * 13) % 624);
        float y = static_cast<float>((i * 7) % 464);
        // The shift binds before the OR, which keeps alpha at 0x80: for i = 1 the product
        // 0x9E3779B1 gives the colour 0x809E3779.
        D3DCOLOR colour = 0x80000000u | static_cast<uint32_t>(i * 2654435761u) >> 8;
        quads[i] = Quad{device, {{x, y, 0, 1, colour}, {x + 16, y, 0, 1, colour}, {x, y + 16, 0, 1, colour},
                                 {x + 16, y + 16, 0, 1, colour}}};
    }
    return quads;
}

void BM_DrawListFrame(benchmark::State& state)
{
    static Screen screen;
    if (!screen.device) {
        state.SkipWithError("no device");
        return;
    }
    const int count = static_cast<int>(QZL::DrawList::ENTRY_MAX);
    std::vector<Quad> quads = MakeQuads(screen.device, count);
    QZL::DrawList* list = new QZL::DrawList();
    double sortTime = 0.0;
    double frameTime = 0.0;
    uint32_t seed = 12345;
    for (auto _ : state) {
        double start = Now();
        for (int i = 0; i < count; ++i) {
            // Unsigned overflow wraps by design. The top 8 bits give priorities 0 to 255, so 2,048
            // entries must share values and the sort meets many ties.
            seed = seed * 1664525u + 1013904223u;
            list->addList(static_cast<int>(seed >> 24), -1, 1, DrawQuad, &quads[i]);
        }
        screen.device->BeginScene();
        screen.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        double sortStart = Now();
        list->sort();
        sortTime += Now() - sortStart;
        list->exec(1);
        screen.device->EndScene();
        screen.device->Present(nullptr, nullptr, nullptr, nullptr);
        list->purge();
        frameTime += Now() - start;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["sort_share"] = frameTime > 0.0 ? sortTime / frameTime : 0.0;
    delete list;
}
BENCHMARK(BM_DrawListFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sort alone over a full list of random priorities (the quadratic worst is bounded by
// the capacity).
void BM_DrawListSort(benchmark::State& state)
{
    QZL::DrawList* list = new QZL::DrawList();
    uint32_t seed = 99;
    for (auto _ : state) {
        state.PauseTiming();
        list->purge();
        for (int i = 0; i < static_cast<int>(QZL::DrawList::ENTRY_MAX); ++i) {
            // Keeps 12 bits, priorities 0 to 4095, so ties are rarer than in the frame benchmark.
            // The null user pointer is never read, as this list is not executed.
            seed = seed * 1664525u + 1013904223u;
            list->addList(static_cast<int>(seed >> 20), -1, 1, DrawQuad, nullptr);
        }
        state.ResumeTiming();
        list->sort();
    }
    delete list;
}
BENCHMARK(BM_DrawListSort)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
