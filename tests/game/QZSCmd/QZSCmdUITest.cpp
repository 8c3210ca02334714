// Interface command groups 33-35 run by assembled scripts on a fresh task ring: cells created,
// moved, coloured, textured, waited on and deleted, with the run records the commands build.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Core/QZLSystem.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/QZLTexture.h"
#include "IO/QZLPad.h"
#include "QZSCmd/QZSCmd_UI.h"
#include "TestLog.h"
#include "common/QZS/QZSScriptFixture.h"

namespace {

using QzsTest::AsFloat;

// The sizes show up in the expected values: a cell showing all of a 64 x 16 panel has a U window
// of 64 and a V window of 16.
_GL2DOBJ_T s_panelJp = {64.0f, 16.0f, D3DFMT_A8R8G8B8, nullptr, 1};
_GL2DOBJ_T s_panelEn = {64.0f, 16.0f, D3DFMT_A8R8G8B8, nullptr, 2};
_GL2DOBJ_T s_sign = {32.0f, 32.0f, D3DFMT_A8R8G8B8, nullptr, 3};
// Every name asked for, in order, hits and misses alike. SetUp empties it, so a test can compare
// the whole list with the lookups it expects.
std::vector<std::string> s_looked;

// The game's texture lookup, as the tests see it: three names.
_GL2DOBJ_T* FindTexture(const char* name)
{
    s_looked.push_back(name);
    const std::string n = name;
    if (n == "PANEL_JP") return &s_panelJp;
    if (n == "PANEL_EN") return &s_panelEn;
    // Any name of 64 characters or more counts as found, so the long-name test can tell a
    // successful lookup from the separate search for a counterpart.
    if (n == "SIGN_JP" || n.size() >= 64) return &s_sign;
    return nullptr;
}

std::vector<std::string> s_asserts;
// Keeps only the text of the failed expression, which the last test counts and compares.
bool KeepAssert(const char* expression, const char*, unsigned)
{
    s_asserts.push_back(expression);
    return true;
}

// Gives each test its own initialised cell pool on top of the script fixture, so the first cell a
// test creates is slot 0 of the pool. The texture finder and the assert hook outlive a test
// object, so TearDown takes both off again.
class QZSCmdUITest : public QzsTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // The system object is created once and left in place by TearDown, so later tests find it
        // and skip this step.
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
        }
        QZLIF_Init();
        QZSCmd_SetTextureFinder(FindTexture);
        s_looked.clear();
    }
    void TearDown() override
    {
        QZLIF_Finalize();
        QZSCmd_SetTextureFinder(nullptr);
        // Cleared for every test, though only the last one sets it: a failed ASSERT there returns
        // early and would otherwise leave the hook on for the tests that follow.
        QZL::SetAssertHook(nullptr);
        ScriptFixture::TearDown();
    }
    static _QZLIF_CELL_T* CellAt(uint32_t word) { return QZL::PtrOf<_QZLIF_CELL_T>(word); }
};

