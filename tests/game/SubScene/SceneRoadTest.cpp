// The game's own frame on generated scripts and packs: the root starts the title, whose script
// leads to the adventure scene, back to the title, on to the extra scene, whose script quits.
// Between scenes nothing of the last one is left: no task, interface cell, pool texture or pack.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Application.h"
#include "Core/QZLSystem.h"
#include "SceneFixture.h"
#include "SubScene/Adv.h"
#include "SubScene/Extra.h"
#include "SubScene/Title.h"
#include "win/WinUser.h"

namespace {

using QZL::Application;
using SceneTest::Dds;
using SceneTest::Png;
using SceneTest::Script;

// Waits three frames; the first time (no selection) chooses adventure row 2, later it passes
// page 2 on to the extra scene and keeps the music playing; then it is done.
const char kTitle[] = R"(
.header 1, 16, 32
    wait 3
    scene.takesel
    i.jnz r3, extra
    game.adv 2
    scene.done
    jmp idle
extra:
    scene.signal #1
    scene.setsel #2
    game.extra
    scene.done
idle:
    wait 1
    jmp idle
)";

// Asks the title for the extra scene and returns to it.
const char kAdventure[] = R"(
.header 1, 16, 32
    wait 2
    scene.setsel #1
    game.title
    scene.done
    end
)";

// Shows the floor for a few frames and quits the game.
const char kStagePage[] = R"(
.header 1, 16, 32
    scene.setfloor #1
    wait 3
    game.quit
    scene.done
idle:
    wait 1
    jmp idle
)";

struct Gap {
    int tasks;
    int cells;
    int pool;
    int draws;
};
std::vector<Gap> s_gaps;
int s_baseTasks = 0;
bool s_sceneSeen = false;

int PoolCount()
{
    int n = 0;
    for (int i = 0; i < COMMONDATA_POOL_NUM; ++i) n += COMMONDATA_GetPoolTexture(i) != nullptr;
    return n;
}

// Right after ended processes were removed: with only the root left, a scene was just released.
void AfterRemoval(float)
{
    QZL::ProcessManager* manager = QZL::ProcessManager::GetInstance();
    if (s_sceneSeen && manager && manager->GetCount() == 1) {
        s_gaps.push_back({TSK_Count() - s_baseTasks, QZLIF_GetCount(), PoolCount(),
                          QZL::Renderer::getInstance()->getDrawList(0)->getCount()});
    }
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    ASSERT_EQ(::system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str()), 0);
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

void Pack(const std::string& path, const std::vector<QZPack::Entry>& entries)
{
    std::string error;
    ASSERT_TRUE(QZPack::WriteFile(path, entries, false, &error)) << error;
}

class SceneRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        mOldFolder = cwd;
        char folder[] = "/tmp/lumivale-road-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mFolder = folder;
        s_gaps.clear();
        s_sceneSeen = false;
        // The application makes its own settings (tests before may have left theirs).
        if (QZL::System::getInstance()) {
            QZL::System::Destroy();
        }
    }
    void TearDown() override
    {
        Application::SetFrameHook(nullptr, nullptr);
        if (app) {
            if (Application::GetMainWindow() && IsWindow(Application::GetMainWindow())) {
                DestroyWindow(Application::GetMainWindow());
                Pump();
            }
            app->Finalize();
            delete app;
        }
        if (chdir(mOldFolder.c_str()) != 0 || ::system(("rm -rf '" + mFolder + "'").c_str()) != 0) {
        }
    }
    static bool Pump()
    {
        MSG msg;
        bool running = true;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                running = false;
                continue;
            }
            DispatchMessageA(&msg);
        }
        return running;
    }

    // The data folder of the run: resident packs holding nothing the scenes need, the title's
    // pack with its script and six pictures, the pack it requests ahead, adventure row 2's
    // portrait and picture packs, and the extra stage page's script on disk.
    void WriteData()
    {
        const std::string data = mFolder + "/data/";
        ASSERT_EQ(::system(("mkdir -p '" + data + "'").c_str()), 0);
        Pack(data + "0000.qzp", {{"data/none/Base.bin", {1, 2, 3, 4}}});
        Pack(data + "0001.qzp", {{"data/none/Textures.bin", {1, 2, 3, 4}}});
        std::vector<QZPack::Entry> title = {{TITLE_GetFile(TITLE_FILE_SCRIPT), Script(kTitle)}};
        for (int n = TITLE_FILE_TEXTURE_FIRST; n <= TITLE_FILE_TEXTURE_LAST; ++n) {
            title.push_back({TITLE_GetFile(n), Png(0xff000000u | static_cast<uint32_t>(n * 20))});
        }
        Pack(mFolder + "/" + TITLE_PACK, title);
        Pack(data + "0010.qzp", {{"data/later/Later.bin", {1, 2, 3, 4}}});
        std::vector<QZPack::Entry> portraits = {{ADV_GetScript(2), Script(kAdventure)}};
        char path[128];
        for (int n = 0; n < ADV_GetPortraitCount(0); ++n) {
            portraits.push_back({ADV_GetPortraitTexture(0, n, path, sizeof(path)), Dds(0xff808080)});
        }
        Pack(mFolder + "/" + ADV_GetPortraitPack(0), portraits);
        Pack(mFolder + "/" + ADV_GetPicturePack(0), {{ADV_GetPictureTexture(0, path, sizeof(path)), Png(0xff204060)}});
        WriteFile(mFolder + "/" + EXTRA_GetScript(2), Script(kStagePage));
    }

    Application* app = nullptr;
    std::string mFolder;
    std::string mOldFolder;
};

