// Replays of the game flow: menus, saves and continue, options, progress and the extra menu.
// Each test plays its replays in two user folders side by side (both runs must write the same
// log); a test may play several replays in turn over the same folders, start from a prepared
// save, and check the saved files between the runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReplayHarness.h"

using namespace Replay;

namespace {

_SAVEDATA_T Slot(const std::string& home, const char* name)
{
    _SAVEDATA_T record;
    memset(&record, 0, sizeof(record));
    EXPECT_TRUE(SaveRecord(ReadUserFile(home, std::string("data/save/") + name), &record)) << name;
    return record;
}

SYSTEMDATA_RECORD System(const std::string& home)
{
    SYSTEMDATA_RECORD record;
    memset(&record, 0, sizeof(record));
    EXPECT_TRUE(SystemRecord(ReadUserFile(home, "data/system.dat"), &record));
    return record;
}

GAMEINFO_RECORD Config(const std::string& home)
{
    GAMEINFO_RECORD record;
    memset(&record, 0, sizeof(record));
    EXPECT_TRUE(ConfigRecord(ReadUserFile(home, "data/config.dat"), &record));
    return record;
}

// The log is UTF-8, while narrow literals are CP932: texts to look for are given as u8"...".
bool Logged(const Played& run, const char8_t* text)
{
    return run.log.find(reinterpret_cast<const char*>(text)) != std::string::npos;
}

// The value of the last "progress <name> <value>" line of a run's log (the menus log the save
// record's progress when they save and when a day's intermission begins); -1 when none.
long Progress(const Played& run, const std::string& name, size_t from = 0)
{
    const std::string key = "progress " + name + " ";
    long value = -1;
    for (size_t at = run.log.find(key, from); at != std::string::npos; at = run.log.find(key, at + 1)) {
        value = strtol(run.log.c_str() + at + key.size(), nullptr, 10);
    }
    return value;
}

}  // namespace

// The prepared save is what the game's own code writes and reads: valid slots with the given
// progress, and system data and configuration that the game takes up and keeps over two runs.
TEST(FlowReplayTest, PreparedSaveIsKeptOverRuns)
{
    Twin twin;
    ASSERT_TRUE(twin.Prepare("saves/harness.save"));
    for (int i = 0; i < 2; ++i) {
        const _SAVEDATA_T slot = Slot(twin.Home(i), "st0002.sav");
        EXPECT_STREQ(slot.head.magic, SAVEDATA_MAGIC);
        EXPECT_EQ(slot.head.version, SAVEDATA_VERSION);
        EXPECT_EQ(slot.head.checksum, SAVEHEAD_Checksum(&slot, sizeof(slot)));
        EXPECT_EQ(slot.mode, 0);
        EXPECT_EQ(slot.difficulty, 2);
        EXPECT_EQ(slot.day, 2);
        EXPECT_EQ(slot.level, 5);
        EXPECT_EQ(slot.experience, 700);
        EXPECT_EQ(slot.mana, 345);
        EXPECT_EQ(slot.secondsPlayed, 3725);
        EXPECT_EQ(slot.optionLevels[2], 3);
        EXPECT_EQ(slot.optionSlots[0], 2);
        // Four levels of growth: at least one point per level on each stat.
        EXPECT_GE(slot.strength, 34);
        EXPECT_GE(slot.maxHp, 108);
        EXPECT_EQ(Slot(twin.Home(i), "st0005.sav").day, 3);
        EXPECT_TRUE(ReadUserFile(twin.Home(i), "data/save/st0001.sav").empty());
    }
    // Both folders were written alike (the growth draws from a fixed seed).
    EXPECT_EQ(Slot(twin.Home(0), "st0002.sav").strength, Slot(twin.Home(1), "st0002.sav").strength);

    for (int round = 0; round < 2; ++round) {
        const std::vector<Played> runs = twin.Play("quit.txt");
        ExpectSameRuns(runs);
        for (const Played& run : runs) {
            EXPECT_EQ(run.scenes, std::vector<std::string>{"Title"});
            EXPECT_TRUE(Logged(run, u8"コンフィグデータをロード [version 1.011]"));
            EXPECT_TRUE(Logged(run, u8"システムデータをロード [version 1.000]"));
            const GAMEINFO_RECORD config = Config(run.home);
            EXPECT_EQ(config.language, 0);
            EXPECT_EQ(config.volume[1], 40);
            // The configuration's screen size is kept; the replay itself plays at 320x240.
            EXPECT_EQ(config.resolution, 6);
            EXPECT_TRUE(Logged(run, u8"setResolution: 6, 640*360"));
            EXPECT_TRUE(Logged(run, u8"setResolution: 0, 320*240"));
            const SYSTEMDATA_RECORD system = System(run.home);
            EXPECT_EQ(system.statistics.continues, 14u);
            EXPECT_EQ(system.statistics.enemiesDefeated, 99u);
            EXPECT_NE(system.achievements.times[0].wYear, 0);
            EXPECT_EQ(system.achievements.times[1].wYear, 0);
            EXPECT_EQ(Slot(run.home, "st0002.sav").day, 2);
        }
    }
}

