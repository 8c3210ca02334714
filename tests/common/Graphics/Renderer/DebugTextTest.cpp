// The debug text overlay: the cursor the queued texts walk, cursor moves, the two queues and
// their clearing, prints from several threads, and the texts drawn on the device.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Debug/QZLDebugFont.h"
#include "common/Graphics/DeviceFixture.h"
#include "d3dx9/D3DX9Font.h"

namespace {

using QZL::DebugFont;

class DebugTextTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        DebugFont::Initialize();
        DebugFont::SetPause(0);
        DebugFont::Clear(0);
    }
    void TearDown() override
    {
        DebugFont::SetPause(0);
        DebugFont::Clear(0);
        DebugFont::Finalize();
        DeviceFixture::TearDown();
    }
    static std::pair<int, int> Cursor()
    {
        int x = 0;
        int y = 0;
        DebugFont::GetLocate(&x, &y);
        return {x, y};
    }
};

TEST_F(DebugTextTest, PrintsWalkTheCursor)
{
    ASSERT_NE(DebugFont::GetFont(), nullptr);
    EXPECT_EQ(Cursor(), std::make_pair(16, 16));
    DebugFont::Print("AB\nC");
    EXPECT_EQ(Cursor(), std::make_pair(23, 30));  // the next print starts here
    DebugFont::Print("■x");                     // a double-byte character and a byte
    EXPECT_EQ(Cursor(), std::make_pair(44, 30));

    DebugFont::PushLocate(100, 50);
    EXPECT_EQ(Cursor(), std::make_pair(100, 50));
    DebugFont::Print("%d", 123);
    EXPECT_EQ(Cursor(), std::make_pair(121, 50));
    DebugFont::PopLocate();
    EXPECT_EQ(Cursor(), std::make_pair(44, 30));
    DebugFont::Locate(5, 6);
    EXPECT_EQ(Cursor(), std::make_pair(5, 6));
    EXPECT_EQ(DebugFont::GetQueue(0)->count, 6);

    // Long output is cut to 255 characters.
    std::string longText(400, 'z');
    DebugFont::Print("%s", longText.c_str());
    EXPECT_EQ(strlen(DebugFont::GetQueue(0)->entries[6].text), 255u);
}

// Initialising zeroes both queues, cursors included; the cursor reset comes with the
// first clear (or draw).
TEST_F(DebugTextTest, InitialisingZeroesTheQueuesAndClearResetsTheCursor)
{
    DebugFont::Print("AB");
    DebugFont::Finalize();
    DebugFont::Initialize();
    for (int q = 0; q < 2; ++q) {
        EXPECT_EQ(DebugFont::GetQueue(q)->count, 0) << q;
        EXPECT_EQ(DebugFont::GetQueue(q)->cursorX, 0) << q;
        EXPECT_EQ(DebugFont::GetQueue(q)->cursorY, 0) << q;
        EXPECT_EQ(DebugFont::GetQueue(q)->lineStartX, 0) << q;
    }
    EXPECT_EQ(Cursor(), std::make_pair(0, 0));
    DebugFont::Print("A\nB");
    EXPECT_EQ(Cursor(), std::make_pair(7, 14));
    DebugFont::Clear(0);
    EXPECT_EQ(Cursor(), std::make_pair(16, 16));
}

TEST_F(DebugTextTest, QueuesHoldAThousandAndTwentyFourEntriesAndClearByPause)
{
    for (int i = 0; i < 1025; ++i) {
        DebugFont::Print("x");
    }
    EXPECT_EQ(DebugFont::GetQueue(0)->count, 1024);
    DebugFont::Locate(1, 1);  // moves are dropped too
    EXPECT_EQ(DebugFont::GetQueue(0)->count, 1024);

    // While paused, prints go to the pause queue, which lasts one frame; the normal queue
    // stays until an unpaused clear.
    DebugFont::Clear(0);
    DebugFont::Print("kept");
    DebugFont::SetPause(1);
    DebugFont::Print("one frame");
    EXPECT_EQ(DebugFont::GetQueue(1)->count, 1);
    DebugFont::Clear(1);
    EXPECT_EQ(DebugFont::GetQueue(0)->count, 1);
    EXPECT_EQ(DebugFont::GetQueue(1)->count, 0);
    DebugFont::Clear(0);
    EXPECT_EQ(DebugFont::GetQueue(0)->count, 0);
}

