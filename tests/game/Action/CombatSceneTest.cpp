// The heroine's swing end to end, headless, on the task ring: the pad's button 1 reaches her
// action-choice table, her script swings a line bound to her "R_hand" bone through the
// enemy's damage sphere, the damage formula takes the enemy's HP (fixed seed), a 0-scale
// hit-stop holds both, the enemy reels (reaction 40), the hit sound is heard on SDL's disk
// driver and her combo counts; a press inside the combo window swings the second hit, one
// outside it does not. With a walking enemy, a flying shot and a falling drop beside them: a
// hit-stop freezes them all, her time-stop freezes the enemies only, and a knock-out and the
// stage bonus reach her experience.
#include <algorithm>
#include <cmath>

#include "Action/ActScore.h"
#include "Action/ChrDamage.h"
#include "Action/Juwel.h"
#include "Action/Shot/Shot.h"
#include "Chr/ChrDeviceFixture.h"
#include "Config/SaveData.h"
#include "IO/QZLPad.h"
#include "common/Sound/SoundTestSupport.h"

namespace {

// The table chooses action 100 on a press of button 1 when she is not attacking; a new
// action of 100 or more is a swing: attacking for 40 frames, the line on her hand live from
// the frame after for 10 frames, the hit sound 1, a 6-frame hit-stop, the attack flags from
// her second script word. Her combo program proposes 101 for a press while the attack's time
// lies in 5..20.
const char kHeroine[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    p.lea r8, @acts
    mov [r7+CHR_pActTable], r8
    p.lea r8, @combos
    mov [r7+CHR_pComboTable], r8
    i.mov r11, #0
    wait 1
loop:
    chr.think r7
    chract.apply r7
    i.jz r3, swinging
    mov r8, [r7+CHR_action]
    i.cmp r8, #100
    jlt swinging
    chr.flagon r7, #CHR_ACT_ATTACK, 1
    chrcol.atkbeginnow r7, #1.0, #10.0
    chrcol.atkhit r7, 0, -1, 1
    chrcol.atkline r7, #0.0, #0.0, #0.0, #0.05, "R_hand"
    mov [r7+CHR_atk_atkFlags], [r7+CHR_scriptWork+4]
    mov [r7+CHR_atk_hitStopFrames], #6
    mov [r7+CHR_atk_swingSe], #-1
    i.mov r11, #40
swinging:
    i.jz r11, moved
    i.dec r11
    i.jnz r11, moved
    chr.flagoff r7, #CHR_ACT_ATTACK, 1
moved:
    chr.move r7
    wait 1
    jmp loop
acts:
    .word 1, 0, CHR_IN_B1, 0, CHR_ACT_ATTACK, -1, -1, 100
    .word -1
combo:
    .word 8, 1, 100
    .word 2, 0, 20, 5
    .word 4, 1, CHR_IN_B1, CHR_IN_B1
    .word 0, 101
    .word 24
combos:
    .word combo, -1
)";

// The enemy stands its ground 0.7 to her right with a sphere of radius 0.4 on its hip.
const char kEnemy[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    p.lea r8, @status
    mov [r7+CHR_pStatusData], r8
    chrcol.dmg r7, 0.0, 0.1, 0.0, 0.4, 1, "hip"
    wait 1
loop:
    chr.think r7
    chr.move r7
    chrmove.pos r7, #0.7, #0.0, #0.0
    wait 1
    jmp loop
status:
    .word -1, 1000.0, 0.0, 100, 100, 40, 40, 1.0, 1.0, 1.0, 12.0, 0
)";

// Another enemy walks left, away from them, 0.05 a frame.
const char kWalker[] = R"(
.include "chr.inc"
.header 1, 8, 32
    mov r7, msgdata
    p.lea r8, @status
    mov [r7+CHR_pStatusData], r8
    p.lea r9, @walk
    wait 1
loop:
    chr.think r7
    chrmove.rot r7, #0.0, #-90.0, #0.0
    chrmove.prma r7, r9, #1.0
    chr.move r7
    wait 1
    jmp loop
status:
    .word -1, 1000.0, 0.0, 100, 40, 100, 40, 1.0, 1.0, 1.0, 0.0, 0
walk:
    .word 1, 0, 0, 0, 0, 0, 0, 0.05, 0.0
)";

