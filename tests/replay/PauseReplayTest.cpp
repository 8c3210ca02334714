// The pause menu's way back to the title with the pause button pressed again in the very next
// frame (tests/replay/pause.txt): the battle goes and the title comes up and quits, with no
// second pause of a scene that is gone. In the address build the player is instrumented too.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Plays a replay once in a fresh user folder; the player's exit code, -1 when it did not exit.
int Play(const std::string& replay, const std::string& home)
{
    std::vector<std::string> words = {"/usr/bin/env", "XDG_DATA_HOME=" + home, REPLAY_PLAYER,
                                      std::string(REPLAY_FOLDER) + "/" + replay, QZL_RUN_DIR};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = home + "/player.txt";
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int status = 0;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// "[Replay] scene <name>" lines of the log, in order.
std::vector<std::string> Scenes(const std::string& log)
{
    std::vector<std::string> scenes;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("[Replay] scene ");
        if (at != std::string::npos) {
            const std::string name = line.substr(at + 15);
            scenes.push_back(name.substr(0, name.find(' ')));
        }
    }
    return scenes;
}

}  // namespace

TEST(PauseReplayTest, LeavingThroughThePauseMenuAllowsNoFurtherPause)
{
    char folder[] = "/tmp/lumivale-pause-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string home = folder;
    const int exitCode = Play("pause.txt", home);
    const std::string log = ReadText(home + "/LumivaleRe/LumivaleRe.log");
    EXPECT_EQ(exitCode, 0) << ReadText(home + "/player.txt");
    EXPECT_EQ(log.find("Fatal Error"), std::string::npos);
    EXPECT_EQ(Scenes(log), (std::vector<std::string>{"Title", "Adv", "Action", "Title"}));
    // The battle was left through the menu, not lost.
    EXPECT_NE(log.find("demos0101.qzs] : stage 1"), std::string::npos);
    EXPECT_EQ(log.find("demoe0010.qzs]"), std::string::npos);
    if (::testing::Test::HasFailure()) {
        printf("kept for a look: %s\n", home.c_str());
    } else {
        EXPECT_EQ(::system(("rm -rf '" + home + "'").c_str()), 0);
    }
}