TEST_F(QZSCmdUITest, AScriptBuildsMovesColoursWaitsOnAndDeletesACell)
{
    // The script reports through its work area: the byte offset in [work+n] is four times the
    // index given to Work, WorkI and WorkF, so [work+8] is read back as index 2. The new cell's
    // handle is in r3 and r6 alike.
    QZSTSK_T* task = Start(R"(
        .header 1, 32, 32
            ui.cell #3
            mov [work], r6
            mov r7, r3
            ui.setpos r7, 100.0, 50.0, 0.0
            ui.movepos1 r7, 0, 10.0, 20, 0, 3       ; X to its value + 10 over 20 frames
            ui.movecolor r7, 0, 0x80FF0000, 10, 0   ; whole cell to half-transparent red
            ui.texall r7, "PANEL_JP"
            ui.slide r7, 0, 32, 10, 0, 0            ; the U window slides to start 32
            ui.text r7, 0.5, "ABCDEFGHIJKLMNOPQRST" ; 20 characters
            ui.waittext r7, 30, 0                   ; until 20 + 30 x 0.5 = 35 are shown
            i.mov [work+4], #1
            ui.getpos r7, 0
            mov [work+8], r6
            ui.getuw r7
            mov [work+12], r6
            ui.flagtest r7, #0xFFFFFFFF
            mov [work+16], cc
            ui.del r7
            end
    )");
    ASSERT_NE(task, nullptr);
    Frame();
    _QZLIF_CELL_T* cell = CellAt(Work(task, 0));
    ASSERT_EQ(cell, &QZLIF_GetPool()[0]);
    EXPECT_EQ(cell->tsk.group, 3);
    EXPECT_EQ(cell->texture, &s_panelJp);
    // The script names only PANEL_JP; the second texture comes from a lookup with the ending _JP
    // changed to _EN.
    EXPECT_EQ(cell->altTexture, &s_panelEn);
    EXPECT_EQ(cell->textLength, 20);
    EXPECT_TRUE(NUM_InterpIsActiveF(&cell->pos[0]));
    // The run stores an absolute target: the last argument 3 means X relative to its value, so 100
    // + 10 gives 110. Y keeps the 50 from ui.setpos.
    EXPECT_EQ(cell->pos[0].to, 110.0f);
    EXPECT_EQ(cell->pos[1].current, 50.0f);

    // The cell steps after the script in each frame: the reveal reaches 35 after 70 steps,
    // which the script sees at its 71st frame.
    Frame(69);
    // In the 70th frame the script still sees 34.5 characters, as the cell's step to 35 follows
    // it. The marker word is therefore still 0 although the reveal already stands at 35.
    EXPECT_EQ(WorkI(task, 1), 0);
    EXPECT_FLOAT_EQ(cell->reveal, 35.0f);
    Frame();
    EXPECT_EQ(WorkI(task, 1), 1);
    EXPECT_EQ(WorkF(task, 2), 110.0f);
    // The slide moves both ends of the U window, from 0 and 64 to 32 and 96, so the width read
    // back is unchanged.
    EXPECT_EQ(WorkF(task, 3), 64.0f);
    EXPECT_EQ(cell->u.current[0], 32.0f);
    EXPECT_EQ(cell->u.current[2], 96.0f);
    // The mask lets every bit through, so this also shows that no flag other than USE was set. The
    // script took it before ui.del.
    EXPECT_EQ(Work(task, 4), QZLIF_FLAG_USE);
    // Colours are packed as alpha, red, green, blue: 0x80FF0000 ends at alpha 128, red 255 and
    // green 0.
    EXPECT_EQ(cell->colour[QZLIF_R][0].current, 255.0f);
    EXPECT_EQ(cell->colour[QZLIF_G][0].current, 0.0f);
    EXPECT_EQ(cell->colour[QZLIF_A][0].current, 128.0f);
    // Deleting lowers the count but leaves the slot's values in place, which is why the checks
    // above can still read the cell after the script deleted it.
    EXPECT_EQ(QZLIF_GetCount(), 0);
}