// A shot's rows in low static storage: it flies 0.1 a frame for 200 frames and hits nobody.
_SHOTDEF_T g_def;
_SHOTMOTION_T g_motion;
_SHOTATTACK_T g_attack;

constexpr uint32_t kSeed = 1234;

// The random generator is seeded just before the hit pass of every frame, so that a hit's
// ±20 % spread is the first draw after the seed.
int32_t SeedTask(TSK_T*, uint32_t message)
{
    if (message == 0) NUM_RandSeed(kSeed);
    return 0;
}

TSK_T s_seedTask;

// The sound tests' sound system, heard through the disk driver, as a part of this fixture.
class SoundRig : public SoundTest::SoundSystemTest {
public:
    void TestBody() override {}
    using SoundSystemTest::Frames;
    using SoundSystemTest::Heard;
    using SoundSystemTest::MemoryDatabase;
    using SoundSystemTest::SetUp;
    using SoundSystemTest::SoundPath;
    using SoundSystemTest::Start;
    using SoundSystemTest::TearDown;
};

// What one swing did, frame by frame.
struct Swing {
    int hits = 0;            // frames in which the enemy's HP fell
    int hitFrame = -1;       // the frame of the first hit
    int stillFrames = 0;     // frames in which both stood at time scale 0
    bool reeled = false;     // the enemy took reaction 40
    int32_t comboAtHit = 0;  // her combo count after the last hit
    int32_t topAction = 0;   // the highest action she took
};

class CombatSceneTest : public ChrTest::ChrDeviceFixture {
protected:
    void SetUp() override
    {
        mSound.SetUp();  // first: the system object and the scratch folder the sounds live in
        ChrDeviceFixture::SetUp();
        // The heroine's figure with a right hand 0.4 in front of her breast.
        ModelWriter::QzlModel heroine = ChrPack::Figure();
        ModelWriter::QzlBone hand;
        hand.name = "R_hand";
        hand.parent = "breast";
        hand.translation = ChrPack::V3(0.0f, 0.0f, 0.4f);
        heroine.bones.push_back(hand);
        RegisterPack({
            {"data/models/Nivella/Nivella.mdl", ChrPack::Bytes(ModelWriter::WriteQzlModel(heroine))},
            {"data/models/Enemy00/Enemy00.mdl", ChrPack::Bytes(ModelWriter::WriteQzlModel(ChrPack::Figure()))},
            {"data/script/chr/Nivella/Nivella.qzs", ChrPack::Script(kHeroine)},
            {"data/script/chr/Enemy00/Enemy00.qzs", ChrPack::Script(kEnemy)},
            {"data/models/Enemy02/Enemy02.mdl", ChrPack::Bytes(ModelWriter::WriteQzlModel(ChrPack::Figure()))},
            {"data/script/chr/Enemy02/Enemy02.qzs", ChrPack::Script(kWalker)},
        });
        SHOT_Clear();
        JUWEL_Init();
        ACTSCORE_Reset();
        StartRing();
        TSK_InsertAfter(TSK_GetMarker(6), &s_seedTask, SeedTask);
        SAVEDATA_Reset();
        GCtrl::GetInstance()->mDifficulty = GCTRL_DIFFICULTY_NORMAL;
        ActionCtrl::GetInstance()->mState = 4;

        ASSERT_TRUE(AudioTest::WriteWav(mSound.SoundPath("hit.wav"), SoundTest::RATE, 1, 16,
                                        AudioTest::Sine(SoundTest::RATE, 1, 0.5, 441.0, 0.8)));
        QZL::Sound* sound = mSound.Start();
        mSound.MemoryDatabase({{"none", QZL::SOUND_TYPE_SE}, {"hit", QZL::SOUND_TYPE_SE}});
        ASSERT_TRUE(sound->getSoundPool()->load(1));

        hero = Create(1, 0, 0);
        enemy = Create(2, 1);
        ASSERT_TRUE(hero && enemy);
        ASSERT_TRUE(CHR_IsPlayer(hero));
        hero->rot[1] = 90.0f;
        enemy->rot[1] = -90.0f;
        enemy->pos[0] = 0.7f;
    }

    void TearDown() override
    {
        TSK_Unlink(&s_seedTask);
        JUWEL_Term();
        ACTSCORE_Reset();
        SAVEDATA_Reset();
        ChrDeviceFixture::TearDown();
        SHOT_Clear();  // after the ring's script tasks went: live shots are still linked
        mSound.TearDown();
    }

