// Replays of the generated data set: the replay player drives the game headless from a file of
// pad words (tests/replay/*.txt). Each replay runs twice at the same time, in two fresh user
// folders; both runs must take the same path, write the same log (time stamps aside), end
// where the replay says and show what the screenshots are checked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ReplayHarness.h"

using namespace Replay;

// Title, prologue, the first battle won against both waves, the result, the scene at the Elder
// Tree, the second day begun and left through the pause menu, back to the title, which quits:
// six enemies defeated.
TEST(ReplayTest, WinsTheFirstBattleAndReturnsToTheTitle)
{
    const std::vector<Played> runs = PlayTwice("win.txt");
    ExpectSameRuns(runs);
    for (const Played& run : runs) {
        EXPECT_EQ(run.scenes, (std::vector<std::string>{"Title", "Adv", "Action", "Adv", "Action", "Title"}));
        EXPECT_EQ(EnemiesDefeated(run), 6u);
        EXPECT_NE(run.log.find("demoe0101.qzs] : stage 1 won"), std::string::npos);
        EXPECT_NE(run.log.find("demos0001.qzs] : stage begins"), std::string::npos);
        EXPECT_EQ(run.log.find("demoe0010.qzs]"), std::string::npos);
    }
    const Played& run = runs[0];
    ASSERT_EQ(run.shots.size(), 3u);
    ExpectTitle(Picture(run.Shot(0)));
    ExpectAdventure(Picture(run.Shot(1)));
    ExpectBattle(Picture(run.Shot(2)));
    Remove(runs);
}

// The same way into the first battle, where the heroine stands idle: the enemies beat her, the
// lost-battle demo plays and the title comes back. The choice after the loss lies on a dark
// panel, so that it reads over the fallen heroine and the enemies standing by her.
TEST(ReplayTest, IdleHeroineLosesTheFirstBattle)
{
    const std::vector<Played> runs = PlayTwice("lose.txt");
    ExpectSameRuns(runs);
    for (const Played& run : runs) {
        EXPECT_EQ(run.scenes, (std::vector<std::string>{"Title", "Adv", "Action", "Title"}));
        EXPECT_EQ(EnemiesDefeated(run), 0u);
        EXPECT_NE(run.log.find("demoe0010.qzs] : game over"), std::string::npos);
        EXPECT_EQ(run.log.find("stage 1 won"), std::string::npos);
    }
    ASSERT_EQ(runs[0].shots.size(), 1u);
    // The count of continues and the three choices (280..680, 420..630 of the base screen): dark
    // but for their texts and the bar (about a third of it is dark over the bare scene).
    const double dark = Picture(runs[0].Shot(0)).Share(280, 420, 680, 630, [](Rgb c) {
        return std::max({c.r, c.g, c.b}) < 50;
    });
    Figure("GAME OVER", "dark share behind the choices", dark);
    EXPECT_GT(dark, 0.6) << "no panel behind the choices";
    Remove(runs);
}
