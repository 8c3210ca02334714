#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <dirent.h>
#include <fcntl.h>
#include <minizip/unzip.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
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
#include "win/WinUser.h"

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

// ---- the whole report: a child process that really faults, and the report's own process

// What the report's process does in place of the player, the screen and the shell, as the
// crashing test's word says.
enum : uintptr_t {
    REPORT_CANCEL = 1 << 0,           // the window is answered with Cancel (else Send)
    REPORT_CLOSE = 1 << 1,            // the window is closed without a button
    REPORT_PLAYER = 1 << 2,           // nothing stands in for the player at the window
    REPORT_CRASHING_SCREEN = 1 << 3,  // the screenshot's stand-in faults
    REPORT_X_SCREEN = 1 << 4,         // the screenshot is the X server's copy of the window
    REPORT_SILENT = 1 << 5,           // the report's process says nothing once started
    REPORT_TERM = 1 << 6,             // the player ends the game with SIGTERM at the window
    REPORT_INT = 1 << 7,              // ... with SIGINT
    REPORT_BOXES = 1 << 8,            // the boxes are shown (nothing stands in for them)
    REPORT_SLOW = 1 << 9,             // the report's process takes two seconds before its steps
    REPORT_CRASHING_CLOSING = 1 << 10,  // the closing box's stand-in faults
    // The crash file of this kind is replaced by a link to the victim file as soon as it is made.
    REPORT_SWAP_LOG = 1 << 11,
    REPORT_SWAP_SCREEN = 1 << 12,
    REPORT_SWAP_ARCHIVE = 1 << 13,
    REPORT_SWAP_COMMENT = 1 << 14,
    REPORT_OF_THESE_TESTS = 1 << 15,  // set on every crash of these tests
    REPORT_SAYS_PATH = 1 << 16,       // the report's process says whether it has PATH
};

uintptr_t s_word = 0;
pid_t s_game = 0;  // in the report's process: the game that crashed

// Notes a process of the report in the test's folder, so that the test can see it ended.
void NoteProcess()
{
    const char* folder = getenv("TMPDIR");
    TestFiles::WriteText(std::string(folder ? folder : "/tmp") + "/report-" + std::to_string(getpid()), "");
}

int AnswerWindow(char* comment, size_t capacity)
{
    if (s_word & (REPORT_TERM | REPORT_INT)) {
        NoteProcess();
        kill(s_game, (s_word & REPORT_TERM) ? SIGTERM : SIGINT);
        for (;;) {
            pause();
        }
    }
    snprintf(comment, capacity, "jumped off the ledge\r\n2nd line");
    return (s_word & REPORT_CANCEL)  ? QZL::CrashReportWindow::RESULT_CANCEL
           : (s_word & REPORT_CLOSE) ? QZL::CrashReportWindow::RESULT_CLOSED
                                     : QZL::CrashReportWindow::RESULT_SEND;
}