// Decide once, while the maker's logo still fades in, skips it and the notice card: the menu
// takes the presses a second and a half into the run and Quit ends it.
TEST(FlowReplayTest, DecideSkipsTheMakersLogoAndTheNoticeCard)
{
    Twin twin;
    const std::vector<Played> runs = twin.Play("skipcards.txt");
    ExpectSameRuns(runs);
    for (const Played& run : runs) {
        EXPECT_EQ(run.scenes, std::vector<std::string>{"Title"});
        EXPECT_TRUE(Logged(run, u8"title line 4"));
    }
}

// A new game on Normal: the prologue, the first day won and saved into slot 2 (Save again opens
// its list on slot 2), on to the second day and back to the title. A second run continues slot 2:
// the second day's intermission with the saved progress, the day begins. The slot holds what the
// first run showed when it saved.
TEST(FlowReplayTest, NewGameSavedAfterTheFirstDayContinuesOnTheSecond)
{
    Twin twin;
    const std::vector<Played> first = twin.Play("newgame.txt");
    ExpectSameRuns(first);
    for (const Played& run : first) {
        EXPECT_EQ(run.scenes, (std::vector<std::string>{"Title", "Adv", "Action", "Adv", "Action", "Title"}));
        EXPECT_TRUE(Logged(run, u8"result.qzs] : saved"));
        EXPECT_EQ(Numbers(run, "slot list on slot "), (std::vector<long>{1, 2}));
        const _SAVEDATA_T slot = Slot(run.home, "st0002.sav");
        EXPECT_EQ(slot.mode, 0);
        EXPECT_EQ(slot.difficulty, 1);
        EXPECT_EQ(slot.day, 2);
        EXPECT_EQ(Progress(run, "day"), slot.day);
        EXPECT_EQ(Progress(run, "level"), slot.level);
        EXPECT_EQ(Progress(run, "experience"), slot.experience);
        EXPECT_EQ(Progress(run, "mana"), slot.mana);
        EXPECT_GT(slot.experience, 0);
        EXPECT_TRUE(ReadUserFile(run.home, "data/save/st0001.sav").empty());
    }

    const std::vector<Played> second = twin.Play("continue.txt");
    ExpectSameRuns(second);
    for (const Played& run : second) {
        // The scene at the Elder Tree that comes before day 2, then the battle scene on day 2
        // with its intermission and the progress saved.
        EXPECT_EQ(run.scenes, (std::vector<std::string>{"Title", "Adv", "Action", "Title"}));
        EXPECT_TRUE(Logged(run, u8"title0000.qzs] : continue"));
        EXPECT_TRUE(Logged(run, u8"intermission.qzs] : intermission"));
        const _SAVEDATA_T slot = Slot(run.home, "st0002.sav");
        EXPECT_EQ(Progress(run, "day"), 2);
        EXPECT_EQ(Progress(run, "level"), slot.level);
        EXPECT_EQ(Progress(run, "experience"), slot.experience);
        EXPECT_EQ(Progress(run, "mana"), slot.mana);
        EXPECT_TRUE(Logged(run, u8"demos0001.qzs] : stage begins"));
        EXPECT_FALSE(Logged(run, u8"demos0101.qzs]"));
        EXPECT_FALSE(Logged(run, u8"adv0101.qzs]"));
    }
}

