// The debug menu, its values and the engine's own menu, read back from the queued debug text
// and the screen rectangles of the primitive pool (no renderer: records only).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Debug/DBGMenu.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLDebugMenu.h"
#include "Graphics/QZLLight.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLPad.h"
#include "TestLog.h"
#include "Utility/QZLNumFunction.h"

namespace {

using QZL::DebugFont;
using QZL::DebugMenu;
using QZL::DebugMenuItem;
using QZL::Memory::AREA_TYPE_SYS;

const uint32_t kUp = 0x1000, kDown = 0x2000, kLeft = 0x4000, kRight = 0x8000;
const uint32_t kDecide = 0x1000000, kCancel = 0x2000000;

std::string Text(DebugMenuItem& item)
{
    return item.GetText().c_str();
}

struct Line {
    std::string text;
    uint32_t colour;  // of the line's first text
};

class DebugMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        NUM_InitTables();
        if (!QZL::Pad::GetInstance()) {
            QZL::Pad::Create(nullptr);
        }
        ClearFrame();
    }
    void TearDown() override
    {
        delete root;
        DBGMENU_Delete();
        ClearFrame();
    }
    static void ClearFrame()
    {
        DebugFont::SetPause(0);
        DebugFont::Clear(0);
        GLPRIM_Init();
    }
    static QZL::Pad::DeviceRecord* Record() { return QZL::Pad::GetInstance()->GetPad(-1); }
    static QZL::Pad::ButtonState& Keys() { return const_cast<QZL::Pad::ButtonState&>(QZL::Pad::GetInstance()->GetKeyboard()); }
    // One frame of the menu with these pad words, then its drawing.
    void Frame(uint32_t repeat, uint32_t trigger = 0)
    {
        Record()->buttons.repeat = repeat;
        Record()->buttons.trigger = trigger;
        root->Update();
        Record()->buttons.repeat = 0;
        Record()->buttons.trigger = 0;
        Draw();
    }
    void Draw()
    {
        ClearFrame();
        root->Draw();
    }
    // The queued texts joined into lines.
    static std::vector<Line> Lines()
    {
        std::vector<Line> lines;
        const DebugFont::QUEUE_T* queue = DebugFont::GetQueue(0);
        bool open = false;
        for (int i = 0; i < queue->count; ++i) {
            const DebugFont::ENTRY_T& entry = queue->entries[i];
            if (entry.kind != DebugFont::KIND_TEXT) {
                continue;
            }
            for (const char* c = entry.text; *c; ++c) {
                if (!open) {
                    lines.push_back(Line{"", entry.colour});
                    open = true;
                }
                if (*c == '\n') {
                    open = false;
                } else {
                    lines.back().text += *c;
                }
            }
        }
        return lines;
    }
    static std::vector<GLPRIM_2DRECT_T> Rects()
    {
        std::vector<GLPRIM_2DRECT_T> rects;
        for (int i = 0; i < GLPRIM_GetCount(); ++i) {
            rects.push_back(GLPRIM_GetRecord(i)->rect2d);
        }
        return rects;
    }
    static DebugMenuItem* Item(DebugMenu* page, const char* label)
    {
        return page->AddItem(new (AREA_TYPE_SYS) DebugMenuItem(label));
    }

    DebugMenu* root = nullptr;
};

