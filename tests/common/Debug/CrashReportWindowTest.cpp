#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Debug/QZLCrashReportWindow.h"

namespace {

using QZL::CrashReportLayout;
using QZL::CrashReportWindow;

TEST(CrashReportWindow, LayoutScalesWithTheWindow)
{
    CrashReportLayout layout = QZL::MakeCrashReportLayout(500, 300);
    const int expected[4][4] = {{5, 10, 480, 20}, {5, 30, 480, 190}, {86, 230, 120, 32}, {292, 230, 120, 32}};
    for (int i = 0; i < CrashReportLayout::CONTROL_NUM; ++i) {
        EXPECT_EQ(layout.controls[i].x, expected[i][0]) << i;
        EXPECT_EQ(layout.controls[i].y, expected[i][1]) << i;
        EXPECT_EQ(layout.controls[i].width, expected[i][2]) << i;
        EXPECT_EQ(layout.controls[i].height, expected[i][3]) << i;
    }
    // Dragging the edge to 1.5 times the width and the height: every child follows, rounded.
    EXPECT_EQ(QZL::ScaleWindowLayout(layout, 750, 450), 5);
    EXPECT_EQ(layout.width, 750);
    EXPECT_EQ(layout.height, 450);
    const int scaled[4][4] = {{8, 15, 720, 30}, {8, 45, 720, 285}, {129, 345, 180, 48}, {438, 345, 180, 48}};
    for (int i = 0; i < CrashReportLayout::CONTROL_NUM; ++i) {
        EXPECT_EQ(layout.controls[i].x, scaled[i][0]) << i;
        EXPECT_EQ(layout.controls[i].y, scaled[i][1]) << i;
        EXPECT_EQ(layout.controls[i].width, scaled[i][2]) << i;
        EXPECT_EQ(layout.controls[i].height, scaled[i][3]) << i;
    }
    CrashReportLayout empty = QZL::MakeCrashReportLayout(0, 0);
    EXPECT_EQ(QZL::ScaleWindowLayout(empty, 100, 100), 0);
}

int s_hookCalls = 0;
int AnswerSend(char* comment, size_t capacity)
{
    ++s_hookCalls;
    snprintf(comment, capacity, "via hook");
    return CrashReportWindow::RESULT_SEND;
}

TEST(CrashReportWindow, AnswerHookStandsInForThePlayer)
{
    CrashReportWindow::SetAnswerHook(AnswerSend);
    CrashReportWindow window;
    EXPECT_EQ(window.DoModal(nullptr, 500, 300), CrashReportWindow::RESULT_SEND);
    CrashReportWindow::SetAnswerHook(nullptr);
    EXPECT_EQ(s_hookCalls, 1);
    EXPECT_STREQ(window.GetComment(), "via hook");
}

// Dark pixels in a rectangle of the window as last drawn. The frame is read from the window
// object on the test's own thread once the window has closed: the window system is not
// thread-safe, and reading the window's surface from the player's thread while the window
// draws raced with it.
int DarkPixels(const CrashReportWindow& window, int x, int y, int w, int h)
{
    int width = 0;
    int height = 0;
    const uint32_t* frame = window.GetLastFrame(&width, &height);
    if (!frame) {
        return -1;
    }
    int dark = 0;
    for (int row = y; row < y + h && row < height; ++row) {
        for (int col = x; col < x + w && col < width; ++col) {
            const uint32_t p = frame[row * width + col];
            dark += (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) < 200 ? 1 : 0;
        }
    }
    return dark;
}

// Plays the player on a second thread: waits for the window, then sends events to it. The
// wait has no time limit (a busy machine may take seconds to open the window); it ends when
// the window is open or the modal loop has returned without one.
class Player {
public:
    explicit Player(CrashReportWindow& window, std::function<void(Player&)> script)
        : mWindow(window), mThread([this, script] {
              while (mWindow.GetWindowId() == 0 && !mModalReturned.load()) {
                  usleep(10 * 1000);
              }
              mId = mWindow.GetWindowId();
              if (mId != 0) {
                  script(*this);
              }
          })
    {
    }
    ~Player()
    {
        mModalReturned.store(true);
        mThread.join();
    }

