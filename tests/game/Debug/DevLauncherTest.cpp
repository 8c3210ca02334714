// The developer executable: the launcher page and its tools, F1, the engine menu on F2 over
// the running frame (in process, scripted SDL keys, real GL read back), and the command-line
// words of the program itself (child processes).
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Application.h"
#include "Core/QZLSystem.h"
#include "Debug/DBGMenu.h"
#include "Debug/DevEntry.h"
#include "Debug/DevLauncher.h"
#include "Debug/DevTool.h"
#include "Debug/QZLDebugFont.h"
#include "GameObject/QZLProcess.h"
#include "Graphics/QZLGraphics.h"
#include "TestLog.h"
#include "win/WinUser.h"

namespace {

using QZL::Application;

const int kToolRow = 2;  // "collision"
int s_toolUpdates = 0;
int s_root = -1;

// A tool of the common shape: counts its updates and ends on the end request.
class CountingTool : public QZL::Process {
public:
    CountingTool() : QZL::Process("") {}
    void Update(float) override
    {
        ++s_toolUpdates;
        if (IsEndRequested()) {
            End();
        }
    }
};

QZL::IProcess* MakeTool()
{
    return new (QZL::Memory::AREA_TYPE_APP) CountingTool();
}

QZL::IProcess* MakeLauncher()
{
    return new (QZL::Memory::AREA_TYPE_APP) DevLauncher(s_root);
}

int NoBox(const char*, const char*, unsigned)
{
    return IDOK;
}

// The queued debug texts of this frame, joined.
std::string QueuedText()
{
    std::string text;
    const QZL::DebugFont::QUEUE_T* queue = QZL::DebugFont::GetQueue(0);
    for (int i = 0; i < queue->count; ++i) {
        if (queue->entries[i].kind == QZL::DebugFont::KIND_TEXT) {
            text += queue->entries[i].text;
        }
    }
    return text;
}

class DevLauncherTest : public ::testing::Test {
protected:
    void Start(int root)
    {
        s_root = root;
        s_toolUpdates = 0;
        DEVTOOL_SetMaker(kToolRow, MakeTool);
        Win_SetMessageBoxHook(NoBox);
        Win_ResetMessageQueue();
        Application::SetRootProcessFactory(MakeLauncher);
        app = new Application("Lumivale Nivella");
        ASSERT_TRUE(app->Initialize(nullptr, "", SW_SHOWNORMAL));
        QZL::System* system = QZL::System::getInstance();
        system->setFlags(QZL::SYSFLAG_NO_WAIT);
        savedDecide = system->mKeyAssign[0];
        savedCancel = system->mKeyAssign[1];
        system->mKeyAssign[0] = 0x1;  // decide on button 0 ('Z')
        system->mKeyAssign[1] = 0x2;  // cancel on button 1 ('X')
        DEVENTRY_Start();
    }
    void TearDown() override
    {
        if (app) {
            QZL::System::getInstance()->mKeyAssign[0] = savedDecide;
            QZL::System::getInstance()->mKeyAssign[1] = savedCancel;
            DEVENTRY_End();
            if (Application::GetMainWindow() && IsWindow(Application::GetMainWindow())) {
                DestroyWindow(Application::GetMainWindow());
                Pump();
            }
            app->Finalize();
            delete app;
        }
        Application::SetRootProcessFactory(nullptr);
        DEVTOOL_SetMaker(kToolRow, nullptr);
    }
    // Handles the waiting messages; false once the quit message came.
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
    void KeyEvent(SDL_Scancode code, bool down, Uint16 modifiers = 0)
    {
        SDL_Event event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = SDL_GetWindowID(Win_GetSDLWindow(Application::GetMainWindow()));
        event.key.keysym.scancode = code;
        event.key.keysym.mod = modifiers;
        SDL_PushEvent(&event);
    }
    // One frame with these keys held, then one with them released (the pad sees keys only
    // at its updates); false once quit.
    bool Press(std::vector<SDL_Scancode> keys)
    {
        return Frame(keys) && Frame();
    }
    bool Frame(std::vector<SDL_Scancode> keys = {})
    {
        for (SDL_Scancode key : keys) {
            KeyEvent(key, true);
        }
        bool running = Pump();
        if (running) {
            // The loop's frame, with the texts queued by the update read before the draw
            // clears them.
            if (!app->Update()) {
                PostMessageA(Application::GetMainWindow(), WM_CLOSE, 0, 0);
            }
            text = QueuedText();
            app->Draw();
        }
        for (SDL_Scancode key : keys) {
            KeyEvent(key, false);
        }
        return Pump() && running;
    }
    // Runs frames until one presents; the back buffer's pixel at (x, y).
    uint32_t PresentedPixel(int x, int y)
    {
        IDirect3DDevice9* device = GLDX_GetDevice();
        uint32_t presents = device->GetPresentCount();
        for (int i = 0; i < 8 && device->GetPresentCount() == presents; ++i) {
            app->RunFrame();
        }
        IDirect3DSurface9* surface = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
        D3DLOCKED_RECT locked;
        uint32_t pixel = 0;
        if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            pixel = *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch +
                                                       x * 4);
            surface->UnlockRect();
        }
        surface->Release();
        return pixel & 0xFFFFFF;
    }

    Application* app = nullptr;
    uint32_t savedDecide = 0;
    uint32_t savedCancel = 0;
    std::string text;
};

