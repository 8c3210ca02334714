// Every enemy kind of the character pack played headless against the heroine: each walks (or
// flies) up to her, uses each of its attacks, hits her (its shots fly and hit her too), and
// falls to her combo: knocked out, it vanishes and drops its jewels.
#include "game/Action/Chr/ChrDeviceFixture.h"
#include "game/Action/Chr/ChrTestSupport.h"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Action/ActScore.h"
#include "Action/Juwel.h"
#include "Action/Shot/Shot.h"
#include "Action/Stage/Stage.h"
#include "Config/GameInfo.h"
#include "Config/SaveData.h"
#include "GenJson.h"
#include "Graphics/Model/QZLModel.h"
#include "IO/QZLPad.h"
#include "QZS/QZS.h"
#include "win/WinUser.h"

namespace {

uint32_t s_pad = 0;
uint32_t ReadPad(int32_t padNo)
{
    return padNo == 0 ? s_pad : 0;
}

TSK_T s_moveTask;
TSK_T s_postTask;
_STAGE_T s_stage;  // in low static storage, as scripts may see its addresses

constexpr uint32_t kAttack = 0x1;

class ChrKinds : public ChrTest::ChrFixture {
protected:
    ChrKinds() { mDefaultScripts = false; }

    void SetUp() override
    {
        ChrFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(ChrTest::OpenChrDevice("ChrKindsTest", &mWindow));
        using namespace QZL::IO;
        for (const char* name : {"0000.qzp", "0010.qzp", "0100.qzp"}) {
            std::vector<uint8_t>& bytes = mPacks[name];
            ASSERT_TRUE(GenJson::ReadFile(std::string(QZL_RUN_DIR) + "/data/" + name, bytes)) << name;
            ASSERT_NE(FileManager::RegistFromMemory(QZL::Path((std::string("data/") + name).c_str()), bytes.data(),
                                                    static_cast<uint32_t>(bytes.size())),
                      0u);
        }
        uint32_t* keys = GAMEINFO_GetExtraKeyAssign();
        memcpy(mSavedKeys, keys, sizeof(mSavedKeys));
        for (int i = 0; i < 4; ++i) keys[1 + i] = 1u << i;
        CHR_SetPadReader(ReadPad);
        TSK_InsertAfter(TSK_GetMarker(4), &s_moveTask, CHR_MoveTask);
        TSK_InsertAfter(TSK_GetMarker(6), &s_postTask, CHR_PostTask);
        ActionCtrl* action = ActionCtrl::GetInstance();
        action->mState = 4;
        // The spring forest: its floor and limits keep the fights on the ground.
        STAGE_Init(&s_stage);
        action->mStage = &s_stage;
        STAGE_Load(&s_stage, 1);
        SAVEDATA_Reset();
        ACTSCORE_Reset();
        JUWEL_Init();
        SHOT_Clear();
        s_pad = 0;
    }

