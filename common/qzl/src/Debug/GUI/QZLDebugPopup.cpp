// The popup form of the debug windows: a native window of the class "SubWindowClass" painted
// with GDI, joined to its window object by the window property "PropClassWindowProc".
#include <algorithm>
#include <cstdio>

#include "Core/QZLSystem.h"
#include "Debug/GUI/QZLDebugListView.h"
#include "IO/QZLMouse.h"
#include "win/WinGdi.h"

namespace QZL {
namespace DebugGUI {

namespace {

const char kClassName[] = "SubWindowClass";
const char kProperty[] = "PropClassWindowProc";

// Outlines the window-local rect with the selected pen.
void Outline(HDC dc, const Rect& r)
{
    // Rectangle takes edges, not a size, and also fills the inside with the selected brush, so
    // callers must choose a brush as well as a pen. {100, 2, 10, 10} becomes left 100, top 2,
    // right 110, bottom 12.
    Rectangle(dc, static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.x + r.width),
              static_cast<int>(r.y + r.height));
}

}  // namespace

// Opens the native popup for a window and ties the two together through mPopup and the window
// property. The position is scaled from the game's resolution to the desktop's but the size is
// not: with a 640 wide game on a 1920 wide desktop, x = 128 becomes 384 while a width of 160 stays
// 160. When creation fails, mPopup is left as it was and null is returned.
HWND Window::CreatePopup(const char* title, Window* window)
{
    HWND main = Manager::GetWindowHandle();
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = PopupWindowProc;
    windowClass.hInstance = main ? Win_GetWindowInstance(main) : nullptr;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    windowClass.lpszClassName = kClassName;
    // The class is registered on each call. Once it exists a further registration fails, which
    // does no harm: the result is ignored and CreateWindowExA finds the class by name.
    RegisterClassExA(&windowClass);

    const System* system = System::getInstance();
    const float screenW = system ? static_cast<float>(system->getWidth()) : 640.0f;
    const float screenH = system ? static_cast<float>(system->getHeight()) : 480.0f;
    const float ratioX = static_cast<float>(GetSystemMetrics(SM_CXSCREEN)) / screenW;
    const float ratioY = static_cast<float>(GetSystemMetrics(SM_CYSCREEN)) / screenH;
    HWND popup = CreateWindowExA(0, kClassName, title, WS_POPUP | WS_BORDER, static_cast<int>(window->mRect.x * ratioX),
                                 static_cast<int>(window->mRect.y * ratioY), static_cast<int>(window->mRect.width),
                                 static_cast<int>(window->mRect.height), main, nullptr, windowClass.hInstance, nullptr);
    if (!popup) {
        return nullptr;
    }
    window->mPopup = popup;
    // The property must be set before ShowWindow, whose activation and paint messages need the
    // window object. The messages sent during creation itself come too early for it and get the
    // default handling.
    SetPropA(popup, kProperty, window);
    ShowWindow(popup, SW_SHOWNORMAL);
    UpdateWindow(popup);
    return popup;
}

// Finds the window object through the property and turns native messages into calls on it. Without
// the property, before CreatePopup sets it or after it has been removed, all messages go to
// DefWindowProcA.
LRESULT Window::PopupWindowProc(HWND popup, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* window = static_cast<Window*>(GetPropA(popup, kProperty));
    if (!window) {
        return DefWindowProcA(popup, message, wParam, lParam);
    }
    switch (message) {
    case WM_DESTROY:
        RemovePropA(popup, kProperty);
        // With mPopup null, Draw and the mouse methods of the window work again, so it goes back
        // to being drawn inside the game.
        window->mPopup = nullptr;
        return 0;
    case WM_ACTIVATE:
        // The low word holds the activation state; activation by click or by other means both
        // count as focus. SetFocus is called directly, not through RequestFocus, since the system
        // has already decided.
        window->SetFocus(LOWORD(wParam) != WA_INACTIVE);
        return DefWindowProcA(popup, message, wParam, lParam);
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint sends WM_ERASEBKGND first when an erase is due, so the body and title band
        // lie under what DrawGDITree paints.
        HDC dc = BeginPaint(popup, &paint);
        if (dc) {
            SetBkMode(dc, TRANSPARENT);
            HFONT font = CreateFontA(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                                     CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FIXED_PITCH | FF_MODERN, "ＭＳ ゴシック");
            HGDIOBJ old = SelectObject(dc, font);
            window->DrawGDITree(dc);
            // The old font goes back before the delete, because a GDI object must not be deleted
            // while it is selected into a DC.
            SelectObject(dc, old);
            DeleteObject(font);
            EndPaint(popup, &paint);
        }
        return 0;
    }
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT client;
        GetClientRect(popup, &client);
        // A COLORREF holds blue in its high byte and red in its low one: 0xA56D3A is red 3A, green
        // 6D, blue A5, the same body colour that Draw writes as 3A6DA5.
        HBRUSH body = CreateSolidBrush(0xA56D3A);
        FillRect(dc, &client, body);
        DeleteObject(body);
        HBRUSH band = CreateSolidBrush(window->IsFocus() ? 0x400000 : 0x800000);
        const RECT title = {0, 0, client.right, 18};
        FillRect(dc, &title, band);
        DeleteObject(band);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        TextOutA(dc, 1, 0, window->mName.c_str(), static_cast<int>(window->mName.size()));
        // A nonzero answer tells the system that the background is done.
        return 1;
    }
    case WM_NCHITTEST: {
        RECT frame;
        GetWindowRect(popup, &frame);
        // The message carries screen coordinates; subtracting the frame's corner makes them local
        // to the window, as the button rects are.
        const float x = static_cast<float>(GET_X_LPARAM(lParam) - frame.left);
        const float y = static_cast<float>(GET_Y_LPARAM(lParam) - frame.top);
        if (Inside(window->mTitleBar, x, y) && !Inside(window->mFoldButton, x, y) &&
            !Inside(window->mFullButton, x, y) && !Inside(window->mCloseButton, x, y)) {
            // Answering HTCAPTION lets the system drag the popup by its painted title bar. The
            // three buttons are left out so that presses on them still arrive as client mouse
            // messages.
            return HTCAPTION;
        }
        return DefWindowProcA(popup, message, wParam, lParam);
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
        // A button or wheel event may change what is shown, so the whole popup is erased and
        // painted again; a plain move below only feeds the mouse.
        InvalidateRect(popup, nullptr, 1);
        IO::Mouse::MsgProc(popup, message, wParam, lParam);
        return DefWindowProcA(popup, message, wParam, lParam);
    case WM_MOUSEMOVE:
        IO::Mouse::MsgProc(popup, message, wParam, lParam);
        return DefWindowProcA(popup, message, wParam, lParam);
    default:
        return DefWindowProcA(popup, message, wParam, lParam);
    }
}

