// The battle layer's shared state: resets, hit-stop, time-stop, the slow-down after a battle,
// the stage tables and the rule that ends a battle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Action/ActionCtrl.h"
#include "Action/Juwel.h"
#include "CommonData/Achievement.h"
#include "Config/SystemData.h"
#include "Core/QZLMemory.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "Graphics/GLDXTimer.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "Action/Stage/StageObject.h"
#include "game/Action/Chr/ChrTestSupport.h"
#include "Utility/QZLGameTime.h"

namespace {

// The last message and code caught by RecordMessage; tests clear the message to see whether a new
// one was sent.
uint32_t s_lastMessage = 0;
uint32_t s_lastCode = 0;

// Task callback that listens for battle messages. Messages without bit 0x80000 are skipped so that
// they cannot overwrite the recorded one, and the code is taken from the payload during the call.
int32_t RecordMessage(TSK_T* task, uint32_t message)
{
    if (message & 0x80000) {
        s_lastMessage = message;
        s_lastCode = task->payload[0];
    }
    return 0;
}

// The real character pool: the first character made is the player (slot 0, group 0); the
// others are enemies (group 1).
class ActionCtrlTest : public ChrTest::ChrFixture {
protected:
    void SetUp() override
    {
        ChrFixture::SetUp();
        // A rate of 60 together with the timer's vsync mode makes one update count as one frame,
        // so the tests can give times as numbers of steps.
        QZL::System::getInstance()->mFps = 60;
        GLDX_SetTimerVSync(true);  // one 60 Hz frame per update
        QZL::GameTime::GetInstance()->ResetSpeed();
        action = ActionCtrl::GetInstance();
        s_lastMessage = 0;
        s_lastCode = 0;
        JUWEL_Init();
        ACHIEVEMENT_ClearAll();
        ACHIEVEMENT_ResetNotice();
        // A copy of the process-wide statistics, since winning a battle changes the records in
        // them; TearDown writes it back.
        savedStats = *SYSTEMDATA_GetStatistics();
        STGOBJ_Init();
    }
    void TearDown() override
    {
        STGOBJ_ClearAll();
        STGOBJ_Term();
        JUWEL_Term();
        ACHIEVEMENT_ClearAll();
        ACHIEVEMENT_ResetNotice();
        *SYSTEMDATA_GetStatistics() = savedStats;
        // Tests change the mode and difficulty in the shared GCtrl, so both go back to their
        // defaults here.
        GCtrl::GetInstance()->Init();
        GLDX_SetTimerVSync(false);
        ChrFixture::TearDown();
    }
    // A character of the group with its status flags and time-stop mode.
    _CHR_T* Make(int group, uint32_t status = 0, int32_t timeStop = 0)
    {
        // The group is also the first argument of CHR_Create. A test that needs the player must
        // make her before any enemy to get slot 0.
        ActSetupChr setup;
        setup.mKind = group == 0 ? 1 : 2;
        setup.mGroup = group;
        _CHR_T* chr = CHR_Create(group, &setup);
        EXPECT_NE(chr, nullptr);
        if (chr) {
            // The status bits are added to those the creation has set, not written over them.
            chr->statusFlags |= status;
            chr->timeStopMode = timeStop;
        }
        return chr;
    }
    // The drops in the pool: their kinds, in pool order.
    static std::vector<int32_t> Drops()
    {
        std::vector<int32_t> kinds;
        for (int i = 0; i < JUWEL_NUM; ++i) {
            // Slots not in use are skipped, so the result can be compared as a plain list whatever
            // the size of the pool.
            if (JUWEL_Get(i)->flags & JUWEL_USE) kinds.push_back(JUWEL_Get(i)->kind);
        }
        return kinds;
    }
    void Step(int frames)
    {
        // Advances only the time effects. The battle clock and the end rule run in CheckBattleEnd,
        // which tests call themselves.
        for (int i = 0; i < frames; ++i) {
            action->UpdateTimeEffects();
        }
    }

