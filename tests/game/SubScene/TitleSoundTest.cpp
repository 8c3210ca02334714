// The title's music as the mixer mixed it: started by the title script, it plays on
// across the scene change when the script set the signal, and fades to silence over 30 frames
// when it did not.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "CommonData/CommonData.h"
#include "GCtrl.h"
#include "GameObject/QZLProcess.h"
#include "GameObject/QZLTask.h"
#include "Graphics/QZLInterface.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/Resource/QZLResourceManager.h"
#include "QZPackWriter.h"
#include "QZSCmd/QZSCmd.h"
#include "QzsAsm.h"
#include "SubScene/SubScene.h"
#include "SubScene/Title.h"
#include "common/Sound/SoundTestSupport.h"

namespace {

using namespace AudioTest;
using namespace SoundTest;

// Starts the music, waits half a second, sets the signal when the selection asks for it,
// chooses the adventure scene and is done.
const char kTitle[] = R"(
.header 1, 16, 32
    snd.stream #0
    wait 30
    scene.takesel
    i.jz r3, nosignal
    scene.signal #1
nosignal:
    game.adv 2
    scene.done
idle:
    wait 1
    jmp idle
)";

class TitleSoundTest : public SoundSystemTest {
protected:
    void SetUp() override
    {
        SoundSystemTest::SetUp();
        QZL::IO::Resource::ResourceManager::Create();
        // No texture reader: the title's pictures stay plain files and the pool stays empty,
        // so that no device is needed.
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::QZSReadCallback());
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::PackFileReadCallback());
        TSK_Init();
        QZSCmd_Init();
        QZLIF_Init();
        if (!GCtrl::GetInstance()) {
            GCtrl::Create();
            mOwnGCtrl = true;
        }
        GCtrl::GetInstance()->Init();
        manager = QZL::ProcessManager::Create();
        SUBSCENE_Create();

        qzsasm::Result script = qzsasm::Assemble(kTitle);
        ASSERT_TRUE(script.ok) << script.ErrorText();
        std::vector<QZPack::Entry> entries = {{TITLE_GetFile(TITLE_FILE_SCRIPT), qzsasm::Complement(script.code)}};
        for (int n = TITLE_FILE_TEXTURE_FIRST; n <= TITLE_FILE_TEXTURE_LAST; ++n) {
            entries.push_back({TITLE_GetFile(n), {1, 2, 3, 4}});
        }
        std::string error;
        ASSERT_TRUE(QZPack::WriteFile(TITLE_PACK, entries, false, &error)) << error;
        ASSERT_TRUE(QZPack::WriteFile("data/0010.qzp", {{"data/later/Later.bin", {1, 2, 3, 4}}}, false, &error));
        // A second of 441 Hz that loops over its first half.
        ASSERT_TRUE(WriteOgg(SoundPath("title.ogg"), RATE, 2, Sine(RATE, 2, 1.0, 441.0, 0.8)));
        ASSERT_TRUE(WriteText(SoundPath("title.ogg.sli"), "LoopStart=0\r\nLoopLength=22050\r\n"));
    }
    void TearDown() override
    {
        QZL::ProcessManager::Destroy();
        SUBSCENE_Destroy();
        QZLIF_Finalize();
        COMMONDATA_Release();
        if (mOwnGCtrl) {
            GCtrl::Destroy();
        }
        QZL::IO::Resource::ResourceManager::Destroy();
        SoundSystemTest::TearDown();
    }

    // Runs the title to its release and 60 frames beyond; what was heard, and the frame of the
    // release.
    std::vector<float> RunTitle(bool signal, int* releaseFrame)
    {
        QZL::Sound* sound = Start();
        StreamDatabase({{"title", QZL::SOUND_TYPE_BGM}});
        SUBSCENE_SetSelection(signal ? 1 : 0);
        manager->AddProcess(new (QZL::Memory::AREA_TYPE_APP) Title(), nullptr);
        int frame = 0;
        *releaseFrame = -1;
        for (; frame < 2000 && (*releaseFrame < 0 || frame < *releaseFrame + 60); ++frame) {
            manager->Update();
            manager->RemoveEnded();
            if (*releaseFrame < 0 && manager->GetCount() == 0) {
                *releaseFrame = frame;
            }
            TSK_ExecAll(true);
            Frames(1);
            // The next frame begins once the load thread has handled what was asked of it, so
            // that the title's loads take the same frames however busy the machine is.
            while (QZL::IO::FileManager::GetState() == QZL::IO::FileManager::STATE_LOADING) {
                std::this_thread::yield();
            }
        }
        EXPECT_GE(*releaseFrame, 4);
        EXPECT_EQ(GCtrl::GetInstance()->mNextScene, GCTRL_SCENE_ADVENTURE);
        EXPECT_NE(sound->getChannelStreamByIndex(0), nullptr);
        return Heard();
    }

    QZL::ProcessManager* manager = nullptr;
    bool mOwnGCtrl = false;
};

TEST_F(TitleSoundTest, MusicPlaysOnWithTheSignalAndFadesOutOverThirtyFramesWithoutIt)
{
    for (bool signal : {true, false}) {
        SCOPED_TRACE(signal);
        int release = 0;
        const std::vector<float> heard = RunTitle(signal, &release);
        const size_t at = static_cast<size_t>(release) * SAMPLES_PER_FRAME;
        ASSERT_GT(heard.size(), at + 55 * SAMPLES_PER_FRAME);
        auto level = [&](int from, int to) {
            return Rms(heard, 2, 0, at + from * SAMPLES_PER_FRAME, at + to * SAMPLES_PER_FRAME);
        };
        const float before = level(-4, 0);
        EXPECT_GT(before, 0.1f);
        if (signal) {
            // Unchanged for the second after the change.
            EXPECT_NEAR(level(50, 55), before, before * 0.1f);
        } else {
            // Halfway down after 15 frames, silent after 30.
            EXPECT_LT(level(13, 17), before * 0.8f);
            EXPECT_GT(level(13, 17), before * 0.2f);
            EXPECT_LT(level(32, 55), 0.005f);
        }
    }
}

}  // namespace
