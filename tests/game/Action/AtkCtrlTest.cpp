// Attack blocks: timing of the windows, the hit-once table, binding, the primitive test and
// the clash rules.
#include <gtest/gtest.h>

#include <cstring>

#include "Action/AtkCtrl.h"
#include "Debug/QZLLogger.h"
#include "TestLog.h"

namespace {

// Everything a block points to lies in low static memory.
_ATKCTRL_T g_block;
_ATKCTRL_T g_other;
_GLCOL_T g_prims[4];
float g_pos[4][3];
_GLCOL_T g_otherPrims[2];
float g_otherPos[2][3];
D3DXMATRIX g_hand;
D3DXMATRIX g_body;
_GLCOL_T g_target;
char g_victims[40];

// Zeroed in SetUp and raised by CountAssert, so a test can tell a refusal that asserts from one
// that only logs.
int g_asserts = 0;
bool CountAssert(const char*, const char*, unsigned)
{
    ++g_asserts;
    return true;
}

class AtkCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The 0xCD fill makes a field that ATKCTRL_InitLine leaves unwritten show up as garbage
        // instead of passing for a zero default.
        memset(&g_block, 0xCD, sizeof(g_block));
        memset(g_prims, 0, sizeof(g_prims));
        ATKCTRL_InitLine(&g_block, 0, 3, g_prims, &g_pos[0][0], 4);
        // Both matrices are globals and one test moves g_hand, so they are set anew for each test.
        D3DXMatrixTranslation(&g_hand, 1.0f, 1.0f, 0.0f);
        D3DXMatrixTranslation(&g_body, 1.5f, 1.0f, 0.0f);
        g_asserts = 0;
        QZL::SetAssertHook(CountAssert);
    }
    void TearDown() override { QZL::SetAssertHook(nullptr); }

    // A line from the world origin's height to the hand.
    void BindHandLine()
    {
        MTXROOT_T hand;
        // The reference is a local, but the block goes on following g_hand itself: the trailing
        // test moves the matrix after binding and expects the new position.
        MTXROOT_SetMatrix(&hand, &g_hand);
        const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
        ATKCTRL_SetPrimLine(&g_block, nullptr, &zero, &hand, &zero, 0.1f);
    }
    void SetTarget(const D3DXMATRIX* at)
    {
        MTXROOT_T ref;
        MTXROOT_SetMatrix(&ref, at);
        GLCOL_SetSphere(&g_target, &ref, nullptr, 0.3f);
    }
};

TEST_F(AtkCtrlTest, ResetWritesTheDefaultsAndKeepsTheOwnerWords)
{
    EXPECT_EQ(g_block.flags, 0u);
    EXPECT_FLOAT_EQ(g_block.window, -1.0f);
    EXPECT_EQ(g_block.hitStopFrames, -1);
    EXPECT_EQ(g_block.knock[4], 0.1f);
    EXPECT_EQ(g_block.jumpHeight, 0.2f);
    EXPECT_EQ(g_block.hitEffect[1], 22);
    EXPECT_EQ(g_block.hitSe[0], 34);
    EXPECT_EQ(g_block.swingSe, 15);
    // Zero although the memory held 0xCD: the first initialisation must not carry garbage over as
    // a previous attack.
    EXPECT_EQ(g_block.prevAtk[0], 0u);
    EXPECT_EQ(g_block.pOwner.value, 0u);
    EXPECT_EQ(g_block.ownerId, 3);
    EXPECT_EQ(g_block.primCount, 4);

    g_block.condFlags = 0x44;
    g_block.atkFlags = 0x10;
    g_block.dirKind = 2;
    g_block.attackId = 77;
    // Reset moves condFlags, atkFlags and dirKind to prevAtk slots 0, 1 and 3 before clearing
    // them, while attackId stays as it was.
    ATKCTRL_Reset(&g_block);
    EXPECT_EQ(g_block.prevAtk[0], 0x44u);
    EXPECT_EQ(g_block.prevAtk[1], 0x10u);
    EXPECT_EQ(g_block.prevAtk[3], 2u);
    EXPECT_EQ(g_block.condFlags, 0u);
    EXPECT_EQ(g_block.attackId, 77);
}

