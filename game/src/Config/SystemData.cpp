/*
 * Keeps the play statistics and achievement times in two static blocks that are filled from one
 * file record and written back to it. Loading reads the whole record, copies both blocks out and
 * clamps them in memory; saving builds a fresh record from the blocks. In between, callers change
 * the blocks through the returned pointers, and the play-time step turns frames into seconds.
 * Loading must come before saving, because blocks that were never loaded are all zero and would
 * replace the stored data.
 */
#include "Config/SystemData.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/QZLMemory.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "Utility/QZLGameTime.h"

namespace {

// Far above any frame's step, low enough that whole seconds subtract exactly.
const float kFrameAccumulatorLimit = 65536.0f;

// Load overwrites this block in place, so a pointer handed out earlier stays valid and sees the
// new values.
_STATISTICS_T s_statistics;
_ACHIEVEMENT_TIMES_T s_achievements;
// Set when the file could not be read nor set aside: it stays as it is.
bool s_keepFile = false;

// Statistics line formats: English, Japanese.
const char* const kLineFormats[SYSTEMDATA_STATISTIC_LINES][2] = {
    {"Hours Played              : %d h %d m %d s", "プレイ時間　　　　　　　　：%d 時間 %d 分 %d 秒"},
    {"Times Story Cleared       : %d", "ストーリークリア回数　　　：%d"},
    {"Experience Gained         : %d", "取得した経験値　　　　　　：%d"},
    {"Mana Collected            : %d", "取得したマナ　　　　　　　：%d"},
    {"Times Continued           : %d", "コンティニュー回数　　　　：%d 回"},
    {"Enemies Defeated          : %d", "倒した敵の数　　　　　　　：%d 体"},
    {"Total Damage to Enemies   : %d", "敵に与えた合計ダメージ　　：%d"},
    {"Highest Damage Done       : %d", "敵に与えた最大ダメージ　　：%d"},
    {"Highest Attack Modifier   : %0.2f", "最大攻撃補正率　　　　　　：%0.2f 倍"},
    {"Successful Hits           : %d", "攻撃ヒット回数　　　　　　：%d 回"},
    {"Attacks Blocked           : %d", "攻撃ガード回数　　　　　　：%d 回"},
    {"Just Defenses Peformed    : %d", "ジャストディフェンス回数　：%d 回"},
    {"Enemies Collided          : %d", "敵同士の衝突回数　　　　　：%d 回"},
    {"Distance Moved            : %0.0fm", "移動した距離　　　　　　　：%0.0fm"},
};

// The counters are unsigned, but "%d" reads an int from the variable arguments, so each value is
// converted before it is passed.
int AsInt(uint32_t value)
{
    return static_cast<int>(value);
}

// The most a counter or a float of the statistics holds when read: two counters shown as one
// sum stay within the lines' "%d", and a float within a line's width.
const uint32_t kCounterMax = 999999999u;

// Changes the value in place and logs the old and new figures. Two counters at the cap add up to
// 1999999998, still below the int maximum of 2147483647.
void ClampCounter(const char* name, uint32_t& value)
{
    if (value > kCounterMax) {
        QZL::Logger::Print("SYSTEMDATA_Load: WARNING %s の値が範囲外 (%u → %u)\n", name, value, kCounterMax);
        value = kCounterMax;
    }
}

// A float outside [0, high]: `above` when it is a number above high, else 0.
void ClampFloat(const char* name, float& value, float high, float above)
{
    // The isfinite test comes first because NaN and infinity must not pass as numbers. Both end as
    // 0, as does a negative value; only a finite value above the bound takes the caller's
    // replacement.
    if (std::isfinite(value) && value >= 0.0f && value <= high) {
        return;
    }
    const float in = std::isfinite(value) && value > high ? above : 0.0f;
    QZL::Logger::Print("SYSTEMDATA_Load: WARNING %s の値が範囲外 (%f → %f)\n", name, static_cast<double>(value),
                       static_cast<double>(in));
    value = in;
}

// Every counter and float of an edited file is brought into its range before it is shown or
// counted on; the flag words are the scripts' and stay as they are.
void ClampStatistics(_STATISTICS_T& s)
{
    // Pairs each counter's log name with a pointer to its member, so one loop can clamp them all.
    // A counter added to the struct is clamped only if it is listed here too.
    const struct {
        const char* name;
        uint32_t _STATISTICS_T::*field;
    } counters[] = {
        {"secondsPlayed", &_STATISTICS_T::secondsPlayed},         {"storyClears", &_STATISTICS_T::storyClears},
        {"bestGuardianDay", &_STATISTICS_T::bestGuardianDay},     {"continues", &_STATISTICS_T::continues},
        {"experienceGained", &_STATISTICS_T::experienceGained},   {"manaCollected", &_STATISTICS_T::manaCollected},
        {"enemiesDefeated", &_STATISTICS_T::enemiesDefeated},     {"totalDamage", &_STATISTICS_T::totalDamage},
        {"highestDamage", &_STATISTICS_T::highestDamage},         {"physicalHits", &_STATISTICS_T::physicalHits},
        {"magicHits", &_STATISTICS_T::magicHits},                 {"guards", &_STATISTICS_T::guards},
        {"guardsCrushed", &_STATISTICS_T::guardsCrushed},         {"justDefenses", &_STATISTICS_T::justDefenses},
        {"armorBreaks", &_STATISTICS_T::armorBreaks},             {"backsteps", &_STATISTICS_T::backsteps},
        {"breakFalls", &_STATISTICS_T::breakFalls},               {"specialSkillsUsed", &_STATISTICS_T::specialSkillsUsed},
        {"counterThrows", &_STATISTICS_T::counterThrows},         {"enemiesCollided", &_STATISTICS_T::enemiesCollided},
        {"vortexCollisions", &_STATISTICS_T::vortexCollisions},
    };
    for (const auto& c : counters) {
        ClampCounter(c.name, s.*c.field);
    }
    // A float cannot hold 999999999 exactly; the nearest one is 1000000000, which is the bound
    // these floats really get.
    const float most = static_cast<float>(kCounterMax);
    // Too large an accumulator drops to 0 instead of the bound: 75 becomes 0, while a distance of
    // 2000000000 becomes 1000000000. Exactly 60 is let through and becomes one second at the next
    // play-time step.
    ClampFloat("frameAccumulator", s.frameAccumulator, 60.0f, 0.0f);
    ClampFloat("highestAttackModifier", s.highestAttackModifier, most, most);
    ClampFloat("distanceMoved", s.distanceMoved, most, most);
}

// The date and time of an unlocked achievement (year not 0) with every field in its range: an
// edited field is brought to its nearest bound.
void ClampAchievementTimes(_ACHIEVEMENT_TIMES_T& a)
{
    for (int i = 0; i < SYSTEMDATA_ACHIEVEMENT_NUM; ++i) {
        SYSTEMTIME& t = a.times[i];
        // Year 0 marks a locked achievement. Clamping it would turn its zero month and day into 1,
        // so the entry is left as it is.
        if (t.wYear == 0) {
            continue;
        }
        // The copy serves both to detect a change and to log the old date. SYSTEMTIME is eight
        // 16-bit words without padding, so comparing bytes compares exactly the fields.
        const SYSTEMTIME before = t;
        t.wYear = std::min<WORD>(t.wYear, 9999);
        // Month and day also have a lower bound, as they count from 1: month 0 becomes 1 and month
        // 13 becomes 12.
        t.wMonth = std::clamp<WORD>(t.wMonth, 1, 12);
        t.wDayOfWeek = std::min<WORD>(t.wDayOfWeek, 6);
        t.wDay = std::clamp<WORD>(t.wDay, 1, 31);
        t.wHour = std::min<WORD>(t.wHour, 23);
        t.wMinute = std::min<WORD>(t.wMinute, 59);
        t.wSecond = std::min<WORD>(t.wSecond, 59);
        t.wMilliseconds = std::min<WORD>(t.wMilliseconds, 999);
        if (memcmp(&t, &before, sizeof(t)) != 0) {
            QZL::Logger::Print("SYSTEMDATA_Load: WARNING 実績 %d の日時が範囲外 (%u/%u/%u → %04u/%02u/%02u)\n", i,
                               before.wYear, before.wMonth, before.wDay, t.wYear, t.wMonth, t.wDay);
        }
    }
}

}  // namespace