// Options from an English title: the BGM volume lowered, Japanese chosen, the display changed
// through what the display offers, two keys reassigned, the defaults restored and one key reassigned again.
// The configuration holds it; the next run's title is in Japanese (its menu lines differ from
// an English title's at the same frame, the logo does not) and is heard more quietly.
TEST(FlowReplayTest, OptionsTakeEffectAndAreKeptInTheConfiguration)
{
    Twin twin;
    Twin untouched;
    ASSERT_TRUE(twin.Prepare("saves/english.save"));
    ASSERT_TRUE(untouched.Prepare("saves/english.save"));
    const std::vector<Played> options = twin.Play("options.txt");
    ExpectSameRuns(options);
    for (const Played& run : options) {
        const GAMEINFO_RECORD config = Config(run.home);
        EXPECT_EQ(config.language, 0);
        EXPECT_EQ(config.volume[1], 25);
        EXPECT_EQ(config.volume[0], 100);
        EXPECT_EQ(config.volume[2], 80);
        // Guard (action 8) on button 10 (E); Previous Page (action 2) back on its default.
        EXPECT_EQ(config.extraKeyAssign[4], 1u << 10);
        EXPECT_EQ(config.keyAssign[2], 64u);
        EXPECT_EQ(config.keyAssign[0], 1u);
        // The display was changed, only ever to a size the 1024x768 headless display offers:
        // windows that fit it, a full screen of one of its own modes (the 848x480 window gave way
        // to 1024x768 there).
        EXPECT_TRUE(Logged(run, u8"setResolution: 3, 1024*768"));
        EXPECT_TRUE(Logged(run, u8"setResolution: 6, 640*360"));
        for (const char8_t* larger : {u8"setResolution: 4,", u8"setResolution: 5,", u8"setResolution: 9,"}) {
            EXPECT_FALSE(Logged(run, larger)) << reinterpret_cast<const char*>(larger);
        }
        EXPECT_TRUE(Logged(run, u8"使用可能な解像度設定 [1024x768] → [1024x768]"));
        EXPECT_FALSE(Logged(run, u8"使用可能な解像度が見つからなかった"));
        EXPECT_TRUE(Logged(run, u8"MSAA USABLE"));
        EXPECT_TRUE(Logged(run, u8"フルスクリーンに変更します"));
        EXPECT_TRUE(Logged(run, u8"ウィンドウに変更します"));
        EXPECT_EQ(config.resolution, 7);
        EXPECT_EQ(config.antialias, 0);
        EXPECT_EQ(config.aspect, 0);
        EXPECT_EQ(config.flags & 0x40u, 0x40u);  // vibration off and on again
    }

    const std::vector<Played> japanese = twin.Play("titleshot.txt", true);
    const std::vector<Played> english = untouched.Play("titleshot.txt", true);
    ExpectSameRuns(japanese);
    ExpectSameRuns(english);
    ASSERT_EQ(japanese[0].shots.size(), 1u);
    ASSERT_EQ(english[0].shots.size(), 1u);
    const Picture jp(japanese[0].Shot(0));
    const Picture en(english[0].Shot(0));
    ExpectTitle(jp, "Japanese title");
    ExpectTitle(en, "English title");
    const double menu = ChangedShare(jp, en, 380, 390, 580, 610);
    const double logo = ChangedShare(jp, en, 300, 120, 660, 180);
    Figure("titles", "menu changed share", menu);
    Figure("titles", "logo changed share", logo);
    EXPECT_GT(menu, 0.03) << "the menu is not in another language";
    EXPECT_LT(logo, 0.01) << "the logo changed";
    for (size_t i = 0; i < 2; ++i) {
        const double quiet = AudioLevel(japanese[i].audio);
        const double loud = AudioLevel(english[i].audio);
        printf("[audio] run %zu: music level %.5f at volume 25, %.5f at the default\n", i, quiet, loud);
        EXPECT_GT(loud, 0.001);
        EXPECT_LT(quiet, loud * 0.6) << quiet << " " << loud;
    }
}