TEST_F(QZSCmdUITest, RunRecordsStartFromTheCurrentValues)
{
    QZSTSK_T* task = Start(R"(
        .header 1, 32, 32
            ui.cell #0
            mov r7, r3
            mov [work], r3
            ui.cell #0
            mov r8, r3
            mov [work+4], r3
            ui.movepos1 r7, 0, 50.0, 30, 40, 0      ; ease 40 over 30 frames: 15
            ui.movepos1 r7, 0, 0.0, 20, 0, 4        ; Y to its value + 0: idle
            ui.setu r7, 64.0, 32.0
            mov cc, #77
            ui.getuw r7                             ; register 6 only
            mov [work+8], r6
            mov [work+12], cc
            ui.cell #0
            mov [work+20], r3
            mov r9, r3
            ui.movepos r9, 2, 1.0, 2.0, 3.0, 8, 2, 1 ; relative, looping
            ui.setposr r8, #1.0, #2.0, #3.0
            ui.moverot r8, 0, 0.0, 0.0, 90.0, 10, -6
            ui.movesize r8, 0, 64.0, 32.0, 10, 0
            ui.movescl1 r8, 0, 3.0, 10, 0, 1
            ui.setsize1 r8, #7.0, 1
            ui.setsize1 r8, #9.0, 2                 ; no such axis: nothing
            ui.setofs r8, 4.0, 5.0
            ui.flagon r8, #0x80
            ui.uflagon r8, #0x11
            ui.uflagoff r8, #0x01
            ui.uflagtest r8, #0xFF
            mov [work+16], r3
            ui.blend r8, #1
            ui.pri r8, #5
            end
    )");
    // One frame only: cells made with ui.cell #0 sit before the script in the ring, so none has
    // stepped yet and the records are still as the commands left them.
    Frame();
    _QZLIF_CELL_T* a = CellAt(Work(task, 0));
    _QZLIF_CELL_T* b = CellAt(Work(task, 1));
    ASSERT_TRUE(a && b);
    // The ease of 40 is longer than the run itself and comes out as 15, half of the 30 frames.
    EXPECT_EQ(a->pos[0].ease, 15);
    EXPECT_EQ(a->pos[0].duration, 30.0f);
    // A new cell stands at 480, 360, 0. The same start explains the relative targets of the third
    // cell below: 480 + 1, 360 + 2 and 0 + 3.
    EXPECT_EQ(a->pos[0].from, 480.0f);
    // A relative move by 0 ends where it starts, so no run is begun and the flags stay clear.
    EXPECT_EQ(a->pos[1].flags, 0u);
    EXPECT_EQ(WorkF(task, 2), 32.0f);
    // ui.getuw must leave cc alone: the 77 put there just before it has to survive.
    EXPECT_EQ(WorkI(task, 3), 77);
    _QZLIF_CELL_T* c = CellAt(Work(task, 5));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pos[0].to, 481.0f);
    EXPECT_EQ(c->pos[1].to, 362.0f);
    EXPECT_EQ(c->pos[2].to, 3.0f);
    EXPECT_EQ(c->pos[2].flags, static_cast<uint32_t>(NUM_INTERP_ACTIVE | NUM_INTERP_LOOP));
    EXPECT_EQ(c->pos[2].ease, 2);

    EXPECT_EQ(b->pos[0].current, 1.0f);
    EXPECT_EQ(b->pos[2].current, 3.0f);
    EXPECT_EQ(b->rot[2].to, 90.0f);
    // A negative ease reaches the record unchanged.
    EXPECT_EQ(b->rot[2].ease, -6);
    // Only the Z angle differs from its target, so X gets no run.
    EXPECT_EQ(b->rot[0].flags, 0u);
    EXPECT_EQ(b->size[0].to, 64.0f);
    EXPECT_EQ(b->size[1].to, 32.0f);
    EXPECT_EQ(b->scale[1].to, 3.0f);
    // ui.setsize1 came after ui.movesize and changed the current height only; the run's target of
    // 32 still stands. The later call with axis 2 left the 7 alone.
    EXPECT_EQ(b->size[1].current, 7.0f);
    EXPECT_EQ(b->offsetX, 4.0f);
    EXPECT_EQ(b->offsetY, 5.0f);
    EXPECT_EQ(b->flags, QZLIF_FLAG_USE | QZLIF_FLAG_LEFT);
    // The user flags are kept apart from the cell's own: 0x11 switched on and 0x01 switched off
    // leave 0x10, which ui.uflagtest also returns in r3.
    EXPECT_EQ(b->userFlags, 0x10u);
    EXPECT_EQ(Work(task, 4), 0x10u);
    EXPECT_EQ(b->blend, 1);
    EXPECT_EQ(b->priority, 5);
}

