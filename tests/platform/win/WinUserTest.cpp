#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "win/WinUser.h"

namespace {

std::vector<MSG> s_seen;

LRESULT Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg = {};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    s_seen.push_back(msg);
    return DefWindowProcA(window, message, wParam, lParam);
}

// Keys held and read, then changes that come between two reads, and what the reads after show.
struct KeyReads {
    std::string held;     // pressed and read before
    std::string changes;  // between two reads (in one long frame)
    std::vector<std::string> reads;
};

class WinUserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = Record;
        windowClass.lpszClassName = "WinUserTest";
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
        window = CreateWindowExA(0, "WinUserTest", "win", 0, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        Win_ResetMessageQueue();
        s_seen.clear();
    }
    void TearDown() override
    {
        if (IsWindow(window)) {
            DestroyWindow(window);
        }
        Win_ResetMessageQueue();
    }
    Uint32 Id() { return SDL_GetWindowID(Win_GetSDLWindow(window)); }
    // Dispatches everything waiting; the message numbers in order, the quit message last.
    std::vector<UINT> Drain()
    {
        std::vector<UINT> out;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            out.push_back(msg.message);
            if (msg.message == WM_QUIT) {
                break;
            }
            DispatchMessageA(&msg);
        }
        return out;
    }
    // Key changes as the window system sends them, in order: "L+" presses Left, "U-" releases Up
    // (L left, R right, U up; a to z the letter keys).
    void SendKeys(const std::string& changes)
    {
        for (size_t at = 0; at + 1 < changes.size(); at += 3) {
            SDL_Event key = {};
            key.type = changes[at + 1] == '+' ? SDL_KEYDOWN : SDL_KEYUP;
            key.key.windowID = Id();
            char name = changes[at];
            key.key.keysym.scancode = name >= 'a'   ? static_cast<SDL_Scancode>(SDL_SCANCODE_A + (name - 'a'))
                                      : name == 'L' ? SDL_SCANCODE_LEFT
                                      : name == 'R' ? SDL_SCANCODE_RIGHT
                                                    : SDL_SCANCODE_UP;
            SDL_PushEvent(&key);
        }
    }
    // The keys down at each read, one a frame with the frame's messages handled first: "LU" for
    // Left and Up, "-" for none.
    std::vector<std::string> Reads(int frames)
    {
        std::vector<std::string> seen;
        for (int i = 0; i < frames; ++i) {
            Drain();
            std::string down;
            std::vector<std::pair<char, int>> keys = {{'L', VK_LEFT}, {'R', VK_RIGHT}, {'U', VK_UP}};
            for (char letter = 'a'; letter <= 'z'; ++letter) {
                keys.push_back({letter, 'A' + (letter - 'a')});
            }
            for (auto [name, key] : keys) {
                if (GetAsyncKeyState(key) & 0x8000) {
                    down += name;
                }
            }
            seen.push_back(down.empty() ? "-" : down);
        }
        return seen;
    }
    // From a fresh queue: the keys held and read once, then the changes, then the reads.
    void ExpectReads(const KeyReads& c)
    {
        Win_ResetMessageQueue();
        SendKeys(c.held);
        Reads(1);
        SendKeys(c.changes);
        EXPECT_EQ(Reads(static_cast<int>(c.reads.size())), c.reads) << c.held << " | " << c.changes;
    }
    void Button(Uint32 type, Uint8 clicks, int x, int y)
    {
        SDL_Event event = {};
        event.type = type;
        event.button.windowID = Id();
        event.button.button = SDL_BUTTON_LEFT;
        event.button.clicks = clicks;
        event.button.x = x;
        event.button.y = y;
        SDL_PushEvent(&event);
    }

    HWND window = nullptr;
};