TEST_F(DevLauncherTest, F2OpensTheEngineMenuOverTheToolAndHoldsTheProcessUpdate)
{
    Start(kToolRow);
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_GT(s_toolUpdates, 0);
    EXPECT_FALSE(DBGMENU_IsOpen());
    // The menu's panel lies at (30, 30), 215 x 33; nothing is there while it is closed.
    uint32_t closed = PresentedPixel(220, 40);
    EXPECT_EQ(closed & 0xFF, (closed >> 16) & 0xFF) << std::hex << closed;  // grey

    // Shift+F2 and Ctrl+F2 do not open it.
    ASSERT_TRUE(Press({SDL_SCANCODE_LSHIFT, SDL_SCANCODE_F2}));
    ASSERT_TRUE(Press({SDL_SCANCODE_RCTRL, SDL_SCANCODE_F2}));
    EXPECT_FALSE(DBGMENU_IsOpen());
    // F2 and cancel in one frame: open and closed again.
    ASSERT_TRUE(Press({SDL_SCANCODE_F2, SDL_SCANCODE_X}));
    EXPECT_FALSE(DBGMENU_IsOpen());

    ASSERT_TRUE(Press({SDL_SCANCODE_F2}));
    ASSERT_TRUE(DBGMENU_IsOpen());
    int held = s_toolUpdates;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Frame());
    }
    EXPECT_EQ(s_toolUpdates, held);  // the tool waits while the menu is open
    uint32_t open = PresentedPixel(220, 40);
    EXPECT_NE(open, closed);
    EXPECT_GT(open & 0xFF, (open >> 16) & 0xFF) << std::hex << open;  // the blue panel

    // Cancel on the root closes it; the tool runs again.
    ASSERT_TRUE(Press({SDL_SCANCODE_X}));
    EXPECT_FALSE(DBGMENU_IsOpen());
    ASSERT_TRUE(Frame());
    EXPECT_GT(s_toolUpdates, held);
    EXPECT_EQ(PresentedPixel(220, 40), closed);

    // F1 ends the tool, and with it the program started for that tool.
    EXPECT_FALSE(Press({SDL_SCANCODE_F1}) && Frame() && Frame());
    EXPECT_FALSE(Application::IsRunning());
}

TEST_F(DevLauncherTest, LauncherStartsAToolAndF1ReturnsToItThenQuits)
{
    Start(-1);
    ASSERT_TRUE(Frame());
    EXPECT_NE(text.find("【開発ツール】"), std::string::npos);
    EXPECT_NE(text.find("→ ゲーム\n"), std::string::npos);
    EXPECT_NE(text.find("　 シェーダービューア\n"), std::string::npos);

    // A row whose tool is still to come says so and stays on the page.
    const int row = DEVTOOL_Find("soundviewer");
    QZL::IProcess* (*const maker)() = DEVTOOL_Get(row)->create;
    DEVTOOL_SetMaker(row, nullptr);
    struct Restore {
        int row;
        QZL::IProcess* (*maker)();
        ~Restore() { DEVTOOL_SetMaker(row, maker); }
    } restore{row, maker};
    size_t mark = TestLog::Mark();
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(Press({SDL_SCANCODE_DOWN}));
    }
    ASSERT_TRUE(Press({SDL_SCANCODE_Z}));  // decide on "サウンドビューア"
    ASSERT_TRUE(Frame());
    EXPECT_NE(TestLog::Since(mark).find("「サウンドビューア」はまだありません"), std::string::npos);
    EXPECT_EQ(s_toolUpdates, 0);
    EXPECT_NE(text.find("→ サウンドビューア\n"), std::string::npos);

    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(Press({SDL_SCANCODE_UP}));
    }
    ASSERT_TRUE(Press({SDL_SCANCODE_Z}));
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_GT(s_toolUpdates, 0);
    EXPECT_EQ(text.find("【開発ツール】"), std::string::npos);  // the launcher sleeps

    // F1 ends the tool and wakes the launcher; a second F1 quits.
    ASSERT_TRUE(Press({SDL_SCANCODE_F1}));
    ASSERT_TRUE(Frame());
    int after = s_toolUpdates;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(s_toolUpdates, after);
    EXPECT_NE(text.find("→ 当たり判定テスト\n"), std::string::npos);
    EXPECT_FALSE(Press({SDL_SCANCODE_F1}) && Frame() && Frame());
    EXPECT_FALSE(Application::IsRunning());
}

// The program itself: a word that names nothing ends at once.
TEST(DevProgramTest, UnknownWordsEndWithAMessageAndAnError)
{
    struct {
        const char* word;
        int status;
        const char* message;
    } const cases[] = {
        {"nosuchtool", 2, "unknown word 'nosuchtool'"},
    };
    for (const auto& c : cases) {
        std::string command = std::string(LUMIVALE_DEV_PROGRAM) + " " + c.word + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe)) {
            output += buffer;
        }
        int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.word;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
}

}  // namespace