// Root "R" with an int item and page "A", which holds page "B" with two items.
TEST_F(DebugMenuTest, CursorWrapsAndPagesOpenCloseAndNameTheirAncestors)
{
    int32_t a = 0;
    int32_t b = 0;
    root = new (AREA_TYPE_SYS) DebugMenu("R");
    root->SetPosition(40, 50);
    Item(root, "n")->SetValueINT(&a, 0, 9, 1, false);
    DebugMenu* pageA = root->AddSubMenu(new (AREA_TYPE_SYS) DebugMenu("A"));
    DebugMenu* pageB = pageA->AddSubMenu(new (AREA_TYPE_SYS) DebugMenu("B"));
    Item(pageB, "x")->SetValueINT(&b, 0, 9, 1, false);
    Item(pageB, "y");
    root->SetPosition(200, 300);  // the pages added before keep (40, 50)
    EXPECT_EQ(pageB->GetX(), 40);
    EXPECT_EQ(pageB->GetY(), 50);
    EXPECT_TRUE(root->IsActive());
    EXPECT_FALSE(pageA->IsActive());

    // Up from the first item wraps to the last, down from the last to the first, both cancel.
    struct {
        uint32_t repeat;
        int32_t cursor;
    } const moves[] = {{kUp, 1}, {kDown, 0}, {kDown, 1}, {kDown, 0}, {kUp | kDown, 0}};
    for (const auto& move : moves) {
        Frame(move.repeat);
        EXPECT_EQ(root->GetCursorIndex(), move.cursor) << move.repeat;
    }
    // Adding an item puts the cursor back on the first.
    Frame(kDown);
    Item(root, "extra");
    EXPECT_EQ(root->GetCursorIndex(), 0);

    // Down to "A", decide, decide again into "B" (its only item is page B).
    Frame(kDown, kDecide);
    EXPECT_FALSE(root->IsActive());
    EXPECT_TRUE(pageA->IsActive());
    Frame(0, kDecide);
    ASSERT_TRUE(pageB->IsActive());
    std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "【 B < A < R 】");
    EXPECT_EQ(lines[0].colour, 0xFFFFFFFFu);
    // Left and right step the item under the cursor.
    Frame(kRight);
    Frame(kRight);
    Frame(kLeft);
    EXPECT_EQ(b, 1);

    // Closing from the third level and opening again shows the root with its cursor kept.
    root->SetOpen(false);
    Frame(kDown);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(GLPRIM_GetCount(), 0);
    root->SetOpen(true);
    EXPECT_TRUE(root->IsActive());
    EXPECT_FALSE(pageA->IsActive());
    EXPECT_FALSE(pageB->IsActive());
    Draw();
    EXPECT_EQ(Lines()[0].text, "【 R 】");
    EXPECT_EQ(root->GetCursorIndex(), 1);

    // Cancel goes back one page; on the root it does nothing.
    Frame(0, kDecide);
    Frame(0, kCancel);
    EXPECT_TRUE(root->IsActive());
    Frame(0, kCancel);
    EXPECT_TRUE(root->IsActive());
    EXPECT_TRUE(root->IsOpen());
}

TEST_F(DebugMenuTest, DrawShowsTheCursorRowSubPageMarksTextsAndPanels)
{
    int32_t value = 7;
    root = new (AREA_TYPE_SYS) DebugMenu("Root");
    root->SetPosition(32, 32);
    Item(root, "value")->SetValueINT(&value, 0, 100, 1, false);
    root->AddSubMenu(new (AREA_TYPE_SYS) DebugMenu("Page"));
    DebugMenu* empty = root->AddSubMenu(new (AREA_TYPE_SYS) DebugMenu("Empty"));
    Frame(kDown);
    std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].text, "     value\t: 7");
    EXPECT_EQ(lines[1].colour, 0xFFFFFFFFu);
    EXPECT_EQ(lines[2].text, "      Page\t >");
    EXPECT_EQ(lines[2].colour, 0xFFFFC0C0u);  // the cursor row
    EXPECT_EQ(lines[3].text, "     Empty\t >");

    // Title bars for 4 + 5 cells, then the panel: 20 cells wide, three rows.
    std::vector<GLPRIM_2DRECT_T> rects = Rects();
    ASSERT_EQ(rects.size(), 4u);
    const float expected[4][5] = {{34, 20, 77, 14, 0},
                                  {32, 18, 77, 14, 0},
                                  {34, 34, 20 * 7 + 75, 3 * 14 + 5, 0},
                                  {30, 30, 20 * 7 + 75, 3 * 14 + 5, 0}};
    const uint32_t colours[4] = {0x80000050, 0x80000000, 0x80000000, 0x800000A0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rects[i].x, expected[i][0]) << i;
        EXPECT_EQ(rects[i].y, expected[i][1]) << i;
        EXPECT_EQ(rects[i].width, expected[i][2]) << i;
        EXPECT_EQ(rects[i].height, expected[i][3]) << i;
        EXPECT_EQ(rects[i].colour, colours[i]) << i;
    }

    // A page without items: left, right and decide do nothing, only its title bar is drawn,
    // cancel still goes back.
    Frame(kDown, kDecide);
    ASSERT_TRUE(empty->IsActive());
    Frame(kLeft | kRight, kDecide);
    EXPECT_TRUE(empty->IsActive());
    EXPECT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Rects().size(), 2u);
    Frame(0, kCancel);
    EXPECT_TRUE(root->IsActive());
}