    ActionCtrl* action = nullptr;
    _STATISTICS_T savedStats{};
};

TEST_F(ActionCtrlTest, ResetsKeepOnlyTheirBits)
{
    // Values of an untouched controller; -1 in either timer means that it is not running.
    EXPECT_EQ(action->mLoseDemoNumber, 10);
    EXPECT_FLOAT_EQ(action->mFinishTimer, -1.0f);
    EXPECT_FLOAT_EQ(action->mHitStopDelay, -1.0f);
    EXPECT_FLOAT_EQ(action->mSpeed.GetCurrent(), 1.0f);

    // Every flag is set first, so what is left afterwards shows exactly which bits a reset keeps:
    // 0x4000, 0x1000, 0x200 and 0x100.
    action->mFlags = 0xFFFFFFFFu;
    action->mScriptFlags = 7;
    action->mEnemyLimit = 9;
    action->mLoseDemoNumber = 3;
    action->mBattleTime = 50.0f;
    action->mSpeed.Set(0.5f);
    action->mStageNumber = 12;
    action->ResetForBattle();
    EXPECT_EQ(action->mFlags, 0x5300u);
    EXPECT_EQ(action->mWait, 1u);
    EXPECT_EQ(action->mEnemyLimit, 3);
    EXPECT_EQ(action->mScriptFlags, 0u);
    EXPECT_EQ(action->mLoseDemoNumber, 10);
    EXPECT_FLOAT_EQ(action->mBattleTime, 0.0f);
    EXPECT_FLOAT_EQ(action->mSpeed.GetCurrent(), 1.0f);
    // The stage number belongs to the run and not to one battle, so it survives the reset.
    EXPECT_EQ(action->mStageNumber, 12);

    action->mFlags = 0xFFFFFFFFu;
    // Starts the finish timer, so that the -1 below proves that the reset stops it.
    action->FinishBattle();
    action->ResetAfterStage();
    EXPECT_EQ(action->mFlags, 0x5300u);
    EXPECT_FLOAT_EQ(action->mFinishTimer, -1.0f);
}

TEST_F(ActionCtrlTest, HitStopHoldsAfterItsDelay)
{
    // The arguments start with delay, frames and scale. With no delay the scale holds for the next
    // three updates, and the fourth brings back full speed.
    action->RequestHitStop(0, 3, 0.25f, nullptr, nullptr);
    EXPECT_FLOAT_EQ(action->mTimeScale, 1.0f);  // not before the next step
    for (int frame = 0; frame < 3; ++frame) {
        Step(1);
        EXPECT_FLOAT_EQ(action->mTimeScale, 0.25f) << frame;
        EXPECT_NEAR(action->GetDeltaTime(), 0.25f, 1e-5f);
    }
    Step(1);
    EXPECT_FLOAT_EQ(action->mTimeScale, 1.0f);
    EXPECT_FLOAT_EQ(action->mHitStopDelay, -1.0f);

    // With a delay of 2 the first update still runs at full speed and the second one already stops
    // time.
    action->RequestHitStop(2, 1, 0.0f, nullptr, nullptr);
    Step(1);
    EXPECT_FLOAT_EQ(action->mTimeScale, 1.0f);
    Step(1);
    EXPECT_FLOAT_EQ(action->mTimeScale, 0.0f);
    EXPECT_TRUE(action->IsDeltaTimeZero());
}

TEST_F(ActionCtrlTest, HitStopRequestsThatAreRefused)
{
    action->RequestHitStop(0, 10, 0.5f, nullptr, nullptr);
    action->RequestHitStop(0, 5, 0.1f, nullptr, nullptr);  // fewer frames than left
    EXPECT_FLOAT_EQ(action->mHitStopScale, 0.5f);
    // Twelve frames are more than the ten still left, so this request replaces the running one
    // together with its scale.
    action->RequestHitStop(0, 12, 0.1f, nullptr, nullptr);
    EXPECT_FLOAT_EQ(action->mHitStopScale, 0.1f);

    // Finishing the battle ends the running hit-stop and blocks new ones; even 50 frames are
    // refused, and the scale stays at 1.
    action->FinishBattle();
    action->RequestHitStop(0, 50, 0.3f, nullptr, nullptr);
    EXPECT_FLOAT_EQ(action->mHitStopScale, 1.0f);
    EXPECT_FLOAT_EQ(action->mHitStopDuration, 0.0f);
}

TEST_F(ActionCtrlTest, FinishTimerStopsThenSlowsThenReleases)
{
    action->FinishBattle();
    // Finishing sets the timer to 0. Updates 1 to 29 stand still, 30 to 120 run at a tenth of the
    // speed, and update 121 releases time and sets the timer back to -1.
    Step(29);
    EXPECT_FLOAT_EQ(action->GetFinishTimeScale(), 0.0f);
    EXPECT_TRUE(action->IsDeltaTimeZero());
    Step(1);
    EXPECT_FLOAT_EQ(action->GetFinishTimeScale(), 0.1f);
    EXPECT_NEAR(action->GetDeltaTime(), 0.1f, 1e-5f);
    Step(90);
    EXPECT_FLOAT_EQ(action->GetFinishTimeScale(), 0.1f);
    Step(1);
    EXPECT_FLOAT_EQ(action->mFinishTimer, -1.0f);
    EXPECT_FLOAT_EQ(action->GetDeltaTime(), 1.0f);
}

TEST_F(ActionCtrlTest, TimeStopFreezesEveryoneButItsHolder)
{
    // Mode 1 on the player makes her the holder: the general delta time and the enemy's become 0
    // while her own stays at one frame.
    _CHR_T* player = Make(0, 0, 1);
    _CHR_T* enemy = Make(1);
    Step(1);
    EXPECT_EQ(action->mTimeStopMode, 1);
    EXPECT_EQ(action->mTimeStopHolder, player);
    EXPECT_FLOAT_EQ(action->GetDeltaTime(), 0.0f);
    EXPECT_FLOAT_EQ(action->GetChrDeltaTime(enemy), 0.0f);
    EXPECT_FLOAT_EQ(action->GetChrDeltaTime(player), 1.0f);

    // An enemy holder wins; the mode kept stays until nobody holds.
    enemy->timeStopMode = 2;
    Step(1);
    EXPECT_EQ(action->mTimeStopHolder, enemy);
    EXPECT_EQ(action->mTimeStopMode, 1);
    // Both modes must be cleared; the stop ends only at the update that finds no holder left.
    player->timeStopMode = 0;
    enemy->timeStopMode = 0;
    Step(1);
    EXPECT_EQ(action->mTimeStopMode, 0);
    EXPECT_EQ(action->mTimeStopHolder, nullptr);

    // Mode 3 stops nobody but ends a running hit-stop.
    action->RequestHitStop(0, 20, 0.2f, nullptr, nullptr);
    Step(1);
    EXPECT_FLOAT_EQ(action->mTimeScale, 0.2f);
    // The hit-stop still had most of its 20 frames left, so the return to scale 1 comes from the
    // mode and not from the time running out.
    player->timeStopMode = 3;
    Step(1);
    EXPECT_EQ(action->mTimeStopMode, 3);
    EXPECT_FLOAT_EQ(action->mTimeScale, 1.0f);
    EXPECT_FLOAT_EQ(action->GetChrDeltaTime(enemy), 1.0f);
}

TEST_F(ActionCtrlTest, StageLevelAndIndexByMode)
{
    struct Case {
        int mode;
        int number;
        int level;
        int index;
    };
    // In each row the index is the level modulo 6, plus 1: level 5 gives 6, level 6 starts again
    // at 1 and level 11 gives 6. Mode 0 counts in fives and mode 1 in tens, but the closing stages
    // 25, 49 and 99 have a level of their own. Number 100 stays at level 11, and an unknown mode
    // gives level 0.
    const Case cases[] = {
        {0, 5, 0, 1},   {0, 6, 1, 2},   {0, 20, 3, 4},  {0, 24, 4, 5}, {0, 25, 5, 6},
        {1, 9, 0, 1},   {1, 10, 1, 2},  {1, 39, 3, 4},  {1, 48, 4, 5}, {1, 49, 5, 6},
        {1, 50, 6, 1},  {1, 89, 9, 4},  {1, 98, 10, 5}, {1, 99, 11, 6}, {1, 100, 11, 6},
        {7, 50, 0, 1},
    };
    for (const Case& c : cases) {
        GCtrl::GetInstance()->mMode = c.mode;
        EXPECT_EQ(action->GetStageLevel(c.number), c.level) << c.mode << " " << c.number;
        EXPECT_EQ(action->GetStageIndex(c.number), c.index) << c.mode << " " << c.number;
    }
    GCtrl::GetInstance()->mMode = 1;
    action->mStageNumber = 49;
    // Set to differ from the 6 that number 49 would give. With -1 the level is worked out from the
    // current number, while the index is returned as stored.
    action->mStageIndex = 3;
    EXPECT_EQ(action->GetStageLevel(-1), 5);
    EXPECT_EQ(action->GetStageIndex(-1), 3);
}

TEST_F(ActionCtrlTest, DifficultyRateByLevel)
{
    struct Case {
        int mode;
        int difficulty;
        int number;
        float rate;
    };
    // The rate depends on both difficulty and level: difficulty 3 goes from 5.0 at stage 16 to 8.0
    // at stage 25, while difficulty 0 stays at 1.0 even there.
    const Case cases[] = {
        {0, 0, 25, 1.0f}, {0, 2, 11, 2.3f}, {0, 3, 16, 5.0f}, {0, 3, 25, 8.0f},
        {1, 3, 99, 8.0f},  // guardian level 11 clamped to 5
        {0, 9, 25, 1.0f},  // unknown difficulty word
    };
    for (const Case& c : cases) {
        GCtrl::GetInstance()->mMode = c.mode;
        GCtrl::GetInstance()->mDifficulty = c.difficulty;
        action->mStageNumber = c.number;
        EXPECT_FLOAT_EQ(action->GetDifficultyRate(), c.rate) << c.difficulty << " " << c.number;
    }
}

TEST_F(ActionCtrlTest, StageTables)
{
    // With no tables set, both lookups give 0; the bits 0x44 that later appear in each mask are
    // missing too.
    EXPECT_EQ(action->GetStageTableValue(2), 0);
    EXPECT_EQ(action->GetStageChrMask(2), 0u);
    int32_t values[] = {100, 101, 102, 103};
    uint32_t masks[] = {0x1, 0x2, 0x100, 0x8};
    action->mStageValueTable = values;
    action->mStageChrTable = masks;
    action->mStageValueCount = 4;
    action->mStageChrCount = 4;
    action->mStageNumber = 2;
    EXPECT_EQ(action->GetStageTableValue(-1), 102);
    EXPECT_EQ(action->GetStageTableValue(1), 101);
    // In state 5 the value for -1 is that of the next stage, entry 3. The mask does not look
    // ahead: it stays at entry 2, so 0x100 | 0x44 = 0x144.
    action->mState = 5;
    EXPECT_EQ(action->GetStageTableValue(-1), 103);
    EXPECT_EQ(action->GetStageChrMask(-1), 0x144u);
    EXPECT_EQ(action->GetStageChrMask(3), 0x4Cu);
    // Test stages number 0 and below: nothing is read before the table.
    action->mState = 0;
    action->mStageNumber = -3;
    EXPECT_EQ(action->GetStageTableValue(-1), 0);
    EXPECT_EQ(action->GetStageChrMask(-1), 0x44u);
    // In practice the table entry is left out: entry 0 holds 0x1 and would otherwise give 0x45.
    action->mFlags = ACTCTRL_FLAG_PRACTICE;
    EXPECT_EQ(action->GetStageChrMask(0), 0x44u);
}

TEST_F(ActionCtrlTest, TablesAreReadOnlyInsideTheirScriptImage)
{
    // The image ends right after the three words, which makes the end of the table easy to reach.
    RegisterScript("data/script/action/acttable.qzs", ".header 1, 4, 16\n    halt\nvalues:\n    .word 7, 8, 9\n");
    const uint8_t* image = Image("acttable.qzs");
    ASSERT_NE(image, nullptr);
    const uint32_t table = QZL::AddrOf(image + Label("values"));
    ASSERT_TRUE(action->SetStageValueTable(table));
    // Starts one word later, so the masks are 8 and 9. Entry 1 gives 0x9 | 0x44 = 0x4D, and entry
    // 2 lies past the end and leaves only 0x44.
    ASSERT_TRUE(action->SetStageChrTable(table + 4));
    EXPECT_EQ(action->GetStageTableValue(2), 9);
    EXPECT_EQ(action->GetStageTableValue(3), 0);  // past the image's end
    EXPECT_EQ(action->GetStageChrMask(1), 0x4Du);
    EXPECT_EQ(action->GetStageChrMask(2), 0x44u);

    // An address in no script image is refused and the tables stay.
    static int32_t outside[4] = {1, 2, 3, 4};
    // Marks the log so that only lines written by the refused calls are searched.
    const size_t mark = TestLog::Mark();
    EXPECT_FALSE(action->SetStageValueTable(QZL::AddrOf(outside)));
    EXPECT_FALSE(action->SetStageChrTable(0));
    EXPECT_NE(TestLog::Since(mark).find("SetStageValueTable"), std::string::npos);
    EXPECT_EQ(action->GetStageTableValue(0), 7);
}

TEST_F(ActionCtrlTest, EmptyEnemyGroupWinsAndPooledEnemiesDoNotCount)
{
    // The listener must exist before the check, because the end message is read straight after
    // CheckBattleEnd returns.
    TSK_CreateAfter(0, RecordMessage, 0);
    Make(0);
    Make(1, CHR_ST_POOLED);
    action->CheckBattleEnd();
    EXPECT_EQ(action->mFlags & ACTCTRL_FLAG_ENDED, 0u);  // flag 0x1 not set
    EXPECT_FLOAT_EQ(action->mBattleTime, 1.0f);

    action->mFlags |= ACTCTRL_FLAG_END_ON_ALL_DOWN;
    // A hit-stop is left running to show that the end of the battle clears it.
    action->RequestHitStop(0, 5, 0.5f, nullptr, nullptr);
    action->CheckBattleEnd();
    EXPECT_EQ(action->mFlags & 0xE, ACTCTRL_FLAG_ENDED | ACTCTRL_FLAG_WON);
    EXPECT_FLOAT_EQ(action->mFinishTimer, 0.0f);
    EXPECT_FLOAT_EQ(action->mHitStopDuration, 0.0f);
    EXPECT_EQ(s_lastMessage, 0x80000u);
    EXPECT_EQ(s_lastCode, 13u);
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(32));
    // Achievement 33 stays locked, and nothing is dropped, because no fallen leader ended this
    // battle; the next test has one.
    EXPECT_FALSE(ACHIEVEMENT_IsUnlocked(33));
    EXPECT_TRUE(Drops().empty());