// Slots that read with an error: a changed payload word (checksum), another version and a short
// file show their captions' reasons in the log and cannot be loaded; the valid slot after them
// loads and its day begins.
TEST(FlowReplayTest, SlotsThatReadWithAnErrorCannotBeLoaded)
{
    Twin twin;
    ASSERT_TRUE(twin.Prepare("saves/broken.save"));
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> bytes = ReadUserFile(twin.Home(i), "data/save/st0002.sav");
        ASSERT_EQ(bytes.size(), sizeof(_SAVEDATA_T));
        bytes[offsetof(_SAVEDATA_T, mana)] ^= 0x5A;
        ASSERT_TRUE(WriteUserFile(twin.Home(i), "data/save/st0002.sav", bytes));
        bytes = ReadUserFile(twin.Home(i), "data/save/st0003.sav");
        ASSERT_EQ(bytes.size(), sizeof(_SAVEDATA_T));
        bytes[offsetof(SAVEHEAD, version)] = 0x10;
        ASSERT_TRUE(WriteUserFile(twin.Home(i), "data/save/st0003.sav", bytes));
        bytes = ReadUserFile(twin.Home(i), "data/save/st0004.sav");
        bytes.resize(100);
        ASSERT_TRUE(WriteUserFile(twin.Home(i), "data/save/st0004.sav", bytes));
    }
    const std::vector<Played> runs = twin.Play("brokenslot.txt");
    ExpectSameRuns(runs);
    for (const Played& run : runs) {
        EXPECT_EQ(run.scenes, (std::vector<std::string>{"Title", "Action", "Title"}));
        EXPECT_TRUE(Logged(run, u8"st0002.sav\" Checksum Error"));
        EXPECT_TRUE(Logged(run, u8"st0003.sav\" Version Error"));
        EXPECT_TRUE(Logged(run, u8"st0004.sav\" File Size Error"));
        // Decide on the broken slot was refused; slot 5 loaded its day.
        EXPECT_TRUE(Logged(run, u8"title0000.qzs] : cannot load"));
        EXPECT_TRUE(Logged(run, u8"title0000.qzs] : continue"));
        EXPECT_EQ(Progress(run, "day"), 3);
        EXPECT_EQ(Progress(run, "mana"), 120);
        // The files that failed are left as they were.
        EXPECT_EQ(ReadUserFile(run.home, "data/save/st0004.sav").size(), 100u);
    }
    ASSERT_EQ(runs[0].shots.size(), 1u);
    ExpectRich(Picture(runs[0].Shot(0)), "slot list");
}

// A battle lost and continued: the choice after the loss under the continues taken before, the
// continue counted (the fifteenth unlocks its achievement, whose notice shows at the bottom of
// the screen), the same day again, which the player wins by itself.
TEST(FlowReplayTest, ALostBattleContinuedIsCountedAndWonAgain)
{
    Twin twin;
    ASSERT_TRUE(twin.Prepare("saves/comeback.save"));
    const std::vector<Played> runs = twin.Play("comeback.txt");
    ExpectSameRuns(runs);
    for (const Played& run : runs) {
        EXPECT_EQ(run.scenes, (std::vector<std::string>{"Title", "Action", "Adv", "Action", "Title"}));
        EXPECT_TRUE(Logged(run, u8"demoe0010.qzs] : game over"));
        EXPECT_TRUE(Logged(run, u8"lose.qzs] : continue"));
        // GAME OVER shows the continues the statistics count; the result, the enemies defeated.
        EXPECT_TRUE(Logged(run, u8"Times Continued           : 14\n") || Logged(run, u8"コンティニュー回数　　　　：14 回\n"));
        EXPECT_TRUE(Logged(run, u8"Defeated      6\n") || Logged(run, u8"撃破数　　　　　　6\n"));
        EXPECT_TRUE(Logged(run, u8"demoe0101.qzs] : stage 1 won"));
        const SYSTEMDATA_RECORD system = System(run.home);
        EXPECT_EQ(system.statistics.continues, 15u);
        EXPECT_NE(system.achievements.times[49].wYear, 0);
        EXPECT_EQ(system.statistics.enemiesDefeated, 6u);
    }
    ASSERT_EQ(runs[0].shots.size(), 2u);
    // The notice's golden frame around its name at the bottom of the screen (more than 300 of
    // the 400 x 80 pixels there).
    const Picture notice(runs[0].Shot(0));
    const double frame =
        notice.Share(280, 600, 680, 680, [](Rgb c) { return c.r > 200 && c.g > 170 && c.b < 140; });
    Figure("achievement notice", "golden frame share", frame);
    EXPECT_GT(frame, 300.0 / (400 * 80)) << "no achievement notice";
    // The battle runs again: the heroine's HP gauge is up.
    EXPECT_GT(HpGauge(Picture(runs[0].Shot(1)), "battle again"), kHpGaugeShare);
}

