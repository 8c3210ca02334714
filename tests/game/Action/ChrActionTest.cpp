// Action choice from the heroine's assembled tables: the action-choice table, a two-hit combo
// program, a rolled-direction special and an air-once move; programs that would run away stop.
#include "Chr/ChrTestSupport.h"

#include "Chr/ChrPack.h"

#include "Action/AtkCtrl.h"
#include "Action/Chr/ChrCombo.h"
#include "Action/Chr/ChrSpatk.h"
#include "Action/ChrAction.h"
#include "Config/SaveData.h"
#include "Config/SystemData.h"

namespace {

using ChrTest::ChrFixture;
using ChrTest::Errors;

// Rows of the action table: s16 type and u16 flags in the first word, then direction,
// buttons, needed and excluded action flags, skill kind and id, action.
const char kHeroine[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    p.lea r8, @acts
    mov [r7+CHR_pActTable], r8
    p.lea r8, @combos
    mov [r7+CHR_pComboTable], r8
    p.lea r8, @spatks
    mov [r7+CHR_pSpatkTable], r8
loop:
    wait 1
    jmp loop
acts:
    .word 1, 0, 0x10, 0, 0x40, -1, -1, 100
    .word 0, 0, 0x20, 0, 0, -1, -1, 120
    .word 0, 0, 0x20, 0, 0, -1, -1, 121
    .word 0x20000, 0x9, 0x80, 0, 0, -1, -1, 130
    .word -1
combo0:
    .word 8, 1, 100
    .word 2, 0, 20, 5
    .word 4, 1, 0x10, 0x10
    .word 0, 101
    .word 8, 1, 101
    .word 2, 0, -1, 0
    .word 4, 1, 0x10, 0x10
    .word 0, 102
    .word 24
combos:
    .word combo0, -1
roll:
    .word 2, 20, 1, 0, 0xF, 8
    .word 4, 10
    .word 3, 10, 1, 1, 0x10, 0x10
    .word 0, 200, 30
    .word 29
aironce:
    .word 3, -1, 1, 1, 0x20, 0x20
    .word 0, 210, 30
    .word 29
zerojump:
    .word 13, 26, 0
undefined:
    .word 13, 27
spin:
    .word 13, 26, -1
spatks:
    .word 0, 0, roll
    .word 0x400010, 0, aironce
    .word 0x100000, 0, zerojump
    .word 0x100000, 0, undefined
    .word 0x100000, 0, spin
    .word 0x100000, 0, noend
    .word -1
noend:
    .word 13, 13, 10
)";

// A combo program with an undefined code and one that runs off the image.
const char kBadCombo[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    p.lea r8, @combos
    mov [r7+CHR_pComboTable], r8
loop:
    wait 1
    jmp loop
bad:
    .word 15, 25, 0
combos:
    .word bad, tail, -1
tail:
    .word 15, 16
)";

// A combo track that sets an input wait, then restarts unless the character is in action 77.
const char kRestart[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    p.lea r8, @combos
    mov [r7+CHR_pComboTable], r8
loop:
    wait 1
    jmp loop
waiting:
    .word 2, 30, -1, 0
    .word 9, 77
    .word 0, 78
combos:
    .word waiting, -1
)";

// Tables at the end of the image: the action table lacks its end row and the second
// special-skill row is cut off by the end.
const char kTablesAtTheEnd[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    p.lea r8, @acts
    mov [r7+CHR_pActTable], r8
    p.lea r8, @spatks
    mov [r7+CHR_pSpatkTable], r8
    p.lea r8, @skills
    mov [r7+CHR_pSkillTable], r8
loop:
    wait 1
    jmp loop
skillprog:
    .word 1, 0, 30
    .word 29
spatks:
    .word 0, 0, skillprog
    .word -1
acts:
    .word 1, 0, 0x10, 0, 0x40, -1, -1, 100
    .word 1, 0, 0x20, 0, 0x40, -1, -1, 101
skills:
    .word 150, 0, 0
    .word 151, 0
)";

// Attack sub-commands of group 28 and a parameter word written by position.
const char kAttackScript[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    wait 1
    chrcol.atkbeginnow r7, #2.0, #10.0
    chrcol.atkhit r7, 1, 23, 27
    chrcol.atkhit r7, 4, 99, 99
    chrcol.atkjump r7, 12, 1, 150, 25, 7
    chrcol.atkline r7, #0.0, #0.1, #0.0, #0.05, "R_hand"
    mov [r7+CHR_atk_damageLevel], #2
    wait 1
    chrcol.atkend r7
    wait 1
    chrcol.atkreset r7
loop:
    wait 1
    jmp loop
)";

class ChrActionTest : public ChrFixture {
protected:
    ChrActionTest() { mDefaultScripts = false; }

