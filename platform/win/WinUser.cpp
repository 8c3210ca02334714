/*
 * Provides a subset of the Win32 window and message calls on top of SDL. A class registered by
 * name supplies the procedure for CreateWindowExA, which starts the video when needed and links a
 * Win_Window into a shared list. PeekMessageA and GetMessageA pump SDL, turn its events into MSG
 * records in s_queue and pick one by filter; DispatchMessageA passes it to the procedure.
 * DestroyWindow ends a window for callers, but its record lasts until the last reference is
 * dropped. The list, queue and hot keys are statics without a lock, so these calls belong on one
 * thread.
 */
#include "WinUser.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include "debughelp/ExceptionFilter.h"
#include "win/WinGdi.h"
#include "win/WinKeyQueue.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

// The record behind an HWND. A null sdl marks a window of the dialog model; a null background
// marks one that isn't painted through BeginPaint, which for an SDL window means OpenGL. The dc is
// owned and deleted with the record, while the brush is borrowed from the class.
struct Win_Window {
    SDL_Window* sdl;
    WNDPROC proc;
    HINSTANCE instance;
    DWORD style;
    DWORD exStyle;
    std::string title;  // CP932
    int references;     // the window itself plus each drawing context
    // Set at the start of DestroyWindow. The record may live on while drawing contexts hold
    // references, so loops over the list have to test this.
    bool destroyed;
    // Painted with GDI: its background brush, the pending paint and erase, its surface's context.
    HBRUSH background = nullptr;
    // Takes the place of a queued WM_PAINT: Take builds the message from this flag, so several
    // invalidations lead to one paint.
    bool invalid = false;
    bool erase = false;
    HDC dc = nullptr;
    // Where a window without an SDL window (a dialog or control of the dialog model) sits.
    RECT rect = {};
};

namespace {

// Its procedure and brush are copied into each window at creation, so registering the name again
// affects later windows only.
struct ClassRecord {
    WNDPROC proc;
    HINSTANCE instance;
    HBRUSH background;
};

struct HotKey {
    HWND window;
    int id;
    UINT modifiers;
    UINT key;
};

std::map<std::string, ClassRecord>& Classes()
{
    static std::map<std::string, ClassRecord> classes;
    return classes;
}

// Owns the records, in creation order, and still holds destroyed ones that are referenced. A
// function-local static is built on first use, whatever the order of static initialisation.
std::vector<Win_Window*>& Windows()
{
    static std::vector<Win_Window*> windows;
    return windows;
}

// Posted messages, oldest first. The WM_PAINT of an invalid window and the WM_QUIT of
// PostQuitMessage aren't stored here; Take makes them from flags.
std::deque<MSG> s_queue;
bool s_quitPosted = false;
int s_quitCode = 0;
std::vector<HotKey> s_hotKeys;
// Keys whose press a hot key took: they read as up, and send no key messages, until released.
bool s_hotKeyHeld[256];
HWND s_capture = nullptr;
bool s_videoStarted = false;
std::thread::id s_videoThread;  // the thread that started the video: the windows' own
bool s_screenSaverInhibited = false;

}  // namespace

const char WIN_VIDEO_START_ACTIVITY[] = "SDL's video start";

namespace {

// May be called repeatedly: once the video is up it returns at once, and after a failure the next
// call tries again. With no driver hint and only DISPLAY set to :0, the activity reads: SDL's
// video start (video driver not named; DISPLAY=":0", WAYLAND_DISPLAY="").
bool StartVideo()
{
    if (s_videoStarted) {
        return true;
    }
    // A fault inside it (a display SDL cannot use) is told as one of SDL's video start.
    static char activity[512];
    const char* drivers = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    snprintf(activity, sizeof(activity), "%s (video driver %s%s%s; DISPLAY=\"%s\", WAYLAND_DISPLAY=\"%s\")",
             WIN_VIDEO_START_ACTIVITY, drivers && *drivers ? "\"" : "", drivers && *drivers ? drivers : "not named",
             drivers && *drivers ? "\"" : "", x ? x : "", wayland ? wayland : "");
    Win_SetFaultActivity(activity);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // Cleared before the result is looked at, so a fault after a failed start isn't put down to
    // the video.
    Win_SetFaultActivity(nullptr);
    if (!started) {
        return false;
    }
    s_videoStarted = true;
    s_videoThread = std::this_thread::get_id();
    return true;
}

// Frees everything the record owns. It leaves the list first, so from then on IsLive and
// Win_GetSDLWindow reject the handle.
void Unlink(Win_Window* window)
{
    std::vector<Win_Window*>& windows = Windows();
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
    if (window->sdl) {
        SDL_DestroyWindow(window->sdl);
    }
    DeleteDC(window->dc);
    delete window;
}

// The one way a record gets freed. The caller must not touch the window afterwards, as this may
// have been the last reference.
void DropReference(Win_Window* window)
{
    if (--window->references == 0) {
        Unlink(window);
    }
}

// Looks the pointer up in the list before reading from it, so a handle whose record is already
// deleted is answered without being dereferenced. The order of the conditions matters for that.
bool IsLive(HWND window)
{
    const std::vector<Win_Window*>& windows = Windows();
    return window && std::find(windows.begin(), windows.end(), window) != windows.end() && !window->destroyed;
}

HWND FirstLiveWindow()
{
    for (Win_Window* window : Windows()) {
        if (!window->destroyed) {
            return window;
        }
    }
    return nullptr;
}

// Appends without checking the window; callers pass a live one, or null for a message of no
// window. The time is SDL's millisecond tick count.
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg = {};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = SDL_GetTicks();
    s_queue.push_back(msg);
}

