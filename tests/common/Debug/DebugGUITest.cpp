// The debug windows driven by scripted mouse and pad states, read back from the control
// fields and the screen rectangles of the primitive pool (no renderer: 640 x 480 screen).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/QZLSystem.h"
#include "Debug/GUI/QZLDebugListView.h"
#include "Debug/QZLDebugFont.h"
#include "Graphics/QZLPrimitive.h"
#include "IO/QZLMouse.h"
#include "IO/QZLPad.h"
#include "TestLog.h"
#include "Utility/QZLNumFunction.h"
#include "win/WinGdi.h"

namespace {

using QZL::DebugGUI::ListView;
using QZL::DebugGUI::Manager;
using QZL::DebugGUI::Rect;
using QZL::DebugGUI::TextureViewer;
using QZL::DebugGUI::Window;
using QZL::IO::Mouse;

// A release sets its own edge bit, so it counts as mouse activity.
const uint32_t kRelease = Mouse::RELEASE_LEFT;

uint32_t Pack(int x, int y)
{
    return static_cast<uint16_t>(x) | static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16;
}

class DebugGUITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        NUM_InitTables();
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
        }
        savedResolution = QZL::System::getInstance()->mResolution;
        QZL::System::getInstance()->setResolution(1);  // 640 x 480
        if (!QZL::Pad::GetInstance()) {
            QZL::Pad::Create(nullptr);
        }
        Manager::Initialize(nullptr);
        Window::s_DefaultRect = {128.0f, 128.0f, 160.0f, 160.0f};
        Mouse::Reset();
        GLPRIM_Init();
        QZL::DebugFont::Clear(0);
    }
    void TearDown() override
    {
        Manager::Finalize();
        Mouse::Reset();
        GLPRIM_Init();
        QZL::DebugFont::Clear(0);
        QZL::System::getInstance()->setResolution(savedResolution);
    }

    // One frame of the manager with the pointer at (x, y), moved by (dx, dy), with these flags.
    void Frame(int x, int y, uint32_t flags, float dx = 0.0f, float dy = 0.0f)
    {
        Mouse& mouse = Mouse::Get();
        mouse.mPrevious = Pack(static_cast<int>(x - dx), static_cast<int>(y - dy));
        mouse.mPosition = Pack(x, y);
        mouse.mNewest = mouse.mPosition;
        mouse.mFlags = flags;
        mouse.mMoveX = dx;
        mouse.mMoveY = dy;
        Manager::Update(1.0f / 60.0f);
        mouse.mFlags = 0;
        mouse.mMoveX = mouse.mMoveY = 0.0f;
        mouse.mPrevious = mouse.mPosition;
    }
    void Idle(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            Frame(600, 470, 0);
        }
    }
    // The colours of the screen rectangles queued by one draw, in order.
    static std::vector<uint32_t> DrawnColours()
    {
        GLPRIM_Init();
        Manager::Draw();
        std::vector<uint32_t> colours;
        for (int i = 0; i < GLPRIM_GetCount(); ++i) {
            colours.push_back(GLPRIM_GetRecord(i)->rect2d.colour);
        }
        return colours;
    }

    int savedResolution = 0;
};

