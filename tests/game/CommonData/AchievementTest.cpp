// Achievement unlocks, their texts and the notice that shows them one after the other.
#include <gtest/gtest.h>

#include <cstring>

#include "Action/ActionCtrl.h"
#include "CommonData/Achievement.h"
#include "Config/SystemData.h"
#include "Core/QZLSystem.h"
#include "GameObject/QZLTask.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/QZLTexture.h"
#include "Utility/QZLRandom.h"
#include "TestLog.h"
#include "Utility/QZLGameTime.h"

namespace {

// The id stays 0 here and is filled in by SetUp, because it is a hash computed at run time. The
// notice finds its texture through this id, so the sheet has to be in the table before the first
// update that builds cells.
_GL2DOBJ_T s_sheet = {512.0f, 128.0f, D3DFMT_A8R8G8B8, nullptr, 0};
_GL2DOBJ_T* s_table[1] = {&s_sheet};

// Each test runs against process-wide state: the system object, the unlock table, the notice and
// the interface cells. The fixture saves the language and frame rate it overwrites, and destroys
// the system or action object only when the test itself created it.
class AchievementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
            ownSystem = true;
        }
        system = QZL::System::getInstance();
        savedLanguage = system->mLanguage;
        savedFps = system->mFps;
        system->mLanguage = 0;
        system->mFps = 60;
        GLDX_SetTimerVSync(true);  // one 60 Hz frame per update
        QZL::GameTime::GetInstance()->ResetSpeed();
        TSK_Init();
        QZLIF_Init();
        // Unlock times and the notice queue outlive a test, so both are emptied before the body
        // runs. Counts such as 17 and slots such as queue[0] are only right from this empty start.
        ACHIEVEMENT_ClearAll();
        ACHIEVEMENT_ResetNotice();
        s_sheet.id = static_cast<int32_t>(HashFNV1("SYSTEM00", 8));
        GLTEX_SetTable(s_table, 1);
    }
    void TearDown() override
    {
        // Cells point at s_sheet, so they go before the texture table is withdrawn.
        QZLIF_Finalize();
        GLTEX_SetTable(nullptr, 0);
        ACHIEVEMENT_ResetNotice();
        ACHIEVEMENT_ClearAll();
        // The flags are cleared on an object that existed before the test too, since the practice
        // test writes to whichever instance it finds.
        if (ActionCtrl* action = ActionCtrl::GetInstance()) {
            action->mFlags = 0;
        }
        if (ownAction) {
            ActionCtrl::Destroy();
        }
        system->mLanguage = savedLanguage;
        system->mFps = savedFps;
        GLDX_SetTimerVSync(false);
        if (ownSystem) {
            QZL::System::Destroy();
        }
    }

    // Runs the notice until its state differs from the one it has; the frames it took.
    int RunUntilStateChanges()
    {
        // The starting state is read before the first update, and the count includes the update
        // that makes the change. A notice that stays in one state for 999 updates gives -1 instead
        // of hanging the test.
        const int from = ACHIEVEMENT_GetNotice()->state;
        for (int frame = 1; frame < 1000; ++frame) {
            ACHIEVEMENT_UpdateNotice();
            if (ACHIEVEMENT_GetNotice()->state != from) {
                return frame;
            }
        }
        return -1;
    }

    QZL::System* system = nullptr;
    bool ownSystem = false;
    int savedLanguage = 0;
    int savedFps = 0;
    bool ownAction = false;
};

