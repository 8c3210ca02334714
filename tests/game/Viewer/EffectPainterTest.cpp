// The effect editor's dialogs in the painter's own window under the offscreen video driver: the
// emitter dialog with its two tree items, read back by pixel probes, and a scripted SDL click on
// its "グリッド" check box and a file dropped on it; on a device, the background box.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "Effect/QZLEffect.h"
#include "GameObject/QZLTask.h"
#include "TestLog.h"
#include "Viewer/Effect/EffectViewer.h"
#include "win/WinDialog.h"
#include "win/WinDialogPainter.h"
#include "win/WinUser.h"
#include "game/Viewer/ViewerSupport.h"

namespace {

class EffectPainterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        // A window of the stand-in starts the video and its event pump.
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "EffectPainterTest";
        RegisterClassExA(&windowClass);
        window = CreateWindowExA(0, "EffectPainterTest", "game", 0, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        TSK_Init();
        EFT_Initialize(24);
        viewer = new EffectViewer();
        viewer->OnInit();
        dialog = viewer->GetEmitterDialog();
    }
    void TearDown() override
    {
        viewer->OnTerm();
        delete viewer;
        EFT_Finalize();
        DestroyWindow(window);
    }

    // Pumps the stand-in's messages (the painter takes its window's events there), then one
    // painter frame read back.
    void Frame()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Win_PainterFrame();
        ASSERT_TRUE(Win_PainterReadPixels(&pixels, &width, &height));
    }

    void Mouse(Uint32 type, int x, int y)
    {
        SDL_Event event = {};
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion.windowID = Win_PainterWindowId();
            event.motion.x = x;
            event.motion.y = y;
        } else {
            event.button.windowID = Win_PainterWindowId();
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.button.clicks = 1;
            event.button.x = x;
            event.button.y = y;
        }
        SDL_PushEvent(&event);
        Frame();
    }

    // Bright (text) pixels inside a rectangle of the painter's window.
    int Bright(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y < y1 && y < height; ++y) {
            for (int x = x0; x < x1 && x < width; ++x) {
                const uint32_t c = pixels[static_cast<size_t>(y) * width + x];
                if (((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200) ++n;
            }
        }
        return n;
    }

    HWND window = nullptr;
    EffectViewer* viewer = nullptr;
    HWND dialog = nullptr;
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
};

TEST_F(EffectPainterTest, TheEmitterDialogShowsItsTreeAndAClickTurnsTheGridOff)
{
    ASSERT_TRUE(Win_PainterIsOpen());
    ASSERT_NO_FATAL_FAILURE(Frame());
    ASSERT_NO_FATAL_FAILURE(Frame());
    int ox = 0;
    int oy = 0;
    ASSERT_TRUE(Win_PainterDialogOrigin(dialog, &ox, &oy));
    RECT tree = {};
    GetWindowRect(GetDlgItem(dialog, IDC_EMIT_TREE), &tree);
    // "Temporary" and "Root": text in two rows of the tree's rectangle, nothing below them.
    const int left = ox + tree.left + 2;
    const int right = ox + tree.right - 2;
    const int top = oy + tree.top;
    EXPECT_GT(Bright(left, top, right, top + 22), 20);
    EXPECT_GT(Bright(left, top + 22, right, top + 40), 20);
    EXPECT_EQ(Bright(left, top + 44, right, oy + tree.bottom - 4), 0);
    // Outside every dialog the painter is its own clear colour.
    EXPECT_EQ(pixels[static_cast<size_t>(height - 2) * width + (width - 2)] & 0xFFFFFF, 0x202020u);

    RECT grid = {};
    GetWindowRect(GetDlgItem(dialog, IDC_EMIT_GRID), &grid);
    ASSERT_EQ(IsDlgButtonChecked(dialog, IDC_EMIT_GRID), static_cast<UINT>(BST_CHECKED));
    const int x = ox + grid.left + 8;
    const int y = oy + grid.top + 8;
    ASSERT_NO_FATAL_FAILURE(Mouse(SDL_MOUSEMOTION, x, y));
    ASSERT_NO_FATAL_FAILURE(Mouse(SDL_MOUSEBUTTONDOWN, x, y));
    ASSERT_NO_FATAL_FAILURE(Mouse(SDL_MOUSEBUTTONUP, x, y));
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_EMIT_GRID), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(viewer->GetGrid(), 0);

    // A file dropped on the painter over the emitter dialog reaches it as a dropped file.
    SDL_Event drop = {};
    drop.type = SDL_DROPFILE;
    drop.drop.windowID = Win_PainterWindowId();
    drop.drop.file = SDL_strdup("/tmp/no-such-folder/dropped.eft");
    SDL_PushEvent(&drop);
    ASSERT_NO_FATAL_FAILURE(Frame());
    EXPECT_STREQ(viewer->GetDropPath(), "/tmp/no-such-folder/dropped.eft");
}