TEST_F(AtkCtrlTest, WindowOpensAfterTheStartDelayAndClosesAfterItsLength)
{
    // The start of 12 is measured from 10, which leaves a delay of 2 frames: the first tick stays
    // off and the second opens the window.
    ATKCTRL_Begin(&g_block, 5, 10.0f, 12.0f, 20.0f);
    BindHandLine();
    EXPECT_EQ(g_block.flags & ATKCTRL_FLAG_BEGUN, ATKCTRL_FLAG_BEGUN);
    EXPECT_FALSE(GLCOL_IsPrimActive(&g_prims[0]));  // bound before the delay ran out: waits
    ATKCTRL_Update(&g_block, 1.0f);
    EXPECT_FALSE(g_block.flags & ATKCTRL_FLAG_ON);
    ATKCTRL_Update(&g_block, 1.0f);
    EXPECT_TRUE(g_block.flags & ATKCTRL_FLAG_ON);
    EXPECT_TRUE(GLCOL_IsPrimActive(&g_prims[0]));
    EXPECT_FALSE(g_block.flags & ATKCTRL_FLAG_BEGUN);
    // Starts at 1 for the tick that opened the window, and the loop also counts the tick that
    // closes it. The expected 10 therefore means the ninth update in the loop switched it off.
    int onFrames = 1;
    while (g_block.flags & ATKCTRL_FLAG_ON) {
        ATKCTRL_Update(&g_block, 1.0f);
        ++onFrames;
        // Ends the test if the window never closes, which would otherwise loop for ever.
        ASSERT_LT(onFrames, 100);
    }
    EXPECT_EQ(onFrames, 10);
    // The window field doubles as a state: -1 after a reset, -0.1 once a timed window has closed,
    // -0.2 for an open-ended one.
    EXPECT_FLOAT_EQ(g_block.window, -0.1f);
    EXPECT_TRUE(g_block.flags & ATKCTRL_FLAG_RAN);
    EXPECT_FALSE(GLCOL_IsPrimEnabled(&g_prims[0]));
    EXPECT_FLOAT_EQ(g_block.windowTime, 10.0f);
}

TEST_F(AtkCtrlTest, OpenEndedWindowIgnoresTheHitLimitAndNegativeDelayNeverSwitchesOn)
{
    // An end of -1 asks for a window without end. It is still on after 50 ticks although 3 hits
    // already exceed the limit of 1.
    ATKCTRL_Begin(&g_block, 5, 0.0f, 0.0f, -1.0f);
    g_block.hitLimit = 1;
    g_block.hitCount = 3;
    EXPECT_FLOAT_EQ(g_block.window, -0.2f);
    for (int i = 0; i < 50; ++i) ATKCTRL_Update(&g_block, 1.0f);
    EXPECT_TRUE(g_block.flags & ATKCTRL_FLAG_ON);
    ATKCTRL_PrimEnd(&g_block);
    EXPECT_FLOAT_EQ(g_block.window, -0.2f);

    // The start of 2 lies before the base of 4, so the delay is -2 and the tick leaves the block
    // off even though the end of 20 is still ahead.
    ATKCTRL_Begin(&g_block, 5, 4.0f, 2.0f, 20.0f);
    ATKCTRL_Update(&g_block, 1.0f);
    EXPECT_FALSE(g_block.flags & ATKCTRL_FLAG_ON);
    // A window with a hit limit closes once the limit is reached.
    ATKCTRL_Begin(&g_block, 5, 0.0f, 0.0f, 30.0f);
    g_block.hitLimit = 2;
    ATKCTRL_Update(&g_block, 1.0f);
    ATKCTRL_AddHit(&g_block, &g_victims[0]);
    ATKCTRL_AddHit(&g_block, &g_victims[1]);
    // Only two of the 30 frames have been ticked, so it is the limit of 2 and not the time that
    // closes the window.
    ATKCTRL_Update(&g_block, 1.0f);
    EXPECT_FALSE(g_block.flags & ATKCTRL_FLAG_ON);
    EXPECT_FLOAT_EQ(g_block.window, -0.1f);
}

TEST_F(AtkCtrlTest, SecondWindowRunsAfterItsDelay)
{
    ATKCTRL_Begin(&g_block, 5, 0.0f, 0.0f, 30.0f);
    g_block.subDelay = 3.0f;
    g_block.subWindow = 2.0f;
    uint32_t seen = 0;
    for (int i = 0; i < 10; ++i) {
        ATKCTRL_Update(&g_block, 1.0f);
        // Bit i records the flag after tick i + 1, so 0x4 means it was seen after the third tick
        // alone and was off again after the fourth.
        if (g_block.flags & ATKCTRL_FLAG_SUB) seen |= 1u << i;
    }
    EXPECT_EQ(seen, 0x4u);  // on in the third tick, off when its two frames ran out
    EXPECT_FLOAT_EQ(g_block.subWindow, -0.1f);
}

