/*
 * Drives the real application object frame by frame and checks the order of its work: processes,
 * tasks, draws, screen mode changes, device loss and shutdown. A root process made by the test's
 * factory links four tasks and adds one child, and these append a line to a shared event list at
 * each step, which the tests compare frame by frame. Keys and focus changes go in as SDL events
 * and take effect once the message queue is pumped or the main loop runs. Message boxes are
 * answered by a hook, and log order is checked through the numbers on its lines. A test that
 * finalizes and deletes the application itself must null the fixture's pointer, or the teardown
 * does both again.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Application.h"
#include "Core/QZLString.h"
#include "Core/QZLSystem.h"
#include "GameObject/QZLProcess.h"
#include "GameObject/QZLTask.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLLight.h"
#include "Sound/QZLSound.h"
#include "TestLog.h"
#include "win/WinKernel.h"
#include "win/WinUser.h"

namespace {

using QZL::Application;

// Filled by the processes and tasks below in call order. It is never emptied on its own, so a test
// clears it before the stretch it wants to compare.
std::vector<std::string> s_events;
std::vector<std::string> s_boxes;

// Stands in for the player at every message box, so no test blocks on one. The low four bits of
// the flags hold the button set: a yes/no question gets No, which leaves a first start in a
// window, and other boxes get OK. Text and caption are joined with "|" so that one string
// comparison covers both.
int RecordBox(const char* text, const char* caption, unsigned flags)
{
    s_boxes.push_back(std::string(text) + "|" + caption);
    return (flags & 0xF) == MB_YESNO ? IDNO : IDOK;
}

// The header must stay the first member: the task ring hands back a pointer to it, and TaskStep
// casts that pointer to the whole probe to find the name.
struct Probe {
    TSK_T header;
    const char* name;
};
// Static, because the ring keeps links into these records until the application is finalized, long
// after Root::Init has returned.
Probe s_tasks[4];

// Message 0 is the ordinary step of a frame and is logged as "task"; any other value, as sent at
// shutdown, is logged as "message". Returning 0 leaves the task linked, so it steps again in the
// next frame.
int32_t TaskStep(TSK_T* task, uint32_t message)
{
    Probe* probe = reinterpret_cast<Probe*>(task);
    s_events.push_back(std::string(message == 0 ? "task " : "message ") + probe->name);
    return 0;
}

// Lives for two updates and then ends itself. The destructor logs too, so the events show that the
// process manager deletes the child, and that it does so after Release.
class Child : public QZL::Process {
public:
    Child() : QZL::Process("") {}
    ~Child() override { s_events.push_back("delete child"); }
    void Init() override { s_events.push_back("init child"); }
    void Release() override { s_events.push_back("release child"); }
    void Update(float) override
    {
        s_events.push_back("update child");
        // End only marks the process here: Release and the destructor are not run inside this
        // update but at the start of the following frame.
        if (++mUpdates == 2) {
            End();
        }
    }

private:
    int mUpdates = 0;
};

// The scene's root. Its first update starts the child and goes to sleep; it updates again only
// after the child has ended and Resume has been called.
class Root : public QZL::Process {
public:
    Root() : QZL::Process("") {}
    void Init() override
    {
        s_events.push_back("init root");
        // Tasks in groups 0, 5 (paused), 6 and 25, linked out of order.
        const struct {
            int marker;
            const char* name;
        } places[] = {{25, "g25"}, {6, "g6"}, {5, "g5"}, {0, "g0"}};
        // The record is cleared before the name and the links are set, since a record left from an
        // earlier test still holds old links. Each task goes right behind its group's marker, so
        // the order of stepping comes from the groups and not from the order of insertion: 25, 6,
        // 5, 0 here runs as 0, 6, 25.
        for (int i = 0; i < 4; ++i) {
            memset(&s_tasks[i], 0, sizeof(s_tasks[i]));
            s_tasks[i].name = places[i].name;
            TSK_InsertAfter(TSK_GetMarker(places[i].marker), &s_tasks[i].header, TaskStep);
        }
        TSK_SetPause(5, true);
    }
    void Release() override { s_events.push_back("release root"); }
    void Resume() override { s_events.push_back("resume root"); }
    void Update(float) override
    {
        s_events.push_back("update root");
        // Guards against a second child: Update is called again once the root wakes, and must then
        // only log.
        if (!mStarted) {
            mStarted = true;
            QZL::ProcessManager::GetInstance()->AddProcess(new (QZL::Memory::AREA_TYPE_APP) Child(), this);
            SetState(STATE_SLEEPING);
        }
    }
    void Draw() override { s_events.push_back("draw root"); }

private:
    bool mStarted = false;
};

// Allocates from the application's memory area, as the child does, because the process manager and
// not the test disposes of what it returns.
QZL::IProcess* MakeRoot()
{
    return new (QZL::Memory::AREA_TYPE_APP) Root();
}

// The numbered lines of a log text: (number, text).
std::vector<std::pair<int, std::string>> NumberedLines(const std::string& log)
{
    // Each "#" is tried as the start of an entry such as "#012](10:20:30) text", which gives
    // number 12 and the text behind the blank. A "#" inside ordinary text fails the pattern and is
    // passed over.
    std::vector<std::pair<int, std::string>> lines;
    size_t at = 0;
    while ((at = log.find("#", at)) != std::string::npos) {
        int number = 0;
        char time[16];
        int used = 0;
        // %n does not count towards sscanf's result, so 2 means number and time were read. It is
        // stored only if the closing bracket matched as well, which is why used starts at 0 and is
        // tested too.
        if (sscanf(log.c_str() + at, "#%03d](%8[0-9:]) %n", &number, time, &used) == 2 && used > 0) {
            size_t start = at + static_cast<size_t>(used);
            size_t end = log.find('\n', start);
            // On a last line without a newline, end is npos; the length is then larger than the
            // rest and substr stops at the end of the log.
            lines.emplace_back(number, log.substr(start, end - start));
        }
        ++at;
    }
    return lines;
}

// The first line whose text matches in full, or -1. The order checks rely on that -1: a missing
// line can never be greater than the one before it.
int IndexOf(const std::vector<std::pair<int, std::string>>& lines, const std::string& text)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].second == text) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

class ApplicationTest : public ::testing::Test {
protected:
    // Hook, queue and factory come before Initialize, which may ask a question and which already
    // starts the root process. The no-wait flag follows it and makes the pattern of skipped and
    // presented draws the same on any machine.
    void SetUp() override
    {
        s_events.clear();
        s_boxes.clear();
        Win_SetMessageBoxHook(RecordBox);
        Win_ResetMessageQueue();
        Application::SetRootProcessFactory(MakeRoot);
        app = new Application("Lumivale Nivella");
        ASSERT_TRUE(app->Initialize(nullptr, "", SW_SHOWNORMAL));
        QZL::System::getInstance()->setFlags(QZL::SYSFLAG_NO_WAIT);
    }
    void TearDown() override
    {
        // A test may light the scene as a stage does: the defaults again for the tests after it,
        // also when an assertion ended it early.
        GLLIGHT_Init();
        GLFOG_Reset();
        if (app) {
            // The window goes first and its messages are handled while the application still
            // exists to receive them; only then is it finalized.
            if (Application::GetMainWindow() && IsWindow(Application::GetMainWindow())) {
                DestroyWindow(Application::GetMainWindow());
                Pump();
            }
            app->Finalize();
            delete app;
        }
        Application::SetRootProcessFactory(nullptr);
    }
    // Handles every waiting message as the loop does; false once the quit message came.
    bool Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                return false;
            }
            DispatchMessageA(&msg);
        }
        return true;
    }
    // Queues a press and a release, in that order, addressed to the game's window by its id.
    // Nothing reacts until Pump or the main loop takes them off the queue, so the window must
    // still exist when this is called.
    void Key(SDL_Scancode code, Uint16 modifiers = 0)
    {
        for (bool down : {true, false}) {
            SDL_Event event = {};
            event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.windowID = SDL_GetWindowID(Win_GetSDLWindow(Application::GetMainWindow()));
            event.key.keysym.scancode = code;
            event.key.keysym.mod = modifiers;
            SDL_PushEvent(&event);
        }
    }
    uint32_t Presents() { return GLDX_GetDevice()->GetPresentCount(); }

    Application* app = nullptr;
};

TEST_F(ApplicationTest, FrameRunsProcessesTasksAndSkipsDrawsThenShutsDownInOrder)
{
    std::string startLog = TestLog::Read();
    std::vector<uint32_t> presents;
    std::vector<std::vector<std::string>> frames;
    for (int frame = 0; frame < 8; ++frame) {
        // Clearing at the top gives each entry of frames only its own events; the first pass also
        // drops the "init root" left by Initialize.
        s_events.clear();
        app->RunFrame();
        presents.push_back(Presents());
        frames.push_back(s_events);
    }
    // With no frame wait the draws go: skip, skip, skip, present.
    EXPECT_EQ(presents, (std::vector<uint32_t>{0, 0, 0, 1, 1, 1, 1, 2}));
    // Frame 1: the root starts and adds its child; tasks run in marker order, group 5 paused.
    EXPECT_EQ(frames[0], (std::vector<std::string>{"update root", "init child", "task g0", "task g6", "task g25"}));
    // A child added during the root's update is initialized in that same frame but first updated
    // in this one. The root sleeps, so it logs no update.
    EXPECT_EQ(frames[1], (std::vector<std::string>{"update child", "task g0", "task g6", "task g25"}));
    // The child ends in its second update: the sleeping root runs again and is resumed.
    EXPECT_EQ(frames[2], (std::vector<std::string>{"update child", "resume root", "task g0", "task g6", "task g25"}));
    // Removed at the start of the next frame; the root is drawn in the presenting frame.
    EXPECT_EQ(frames[3], (std::vector<std::string>{"release child", "delete child", "update root", "task g0", "task g6",
                                                   "task g25", "draw root"}));

    // Escape ends the loop through the close message and the window's destruction.
    Key(SDL_SCANCODE_ESCAPE);
    MSG msg = {};
    app->Run(&msg);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_FALSE(Application::IsRunning());
    EXPECT_FALSE(IsWindow(Application::GetMainWindow()));
    // Pausing a group holds back its steps but not the shutdown message: "message g5" is expected
    // here although no frame logged "task g5". The root is released before the tasks are told.
    s_events.clear();
    app->Finalize();
    EXPECT_EQ(s_events, (std::vector<std::string>{"release root", "message g0", "message g5", "message g6", "message g25"}));
    std::string log = TestLog::Read();
    delete app;
    app = nullptr;

    std::vector<std::pair<int, std::string>> lines = NumberedLines(log);
    ASSERT_FALSE(lines.empty());
    // The numbers must run 0, 1, 2 and so on without a gap, so a lost or doubled line shows up
    // here.
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].first, static_cast<int>(i)) << lines[i].second;
    }
    const char* order[] = {"システム初期化開始...", "システム初期化終了", "ゲームプロセス開始...", "システム解放開始...",
                           "システム解放終了", "終了"};
    int previous = -1;
    for (const char* text : order) {
        int index = IndexOf(lines, text);
        EXPECT_GT(index, previous) << text;
        previous = index;
    }
    EXPECT_NE(startLog.find("Version 111\nExecutePath : "), std::string::npos);
    EXPECT_NE(startLog.find("\n=========================================================\n\n"), std::string::npos);
}

TEST_F(ApplicationTest, PrintScreenWritesOneScreenshotAtTheNextDrawEvenWhenSkipped)
{
    Key(SDL_SCANCODE_PRINTSCREEN);
    ASSERT_TRUE(Pump());
    EXPECT_TRUE(Application::IsScreenShotRequested());
    app->RunFrame();  // a skipped draw
    EXPECT_EQ(Presents(), 0u);
    EXPECT_FALSE(Application::IsScreenShotRequested());
    std::string folder;
    ASSERT_TRUE(Win_GetAppDataFolder(folder));
    folder += "/LumivaleRe/screenshot";
    int pngs = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            // The length test also keeps "." and ".." away from substr, where size minus 4 would
            // wrap around and throw.
            if (name.size() > 4 && name.substr(name.size() - 4) == ".png") {
                ++pngs;
            }
        }
        closedir(dir);
    }
    // Counts every PNG in the folder, so it holds only if the folder had none when the test began.
    EXPECT_EQ(pngs, 1);
}

// Each switch keeps the lights and fog the running scene set (as a stage does once as it
// begins), though the reset puts the default states in place.
TEST_F(ApplicationTest, AltEnterSwitchesScreenModeThroughTheDeviceReset)
{
    GLLIGHT_Init();
    // The colours are chosen so each channel can be traced: 0x800050 must read back as red 128/255
    // and blue 80/255, and the fog's 0x60 as 96/255 in z. Light 2 is left unset and must stay so.
    GLLIGHT_SetAmbient(0, 0x800050u);
    GLLIGHT_SetDiffuse(1, 0xFF800050u);
    GLFOG_Set(30.0f, 90.0f, 0xFF204060u, -1);
    auto sceneKept = [](const char* when) {
        const D3DLIGHT9* first = GLLIGHT_Get(0);
        const D3DLIGHT9* second = GLLIGHT_Get(1);
        ASSERT_TRUE(first && second) << when;
        EXPECT_FLOAT_EQ(first->Ambient.r, 128.0f / 255.0f) << when;
        EXPECT_FLOAT_EQ(first->Ambient.b, 80.0f / 255.0f) << when;
        EXPECT_FLOAT_EQ(second->Diffuse.r, 128.0f / 255.0f) << when;
        EXPECT_EQ(GLLIGHT_Get(2), nullptr) << when;
        const _GLFOG_T* fog = GLFOG_GetGlobal();
        EXPECT_FLOAT_EQ(fog->near.GetCurrent(), 30.0f) << when;
        EXPECT_FLOAT_EQ(fog->far.GetCurrent(), 90.0f) << when;
        EXPECT_FLOAT_EQ(fog->colour.GetCurrent().z, 96.0f / 255.0f) << when;
    };
    size_t mark = TestLog::Mark();
    Key(SDL_SCANCODE_RETURN, KMOD_LALT);
    ASSERT_TRUE(Pump());
    ASSERT_TRUE(Application::IsScreenModeRequested());
    app->RunFrame();  // the switching draw returns without presenting
    EXPECT_FALSE(Application::IsScreenModeRequested());
    EXPECT_EQ(Presents(), 0u);
    EXPECT_EQ(GLDX_GetPresentParam()->Windowed, 0);
    EXPECT_TRUE(QZL::System::getInstance()->testFlags(QZL::SYSFLAG_FULLSCREEN));
    EXPECT_TRUE(Application::IsDeviceLost());
    EXPECT_NE(TestLog::Since(mark).find("フルスクリーンに変更します"), std::string::npos);
    app->RunFrame();  // the device tests usable again
    EXPECT_FALSE(Application::IsDeviceLost());
    // Five frames have run since the key by the end of this loop, and just one of them presents.
    for (int i = 0; i < 3; ++i) {
        app->RunFrame();
    }
    EXPECT_EQ(Presents(), 1u);
    sceneKept("in full screen");

    Application::RequestScreenModeChange();
    app->RunFrame();
    sceneKept("back in a window");
    EXPECT_EQ(GLDX_GetPresentParam()->Windowed, 1);
    EXPECT_FALSE(QZL::System::getInstance()->testFlags(QZL::SYSFLAG_FULLSCREEN));
    // Compared for equality, so a style bit left over from full screen fails as surely as a
    // missing one.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(Application::GetMainWindow(), GWL_STYLE)), 0xCA0000u | WS_VISIBLE);
    std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("\n□ ディスプレイモードの変更\n"), std::string::npos);
    EXPECT_NE(log.find("ウィンドウに変更します"), std::string::npos);
}

TEST_F(ApplicationTest, LostDeviceIsWaitedForThenResetAndRecovered)
{
    for (int i = 0; i < 4; ++i) {
        app->RunFrame();
    }
    ASSERT_EQ(Presents(), 1u);
    size_t mark = TestLog::Mark();
    // One loss and one failing reset are queued. The next four frames reach the failed present,
    // and the four after them see the reset fail, succeed with changed settings and clear the
    // failure count.
    GLDX_GetDevice()->InjectDeviceLoss(1);
    GLDX_GetDevice()->InjectResetFailures(1);
    for (int i = 0; i < 4; ++i) {
        app->RunFrame();
    }
    // The failed present found the device still lost: one second's wait, counted.
    EXPECT_EQ(Application::GetPresentFailures(), 1);
    EXPECT_TRUE(Application::IsDeviceLost());
    for (int i = 0; i < 4; ++i) {
        app->RunFrame();
    }
    EXPECT_FALSE(Application::IsDeviceLost());
    EXPECT_EQ(Application::GetPresentFailures(), 0);
    for (int i = 0; i < 4; ++i) {
        app->RunFrame();
    }
    // One more than before the loss: the failed present is not counted, and drawing goes on in its
    // usual rhythm.
    EXPECT_EQ(Presents(), 2u);
    std::vector<std::pair<int, std::string>> lines = NumberedLines(TestLog::Since(mark));
    int lost = IndexOf(lines, "IDirect3DDevice9::TestCooperativeLevel is D3DERR_DEVICELOST エラーコード:0x88760868");
    int notReset = IndexOf(lines, "デバイスロストしました。");
    int retry = IndexOf(lines, "リセットが失敗したので設定を変えてもう一度トライ[D3DERR_INVALIDCALL]");
    int recovered = IndexOf(lines, "デバイスロスト復旧");
    EXPECT_GE(lost, 0);
    EXPECT_GT(notReset, lost);
    EXPECT_GT(retry, notReset);
    EXPECT_GT(recovered, retry);
}

// The refusal speaks the running game's language.
TEST_F(ApplicationTest, SecondInstanceIsRefusedWithoutTouchingTheRunningLog)
{
    std::string before = TestLog::Read();
    ASSERT_NE(before.find("システム初期化開始..."), std::string::npos);
    char empty[] = "";
    // The second start reads its language from the running game's system object, so changing it
    // here picks the text of the refusal. It is put back after the loop for the tests that follow.
    QZL::System* system = QZL::System::getInstance();
    const int language = system->mLanguage;
    for (int chosen : {0, 1}) {
        system->mLanguage = chosen;
        s_boxes.clear();  // a first start's full-screen question
        EXPECT_EQ(WinMain(nullptr, nullptr, empty, SW_SHOWNORMAL), 0);
        EXPECT_EQ(s_boxes, chosen == 0 ? (std::vector<std::string>{"複数起動はできません。|Information",
                                                                    "システムの初期化に失敗しました。|Information"})
                                       : (std::vector<std::string>{"Only one copy of the game can run at a time.|Information",
                                                                    "System Initialize Failed|Information"}));
    }
    system->mLanguage = language;
    // Only the old length is compared, so lines may have been added, but a log emptied or reopened
    // by the second start would fail.
    EXPECT_EQ(TestLog::Read().substr(0, before.size()), before);
    EXPECT_EQ(Application::GetInstance(), app);
    QZL::Logger::Log("still running");
    EXPECT_NE(TestLog::Read().find("still running"), std::string::npos);
}

TEST_F(ApplicationTest, WindowMessagesSetActivityAndRefuseTheScreenSaver)
{
    HWND window = Application::GetMainWindow();
    EXPECT_TRUE(Win_IsScreenSaverInhibited());
    EXPECT_EQ(SendMessageA(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
    EXPECT_EQ(SendMessageA(window, WM_SYSCOMMAND, SC_MONITORPOWER, 0), 1);
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(Win_GetSDLWindow(window));
    event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&event);
    ASSERT_TRUE(Pump());
    EXPECT_FALSE(app->IsActive());
    // SDL copies an event when it is pushed, so the same record can be changed and sent again.
    event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&event);
    ASSERT_TRUE(Pump());
    EXPECT_TRUE(app->IsActive());
    // The window is centred with the client size of the settings.
    RECT rect;
    GetWindowRect(window, &rect);
    QZL::System* system = QZL::System::getInstance();
    EXPECT_EQ(rect.right - rect.left, system->getWidth());
    EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - system->getWidth()) / 2);
    char title[256];
    GetWindowTextA(window, title, sizeof(title));
    EXPECT_EQ(std::string(title).rfind("Lumivale Nivella [", 0), 0u);
    EXPECT_NE(std::string(title).find(" Ver.111]"), std::string::npos);
    DestroyWindow(window);
    Pump();
    app->Finalize();
    EXPECT_FALSE(Win_IsScreenSaverInhibited());
    delete app;
    app = nullptr;
}

TEST(ApplicationTextTest, SplitKeepsEmptyWordsAndFormatGrows)
{
    // Two blanks in a row give the empty word at 1 and the closing blank the one at 3: "a", "",
    // "b", "".
    auto words = QZL::SplitString("a  b ", " ");
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[1], "");
    EXPECT_EQ(words[3], "");
    EXPECT_EQ(QZL::SplitString("word", " ").size(), 1u);
    std::string longText(3000, 'x');
    // 3000 characters and "-7" make 3002, so nothing may be cut off at a fixed buffer size.
    EXPECT_EQ(QZL::FormatString("%s-%d", longText.c_str(), 7).size(), 3002u);
    EXPECT_STREQ(Application_GetTitle(1041), "ルミヴェールニヴェラ");
    EXPECT_STREQ(Application_GetTitle(1033), "Lumivale Nivella");
}

// With no audio device the game plays on without sound and the player is told once, at the
// start: the log, standard error (UTF-8) and a box, in the game's language.
TEST(ApplicationSoundTest, NoAudioDeviceIsToldToThePlayerOnce)
{
    // Must be set before Initialize, which opens the audio device; an unknown driver name makes
    // that fail on any machine.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    s_boxes.clear();
    Win_SetMessageBoxHook(RecordBox);
    Win_ResetMessageQueue();
    Application::SetRootProcessFactory(MakeRoot);
    const size_t mark = TestLog::Mark();
    Application* app = new Application("Lumivale Nivella");
    // The capture spans only the start, where the player is to be told, and is closed before any
    // check can print.
    testing::internal::CaptureStderr();
    const bool started = app->Initialize(nullptr, "", SW_SHOWNORMAL);
    const std::string err = testing::internal::GetCapturedStderr();
    // Taken while the application lives: the sound object exists, but without a mastering voice.
    const bool silent = QZL::Sound::getInstance() && !QZL::Sound::getInstance()->getMasteringVoice();
    const bool english = QZL::System::getInstance()->getLanguage() != 0;
    if (started) {
        app->RunFrame();  // and the game runs on
    }
    const std::string log = TestLog::Since(mark);
    // All clean-up, with the working dummy driver set again, comes before the first assertion.
    // There is no fixture here, and a failed ASSERT returns at once, which would leave later tests
    // without sound.
    app->Finalize();
    delete app;
    Application::SetRootProcessFactory(nullptr);
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    ASSERT_TRUE(started);
    EXPECT_TRUE(silent);
    const std::string told = english ? "No audio output device could be opened, so the game plays without sound."
                                     : "音声の出力先（サウンドデバイス）を開けなかったため、音なしで遊びます。";
    // (A first start also asks whether to play full screen.)
    EXPECT_EQ(std::count(s_boxes.begin(), s_boxes.end(), told + "|LumivaleRe"), 1);
    EXPECT_NE(log.find("XAudio2 CreateMasteringVoice"), std::string::npos) << log;
    EXPECT_NE(log.find(told), std::string::npos) << log;
    // The box and the log carry the text in code page 932 while standard error is UTF-8, so the
    // expected text is converted first.
    EXPECT_NE(err.find(Win_Cp932ToUtf8(told.c_str())), std::string::npos) << err;
}

}  // namespace