// Reads into a temporary record first, so the live blocks change only once the result is known.
// The record is freed after either branch.
void SYSTEMDATA_Load()
{
    SYSTEMDATA_RECORD* record = static_cast<SYSTEMDATA_RECORD*>(
        QZL::Memory::Allocater::Malloc(sizeof(SYSTEMDATA_RECORD), QZL::Memory::AREA_TYPE_APP));
    memset(record, 0, sizeof(*record));
    // Cleared on every load, so an earlier failure does not block saving after a later load
    // succeeds.
    s_keepFile = false;
    int result =
        SAVEHEAD_Read(record, SYSTEMDATA_PATH, sizeof(SYSTEMDATA_RECORD), SYSTEMDATA_VERSION, SYSTEMDATA_MAGIC);
    if (result != SAVEHEAD_OK) {
        // A file that is there but cannot be used is kept, never written over.
        s_keepFile = result != SAVEHEAD_NO_FILE && !SAVEHEAD_KeepUnreadable(SYSTEMDATA_PATH, SAVEHEAD_KIND_SYSTEM);
        // The record may hold partly read or rejected bytes after a failure, so the blocks are
        // zeroed directly and nothing is copied from it.
        memset(&s_statistics, 0, sizeof(s_statistics));
        memset(&s_achievements, 0, sizeof(s_achievements));
        QZL::Logger::Log("システムデータをロードできないため、初期設定を適用");
    } else {
        memcpy(&s_statistics, &record->statistics, sizeof(s_statistics));
        memcpy(&s_achievements, &record->achievements, sizeof(s_achievements));
        // Clamping works on the live blocks, not on the file; corrected values reach the disk with
        // the next successful save.
        ClampStatistics(s_statistics);
        ClampAchievementTimes(s_achievements);
        QZL::Logger::Log("システムデータをロード [version %d.%03d]", record->head.version / 1000,
                         record->head.version % 1000);
    }
    QZL::Memory::Allocater::Free(record, QZL::Memory::AREA_TYPE_APP);
}