TEST_F(AtkCtrlTest, HitOnceTableLimitsRepeatsAndRefusesVictimsItCannotRecord)
{
    ATKCTRL_Begin(&g_block, 5, 0.0f, 0.0f, 1000.0f);
    void* v = &g_victims[0];
    EXPECT_TRUE(ATKCTRL_CanHit(&g_block, v));
    ATKCTRL_AddHit(&g_block, v);
    EXPECT_FALSE(ATKCTRL_CanHit(&g_block, v));  // once only

    // Every 30 frames at most, three times.
    g_block.rehitInterval = 30.0f;
    g_block.hitsPerVictim = 3;
    // The hit recorded before the interval was set counts towards the three.
    int hits = 1;
    // 200 frames would leave room for six more hits at 30 frames apart, so a total of 3 shows that
    // hitsPerVictim stopped them.
    for (int frame = 0; frame < 200; ++frame) {
        ATKCTRL_Update(&g_block, 1.0f);
        if (ATKCTRL_CanHit(&g_block, v)) {
            EXPECT_GE(g_block.victimTime[0], 30.0f);
            ATKCTRL_AddHit(&g_block, v);
            ++hits;
        }
    }
    EXPECT_EQ(hits, 3);
    EXPECT_EQ(g_block.victimHits[0], 3);

    // 32 victims fill the table; the 33rd is counted but never hit again and again.
    ATKCTRL_Begin(&g_block, 5, 0.0f, 0.0f, 1000.0f);
    for (int i = 0; i < ATKCTRL_VICTIM_NUM; ++i) ATKCTRL_AddHit(&g_block, &g_victims[i]);
    // A victim the full table cannot record is refused, since nothing would then stop it from
    // being hit on every frame.
    EXPECT_FALSE(ATKCTRL_CanHit(&g_block, &g_victims[32]));
    ATKCTRL_AddHit(&g_block, &g_victims[32]);
    // 32 recorded and one unrecorded. The count also shows that Begin cleared the 3 hits of the
    // previous attack.
    EXPECT_EQ(g_block.hitCount, 33);

    ATKCTRL_Reset(&g_block);
    g_block.flags |= ATKCTRL_FLAG_SUSPEND;
    EXPECT_FALSE(ATKCTRL_CanHit(&g_block, v));
}

TEST_F(AtkCtrlTest, TrailingLineRunsFromWhereTheHandStoodAndTestsTheTarget)
{
    ATKCTRL_Begin(&g_block, 5, 0.0f, 0.0f, 30.0f);
    // Set before binding, because the bind acts on it: the line's first end becomes the hand's
    // position at that moment, x 1, instead of the zero offset passed in.
    g_block.flags |= ATKCTRL_FLAG_TRAIL;
    BindHandLine();
    EXPECT_TRUE(g_prims[0].flags & ATKCTRL_MARK_LINE);
    EXPECT_FLOAT_EQ(g_prims[0].line.offset1.x, 1.0f);
    EXPECT_FLOAT_EQ(g_pos[0][0], 1.0f);
    ATKCTRL_Update(&g_block, 1.0f);

    // The hand sweeps to x 2: the line from x 1 to x 2 passes the sphere at x 1.5.
    D3DXMatrixTranslation(&g_hand, 2.0f, 1.0f, 0.0f);
    ATKCTRL_UpdatePos(&g_block);
    EXPECT_FLOAT_EQ(g_pos[0][0], 2.0f);
    // The sphere has radius 0.3 around x 1.5 at height 1, the same height as the swept line.
    SetTarget(&g_body);
    _GLCOLRES_T res;
    EXPECT_TRUE(ATKCTRL_TestPrim(&res, &g_block, &g_target, 0));
    // The last argument is a mask of marks to leave out. The only bound primitive carries the line
    // mark, so nothing is left to test.
    EXPECT_FALSE(ATKCTRL_TestPrim(&res, &g_block, &g_target, ATKCTRL_MARK_LINE));
    float at[3];
    ATKCTRL_GetPos(at, &g_block, 0);
    EXPECT_FLOAT_EQ(at[0], 2.0f);

    // Lines against lines of another block.
    ATKCTRL_InitLine(&g_other, 1, 0, g_otherPrims, &g_otherPos[0][0], 2);
    ATKCTRL_Begin(&g_other, 1, 0.0f, 0.0f, 10.0f);
    // Without matrices the points are world positions. This upright line at x 1.5 crosses the
    // swept line, which runs from x 1 to 2 at height 1, at (1.5, 1).
    const D3DXVECTOR3 a(1.5f, 0.0f, 0.0f), b(1.5f, 2.0f, 0.0f);
    ATKCTRL_SetPrimLine(&g_other, nullptr, &a, nullptr, &b, 0.1f);
    ATKCTRL_Update(&g_other, 1.0f);
    EXPECT_TRUE(ATKCTRL_Check(&res, &g_block, &g_other));
    // Suspending one of the two blocks is enough to stop the check.
    g_block.flags |= ATKCTRL_FLAG_SUSPEND;
    EXPECT_FALSE(ATKCTRL_Check(&res, &g_block, &g_other));
}

