#include <gtest/gtest.h>

#include <dirent.h>
#include <minizip/unzip.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Core/QZLSystem.h"
#include "Debug/QZLCrashReportWindow.h"
#include "Debug/QZLDebugHelp.h"
#include "Debug/QZLSystemReport.h"
#include "IO/QZLFile.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "TestLog.h"
#include "debughelp/LastError.h"
#include "fixtures/net/LoopbackHttpServer.h"
#include "net/WinShell.h"

namespace {

bool ContinueAfterAssert(const char*, const char*, unsigned)
{
    return true;
}

TEST(ReplaceString, ReplacesEveryOccurrenceOnce)
{
    struct Case {
        const char* text;
        const char* search;
        const char* replacement;
        const char* result;
    };
    const Case cases[] = {
        {"a.log.log", ".log", ".zip", "a.zip.zip"},
        {"/tmp/x.log/LumivaleRe.log", ".log", ".zip", "/tmp/x.zip/LumivaleRe.zip"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"abc", "", "x", "abc"},
        {"abc", "abc", "", ""},
        {"no match", "zz", "y", "no match"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        QZL::ReplaceString(text, c.search, c.replacement);
        EXPECT_EQ(text, c.result) << c.text;
    }
}

TEST(DebugHelp, ExceptionNames)
{
    EXPECT_STREQ(QZL::DebugHelp::GetExceptionName(0xC0000005), "EXCEPTION_ACCESS_VIOLATION");
    EXPECT_STREQ(QZL::DebugHelp::GetExceptionName(0x80000003), "EXCEPTION_BREAKPOINT");
    EXPECT_STREQ(QZL::DebugHelp::GetExceptionName(0xC00000FD), "EXCEPTION_STACK_OVERFLOW");
    EXPECT_EQ(QZL::DebugHelp::GetExceptionName(0x40000015), nullptr);
}

struct Stack {
    bool ok = false;
    stl::dbg::vector<stl::dbg::string> lines;
};

__attribute__((noinline)) void WalkFromHere(Stack* out)
{
    CONTEXT context;
    RtlCaptureContext(&context);
    out->ok = QZL::DebugHelp::GetCallStack(&context, out->lines);
    __asm__ volatile("" ::: "memory");
}

__attribute__((noinline)) void OuterCaller(Stack* out)
{
    WalkFromHere(out);
    __asm__ volatile("" ::: "memory");
}

TEST(DebugHelp, CallStackNamesFunctionsWithTheirLines)
{
    TestLog::Open();
    ASSERT_TRUE(QZL::DebugHelp::Initialize());
    // A second start is reported as an error.
    QZL::SetAssertHook(ContinueAfterAssert);
    size_t mark = TestLog::Mark();
    EXPECT_TRUE(QZL::DebugHelp::Initialize());
    QZL::SetAssertHook(nullptr);
    EXPECT_NE(TestLog::Since(mark).find("すでに初期済みっぽい。"), std::string::npos);

    Stack stack;
    OuterCaller(&stack);
    ASSERT_TRUE(stack.ok);
    ASSERT_GE(stack.lines.size(), 3u);
    EXPECT_NE(stack.lines[0].find("DebugHelpTest.cpp ("), std::string::npos) << stack.lines[0];
    EXPECT_NE(stack.lines[0].find("WalkFromHere"), std::string::npos) << stack.lines[0];
    EXPECT_NE(stack.lines[1].find("OuterCaller"), std::string::npos) << stack.lines[1];
    for (const auto& line : stack.lines) {
        EXPECT_EQ(line.back(), '\n');
    }

    char text[8192];
    ASSERT_TRUE(QZL::DebugHelp::GetCurrentCallStack(text, sizeof(text), 0));
    EXPECT_NE(std::string(text).find("CallStackNamesFunctionsWithTheirLines"), std::string::npos) << text;
    char small[40];
    ASSERT_TRUE(QZL::DebugHelp::GetCurrentCallStack(small, sizeof(small), 0));
    EXPECT_LT(strlen(small), sizeof(small));

    stl::dbg::string symbol;
    EXPECT_TRUE(QZL::DebugHelp::GetSymbolText(reinterpret_cast<DWORD64>(&OuterCaller), symbol));
    EXPECT_NE(symbol.find("OuterCaller"), std::string::npos) << symbol;
    symbol.clear();
    EXPECT_FALSE(QZL::DebugHelp::GetSymbolText(0x10, symbol));
    EXPECT_EQ(symbol, "Failed to retrieve symbol information: 0x10\n");

    // Without the library nothing can be walked.
    QZL::DebugHelp::Finalize();
    stack = Stack();
    mark = TestLog::Mark();
    OuterCaller(&stack);
    EXPECT_FALSE(stack.ok);
    EXPECT_NE(TestLog::Since(mark).find("ハンドル未初期化\n"), std::string::npos);
}

TEST(DebugHelp, LastErrorIsLoggedWithItsText)
{
    TestLog::Open();
    size_t mark = TestLog::Mark();
    SetLastError(2);
    QZL::DebugHelp::LogLastError();
    EXPECT_NE(TestLog::Since(mark).find("LastError : (0x00000002)No such file or directory"), std::string::npos);
}

// ---- the whole report, in a child process that really faults

struct Child {
    int answer = QZL::CrashReportWindow::RESULT_SEND;
    bool crashingScreenshot = false;
    bool player = false;  // no stand-in answers the window: a player would have to
    std::string uploadUrl;
    std::string pageUrl;
    // A link to this file planted under the crash file of this extension (".dmp", or
    // "_LumivaleRe.zip" for the archive) in the crash folder, before the crash.
    std::string plantedName;
    std::string crashFolder;
    std::string victim;
};
Child s_child;

int AnswerWindow(char* comment, size_t capacity)
{
    snprintf(comment, capacity, "jumped off the ledge\r\n2nd line");
    return s_child.answer;
}

int PrintBox(const char* text, const char* caption, unsigned)
{
    const char* closingJa = "致命的なエラーが発生したので終了します。申し訳ございません。。。";
    fprintf(stderr, "box[%s]: %s\n", caption, strcmp(text, closingJa) == 0 ? "closing:ja" : text);
    return IDOK;
}

int PrintShell(const char* verb, const char* file, const char*)
{
    fprintf(stderr, "shell:%s %s\n", verb, file);
    return 42;
}

bool FakeScreen(QZL::IO::File::ScreenShotImage& image)
{
    if (s_child.crashingScreenshot) {
        *reinterpret_cast<volatile int*>(static_cast<uintptr_t>(0x20) + image.width) = 1;
    }
    static uint8_t pixels[4 * 4 * 4];
    image.width = 4;
    image.height = 4;
    image.stride = 16;
    image.bottomUp = false;
    image.pixels = pixels;
    return true;
}

__attribute__((noinline)) void CrashHere()
{
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 7;
}

// The crash files' names start with the time the log was opened.
std::string CrashStamp()
{
    const SYSTEMTIME& start = QZL::Logger::GetStartTime();
    char stamp[32];
    snprintf(stamp, sizeof(stamp), "%04d%02d%02d_%02d%02d%02d", start.wYear, start.wMonth, start.wDay, start.wHour,
             start.wMinute, start.wSecond);
    return stamp;
}

// What a game does at start-up, then the crash.
void RunChild(void (*crash)())
{
    QZL::Logger::Initialize("Test", "LumivaleRe");
    SetUnhandledExceptionFilter(QZL::DebugHelp::UnhandledExceptionFilter);
    QZL::DebugHelp::Initialize();
    if (!QZL::System::getInstance()) {
        QZL::System::Create();
    }
    // The report without its one-second clock measurement.
    static QZL::SystemCpuProbe probe = QZL::SystemReport::MachineCpuProbe();
    probe.wait = [](DWORD) {};
    QZL::SystemReport::SetCpuProbe(&probe);
    QZL::SystemReport::writePCSpec(*QZL::System::getInstance());
    QZL::DebugHelp::SetReportEndpoints(s_child.uploadUrl.c_str(), s_child.pageUrl.c_str());
    QZL::CrashReportWindow::SetAnswerHook(s_child.player ? nullptr : AnswerWindow);
    QZL::IO::File::SetScreenShotSource(FakeScreen);
    Win_SetMessageBoxHook(PrintBox);
    Win_SetShellExecuteHook(PrintShell);
    QZL::SetAssertHook(nullptr);
    if (!s_child.plantedName.empty()) {
        mkdir(s_child.crashFolder.c_str(), 0700);
        const std::string link = s_child.crashFolder + "/" + CrashStamp() + s_child.plantedName;
        if (symlink(s_child.victim.c_str(), link.c_str()) != 0) {
            _exit(99);
        }
    }
    crash();
}

class CrashReportDeathTest : public testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/crash-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mDir = folder;
        Keep("TMPDIR", mDir.c_str());
        Keep("XDG_DATA_HOME", (mDir + "/user").c_str());
        // Made here, the temporary folder is the children's too.
        const std::string temp = Win_GetTempFolder();
        ASSERT_FALSE(temp.empty());
        mCrash = temp + "/QZLLog";
        Keep("LC_ALL", "C");
        Keep("LANG", "C");
        // The child shares this process's memory: the server thread keeps serving here.
        mStyle = testing::GTEST_FLAG(death_test_style);
        testing::GTEST_FLAG(death_test_style) = "fast";
        s_child = Child();
    }
    void TearDown() override
    {
        testing::GTEST_FLAG(death_test_style) = mStyle;
        for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) {
            if (it->had) {
                setenv(it->name.c_str(), it->value.c_str(), 1);
            } else {
                unsetenv(it->name.c_str());
            }
        }
        EXPECT_EQ(system(("rm -rf '" + mDir + "'").c_str()), 0);
    }
    void Keep(const char* name, const char* value)
    {
        const char* old = getenv(name);
        mSaved.push_back({name, old ? old : "", old != nullptr});
        setenv(name, value, 1);
    }

    // Files in the crash folder.
    std::vector<std::string> CrashFiles() { return Names(mCrash); }

    // Files in a folder, without the hidden ones.
    static std::vector<std::string> Names(const std::string& folder)
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* e = readdir(dir)) {
                if (e->d_name[0] != '.') {
                    names.push_back(e->d_name);
                }
            }
            closedir(dir);
        }
        return names;
    }

    std::map<std::string, std::string> ArchiveEntries(const std::string& path)
    {
        std::map<std::string, std::string> entries;
        unzFile zip = unzOpen64(path.c_str());
        if (!zip) {
            return entries;
        }
        for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
            char name[256];
            unzGetCurrentFileInfo64(zip, nullptr, name, sizeof(name), nullptr, 0, nullptr, 0);
            unzOpenCurrentFile(zip);
            std::string content;
            char buffer[8192];
            int n;
            while ((n = unzReadCurrentFile(zip, buffer, sizeof(buffer))) > 0) {
                content.append(buffer, static_cast<size_t>(n));
            }
            unzCloseCurrentFile(zip);
            entries[name] = content;
        }
        unzClose(zip);
        return entries;
    }

    struct Saved {
        std::string name;
        std::string value;
        bool had;
    };
    std::vector<Saved> mSaved;
    std::string mDir;
    std::string mCrash;  // the crash folder
    std::string mStyle;
};