    // Once ended, only the clock runs.
    s_lastMessage = 0;
    action->CheckBattleEnd();
    EXPECT_EQ(s_lastMessage, 0u);
    // Three checks have run, so the clock reads 3: it counts before the end flag is required and
    // after the battle has ended.
    EXPECT_FLOAT_EQ(action->mBattleTime, 3.0f);
}

TEST_F(ActionCtrlTest, FallenLeaderEndsTheBattle)
{
    static const _CHRSTATUSDATA_T kRow = {1, 100.0f, 50.0f, 10, 11, 12, 13, 1.0f, 1.0f, 1.0f, 5.0f, 68};
    Make(0);
    // Enemies stand on both sides of the leader in creation order, so the knock-out has to reach
    // those made before her as well as after.
    _CHR_T* up = Make(1);
    _CHR_T* leader = Make(1, CHR_ST_DOWN | CHR_ST_FOCUS);
    _CHR_T* later = Make(1);
    // Only the address of the row is stored, so the row is static and stays valid after the test
    // body ends.
    leader->pStatusRow = &kRow;
    leader->pos[1] = 2.0f;
    action->mFlags = ACTCTRL_FLAG_END_ON_ALL_DOWN;
    action->CheckBattleEnd();
    // The leader's 68 jewels drop 0.4 above her: 50 + 10 + 5 + 3 x 1, no heal pieces.
    EXPECT_EQ(Drops(), (std::vector<int32_t>{3, 2, 1, 0, 0, 0}));
    EXPECT_FLOAT_EQ(JUWEL_Get(0)->pos[1], 2.4f);
    EXPECT_EQ(up->reqAction, 45);  // every enemy standing is knocked out
    EXPECT_EQ(later->reqAction, 45);
    EXPECT_TRUE(action->mFlags & ACTCTRL_FLAG_WON);
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(32));
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(33));

    // An enemy still up and no leader down: the battle goes on.
    action->Reset();
    // The leader keeps her down flag but loses the focus flag. A fallen enemy without focus does
    // not end the battle while others stand.
    up->statusFlags &= ~CHR_ST_DOWN;
    leader->statusFlags &= ~CHR_ST_FOCUS;
    action->mFlags = ACTCTRL_FLAG_END_ON_ALL_DOWN;
    action->CheckBattleEnd();
    EXPECT_EQ(action->mFlags & ACTCTRL_FLAG_ENDED, 0u);
}