namespace {

long FirstHit(const Played& run)
{
    const size_t at = run.log.find("[Replay] first hit ");
    return at == std::string::npos ? -1 : strtol(run.log.c_str() + at + 19, nullptr, 10);
}

}  // namespace

// The status screen in a day's intermission: STR Boost learned with mana, raised to level 3 and
// put into the first option slot; in the battle a level-up shows, and the first hit does more
// damage than in the same run with HP Boost learned instead; the game saved over its slot holds
// the skill, the slot and what mana and experience became.
TEST(FlowReplayTest, ASkillBoughtAndEquippedActsInTheNextBattle)
{
    Twin boosted;
    Twin plain;
    ASSERT_TRUE(boosted.Prepare("saves/skills.save"));
    ASSERT_TRUE(plain.Prepare("saves/skills.save"));
    const std::vector<Played> strong = boosted.Play("skills.txt");
    const std::vector<Played> weak = plain.Play("skillsctl.txt");
    ExpectSameRuns(strong);
    ExpectSameRuns(weak);
    for (size_t i = 0; i < 2; ++i) {
        for (const Played* run : {&strong[i], &weak[i]}) {
            EXPECT_EQ(run->scenes, (std::vector<std::string>{"Title", "Action", "Title"}));
            EXPECT_TRUE(Logged(*run, u8"uiemitter.qzs] : level up"));
            EXPECT_TRUE(Logged(*run, u8"result.qzs] : saved"));
            const _SAVEDATA_T slot = Slot(run->home, "st0001.sav");
            EXPECT_EQ(slot.day, 4);
            EXPECT_GT(slot.level, 4);
            EXPECT_EQ(Progress(*run, "level"), slot.level);
            EXPECT_EQ(Progress(*run, "mana"), slot.mana);
            EXPECT_EQ(Progress(*run, "experience"), slot.experience);
        }
        const _SAVEDATA_T withStr = Slot(strong[i].home, "st0001.sav");
        EXPECT_EQ(withStr.optionLevels[2], 3);
        EXPECT_EQ(withStr.optionSlots[0], 2);
        const _SAVEDATA_T withHp = Slot(weak[i].home, "st0001.sav");
        EXPECT_EQ(withHp.optionLevels[1], 3);
        EXPECT_EQ(withHp.optionSlots[0], 1);
        EXPECT_GT(FirstHit(weak[i]), 0);
        EXPECT_GT(FirstHit(strong[i]), FirstHit(weak[i]));
    }
}