    void TearDown() override
    {
        ClearShots();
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

    static int Jewels()
    {
        int n = 0;
        for (int i = 0; i < JUWEL_NUM; ++i) n += (JUWEL_Get(i)->flags & JUWEL_USE) ? 1 : 0;
        return n;
    }
    // The heroine at the origin and the enemy at x facing her.
    bool Duel(int kind, float x)
    {
        heroine = Create(1, 0, 0);
        enemy = Create(kind, 1, -1, false, 1);
        if (!heroine || !enemy) return false;
        enemy->pos[0] = enemy->prevPos[0] = x;
        enemy->rot[1] = x > 0.0f ? -90.0f : 90.0f;
        return true;
    }
    static void ClearShots()
    {
        for (int i = 0; i < SHOT_NUM; ++i) {
            if (SHOT_Get(i)->state != SHOT_FREE) TSK_Unlink(&SHOT_Get(i)->task);
        }
        SHOT_Clear();
    }
    void EndDuel()
    {
        ClearShots();
        for (_CHR_T* c : {heroine, enemy}) CHR_Delete(c, true);
        heroine = enemy = nullptr;
    }
    // The pad word of a player who walks up to the target, turns to it and swings.
    uint32_t Chase(const _CHR_T* target, int frame) const
    {
        const float gap = target->pos[0] - heroine->pos[0];
        const bool facing = (gap > 0.0f) == (heroine->rot[1] > 0.0f);
        if ((std::fabs(gap) > 1.0f || !facing) && heroine->action < 100) {
            return gap > 0.0f ? QZL::Pad::LSTICK_RIGHT : QZL::Pad::LSTICK_LEFT;
        }
        return frame % 12 == 0 ? kAttack : 0u;
    }
    // Shots of the enemy seen flying and those that hit.
    void WatchShots(std::set<const _SHOT_T*>* flying, bool* hit) const
    {
        for (int i = 0; i < SHOT_NUM; ++i) {
            const _SHOT_T* s = SHOT_Get(i);
            if (s->state == SHOT_FREE || s->pOwner != enemy) continue;
            flying->insert(s);
            *hit = *hit || s->atk.hitCount > 0 || (s->endReason & SHOT_END_CHR) != 0;
        }
    }

    HWND mWindow = nullptr;
    std::map<std::string, std::vector<uint8_t>> mPacks;
    uint32_t mSavedKeys[5] = {};
    _CHR_T* heroine = nullptr;
    _CHR_T* enemy = nullptr;
};

struct EnemyCase {
    int kind;
    std::vector<int> attacks;  // the attack actions it uses on a heroine who stands still
    bool shoots;
    float start;    // where it starts, away from her
    int frames;     // how long it is watched
};
const EnemyCase kEnemies[] = {
    {2, {100}, false, 3.0f, 400},
    {3, {101}, true, 4.0f, 600},
    {4, {100, 101}, true, 4.0f, 900},
    {5, {100, 101, 102}, true, 5.0f, 1200},
    {6, {100}, false, 3.0f, 400},
    {7, {100, 101}, false, 3.5f, 900},
    {8, {100, 101}, true, 2.2f, 900},
    {9, {100, 101, 102}, true, 4.0f, 1400},
};

TEST_F(ChrKinds, EachEnemyUsesItsAttacksAndHitsTheHeroine)
{
    for (const EnemyCase& k : kEnemies) {
        SCOPED_TRACE(CHR_GetKindName(k.kind));
        ASSERT_TRUE(Duel(k.kind, k.start));
        ASSERT_NE(enemy->pCpuTask.Get(), nullptr);
        if (getenv("CHRKINDS_TRACE")) printf("== %s\n", CHR_GetKindName(k.kind));
        std::set<int> used;
        std::set<const _SHOT_T*> shots;
        bool shotHit = false, moved = false;
        int hits = 0;
        float hp = heroine->status.hp;
        for (int frame = 1; frame <= k.frames; ++frame) {
            // She stands, and gets up again whenever she is down (so the fight goes on).
            heroine->status.hp = std::max(heroine->status.hp, 100.0f);
            TSK_ExecAll(true);
            if (enemy->action >= 100) used.insert(enemy->action);
            moved = moved || enemy->action == 1;
            WatchShots(&shots, &shotHit);
            if (heroine->status.hp < hp) ++hits;
            hp = heroine->status.hp;
            if (getenv("CHRKINDS_TRACE") && frame % 10 == 0)
                printf("%d e %d %.2f %.2f yaw %.0f atk %x hp %.0f h %d %.2f inv %.0f hz %.2f ez %.2f\n", frame, enemy->action, enemy->pos[0],
                       enemy->pos[1], enemy->rot[1], enemy->atkCtrl.flags, heroine->status.hp, heroine->action,
                       heroine->pos[0], heroine->hit.invulTime, heroine->pos[2], enemy->pos[2]);
        }
        EXPECT_TRUE(moved);
        EXPECT_EQ(std::vector<int>(used.begin(), used.end()), k.attacks);
        EXPECT_GE(hits, 2);
        EXPECT_EQ(!shots.empty(), k.shoots);
        if (k.shoots) EXPECT_TRUE(shotHit);
        EndDuel();
    }
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(ChrKinds, EachEnemyFallsToHerComboVanishesAndDrops)
{
    for (const EnemyCase& k : kEnemies) {
        SCOPED_TRACE(CHR_GetKindName(k.kind));
        ASSERT_TRUE(Duel(k.kind, 1.5f));
        ACTSCORE_Reset();
        JUWEL_Init();
        heroine->status.hp = heroine->status.maxHp = 99999.0f;
        bool vanished = false;
        for (int frame = 1; frame <= 6000 && !vanished; ++frame) {
            s_pad = Chase(enemy, frame);
            TSK_ExecAll(true);
            vanished = (enemy->statusFlags & CHR_ST_POOLED) != 0;
        }
        s_pad = 0;
        ASSERT_TRUE(vanished);
        EXPECT_NE(enemy->statusFlags & CHR_ST_DOWN, 0u);
        EXPECT_EQ(ACTSCORE_GetDefeats(), 1u);
        EXPECT_GT(Jewels(), 0);
        EndDuel();
    }
    EXPECT_EQ(ChrTest::Errors(), 0);
}

}  // namespace
