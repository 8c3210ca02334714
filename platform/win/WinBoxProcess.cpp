#include "WinBoxProcess.h"

#include "WinBoxWatch.h"
#include "WinKernel.h"
#include "WinProcess.h"
#include "WinUser.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

extern char** environ;

namespace {

// The mode of this program's file that is a box's process.
const char kBoxMode[] = "--lumivale-box-process";
// Where the box's process writes its answer, and where it reads its box: its words, each ended by
// a zero byte, in a file of memory (never on its command line, which anyone may read and which
// holds only so much).
const int kAnswerFd = 3;
const int kBoxFd = 4;
// SDL's X11 box has at most eight buttons.
const int kMaxButtons = 8;

// The box's answer, written at once (it is smaller than a pipe's atomic write).
struct BoxAnswer {
    int32_t result;   // SDL_ShowMessageBox's
    int32_t button;   // the button's id
    int32_t signal;   // the signal that ended SDL's own box process; 0: none known
    char reason[500]; // why the box could not show (SDL's words)
};

const int kTold[] = {SIGTERM, SIGINT, SIGHUP, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
const int kFaults[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// SDL's reason for a box whose process ended before it answered.
const char kBoxProcessFailed[] = "msgbox child process failed";
// The exit status of a refused box's process: SDL's, where the program it would run is missing.
const int kRefusedBoxStatus = 129;

// ---- The box's process (one thread) ----

pid_t s_boxProcess = 0;
bool s_showing = false;     // SDL_ShowMessageBox runs: its forks are the box's
int s_forks = 0;            // the processes it forked so far: the first is SDL's own box
bool s_otherBoxes = false;  // only a Wayland display: SDL's fallback is the box
char s_reason[sizeof(BoxAnswer::reason)];  // SDL's reason for its own box, kept as its fallback is forked
volatile sig_atomic_t* s_childSignal = nullptr;  // shared with SDL's box process

// In SDL's box process: the signal is told to the box's process, then ends this one.
void OnSignalInSdlsBox(int signal)
{
    *s_childSignal = signal;
    Win_EndBySignal(signal);
}

void BeforeFork()
{
    if (s_showing && ++s_forks == 2 && !s_otherBoxes) {
        const char* error = SDL_GetError();
        snprintf(s_reason, sizeof(s_reason), "%s", error ? error : "");
    }
}

void InForkedChild()
{
    if (!s_showing) {
        return;
    }
    if (s_forks > 1 && !s_otherBoxes) {
        _exit(kRefusedBoxStatus);
    }
    close(kAnswerFd);
    if (!Win_EndsWithParent(s_boxProcess)) {
        _exit(1);  // the box's process ended before that was asked
    }
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = OnSignalInSdlsBox;
    sigemptyset(&action.sa_mask);
    for (int signal : kTold) {
        if (s_childSignal && !Win_SignalIgnored(signal)) {
            sigaction(signal, &action, nullptr);
        }
    }
}

// Names the box's window by its process and machine, through the libX11 that SDL loaded.
void NameBoxWindow(Display* display, Window window)
{
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using ChangeProperty = int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
    const auto intern = reinterpret_cast<InternAtom>(dlsym(RTLD_DEFAULT, "XInternAtom"));
    const auto change = reinterpret_cast<ChangeProperty>(dlsym(RTLD_DEFAULT, "XChangeProperty"));
    char machine[256] = {};
    if (!intern || !change || gethostname(machine, sizeof(machine) - 1) != 0) {
        return;
    }
    const Atom pid = intern(display, "_NET_WM_PID", False);
    const Atom client = intern(display, "WM_CLIENT_MACHINE", False);
    const long self = getpid();  // 32-bit items are longs to libX11
    change(display, window, pid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&self), 1);
    change(display, window, client, XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(machine),
           static_cast<int>(strlen(machine)));
}

}  // namespace

// SDL's X11 box names neither its process nor its machine on its window, and an X server cannot
// tell the process of a client that connected over TCP (a display forwarded by ssh -X): the
// box's watch would not find the box there. In a box's process the box's window is named as the
// window-manager conventions ask (_NET_WM_PID, WM_CLIENT_MACHINE) as SDL shows it; every other
// window is shown as libX11 shows it.
extern "C" int XMapRaised(Display* display, Window window)
{
    using MapRaised = int (*)(Display*, Window);
    static const MapRaised mapRaised = reinterpret_cast<MapRaised>(dlsym(RTLD_NEXT, "XMapRaised"));
    if (s_boxProcess != 0) {
        NameBoxWindow(display, window);
    }
    return mapRaised ? mapRaised(display, window) : 0;
}

namespace {

bool ParseNumber(const char* text, long* out)
{
    char* end = nullptr;
    errno = 0;
    *out = strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

// The box's words as the program wrote them; empty when they cannot be read.
std::vector<char> ReadBox()
{
    struct stat file;
    std::vector<char> text;
    if (fstat(kBoxFd, &file) != 0 || file.st_size <= 0 || file.st_size > (64 << 20)) {
        return text;
    }
    text.resize(static_cast<size_t>(file.st_size));
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = pread(kBoxFd, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n <= 0 && !(n < 0 && errno == EINTR)) {
            text.clear();
            break;
        }
        got += n > 0 ? static_cast<size_t>(n) : 0;
    }
    close(kBoxFd);
    return text;
}

// Shows the box its words describe: parent process, parent X window, SDL's flags, title, text,
// button count, then each button's flags, id and text. Its exit status: 0 once answered.
int RunBox(const char* name, int argc, char** argv)
{
    // A fault ends it as any process, even one the program ignores or where the build's runtime
    // takes faults (a sanitizer's).
    for (int signal : kFaults) {
        ::signal(signal, SIG_DFL);
    }
    // The program that asked comes first: the box ends with it, even one killed outright (a box
    // left behind answers nobody).
    long parent = 0, window = 0, flags = 0, count = 0;
    if (argc < 6 || !ParseNumber(argv[0], &parent) || !Win_EndsWithParent(static_cast<pid_t>(parent)) ||
        !ParseNumber(argv[1], &window) || !ParseNumber(argv[2], &flags) || !ParseNumber(argv[5], &count) ||
        count < 0 || count > kMaxButtons || argc != 6 + 3 * count) {
        return 1;
    }
    // The program's name, not the name of its link in /proc ("exe").
    const char* slash = strrchr(name, '/');
    prctl(PR_SET_NAME, slash ? slash + 1 : name);
    SDL_MessageBoxButtonData buttons[kMaxButtons] = {};
    for (long i = 0; i < count; ++i) {
        long buttonFlags = 0, id = 0;
        if (!ParseNumber(argv[6 + 3 * i], &buttonFlags) || !ParseNumber(argv[7 + 3 * i], &id)) {
            return 1;
        }
        buttons[i] = {static_cast<Uint32>(buttonFlags), static_cast<int>(id), argv[8 + 3 * i]};
    }
    SDL_MessageBoxData data = {};
    data.flags = static_cast<Uint32>(flags);
    data.title = argv[3];
    data.message = argv[4];
    data.numbuttons = static_cast<int>(count);
    data.buttons = buttons;

    s_boxProcess = getpid();
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    s_otherBoxes = (!x || !*x) && wayland && *wayland;
    void* page = mmap(nullptr, sizeof(*s_childSignal), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    s_childSignal = page != MAP_FAILED ? static_cast<volatile sig_atomic_t*>(page) : nullptr;
    pthread_atfork(BeforeFork, nullptr, InForkedChild);
    // SIGTERM and SIGINT end this process, not turned into SDL's quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Over the program's window: SDL's box is then its transient, centred over it.
    if (window != 0 && SDL_VideoInit("x11") == 0) {
        data.window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(window)));
    }
    SDL_ClearError();

