// Scenes on a real device in a scratch data folder: the current folder is a fresh folder with
// "data/", the file manager reads textures, scripts and packs, the task ring and the script
// commands are set up, and game control, the renderer and the sub-scene environment exist.
// Fixtures are written here: flat-colour PNG (stb_image_write) and DDS pictures, assembled
// scripts and packs by the pack writer.
#pragma once

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommonData/CommonData.h"
#include "GCtrl.h"
#include "GameObject/QZLProcess.h"
#include "GameObject/QZLTask.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/QZLTexture.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "QZPackWriter.h"
#include "QZS/QZS.h"
#include "QZSCmd/QZSCmd.h"
#include "QzsAsm.h"
#include "SubScene/SubScene.h"
#include "TestLog.h"
#include "Utility/QZLGameTime.h"
#include "common/Graphics/DeviceFixture.h"

namespace SceneTest {

// A flat-colour 4 x 4 PNG.
inline std::vector<uint8_t> Png(uint32_t argb)
{
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 16; ++i) {
        rgba.insert(rgba.end(), {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                                 static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 24)});
    }
    std::vector<uint8_t> file;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &file, 4, 4, 4, rgba.data(), 16);
    return file;
}

// A flat-colour 4 x 4 uncompressed 32-bit DDS.
inline std::vector<uint8_t> Dds(uint32_t argb)
{
    std::vector<uint8_t> bytes(128, 0);
    auto put = [&bytes](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    bytes[0] = 'D', bytes[1] = 'D', bytes[2] = 'S', bytes[3] = ' ';
    put(4, 124);
    put(8, 0x1007);
    put(12, 4);
    put(16, 4);
    put(28, 1);
    put(76, 32);
    put(80, 0x41);
    put(88, 32);
    put(92, 0xFF0000);
    put(96, 0xFF00);
    put(100, 0xFF);
    put(104, 0xFF000000);
    for (int i = 0; i < 16; ++i) {
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(argb >> (8 * b)));
    }
    return bytes;
}

// The file form of an assembled script.
inline std::vector<uint8_t> Script(const std::string& source)
{
    qzsasm::Result result = qzsasm::Assemble(source);
    EXPECT_TRUE(result.ok) << result.ErrorText();
    return qzsasm::Complement(result.code);
}

class SceneFixture : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        mOldFolder = cwd;
        char folder[] = "/tmp/lumivale-scene-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mFolder = folder;
        ASSERT_EQ(chdir(mFolder.c_str()), 0);
        ASSERT_EQ(::system("mkdir -p data"), 0);

        QZL::IO::FileManager::Create();
        QZL::IO::Resource::ResourceManager::Create();
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::TextureReadCallback());
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::QZSReadCallback());
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::PackFileReadCallback());
        TSK_Init();
        QZSCmd_Init();
        QZLIF_Init();
        GLDX_SetTimerVSync(true);
        QZL::GameTime::GetInstance()->ResetSpeed();
        if (!GCtrl::GetInstance()) {
            GCtrl::Create();
            mOwnGCtrl = true;
        }
        GCtrl::GetInstance()->Init();
        if (!QZL::Renderer::getInstance()) {
            QZL::Renderer::Create();
            mOwnRenderer = true;
        }
        manager = QZL::ProcessManager::Create();
        SUBSCENE_Create();
    }

    void TearDown() override
    {
        QZL::ProcessManager::Destroy();
        SUBSCENE_Destroy();
        ReleaseScriptTasks();
        for (void* image : mImages) {
            QZL::Memory::Allocater::Free(image, QZL::Memory::AREA_TYPE_SYS);
        }
        COMMONDATA_Release();
        QZLIF_Finalize();
        if (mOwnRenderer) {
            QZL::Renderer::Destroy();
        }
        if (mOwnGCtrl) {
            GCtrl::Destroy();
        }
        QZL::IO::FileManager::Destroy();
        QZL::IO::Resource::ResourceManager::Destroy();
        GLDX_SetTimerVSync(false);
        QZL::GameTime::GetInstance()->ResetSpeed();
        if (chdir(mOldFolder.c_str()) != 0) {
        }
        std::string cleanup = "rm -rf '" + mFolder + "'";
        if (::system(cleanup.c_str()) != 0) {
        }
        DeviceFixture::TearDown();
    }

    // Writes a pack under the current folder.
    static void Pack(const std::string& path, const std::vector<QZPack::Entry>& entries)
    {
        std::string error;
        ASSERT_TRUE(QZPack::WriteFile(path, entries, false, &error)) << error;
    }

    // Waits for the load thread to finish every request.
    static bool WaitIdle()
    {
        for (int i = 0; i < 5000; ++i) {
            if (QZL::IO::FileManager::GetState() == QZL::IO::FileManager::STATE_IDLE) return true;
            usleep(1000);
        }
        return false;
    }

    // One frame as the application runs it: processes, ended ones removed, then the task ring.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            manager->Update();
            manager->RemoveEnded();
            TSK_ExecAll(true);
        }
    }

    // Script tasks still in the ring go with their state.
    static void ReleaseScriptTasks()
    {
        TSK_T* first = TSK_GetMarker(0);
        for (TSK_T* node = first->next; node != first;) {
            TSK_T* next = node->next;
            if (node->callback.Get() == QZS_TaskCallback) {
                QZSTSK_T* task = reinterpret_cast<QZSTSK_T*>(node);
                SUBSCENE_ReleaseScriptTask(&task);
            }
            node = next;
        }
    }

    // Assembles a script into memory and starts it at marker 0 (not yet stepped).
    QZSTSK_T* Start(const std::string& source)
    {
        qzsasm::Result result = qzsasm::Assemble(source);
        EXPECT_TRUE(result.ok) << result.ErrorText();
        if (!result.ok) return nullptr;
        void* image = QZL::Memory::Allocater::Malloc(result.code.size(), QZL::Memory::AREA_TYPE_SYS);
        memcpy(image, result.code.data(), result.code.size());
        mImages.push_back(image);
        return QZS_ReqStartNext(static_cast<unsigned int*>(image), 0, 0);
    }
    static uint32_t& Reg(QZSTSK_T* task, int thread, int reg) { return task->qzs.pReg.Get()[thread].r[reg]; }
    static uint32_t& Work(QZSTSK_T* task, int word) { return task->qzs.pWork.Get()[word]; }

    static int PoolCount()
    {
        int n = 0;
        for (int i = 0; i < COMMONDATA_POOL_NUM; ++i) n += COMMONDATA_GetPoolTexture(i) != nullptr;
        return n;
    }
    static int Refs(const char* path) { return QZL::IO::FileManager::GetRefCount(QZL::Path(path)); }

    QZL::ProcessManager* manager = nullptr;
    std::vector<void*> mImages;
    std::string mFolder;
    std::string mOldFolder;
    bool mOwnGCtrl = false;
    bool mOwnRenderer = false;
};

}  // namespace SceneTest
