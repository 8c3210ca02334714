// Replays of the story and guardian mode: each starts from a day of the prepared saves
// (saves/story.save: the day in the slot of its number), lets the heroine fight the day by
// herself and plays on through the adventure scenes after it into the next day (or, after the
// last day, the ending and the title). One day per stage index of the story (and day 9: a kind
// the day did not load), one guardian day per generator; every case runs in its own pair of
// user folders, so they run side by side. Every other story day after day 3 plays once, a
// stage's days in one test (StoryDays).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Action/Stage/Stage.h"
#include "ReplayHarness.h"
#include "win/WinKernel.h"

using namespace Replay;

namespace {

struct DayCase {
    const char* replay;  // under story/
    int day;
    int stageIndex;
    const char* won;                   // the end demo's line
    std::vector<const char*> scenes;   // adventure scripts played to their last line, in order
    const char* next;                  // the begin demo's line of the day after
};

void PrintTo(const DayCase& c, std::ostream* out)
{
    *out << c.replay;
}

std::string Line(const char* script, const char* text)
{
    return std::string("data/script/") + script + ".qzs] : " + text;
}

// A stage in battle reads well: many colours, none covering the picture, little pure white.
void ExpectStagePicture(const Picture& picture, const std::string& what)
{
    ExpectRich(picture, what, 0.4);
    if (!picture.Valid()) {
        return;
    }
    const double white =
        picture.Share(0, 0, 960, 720, [](Rgb c) { return c.r == 255 && c.g == 255 && c.b == 255; });
    Figure(what, "full white share", white);
    EXPECT_LE(white, 0.1) << what << ": pixels at full white";
}

// The log is UTF-8, while narrow literals are CP932.
std::string Utf8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

// The run's own lines: no warning and no error from the game's start to the replay's end. A
// full particle pool (its 64 emitters all in use in a crowded fight) is the one warning of play
// that may come: the effect goes without that emitter and nothing else is lost.
void ExpectNoWarnings(const Played& run)
{
    const std::string warning = Utf8(u8"[警告");
    const std::string error = Utf8(u8"[エラ");
    const std::string fullPool = Utf8(u8"EPAREMIT_Req: 空きが無い");
    for (const std::string& entry : run.entries) {
        const bool allowed = entry.find(fullPool) != std::string::npos;
        EXPECT_TRUE(allowed || (entry.rfind(warning, 0) != 0 && entry.rfind(error, 0) != 0)) << entry;
    }
}

// What every day's replay shows: the day's stage loaded, the day won, each scene after it
// played to its last line, the next day begun.
void ExpectDay(const Played& run, const DayCase& c)
{
    ExpectNoWarnings(run);
    const std::string load = Utf8(u8"ステージロード開始[") + Win_Cp932ToUtf8(STAGE_GetDispName(c.stageIndex)) + "]";
    const size_t loaded = run.log.find(load);
    EXPECT_NE(loaded, std::string::npos) << load;
    size_t at = run.log.find(c.won, loaded == std::string::npos ? 0 : loaded);
    ASSERT_NE(at, std::string::npos) << c.won;
    for (const char* scene : c.scenes) {
        const std::string last = Line(scene, "last line");
        at = run.log.find(last, at);
        ASSERT_NE(at, std::string::npos) << last;
    }
    EXPECT_NE(run.log.find(c.next, at), std::string::npos) << c.next;
    EXPECT_EQ(run.log.find("game over"), std::string::npos);
}

class StoryDay : public ::testing::TestWithParam<DayCase> {};

}  // namespace

TEST_P(StoryDay, WonByTheHeroineAlone)
{
    const DayCase& c = GetParam();
    Twin twin;
    ASSERT_TRUE(twin.Prepare("saves/story.save"));
    const std::vector<Played> runs = twin.Play(std::string("story/") + c.replay);
    ExpectSameRuns(runs);
    for (const Played& run : runs) {
        ExpectDay(run, c);
    }
    ASSERT_GE(runs[0].shots.size(), 1u);
    ExpectStagePicture(Picture(runs[0].Shot(0)), c.replay);
    ExpectBattle(Picture(runs[0].Shot(0)), c.replay);
}

