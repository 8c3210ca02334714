// The generated effect files, played through the effect system with the resident data loaded
// from the generated packs: every emitter of every effect that has a source draws something
// on screen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Camera/QZLCamera.h"
#include "CommonData/CommonData.h"
#include "Effect/QZLEffect.h"
#include "Effect/QZLEffectEmitter.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/QZLShader.h"
#include "Graphics/QZLTexture.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "Utility/QZLGameTime.h"
#include "common/Graphics/DeviceFixture.h"

namespace {

class EffectFilesDraw : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        device->EndScene();
        savedVSync = GLDX_GetTimerVSync();
        GLDX_SetTimerVSync(true);
        QZL::GameTime::GetInstance()->SetSpeed(0, 1.0f);
        system->mFlags &= ~static_cast<uint32_t>(QZL::SYSFLAG_POST_FILTER);
        ASSERT_NE(getcwd(savedDir, sizeof(savedDir)), nullptr);
        ASSERT_EQ(chdir(QZL_RUN_DIR), 0);
        // The file manager as the application sets it up for packs, textures and shaders.
        QZL::IO::FileManager::Create();
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::TextureReadCallback());
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::ShaderReadCallback());
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::PackFileReadCallback());
        QZL::IO::Resource::ResourceManager::Create();
        GLSHADER_Init();
        QZL::Renderer::Create();
        renderer = QZL::Renderer::getInstance();
        renderer->setClearColor(0xFF000000);
        _GLCAM_T* camera = renderer->getCamera(0);
        camera->eye = D3DXVECTOR3(0.0f, 10.0f, 60.0f);
        camera->target = D3DXVECTOR3(0.0f, 10.0f, 0.0f);
        GLCAM_UpdateMatrix(camera);
        TSK_Init();
        EFT_Initialize(24);
        const size_t mark = TestLog::Mark();
        COMMONDATA_Load();
        loadLog = TestLog::Since(mark);
    }
    void TearDown() override
    {
        EFT_Finalize();
        COMMONDATA_Release();
        QZL::Renderer::Destroy();
        QZL::IO::Resource::ResourceManager::Destroy();
        QZL::IO::FileManager::Destroy();
        EXPECT_EQ(chdir(savedDir), 0);
        GLDX_SetTimerVSync(savedVSync);
        device->BeginScene();
        DeviceFixture::TearDown();
    }
    // Lit pixels of one frame in the application's order: the ring, then the renderer.
    int Frame()
    {
        TSK_ExecAll(true);
        renderer->update();
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        GLCAM_Apply(renderer->getCamera(0));
        renderer->draw();
        renderer->drawPostPass();
        device->EndScene();
        EXPECT_EQ(renderer->present(), D3D_OK);
        int lit = 0;
        for (uint32_t p : Read()) {
            lit += (p & 0xFFFFFF) != 0 ? 1 : 0;
        }
        renderer->purgeDrawLists(0);
        return lit;
    }

    QZL::Renderer* renderer = nullptr;
    bool savedVSync = false;
    char savedDir[4096] = {};
    std::string loadLog;
};

TEST_F(EffectFilesDraw, EveryEffectWithASourceShowsOnScreen)
{
    // The rows of the resident effect list that have a source in data/effect.
    std::ifstream list(QZL_SOURCE_DIR "/data/effect/resident.txt");
    std::string line;
    int row = 0;
    int drawn = 0;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const int index = row++;
        const std::string source = std::string(QZL_SOURCE_DIR "/data/effect/") +
                                   line.substr(0, line.size() - 4) + ".json";
        if (!std::ifstream(source)) {
            continue;
        }
        const uint8_t* image = COMMONDATA_GetEffectFile(static_cast<uint32_t>(index));
        ASSERT_NE(image, nullptr) << line << "\n" << loadLog;
        const uint32_t size = QZL::IO::FileManager::GetSizeByName(QZL::Path(("data/effect/" + line).c_str()));
        const int count = EEMIT_CheckList(image, size);
        ASSERT_GT(count, 0) << line;
        // The characters' and the stages' effects are seen at their scale (the heroine is 1.6
        // high) as the battle camera sees them; the menus' from afar.
        _GLCAM_T* camera = renderer->getCamera(0);
        const bool wide = line.rfind("Menu/", 0) == 0;
        camera->eye = wide ? D3DXVECTOR3(0.0f, 10.0f, 60.0f) : D3DXVECTOR3(0.0f, 1.0f, 6.0f);
        camera->target = wide ? D3DXVECTOR3(0.0f, 10.0f, 0.0f) : D3DXVECTOR3(0.0f, 1.0f, 0.0f);
        GLCAM_UpdateMatrix(camera);
        // Each emitter on its own, as a file of one entry: none may be dead weight.
        size_t at = EFT_FILE_HEADER_SIZE;
        for (int e = 0; e < count; ++e) {
            _EFTEMIT_T record;
            memcpy(&record, image + at, sizeof(record));
            const size_t entry = sizeof(record) + static_cast<size_t>(EFT_GetParamSize(record.id));
            std::vector<uint8_t> single = {0, 0, 0, 0, 1, 0, 0, 0};
            single.insert(single.end(), image + at, image + at + entry);
            at += entry;
            const D3DXVECTOR3 pos(0.0f, 0.0f, 0.0f);
            EEMIT_ReqList(single.data(), static_cast<uint32_t>(single.size()), 0, &pos, nullptr, nullptr, nullptr,
                          nullptr, nullptr, 0);
            int most = 0;
            for (int frame = 0; frame < 12; ++frame) {
                most = std::max(most, Frame());
            }
            EXPECT_GT(most, 20) << line << " emitter " << e << " (" << EFT_GetName(record.id) << ") draws nothing";
            // Everything of this emitter ends before the next.
            EFT_Finalize();
            TSK_Init();
            EFT_Initialize(24);
        }
        ++drawn;
    }
    EXPECT_EQ(row, 221);
    EXPECT_GT(drawn, 10);
}

}  // namespace
