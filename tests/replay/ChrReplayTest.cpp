// Replays of the enemy kinds on the test stage: the game starts in its battle, where the test
// generator brings one family of kinds at once (chosen by the buttons the replay holds); the
// heroine lets every enemy hit her first, then fights them. Each replay runs twice side by
// side (both runs must go the same way). The log tells what each kind did: it came, moved,
// attacked and hit her (its shots flew and hit), was hit, fell, vanished and dropped its
// jewels, and a boss used each of its special attacks; the screenshots show each kind where it
// stands (a screenshot with the kind hidden differs there).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ReplayHarness.h"

using namespace Replay;

namespace {

struct Family {
    const char* name;  // the replay chr_<name>.txt
    std::vector<int> kinds;
};

const Family kFamilies[] = {
    {"golems", {2, 3, 4, 5}},    {"hands", {6, 7, 8, 9}},         {"flyers", {10, 11}},
    {"hulking", {12, 13}},       {"vortices", {14, 15}},          {"bosses", {16, 17, 18}},
    {"lastbosses", {19, 20}},
};

const std::set<int> kShooters = {3, 4, 5, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20};
const std::map<int, std::vector<int>> kSpecials = {
    {16, {150, 151, 152, 153}}, {17, {150, 151, 152, 153}}, {18, {150, 151, 152, 153}},
    {19, {150, 151, 152}},      {20, {150, 151, 152, 153}},
};

bool Did(const Played& run, int kind, const std::string& event)
{
    return run.log.find("[Replay] chr " + std::to_string(kind) + " " + event + "\n") != std::string::npos ||
           run.log.find("[Replay] chr " + std::to_string(kind) + " " + event + "\r") != std::string::npos;
}

class ChrReplay : public ::testing::TestWithParam<Family> {};

}  // namespace

TEST_P(ChrReplay, EachKindFightsFallsVanishesDropsAndIsSeen)
{
    const Family& family = GetParam();
    const std::vector<Played> runs = PlayTwice(std::string("chr_") + family.name + ".txt");
    ExpectSameRuns(runs);
    for (const Played& run : runs) {
        EXPECT_EQ(run.scenes, std::vector<std::string>{"Action"});
        for (int kind : family.kinds) {
            SCOPED_TRACE("kind " + std::to_string(kind));
            for (const char* event : {"in", "moves", "hits the heroine", "is hit", "down", "gone", "drop"}) {
                EXPECT_TRUE(Did(run, kind, event)) << event;
            }
            EXPECT_EQ(Did(run, kind, "shot"), kShooters.count(kind) != 0);
            if (kShooters.count(kind)) {
                EXPECT_TRUE(Did(run, kind, "shot hits"));
            }
            const auto specials = kSpecials.find(kind);
            if (specials != kSpecials.end()) {
                for (int action : specials->second) {
                    EXPECT_TRUE(Did(run, kind, "attack " + std::to_string(action))) << action;
                }
            }
        }
    }
    // The first screenshot shows the battle; each later one hides one kind, which was seen
    // where it stood.
    const Played& run = runs[0];
    const std::vector<Bare> bare = BareShots(run);
    ASSERT_EQ(run.shots.size(), bare.size() + 1);
    const Picture whole(run.Shot(0));
    ExpectRich(whole, "battle");
    std::set<int> seen;
    for (size_t i = 0; i < bare.size(); ++i) {
        SCOPED_TRACE("kind " + std::to_string(bare[i].kind));
        const Picture without(run.Shot(i + 1));
        ASSERT_TRUE(without.Valid());
        // More than 400 pixels of the base screen's 960 x 720.
        const double differing = Differing(whole, without, bare[i]);
        Figure("kind " + std::to_string(bare[i].kind), "differing share", differing);
        EXPECT_GT(differing, 400.0 / (960 * 720));
        seen.insert(bare[i].kind);
    }
    for (int kind : family.kinds) {
        EXPECT_TRUE(seen.count(kind)) << "kind " << kind << " in the screenshot";
    }
    Remove(runs);
}

INSTANTIATE_TEST_SUITE_P(Families, ChrReplay, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });
