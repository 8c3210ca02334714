#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestFiles.h"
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

// Writes an executable shell script whose output, written whole at its end, goes to `out`.
void WriteScript(const std::string& path, const std::string& body, const std::string& out)
{
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "#!/bin/sh\n{\n%s\n} > '%s.tmp'\nmv '%s.tmp' '%s'\n", body.c_str(), out.c_str(), out.c_str(),
            out.c_str());
    fclose(f);
    chmod(path.c_str(), 0755);
}

// What a started program wrote to `out`, once it is there (empty after 4 s).
std::string WaitForOutput(const std::string& out)
{
    std::string text;
    for (int i = 0; i < 200 && text.empty(); ++i) {
        usleep(20 * 1000);
        text = TestFiles::ReadText(out);
    }
    return text;
}

TEST(WinShell, RunsAProgramWithItsParametersAndReportsMissingFiles)
{
    char folder[] = "/tmp/shell-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string dir = folder;
    std::string script = dir + "/update program.sh";
    std::string out = dir + "/out.txt";
    WriteScript(script, "for a in \"$@\"; do echo \"[$a]\"; done", out);

    HINSTANCE result = Win_RunProgram(script.c_str(), "\"/a/games/my game\" /f", nullptr);
    EXPECT_GT(reinterpret_cast<intptr_t>(result), 32);
    EXPECT_EQ(WaitForOutput(out), "[/a/games/my game]\n[/f]\n");
    // Named from the current folder, the file is the one run.
    unlink(out.c_str());
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    result = Win_RunProgram("update program.sh", "/g", nullptr);
    ASSERT_EQ(chdir(here), 0);
    EXPECT_GT(reinterpret_cast<intptr_t>(result), 32);
    EXPECT_EQ(WaitForOutput(out), "[/g]\n");

    result = Win_RunProgram((dir + "/missing").c_str(), nullptr, nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(result), SE_ERR_FNF);
    chmod(script.c_str(), 0644);
    result = Win_RunProgram(script.c_str(), nullptr, nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(result), SE_ERR_ACCESSDENIED);
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// A scratch folder of the test's own, first in PATH while it lives (where a test puts its own
// opener), removed with what it holds.
class OpenerFolder {
public:
    OpenerFolder()
    {
        char folder[] = "/tmp/shell-test-XXXXXX";
        if (mkdtemp(folder)) {
            mPath = folder;
        }
        const char* path = getenv("PATH");
        mSavedPath = path ? path : "";
        setenv("PATH", (mPath + ":" + mSavedPath).c_str(), 1);
    }
    ~OpenerFolder()
    {
        setenv("PATH", mSavedPath.c_str(), 1);
        EXPECT_EQ(system(("rm -rf '" + mPath + "'").c_str()), 0);
    }
    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
    std::string mSavedPath;
};

// A document is opened, never run, also with an execute bit (as every file of a vfat or ntfs
// disk shows), and a relative name that starts with '-' reaches the opener as a name, not as an
// option.
TEST(WinShell, ADocumentGoesToTheOpenerAsANameAndIsNeverRun)
{
    OpenerFolder folder;
    const std::string dir = folder.Path();
    ASSERT_FALSE(dir.empty());
    const std::string out = dir + "/out.txt";
    // The opener names what it was given, one word a line.
    WriteScript(dir + "/xdg-open", "for a in \"$@\"; do echo \"[$a]\"; done", out);
    const std::string ran = dir + "/ran.txt";
    WriteScript(dir + "/notes.txt", "echo run", ran);
    ASSERT_TRUE(TestFiles::WriteText(dir + "/-x.txt", "a document"));
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);

    struct Case {
        std::string file;
        const char* given;
    };
    const Case cases[] = {
        {dir + "/notes.txt", nullptr},
        {"notes.txt", "[./notes.txt]\n"},
        {"-x.txt", "[./-x.txt]\n"},
    };
    for (const Case& c : cases) {
        unlink(out.c_str());
        HINSTANCE result = ShellExecuteA(nullptr, "open", c.file.c_str(), "/f", nullptr, 1);
        EXPECT_GT(reinterpret_cast<intptr_t>(result), 32) << c.file;
        EXPECT_EQ(WaitForOutput(out), c.given ? std::string(c.given) : "[" + c.file + "]\n") << c.file;
    }
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(TestFiles::ReadText(ran), "") << "the document was run";
}

// An address goes to the desktop's opener, found through PATH. It starts with no signal blocked,
// although the crash report opens its page from a fault's handler, where the fault's signal is.
TEST(WinShell, TheOpenerIsFoundThroughPathAndStartsWithNoSignalBlocked)
{
    OpenerFolder folder;
    const std::string dir = folder.Path();
    ASSERT_FALSE(dir.empty());
    const std::string out = dir + "/out.txt";
    // Not a shell: one clears its signal mask as it starts.
    const std::string opener = dir + "/xdg-open";
    FILE* f = fopen(opener.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f,
            "#!/usr/bin/awk -f\nBEGIN {\n  out = \"%s\"\n  print ARGV[1] > (out \".tmp\")\n"
            "  while ((getline line < \"/proc/self/status\") > 0) if (line ~ /^SigBlk/) print line > (out \".tmp\")\n"
            "  close(out \".tmp\")\n  system(\"mv '\" out \".tmp' '\" out \"'\")\n  exit\n}\n",
            out.c_str());
    fclose(f);
    chmod(opener.c_str(), 0755);

    sigset_t held, before;
    sigemptyset(&held);
    sigaddset(&held, SIGSEGV);
    sigaddset(&held, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &held, &before);
    HINSTANCE result = ShellExecuteA(nullptr, "open", "http://example.org/", nullptr, nullptr, 1);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    EXPECT_GT(reinterpret_cast<intptr_t>(result), 32);
    EXPECT_EQ(WaitForOutput(out), "http://example.org/\nSigBlk:\t0000000000000000\n");
}

}  // namespace