TEST_F(WinUserTest, SecondClickOfAPairArrivesAsDoubleClick)
{
    Button(SDL_MOUSEBUTTONDOWN, 1, 10, 20);
    Button(SDL_MOUSEBUTTONUP, 1, 10, 20);
    Button(SDL_MOUSEBUTTONDOWN, 2, -5, 20);
    Button(SDL_MOUSEBUTTONUP, 2, -5, 20);
    EXPECT_EQ(Drain(), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    EXPECT_EQ(GET_X_LPARAM(s_seen[2].lParam), -5);
    EXPECT_EQ(GET_Y_LPARAM(s_seen[2].lParam), 20);
}

// A hot key takes its key's press whole: the key reads as up and sends nothing until it is
// released (so Alt+Enter does not also reach a menu that decides on Enter).
TEST_F(WinUserTest, HotKeyTakesItsKeyPressAndWheelCarriesItsDelta)
{
    ASSERT_TRUE(RegisterHotKey(window, 0xBF04, MOD_ALT, VK_RETURN));
    EXPECT_FALSE(RegisterHotKey(window, 0xBF05, MOD_ALT, VK_RETURN));  // taken
    SDL_Event key = {};
    key.type = SDL_KEYDOWN;
    key.key.windowID = Id();
    key.key.keysym.scancode = SDL_SCANCODE_RETURN;
    key.key.keysym.mod = KMOD_RALT;
    SDL_PushEvent(&key);
    EXPECT_EQ(Drain(), (std::vector<UINT>{WM_HOTKEY}));
    EXPECT_EQ(s_seen[0].wParam, 0xBF04u);
    EXPECT_FALSE(GetAsyncKeyState(VK_RETURN) & 0x8000);
    key.key.repeat = 1;  // held: the repeats are the hot key's too, Alt released or not
    SDL_PushEvent(&key);
    key.key.keysym.mod = 0;
    SDL_PushEvent(&key);
    EXPECT_EQ(Drain(), (std::vector<UINT>{}));
    EXPECT_FALSE(GetAsyncKeyState(VK_RETURN) & 0x8000);
    s_seen.clear();
    key.type = SDL_KEYUP;
    key.key.repeat = 0;
    SDL_PushEvent(&key);
    key.type = SDL_KEYDOWN;  // pressed again without Alt: an ordinary key
    SDL_PushEvent(&key);
    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = Id();
    wheel.wheel.y = -1;
    SDL_PushEvent(&wheel);
    EXPECT_EQ(Drain(), (std::vector<UINT>{WM_KEYDOWN, WM_MOUSEWHEEL}));
    EXPECT_EQ(s_seen[0].wParam, static_cast<WPARAM>(VK_RETURN));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(s_seen[1].wParam), -120);
    EXPECT_TRUE(GetAsyncKeyState(VK_RETURN) & 0x8000);
}

// A key's press and release are each read at least once, also when both come between two
// reads (two frames of the game; a device reset can make one frame long): a press with its
// release reads down, then up; a release with the next press up, then down. A reader left far
// behind ends where the key last was.
TEST_F(WinUserTest, EveryPressAndReleaseIsReadEvenWhenBothComeBetweenTwoReads)
{
    SendKeys("R+ R-");
    EXPECT_EQ(Reads(3), (std::vector<std::string>{"R", "-", "-"}));
    SendKeys("R+");
    EXPECT_EQ(Reads(1), (std::vector<std::string>{"R"}));
    SendKeys("R- R+");
    EXPECT_EQ(Reads(3), (std::vector<std::string>{"-", "R", "R"}));
    std::string many;
    for (int i = 0; i < 150; ++i) {
        many += "R- R+ ";
    }
    SendKeys(many);
    EXPECT_EQ(Reads(300).back(), "R");
}

// Changes of different keys are read in the order they came, however many come between two
// reads: a key's change that waits for the read of the one before it holds back the changes
// of other keys that came after it. Presses that came with nothing waiting are read together.
TEST_F(WinUserTest, ChangesOfDifferentKeysAreReadInTheOrderTheyCame)
{
    const KeyReads kCases[] = {
        // Left held, then in one long frame released and tapped again, then Up tapped.
        {"L+", "L- L+ L- U+ U-", {"-", "L", "U", "-"}},
        // Left tapped, then pressed again with Up.
        {"", "L+ L- L+ U+", {"L", "-", "LU"}},
        // Up released and pressed again, then Left released.
        {"L+ U+", "U- U+ L-", {"L", "U"}},
        // Left and Up pressed with nothing waiting: read together, as keys pressed at once.
        {"", "L+ U+", {"LU", "LU"}},
    };
    for (const KeyReads& c : kCases) {
        ExpectReads(c);
    }
}