    // One application frame: the gameplay state's time effects, the task ring, a frame of sound.
    void Frame(uint32_t pad = 0)
    {
        ChrTest::PadWord() = pad;
        ActionCtrl::GetInstance()->UpdateTimeEffects();
        TSK_ExecAll(true);
        mSound.Frames(1);
        ++mFrame;
    }

    // Runs frames (pressing button 1 on the first when asked) and records what happened.
    Swing Run(int frames, bool press)
    {
        Swing s;
        for (int i = 0; i < frames; ++i) {
            const float before = enemy->status.hp;
            Frame(press && i == 0 ? QZL::Pad::ACTION_0 : 0u);
            if (enemy->status.hp < before) {
                ++s.hits;
                if (s.hitFrame < 0) s.hitFrame = mFrame - 1;
                s.comboAtHit = hero->hit.comboCount;
            }
            s.topAction = std::max(s.topAction, hero->action);
            if (hero->timeScale == 0.0f && enemy->timeScale == 0.0f) ++s.stillFrames;
            s.reeled = s.reeled || enemy->action == 40;
        }
        return s;
    }

    // Frames until the heroine's attack has run at least this long (at most 60).
    void RunUntilActiveTime(float time)
    {
        for (int i = 0; i < 60 && hero->atkCtrl.activeTime < time; ++i) Frame();
    }

    // The heroine's and the enemy's status for a case; the enemy at full HP.
    void SetStatus(int32_t attack, int32_t magicAttack, int32_t defence, int32_t magicDefence)
    {
        hero->status.attack = attack;
        hero->status.magicAttack = magicAttack;
        enemy->status.defence = defence;
        enemy->status.magicDefence = magicDefence;
        enemy->status.hp = enemy->status.maxHp = 1000.0f;
        enemy->status.guard = enemy->status.armour = 0.0f;
    }

    // The HP a hit of this damage takes after the spread of the fixed seed.
    static float Spread(float damage)
    {
        NUM_RandSeed(kSeed);
        return damage + damage * NUM_RandFloat(-0.2f, 0.2f);
    }

    // The loudest sample of the mix in [from, to).
    static float Peak(const std::vector<float>& mix, size_t from, size_t to)
    {
        float peak = 0.0f;
        for (size_t i = from; i < to && i < mix.size(); ++i) peak = std::max(peak, std::fabs(mix[i]));
        return peak;
    }

    // Her swing from idle until its hit (at most 10 frames); false without a hit.
    bool SwingUntilHit()
    {
        const float before = enemy->status.hp;
        Frame(QZL::Pad::ACTION_0);
        for (int i = 0; i < 10 && enemy->status.hp == before; ++i) Frame();
        return enemy->status.hp < before;
    }

    // The walker, a shot flying away from everyone and a jewel falling far from her.
    void Bystanders()
    {
        walker = Create(6, 1);
        ASSERT_NE(walker, nullptr);
        walker->pos[0] = -3.0f;
        memset(&g_def, 0, sizeof(g_def));
        memset(&g_motion, 0, sizeof(g_motion));
        memset(&g_attack, 0, sizeof(g_attack));
        g_def.lifeMin = 200;
        g_def.endEffect = g_def.endSe = -1;
        g_motion.speed = 0.1f;
        g_motion.se = -1;
        g_motion.radius = 0.05f;
        g_attack.word[1] = static_cast<uint32_t>(-1);
        for (int i = 14; i < 20; ++i) g_attack.word[i] = static_cast<uint32_t>(-1);
        shot = SHOT_Req(&g_def, nullptr);
        ASSERT_NE(shot, nullptr);
        shot->pMotion = &g_motion;
        shot->pAttack = &g_attack;
        shot->startOfs = D3DXVECTOR3(-3.0f, 3.0f, 5.0f);
        SHOT_Start(shot);
        const float at[3] = {-6.0f, 4.0f, 0.0f};
        JUWEL_Spawn(1, at, 0);
        drop = JUWEL_Get(0);
    }

