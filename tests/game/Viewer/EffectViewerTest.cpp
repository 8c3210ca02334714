// The effect editor driven through the dialog model: its pages, the emitter chain, saving
// and dropped files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Effect/Program/EPRGShine.h"
#include "Effect/QZLEffect.h"
#include "GameObject/QZLTask.h"
#include "TestLog.h"
#include "Viewer/Effect/EffectEditorPages.h"
#include "Viewer/Effect/EffectViewer.h"

namespace {

// Drives the effect editor by typing, clicking and dropping files into its dialogs, then checks
// what reached the parameter blocks, the emitter chain and the saved bytes. A test either shows a
// kind with ShowKind, which puts the scratch record "Temporary" under edit, or appends entries
// with AddShine. It then reads the selected block back, often as raw bytes at an offset. Page
// handles are asked from the viewer after the kind is shown, because they change with the kind.
// ReadFile and WriteFile carry files between Save, the byte checks and the reading side.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    // Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
    // vector, so a missing save shows up as a wrong size.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // An existing file is truncated first. A failed open is not reported here; it shows in the
    // checks of the test that reads the file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Holds a fresh viewer per test, so entries, selection and switches do not leak from one test into
// the next.
class EffectViewerTest : public ::testing::Test {
protected:
    // The task and effect systems come up before the viewer, since the viewer's emitters become
    // tasks and effects. TearDown goes the other way round and finalizes the effects last.
    void SetUp() override
    {
        TestLog::Open();
        TSK_Init();
        EFT_Initialize(24);
        viewer = new EffectViewer();
        viewer->OnInit();
        dir = ::testing::TempDir();
    }
    void TearDown() override
    {
        // The handles are read from the viewer, so the windows go while it still exists. A test
        // may end with no page shown, in which case the handle passed here is null.
        DestroyWindow(viewer->GetPage());
        DestroyWindow(viewer->GetCommonPage());
        DestroyWindow(viewer->GetEmitterDialog());
        // The entries are released while the effect system is still up, before the viewer and then
        // the effects go.
        viewer->ClearEmitters();
        delete viewer;
        EFT_Finalize();
    }
    std::string Text(HWND dialog, int id)
    {
        // Room for 31 characters and the terminator; a longer text comes back cut. The numbers
        // read here are far shorter.
        char text[32];
        GetDlgItemTextA(dialog, id, text, sizeof(text));
        return text;
    }
    // Appends a SHINE emitter that differs from the template in its start radius alone. The radius
    // serves as a name tag: after moves, copies or a reload it tells which emitter sits in an
    // entry.
    void AddShine(float radius)
    {
        // The block is a local that is gone after the call, so tests reading it later through
        // GetEntry depend on AddEmitter keeping its own copy.
        _EPRGSHINEPARAM_T block;
        memcpy(&block, viewer->GetTemplate(2), sizeof(block));
        block.radiusStart = radius;
        viewer->AddEmitter(&block, EFT_ID_SHINE);
    }
    EffectViewer* viewer = nullptr;
    // Ends with a path separator, so file names are appended directly.
    std::string dir;
};

// Edits the scratch record through both the kind's own page and the common page. One block lies
// behind the two, so a change on the common page also has to reach the durations and slider ranges
// of the kind page.
TEST_F(EffectViewerTest, ShinePagesEditTheSelectedBlockThroughTheirControls)
{
    viewer->ShowKind(2);
    ASSERT_TRUE(viewer->IsTemporarySelected());
    HWND page = viewer->GetPage();
    HWND common = viewer->GetCommonPage();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(common, nullptr);
    // Stays valid for the whole test because the kind is not changed again.
    _EPRGSHINEPARAM_T* shine = static_cast<_EPRGSHINEPARAM_T*>(viewer->GetSelected()->param.Get());
    EXPECT_EQ(Text(page, 1012), "255");  // the template's inner colour
    EXPECT_EQ(Text(common, IDC_COMMON_LIFE), "20");

    // 300 is clamped to 255, which the byte already held, so the colour stays the same while the
    // edit's text is rewritten to "255".
    EXPECT_TRUE(Win_DlgType(page, 1013, "300"));
    EXPECT_EQ(shine->innerColour, 0xFFFFFFFFu);
    EXPECT_EQ(Text(page, 1013), "255");
    EXPECT_TRUE(Win_DlgType(page, 1014, "16"));
    // 1014 is the blue edit, the lowest byte of the colour: 16 is 0x10.
    EXPECT_EQ(shine->innerColour, 0xFFFFFF10u);
    EXPECT_TRUE(Win_DlgType(page, 1004, "2.5"));
    EXPECT_FLOAT_EQ(shine->radiusStart, 2.5f);
    Win_DlgClick(page, 1218);
    EXPECT_EQ(shine->flags & 1u, 1u);
    Win_DlgChoose(page, 1217, 3);
    EXPECT_EQ(shine->mode, 3);

    // Delay 0, fades 20 and 20: "Life" 100 gives 140 frames and ease sliders -6..70.
    EXPECT_FALSE(Win_DlgType(common, IDC_COMMON_DELAY, "-1"));
    EXPECT_TRUE(Win_DlgType(common, IDC_COMMON_LIFE, "100"));
    EXPECT_EQ(shine->head.life, 100);
    // The total is delay + fade in + life + fade out: 0 + 20 + 100 + 20 = 140. Both scale
    // animations take it.
    EXPECT_FLOAT_EQ(shine->scaleH.duration, 140.0f);
    EXPECT_FLOAT_EQ(shine->scaleV.duration, 140.0f);
    // The upper end is half of the total, 140 / 2 = 70; the lower end stays at -6.
    for (int slider : {1011, 1023}) {
        int lo = 0, hi = 0;
        Win_DlgSliderPos(GetDlgItem(page, slider), &lo, &hi);
        EXPECT_EQ(lo, -6);
        EXPECT_EQ(hi, 70);
    }
    Win_DlgSlide(page, 1011, 5);
    EXPECT_EQ(shine->scaleH.ease, 5);
    EXPECT_EQ(Text(page, 1007), "5");
    // Endless with no fades: no positive time, the ease range is -6..10.
    Win_DlgType(common, IDC_COMMON_FADEIN, "0");
    // Both fades must be zero before life becomes -1, or they would still add positive time and
    // widen the range.
    Win_DlgType(common, IDC_COMMON_FADEOUT, "0");
    EXPECT_TRUE(Win_DlgType(common, IDC_COMMON_LIFE, "-1"));
    // 40 lies past the upper end, so the slider stops at 10 and that is what gets stored.
    Win_DlgSlide(page, 1011, 40);
    EXPECT_EQ(shine->scaleH.ease, 10);

    // The tool's own writes (busy) reach no handler.
    viewer->SetBusy(true);
    // The result of the typing is not looked at; what counts is that the block still holds 2.5
    // afterwards.
    Win_DlgType(page, 1004, "9");
    viewer->SetBusy(false);
    EXPECT_FLOAT_EQ(shine->radiusStart, 2.5f);
}

// Every kind page stores its colour groups clamped, whichever edit of the group changes.
TEST_F(EffectViewerTest, KindPagesStoreTheirColourGroupsByBlockOffset)
{
    struct Case {
        int kind;
        int red;     // the group's R edit
        int offset;  // the colour's block offset
        uint32_t defaults;
    };
    // The defaults differ in alpha on purpose of the check: 255, 0, 224 and 240 show that the
    // right byte is read for the alpha edit.
    const Case cases[] = {
        {2, 1012, 172, 0xFFFFFFFFu}, {5, 1235, 180, 0x00FFFFFFu}, {6, 1265, 116, 0xFFFFFFFFu},
        {7, 1125, 48, 0xE0FFFFFFu},  {8, 1230, 96, 0xF0FFF6ECu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        viewer->ShowKind(c.kind);
        // Read again in each round, since showing another kind replaces the page.
        HWND page = viewer->GetPage();
        ASSERT_NE(page, nullptr);
        EXPECT_NE(viewer->GetCommonPage(), nullptr);
        uint8_t* block = static_cast<uint8_t*>(viewer->GetSelected()->param.Get());
        uint32_t colour;
        // Copied out by offset because the block's type differs from kind to kind.
        memcpy(&colour, block + c.offset, 4);
        EXPECT_EQ(colour, c.defaults);
        // The group's edits have consecutive ids in the order R, G, B, A, so alpha is red + 3.
        // Kind 7 with 0xE0FFFFFF shows "224".
        EXPECT_EQ(Text(page, c.red + 3), std::to_string(c.defaults >> 24));
        EXPECT_TRUE(Win_DlgType(page, c.red, "300"));
        EXPECT_TRUE(Win_DlgType(page, c.red + 1, "7"));
        // For kind 8 the default 0xF0FFF6EC should now be 0xF0FF07EC: red clamped from 300, green
        // 7, alpha untouched.
        memcpy(&colour, block + c.offset, 4);
        EXPECT_EQ((colour >> 16) & 0xFF, 255u);
        EXPECT_EQ((colour >> 8) & 0xFF, 7u);
        EXPECT_EQ(colour >> 24, c.defaults >> 24);
        EXPECT_EQ(Text(page, c.red), "255");
    }
    // Kind 0 has neither page, so leaving a kind must drop both handles.
    viewer->ShowKind(0);
    EXPECT_EQ(viewer->GetPage(), nullptr);
    EXPECT_EQ(viewer->GetCommonPage(), nullptr);
}

// Two tabs edit one block, and some control ids occur on both. An edit therefore has to be looked
// up in the table of the page it came from, not by its id alone.
TEST_F(EffectViewerTest, TabbedPagesShowTheChosenTabAndEditByTheirOwnTables)
{
    viewer->ShowKind(3);  // CIRCLE
    HWND page = viewer->GetPage();
    HWND first = viewer->GetTabPage(0);
    HWND second = viewer->GetTabPage(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Tests the window's own style bit. IsWindowVisible would also depend on the parents, which
    // says nothing about the tab chosen.
    auto visible = [](HWND w) { return (GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE) != 0; };
    EXPECT_TRUE(visible(first));
    EXPECT_FALSE(visible(second));
    EXPECT_TRUE(Win_DlgChoose(page, 1225, 1));
    EXPECT_FALSE(visible(first));
    EXPECT_TRUE(visible(second));

    uint8_t* block = static_cast<uint8_t*>(viewer->GetSelected()->param.Get());
    // Reads a float of the CIRCLE block. It holds the block's address, so it is used only before
    // ShowKind(4) changes the selection.
    auto f = [block](int offset) {
        float v;
        memcpy(&v, block + offset, 4);
        return v;
    };
    EXPECT_EQ(Text(first, 1070), "0.50");
    EXPECT_EQ(Text(first, 1067), "16");
    Win_DlgType(first, 1070, "3");  // the centre stays inside 0..1
    EXPECT_FLOAT_EQ(f(316), 1.0f);
    // The slider counts tenths: 1.0 puts it at 10, and position 4 below writes 0.4 back.
    EXPECT_EQ(SendDlgItemMessageA(first, 1015, TBM_GETPOS, 0, 0), 10);
    Win_DlgSlide(first, 1015, 4);
    EXPECT_FLOAT_EQ(f(316), 0.4f);
    EXPECT_EQ(Text(first, 1070), "0.40");
    // 1043 is a check box on Page1 and the UV speed on Page2.
    Win_DlgType(second, 1043, "2.5");
    EXPECT_FLOAT_EQ(f(320), 2.5f);
    uint32_t flags;
    memcpy(&flags, block + 44, 4);
    // Still zero: typing into the second tab's 1043 did not toggle the flag that the first tab's
    // 1043 stands for.
    EXPECT_EQ(flags, 0u);
    Win_DlgClick(first, 1043);
    memcpy(&flags, block + 44, 4);
    EXPECT_EQ(flags, 1u << 5);
    Win_DlgType(second, 1039, "90");  // typed as an integer, stored as a float
    EXPECT_FLOAT_EQ(f(296), 90.0f);

    viewer->ShowKind(4);  // SPIRAL: the generator block
    ASSERT_NE(viewer->GetTabPage(0), nullptr);
    // The kind shown as SPIRAL selects the generator's id, which differs from the plain
    // EFT_ID_SPIRAL used in the list test.
    EXPECT_EQ(viewer->GetSelected()->id, EFT_ID_SPIRALG);
    EXPECT_EQ(Text(viewer->GetTabPage(0), 1072), "10");
    EXPECT_EQ(Text(viewer->GetTabPage(1), 1081), "16");
}

// Many particle parameters are stored as a pair of values. While pairing is on, the first edit
// writes both and the second is locked; switching it off lets the two drift apart.
TEST_F(EffectViewerTest, ParticlePagesKeepEveryPairEqualWhileRandomParametersAreOff)
{
    viewer->ShowKind(1);
    EXPECT_EQ(viewer->GetCommonPage(), nullptr);  // the particle block has no common head
    HWND page = viewer->GetPage();
    HWND emitter = viewer->GetTabPage(1);
    HWND particle = viewer->GetTabPage(2);
    ASSERT_NE(emitter, nullptr);
    ASSERT_NE(particle, nullptr);
    uint8_t* block = static_cast<uint8_t*>(viewer->GetSelected()->param.Get());
    auto f = [block](int offset) {
        float v;
        memcpy(&v, block + offset, 4);
        return v;
    };
    // Checked means pairing is on, the state a new page starts in.
    EXPECT_EQ(IsDlgButtonChecked(page, 1215), static_cast<UINT>(BST_CHECKED));
    EXPECT_TRUE(Win_DlgReadOnly(GetDlgItem(emitter, 1155)));
    EXPECT_FALSE(Win_DlgType(emitter, 1155, "9"));
    EXPECT_TRUE(Win_DlgType(emitter, 1154, "3"));
    // The pair sits side by side, 132 for the first value and 136 for the second.
    EXPECT_FLOAT_EQ(f(132), 3.0f);
    EXPECT_FLOAT_EQ(f(136), 3.0f);
    EXPECT_EQ(Text(emitter, 1155), "3");
    EXPECT_TRUE(Win_DlgType(particle, 1184, "9"));  // the first colour row's G
    uint32_t colour;
    // The row's own colour is at 236; 240 is its partner, so this shows that pairing covers
    // colours too.
    memcpy(&colour, block + 240, 4);
    EXPECT_EQ((colour >> 8) & 0xFF, 9u);

    // The particle's eases run over its shortest life: 0 + 30 + 30 frames.
    int lo = 0, hi = 0;
    Win_DlgSliderPos(GetDlgItem(particle, 1208), &lo, &hi);
    // Half of the 60 frames. Typing 70 for one of the 30s gives 0 + 70 + 30 = 100 and so 50.
    EXPECT_EQ(hi, 30);
    Win_DlgType(particle, 1179, "70");
    Win_DlgSliderPos(GetDlgItem(particle, 1208), &lo, &hi);
    EXPECT_EQ(hi, 50);

    // The shape pages sit in the Emitter tab's own tab control.
    HWND circle = viewer->GetTabPage(8);  // dialog 1161
    ASSERT_NE(circle, nullptr);
    auto visible = [](HWND w) { return (GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE) != 0; };
    // Shape pages start at tab page 3, so choice 5 of the shape control brings up page 3 + 5 = 8.
    EXPECT_TRUE(visible(viewer->GetTabPage(3)));
    EXPECT_FALSE(visible(circle));
    EXPECT_TRUE(Win_DlgChoose(emitter, 1153, 5));
    EXPECT_TRUE(visible(circle));
    EXPECT_FALSE(visible(viewer->GetTabPage(3)));
    EXPECT_TRUE(Win_DlgType(circle, 1157, "2"));
    EXPECT_FLOAT_EQ(f(120), 2.0f);
    uint32_t shapeFlags = 0;
    Win_DlgClick(circle, 1164);
    memcpy(&shapeFlags, block + 104, 4);
    // Flag 4 excludes flags 1 and 2, while those two may stand together: after the next two clicks
    // the value is 3 and the box 1164 is cleared as well.
    EXPECT_EQ(shapeFlags, 4u);
    Win_DlgClick(circle, 1159);
    Win_DlgClick(circle, 1163);
    memcpy(&shapeFlags, block + 104, 4);
    EXPECT_EQ(shapeFlags, 3u);
    EXPECT_FALSE(IsDlgButtonChecked(circle, 1164));

    Win_DlgClick(page, 1215);
    EXPECT_FALSE(viewer->GetPairing());
    EXPECT_FALSE(Win_DlgReadOnly(GetDlgItem(circle, 1158)));
    EXPECT_FALSE(Win_DlgReadOnly(GetDlgItem(emitter, 1155)));
    // With pairing off the first value alone changes; the second keeps the 3 it got earlier.
    Win_DlgType(emitter, 1154, "5");
    EXPECT_FLOAT_EQ(f(136), 3.0f);
}

TEST_F(EffectViewerTest, PreviewPlaysTheChainOrTheSelectedEmitterAloneAtTheOrigin)
{
    // Counts are compared with this starting value, so tasks that already exist do not matter.
    const int before = TSK_Count();
    viewer->Emit();  // nothing selected
    EXPECT_EQ(TSK_Count(), before);
    AddShine(1.0f);
    AddShine(2.0f);
    viewer->SelectEmitter(0);
    viewer->Emit();
    // Without "solo" the whole chain plays, one task for each of the two emitters, although entry
    // 0 is the selected one.
    EXPECT_EQ(TSK_Count(), before + 2);
    Win_DlgClick(viewer->GetEmitterDialog(), IDC_EMIT_SOLO);
    viewer->Emit();
    // The two earlier tasks are still alive, so playing one emitter alone makes three.
    EXPECT_EQ(TSK_Count(), before + 3);
    TSK_Broadcast(0x100, 0, nullptr);  // what Delete sends
    // The broadcast and one pass over the tasks together bring the count back to where it began.
    TSK_ExecAll(true);
    EXPECT_EQ(TSK_Count(), before);

    viewer->OnUpdate(1.0f / 60.0f);  // the overlays and the menu run with whatever pad there is

    // The second argument chooses between moving (true) and turning (false); the first is a pad
    // word.
    viewer->MoveOrigin(0x8000, true);  // right, with no camera: along world x
    EXPECT_GT(viewer->GetOrigin()._41, 0.0f);
    viewer->MoveOrigin(0x4000, false);  // a turn keeps the position
    EXPECT_GT(viewer->GetOrigin()._41, 0.0f);
    // The first matrix element leaves 1 once the origin is rotated.
    EXPECT_NE(viewer->GetOrigin()._11, 1.0f);
}

// Covers switches that belong to the tool and placement fields that belong to the selected
// emitter. Both sit in one dialog, but only the latter are refilled when the selection changes.
TEST_F(EffectViewerTest, EmitterDialogEditsThePlacementAndTheToolSwitches)
{
    HWND dialog = viewer->GetEmitterDialog();
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_EMIT_GRID), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_EMIT_BACKGROUND), static_cast<UINT>(BST_UNCHECKED));
    Win_DlgClick(dialog, IDC_EMIT_GRID);
    Win_DlgClick(dialog, IDC_EMIT_BACKGROUND);
    Win_DlgClick(dialog, IDC_EMIT_INFO);
    EXPECT_EQ(viewer->GetGrid(), 0);
    EXPECT_EQ(viewer->GetBackground(), 1);
    EXPECT_EQ(viewer->GetInfo(), 0);
    EXPECT_TRUE(Win_DlgType(dialog, IDC_EMIT_AUTO, "12"));
    EXPECT_EQ(viewer->GetAutoInterval(), 12);
    Win_DlgSlide(dialog, IDC_EMIT_GREY, 128);
    // The grey slider drives all three background channels at once.
    for (int id : {IDC_EMIT_BG_R, IDC_EMIT_BG_G, IDC_EMIT_BG_B}) {
        EXPECT_EQ(Text(dialog, id), "128");
    }