TEST_F(ActionCtrlTest, NoAwardFlagAndGuardianRecords)
{
    GCtrl::GetInstance()->mMode = GCTRL_MODE_GUARDIAN;
    // Starts below the expected result, so the record has to rise.
    SYSTEMDATA_GetStatistics()->bestGuardianDay = 10;
    action->mFlags = ACTCTRL_FLAG_END_ON_ALL_DOWN | ACTCTRL_FLAG_NO_CLEAR_AWARD;
    // Stage numbers count from 0 here, so 49 is recorded as day 50. It unlocks the achievements
    // for 9, 29 and 49, although the flag withholds the clear award 32.
    action->mStageNumber = 49;
    action->CheckBattleEnd();
    EXPECT_FALSE(ACHIEVEMENT_IsUnlocked(32));
    EXPECT_EQ(SYSTEMDATA_GetStatistics()->bestGuardianDay, 50u);
    const bool expected[5] = {true, true, true, false, false};  // days 9, 29, 49, 69, 99
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ACHIEVEMENT_IsUnlocked(44 + i), expected[i]) << 44 + i;
    }

    // A lower day never lowers the record.
    action->Reset();
    // Assigning the flags also drops the ended bit, without which the second check would only run
    // the clock.
    action->mFlags = ACTCTRL_FLAG_END_ON_ALL_DOWN;
    action->mStageNumber = 3;
    action->CheckBattleEnd();
    EXPECT_EQ(SYSTEMDATA_GetStatistics()->bestGuardianDay, 50u);
}