TEST_F(AchievementTest, UnlockStampsOnceAndQueuesSixteenNotices)
{
    ACHIEVEMENT_Unlock(5);
    ASSERT_TRUE(ACHIEVEMENT_IsUnlocked(5));
    const SYSTEMTIME first = *ACHIEVEMENT_GetUnlockTime(5);
    EXPECT_NE(first.wYear, 0);
    // The returned time points into the table itself, and that table is the one held by the system
    // data. That is why the write through GetTimes below reaches the stored record.
    EXPECT_EQ(&ACHIEVEMENT_GetTimes()->times[5], ACHIEVEMENT_GetUnlockTime(5));
    EXPECT_EQ(ACHIEVEMENT_GetTimes(), SYSTEMDATA_GetAchievementTimes());
    // A clock second runs from 0 to 59, so 61 cannot come from a fresh stamp. If the second unlock
    // stamped again, the mark would be gone.
    ACHIEVEMENT_GetTimes()->times[5].wSecond = 61;  // marks the stored time
    ACHIEVEMENT_Unlock(5);
    EXPECT_EQ(ACHIEVEMENT_GetUnlockTime(5)->wSecond, 61);

    // Id 5 already holds slot 0, so ids 10 to 24 fill slots 1 to 15 and id 25 finds the queue
    // full. The total is 1 + 16 = 17 unlocked, out of 50.
    for (int id = 10; id < 26; ++id) {
        ACHIEVEMENT_Unlock(id);
    }
    const _ACHIEVEMENT_NOTICE_T* notice = ACHIEVEMENT_GetNotice();
    EXPECT_EQ(notice->queue[0], 5);
    EXPECT_EQ(notice->queue[15], 24);
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(25));  // unlocked without a notice
    EXPECT_EQ(ACHIEVEMENT_CountUnlocked(), 17);
    EXPECT_FLOAT_EQ(ACHIEVEMENT_GetCompletionRate(), 17.0f / 50.0f);

    // Ids outside the table are ignored.
    ACHIEVEMENT_Unlock(50);
    // 50 is the first id past the table and -1 lies just below it, so both edges are tried.
    ACHIEVEMENT_Unlock(-1);
    EXPECT_EQ(ACHIEVEMENT_CountUnlocked(), 17);
    EXPECT_EQ(ACHIEVEMENT_GetUnlockTime(50), nullptr);
    EXPECT_FALSE(ACHIEVEMENT_IsUnlocked(50));
}

TEST_F(AchievementTest, PracticeEarnsNothing)
{
    if (!ActionCtrl::GetInstance()) {
        ActionCtrl::Create();
        ownAction = true;
    }
    // While this flag is set the unlock is dropped whole: no time is stamped and nothing is
    // queued, -1 being an empty slot. The refusal leaves no trace, so the same call succeeds once
    // the flag is cleared.
    ActionCtrl::GetInstance()->mFlags = 0x1000;
    ACHIEVEMENT_Unlock(3);
    EXPECT_FALSE(ACHIEVEMENT_IsUnlocked(3));
    EXPECT_EQ(ACHIEVEMENT_GetNotice()->queue[0], -1);
    ActionCtrl::GetInstance()->mFlags = 0;
    ACHIEVEMENT_Unlock(3);
    EXPECT_TRUE(ACHIEVEMENT_IsUnlocked(3));
}

TEST_F(AchievementTest, SecretTextsStayHiddenUntilUnlockedOrTheStoryIsCleared)
{
    struct Case {
        int language;
        uint32_t id;
        const char* name;
        const char* description;
    };
    // Nothing is unlocked here, so 42 and 48 show the placeholder while 41 and 49 show their real
    // texts even when locked. Id 50 is past the table and must give an empty string, not null.
    const Case hidden[] = {
        {0, 42, "？？？？", "シークレット"},
        {1, 48, "????", "Secret"},
        {0, 41, "人と森は手を取り合っていける", "ストーリーをクリア"},
        {1, 49, "Indomitable Fighting\nSpirit", "[Indomitable Fighting Spirit]\nContinue 15 times"},
        {0, 50, "", ""},
    };
    for (const Case& c : hidden) {
        system->mLanguage = c.language;
        EXPECT_STREQ(ACHIEVEMENT_GetName(c.id), c.name) << c.id;
        EXPECT_STREQ(ACHIEVEMENT_GetDescription(c.id), c.description) << c.id;
    }
    system->mLanguage = 0;
    // Unlocking 45 reveals 45 alone. Unlocking 41, the story clear, then reveals 46 and 43,
    // although those two are still locked.
    ACHIEVEMENT_Unlock(45);
    EXPECT_STREQ(ACHIEVEMENT_GetName(45), "危ない妖精さん");
    EXPECT_STREQ(ACHIEVEMENT_GetName(46), "？？？？");
    ACHIEVEMENT_Unlock(41);
    EXPECT_STREQ(ACHIEVEMENT_GetName(46), "戦う妖精さん");
    system->mLanguage = 1;
    EXPECT_STREQ(ACHIEVEMENT_GetDescription(43), "[Yggdrasil]\nClear the Story Mode in 'Cruel' setting");
}