// The practiced player's status-screen visit: through the menus it learns HP Boost with the
// prepared save's mana and equips it, and the battle that follows gives the heroine the boosted
// maximum HP (the HP bar's most) over the saved one.
TEST(FlowReplayTest, PracticedPlayerBuysAndEquipsHpBoost)
{
    Twin twin;
    ASSERT_TRUE(twin.Prepare("saves/shop.save"));
    const std::vector<Played> runs = twin.Play("shop.txt");
    ExpectSameRuns(runs);
    for (const Played& run : runs) {
        EXPECT_EQ(run.scenes, (std::vector<std::string>{"Action"}));
        EXPECT_TRUE(Logged(run, u8"[Replay] shop level 3 mana 40 spent 30: HP 1 (30), HP in option 1"));
        EXPECT_TRUE(Logged(run, u8"intermission.qzs] : skill learned"));
        const _SAVEDATA_T saved = Slot(run.home, "st0001.sav");
        const int most = static_cast<int>(static_cast<float>(saved.maxHp) * SKILL_GetHpBoostRate(1));
        EXPECT_GT(most, saved.maxHp);
        const std::string full = std::to_string(most) + " of " + std::to_string(most);
        const std::string begun = "[Replay] practiced level 3 hp " + full + " mana 10 owned HP 1 slots 0 0 0 0 options 1 0";
        EXPECT_TRUE(Logged(run, reinterpret_cast<const char8_t*>(begun.c_str()))) << begun;
        const size_t left = run.log.find("[Replay] chase unfinished frames ");
        ASSERT_NE(left, std::string::npos);
        EXPECT_NE(run.log.find(" of " + std::to_string(most) + " level 3", left), std::string::npos);
    }
}

// The extra menu: each of the five pages opens in the extra scene and comes back to the title's
// extra menu (the prologue is played from the adventure page and comes back to its list of
// scenes); the character page plays the next action at each press of right; the achievement
// list shows the unlocked first achievement bright with its date and the locked ones dim; the
// statistics page follows.
TEST(FlowReplayTest, EveryExtraPageOpensAndReturns)
{
    Twin twin;
    ASSERT_TRUE(twin.Prepare("saves/extra.save"));
    const std::vector<Played> runs = twin.Play("extra.txt");
    ExpectSameRuns(runs);
    for (const Played& run : runs) {
        EXPECT_EQ(run.scenes, (std::vector<std::string>{"Title", "Extra", "Adv", "Extra", "Title", "Extra", "Title",
                                                       "Extra", "Title", "Extra", "Title", "Extra", "Title"}));
        for (const char8_t* text : {u8"extraadv.qzs] : play", u8"extrachr.qzs] : character shown",
                                    u8"extrastg.qzs] : stage shown", u8"extraeft.qzs] : effect played",
                                    u8"extrasound.qzs] : sound played"}) {
            EXPECT_TRUE(Logged(run, text)) << reinterpret_cast<const char*>(text);
        }
        // Right twice: the walk (action 1), then the jump (action 10).
        EXPECT_TRUE(Logged(run, u8"Action 1\n"));
        EXPECT_TRUE(Logged(run, u8"Action 10\n"));
    }
    const Played& run = runs[0];
    ASSERT_EQ(run.shots.size(), 5u);
    ExpectRich(Picture(run.Shot(0)), "character page");
    ExpectRich(Picture(run.Shot(1)), "stage page");
    // The achievements: the chosen first line (unlocked) is white (more than 150 of the line's
    // 880 x 30 pixels), the second (locked) dim (fewer than 10).
    const Picture list(run.Shot(3));
    auto white = [](Rgb c) { return c.r > 220 && c.g > 220 && c.b > 220; };
    const double unlocked = list.Share(60, 125, 940, 155, white);
    const double locked = list.Share(60, 167, 940, 197, white);
    Figure("achievements", "unlocked line white share", unlocked);
    Figure("achievements", "locked line white share", locked);
    EXPECT_GT(unlocked, 150.0 / (880 * 30));
    EXPECT_LT(locked, 10.0 / (880 * 30));
    ExpectRich(Picture(run.Shot(4)), "statistics");
}

// Guardian mode anew from the title: its slot list, "New Game" above the slots and chosen first
// while no slot holds a game, the difficulty, and the first guardian day's battle begins with
// the heroine's gauges up.
TEST(FlowReplayTest, GuardianModeStartsItsFirstDay)
{
    Twin twin;
    const std::vector<Played> runs = twin.Play("guardian.txt");
    ExpectSameRuns(runs);
    for (const Played& run : runs) {
        EXPECT_EQ(run.scenes, (std::vector<std::string>{"Title", "Action", "Title"}));
        EXPECT_EQ(Numbers(run, "slot list on slot "), (std::vector<long>{0}));
        EXPECT_TRUE(Logged(run, u8"title0000.qzs] : difficulty"));
        EXPECT_TRUE(Logged(run, u8"demos0201.qzs] : guardian 1"));
        EXPECT_FALSE(Logged(run, u8"demos0101.qzs]"));
    }
    ASSERT_EQ(runs[0].shots.size(), 2u);
    EXPECT_GT(HpGauge(Picture(runs[0].Shot(1)), "guardian battle"), kHpGaugeShare);
}