    // Per frame, whether each of them went on ('+') or stood ('-'): the walker's position,
    // the heroine's, the enemy's and the walker's clocks, the shot's age and the drop's age.
    struct Clocks {
        float walkerX, hero, enemy, walker, shot, drop;
    };
    Clocks Now() const
    {
        return {walker->pos[0], hero->localTime, enemy->localTime, walker->localTime, shot->age, drop->age};
    }
    static std::string Moved(const Clocks& a, const Clocks& b)
    {
        std::string out;
        for (float d : {b.walkerX - a.walkerX, b.hero - a.hero, b.enemy - a.enemy, b.walker - a.walker,
                        b.shot - a.shot, b.drop - a.drop}) {
            out += std::fabs(d) > 1e-6f ? '+' : '-';
        }
        return out;
    }

    SoundRig mSound;
    _CHR_T* walker = nullptr;
    _SHOT_T* shot = nullptr;
    _JUWEL_T* drop = nullptr;
    _CHR_T* hero = nullptr;
    _CHR_T* enemy = nullptr;
    int mFrame = 0;
};

TEST_F(CombatSceneTest, ButtonOneSwingsHerHandThroughTheEnemyOncePerSwing)
{
    // A marker: the sound played once by itself, then quiet.
    const int markerFrame = mFrame;
    ASSERT_NE(QZL::Sound::getInstance()->play(1, 0), nullptr);
    Run(50, false);
    ASSERT_EQ(hero->action, 0);
    // Damage before the spread: half her attack less a quarter of its defence (the magic
    // words for a magic attack), at least 1; the difficulty weakens only hits on her; a
    // skill in her option slot scales the rate.
    const struct {
        const char* name;
        int32_t attack, magicAttack, defence, magicDefence;
        uint32_t atkFlags;
        int difficulty, option;
        float damage;
    } cases[] = {
        {"plain", 100, 80, 40, 20, 0x0, GCTRL_DIFFICULTY_NORMAL, -1, 40.0f},
        {"magic", 100, 80, 40, 20, 0x1, GCTRL_DIFFICULTY_NORMAL, -1, 35.0f},
        {"weak attack floors at 1", 10, 10, 100, 100, 0x0, GCTRL_DIFFICULTY_NORMAL, -1, 1.0f},
        {"easy does not weaken her hits", 100, 80, 40, 20, 0x0, GCTRL_DIFFICULTY_EASY, -1, 40.0f},
        {"Hand-to-Hand", 100, 80, 40, 20, 0x0, GCTRL_DIFFICULTY_NORMAL, 10, 40.0f * 1.2f},
        {"Hand-to-Hand magic", 100, 80, 40, 20, 0x1, GCTRL_DIFFICULTY_NORMAL, 10, 35.0f * 0.75f},
    };
    std::vector<int> hitFrames;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SAVEDATA_Reset();
        if (c.option >= 0) {
            SAVEDATA_GetCurrent()->optionLevels[c.option] = 1;
            SAVEDATA_GetCurrent()->optionSlots[0] = c.option;
        }
        GCtrl::GetInstance()->mDifficulty = c.difficulty;
        SetStatus(c.attack, c.magicAttack, c.defence, c.magicDefence);
        hero->scriptWork[1] = c.atkFlags;
        hero->hit.comboCount = 0;

        const Swing s = Run(70, true);
        EXPECT_EQ(s.hits, 1);
        EXPECT_FLOAT_EQ(enemy->status.hp, 1000.0f - Spread(c.damage));
        EXPECT_EQ(s.stillFrames, 6);
        EXPECT_TRUE(s.reeled);
        EXPECT_EQ(s.comboAtHit, 1);
        EXPECT_EQ(enemy->attacker.Get(), hero);
        EXPECT_EQ(hero->action, 0);  // the swing is over and she stands again
        hitFrames.push_back(s.hitFrame);
    }
    EXPECT_EQ(ChrTest::Errors(), 0);

    // The hit sound is heard from each hit's frame on, and nothing in the frames before it.
    // The mixer ran unpaced before the first frame: positions count from the marker's onset.
    const std::vector<float> mix = mSound.Heard();
    const size_t perFrame = SoundTest::SAMPLES_PER_FRAME * 2;
    size_t marker = 0;
    while (marker < mix.size() && std::fabs(mix[marker]) < 0.01f) ++marker;
    ASSERT_LT(marker, mix.size());
    for (int frame : hitFrames) {
        ASSERT_GT(frame, markerFrame + 40);
        const size_t at = marker + static_cast<size_t>(frame - markerFrame) * perFrame;
        EXPECT_LT(Peak(mix, at - 20 * perFrame, at - perFrame), 0.01f) << frame;
        EXPECT_GT(Peak(mix, at - perFrame, at + 2 * perFrame), 0.1f) << frame;
    }
}

