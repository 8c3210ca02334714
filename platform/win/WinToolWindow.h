// A top-level tool window whose owner paints every pixel itself: the stand-in for a small
// dialog that must work while the game's device is broken (the crash report). Backed by an
// SDL window and its software surface; the events of the window arrive translated into
// virtual keys and client coordinates, and the owner presents 32-bit ARGB frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "win/WinUser.h"

struct SDL_Window;
union SDL_Event;

struct WinToolEvent {
    enum Type { CLOSE, SIZE, EXPOSE, TEXT, KEY_DOWN, BUTTON_DOWN, BUTTON_UP };
    Type type;
    int x;       // SIZE: new client width; BUTTON_*: client position
    int y;       // SIZE: new client height
    UINT key;    // KEY_DOWN: virtual key (VK_* or 'A'-'Z'), 0 for keys without one
    bool shift;  // KEY_DOWN: modifiers held
    bool control;
    bool left;      // BUTTON_*: the left button
    char text[32];  // TEXT: UTF-8, terminated
};

class WinToolWindow {
public:
    WinToolWindow();
    ~WinToolWindow();

    // Shows a resizable, always-on-top window centred on the first display, starting the
    // video subsystem when nobody has; false (nothing shown) without a display.
    bool Open(const char* utf8Title, int width, int height);
    // Hides and destroys the window; stops the video subsystem if Open started it.
    void Close();
    bool IsOpen() const { return mWindow != nullptr; }

    // The events of this window that arrived since the last call, oldest first; events of
    // other windows stay in the queue for their owners.
    std::vector<WinToolEvent> TakeEvents();
    // Shows a frame of width x height ARGB pixels (pitch in pixels) scaled 1:1 from the
    // top-left corner of the client area.
    void Present(const uint32_t* argb, int width, int height, int pitch);
    // The client size as the window has it now.
    void GetClientSize(int* width, int* height) const;
    // Text input (the input method's candidate box goes near the rectangle).
    void StartTextInput(int x, int y, int width, int height);
    // The system id of the window while it is open, 0 otherwise (lets a test address events).
    uint32_t GetId() const { return mId.load(); }

    // The clipboard's text as UTF-8, empty when it holds none.
    static std::string GetClipboardText();

private:
    WinToolWindow(const WinToolWindow&) = delete;
    WinToolWindow& operator=(const WinToolWindow&) = delete;

    static int EventWatch(void* user, SDL_Event* event);

    SDL_Window* mWindow;
    bool mStartedVideo;
    std::atomic<uint32_t> mId;
    std::mutex mQueueLock;
    std::vector<WinToolEvent> mQueue;
};