    // Registers a script that includes the character offsets.
    static void Register(const char* path, const char* source)
    {
        const std::vector<uint8_t> bytes = ChrPack::Script(source);
        ASSERT_NE(QZL::IO::FileManager::RegistFromMemory(QZL::Path(path), bytes.data(),
                                                          static_cast<uint32_t>(bytes.size())),
                  0u);
    }

    _CHR_T* Heroine(const char* source)
    {
        Register("data/script/chr/Nivella/Nivella.qzs", source);
        _CHR_T* c = Create(1, 0, 0);
        EXPECT_NE(c, nullptr);
        TSK_ExecAll(0);  // the script installs its tables
        c->timeScale = 1.0f;
        CHRCOMBO_Reset(c, -1);
        CHRSPATK_Reset(c, -1);
        return c;
    }

    // One frame: input words, both interpreters, then the choice.
    static int32_t Frame(_CHR_T* c, uint32_t input, uint32_t press)
    {
        c->input = input;
        c->inputPress = press;
        CHRCOMBO_Exec(c);
        CHRSPATK_Exec(c);
        return CHR_ChooseAction(c);
    }

    // The chosen action becomes current and an attack runs in it.
    static void Attack(_CHR_T* c, int32_t action)
    {
        c->action = action;
        c->actionTime = 0.0f;
        c->actionFlags = CHR_ACT_ATTACK;
        ATKCTRL_Begin(&c->atkCtrl, action, 0.0f, 0.0f, 40.0f);
        ATKCTRL_Update(&c->atkCtrl, 1.0f);
    }
    static void Tick(_CHR_T* c, int frames)
    {
        for (int i = 0; i < frames; ++i) ATKCTRL_Update(&c->atkCtrl, 1.0f);
    }
};

TEST_F(ChrActionTest, TableChoosesByInputAndTheLastMatchingRowWins)
{
    _CHR_T* c = Heroine(kHeroine);
    EXPECT_EQ(Frame(c, 0, 0), 0);                                // idle
    EXPECT_EQ(Frame(c, CHR_IN_RIGHT, 0), 1);                     // walk right
    EXPECT_FLOAT_EQ(c->rot[1], 90.0f);
    EXPECT_EQ(Frame(c, CHR_IN_RIGHT | CHR_IN_LEFT, 0), 0);       // both: neither way
    EXPECT_EQ(Frame(c, CHR_IN_B1, CHR_IN_B1), 100);              // button 1 pressed
    EXPECT_EQ(Frame(c, CHR_IN_B2, 0), 121);                      // two rows match: the later
    // An exact direction: down-right with button 4 only, not down alone.
    EXPECT_EQ(Frame(c, CHR_IN_B4 | CHR_IN_DOWN | CHR_IN_RIGHT, 0), 130);
    EXPECT_NE(Frame(c, CHR_IN_B4 | CHR_IN_DOWN, 0), 130);
    // The row that excludes attacking; only chain rows while actionFlags has 0x4.
    c->input = c->inputPress = CHR_IN_B1;
    c->actionFlags = 0;
    EXPECT_EQ(CHR_MatchActTable(c, -1, false), 100);
    c->actionFlags = CHR_ACT_ATTACK;
    EXPECT_EQ(CHR_MatchActTable(c, -1, false), -1);
    c->actionFlags = 0x4;
    EXPECT_EQ(CHR_MatchActTable(c, -1, false), -1);
}

TEST_F(ChrActionTest, ComboGivesTheSecondHitOnlyInsideItsWindow)
{
    _CHR_T* c = Heroine(kHeroine);
    ASSERT_EQ(Frame(c, CHR_IN_B1, CHR_IN_B1), 100);
    Attack(c, 100);
    Tick(c, 6);  // activeTime 7: inside 5..20
    EXPECT_EQ(Frame(c, CHR_IN_B1, CHR_IN_B1), 101);
    EXPECT_TRUE(c->moveFlags & 0x30000);

    // Again in action 101 (open window), a third press proposes 102.
    Attack(c, 101);
    Frame(c, 0, 0);
    EXPECT_EQ(Frame(c, CHR_IN_B1, CHR_IN_B1), 102);

    // Outside the window the proposal is never taken.
    CHRCOMBO_Reset(c, -1);
    Attack(c, 100);
    Tick(c, 25);
    EXPECT_EQ(Frame(c, CHR_IN_B1, CHR_IN_B1), -1);
    EXPECT_FALSE(CHRCOMBO_HasResult(c));
    // While that result waits unread no track advances.
    const uint32_t checkpoint = c->comboTrack[0].word[0];
    Frame(c, CHR_IN_B1, CHR_IN_B1);
    EXPECT_EQ(c->comboTrack[0].word[0], checkpoint);
}

TEST_F(ChrActionTest, RolledDirectionFiresTheSpecialAndAirOnceMovesWaitForLanding)
{
    _CHR_T* c = Heroine(kHeroine);
    EXPECT_EQ(Frame(c, CHR_IN_DOWN, 0), 0);
    EXPECT_EQ(Frame(c, CHR_IN_RIGHT, 0), 1);
    EXPECT_EQ(Frame(c, 0, CHR_IN_B1), 200);
    EXPECT_EQ(c->moveFlags & 0x3, 0x2u);

    // Without the roll the button alone gives the table's attack.
    CHRSPATK_Reset(c, -1);
    EXPECT_EQ(Frame(c, CHR_IN_B1, CHR_IN_B1), 100);

    // In the air: the first use goes, the second is refused until the character lands.
    CHRSPATK_Reset(c, -1);
    c->actionFlags = 0;
    c->moveFlags = CHR_MV_AIRBORNE;
    EXPECT_EQ(Frame(c, CHR_IN_B2, CHR_IN_B2), 210);
    EXPECT_EQ(c->airOnce[0], 1);
    Frame(c, 0, 0);
    EXPECT_NE(Frame(c, CHR_IN_B2, CHR_IN_B2), 210);
    c->moveFlags = 0;
    Frame(c, 0, 0);
    EXPECT_EQ(c->airOnce[0], 0);
    // On the ground the air-only move is not set at all.
    EXPECT_NE(Frame(c, CHR_IN_B2, CHR_IN_B2), 210);

    // A pending attack whose time runs out is dropped.
    CHRSPATK_Reset(c, -1);
    c->moveFlags = CHR_MV_AIRBORNE;
    c->spatkId = 200;
    c->spatkFlags = CHRSPATK_GROUND_ONLY;
    c->spatkTimer = 2.0f;
    Frame(c, 0, 0);
    EXPECT_EQ(c->spatkId, 200);
    Frame(c, 0, 0);
    Frame(c, 0, 0);
    EXPECT_EQ(c->spatkId, -1);
}

TEST_F(ChrActionTest, RunawayProgramsStopTheirTracks)
{
    _CHR_T* c = Heroine(kHeroine);
    // The ordinary reset skips the rows flagged 0x100000; a reset of the record loads them.
    for (int i = 2; i <= 5; ++i) ASSERT_EQ(c->spatkTrack[i].word[0], 0u) << i;
    CHR_Init(c);
    c->timeScale = 1.0f;
    for (int i = 2; i <= 5; ++i) ASSERT_NE(c->spatkTrack[i].word[0], 0u) << i;
    CHRSPATK_Exec(c);
    EXPECT_EQ(c->spatkTrack[2].word[0], 0u);  // jump of 0 words
    EXPECT_EQ(c->spatkTrack[3].word[0], 0u);  // undefined code
    EXPECT_NE(c->spatkTrack[4].word[0], 0u);  // a jump onto itself waits within the budget
    EXPECT_EQ(c->spatkTrack[5].word[0], 0u);  // runs off the image
    CHRSPATK_Exec(c);
    EXPECT_EQ(Errors(), 0);

    Register("data/script/chr/Enemy00/Enemy00.qzs", kBadCombo);
    _CHR_T* e = Create(2, 1);
    ASSERT_NE(e, nullptr);
    TSK_ExecAll(0);
    e->timeScale = 1.0f;
    EXPECT_EQ(CHRCOMBO_Reset(e, -1), 2);
    CHRCOMBO_Exec(e);
    EXPECT_EQ(Errors(), 1);                 // the undefined code is reported
    EXPECT_EQ(e->comboTrack[0].word[0], 0u);
    EXPECT_EQ(e->comboTrack[1].word[0], 0u);  // ran off the image
    CHRCOMBO_Exec(e);
    EXPECT_EQ(Errors(), 1);
}

TEST_F(ChrActionTest, ARestartedComboTrackKeepsItsInputWait)
{
    _CHR_T* c = Heroine(kRestart);
    const int kInputWait = 3;  // track word 3
    EXPECT_EQ(static_cast<int32_t>(c->comboTrack[0].word[kInputWait]), -1);
    CHRCOMBO_Exec(c);  // the wait is set, then the action test restarts the track
    EXPECT_NE(c->comboTrack[0].word[0], 0u);
    EXPECT_EQ(static_cast<int32_t>(c->comboTrack[0].word[kInputWait]), 30);
    CHRCOMBO_Reset(c, 0);
    EXPECT_EQ(static_cast<int32_t>(c->comboTrack[0].word[kInputWait]), 30);
    CHRCOMBO_Reset(c, -1);  // the reset of all tracks clears it
    EXPECT_EQ(static_cast<int32_t>(c->comboTrack[0].word[kInputWait]), -1);
}

TEST_F(ChrActionTest, TablesThatRunPastTheirImageEndThere)
{
    _CHR_T* c = Heroine(kTablesAtTheEnd);
    // The rows inside still answer; the one the end cuts is not read.
    const size_t mark = TestLog::Mark();
    EXPECT_EQ(Frame(c, CHR_IN_B1, CHR_IN_B1), 100);
    EXPECT_EQ(Frame(c, CHR_IN_B2, CHR_IN_B2), 101);
    EXPECT_NE(TestLog::Since(mark).find("行動表がスクリプトの外に出ている"), std::string::npos);

    // The special in skill slot 0: skill 1's row is inside, skill 2's runs past the end.
    _SAVEDATA_T* save = SAVEDATA_GetCurrent();
    const int32_t saved = save->specialSlot;
    save->specialSlot = 2;
    CHRSPATK_Reset(c, -1);
    CHRSPATK_Exec(c);
    EXPECT_EQ(c->spatkId, -1);
    save->specialSlot = 1;
    CHRSPATK_Reset(c, -1);
    CHRSPATK_Exec(c);
    EXPECT_EQ(c->spatkId, 150);
    save->specialSlot = saved;
    EXPECT_EQ(Errors(), 0);
}

TEST_F(ChrActionTest, ScriptBeginsBindsAndResetsItsAttack)
{
    _CHR_T* c = Heroine(kAttackScript);
    EXPECT_EQ(Errors(), 0);
    const _ATKCTRL_T& b = c->atkCtrl;
    EXPECT_FLOAT_EQ(b.startDelay, 2.0f);
    EXPECT_FLOAT_EQ(b.window, 10.0f);
    EXPECT_TRUE(b.flags & ATKCTRL_FLAG_TRAIL);
    EXPECT_EQ(b.pOwner.Get(), c);
    EXPECT_EQ(b.hitEffect[1], 23);
    EXPECT_EQ(b.hitSe[1], 27);
    EXPECT_EQ(b.hitEffect[3], 31);  // index 4 is refused
    EXPECT_EQ(b.jumpFrames, 12);
    EXPECT_EQ(b.jumpHold, 1u);
    EXPECT_FLOAT_EQ(b.jumpDistance, 1.5f);
    EXPECT_FLOAT_EQ(b.jumpHeight, 0.25f);
    EXPECT_FLOAT_EQ(b.jumpLast, 7.0f);
    EXPECT_EQ(b.damageLevel, 2);
    EXPECT_TRUE(GLCOL_IsPrimEnabled(&c->atkPrim[0]));
    TSK_ExecAll(0);
    EXPECT_FALSE(GLCOL_IsPrimEnabled(&c->atkPrim[0]));
    TSK_ExecAll(0);
    EXPECT_FLOAT_EQ(b.window, -1.0f);
    EXPECT_EQ(b.damageLevel, 0);
}

TEST_F(ChrActionTest, ApplyingAChangeResetsTheAttackAndCountsBacksteps)
{
    _CHR_T* c = Heroine(kHeroine);
    Attack(c, 100);
    c->statusFlags |= CHR_ST_ACTION_CHANGED;
    c->pendingYaw = -90.0f;
    EXPECT_TRUE(CHR_ApplyActionChange(c));
    EXPECT_FLOAT_EQ(c->atkCtrl.window, -1.0f);
    EXPECT_FLOAT_EQ(c->rot[1], -90.0f);
    EXPECT_FLOAT_EQ(c->pendingYaw, 999.0f);
    EXPECT_FALSE(CHR_ApplyActionChange(c));

    // A request when allowed waits while the character is airborne.
    c->reqAction = 23;
    c->statusFlags |= CHR_ST_REQ_ALLOWED;
    c->moveFlags = 0x1 | CHR_MV_AIRBORNE;
    EXPECT_FALSE(CHR_ApplyActionChange(c));
    c->moveFlags = 0x1;
    const uint32_t before = SYSTEMDATA_GetStatistics()->backsteps;
    EXPECT_TRUE(CHR_ApplyActionChange(c));
    EXPECT_EQ(c->action, 23);
    EXPECT_EQ(SYSTEMDATA_GetStatistics()->backsteps, before + 1);
}

}  // namespace