TEST_F(CombatSceneTest, APressInsideTheComboWindowGivesTheSecondHitOutsideItDoesNot)
{
    Run(2, false);
    SetStatus(100, 100, 40, 40);
    const Swing first = Run(4, true);
    ASSERT_EQ(first.hits, 1);
    ASSERT_EQ(hero->action, 100);
    RunUntilActiveTime(8.0f);
    const Swing second = Run(40, true);
    EXPECT_EQ(second.hits, 1);
    EXPECT_EQ(second.topAction, 101);
    EXPECT_EQ(second.comboAtHit, 2);
    Run(40, false);
    ASSERT_EQ(hero->action, 0);

    // Past the window the press proposes nothing she takes: no second swing.
    hero->hit.comboCount = 0;
    ASSERT_EQ(Run(4, true).hits, 1);
    RunUntilActiveTime(22.0f);
    ASSERT_TRUE(hero->actionFlags & CHR_ACT_ATTACK);
    const Swing late = Run(60, true);
    EXPECT_EQ(late.hits, 0);
    EXPECT_EQ(late.topAction, 100);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(CombatSceneTest, AHitStopFreezesEveryCharacterShotAndDrop)
{
    ASSERT_NO_FATAL_FAILURE(Bystanders());
    Run(2, false);
    SetStatus(100, 100, 40, 40);
    ASSERT_TRUE(SwingUntilHit());
    // Six frames of the 0-scale hit-stop: nobody, no shot and no drop goes on; then all do.
    std::vector<std::string> frames;
    Clocks last = Now();
    for (int i = 0; i < 8; ++i) {
        Frame();
        const Clocks now = Now();
        frames.push_back(Moved(last, now));
        last = now;
    }
    const std::vector<std::string> expected = {"------", "------", "------", "------",
                                               "------", "------", "++++++", "++++++"};
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(shot->state, SHOT_FLYING);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(CombatSceneTest, HerModeOneTimeStopFreezesTheEnemiesOnly)
{
    ASSERT_NO_FATAL_FAILURE(Bystanders());
    Run(2, false);
    SetStatus(100, 100, 40, 40);
    hero->timeStopMode = 1;
    Frame();
    EXPECT_EQ(ActionCtrl::GetInstance()->mTimeStopHolder, hero);
    // She goes on and swings; the enemies, the shot and the drop stand; her hit lands on the
    // standing enemy, which reels only once time runs again.
    Clocks last = Now();
    Frame();
    EXPECT_EQ(Moved(last, Now()), "-+----");
    ASSERT_TRUE(SwingUntilHit());
    EXPECT_NE(enemy->action, 40);
    const float enemyTime = enemy->localTime;
    Run(20, false);
    EXPECT_EQ(enemy->localTime, enemyTime);
    EXPECT_NE(enemy->action, 40);

    hero->timeStopMode = 0;
    const Swing after = Run(10, false);
    EXPECT_TRUE(after.reeled);
    last = Now();
    Frame();
    EXPECT_EQ(Moved(last, Now()), "++++++");
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(CombatSceneTest, AKnockOutAndTheStageBonusReachHerExperience)
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    action->mStageNumber = 1;
    action->mBattleTime = 200.0f * 60.0f;  // no time factor
    Run(2, false);
    SetStatus(100, 100, 40, 40);
    enemy->status.hp = 5.0f;
    const int32_t before = SAVEDATA_GetCurrent()->experience;
    ASSERT_TRUE(SwingUntilHit());
    Run(20, false);
    EXPECT_TRUE(enemy->statusFlags & CHR_ST_DOWN);
    EXPECT_EQ(ACTSCORE_GetDefeats(), 1u);
    EXPECT_EQ(ACTSCORE_GetMaxCombo(), 1u);
    EXPECT_EQ(SAVEDATA_GetCurrent()->experience - before, 12);  // the enemy row's experience

    // Stage level 0 at full HP: 0.3 x (1 combo + 1 defeat + 50) taken word by word, 15.
    const int32_t stage = SAVEDATA_GetCurrent()->experience;
    EXPECT_EQ(ACTSCORE_AddStageBonus(), 15);
    EXPECT_EQ(SAVEDATA_GetCurrent()->experience - stage, 15);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

}  // namespace
