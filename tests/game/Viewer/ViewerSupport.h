// What the developer tools' tests share: scripted keys through the window stand-in's event
// pump, and files written into the scratch data folder.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Camera/QZLCamera.h"
#include "Debug/QZLDebugFont.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/QZLShader.h"
#include "IO/QZLPad.h"
#include "game/SubScene/SceneFixture.h"
#include "win/WinUser.h"

namespace ViewerTest {

// A key going down or up, handled at once (the pad sees it at its next update).
inline void Key(SDL_Scancode code, bool down)
{
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.scancode = code;
    SDL_PushEvent(&event);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
    }
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

// A tool on a real device: shaders readable, the pad present, frames run as the application
// runs them (update, the processes' draws, the renderer) and read back.
class ViewerFixture : public SceneTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::ShaderReadCallback());
        GLSHADER_Init();
        GLPRIM_Init();
        QZL::Pad::Create(nullptr);
        system->mFlags &= ~static_cast<uint32_t>(QZL::SYSFLAG_POST_FILTER);
        renderer = QZL::Renderer::getInstance();
        device->EndScene();
    }
    void TearDown() override
    {
        QZL::ProcessManager::Destroy();
        QZL::Pad::Destroy();
        device->BeginScene();
        SceneFixture::TearDown();
    }
    // One frame with its draw, read back; the texts the update queued are kept in text. The pad
    // reads the keys first unless the test wrote the merged record itself.
    std::vector<uint32_t> RenderFrame(bool readPad)
    {
        if (readPad) {
            QZL::Pad::GetInstance()->Update();
        }
        Frame();
        text.clear();
        const QZL::DebugFont::QUEUE_T* queue = QZL::DebugFont::GetQueue(0);
        for (int i = 0; i < queue->count; ++i) {
            if (queue->entries[i].kind == QZL::DebugFont::KIND_TEXT) text += queue->entries[i].text;
        }
        QZL::DebugFont::Clear(0);
        renderer->update();
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        GLCAM_Apply(renderer->getCamera(0));
        manager->Draw();
        renderer->draw();
        renderer->drawPostPass();
        device->EndScene();
        EXPECT_EQ(renderer->present(), D3D_OK);
        std::vector<uint32_t> pixels = Read();
        renderer->purgeDrawLists(0);
        renderer->purgeDrawLists(1);
        GLPRIM_Reset(0);
        return pixels;
    }

    QZL::Renderer* renderer = nullptr;
    std::string text;
};

}  // namespace ViewerTest