// Outlines the buttons and the grip in red (0x0000FF as a COLORREF). The null brush keeps the
// title band visible inside them. The rects are those Update last placed.
void Window::DrawGDI(HDC dc)
{
    HPEN pen = CreatePen(PS_SOLID, 1, 0x0000FF);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Outline(dc, mFoldButton);
    if (mCloseEnabled) {
        Outline(dc, mCloseButton);
    }
    Outline(dc, mGrip);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// Paints the scroll bar, then the visible rows, and the window's outlines last so that they lie on
// top. Hidden or folded, it paints nothing, not even the outlines.
void ListView::DrawGDI(HDC dc)
{
    if (!mVisible || mMode == MODE_FOLDED) {
        return;
    }
    HPEN pen = CreatePen(PS_SOLID, 1, 0x0000FF);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(COLOR_ACTIVECAPTION));
    // The track and thumb are kept relative to the client area, so 18 is added to clear the title
    // bar.
    Outline(dc, {mTrack.x, mTrack.y + 18.0f, mTrack.width, mTrack.height});
    SelectObject(dc, GetSysColorBrush(COLOR_MENU));
    Outline(dc, {mThumb.x, mThumb.y + 18.0f, mThumb.width, mThumb.height});
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    // Text is cut to cells of 7 pixels: a width of 160 with a track of 13 leaves 147, which is 21
    // cells. A negative result is raised to 0 before it becomes a size_t.
    const int cells = std::max(0, static_cast<int>((mRect.width - mTrack.width) / 7.0f));
    const int shown = std::min(mVisibleRows, static_cast<int32_t>(mRows.size()));
    // The second test stops at the last row when the list is scrolled: with 10 rows, 5 visible and
    // mTop 7, only rows 7, 8 and 9 are drawn.
    for (int i = 0; i < shown && mTop + i < mRows.size(); ++i) {
        const uint32_t row = mTop + static_cast<uint32_t>(i);
        const stl::sys::string text = mRows[row].substr(0, static_cast<size_t>(cells));
        SetTextColor(dc, row == mSelected ? 0x8080FF : 0xFFFFFF);
        TextOutA(dc, 2, 18 + 14 * i, text.c_str(), static_cast<int>(text.size()));
    }
    Window::DrawGDI(dc);
}

// Paints the outlines first, then the preview and a line with the texture's size and format.
// Formats other than the two tested below get the text line without a preview.
void TextureViewer::DrawGDI(HDC dc)
{
    Window::DrawGDI(dc);
    _GL2DOBJ_T found = {};
    if (!mVisible || mMode == MODE_FOLDED || mTextureName.empty() || !FindTexture(&found)) {
        return;
    }
    const Rect c = GetRect(nullptr);
    // The preview reads the texture's pixels back into a software context.
    D3DLOCKED_RECT locked;
    const bool argb = found.format == D3DFMT_A8R8G8B8 || found.format == D3DFMT_X8R8G8B8;
    if (argb && found.texture && found.texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        HDC source = Win_CreateMemoryDC(locked.pBits, static_cast<int>(found.width), static_cast<int>(found.height),
                                        locked.Pitch);
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(c.width),
                   static_cast<int>(c.height), source, 0, 0, static_cast<int>(found.width),
                   static_cast<int>(found.height), SRCCOPY);
        // The DC was made over the locked pixels, so it is deleted before the texture is unlocked.
        DeleteDC(source);
        found.texture->UnlockRect(0);
    }
    char text[64];
    const char* name = found.format == D3DFMT_X8R8G8B8 ? "X8R8G8B8" : FormatName(static_cast<uint32_t>(found.format));
    const int n = snprintf(text, sizeof(text), "%d*%d [%s]", static_cast<int>(found.width),
                           static_cast<int>(found.height), name);
    SetTextColor(dc, 0xFFFFFF);
    // snprintf returns the length the full text would have had, so the count is held between 0 and
    // 63, the characters the buffer can really contain.
    TextOutA(dc, 7, static_cast<int>(c.y), text, std::max(0, std::min(n, static_cast<int>(sizeof(text)) - 1)));
}

}  // namespace DebugGUI
}  // namespace QZL
