#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "Application.h"
#include "Config/GameInfo.h"
#include "SavedDataTestSupport.h"
#include "Config/SystemData.h"
#include "Core/QZLSystem.h"
#include "GameObject/QZLProcess.h"
#include "Sound/QZLSound.h"
#include "TestLog.h"
#include "win/WinUser.h"

namespace {

using QZL::Application;

std::vector<std::string> s_boxes;

int RecordBox(const char* text, const char* caption, unsigned flags)
{
    s_boxes.push_back(std::string(text) + "|" + caption);
    return (flags & 0xF) == MB_YESNO ? IDNO : IDOK;
}

class Idle : public QZL::Process {
public:
    Idle() : QZL::Process("") {}
};

QZL::IProcess* MakeIdle()
{
    return new (QZL::Memory::AREA_TYPE_APP) Idle();
}

// One run of the program: start-up, a few frames, shutdown.
class ProgramRun {
public:
    explicit ProgramRun(const char* title) : mApp(new Application(title))
    {
        s_boxes.clear();
        mMark = TestLog::Mark();
        mStarted = mApp->Initialize(nullptr, "", SW_SHOWNORMAL);
        mStartLog = TestLog::Since(mMark);
    }
    ~ProgramRun()
    {
        if (HWND window = Application::GetMainWindow()) {
            DestroyWindow(window);
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            }
        }
        if (mStarted) {
            mApp->Finalize();
        }
        delete mApp;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            mApp->RunFrame();
        }
    }
    bool Started() const { return mStarted; }
    const std::string& StartLog() const { return mStartLog; }

private:
    Application* mApp;
    size_t mMark;
    bool mStarted;
    std::string mStartLog;
};

// The key as the message queue sees it, so that GetAsyncKeyState reports it.
void PressCtrl(bool down)
{
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.scancode = SDL_SCANCODE_LCTRL;
    event.key.keysym.mod = down ? KMOD_LCTRL : 0;
    SDL_PushEvent(&event);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    ASSERT_EQ((GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0, down);
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(SavedDataApplicationTest, ShutdownWritesTheFilesThatTheNextStartReads)
{
    SavedData::FileGuard files;
    // The program makes its own settings object, whatever earlier tests left behind.
    if (QZL::System::getInstance()) {
        QZL::System::Destroy();
    }
    Win_SetMessageBoxHook(RecordBox);
    Win_ResetMessageQueue();
    Application::SetRootProcessFactory(MakeIdle);
    SavedData::Remove(GAMEINFO_PATH);
    SavedData::Remove(SYSTEMDATA_PATH);

    int changedLanguage = -1;
    {
        // First start: no files, the defaults, and the full-screen question.
        ProgramRun run("Lumivale Nivella");
        ASSERT_TRUE(run.Started());
        EXPECT_TRUE(Has(run.StartLog(), "コンフィグデータをロードできないため、初期設定を適用"));
        EXPECT_TRUE(Has(run.StartLog(), "システムデータをロードできないため、初期設定を適用"));
        ASSERT_EQ(s_boxes.size(), 1u);
        EXPECT_TRUE(s_boxes[0] == "FullScreen?|Lumivale Nivella" ||
                    s_boxes[0] == "フルスクリーンで起動しますか？|Lumivale Nivella")
            << s_boxes[0];
        QZL::System* system = QZL::System::getInstance();
        EXPECT_FALSE(system->testFlags(QZL::SYSFLAG_FULLSCREEN));  // answered no
        EXPECT_EQ(system->mResolution, 8);
        run.Frames(2);

        // What the player changed in this run: a volume through the sound system (copied back
        // into the settings at shutdown), a key, the language and the statistics.
        if (QZL::Sound* sound = QZL::Sound::getInstance()) {
            sound->setVolumeLevel(QZL::SOUND_TYPE_SE, 33);
        } else {
            system->setSeVolume(33);
        }
        GAMEINFO_SetKeyAssign(6, 10);
        system->mLanguage = 1 - system->mLanguage;
        changedLanguage = system->mLanguage;
        SYSTEMDATA_GetStatistics()->enemiesDefeated = 1234;
        SYSTEMDATA_GetAchievementTimes()->times[7].wYear = 2025;
    }

    // Both files are complete, valid records.
    std::vector<uint8_t> config(GAMEINFO_RECORD_SIZE);
    std::vector<uint8_t> systemData(SYSTEMDATA_RECORD_SIZE);
    EXPECT_EQ(SAVEHEAD_Read(config.data(), GAMEINFO_PATH, GAMEINFO_RECORD_SIZE, GAMEINFO_VERSION, GAMEINFO_MAGIC),
              SAVEHEAD_OK);
    EXPECT_EQ(SAVEHEAD_Read(systemData.data(), SYSTEMDATA_PATH, SYSTEMDATA_RECORD_SIZE, SYSTEMDATA_VERSION,
                            SYSTEMDATA_MAGIC),
              SAVEHEAD_OK);
    const GAMEINFO_RECORD* savedConfig = reinterpret_cast<const GAMEINFO_RECORD*>(config.data());
    EXPECT_EQ(savedConfig->volume[2], 33);
    EXPECT_EQ(savedConfig->flags & (QZL::SYSFLAG_DEFAULTED | QZL::SYSFLAG_FULLSCREEN), 0u);
    EXPECT_EQ(savedConfig->language, changedLanguage);

    // Forget the statistics in memory: the next start must bring them back from the file.
    memset(SYSTEMDATA_GetStatistics(), 0, sizeof(_STATISTICS_T));
    memset(SYSTEMDATA_GetAchievementTimes(), 0, sizeof(_ACHIEVEMENT_TIMES_T));
    // Ctrl held while the program starts: full screen this time, and from now on.
    PressCtrl(true);
    {
        ProgramRun run("Lumivale Nivella");
        ASSERT_TRUE(run.Started());
        EXPECT_TRUE(Has(run.StartLog(), "コンフィグデータをロード [version 1.011]"));
        EXPECT_TRUE(Has(run.StartLog(), "システムデータをロード [version 1.000]"));
        EXPECT_TRUE(s_boxes.empty());  // no question once a configuration exists
        QZL::System* system = QZL::System::getInstance();
        EXPECT_EQ(system->getSeVolume(), 33);
        if (QZL::Sound* sound = QZL::Sound::getInstance()) {
            EXPECT_EQ(sound->getVolumeLevel(QZL::SOUND_TYPE_SE), 33);
        }
        EXPECT_EQ(system->mLanguage, changedLanguage);
        EXPECT_EQ(GAMEINFO_GetKeyAssign(6), 10);
        EXPECT_EQ(system->mpExtraKeyAssign[2], 1u << 10);
        EXPECT_EQ(SYSTEMDATA_GetStatistics()->enemiesDefeated, 1234u);
        EXPECT_EQ(SYSTEMDATA_GetAchievementTimes()->times[7].wYear, 2025);
        EXPECT_TRUE(system->testFlags(QZL::SYSFLAG_FULLSCREEN));
        PressCtrl(false);
        run.Frames(2);
    }
    EXPECT_EQ(SAVEHEAD_Read(config.data(), GAMEINFO_PATH, GAMEINFO_RECORD_SIZE, GAMEINFO_VERSION, GAMEINFO_MAGIC),
              SAVEHEAD_OK);
    EXPECT_EQ(savedConfig->flags & QZL::SYSFLAG_FULLSCREEN, QZL::SYSFLAG_FULLSCREEN);
    Application::SetRootProcessFactory(nullptr);
}

}  // namespace