TEST_F(CrashReportDeathTest, AccessViolationIsReportedPackedAndSent)
{
    TestNet::LoopbackHttpServer server([](const TestNet::Request&) { return TestNet::Response(); });
    s_child.uploadUrl = server.Url("/errorreport/senddump.php");
    s_child.pageUrl = server.Url("/works/errorres.html");
    EXPECT_EXIT(RunChild(CrashHere), testing::ExitedWithCode(FATAL_APP_EXIT_CODE),
                "box\\[Information\\]: Fatal Error : \n\n adress : \\[0x[0-9a-f]+\\] \n code : "
                "\\[EXCEPTION_ACCESS_VIOLATION\\] \n info : \\[write access 0x00000010\\] \n dump : \\[.*/QZLLog/"
                "[0-9]{8}_[0-9]{6}_LumivaleRe.zip\\]\n"
                ".*box\\[Fatal Application Exit\\]: We're sorry! A fatal error occurred. Please restart the game.");

    // Only the archive is left, with the three files of the crash.
    std::vector<std::string> files = CrashFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string archive = files[0];
    ASSERT_EQ(archive.size(), std::string("20240102_030405_LumivaleRe.zip").size()) << archive;
    const std::string stamp = archive.substr(0, 15);
    std::map<std::string, std::string> entries = ArchiveEntries(mCrash + "/" + archive);
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_TRUE(entries.count(stamp + ".dmp"));
    ASSERT_TRUE(entries.count(stamp + ".png"));
    ASSERT_TRUE(entries.count(stamp + ".log"));
    EXPECT_EQ(entries[stamp + ".png"].substr(1, 3), "PNG");
    EXPECT_NE(entries[stamp + ".dmp"].find("Exception 0xc0000005"), std::string::npos);
    const std::string log = Win_Utf8ToCp932(entries[stamp + ".log"].c_str());
    EXPECT_NE(log.find("PCスペック"), std::string::npos);
    const size_t stackAt = log.find("コールスタック:\n");
    ASSERT_NE(stackAt, std::string::npos);
    const size_t crashLine = log.find("CrashHere", stackAt);
    ASSERT_NE(crashLine, std::string::npos) << log.substr(stackAt);
    // The faulting function is the first frame.
    EXPECT_EQ(log.find('\n', stackAt + 1) + 1, log.rfind('\n', crashLine) + 1) << log.substr(stackAt);
    EXPECT_NE(log.find("DebugHelpTest.cpp (", stackAt), std::string::npos);
    EXPECT_NE(log.find("info : [write access 0x00000010]"), std::string::npos);

    // Information part, then the archive.
    std::vector<TestNet::Request> seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/errorreport/senddump.php");
    EXPECT_NE(seen[0].body.find("filename=\"" + archive + ".info\"\nContent-Type: text/plain\n\n"
                                "jumped off the ledge\r\n2nd line\n--"),
              std::string::npos);
    const std::string zipBytes = TestFiles::ReadText(mCrash + "/" + archive);
    EXPECT_NE(seen[1].body.find("filename=\"" + archive + "\"\nContent-Type: application/octet-stream\n\n" + zipBytes +
                                "\n--"),
              std::string::npos);
}