TEST_F(DebugMenuTest, IntAndFloatValuesStepClampAndWrap)
{
    struct {
        int32_t start;
        bool minus;
        bool wrap;
        int32_t expected;
    } const cases[] = {
        {25, false, true, 3}, {3, true, true, 25}, {23, false, true, 25}, {24, false, true, 3},
        {4, true, true, 25},  {25, false, false, 25}, {3, true, false, 3}, {10, true, false, 8},
    };
    for (const auto& c : cases) {
        int32_t v = c.start;
        DebugMenuItem item("i");
        item.SetValueINT(&v, 3, 25, 2, c.wrap);
        item.Step(c.minus);
        EXPECT_EQ(Text(item), std::to_string(c.expected)) << c.start << (c.minus ? " -" : " +");
        EXPECT_EQ(v, c.expected);
    }

    // A variable moved out of range elsewhere is pulled back when the text is read.
    float f = 7.0f;
    DebugMenuItem item("f");
    item.SetValueFLOAT(&f, 0.0f, 5.0f, 0.1f, false);
    EXPECT_EQ(Text(item), "5.00");
    EXPECT_EQ(f, 5.0f);
    item.Step(true);
    EXPECT_EQ(Text(item), "4.90");
    int32_t i = -4;
    item.SetValueINT(&i, 0, 9, 1, false);  // replaces the float value
    EXPECT_EQ(Text(item), "0");
    EXPECT_FLOAT_EQ(f, 4.9f);
}

TEST_F(DebugMenuTest, ComponentValuesBracketTheSelectedComponent)
{
    D3DXVECTOR3 vec(1.0f, 2.0f, 3.0f);
    DebugMenuItem item("v");
    item.SetValueVEC(&vec, -10.0f, 10.0f, 0.5f, false);
    const char* const texts[] = {"[x:1.00]y:2.00 z:3.00", " x:1.00[y:2.00]z:3.00", " x:1.00 y:2.00[z:3.00]"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Text(item), texts[i]);
        EXPECT_FALSE(item.Enter(false));  // decide moves to the next component
    }
    EXPECT_EQ(Text(item), texts[0]);  // forward from the third selects the first
    item.Enter(true);
    EXPECT_EQ(Text(item), texts[2]);  // back from the first selects the third
    item.Step(false);
    EXPECT_EQ(vec.z, 3.5f);
    EXPECT_EQ(vec.x, 1.0f);

    QZL::RGBA rgba = {255, 0, 0, 255};
    item.SetValueRGBA(&rgba, 0, 255, 5, false);
    EXPECT_EQ(Text(item), "[r:255]g:0 b:0 a:255");
    item.Step(false);
    EXPECT_EQ(rgba.r, 255);
    item.Enter(true);
    item.Step(true);
    EXPECT_EQ(rgba.a, 250);
    EXPECT_EQ(Text(item), " r:255 g:0 b:0[a:250]");
}

TEST_F(DebugMenuTest, StringValuesNameChoicesAndSayErrorWithoutOne)
{
    struct {
        int32_t start;
        const char* text;
        int32_t after;
    } const onOff[] = {{2, "On", 1}, {-3, "Off", 0}, {1, "On", 1}, {0, "Off", 0}};
    for (const auto& c : onOff) {
        int32_t v = c.start;
        DebugMenuItem item("s");
        item.SetValueOnOff(&v);
        EXPECT_EQ(Text(item), c.text) << c.start;
        EXPECT_EQ(v, c.after);
    }

    // Choices stop at the empty text; steps stop at the ends.
    int32_t v = 0;
    DebugMenuItem item("s");
    item.SetValueString(&v, "a", "b", "c", "", "never", static_cast<const char*>(nullptr));
    item.Step(true);
    EXPECT_EQ(Text(item), "a");
    item.Step(false);
    item.Step(false);
    item.Step(false);
    EXPECT_EQ(Text(item), "c");
    EXPECT_EQ(v, 2);
    // A choice added after the attach is listed but keeps the attach's bounds: not reached.
    item.AddChoice("d", 0);
    item.Step(false);
    EXPECT_EQ(Text(item), "c");
    EXPECT_EQ(v, 2);

    // An empty attach says "error" and leaves the variable; choices added later take effect.
    int32_t w = 5;
    item.SetValueStringEmpty(&w);
    EXPECT_EQ(Text(item), "error");
    item.Step(false);
    EXPECT_EQ(w, 5);
    item.AddChoice("first", 0);
    item.AddChoice(nullptr, 0);
    item.AddChoice("second", 0);
    EXPECT_EQ(Text(item), "second");
    EXPECT_EQ(w, 1);
    item.Step(true);
    EXPECT_EQ(Text(item), "first");
}