TEST_F(DebugGUITest, FocusOrderDefaultsAndDrawOrder)
{
    // Three windows from the default rect are staggered by 16; the newest has the focus.
    Window* a = Window::Create("a", Window::s_DefaultRect);
    Window* b = Window::Create("b", Window::s_DefaultRect);
    Window* c = Window::Create("c", Window::s_DefaultRect);
    EXPECT_EQ(a->Bounds().x, 128.0f);
    EXPECT_EQ(b->Bounds().x, 144.0f);
    EXPECT_EQ(c->Bounds().y, 160.0f);
    EXPECT_TRUE(c->IsFocus());
    EXPECT_FALSE(a->IsFocus());

    // A click on a's uncovered corner brings it to the front: z 0, sorted first, drawn last.
    Frame(130, 200, Mouse::PRESS_LEFT | Mouse::HOLD_LEFT);
    Frame(130, 200, 0);
    EXPECT_TRUE(a->IsFocus());
    EXPECT_EQ(a->GetZ(), 0);
    EXPECT_EQ(Manager::GetControl(0), a);
    std::vector<uint32_t> colours = DrawnColours();
    ASSERT_FALSE(colours.empty());
    EXPECT_EQ(colours[colours.size() - 5], 0xFF808080u);  // a's buttons come last, focused
    // The others keep their order behind it: c was in front of b.
    EXPECT_EQ(Manager::GetControl(1), c);
    EXPECT_EQ(Manager::GetControl(2), b);

    // A click outside every window takes the focus away: the title turns dim.
    Frame(620, 20, Mouse::PRESS_LEFT | Mouse::HOLD_LEFT);
    EXPECT_FALSE(Manager::IsFocus());

    // The default goes back to 128 past 512.
    Window::s_DefaultRect.x = Window::s_DefaultRect.y = 512.0f;
    Window::Create("d", Window::s_DefaultRect);
    EXPECT_EQ(Window::s_DefaultRect.x, 128.0f);
    EXPECT_EQ(Window::s_DefaultRect.y, 128.0f);
}

TEST_F(DebugGUITest, DragGlidesAndBouncesOffTheLeftEdge)
{
    Window* w = Window::Create("w", {100.0f, 100.0f, 160.0f, 160.0f});
    Frame(110, 105, Mouse::PRESS_LEFT | Mouse::HOLD_LEFT);
    EXPECT_TRUE(w->IsDragging());
    Frame(90, 105, Mouse::HOLD_LEFT, -20.0f, 0.0f);
    EXPECT_EQ(w->Bounds().x, 80.0f);
    Frame(70, 105, Mouse::HOLD_LEFT, -20.0f, 0.0f);
    Frame(70, 105, kRelease, 0.0f, 0.0f);  // let go while moving
    EXPECT_FALSE(w->IsDragging());
    float last = w->Bounds().x;
    bool bounced = false;
    for (int i = 0; i < 30 && !bounced; ++i) {
        Idle(1);
        bounced = w->GetVelocityX() > 0.0f;
        if (!bounced) {
            EXPECT_LT(w->Bounds().x, last);
            last = w->Bounds().x;
        }
    }
    ASSERT_TRUE(bounced);
    EXPECT_NEAR(w->Bounds().x, 2.0f + w->GetVelocityX() / 0.8f, 1e-4f);
}

TEST_F(DebugGUITest, AWindowDraggedAndResizedAtOnceShowsPositionAndSize)
{
    // At its least height the grip lies in the title bar: one press starts both.
    Window* w = Window::Create("w", {100.0f, 100.0f, 160.0f, 18.0f});
    Frame(100 + 155, 100 + 15, Mouse::PRESS_LEFT | Mouse::HOLD_LEFT);  // below the close button
    ASSERT_TRUE(w->IsDragging());
    ASSERT_TRUE(w->IsResizing());
    QZL::DebugFont::Clear(0);
    DrawnColours();
    std::string text;
    const QZL::DebugFont::QUEUE_T* queue = QZL::DebugFont::GetQueue(0);
    for (int i = 0; i < queue->count; ++i) {
        text += std::string(queue->entries[i].text) + "|";
    }
    EXPECT_NE(text.find("100.0,100.0|"), std::string::npos) << text;
    EXPECT_NE(text.find("160.0,18.0|"), std::string::npos) << text;
}

TEST_F(DebugGUITest, AWindowMadeBeforeInitializeStaysUnmanaged)
{
    Manager::Finalize();
    const size_t mark = TestLog::Mark();
    Window* early = Window::Create("early", {10.0f, 10.0f, 100.0f, 100.0f});
    ASSERT_NE(early, nullptr);
    EXPECT_NE(TestLog::Since(mark).find("DebugGUI::Manager::Register: WARNING 未初期化"), std::string::npos);
    Manager::Initialize(nullptr);
    EXPECT_EQ(Manager::GetCount(), 0);
    delete early;
}