// Works from scancodes, which name key positions, so the result doesn't change with the keyboard
// layout. The ranges rely on SDL numbering these keys consecutively: SDL_SCANCODE_KP_3 gives
// VK_NUMPAD0 + 1 + 2. SDL places 0 after 9 in both rows, so the zeros are handled in the switch.
// Returns 0 for keys without a mapping.
int VirtualKey(SDL_Scancode code)
{
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        return 'A' + (code - SDL_SCANCODE_A);
    }
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
        return '1' + (code - SDL_SCANCODE_1);
    }
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) {
        return VK_F1 + (code - SDL_SCANCODE_F1);
    }
    if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) {
        return VK_NUMPAD0 + 1 + (code - SDL_SCANCODE_KP_1);
    }
    switch (code) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_RETURN: return VK_RETURN;
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_LSHIFT: return VK_LSHIFT;
    case SDL_SCANCODE_RSHIFT: return VK_RSHIFT;
    case SDL_SCANCODE_LCTRL: return VK_LCONTROL;
    case SDL_SCANCODE_RCTRL: return VK_RCONTROL;
    case SDL_SCANCODE_LALT: return VK_LMENU;
    case SDL_SCANCODE_RALT: return VK_RMENU;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_NONUSBACKSLASH: return VK_OEM_102;
    case SDL_SCANCODE_INTERNATIONAL1: return VK_OEM_102;
    default: return 0;
    }
}

// Each KMOD mask covers the left and right key. Caps Lock and Num Lock are left out, so they can't
// stop a hot key from matching.
UINT Modifiers(Uint16 mod)
{
    UINT out = 0;
    if (mod & KMOD_ALT) {
        out |= MOD_ALT;
    }
    if (mod & KMOD_CTRL) {
        out |= MOD_CONTROL;
    }
    if (mod & KMOD_SHIFT) {
        out |= MOD_SHIFT;
    }
    return out;
}

// Reads the buttons as SDL knows them now, not as they were when the event being translated was
// made.
WPARAM MouseKeys()
{
    Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    WPARAM out = 0;
    if (buttons & SDL_BUTTON_LMASK) {
        out |= MK_LBUTTON;
    }
    if (buttons & SDL_BUTTON_RMASK) {
        out |= MK_RBUTTON;
    }
    if (buttons & SDL_BUTTON_MMASK) {
        out |= MK_MBUTTON;
    }
    return out;
}

// Falls back to the first live window, so input whose id names no window here still reaches the
// program.
HWND WindowOf(Uint32 id)
{
    HWND window = Win_FindWindow(id);
    return window ? window : FirstLiveWindow();
}

void TranslateKey(const SDL_KeyboardEvent& key, bool down)
{
    int vk = VirtualKey(key.keysym.scancode);
    if (vk == 0) {
        return;
    }
    // Follows a press that a hot key took: repeats keep the flag set and the release clears it.
    // Both are swallowed, so the window never sees a release without its press.
    if (s_hotKeyHeld[vk]) {
        s_hotKeyHeld[vk] = down;
        return;
    }
    HWND window = WindowOf(key.windowID);
    // With no window to post to, the key state is still kept up to date.
    if (!window) {
        Win_KeyChanged(vk, down);
        return;
    }
    // Repeats are left out, so holding the key fires a hot key once. The modifiers must match
    // exactly: Alt+Shift+Enter doesn't trigger a hot key set for Alt+Enter.
    if (down && !key.repeat) {
        UINT modifiers = Modifiers(key.keysym.mod);
        for (const HotKey& hot : s_hotKeys) {
            if (hot.key == static_cast<UINT>(vk) && hot.modifiers == modifiers) {
                // The press belongs to the hot key alone (Alt+Enter must not also decide).
                s_hotKeyHeld[vk] = true;
                Post(hot.window, WM_HOTKEY, static_cast<WPARAM>(hot.id), MAKELPARAM(modifiers, vk));
                return;
            }
        }
    }
    Win_KeyChanged(vk, down);
    bool system = (key.keysym.mod & KMOD_ALT) != 0;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // Packs the Win32 layout: a repeat count of 1 in the low word, the scancode in bits 16 to 23,
    // and bit 30 for a key that was already down. SDL's scancode for A is 4, so its first press
    // gives 0x00040001 and a repeat 0x40040001. The scancode is SDL's number, not the PC hardware
    // one.
    LPARAM lParam = 1 | (static_cast<LPARAM>(key.keysym.scancode & 0xFF) << 16);
    if (key.repeat) {
        lParam |= static_cast<LPARAM>(1) << 30;
    }
    Post(window, message, static_cast<WPARAM>(vk), lParam);
}