INSTANTIATE_TEST_SUITE_P(
    Story, StoryDay,
    ::testing::Values(
        DayCase{"day05.txt", 5, 1, "demoe0105.qzs] : stage 5 won", {"adv/adv0202", "adv/adv0203"},
                "demos0106.qzs] : stage 6"},
        DayCase{"day09.txt", 9, 2, "demoe0000.qzs] : stage won", {}, "demos0110.qzs] : stage 10"},
        DayCase{"day10.txt", 10, 2, "demoe0110.qzs] : stage 10 won", {"adv/adv0303"}, "demos0111.qzs] : stage 11"},
        DayCase{"day15.txt", 15, 3, "demoe0115.qzs] : stage 15 won", {"adv/adv0403"}, "demos0116.qzs] : stage 16"},
        DayCase{"day20.txt", 20, 4, "demoe0120.qzs] : stage 20 won", {"adv/adv0601", "adv/adv0602", "adv/adv0603"},
                "demos0121.qzs] : stage 21"},
        DayCase{"day24.txt", 24, 5, "demoe0124.qzs] : stage 24 won", {}, "demos0125.qzs] : stage 25"}),
    [](const ::testing::TestParamInfo<DayCase>& info) { return std::string("Day") + std::to_string(info.param.day); });

INSTANTIATE_TEST_SUITE_P(
    Guardian, StoryDay,
    ::testing::Values(DayCase{"gd01.txt", 1, 1, "guardian day won", {}, "demos0001.qzs] : stage begins"},
                      DayCase{"gd10.txt", 10, 2, "guardian day won", {}, "demos0001.qzs] : stage begins"},
                      DayCase{"gd20.txt", 20, 3, "guardian day won", {}, "demos0001.qzs] : stage begins"},
                      DayCase{"gd30.txt", 30, 4, "guardian day won", {}, "demos0001.qzs] : stage begins"},
                      DayCase{"gd40.txt", 40, 5, "guardian day won", {}, "demos0001.qzs] : stage begins"},
                      DayCase{"gd49.txt", 49, 6, "guardian day won", {}, "demos0001.qzs] : stage begins"},
                      DayCase{"gd50.txt", 50, 1, "guardian day won", {}, "demos0001.qzs] : stage begins"},
                      DayCase{"gd60.txt", 60, 2, "guardian day won", {}, "demos0001.qzs] : stage begins"},
                      DayCase{"gd70.txt", 70, 3, "guardian day won", {}, "demos0001.qzs] : stage begins"},
                      DayCase{"gd80.txt", 80, 4, "guardian day won", {}, "demos0001.qzs] : stage begins"},
                      DayCase{"gd90.txt", 90, 5, "guardian day won", {}, "demos0001.qzs] : stage begins"},
                      DayCase{"gd99.txt", 99, 6, "guardian day won", {"adv/advgded"}, "[Replay] scene Title"}),
    [](const ::testing::TestParamInfo<DayCase>& info) { return std::string("Day") + std::to_string(info.param.day); });

// The days no replay above plays, a stage's days in one test: each replay starts from a prepared
// day and plays the days after it in a row (on in place, some with kinds new to them, or after
// their scenes), in one folder (the single days above show that a run goes the same way twice),
// and leads through each day's end and scenes into the next day.
struct DaysCase {
    const char* replay;              // under story/
    int days;                        // days won in a row
    std::vector<std::string> order;  // each day's end and scenes' last lines in order, then the next day's begin
};

struct StageDays {
    const char* name;
    std::vector<DaysCase> replays;
};

void PrintTo(const StageDays& c, std::ostream* out)
{
    *out << c.name;
}

class StoryDays : public ::testing::TestWithParam<StageDays> {};

