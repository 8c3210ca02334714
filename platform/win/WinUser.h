// Window stand-ins: window classes, windows, the message queue, hot keys, the cursor and
// the keyboard state, with the meaning of their Windows namesakes, over SDL2.
// SDL events become window messages when the queue is read (PeekMessageA, GetMessageA),
// and the window procedure of the window they concern receives them on dispatch.
// Every window is an OpenGL window (the device stand-in draws into it).
#pragma once

#include <cstdint>
#include <string>

#include "win/WinKernel.h"

struct SDL_Window;
struct Win_Window;

typedef Win_Window* HWND;
typedef void* HINSTANCE;
typedef void* HICON;
typedef void* HCURSOR;
typedef void* HBRUSH;
typedef void* HMENU;
// A GDI drawing surface of a window (the popup form's painting).
typedef struct Win_DC* HDC;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uint16_t ATOM;
typedef int16_t SHORT;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
    HICON hIconSm;
};

// Messages.
enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_PAINT = 0x000F,
    WM_ERASEBKGND = 0x0014,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_NCHITTEST = 0x0084,
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEFIRST = 0x0200,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A,
    WM_DEVICECHANGE = 0x0219,
    WM_HOTKEY = 0x0312,
};

// WM_ACTIVATE states, system commands, device-change events.
enum : UINT {
    WA_INACTIVE = 0,
    WA_ACTIVE = 1,
    WA_CLICKACTIVE = 2,
    SC_CLOSE = 0xF060,
    SC_SCREENSAVE = 0xF140,
    SC_MONITORPOWER = 0xF170,
    DBT_DEVNODES_CHANGED = 0x0007,
};

// Answers of WM_NCHITTEST: the client area, or the caption (the window is dragged by it).
enum : LRESULT { HTCLIENT = 1, HTCAPTION = 2 };

// Mouse-key flags of the mouse messages' wParam.
enum : UINT { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10 };
enum : int { WHEEL_DELTA = 120 };

// Class and window styles.
enum : UINT {
    CS_VREDRAW = 0x1,
    CS_HREDRAW = 0x2,
    CS_DBLCLKS = 0x8,
};
enum : DWORD {
    WS_POPUP = 0x80000000u,
    WS_BORDER = 0x00800000u,
    WS_VISIBLE = 0x10000000u,
    WS_CAPTION = 0x00C00000u,
    WS_SYSMENU = 0x00080000u,
    WS_MINIMIZEBOX = 0x00020000u,
};
enum : int { GWL_STYLE = -16, GWL_EXSTYLE = -20 };
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWDEFAULT = 10 };
enum : int { SM_CXSCREEN = 0, SM_CYSCREEN = 1 };
enum : UINT { SPI_GETWORKAREA = 0x0030 };
enum : UINT {
    SWP_NOSIZE = 0x1,
    SWP_NOMOVE = 0x2,
    SWP_NOZORDER = 0x4,
    SWP_SHOWWINDOW = 0x40,
};
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))
enum : UINT { PM_NOREMOVE = 0, PM_REMOVE = 1 };
enum : UINT { RDW_INVALIDATE = 0x1, RDW_ERASE = 0x4, RDW_ALLCHILDREN = 0x80, RDW_ERASENOW = 0x200 };
enum : DWORD { CDS_FULLSCREEN = 0x4 };
enum : LONG { DISP_CHANGE_SUCCESSFUL = 0 };

// Hot-key modifiers.
enum : UINT { MOD_ALT = 0x1, MOD_CONTROL = 0x2, MOD_SHIFT = 0x4 };

// Virtual keys.
enum : int {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_NUMPAD0 = 0x60,
    VK_NUMPAD2 = 0x62,
    VK_NUMPAD4 = 0x64,
    VK_NUMPAD6 = 0x66,
    VK_NUMPAD8 = 0x68,
    VK_F1 = 0x70,
    VK_F12 = 0x7B,
    VK_LSHIFT = 0xA0,
    VK_RSHIFT = 0xA1,
    VK_LCONTROL = 0xA2,
    VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4,
    VK_RMENU = 0xA5,
    VK_OEM_1 = 0xBA,
    VK_OEM_2 = 0xBF,
    VK_OEM_6 = 0xDD,
    VK_OEM_102 = 0xE2,
};

