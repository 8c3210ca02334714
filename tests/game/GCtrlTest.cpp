/*
 * Drives game control through the real task system, pad and game time, and checks what each of
 * them shows afterwards. The fixture links three probe tasks that log the messages they receive,
 * then creates the pad and game control. A test writes the pad's button words directly, calls the
 * update by hand, and reads back flags, paused groups, the probes' log or the speed. Those modules
 * keep their state outside the fixture, so its teardown puts pauses, speed and statistics back for
 * the next test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Config/SystemData.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "IO/QZLPad.h"
#include "TestLog.h"
#include "Utility/QZLGameTime.h"

namespace {

// The header must stay the first member: the task system hands back a pointer to it, and ProbeStep
// casts that to the whole probe.
struct Probe {
    TSK_T header;
    int marker;
};
Probe s_probes[3];
std::vector<std::string> s_messages;

// Message 0 is ignored. Others are logged as marker:message/payload, so message 524288 with
// payload 1 at marker 24 reads "24:524288/1".
int32_t ProbeStep(TSK_T* task, uint32_t message)
{
    if (message != 0) {
        Probe* probe = reinterpret_cast<Probe*>(task);
        s_messages.push_back(std::to_string(probe->marker) + ":" + std::to_string(message) + "/" +
                             std::to_string(task->payload[0]));
    }
    return 0;
}

std::vector<std::string> s_asserts;
bool RecordAssert(const char* expression, const char*, unsigned)
{
    s_asserts.push_back(expression);
    return true;
}

class GCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        // An existing system is left in place, and ownSystem makes TearDown destroy only one
        // created here.
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
            ownSystem = true;
        }
        TSK_Init();
        // 0 and 24 are the two ends of the range a pause stops; 25 lies just outside it and must
        // keep running.
        const int markers[] = {0, 24, 25};
        for (int i = 0; i < 3; ++i) {
            // Clears what the previous test left in the static probe, so it has to come before the
            // marker is set and the task linked.
            memset(&s_probes[i], 0, sizeof(s_probes[i]));
            s_probes[i].marker = markers[i];
            TSK_InsertAfter(TSK_GetMarker(markers[i]), &s_probes[i].header, ProbeStep);
        }
        s_messages.clear();
        QZL::Pad::Create(nullptr);
        GCtrl::Create();
        GCTRL_ClearAllFlags();
    }
    void TearDown() override
    {
        GCtrl::Destroy();
        QZL::Pad::Destroy();
        // The next SetUp zeroes these same headers, so they must be out of the task list by then.
        for (Probe& probe : s_probes) {
            TSK_Unlink(&probe.header);
        }
        for (int marker = 0; marker < TSK_MARKER_NUM; ++marker) {
            TSK_SetPause(marker, false);
        }
        QZL::GameTime::GetInstance()->ResetSpeed();
        memset(SYSTEMDATA_GetStatistics(), 0, sizeof(_STATISTICS_T));
        if (ownSystem) {
            QZL::System::Destroy();
        }
    }
    QZL::Pad::ButtonState& Buttons() { return QZL::Pad::GetInstance()->GetPad(-1)->buttons; }
    std::vector<int> PausedGroups()
    {
        std::vector<int> groups;
        for (int marker = 0; marker < TSK_MARKER_NUM; ++marker) {
            if (TSK_IsPaused(marker)) {
                groups.push_back(marker);
            }
        }
        return groups;
    }

    bool ownSystem = false;
};

// Both ends are included: Range(0, 24) gives 25 values in the ascending order that PausedGroups
// also uses.
std::vector<int> Range(int first, int last)
{
    std::vector<int> out;
    for (int i = first; i <= last; ++i) {
        out.push_back(i);
    }
    return out;
}

TEST_F(GCtrlTest, StartValuesNamesAndTheSingleton)
{
    GCtrl* control = GCtrl::GetInstance();
    ASSERT_NE(control, nullptr);
    const int32_t start[] = {0, 0, 1, 0, 0, 0, 1, 1, 0, 2, 1, 0};
    auto fields = [control]() {
        return std::vector<int32_t>{control->mDebugFlags,  control->mMode,        control->mDifficulty,
                                    control->mGroupFlags[0], control->mGroupFlags[1], control->mStartLevel,
                                    control->mPlayerKind,  control->mStageIndex,  control->mStageNumber,
                                    control->mAdvNumber,   control->mNextScene,   control->mLastSlot};
    };
    EXPECT_EQ(fields(), std::vector<int32_t>(start, start + 12));
    // The values written here differ from the start values, so a field that Init failed to restore
    // would show in the second comparison.
    control->mDebugFlags = control->mMode = control->mDifficulty = control->mGroupFlags[1] = 3;
    control->mStartLevel = control->mPlayerKind = control->mStageIndex = control->mStageNumber = 9;
    control->mAdvNumber = control->mNextScene = control->mLastSlot = 4;
    control->Init();
    EXPECT_EQ(fields(), std::vector<int32_t>(start, start + 12));

    // The two name tables differ in length: 2 and 3 still name a difficulty but no mode, while 4
    // and -1 lie outside both.
    const struct {
        int value;
        const char* mode;
        const char* difficulty;
    } names[] = {{0, "STORY", "EASY"}, {1, "GUARDIAN", "NORMAL"}, {2, "", "HARD"},
                 {3, "", "CRUEL"},     {4, "", ""},               {-1, "", ""}};
    for (const auto& name : names) {
        EXPECT_STREQ(GCTRL_GetGameModeName(name.value), name.mode) << name.value;
        EXPECT_STREQ(GCTRL_GetDifficultyName(name.value), name.difficulty) << name.value;
    }

    ActSetupChr setup;
    EXPECT_EQ(setup.mKind | setup.mVariant | setup.mGroup | setup.mValue | setup.mLinkPart, 0);

    s_asserts.clear();
    QZL::SetAssertHook(RecordAssert);
    // The assertion fires, yet the new object still takes over as the instance. From here the
    // first is reachable only through control.
    GCtrl* second = GCtrl::Create();
    QZL::SetAssertHook(nullptr);
    EXPECT_EQ(s_asserts, std::vector<std::string>{"!mpInstance && \"Already instance constructed.\""});
    EXPECT_EQ(GCtrl::GetInstance(), second);
    GCtrl::Destroy();  // the second one
    s_asserts.clear();
    QZL::SetAssertHook(RecordAssert);
    // An explicit destructor call does not release memory, hence the separate Free below.
    control->~GCtrl();  // the first one, with no instance left
    QZL::SetAssertHook(nullptr);
    EXPECT_EQ(s_asserts, std::vector<std::string>{"mpInstance && \"Already instance destructed.\""});
    QZL::Memory::Allocater::Free(control, QZL::Memory::AREA_TYPE_APP);
    // TearDown destroys an instance unconditionally, so one has to exist again.
    GCtrl::Create();
}

TEST_F(GCtrlTest, PauseButtonPausesWhenAllowedAndAScriptResumes)
{
    // Pressed while pausing is not allowed: nothing.
    Buttons().trigger = 0x10000000;
    GCTRL_UpdatePause();
    EXPECT_EQ(GCTRL_TestFlags(0xFF), 0u);
    EXPECT_TRUE(PausedGroups().empty());
    EXPECT_TRUE(s_messages.empty());

    GCTRL_SetFlags(GCTRL_FLAG_PAUSE_ALLOWED | GCTRL_FLAG_SCRIPT);
    Buttons().trigger = 0x1000000;  // another button
    GCTRL_UpdatePause();
    EXPECT_FALSE(GCTRL_TestFlags(GCTRL_FLAG_PAUSED));

    Buttons().trigger = 0x10000000;
    GCTRL_UpdatePause();
    // 0x13 is the allow bit 0x1 plus 0x12, which the script and paused flags share.
    EXPECT_EQ(GCTRL_TestFlags(0xFF), 0x13u);
    EXPECT_EQ(PausedGroups(), Range(0, 24));
    // Every task hears the pause request, paused or not.
    EXPECT_EQ(s_messages, (std::vector<std::string>{"0:524288/1", "24:524288/1", "25:524288/1"}));

    // A second press while paused does nothing.
    s_messages.clear();
    // The trigger word still holds the pause button, so only the paused state can stop a second
    // round of messages.
    GCTRL_UpdatePause();
    EXPECT_TRUE(s_messages.empty());

    // The script's resume request: flags 0x2, 0x4 and 0x10 cleared, the groups run again.
    Buttons().trigger = 0;
    GCTRL_SetFlags(GCTRL_FLAG_RESUME);
    GCTRL_UpdatePause();
    EXPECT_EQ(GCTRL_TestFlags(0xFF), 0x1u);
    EXPECT_TRUE(PausedGroups().empty());
    GCTRL_ClearFlags(GCTRL_FLAG_PAUSE_ALLOWED);
    EXPECT_EQ(GCTRL_TestFlags(0xFF), 0u);

    // Pause pressed in the frame a resume is already requested: taken, then undone at once.
    GCTRL_SetFlags(GCTRL_FLAG_PAUSE_ALLOWED | GCTRL_FLAG_RESUME);
    Buttons().trigger = 0x10000000;
    s_messages.clear();
    GCTRL_UpdatePause();
    // The end state looks as if nothing happened; the three messages are the proof that the pause
    // was taken before the resume undid it.
    EXPECT_EQ(s_messages.size(), 3u);
    EXPECT_EQ(GCTRL_TestFlags(0xFF), 0x1u);
    EXPECT_TRUE(PausedGroups().empty());

    GCTRL_ClearAllFlags();
    EXPECT_EQ(GCTRL_TestFlags(0xFFFFFFFF), 0u);
}

TEST_F(GCtrlTest, SkipSpeedOnlyAfterTheStoryWasCleared)
{
    QZL::GameTime* time = QZL::GameTime::GetInstance();
    // 0.5 is neither the skip speed nor normal speed, so an untouched speed can be told from one
    // set to 4 or back to 1.
    time->SetSpeed(0, 0.5f);
    Buttons().hold = 0x3000000;
    GCtrl::SetSkipSpeed(4.0f);
    EXPECT_EQ(time->GetSpeed(), 0.5f);  // not even set back to 1

    SYSTEMDATA_GetStatistics()->unlockFlags = STATISTICS_UNLOCK_STORY_CLEARED;
    GCtrl::SetSkipSpeed(4.0f);
    EXPECT_EQ(time->GetSpeed(), 4.0f);
    // The earlier 0x3000000 is 0x1000000 and 0x2000000 together; with one bit missing the speed
    // returns to 1 instead of staying at 4.
    Buttons().hold = 0x1000000;  // one of the two
    GCtrl::SetSkipSpeed(4.0f);
    EXPECT_EQ(time->GetSpeed(), 1.0f);
}

}  // namespace
