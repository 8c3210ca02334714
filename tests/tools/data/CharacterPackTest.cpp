// The generated character pack played headless: the heroine and both enemies are created from
// data/0010.qzp with their own models, motions, character scripts and CPU scripts. The pad runs
// the heroine, jumps her and swings her combo; her attacks knock the enemies out, which vanish
// and drop their jewels, and the enemies close in on her and hit her; the battle interface
// script shows the damage of her hits.
#include "game/Action/Chr/ChrDeviceFixture.h"
#include "game/Action/Chr/ChrTestSupport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Action/ActScore.h"
#include "Action/Chr/ChrStatus.h"
#include "Action/Juwel.h"
#include "Action/Stage/Stage.h"
#include "QZS/QZS.h"
#include "SubScene/SubScene.h"
#include "Config/GameInfo.h"
#include "Config/SaveData.h"
#include "GenJson.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLGraphics.h"
#include "Camera/QZLCamera.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Graphics/QZLTexture.h"
#include "QZSCmd/QZSCmd_UI.h"
#include "IO/QZLPad.h"
#include "win/WinUser.h"

namespace {

uint32_t s_pad = 0;
uint32_t ReadPad(int32_t padNo)
{
    return padNo == 0 ? s_pad : 0;
}

TSK_T s_moveTask;
_STAGE_T s_stage;  // in low static storage, as scripts may see its addresses
TSK_T s_postTask;

// Pad buttons (the default assignment).
constexpr uint32_t kAttack = 0x1, kJump = 0x4, kGuard = 0x8;

// The interface sheets as the interface script sees them: the number sheet is told apart by
// its address, every other name finds a sheet of its own.
_GL2DOBJ_T s_numberSheet = {256.0f, 64.0f, D3DFMT_A8R8G8B8, nullptr, 1};
_GL2DOBJ_T s_otherSheet = {256.0f, 256.0f, D3DFMT_A8R8G8B8, nullptr, 2};
_GL2DOBJ_T* FindSheet(const char* name)
{
    return std::string(name) == "IF02" ? &s_numberSheet : &s_otherSheet;
}

// A damage number on screen: the digit cells of the number sheet that share a position.
struct Shown {
    int value = 0;
    int digits = 0;
    float x = 0.0f, y = 0.0f;
    float scale = 0.0f;
    float green = 0.0f;  // 255 plain, less for the orange of a strong hit
};
std::vector<Shown> ShownNumbers()
{
    std::map<std::pair<float, float>, std::map<float, const _QZLIF_CELL_T*>> byPoint;
    const _QZLIF_CELL_T* pool = QZLIF_GetPool();
    for (int i = 0; i < QZLIF_CELL_MAX; ++i) {
        const _QZLIF_CELL_T& cell = pool[i];
        if ((cell.flags & QZLIF_FLAG_USE) && !(cell.flags & QZLIF_FLAG_HIDE) && cell.texture == &s_numberSheet) {
            byPoint[{cell.pos[0].current, cell.pos[1].current}][cell.offsetX] = &cell;
        }
    }
    std::vector<Shown> numbers;
    for (const auto& [point, cells] : byPoint) {
        Shown n;
        n.x = point.first;
        n.y = point.second;
        for (const auto& [offset, cell] : cells) {  // left to right
            n.value = n.value * 10 + static_cast<int>(cell->u.current[0] / 24.0f);
            ++n.digits;
            n.scale = cell->scale[0].current;
            n.green = cell->colour[QZLIF_G][0].current;
        }
        numbers.push_back(n);
    }
    return numbers;
}

class CharacterPack : public ChrTest::ChrFixture {
protected:
    CharacterPack() { mDefaultScripts = false; }

