/*
 * Implements the base debug window: its moving, resizing, folding, closing and drawing inside the
 * game's screen. OnMouseHit settles the focus and OnMouse turns presses into drags, resizes and
 * mode changes on mRect; Update then applies the remaining velocity and places the title bar, grip
 * and buttons from mRect, and Draw paints the result. The part rects are local to the window, so
 * they must be placed by Update before hit tests or drawing use them. While mPopup is set, the
 * native popup takes over and Draw, OnMouse and OnMouseHit do nothing.
 */
#include "Debug/GUI/QZLDebugWindow.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "Core/QZLSystem.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLPrimitive.h"
#include "IO/QZLMouse.h"
#include "win/WinGdi.h"

namespace QZL {
namespace DebugGUI {

namespace {

enum { PRIORITY = 2 };

// Gives the game's resolution, or 640 by 480 while there is no System. Both pointers must be
// valid.
void ScreenSize(float* width, float* height)
{
    const System* system = System::getInstance();
    *width = system ? static_cast<float>(system->getWidth()) : 640.0f;
    *height = system ? static_cast<float>(system->getHeight()) : 480.0f;
}

// A square at the window's position plus its local rect.
void DrawLocal(float x, float y, const Rect& local, uint32_t colour)
{
    GLPRIM_2DRect(PRIORITY, x + local.x, y + local.y, local.width, local.height, colour);
}

}  // namespace

// Formats into a fixed buffer, so text beyond 255 bytes is cut. Text from outside belongs behind
// "%s", as Draw does with the title, so that a percent sign in it is not read as a format.
void Window::PrintAt(float x, float y, uint32_t colour, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The cursor of whoever prints next stays where it was.
    DebugFont::PushLocate(static_cast<int>(x), static_cast<int>(y));
    DebugFont::AddText(0, colour, text);
    DebugFont::PopLocate();
}

namespace {
Window* s_memoryWindow = nullptr;
// Kept beside the pointer so that the window's existence can be checked without touching an object
// that may be gone.
int32_t s_memoryWindowId = -1;
}  // namespace

void SetMemoryWindow(Window* window)
{
    s_memoryWindow = window;
    s_memoryWindowId = window ? window->GetId() : -1;
}

// The order of the tests matters: the id is looked up in the Manager before IsVisible follows the
// pointer, since the window may have been destroyed since SetMemoryWindow.
BaseControl* GetMemoryWindow()
{
    if (!s_memoryWindow || !Manager::Exists(s_memoryWindowId) || !s_memoryWindow->IsVisible()) {
        return nullptr;
    }
    return s_memoryWindow;
}

Rect Window::s_DefaultRect = {128.0f, 128.0f, 160.0f, 160.0f};

Window::Window(const char* name, const Rect& rect, BaseControl* parent)
    : BaseControl(name, rect, parent), mPopup(nullptr), mFocused(true), mCloseRequested(false),
      mCloseEnabled(true), mVisible(true), mDragging(false), mTitleBar{0.0f, 0.0f, 0.0f, 18.0f},
      mResizing(false), mGrip{0.0f, 0.0f, 12.0f, 12.0f}, mFoldButton{0.0f, 0.0f, 10.0f, 10.0f},
      mFullButton{0.0f, 0.0f, 10.0f, 10.0f}, mCloseButton{0.0f, 0.0f, 10.0f, 10.0f}, mSaved(rect), mMode(0),
      mVelocity{0.0f, 0.0f}
{
    // Called for its placing of the title bar, grip and buttons; the velocity is zero, so the
    // window does not move. mVisible must already be true, or Update would return at once.
    Window::Update(0.3f);
    // Derived classes lay themselves out again in their own constructors.
    Window::Layout();
}

Window::~Window()
{
    // The popup goes with its window; its procedure must no longer find this object.
    if (mPopup) {
        HWND popup = mPopup;
        // DestroyWindow sends WM_DESTROY before it returns. With the property gone, that message
        // gets the default handling instead of reaching a half-destroyed window.
        RemovePropA(popup, "PropClassWindowProc");
        mPopup = nullptr;
        DestroyWindow(popup);
    }
}

bool Window::IsFocus()
{
    return mFocused;
}

// Passes the wish to the Manager and sets the depth; mFocused itself is written in SetFocus.
// Asking for the state the window already has does nothing.
void Window::RequestFocus(bool want)
{
    if (want == mFocused) {
        return;
    }
    SetZ(want ? 0 : 1);
    Manager::SetFocus(want ? this : nullptr);
}

bool Window::IsCloseRequested()
{
    return mCloseRequested;
}

bool Window::IsCapturing()
{
    return mDragging;
}

void Window::SetFocus(bool focus)
{
    mFocused = focus;
    OnFocusChanged(focus);
}

void Window::OnShow(bool show)
{
    OnShowChanged(show);
}

// Answers whether the window takes the event. Only left or right presses and wheel turns count, so
// moving the mouse never changes the focus; such an event outside the window gives the focus up.
bool Window::OnMouseHit(const MouseEvent& event)
{
    if (!mVisible || mPopup) {
        return false;
    }
    if (!(event.flags & (IO::Mouse::PRESS_LEFT | IO::Mouse::PRESS_RIGHT | IO::Mouse::WHEEL_AWAY |
                         IO::Mouse::WHEEL_TOWARD))) {
        return false;
    }
    if (HitTest(event.x, event.y)) {
        RequestFocus(true);
        return true;
    }
    RequestFocus(false);
    return false;
}

// Moves by a fixed step per call; the time argument is unused. Velocity shrinks by a fifth each
// call, so a window released at 10 pixels goes on by 10, 8, 6.4 and so on, about 50 in all.
void Window::Update(float)
{
    if (!mVisible) {
        return;
    }
    float W, H;
    ScreenSize(&W, &H);
    // Bounce off the edges the window moves towards; the bottom rule uses the title bar only.
    if (mRect.x < 15.0f && mVelocity[0] < 0.0f) {
        mRect.x = 2.0f;
        mVelocity[0] *= -0.2f;
    }
    if (mRect.x + mRect.width > W - 15.0f && mVelocity[0] > 0.0f) {
        mRect.x = W - mRect.width - 2.0f;
        mVelocity[0] *= -0.2f;
    }
    if (mRect.y < 15.0f && mVelocity[1] < 0.0f) {
        mRect.y = 2.0f;
        mVelocity[1] *= -0.2f;
    }
    if (mRect.y + 21.0f > H - 15.0f && mVelocity[1] > 0.0f) {
        mVelocity[1] *= -0.2f;
        mRect.y = H - 23.0f;
    }
    // During a drag OnMouse has already moved the rect, so adding the velocity here would move it
    // twice.
    if (!mDragging) {
        mRect.x += mVelocity[0];
        mRect.y += mVelocity[1];
        mVelocity[0] *= 0.8f;
        mVelocity[1] *= 0.8f;
    }
    // The parts hang on the right and bottom edges and are placed anew on each update, so they
    // follow a resize or a mode change. At a width of 160 the fold button spans 123 to 133, the
    // full button 136 to 146 and the close button 148 to 158.
    mGrip.x = mRect.width - 12.0f;
    mGrip.y = mRect.height - 12.0f;
    mTitleBar = {0.0f, 0.0f, mRect.width, 18.0f};
    mFoldButton.x = mRect.width - 37.0f;
    mFoldButton.y = 2.0f;
    mFullButton.x = mRect.width - 24.0f;
    mFullButton.y = 2.0f;
    mCloseButton.x = mRect.width - 12.0f;
    mCloseButton.y = 2.0f;
}


void Window::Draw()
{
    if (!mVisible || mPopup) {
        return;
    }
    const bool focus = IsFocus();
    const float x = mRect.x, y = mRect.y;
    if (focus) {
        GLPRIM_2DRect(PRIORITY, x + 5.0f, y + 5.0f, mRect.width, mRect.height, 0x80000000);
    }
    GLPRIM_2DRect(PRIORITY, x, y, mRect.width, mRect.height, focus ? 0xA03A6DA5 : 0x803A6DA5);
    const uint32_t white = focus ? 0xFFFFFFFF : 0x80FFFFFF;
    if (mDragging) {
        PrintAt(x, y - 14.0f, white, "%.1f,%.1f", x, y);
    }
    if (mResizing) {
        PrintAt(x, y - 14.0f, white, "%.1f,%.1f", mRect.width, mRect.height);
    }
    // A width of 160 leaves 128 pixels, or 18 whole cells of 7. Below 32 the value would be
    // negative and turn into a huge size_t, hence the floor of 0.
    const int cells = std::max(0, static_cast<int>((mRect.width - 32.0f) / 7.0f));
    stl::sys::string title = mName.substr(0, static_cast<size_t>(cells));
    PrintAt(x + 7.0f, y + 2.0f, focus ? 0xFFFFFFFF : 0x40FFFFFF, "%s", title.c_str());

    const uint32_t bar = focus ? 0xFF000040 : 0x80000080;
    DrawLocal(x, y, mTitleBar, bar);
    DrawLocal(x, y, mGrip, bar);
    const uint32_t button = focus ? 0xFF808080 : 0x80000080;
    const uint32_t mark = focus ? 0xFF000000 : 0x80000000;
    DrawLocal(x, y, mFoldButton, button);
    GLPRIM_2DRect(PRIORITY, x + mFoldButton.x, y + mFoldButton.y + mFoldButton.width * 0.5f, mFoldButton.width,
                  mFoldButton.height * 0.2f, mark);
    DrawLocal(x, y, mFullButton, button);
    GLPRIM_2DRect(PRIORITY, x + mFullButton.x + 2.0f, y + mFullButton.y + 2.0f, 6.0f, 6.0f, mark);
    if (mCloseEnabled) {
        DrawLocal(x, y, mCloseButton, button);
    }
}

// Points on the edge count as outside on all sides: for {0, 0, 10, 10}, x = 0 and x = 10 both
// miss.
bool Window::Inside(const Rect& local, float x, float y)
{
    return local.x < x && x < local.x + local.width && local.y < y && y < local.y + local.height;
}

void Window::OnMouse(const MouseEvent& event)
{
    if (mPopup) {
        return;
    }
    // A child window follows its parent, 16 pixels lower, and takes no mouse of its own.
    if (mpParent) {
        mRect = mpParent->Bounds();
        mRect.y += 16.0f;
        return;
    }
    const float px = event.x, py = event.y;
    if (event.flags & IO::Mouse::PRESS_LEFT) {
        // Resizing starts in normal mode only, while dragging also works on a folded window.
        if (mMode == MODE_NORMAL && !mResizing && Inside(mGrip, px, py)) {
            mResizing = true;
        }
        if (mMode != MODE_FULLSCREEN && !mDragging && Inside(mTitleBar, px, py)) {
            mDragging = true;
            mVelocity[0] = mVelocity[1] = 0.0f;
        }
        if (Inside(mFoldButton, px, py)) {
            SetWindowMode(mMode == MODE_FOLDED ? MODE_NORMAL : MODE_FOLDED);
            // The button lies within the title bar, so the same press has just started a drag
            // above; it is cancelled here. The close and full buttons need the same.
            mDragging = false;
        }
        if (Inside(mCloseButton, px, py)) {
            mDragging = false;
            if (CanCloseNow()) {
                if (mCloseEnabled) {
                    // Closing only raises a flag, which IsCloseRequested reports; the window is
                    // not deleted here.
                    mCloseRequested = true;
                }
                return;
            }
        }
    }
    if (((event.flags & IO::Mouse::DOUBLE_LEFT) && Inside(mTitleBar, px, py)) ||
        ((event.flags & IO::Mouse::PRESS_LEFT) && Inside(mFullButton, px, py))) {
        SetWindowMode(mMode == MODE_FULLSCREEN ? MODE_NORMAL : MODE_FULLSCREEN);
        mDragging = false;
    }
    if (mResizing) {
        if (!(event.flags & IO::Mouse::HOLD_LEFT)) {
            mResizing = false;
        } else {
            float W, H;
            ScreenSize(&W, &H);
            mRect.width = std::max(mRect.width + event.moveX, static_cast<float>(MIN_WIDTH));
            mRect.height = std::max(mRect.height + event.moveY, static_cast<float>(TITLE_HEIGHT));
            // The screen limit is applied after the minimum size, so it wins where the two
            // conflict.
            mRect.width = std::min(mRect.width, W - mRect.x);
            mRect.height = std::min(mRect.height, H - mRect.y);
            Relayout();
            return;
        }
    }
    if (mDragging) {
        if (!(event.flags & IO::Mouse::HOLD_LEFT)) {
            mDragging = false;
        } else {
            mRect.x += event.moveX;
            mRect.y += event.moveY;
            // The last movement becomes the velocity, so a window let go while moving glides on in
            // Update.
            mVelocity[0] = event.moveX;
            mVelocity[1] = event.moveY;
        }
    }
}

// The client area in window coordinates, below the 18 pixel title bar: a 160 by 160 window gives
// {0, 18, 160, 142}. The out pointer may be null.
Rect Window::GetRect(Rect* out)
{
    const Rect client = {0.0f, 18.0f, mRect.width, mRect.height - 18.0f};
    if (out) {
        *out = client;
    }
    return client;
}

bool Window::IsVisible()
{
    return mVisible;
}

void Window::SetVisible(bool visible)
{
    if (visible == mVisible) {
        return;
    }
    // Set before the hooks run, so that OnShow and SetFocus already see the new state. The focus
    // follows visibility.
    mVisible = visible;
    if (mPopup) {
        ShowWindow(mPopup, visible ? SW_SHOWNORMAL : SW_HIDE);
        UpdateWindow(mPopup);
    }
    OnShow(visible);
    SetFocus(visible);
}

void Window::EnableClose(bool enable)
{
    mCloseEnabled = enable;
}

bool Window::CanCloseNow()
{
    return CanClose();
}

void Window::Relayout()
{
    Layout();
}

void Window::Layout() {}

bool Window::CanClose()
{
    return true;
}

// Steps a class's default position on so that windows opened one after another do not cover each
// other. Nothing moves unless the given position is the default itself. Each axis wraps alone:
// 128, 144 and so on up to 512, then 528 goes back to 128.
void Window::StaggerDefault(const Rect& given, Rect* classDefault)
{
    if (given.x != classDefault->x || given.y != classDefault->y) {
        return;
    }
    classDefault->x += 16.0f;
    classDefault->y += 16.0f;
    if (classDefault->x > 512.0f) {
        classDefault->x = 128.0f;
    }
    if (classDefault->y > 512.0f) {
        classDefault->y = 128.0f;
    }
}

Window* Window::Create(const char* name, const Rect& rect)
{
    const Rect given = rect;  // the default itself may be passed
    Window* pCtrl = new (Memory::AREA_TYPE_SYS) Window(name, given, nullptr);
    QZL_ASSERT(((pCtrl) != NULL));
    // Moved on only after the window is made, so this window keeps the position it was given and
    // the next one gets the step.
    StaggerDefault(given, &s_DefaultRect);
    return pCtrl;
}

void Window::SetWindowMode(int mode)
{
    // Leaving normal mode saves the whole rect, leaving folded mode only the position, and leaving
    // full screen nothing. A window at {100, 100, 200, 150} that is folded, dragged to 300, 50 and
    // unfolded therefore comes back as {300, 50, 200, 150}.
    if (mMode == MODE_NORMAL) {
        mSaved = mRect;
    } else if (mMode == MODE_FOLDED) {
        mSaved.x = mRect.x;
        mSaved.y = mRect.y;
    }
    switch (mode) {
    case MODE_NORMAL:
        mRect = mSaved;
        break;
    case MODE_FOLDED:
        mRect.height = static_cast<float>(TITLE_HEIGHT);
        mRect.width = static_cast<float>(FOLDED_WIDTH);
        break;
    case MODE_FULLSCREEN: {
        float W, H;
        ScreenSize(&W, &H);
        mRect = {0.0f, 0.0f, W, H};
        break;
    }
    default:
        QZL_ASSERT(0);
        return;
    }
    mMode = mode;
    // Speed left over from a drag would otherwise carry the window away from the place just set.
    mVelocity[0] = mVelocity[1] = 0.0f;
    Relayout();
}

}  // namespace DebugGUI
}  // namespace QZL
