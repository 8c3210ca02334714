/*
 * Collects mouse window messages into one shared instance and turns them into per-frame state.
 * MsgProc passes each message to OnMessage, which sets flag bits and records the newest packed
 * position. Update then takes that position as current, derives the movement and raises the frame
 * bits for double clicks and wheel. ClearEdges cuts the flags down to KEEP_MASK, so it belongs
 * after the frame's readers have run.
 */
#include "IO/QZLMouse.h"

#include "Debug/QZLDebugFont.h"
#include "Graphics/QZLPrimitive.h"

namespace QZL {
namespace IO {

namespace {

Mouse s_mouse;

}  // namespace

Mouse::Mouse() : mFlags(0), mPosition(0), mPrevious(0), mNewest(0), mMoveX(0.0f), mMoveY(0.0f) {}

Mouse::~Mouse() {}

Mouse& Mouse::Get()
{
    return s_mouse;
}

LRESULT Mouse::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    s_mouse.OnMessage(window, message, wParam, lParam);
    return 0;
}

void Mouse::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    uint32_t packed = static_cast<uint32_t>(lParam);
    switch (message) {
    case WM_MOUSEMOVE:
        // Button-up messages leave the capture in place; it is the first move with no button held
        // that lets it go.
        if (mFlags & (HOLD_LEFT | HOLD_RIGHT | HOLD_MIDDLE)) {
            SetCapture(window);
        } else {
            ReleaseCapture();
        }
        mNewest = packed;
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // Each value sets two bits three places apart, for example 0x9 = 0x1 | 0x8.
        mFlags |= message == WM_LBUTTONDOWN ? 0x9u : message == WM_RBUTTONDOWN ? 0x12u : 0x24u;
        SetCapture(window);
        // With all three positions equal, a press without a later move gives zero movement in the
        // next Update.
        mPosition = mPrevious = mNewest = packed;
        break;
    case WM_LBUTTONUP: mFlags = (mFlags & ~HOLD_LEFT) | RELEASE_LEFT; break;
    case WM_RBUTTONUP: mFlags = (mFlags & ~HOLD_RIGHT) | RELEASE_RIGHT; break;
    case WM_MBUTTONUP: mFlags = (mFlags & ~HOLD_MIDDLE) | RELEASE_MIDDLE; break;
    case WM_LBUTTONDBLCLK: mFlags |= MSG_DOUBLE_LEFT; break;
    case WM_RBUTTONDBLCLK: mFlags |= MSG_DOUBLE_RIGHT; break;
    case WM_MBUTTONDBLCLK: mFlags |= MSG_DOUBLE_MIDDLE; break;
    // Only the direction survives, so several notches before one Update count as one.
    case WM_MOUSEWHEEL: mFlags |= GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? MSG_WHEEL_AWAY : MSG_WHEEL_TOWARD; break;
    default: break;
    }
}

void Mouse::Reset()
{
    s_mouse.mFlags = 0;
    s_mouse.mPosition = s_mouse.mPrevious = s_mouse.mNewest = 0;
    s_mouse.mMoveX = s_mouse.mMoveY = 0.0f;
}

void Mouse::Update()
{
    Mouse& m = s_mouse;
    // Each message bit becomes its frame bit (0x800 -> 0x40 ... 0x8000 -> 0x400).
    m.mFlags |= (m.mFlags >> 5) & (DOUBLE_LEFT | DOUBLE_RIGHT | DOUBLE_MIDDLE | WHEEL_AWAY | WHEEL_TOWARD);
    m.mPrevious = m.mPosition;
    m.mPosition = m.mNewest;
    // The halves are signed because captured coordinates can go negative: from 5 to 0xFFFF (-1) is
    // a move of -6, not 65530.
    m.mMoveX = static_cast<float>(static_cast<int16_t>(m.mPosition & 0xFFFF) - static_cast<int16_t>(m.mPrevious & 0xFFFF));
    m.mMoveY = static_cast<float>(static_cast<int16_t>(m.mPosition >> 16) - static_cast<int16_t>(m.mPrevious >> 16));
}

void Mouse::ClearEdges()
{
    s_mouse.mFlags &= KEEP_MASK;
}

void Mouse::Finalize() {}

void Mouse::DrawDebug(int x, int y)
{
    const Mouse& m = s_mouse;
    GLPRIM_2DRect(static_cast<float>(x - 4), static_cast<float>(y - 4), 192.0f, 92.0f, 0x800000A0);
    DebugFont::PushLocate(static_cast<float>(x), static_cast<float>(y));
    DebugFont::Print("[MOUSE]\n");
    DebugFont::Print("UFLAG      : 0x%08x\n", m.mFlags);
    DebugFont::Print("POS        : %4d,%4d\n", static_cast<int16_t>(m.mPosition & 0xFFFF),
                     static_cast<int16_t>(m.mPosition >> 16));
    DebugFont::Print("POSOLD     : %4d,%4d\n", static_cast<int16_t>(m.mPrevious & 0xFFFF),
                     static_cast<int16_t>(m.mPrevious >> 16));
    DebugFont::Print("POSSYS_NEW : %4d,%4d\n", static_cast<int16_t>(m.mNewest & 0xFFFF),
                     static_cast<int16_t>(m.mNewest >> 16));
    DebugFont::Print("MOVE       : %4.0f,%4.0f\n", m.mMoveX, m.mMoveY);
    DebugFont::PopLocate();
}

}  // namespace IO
}  // namespace QZL