TEST_F(AtkCtrlTest, BindingRefusesWrongTypesFullArraysAndLockedBlocks)
{
    TestLog::Open();
    MTXROOT_T hand;
    MTXROOT_SetMatrix(&hand, &g_hand);
    // The block was initialised for lines, so a sphere asserts and leaves the first slot free for
    // the four lines below.
    ATKCTRL_SetPrimSphere(&g_block, &hand, nullptr, 0.2f);
    EXPECT_EQ(g_asserts, 1);
    EXPECT_FALSE(GLCOL_IsPrimEnabled(&g_prims[0]));
    for (int i = 0; i < 4; ++i) BindHandLine();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(GLCOL_IsPrimEnabled(&g_prims[i]));
    EXPECT_EQ(g_asserts, 1);
    // Refusals are module messages: the bare line through the log's plain print.
    size_t mark = TestLog::Mark();
    BindHandLine();
    EXPECT_EQ(TestLog::Since(mark), "ATKCTRL_SetPrimLine: WARNING 判定設定可能数オーバー\n");
    ATKCTRL_InitSphere(&g_other, 0, 4, g_otherPrims, &g_otherPos[0][0], 2);
    mark = TestLog::Mark();
    // A sphere needs a matrix, whereas a line end accepts null.
    ATKCTRL_SetPrimSphere(&g_other, nullptr, nullptr, 0.2f);
    EXPECT_EQ(TestLog::Since(mark), "ATKCTRL_SetPrimSphere: WARNING Matrix is NULL\n");
    EXPECT_FALSE(GLCOL_IsPrimEnabled(&g_otherPrims[0]));

    ATKCTRL_PrimLockOff(&g_block);
    ATKCTRL_Begin(&g_block, 5, 0.0f, 0.0f, 10.0f);
    // With a start of 0 the first tick would open the window; the lock keeps it off.
    g_block.flags |= ATKCTRL_FLAG_LOCKED;
    ATKCTRL_Update(&g_block, 1.0f);
    EXPECT_FALSE(g_block.flags & ATKCTRL_FLAG_ON);

    g_block.primType = 9;
    ATKCTRL_PrimEnd(&g_block);
    // One assert for the sphere and one for the unknown type, so the two logged refusals raised
    // none.
    EXPECT_EQ(g_asserts, 2);

    _GLCOL_T sphere{};
    sphere.kind = GLCOL_TYPE_SPHERE;
    sphere.flags = 0x9;
    EXPECT_EQ(GLCOL_GetPrimFlags(&sphere), 0x9u);
    // An unknown kind yields 0 even though the flags still hold 0x9.
    sphere.kind = 7;
    EXPECT_EQ(GLCOL_GetPrimFlags(&sphere), 0u);
}

TEST(AtkCtrlClash, RulesOnFlagsThenPowerLevel)
{
    // Result 1 favours the first block, 2 the second, 3 treats both alike and 0 favours neither.
    // Flags come first: 0x400 against none gives 1 even at level 0 against 3. The level check only
    // splits a 3: levels 1 and 3 turn it into 2, levels 3 and 1 into 1, and equal levels leave it
    // at 3.
    const struct {
        uint32_t a, b;
        int levelA, levelB;
        int plain, byLevel;
    } cases[] = {
        {0x100, 0x400, 0, 0, 3, 3},   {0x200, 0x4, 0, 0, 0, 0},     {0x400, 0, 0, 3, 1, 1},
        {0, 0x400, 3, 0, 2, 2},       {0x4, 0, 0, 3, 1, 1},         {0, 0x4, 0, 0, 2, 2},
        {0x4, 0x4, 0, 3, 3, 2},       {0, 0, 2, 2, 3, 3},           {0, 0, 1, 3, 3, 2},
        {0, 0, 3, 1, 3, 1},
    };
    for (const auto& c : cases) {
        // Zeroed blocks, so only the flags and levels of the row can decide the result.
        _ATKCTRL_T a{}, b{};
        a.atkFlags = c.a;
        b.atkFlags = c.b;
        a.damageLevel = c.levelA;
        b.damageLevel = c.levelB;
        EXPECT_EQ(ATKCTRL_SousaiCheck(&a, &b), c.plain) << std::hex << c.a << "/" << c.b;
        EXPECT_EQ(ATKCTRL_SousaiCheckPowLevel(&a, &b), c.byLevel) << std::hex << c.a << "/" << c.b;
    }
}

}  // namespace
