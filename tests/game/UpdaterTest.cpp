/*
 * Runs the updater against a loopback HTTP server, with the message box and the shell replaced by
 * hooks, so that nothing is asked of a user or started. The server hands out update documents by
 * path; the updater reads one, may ask through the box hook, and on agreement passes a page and a
 * program to the shell hook. Both hooks write to file-level variables, which the tests read back.
 * A test sets the answer before it calls CheckUpdate, and Execute comes after that call.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "TestFiles.h"
#include "TestLog.h"
#include "Updater.h"
#include "fixtures/net/LoopbackHttpServer.h"
#include "net/WinShell.h"

namespace {

using TestNet::LoopbackHttpServer;
using TestNet::Request;
using TestNet::Response;

std::string s_question;
std::string s_caption;
int s_boxes = 0;
int s_answer = IDNO;
// Checks only the low four bits of the flags, which hold the button set; icon or default-button
// bits may vary freely.
int AnswerBox(const char* text, const char* caption, unsigned flags)
{
    ++s_boxes;
    s_question = text;
    s_caption = caption;
    EXPECT_EQ(flags & 0xFu, static_cast<unsigned>(MB_YESNO));
    return s_answer;
}

std::vector<std::string> s_shell;
// Joins each call into "verb|file|parameters" so one comparison covers all three. The 42 counts as
// success because ShellExecute reports errors with values of 32 or less.
int RecordShell(const char* verb, const char* file, const char* parameters)
{
    s_shell.push_back(std::string(verb) + "|" + file + "|" + parameters);
    return 42;
}

class UpdaterTest : public testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        Win_SetMessageBoxHook(AnswerBox);
        Win_SetShellExecuteHook(RecordShell);
        // The recorders outlive a test, so they are reset here; the default answer is to decline,
        // and a test that wants the update must set IDYES.
        s_boxes = 0;
        s_answer = IDNO;
        s_shell.clear();
        // LC_ALL takes precedence over LANG, so it has to go before "C" can take effect.
        unsetenv("LC_ALL");
        setenv("LANG", "C", 1);
        mTmp = std::make_unique<TestEnv::ScopedTmpDir>("updater");
        mDir = mTmp->Path();
        ASSERT_FALSE(mDir.empty());
    }
    void TearDown() override
    {
        Win_SetShellExecuteHook(nullptr);
        Win_SetMessageBoxHook(nullptr);
        mTmp.reset();
    }
    std::unique_ptr<TestEnv::ScopedTmpDir> mTmp;
    std::string mDir;
};

// Documents by path; "/setup" is a program of this platform.
Response Documents(const Request& r)
{
    // Versions appear both as strings and as bare numbers. With 111 as the program's own,
    // /force.json must yield 112 although 115 follows, while in /stale-force.json the forced 113
    // comes after 115 and the later 116 wins.
    static const std::pair<const char*, const char*> kDocuments[] = {
        {"/old.json", "{\"UpdateInfo\":[{\"Version\":\"111\"},{\"Version\":\"110\"}]}"},
        {"/pick.json",
         "{\"UpdateInfo\":[{\"Version\":\"112\",\"Comment\":\"a\"},{\"Version\":\"115\",\"Comment\":\"b\"},"
         "{\"Version\":\"113\",\"Comment\":\"c\"}]}"},
        {"/force.json",
         "{\"UpdateInfo\":[{\"Version\":112,\"Type\":\"force\",\"Comment\":\"forced\"},{\"Version\":\"115\"}]}"},
        {"/stale-force.json",
         "{\"UpdateInfo\":[{\"Version\":\"115\"},{\"Version\":\"113\",\"Type\":\"force\"},{\"Version\":\"116\","
         "\"Comment\":\"newest\"}]}"},
        {"/odd.json", "{\"Updates\":[]}"},
        {"/array.json", "[1,2,3]"},
    };
    Response out;
    for (const auto& d : kDocuments) {
        if (r.target == d.first) {
            out.body = d.second;
            return out;
        }
    }
    if (r.target == "/setup") {
        out.body = TestFiles::ReadText("/bin/true");
        return out;
    }
    // Any other path ends here; the /missing.json case relies on it.
    out.status = 404;
    out.reason = "Not Found";
    return out;
}

TEST_F(UpdaterTest, PicksTheNewestVersionAboveItsOwn)
{
    LoopbackHttpServer server(Documents);
    struct Case {
        const char* path;
        bool offered;
        const char* question;
    };
    const Case cases[] = {
        {"/old.json", false, ""},
        {"/pick.json", true, "The latest version was found. Do you update it?[Ver.111 -> 115]\n\nb"},
        {"/force.json", true, "The latest version was found. Do you update it?[Ver.111 -> 112]\n\nforced"},
        {"/stale-force.json", true, "The latest version was found. Do you update it?[Ver.111 -> 116]\n\nnewest"},
        {"/odd.json", false, ""},
        {"/array.json", false, ""},
        {"/missing.json", false, ""},
    };
    for (const Case& c : cases) {
        Updater updater;
        s_boxes = 0;
        // Cleared for each case, so a document that raises no box compares equal to the empty
        // question.
        s_question.clear();
        // False in the offered cases too, because the box is answered with IDNO.
        EXPECT_FALSE(updater.CheckUpdate(server.Url(c.path).c_str())) << c.path;
        EXPECT_EQ(s_boxes, c.offered ? 1 : 0) << c.path;
        EXPECT_EQ(s_question, c.question) << c.path;
        // The caption matters only when a box was shown; otherwise it is compared with itself, as
        // the last one shown is still stored.
        EXPECT_EQ(s_caption, c.offered ? "Update" : s_caption) << c.path;
        EXPECT_EQ(updater.mFile, "null");
        EXPECT_EQ(updater.mWeb, "null");
        // Declined: nothing to carry out.
        EXPECT_FALSE(updater.Execute());
    }
    EXPECT_TRUE(s_shell.empty());
}

TEST_F(UpdaterTest, AgreedUpdateOpensThePageAndRunsTheProgram)
{
    std::string document;
    // Captures the document by reference, since its text needs the server's own address and can be
    // written only once the server exists. It is replaced again further down for the second
    // updater.
    LoopbackHttpServer server([&document](const Request& r) {
        if (r.target == "/info.json") {
            Response out;
            out.body = document;
            return out;
        }
        return Documents(r);
    });
    // The document is UTF-8 (the program's own texts are CP932).
    document = std::string(reinterpret_cast<const char*>(
                   u8"{\"UpdateInfo\":[{\"Version\":\"120\",\"Title\":\"新しい版\",\"Comment\":\"修正\\ud83d\\ude00\",")) +
               "\"File\":\"" + server.Url("/setup") + "\",\"Web\":\"http://lumivale-re.example/news.html\"}]}";
    s_answer = IDYES;
    Updater updater;
    size_t mark = TestLog::Mark();
    ASSERT_TRUE(updater.CheckUpdate(server.Url("/info.json").c_str()));
    EXPECT_EQ(s_caption, "新しい版");
    // The surrogate pair in the comment is one character without a CP932 form, and it arrives as a
    // single space.
    EXPECT_EQ(s_question, "The latest version was found. Do you update it?[Ver.111 -> 120]\n\n修正 ");
    EXPECT_NE(TestLog::Since(mark).find(server.Url("/setup") + " http://lumivale-re.example/news.html"),
              std::string::npos);
    ASSERT_TRUE(updater.Execute());
    char folder[4096];
    ASSERT_NE(getcwd(folder, sizeof(folder)), nullptr);
    ASSERT_EQ(s_shell.size(), 2u);
    // The page is opened, the program run.
    EXPECT_EQ(s_shell[0], "open|http://lumivale-re.example/news.html|");
    // The program is saved in the temporary folder under the last part of its address, here
    // "setup", and receives the working folder inside the quoted /a argument.
    EXPECT_EQ(s_shell[1], "run|" + Win_GetTempFolder() + "/setup|\"/a" + folder + "\" /f");
    std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("説明ページ開いてみる。"), std::string::npos);
    EXPECT_NE(log.find("ダウンロードできたので実行するよ。"), std::string::npos);

    // Without a program only the page is opened.
    document = "{\"UpdateInfo\":[{\"Version\":\"120\",\"Web\":\"http://lumivale-re.example/news.html\"}]}";
    s_shell.clear();
    Updater pageOnly;
    ASSERT_TRUE(pageOnly.CheckUpdate(server.Url("/info.json").c_str()));
    EXPECT_EQ(pageOnly.mFile, "null");
    // The page has been opened, yet the result is false: true is returned here only when a program
    // was run as well.
    EXPECT_FALSE(pageOnly.Execute());
    EXPECT_EQ(s_shell.size(), 1u);
}

TEST(Updater, ConvertUtf8ToAnsi)
{
    struct Case {
        const char* utf8;
        const char* ansi;
    };
    // The byte 0xFF is never valid UTF-8 and turns into a space, as the emoji does. Its literal is
    // split because the "b" would otherwise be read as another hex digit of the escape.
    const Case cases[] = {
        {"abc", "abc"},
        {reinterpret_cast<const char*>(u8"日本語テキスト"), "日本語テキスト"},
        {reinterpret_cast<const char*>(u8"x😀y"), "x y"},
        {"a\xff" "b", "a b"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The result is a new array that the caller frees with delete[]; an empty input still
        // gives an array, while null gives null.
        char* out = Updater::ConvertUtf8ToAnsi(c.utf8);
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out, c.ansi) << c.utf8;
        delete[] out;
    }
    EXPECT_EQ(Updater::ConvertUtf8ToAnsi(nullptr), nullptr);
}

}  // namespace