    void SetUp() override
    {
        ChrFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(ChrTest::OpenChrDevice("CharacterPackTest", &mWindow));
        using namespace QZL::IO;
        // The resident pack first: the characters draw with its skinning shader.
        for (const char* name : {"0000.qzp", "0010.qzp", "0100.qzp"}) {
            std::vector<uint8_t>& bytes = mPacks[name];
            ASSERT_TRUE(GenJson::ReadFile(std::string(QZL_RUN_DIR) + "/data/" + name, bytes)) << name;
            ASSERT_NE(FileManager::RegistFromMemory(QZL::Path((std::string("data/") + name).c_str()), bytes.data(),
                                                    static_cast<uint32_t>(bytes.size())),
                      0u);
        }
        uint32_t* keys = GAMEINFO_GetExtraKeyAssign();
        memcpy(mSavedKeys, keys, sizeof(mSavedKeys));
        // The default assignment: pad buttons 0-3 are the character's buttons 1-4.
        for (int i = 0; i < 4; ++i) keys[1 + i] = 1u << i;
        CHR_SetPadReader(ReadPad);
        TSK_InsertAfter(TSK_GetMarker(4), &s_moveTask, CHR_MoveTask);
        TSK_InsertAfter(TSK_GetMarker(6), &s_postTask, CHR_PostTask);
        ActionCtrl::GetInstance()->mState = 4;
        SAVEDATA_Reset();  // a new game's heroine
        ACTSCORE_Reset();
        JUWEL_Init();
        s_pad = 0;
    }

    void TearDown() override
    {
        SUBSCENE_ReleaseScriptTask(&mGenerator);
        SUBSCENE_ReleaseScriptTask(&mInterface);
        QZLIF_Finalize();
        QZSCmd_SetTextureFinder(nullptr);
        if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
            renderer->purgeDrawLists(0);
            QZL::Renderer::Destroy();
        }
        if (ActionCtrl::GetInstance()->mStage) {
            STAGE_Unload(&s_stage);
            ActionCtrl::GetInstance()->mStage = nullptr;
        }
        TSK_Unlink(&s_moveTask);
        TSK_Unlink(&s_postTask);
        CHR_SetPadReader(nullptr);
        JUWEL_Term();
        memcpy(GAMEINFO_GetExtraKeyAssign(), mSavedKeys, sizeof(mSavedKeys));
        for (int g = 0; g < CHR_GROUP_NUM; ++g) {
            while (_CHR_T* c = CHR_GetGroupTop(g)) CHR_Delete(c, true);
        }
        ChrFixture::TearDown();
        GLDX_Release();
        DestroyWindow(mWindow);
    }

    HWND mWindow = nullptr;
    std::map<std::string, std::vector<uint8_t>> mPacks;
    uint32_t mSavedKeys[5] = {};

    static int Motion(const _CHR_T* c) { return c->pAnmCtrl->GetMotionId(); }
    static int Jewels()
    {
        int n = 0;
        for (int i = 0; i < JUWEL_NUM; ++i) n += (JUWEL_Get(i)->flags & JUWEL_USE) ? 1 : 0;
        return n;
    }
    // The heroine at the origin and an enemy (a golem, kind 2, unless told) at x facing her, as
    // the first stage's waves meet her; false when either is missing.
    bool Duel(float x, bool cpu, int kind = 2)
    {
        heroine = Create(1, 0, 0);
        golem = Create(kind, 1, -1, false, cpu ? 1 : 0);
        if (!heroine || !golem) return false;
        golem->pos[0] = golem->prevPos[0] = x;
        golem->rot[1] = -90.0f;
        return true;
    }
    // The pad word of a player who walks up to the target, turns to it and presses the attack
    // button every 12 frames.
    uint32_t Chase(const _CHR_T* target, int frame) const
    {
        if (!target) return 0;
        const float gap = target->pos[0] - heroine->pos[0];
        const bool facing = (gap > 0.0f) == (heroine->rot[1] > 0.0f);
        if ((std::fabs(gap) > 1.0f || !facing) && heroine->action < 100) {
            return gap > 0.0f ? QZL::Pad::LSTICK_RIGHT : QZL::Pad::LSTICK_LEFT;
        }
        return frame % 12 == 0 ? kAttack : 0u;
    }

