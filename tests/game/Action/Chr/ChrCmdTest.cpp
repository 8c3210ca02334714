// Character script commands run by an enemy's own script on its character: status (group 29),
// flag words and input words (group 25) and the body and aim point (group 28).
#include "ChrTestSupport.h"

#include <cstring>

#include "CommonData/Achievement.h"

namespace {

// Installs its status row, then on its second frame reads and changes its status and writes
// what it read to "out".
const char kEnemy[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    p.lea r8, @rows
    mov [r7+CHR_pStatusData], r8
    wait 1
    p.lea r9, @out
    chrst.hp r7
    mov [r9+0], r6
    chrst.addhp r7, #-30.0
    chrst.hp r7
    mov [r9+4], r6
    chrst.addhp r7, #-500.0
    chrst.hp r7
    mov [r9+8], r6
    chrst.sethp r7, #1000
    chrst.hp r7
    mov [r9+12], r6
    chrst.sethprate r7, #0.25
    chrst.hprate r7
    mov [r9+16], r6
    chrst.setmp r7, #15
    chrst.addmp r7, #100
    chrst.mp r7
    mov [r9+20], r6
    chrst.addmp r7, #-100
    chrst.mprate r7
    mov [r9+24], r6
    chrst.addgauge r7, #150.0
    chrst.gauge r7
    mov [r9+28], r6
    chrst.addeffect r7, #5, #0, #0
    mov [r9+32], r6
    chrst.findeffect r7, #5
    mov [r9+36], r6
    chrst.setguard r7, #2.0
    chrst.guard r7
    mov [r9+40], r6
    chrst.str r7
    mov [r9+44], r6
    chrst.mdef r7
    mov [r9+48], r6
loop:
    wait 1
    jmp loop
rows:
    .word -1, 80.0, 40.0, 5, 6, 7, 8, 1.0, 1.0, 1.0, 3.0, 2
out:
    .word 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
)";

// Flag words by type (type 6 names none: reads 0, writes nothing), input words by index
// (outside 0-3: 0), a push sphere on "hip" and an aim point whose node name is cut to 15 bytes.
const char kFlags[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    wait 1
    p.lea r9, @out
    chr.flagon r7, #0x30, 8
    chr.flagtest r7, #0x10, 8
    mov [r9+0], r3
    chr.flagon r7, #0x30, 6
    chr.flagtest r7, #-1, 6
    mov [r9+4], r3
    chr.flagset r7, #0x5, 7
    chr.flagoff r7, #0x1, 7
    chr.flagtest r7, #-1, 7
    mov [r9+8], r3
    mov [r7+CHR_input], #CHR_IN_LEFT
    mov [r7+CHR_inputPress], #CHR_IN_LEFT
    chr.input r7, #-1, 1
    mov [r9+12], r3
    chr.input r7, #-1, 4
    mov [r9+16], r3
    chrcol.push r7, 0.0, 0.5, 0.0, 0.4, 0x100, "hip"
    chrcol.aim r7, 0.0, 1.0, 2.0, "abcdefghijklmnopqrstuvwxyz"
loop:
    wait 1
    jmp loop
out:
    .word 7, 7, 7, 7, 7
)";

// Adds the amount in its "amount" word to the script counter every frame.
const char kCounter[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
loop:
    wait 1
    p.lea r9, @amount
    mov r10, [r9]
    chrst.counter r7, r10
    jmp loop
amount:
    .word 0
)";

class ChrCmdTest : public ChrTest::ChrFixture {
protected:
    ChrCmdTest() { mDefaultScripts = false; }
};

float F(uint32_t w)
{
    float f;
    memcpy(&f, &w, 4);
    return f;
}

TEST_F(ChrCmdTest, HpMpGaugeGuardAndEffectsThroughTheScript)
{
    RegisterScript("data/script/chr/Nivella/Nivella.qzs", ChrTest::kIdleScript);
    RegisterScript("data/script/chr/Enemy00/Enemy00.qzs", kEnemy);
    const uint32_t out = Label("out");
    ASSERT_NE(Create(1, 0, 0), nullptr);  // slot 0 is the player
    _CHR_T* c = Create(2, 1);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->pStatusRow.Get(), nullptr);
    TSK_ExecAll(true);
    const uint32_t* o = reinterpret_cast<const uint32_t*>(Image("Enemy00.qzs") + out);
    EXPECT_EQ(static_cast<int32_t>(o[0]), 80);     // from the row
    EXPECT_EQ(static_cast<int32_t>(o[1]), 50);     // -30
    EXPECT_EQ(static_cast<int32_t>(o[2]), 0);      // held at 0
    EXPECT_EQ(static_cast<int32_t>(o[3]), 80);     // held at the maximum
    EXPECT_FLOAT_EQ(F(o[4]), 0.25f);
    EXPECT_EQ(static_cast<int32_t>(o[5]), 40);     // MP held at its maximum
    EXPECT_FLOAT_EQ(F(o[6]), 0.0f);
    EXPECT_FLOAT_EQ(F(o[7]), 1.0f);                // gauge held at 100, read as a rate
    ASSERT_NE(o[8], 0u);
    EXPECT_EQ(o[9], o[8]);                         // the slot just added
    EXPECT_EQ(QZL::PtrOf<_CHRSTATUSEFFECT_T>(o[8])->key, 5);
    EXPECT_FLOAT_EQ(F(o[10]), 1.0f);               // guard held at 1
    EXPECT_EQ(static_cast<int32_t>(o[11]), 5);
    EXPECT_EQ(static_cast<int32_t>(o[12]), 8);
    EXPECT_FLOAT_EQ(c->status.hp, 20.0f);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(ChrCmdTest, TheScriptCounterUnlocksItsAchievementsWheneverItIsPastThem)
{
    RegisterScript("data/script/chr/Nivella/Nivella.qzs", kCounter);
    const uint32_t amount = Label("amount");
    _CHR_T* c = Create(1, 0, 0);
    ASSERT_NE(c, nullptr);
    int32_t* add = reinterpret_cast<int32_t*>(const_cast<uint8_t*>(Image("Nivella.qzs")) + amount);
    // Counter, amount added this frame, and the achievements 15, 16, 17 unlocked after it: a
    // counter already past a threshold (raised while nothing could be earned) unlocks as well.
    const struct {
        int32_t counter, amount;
        bool a15, a16, a17;
    } kCases[] = {
        {0, 1, false, false, false},
        {0, 2, true, false, false},
        {3, 0, true, true, false},
        {6, -1, true, true, true},
        {1, 3, true, true, false},
        {9, -8, false, false, false},
    };
    for (const auto& k : kCases) {
        ACHIEVEMENT_ClearAll();
        c->scriptCounter = k.counter;
        *add = k.amount;
        TSK_ExecAll(true);
        EXPECT_EQ(c->scriptCounter, k.counter + k.amount);
        EXPECT_EQ(ACHIEVEMENT_IsUnlocked(15), k.a15) << k.counter << " + " << k.amount;
        EXPECT_EQ(ACHIEVEMENT_IsUnlocked(16), k.a16) << k.counter << " + " << k.amount;
        EXPECT_EQ(ACHIEVEMENT_IsUnlocked(17), k.a17) << k.counter << " + " << k.amount;
    }
    ACHIEVEMENT_ClearAll();
}

}  // namespace