TEST_F(AchievementTest, NoticeOpensShowsEachInTurnAndCloses)
{
    ACHIEVEMENT_UpdateNotice();  // idle with nothing queued
    EXPECT_EQ(ACHIEVEMENT_GetNotice()->state, ACHIEVEMENT_NOTICE_IDLE);
    EXPECT_EQ(QZLIF_GetCount(), 0);

    ACHIEVEMENT_Unlock(0);
    ACHIEVEMENT_Unlock(1);
    const _ACHIEVEMENT_NOTICE_T* notice = ACHIEVEMENT_GetNotice();
    // One update leaves idle and builds all four cells: background, label, name and description.
    ACHIEVEMENT_UpdateNotice();
    ASSERT_EQ(notice->state, ACHIEVEMENT_NOTICE_OPENING);
    EXPECT_EQ(QZLIF_GetCount(), 4);
    ASSERT_NE(notice->background, nullptr);
    ASSERT_NE(notice->name, nullptr);
    ASSERT_NE(notice->description, nullptr);
    // Copies of the pointers are kept because the notice drops its own when it closes, and the
    // closing animation is checked through them.
    _QZLIF_CELL_T* background = notice->background;
    _QZLIF_CELL_T* name = notice->name;
    EXPECT_EQ(background->priority, 2);
    EXPECT_EQ(background->texture, &s_sheet);
    EXPECT_EQ(notice->label->v.current[0], 0.0f);
    EXPECT_EQ(notice->label->priority, 1);
    EXPECT_EQ(background->size[0].current, 384.0f);
    EXPECT_EQ(background->scale[0].to, 1.0f);
    EXPECT_EQ(background->scale[0].duration, 30.0f);
    EXPECT_EQ(background->scale[0].ease, NUM_EASE_OUT8);
    EXPECT_EQ(notice->label->pos[0].from, 480.0f);
    EXPECT_TRUE(name->colour[QZLIF_B][1].flags & NUM_INTERP_PINGPONG);

    EXPECT_EQ(RunUntilStateChanges(), 11);  // the timer reaches 10 frames
    EXPECT_EQ(notice->state, ACHIEVEMENT_NOTICE_SET_TEXT);
    // Setting the text takes a single update, which writes both strings and moves on to showing.
    ACHIEVEMENT_UpdateNotice();
    EXPECT_EQ(notice->state, ACHIEVEMENT_NOTICE_SHOWING);
    EXPECT_STREQ(name->text, "リタの森の守護精霊");
    EXPECT_STREQ(notice->description->text, "敵を１００体撃破");

    // The next achievement reuses the same cells.
    EXPECT_EQ(RunUntilStateChanges(), 241);
    EXPECT_EQ(notice->state, ACHIEVEMENT_NOTICE_SET_TEXT);
    // The front of the queue is the achievement on display, so id 1 moves down from slot 1 once id
    // 0 is done.
    EXPECT_EQ(notice->queue[0], 1);
    ACHIEVEMENT_UpdateNotice();
    EXPECT_EQ(notice->name, name);
    EXPECT_STREQ(name->text, "一騎当千の守護精霊");

    RunUntilStateChanges();
    EXPECT_EQ(notice->state, ACHIEVEMENT_NOTICE_IDLE);
    EXPECT_EQ(notice->queue[0], -1);
    EXPECT_EQ(notice->background, nullptr);
    // The notice is idle again and holds no cells, yet the cells themselves are still playing: the
    // background shrinks and the name fades to 0 over 15 frames.
    EXPECT_TRUE(background->flags & QZLIF_FLAG_END_SCALE);
    EXPECT_EQ(background->scale[0].ease, NUM_EASE_IN4);
    EXPECT_TRUE(name->flags & QZLIF_FLAG_END_ALPHA);
    EXPECT_EQ(name->colour[QZLIF_A][3].to, 0.0f);
    EXPECT_EQ(name->colour[QZLIF_A][3].duration, 15.0f);
}