void TranslateButton(const SDL_MouseButtonEvent& button, bool down)
{
    HWND window = WindowOf(button.windowID);
    if (!window) {
        return;
    }
    UINT base;
    switch (button.button) {
    case SDL_BUTTON_LEFT: base = WM_LBUTTONDOWN; break;
    case SDL_BUTTON_RIGHT: base = WM_RBUTTONDOWN; break;
    case SDL_BUTTON_MIDDLE: base = WM_MBUTTONDOWN; break;
    default: return;
    }
    UINT message;
    if (!down) {
        // Win32 numbers the down, up and double-click messages of a button consecutively: 0x201,
        // 0x202 and 0x203 for the left one. Four quick presses therefore arrive as down, double,
        // down, double.
        message = base + 1;
    } else {
        // The second click of a pair arrives as the double-click message, as with CS_DBLCLKS.
        message = (button.clicks >= 2 && button.clicks % 2 == 0) ? base + 2 : base;
    }
    Post(window, message, MouseKeys(), MAKELPARAM(button.x, button.y));
}

WIN_EVENTFILTER s_eventFilter = nullptr;

// A quit request (the desktop's, or a termination signal) closes every window, as its close
// button would.
void CloseWindows()
{
    // Only posts, so the list can't change under the loop, and each procedure decides about
    // WM_CLOSE when it is dispatched.
    for (Win_Window* window : Windows()) {
        if (!window->destroyed) {
            Post(window, WM_CLOSE, 0, 0);
        }
    }
}

void Translate(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT: CloseWindows(); break;
    case SDL_WINDOWEVENT: {
        // No fallback to the first window here, unlike for input: closing or resizing an SDL
        // window that isn't in the list must not act on one that is.
        HWND window = Win_FindWindow(event.window.windowID);
        if (!window) {
            break;
        }
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: Post(window, WM_CLOSE, 0, 0); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: Post(window, WM_ACTIVATE, WA_ACTIVE, 0); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: Post(window, WM_ACTIVATE, WA_INACTIVE, 0); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            Post(window, WM_SIZE, 0, MAKELPARAM(event.window.data1, event.window.data2));
            break;
        default: break;
        }
        break;
    }
    case SDL_KEYDOWN: TranslateKey(event.key, true); break;
    case SDL_KEYUP: TranslateKey(event.key, false); break;
    case SDL_MOUSEMOTION: {
        HWND window = WindowOf(event.motion.windowID);
        if (window) {
            Post(window, WM_MOUSEMOVE, MouseKeys(), MAKELPARAM(event.motion.x, event.motion.y));
        }
        break;
    }
    case SDL_MOUSEBUTTONDOWN: TranslateButton(event.button, true); break;
    case SDL_MOUSEBUTTONUP: TranslateButton(event.button, false); break;
    case SDL_MOUSEWHEEL: {
        HWND window = WindowOf(event.wheel.windowID);
        if (window) {
            // The signed delta goes into the high word. One notch towards the user, with
            // WHEEL_DELTA at 120, is -120, masked to 0xFF88. The position is in desktop
            // coordinates, as Win32 has it for this message, while the other mouse messages carry
            // client coordinates.
            int delta = event.wheel.y * WHEEL_DELTA;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                delta = -delta;
            }
            int x = 0;
            int y = 0;
            SDL_GetGlobalMouseState(&x, &y);
            Post(window, WM_MOUSEWHEEL, (static_cast<WPARAM>(delta & 0xFFFF) << 16) | MouseKeys(), MAKELPARAM(x, y));
        }
        break;
    }
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        // One waiting notice per window covers any number of changes.
        for (Win_Window* window : Windows()) {
            bool waiting = std::any_of(s_queue.begin(), s_queue.end(), [window](const MSG& m) {
                return m.hwnd == window && m.message == WM_DEVICECHANGE;
            });
            if (!window->destroyed && !waiting) {
                Post(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
            }
        }
        break;
    default: break;
    }
}