TEST_F(ActionCtrlTest, GameOverLosesTheBattle)
{
    _CHR_T* player = Make(0, CHR_ST_DOWN);
    EXPECT_TRUE(action->IsGameOver());
    action->mFlags = ACTCTRL_FLAG_END_ON_ALL_DOWN;
    action->CheckBattleEnd();
    // The enemy group is empty as well, which alone would win; the loss takes precedence, and the
    // won bit stays clear.
    EXPECT_EQ(action->mFlags & 0xE, ACTCTRL_FLAG_ENDED | ACTCTRL_FLAG_LOST);
    EXPECT_FALSE(ACHIEVEMENT_IsUnlocked(32));

    player->statusFlags &= ~CHR_ST_DOWN;
    EXPECT_FALSE(action->IsGameOver());
    // Once the object is in use, its life counts too: at 5 the battle goes on, at 0 it is lost
    // although the player is standing.
    _STGOBJ_T* object = STGOBJ_Get(0);
    object->flags |= STGOBJ_FLAG_USE;
    object->life = 5.0f;
    EXPECT_FALSE(action->IsGameOver());
    object->life = 0.0f;
    EXPECT_TRUE(action->IsGameOver());
}

std::vector<std::string> s_asserts;

// Keeps the text of the failed condition so that the test can compare which checks fired and in
// what order.
bool RecordAssert(const char* expression, const char*, unsigned)
{
    s_asserts.push_back(expression);
    return true;
}