    BoxAnswer answer = {};
    s_showing = true;
    answer.result = SDL_ShowMessageBox(&data, &answer.button);
    s_showing = false;
    answer.signal = s_childSignal ? *s_childSignal : 0;
    if (answer.result != 0) {
        const char* error = s_forks > 1 && !s_otherBoxes ? s_reason : SDL_GetError();
        if (error && *error) {
            snprintf(answer.reason, sizeof(answer.reason), "%s", error);
        } else if (x && *x) {
            snprintf(answer.reason, sizeof(answer.reason), "DISPLAY=\"%s\" could not show it", x);
        } else {
            snprintf(answer.reason, sizeof(answer.reason), "DISPLAY is not set");
        }
    }
    return write(kAnswerFd, &answer, sizeof(answer)) == static_cast<ssize_t>(sizeof(answer)) ? 0 : 1;
}

// Before the program's own start (glibc hands the arguments to constructors): a box's process
// shows its box and ends there.
__attribute__((constructor(101))) void BoxMode(int argc, char** argv, char**)
{
    if (argc == 3 && strcmp(argv[1], kBoxMode) == 0) {
        // The program's id, then the box's words.
        std::vector<char> text = ReadBox();
        if (text.empty() || text.back() != '\0') {
            _exit(1);
        }
        std::vector<char*> words = {argv[2]};
        for (size_t at = 0; at < text.size(); at += strlen(text.data() + at) + 1) {
            words.push_back(text.data() + at);
        }
        _exit(RunBox(argv[0], static_cast<int>(words.size()), words.data()));
    }
}

// ---- The program ----

// Whether the user's locale loads whole and reads UTF-8: asked once for each setting of the
// locale's variables.
bool UserLocaleReadsUtf8(const std::string& setting)
{
    static std::mutex lock;
    static std::string known;
    static bool knownUtf8 = false;
    static bool asked = false;
    std::lock_guard<std::mutex> guard(lock);
    if (!asked || setting != known) {
        locale_t user = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
        knownUtf8 = user && strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0;
        if (user) {
            freelocale(user);
        }
        known = setting;
        asked = true;
    }
    return knownUtf8;
}

std::string SignalWords(int signal)
{
    const char* name = sigabbrev_np(signal);
    return "its process was ended by signal " + std::to_string(signal) + (name ? std::string(", SIG") + name : "");
}

}  // namespace

