// Developer tools on generated characters: the character device fixture with the renderer and
// the pad; frames run the tool's update with pad words written into the merged record, keys come
// as SDL events.
#pragma once

#include <string>

#include "Graphics/Renderer/QZLRenderer.h"
#include "game/Action/Chr/ChrDeviceFixture.h"
#include "game/Viewer/ViewerSupport.h"

namespace ViewerTest {

class ChrToolFixture : public ChrTest::ChrDeviceFixture {
protected:
    void SetUp() override
    {
        ChrDeviceFixture::SetUp();
        QZL::Renderer::Create();
        renderer = QZL::Renderer::getInstance();
        QZL::Pad::Create(nullptr);
        GLPRIM_Init();
    }

    void TearDown() override
    {
        if (process) {
            process->Release();
            delete process;
        }
        QZL::Pad::Destroy();
        QZL::DebugFont::Clear(0);
        renderer->purgeDrawLists(0);
        renderer->purgeDrawLists(1);
        QZL::Renderer::Destroy();
        ChrDeviceFixture::TearDown();
    }

    // One frame: the keyboard read through the pad, then these pad words; the frame's text.
    std::string Step(uint32_t repeat = 0, uint32_t trigger = 0)
    {
        QZL::DebugFont::Clear(0);
        GLPRIM_Init();
        QZL::Pad* pad = QZL::Pad::GetInstance();
        pad->Update();
        QZL::Pad::DeviceRecord* record = pad->GetPad(-1);
        record->buttons.hold = repeat | trigger;
        record->buttons.repeat = repeat;
        record->buttons.trigger = trigger;
        process->Update(1.0f / 60.0f);
        std::string text;
        const QZL::DebugFont::QUEUE_T* queue = QZL::DebugFont::GetQueue(0);
        for (int i = 0; i < queue->count; ++i) text += queue->entries[i].text;
        renderer->purgeDrawLists(0);
        renderer->purgeDrawLists(1);
        return text;
    }

    // A key pressed for one frame, then released (the pad sees it up before the next press).
    std::string Press(SDL_Scancode key)
    {
        Key(key, true);
        std::string text = Step();
        Key(key, false);
        QZL::Pad::GetInstance()->Update();
        return text;
    }

    QZL::Process* process = nullptr;  // the tool under test, released and deleted at the end
    QZL::Renderer* renderer = nullptr;
};

}  // namespace ViewerTest