// Moves everything SDL has waiting into s_queue. It does nothing before the video is started, so a
// quit signal isn't asked for until then either.
void Pump()
{
    if (!s_videoStarted) {
        return;
    }
    if (Win_TakeQuitSignal()) {
        CloseWindows();
    }
    Win_ShowWaitingKeys();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // The filter sees each event first, and one it answers with true goes no further.
        if (s_eventFilter && s_eventFilter(&event)) {
            continue;
        }
        Translate(event);
    }
}

// A null window matches messages of every window, and a range of 0 to 0 matches every message;
// otherwise both ends of the range are included.
bool Matches(const MSG& msg, HWND window, UINT first, UINT last)
{
    if (window && msg.hwnd != window) {
        return false;
    }
    if (first == 0 && last == 0) {
        return true;
    }
    return msg.message >= first && msg.message <= last;
}

// Finds the next message in order of priority: queued, then paint, then quit. The filter may skip
// older messages, which keep their place. With remove false, a queued or quit message stays to be
// found again.
bool Take(MSG* out, HWND window, UINT first, UINT last, bool remove)
{
    for (auto it = s_queue.begin(); it != s_queue.end(); ++it) {
        if (Matches(*it, window, first, last)) {
            *out = *it;
            if (remove) {
                s_queue.erase(it);
            }
            return true;
        }
    }
    // A painted window that needs painting gets WM_PAINT when nothing else waits.
    for (Win_Window* w : Windows()) {
        // The remove flag plays no part here: the message returns on each call until BeginPaint or
        // DefWindowProcA clears invalid.
        if (w->background && w->invalid && !w->destroyed && (!window || window == w) &&
            Matches(MSG{w, WM_PAINT, 0, 0, 0, {0, 0}}, window, first, last)) {
            *out = MSG{w, WM_PAINT, 0, 0, SDL_GetTicks(), {0, 0}};
            return true;
        }
    }
    // The quit message comes once nothing else waits.
    if (s_quitPosted && s_queue.empty()) {
        MSG msg = {};
        msg.message = WM_QUIT;
        msg.wParam = static_cast<WPARAM>(s_quitCode);
        *out = msg;
        if (remove) {
            s_quitPosted = false;
        }
        return true;
    }
    return false;
}

// The system drags a painted window by the part its procedure calls the caption.
SDL_HitTestResult HitTest(SDL_Window* sdl, const SDL_Point* area, void* data)
{
    HWND window = static_cast<HWND>(data);
    int x = 0, y = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    // SDL needs the answer at once, so the procedure is called directly. SDL gives the point
    // relative to the window and WM_NCHITTEST wants desktop coordinates: point 10, 5 in a window
    // at 100, 50 is sent as 110, 55.
    const LRESULT answer = window->proc(window, WM_NCHITTEST, 0, MAKELPARAM(x + area->x, y + area->y));
    return answer == HTCAPTION ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}

}  // namespace

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass)
{
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) {
        return 0;
    }
    // A name registered again replaces its record. The returned atom is 0xC000 plus the number of
    // classes, 0xC001 for the first; being nonzero it signals success, but windows are created by
    // name.
    Classes()[windowClass->lpszClassName] =
        ClassRecord{windowClass->lpfnWndProc, windowClass->hInstance, windowClass->hbrBackground};
    return static_cast<ATOM>(0xC000 + Classes().size());
}

// The parent, menu and creation parameter are ignored, and the procedure gets no creation message.
// Returns null for an unknown class, or when the video or the SDL window can't be made.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND, HMENU, HINSTANCE instance, void*)
{
    auto found = Classes().find(className ? className : "");
    if (found == Classes().end() || !StartVideo()) {
        return nullptr;
    }
    // Set before SDL_CreateWindow, since SDL chooses the window's pixel format from these values
    // when it creates an OpenGL window.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    // The class brush decides how the window is drawn. Painted windows use SDL's window surface,
    // which can't be combined with OpenGL, so they go without that flag.
    const bool painted = found->second.background != nullptr;
    Uint32 flags = (painted ? 0 : SDL_WINDOW_OPENGL) | SDL_WINDOW_HIDDEN;
    if (style & WS_POPUP) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    std::string utf8 = Win_Cp932ToUtf8(title ? title : "");
    SDL_Window* sdl = SDL_CreateWindow(utf8.c_str(), x, y, width > 0 ? width : 1, height > 0 ? height : 1, flags);
    if (!sdl) {
        return nullptr;
    }
    // Fills the members in declaration order, with 1 for references and false for destroyed, so a
    // member added before those would shift the values. The title is kept in CP932; only SDL gets
    // the UTF-8 form.
    Win_Window* window = new Win_Window{sdl, found->second.proc, instance, style, exStyle, title ? title : "", 1, false};
    Windows().push_back(window);
    if (painted) {
        window->background = found->second.background;
        // Pending from the start, so the first idle message query brings a WM_PAINT with an erase.
        window->invalid = window->erase = true;
        SDL_SetWindowHitTest(sdl, HitTest, window);
    }
    if (style & WS_VISIBLE) {
        SDL_ShowWindow(sdl);
    }
    return window;
}

