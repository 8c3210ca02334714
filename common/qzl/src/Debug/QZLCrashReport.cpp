// The crash report's own process: the program's file started afresh by the fault handler, which
// waits for it. From the record the handler sent it writes the call stack into the log, copies the
// log, takes the screenshot from the X server's copy of the game's window and minimises it, packs
// the crash files into one archive, says on standard error where the report is, shows the summary,
// the "Crash Report" window and the upload, opens the troubleshooting page for Japanese users and
// shows the closing text. Each step runs in a process of its own with a bound (ReportProcess.h).
// Every crash file is made new in the crash folder, never through a link, and filled through the
// descriptor that made it.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Debug/QZLCrashRecord.h"
#include "Debug/QZLCrashReportWindow.h"
#include "Debug/QZLLogger.h"
#include "IO/QZLFile.h"
#include "IO/QZLHttpRequest.h"
#include "Utility/QZLZipWriter.h"
#include "debughelp/ForeignWindow.h"
#include "debughelp/ReportProcess.h"
#include "win/WinDisplayProbe.h"
#include "win/WinProcess.h"
#include "win/WinUser.h"

namespace QZL {
namespace DebugHelp {

namespace Crash {

// Defined here, where the report's process begins: the preparation names it, so the program always
// carries this file (a static library's object that nothing names is left out).
const char kReportMode[] = "--lumivale-crash-report";

}  // namespace Crash

using namespace Crash;

namespace {

constexpr size_t kLineSize = 1024;

std::atomic<ReportSetup> s_reportSetups[8];
std::atomic<int> s_reportSetupCount{0};
std::atomic<CrashFileHook> s_crashFileHook{nullptr};

enum CrashFile { CRASH_DUMP, CRASH_SCREEN, CRASH_LOG, CRASH_FILES };
const char* const kCrashExtensions[CRASH_FILES] = {".dmp", ".png", ".log"};

// The state of the report, shared by its steps.
struct Report {
    const CrashRecord* record;
    int folder;                   // the crash folder, -1: none
    stl::dbg::string base;        // crash files' path without extension (program text); empty: none
    stl::dbg::string archive;     // program text
    std::string archiveName;      // native, in the crash folder
    Win_DisplayAddress displayAddress;
    const Win_DisplayAddress* display;  // null: the display cannot be asked
    bool boxes;                         // the player is shown the boxes and the window
    bool made[CRASH_FILES];             // the crash files this report made
    bool packed;
    char code[64];
    char summary[1024];
};

// What a step's process sends back.
struct StepAnswer {
    int32_t logNumber;
    int32_t value;
    char text[CrashReportWindow::COMMENT_MAX + 1];
};

struct StepCall {
    void (*body)(Report& report, StepAnswer& answer);
    Report* report;
};

void RunStepBody(void* argument, int out)
{
    const StepCall& call = *static_cast<const StepCall*>(argument);
    StepAnswer answer;
    memset(&answer, 0, sizeof(answer));
    call.body(*call.report, answer);
    answer.logNumber = Logger::GetLineNumber();
    const ssize_t n = write(out, &answer, sizeof(answer));
    (void)n;
}

// Runs a step in a process of its own with its bound; true when it answered. A step that did not
// end, or broke, is said in the log, and the report goes on. A step that ends its process itself
// gives the exit status that means it did its job.
bool Step(Report& r, const char* name, void (*body)(Report&, StepAnswer&), bool player, int limitSeconds,
          StepAnswer* answer, int doneStatus = 0)
{
    StepCall call = {body, &r};
    StepAnswer got;
    memset(&got, 0, sizeof(got));
    size_t size = 0;
    const DbgHelp_Step step = {RunStepBody, &call, player, limitSeconds * 1000, doneStatus};
    const DbgHelp_StepEnd end = DbgHelp_RunStep(step, r.display, r.record->displaySilenceMs, &got, sizeof(got), &size);
    const bool answered = size == sizeof(got);
    if (answered) {
        Logger::Resume(r.record->logPath, r.record->logStart, got.logNumber);
    }
    switch (end) {
    case DBGHELP_STEP_DONE:
        break;
    case DBGHELP_STEP_OVERDUE:
        Logger::Warning("クラッシュレポートの「%s」が%d秒で終わらないので飛ばしました。", name, limitSeconds);
        break;
    case DBGHELP_STEP_NO_DISPLAY:
        Logger::Warning("画面が応答しないので、クラッシュレポートの「%s」を飛ばしました。", name);
        break;
    case DBGHELP_STEP_BROKE:
        Logger::Warning("クラッシュレポートの「%s」が異常終了しました。", name);
        break;
    }
    if (answer) {
        *answer = got;
    }
    return answered;
}

// The crash folder the handler made, opened again: the same folder (not a link, nor one put in its
// place), the user's alone. -1 when it is not.
int OpenCrashFolder(const CrashRecord& record)
{
    const int fd = open(record.folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_dev == record.folderDevice && st.st_ino == record.folderInode &&
        st.st_uid == geteuid() && (st.st_mode & 07777) == 0700) {
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    }
    return -1;
}

// The path of a crash file (program text) by its name in the crash folder.
stl::dbg::string CrashPath(const Report& r, const std::string& name)
{
    return r.base.substr(0, r.base.rfind('/') + 1) + Win_Utf8ToCp932(name.c_str()).c_str();
}

std::string CrashName(const Report& r, CrashFile file)
{
    return std::string(r.record->stamp) + kCrashExtensions[file];
}

// Makes a new crash file in the crash folder, never over a name that is taken nor through a link;
// -1, with a log line, when it cannot.
int CreateCrashFile(const Report& r, const std::string& name)
{
    const int fd = openat(r.folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const stl::dbg::string path = CrashPath(r, name);
    if (fd < 0) {
        Logger::Warning("クラッシュファイルを作れませんでした。[%s] %s", path.c_str(), strerror(errno));
        return -1;
    }
    if (CrashFileHook hook = s_crashFileHook.load()) {
        hook(path.c_str());
    }
    return fd;
}

// A crash file that is there: a regular file with something in it.
bool IsCrashFile(const Report& r, const std::string& name)
{
    struct stat st;
    return r.folder >= 0 && fstatat(r.folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_size > 0;
}

bool IsRegularFile(const Report& r, const std::string& name)
{
    struct stat st;
    return r.folder >= 0 && fstatat(r.folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Copies a file into a crash file just made (the descriptor is closed).
bool CopyFile(const char* from, int toFile)
{
    FILE* out = fdopen(toFile, "wb");
    if (!out) {
        close(toFile);
        return false;
    }
    FILE* in = Win_OpenFile(from, "rb");
    if (!in) {
        fclose(out);
        return false;
    }
    char buffer[8192];
    size_t n;
    bool ok = true;
    while ((n = fread(buffer, 1, sizeof(buffer), in)) > 0) {
        if (fwrite(buffer, 1, n, out) != n) {
            ok = false;
            break;
        }
    }
    if (ferror(in)) {
        ok = false;
    }
    fclose(in);
    if (fclose(out) != 0) {
        ok = false;
    }
    return ok;
}

// Writes a long text through the log's plain print, whose lines take 511 bytes at most: in pieces,
// each whole characters.
void PrintLong(const char* text)
{
    const size_t piece = 400;
    size_t at = 0;
    const size_t length = strlen(text);
    while (at < length) {
        size_t end = at;
        while (end < length && end - at < piece) {
            const unsigned char c = static_cast<unsigned char>(text[end]);
            const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
            end += lead && end + 1 < length ? 2 : 1;
        }
        Logger::Print("%.*s", static_cast<int>(end - at), text + at);
        at = end;
    }
}

void StepCallStack(Report& r, StepAnswer&)
{
    const CrashRecord& record = *r.record;
    // Without a log (a fault before it was opened) the lines go to standard error.
    const bool logged = Logger::IsEnabled();
    const auto say = [logged](const char* line) {
        if (logged) {
            Logger::Print("%s", line);
        } else {
            fputs(Win_Cp932ToUtf8(line).c_str(), stderr);
        }
    };
    say("\n===================================================================================\n");
    say("コールスタック:\n");
    stl::dbg::vector<stl::dbg::string> lines;
    bool described = false;
    if (!record.library || !g_library.load()) {
        say("ハンドル未初期化\n");
    } else if (record.walked && StartSymbols(static_cast<DWORD>(record.process))) {
        described = true;
        for (int i = 0; i < record.frames && described; ++i) {
            char line[kLineSize];
            described = DescribeAddress(record.pc[i], record.lookup[i], line, sizeof(line), "%s (%lu): %s\n");
            lines.push_back(line);
        }
        EndSymbols();
    }
    if (described && !lines.empty()) {
        for (const stl::dbg::string& line : lines) {
            say(line.c_str());
        }
    } else {
        say("コールスタックの取得に失敗\n");
    }
    say("===================================================================================\n");
    fflush(stderr);
}

void StepLogCopy(Report& r, StepAnswer& answer)
{
    const int fd = CreateCrashFile(r, CrashName(r, CRASH_LOG));
    if (fd < 0) {
        return;
    }
    answer.value = 1;
    if (!CopyFile(Logger::GetLogPath(), fd)) {
        LogLastError();
        Logger::Warning("ログファイルが退避できませんでした。");
    }
}

// The screenshot's source in the report's process: the X server's copy of the game's window.
uint32_t s_gameWindow = 0;
bool s_gameWindowOnX = false;

bool ReadGameWindow(IO::File::ScreenShotImage& image)
{
    static std::vector<uint8_t> pixels;
    if (!s_gameWindowOnX || s_gameWindow == 0) {
        Logger::Log("ゲームのウィンドウがX11のものではないので、スクリーンショットは撮れません。");
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    if (!Win_CaptureForeignWindow(s_gameWindow, pixels, &width, &height)) {
        return false;
    }
    image.width = width;
    image.height = height;
    image.stride = width * 4;
    image.bottomUp = false;
    image.pixels = pixels.data();
    return true;
}

void StepScreenShot(Report& r, StepAnswer& answer)
{
    const std::string name = CrashName(r, CRASH_SCREEN);
    const int fd = CreateCrashFile(r, name);
    if (fd < 0) {
        return;
    }
    answer.value = 1;
    IO::File::SaveScreenShotInto(fd, CrashPath(r, name).c_str());
    close(fd);
}

void StepMinimise(Report&, StepAnswer&)
{
    Win_MinimizeForeignWindow(s_gameWindow);
    Win_ShowForeignCursor(s_gameWindow);
}

void StepArchive(Report& r, StepAnswer& answer)
{
    const int fd = CreateCrashFile(r, r.archiveName);
    if (fd < 0) {
        return;
    }
    ZipWriter zip;
    if (!zip.OpenDescriptor(fd, "")) {
        close(fd);
        return;
    }
    answer.value = 1;
    // Only files this report made; one left empty (a screenshot that failed) is dropped.
    for (int i = 0; i < CRASH_FILES; ++i) {
        if (!r.made[i]) {
            continue;
        }
        const std::string name = CrashName(r, static_cast<CrashFile>(i));
        if (IsCrashFile(r, name)) {
            zip.AddFile(CrashPath(r, name).c_str(), "", true);
        } else {
            unlinkat(r.folder, name.c_str(), 0);
        }
    }
    zip.Close();
    close(fd);
}

// The crash files there are now (program text), the archive first.
std::vector<std::string> ExistingCrashFiles(const Report& r)
{
    std::vector<std::string> files;
    if (r.base.empty()) {
        return files;
    }
    if (IsCrashFile(r, r.archiveName)) {
        files.push_back(r.archive.c_str());
    }
    for (int i = 0; i < CRASH_FILES; ++i) {
        const std::string name = CrashName(r, static_cast<CrashFile>(i));
        if (IsCrashFile(r, name)) {
            files.push_back(CrashPath(r, name).c_str());
        }
    }
    return files;
}

// Why a crash folder was not used (UTF-8), "" when it was or was not needed.
std::string WhyNotUsed(const FolderTry& t)
{
    if (t.unused[0]) {
        return t.unused;
    }
    if (!t.path[0]) {
        return std::string();
    }
    return t.error == 0 ? "\"" + std::string(t.path) + "\" is no folder of the user's own"
                        : "\"" + std::string(t.path) + "\" could not be made (" + strerror(t.error) + ")";
}

// Why no crash folder could be used (UTF-8).
std::string WhyNoFolder(const CrashRecord& record)
{
    const char* const kWhich[TRIES] = {"the state folder", "the temporary folder"};
    std::string why;
    for (int i = 0; i < TRIES; ++i) {
        why += std::string(i == 0 ? ": " : "; ") + kWhich[i] + " was not used: " + WhyNotUsed(record.tries[i]);
    }
    return why;
}

// Why there is no crash file (program text).
std::string NoCrashFileReason(const Report& r)
{
    return r.record->folder[0] ? "none: no crash file could be made in " + Win_Utf8ToCp932(r.record->folder)
                               : "none: no crash report could be kept" + Win_Utf8ToCp932(WhyNoFolder(*r.record).c_str());
}

// Standard error's line: where the report is, or why there is none; and, for a fault in SDL's
// video start, what the player can do.
void TellWhereTheReportIs(const Report& r, const std::vector<std::string>& files)
{
    const CrashRecord& record = *r.record;
    std::string where;
    if (!files.empty() && files[0] == r.archive.c_str()) {
        where = "the crash report is in " + Win_Cp932ToUtf8(files[0].c_str());
    } else if (!files.empty()) {
        where = "the crash report could not be packed; its files are";
        for (size_t i = 0; i < files.size(); ++i) {
            where += (i == 0 ? " " : ", ") + Win_Cp932ToUtf8(files[i].c_str());
        }
    } else if (!record.folder[0]) {
        where = "no crash report could be kept" + WhyNoFolder(record);
    } else {
        where = std::string("no crash report was made: no crash file could be made in ") + record.folder;
    }
    if (record.folder[0] && !WhyNotUsed(record.tries[TRY_STATE]).empty()) {
        where += " (the state folder was not used: " + WhyNotUsed(record.tries[TRY_STATE]) + ")";
    }
    const char* when = record.activity[0] ? " during " : record.stage != STAGE_WINDOW ? " before the game had a window" : "";
    fprintf(stderr, "%s: a fatal error occurred (%s)%s%s; %s\n", program_invocation_short_name, r.code, when,
            record.activity, where.c_str());
    if (strncmp(record.activity, WIN_VIDEO_START_ACTIVITY, strlen(WIN_VIDEO_START_ACTIVITY)) == 0) {
        fprintf(stderr,
                "%s: SDL faulted as it started its video on that display: it cannot use it (SDL 2.26 does so on a "
                "Wayland compositor that offers no seat, for one). Start the game on another display, or choose one "
                "with SDL_VIDEODRIVER=x11 or SDL_VIDEODRIVER=wayland.\n",
                program_invocation_short_name);
    }
    if (record.environmentLeftOut[0]) {
        fprintf(stderr, "%s: the crash report ran without these environment variables (too large): %s\n",
                program_invocation_short_name, record.environmentLeftOut);
    }
    fflush(stderr);
    DbgHelp_SayTold();
}

// The summary's code name and information text.
void DescribeException(const CrashRecord& record, char* code, size_t codeSize, char* info, size_t infoSize,
                       unsigned long* address)
{
    code[0] = '\0';
    info[0] = '\0';
    *address = 0;
    if (!record.hasException) {
        return;
    }
    const EXCEPTION_RECORD& e = record.exception;
    *address = reinterpret_cast<unsigned long>(e.ExceptionAddress);
    const char* name = GetExceptionName(e.ExceptionCode);
    if (e.ExceptionCode == EXCEPTION_SIGNAL_SENT && e.NumberParameters >= 3) {
        // Another process ended the game: which signal, and who sent it; no fault.
        const int signal = static_cast<int>(e.ExceptionInformation[0]);
        const char* abbreviation = sigabbrev_np(signal);
        if (abbreviation) {
            snprintf(code, codeSize, "SIG%s", abbreviation);
        } else {
            snprintf(code, codeSize, "signal %d", signal);
        }
        snprintf(info, infoSize, "sent by process %lu (user %lu)", static_cast<unsigned long>(e.ExceptionInformation[1]),
                 static_cast<unsigned long>(e.ExceptionInformation[2]));
    } else if (name) {
        snprintf(code, codeSize, "%s", name);
    } else {
        snprintf(code, codeSize, "0x%08lx", static_cast<unsigned long>(e.ExceptionCode));
    }
    if (e.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && e.NumberParameters == 2) {
        snprintf(info, infoSize, "%s access 0x%08lx", e.ExceptionInformation[0] ? "write" : "read",
                 static_cast<unsigned long>(e.ExceptionInformation[1]));
    }
}

void StepSummary(Report& r, StepAnswer&)
{
    MessageBoxA(nullptr, r.summary, "Information", MB_TOPMOST | MB_ICONINFORMATION);
}

void StepWindow(Report&, StepAnswer& answer)
{
    answer.value = CrashReportWindow::RESULT_CLOSED;
    // A window nobody can see would wait for ever: without a display the report goes on.
    if (!CrashReportWindow::HasAnswerHook() && !Win_WindowsAreSeen()) {
        return;
    }
    CrashReportWindow* window = new CrashReportWindow();
    answer.value = window->DoModal(nullptr, 500, 300);
    if (answer.value == CrashReportWindow::RESULT_SEND) {
        snprintf(answer.text, sizeof(answer.text), "%s", window->mComment.c_str());
    }
    delete window;
}

// The player's comment, for the upload.
char s_comment[CrashReportWindow::COMMENT_MAX + 1];

void StepUpload(Report& r, StepAnswer& answer)
{
    IO::HttpRequest* request = new IO::HttpRequest("");
    stl::sys::vector<stl::sys::string>* files = new stl::sys::vector<stl::sys::string>();
    files->push_back(r.archive.c_str());
    answer.value = request->UploadFile(g_uploadUrl, *files, s_comment) ? 1 : 0;
    delete files;
    delete request;
}

// The player's comment is kept with the report whatever becomes of the upload: in the log, and
// beside the archive as "<stamp>.txt" (UTF-8). Its path (program text), "" when it could not be
// made.
stl::dbg::string KeepComment(const Report& r)
{
    Logger::Print("クラッシュレポートのコメント:\n");
    PrintLong(s_comment);
    Logger::Print("\n");
    if (r.folder < 0) {
        return stl::dbg::string();
    }
    const std::string name = std::string(r.record->stamp) + ".txt";
    const int fd = CreateCrashFile(r, name);
    if (fd < 0) {
        return stl::dbg::string();
    }
    const std::string utf8 = Win_Cp932ToUtf8(s_comment);
    const bool written = IO::File::Write(fd, utf8.data(), static_cast<uint32_t>(utf8.size())) != 0 || utf8.empty();
    close(fd);
    return written ? CrashPath(r, name) : stl::dbg::string();
}

// The upload of a report the player chose to send; a send that fails is said in the log and on
// standard error.
void Send(Report& r, const stl::dbg::string& commentFile)
{
    StepAnswer answer;
    const bool packed = r.packed && IsCrashFile(r, r.archiveName);
    const bool sent = packed && Step(r, "送信", StepUpload, false, 180, &answer) && answer.value != 0;
    if (sent) {
        return;
    }
    Logger::Warning("クラッシュレポートを送信できませんでした。[%s]", g_uploadUrl);
    std::string kept = packed ? "it is kept in " + Win_Cp932ToUtf8(r.archive.c_str()) : "it could not be packed";
    if (!commentFile.empty()) {
        kept += ", the player's comment in " + Win_Cp932ToUtf8(commentFile.c_str());
    }
    fprintf(stderr, "%s: the crash report could not be sent to %s; %s\n", program_invocation_short_name, g_uploadUrl,
            kept.c_str());
    fflush(stderr);
}

void StepPage(Report&, StepAnswer&)
{
    IO::HttpRequest* request = new IO::HttpRequest("");
    if (request->ExecuteFile(g_pageUrl, nullptr)) {
        Logger::Log("トラブル対応ページ開いてみる。");
    }
    delete request;
}

void StepClosing(Report& r, StepAnswer&)
{
    FatalAppExitA(0, r.record->japanese ? "致命的なエラーが発生したので終了します。申し訳ございません。。。"
                                         : "We're sorry! A fatal error occurred. Please restart the game.");
}

// Says in the log which crash folders were not used and why.
void LogFolders(const CrashRecord& record)
{
    for (int i = 0; i < TRIES; ++i) {
        const FolderTry& t = record.tries[i];
        if (t.unused[0]) {
            Logger::Warning("クラッシュフォルダに使えないフォルダです。%s", Win_Utf8ToCp932(t.unused).c_str());
        } else if (t.path[0] && t.error == 0) {
            Logger::Warning("クラッシュフォルダが自分専用のフォルダではないので使いません。[%s]",
                            Win_Utf8ToCp932(t.path).c_str());
        } else if (t.path[0]) {
            Logger::Warning("クラッシュフォルダが作れませんでした。[%s] %s", Win_Utf8ToCp932(t.path).c_str(),
                            strerror(t.error));
        }
    }
}

// The report's steps, from what the handler sent. The dump and the log's copy come first, the
// screenshot before the window is minimised (a minimised window has no pixels). A fault before the
// program's start had its log and its display gets what can be had without them: the dump, the
// call stack and the words on standard error.
void RunReport(const CrashRecord& record)
{
    static Report r;
    r.record = &record;
    r.display = nullptr;
    r.folder = -1;
    Logger::Resume(record.logPath, record.logStart, record.logNumber);
    g_library.store(DbgHelp_Load());
    SetReportEndpoints(record.uploadUrl, record.pageUrl);
    r.boxes = record.stage != STAGE_EARLY;
    const bool x11 = strcmp(record.driver, "x11") == 0;
    if (r.boxes) {
        // The boxes and the window go to the display the game used, as quietly as its start.
        Win_UseVideoDriver(record.driver);
        if ((x11 || strcmp(record.driver, "wayland") == 0) &&
            Win_PrepareDisplayAddress(x11 ? WIN_DISPLAY_X11 : WIN_DISPLAY_WAYLAND, &r.displayAddress, nullptr)) {
            r.display = &r.displayAddress;
        }
    }
    s_gameWindow = record.window;
    s_gameWindowOnX = x11;

    if (record.environmentLeftOut[0]) {
        Logger::Warning("クラッシュレポートに渡せなかった環境変数があります。[%s]", record.environmentLeftOut);
    }
    LogFolders(record);
    if (record.folder[0]) {
        r.folder = OpenCrashFolder(record);
    }
    if (r.folder >= 0) {
        r.base = (Win_Utf8ToCp932(record.folder) + "/" + record.stamp).c_str();
        // The archive: the stamp, "_" and the log file's own name with ".log" made ".zip" (only in
        // that name, whatever the folders are called); without a log, the program's name.
        std::string logName = IO::HttpRequest::UploadName(Logger::GetLogPath());
        if (logName.empty()) {
            logName = Win_Utf8ToCp932(record.name) + ".log";
        }
        ReplaceString(logName, ".log", ".zip");
        r.archiveName = std::string(record.stamp) + "_" + Win_Cp932ToUtf8(logName.c_str());
        r.archive = CrashPath(r, r.archiveName);
        r.made[CRASH_DUMP] = record.dumpMade;
        if (!record.dumpMade) {
            Logger::Warning("クラッシュファイルを作れませんでした。[%s.dmp] %s", r.base.c_str(), strerror(record.dumpError));
        }
    } else if (record.folder[0]) {
        Logger::Warning("クラッシュフォルダが入れ替わっているので使いません。[%s]", Win_Utf8ToCp932(record.folder).c_str());
    } else {
        Logger::Warning("クラッシュファイルを書くフォルダがないので、クラッシュファイルは書きません。");
    }

    StepAnswer answer;
    const bool logged = Logger::IsEnabled();
    if (logged) {
        Step(r, "コールスタック", StepCallStack, false, 120, nullptr);
    }
    if (!r.base.empty()) {
        // A step that broke made its file when it is there: a name taken before is never made.
        if (logged) {
            r.made[CRASH_LOG] = Step(r, "ログの退避", StepLogCopy, false, 60, &answer)
                                    ? answer.value != 0
                                    : IsRegularFile(r, CrashName(r, CRASH_LOG));
        }
        if (record.stage == STAGE_WINDOW) {
            r.made[CRASH_SCREEN] = Step(r, "スクリーンショット", StepScreenShot, false, 20, &answer)
                                       ? answer.value != 0
                                       : IsRegularFile(r, CrashName(r, CRASH_SCREEN));
        }
    }
    if (record.stage != STAGE_WINDOW) {
        Logger::Log("ゲームのウィンドウがまだなかったので、スクリーンショットはありません。");
    } else if (x11 && record.window != 0) {
        Step(r, "ウィンドウの最小化", StepMinimise, false, 10, nullptr);
    }
    if (!r.base.empty()) {
        r.packed = Step(r, "アーカイブ", StepArchive, false, 120, &answer) && answer.value;
    }
    const std::vector<std::string> files = ExistingCrashFiles(r);
    char info[128];
    unsigned long address = 0;
    DescribeException(record, r.code, sizeof(r.code), info, sizeof(info), &address);
    TellWhereTheReportIs(r, files);
    if (!logged) {
        Step(r, "コールスタック", StepCallStack, false, 120, nullptr);
    }

    std::string made;
    for (const std::string& file : files) {
        made += (made.empty() ? "" : ", ") + file;
    }
    snprintf(r.summary, sizeof(r.summary), "%s : \n\n adress : [0x%08lx] \n code : [%s] \n info : [%s] \n dump : [%s]",
             record.japanese ? "致命的なエラーが発生しましたorz" : "Fatal Error", address, r.code, info,
             made.empty() ? NoCrashFileReason(r).c_str() : made.c_str());
    // On a line of its own: the log's next line does not run on from the summary's last.
    Logger::Print("%s\n", r.summary);
    if (!r.boxes) {
        return;
    }
    Step(r, "概要", StepSummary, true, 600, nullptr);

    const bool answered = Step(r, "クラッシュレポートのウィンドウ", StepWindow, true, 600, &answer);
    if (answered && answer.value == CrashReportWindow::RESULT_SEND) {
        snprintf(s_comment, sizeof(s_comment), "%s", answer.text);
        Send(r, KeepComment(r));
    }
    if (record.japanese) {
        Step(r, "トラブル対応ページ", StepPage, false, 30, nullptr);
    }
    // The closing box ends its process as FatalAppExitA ends a program.
    Step(r, "終了の表示", StepClosing, true, 600, nullptr, FATAL_APP_EXIT_CODE);
}

// A record read from the handler's memory file is taken as it is only where it holds together:
// every text ends within its field and the frames within theirs.
bool HoldsTogether(CrashRecord& r)
{
    if (r.magic != kRecordMagic || r.size != sizeof(r) || r.frames < 0 || r.frames > kMaxFrames ||
        r.stage < STAGE_EARLY || r.stage > STAGE_WINDOW) {
        return false;
    }
    auto end = [](char* text, size_t size) { text[size - 1] = '\0'; };
    end(r.name, sizeof(r.name));
    end(r.activity, sizeof(r.activity));
    end(r.folder, sizeof(r.folder));
    end(r.stamp, sizeof(r.stamp));
    for (FolderTry& t : r.tries) {
        end(t.unused, sizeof(t.unused));
        end(t.path, sizeof(t.path));
    }
    end(r.logPath, sizeof(r.logPath));
    end(r.uploadUrl, sizeof(r.uploadUrl));
    end(r.pageUrl, sizeof(r.pageUrl));
    end(r.driver, sizeof(r.driver));
    end(r.environmentLeftOut, sizeof(r.environmentLeftOut));
    if (r.exception.NumberParameters > EXCEPTION_MAXIMUM_PARAMETERS) {
        r.exception.NumberParameters = EXCEPTION_MAXIMUM_PARAMETERS;
    }
    // The crash files' names are the stamp's: no folder in it.
    return strchr(r.stamp, '/') == nullptr && strcmp(r.stamp, "..") != 0;
}

// Before the program's own start (glibc hands the arguments to constructors): the report's
// process runs the program's static initialisers, then the report, and ends there.
__attribute__((constructor(101))) void ReportMode(int argc, char** argv, char** envp)
{
    if (argc != 3 || strcmp(argv[1], kReportMode) != 0) {
        return;
    }
    static CrashRecord record;
    if (!DbgHelp_ReadReportRecord(&record, sizeof(record)) || !HoldsTogether(record) ||
        !Win_EndsWithParent(static_cast<pid_t>(record.process)) ||
        !DbgHelp_RunLaterInitialisers(ReportMode, argc, argv, envp)) {
        _exit(1);
    }
    prctl(PR_SET_NAME, "crash report");
    // A standard error nobody reads any more does not end the report.
    signal(SIGPIPE, SIG_IGN);
    // The screen's copy of the game's window, unless the setup gives another source.
    IO::File::SetScreenShotSource(ReadGameWindow);
    for (int i = 0; i < s_reportSetupCount.load(); ++i) {
        if (ReportSetup setup = s_reportSetups[i].load()) {
            setup(record.setupWord);
        }
    }
    RunReport(record);
    _exit(0);
}

}  // namespace

void AddReportSetup(ReportSetup setup)
{
    const int at = s_reportSetupCount.fetch_add(1);
    if (at < static_cast<int>(sizeof(s_reportSetups) / sizeof(s_reportSetups[0]))) {
        s_reportSetups[at].store(setup);
    } else {
        s_reportSetupCount.fetch_sub(1);
    }
}

void SetCrashFileHook(CrashFileHook hook)
{
    s_crashFileHook.store(hook);
}

}  // namespace DebugHelp
}  // namespace QZL