TEST_F(AchievementTest, EnglishNoticeHasNoDescriptionAndPlacesTheNameByItsLines)
{
    system->mLanguage = 1;
    ACHIEVEMENT_Unlock(2);   // "One Fairy Army": one line
    ACHIEVEMENT_Unlock(30);  // "About 5 Floors High": one line
    ACHIEVEMENT_Unlock(3);   // two lines
    const _ACHIEVEMENT_NOTICE_T* notice = ACHIEVEMENT_GetNotice();
    ACHIEVEMENT_UpdateNotice();
    EXPECT_EQ(notice->description, nullptr);
    // Without the description three cells are left: background, label and name.
    EXPECT_EQ(QZLIF_GetCount(), 3);
    EXPECT_EQ(notice->label->texture, &s_sheet);
    EXPECT_EQ(notice->label->u.current[0], 384.0f);
    // The English label is cut from the row at 32, where the other language uses 0.
    EXPECT_EQ(notice->label->v.current[0], 32.0f);
    RunUntilStateChanges();
    // The name is placed in the same update that sets its text, so its position is read after this
    // call. A one-line name sits at 628 and a two-line one at 616, 12 higher.
    ACHIEVEMENT_UpdateNotice();
    EXPECT_EQ(notice->name->pos[1].current, 628.0f);
    RunUntilStateChanges();
    ACHIEVEMENT_UpdateNotice();
    // The second name is passed over to reach id 3, whose text holds a line break.
    RunUntilStateChanges();
    ACHIEVEMENT_UpdateNotice();
    EXPECT_STREQ(notice->name->text, "The Force of \nVorlan's Palm");
    EXPECT_EQ(notice->name->pos[1].current, 616.0f);
}

// A scene deletes every cell as it ends while the notice shows: the cells the next scene takes in
// those slots stay its own, and the notice is shown again in full over that scene.
TEST_F(AchievementTest, NoticeOpenAcrossASceneEndLeavesTheNextScenesCellsAlone)
{
    ACHIEVEMENT_Unlock(0);
    const _ACHIEVEMENT_NOTICE_T* notice = ACHIEVEMENT_GetNotice();
    ACHIEVEMENT_UpdateNotice();
    RunUntilStateChanges();
    ACHIEVEMENT_UpdateNotice();
    ASSERT_EQ(notice->state, ACHIEVEMENT_NOTICE_SHOWING);
    _QZLIF_CELL_T* const oldName = notice->name;

    QZLIF_DeleteAll();
    // The next scene's cells take the freed slots first.
    _QZLIF_CELL_T* scene[4];
    // Four cells match the four the notice had, so they take over its old slots.
    for (_QZLIF_CELL_T*& cell : scene) {
        cell = QZLIF_Cell(0);
        ASSERT_NE(cell, nullptr);
    }
    // This is the condition the test depends on: the notice's old pointer now leads to a cell of
    // the scene.
    ASSERT_EQ(scene[0], notice->background);

    // A single update must notice the loss and rebuild with the text in place. The count is 4
    // scene cells plus 4 new ones.
    ACHIEVEMENT_UpdateNotice();
    EXPECT_EQ(QZLIF_GetCount(), 8);
    ASSERT_NE(notice->name, nullptr);
    EXPECT_NE(notice->name, oldName);
    EXPECT_STREQ(notice->name->text, "リタの森の守護精霊");
    EXPECT_STREQ(notice->description->text, "敵を１００体撃破");

    // The notice closes over its own cells only.
    while (notice->state != ACHIEVEMENT_NOTICE_IDLE) {
        // The assertion also ends the loop if the notice gets stuck, since the helper then returns
        // -1.
        ASSERT_GT(RunUntilStateChanges(), 0);
    }
    // Closing sets end flags and new scale and alpha targets, so plain flags, a scale of 1 and no
    // text show that the notice did not write to these cells.
    for (_QZLIF_CELL_T* cell : scene) {
        EXPECT_EQ(cell->flags, static_cast<uint32_t>(QZLIF_FLAG_USE));
        EXPECT_EQ(cell->scale[0].current, 1.0f);
        EXPECT_EQ(cell->text, nullptr);
    }
}

}  // namespace
