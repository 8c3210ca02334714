// The character pool: slots, group lists, part chains, refusals and deletion; status-effect
// slots and the kinds.
#include "ChrTestSupport.h"

#include <set>

namespace {

using ChrTest::ChrFixture;
using ChrTest::Errors;

// Drives the pool through its public calls: characters are made with the fixture's Create, looked
// up by slot, pad or group list, and removed with CHR_Delete. The tests then read the records
// directly to see which links, flags and effect slots remain. Most checks depend on creation
// order, because it decides slots, serials and which body a part joins, so reordering Create calls
// changes the expected values. Refusals are judged by a null result together with the fixture's
// error count, since some are reported and others are silent.
class ChrPoolTest : public ChrFixture {};

TEST_F(ChrPoolTest, FillsNinetySixSlotsRefusesTheNextAndReusesLowestFirst)
{
    std::vector<_CHR_T*> chrs;
    for (int i = 0; i < CHR_MAX; ++i) {
        // Only the first is a pad-controlled character of group 0; the other 95 are kind 2 in
        // group 1 with pad -1, which gives the list walk and the pad lookups below known answers.
        chrs.push_back(Create(i == 0 ? 1 : 2, i == 0 ? 0 : 1, i == 0 ? 0 : -1));
        ASSERT_NE(chrs.back(), nullptr);
        EXPECT_EQ(chrs.back()->slot, i);
    }
    EXPECT_EQ(CHR_CountSlots(), CHR_MAX);
    EXPECT_TRUE(CHR_IsPlayer(chrs[0]));
    EXPECT_FALSE(CHR_IsPlayer(chrs[1]));

    // The 97th: the error report (through the seam), then nothing is kept.
    const int tasks = TSK_Count();
    EXPECT_EQ(Create(2, 1), nullptr);
    EXPECT_EQ(Errors(), 1);
    EXPECT_EQ(CHR_CountSlots(), CHR_MAX);
    // A refused creation must not leave a task behind, so the count taken just before it has to
    // match.
    EXPECT_EQ(TSK_Count(), tasks);
    int inList = 0;
    for (_CHR_T* c = CHR_GetGroupTop(1); c; c = CHR_GetNext(c)) {
        ++inList;
        EXPECT_FALSE(CHR_IsPlayer(c));
    }
    EXPECT_EQ(inList, CHR_MAX - 1);
    EXPECT_EQ(CHR_GetBySlot(0), chrs[0]);

    // Slots 3 and 5 are both free, so getting 3 shows that the lowest wins. The serial is not
    // reused with the slot: the fill used 0 to 95 and the refusal used none, so the new character
    // gets 96.
    CHR_Delete(chrs[3], true);
    CHR_Delete(chrs[5], true);
    _CHR_T* again = Create(2, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->slot, 3);
    EXPECT_EQ(again->serial, CHR_MAX);
    EXPECT_EQ(CHR_GetBySlot(96), nullptr);
    EXPECT_EQ(CHR_FindByPadNo(0), chrs[0]);
    // Pad -1 means no pad, so it finds nobody although many characters here were created with it.
    EXPECT_EQ(CHR_FindByPadNo(-1), nullptr);
}

TEST_F(ChrPoolTest, RefusesBadKindsAndGroups)
{
    // The kinds sit just outside the range 1 to 20 and the groups just outside 0 and 1. Unlike a
    // full pool, these refusals raise no error report.
    const struct {
        int kind, group;
    } cases[] = {{0, 0}, {21, 0}, {-1, 1}, {1, 2}, {1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(Create(c.kind, c.group), nullptr) << c.kind << "/" << c.group;
    }
    EXPECT_EQ(CHR_CountSlots(), 0);
    EXPECT_EQ(Errors(), 0);
}

TEST_F(ChrPoolTest, DeletingACharacterLeavesNoPointerToIt)
{
    _CHR_T* player = Create(1, 0, 0);
    _CHR_T* enemy = Create(2, 1);
    _CHR_T* other = Create(2, 1);
    // Every kind of reference is planted before the deletion: fields of the player, one entry
    // inside the victim array, a field of another enemy, and the pointers held by ActionCtrl.
    player->lastTarget = enemy;
    player->attacker = enemy;
    player->partner = enemy;
    player->targetInfo.chr = enemy;
    player->victimInfo.chr = enemy;
    player->atkCtrl.victim[4] = enemy;
    other->attacker = enemy;
    ActionCtrl* action = ActionCtrl::GetInstance();
    action->mHitStopAttacker = enemy;
    action->mHitStopVictim = enemy;
    action->mTimeStopHolder = enemy;

    CHR_Delete(enemy, true);
    EXPECT_EQ(player->lastTarget.Get(), nullptr);
    EXPECT_EQ(player->attacker.Get(), nullptr);
    EXPECT_EQ(player->partner.Get(), nullptr);
    EXPECT_EQ(player->targetInfo.chr.Get(), nullptr);
    EXPECT_EQ(player->victimInfo.chr.Get(), nullptr);
    EXPECT_EQ(player->atkCtrl.victim[4].Get(), nullptr);
    EXPECT_EQ(other->attacker.Get(), nullptr);
    EXPECT_EQ(action->mHitStopAttacker, nullptr);
    EXPECT_EQ(action->mHitStopVictim, nullptr);
    EXPECT_EQ(action->mTimeStopHolder, nullptr);
    // The deleted enemy was made before this one, so the list must now start and end with the
    // survivor.
    EXPECT_EQ(CHR_GetGroupTop(1), other);
    EXPECT_EQ(CHR_GetNext(other), nullptr);
}

TEST_F(ChrPoolTest, PartsChainBehindTheirBodyAndCloseTheGapWhenOneGoes)
{
    // A chain of parts that starts at the group's head leads back to the head, whose owner is
    // null: neither part gets a root, though the second follows the first.
    _CHR_T* first = Create(2, 1, -1, true);
    _CHR_T* second = Create(2, 1, -1, true);
    EXPECT_TRUE(first->statusFlags & CHR_ST_PART);
    EXPECT_EQ(first->rootPart.Get(), nullptr);
    EXPECT_EQ(second->rootPart.Get(), nullptr);
    EXPECT_EQ(first->childPart.Get(), second);
    EXPECT_EQ(second->node.partParent.Get(), &first->node);
    CHR_Delete(first, true);
    EXPECT_NE(second->node.partParent.Get(), nullptr);  // the head closes the gap
    CHR_Delete(second, true);

    _CHR_T* body = Create(2, 1);
    _CHR_T* arm = Create(2, 1, -1, true);
    _CHR_T* hand = Create(2, 1, -1, true);
    EXPECT_TRUE(body->statusFlags & CHR_ST_MAIN);
    EXPECT_EQ(body->childPart.Get(), arm);
    EXPECT_EQ(arm->childPart.Get(), hand);
    EXPECT_EQ(arm->rootPart.Get(), body);
    EXPECT_EQ(hand->rootPart.Get(), body);

    // Two sets of links behave differently when a middle part goes. The node links are joined
    // again, body to hand, while childPart of the body is only cleared and does not move on to the
    // hand.
    CHR_Delete(arm, true);
    EXPECT_EQ(body->childPart.Get(), nullptr);
    EXPECT_EQ(hand->node.partParent.Get(), &body->node);
    EXPECT_EQ(body->node.partChild.Get(), &hand->node);
    CHR_Delete(body, true);
    EXPECT_EQ(hand->rootPart.Get(), nullptr);
    EXPECT_EQ(hand->node.partParent.Get(), nullptr);
}

TEST_F(ChrPoolTest, FlagWordsByTypeAndGroupRequests)
{
    _CHR_T* a = Create(1, 0, 0);
    _CHR_T* b = Create(2, 1);
    // Types 6 and 9 both give null, but only 9 counts as an error.
    EXPECT_EQ(CHR_GetFlagP(a, 6), nullptr);
    EXPECT_EQ(Errors(), 0);
    EXPECT_EQ(CHR_GetFlagP(a, 9), nullptr);
    EXPECT_EQ(Errors(), 1);
    EXPECT_EQ(CHR_GetFlagP(a, 8), &a->userFlags);
    EXPECT_EQ(CHR_GetFlagP(a, 7), &a->sideFlags);

    // Group -1 reaches both groups, while the clear touches group 1 alone: a keeps 0x11 and b
    // drops to 0x11 without 0x1, which is 0x10.
    CHR_GroupSetFlag(-1, 8, 0x11);
    CHR_GroupClearFlag(1, 8, 0x1);
    EXPECT_EQ(a->userFlags, 0x11u);
    EXPECT_EQ(b->userFlags, 0x10u);
    CHR_GroupRequestAction(1, 77, true);
    EXPECT_EQ(b->reqAction, 77);
    EXPECT_TRUE(b->statusFlags & CHR_ST_REQ_NOW);
    EXPECT_NE(a->reqAction, 77);
}

TEST_F(ChrPoolTest, StatusEffectSlotsEndByTheirConditions)
{
    _CHR_T* c = Create(1, 0, 0);
    // One row sets up an effect, applies change to the character after the effect was added, and
    // states whether a single update must end it. A timer of 0 means no time limit.
    struct Case {
        const char* name;
        uint32_t endFlags;
        float timer;
        void (*change)(_CHR_T*);
        bool ends;
    };
    const Case cases[] = {
        {"timer runs out", 0, 1.0f, [](_CHR_T*) {}, true},
        {"no timer", 0, 0.0f, [](_CHR_T*) {}, false},
        {"action change", CHRSE_END_ACTION, 0.0f, [](_CHR_T* x) { x->action = 9; }, true},
        {"same action", CHRSE_END_ACTION, 0.0f, [](_CHR_T*) {}, false},
        {"reeling", CHRSE_END_REEL, 0.0f, [](_CHR_T* x) { x->actionFlags |= CHR_ACT_REEL; }, true},
        {"guard stun", CHRSE_END_GUARDSTUN, 0.0f, [](_CHR_T* x) { x->actionFlags |= CHR_ACT_GUARDSTUN; }, true},
        {"knocked out", CHRSE_END_DOWN, 0.0f, [](_CHR_T* x) { x->statusFlags |= CHR_ST_DOWN; }, true},
        {"not attacking", CHRSE_END_NOT_ATTACK, 0.0f, [](_CHR_T*) {}, true},
        {"attacking", CHRSE_END_NOT_ATTACK, 0.0f, [](_CHR_T* x) { x->actionFlags |= CHR_ACT_ATTACK; }, false},
        {"on the ground", CHRSE_END_GROUND, 0.0f, [](_CHR_T*) {}, true},
        {"airborne", CHRSE_END_GROUND, 0.0f, [](_CHR_T* x) { x->moveFlags |= CHR_MV_AIRBORNE; }, false},
        {"held while attacking", CHRSE_HOLD_WHILE_ATTACK, 1.0f,
         [](_CHR_T* x) { x->actionFlags |= CHR_ACT_ATTACK; }, false},
    };
    for (const Case& k : cases) {
        // The same character serves all rows, so it is reset first; otherwise flags set by change,
        // or an effect that survived its row, would leak into the next one.
        CHR_Init(c);
        _CHRSTATUSEFFECT_T* s = CHR_AddStatusEffect(c, 5, 0x100, 0, false);
        ASSERT_NE(s, nullptr) << k.name;
        s->endFlags = k.endFlags;
        s->timer = k.timer;
        k.change(c);
        CHR_UpdateStatusEffects(c);
        EXPECT_EQ(CHR_FindStatusEffect(c, 5) == nullptr, k.ends) << k.name;
        // Only the hold row gets here: its timer must still be 1.0, so holding stops the countdown
        // and does not merely delay the end.
        if (!k.ends && k.timer > 0.0f) {
            EXPECT_FLOAT_EQ(s->timer, 1.0f) << k.name;
        }
    }
}

TEST_F(ChrPoolTest, OneSlotEndsPerStepAndAbilitiesCombine)
{
    _CHR_T* c = Create(1, 0, 0);
    EXPECT_NE(CHR_FindStatusEffect(c, CHRSE_KEY_BASE), nullptr);
    _CHRSTATUSEFFECT_T* a = CHR_AddStatusEffect(c, 7, 0x1, 0x10, false);
    _CHRSTATUSEFFECT_T* b = CHR_AddStatusEffect(c, 8, 0x4, 0, false);
    _CHRSTATUSEFFECT_T* d = CHR_AddStatusEffect(c, 9, 0, 0, false);
    // The base effect and the three added ones fill the slots, so a new key is refused, while
    // merging into the existing key 9 still works.
    EXPECT_EQ(CHR_AddStatusEffect(c, 10, 0, 0, false), nullptr);
    EXPECT_EQ(CHR_AddStatusEffect(c, 9, 0x8, 0, true), d);  // merge refreshes
    // The abilities are joined by OR: 0x1, 0x4 and the merged 0x8 give 0xD. Attack rates multiply
    // instead, 2.0 by 1.5 giving 3.0, and a limit of -1 means none is set.
    EXPECT_EQ(CHR_GetStatusAbility(c), 0xDu);
    EXPECT_EQ(CHR_GetStatusAbility2(c), 0x10u);
    a->attackRate = 2.0f;
    b->attackRate = 1.5f;
    EXPECT_FLOAT_EQ(CHR_GetStatusAttackRate(c), 3.0f);
    EXPECT_FLOAT_EQ(CHR_GetStatusLimit(c, 0), -1.0f);
    b->limit = 2.5f;
    EXPECT_FLOAT_EQ(CHR_GetStatusLimit(c, 0), 2.5f);
    b->limitCount = 2;
    EXPECT_FLOAT_EQ(CHR_GetStatusLimit(c, 2), -1.0f);

    // Both effects now meet their end condition, yet one update removes only the first, key 7; key
    // 8 needs a second update.
    a->endFlags = b->endFlags = CHRSE_END_NOT_ATTACK;
    CHR_UpdateStatusEffects(c);
    EXPECT_EQ(CHR_FindStatusEffect(c, 7), nullptr);
    EXPECT_NE(CHR_FindStatusEffect(c, 8), nullptr);
    CHR_UpdateStatusEffects(c);
    EXPECT_EQ(CHR_FindStatusEffect(c, 8), nullptr);
    // Toggling 0x21 over 0x20 clears 0x20 and sets 0x1. Key 7, which also carried 0x1, has already
    // ended, so the bit can only come from the base.
    CHR_SetBaseAbility(c, 0x20);
    CHR_ToggleBaseAbility(c, 0x21);
    EXPECT_EQ(CHR_GetStatusAbility(c) & 0x21u, 0x1u);
}

TEST_F(ChrPoolTest, KindNamesAndEnemyCounts)
{
    EXPECT_STREQ(CHR_GetKindName(1), "Nivella");
    EXPECT_STREQ(CHR_GetKindName(20), "Nivella2");
    EXPECT_STREQ(CHR_GetKindDispName(21), "");
    QZL::System::getInstance()->mLanguage = 1;
    EXPECT_STREQ(CHR_GetKindDispName(2), "Golem (lessor)");
    QZL::System::getInstance()->mLanguage = 0;

    Create(1, 0, 0);
    _CHR_T* a = Create(2, 1);
    _CHR_T* b = Create(2, 1);
    _CHR_T* c = Create(2, 1);
    b->statusFlags |= CHR_ST_DOWN;
    c->statusFlags |= CHR_ST_POOLED | CHR_ST_FOCUS;
    EXPECT_EQ(CHR_CountEnemies(false), 1);
    EXPECT_EQ(CHR_CountEnemies(true), 2);
    // c has the focus flag but is pooled, so it does not qualify; a does once it is flagged.
    EXPECT_EQ(CHR_GetFocusChr(), nullptr);
    a->statusFlags |= CHR_ST_FOCUS;
    EXPECT_EQ(CHR_GetFocusChr(), a);
    CHR_DeactivateEnemies();
    EXPECT_FALSE(a->statusFlags & CHR_ST_POOLED);
    EXPECT_TRUE(b->statusFlags & CHR_ST_POOLED);

    // Spawning takes a pooled one of the kind, within the enemy limit.
    ActionCtrl::GetInstance()->mEnemyLimit = 1;
    const float at[3] = {2.0f, 0.0f, 0.0f};
    // a is still out of the pool and fills a limit of 1, so nothing is spawned even though pooled
    // enemies of the kind exist.
    EXPECT_EQ(CHR_SpawnEnemy(2, 30, at), nullptr);
    ActionCtrl::GetInstance()->mEnemyLimit = 5;
    _CHR_T* s = CHR_SpawnEnemy(2, 30, at);
    EXPECT_EQ(s, b);
    EXPECT_FLOAT_EQ(s->pos[0], 2.0f);
    // Yaw 90 points along positive x, so from x 2 towards x 0 it is -90.
    EXPECT_FLOAT_EQ(s->rot[1], -90.0f);  // faces the player at x 0
    EXPECT_EQ(s->reqAction, 30);
    // No enemy of kind 6 was pooled, and spawning does not create one.
    EXPECT_EQ(CHR_SpawnEnemy(6, 30, at), nullptr);
}

}  // namespace
