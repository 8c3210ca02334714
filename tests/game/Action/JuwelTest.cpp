// Jewels and heal drops: the greedy split, landing, drifting and pick-up, a full pool,
// requests after the battle and heal pieces.
#include "Chr/ChrTestSupport.h"

#include "Action/Juwel.h"
#include "Config/SaveData.h"
#include "Graphics/QZLGraphics.h"

namespace {

// Each test starts with an empty jewel pool, a reset save and one live hero. The tests step the
// pool with TSK_ExecAll and read it back through its slots.
class JuwelTest : public ChrTest::ChrFixture {
protected:
    void SetUp() override
    {
        ChrFixture::SetUp();
        GLDX_SetTimerVSync(true);
        SAVEDATA_Reset();
        JUWEL_Init();
        hero = Create(1, 0, 0);
        ASSERT_NE(hero, nullptr);
        // A maximum of 400 leaves room above the 100 HP that the heal cases start from, and is the
        // cap they run into.
        hero->status.hp = hero->status.maxHp = 400.0f;
    }
    void TearDown() override
    {
        JUWEL_Term();
        ChrFixture::TearDown();
    }

    // The kinds come in slot order, so comparing the vector checks the split and the order the
    // pieces were placed in.
    static std::vector<int32_t> Kinds()
    {
        std::vector<int32_t> kinds;
        for (int i = 0; i < JUWEL_NUM; ++i) {
            if (JUWEL_Get(i)->flags & JUWEL_USE) kinds.push_back(JUWEL_Get(i)->kind);
        }
        return kinds;
    }

    _CHR_T* hero = nullptr;
};

TEST_F(JuwelTest, SixtyEightSplitsGreedilyLandsDriftsAndIsCollected)
{
    const float at[3] = {1.0f, 1.0f, 0.0f};
    JUWEL_Req(68, at, 0);
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{3, 2, 1, 0, 0, 0}));
    const int32_t before = SAVEDATA_GetCurrent()->mana;
    bool landed = false;
    // Those that bounced farther than 2.5 come once the battle is over.
    for (int frame = 0; frame < 900 && !Kinds().empty(); ++frame) {
        if (frame == 400) ActionCtrl::GetInstance()->mState = 5;
        TSK_ExecAll(0);
        // The flag is latched over the frames because a piece may be collected, and its slot
        // freed, long before the loop ends.
        for (int i = 0; i < 6; ++i) landed = landed || (JUWEL_Get(i)->flags & JUWEL_LANDED);
        for (int i = 0; i < 6; ++i) {
            const _JUWEL_T* j = JUWEL_Get(i);
            if (j->flags & JUWEL_USE) {
                EXPECT_GE(j->pos[1], 0.29f);
            }
        }
    }
    EXPECT_TRUE(landed);
    EXPECT_TRUE(Kinds().empty());
    // The balance grows by exactly the amount requested, so no piece is lost or paid twice.
    EXPECT_EQ(SAVEDATA_GetCurrent()->mana, before + 68);
}

TEST_F(JuwelTest, FarDropsWaitForTheBattleEndAndLateRequestsPayAtOnce)
{
    const float far[3] = {6.0f, 1.0f, 0.0f};
    JUWEL_Spawn(1, far, 0);
    // Without sideways speed the piece lands at x = 6, beyond the 2.5 reach, instead of bouncing
    // towards the hero.
    JUWEL_Get(0)->vx = 0.0f;
    for (int frame = 0; frame < 200; ++frame) TSK_ExecAll(0);
    EXPECT_TRUE(JUWEL_Get(0)->flags & JUWEL_LANDED);
    EXPECT_FALSE(JUWEL_Get(0)->flags & JUWEL_DRIFT);
    ActionCtrl::GetInstance()->mState = 5;
    TSK_ExecAll(0);
    EXPECT_TRUE(JUWEL_Get(0)->flags & JUWEL_DRIFT);

    const int32_t before = SAVEDATA_GetCurrent()->mana;
    JUWEL_Req(30, far, 0);
    EXPECT_EQ(SAVEDATA_GetCurrent()->mana, before + 30);
    // The one piece left is the earlier far drop, so the late request placed none.
    EXPECT_EQ(Kinds().size(), 1u);
}

TEST_F(JuwelTest, AFullPoolCreditsTheRestAndHealPiecesHealDoubleOnEasy)
{
    const float at[3] = {8.0f, 1.0f, 0.0f};
    JUWEL_Spawn(JUWEL_NUM, at, 0);
    const int32_t before = SAVEDATA_GetCurrent()->mana;
    JUWEL_Req(57, at, 0x7);
    EXPECT_EQ(SAVEDATA_GetCurrent()->mana, before + 57);

    // From 100 HP, kind 4 adds 100 and kind 5 adds 200 on difficulty 1. Difficulty 0 doubles them:
    // kind 5 would reach 500 and stops at 400.
    const struct {
        int difficulty;
        int32_t kind;
        float hp;
    } cases[] = {{1, 4, 200.0f}, {1, 5, 300.0f}, {0, 5, 400.0f}, {0, 4, 300.0f}, {1, 6, 400.0f}};
    for (const auto& c : cases) {
        GCtrl::GetInstance()->mDifficulty = c.difficulty;
        hero->status.hp = 100.0f;
        JUWEL_Collect(c.kind);
        EXPECT_FLOAT_EQ(hero->status.hp, c.hp) << c.difficulty << "/" << c.kind;
    }
}

}  // namespace