TEST_P(StoryDays, WonByTheHeroineAlone)
{
    Twin folder(1);
    ASSERT_TRUE(folder.Prepare("saves/story.save"));
    for (const DaysCase& c : GetParam().replays) {
        SCOPED_TRACE(c.replay);
        const std::vector<Played> runs = folder.Play(std::string("story/") + c.replay);
        ASSERT_EQ(runs.size(), 1u);
        const Played& run = runs[0];
        ExpectCleanRun(run);
        ExpectNoWarnings(run);
        int won = 0;
        for (const std::string& entry : run.entries) {
            won += entry.find("demo/end/demoe0") != std::string::npos && entry.size() > 4 &&
                           entry.compare(entry.size() - 4, 4, " won") == 0
                       ? 1
                       : 0;
        }
        EXPECT_EQ(won, c.days);
        size_t at = 0;
        for (const std::string& line : c.order) {
            at = run.log.find(line, at);
            ASSERT_NE(at, std::string::npos) << line;
        }
        EXPECT_EQ(run.log.find("game over"), std::string::npos);
    }
}

const char* const kWon = "demoe0000.qzs] : stage won";
const char* const kBegins = "demos0001.qzs] : stage begins";
const char* const kInsidePlum = "demos0002.qzs] : inside Plum";

INSTANTIATE_TEST_SUITE_P(
    Story, StoryDays,
    ::testing::Values(
        StageDays{"Days4To8",
                  {{"days04.txt", 1, {kWon, "demos0105.qzs] : stage 5"}},
                   {"days06.txt",
                    3,
                    {kWon, kWon, kWon, Line("adv/adv0204", "last line"), Line("adv/adv0205", "last line"), kBegins}}}},
        StageDays{"Days11To14",
                  {{"days11.txt",
                    4,
                    {kWon, kWon, kWon, Line("adv/adv0401", "last line"), kWon, "demos0115.qzs] : stage 15"}}}},
        StageDays{"Days16To19",
                  {{"days16.txt", 4, {kWon, kWon, kWon, Line("adv/adv0503", "last line"), kWon,
                                      Line("adv/adv0504", "last line"), Line("adv/adv0505", "last line"),
                                      "demos0120.qzs] : stage 20"}}}},
        StageDays{"Days21To23", {{"days21.txt", 3, {kWon, kWon, kWon, kInsidePlum}}}}),
    [](const ::testing::TestParamInfo<StageDays>& info) { return std::string(info.param.name); });

// A replay played once, in the one folder of the twin, from a prepared save (for pictures): it ends
// by itself and logs no warning.
Played PlayOnce(Twin& single, const char* save, const char* replay)
{
    EXPECT_TRUE(single.Prepare(save));
    const std::vector<Played> runs = single.Play(replay);
    if (runs.size() != 1) {
        ADD_FAILURE() << replay << ": " << runs.size() << " runs";
        return Played();
    }
    EXPECT_EQ(runs[0].exitCode, 0) << ReadText(runs[0].home + "/player.txt");
    ExpectNoWarnings(runs[0]);
    return runs[0];
}

// The staff roll's last line (the thank-you) comes on once the credits have left the screen and
// stays in its middle: the frame before it and a frame with it differ in a band across the middle
// of the screen, by as much as a line of text, and nowhere else (a line cut by an edge of the
// screen, or not there at all, fails).
void ExpectLastCreditLine(const Played& run, size_t before, size_t with, const std::string& what)
{
    const Picture a(run.Shot(before));
    const Picture b(run.Shot(with));
    ASSERT_TRUE(a.Valid() && b.Valid()) << what;
    const double line = ChangedShare(a, b, 160, 320, 800, 400);
    const double elsewhere = ChangedShare(a, b, 0, 0, 960, 320) + ChangedShare(a, b, 0, 400, 960, 720) +
                             ChangedShare(a, b, 0, 320, 160, 400) + ChangedShare(a, b, 800, 320, 960, 400);
    Figure(what, "last line's share of the middle band", line);
    Figure(what, "changed share elsewhere", elsewhere);
    EXPECT_GT(line, 0.01) << what << ": the staff roll's last line does not come on";
    EXPECT_EQ(elsewhere, 0.0) << what << ": more than the last line changes";
}