std::vector<std::string> Win_BoxEnvironment()
{
    std::vector<std::string> environment;
    std::string setting;
    for (char** variable = environ; *variable; ++variable) {
        environment.push_back(*variable);
        const std::string& entry = environment.back();
        if (entry.rfind("LC_", 0) == 0 || entry.rfind("LANG=", 0) == 0 || entry.rfind("LOCPATH=", 0) == 0) {
            setting += entry + '\n';
        }
    }
    if (!UserLocaleReadsUtf8(setting)) {
        std::erase_if(environment, [](const std::string& entry) { return entry.rfind("LC_ALL=", 0) == 0; });
        environment.push_back("LC_ALL=C.UTF-8");
    }
    return environment;
}

int Win_ShowBoxInItsProcess(const SDL_MessageBoxData& data, uint32_t parent, int* pressed, std::string* why)
{
    *pressed = -1;
    auto notShown = [why](const char* what, int error) {
        *why = std::string("could not be shown (") + what + ": " + strerror(error) + ")";
        return -1;
    };
    // The box's process starts with this thread's signal mask from before the watch.
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    Win_BoxWatch watch(parent);
    // While it is up, the start (if it is still going) waits on the box.
    struct BoxUp {
        BoxUp() { Win_NoteBoxUp(true); }
        ~BoxUp() { Win_NoteBoxUp(false); }
    } up;

    int answerPipe[2];
    if (pipe2(answerPipe, O_CLOEXEC) != 0) {
        return notShown("no pipe to its process", errno);
    }
    fcntl(answerPipe[0], F_SETFL, O_NONBLOCK);
    std::string words = std::to_string(parent) + '\0' + std::to_string(data.flags) + '\0' +
                        (data.title ? data.title : "") + '\0' + (data.message ? data.message : "") + '\0' +
                        std::to_string(data.numbuttons) + '\0';
    for (int i = 0; i < data.numbuttons; ++i) {
        words += std::to_string(data.buttons[i].flags) + '\0' + std::to_string(data.buttons[i].buttonid) + '\0' +
                 (data.buttons[i].text ? data.buttons[i].text : "") + '\0';
    }
    const int box = memfd_create("box", MFD_CLOEXEC);
    if (box < 0 || write(box, words.data(), words.size()) != static_cast<ssize_t>(words.size())) {
        const int error = errno;
        close(answerPipe[0]);
        close(answerPipe[1]);
        if (box >= 0) {
            close(box);
        }
        return notShown("no file for its words", error);
    }
    std::vector<std::string> environment = Win_BoxEnvironment();
    std::vector<char*> variables;
    for (std::string& variable : environment) {
        variables.push_back(variable.data());
    }
    variables.push_back(nullptr);

    // Its only descriptors besides the standard ones: the answer's and its words'. Exec sets
    // caught signals to their default and keeps ignored ones ignored; the box's process sets the
    // fault signals to their default itself.
    pid_t boxProcess = -1;
    const int spawned = Win_StartHelperProcess(&boxProcess, kBoxMode, {}, {answerPipe[1], box}, variables.data(), &mask);
    close(answerPipe[1]);
    close(box);
    if (spawned != 0) {
        close(answerPipe[0]);
        return notShown("its process could not start", spawned);
    }

    int status = 0;
    while (waitpid(boxProcess, &status, 0) < 0 && errno == EINTR) {
    }
    BoxAnswer answer = {};
    const bool answered = read(answerPipe[0], &answer, sizeof(answer)) == static_cast<ssize_t>(sizeof(answer));
    close(answerPipe[0]);
    answer.reason[sizeof(answer.reason) - 1] = '\0';

    if (WIFSIGNALED(status) || (answered && answer.result != 0 && answer.signal != 0)) {
        *why = "was ended without an answer (" + SignalWords(WIFSIGNALED(status) ? WTERMSIG(status) : answer.signal) + ")";
        return -1;
    }
    if (!answered || (answer.result != 0 && strcmp(answer.reason, kBoxProcessFailed) == 0)) {
        *why = "was ended without an answer (its process ended before the box was answered)";
        return -1;
    }
    if (answer.result != 0) {
        *why = std::string("could not be shown (") + answer.reason + ")";
        return answer.result;
    }
    *pressed = answer.button;
    if (answer.button <= 0) {
        *why = "was closed without an answer";
    }
    return 0;
}