TEST_F(DebugGUITest, GripFoldFullScreenAndClose)
{
    Window* w = Window::Create("w", {100.0f, 100.0f, 160.0f, 160.0f});
    // The grip stops at 64 x 18.
    Frame(100 + 155, 100 + 155, Mouse::PRESS_LEFT | Mouse::HOLD_LEFT);
    EXPECT_TRUE(w->IsResizing());
    Frame(0, 0, Mouse::HOLD_LEFT, -400.0f, -400.0f);
    EXPECT_EQ(w->Bounds().width, 64.0f);
    EXPECT_EQ(w->Bounds().height, 18.0f);
    // ... and at the screen's right edge.
    Frame(0, 0, Mouse::HOLD_LEFT, 1000.0f, 50.0f);
    EXPECT_EQ(w->Bounds().width, 540.0f);
    Frame(0, 0, kRelease);
    EXPECT_FALSE(w->IsResizing());

    w->SetBounds({100.0f, 100.0f, 200.0f, 150.0f});
    Idle(1);
    // Fold: a 128-wide title bar; unfold restores the size where the bar was left.
    Frame(100 + 200 - 35, 105, Mouse::PRESS_LEFT | Mouse::HOLD_LEFT);
    Frame(0, 0, 0);
    EXPECT_EQ(w->GetWindowMode(), Window::MODE_FOLDED);
    EXPECT_EQ(w->Bounds().width, 128.0f);
    EXPECT_EQ(w->Bounds().height, 18.0f);
    w->SetBounds({50.0f, 60.0f, 128.0f, 18.0f});
    w->SetWindowMode(Window::MODE_NORMAL);
    EXPECT_EQ(w->Bounds().x, 50.0f);
    EXPECT_EQ(w->Bounds().width, 200.0f);
    EXPECT_EQ(w->Bounds().height, 150.0f);
    Idle(1);

    // Full screen by its button, back by a double click on the title bar.
    Frame(50 + 200 - 22, 65, Mouse::PRESS_LEFT | Mouse::HOLD_LEFT);
    Frame(0, 0, 0);
    EXPECT_EQ(w->GetWindowMode(), Window::MODE_FULLSCREEN);
    EXPECT_EQ(w->Bounds().width, 640.0f);
    Idle(1);
    Frame(100, 5, Mouse::DOUBLE_LEFT);
    EXPECT_EQ(w->GetWindowMode(), Window::MODE_NORMAL);
    EXPECT_EQ(w->Bounds().x, 50.0f);
    EXPECT_EQ(w->Bounds().height, 150.0f);
    Idle(1);

    // With close disabled a click on its place does nothing; enabled, the window goes.
    const int32_t id = w->GetId();
    w->EnableClose(false);
    Frame(50 + 200 - 8, 66, Mouse::PRESS_LEFT | Mouse::HOLD_LEFT);
    Frame(0, 0, 0);
    EXPECT_TRUE(Manager::Exists(id));
    w->RequestFocus(true);
    w->EnableClose(true);
    Frame(50 + 200 - 8, 66, Mouse::PRESS_LEFT | Mouse::HOLD_LEFT);
    EXPECT_FALSE(Manager::Exists(id));
}

class RowCallback : public ListView::ListViewCallback {
public:
    void OnClick(ListView*, const char* text) override { clicks.push_back(text); }
    void OnDoubleClick(ListView*, const char* text) override { doubles.push_back(text); }
    std::vector<std::string> clicks, doubles;
};