TEST_F(ActionCtrlTest, SecondConstructionAndDestructionAreReported)
{
    s_asserts.clear();
    QZL::SetAssertHook(RecordAssert);
    // The second construction reports the assert but still takes over as the instance, so the
    // first object is reachable only through the pointer kept by the fixture.
    ActionCtrl* second = ActionCtrl::Create();
    EXPECT_EQ(ActionCtrl::GetInstance(), second);
    ActionCtrl::Destroy();  // the second one
    // Destroy has already cleared the instance, so this destructor finds none and reports the
    // second assert.
    action->~ActionCtrl();  // the first one, with no instance left
    QZL::SetAssertHook(nullptr);
    EXPECT_EQ(s_asserts, (std::vector<std::string>{"!mpInstance && \"Already instance constructed.\"",
                                                   "mpInstance && \"Already instance destructed.\""}));
    // Calling a destructor by hand releases no memory, so the block is given back to its area
    // here. A new instance follows because TearDown still expects one.
    QZL::Memory::Allocater::Free(action, QZL::Memory::AREA_TYPE_SYS);
    action = ActionCtrl::Create();
}

// The act-table script starts at once and runs its first step before the call returns.
class ActionCtrlActTableTest : public QzsTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        QZL::IO::FileManager::Create();
        QZL::IO::Resource::ResourceManager::Create();
        // The file manager must exist before the callback is registered. The callback handles
        // script files, which the test loads by path.
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::QZSReadCallback());
        if (!ActionCtrl::GetInstance()) {
            // Remembered in ownAction so that TearDown destroys the controller only if this
            // fixture created it.
            ActionCtrl::Create();
            ownAction = true;
        }
        ActionCtrl::GetInstance()->Reset();
    }
    void TearDown() override
    {
        ActionCtrl::GetInstance()->Reset();
        if (ownAction) {
            ActionCtrl::Destroy();
        }
        ScriptFixture::TearDown();
        QZL::IO::FileManager::Destroy();
        QZL::IO::Resource::ResourceManager::Destroy();
    }
    bool ownAction = false;
};