// Makes a window that exists only as a record, so it needs no video. It joins the same list, which
// lets the message, text and rectangle calls work on it; without a brush it gets no paint
// messages.
HWND Win_CreateModelWindow(WNDPROC proc, const char* title, DWORD style, const RECT& rect)
{
    if (!proc) {
        return nullptr;
    }
    Win_Window* window = new Win_Window{nullptr, proc, nullptr, style, 0, title ? title : "", 1, false};
    window->rect = rect;
    Windows().push_back(window);
    return window;
}

BOOL DestroyWindow(HWND window)
{
    if (!IsLive(window)) {
        return 0;
    }
    // Set before WM_DESTROY is sent, so a procedure that calls DestroyWindow again gets 0 instead
    // of recursing. Other calls that check for a live window refuse it from here on as well.
    window->destroyed = true;
    if (s_capture == window) {
        ReleaseCapture();
    }
    window->proc(window, WM_DESTROY, 0, 0);
    if (window->sdl) {
        // Hidden only: a drawing context may still hold a reference, and the SDL window is
        // destroyed with the record in Unlink.
        SDL_HideWindow(window->sdl);
    }
    s_hotKeys.erase(std::remove_if(s_hotKeys.begin(), s_hotKeys.end(), [window](const HotKey& k) { return k.window == window; }),
                    s_hotKeys.end());
    // Messages still queued for it are dropped, as for a destroyed window.
    s_queue.erase(std::remove_if(s_queue.begin(), s_queue.end(), [window](const MSG& m) { return m.hwnd == window; }),
                  s_queue.end());
    // Comes last, because it may delete the record that the steps above still compare against.
    DropReference(window);
    return 1;
}

BOOL IsWindow(HWND window)
{
    return IsLive(window) ? 1 : 0;
}

// Returns whether the window was visible before, not whether the call worked. A window of the
// dialog model has only its style bit changed.
BOOL ShowWindow(HWND window, int command)
{
    if (!IsLive(window)) {
        return 0;
    }
    if (!window->sdl) {
        bool wasVisible = (window->style & WS_VISIBLE) != 0;
        window->style = command == SW_HIDE ? (window->style & ~WS_VISIBLE) : (window->style | WS_VISIBLE);
        return wasVisible ? 1 : 0;
    }
    bool wasVisible = (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) != 0;
    if (command == SW_HIDE) {
        SDL_HideWindow(window->sdl);
        window->style &= ~WS_VISIBLE;
    } else if (command == SW_MINIMIZE) {
        // A full-screen window leaves full screen first, so the desktop shows.
        SDL_SetWindowFullscreen(window->sdl, 0);
        SDL_MinimizeWindow(window->sdl);
    } else {
        SDL_ShowWindow(window->sdl);
        window->style |= WS_VISIBLE;
    }
    return wasVisible ? 1 : 0;
}

// Paints at once by calling the procedure directly, ahead of anything queued, and only if a paint
// is pending.
BOOL UpdateWindow(HWND window)
{
    if (!IsLive(window)) {
        return 0;
    }
    if (window->background && window->invalid) {
        window->proc(window, WM_PAINT, 0, 0);
    }
    return 1;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    if (!IsLive(window) || !window->background || !paint) {
        return nullptr;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window->sdl);
    if (!surface || surface->format->BytesPerPixel != 4) {
        return nullptr;
    }
    // The context follows the surface, which the window may have made anew after a resize.
    DeleteDC(window->dc);
    // The context draws straight into the surface's pixels, which is why only surfaces with four
    // bytes per pixel are accepted.
    window->dc = Win_CreateMemoryDC(surface->pixels, surface->w, surface->h, surface->pitch);
    paint->hdc = window->dc;
    paint->fErase = window->erase ? 1 : 0;
    paint->rcPaint = RECT{0, 0, surface->w, surface->h};
    if (window->erase && window->proc(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(window->dc), 0) == 0) {
        paint->fErase = 1;  // left to the painter
    }
    // Cleared after the erase message, so an invalidation made while erasing counts as part of
    // this paint. Left set, Take would offer WM_PAINT forever.
    window->invalid = window->erase = false;
    return window->dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT*)
{
    if (!IsLive(window) || !window->background) {
        return 0;
    }
    // What was drawn since BeginPaint reaches the screen only here.
    SDL_UpdateWindowSurface(window->sdl);
    return 1;
}