TEST_F(CrashReportDeathTest, CancelSendsNothingAndJapaneseUsersGetThePage)
{
    TestNet::LoopbackHttpServer server([](const TestNet::Request&) { return TestNet::Response(); });
    s_child.uploadUrl = server.Url("/errorreport/senddump.php");
    s_child.pageUrl = "http://lumivale-re.example/works/errorres.html";
    s_child.answer = QZL::CrashReportWindow::RESULT_CANCEL;
    EXPECT_EXIT(RunChild(CrashHere), testing::ExitedWithCode(FATAL_APP_EXIT_CODE), "Fatal Error");
    EXPECT_EQ(server.RequestCount(), 0u);

    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    s_child.answer = QZL::CrashReportWindow::RESULT_CLOSED;
    EXPECT_EXIT(RunChild(CrashHere), testing::ExitedWithCode(FATAL_APP_EXIT_CODE),
                "shell:open http://lumivale-re.example/works/errorres.html\n.*closing:ja");
    EXPECT_EQ(server.RequestCount(), 0u);
}

// On a display nobody sees (the offscreen driver here) the report window could never be
// answered: the report ends without it, sends nothing and the program exits.
TEST_F(CrashReportDeathTest, WithoutADisplayTheReportDoesNotWaitForItsWindow)
{
    TestNet::LoopbackHttpServer server([](const TestNet::Request&) { return TestNet::Response(); });
    s_child.uploadUrl = server.Url("/errorreport/senddump.php");
    s_child.pageUrl = server.Url("/works/errorres.html");
    s_child.player = true;
    Keep("SDL_VIDEODRIVER", "offscreen");
    EXPECT_EXIT(RunChild(CrashHere), testing::ExitedWithCode(FATAL_APP_EXIT_CODE),
                "Fatal Error.*box\\[Fatal Application Exit\\]");
    EXPECT_EQ(server.RequestCount(), 0u);
}

