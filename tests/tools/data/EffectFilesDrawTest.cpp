// The generated effect files, played through the effect system with the resident data loaded
// from the generated packs over a patterned scene: every emitter of every resident effect
// changes the picture (compared with the scene drawn without it), and the files use every
// kind that an effect file can start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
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

struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// The scene under the effects: a checkerboard of two mid tones in 16-pixel squares, so that
// added light, darkening and a moved screen copy all change pixels.
void Checkerboard(void*)
{
    GLDX_SetRenderState(D3DRS_ZENABLE, 0);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    GLDX_SetTexture(0, nullptr);
    GLDX_GetDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GLDX_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    for (int y = 0; y < 240; y += 16) {
        for (int x = 0; x < 320; x += 16) {
            const D3DCOLOR c = ((x + y) / 16) % 2 ? 0xFF406080u : 0xFF806040u;
            const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
            ScreenVertex v[4] = {{x0, y0, 0, 1, c}, {x0 + 16, y0, 0, 1, c}, {x0, y0 + 16, 0, 1, c},
                                 {x0 + 16, y0 + 16, 0, 1, c}};
            GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
        }
    }
}

int Distance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        d += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    }
    return d;
}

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
    // One frame in the application's order: the ring, then the renderer, the scene entry
    // (priority 1000) before every effect; the pixels that differ from the bare scene.
    int Frame()
    {
        TSK_ExecAll(true);
        renderer->addDrawList(0, 1000, -1, 0xFF, Checkerboard, nullptr);
        renderer->update();
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        GLCAM_Apply(renderer->getCamera(0));
        renderer->draw();
        renderer->drawPostPass();
        device->EndScene();
        EXPECT_EQ(renderer->present(), D3D_OK);
        const std::vector<uint32_t> pixels = Read();
        renderer->purgeDrawLists(0);
        if (bare.empty()) {
            bare = pixels;
            return 0;
        }
        int differing = 0;
        for (size_t i = 0; i < pixels.size() && i < bare.size(); ++i) {
            differing += Distance(pixels[i], bare[i]) > 8 ? 1 : 0;
        }
        return differing;
    }

    QZL::Renderer* renderer = nullptr;
    bool savedVSync = false;
    char savedDir[4096] = {};
    std::string loadLog;
    std::vector<uint32_t> bare;  // the scene without effects
};

TEST_F(EffectFilesDraw, EveryResidentEffectShowsOnScreenAndTheFilesUseEveryKind)
{
    Frame();  // the bare scene
    ASSERT_FALSE(bare.empty());
    std::set<int> shown;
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
        ASSERT_TRUE(std::ifstream(source).good()) << line << " has no source";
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
            if (most > 20) {
                shown.insert(record.id);
            }
            // Everything of this emitter ends before the next.
            EFT_Finalize();
            TSK_Init();
            EFT_Initialize(24);
        }
        ++drawn;
    }
    EXPECT_EQ(row, 221);
    EXPECT_EQ(drawn, 221);
    // The weapon trails follow live bones and come from the scripts, never from a file.
    for (int id = 0; id < EFT_ID_NUM; ++id) {
        if (id != EFT_ID_ZANPLU && id != EFT_ID_ZANBBD) {
            EXPECT_TRUE(shown.count(id)) << EFT_GetName(id) << " is in no resident effect";
        }
    }
}

}  // namespace