TEST_F(SceneRoadTest, RootTitleAdventureTitleExtraQuit)
{
    WriteData();
    app = new Application("Lumivale Nivella");
    // The application works in the program's folder; this run reads the generated data.
    ASSERT_EQ(chdir(mFolder.c_str()), 0);
    const size_t mark = TestLog::Mark();
    ASSERT_TRUE(app->Initialize(nullptr, "", SW_SHOWNORMAL));
    QZL::System::getInstance()->setFlags(QZL::SYSFLAG_NO_WAIT);
    s_baseTasks = TSK_Count();
    Application::SetFrameHook(AfterRemoval, nullptr);

    std::vector<std::string> scenes;
    bool titlePictures = false;
    bool quit = false;
    for (int frame = 0; frame < 3000 && !quit; ++frame) {
        app->RunFrame();
        quit = !Pump();
        QZL::ProcessManager* manager = QZL::ProcessManager::GetInstance();
        for (size_t i = 0; i < manager->GetCount(); ++i) {
            QZL::IProcess* process = manager->GetProcess(i);
            const char* name = dynamic_cast<Title*>(process)   ? "Title"
                               : dynamic_cast<Adv*>(process)   ? "Adv"
                               : dynamic_cast<Extra*>(process) ? "Extra"
                                                               : nullptr;
            if (name && (scenes.empty() || scenes.back() != name)) {
                scenes.push_back(name);
                s_sceneSeen = true;
            }
            if (Title* title = dynamic_cast<Title*>(process); title && title->GetStep() == 1) {
                titlePictures = titlePictures || (PoolCount() == 6 && COMMONDATA_FindTexture("TitleLogo"));
            }
        }
        usleep(500);
    }
    ASSERT_TRUE(quit) << "the run did not reach its end";
    EXPECT_EQ(scenes, (std::vector<std::string>{"Title", "Adv", "Title", "Extra"}));
    EXPECT_TRUE(titlePictures);
    const std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("Loading [Title]... "), std::string::npos);
    EXPECT_NE(log.find("LoadingTime ... "), std::string::npos);

    // Four releases, each leaving nothing of its scene.
    ASSERT_EQ(s_gaps.size(), 4u);
    for (size_t i = 0; i < s_gaps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s_gaps[i].tasks, 0);
        EXPECT_EQ(s_gaps[i].cells, 0);
        EXPECT_EQ(s_gaps[i].pool, 0);
        EXPECT_EQ(s_gaps[i].draws, 0);
    }
    for (const char* pack : {TITLE_PACK, ADV_GetPortraitPack(0), ADV_GetPicturePack(0)}) {
        EXPECT_FALSE(QZL::IO::FileManager::IsExist(QZL::Path(pack))) << pack;
    }
    // Requested on the first title visit only, and kept.
    EXPECT_EQ(QZL::IO::FileManager::GetRefCount(QZL::Path("data/0010.qzp")), 1);
    EXPECT_FALSE(CHR_IsTableValid());
    EXPECT_EQ(ActionCtrl::GetInstance()->mStage, nullptr);
}

}  // namespace