TEST_F(QZSCmdUITest, ColourCommandsWorkPerCornerOrOnTheWholeCell)
{
    QZSTSK_T* task = Start(R"(
        .header 1, 32, 32
            ui.cell #0
            mov [work], r3
            mov r7, r3
            ui.cell #0
            mov [work+4], r3
            mov r8, r3
            ui.movecolor1 r7, 0, 200, 10, 0, 0      ; whole cell: corner 0's red only
            ui.vcolor r8, 4, 2, 0xFF102030          ; corner 2, packed: per-corner mode
            ui.movecolor1 r8, 0, 200, 10, 0, 0      ; every corner from its own red
            ui.vgrad r7, 4, 0xFFFF0000, 0xFF0000FF
            ui.movehgrad1 r7, 0, 10.0, 20.0, 5, 0, 3
            end
    )");
    Frame();
    _QZLIF_CELL_T* a = CellAt(Work(task, 0));
    _QZLIF_CELL_T* b = CellAt(Work(task, 1));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(b->flags & QZLIF_FLAG_VERTEX_COLOR);
    // Red before the run: a new cell has 255 on corner 0 and 0 on the others, and ui.vcolor then
    // gave corner 2 the 0x10 of 0xFF102030. Per-corner mode makes the single ui.movecolor1 start
    // four runs, one from each of these values.
    const float fromRed[4] = {255, 0, 0x10, 0};
    for (int corner = 0; corner < 4; ++corner) {
        EXPECT_TRUE(NUM_InterpIsActiveF(&b->colour[QZLIF_R][corner])) << corner;
        EXPECT_EQ(b->colour[QZLIF_R][corner].from, fromRed[corner]) << corner;
        EXPECT_EQ(b->colour[QZLIF_R][corner].to, 200.0f);
    }
    // The gradient made the first cell per-corner: top corners red, bottom blue, and the
    // horizontal alpha runs start from each corner's own alpha.
    EXPECT_TRUE(a->flags & QZLIF_FLAG_VERTEX_COLOR);
    EXPECT_EQ(a->colour[QZLIF_R][0].current, 255.0f);
    EXPECT_EQ(a->colour[QZLIF_B][1].current, 255.0f);
    EXPECT_EQ(a->colour[QZLIF_R][1].current, 0.0f);
    EXPECT_EQ(a->colour[QZLIF_R][2].current, 255.0f);
    // Corners 0 and 1 are the left side and 2 and 3 the right, while 0 and 2 are the top. A
    // horizontal gradient from 10 to 20 therefore gives the first pair 10 and the second 20.
    const float alphaTo[4] = {10, 10, 20, 20};
    for (int corner = 0; corner < 4; ++corner) {
        EXPECT_EQ(a->colour[QZLIF_A][corner].from, 255.0f) << corner;
        EXPECT_EQ(a->colour[QZLIF_A][corner].to, alphaTo[corner]) << corner;
    }

    // Whole-cell runs on a fresh cell: one run on corner 0; a fade in from 0 to 255.
    task = Start(R"(
        .header 1, 32, 32
            ui.cell #0
            mov [work], r3
            mov r7, r3
            ui.movecolor1 r7, 0, 100, 10, 0, 0
            ui.lerpcolor r7, #0.5, 0xFF000000, 0xFFFFFFFF
            ui.fadein r7, 20, 0
            ui.fadeto r7, 128, 10, 0
            end
    )");
    Frame();
    _QZLIF_CELL_T* c = CellAt(Work(task, 0));
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->flags & QZLIF_FLAG_VERTEX_COLOR);
    // Without per-corner mode the run on corner 0 stands for the whole cell, so corner 1 must stay
    // idle.
    EXPECT_EQ(c->colour[QZLIF_R][1].flags, 0u);
    // The lerp set red right away; the fade in started from 0, the second fade from there.
    EXPECT_NEAR(c->colour[QZLIF_G][0].current, 127.0f, 1.0f);
    // Both fades are issued in the same frame, before the cell steps. The first sets alpha to 0 at
    // once, and the second replaces its run, starting from that 0 towards 128.
    EXPECT_EQ(c->colour[QZLIF_A][0].from, 0.0f);
    EXPECT_EQ(c->colour[QZLIF_A][0].to, 128.0f);
}

TEST_F(QZSCmdUITest, TexturesComeByNameWithTheirEnglishCounterparts)
{
    QZSTSK_T* task = Start(R"(
        .header 1, 64, 32
            ui.cell #0
            mov [work], r3
            mov r7, r3
            ui.tex r7, "SIGN_JP", 4.0, 8.0, 2.0, 6.0
            ui.cell #0
            mov [work+4], r3
            mov r8, r3
            p.lea r9, [work+64]
            str.copy r9, "PANEL_JP"
            ui.texallr r8, r9
            ui.cell #0
            mov [work+8], r3
            mov r10, r3
            ui.texall r10, "MISSING"
            ui.tex r10, "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJX_JP", 0.0, 1.0, 0.0, 1.0
            end
    )");
    Frame();
    _QZLIF_CELL_T* sign = CellAt(Work(task, 0));
    _QZLIF_CELL_T* panel = CellAt(Work(task, 1));
    _QZLIF_CELL_T* other = CellAt(Work(task, 2));
    ASSERT_TRUE(sign && panel && other);
    EXPECT_EQ(sign->texture, &s_sign);
    EXPECT_EQ(sign->altTexture, nullptr);  // "SIGN_EN" is nowhere
    EXPECT_EQ(sign->u.current[0], 4.0f);
    // ui.tex takes a start and a length for each direction: U runs from 4 to 4 + 8 = 12, and V
    // from 2 to 2 + 6 = 8.
    EXPECT_EQ(sign->u.current[2], 12.0f);
    EXPECT_EQ(sign->v.current[1], 8.0f);
    // ui.texallr reads the name from memory through a register, here a string the script copied
    // into its work area, and finds the counterpart just as the literal form does.
    EXPECT_EQ(panel->texture, &s_panelJp);
    EXPECT_EQ(panel->altTexture, &s_panelEn);
    EXPECT_EQ(panel->v.current[1], 16.0f);
    // A 64-character name is found, but no counterpart is sought for it.
    EXPECT_EQ(other->texture, &s_sign);
    EXPECT_EQ(other->altTexture, nullptr);
    std::string longName;
    for (int i = 0; i < 6; ++i) longName += "ABCDEFGHIJ";
    longName += "X";
    // The long name is six times ten letters, one X and _JP: 60 + 1 + 3 = 64 characters. Comparing
    // the whole list also catches an extra lookup: SIGN_EN is tried and missed, while MISSING and
    // the long name are each asked for once.
    const std::vector<std::string> looked = {"SIGN_JP", "SIGN_EN", "PANEL_JP", "PANEL_EN", "MISSING", longName + "_JP"};
    EXPECT_EQ(s_looked, looked);
}

