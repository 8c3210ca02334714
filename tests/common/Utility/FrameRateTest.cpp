#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "Graphics/GLDXTimer.h"
#include "TestLog.h"
#include "Utility/QZLFrameRate.h"
#include "win/WinUser.h"

namespace {

int64_t s_ticks = 0;
int64_t FakeCounter() { return s_ticks; }
int64_t FakeFrequency() { return 1000; }  // ticks are milliseconds

// A window stand-in: its title.
struct FakeWindow {
    std::string title;
};
void GetTitle(void* window, char* title, int size)
{
    snprintf(title, size, "%s", static_cast<FakeWindow*>(window)->title.c_str());
}
void SetTitle(void* window, const char* title)
{
    static_cast<FakeWindow*>(window)->title = title;
}

class FrameRateTest : public testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        const GLDX_TIMERSRC_T source = {FakeCounter, FakeFrequency, nullptr, nullptr, nullptr, nullptr};
        GLDX_SetTimerSource(&source);
        QZL::FrameRate::SetTitleFunctions(GetTitle, SetTitle);
        s_ticks = 5000;
    }
    void TearDown() override
    {
        GLDX_SetTimerSource(nullptr);
        QZL::FrameRate::SetTitleFunctions(nullptr, nullptr);
    }

    static void Frames(int count, int milliseconds)
    {
        for (int i = 0; i < count; ++i) {
            s_ticks += milliseconds;
            QZL::FrameRate::Update();
        }
    }
};

TEST_F(FrameRateTest, RateOverGroupsOfFramesInTheTitle)
{
    FakeWindow window{"Game 1.11"};
    QZL::FrameRate::Initialize(&window);
    EXPECT_STREQ(QZL::FrameRate::GetBaseTitle(), "Game 1.11");

    Frames(10, 20);
    QZL::FrameRate::ShowInTitle(&window);
    EXPECT_EQ(window.title, "Game 1.11 - fps  0 ave:60.0");

    // The 11th frame computes the first rate: ten frames of 20 ms counted as eleven,
    // 1000 / (200 / 11) truncated.
    Frames(1, 20);
    EXPECT_EQ(QZL::FrameRate::GetRate(), 54);
    QZL::FrameRate::ShowInTitle(&window);
    EXPECT_EQ(window.title, "Game 1.11 - fps 54 ave:57.0");

    // Eleven more frames of 20 ms: 50 per second.
    Frames(11, 20);
    EXPECT_EQ(QZL::FrameRate::GetRate(), 50);
    EXPECT_FLOAT_EQ(QZL::FrameRate::GetAverage(), 53.5f);
    EXPECT_FLOAT_EQ(QZL::FrameRate::GetMinimum(), 50.0f);
    EXPECT_FLOAT_EQ(QZL::FrameRate::GetMaximum(), 60.0f);

    // Faster frames raise the maximum; the 20 ms frame that computed the last rate counts here.
    Frames(11, 8);
    EXPECT_EQ(QZL::FrameRate::GetRate(), 109);
    EXPECT_FLOAT_EQ(QZL::FrameRate::GetMaximum(), 109.0f);
    EXPECT_FLOAT_EQ(QZL::FrameRate::GetMinimum(), 50.0f);

    // A frame with no elapsed time shows 0 and counts nothing.
    Frames(10, 8);
    Frames(1, 0);
    EXPECT_EQ(QZL::FrameRate::GetRate(), 0);
    Frames(1, 8);
    EXPECT_EQ(QZL::FrameRate::GetRate(), 125);

    size_t mark = TestLog::Mark();
    QZL::FrameRate::Finalize();
    char expected[128];
    snprintf(expected, sizeof(expected), "\n FPS : Max[125.0] Min[50.0] Ave[%.1f]\n",
             static_cast<double>(QZL::FrameRate::GetAverage()));
    EXPECT_EQ(TestLog::Since(mark), expected);
}

TEST_F(FrameRateTest, BaseTitleKeepsWholeCharactersWithin256Bytes)
{
    // 200 ASCII bytes then double-byte characters: the cut may not split one.
    FakeWindow window{std::string(200, 'a')};
    for (int i = 0; i < 40; ++i) {
        window.title += "\x82\xa0";  // CP932 hiragana
    }
    QZL::FrameRate::Initialize(&window);
    const size_t length = strlen(QZL::FrameRate::GetBaseTitle());
    EXPECT_EQ(length, 254u);
    QZL::FrameRate::ShowInTitle(&window);
    EXPECT_EQ(window.title.substr(254), " - fps  0 ave:60.0");
}

}  // namespace

namespace {

LRESULT PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// The default title functions work on the game's window (an HWND); the system's window shows
// the title converted from CP932 at the boundary.
TEST(FrameRateSdl, TitleOfAnSdlWindow)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = PlainWindowProc;
    windowClass.lpszClassName = "FrameRateTest";
    RegisterClassExA(&windowClass);
    HWND window = CreateWindowExA(0, "FrameRateTest", "ルミ 1.11", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    QZL::FrameRate::Initialize(window);
    EXPECT_STREQ(QZL::FrameRate::GetBaseTitle(), "ルミ 1.11");
    QZL::FrameRate::ShowInTitle(window);
    EXPECT_STREQ(SDL_GetWindowTitle(Win_GetSDLWindow(window)),
                 reinterpret_cast<const char*>(u8"ルミ 1.11 - fps  0 ave:60.0"));
    DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
