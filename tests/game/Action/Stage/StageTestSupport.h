// A stage on the device: the file manager with its read callbacks, the resource manager, the
// renderer, the task ring and the gameplay state; the stage shaders loaded from the project's
// data; generated stage packs written to a scratch folder and loaded as the battle scene does;
// whole frames drawn and read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "Action/ActionCtrl.h"
#include "Action/Stage/Stage.h"
#include "Action/Stage/StageWater.h"
#include "Camera/QZLCamera.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/Model/QZLModelData.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "StageWriter.h"
#include "TestLog.h"
#include "common/Graphics/DeviceFixture.h"

namespace StageTest {

// The stage record lives in low static storage, as scripts may see its addresses.
inline _STAGE_T& Stage()
{
    static _STAGE_T stage;
    return stage;
}

const uint32_t kClear = 0xFF102030;

class StageFixture : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        device->EndScene();
        savedVSync = GLDX_GetTimerVSync();
        GLDX_SetTimerVSync(true);
        system->mFlags &= ~static_cast<uint32_t>(QZL::SYSFLAG_POST_FILTER);
        TSK_Init();
        QZL::IO::FileManager::Create();
        QZL::IO::Resource::ResourceManager::Create();
        using namespace QZL::IO;
        FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) TextureReadCallback());
        FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) ModelReadCallback());
        FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) ShaderReadCallback());
        FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) AnimationReadCallback());
        FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) PackFileReadCallback());
        QZL::GLMODEL_Init();
        QZL::Renderer::Create();
        renderer = QZL::Renderer::getInstance();
        renderer->setClearColor(kClear);
        ctrl = ActionCtrl::Create();
        gctrl = GCtrl::Create();
        for (const char* shader : {"static_model.cfx", "skin_model_simple.cfx", "water.cfx"}) {
            const std::string path = std::string(QZL_SOURCE_DIR) + "/data/shader/" + shader;
            ASSERT_NE(FileManager::Load(QZL::Path(path.c_str()), true), FileManager::INVALID_HANDLE) << path;
        }
        Wait();
        char name[] = "/tmp/lumivale-stage-XXXXXX";
        folder = mkdtemp(name) ? name : "/tmp";
        _GLCAM_T* camera = renderer->getCamera(0);
        camera->eye = D3DXVECTOR3(0.0f, 4.0f, 12.0f);
        camera->target = D3DXVECTOR3(0.0f, 4.0f, 0.0f);
        memset(&Stage(), 0, sizeof(_STAGE_T));
    }
    void TearDown() override
    {
        STAGE_Unload(&Stage());
        ctrl->mStage = nullptr;
        // The water keeps its effect for the program's life; this one goes with the resources.
        STGWATER_Get()->pEffect = nullptr;
        GCtrl::Destroy();
        ActionCtrl::Destroy();
        renderer->purgeDrawLists(0);
        QZL::Renderer::Destroy();
        QZL::IO::FileManager::Destroy();
        QZL::IO::Resource::ResourceManager::Destroy();
        GLDX_SetTimerVSync(savedVSync);
        gHighlightParam = 3.0f;
        std::string command = "rm -rf '" + folder + "'";
        if (::system(command.c_str()) != 0) {
        }
        device->BeginScene();
        DeviceFixture::TearDown();
    }

    static void Wait()
    {
        for (int i = 0; i < 10000 && QZL::IO::FileManager::GetState() != QZL::IO::FileManager::STATE_IDLE; ++i) {
            usleep(1000);
        }
    }

    // Writes and loads the stage's generated pack (scn / wat empty: left out), then loads the
    // stage as the battle scene does. False when the stage got no model.
    bool LoadStage(int index, const std::vector<uint8_t>& scn = {}, const std::vector<uint8_t>& wat = {})
    {
        std::string error;
        std::vector<uint8_t> pack = StageWriter::StagePack(index, scn, wat, &error);
        EXPECT_FALSE(pack.empty()) << error;
        const std::string path = folder + "/stage" + std::to_string(index) + ".qzp";
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(pack.data(), 1, pack.size(), file);
        fclose(file);
        QZL::IO::FileManager::Load(QZL::Path(path.c_str()), true);
        Wait();
        STAGE_Init(&Stage());
        ctrl->mStage = &Stage();
        STAGE_RequestFiles(index);
        Wait();
        STAGE_Load(&Stage(), index);
        return Stage().pModel != nullptr;
    }

    // One frame in the application's order: the task ring, the renderer's update, the draw.
    std::vector<uint32_t> Frame()
    {
        TSK_ExecAll(true);
        renderer->update();
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        GLCAM_Apply(renderer->getCamera(0));
        renderer->draw();
        renderer->drawPostPass();
        device->EndScene();
        EXPECT_EQ(renderer->present(), D3D_OK);
        std::vector<uint32_t> pixels = Read();
        renderer->purgeDrawLists(0);
        return pixels;
    }

    // Draw-list entries of a priority queued this frame (the ring runs, nothing is drawn).
    int Entries(int priority)
    {
        int count = 0;
        QZL::DrawList* list = renderer->getDrawList(0);
        for (int i = 0; i < list->getCount(); ++i) {
            count += list->getEntry(i).priority == priority ? 1 : 0;
        }
        return count;
    }

    QZL::Renderer* renderer = nullptr;
    ActionCtrl* ctrl = nullptr;
    GCtrl* gctrl = nullptr;
    std::string folder;
    bool savedVSync = false;
};

}  // namespace StageTest