    void Type(const std::string& utf8)
    {
        // Text events carry at most 31 bytes: whole characters per event.
        size_t at = 0;
        while (at < utf8.size()) {
            size_t n = 0;
            while (at + n < utf8.size()) {
                size_t step = 1;
                const unsigned char c = static_cast<unsigned char>(utf8[at + n]);
                step = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                if (n + step > 30) {
                    break;
                }
                n += step;
            }
            SDL_Event e = {};
            e.type = SDL_TEXTINPUT;
            e.text.windowID = mId;
            memcpy(e.text.text, utf8.data() + at, n);
            SDL_PushEvent(&e);
            at += n;
        }
    }
    void Key(SDL_Keycode key, uint16_t mod = 0)
    {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.windowID = mId;
        e.key.keysym.sym = key;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    void Button(Uint32 type, int x, int y)
    {
        SDL_Event e = {};
        e.type = type;
        e.button.windowID = mId;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
    void Click(int x, int y)
    {
        Button(SDL_MOUSEBUTTONDOWN, x, y);
        Button(SDL_MOUSEBUTTONUP, x, y);
    }
    void Close()
    {
        SDL_Event e = {};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = mId;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        SDL_PushEvent(&e);
    }

private:
    CrashReportWindow& mWindow;
    uint32_t mId = 0;
    std::atomic<bool> mModalReturned{false};
    std::thread mThread;
};

class CrashReportWindowScreen : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        unsetenv("LC_ALL");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

TEST_F(CrashReportWindowScreen, TypedTextIsSentAsTheComment)
{
    CrashReportWindow window;
    int result = 0;
    {
        Player player(window, [](Player& p) {
            p.Type("ab");
            p.Key(SDLK_RETURN);
            p.Type(reinterpret_cast<const char*>(u8"テストx"));
            p.Key(SDLK_BACKSPACE);
            p.Key(SDLK_LEFT);
            p.Key(SDLK_DELETE);
            p.Click(146, 246);
        });
        result = window.DoModal(nullptr, 500, 300);
    }
    EXPECT_GT(DarkPixels(window, 5, 10, 480, 20), 50) << "the label's text is drawn";
    EXPECT_EQ(result, CrashReportWindow::RESULT_SEND);
    EXPECT_STREQ(window.GetComment(), "ab\r\nテス");
}

TEST_F(CrashReportWindowScreen, CancelCloseAndTheKeyboard)
{
    struct Case {
        std::function<void(Player&)> script;
        int result;
    };
    const Case cases[] = {
        {[](Player& p) {
             p.Type("ignored");
             p.Click(352, 246);
         },
         CrashReportWindow::RESULT_CANCEL},
        {[](Player& p) { p.Close(); }, CrashReportWindow::RESULT_CLOSED},
        // A click that leaves the button before it is let go does nothing.
        {[](Player& p) {
             p.Button(SDL_MOUSEBUTTONDOWN, 352, 246);
             p.Button(SDL_MOUSEBUTTONUP, 10, 10);
             p.Click(146, 246);
         },
         CrashReportWindow::RESULT_SEND},
        {[](Player& p) {
             p.Type("x");
             p.Key(SDLK_TAB);
             p.Key(SDLK_RETURN);
         },
         CrashReportWindow::RESULT_SEND},
        {[](Player& p) {
             p.Key(SDLK_TAB, KMOD_SHIFT);
             p.Key(SDLK_SPACE);
         },
         CrashReportWindow::RESULT_CANCEL},
        // Escape cancels, also while the text field has the keyboard (before the close that follows).
        {[](Player& p) {
             p.Type("typed");
             p.Key(SDLK_ESCAPE);
             p.Close();
         },
         CrashReportWindow::RESULT_CANCEL},
    };
    for (const Case& c : cases) {
        CrashReportWindow window;
        int result = 0;
        {
            Player player(window, c.script);
            result = window.DoModal(nullptr, 500, 300);
        }
        EXPECT_EQ(result, c.result);
        if (result != CrashReportWindow::RESULT_SEND) {
            EXPECT_STREQ(window.GetComment(), "");
        }
    }
}

TEST_F(CrashReportWindowScreen, LongCommentsAreCutAtWholeCharacters)
{
    CrashReportWindow window;
    std::string text;
    for (int i = 0; i < 600; ++i) {
        text += reinterpret_cast<const char*>(u8"あ");
    }
    {
        Player player(window, [&text](Player& p) {
            p.Type(text);
            p.Click(146, 246);
        });
        EXPECT_EQ(window.DoModal(nullptr, 500, 300), CrashReportWindow::RESULT_SEND);
    }
    // 511 double-byte characters: 1022 bytes, never half of one.
    EXPECT_EQ(strlen(window.GetComment()), 1022u);
}

}  // namespace