    AddShine(1.0f);
    // Adding an emitter also selects it, so the edits below land in this record without a
    // SelectEmitter call.
    _EFTEMIT_T& rec = viewer->GetEntry(0)->rec;
    Win_DlgType(dialog, IDC_EMIT_POS_Y, "1.5");
    Win_DlgType(dialog, IDC_EMIT_ROT_Z, "-30");
    Win_DlgClick(dialog, IDC_EMIT_RANDROT);
    EXPECT_FLOAT_EQ(rec.pos.y, 1.5f);
    EXPECT_FLOAT_EQ(rec.rot.z, -30.0f);
    EXPECT_EQ(rec.flags, static_cast<uint32_t>(EEMIT_FLAG_RANDROT));
    // Selecting "Root" changes nothing; selecting the entry again fills the controls from it.
    Win_DlgChoose(dialog, IDC_EMIT_TREE, 1);
    // Row 1 is "Root", which is no record, so the previous selection has to survive.
    EXPECT_EQ(viewer->GetSelected(), &rec);
    Win_DlgChoose(dialog, IDC_EMIT_TREE, 0);
    EXPECT_TRUE(viewer->IsTemporarySelected());
    Win_DlgChoose(dialog, IDC_EMIT_TREE, 2);
    // "1.5" was typed, but the text is now "1.50": the control was refilled from the record, not
    // left as typed.
    EXPECT_EQ(Text(dialog, IDC_EMIT_POS_Y), "1.50");
    EXPECT_EQ(Text(dialog, IDC_EMIT_ROT_Z), "-30");
}

