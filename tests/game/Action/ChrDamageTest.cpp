// Hits between characters: the damage formula, the line-against-sphere road of one swing,
// guards and the just defense, catches and counters, and the rules that keep HP from rising.
#include "Chr/ChrTestSupport.h"

#include "Action/AtkCtrl.h"
#include "Action/ChrAction.h"
#include "Action/ChrDamage.h"
#include "Config/SaveData.h"
#include "Graphics/QZLMtxRoot.h"

namespace {

using ChrTest::ChrFixture;

// Place passes the address of these matrices to the reference that positions the damage sphere, so
// they live at file scope and outlast the call. There is one for each character, because sharing
// one would move the first sphere when the second character is placed.
D3DXMATRIX g_enemyBody;
D3DXMATRIX g_heroBody;

class ChrDamageTest : public ChrFixture {
protected:
    // The base SetUp must run first, because it builds the character pool and registers the
    // scripts that Create depends on. The save data is reached through a global accessor, so it is
    // reset here to keep options chosen in one test out of the next.
    void SetUp() override
    {
        ChrFixture::SetUp();
        SAVEDATA_Reset();
        GCtrl::GetInstance()->mDifficulty = 1;
        hero = Create(1, 0, 0);
        enemy = Create(2, 1);
        ASSERT_TRUE(hero && enemy);
        ASSERT_TRUE(CHR_IsPlayer(hero));
        Place(hero, 0.0f, &g_heroBody);
        Place(enemy, 1.0f, &g_enemyBody);
        // Hero at x 0 looks along +x and enemy at x 1 looks back along -x, so hits land from the
        // front.
        hero->rot[1] = 90.0f;
        enemy->rot[1] = -90.0f;
        for (_CHR_T* c : {hero, enemy}) {
            c->status.hp = c->status.maxHp = 1000.0f;
            // With these values a plain hit is worth 100 / 2 - 40 / 4 = 40 before the random
            // spread. The 40.0f in the tests below rests on this and on difficulty 1.
            c->status.attack = c->status.magicAttack = 100;
            c->status.defence = c->status.magicDefence = 40;
            c->status.guard = c->status.armour = 0.0f;
            c->actionFlags = 0;
        }
        ActionCtrl::GetInstance()->ClearHitStop();
    }

    // A damage sphere of radius 0.3 around a character standing at x, 1 high.
    static void Place(_CHR_T* c, float x, D3DXMATRIX* body)
    {
        c->pos[0] = x;
        c->pos[1] = 0.0f;
        c->pos[2] = 0.0f;
        // The centre is at height 1, in the middle of the line from 0.5 to 1.5 that Swing lays
        // down.
        D3DXMatrixTranslation(body, x, 1.0f, 0.0f);
        MTXROOT_T ref;
        MTXROOT_SetMatrix(&ref, body);
        GLCOL_SetSphere(&c->dmgPrim[0], &ref, nullptr, 0.3f);
    }

    // Begins an attack whose line crosses the other character's body and switches it on.
    static void Swing(_CHR_T* attacker, const _CHR_T* target)
    {
        // Each call begins a new attack, which may hit again even if the last one already did.
        // Tests that need special flags or hit-stop write them into atkCtrl after this call and
        // before the hit check.
        _ATKCTRL_T* b = &attacker->atkCtrl;
        ATKCTRL_Begin(b, attacker->action, 0.0f, 0.0f, 10.0f);
        ATKCTRL_SetOwner(b, attacker);
        // The line is placed at the target's own x, so contact does not depend on how far away the
        // attacker stands.
        const D3DXVECTOR3 from(target->pos[0], 0.5f, 0.0f), to(target->pos[0], 1.5f, 0.0f);
        ATKCTRL_SetPrimLine(b, nullptr, &from, nullptr, &to, 0.05f);
        ATKCTRL_Update(b, 1.0f);
    }