// The rectangle is ignored and the whole window becomes due. A wish to erase accumulates: a later
// call without it doesn't cancel an earlier one.
BOOL InvalidateRect(HWND window, const RECT*, BOOL erase)
{
    if (!IsLive(window) || !window->background) {
        return 0;
    }
    window->invalid = true;
    window->erase = window->erase || erase;
    return 1;
}

// Null until the first BeginPaint. Each later one replaces the context, so callers shouldn't hold
// on to it.
HDC Win_GetWindowDC(HWND window)
{
    return IsLive(window) ? window->dc : nullptr;
}

BOOL SetWindowTextA(HWND window, const char* text)
{
    if (!IsLive(window)) {
        return 0;
    }
    window->title = text ? text : "";
    if (!window->sdl) {
        return 1;
    }
    SDL_SetWindowTitle(window->sdl, Win_Cp932ToUtf8(window->title.c_str()).c_str());
    return 1;
}

int GetWindowTextA(HWND window, char* text, int size)
{
    if (!IsLive(window) || !text || size <= 0) {
        return 0;
    }
    // Leaves room for the terminator: a title of 10 bytes read with size 8 gives 7 bytes and
    // returns 7.
    size_t n = std::min(window->title.size(), static_cast<size_t>(size - 1));
    memcpy(text, window->title.data(), n);
    text[n] = '\0';
    return static_cast<int>(n);
}

LONG GetWindowLongA(HWND window, int index)
{
    if (!IsLive(window)) {
        return 0;
    }
    if (index == GWL_STYLE) {
        return static_cast<LONG>(window->style);
    }
    if (index == GWL_EXSTYLE) {
        return static_cast<LONG>(window->exStyle);
    }
    return 0;
}

LONG SetWindowLongA(HWND window, int index, LONG value)
{
    if (!IsLive(window)) {
        return 0;
    }
    LONG old = GetWindowLongA(window, index);
    if (index == GWL_STYLE) {
        window->style = static_cast<DWORD>(value);
        if (!window->sdl) {
            return old;
        }
        // WS_POPUP means no border, as at creation. Setting WS_VISIBLE shows the window, but
        // clearing it here doesn't hide it; ShowWindow does that.
        SDL_SetWindowBordered(window->sdl, (window->style & WS_POPUP) ? SDL_FALSE : SDL_TRUE);
        if (window->style & WS_VISIBLE) {
            SDL_ShowWindow(window->sdl);
        }
    } else if (index == GWL_EXSTYLE) {
        window->exStyle = static_cast<DWORD>(value);
    }
    return old;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags)
{
    if (!IsLive(window)) {
        return 0;
    }
    if (!window->sdl) {
        RECT& r = window->rect;
        // The size is applied before the move, which then keeps it. A rectangle of 10, 10, 110, 60
        // resized to 200 x 80 becomes 10, 10, 210, 90, and moved to 0, 0 it ends as 0, 0, 200, 80.
        if (!(flags & SWP_NOSIZE) && width >= 0 && height >= 0) {
            r.right = r.left + width;
            r.bottom = r.top + height;
        }
        if (!(flags & SWP_NOMOVE)) {
            r = RECT{x, y, x + r.right - r.left, y + r.bottom - r.top};
        }
        if (flags & SWP_SHOWWINDOW) {
            window->style |= WS_VISIBLE;
        }
        return 1;
    }
    if (!(flags & SWP_NOSIZE) && width > 0 && height > 0) {
        SDL_SetWindowSize(window->sdl, width, height);
    }
    if (!(flags & SWP_NOMOVE)) {
        SDL_SetWindowPosition(window->sdl, x, y);
    }
    if (flags & SWP_SHOWWINDOW) {
        SDL_ShowWindow(window->sdl);
        window->style |= WS_VISIBLE;
    }
    return 1;
}

// Leaves the rectangle as it is: SDL sizes a window by its client area, so no frame has to be
// added to a wanted client size.
BOOL AdjustWindowRect(RECT* rect, DWORD, BOOL)
{
    return rect ? 1 : 0;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    if (!IsLive(window) || !rect) {
        return 0;
    }
    if (!window->sdl) {
        *rect = window->rect;
        return 1;
    }
    int x, y, w, h;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    SDL_GetWindowSize(window->sdl, &w, &h);
    *rect = RECT{x, y, x + w, y + h};
    return 1;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    if (!IsLive(window) || !rect) {
        return 0;
    }
    if (!window->sdl) {
        *rect = RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
        return 1;
    }
    int w, h;
    SDL_GetWindowSize(window->sdl, &w, &h);
    *rect = RECT{0, 0, w, h};
    return 1;
}

// Answers for the first display only, starting the video if necessary. Other metrics, like
// failures, give 0.
int GetSystemMetrics(int index)
{
    if (!StartVideo()) {
        return 0;
    }
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        return 0;
    }
    if (index == SM_CXSCREEN) {
        return mode.w;
    }
    if (index == SM_CYSCREEN) {
        return mode.h;
    }
    return 0;
}

