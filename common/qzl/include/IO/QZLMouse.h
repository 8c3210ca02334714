// The mouse state, collected from window messages and turned into per-frame bits, a
// position and a movement.
#pragma once

#include <cstdint>

#include "win/WinUser.h"

namespace QZL {
namespace IO {

// Packs the mouse state into one flag word of hold, press, double-click, wheel and release bits
// and into 32-bit positions of two signed 16-bit coordinates, which GetX and GetY unpack.
class Mouse {
public:
    enum : uint32_t {
        HOLD_LEFT = 0x1,
        HOLD_RIGHT = 0x2,
        HOLD_MIDDLE = 0x4,
        PRESS_LEFT = 0x8,
        PRESS_RIGHT = 0x10,
        PRESS_MIDDLE = 0x20,
        DOUBLE_LEFT = 0x40,
        DOUBLE_RIGHT = 0x80,
        DOUBLE_MIDDLE = 0x100,
        WHEEL_AWAY = 0x200,
        WHEEL_TOWARD = 0x400,
        MSG_DOUBLE_LEFT = 0x800,
        MSG_DOUBLE_RIGHT = 0x1000,
        MSG_DOUBLE_MIDDLE = 0x2000,
        MSG_WHEEL_AWAY = 0x4000,
        MSG_WHEEL_TOWARD = 0x8000,
        RELEASE_LEFT = 0x10000,
        RELEASE_RIGHT = 0x20000,
        RELEASE_MIDDLE = 0x40000,
        // Covers the three hold bits and bits 19 to 31; an AND with it clears bits 3 to 18, which
        // hold the press, double-click, wheel, MSG and release bits.
        KEEP_MASK = 0xFFF80007,
    };

    Mouse();
    virtual ~Mouse();

    static LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static void Reset();
    static void Update();
    static void ClearEdges();
    static void Finalize();
    static void DrawDebug(int x, int y);
    static Mouse& Get();

    void OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Each half is read as signed: 0xFFFB000A gives x 10 and y -5.
    int GetX() const { return static_cast<int16_t>(mPosition & 0xFFFF); }
    int GetY() const { return static_cast<int16_t>(mPosition >> 16); }

    uint32_t mFlags;
    uint32_t mPosition;
    uint32_t mPrevious;
    uint32_t mNewest;
    float mMoveX;
    float mMoveY;
};

}  // namespace IO
}  // namespace QZL