TEST_F(QZSCmdUITest, DigitsTextsAndSkippingAText)
{
    QZSTSK_T* task = Start(R"(
        .header 1, 64, 32
            ui.cell #0
            mov [work], r3
            mov r7, r3
            ui.numz r7, #7, 2, 4, 0.0, 10.0, 0.0, 20.0   ; a hidden leading zero
            ui.cell #0
            mov [work+4], r3
            mov r8, r3
            ui.num r8, #1234, 3, 4, 0.0, 10.0, 0.0, 20.0 ; the hundreds: 2
            p.lea r9, [work+64]
            str.copy r9, "XYZ"
            ui.textr r8, r9, 1.0
            ui.waittext r8, 600, 1
            i.mov [work+8], #1
            end
    )");
    // The pad has to exist before the first frame, because ui.waittext with a last argument of 1
    // lets the buttons speed up or skip the text.
    QZL::Pad::Create(nullptr);
    Frame(3);
    _QZLIF_CELL_T* zero = CellAt(Work(task, 0));
    _QZLIF_CELL_T* digit = CellAt(Work(task, 1));
    ASSERT_TRUE(zero && digit);
    // Digit 2 of the number 7 is a leading zero, which ui.numz hides.
    EXPECT_TRUE(zero->flags & QZLIF_FLAG_HIDE);
    // The third digit of 1234 from the right is 2. With four glyphs a row it lies in column 2 of
    // the first row, so U starts at 2 x 10 = 20.
    EXPECT_EQ(digit->u.current[0], 20.0f);
    EXPECT_STREQ(digit->text, "XYZ");
    // The cells sit before the script in the ring and stepped twice: 3 + 600 to go.
    EXPECT_FLOAT_EQ(digit->reveal, 2.0f);
    EXPECT_EQ(WorkI(task, 2), 0);
    // Holding action 1 reveals three characters more a frame on top of the cell's own one.
    QZL::Pad::DeviceRecord* pad = QZL::Pad::GetInstance()->GetPad(-1);
    pad->buttons.hold = 0x2000000;
    Frame();
    // The cell steps first, from 2 to 3, and the script then adds its three: 6 in all.
    EXPECT_FLOAT_EQ(digit->reveal, 6.0f);
    // Action 0 skips to the end at once.
    pad->buttons.hold = 0;
    pad->buttons.trigger = 0x1000000;
    Frame();
    EXPECT_EQ(WorkI(task, 2), 1);
    // The wait's end is 3 characters + 600 x 1.0 = 603. The script sets it after the cell's step
    // in this frame, so the value is exact.
    EXPECT_FLOAT_EQ(digit->reveal, 603.0f);
    QZL::Pad::Destroy();
}