namespace {

TEST_F(ChrCmdTest, FlagWordsInputWordsBodyAndAimPoint)
{
    RegisterScript("data/script/chr/Nivella/Nivella.qzs", ChrTest::kIdleScript);
    RegisterScript("data/script/chr/Enemy00/Enemy00.qzs", kFlags);
    const uint32_t out = Label("out");
    ASSERT_NE(Create(1, 0, 0), nullptr);
    _CHR_T* c = Create(2, 1);
    ASSERT_NE(c, nullptr);
    const uint32_t userFlags = c->userFlags;
    TSK_ExecAll(true);
    const uint32_t* o = reinterpret_cast<const uint32_t*>(Image("Enemy00.qzs") + out);
    EXPECT_EQ(o[0], 0x10u);
    EXPECT_EQ(o[1], 0u);
    EXPECT_EQ(o[2], 0x4u);
    EXPECT_EQ(o[3], static_cast<uint32_t>(CHR_IN_LEFT));
    EXPECT_EQ(o[4], 0u);
    EXPECT_EQ(c->userFlags, userFlags | 0x30u);
    EXPECT_EQ(c->sideFlags, 0x4u);
    int pushSpheres = 0;
    for (const _GLCOL_T& p : c->pushPrim) {
        if (p.kind == GLCOL_TYPE_SPHERE && (p.flags & 0x1)) {
            ++pushSpheres;
            EXPECT_EQ(p.flags & 0x120u, 0x120u);
            EXPECT_FLOAT_EQ(p.sphere.radius, 0.4f);
        }
    }
    EXPECT_EQ(pushSpheres, 1);
    EXPECT_STREQ(c->aim.name, "abcdefghijklmno");
    EXPECT_FLOAT_EQ(c->aim.offset[2], 2.0f);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

}  // namespace