BOOL SystemParametersInfoA(UINT action, UINT, void* param, UINT)
{
    SDL_Rect area;
    // The work area is the one query supported. The order of the tests keeps other actions from
    // starting the video.
    if (action != SPI_GETWORKAREA || !param || !StartVideo() || SDL_GetDisplayUsableBounds(0, &area) != 0) {
        return 0;
    }
    *static_cast<RECT*>(param) = RECT{area.x, area.y, area.x + area.w, area.y + area.h};
    return 1;
}

BOOL SetForegroundWindow(HWND window)
{
    if (!IsLive(window)) {
        return 0;
    }
    // Raised (a window manager activates it), and the keyboard given to it, which no window
    // manager does here.
    SDL_RaiseWindow(window->sdl);
    if (window->sdl && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN)) {
        SDL_SetWindowInputFocus(window->sdl);
    }
    return 1;
}

// Finds an X11 window that a message box can belong to: the active one if it is shown, else the
// first shown one in the list. Returns 0 on other video systems, and on threads other than the one
// that started the video, before touching any window.
uint32_t Win_GetBoxParent()
{
    if (!s_videoStarted || std::this_thread::get_id() != s_videoThread) {
        return 0;
    }
    auto shown = [](HWND window) {
        const Uint32 flags = window && window->sdl ? SDL_GetWindowFlags(window->sdl) : 0;
        return (flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_MINIMIZED);
    };
    HWND chosen = GetActiveWindow();
    for (auto it = Windows().begin(); !shown(chosen) && it != Windows().end(); ++it) {
        chosen = (*it)->destroyed ? nullptr : *it;
    }
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo requires the version to be filled in beforehand.
    SDL_VERSION(&info.version);
    if (!shown(chosen) || !SDL_GetWindowWMInfo(chosen->sdl, &info) || info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return static_cast<uint32_t>(info.info.x11.window);
}

// Null also when the keyboard focus is on an SDL window that isn't in the list.
HWND GetActiveWindow()
{
    SDL_Window* focus = SDL_GetKeyboardFocus();
    return focus ? Win_FindWindow(SDL_GetWindowID(focus)) : nullptr;
}

BOOL RedrawWindow(HWND, const RECT*, void*, UINT)
{
    return 1;
}

LONG ChangeDisplaySettingsA(void*, DWORD)
{
    // The display mode belongs to the device's full-screen switch; nothing to restore here.
    return DISP_CHANGE_SUCCESSFUL;
}

HINSTANCE Win_GetWindowInstance(HWND window)
{
    return IsLive(window) ? window->instance : nullptr;
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove)
{
    Pump();
    return Take(msg, window, first, last, (remove & PM_REMOVE) != 0) ? 1 : 0;
}

BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last)
{
    for (;;) {
        if (PeekMessageA(msg, window, first, last, PM_REMOVE)) {
            return msg->message == WM_QUIT ? 0 : 1;
        }
        WaitMessage();
    }
}

// Pumps first, because events already waiting in SDL may become messages. The wait passes no
// event, so whatever arrives stays in SDL for the next Pump. It ends after 100 ms at the latest,
// which lets callers that loop notice a quit signal, checked only in Pump.
BOOL WaitMessage()
{
    Pump();
    if (!s_queue.empty() || s_quitPosted || !s_videoStarted) {
        return 1;
    }
    SDL_WaitEventTimeout(nullptr, 100);
    return 1;
}

BOOL TranslateMessage(const MSG*)
{
    return 0;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    // The window may have been destroyed since the message was taken. Messages of no window,
    // WM_QUIT among them, also end here with 0.
    if (!msg || !IsLive(msg->hwnd)) {
        return 0;
    }
    return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window && !IsLive(window)) {
        return 0;
    }
    Post(window, message, wParam, lParam);
    return 1;
}

// Calls the procedure directly, so it overtakes everything posted earlier.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsLive(window)) {
        return 0;
    }
    return window->proc(window, message, wParam, lParam);
}

// Sets flags instead of queueing, so messages still waiting are delivered first, and destroying a
// window can't drop the quit. A second call replaces the code.
void PostQuitMessage(int exitCode)
{
    s_quitPosted = true;
    s_quitCode = exitCode;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_PAINT:
        if (IsLive(window)) {
            // A procedure that leaves WM_PAINT to the default must still have the flag cleared, or
            // Take would return the message endlessly.
            window->invalid = false;
        }
        return 0;
    case WM_ERASEBKGND:
        if (IsLive(window) && window->background) {
            RECT all;
            GetClientRect(window, &all);
            return FillRect(reinterpret_cast<HDC>(wParam), &all, window->background);
        }
        return 0;
    case WM_NCHITTEST: return HTCLIENT;
    case WM_SYSCOMMAND:
        // Win32 reserves the low four bits of the command, so 0xF063 still counts as SC_CLOSE,
        // 0xF060.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        return 0;
    default: return 0;
    }
}

BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT key)
{
    for (const HotKey& hot : s_hotKeys) {
        if (hot.key == key && hot.modifiers == modifiers) {
            return 0;  // already taken
        }
    }
    s_hotKeys.push_back(HotKey{window, id, modifiers, key});
    return 1;
}

// A key held down at this moment stays swallowed until it is released, since s_hotKeyHeld isn't
// changed.
BOOL UnregisterHotKey(HWND window, int id)
{
    size_t before = s_hotKeys.size();
    s_hotKeys.erase(std::remove_if(s_hotKeys.begin(), s_hotKeys.end(),
                                   [window, id](const HotKey& k) { return k.window == window && k.id == id; }),
                    s_hotKeys.end());
    return s_hotKeys.size() != before ? 1 : 0;
}

HWND SetCapture(HWND window)
{
    HWND old = s_capture;
    // A window that isn't live leaves the present capture as it was; the previous holder is
    // returned either way.
    if (IsLive(window)) {
        s_capture = window;
        SDL_CaptureMouse(SDL_TRUE);
    }
    return old;
}

BOOL ReleaseCapture()
{
    if (s_capture) {
        s_capture = nullptr;
        SDL_CaptureMouse(SDL_FALSE);
    }
    return 1;
}

HWND GetCapture()
{
    return s_capture;
}

// Keeps no display count, unlike Win32: one show undoes any number of hides. The results 0 and -1
// still end loops that call until the count changes sign.
int ShowCursor(BOOL show)
{
    if (!s_videoStarted) {
        return show ? 0 : -1;
    }
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    return show ? 0 : -1;
}

void Win_InhibitScreenSaver(bool on)
{
    if (!StartVideo()) {
        return;
    }
    if (on) {
        SDL_DisableScreenSaver();
    } else {
        SDL_EnableScreenSaver();
    }
    s_screenSaverInhibited = on;
}

bool Win_IsScreenSaverInhibited()
{
    return s_screenSaverInhibited && s_videoStarted && !SDL_IsScreenSaverEnabled();
}

// Accepts destroyed windows that are still referenced, unlike IsLive, so a drawing context can use
// and release its window after DestroyWindow. Returns null for unknown handles and for windows
// without an SDL window.
SDL_Window* Win_GetSDLWindow(HWND window)
{
    const std::vector<Win_Window*>& windows = Windows();
    if (!window || std::find(windows.begin(), windows.end(), window) == windows.end()) {
        return nullptr;
    }
    return window->sdl;
}

void Win_GetWindowFacts(HWND window, char* driver, size_t driverSize, uint32_t* x11Window)
{
    *x11Window = 0;
    const char* current = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    snprintf(driver, driverSize, "%s", current ? current : "");
    SDL_Window* sdl = Win_GetSDLWindow(window);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl && SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11) {
        *x11Window = static_cast<uint32_t>(info.info.x11.window);
    }
}

// Each successful call needs one Win_ReleaseWindow. Windows of the dialog model aren't counted, as
// they have no SDL window.
void Win_RetainWindow(HWND window)
{
    if (Win_GetSDLWindow(window)) {
        ++window->references;
    }
}

// After DestroyWindow, the last release is what destroys the SDL window and the record.
void Win_ReleaseWindow(HWND window)
{
    if (Win_GetSDLWindow(window)) {
        DropReference(window);
    }
}

// Skips destroyed windows, so late events for one that is only hidden by now aren't delivered to
// it.
HWND Win_FindWindow(uint32_t sdlWindowId)
{
    for (Win_Window* window : Windows()) {
        if (!window->destroyed && SDL_GetWindowID(window->sdl) == sdlWindowId) {
            return window;
        }
    }
    return nullptr;
}

void Win_ResetMessageQueue()
{
    // Pumped first, so events still waiting in SDL are thrown away too instead of turning up at
    // the next query. Pending paints are flags on the windows and survive this.
    Pump();
    s_queue.clear();
    s_quitPosted = false;
    s_quitCode = 0;
    Win_ResetKeys();
    memset(s_hotKeyHeld, 0, sizeof(s_hotKeyHeld));
}

void Win_SetEventFilter(WIN_EVENTFILTER filter)
{
    s_eventFilter = filter;
}

bool Win_StartVideo()
{
    return StartVideo();
}

// Gives back only the start made by StartVideo; SDL counts starts, so another user keeps the video
// running. Pump is idle afterwards, until StartVideo is called again.
void Win_StopVideo()
{
    if (s_videoStarted) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        s_videoStarted = false;
    }
}