// Follows the table of 32 entries through adding, swapping, deleting and copying. Radii identify
// the emitters, and the selection is checked after the moves because it must follow the emitter,
// not the slot.
TEST_F(EffectViewerTest, EmitterListMovesDeletesAndKeepsTheScratchRecordOutOfTheTable)
{
    // AddEmitter gets a pointer without a size, so the source must hold at least as many bytes as
    // the kind's block.
    _EPRGSHINEPARAM_T spiral[2] = {};  // larger than a SPIRAL block
    viewer->AddEmitter(spiral, EFT_ID_SPIRAL);
    viewer->ShowPage();
    EXPECT_EQ(viewer->GetPage(), nullptr);  // no kind edits SPIRAL without its generator
    // The entry is dropped again so that the fill below starts at entry 0.
    viewer->ClearEmitters();

    for (int i = 0; i < 33; ++i) {
        AddShine(static_cast<float>(i));
    }
    HWND tree = GetDlgItem(viewer->GetEmitterDialog(), IDC_EMIT_TREE);
    EXPECT_EQ(Win_DlgItemCount(tree), 2 + 32);  // "Temporary", "Root" and 32 entries: the 33rd is not added
    EXPECT_STREQ(Win_DlgItemText(tree, 2), "00_SHINE");
    auto radius = [&](int i) {
        return static_cast<_EPRGSHINEPARAM_T*>(viewer->GetEntry(i)->rec.param.Get())->radiusStart;
    };
    // The first entry cannot go up and the last of a full table cannot go down; both calls leave
    // the order alone.
    viewer->ReorderEmitter(&viewer->GetEntry(0)->rec, EffectViewer::REORDER_UP);
    viewer->ReorderEmitter(&viewer->GetEntry(31)->rec, EffectViewer::REORDER_DOWN);
    EXPECT_FLOAT_EQ(radius(0), 0.0f);
    EXPECT_FLOAT_EQ(radius(31), 31.0f);

    // A mark outside the parameter block: the move has to carry the placement along with the
    // block.
    viewer->GetEntry(1)->rec.pos.y = 7.0f;
    viewer->ReorderEmitter(&viewer->GetEntry(1)->rec, EffectViewer::REORDER_UP);
    EXPECT_FLOAT_EQ(radius(0), 1.0f);
    EXPECT_FLOAT_EQ(viewer->GetEntry(0)->rec.pos.y, 7.0f);
    EXPECT_EQ(viewer->GetSelected(), &viewer->GetEntry(0)->rec);
    // The links are set anew after the swap, so entry 1 points back to the emitter now in entry 0.
    EXPECT_EQ(viewer->GetEntry(1)->rec.prev.Get(), &viewer->GetEntry(0)->rec);

    viewer->ReorderEmitter(&viewer->GetEntry(31)->rec, EffectViewer::REORDER_DELETE);
    EXPECT_FALSE(viewer->GetEntry(31)->used);
    // Deleting an entry that is not selected leaves the selection where it was.
    EXPECT_EQ(viewer->GetSelected(), &viewer->GetEntry(0)->rec);
    // Down into the free entry after the last: the chain closes up and the entry stays selected.
    viewer->ReorderEmitter(&viewer->GetEntry(30)->rec, EffectViewer::REORDER_DOWN);
    EXPECT_TRUE(viewer->GetEntry(30)->used);
    EXPECT_EQ(viewer->GetSelected(), &viewer->GetEntry(30)->rec);

    // Move and delete do nothing while "Temporary" is selected.
    viewer->SelectEmitter(-1);
    Win_DlgClick(viewer->GetEmitterDialog(), IDC_EMIT_DELETE);
    Win_DlgStep(viewer->GetEmitterDialog(), IDC_EMIT_MOVE, 1);
    // Neither the delete button nor the move control touched the table.
    EXPECT_TRUE(viewer->GetEntry(30)->used);
    EXPECT_FLOAT_EQ(radius(0), 1.0f);

    // The tree selects entries; "+" copies the selection.
    Win_DlgChoose(viewer->GetEmitterDialog(), IDC_EMIT_TREE, 3);
    // Entries begin at row 2, so row 3 is entry 1.
    EXPECT_EQ(viewer->GetSelected(), &viewer->GetEntry(1)->rec);
    Win_DlgClick(viewer->GetEmitterDialog(), IDC_EMIT_ADD);
    // Entry 1 has held radius 0 since the swap. Its copy lands in the free entry 31, whose earlier
    // emitter had radius 31.
    EXPECT_FLOAT_EQ(radius(31), 0.0f);
}