// The last day: won in Plum's depths, the epilogue to its last line, the staff roll to its last
// line, the story-clear award (the clear counted, its achievement unlocked, the cleared game kept
// in the slot it was loaded from) and the title.
TEST(StoryReplayTest, LastDayLeadsThroughTheEndingToTheTitle)
{
    Twin twin;
    ASSERT_TRUE(twin.Prepare("saves/story.save"));
    const std::vector<Played> runs = twin.Play("story/ending.txt");
    ExpectSameRuns(runs);
    for (const Played& run : runs) {
        ExpectDay(run, DayCase{"ending.txt", 25, 6, "demoe0125.qzs] : stage 25 won", {"adv/adv0701"},
                               "[Replay] scene Title"});
        EXPECT_EQ(run.scenes, (std::vector<std::string>{"Action", "Adv", "Title"}));
        SYSTEMDATA_RECORD system;
        ASSERT_TRUE(SystemRecord(run.systemData, &system));
        EXPECT_EQ(system.statistics.storyClears, 1u);
        EXPECT_NE(system.achievements.times[41].wYear, 0);
        EXPECT_EQ(system.achievements.times[42].wYear, 0);
        _SAVEDATA_T slot;
        ASSERT_TRUE(SaveRecord(ReadUserFile(run.home, "data/save/st0025.sav"), &slot));
        EXPECT_EQ(slot.day, 25);
        EXPECT_NE(slot.flags & SAVEDATA_FLAG_STORY_CLEARED, 0u);
        EXPECT_EQ(slot.head.checksum, SAVEHEAD_Checksum(&slot, sizeof(slot)));
    }
    const Played& run = runs[0];
    ASSERT_EQ(run.shots.size(), 5u);
    ExpectStagePicture(Picture(run.Shot(0)), "Plum's depths");
    ExpectBattle(Picture(run.Shot(0)), "Plum's depths");
    // The staff roll: credit lines rising over black (bright in more than 3000 of the 640 x 720
    // pixels of the middle).
    const Picture roll(run.Shot(1));
    ASSERT_TRUE(roll.Valid());
    size_t distinct = 0;
    double top = 0.0;
    roll.Colours(&distinct, &top);
    Figure("staff roll", "colours", static_cast<double>(distinct));
    EXPECT_GE(distinct, 32u) << "staff roll";
    const double credits = roll.Share(160, 0, 800, 720, [](Rgb c) { return c.r > 180 && c.g > 160; });
    Figure("staff roll", "credits share", credits);
    EXPECT_GT(credits, 3000.0 / (640 * 720)) << "no credits seen";
    ExpectLastCreditLine(run, 2, 3, "staff roll");
    ExpectRich(Picture(run.Shot(4)), "title");
}

// The staff roll in Japanese, played again from the extra menu's adventure page: its last line
// comes on in the middle of the screen too, and the list of scenes comes back on the epilogue's
// line (the sixteenth). Pictures only: one run.
TEST(StoryReplayTest, StaffRollEndsOnItsLastLineInJapanese)
{
    Twin single(1);
    const Played run = PlayOnce(single, "saves/roll.save", "story/roll.txt");
    EXPECT_NE(run.log.find(Line("adv/adv0701", "thanks")), std::string::npos);
    EXPECT_EQ(Numbers(run, "scene list on line "), (std::vector<long>{0, 15}));
    ASSERT_EQ(run.shots.size(), 2u);
    ExpectLastCreditLine(run, 0, 1, "staff roll (ja)");
}

