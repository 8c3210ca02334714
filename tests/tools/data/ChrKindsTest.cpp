// Every enemy kind of the character pack played headless against the heroine: each walks (or
// flies) up to her, uses each of its attacks, hits her (its shots fly and hit her too), and
// falls to her combo: knocked out, it vanishes and drops its jewels.
#include "game/Action/Chr/ChrDeviceFixture.h"
#include "game/Action/Chr/ChrTestSupport.h"
#include "common/Graphics/DeviceFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Action/ActScore.h"
#include "Camera/QZLCamera.h"
#include "Effect/Program/EPRGZan.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Action/Juwel.h"
#include "CommonData/CommonData.h"
#include "Effect/QZLEffect.h"
#include "Effect/QZLEffectEmitter.h"
#include "Action/Shot/Shot.h"
#include "Action/Stage/Stage.h"
#include "Config/GameInfo.h"
#include "Config/SaveData.h"
#include "GenJson.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"
#include "IO/QZLPad.h"
#include "QZS/QZS.h"
#include "win/WinUser.h"

namespace {

uint32_t s_pad = 0;

// Resident effects requested (the effect system is asked for their files; none is started).
std::vector<int> s_effects;
const void* RecordEffect(int index, uint32_t* size)
{
    s_effects.push_back(index);
    *size = 0;
    return nullptr;
}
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
        action->mEnemyLimit = 8;
        // The spring forest: its floor and limits keep the fights on the ground.
        STAGE_Init(&s_stage);
        action->mStage = &s_stage;
        STAGE_Load(&s_stage, 1);
        SAVEDATA_Reset();
        ACTSCORE_Reset();
        JUWEL_Init();
        SHOT_Clear();
        s_pad = 0;
        s_effects.clear();
        EFT_SetCommonFileSource(RecordEffect);
    }

    void TearDown() override
    {
        EFT_SetCommonFileSource(nullptr);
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
    // As the game releases its characters: their effects end with them (the swing trails
    // follow their bones).
    void EndDuel()
    {
        ClearShots();
        TSK_Broadcast(0x100, 0, nullptr);
        for (_CHR_T* c : {heroine, enemy}) CHR_Delete(c, true);
        heroine = enemy = nullptr;
    }
    // The pad word of a player who walks up to within reach of the target, turns to it and
    // swings.
    uint32_t Chase(const _CHR_T* target, int frame, float reach = 1.0f) const
    {
        const float gap = target->pos[0] - heroine->pos[0];
        const bool facing = (gap > 0.0f) == (heroine->rot[1] > 0.0f);
        if (heroine->action >= 100) return frame % 12 == 0 ? kAttack : 0u;
        if (std::fabs(gap) > reach || !facing) return gap > 0.0f ? QZL::Pad::LSTICK_RIGHT : QZL::Pad::LSTICK_LEFT;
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
    bool moves;
    std::vector<int> brings;  // kinds it brings forth
    float reach;  // how near the heroine comes to strike it
};
const EnemyCase kEnemies[] = {
    {2, {100}, false, 3.0f, 400, true, {}, 1.0f},
    {3, {101}, true, 4.0f, 600, true, {}, 1.0f},
    {4, {100, 101}, true, 4.0f, 900, true, {}, 1.0f},
    {5, {100, 101, 102}, true, 5.0f, 1200, true, {}, 1.0f},
    {6, {100}, false, 3.0f, 400, true, {}, 1.0f},
    {7, {100, 101}, false, 3.5f, 900, true, {}, 1.0f},
    {8, {100, 101}, true, 2.2f, 900, true, {}, 1.0f},
    {9, {100, 101, 102}, true, 4.0f, 1400, true, {}, 1.0f},
    {10, {100, 101}, true, 5.0f, 900, true, {}, 1.0f},
    {11, {100, 101, 102}, true, 5.0f, 1400, true, {}, 1.0f},
    {12, {100, 101, 102}, true, 6.0f, 1600, true, {}, 1.6f},
    {13, {100, 101, 102}, true, 5.0f, 1400, true, {}, 1.1f},
    {14, {100, 101}, false, 1.5f, 900, true, {2}, 1.0f},
    {15, {100, 101, 102}, true, 2.0f, 1200, true, {2, 6}, 1.3f},
    {16, {100, 101, 102, 150, 151, 152, 153}, true, 4.0f, 1500, true, {}, 1.0f},
    {17, {100, 101, 102, 150, 151, 152, 153}, true, 4.0f, 1500, true, {}, 1.0f},
    {18, {100, 101, 102, 150, 151, 152, 153}, true, 4.0f, 1500, true, {}, 1.0f},
    {19, {100, 101, 102, 150, 151, 152}, true, 4.0f, 1500, true, {}, 1.2f},
    {20, {100, 101, 102, 150, 151, 152, 153}, true, 4.0f, 1500, true, {}, 1.0f},
};

TEST_F(ChrKinds, EachEnemyUsesItsAttacksAndHitsTheHeroine)
{
    for (const EnemyCase& k : kEnemies) {
        SCOPED_TRACE(CHR_GetKindName(k.kind));
        ASSERT_TRUE(Duel(k.kind, k.start));
        ASSERT_NE(enemy->pCpuTask.Get(), nullptr);
        // A reserve out of play for what it brings forth.
        std::vector<_CHR_T*> reserve;
        for (int kind : k.brings) {
            reserve.push_back(Create(kind, 1, -1, false, 0));
            ASSERT_NE(reserve.back(), nullptr);
            reserve.back()->statusFlags |= CHR_ST_POOLED;
        }
        if (getenv("CHRKINDS_TRACE")) printf("== %s\n", CHR_GetKindName(k.kind));
        std::set<int> used;
        std::set<const _SHOT_T*> shots;
        bool shotHit = false, moved = false;
        int hits = 0;
        float hp = heroine->status.hp;
        std::vector<float> broughtAt(reserve.size(), -1.0f);
        for (int frame = 1; frame <= k.frames; ++frame) {
            // She stands, and gets up again whenever she is down (so the fight goes on).
            heroine->status.hp = std::max(heroine->status.hp, 100.0f);
            TSK_ExecAll(true);
            if (enemy->action >= 100) used.insert(enemy->action);
            moved = moved || enemy->action == 1;
            WatchShots(&shots, &shotHit);
            if (heroine->status.hp < hp) ++hits;
            // Where each brought-forth enemy comes into play, from the vortex (which drifts).
            for (size_t i = 0; i < reserve.size(); ++i) {
                if (broughtAt[i] < 0.0f && !(reserve[i]->statusFlags & CHR_ST_POOLED))
                    broughtAt[i] = std::fabs(reserve[i]->pos[0] - enemy->pos[0]);
            }
            hp = heroine->status.hp;
            if (getenv("CHRKINDS_TRACE") && frame % 10 == 0)
                printf("%d e %d %.2f %.2f yaw %.0f atk %x hp %.0f h %d %.2f inv %.0f hz %.2f ez %.2f\n", frame, enemy->action, enemy->pos[0],
                       enemy->pos[1], enemy->rot[1], enemy->atkCtrl.flags, heroine->status.hp, heroine->action,
                       heroine->pos[0], heroine->hit.invulTime, heroine->pos[2], enemy->pos[2]);
        }
        EXPECT_EQ(moved, k.moves);
        for (size_t i = 0; i < reserve.size(); ++i) {
            EXPECT_EQ(reserve[i]->statusFlags & CHR_ST_POOLED, 0u) << reserve[i]->kind << " brought forth";
            EXPECT_GE(broughtAt[i], 0.0f) << reserve[i]->kind << " brought forth";
            EXPECT_LT(broughtAt[i], 1.5f) << reserve[i]->kind << " at the vortex";
            TSK_Broadcast(0x100, 0, nullptr);
            CHR_Delete(reserve[i], true);
        }
        EXPECT_EQ(std::vector<int>(used.begin(), used.end()), k.attacks);
        EXPECT_GE(hits, 2);
        EXPECT_EQ(!shots.empty(), k.shoots);
        if (k.shoots) {
            EXPECT_TRUE(shotHit);
        }
        EndDuel();
    }
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(ChrKinds, EachEnemyFallsToHerComboVanishesAndDrops)
{
    for (const EnemyCase& k : kEnemies) {
        SCOPED_TRACE(CHR_GetKindName(k.kind));
        ASSERT_TRUE(Duel(k.kind, 1.5f));
        if (getenv("CHRKINDS_TRACE")) printf("== %s\n", CHR_GetKindName(k.kind));
        ACTSCORE_Reset();
        JUWEL_Init();
        heroine->status.hp = heroine->status.maxHp = 99999.0f;
        heroine->status.attack *= 4;  // a strong heroine: the test is the fall, not its length
        bool vanished = false;
        for (int frame = 1; frame <= 6000 && !vanished; ++frame) {
            heroine->hit.invulTime = 999.0f;  // nothing throws her about while she fights
            s_pad = Chase(enemy, frame, k.reach);
            TSK_ExecAll(true);
            vanished = (enemy->statusFlags & CHR_ST_POOLED) != 0;
            if (getenv("CHRKINDS_TRACE") && frame % 20 == 0)
                printf("%d e %d %.2f %.2f hp %.0f h %d %.2f %.2f rot %.0f mv %x af %x pad %x\n", frame, enemy->action, enemy->pos[0], enemy->pos[1],
                       enemy->status.hp, heroine->action, heroine->pos[0], heroine->pos[1], heroine->rot[1], heroine->moveFlags, heroine->actionFlags, s_pad);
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

// The heroine's skills, each from its input: the basic skills of the save's skill table once
// owned, and every special skill of the special-skill table set in her first slot (paid with
// MP). Each takes its action with a motion of its own and asks for an effect of the data set.
TEST_F(ChrKinds, EveryHeroineSkillHasItsMotionAndAnEffect)
{
    using P = QZL::Pad;
    constexpr uint32_t kB1 = 0x1, kB2 = 0x2, kJump = 0x4;
    struct Press {
        int frames;
        uint32_t word;
    };
    struct Skill {
        const char* name;
        int action;
        std::vector<Press> presses;
        int specialId;  // set in her first slot (0: a basic skill)
    };
    const std::vector<Press> saber2 = {{3, P::LSTICK_DOWN}, {3, P::LSTICK_UP}, {1, P::LSTICK_UP | kB1}, {12, 0}};
    std::vector<Skill> skills = {
        {"Gust Lance", 110, {{1, P::LSTICK_RIGHT | kB1}}, 0},
        {"Sweeping Wall", 111, {{1, P::LSTICK_DOWN | kB1}}, 0},
        {"Ether Saber", 112, {{1, kJump}, {10, 0}, {1, P::LSTICK_UP | kB1}}, 0},
        {"Ether Saber 2", 113, saber2, 0},
        {"Blast Hammer", 114, {}, 0},
        {"Cataract Ax", 115, {{1, kJump}, {14, 0}, {1, P::LSTICK_DOWN | kB1}}, 0},
        {"Shooting Star", 116, {}, 0},
    };
    skills[4].presses = saber2;
    skills[4].presses.push_back({1, P::LSTICK_RIGHT | kB1});
    skills[6].presses = saber2;
    skills[6].presses.push_back({1, P::LSTICK_LEFT | kB1});
    for (int id = 1; id <= 18; ++id) skills.push_back({SKILL_GetName(1, id), 159 + id, {{1, kB2}}, id});

    std::ifstream list(QZL_SOURCE_DIR "/data/effect/resident.txt");
    std::vector<std::string> rows;
    for (std::string line; std::getline(list, line);) {
        if (!line.empty() && line[0] != '#') rows.push_back(line);
    }
    for (const Skill& k : skills) {
        SCOPED_TRACE(k.name);
        SAVEDATA_Reset();
        SKILL_SetAllMax();
        SAVEDATA_GetCurrent()->specialSlot = k.specialId;
        heroine = Create(1, 0, 0);
        ASSERT_NE(heroine, nullptr);
        for (int i = 0; i < 20; ++i) TSK_ExecAll(true);
        const float mp = heroine->status.mp;
        s_effects.clear();
        std::set<int> actions, motions;
        for (const Press& press : k.presses) {
            for (int f = 0; f < press.frames; ++f) {
                s_pad = press.word;
                TSK_ExecAll(true);
                actions.insert(heroine->action);
            }
        }
        s_pad = 0;
        int motion = -1;
        for (int f = 0; f < 30; ++f) {
            TSK_ExecAll(true);
            actions.insert(heroine->action);
            if (heroine->action == k.action) motion = heroine->pAnmCtrl->GetMotionId();
        }
        EXPECT_TRUE(actions.count(k.action));
        EXPECT_GE(motion, 15);  // a motion of her skills, none of her moving or combo
        if (k.specialId) {
            EXPECT_LT(heroine->status.mp, mp);
        }
        bool shown = false;
        for (int index : s_effects) {
            if (index < 45 || index >= static_cast<int>(rows.size())) continue;  // her own, not the floor's
            const std::string source = std::string(QZL_SOURCE_DIR "/data/effect/") + rows[index].substr(0, rows[index].size() - 4) + ".json";
            shown = shown || std::ifstream(source).good();
        }
        EXPECT_TRUE(shown);
        ClearShots();
        TSK_Broadcast(0x100, 0, nullptr);  // her effects end with the scene, as in the game
        CHR_Delete(heroine, true);
        heroine = nullptr;
    }
    EXPECT_EQ(ChrTest::Errors(), 0);
}

// Live effect programs of one kind, found on the task ring by their task callback.
std::vector<_EPRG_T*> Programs(TSK_FUNC* callback)
{
    std::vector<_EPRG_T*> found;
    TSK_T* base = TSK_GetMarker(0);
    for (TSK_T* node = base->next; node && node != base; node = node->next) {
        if (node->callback.Get() == callback) found.push_back(reinterpret_cast<_EPRG_T*>(node));
    }
    return found;
}

// The weapon trails of the data set on screen: her swing's trail of light and the afterimage
// of her peacock shot, each found by the pixels that change when its programs draw nothing
// (the same frame drawn again with their draw count at 0).
TEST_F(ChrKinds, HerSwingAndHerShotDrawTheirTrails)
{
    QZL::Renderer::Create();
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    renderer->setClearColor(0xFF000000);
    _GLCAM_T* camera = renderer->getCamera(0);
    camera->eye = D3DXVECTOR3(0.0f, 1.0f, -5.0f);
    camera->target = D3DXVECTOR3(0.0f, 0.9f, 0.0f);
    GLCAM_UpdateMatrix(camera);
    IDirect3DDevice9* device = GLDX_GetDevice();
    auto picture = [&] {
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        GLCAM_Apply(camera);
        renderer->draw();
        renderer->drawPostPass();
        device->EndScene();
        UINT width = 0;
        return ReadSurface(device, nullptr, &width);
    };
    // The most pixels a kind's programs change in one frame over the frames given.
    auto shown = [&](TSK_FUNC* kind, int frames) {
        int most = 0;
        for (int f = 0; f < frames; ++f) {
            TSK_ExecAll(true);
            renderer->update();
            std::vector<_EPRG_T*> programs = Programs(kind);
            if (!programs.empty()) {
                const std::vector<uint32_t> whole = picture();
                std::vector<int32_t> counts;
                for (_EPRG_T* p : programs) {
                    counts.push_back(p->param.drawCount);
                    p->param.drawCount = 0;
                }
                const std::vector<uint32_t> bare = picture();
                for (size_t i = 0; i < programs.size(); ++i) programs[i]->param.drawCount = counts[i];
                int differing = 0;
                for (size_t i = 0; i < whole.size() && i < bare.size(); ++i) {
                    int d = 0;
                    for (int shift = 0; shift < 24; shift += 8) {
                        d += std::abs(static_cast<int>((whole[i] >> shift) & 0xFF) -
                                      static_cast<int>((bare[i] >> shift) & 0xFF));
                    }
                    differing += d > 24 ? 1 : 0;
                }
                most = std::max(most, differing);
            }
            renderer->purgeDrawLists(0);
        }
        return most;
    };
    SAVEDATA_Reset();
    SKILL_SetAllMax();
    SAVEDATA_GetCurrent()->specialSlot = 18;  // the peacock's spread of shots
    heroine = Create(1, 0, 0);
    ASSERT_NE(heroine, nullptr);
    for (int i = 0; i < 20; ++i) TSK_ExecAll(true);
    s_pad = kAttack;
    TSK_ExecAll(true);
    s_pad = 0;
    EXPECT_GT(shown(EPRGZANPLU_Task, 40), 200) << "her swing's trail";
    for (int i = 0; i < 30; ++i) TSK_ExecAll(true);
    s_pad = 0x2;  // button 2: her special skill
    TSK_ExecAll(true);
    s_pad = 0;
    EXPECT_GT(shown(EPRGZANBBD_Task, 90), 200) << "her shot's afterimage";
    ClearShots();
    TSK_Broadcast(0x100, 0, nullptr);
    CHR_Delete(heroine, true);
    heroine = nullptr;
    TSK_ExecAll(true);
    QZL::Renderer::Destroy();
    EXPECT_EQ(ChrTest::Errors(), 0);
}

// Her just defense: a guarded hit taken on time plays the just-defense motion.
TEST_F(ChrKinds, HerJustDefensePlaysItsMotion)
{
    heroine = Create(1, 0, 0);
    ASSERT_NE(heroine, nullptr);
    for (int i = 0; i < 5; ++i) TSK_ExecAll(true);
    heroine->reactionFlags |= 0x200;
    heroine->reqAction = 21;
    heroine->statusFlags |= CHR_ST_REQ_NOW;
    TSK_ExecAll(true);
    EXPECT_EQ(heroine->action, 21);
    EXPECT_EQ(heroine->pAnmCtrl->GetMotionId(), 22);
}

// The faces: at rest they blink (the eye shows its blink textures now and then); a shout moves
// the mouth by itself through its textures; reeling, the face winces.
TEST_F(ChrKinds, NamedCharactersFacesBlinkSpeakAndWince)
{
    for (int kind : {1, 16, 17, 18, 19, 20}) {
        SCOPED_TRACE(CHR_GetKindName(kind));
        _CHR_T* c = Create(kind, kind == 1 ? 0 : 1, kind == 1 ? 0 : -1, false, 0);
        ASSERT_NE(c, nullptr);
        std::set<int> eyes, mouths;
        bool winced = false;
        for (int frame = 1; frame <= 700; ++frame) {
            if (frame == 300) {  // a shout: her combo's last swing, or her first special attack
                c->reqAction = kind == 1 ? 102 : 150;
                c->statusFlags |= CHR_ST_REQ_NOW;
            }
            if (frame == 500) {  // struck
                c->reqAction = 40;
                c->statusFlags |= CHR_ST_REQ_NOW;
            }
            TSK_ExecAll(true);
            (frame < 300 ? eyes : mouths).insert(frame < 300 ? c->facial.eyeTex : c->facial.mouthTex);
            winced = winced || (frame >= 500 && c->facial.anmId == 2 && c->facial.eyeTex == 3);
            if (getenv("CHRKINDS_TRACE") && frame >= 498 && frame < 510)
                printf("%d a %d anm %d eye %d mouth %d\n", frame, c->action, c->facial.anmId, c->facial.eyeTex, c->facial.mouthTex);
        }
        EXPECT_TRUE(eyes.count(1) && eyes.count(2) && eyes.count(3));  // open, half and closed
        EXPECT_TRUE(mouths.count(1) && mouths.count(2) && mouths.count(3));
        EXPECT_TRUE(winced);
        TSK_Broadcast(0x100, 0, nullptr);
        CHR_Delete(c, true);
    }
    EXPECT_EQ(ChrTest::Errors(), 0);
}

}  // namespace