// Checks the file layout byte by byte and then lets a drop replace the chain with it. The third
// emitter is the witness: it is absent from the file, so it must disappear when the file is read
// and stay when the drop is ignored.
TEST_F(EffectViewerTest, SaveWritesTheChainUpToTheFirstFreeEntryAndADropReadsItBack)
{
    const std::string path = dir + "editor_save.eft";
    EXPECT_FALSE(viewer->Save(path.c_str()));  // entry 0 free: nothing
    AddShine(1.0f);
    AddShine(2.0f);
    AddShine(3.0f);
    viewer->GetEntry(1)->rec.pos.x = 4.0f;
    viewer->GetEntry(1)->rec.flags = EEMIT_FLAG_RANDROT;
    // Only the used mark is cleared; the record stays intact, so setting the mark again further
    // down restores the entry.
    viewer->GetEntry(2)->used = 0;  // a gap: the file stops before it
    ASSERT_TRUE(viewer->Save(path.c_str()));
    std::vector<uint8_t> file = ReadFile(path);
    // An 8-byte head, then per emitter a 44-byte record and its 188-byte SHINE block: 8 + 2 * 232
    // = 472.
    ASSERT_EQ(file.size(), 8u + 2u * (44u + 188u));
    uint32_t head[2];
    memcpy(head, file.data(), sizeof(head));
    EXPECT_EQ(head[0], 0u);
    EXPECT_EQ(head[1], 2u);
    for (int i = 0; i < 2; ++i) {
        // The second record starts at 8 + 232 = 240.
        const uint8_t* at = file.data() + 8 + i * (44 + 188);
        EXPECT_EQ(memcmp(at, &viewer->GetEntry(i)->rec, 44), 0);
        EXPECT_EQ(memcmp(at + 44, viewer->GetEntry(i)->rec.param.Get(), 188), 0);
    }
    // The list check returns the number of records it accepts.
    EXPECT_EQ(EEMIT_CheckList(file.data(), static_cast<uint32_t>(file.size())), 2);
    viewer->GetEntry(2)->used = 1;

    // Marked before the failing save, so the warning found is from this call.
    size_t mark = TestLog::Mark();
    EXPECT_FALSE(viewer->Save((dir + "no/such/folder/x.eft").c_str()));
    EXPECT_NE(TestLog::Since(mark).find("WARNING"), std::string::npos);

    const char* notEffect[] = {"notes.txt"};
    // The name is turned down by its ending; the third entry still being used shows that the chain
    // was not cleared.
    Win_DropFiles(viewer->GetEmitterDialog(), notEffect, 1);
    EXPECT_TRUE(viewer->GetEntry(2)->used);
    // The extension is in capitals, so it has to be matched without regard to case.
    std::string upper = dir + "EDITOR_SAVE_COPY.EFT";
    WriteFile(upper, file);
    const char* drop[] = {upper.c_str()};
    Win_DropFiles(viewer->GetEmitterDialog(), drop, 1);
    // Reading replaces the chain instead of adding to it.
    EXPECT_FALSE(viewer->GetEntry(2)->used);
    ASSERT_TRUE(viewer->GetEntry(1)->used);
    EXPECT_FLOAT_EQ(viewer->GetEntry(1)->rec.pos.x, 4.0f);
    EXPECT_EQ(viewer->GetEntry(1)->rec.flags, static_cast<uint32_t>(EEMIT_FLAG_RANDROT));
    EXPECT_FLOAT_EQ(static_cast<_EPRGSHINEPARAM_T*>(viewer->GetEntry(1)->rec.param.Get())->radiusStart, 2.0f);
    EXPECT_EQ(viewer->GetSelected(), &viewer->GetEntry(0)->rec);
    EXPECT_STREQ(viewer->GetDropPath(), upper.c_str());
    EXPECT_NE(viewer->GetPage(), nullptr);  // the SHINE page of the first entry
    std::remove(path.c_str());
    std::remove(upper.c_str());
}