    // The battle interface script of the resident pack, started as the battle scene starts it.
    void StartInterface()
    {
        QZLIF_Init();
        QZSCmd_SetTextureFinder(FindSheet);
        mInterface = QZS_ReqLoadNext("data/script/ui/action/uiemitter.qzs", 25);
        ASSERT_NE(mInterface, nullptr);
        TSK_ExecAll(true);
    }

    _CHR_T* heroine = nullptr;
    _CHR_T* golem = nullptr;
    QZSTSK_T* mGenerator = nullptr;
    QZSTSK_T* mInterface = nullptr;
};


TEST_F(CharacterPack, HeroineRunsJumpsLandsAndSwingsHerComboWhileBothEnemiesCloseInAndAttack)
{
    heroine = Create(1, 0, 0);
    golem = Create(2, 1, -1, false, 1);
    _CHR_T* hand = Create(6, 1, -1, false, 2);
    ASSERT_NE(heroine, nullptr);
    ASSERT_NE(golem, nullptr);
    ASSERT_NE(hand, nullptr);
    for (_CHR_T* c : {heroine, golem, hand}) {
        ASSERT_NE(c->pModel.Get(), nullptr) << c->kind;
        EXPECT_NE(c->pStatusData.Get(), nullptr) << c->kind;
        EXPECT_NE(c->pVoiceTable.Get(), nullptr) << c->kind;
        EXPECT_NE(c->pActTable.Get(), nullptr) << c->kind;
        ASSERT_NE(c->pFloorEffectTable.Get(), nullptr) << c->kind;
    }
    // Floor effects (rows of seven by the surface: plain, water, snow): steps, jump smoke (also
    // on landing), dash and smash smoke.
    for (_CHR_T* c : {heroine, golem, hand}) {
        const int32_t* floor = c->pFloorEffectTable.Get();
        EXPECT_EQ(floor[0], 1) << c->kind;
        EXPECT_EQ(floor[7], 4) << c->kind;
        EXPECT_EQ(floor[14], 4) << c->kind;
        EXPECT_EQ(floor[15], 5) << c->kind;
        EXPECT_EQ(floor[21], 16) << c->kind;
        EXPECT_EQ(floor[30], 19) << c->kind;
    }
    EXPECT_NE(heroine->pComboTable.Get(), nullptr);
    EXPECT_NE(heroine->pSpatkTable.Get(), nullptr);
    EXPECT_FALSE(heroine->pModel->IsNodeVisible("Lhand01"));  // her hand nodes are hidden
    EXPECT_TRUE(heroine->pModel->IsNodeVisible("me"));
    EXPECT_EQ(heroine->pCpuTask.Get(), nullptr);
    ASSERT_NE(golem->pCpuTask.Get(), nullptr);
    ASSERT_NE(hand->pCpuTask.Get(), nullptr);
    EXPECT_FLOAT_EQ(golem->status.hp, 80.0f);
    EXPECT_FLOAT_EQ(hand->status.hp, 160.0f);
    golem->pos[0] = 12.0f;  // far enough to reach her only after her combo
    hand->pos[0] = -10.0f;

    bool golemAttacked = false, handAttacked = false, jumped = false, airJumped = false, landed = false;
    std::vector<int> swings;
    for (int frame = 1; frame <= 700; ++frame) {
        // Right for a second, a jump and one more in the air, then three presses of the attack
        // button.
        s_pad = frame <= 60 ? QZL::Pad::LSTICK_RIGHT
                : (frame == 80 || frame == 92) ? kJump
                : (frame == 200 || frame == 212 || frame == 224) ? kAttack : 0u;
        TSK_ExecAll(true);
        SCOPED_TRACE(frame);
        if (frame > 10 && frame <= 60) {
            EXPECT_EQ(heroine->action, 1);
            EXPECT_EQ(Motion(heroine), 2);  // she runs
            EXPECT_NEAR(heroine->pos[0], heroine->prevPos[0] + 0.08f, 1e-3f);
        }
        jumped = jumped || heroine->pos[1] > 0.5f;
        airJumped = airJumped || heroine->action == 11;
        landed = landed || (jumped && heroine->action == 13);
        if (heroine->action >= 100 && (swings.empty() || swings.back() != heroine->action)) {
            swings.push_back(heroine->action);
        }
        golemAttacked = golemAttacked || golem->action == 100;
        handAttacked = handAttacked || hand->action == 100;
    }
    EXPECT_TRUE(jumped);
    EXPECT_TRUE(airJumped);
    EXPECT_TRUE(landed);  // the game's own landing brings her down on the floor
    EXPECT_FLOAT_EQ(heroine->pos[1], 0.0f);
    EXPECT_EQ(swings, (std::vector<int>{100, 101, 102}));  // the combo in order
    // Both enemies walked up to her and attacked.
    EXPECT_LT(std::fabs(golem->pos[0] - heroine->pos[0]), 1.2f);
    EXPECT_LT(std::fabs(hand->pos[0] - heroine->pos[0]), 1.3f);
    EXPECT_TRUE(golemAttacked);
    EXPECT_TRUE(handAttacked);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(CharacterPack, HerComboKnocksEitherEnemyOutWhichVanishesAndDropsItsJewelsAndHealPiece)
{
    const struct {
        int kind;
        int jewels;  // by its status row
        int heal;    // the heal piece its drop flags name: 5 a half, 4 a quarter
    } kCases[] = {{2, 2, 5}, {6, 4, 4}};
    for (const auto& k : kCases) {
    SCOPED_TRACE(k.kind);
    ASSERT_TRUE(Duel(1.0f, false, k.kind));
    ACTSCORE_Reset();
    JUWEL_Init();
    bool reeled = false, flew = false, vanished = false;
    float lastHp = golem->status.hp;
    int hits = 0;
    for (int frame = 1; frame <= 1500 && !vanished; ++frame) {
        s_pad = Chase(golem, frame);
        TSK_ExecAll(true);
        SCOPED_TRACE(frame);
        if (golem->status.hp < lastHp) ++hits;
        lastHp = golem->status.hp;
        reeled = reeled || (golem->action >= 40 && golem->action <= 44);
        flew = flew || golem->action == 45;
        vanished = (golem->statusFlags & CHR_ST_POOLED) != 0;
    }
    EXPECT_GE(hits, 3);
    EXPECT_TRUE(reeled);  // light hits
    EXPECT_TRUE(flew);    // the finisher knocks it away
    ASSERT_TRUE(vanished);
    EXPECT_LE(golem->status.hp, 0.0f);
    EXPECT_NE(golem->statusFlags & CHR_ST_DOWN, 0u);
    EXPECT_EQ(ACTSCORE_GetDefeats(), 1u);
    std::vector<int> heal;
    for (int i = 0; i < JUWEL_NUM; ++i) {
        const _JUWEL_T* j = JUWEL_Get(i);
        if ((j->flags & JUWEL_USE) && j->kind >= 4) heal.push_back(j->kind);
    }
    EXPECT_EQ(heal, std::vector<int>{k.heal});
    EXPECT_EQ(Jewels(), k.jewels + 1);
    EXPECT_GT(heroine->hit.comboCount, 0);
    EXPECT_FLOAT_EQ(heroine->status.hp, heroine->status.maxHp);
    TSK_Broadcast(0x100, 0, nullptr);  // their effects end with the duel, as in the game
    for (_CHR_T* c : {heroine, golem}) CHR_Delete(c, true);
    }
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(CharacterPack, HerHitShowsItsDamageWhereItLandedRisingAndGoneOnceFaded)
{
    // The main camera looks at the duel from the front, as the battle's camera does.
    QZL::Renderer::Create();
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    _GLCAM_T* camera = renderer->getCamera(0);
    ASSERT_NE(camera, nullptr);
    camera->eye = D3DXVECTOR3(0.5f, 1.2f, -6.0f);
    camera->target = D3DXVECTOR3(0.5f, 0.8f, 0.0f);
    auto frame = [&] {
        TSK_ExecAll(true);
        renderer->update();
        renderer->purgeDrawLists(0);
    };
    ASSERT_NO_FATAL_FAILURE(StartInterface());
    ASSERT_TRUE(Duel(1.0f, false));
    EXPECT_TRUE(ShownNumbers().empty());
    const float full = golem->status.hp;
    for (int i = 1; i <= 600 && golem->status.hp >= full; ++i) {
        s_pad = Chase(golem, i);
        frame();
    }
    ASSERT_LT(golem->status.hp, full);
    s_pad = 0;
    const std::vector<Shown> hit = ShownNumbers();
    ASSERT_EQ(hit.size(), 1u);
    EXPECT_NEAR(hit[0].value, full - golem->status.hp, 1.0f);
    EXPECT_FLOAT_EQ(hit[0].scale, 1.0f);
    EXPECT_FLOAT_EQ(hit[0].green, 255.0f);
    // At the golem's body, in the screen pixels the camera projects to: between its feet and
    // a little above its head, and within a body width of it.
    D3DXVECTOR3 feet, head;
    const D3DXVECTOR3 at(golem->pos[0], golem->pos[1], golem->pos[2]);
    const D3DXVECTOR3 above(golem->pos[0], golem->pos[1] + 2.5f, golem->pos[2]);
    GLCAM_Project(&feet, &at, camera);
    GLCAM_Project(&head, &above, camera);
    EXPECT_NEAR(hit[0].x, feet.x, feet.y - head.y);
    EXPECT_LT(hit[0].y, feet.y);
    EXPECT_GT(hit[0].y, head.y);
    for (int i = 0; i < 20; ++i) frame();
    std::vector<Shown> later = ShownNumbers();
    ASSERT_FALSE(later.empty());
    EXPECT_LT(later[0].y, hit[0].y);  // it rises
    for (int i = 0; i < 120; ++i) frame();
    EXPECT_TRUE(ShownNumbers().empty());
    EXPECT_EQ(ChrTest::Errors(), 0);
}

// Every interface cell shown while her combo runs draws from a sheet (no plain white boxes).
TEST_F(CharacterPack, HerComboCounterDrawsItsDigitsFromTheInterfaceSheet)
{
    ASSERT_NO_FATAL_FAILURE(StartInterface());
    ASSERT_TRUE(Duel(1.0f, false));
    for (int i = 1; i <= 600 && heroine->hit.comboCount < 2; ++i) {
        s_pad = Chase(golem, i);
        TSK_ExecAll(true);
    }
    ASSERT_GE(heroine->hit.comboCount, 2);
    TSK_ExecAll(true);
    int shown = 0, plain = 0;
    const _QZLIF_CELL_T* pool = QZLIF_GetPool();
    for (int i = 0; i < QZLIF_CELL_MAX; ++i) {
        if ((pool[i].flags & QZLIF_FLAG_USE) && !(pool[i].flags & QZLIF_FLAG_HIDE)) {
            ++shown;
            plain += pool[i].texture ? 0 : 1;
        }
    }
    EXPECT_GE(shown, 10);  // the gauges, the counter and her damage
    EXPECT_EQ(plain, 0);
}

TEST_F(CharacterPack, DamageNumbersKeepToFiveDigitsShowStrongHitsLargerAndReuseTheOldest)
{
    ASSERT_NO_FATAL_FAILURE(StartInterface());
    const struct {
        int damage, percent;
        int value, digits;
        bool strong;
    } kCases[] = {{7, 100, 7, 1, false}, {40321, 100, 40321, 5, false}, {1234567, 100, 99999, 5, false},
                  {250, 150, 250, 3, true}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.damage);
        TSK_BroadcastInt(0x80000, 9, 200, 120, k.damage, k.percent);
        const std::vector<Shown> shown = ShownNumbers();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].value, k.value);
        EXPECT_EQ(shown[0].digits, k.digits);
        EXPECT_FLOAT_EQ(shown[0].x, 200.0f);
        EXPECT_FLOAT_EQ(shown[0].y, 120.0f);
        EXPECT_EQ(shown[0].scale > 1.0f, k.strong);
        EXPECT_EQ(shown[0].green < 255.0f, k.strong);
        for (int i = 0; i < 60; ++i) TSK_ExecAll(true);
        EXPECT_TRUE(ShownNumbers().empty());
    }
    // Nothing for no damage; twelve hits at once keep the last eight.
    TSK_BroadcastInt(0x80000, 9, 200, 120, 0, 100);
    EXPECT_TRUE(ShownNumbers().empty());
    for (int i = 0; i < 12; ++i) TSK_BroadcastInt(0x80000, 9, 10 * i, 100, i + 1, 100);
    const std::vector<Shown> shown = ShownNumbers();
    ASSERT_EQ(shown.size(), 8u);
    for (const Shown& n : shown) EXPECT_EQ(n.value, static_cast<int>(n.x) / 10 + 1);
    EXPECT_EQ(shown.front().value, 5);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(CharacterPack, HerRolledSpecialKnocksAGolemAway)
{
    ASSERT_TRUE(Duel(0.9f, false));
    bool special = false, flew = false;
    for (int frame = 1; frame <= 200; ++frame) {
        // Down, then right, then the attack button.
        s_pad = frame >= 10 && frame < 14 ? QZL::Pad::LSTICK_DOWN
                : frame >= 14 && frame < 18 ? QZL::Pad::LSTICK_RIGHT : frame == 18 ? kAttack : 0u;
        TSK_ExecAll(true);
        SCOPED_TRACE(frame);
        special = special || heroine->action == 150;
        flew = flew || golem->action == 45;
    }
    EXPECT_TRUE(special);
    EXPECT_TRUE(flew);
    EXPECT_LT(golem->status.hp, 80.0f);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

// The moves she makes where she stands (a magic blast cast from the ground; in the air the Ether
// Saber, the Cataract Ax and the Lightning Drop) carry her nowhere behind the spot where they began,
// facing right.
TEST_F(CharacterPack, HerMovesInPlaceNeverCarryHerBackwards)
{
    constexpr uint32_t kSkill = 0x2, kUp = QZL::Pad::LSTICK_UP, kDown = QZL::Pad::LSTICK_DOWN;
    const struct {
        const char* name;
        bool jump;     // made in the air, out of a jump straight up
        uint32_t pad;  // the press that makes it
        int action;
    } kMoves[] = {
        {"Quill", false, kSkill, 171},
        {"Lightning Drop", false, kUp | kSkill, 165},
        {"Ether Saber", true, kUp | kAttack, 112},
        {"Cataract Ax", true, kDown | kAttack, 115},
    };
    SKILL_AddLevel(SKILL_KIND_BASIC, 2, 1);
    SKILL_AddLevel(SKILL_KIND_BASIC, 5, 1);
    _SAVEDATA_T* record = SAVEDATA_GetCurrent();
    record->specialSlot = 12;      // Quill with button 2 alone
    record->reserveSlots[0] = 6;   // Lightning Drop with up
    for (const auto& move : kMoves) {
        SCOPED_TRACE(move.name);
        heroine = Create(1, 0, 0);
        ASSERT_NE(heroine, nullptr);
        int began = -1;
        float from = 0.0f, least = 0.0f;
        for (int frame = 1; frame <= 240; ++frame) {
            const int press = move.jump ? 30 : 10;
            s_pad = (move.jump && frame == 10) ? kJump : frame == press ? move.pad : 0u;
            TSK_ExecAll(true);
            if (began < 0 && heroine->action == move.action) {
                began = frame;
                from = least = heroine->pos[0];
            }
            if (began >= 0 && heroine->action == move.action) least = std::min(least, heroine->pos[0]);
        }
        EXPECT_GT(began, 0);
        EXPECT_GT(heroine->rot[1], 0.0f);
        EXPECT_GE(least, from - 0.01f);
        TSK_Broadcast(0x100, 0, nullptr);
        CHR_Delete(heroine, true);
    }
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(CharacterPack, EitherEnemyHitsTheIdleHeroineAndHerGuardTakesItsBlows)
{
    for (int kind : {2, 6})
    for (bool guard : {false, true}) {
        SCOPED_TRACE(testing::Message() << kind << (guard ? " guarding" : ""));
        ASSERT_TRUE(Duel(3.0f, true, kind));
        bool reeled = false, guarded = false;
        for (int frame = 1; frame <= 400; ++frame) {
            s_pad = guard ? kGuard : 0u;
            TSK_ExecAll(true);
            reeled = reeled || (heroine->action >= 40 && heroine->action <= 44);
            guarded = guarded || heroine->action == 21;
        }
        if (guard) {
            EXPECT_TRUE(guarded);
            EXPECT_FALSE(reeled);
            EXPECT_FLOAT_EQ(heroine->status.hp, heroine->status.maxHp);
            EXPECT_GT(heroine->status.guard, 0.0f);
        } else {
            EXPECT_TRUE(reeled);
            EXPECT_LT(heroine->status.hp, heroine->status.maxHp);
            EXPECT_EQ(heroine->action, 0);  // back on her feet
        }
        TSK_Broadcast(0x100, 0, nullptr);
        for (_CHR_T* c : {heroine, golem}) CHR_Delete(c, true);
    }
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(CharacterPack, SheBeatsBothWavesOfTheFirstStage)
{
    // The first battle as its scene sets it up: the spring forest, the heroine, a reserve of
    // golems and giant hands out of play, and the stage's generator spawning its waves.
    ActionCtrl* action = ActionCtrl::GetInstance();
    STAGE_Init(&s_stage);
    action->mStage = &s_stage;
    STAGE_Load(&s_stage, 1);
    ASSERT_NE(s_stage.pModel, nullptr);
    heroine = Create(1, 0, 0);
    ASSERT_NE(heroine, nullptr);
    for (int kind : {2, 2, 2, 2, 2, 2, 2, 2, 6, 6, 6, 6, 6}) {
        _CHR_T* reserve = Create(kind, 1, -1, false, 1);
        ASSERT_NE(reserve, nullptr);
        reserve->statusFlags |= CHR_ST_POOLED;
    }
    mGenerator = QZS_ReqLoadNext("data/script/generator/story/gen_st001.qzs", 0);
    ASSERT_NE(mGenerator, nullptr);

    // She walks up to the nearest enemy and swings at it.
    int frame = 0;
    for (; frame < 8000 && ACTSCORE_GetDefeats() < 6 && !(heroine->statusFlags & CHR_ST_DOWN); ++frame) {
        const _CHR_T* target = nullptr;
        for (_CHR_T* c = CHR_GetGroupTop(1); c; c = CHR_GetNext(c)) {
            if ((c->statusFlags & (CHR_ST_POOLED | CHR_ST_DOWN)) == 0 &&
                (!target || std::fabs(c->pos[0] - heroine->pos[0]) < std::fabs(target->pos[0] - heroine->pos[0]))) {
                target = c;
            }
        }
        s_pad = Chase(target, frame);
        TSK_ExecAll(true);
    }
    SCOPED_TRACE(frame);
    EXPECT_EQ(ACTSCORE_GetDefeats(), 6u);  // three golems, then two hands and a golem
    EXPECT_EQ(heroine->statusFlags & CHR_ST_DOWN, 0u);
    s_pad = 0;
    for (int i = 0; i < 240; ++i) TSK_ExecAll(true);
    int left = 0;
    for (_CHR_T* c = CHR_GetGroupTop(1); c; c = CHR_GetNext(c)) left += (c->statusFlags & CHR_ST_POOLED) ? 0 : 1;
    EXPECT_EQ(left, 0);  // every beaten enemy vanished
    EXPECT_EQ(ChrTest::Errors(), 0);
}

}  // namespace
