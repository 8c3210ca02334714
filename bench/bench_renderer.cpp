// Whole frames of the renderer on the device stand-in (offscreen video, real GL) at 1280 x
// 720 with the glare post filter and the static-model effect: an empty frame, and a frame of
// 1,000 small screen quads in the scene list.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Camera/QZLCamera.h"
#include "Core/QZLSystem.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLShaderResource.h"
#include "Utility/QZLNumFunction.h"
#include "win/WinUser.h"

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

// The engine's device and renderer on a hidden window, with the effect file loaded.
struct Screen {
    Screen()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        NUM_InitTables();
        system = QZL::System::getInstance() ? QZL::System::getInstance() : QZL::System::Create();
        system->setResolution(8);  // 1280 x 720
        system->mAntialias = 0;
        system->mFlags |= QZL::SYSFLAG_POST_FILTER;
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "BenchRenderer";
        RegisterClassExA(&windowClass);
        window = CreateWindowExA(0, "BenchRenderer", "bench", 0, 0, 0, 1280, 720, nullptr, nullptr, nullptr, nullptr);
        if (!window || !GLDX_Init(window)) {
            return;
        }
        QZL::IO::Resource::ResourceManager::Create();
        QZL::Renderer::Create();
        renderer = QZL::Renderer::getInstance();
        // The effect file of the source tree, beside this file's folder.
        std::string path = __FILE__;
        path = path.substr(0, path.rfind("/bench/")) + "/data/shader/static_model.cfx";
        FILE* file = fopen(path.c_str(), "rb");
        if (file) {
            std::vector<uint8_t> bytes;
            char chunk[4096];
            size_t got = 0;
            while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) {
                bytes.insert(bytes.end(), chunk, chunk + got);
            }
            fclose(file);
            auto* resource = new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::Resource::ShaderResource();
            if (resource->Create(path.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()))) {
                QZL::IO::Resource::ResourceManager::Register(resource);
            } else {
                delete resource;
            }
        }
        renderer->loadStaticModelShader();
        quads.resize(1000);
        for (size_t i = 0; i < quads.size(); ++i) {
            float x = static_cast<float>((i * 37) % 1240);
            float y = static_cast<float>((i * 53) % 680);
            D3DCOLOR c = 0xFF000000u | static_cast<D3DCOLOR>(i * 2654435761u & 0xFFFFFF);
            quads[i] = Quad{{{x, y, 0, 1, c}, {x + 40, y, 0, 1, c}, {x, y + 40, 0, 1, c}, {x + 40, y + 40, 0, 1, c}}};
        }
    }
    ~Screen()
    {
        if (renderer) {
            QZL::Renderer::Destroy();
            QZL::IO::Resource::ResourceManager::Destroy();
        }
        GLDX_Release();
        if (window) {
            DestroyWindow(window);
        }
    }

    // One frame in the application's order.
    void Frame(size_t count)
    {
        IDirect3DDevice9* device = GLDX_GetDevice();
        renderer->update();
        for (size_t i = 0; i < count; ++i) {
            renderer->addDrawList(0, static_cast<int>(i % 7), -1, 0x01, DrawQuad, &quads[i]);
        }
        device->BeginScene();
        GLCAM_Apply(renderer->getCamera(0));
        renderer->draw();
        renderer->drawPostPass();
        device->EndScene();
        renderer->present();
        renderer->purgeDrawLists(0);
    }

    QZL::System* system = nullptr;
    HWND window = nullptr;
    QZL::Renderer* renderer = nullptr;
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