// The kind pages' check boxes have no caption: they paint and a click on one ticks it.
TEST_F(EffectPainterTest, UncaptionedCheckBoxesOfAKindPagePaintAndTakeClicks)
{
    viewer->ShowKind(2);
    HWND page = viewer->GetPage();
    ASSERT_NE(page, nullptr);
    HWND box = GetDlgItem(page, 1218);
    ASSERT_NE(box, nullptr);
    char caption[8] = "x";
    GetWindowTextA(box, caption, sizeof(caption));
    ASSERT_STREQ(caption, "");
    ASSERT_NO_FATAL_FAILURE(Frame());
    int ox = 0;
    int oy = 0;
    ASSERT_TRUE(Win_PainterDialogOrigin(page, &ox, &oy));
    RECT r = {};
    GetWindowRect(box, &r);
    const UINT before = IsDlgButtonChecked(page, 1218);
    const int x = ox + r.left + 8;
    const int y = oy + r.top + 8;
    ASSERT_NO_FATAL_FAILURE(Mouse(SDL_MOUSEMOTION, x, y));
    ASSERT_NO_FATAL_FAILURE(Mouse(SDL_MOUSEBUTTONDOWN, x, y));
    ASSERT_NO_FATAL_FAILURE(Mouse(SDL_MOUSEBUTTONUP, x, y));
    EXPECT_NE(IsDlgButtonChecked(page, 1218), before);
}

}  // namespace

namespace {

const uint32_t kBackgroundTexel = 0xFF20C040;

// The effect editor on a device: the background box behind the scene.
class EffectBackgroundTest : public ViewerTest::ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        ASSERT_EQ(::system("mkdir -p data/test"), 0);
        ViewerTest::WriteFile("data/test/testbg00.dds", SceneTest::Dds(kBackgroundTexel));
        EFT_Initialize(24);
    }
    void TearDown() override
    {
        ViewerFixture::TearDown();
        EFT_Finalize();
    }
};

TEST_F(EffectBackgroundTest, TheBackgroundSwitchDrawsTheTexturedBoxInTheClearColour)
{
    EffectViewer* viewer = new (QZL::Memory::AREA_TYPE_APP) EffectViewer();
    manager->AddProcess(viewer, nullptr);
    RenderFrame(true);
    const auto corner = [this](const std::vector<uint32_t>& pixels) { return pixels[220 * width + 300] & 0xFFFFFF; };
    EXPECT_EQ(corner(RenderFrame(true)), 0x404040u);  // the clear colour
    ASSERT_TRUE(Win_DlgClick(viewer->GetEmitterDialog(), IDC_EMIT_BACKGROUND));
    ASSERT_EQ(viewer->GetBackground(), 1);
    // The texel modulated by the clear colour 0x404040: each channel about a quarter.
    const uint32_t box = corner(RenderFrame(true));
    EXPECT_NEAR(static_cast<int>((box >> 16) & 0xFF), 0x20 * 0x40 / 0xFF, 2);
    EXPECT_NEAR(static_cast<int>((box >> 8) & 0xFF), 0xC0 * 0x40 / 0xFF, 2);
    EXPECT_NEAR(static_cast<int>(box & 0xFF), 0x40 * 0x40 / 0xFF, 2);
    ASSERT_TRUE(Win_DlgClick(viewer->GetEmitterDialog(), IDC_EMIT_BACKGROUND));
    EXPECT_EQ(corner(RenderFrame(true)), 0x404040u);
}

}  // namespace
