// The pause menu's way back to the title with the pause button pressed again in the very next
// frame (pause.txt): the battle goes and the title comes up and quits, with no second pause of
// a scene that is gone (it used to draw the freed stage). In the address build the player is
// instrumented too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReplayHarness.h"

using namespace Replay;

TEST(PauseReplayTest, LeavingThroughThePauseMenuAllowsNoFurtherPause)
{
    const std::vector<Played> runs = PlayTwice("pause.txt");
    ExpectSameRuns(runs);
    for (const Played& run : runs) {
        EXPECT_EQ(run.scenes, (std::vector<std::string>{"Title", "Adv", "Action", "Title"}));
        // The battle was left through the menu, not lost.
        EXPECT_NE(run.log.find("demos0101.qzs] : stage 1"), std::string::npos);
        EXPECT_EQ(run.log.find("demoe0010.qzs]"), std::string::npos);
    }
    Remove(runs);
}