int PrintBox(const char* text, const char* caption, unsigned)
{
    if ((s_word & REPORT_CRASHING_CLOSING) && strcmp(caption, "Fatal Application Exit") == 0) {
        *reinterpret_cast<volatile int*>(static_cast<uintptr_t>(0x20) + strlen(caption)) = 1;
    }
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
    if (s_word & REPORT_CRASHING_SCREEN) {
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

// The victim file the tests' planted links lead to: "victim/file" in the test's folder.
std::string VictimFile()
{
    const char* folder = getenv("TMPDIR");
    return std::string(folder ? folder : "/tmp") + "/victim/file";
}

// A crash file of the kind the word names is replaced by a link to the victim as soon as it is made.
void SwapForLink(const char* path)
{
    const std::string native = Win_NativePath(path);
    const struct {
        uintptr_t bit;
        const char* end;
    } kinds[] = {{REPORT_SWAP_LOG, ".log"}, {REPORT_SWAP_SCREEN, ".png"}, {REPORT_SWAP_ARCHIVE, ".zip"},
                 {REPORT_SWAP_COMMENT, ".txt"}};
    for (const auto& kind : kinds) {
        const size_t length = strlen(kind.end);
        if ((s_word & kind.bit) && native.size() > length &&
            native.compare(native.size() - length, length, kind.end) == 0) {
            if (unlink(native.c_str()) != 0 || symlink(VictimFile().c_str(), native.c_str()) != 0) {
                _exit(93);
            }
        }
    }
}

// Runs in the report's process before its steps.
void SetUpReport(uintptr_t word)
{
    if (!(word & REPORT_OF_THESE_TESTS)) {
        return;
    }
    s_word = word;
    s_game = getppid();
    NoteProcess();
    if (word & REPORT_SILENT) {
        for (;;) {
            pause();
        }
    }
    QZL::CrashReportWindow::SetAnswerHook((word & REPORT_PLAYER) ? nullptr : AnswerWindow);
    if (!(word & REPORT_X_SCREEN)) {
        QZL::IO::File::SetScreenShotSource(FakeScreen);
    }
    if (!(word & REPORT_BOXES)) {
        Win_SetMessageBoxHook(PrintBox);
    }
    Win_SetShellExecuteHook(PrintShell);
    QZL::DebugHelp::SetCrashFileHook(SwapForLink);
    if (word & REPORT_SAYS_PATH) {
        fprintf(stderr, "the report has PATH: %s\n", getenv("PATH") ? "yes" : "no");
    }
    if (word & REPORT_SLOW) {
        sleep(2);
    }
}

[[maybe_unused]] const bool s_reportSetUp = (QZL::DebugHelp::AddReportSetup(SetUpReport), true);

struct Child {
    uintptr_t word = 0;
    std::string uploadUrl;
    std::string pageUrl;
    // A link to this file planted under the crash file of this extension (".dmp", or
    // "_LumivaleRe.zip" for the archive) in the crash folder, before the crash.
    std::string plantedName;
    std::string crashFolder;
    std::string victim;
    int reportSilenceMs = 30000;
    int displaySilenceMs = 10000;
    // The game has a window on the X display; this runs just before the crash.
    void (*onScreen)(HWND window) = nullptr;
    // How far the game's start has come: its window is made (the report has a screenshot), its
    // log is open and it has no window yet, or only the start's first preparation was made.
    enum Stage { kWindow, kLog, kEarly } stage = kWindow;
    // What the faulting thread notes it is doing.
    const char* activity = nullptr;
};
Child s_child;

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

// The game's termination signals once it runs: they ask its main loop to quit.
void AskToQuit(int)
{
}

HWND ShowWindowOnScreen()
{
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "CrashReportTest";
    RegisterClassExA(&windowClass);
    return CreateWindowExA(0, "CrashReportTest", "crash", WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr, nullptr,
                           nullptr);
}

// What a game does at start-up, then the crash.
void RunChild(void (*crash)())
{
    // A report that does not end fails the test here, not at the suite's limit.
    alarm(120);
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(SIGTERM, AskToQuit);
    signal(SIGINT, AskToQuit);
    QZL::DebugHelp::SetReportEndpoints(s_child.uploadUrl.c_str(), s_child.pageUrl.c_str());
    QZL::DebugHelp::SetReportWord(s_child.word | REPORT_OF_THESE_TESTS);
    QZL::DebugHelp::SetReportLimits(s_child.reportSilenceMs, s_child.displaySilenceMs);
    if (s_child.stage == Child::kEarly) {
        SetUnhandledExceptionFilter(QZL::DebugHelp::UnhandledExceptionFilter);
        QZL::DebugHelp::PrepareEarly("LumivaleRe");
        Win_SetFaultActivity(s_child.activity);
        crash();
    }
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
    QZL::SetAssertHook(nullptr);
    if (!s_child.plantedName.empty()) {
        if (system(("mkdir -p -m 700 '" + s_child.crashFolder + "'").c_str()) != 0) {
            _exit(99);
        }
        const std::string link = s_child.crashFolder + "/" + CrashStamp() + s_child.plantedName;
        if (symlink(s_child.victim.c_str(), link.c_str()) != 0) {
            _exit(99);
        }
    }
    if (s_child.stage == Child::kWindow) {
        HWND window = ShowWindowOnScreen();
        if (!window) {
            _exit(98);
        }
        QZL::DebugHelp::SetMainWindow(window);
        if (s_child.onScreen) {
            s_child.onScreen(window);
        }
    }
    Win_SetFaultActivity(s_child.activity);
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
        Keep("XDG_STATE_HOME", (mDir + "/state").c_str());
        mCrash = mDir + "/state/LumivaleRe/QZLLog";
        mLog = mDir + "/user/LumivaleRe/LumivaleRe.log";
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
        EXPECT_EQ(system(("rm -rf '" + mDir + "'").c_str()), 0);
    }
    void Keep(const char* name, const char* value) { mEnv.Set(name, value); }

    // Files in the crash folder.
    std::vector<std::string> CrashFiles() { return Names(mCrash); }

    // Files in a folder, without the hidden ones, in order.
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
        std::sort(names.begin(), names.end());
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

    // The entries of the one archive in the crash folder, by their extension (".dmp", ...).
    std::map<std::string, std::string> OnlyArchive()
    {
        std::map<std::string, std::string> byExtension;
        const std::vector<std::string> files = CrashFiles();
        EXPECT_EQ(files.size(), 1u);
        if (files.size() == 1) {
            for (const auto& entry : ArchiveEntries(mCrash + "/" + files[0])) {
                byExtension[entry.first.substr(entry.first.rfind('.'))] = entry.second;
            }
        }
        return byExtension;
    }

    // Every process of the report has ended, within a few seconds.
    bool ReportProcessesEnded()
    {
        for (int i = 0; i < 100; ++i) {
            bool running = false;
            for (const std::string& name : Names(mDir)) {
                if (name.rfind("report-", 0) == 0 && kill(atoi(name.c_str() + 7), 0) == 0) {
                    running = true;
                }
            }
            if (!running) {
                return true;
            }
            usleep(50000);
        }
        return false;
    }

    // Standard error's line for an access violation whose archive is in `folder`.
    // (`tail`: what the line says after the archive's name.)
    static std::string Said(const std::string& folder, const std::string& tail = "")
    {
        return "a fatal error occurred \\(EXCEPTION_ACCESS_VIOLATION\\); the crash report is in " + folder +
               "/[0-9]{8}_[0-9]{6}_LumivaleRe.zip" + tail + "\n";
    }

    TestEnv::ScopedEnv mEnv;  // put back after the test
    std::string mDir;
    std::string mCrash;  // the crash folder
    std::string mLog;    // the game's log
    std::string mStyle;
};

TEST_F(CrashReportDeathTest, AccessViolationIsReportedPackedAndSent)
{
    TestNet::LoopbackHttpServer server([](const TestNet::Request&) { return TestNet::Response(); });
    s_child.uploadUrl = server.Url("/errorreport/senddump.php");
    s_child.pageUrl = server.Url("/works/errorres.html");
    // Standard error names the archive before the summary shows.
    EXPECT_EXIT(RunChild(CrashHere), testing::KilledBySignal(SIGSEGV),
                Said(mCrash) +
                    "box\\[Information\\]: Fatal Error : \n\n adress : \\[0x[0-9a-f]+\\] \n code : "
                    "\\[EXCEPTION_ACCESS_VIOLATION\\] \n info : \\[write access 0x00000010\\] \n dump : \\[" +
                    mCrash +
                    "/[0-9]{8}_[0-9]{6}_LumivaleRe.zip\\]\n"
                    ".*box\\[Fatal Application Exit\\]: We're sorry! A fatal error occurred. Please restart the game.");

    // Only the archive is left, with the three files of the crash, in a folder of the user's own,
    // and beside it the player's comment.
    std::vector<std::string> files = CrashFiles();
    ASSERT_EQ(files.size(), 2u);
    const std::string archive = files[1];
    ASSERT_EQ(archive.size(), std::string("20240102_030405_LumivaleRe.zip").size()) << archive;
    EXPECT_EQ(files[0], archive.substr(0, 15) + ".txt");
    EXPECT_EQ(TestFiles::ReadText(mCrash + "/" + files[0]), "jumped off the ledge\r\n2nd line");
    struct stat st;
    ASSERT_EQ(lstat(mCrash.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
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
    // The game's log has the summary and the comment, and no warning: every step did its job, the
    // closing box that ends its process too.
    const std::string gameLog = Win_Utf8ToCp932(TestFiles::ReadText(mLog).c_str());
    EXPECT_NE(gameLog.find("info : [write access 0x00000010]"), std::string::npos);
    EXPECT_NE(gameLog.find("クラッシュレポートのコメント:\njumped off the ledge\r\n2nd line\n"), std::string::npos);
    EXPECT_EQ(gameLog.find("[警告"), std::string::npos) << gameLog.substr(gameLog.find("[警告"));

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

    // A send that fails is said, and what was kept.
    EXPECT_EQ(system(("rm -rf '" + mCrash + "'").c_str()), 0);
    TestNet::LoopbackHttpServer refusing([](const TestNet::Request&) {
        TestNet::Response response;
        response.status = 500;
        response.reason = "Internal Server Error";
        return response;
    });
    s_child.uploadUrl = refusing.Url("/errorreport/senddump.php");
    EXPECT_EXIT(RunChild(CrashHere), testing::KilledBySignal(SIGSEGV),
                "the crash report could not be sent to " + s_child.uploadUrl + "; it is kept in " + mCrash +
                    "/[0-9_]{15}_LumivaleRe.zip, the player's comment in " + mCrash + "/[0-9_]{15}.txt\n");
    EXPECT_NE(Win_Utf8ToCp932(TestFiles::ReadText(mLog).c_str()).find("クラッシュレポートを送信できませんでした。"),
              std::string::npos);
}

TEST_F(CrashReportDeathTest, CancelSendsNothingAndJapaneseUsersGetThePage)
{
    TestNet::LoopbackHttpServer server([](const TestNet::Request&) { return TestNet::Response(); });
    s_child.uploadUrl = server.Url("/errorreport/senddump.php");
    s_child.pageUrl = "http://lumivale-re.example/works/errorres.html";
    s_child.word = REPORT_CANCEL;
    EXPECT_EXIT(RunChild(CrashHere), testing::KilledBySignal(SIGSEGV), "Fatal Error");
    EXPECT_EQ(server.RequestCount(), 0u);

    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    s_child.word = REPORT_CLOSE;
    EXPECT_EXIT(RunChild(CrashHere), testing::KilledBySignal(SIGSEGV),
                "shell:open http://lumivale-re.example/works/errorres.html\n.*closing:ja");
    EXPECT_EQ(server.RequestCount(), 0u);
}

// On a display nobody sees (the offscreen driver here) the report window could never be
// answered: the report ends without it, sends nothing and the program ends.
TEST_F(CrashReportDeathTest, WithoutADisplayTheReportDoesNotWaitForItsWindow)
{
    TestNet::LoopbackHttpServer server([](const TestNet::Request&) { return TestNet::Response(); });
    s_child.uploadUrl = server.Url("/errorreport/senddump.php");
    s_child.pageUrl = server.Url("/works/errorres.html");
    s_child.word = REPORT_PLAYER;
    Keep("SDL_VIDEODRIVER", "offscreen");
    EXPECT_EXIT(RunChild(CrashHere), testing::KilledBySignal(SIGSEGV), "Fatal Error.*box\\[Fatal Application Exit\\]");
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
    s_child.word = REPORT_CANCEL;
    // A failed assertion breaks into the report.
    EXPECT_EXIT(RunChild(FailAssertion), testing::KilledBySignal(SIGTRAP), "code : \\[EXCEPTION_BREAKPOINT\\]");
    std::map<std::string, std::string> entries = OnlyArchive();
    const std::string log = Win_Utf8ToCp932(entries[".log"].c_str());
    EXPECT_NE(log.find("Assert!!(1 + 1 == 3)"), std::string::npos);
    EXPECT_NE(log.find("FailAssertion", log.find("コールスタック:")), std::string::npos)
        << log.substr(log.find("コールスタック:"), 2000);
    EXPECT_EQ(system(("rm -rf '" + mCrash + "'").c_str()), 0);

    // A step of the report that faults is skipped: one report, the rest still packed.
    s_child.word = REPORT_CANCEL | REPORT_CRASHING_SCREEN;
    EXPECT_EXIT(RunChild(CrashHere), testing::KilledBySignal(SIGSEGV), "EXCEPTION_ACCESS_VIOLATION");
    entries = OnlyArchive();
    EXPECT_TRUE(entries.count(".dmp"));
    EXPECT_TRUE(entries.count(".log"));
    EXPECT_FALSE(entries.count(".png"));
    const std::string log2 = Win_Utf8ToCp932(entries[".log"].c_str());
    const size_t first = log2.find("コールスタック:");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log2.find("コールスタック:", first + 1), std::string::npos);
    EXPECT_NE(Win_Utf8ToCp932(TestFiles::ReadText(mLog).c_str()).find("「スクリーンショット」が異常終了しました。"),
              std::string::npos);

    // The closing box ends its process, as it should; one that breaks is told apart.
    s_child.word = REPORT_CANCEL | REPORT_CRASHING_CLOSING;
    EXPECT_EXIT(RunChild(CrashHere), testing::KilledBySignal(SIGSEGV), "EXCEPTION_ACCESS_VIOLATION");
    EXPECT_NE(Win_Utf8ToCp932(TestFiles::ReadText(mLog).c_str()).find("「終了の表示」が異常終了しました。"),
              std::string::npos);
}

// A signal another process sent is no memory fault: the summary and the dump name the signal
// and its sender, where a real fault keeps its code and its address.
TEST_F(CrashReportDeathTest, TheReportSaysWhetherAFaultOrAnotherProcessEndedTheGame)
{
    s_child.word = REPORT_CANCEL;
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
        EXPECT_EXIT(RunChild(c.crash), testing::KilledBySignal(SIGSEGV), c.summary) << c.dump;
        EXPECT_NE(OnlyArchive()[".dmp"].find(c.dump), std::string::npos) << c.dump;
    }
}

// Crash files go only into folders of the user's own, each file made new and filled through the
// descriptor that made it: links planted where the crash folder, the program's folder above it or a
// crash file goes, before the crash or as soon as the file is made, are never written through. A
// folder of the user's that others may change is made the user's alone; a folder that is not fit
// (another user's, a link, a path too long for the crash files, a temporary folder others can
// change) is not used, and standard error and the summary say why.
TEST_F(CrashReportDeathTest, CrashFilesAreWrittenThroughNoPlantedLink)
{
    const std::string victims = mDir + "/victim";
    const std::string victim = VictimFile();
    const std::string state = mDir + "/state";
    const std::string program = state + "/LumivaleRe";
    const std::string file = mCrash + "/[0-9_]{15}";
    const std::string loose = file + ".dmp, " + file + ".png, " + file + ".log";
    const std::string fresh = mDir + "/LumivaleRe-[0-9a-f]{16}/QZLLog";
    const std::string open = mDir + "/open";
    const auto notOwn = [](const std::string& folder) {
        return " \\(the state folder was not used: \"" + folder + "\" is no folder of the user's own\\)";
    };
    // A state folder whose crash files' paths are longer than they may be (a base folder the
    // program takes, under its 768 bytes).
    std::string deep = mDir;
    while (deep.size() < 500) {
        deep += "/" + std::string(std::min<size_t>(200, 500 - deep.size() - 1), 'd');
    }
    enum Made { kNothing, kOpenToOthers, kOthers, kShared };
    struct Case {
        const char* what;
        std::string folderLink;   // a link to the victims' folder planted here
        const char* plantedName;  // or a link to the victim file under this crash file's name
        uintptr_t word;           // the report's answers, and the crash files it swaps for links
        Made made;                // a folder made at `folder` before the crash
        std::string folder;
        std::string temporary;  // TMPDIR
        std::string state;      // XDG_STATE_HOME
        // The crash folder's files after the crash, the stamp cut (none: the folder was refused).
        std::vector<std::string> left;
        std::string said;  // on standard error, then in the summary
        const char* logged;
        std::string untouched = "";  // a folder that holds nothing afterwards
    };
    const Case cases[] = {
        {"QZLLog of the shared TMPDIR", mDir + "/QZLLog", "", REPORT_CANCEL, kNothing, "", mDir, state,
         {"_LumivaleRe.zip"}, Said(mCrash), ""},
        {"QZLLog of the user's own folder", mCrash, "", REPORT_CANCEL, kNothing, "", mDir, state, {},
         Said(fresh, notOwn(mCrash)) + ".*dump : \\[" + mDir + "/LumivaleRe-",
         "クラッシュフォルダが自分専用のフォルダではないので使いません。"},
        {"the program's folder above QZLLog", program, "", REPORT_CANCEL, kNothing, "", mDir, state, {},
         Said(fresh, notOwn(program)), "クラッシュフォルダが自分専用のフォルダではないので使いません。"},
        {"the program's folder of another user", "", "", REPORT_CANCEL, kOthers, program, mDir, state, {},
         Said(fresh, notOwn(program)), "クラッシュフォルダが自分専用のフォルダではないので使いません。"},
        {"the program's folder open to others, made the user's alone", "", "", REPORT_CANCEL, kOpenToOthers, program,
         mDir, state, {"_LumivaleRe.zip"}, Said(mCrash), ""},
        {"every folder", mCrash, "", REPORT_CANCEL, kOpenToOthers, open, open, state, {},
         "no crash report could be kept: the state folder was not used: \"" + mCrash +
             "\" is no folder of the user's own; the temporary folder was not used: \"" + open +
             "\": other users can change it.*\n.*dump : \\[none: no crash report could be kept: ",
         "クラッシュフォルダに使えないフォルダです。", open},
        {"a shared temporary folder, sticky as /tmp is", mCrash, "", REPORT_CANCEL, kShared, open, open, state, {},
         Said(open + "/LumivaleRe-[0-9a-f]{16}/QZLLog", notOwn(mCrash)),
         "クラッシュフォルダが自分専用のフォルダではないので使いません。"},
        {"names too long", "", "", REPORT_CANCEL, kNothing, "", mDir, deep, {},
         Said(fresh, " \\(the state folder was not used: \"" + deep.substr(0, 160) +
                         "\\.\\.\\.\" is too long for the crash files \\([0-9]{3} bytes with their names, at most 260\\)\\)"),
         "クラッシュフォルダに使えないフォルダです。", deep},
        {"the dump", "", ".dmp", REPORT_CANCEL, kNothing, "", mDir, state, {".dmp", "_LumivaleRe.zip"}, Said(mCrash),
         "クラッシュファイルを作れませんでした。"},
        {"the archive", "", "_LumivaleRe.zip", REPORT_CANCEL, kNothing, "", mDir, state,
         {".dmp", ".log", ".png", "_LumivaleRe.zip"},
         "the crash report could not be packed; its files are " + loose + "\n.*dump : \\[" + loose + "\\]",
         "クラッシュファイルを作れませんでした。"},
        // Each crash file the report makes, swapped for a link before it is filled.
        {"the log's copy swapped", "", "", REPORT_CANCEL | REPORT_SWAP_LOG, kNothing, "", mDir, state,
         {"_LumivaleRe.zip"}, Said(mCrash), ""},
        {"the screenshot swapped", "", "", REPORT_CANCEL | REPORT_SWAP_SCREEN, kNothing, "", mDir, state,
         {"_LumivaleRe.zip"}, Said(mCrash), ""},
        {"the archive swapped", "", "", REPORT_CANCEL | REPORT_SWAP_ARCHIVE, kNothing, "", mDir, state,
         {"_LumivaleRe.zip"}, "a fatal error occurred", ""},
        {"the comment swapped", "", "", REPORT_SWAP_COMMENT, kNothing, "", mDir, state, {".txt", "_LumivaleRe.zip"},
         Said(mCrash), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(system(("rm -rf '" + mDir + "/state' '" + mDir + "/QZLLog' '" + victims + "' '" + mDir + "/ddd' '" +
                          open + "'")
                             .c_str()),
                  0);
        ASSERT_EQ(mkdir(victims.c_str(), 0700), 0);
        ASSERT_TRUE(TestFiles::WriteText(victim, "kept"));
        if (!c.folderLink.empty()) {
            ASSERT_EQ(system(("mkdir -p '" + c.folderLink.substr(0, c.folderLink.rfind('/')) + "'").c_str()), 0);
            ASSERT_EQ(symlink(victims.c_str(), c.folderLink.c_str()), 0) << c.what;
        }
        if (c.made != kNothing) {
            ASSERT_EQ(system(("mkdir -p '" + c.folder + "'").c_str()), 0);
            ASSERT_EQ(chmod(c.folder.c_str(), c.made == kShared ? 01777 : 0777), 0);
            if (c.made == kOthers && chown(c.folder.c_str(), 65534, 65534) != 0) {
                continue;  // only a privileged user can give a folder away
            }
        }
        s_child.word = c.word;
        s_child.uploadUrl = "http://127.0.0.1:9/errorreport/senddump.php";  // nothing answers there
        s_child.plantedName = c.plantedName;
        s_child.crashFolder = mCrash;
        s_child.victim = victim;
        setenv("TMPDIR", c.temporary.c_str(), 1);
        setenv("XDG_STATE_HOME", c.state.c_str(), 1);
        EXPECT_EXIT(RunChild(CrashHere), testing::KilledBySignal(SIGSEGV), c.said) << c.what;
        setenv("TMPDIR", mDir.c_str(), 1);
        setenv("XDG_STATE_HOME", state.c_str(), 1);

        EXPECT_EQ(Names(victims), std::vector<std::string>{"file"}) << c.what;
        EXPECT_EQ(TestFiles::ReadText(victim).substr(0, 40), "kept") << c.what;
        if (!c.left.empty()) {
            std::vector<std::string> left;
            for (const std::string& name : CrashFiles()) {
                left.push_back(name.size() > 15 ? name.substr(15) : name);
            }
            EXPECT_EQ(left, c.left) << c.what;
            if (std::string(c.plantedName) == ".dmp") {
                // The archive holds the files the report made, not the planted one.
                std::vector<std::string> made = CrashFiles();
                ASSERT_EQ(made.size(), 2u) << c.what;
                std::map<std::string, std::string> entries = ArchiveEntries(mCrash + "/" + made.back());
                EXPECT_EQ(entries.size(), 2u) << c.what;
                EXPECT_FALSE(entries.count(made.front()));
            }
        }
        struct stat st;
        if (c.made == kOpenToOthers && c.folder == program) {
            ASSERT_EQ(lstat(program.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
        }
        if (!c.untouched.empty()) {
            std::vector<std::string> names = Names(c.untouched);
            // The notes of the report's processes (the test's own) aside.
            names.erase(std::remove_if(names.begin(), names.end(),
                                       [](const std::string& name) { return name.rfind("report-", 0) == 0; }),
                        names.end());
            EXPECT_EQ(names, std::vector<std::string>()) << c.what;
        }
        EXPECT_NE(Win_Utf8ToCp932(TestFiles::ReadText(mLog).c_str()).find(c.logged), std::string::npos) << c.what;
    }
}

// SIGTERM and SIGINT end the game during its report, by that signal, whatever handler the game
// had; the report's processes end with it.
TEST_F(CrashReportDeathTest, TerminationSignalsEndAReport)
{
    for (int signal : {SIGTERM, SIGINT}) {
        s_child.word = signal == SIGTERM ? REPORT_TERM : REPORT_INT;
        EXPECT_EXIT(RunChild(CrashHere), testing::KilledBySignal(signal), Said(mCrash)) << sigabbrev_np(signal);
        EXPECT_TRUE(ReportProcessesEnded()) << sigabbrev_np(signal);
    }
}

// A report's process that stops saying anything is ended; standard error says where the files
// made so far are, and the dump is among them.
TEST_F(CrashReportDeathTest, ASilentReportIsEnded)
{
    s_child.word = REPORT_SILENT;
    s_child.reportSilenceMs = 1000;
    EXPECT_EXIT(RunChild(CrashHere), testing::KilledBySignal(SIGSEGV),
                "the crash report stopped answering and was ended; its files are in " + mCrash + "\n");
    const std::vector<std::string> files = CrashFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(15), ".dmp");
    EXPECT_NE(TestFiles::ReadText(mCrash + "/" + files[0]).find("Exception 0xc0000005"), std::string::npos);
    EXPECT_TRUE(ReportProcessesEnded());
}

// A fault before the game has its window: the report does what it can. Before the log and the
// display (the start's first preparation only), the dump in the archive, the call stack and the
// words on standard error, no box; in SDL's video start, words on what to do too. With the log and
// no window yet, the log's copy and the boxes, no screenshot, and the log says why.
TEST_F(CrashReportDeathTest, AFaultBeforeTheWindowIsReportedAsFarAsItCanBe)
{
    s_child.word = REPORT_CANCEL;
    const std::string start = "SDL's video start (video driver \"wayland\"; DISPLAY=\"\", WAYLAND_DISPLAY=\"wayland-1\")";
    struct Case {
        Child::Stage stage;
        const char* activity;
        std::string said;
        std::vector<std::string> entries;  // the archive's, by extension
    };
    const Case cases[] = {
        {Child::kEarly, nullptr,
         "a fatal error occurred \\(EXCEPTION_ACCESS_VIOLATION\\) before the game had a window; the crash report is "
         "in " + mCrash + "/[0-9]{8}_[0-9]{6}_LumivaleRe.zip\n\n=+\n[^\n]*\n[^\n]*CrashHere[^\n]*\n",
         {".dmp"}},
        {Child::kEarly, start.c_str(),
         "a fatal error occurred \\(EXCEPTION_ACCESS_VIOLATION\\) during SDL's video start \\(video driver \"wayland\"; "
         "DISPLAY=\"\", WAYLAND_DISPLAY=\"wayland-1\"\\); the crash report is in [^\n]*\n[^\n]*: SDL faulted as it "
         "started its video on that display: it cannot use it [^\n]*SDL_VIDEODRIVER=x11",
         {".dmp"}},
        {Child::kLog, nullptr,
         "before the game had a window; the crash report is in [^\n]*\nbox\\[Information\\]: Fatal Error",
         {".dmp", ".log"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(system(("rm -rf '" + mCrash + "' '" + mLog + "'").c_str()), 0);
        s_child.stage = c.stage;
        s_child.activity = c.activity;
        EXPECT_EXIT(RunChild(CrashHere), testing::KilledBySignal(SIGSEGV), c.said) << c.stage;
        std::vector<std::string> entries;
        for (const auto& entry : OnlyArchive()) {
            entries.push_back(entry.first);
        }
        EXPECT_EQ(entries, c.entries) << c.stage;
        const std::string log = Win_Utf8ToCp932(TestFiles::ReadText(mLog).c_str());
        if (c.stage == Child::kEarly) {
            EXPECT_EQ(log, "") << "a log before the game opened it";
        } else {
            EXPECT_NE(log.find("ゲームのウィンドウがまだなかったので、スクリーンショットはありません。"), std::string::npos);
        }
    }
}

// Once a fault is being handled nothing else ends the process: another thread's exit (the main
// thread returning while a detached thread's fault is reported) waits, and the process ends by the
// fault's signal with its report.
TEST_F(CrashReportDeathTest, AnotherThreadsExitWaitsForTheReport)
{
    s_child.word = REPORT_CANCEL | REPORT_SLOW;
    EXPECT_EXIT(RunChild([] {
                    std::thread(CrashHere).detach();
                    while (!Win_FaultBeingHandled()) {
                        usleep(1000);
                    }
                    exit(0);
                }),
                testing::KilledBySignal(SIGSEGV), Said(mCrash));
    EXPECT_EQ(OnlyArchive().size(), 3u);
}

// The report's process has the variables that matter (PATH, the display's, the user's folders)
// whatever else the environment holds: one too large to pass on is left out, and said.
TEST_F(CrashReportDeathTest, TheReportKeepsTheVariablesThatMatter)
{
    s_child.word = REPORT_CANCEL | REPORT_SAYS_PATH;
    EXPECT_EXIT(RunChild([] {
                    // The large one first, as the shell would have put it there.
                    static std::string large = "LARGE=" + std::string(200 * 1024, 'x');
                    static std::vector<char*> variables;
                    variables.push_back(large.data());
                    for (char** variable = environ; *variable; ++variable) {
                        variables.push_back(*variable);
                    }
                    variables.push_back(nullptr);
                    environ = variables.data();
                    QZL::DebugHelp::SetMainWindow(nullptr);  // takes the environment again
                    CrashHere();
                }),
                testing::KilledBySignal(SIGSEGV),
                "the report has PATH: yes\n.*the crash report ran without these environment variables \\(too "
                "large\\): LARGE\n");
    EXPECT_NE(Win_Utf8ToCp932(TestFiles::ReadText(mLog).c_str()).find("クラッシュレポートに渡せなかった環境変数があります。[LARGE]"),
              std::string::npos);
}

// ---- on an X display

// The display connection of the game's window.
void* DisplayOf(HWND window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(Win_GetSDLWindow(window), &info) && info.subsystem == SDL_SYSWM_X11
               ? static_cast<void*>(info.info.x11.display)
               : nullptr;
}

class CrashReportOnScreenDeathTest : public CrashReportDeathTest {
protected:
    void SetUp() override
    {
        CrashReportDeathTest::SetUp();
        if (access(kServer, X_OK) != 0) {
            QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
        }
        std::string display;
        mServer = TestEnv::StartXvfb({"-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"}, &display);
        ASSERT_GT(mServer, 0);
        Keep("DISPLAY", display.c_str());
        Keep("SDL_VIDEODRIVER", "x11");
    }
    void TearDown() override
    {
        if (mServer > 0) {
            kill(mServer, SIGCONT);
            kill(mServer, SIGTERM);
            waitpid(mServer, nullptr, 0);
        }
        CrashReportDeathTest::TearDown();
    }

    static constexpr const char* kServer = "/usr/bin/Xvfb";
    pid_t mServer = -1;
};

void HoldDisplayLock(void* display);

// A fault inside an X call: the X library holds its lock of the game's display meanwhile.
void FaultInTheXLibrary(HWND window)
{
    HoldDisplayLock(DisplayOf(window));
    CrashHere();
}

typedef void (*DebugCallback)(unsigned, unsigned, unsigned, unsigned, int, const char*, const void*);

// A fault inside a call of the GL driver: in its debug callback, which the driver calls from inside
// the GL call that failed.
void FaultInTheDriver(HWND window)
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
    if (!SDL_GL_CreateContext(Win_GetSDLWindow(window))) {
        _exit(97);
    }
    auto setCallback =
        reinterpret_cast<void (*)(DebugCallback, const void*)>(SDL_GL_GetProcAddress("glDebugMessageCallback"));
    auto enable = reinterpret_cast<void (*)(unsigned)>(SDL_GL_GetProcAddress("glEnable"));
    if (!setCallback || !enable) {
        _exit(96);
    }
    setCallback([](unsigned, unsigned, unsigned, unsigned, int, const char*, const void*) { CrashHere(); }, nullptr);
    enable(0x92E0);  // GL_DEBUG_OUTPUT
    enable(0x8242);  // GL_DEBUG_OUTPUT_SYNCHRONOUS
    enable(0xDEAD);  // no such capability: the driver reports the error through the callback
    _exit(95);
}

// The report ends, within its bounds, when the fault comes inside the X library, which holds its
// lock of the game's display meanwhile, or inside the GL driver; the dump, the log's
// copy and the X server's copy of the window are there, and standard error names the archive.
TEST_F(CrashReportOnScreenDeathTest, TheReportEndsWhateverLockTheFaultingThreadHolds)
{
    struct Case {
        const char* what;
        void (*faultOnScreen)(HWND);
    };
    const Case cases[] = {
        {"inside the X library", FaultInTheXLibrary},
        {"inside the GL driver", FaultInTheDriver},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(system(("rm -rf '" + mCrash + "'").c_str()), 0);
        s_child.word = REPORT_CANCEL | REPORT_X_SCREEN;
        s_child.onScreen = c.faultOnScreen;
        EXPECT_EXIT(RunChild([] {}), testing::KilledBySignal(SIGSEGV), Said(mCrash)) << c.what;
        std::map<std::string, std::string> entries = OnlyArchive();
        EXPECT_NE(entries[".dmp"].find("Exception 0xc0000005"), std::string::npos) << c.what;
        EXPECT_NE(entries[".log"].find("CrashHere"), std::string::npos) << c.what;
        EXPECT_EQ(entries[".png"].substr(0, 4), "\x89PNG") << c.what;
    }
}

// A box that waits for the player is given up once the display stops answering, and so are the
// report's later boxes and its window: the report ends and says so in the log.
TEST_F(CrashReportOnScreenDeathTest, ABoxIsGivenUpWhenTheDisplayStopsAnswering)
{
    s_child.word = REPORT_BOXES | REPORT_PLAYER;
    s_child.displaySilenceMs = 1000;
    s_child.onScreen = [](HWND) {};
    // The server stops once the summary is in the log (its box shows just then).
    std::atomic<bool> done{false};
    std::thread stopper([&]() {
        while (!done.load() && TestFiles::ReadText(mLog).find("dump : [") == std::string::npos) {
            usleep(20000);
        }
        usleep(300000);
        kill(mServer, SIGSTOP);
    });
    EXPECT_EXIT(RunChild(CrashHere), testing::KilledBySignal(SIGSEGV), Said(mCrash));
    done.store(true);
    stopper.join();
    const std::string log = Win_Utf8ToCp932(TestFiles::ReadText(mLog).c_str());
    for (const char* step : {"「概要」", "「クラッシュレポートのウィンドウ」", "「終了の表示」"}) {
        EXPECT_NE(log.find(std::string("画面が応答しないので、クラッシュレポートの") + step), std::string::npos)
            << step;
    }
    EXPECT_TRUE(ReportProcessesEnded());
}

}  // namespace

// The X library's own lock of a display, as it holds it inside a call. Last in the file: the
// library's internal header defines macros (min, max) and names (BOOL) of the program's own.
#define BOOL XMD_BOOL
#include <X11/Xlibint.h>
#undef BOOL
#undef min
#undef max

namespace {

void HoldDisplayLock(void* display)
{
    Display* connection = static_cast<Display*>(display);
    if (!connection || !connection->lock_fns) {
        _exit(94);
    }
    LockDisplay(connection);
}

}  // namespace