// The openings of days whose stage scenery stands close to where the heroine begins: in one run,
// each day begins from its slot, and where the opening's camera comes to rest (as the day's card
// goes) she is in view, whole: a screenshot without her differs where she stands, her upper body
// too (not her head alone over a mound, nor nothing behind a slab), and the stage's backdrop
// fills the sky (no colour covers much of the top third, as the clear colour of the void
// behind the stage would). Pictures only: one run.
TEST(StoryReplayTest, DayOpeningsShowTheHeroine)
{
    struct Opening {
        const char* day;
        int stageIndex;
    };
    const Opening days[] = {{"story day 15", 3},    {"story day 22", 5},    {"story day 24", 5},
                            {"story day 25", 6},    {"guardian day 1", 1},  {"guardian day 10", 2},
                            {"guardian day 49", 6}, {"guardian day 60", 2}, {"guardian day 99", 6}};
    Twin single(1);
    const Played run = PlayOnce(single, "saves/intros.save", "story/intros.txt");
    // Each day's stage loaded, in turn.
    size_t at = 0;
    for (const Opening& opening : days) {
        const std::string load =
            Utf8(u8"ステージロード開始[") + Win_Cp932ToUtf8(STAGE_GetDispName(opening.stageIndex)) + "]";
        at = run.log.find(load, at);
        ASSERT_NE(at, std::string::npos) << opening.day << ": " << load;
        ++at;
    }
    const std::vector<Bare> bare = BareShots(run);
    ASSERT_EQ(bare.size(), std::size(days));
    ASSERT_EQ(run.shots.size(), 2 * bare.size());
    for (size_t i = 0; i < bare.size(); ++i) {
        SCOPED_TRACE(days[i].day);
        const Picture whole(run.Shot(2 * i));
        const Picture without(run.Shot(2 * i + 1));
        ASSERT_TRUE(whole.Valid() && without.Valid());
        const double differing = Differing(whole, without, bare[i]);
        const double upper = Differing(whole, without, bare[i], true);
        Figure(days[i].day, "heroine's differing share", differing);
        Figure(days[i].day, "upper half's differing share", upper);
        // More than 3000 and 1500 pixels of the base screen's 960 x 720 (she stands about 200
        // pixels high); her head over a mound makes some 600.
        EXPECT_GT(differing, 3000.0 / (960 * 720));
        EXPECT_GT(upper, 1500.0 / (960 * 720));
        std::map<uint32_t, int> colours;
        const int sky = whole.Count(0, 0, 960, 240, [&colours](Rgb c) {
            ++colours[(c.r << 16) | (c.g << 8) | c.b];
            return true;
        });
        int top = 0;
        for (const auto& entry : colours) {
            top = std::max(top, entry.second);
        }
        const double topShare = sky ? static_cast<double>(top) / sky : 1.0;
        Figure(days[i].day, "top colour share of the top third", topShare);
        EXPECT_LE(topShare, 0.3);
    }
}

// A day that goes on in place after a won day opens as the same day begun from its save: day 3
// won with the heroine ending the battle facing left, "Proceed", and day 4's opening where its
// camera comes to rest, against day 4's opening begun from its slot. Both frame her from the
// viewer's side with the forest behind her, not from the far side of the play line, where the
// top of the picture shows only the void beyond the stage. Pictures only: one run.
TEST(StoryReplayTest, OpeningAfterProceedIsTheOpeningFromASave)
{
    Twin single(1);
    const Played run = PlayOnce(single, "saves/proceed.save", "story/proceed.txt");
    const size_t won = run.log.find("[Replay] chase won ");
    ASSERT_NE(won, std::string::npos);
    ASSERT_NE(run.log.substr(won, run.log.find('\n', won) - won).find(" facing left"), std::string::npos)
        << "day 3 no longer ends with the heroine facing left";
    ASSERT_EQ(run.shots.size(), 4u);
    const Picture proceeded(run.Shot(0));
    const Picture resumed(run.Shot(2));
    ASSERT_TRUE(proceeded.Valid() && resumed.Valid());
    const Rgb top = proceeded.Mean(0, 0, 960, 360);
    const Rgb saved = resumed.Mean(0, 0, 960, 360);
    Figure("after Proceed", "upper half's mean brightness", (top.r + top.g + top.b) / 3.0);
    Figure("from the save", "upper half's mean brightness", (saved.r + saved.g + saved.b) / 3.0);
    const double upper = ChangedShare(proceeded, resumed, 0, 0, 960, 360);
    const double whole = ChangedShare(proceeded, resumed, 0, 0, 960, 720);
    Figure("after Proceed against from the save", "upper half's changed share", upper);
    Figure("after Proceed against from the save", "changed share", whole);
    EXPECT_LE(upper, 0.005);
    EXPECT_LE(whole, 0.005);
}
