#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "SavedDataTestSupport.h"
#include "Config/SystemData.h"
#include "Core/QZLSystem.h"
#include "Graphics/GLDXTimer.h"
#include "TestLog.h"
#include "Utility/QZLGameTime.h"

namespace {

class SystemDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        system = held.Hold();
        memset(SYSTEMDATA_GetStatistics(), 0, sizeof(_STATISTICS_T));
        memset(SYSTEMDATA_GetAchievementTimes(), 0, sizeof(_ACHIEVEMENT_TIMES_T));
    }
    void TearDown() override
    {
        held.Release();
    }

    QZL::System* system = nullptr;
    SavedData::FileGuard files;
    SavedData::HeldSystem held;
};

TEST_F(SystemDataTest, BlocksLieAtTheirOffsetsAndComeBackOnLoad)
{
    _STATISTICS_T* s = SYSTEMDATA_GetStatistics();
    s->unlockFlags = 0x401;
    s->secondsPlayed = 99;
    s->distanceMoved = 2.5f;
    SYSTEMDATA_GetAchievementTimes()->times[0] = SYSTEMTIME{2024, 5, 3, 9, 10, 11, 12, 13};
    SYSTEMDATA_GetAchievementTimes()->times[49].wYear = 2031;
    ASSERT_TRUE(SYSTEMDATA_Save());

    std::string bytes = SavedData::ReadBytes(SavedData::FilePath(SYSTEMDATA_PATH));
    ASSERT_EQ(bytes.size(), 1524u);
    EXPECT_EQ(bytes.substr(0, 11), std::string("lmnvsystem\0", 11));
    EXPECT_EQ(SavedData::WordAt(bytes, 20), 1000u);
    EXPECT_EQ(SavedData::WordAt(bytes, 40), 2024u | (5u << 16));
    EXPECT_EQ(SavedData::WordAt(bytes, 40 + 49 * 16), 2031u);
    EXPECT_EQ(SavedData::WordAt(bytes, 1160 + 4), 0x401u);
    EXPECT_EQ(SavedData::WordAt(bytes, 1160 + 16), 99u);
    float distance;
    memcpy(&distance, bytes.data() + 1160 + 104, 4);
    EXPECT_EQ(distance, 2.5f);

    memset(s, 0xFF, sizeof(*s));
    memset(SYSTEMDATA_GetAchievementTimes(), 0, sizeof(_ACHIEVEMENT_TIMES_T));
    size_t mark = TestLog::Mark();
    SYSTEMDATA_Load();
    EXPECT_NE(TestLog::Since(mark).find("システムデータをロード [version 1.000]"), std::string::npos);
    EXPECT_EQ(s->unlockFlags, 0x401u);
    EXPECT_EQ(s->secondsPlayed, 99u);
    EXPECT_EQ(s->storyClears, 0u);
    EXPECT_EQ(SYSTEMDATA_GetAchievementTimes()->times[0].wMilliseconds, 13);

    SavedData::Remove(SYSTEMDATA_PATH);
    mark = TestLog::Mark();
    SYSTEMDATA_Load();
    EXPECT_NE(TestLog::Since(mark).find("システムデータをロードできないため、初期設定を適用"), std::string::npos);
    EXPECT_EQ(s->unlockFlags, 0u);
    EXPECT_EQ(SYSTEMDATA_GetAchievementTimes()->times[0].wYear, 0);
}

// An edited file with a valid checksum: each counter, float and unlock date out of its range is
// brought into range as it is read, with a log line, and shown as a number.
TEST_F(SystemDataTest, EditedStatisticsAreBroughtIntoRange)
{
    _STATISTICS_T* s = SYSTEMDATA_GetStatistics();
    _ACHIEVEMENT_TIMES_T* a = SYSTEMDATA_GetAchievementTimes();
    s->continues = 0xFFFFFFFFu;
    s->physicalHits = 0xF0000000u;
    s->magicHits = 0xF0000000u;
    s->highestAttackModifier = INFINITY;
    s->distanceMoved = 1.0e30f;
    s->frameAccumulator = NAN;
    s->unlockFlags = 0xFFFFFFFFu;  // a flag word: kept
    a->times[3] = SYSTEMTIME{65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535};
    a->times[4] = SYSTEMTIME{2026, 12, 6, 31, 23, 59, 59, 999};  // in range: kept
    ASSERT_TRUE(SYSTEMDATA_Save());
    const std::string written = SavedData::ReadBytes(SavedData::FilePath(SYSTEMDATA_PATH));

    const size_t mark = TestLog::Mark();
    SYSTEMDATA_Load();
    const std::string log = TestLog::Since(mark);
    for (const char* name : {"continues", "physicalHits", "magicHits", "highestAttackModifier", "distanceMoved",
                             "frameAccumulator"}) {
        EXPECT_NE(log.find(std::string("SYSTEMDATA_Load: WARNING ") + name + " の値が範囲外"), std::string::npos)
            << name << "\n" << log;
    }
    EXPECT_NE(log.find("SYSTEMDATA_Load: WARNING 実績 3 の日時が範囲外"), std::string::npos) << log;
    EXPECT_EQ(log.find("実績 4 "), std::string::npos) << log;
    EXPECT_EQ(s->unlockFlags, 0xFFFFFFFFu);
    EXPECT_EQ(s->frameAccumulator, 0.0f);
    EXPECT_EQ(s->distanceMoved, 999999999.0f);
    const SYSTEMTIME& t = a->times[3];
    EXPECT_EQ(std::vector<int>({t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond,
                                t.wMilliseconds}),
              std::vector<int>({9999, 12, 6, 31, 23, 59, 59, 999}));
    EXPECT_EQ(a->times[4].wYear, 2026);

    system->mLanguage = 1;
    const struct {
        int line;
        const char* text;
    } lines[] = {
        {4, "Times Continued           : 999999999"},
        {8, "Highest Attack Modifier   : 0.00"},
        {9, "Successful Hits           : 1999999998"},
    };
    for (const auto& l : lines) {
        char text[128] = "";
        SYSTEMDATA_FormatStatistic(text, l.line, sizeof(text));
        EXPECT_STREQ(text, l.text);
    }
    // The file itself stays as it was until the next save.
    EXPECT_EQ(SavedData::ReadBytes(SavedData::FilePath(SYSTEMDATA_PATH)), written);
}

