/*
 * Feeds window messages to the static mouse state and checks the flag word and positions that come
 * out. Send passes a message to MsgProc, Update publishes what has gathered since the last frame,
 * and ClearEdges then drops the one-frame bits while held buttons stay. The tests share one Mouse,
 * so the fixture resets it before each of them.
 */
#include <gtest/gtest.h>

#include "IO/QZLMouse.h"

namespace {

using QZL::IO::Mouse;

void Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    Mouse::MsgProc(nullptr, message, wParam, lParam);
}

class MouseTest : public ::testing::Test {
protected:
    void SetUp() override { Mouse::Reset(); }
    Mouse& m = Mouse::Get();
};

TEST_F(MouseTest, ClickBetweenFramesShowsPressAndReleaseWithoutHold)
{
    // Both messages arrive before one Update, so the button is already up again and the hold bit
    // must not show.
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
    Send(WM_LBUTTONUP, 0, MAKELPARAM(10, 20));
    Mouse::Update();
    EXPECT_EQ(m.mFlags, Mouse::PRESS_LEFT | Mouse::RELEASE_LEFT);
    Mouse::ClearEdges();
    EXPECT_EQ(m.mFlags, 0u);
}

TEST_F(MouseTest, ButtonTableAndHeldBitsSurviveClearEdges)
{
    const struct {
        UINT down;
        UINT up;
        uint32_t held;
        uint32_t pressed;
        uint32_t released;
    } buttons[] = {
        {WM_LBUTTONDOWN, WM_LBUTTONUP, Mouse::HOLD_LEFT, Mouse::PRESS_LEFT, Mouse::RELEASE_LEFT},
        {WM_RBUTTONDOWN, WM_RBUTTONUP, Mouse::HOLD_RIGHT, Mouse::PRESS_RIGHT, Mouse::RELEASE_RIGHT},
        {WM_MBUTTONDOWN, WM_MBUTTONUP, Mouse::HOLD_MIDDLE, Mouse::PRESS_MIDDLE, Mouse::RELEASE_MIDDLE},
    };
    for (const auto& b : buttons) {
        Mouse::Reset();
        Send(b.down);
        Mouse::Update();
        EXPECT_EQ(m.mFlags, b.held | b.pressed);
        Mouse::ClearEdges();
        EXPECT_EQ(m.mFlags, b.held);
        Send(b.up);
        Mouse::Update();
        EXPECT_EQ(m.mFlags, b.released);
    }
}

TEST_F(MouseTest, DoubleClicksAndWheel)
{
    Send(WM_LBUTTONDBLCLK);
    Send(WM_RBUTTONDBLCLK);
    Send(WM_MBUTTONDBLCLK);
    Mouse::Update();
    // The mask covers bits 6 to 13, so bits 9 and 10 must stay clear.
    EXPECT_EQ(m.mFlags & 0x3FC0, 0x3800u | 0x1C0u);
    Mouse::ClearEdges();
    // The wheel delta is the signed high word of wParam, hence the shift.
    Send(WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16);
    Mouse::Update();
    EXPECT_EQ(m.mFlags, Mouse::MSG_WHEEL_AWAY | Mouse::WHEEL_AWAY);
    Mouse::ClearEdges();
    Send(WM_MOUSEWHEEL, 0);  // a zero delta counts as toward the user
    Mouse::Update();
    EXPECT_EQ(m.mFlags, Mouse::MSG_WHEEL_TOWARD | Mouse::WHEEL_TOWARD);
}

TEST_F(MouseTest, MovementAndItsBaseAfterAClick)
{
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(100, 50));
    Mouse::Update();
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(-30, 70));  // a captured drag outside keeps its sign
    Mouse::Update();
    EXPECT_EQ(m.GetX(), -30);
    EXPECT_EQ(m.mMoveX, -130.0f);
    EXPECT_EQ(m.mMoveY, 20.0f);
    // A click moves the base of the movement to its own position, so x gives 0 and not 5 - -30 =
    // 35.
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    Mouse::Update();
    EXPECT_EQ(m.mMoveX, 0.0f);
    EXPECT_EQ(m.mMoveY, 0.0f);
    EXPECT_EQ(m.GetY(), 6);
}

}  // namespace