TEST_F(DebugMenuTest, SwatchesPackEachChannelIntoItsOwnByte)
{
    QZL::RGBA red = {255, 0, 0, 255};
    QZL::RGBA wild = {300, -5, 128, 0};
    D3DCOLORVALUE white = {1.0f, 1.0f, 1.0f, 1.0f};
    D3DCOLORVALUE bright = {2.0f, 0.5f, 0.0f, 2.0f};  // a light item's maximum
    struct {
        QZL::RGBA* rgba;
        D3DCOLORVALUE* colour;
        uint32_t expected;
    } const cases[] = {
        {&red, nullptr, 0xFEFF0000},
        {&wild, nullptr, 0x00FF0080},
        {nullptr, &white, 0xFEFFFFFF},
        {nullptr, &bright, 0xFFFF7F00},
    };
    for (const auto& c : cases) {
        DebugMenuItem item("c");
        if (c.rgba) {
            item.SetValueRGBA(c.rgba, -1000, 1000, 1, false);
        } else {
            item.SetValueD3DCOLORVALUE(c.colour, 0.0f, 2.0f, 0.05f, true);
        }
        ClearFrame();
        item.DrawExtra(100, 60);
        ASSERT_EQ(GLPRIM_GetCount(), 1);
        const GLPRIM_2DRECT_T& rect = GLPRIM_GetRecord(0)->rect2d;
        EXPECT_EQ(rect.colour, c.expected) << std::hex << c.expected;
        EXPECT_EQ(rect.x, 100.0f);
        EXPECT_EQ(rect.width, static_cast<float>((item.GetText().size() + 2) * 7));
        EXPECT_EQ(rect.height, 14.0f);
    }
}

// ---- The engine menu ----

class EngineMenuTest : public DebugMenuTest {
protected:
    void SetUp() override
    {
        DebugMenuTest::SetUp();
        GLLIGHT_Init();
        gHighlightParam = 3.0f;
    }
    void TearDown() override
    {
        Keys().trigger = 0;
        Keys().hold = 0;
        gHighlightParam = 3.0f;
        DebugMenuTest::TearDown();
    }
    // One call of the module's update with these keyboard and pad words.
    static void Update(uint32_t keyTrigger, uint32_t keyHold = 0, uint32_t padTrigger = 0, uint32_t padRepeat = 0)
    {
        Keys().trigger = keyTrigger;
        Keys().hold = keyHold;
        Record()->buttons.trigger = padTrigger;
        Record()->buttons.repeat = padRepeat;
        DBGMENU_Update();
        Keys().trigger = 0;
        Keys().hold = 0;
        Record()->buttons.trigger = 0;
        Record()->buttons.repeat = 0;
    }
    static std::vector<Line> Drawn()
    {
        ClearFrame();
        DBGMENU_Draw();
        return Lines();
    }
};

const uint32_t kF2 = QZL::Pad::KEY_F1 << 1;

TEST_F(EngineMenuTest, AbsentMenuIsClosedAndKeepsItsSwitches)
{
    EXPECT_EQ(DBGMENU_Get(), nullptr);
    EXPECT_FALSE(DBGMENU_IsOpen());
    EXPECT_TRUE(DBGMENU_IsGlare());
    EXPECT_TRUE(DBGMENU_IsCellDraw());
    EXPECT_FALSE(DBGMENU_IsBoneDraw());
    EXPECT_EQ(DBGMENU_GetHighlight(), &gHighlightParam);
    Update(kF2);
    DBGMENU_Draw();
    EXPECT_FALSE(DBGMENU_IsOpen());
}

TEST_F(EngineMenuTest, F2TogglesOnlyWithoutModifiersAndCancelClosesOnTheRoot)
{
    DBGMENU_Create();
    EXPECT_FALSE(DBGMENU_IsOpen());
    // Left and right Shift, Alt and Ctrl each keep F2 from toggling.
    for (uint32_t modifier = 0x2; modifier <= 0x40; modifier <<= 1) {
        Update(kF2, modifier);
        EXPECT_FALSE(DBGMENU_IsOpen()) << modifier;
    }
    // F2 and cancel in one frame: opens, then closes in the same call.
    Update(kF2, 0, kCancel);
    EXPECT_FALSE(DBGMENU_IsOpen());

    Update(kF2);
    ASSERT_TRUE(DBGMENU_IsOpen());
    std::vector<Line> lines = Drawn();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "【 デバッグメニュー 】");
    EXPECT_EQ(lines[1].text, "  システム\t >");
    EXPECT_EQ(lines[2].text, "      描画\t >");

    // Into "描画"; cancel there goes back, cancel on the root closes.
    Update(0, 0, kDecide, kDown);
    EXPECT_EQ(Drawn()[0].text, "【 描画 < デバッグメニュー 】");
    Update(0, 0, kCancel);
    EXPECT_TRUE(DBGMENU_IsOpen());
    Update(0, 0, kDecide);
    Update(kF2);  // closing from "描画"
    EXPECT_FALSE(DBGMENU_IsOpen());
    Update(kF2);
    lines = Drawn();
    EXPECT_EQ(lines[0].text, "【 デバッグメニュー 】");
    EXPECT_EQ(lines[2].colour, 0xFFFFC0C0u);  // the cursor stayed on "描画"
    Update(0, 0, kCancel);
    EXPECT_FALSE(DBGMENU_IsOpen());
}