inline WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline LPARAM MAKELPARAM(int lo, int hi)
{
    return static_cast<LPARAM>(static_cast<uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
inline int GET_X_LPARAM(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
inline int GET_Y_LPARAM(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }
inline int GET_WHEEL_DELTA_WPARAM(WPARAM w) { return static_cast<int16_t>(HIWORD(w)); }

// Window classes and windows. A class with a background brush makes windows painted with GDI
// (a software surface, WM_ERASEBKGND and WM_PAINT, see WinGdi.h) instead of OpenGL windows.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Sends WM_DESTROY and hides the window. The window's storage lives on while the device
// keeps a reference (Win_RetainWindow), so the drawing context outlives the window.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
BOOL SetWindowTextA(HWND window, const char* text);
int GetWindowTextA(HWND window, char* text, int size);
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
// The window size for a client size: windows here have no frame, so it is the same size.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
int GetSystemMetrics(int index);
// SPI_GETWORKAREA only: the first display's area that windows may use (the whole display
// without a window manager, less its panels with one) into the RECT at `param`.
BOOL SystemParametersInfoA(UINT action, UINT, void* param, UINT);
// Raises the window and gives it the keyboard.
BOOL SetForegroundWindow(HWND window);
// The X window a message box of the program is shown over (its parent, which gets the keyboard
// back when the box closes): the program's window that has the keyboard, else its first shown
// one; 0 when it has none shown on X11, or on another thread than the windows'.
uint32_t Win_GetBoxParent();
HWND GetActiveWindow();
BOOL RedrawWindow(HWND window, const RECT* update, void* region, UINT flags);
LONG ChangeDisplaySettingsA(void* mode, DWORD flags);
HINSTANCE Win_GetWindowInstance(HWND window);

// Message queue.
BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last);
BOOL WaitMessage();
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Hot keys, capture, cursor, keyboard.
BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT key);
BOOL UnregisterHotKey(HWND window, int id);
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
int ShowCursor(BOOL show);
// Bit 0x8000 while the key is down, as the message queue saw it. Changes show in the order they
// came; a key's change that came before its last one was read waits for a read of the keys (and
// the next message pump), and the changes after it wait behind it, so that presses and releases
// are read, each at least once, and none before one that came earlier. A key keeps at most two
// taps waiting (more fold away, its last state kept), and nothing waits longer than ten reads:
// where other keys' changes would need more, the oldest of them that can be read together are,
// as keys pressed at once (ten keys tapped one after the other: the first two read together).
SHORT GetAsyncKeyState(int key);

// The screen saver and display power-off are held off while on; for this process only,
// and given back when turned off again.
void Win_InhibitScreenSaver(bool on);
bool Win_IsScreenSaverInhibited();

// Device-stand-in side: the SDL window behind a window handle, and the reference that
// keeps its storage while a drawing context uses it.
SDL_Window* Win_GetSDLWindow(HWND window);
// What another process must know to reach the program's windows (the crash report's): the video
// driver SDL shows them with ("" while the video is not started) and the X window of `window` (0
// without one: no window, or not on X11).
void Win_GetWindowFacts(HWND window, char* driver, size_t driverSize, uint32_t* x11Window);
void Win_RetainWindow(HWND window);
void Win_ReleaseWindow(HWND window);
// The window of an SDL window id, or null.
HWND Win_FindWindow(uint32_t sdlWindowId);
// A window without an SDL window or drawing, placed at `rect` (screen coordinates): the
// dialogs and controls of the dialog model (WinDialog.h) are such windows.
HWND Win_CreateModelWindow(WNDPROC proc, const char* title, DWORD style, const RECT& rect);
// A filter that sees every SDL event (an SDL_Event*) before it becomes a message; true keeps the
// event for the filter alone (a window of its own, such as the dialog painter's). Null: none.
typedef bool (*WIN_EVENTFILTER)(const void* sdlEvent);
void Win_SetEventFilter(WIN_EVENTFILTER filter);
// Forgets every pending message and pressed key (tests start from a clean queue).
void Win_ResetMessageQueue();

// True when a window would be seen by someone: the video starts on a driver other than
// "offscreen" or "dummy", named or not. A window nobody sees can never be answered.
bool Win_WindowsAreSeen();

// A program that needs a screen starts with this: it starts the video for the program's windows
// on the display the user has, or returns false after telling the user on standard error, and in
// a message box where one can show, why `program` cannot start and what to do about it.
// - Every display SDL would ask (X11 and Wayland, or those of the drivers SDL_VIDEODRIVER lists)
//   is asked at once on a socket of the program's own (WinDisplayProbe.h): SDL would wait for
//   ever on one that takes the connection and never answers. SDL is then sent to the first in its
//   order that answered, never to one that refused or has not answered (one silent for a few
//   seconds gives way to a later one that answered, and the user is told); with none, to the
//   drivers that need no display, whose windows count only when SDL_VIDEODRIVER names them. A
//   name that is no display's, a display without a socket or that refuses (asked again eight
//   times a quarter second apart, where a display is named) and a screen the display lacks are
//   said at once. A Wayland display whose registry offers no seat (no keyboard or pointer, as a
//   headless compositor; SDL's start faults there) gives way to the next display that answered,
//   which the user is told, or is said as the reason. The answered connection stays open until
//   SDL has its own: an X server that resets as its last client leaves never meets a moment
//   without the program.
// - The start ends only for a display that does not answer: the check's own questions, then from
//   the display's answer until Win_EndStart a watch that asks it every second (through SDL's own
//   connection, the window's creation and any box shown meanwhile), end the program with 1 once
//   the display has left a question unanswered for 30 seconds and a last one on a new connection
//   too (a program stopped or starved meanwhile has seen no silence). The words say where the
//   start was: a display silent from the first question "does not answer"; one that answered
//   "answered, then stopped answering", and where the start waited on it: SDL's own connection,
//   a box shown on it (which then cannot be answered), or the window's creation. A display silent
//   for a few seconds is said once on standard error: before its first answer as one that "has
//   not answered yet", after it as one that "has stopped answering".
// The video stays started on success (one connection to the display for the whole run).
bool Win_RequireDisplay(const char* program);
// The program's window and its drawing are up: the watch ends, and the termination signals ask
// the program to quit from now on.
void Win_EndStart();
// Another process of the program's (the crash report's) shows its windows as the program did: on
// the video driver it names (SDL_VIDEODRIVER, for the processes it starts too), as quietly as the
// start (libdecor is left out on a Wayland display without its plugins). Empty: SDL chooses.
void Win_UseVideoDriver(const char* driver);
// Tests: the silence that ends the start (30 seconds).
void Win_SetStartDeadline(int64_t milliseconds);
// Where the line that ends a start for a silent display is written besides standard error (the
// program's log; UTF-8); null: nowhere.
void Win_SetStartLog(void (*log)(const char* line));

// The termination signals (SIGTERM, SIGINT, SIGHUP) pass between three owners; one the program
// was started ignoring (nohup) stays ignored with each of them.
// - WinDisplay.cpp takes them in Win_RequireDisplay, before SDL would (SDL would make them a quit
//   event that nothing reads while the start waits). During the start they end the program at
//   once, as without a handler. From Win_EndStart the first asks the program to quit: the
//   message pump closes its windows, as the desktop's quit does, and the settings and records
//   are saved; a second ends it at once, as shells expect.
// - WinBoxWatch.cpp takes them from whatever handler is there while a message box is up, and gives
//   them back when the last box has gone: one that comes meanwhile ends the box's process and then
//   the program, by that signal; one that comes as the box goes is handed to the handler it gave
//   back.
// - In the box's process (WinBoxProcess.cpp, a fresh start of the program's file) none of the
//   program's handlers is there: the signals end it as any process, and SDL's own box process in
//   it notes the one that ends it for the program to say.

// Platform-internal: the video's start, shared by the display start and the windows; and
// whether a termination signal asked the program to quit since the last call.
bool Win_StartVideo();
// The start of the activity the video's start notes for a fault's report (Win_SetFaultActivity).
extern const char WIN_VIDEO_START_ACTIVITY[];
void Win_StopVideo();
bool Win_TakeQuitSignal();
// The video started by a window of its own (a program's second connection, as the crash report's
// window): on the X or the Wayland display only, quietly, never on a driver nobody sees, unless
// SDL_VIDEODRIVER names one. False when no display takes it.
bool Win_StartVideoOnADisplay();
// A message box is up (true) or has gone (false): while any is, a display that stops answering
// during the start is said to leave the box unanswerable.
void Win_NoteBoxUp(bool up);
// The device cannot draw because the display offers no OpenGL: said on standard error, with the
// remedy, and in the start's log, before the device's own failure is reported. `why`: SDL's words.
void Win_SayNoOpenGL(const char* why);
