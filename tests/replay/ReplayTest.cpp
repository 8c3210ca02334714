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

// A screenshot shows the frame it is taken on, whatever frames were drawn before it: the title's
// Options at 16:9, a press down every 23 frames with a screenshot on its frame, played beside the
// same presses with a screenshot on each frame before a press as well (so the frames drawn before
// differ). Each press's two pictures are the same, and show the choice moved by the press. The
// screens' dark cover lies on the title's picture alone: the black bars beside it stay black.
TEST(ReplayTest, AScreenshotShowsTheFrameItIsTakenOn)
{
    const std::vector<Played> runs = PlayEach({"pressshot.txt", "pressshot-before.txt"});
    ASSERT_EQ(runs.size(), 2u);
    for (const Played& run : runs) {
        ExpectCleanRun(run);
    }
    constexpr size_t kPresses = 14;
    ASSERT_EQ(runs[0].shots.size(), kPresses);
    ASSERT_EQ(runs[1].shots.size(), 2 * kPresses);
    for (size_t i = 0; i < kPresses; ++i) {
        EXPECT_EQ(ReadText(runs[0].Shot(i)), ReadText(runs[1].Shot(2 * i + 1))) << "press " << i + 1;
    }
    // The first press moved the choice from the first line (centred at y 140 of the base screen)
    // to the second (176): the bar behind the chosen line lies there on the press's own frame.
    const Picture first(runs[0].Shot(0));
    ASSERT_TRUE(first.Valid());
    auto bar = [](Rgb c) { return c.b > c.r + 30 && c.b > 70; };
    const double second = first.Share(400, 164, 660, 188, bar);
    const double before = first.Share(400, 128, 660, 152, bar);
    Figure("Options", "bar on the second line", second);
    Figure("Options", "bar on the first line", before);
    EXPECT_GT(second, 0.5);
    EXPECT_LT(before, 0.1);
    // The bars beside the title's picture (160 base pixels on each side at 16:9).
    auto black = [](Rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; };
    const double left = first.Share(-160, 0, 0, 720, black);
    const double right = first.Share(960, 0, 1120, 720, black);
    Figure("Options", "black share of the left bar", left);
    Figure("Options", "black share of the right bar", right);
    EXPECT_EQ(left, 1.0);
    EXPECT_EQ(right, 1.0);
    Remove(runs);
}
