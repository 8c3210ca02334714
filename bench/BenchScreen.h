// The engine's device and renderer on a hidden 1280 x 720 window (offscreen video, real GL)
// with the glare post filter, for benchmarks that draw whole frames.
#pragma once

#include <climits>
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

// The constructor brings up number tables, system settings, window, GL device, resource manager
// and renderer in that order, and the destructor takes the last four down in reverse. Data files
// are found and shaders registered through static helpers, which need no instance but do need the
// resource manager for registering. A frame is queued by the caller, then drawn, presented and
// emptied by the drawing method.
struct BenchScreen {
    explicit BenchScreen(const char* className, bool glare = true)
    {
        // The last argument 0 keeps a driver already set in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        NUM_InitTables();
        system = QZL::System::getInstance() ? QZL::System::getInstance() : QZL::System::Create();
        system->setResolution(8);  // 1280 x 720
        system->mAntialias = 0;
        if (glare) {
            system->mFlags |= QZL::SYSFLAG_POST_FILTER;
        }
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = className;
        RegisterClassExA(&windowClass);
        window = CreateWindowExA(0, className, "bench", 0, 0, 0, 1280, 720, nullptr, nullptr, nullptr, nullptr);
        // Returning here leaves renderer null, which is how BattleScreen::Enter learns that there
        // is no device.
        if (!window || !GLDX_Init(window)) {
            return;
        }
        QZL::IO::Resource::ResourceManager::Create();
        QZL::Renderer::Create();
        renderer = QZL::Renderer::getInstance();
    }
    ~BenchScreen()
    {
        if (renderer) {
            // BattleScreen::Leave creates a new resource manager after destroying the old one, so
            // there is still one to destroy here.
            QZL::Renderer::Destroy();
            QZL::IO::Resource::ResourceManager::Destroy();
        }
        GLDX_Release();
        if (window) {
            DestroyWindow(window);
        }
    }

    // The source tree's absolute path of a data file.
    static std::string DataPath(const char* relative)
    {
        std::string path = std::string(QZL_SOURCE_DIR) + "/data/" + relative;
        char resolved[PATH_MAX];
        // realpath fails for a path that does not exist; the unresolved path is then returned, and
        // opening it fails in RegisterShader.
        return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    }

    // Registers an effect file of the source tree's "data/shader" as a shader resource.
    static bool RegisterShader(const char* name)
    {
        const std::string path = DataPath((std::string("shader/") + name).c_str());
        FILE* file = fopen(path.c_str(), "rb");
        if (!file) {
            return false;
        }
        std::vector<uint8_t> bytes;
        char chunk[4096];
        size_t got = 0;
        // Items of size 1 make got a byte count: a 10000-byte file comes as 4096, 4096 and 1808,
        // then 0 ends the loop.
        while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) {
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        fclose(file);
        auto* resource = new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::Resource::ShaderResource();
        if (!resource->Create(path.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()))) {
            delete resource;
            return false;
        }
        QZL::IO::Resource::ResourceManager::Register(resource);
        return true;
    }

    // Draws the queued lists in the application's order and presents.
    void Draw() { DrawFrame(renderer); }

    // Static, so that bench_chr can draw with a renderer it created itself.
    static void DrawFrame(QZL::Renderer* renderer)
    {
        IDirect3DDevice9* device = GLDX_GetDevice();
        device->BeginScene();
        GLCAM_Apply(renderer->getCamera(0));
        renderer->draw();
        renderer->drawPostPass();
        device->EndScene();
        renderer->present();
        // Empties the lists once shown, so the next frame starts from none; bench_chr does this
        // itself when it skips drawing.
        renderer->purgeDrawLists(0);
    }

    QZL::System* system = nullptr;
    HWND window = nullptr;
    QZL::Renderer* renderer = nullptr;
};
