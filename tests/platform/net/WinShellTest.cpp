#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/WinShell.h"

namespace {

TEST(WinShell, CommandLinesSplitLikeTheShell)
{
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"", {}},
        {"  a  b ", {"a", "b"}},
        {"\"/a/home/x y\" /f", {"/a/home/x y", "/f"}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"\"\"", {""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        Win_SplitCommandLine(c.text, words);
        EXPECT_EQ(words, c.words) << c.text;
    }
}

std::string s_seen;
int Capture(const char* verb, const char* file, const char* parameters)
{
    s_seen = std::string(verb) + "|" + file + "|" + parameters;
    return 2;
}

TEST(WinShell, HookAnswersInsteadOfStarting)
{
    Win_SetShellExecuteHook(Capture);
    HINSTANCE result = ShellExecuteA(nullptr, "open", "http://example.org/", nullptr, nullptr, 1);
    Win_SetShellExecuteHook(nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(result), 2);
    EXPECT_EQ(s_seen, "open|http://example.org/|");
}

TEST(WinShell, RunsAProgramWithItsParametersAndReportsMissingFiles)
{
    char folder[] = "/tmp/shell-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string dir = folder;
    std::string script = dir + "/update program.sh";
    std::string out = dir + "/out.txt";
    FILE* f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '%s.tmp'\nmv '%s.tmp' '%s'\n", out.c_str(),
            out.c_str(), out.c_str());
    fclose(f);
    chmod(script.c_str(), 0755);

    HINSTANCE result = ShellExecuteA(nullptr, "open", script.c_str(), "\"/a/games/my game\" /f", nullptr, 1);
    EXPECT_GT(reinterpret_cast<intptr_t>(result), 32);
    std::string text;
    for (int i = 0; i < 200 && text.empty(); ++i) {
        usleep(20 * 1000);
        if (FILE* in = fopen(out.c_str(), "r")) {
            char buffer[256];
            size_t n = fread(buffer, 1, sizeof(buffer), in);
            text.assign(buffer, n);
            fclose(in);
        }
    }
    EXPECT_EQ(text, "[/a/games/my game]\n[/f]\n");

    result = ShellExecuteA(nullptr, "open", (dir + "/missing").c_str(), nullptr, nullptr, 1);
    EXPECT_EQ(reinterpret_cast<intptr_t>(result), SE_ERR_FNF);
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