__attribute__((noinline)) void FailAssertion()
{
    QZL_ASSERT(1 + 1 == 3);
    // Keeps the report call from becoming a jump that leaves no frame of this function.
    __asm__ volatile("" ::: "memory");
}

TEST_F(CrashReportDeathTest, AssertionsAndFaultsDuringTheReport)
{
    TestNet::LoopbackHttpServer server([](const TestNet::Request&) { return TestNet::Response(); });
    s_child.uploadUrl = server.Url("/errorreport/senddump.php");
    s_child.answer = QZL::CrashReportWindow::RESULT_CANCEL;
    // A failed assertion breaks into the report.
    EXPECT_EXIT(RunChild(FailAssertion), testing::ExitedWithCode(FATAL_APP_EXIT_CODE),
                "code : \\[EXCEPTION_BREAKPOINT\\]");
    std::vector<std::string> files = CrashFiles();
    ASSERT_EQ(files.size(), 1u);
    std::map<std::string, std::string> entries = ArchiveEntries(mCrash + "/" + files[0]);
    const std::string stamp = files[0].substr(0, 15);
    const std::string log = Win_Utf8ToCp932(entries[stamp + ".log"].c_str());
    EXPECT_NE(log.find("Assert!!(1 + 1 == 3)"), std::string::npos);
    EXPECT_NE(log.find("FailAssertion", log.find("コールスタック:")), std::string::npos)
        << log.substr(log.find("コールスタック:"), 2000);
    EXPECT_EQ(system(("rm -rf '" + mCrash + "'").c_str()), 0);

    // A fault inside the report skips that step only: one report, the rest still packed.
    s_child.crashingScreenshot = true;
    EXPECT_EXIT(RunChild(CrashHere), testing::ExitedWithCode(FATAL_APP_EXIT_CODE), "EXCEPTION_ACCESS_VIOLATION");
    files = CrashFiles();
    ASSERT_EQ(files.size(), 1u);
    entries = ArchiveEntries(mCrash + "/" + files[0]);
    const std::string stamp2 = files[0].substr(0, 15);
    EXPECT_TRUE(entries.count(stamp2 + ".dmp"));
    EXPECT_TRUE(entries.count(stamp2 + ".log"));
    EXPECT_FALSE(entries.count(stamp2 + ".png"));
    const std::string log2 = Win_Utf8ToCp932(entries[stamp2 + ".log"].c_str());
    const size_t first = log2.find("コールスタック:");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log2.find("コールスタック:", first + 1), std::string::npos);
}