TEST_F(DebugTextTest, AnyThreadMayPrintWhileTheMainThreadDraws)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                DebugFont::PrintColor(0xFFFFFFFF, "%d\n", i);
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        DebugFont::Draw();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(DebugFont::GetQueue(0)->count, 800);
}

TEST_F(DebugTextTest, TextsAreDrawnCentredAndShadowedAsAsked)
{
    auto grey = [&] { device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0); };
    // A full-width square at the fresh cursor, then its shadowed copy, then a centred one.
    grey();
    DebugFont::Print("■");
    DebugFont::Draw();
    std::vector<uint32_t> plain = Read();
    DebugFont::Clear(0);
    grey();
    DebugFont::PrintFormat(DebugFont::FLAG_SHADOW, 0xFFFFFFFF, "■");
    DebugFont::Draw();
    std::vector<uint32_t> shadowed = Read();
    DebugFont::Clear(0);
    grey();
    DebugFont::PrintFormat(DebugFont::FLAG_CENTER, 0xFFFF0000, "■");
    DebugFont::Draw();
    std::vector<uint32_t> centred = Read();
    DebugFont::Clear(0);

    EXPECT_EQ(At(plain, 22, 22), 0xFFFFFFu);
    EXPECT_EQ(At(plain, 60, 22), 0x808080u);
    // The shadow: black, two pixels right and down, under the text.
    int darker = 0;
    for (int y = 16; y < 34; ++y) {
        for (int x = 16; x < 34; ++x) {
            uint32_t p = At(shadowed, x, y);
            darker += (p & 0xFF) < 0x40 ? 1 : 0;
            EXPECT_FALSE((At(plain, x, y) & 0xFF) < 0x40) << x << "," << y;
        }
    }
    EXPECT_GT(darker, 10);
    EXPECT_EQ(At(shadowed, 22, 22), 0xFFFFFFu);
    // Centred between the cursor and the right edge of the screen (16..320).
    EXPECT_EQ(At(centred, 22, 22), 0x808080u);
    EXPECT_EQ(At(centred, 168, 22), 0xFF0000u);
}

TEST_F(DebugTextTest, TheFontStandInMeasuresAndClipsCp932Text)
{
    ID3DXFont* font = DebugFont::GetFont();
    RECT rect = {0, 0, 0, 0};
    EXPECT_EQ(font->DrawTextA(nullptr, "ab■\nc", -1, &rect, DT_CALCRECT, 0), 28);
    EXPECT_EQ(rect.right, 28);  // 7 + 7 + 14 of the fixed-pitch face
    EXPECT_EQ(rect.bottom, 28);
    // A lead byte at the end stands for a missing character instead of reading past it.
    const char cut[2] = {'\x82', '\0'};
    rect = RECT{0, 0, 0, 0};
    EXPECT_EQ(font->DrawTextA(nullptr, cut, 1, &rect, DT_CALCRECT, 0), 14);
    EXPECT_EQ(rect.right, 14);
    // Without DT_NOCLIP the text stays inside its rectangle.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    rect = RECT{10, 10, 17, 40};
    font->DrawTextA(nullptr, "■■■", -1, &rect, DT_LEFT, 0xFFFFFFFF);
    std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(At(pixels, 14, 16), 0xFFFFFFu);
    for (int y = 0; y < 40; ++y) {
        EXPECT_EQ(At(pixels, 17, y), 0u);
        EXPECT_EQ(At(pixels, 30, y), 0u);
    }
}

}  // namespace
