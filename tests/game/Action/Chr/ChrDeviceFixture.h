// Characters on the device: a hidden window with the device, the read callbacks of models,
// motions, textures, shaders and packs, the resident skin effect, and a generated pack
// registered as "data/0100.qzp".
#pragma once

#include <string>
#include <unistd.h>
#include <vector>

#include "Action/Chr/ChrModel.h"
#include "ChrPack.h"
#include "ChrTestSupport.h"
#include "Config/GameInfo.h"
#include "Graphics/Model/QZLModelData.h"
#include "Graphics/QZLGraphics.h"
#include "IO/QZLPad.h"
#include "win/WinUser.h"

namespace ChrTest {

// A windowed 320 x 240 device on a hidden window of that class, stepping one 60 Hz frame per
// update, and the read callbacks of models, motions, textures, shaders and packs.
inline void OpenChrDevice(const char* className, HWND* window)
{
    QZL::System* system = QZL::System::getInstance();
    system->mFlags &= ~static_cast<uint32_t>(QZL::SYSFLAG_FULLSCREEN);
    system->mAntialias = 0;
    system->setResolution(0);
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = className;
    RegisterClassExA(&windowClass);
    *window = CreateWindowExA(0, className, "chr", 0, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(*window, nullptr);
    ASSERT_TRUE(GLDX_Init(*window));
    GLDX_SetTimerVSync(true);  // the device's start reset the timer: one 60 Hz frame per step
    using namespace QZL::IO;
    FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) ModelReadCallback());
    FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) AnimationReadCallback());
    FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) TextureReadCallback());
    FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) ShaderReadCallback());
    FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) PackFileReadCallback());
    QZL::GLMODEL_Init();
}

// The pad word of pad 0 that the characters read while the battle ring runs.
inline uint32_t& PadWord()
{
    static uint32_t word = 0;
    return word;
}
inline uint32_t ReadPadWord(int32_t padNo)
{
    return padNo == 0 ? PadWord() : 0;
}
// The ring's character tasks live in low static storage: the ring keeps 32-bit links.
inline TSK_T& MoveTask()
{
    static TSK_T task;
    return task;
}
inline TSK_T& PostTask()
{
    static TSK_T task;
    return task;
}

class ChrDeviceFixture : public ChrFixture {
protected:
    ChrDeviceFixture() { mDefaultScripts = false; }

    void SetUp() override
    {
        ChrFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenChrDevice("ChrDeviceFixture", &mWindow));
        using namespace QZL::IO;
        // The skin effect is resident in the game: without it a model is skinned on the
        // processor and its nodes have no names.
        const std::string shader = std::string(QZL_SOURCE_DIR) + "/data/shader/skin_model.cfx";
        ASSERT_NE(FileManager::Load(QZL::Path(shader.c_str()), true), FileManager::INVALID_HANDLE);
        Wait();
        ASSERT_NE(CHR_GetSkinEffect(), nullptr);
    }

    void TearDown() override
    {
        if (mRing) StopRing();
        for (int g = 0; g < CHR_GROUP_NUM; ++g) {
            while (_CHR_T* c = CHR_GetGroupTop(g)) CHR_Delete(c, true);
        }
        ChrFixture::TearDown();
        GLDX_Release();
        DestroyWindow(mWindow);
    }

    static void Wait()
    {
        using QZL::IO::FileManager;
        for (int i = 0; i < 10000 && FileManager::GetState() != FileManager::STATE_IDLE; ++i) usleep(1000);
    }

    // Builds the pack from entries by path and registers it; its files become resources. An
    // empty entry (a script that did not assemble) fails the test.
    void RegisterPack(const std::map<std::string, std::vector<uint8_t>>& entries)
    {
        std::string error;
        mPack = ChrPack::Build(entries, &error);
        ASSERT_FALSE(mPack.empty()) << error;
        ASSERT_NE(QZL::IO::FileManager::RegistFromMemory(QZL::Path("data/0100.qzp"), mPack.data(),
                                                          static_cast<uint32_t>(mPack.size())),
                  0u);
    }

    // Runs the characters as in the battle: the move task after marker 4, the post task after
    // marker 6, pad 0 read from PadWord() with button 1 on ACTION_0.
    void StartRing()
    {
        uint32_t* keys = GAMEINFO_GetExtraKeyAssign();
        memcpy(mSavedKeys, keys, sizeof(mSavedKeys));
        keys[1] = QZL::Pad::ACTION_0;
        PadWord() = 0;
        CHR_SetPadReader(ReadPadWord);
        TSK_InsertAfter(TSK_GetMarker(4), &MoveTask(), CHR_MoveTask);
        TSK_InsertAfter(TSK_GetMarker(6), &PostTask(), CHR_PostTask);
        mRing = true;
    }
    void StopRing()
    {
        TSK_Unlink(&MoveTask());
        TSK_Unlink(&PostTask());
        CHR_SetPadReader(nullptr);
        memcpy(GAMEINFO_GetExtraKeyAssign(), mSavedKeys, sizeof(mSavedKeys));
        mRing = false;
    }

    HWND mWindow = nullptr;
    bool mRing = false;
    uint32_t mSavedKeys[5] = {};
    std::vector<uint8_t> mPack;
};

}  // namespace ChrTest