// Continue on a game whose story was cleared: the slot list asks whether to begin again; yes,
// the difficulty, and a new playthrough from the prologue into the first day, at level 1 with
// the cleared game's mana. The cleared game stays in its slot until the new one is saved. The
// system data holds the mark of a scene played from the extra menu, left by a run that ended
// during it: the prologue still goes on into the first day, not back to the extra menu.
TEST(FlowReplayTest, AClearedGameBeginsAgainWithItsManaKept)
{
    Twin twin;
    ASSERT_TRUE(twin.Prepare("saves/cleared.save"));
    const std::vector<Played> runs = twin.Play("again.txt");
    ExpectSameRuns(runs);
    for (const Played& run : runs) {
        EXPECT_EQ(run.scenes, (std::vector<std::string>{"Title", "Adv", "Action", "Title"}));
        EXPECT_TRUE(Logged(run, u8"title0000.qzs] : new playthrough"));
        EXPECT_FALSE(Logged(run, u8"title0000.qzs] : continue"));
        EXPECT_TRUE(Logged(run, u8"demos0101.qzs] : stage 1"));
        EXPECT_EQ(Progress(run, "day"), 1);
        EXPECT_EQ(Progress(run, "level"), 1);
        EXPECT_EQ(Progress(run, "experience"), 0);
        EXPECT_EQ(Progress(run, "mana"), 5000);
        const _SAVEDATA_T slot = Slot(run.home, "st0002.sav");
        EXPECT_EQ(slot.day, 25);
        EXPECT_EQ(slot.flags, 0x208);
    }
    ASSERT_EQ(runs[0].shots.size(), 2u);
    ExpectRich(Picture(runs[0].Shot(0)), "question over the slot list");
    EXPECT_GT(HpGauge(Picture(runs[0].Shot(1)), "new playthrough battle"), kHpGaugeShare);
}

namespace {

// A slot list whose question was answered looks as before the question: its lines (the left
// half, where the title's shine does not reach) and the message line at the bottom, where the
// question stood.
void ExpectAsBefore(const Picture& before, const Picture& after, const std::string& what)
{
    const double list = ChangedShare(before, after, 60, 130, 400, 530);
    const double message = ChangedShare(before, after, 160, 590, 800, 690);
    Figure(what, "slot lines changed share", list);
    Figure(what, "message line changed share", message);
    EXPECT_LT(list, 0.01) << what;
    EXPECT_LT(message, 0.01) << what;
}

}  // namespace