bool SYSTEMDATA_Save()
{
    if (s_keepFile) {
        QZL::Logger::Warning("システムデータは読めなかったファイルを残すため保存しません");
        return false;
    }
    SYSTEMDATA_RECORD* record = static_cast<SYSTEMDATA_RECORD*>(
        QZL::Memory::Allocater::Malloc(sizeof(SYSTEMDATA_RECORD), QZL::Memory::AREA_TYPE_APP));
    // The blocks fill everything after the header, and SAVEHEAD_Write fills the header itself,
    // checksum included, so the blocks must be in place before that call.
    memset(record, 0, sizeof(*record));
    memcpy(&record->achievements, &s_achievements, sizeof(s_achievements));
    memcpy(&record->statistics, &s_statistics, sizeof(s_statistics));
    bool written =
        SAVEHEAD_Write(record, SYSTEMDATA_PATH, sizeof(SYSTEMDATA_RECORD), SYSTEMDATA_VERSION, SYSTEMDATA_MAGIC);
    // errno is taken before the record is freed, since later library calls may change it and the
    // message needs the reason for the failed write.
    const int error = errno;
    QZL::Memory::Allocater::Free(record, QZL::Memory::AREA_TYPE_APP);
    if (!written) {
        SAVEHEAD_TellNotSaved(SYSTEMDATA_PATH, SAVEHEAD_KIND_SYSTEM, error);
    }
    return written;
}

// Writes through this pointer are not range-checked; the clamps run only on loading.
_STATISTICS_T* SYSTEMDATA_GetStatistics()
{
    return &s_statistics;
}

_ACHIEVEMENT_TIMES_T* SYSTEMDATA_GetAchievementTimes()
{
    return &s_achievements;
}

void SYSTEMDATA_FormatStatistic(char* text, int line, size_t size)
{
    if (!text || size == 0 || line < 0 || line >= SYSTEMDATA_STATISTIC_LINES) {
        return;
    }
    QZL::System* system = QZL::System::getInstance();
    // Language 0, or no system instance yet, selects the Japanese text in column 1.
    const bool english = system && system->getLanguage() != 0;
    const char* format = kLineFormats[line][english ? 0 : 1];
    const _STATISTICS_T& s = s_statistics;
    // The case numbers follow the rows of kLineFormats. Reordering a row means moving its case
    // too, because the argument count and types must match that row's format.
    switch (line) {
    case 0: {
        const uint32_t seconds = s.secondsPlayed;
        // 3725 seconds gives 1 h 2 m 5 s: 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5. Hours
        // are not wrapped into days.
        snprintf(text, size, format, AsInt(seconds / 3600), AsInt(seconds / 60 % 60), AsInt(seconds % 60));
        break;
    }
    case 1: snprintf(text, size, format, AsInt(s.storyClears)); break;
    case 2: snprintf(text, size, format, AsInt(s.experienceGained)); break;
    case 3: snprintf(text, size, format, AsInt(s.manaCollected)); break;
    case 4: snprintf(text, size, format, AsInt(s.continues)); break;
    case 5: snprintf(text, size, format, AsInt(s.enemiesDefeated)); break;
    case 6: snprintf(text, size, format, AsInt(s.totalDamage)); break;
    case 7: snprintf(text, size, format, AsInt(s.highestDamage)); break;
    case 8: snprintf(text, size, format, static_cast<double>(s.highestAttackModifier)); break;
    // One line shows physical and magic hits together; the sum is made on the unsigned counters
    // before the conversion.
    case 9: snprintf(text, size, format, AsInt(s.physicalHits + s.magicHits)); break;
    case 10: snprintf(text, size, format, AsInt(s.guards)); break;
    case 11: snprintf(text, size, format, AsInt(s.justDefenses)); break;
    case 12: snprintf(text, size, format, AsInt(s.enemiesCollided)); break;
    case 13: snprintf(text, size, format, static_cast<double>(s.distanceMoved)); break;
    default: break;
    }
}

void SYSTEMDATA_AddPlayTime()
{
    // The remainder carried from earlier frames is added first, so fractions of a second are not
    // lost. With 59.5 stored and a step of 1.0, the total 60.5 adds one second and leaves 0.5.
    float frames = s_statistics.frameAccumulator + QZL::GameTime::GetInstance()->GetScaledFrames();
    // A count no play can reach (an edited file) starts afresh instead of looping for ages.
    if (!std::isfinite(frames) || frames < 0.0f || frames >= kFrameAccumulatorLimit) {
        // Only the pending frames are dropped, this step included; the seconds already counted
        // stay.
        frames = 0.0f;
    }
    // The limit above keeps this to at most 1092 passes, and a long step can add several seconds
    // at once.
    while (frames >= 60.0f) {
        frames -= 60.0f;
        ++s_statistics.secondsPlayed;
    }
    // What is stored here is always at least 0 and below 60.
    s_statistics.frameAccumulator = frames;
}
