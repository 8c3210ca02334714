// The character viewer on the generated heroine (kind 1) and small golem (kind 2): pad words
// written into the merged record, Backspace, Insert and F1 as SDL key events.
#include <string>

#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrResource.h"
#include "Config/SaveData.h"
#include "Viewer/CharacterViewer.h"
#include "game/Viewer/ChrToolFixture.h"

namespace {

const uint32_t kUp = 0x1000, kDown = 0x2000, kRight = 0x8000;
const uint32_t kButton0 = 0x1, kButton1 = 0x2, kButton2 = 0x4;

class CharacterViewerTest : public ViewerTest::ChrToolFixture {
protected:
    void SetUp() override
    {
        ChrToolFixture::SetUp();
        const std::vector<uint8_t> figure = ChrPack::Bytes(ModelWriter::WriteQzlModel(ChrPack::Figure()));
        ASSERT_NO_FATAL_FAILURE(RegisterPack({
            {"data/models/Nivella/Nivella.mdl", figure},
            {"data/script/chr/Nivella/Nivella.qzs", ChrPack::Script(ChrTest::kIdleScript)},
            {"data/models/Enemy00/Enemy00.mdl", figure},
            {"data/script/chr/Enemy00/Enemy00.qzs", ChrPack::Script(ChrTest::kEnemyScript)},
        }));
        tool = new (QZL::Memory::AREA_TYPE_APP) CharacterViewer();
        process = tool;
        tool->Init();
    }

    // The chosen kind created on the player side: page 2.
    void Start()
    {
        Step(0, kButton0);
        ASSERT_EQ(tool->page, CharacterViewer::PAGE_LOADING);
        for (int i = 0; i < 200 && tool->page == CharacterViewer::PAGE_LOADING; ++i) {
            Wait();
            Step();
        }
        ASSERT_EQ(tool->page, CharacterViewer::PAGE_VIEWER);
    }

    CharacterViewer* tool = nullptr;
};

TEST_F(CharacterViewerTest, TheChosenKindTakesActionsAndEnemiesSpawnOnPadOne)
{
    EXPECT_TRUE(CHRRESOURCE_IsLoaded(2));  // kind 2 is loaded at start
    Step(kDown);
    for (int i = 0; i < 3; ++i) Step(kRight);
    EXPECT_NE(Step().find("→ 特殊攻撃     :  3/18 "), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(SAVEDATA_GetCurrent()->specialSlot, 3);
    _CHR_T* heroine = CharacterViewer::GetCharacter(0);
    ASSERT_NE(heroine, nullptr);
    EXPECT_EQ(heroine->kind, 1);
    EXPECT_NE(heroine->pModel.Get(), nullptr);
    EXPECT_EQ(heroine->padNo, 0);
    EXPECT_EQ(heroine->controlFlags & 0x3u, 0x3u);
    EXPECT_EQ(ActionCtrl::GetInstance()->mState, 4);

    // Insert: an enemy of kind 2 on pad 1 at (1, 3, 0).
    Press(SDL_SCANCODE_INSERT);
    _CHR_T* enemy = CharacterViewer::GetCharacter(1);
    ASSERT_NE(enemy, nullptr);
    EXPECT_EQ(enemy->kind, 2);
    EXPECT_EQ(enemy->padNo, 1);
    EXPECT_EQ(CHR_GetGroupTop(1), enemy);
    EXPECT_FLOAT_EQ(enemy->pos[0], 1.0f);
    EXPECT_FLOAT_EQ(enemy->pos[1], 3.0f);

    // Row 0: an action id to every player-side character, not to the enemy.
    for (int i = 0; i < 12; ++i) Step(kRight);
    EXPECT_NE(Step().find("→ アニメリクエスト : 012 [----]\n"), std::string::npos);
    Step(0, kButton0);
    EXPECT_EQ(heroine->reqAction, 12);
    EXPECT_NE(enemy->reqAction, 12);

    // Category jumps: 12 → 10 → 0 → 150 backwards, 150 → 170 → 0 forwards.
    const int back[] = {10, 0, 150};
    for (int want : back) {
        Step(kButton1);
        EXPECT_EQ(tool->actionId, want);
    }
    const int forward[] = {170, 0, 10};
    for (int want : forward) {
        Step(kButton2);
        EXPECT_EQ(tool->actionId, want);
    }
}

TEST_F(CharacterViewerTest, ResetControlAndLeavingKeepKindTwo)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    _CHR_T* heroine = CharacterViewer::GetCharacter(0);
    ASSERT_NE(heroine, nullptr);

    // Row 1: the origin switch, then Backspace puts the heroine back at the origin.
    Step(kDown);
    EXPECT_NE(Step(0, kButton0).find("→ 座標初期化       : On\n"), std::string::npos);
    heroine->pos[0] = 2.0f;
    heroine->controlFlags = 0;
    Press(SDL_SCANCODE_BACKSPACE);
    EXPECT_FLOAT_EQ(heroine->pos[0], 0.0f);
    EXPECT_EQ(heroine->controlFlags & 0x3u, 0x3u);

    // Row 2: normal control on page 3; F1 returns to page 2 with the pad taken away again.
    Step(kDown);
    Step(0, kButton0);
    EXPECT_EQ(tool->page, CharacterViewer::PAGE_CONTROL);
    EXPECT_EQ(heroine->controlFlags & 0x3u, 0u);
    Press(SDL_SCANCODE_F1);
    EXPECT_EQ(tool->page, CharacterViewer::PAGE_VIEWER);
    EXPECT_EQ(heroine->controlFlags & 0x3u, 0x3u);

    // F1 on page 2 releases the characters and kind 1's resources, keeping kind 2's.
    Press(SDL_SCANCODE_F1);
    EXPECT_EQ(tool->page, CharacterViewer::PAGE_SELECT);
    EXPECT_EQ(CharacterViewer::GetCharacter(0), nullptr);
    EXPECT_EQ(CHR_GetGroupTop(0), nullptr);
    EXPECT_FALSE(CHRRESOURCE_IsLoaded(1));
    EXPECT_TRUE(CHRRESOURCE_IsLoaded(2));
    Press(SDL_SCANCODE_F1);
    EXPECT_TRUE(tool->IsEnded());
}

}  // namespace
