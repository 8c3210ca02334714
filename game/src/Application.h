// The application frame: entry, start-up, the message loop with one update and one draw per
// frame, device recovery and shutdown; the main window and its window procedure.
#pragma once

#include <cstdint>

#include "Core/QZLMemory.h"
#include "win/WinUser.h"

namespace QZL {

class IProcess;

class Application {
public:
    enum { VERSION = 111 };
    enum : int {
        HOTKEY_SCREENSHOT = 0xBF01,
        HOTKEY_SCREENMODE = 0xBF04,
    };

    explicit Application(const char* title);
    virtual ~Application();

    bool Initialize(HINSTANCE instance, const char* commandLine, int showCommand);
    void Run(MSG* msg);
    bool Update();
    void Draw();
    void Finalize();
    // One pass of the loop while active: update, draw, then the frame wait.
    void RunFrame();

    HWND CreateMainWindow(HINSTANCE instance, int showCommand);
    static LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool ChangeScreenMode(bool windowed);
    bool ResetDevice();
    void SetWindowStyle(bool windowed);
    // Developer-tool window operations.
    HWND OpenDialog(const char* templateName, WNDPROC procedure, HWND parent);
    void GetMainWindowRect(RECT* rect);
    void ActivateMainWindow();
    static int PickColor(int a, int b);

    static Application* GetInstance();
    static const char* GetClassName();
    static HWND GetMainWindow();
    static bool IsUpdatePaused();
    static void SetUpdatePause(bool paused, bool switchCamera);
    static void RequestScreenModeChange();
    // Whether the options offer resolution row `row` for a window (its client area fits the
    // desktop's work area) or for full screen (the adapter has a mode of the row's own size, so
    // the row runs at its size).
    static bool IsResolutionOffered(int row, bool windowed);
    // The row the options go to from `row` in the current screen mode: with a step of +1 or -1
    // the next offered row that way; with 0 `row` itself when offered, else the nearest offered
    // row of the same shape (4:3 or wide) below it, else above it, else of the other shape the
    // same way. `row` when there is none.
    static int NextOfferedResolution(int row, int step);
    bool WaitFrame();
    bool HasCommandLineWord(const char* word);

    const char* GetTitle() const { return mTitle.c_str(); }
    bool IsActive() const { return mActive; }
    // The developer tools' dialogs keep the game running while they have the focus.
    void SetActive(bool active) { mActive = active; }

    // Frame state, for tools and tests.
    static bool IsRunning();
    static bool IsDeviceLost();
    static int GetWaitSpins();
    static int GetPresentFailures();
    static bool IsScreenShotRequested();
    static bool IsScreenModeRequested();

    // Test seam: builds the root process in place of the game's own.
    typedef IProcess* (*RootProcessFactory)();
    static void SetRootProcessFactory(RootProcessFactory factory);
    // Test seam: the resolution row this run plays at in place of the configuration's (the
    // replay player's small screen), set before Initialize; -1 keeps the configuration's.
    static void SetResolutionOverride(int row);

    // The developer executable's per-frame hook (none in the game): its update runs before
    // the processes' update, its draw after the processes' draw.
    typedef void (*FrameHookUpdate)(float seconds);
    typedef void (*FrameHookDraw)();
    static void SetFrameHook(FrameHookUpdate update, FrameHookDraw draw);

private:
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    stl::sys::string mTitle;
    bool mActive;
    bool mRefused;          // another instance holds the single-instance lock
    void* mPreviousFilter;  // the exception filter before this object's, put back at destruction
};

}  // namespace QZL

// Names a thread for debuggers; -1 names the calling thread.
void SetThreadName(DWORD threadId, const char* name);

// The title by the user's locale: 1041 gives the Japanese title.
const char* Application_GetTitle(DWORD lcid);

int WinMain(HINSTANCE instance, HINSTANCE previous, char* commandLine, int showCommand);