// A signal another process sent is no memory fault: the summary and the dump name the signal
// and its sender, where a real fault keeps its code and its address.
TEST_F(CrashReportDeathTest, TheReportSaysWhetherAFaultOrAnotherProcessEndedTheGame)
{
    s_child.answer = QZL::CrashReportWindow::RESULT_CANCEL;
    const std::string user = "\\(user " + std::to_string(getuid()) + "\\)";
    struct Case {
        void (*crash)();
        std::string summary;
        const char* dump;
    };
    const Case cases[] = {
        {CrashHere, "code : \\[EXCEPTION_ACCESS_VIOLATION\\] \n info : \\[write access 0x00000010\\]",
         "Exception 0xc0000005"},
        {[] { TestEnv::SendFromAnotherProcess(SIGSEGV); },
         "code : \\[SIGSEGV\\] \n info : \\[sent by process [1-9][0-9]* " + user + "\\] \n dump",
         "Signal 11 sent by process "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(system(("rm -rf '" + mCrash + "'").c_str()), 0);
        EXPECT_EXIT(RunChild(c.crash), testing::ExitedWithCode(FATAL_APP_EXIT_CODE), c.summary) << c.dump;
        std::vector<std::string> files = CrashFiles();
        ASSERT_EQ(files.size(), 1u) << c.dump;
        std::map<std::string, std::string> entries = ArchiveEntries(mCrash + "/" + files[0]);
        EXPECT_NE(entries[files[0].substr(0, 15) + ".dmp"].find(c.dump), std::string::npos) << c.dump;
    }
}

// Crash files go only into a folder of the user's own, each made new: links planted where the
// crash folder or a crash file goes are never written through.
TEST_F(CrashReportDeathTest, CrashFilesAreWrittenThroughNoPlantedLink)
{
    s_child.answer = QZL::CrashReportWindow::RESULT_CANCEL;
    const std::string victims = mDir + "/victim";
    const std::string victim = victims + "/file";
    const std::string log = mDir + "/user/LumivaleRe/LumivaleRe.log";
    struct Case {
        const char* what;
        std::string folderLink;   // a link to the victims' folder planted here
        const char* plantedName;  // or a link to the victim file under this crash file's name
        // The crash folder's files after the crash, the stamp cut (none: the folder was refused).
        std::vector<std::string> left;
        const char* logged;
    };
    const Case cases[] = {
        {"QZLLog of the shared TMPDIR", mDir + "/QZLLog", "", {"_LumivaleRe.zip"}, ""},
        {"QZLLog of the user's own folder", mCrash, "", {}, "クラッシュフォルダが自分専用のフォルダではないので使いません。"},
        {"the dump", "", ".dmp", {".dmp", "_LumivaleRe.zip"}, "クラッシュファイルを作れませんでした。"},
        {"the archive", "", "_LumivaleRe.zip", {".dmp", ".log", ".png", "_LumivaleRe.zip"},
         "クラッシュファイルを作れませんでした。"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(system(("rm -rf '" + mCrash + "' '" + mDir + "/QZLLog' '" + victims + "'").c_str()), 0);
        ASSERT_EQ(mkdir(victims.c_str(), 0700), 0);
        ASSERT_TRUE(TestFiles::WriteText(victim, "kept"));
        if (!c.folderLink.empty()) {
            ASSERT_EQ(symlink(victims.c_str(), c.folderLink.c_str()), 0) << c.what;
        }
        s_child.plantedName = c.plantedName;
        s_child.crashFolder = mCrash;
        s_child.victim = victim;
        EXPECT_EXIT(RunChild(CrashHere), testing::ExitedWithCode(FATAL_APP_EXIT_CODE), "Fatal Error") << c.what;

        EXPECT_EQ(Names(victims), std::vector<std::string>{"file"}) << c.what;
        EXPECT_EQ(TestFiles::ReadText(victim).substr(0, 40), "kept") << c.what;
        if (!c.left.empty()) {
            std::vector<std::string> left;
            for (const std::string& name : CrashFiles()) {
                left.push_back(name.size() > 15 ? name.substr(15) : name);
            }
            std::sort(left.begin(), left.end());
            EXPECT_EQ(left, c.left) << c.what;
            if (std::string(c.plantedName) == ".dmp") {
                // The archive holds the files the report made, not the planted one.
                std::vector<std::string> files = CrashFiles();
                std::sort(files.begin(), files.end());
                std::map<std::string, std::string> entries = ArchiveEntries(mCrash + "/" + files.back());
                EXPECT_EQ(entries.size(), 2u) << c.what;
                EXPECT_FALSE(entries.count(files.front()));
            }
        }
        EXPECT_NE(Win_Utf8ToCp932(TestFiles::ReadText(log).c_str()).find(c.logged), std::string::npos) << c.what;
    }
}

}  // namespace