TEST_F(DebugGUITest, ListViewRowsBarWheelTrackAndCallbacks)
{
    ListView* list = ListView::Create("list", {20.0f, 64.0f, 240.0f, 360.0f});
    for (int i = 0; i < 30; ++i) {
        list->AddRow(("row" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(list->GetVisibleRows(), 24);
    ASSERT_TRUE(list->IsBarShown());
    EXPECT_FLOAT_EQ(list->GetThumb().height, list->GetTrack().height * 24.0f / 30.0f);

    // Keys wrap: up on the first row selects the last and scrolls to it.
    QZL::Pad::DeviceRecord* pad = QZL::Pad::GetInstance()->GetPad(-1);
    pad->buttons.repeat = 0x1000;
    Idle(1);
    pad->buttons.repeat = 0;
    EXPECT_EQ(list->GetSelected(), 29u);
    EXPECT_EQ(list->GetTop(), 6u);

    // Wheel: velocity 1, the thumb moves at once, then glides at 0.9 a frame.
    list->Select(0);
    Frame(100, 200, Mouse::WHEEL_TOWARD);
    EXPECT_FLOAT_EQ(list->GetThumb().y, 1.0f + 0.9f);  // the same frame's update glides on
    float v = list->GetScrollVelocity();
    EXPECT_NEAR(v, 0.9f, 1e-5f);
    Idle(1);
    EXPECT_NEAR(list->GetScrollVelocity(), v * 0.9f, 1e-5f);
    Idle(60);
    EXPECT_LE(std::abs(list->GetScrollVelocity()), 0.01f);

    // Holding the left button on the track below the thumb steps it 5 pixels per event.
    list->Select(0);
    const float before = list->GetThumb().y;
    const int trackX = static_cast<int>(20.0f + list->GetTrack().x + 5.0f);
    Frame(trackX, 64 + 18 + 300, Mouse::HOLD_LEFT);
    EXPECT_FLOAT_EQ(list->GetThumb().y, before + 5.0f);

    // One click calls OnClick once; a double click adds OnDoubleClick.
    RowCallback callback;
    list->SetCallback(&callback);
    list->Select(0);
    Idle(1);
    Frame(60, 64 + 18 + 14 * 2 + 7, Mouse::PRESS_LEFT | Mouse::HOLD_LEFT);
    ASSERT_EQ(callback.clicks.size(), 1u);
    EXPECT_TRUE(callback.doubles.empty());
    const std::string picked = callback.clicks[0];
    Frame(60, 64 + 18 + 14 * 2 + 7, Mouse::DOUBLE_LEFT);
    ASSERT_EQ(callback.doubles.size(), 1u);
    EXPECT_EQ(callback.doubles[0], picked);
    EXPECT_EQ(list->GetSelectedText(), picked);

    // Removing the selected last row keeps selection and top inside the rows.
    list->Select(29);
    list->RemoveRow("row29");
    EXPECT_EQ(list->GetRowCount(), 29);
    EXPECT_LT(list->GetSelected(), 29u);
    EXPECT_LT(list->GetTop(), 29u);
    // A list whose rows all fit has no bar and top 0.
    ListView* small = ListView::Create("small", {300.0f, 64.0f, 240.0f, 360.0f});
    small->AddRow("only");
    EXPECT_FALSE(small->IsBarShown());
    EXPECT_EQ(small->GetTop(), 0u);
    // An empty list: selection calls do nothing, the text is empty.
    ListView* empty = ListView::Create("empty", {300.0f, 64.0f, 240.0f, 18.0f});
    empty->SelectNext();
    EXPECT_STREQ(empty->GetSelectedText(), "");
}

// The memory areas' monitor prints one line per area into its window while it is shown.
TEST_F(DebugGUITest, AreaMonitorPrintsIntoTheMemoryWindow)
{
    auto lines = [] {
        QZL::DebugFont::Clear(0);
        QZL::Memory::Allocater::DrawAreaMonitor();
        int n = 0;
        const QZL::DebugFont::QUEUE_T* queue = QZL::DebugFont::GetQueue(0);
        for (int i = 0; i < queue->count; ++i) {
            n += queue->entries[i].kind == QZL::DebugFont::KIND_TEXT &&
                 std::string(queue->entries[i].text).find(" size ") != std::string::npos;
        }
        return n;
    };
    EXPECT_EQ(lines(), 0);  // no window
    Window* memory = Window::Create("memory", {10.0f, 10.0f, 400.0f, 120.0f});
    QZL::DebugGUI::SetMemoryWindow(memory);
    EXPECT_EQ(lines(), 5);
    memory->SetUserWord(1);  // state 1: no report
    EXPECT_EQ(lines(), 0);
    memory->SetUserWord(0);
    memory->SetVisible(false);
    EXPECT_EQ(lines(), 0);
    delete memory;
    EXPECT_EQ(lines(), 0);  // closed
    QZL::DebugGUI::SetMemoryWindow(nullptr);
}

TEST_F(DebugGUITest, TextureViewerWithoutTheTextureLogsAndKeepsItsSize)
{
    TextureViewer* viewer = TextureViewer::Create("tex", TextureViewer::s_DefaultRect);
    const size_t mark = TestLog::Mark();
    viewer->SetTexture("data/none/Missing.dds");
    EXPECT_NE(TestLog::Since(mark).find("リソースマネージャーからテクスチャが見つからなかったぞ[data/none/Missing.dds]"),
              std::string::npos);
    EXPECT_EQ(viewer->Bounds().width, 320.0f);
    EXPECT_STREQ(TextureViewer::FormatName(21), "A8R8G8B8");
    EXPECT_STREQ(TextureViewer::FormatName(0x35545844), "DXT5");
    EXPECT_STREQ(TextureViewer::FormatName(22), "unknown");
}

}  // namespace

namespace {

// The popup form paints the window through GDI on its own surface.
TEST_F(DebugGUITest, PopupShowsTheWindowThroughGdi)
{
    Window* w = Window::Create("popup", {40.0f, 40.0f, 160.0f, 160.0f});
    HWND popup = Window::CreatePopup("popup", w);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(w->GetPopup(), popup);
    HDC dc = Win_GetWindowDC(popup);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(Win_GetDCPixel(dc, 60, 100) & 0xFFFFFF, 0x3A6DA5u);  // the body, 0xA56D3A as a Win32 colour
    EXPECT_EQ(Win_GetDCPixel(dc, 100, 9) & 0xFFFFFF, 0x000040u);   // the focused title band
    EXPECT_EQ(Win_GetDCPixel(dc, 123, 2) & 0xFFFFFF, 0xFF0000u);   // the fold button's red outline
    EXPECT_EQ(Win_GetDCPixel(dc, 159, 159) & 0xFFFFFF, 0xFF0000u); // and the grip's
    // Drawn and fed only through the popup: nothing of it in the game's picture.
    EXPECT_TRUE(DrawnColours().empty());

    // A click invalidates it: the next message is its paint, now with the title unfocused.
    SendMessageA(popup, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 100));
    SendMessageA(popup, WM_ACTIVATE, WA_INACTIVE, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, popup, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    DispatchMessageA(&msg);
    EXPECT_EQ(Win_GetDCPixel(Win_GetWindowDC(popup), 100, 9) & 0xFFFFFF, 0x000080u);
    EXPECT_EQ(Mouse::Get().GetX(), 60);
    // The title bar away from the buttons is the caption the system drags.
    RECT frame;
    GetWindowRect(popup, &frame);
    EXPECT_EQ(SendMessageA(popup, WM_NCHITTEST, 0, MAKELPARAM(frame.left + 50, frame.top + 5)), HTCAPTION);
    EXPECT_EQ(SendMessageA(popup, WM_NCHITTEST, 0, MAKELPARAM(frame.left + 126, frame.top + 5)), HTCLIENT);
    DestroyWindow(popup);
    EXPECT_EQ(w->GetPopup(), nullptr);
}

}  // namespace