// Damages one good two-emitter file in five ways. The loader has to check the count, the id and
// the bytes left as it goes, keeping the entries that were complete before the damage.
TEST_F(EffectViewerTest, CorruptFilesStopAtTheFirstBadEntryWithAWarningKeepingWhatWasRead)
{
    AddShine(1.0f);
    AddShine(2.0f);
    const std::string good = dir + "editor_good.eft";
    ASSERT_TRUE(viewer->Save(good.c_str()));
    const std::vector<uint8_t> file = ReadFile(good);
    const size_t entry = 44 + 188;

    struct Case {
        const char* name;
        int count;
        int secondId;
        size_t cut;  // bytes removed from the end
        int kept;
    };
    // A count of 40 still keeps both entries, since the data ends after the second. Cutting 10
    // bytes leaves 178 of the second block's 188; cutting 208 leaves 24 of its record's 44.
    const Case cases[] = {
        {"count 40", 40, EFT_ID_SHINE, 0, 2},
        {"id 12", 2, 12, 0, 1},
        {"short block", 2, EFT_ID_SHINE, 10, 1},
        {"short record", 2, EFT_ID_SHINE, 188 + 20, 1},
        {"negative count", -1, EFT_ID_SHINE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the undamaged bytes, so the changes do not pile up.
        std::vector<uint8_t> bytes = file;
        memcpy(bytes.data() + 4, &c.count, 4);
        // The id is 12 bytes into a record: 8 + 232 + 12 = 252 for the second one.
        memcpy(bytes.data() + 8 + entry + 12, &c.secondId, 4);
        bytes.resize(bytes.size() - c.cut);
        const std::string path = dir + "editor_bad.eft";
        WriteFile(path, bytes);
        size_t mark = TestLog::Mark();
        viewer->Load(path.c_str());
        EXPECT_NE(TestLog::Since(mark).find("WARNING"), std::string::npos);
        // Looks at one entry more than the file holds. Cases run on the same viewer, so entries
        // left from the case before would show here too.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(viewer->GetEntry(i)->used != 0, i < c.kept) << i;
        }
        std::remove(path.c_str());
    }
    std::remove(good.c_str());
}

}  // namespace

namespace {

// The particle page's label "開始   R G B A" hands the first colour row to the colour picker
// (the test fixture answers (10, 20, 30)); the R, G and B come back into the edits, whose
// notifications store them, and the alpha stays.
TEST_F(EffectViewerTest, TheColourLabelTakesThePickersColourIntoTheFirstRow)
{
    viewer->ShowKind(1);
    HWND particle = viewer->GetTabPage(2);
    ASSERT_NE(particle, nullptr);
    // An alpha set by hand can be told from the default and from anything the picker returns.
    ASSERT_TRUE(Win_DlgType(particle, 1186, "77"));
    uint8_t* block = static_cast<uint8_t*>(viewer->GetSelected()->param.Get());
    ASSERT_TRUE(Win_DlgClick(particle, 1257));
    EXPECT_EQ(Text(particle, 1183), "10");
    EXPECT_EQ(Text(particle, 1184), "20");
    EXPECT_EQ(Text(particle, 1185), "30");
    uint32_t colour;
    // 236 is the first row's own colour, the first of the pair.
    memcpy(&colour, block + 236, 4);
    EXPECT_EQ(colour, 0x4D0A141Eu);  // alpha 77, then 10, 20, 30
}

}  // namespace