// A long frame (a device reset, a load) replays at most two waiting taps of a key, the rest
// folding away with the key's last state kept, so that all it brought is read within ten reads
// and in the order it came: a player mashing decide through it does not decide twenty times.
// Where the other keys' changes would need more reads, the oldest that can be read together are,
// as keys pressed at once: every key's tap is read.
TEST_F(WinUserTest, ALongFrameIsReadWithinTenReads)
{
    // The keys pressed together and released together, `count` times.
    auto taps = [](const std::string& keys, int count) {
        std::string changes;
        for (int i = 0; i < count; ++i) {
            for (char change : {'+', '-'}) {
                for (char key : keys) {
                    changes += std::string{key, change, ' '};
                }
            }
        }
        return changes;
    };
    // Each key tapped once, one after the other.
    auto each = [&](const std::string& keys) {
        std::string changes;
        for (char key : keys) {
            changes += taps(std::string{key}, 1);
        }
        return changes;
    };
    const KeyReads kCases[] = {
        // Left tapped twenty times: two presses, then up.
        {"", taps("L", 20), {"L", "-", "L", "-", "-", "-", "-", "-", "-", "-"}},
        // Up tapped amid the taps keeps its place: after the Left taps that came before it.
        {"", taps("L", 10) + "U+ U- " + taps("L", 10), {"L", "-", "L", "U", "-", "-", "-", "-", "-", "-"}},
        {"", taps("L", 1) + "U+ U- " + taps("L", 19), {"L", "U", "L", "-", "-", "-", "-", "-", "-", "-"}},
        // Left pressed again, Up pressed with it, Left released: an earlier tap folds away, not the
        // press that Up came with.
        {"", taps("L", 2) + "L+ U+ L-", {"L", "-", "LU", "U", "U", "U", "U", "U", "U", "U"}},
        // Left and Up tapped together twenty times: two presses of both, then up.
        {"", taps("LU", 20), {"LU", "-", "LU", "-", "-", "-", "-", "-", "-", "-"}},
        // Up held, released after the taps: up in the fourth read, not behind all forty changes.
        {"U+", taps("L", 20) + "U-", {"LU", "U", "LU", "-", "-", "-", "-", "-", "-", "-"}},
        // Left released from held, then three keys tapped twice each: eleven reads' worth, so Left's
        // second press and Up's first read together (Left's release cannot take a press of Left).
        {"L+", "L- " + taps("L", 2) + taps("U", 2) + taps("R", 2), {"-", "L", "-", "LU", "-", "U", "R", "-", "R", "-"}},
        // Nine letters tapped once each: ten reads' worth, each read alone and in order.
        {"", each("abcdefghi"), {"a", "b", "c", "d", "e", "f", "g", "h", "i", "-"}},
        // Ten letters tapped once each: eleven reads' worth, so the first two read as pressed at once.
        {"", each("abcdefghij"), {"ab", "c", "d", "e", "f", "g", "h", "i", "j", "-"}},
    };
    for (const KeyReads& c : kCases) {
        ExpectReads(c);
    }
}

TEST_F(WinUserTest, CloseDestroysAndQuitComesAfterEverythingElse)
{
    PostQuitMessage(3);
    PostMessageA(window, WM_CLOSE, 0, 0);
    std::vector<UINT> order = Drain();
    EXPECT_EQ(order, (std::vector<UINT>{WM_CLOSE, WM_QUIT}));
    EXPECT_FALSE(IsWindow(window));
    ASSERT_EQ(s_seen.size(), 2u);
    EXPECT_EQ(s_seen[1].message, static_cast<UINT>(WM_DESTROY));
}

TEST_F(WinUserTest, DeviceChangesWaitAsOneNotice)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    int first = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
    int second = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    std::vector<UINT> order = Drain();
    EXPECT_EQ(std::count(order.begin(), order.end(), static_cast<UINT>(WM_DEVICECHANGE)), 1);
    SDL_JoystickDetachVirtual(1);
    SDL_JoystickDetachVirtual(0);
}

}  // namespace