TEST_F(ActionCtrlActTableTest, RunsOnceAtOnceAndStaysForTheScene)
{
    qzsasm::Result result = qzsasm::Assemble(".header 1, 4, 16\n    print \"table\"\n    halt\n");
    ASSERT_TRUE(result.ok) << result.ErrorText();
    const std::vector<uint8_t> bytes = qzsasm::Complement(result.code);
    const char* path = "data/script/action/acttable.qzs";
    // Puts the assembled script under its path in memory, so LoadActTable finds it without a file
    // on disk; 0 would mean that registration failed.
    ASSERT_NE(QZL::IO::FileManager::RegistFromMemory(QZL::Path(path), bytes.data(),
                                                      static_cast<uint32_t>(bytes.size())),
              0u);

    ActionCtrl* action = ActionCtrl::GetInstance();
    const size_t mark = TestLog::Mark();
    action->LoadActTable(path);
    ASSERT_NE(action->mActTableTask, nullptr);
    EXPECT_EQ(action->mActTableTask->tsk.group, 0);
    // No frame has run since the call, so this line in the log proves that the first step ran
    // inside LoadActTable.
    EXPECT_NE(TestLog::Since(mark).find("Script[data/script/action/acttable.qzs] : table"), std::string::npos);

    QZSTSK_T* first = action->mActTableTask;
    // Loading again while the task exists changes nothing: the pointer stays the same and the task
    // count remains 1.
    action->LoadActTable(path);
    EXPECT_EQ(action->mActTableTask, first);
    EXPECT_EQ(TSK_Count(), 1);
    // The script halted in its first step, yet its task must still be in the ring after two more
    // frames.
    Frame(2);
    EXPECT_TRUE(InRing(first));
}

}  // namespace