TEST_F(SystemDataTest, StatisticsLinesInBothLanguages)
{
    _STATISTICS_T* s = SYSTEMDATA_GetStatistics();
    s->secondsPlayed = 3661;
    s->storyClears = 2;
    s->continues = 15;
    s->physicalHits = 40;
    s->magicHits = 2;
    s->highestAttackModifier = 5.126f;
    s->distanceMoved = 42195.4f;
    s->totalDamage = 0x80000000u;  // printed with %d as it is

    struct Line {
        int line;
        const char* english;
        const char* japanese;
    };
    const Line lines[] = {
        {0, "Hours Played              : 1 h 1 m 1 s", "プレイ時間　　　　　　　　：1 時間 1 分 1 秒"},
        {1, "Times Story Cleared       : 2", "ストーリークリア回数　　　：2"},
        {4, "Times Continued           : 15", "コンティニュー回数　　　　：15 回"},
        {6, "Total Damage to Enemies   : -2147483648", "敵に与えた合計ダメージ　　：-2147483648"},
        {8, "Highest Attack Modifier   : 5.13", "最大攻撃補正率　　　　　　：5.13 倍"},
        {9, "Successful Hits           : 42", "攻撃ヒット回数　　　　　　：42 回"},
        {11, "Just Defenses Peformed    : 0", "ジャストディフェンス回数　：0 回"},
        {13, "Distance Moved            : 42195m", "移動した距離　　　　　　　：42195m"},
    };
    char text[128];
    for (const Line& line : lines) {
        system->mLanguage = 1;
        SYSTEMDATA_FormatStatistic(text, line.line, sizeof(text));
        EXPECT_STREQ(text, line.english);
        system->mLanguage = 0;
        SYSTEMDATA_FormatStatistic(text, line.line, sizeof(text));
        EXPECT_STREQ(text, line.japanese);
    }
    for (int line : {-1, 14}) {
        strcpy(text, "untouched");
        SYSTEMDATA_FormatStatistic(text, line, sizeof(text));
        EXPECT_STREQ(text, "untouched");
    }
    // A short buffer is cut, never overrun.
    system->mLanguage = 1;
    char small[8] = "1234567";
    SYSTEMDATA_FormatStatistic(small, 1, 6);
    EXPECT_STREQ(small, "Times");
    EXPECT_EQ(small[6], '7');
}

TEST_F(SystemDataTest, PlayTimeCountsWholeSecondsOfGameTime)
{
    QZL::GameTime* time = QZL::GameTime::GetInstance();
    GLDX_SetTimerVSync(true);  // one 60 Hz frame per update
    const int savedFps = system->mFps;
    system->mFps = 60;
    time->ResetSpeed();
    time->SetSpeed(0, 2.0f);
    _STATISTICS_T* s = SYSTEMDATA_GetStatistics();
    const float step = time->GetScaledFrames();
    ASSERT_GT(step, 0.0f);
    s->frameAccumulator = 60.0f - step / 2.0f;
    SYSTEMDATA_AddPlayTime();
    EXPECT_EQ(s->secondsPlayed, 1u);
    EXPECT_FLOAT_EQ(s->frameAccumulator, step / 2.0f);

    // Counts no play can reach (an edited file) start afresh rather than loop.
    const float bad[] = {1.0e30f, -5.0f, __builtin_inff(), __builtin_nanf("")};
    for (float value : bad) {
        s->secondsPlayed = 7;
        s->frameAccumulator = value;
        SYSTEMDATA_AddPlayTime();
        EXPECT_EQ(s->secondsPlayed, 7u) << value;
        EXPECT_EQ(s->frameAccumulator, 0.0f) << value;
    }
    time->ResetSpeed();
    system->mFps = savedFps;
    GLDX_SetTimerVSync(false);
}

}  // namespace