TEST_F(QZSCmdUITest, DigitGridsAndCornersOutsideTheirRangeAreRefused)
{
    TestLog::Open();
    // Only the log text written after this point is counted, so messages from earlier tests cannot
    // disturb the totals.
    const size_t mark = TestLog::Mark();
    QZSTSK_T* task = Start(R"(
        .header 1, 64, 32
            ui.cell #0
            mov [work], r3
            mov r7, r3
            ui.cell #0
            mov [work+4], r3
            ui.num r7, #5, 1, 0, 0.0, 10.0, 0.0, 20.0      ; no glyphs a row
            ui.numz r7, #5, 11, 4, 0.0, 10.0, 0.0, 20.0    ; past ten digits
            ui.vcolor r7, 4, 21, 0xFF102030                ; corner 21
            ui.vcolor r7, 0, -1, 7
            ui.movevcolor1 r7, 0, 4, 200, 10, 0, 0
            ui.movevcolor r7, 0, 4, 0xFF000000, 10, 0
            i.mov [work+8], #1
            end
    )");
    Frame();
    // Refused commands are skipped, not fatal: the script still reaches its marker after all six
    // of them.
    EXPECT_EQ(WorkI(task, 2), 1);  // the script went on
    _QZLIF_CELL_T* cell = CellAt(Work(task, 0));
    // The second cell is watched too, so a colour written past the first cell's corners would show
    // up here.
    _QZLIF_CELL_T* next = CellAt(Work(task, 1));
    ASSERT_TRUE(cell && next);
    EXPECT_EQ(cell->u.current[0], 0.0f);
    EXPECT_FALSE(cell->flags & (QZLIF_FLAG_HIDE | QZLIF_FLAG_VERTEX_COLOR));
    // Both cells keep a new cell's colours: white on corner 0, the others unset.
    for (int channel = 0; channel < 4; ++channel) {
        for (int corner = 0; corner < 4; ++corner) {
            const float fresh = corner == 0 ? 255.0f : 0.0f;
            EXPECT_EQ(cell->colour[channel][corner].flags, 0u);
            EXPECT_EQ(cell->colour[channel][corner].current, fresh);
            EXPECT_EQ(next->colour[channel][corner].flags, 0u);
            EXPECT_EQ(next->colour[channel][corner].current, fresh);
        }
    }
    const std::string log = TestLog::Since(mark);
    size_t warnings = 0;
    // Counts every occurrence, moving one byte past each hit. Four are expected: two from
    // ui.vcolor and one each from ui.movevcolor1 and ui.movevcolor.
    for (size_t at = log.find("頂点番号が不正です。"); at != std::string::npos; at = log.find("頂点番号が不正です。", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 4u) << log;
    // The message carries the digit position and the glyphs per row, so the two refusals can be
    // told apart: 1 with 0, and 11 with 4.
    EXPECT_NE(log.find("数字の指定が不正です。(桁1 1行0)"), std::string::npos) << log;
    EXPECT_NE(log.find("数字の指定が不正です。(桁11 1行4)"), std::string::npos) << log;
}

TEST_F(QZSCmdUITest, AFullPoolGivesZeroAndBadSubCommandsAreFatal)
{
    // Fills the pool directly, so the script's first ui.cell finds no free slot.
    for (int i = 0; i < QZLIF_CELL_MAX; ++i) {
        ASSERT_NE(QZLIF_Cell(0), nullptr);
    }
    QZSTSK_T* task = Start(R"(
        .header 1, 32, 32
            mov cc, #5
            mov r6, #5
            ui.cell #0
            mov [work], cc
            mov [work+4], r6
            ui.delall
            ui.cell #0
            mov [work+8], cc
            end
    )");
    Frame();
    // cc and r6 both held 5 beforehand, so the zeros prove that the failed ui.cell writes to each
    // of them.
    EXPECT_EQ(Work(task, 0), 0u);
    EXPECT_EQ(Work(task, 1), 0u);
    // After ui.delall the pool hands out its first slot again.
    EXPECT_EQ(CellAt(Work(task, 2)), &QZLIF_GetPool()[0]);

    // The first sub-command beyond each group's table.
    QZL::SetAssertHook(KeepAssert);
    // The raw cmd form takes a group and a sub-command number, and so can name one that has no
    // mnemonic. Groups 33 and 34 end at 22 and group 35 at 14; adding a sub-command to one of them
    // means raising its number here.
    for (const char* bad : {"cmd 33, 23", "cmd 34, 23", "cmd 35, 15"}) {
        s_asserts.clear();
        QZSTSK_T* stuck = Start(std::string(".header 1, 8, 8\n    ") + bad + "\n    end\n");
        Frame();
        ASSERT_EQ(s_asserts.size(), 1u) << bad;
        // The message is part of the asserted expression, so the kept text contains it together
        // with the 0&& in front.
        EXPECT_EQ(s_asserts[0], "0&&\"スクリプトコマンドが不正です。\"") << bad;
        // It would stop there again every frame: take it out.
        TSK_Unlink(&stuck->tsk);
        // The order matters: the task leaves the ring first, then its script machine is released,
        // and only then is the memory holding both given back.
        QZS_Release(&stuck->qzs);
        QZL::Memory::Allocater::Free(stuck, QZL::Memory::AREA_TYPE_SYS);
    }
}

}  // namespace