    // The HP a hit of this damage takes after the ±20 % spread of the given seed.
    static float Spread(float damage, uint32_t seed)
    {
        // Draws the number the coming hit will draw, then seeds again so that the hit starts from
        // the same state. Nothing between this call and the hit may take a random number, or the
        // expected HP no longer matches. A damage of 40 can come out between 32 and 48.
        NUM_RandSeed(seed);
        const float d = damage + damage * NUM_RandFloat(-0.2f, 0.2f);
        NUM_RandSeed(seed);
        return d;
    }

    static void SetOption(int n)
    {
        // Level 1 is also the level the STR Boost row passes to SKILL_GetStrBoostRate. Earlier
        // options are not cleared here, so callers reset the save data first.
        _SAVEDATA_T* s = SAVEDATA_GetCurrent();
        s->optionLevels[n] = 1;
        s->optionSlots[0] = n;
    }

    _CHR_T* hero = nullptr;
    _CHR_T* enemy = nullptr;
};

TEST_F(ChrDamageTest, FormulaCombinesStrengthDefenceSkillsAndDifficulty)
{
    // The base is attack / 2 - defence / 4, raised to at least 1 before the power rate: 10 against
    // 100 gives -20, becomes 1, and power 2 makes it 2. The floor holds again after the easy rate,
    // where 1 * 0.33 still ends as 1. STR Boost scales only the attack half, hence 50 * rate - 10.
    const struct {
        const char* name;
        bool heroAttacks;
        int32_t attack, defence;
        uint32_t atkFlags;
        float power;
        // An option of -1 equips no skill.
        int difficulty, option, bounce;
        // Compared without Spread, since CHR_CalcDamage is called directly and its result carries
        // no random part.
        float expected;
    } cases[] = {
        {"plain", true, 100, 40, 0, 1.0f, 1, -1, 0, 40.0f},
        {"weak attack floors at 1", true, 10, 100, 0, 2.0f, 1, -1, 0, 2.0f},
        {"magic uses magic words", true, 80, 20, 0x1, 1.0f, 1, -1, 0, 35.0f},
        {"easy player defender", false, 100, 40, 0, 1.0f, 0, -1, 0, 40.0f * 0.33f},
        {"easy still at least 1", false, 2, 40, 0, 1.0f, 0, -1, 0, 1.0f},
        {"hard player defender", false, 100, 40, 0, 1.0f, 2, -1, 0, 40.0f},
        {"STR Boost", true, 100, 40, 0, 1.0f, 1, 2, 0, 50.0f * SKILL_GetStrBoostRate(1) - 10.0f},
        {"Hand-to-Hand physical", true, 100, 40, 0, 1.0f, 1, 10, 0, 40.0f * 1.2f},
        {"Hand-to-Hand magic", true, 100, 40, 0x1, 1.0f, 1, 10, 0, 40.0f * 0.75f},
        {"Full Throttle", true, 100, 40, 0x2, 1.0f, 1, 19, 0, 40.0f * 1.25f},
        {"bounce 1", true, 100, 40, 0, 1.0f, 1, -1, 1, 60.0f},
        {"bounce 2 with Direct Volley", true, 100, 40, 0, 1.0f, 1, 14, 2, 120.0f},
        {"enemy ignores player skills", false, 100, 40, 0, 1.0f, 1, 2, 0, 40.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the option of the row before, so at most one skill is active in a row.
        SAVEDATA_Reset();
        if (c.option >= 0) SetOption(c.option);
        GCtrl::GetInstance()->mDifficulty = c.difficulty;
        _CHR_T* a = c.heroAttacks ? hero : enemy;
        _CHR_T* d = c.heroAttacks ? enemy : hero;
        a->status.attack = a->status.magicAttack = c.attack;
        d->status.defence = d->status.magicDefence = c.defence;
        a->hit.bounceCount = c.bounce;
        _ATKCTRL_T* b = &a->atkCtrl;
        // The reset has to come before the flags and power are written, or it would wipe the row's
        // values.
        ATKCTRL_Reset(b);
        b->atkFlags = c.atkFlags;
        b->powerRate = c.power;
        _CHRHITRESULT_T res{};
        res.rate = 1.0f;
        // The defender is the first argument and the attacker the last. The damage comes back in
        // res.damage; the returned value is a separate figure.
        const float attackTerm = CHR_CalcDamage(d, &res, b, a);
        EXPECT_FLOAT_EQ(res.damage, c.expected);
        EXPECT_GT(attackTerm, 0.0f);
        // Attacker and defender swap between rows, so the count must not stay on a character who
        // defends next.
        a->hit.bounceCount = 0;
    }
}

TEST_F(ChrDamageTest, OneSwingHitsOnceWithHitStopReactionAndCombo)
{
    const float expected = Spread(40.0f, 11);
    Swing(hero, enemy);
    CHR_CheckHitChr(hero, enemy);
    EXPECT_FLOAT_EQ(enemy->status.hp, 1000.0f - expected);
    EXPECT_EQ(enemy->moveFlags & CHR_MV_HIT, CHR_MV_HIT);
    EXPECT_EQ(enemy->hit.hitStun, 15.0f);
    EXPECT_EQ(enemy->attacker.Get(), hero);
    EXPECT_EQ(hero->lastTarget.Get(), enemy);
    EXPECT_EQ(hero->hit.comboCount, 1);
    EXPECT_EQ(enemy->hit.hitCount, 1);
    EXPECT_EQ(hero->atkCtrl.hitCount, 1);
    // The think step's reaction: a light hit from the front.
    enemy->timeScale = 1.0f;
    // Works from the hit state that CHR_CheckHitChr has just left on the enemy.
    EXPECT_EQ(CHR_ChooseReaction(enemy), 40);

    // The same swing never hits twice.
    CHR_CheckHitChr(hero, enemy);
    EXPECT_FLOAT_EQ(enemy->status.hp, 1000.0f - expected);
    EXPECT_EQ(hero->hit.comboCount, 1);

    // A 0-scale hit-stop for both.
    ActionCtrl::GetInstance()->ClearHitStop();
    Swing(hero, enemy);
    hero->atkCtrl.hitStopFrames = 6;
    CHR_CheckHitChr(hero, enemy);
    ActionCtrl* action = ActionCtrl::GetInstance();
    // The stored duration is one more than the frames asked for: 6 becomes 7.
    EXPECT_FLOAT_EQ(action->mHitStopDuration, 7.0f);
    EXPECT_FLOAT_EQ(action->mHitStopScale, 0.0f);
    EXPECT_EQ(action->mHitStopAttacker, hero);
    EXPECT_EQ(action->mHitStopVictim, enemy);
    EXPECT_EQ(hero->hit.comboCount, 2);

    // Nothing hits a character of the same group or one that is invulnerable.
    Swing(hero, enemy);
    // The new swing is live and crosses the body, so only the invulnerable time can keep the HP
    // unchanged.
    enemy->hit.invulTime = 3.0f;
    const float hp = enemy->status.hp;
    CHR_CheckHitChr(hero, enemy);
    EXPECT_EQ(enemy->status.hp, hp);
}

TEST_F(ChrDamageTest, GuardsJustDefenseAndCrushes)
{
    SAVEDATA_GetCurrent()->basicLevels[7] = 1;
    // A guarded hit adds 0.2 to the guard load. From 0.75 it reaches 0.95 and holds; from 0.85 it
    // would pass 1, so the guard breaks, the load returns to 0 and the full 40 goes through. Chip
    // damage is an eighth of the hit, 5 here.
    const struct {
        const char* name;
        int guardMode;
        uint32_t atkFlags;
        float guardBefore;
        bool justPress;
        float damage;     // before the spread; 0 when none
        int32_t hitStop;  // the duration asked for, -1 none
        float guardAfter;
        uint32_t reaction;
    } cases[] = {
        {"guarded", 2, 0, 0.0f, false, 0.0f, -1, 0.2f, 0},
        {"chip through the guard", 2, 0x2000, 0.0f, false, 40.0f * 0.125f, -1, 0.2f, 0},
        {"unblockable", 1, 0x80, 0.0f, false, 40.0f, -1, 0.0f, 0},
        {"never guards", 3, 0, 0.0f, false, 40.0f, -1, 0.0f, 0},
        {"just defense", 2, 0x2000, 0.0f, true, 0.0f, 10, 0.0f, CHRHIT_REACT_JUST},
        {"guard load short of full", 2, 0, 0.75f, false, 0.0f, -1, 0.95f, 0},
        {"crushed", 2, 0, 0.85f, false, 40.0f, 20, 0.0f, CHRHIT_REACT_CRUSH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActionCtrl::GetInstance()->ClearHitStop();
        hero->status.hp = 1000.0f;
        hero->status.guard = c.guardBefore;
        hero->hit.guardMode = c.guardMode;
        // A just defense leaves 12 frames of invulnerability. Without this line the next row's hit
        // would miss and its load would stay at 0.75.
        hero->hit.invulTime = 0.0f;
        hero->inputPress = c.justPress ? static_cast<uint32_t>(CHR_IN_B4) : 0u;
        Swing(enemy, hero);
        enemy->atkCtrl.atkFlags = c.atkFlags;
        const float expected = c.damage > 0.0f ? Spread(c.damage, 5) : 0.0f;
        CHR_CheckHitChr(enemy, hero);
        EXPECT_FLOAT_EQ(hero->status.hp, 1000.0f - expected);
        EXPECT_FLOAT_EQ(hero->status.guard, c.guardAfter);
        EXPECT_EQ(hero->reactionFlags & (CHRHIT_REACT_JUST | CHRHIT_REACT_CRUSH), c.reaction);
        const float stop = ActionCtrl::GetInstance()->mHitStopDuration;
        EXPECT_FLOAT_EQ(stop, c.hitStop < 0 ? 0.0f : static_cast<float>(c.hitStop + 1));
        if (c.justPress) {
            EXPECT_FLOAT_EQ(hero->hit.invulTime, 12.0f);
            EXPECT_FLOAT_EQ(hero->hit.guardStun, 2.0f);
        }
    }
}

TEST_F(ChrDamageTest, CatchesAndCountersTakeTheirOwnRoad)
{
    // A catching attack on a catchable enemy links both and takes no HP.
    Swing(hero, enemy);
    hero->atkCtrl.atkFlags = 0x10;
    hero->atkCtrl.grabAction = 60;
    hero->atkCtrl.grabbedAction = 61;
    CHR_CheckHitChr(hero, enemy);
    EXPECT_EQ(hero->partner.Get(), enemy);
    EXPECT_TRUE(hero->linkFlags & CHR_LNK_CATCHING);
    EXPECT_EQ(hero->grabAction, 60);
    EXPECT_FLOAT_EQ(enemy->status.hp, 1000.0f);
    // The enemy faces -90, so the expected yaw is 90, directly opposite.
    EXPECT_FLOAT_EQ(enemy->hit.reactionYaw, enemy->rot[1] + 180.0f);

    // A catch on a target that cannot be caught does not count at all.
    hero->partner = nullptr;
    CHR_SetBaseAbility(enemy, CHR_ABL_NO_CATCH);
    Swing(hero, enemy);
    hero->atkCtrl.atkFlags = 0x10;
    hero->atkCtrl.grabbedAction = 61;
    _CHRHITRESULT_T res{};
    const float at[3] = {1.0f, 1.0f, 0.0f}, dir[3] = {1.0f, 0.0f, 0.0f};
    // Called directly rather than through CHR_CheckHitChr, so that the refusal can be read from
    // the return value.
    EXPECT_FALSE(CHR_ProcessHit(hero, &hero->atkCtrl, enemy, at, dir, nullptr));
    (void)res;
    CHR_ClearBaseAbility(enemy, CHR_ABL_NO_CATCH);

    // A defender whose own counter-catching block is active turns the hit around.
    Swing(enemy, hero);
    // Only the hero's attack is checked against the enemy below, so this block acts purely as a
    // defence and never strikes by itself.
    enemy->atkCtrl.atkFlags = 0x40;
    enemy->atkCtrl.grabAction = 70;
    Swing(hero, enemy);
    CHR_CheckHitChr(hero, enemy);
    EXPECT_EQ(enemy->partner.Get(), hero);
    EXPECT_EQ(enemy->grabAction, 70);
    EXPECT_FLOAT_EQ(enemy->status.hp, 1000.0f);
    // An uncounterable attack goes through.
    Swing(hero, enemy);
    // The enemy's counter block is still in place from the step above, so this flag alone decides
    // that the hit lands.
    hero->atkCtrl.catchFlags = 0x8000;
    CHR_CheckHitChr(hero, enemy);
    EXPECT_LT(enemy->status.hp, 1000.0f);
}

TEST_F(ChrDamageTest, HitsNeverRaiseHpAndAHitWithoutAttackerLeavesNoAddress)
{
    // Guarded chip damage may not knock out: at most HP - 1, and nothing below 1 HP.
    const float hps[] = {5.0f, 1.0f, 0.5f};
    for (float hp : hps) {
        hero->status.hp = hp;
        hero->hit.guardMode = 2;
        hero->hit.invulTime = 0.0f;
        hero->status.guard = 0.0f;
        Swing(enemy, hero);
        enemy->atkCtrl.atkFlags = 0x2000;
        // A rate this high asks for far more than any HP in the list, so the limit decides the
        // result.
        enemy->atkCtrl.chipRate = 10.0f;
        CHR_CheckHitChr(enemy, hero);
        EXPECT_LE(hero->status.hp, hp) << hp;
        // From 5 HP the result may not fall below 1, and 1 stays 1. At 0.5 the HP must stay 0.5,
        // since a plain clamp to 1 would heal the character.
        EXPECT_GE(hero->status.hp, hp < 1.0f ? hp : 1.0f) << hp;
    }
    // A clean hit can knock out.
    hero->status.hp = 5.0f;
    hero->hit.guardMode = 3;
    Swing(enemy, hero);
    CHR_CheckHitChr(enemy, hero);
    // Even the lowest spread, 32, exceeds 5 HP, and the HP stops at exactly 0.
    EXPECT_FLOAT_EQ(hero->status.hp, 0.0f);

    // No attacker: a zeroed stand-in; the defender keeps no attacker.
    enemy->attacker = nullptr;
    _ATKCTRL_T* b = &hero->atkCtrl;
    ATKCTRL_Reset(b);
    const float at[3] = {1.0f, 1.0f, 0.0f}, dir[3] = {1.0f, 0.0f, 0.0f};
    const float before = enemy->status.hp;
    EXPECT_TRUE(CHR_ProcessHit(nullptr, b, enemy, at, dir, nullptr));
    EXPECT_EQ(enemy->attacker.value, 0u);
    EXPECT_LT(enemy->status.hp, before);
    // A zero attack gives 0 - 10, which is floored to 1, and the spread can raise that to 1.2 at
    // most.
    EXPECT_GE(enemy->status.hp, before - 1.2f);
}

TEST_F(ChrDamageTest, DirectionFallsBackToTheFacingWhenTheContactIsTheOrigin)
{
    hero->rot[1] = 90.0f;
    const _ATKCTRL_T* b = &hero->atkCtrl;
    float dir[3];
    // The contact equals the character's own position, so their difference has no length and
    // yields no direction. The yaw of 90 then gives +x.
    CHR_HitDirection(dir, hero, b, hero->pos);
    EXPECT_NEAR(dir[0], 1.0f, 1e-4f);
    EXPECT_NEAR(dir[2], 0.0f, 1e-4f);
    const float far[3] = {0.0f, 0.0f, -2.0f};
    // Here the contact lies 2 away along -z, so the offset decides and the facing is ignored.
    CHR_HitDirection(dir, hero, b, far);
    EXPECT_NEAR(dir[2], -1.0f, 1e-4f);
}

}  // namespace