TEST_F(EngineMenuTest, PagesListTheSwitchesLightsAndHighlight)
{
    D3DLIGHT9* light0 = GLLIGHT_Get(0);
    ASSERT_NE(light0, nullptr);
    light0->Diffuse = D3DCOLORVALUE{2.0f, 1.0f, 0.5f, 1.0f};
    DBGMENU_Create();
    QZL::DebugMenu* root = DBGMENU_Get();
    ASSERT_EQ(root->GetItemCount(), 2u);
    EXPECT_EQ(root->GetX(), 32);

    Update(kF2);
    std::vector<Line> lines = Drawn();
    Update(0, 0, kDecide);  // "システム"
    lines = Drawn();
    std::vector<std::string> system;
    for (size_t i = 1; i < lines.size(); ++i) {
        system.push_back(lines[i].text);
    }
    EXPECT_EQ(system, (std::vector<std::string>{"       FPS\t: Off", "  処理情報\t: Off", "メモリ情報\t: Off",
                                                "システム情報\t: Off", "ファイル情報\t: Off", "パッド情報\t: Off",
                                                "マウス情報\t: Off", "カメラ情報\t: Off", "サウンド情報\t: Off"}));
    Update(0, 0, 0, kRight);  // FPS on
    EXPECT_TRUE(DBGMENU_IsFps());

    Update(0, 0, kCancel);
    Update(0, 0, kDecide, kDown);  // "描画"
    lines = Drawn();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[1].text, "  セル描画\t: On");
    EXPECT_EQ(lines[2].text, "    ライト\t");
    EXPECT_EQ(lines[3].text, "   Diffuse\t: [r:2.00]g:1.00 b:0.50 a:1.00");
    EXPECT_EQ(lines[6].text, "   Diffuse\t: [r:0.00]g:0.00 b:0.00 a:0.50");
    EXPECT_EQ(lines[11].text, "ハイライト\t: 3.00");

    // Diffuse of light 0 wraps from 2.0 to 0.0 in steps of 0.05.
    Update(0, 0, 0, kDown);
    Update(0, 0, 0, kDown);
    Update(0, 0, 0, kRight);
    EXPECT_EQ(light0->Diffuse.r, 0.0f);
    Update(0, 0, 0, kRight);
    EXPECT_FLOAT_EQ(light0->Diffuse.r, 0.05f);

    // Highlight: 3.0 steps to 3.1; up at 5.0 gives 0.0.
    for (int i = 0; i < 8; ++i) {
        Update(0, 0, 0, kDown);
    }
    Update(0, 0, 0, kRight);
    EXPECT_FLOAT_EQ(gHighlightParam, 3.1f);
    gHighlightParam = 5.0f;
    Update(0, 0, 0, kRight);
    EXPECT_EQ(gHighlightParam, 0.0f);

    // Glare off through its item.
    Update(0, 0, 0, kUp);
    Update(0, 0, 0, kLeft);
    EXPECT_FALSE(DBGMENU_IsGlare());
    Update(0, 0, 0, kRight);
    EXPECT_TRUE(DBGMENU_IsGlare());
}

TEST_F(EngineMenuTest, ALightThatIsOffKeepsItsLabelAndGetsNoColours)
{
    GLLIGHT_Reset(1);
    ASSERT_EQ(GLLIGHT_Get(1), nullptr);
    DBGMENU_Create();
    Update(kF2);
    Update(0, 0, kDecide, kDown);
    std::vector<Line> lines = Drawn();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[5].text, "カメラライト\t");
    EXPECT_EQ(lines[6].text, "ワイヤーフレーム\t: Off");
}

}  // namespace