// Every question the game asks, answered "No" and then cancelled, changes nothing: "Begin again
// from day 1?" on a cleared game (the title's Continue) and "Save over this data?" over a slot
// that holds a game (the menu after a won day), in Japanese. After each answer the slot list is
// back as it was, no slot file changed, nothing began and nothing was saved. On the way: each
// slot list opens on the slot the game in play was last saved or loaded in when it is of that
// list's mode, else on the first slot ("New Game" in guardian mode, none of whose slots holds a
// game); the result's Japanese lines keep a space before their
// values; the status screen's special table shows neither a level nor a cost beside "----"
// (its first line, which takes a skill out of its slot), and the next line its cost; the menu
// after the battle comes back on the line chosen last; a notice on the status screen lies below
// the skill's description. One folder: the way through the title and the battle is shown to be
// the same every time by the replays before.
TEST(FlowReplayTest, NoAndCancelAtEveryQuestionChangeNothing)
{
    Twin twin(1);
    ASSERT_TRUE(twin.Prepare("saves/answers.save"));
    const std::vector<std::string> names = {"st0002.sav", "st0003.sav", "st0004.sav"};
    std::vector<std::vector<uint8_t>> before;
    for (const std::string& name : names) {
        before.push_back(ReadUserFile(twin.Home(0), "data/save/" + name));
        ASSERT_EQ(before.back().size(), sizeof(_SAVEDATA_T)) << name;
    }
    const std::vector<Played> runs = twin.Play("answers.txt");
    ASSERT_EQ(runs.size(), 1u);
    const Played& run = runs[0];
    ExpectCleanRun(run);
    EXPECT_EQ(run.scenes, (std::vector<std::string>{"Title", "Extra", "Title", "Action"}));
    EXPECT_FALSE(Logged(run, u8"title0000.qzs] : difficulty"));
    EXPECT_FALSE(Logged(run, u8"title0000.qzs] : new playthrough"));
    EXPECT_FALSE(Logged(run, u8"result.qzs] : saved"));
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ReadUserFile(run.home, "data/save/" + names[i]), before[i]) << names[i];
    }
    EXPECT_TRUE(Logged(run, u8"title0000.qzs] : continue"));
    EXPECT_TRUE(Logged(run, u8"demoe0101.qzs] : stage 1 won"));
    // The story's slots on slot 1 (nothing read yet); after the cleared story game was read, the
    // guardian slots on "New Game" (none holds a game) and the story's on slot 3; after the
    // battle of the game read from slot 4, its save list on slot 4.
    EXPECT_EQ(Numbers(run, "slot list on slot "), (std::vector<long>{1, 0, 3, 4}));
    // The menu after the battle: on Save; back from Status (twice) on Status; back from Save on Save.
    EXPECT_EQ(Numbers(run, "menu line "), (std::vector<long>{0, 1, 1, 0}));
    for (const char8_t* label : {u8"撃破数　　　　　　", u8"最大コンボ　　　　", u8"ステージボーナス　"}) {
        const std::string text = reinterpret_cast<const char*>(label);
        const size_t at = run.log.find(text);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_TRUE(isdigit(static_cast<unsigned char>(run.log[at + text.size()]))) << text;
    }

    ASSERT_EQ(run.shots.size(), 10u);
    const Picture cleared(run.Shot(0));
    ExpectAsBefore(cleared, Picture(run.Shot(1)), "begin again: no");
    ExpectAsBefore(cleared, Picture(run.Shot(2)), "begin again: cancel");
    const Picture occupied(run.Shot(7));
    ExpectAsBefore(occupied, Picture(run.Shot(8)), "save over: no");
    ExpectAsBefore(occupied, Picture(run.Shot(9)), "save over: cancel");
    // The result's first line as it fades in: already in its column (its label from (290, 290)
    // of the base screen), never first in the middle of the panel.
    const Picture result(run.Shot(3));
    auto white = [](Rgb c) { return c.r > 150 && c.g > 150 && c.b > 150; };
    const double label = result.Share(290, 290, 360, 318, white);
    Figure("result", "first line's label white share", label);
    EXPECT_GT(label, 0.05) << "the result's first line is not in its column";
    // "Not enough Mana." below a three-line description: with the notice and without, the
    // description's lines (626..686 of the base screen) are the same, and the notice shows below
    // them.
    const Picture notice(run.Shot(5));
    const Picture gone(run.Shot(6));
    const double description = ChangedShare(notice, gone, 50, 626, 910, 686);
    const double below = ChangedShare(notice, gone, 380, 688, 580, 716);
    Figure("status notice", "description lines changed share", description);
    Figure("status notice", "line below changed share", below);
    EXPECT_LT(description, 0.002) << "the notice lies over the description";
    EXPECT_GT(below, 0.05) << "no notice below the description";
    // The special table: the level and cost columns bright on the second line (its cost), dark
    // on the first.
    const Picture status(run.Shot(4));
    auto lit = [](Rgb c) { return c.r > 150 && c.g > 130; };
    const double first = status.Share(700, 150, 870, 170, lit);
    const double second = status.Share(700, 172, 870, 192, lit);
    Figure("special skills", "first line's level and cost lit share", first);
    Figure("special skills", "second line's level and cost lit share", second);
    EXPECT_LT(first, 0.002);
    EXPECT_GT(second, 0.01);
}
