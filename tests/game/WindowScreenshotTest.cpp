// Runs the game itself under a virtual X server, looks at its window on the screen and plays it
// through its keyboard: the title, a screenshot, the prologue up to its request for the battle.
// It waits on what the game shows and logs, never on a fixed time.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Config/GameInfo.h"
#include "Config/SaveData.h"
#include "GCtrl.h"
#include "Core/QZLSystem.h"
#include "DisplayStandIn.h"
#include "win/WinKernel.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "ZenityStandIn.h"

namespace {

const int kScreenWidth = 1024;
const int kScreenHeight = 768;

// In a child this program started: the child ends with this program, so a test program that
// dies does not leave its server or game running (and ctest waiting on their output).
void EndWithThisProgram(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(126);
    }
}

// The functions of libX11 and of its XTest extension (libXtst) the tests use, loaded at run time
// once: the tests need only the libraries, not their development files. X errors are ignored: a
// window listed by one request can be gone by the next (a box closing), and Xlib's own handler
// would end the test program there, leaving the game it started running.
struct XLib {
    Display* (*OpenDisplay)(const char*) = nullptr;
    int (*CloseDisplay)(Display*) = nullptr;
    int (*Flush)(Display*) = nullptr;
    int (*Free)(void*) = nullptr;
    Window (*Root)(Display*) = nullptr;
    XImage* (*GetImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    Status (*QueryTree)(Display*, Window, Window*, Window*, Window**, unsigned*) = nullptr;
    Status (*GetWMName)(Display*, Window, XTextProperty*) = nullptr;  // whatever its encoding
    Status (*GetWindowAttributes)(Display*, Window, XWindowAttributes*) = nullptr;
    int (*GetInputFocus)(Display*, Window*, int*) = nullptr;
    Atom (*InternAtom)(Display*, const char*, Bool) = nullptr;
    int (*GetWindowProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                             unsigned long*, unsigned char**) = nullptr;
    KeyCode (*KeysymToKeycode)(Display*, KeySym) = nullptr;
    // XTest's, null without the extension's library.
    int (*FakeKeyEvent)(Display*, unsigned, int, unsigned long) = nullptr;
    int (*FakeMotionEvent)(Display*, int, int, int, unsigned long) = nullptr;
    int (*FakeButtonEvent)(Display*, unsigned, int, unsigned long) = nullptr;
    bool loaded = false;  // every libX11 function is there
    bool test = false;    // and every XTest one
};

template <typename F>
void Bind(void* library, const char* name, F* function)
{
    *function = library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
}

const XLib& X()
{
    static const XLib loaded = [] {
        XLib x;
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        void* xtest = dlopen("libXtst.so.6", RTLD_NOW);
        Bind(x11, "XOpenDisplay", &x.OpenDisplay);
        Bind(x11, "XCloseDisplay", &x.CloseDisplay);
        Bind(x11, "XFlush", &x.Flush);
        Bind(x11, "XFree", &x.Free);
        Bind(x11, "XDefaultRootWindow", &x.Root);
        Bind(x11, "XGetImage", &x.GetImage);
        Bind(x11, "XQueryTree", &x.QueryTree);
        Bind(x11, "XGetWMName", &x.GetWMName);
        Bind(x11, "XGetWindowAttributes", &x.GetWindowAttributes);
        Bind(x11, "XGetInputFocus", &x.GetInputFocus);
        Bind(x11, "XInternAtom", &x.InternAtom);
        Bind(x11, "XGetWindowProperty", &x.GetWindowProperty);
        Bind(x11, "XKeysymToKeycode", &x.KeysymToKeycode);
        Bind(xtest, "XTestFakeKeyEvent", &x.FakeKeyEvent);
        Bind(xtest, "XTestFakeMotionEvent", &x.FakeMotionEvent);
        Bind(xtest, "XTestFakeButtonEvent", &x.FakeButtonEvent);
        using Handler = int (*)(Display*, XErrorEvent*);
        Handler (*setHandler)(Handler) = nullptr;
        Bind(x11, "XSetErrorHandler", &setHandler);
        x.loaded = x.OpenDisplay && x.CloseDisplay && x.Flush && x.Free && x.Root && x.GetImage &&
                   x.QueryTree && x.GetWMName && x.GetWindowAttributes && x.GetInputFocus && x.InternAtom &&
                   x.GetWindowProperty && x.KeysymToKeycode && setHandler;
        x.test = x.loaded && x.FakeKeyEvent && x.FakeMotionEvent && x.FakeButtonEvent;
        if (x.loaded) {
            setHandler([](Display*, XErrorEvent*) { return 0; });
        }
        return x;
    }();
    return loaded;
}

// A connection to the display for one helper's requests, closed at its end; false when there is
// none (or no libX11).
class XConnection {
public:
    explicit XConnection(const std::string& display)
        : d(X().loaded ? X().OpenDisplay(display.c_str()) : nullptr)
    {
    }
    ~XConnection()
    {
        if (d) {
            X().CloseDisplay(d);
        }
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    explicit operator bool() const { return d != nullptr; }

    // A window's name as 8-bit text (a box's comes as UTF-8); false when it has none.
    bool Name(Window window, std::string* name) const
    {
        XTextProperty title = {};
        const bool named = X().GetWMName(d, window, &title) && title.value && title.format == 8;
        if (named) {
            name->assign(reinterpret_cast<const char*>(title.value), title.nitems);
        }
        if (title.value) {
            X().Free(title.value);
        }
        return named;
    }

    Display* const d;
};

std::string ProgramFolder()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) {
        return ".";
    }
    path[n] = '\0';
    std::string text = path;
    return text.substr(0, text.rfind('/'));
}

bool WaitFor(const std::string& path, const std::string& text, int seconds)
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (TestFiles::ReadText(path).find(text) != std::string::npos) {
            return true;
        }
        usleep(50000);
    }
    return false;
}

// The root window's pixels (0xRRGGBB).
bool GrabScreen(const std::string& display, std::vector<uint32_t>& pixels, int width = kScreenWidth,
                int height = kScreenHeight)
{
    XConnection x(display);
    if (!x) {
        return false;
    }
    XImage* image = X().GetImage(x.d, X().Root(x.d), 0, 0, width, height, AllPlanes, ZPixmap);
    const bool ok = image && image->bits_per_pixel == 32;
    if (ok) {
        pixels.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(image->data + y * image->bytes_per_line);
            for (int col = 0; col < width; ++col) {
                pixels[static_cast<size_t>(y) * width + col] = row[col] & 0xFFFFFF;
            }
        }
    }
    if (image) {
        image->f.destroy_image(image);
    }
    return ok;
}

// Presses and releases one key (an X key symbol) through the XTest extension, held down for
// `hold` seconds; false when the extension is not there.
bool PressKey(const std::string& display, unsigned long keysym, unsigned long modifier = 0, double hold = 0.1)
{
    XConnection x(display);
    if (!x || !X().test) {
        return false;
    }
    const KeyCode key = X().KeysymToKeycode(x.d, keysym);
    const KeyCode held = modifier ? X().KeysymToKeycode(x.d, modifier) : 0;
    bool ok = key != 0 && (!modifier || (held != 0 && X().FakeKeyEvent(x.d, held, 1, 0)));
    ok = ok && X().FakeKeyEvent(x.d, key, 1, 0) && X().Flush(x.d);
    usleep(static_cast<useconds_t>(hold * 1e6));
    ok = X().FakeKeyEvent(x.d, key, 0, 0) && (!held || X().FakeKeyEvent(x.d, held, 0, 0)) && X().Flush(x.d) && ok;
    // Up a moment before the next press: SDL's X11 backend takes a press of the same key within
    // 2 ms of a release for the server's auto-repeat, and drops the release.
    usleep(20000);
    return ok;
}

// The screen's shown top-level windows whose name `named` takes (message boxes carry their
// caption), topmost last; a window manager's frame (a window without a name) is looked into, the
// window inside it placed on the screen.
std::vector<XWindowAttributes> ShownWindows(const std::string& display, const std::function<bool(const std::string&)>& named)
{
    std::vector<XWindowAttributes> shown;
    XConnection x(display);
    if (!x) {
        return shown;
    }
    std::function<void(Window, int, int, bool)> look = [&](Window window, int left, int top, bool frames) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!X().QueryTree(x.d, window, &root, &parent, &children, &count)) {
            return;
        }
        for (unsigned i = 0; i < count; ++i) {
            std::string name;
            XWindowAttributes a;
            if (!X().GetWindowAttributes(x.d, children[i], &a) || a.map_state != IsViewable) {
                continue;
            }
            if (x.Name(children[i], &name)) {
                if (named(name)) {
                    a.x += left;
                    a.y += top;
                    shown.push_back(a);
                }
            } else if (frames) {
                look(children[i], a.x + a.border_width, a.y + a.border_width, false);
            }
        }
        if (children) {
            X().Free(children);
        }
    };
    look(X().Root(x.d), 0, 0, true);
    return shown;
}

std::vector<XWindowAttributes> NamedWindows(const std::string& display, const std::string& name)
{
    return ShownWindows(display, [&name](const std::string& shown) { return shown == name; });
}

// Whether a window's name is the game's own window's (the game's title and a bracket).
bool IsGameTitle(const std::string& name)
{
    return name.rfind("Lumivale Nivella [", 0) == 0 || name.rfind(reinterpret_cast<const char*>(u8"ルミヴェールニヴェラ ["), 0) == 0;
}

// The game's own window, if shown.
bool GameWindow(const std::string& display, XWindowAttributes* window)
{
    const std::vector<XWindowAttributes> shown = ShownWindows(display, IsGameTitle);
    if (shown.size() != 1) {
        return false;
    }
    *window = shown[0];
    return true;
}

// Whether the keyboard goes to a window whose name `named` takes (the X input focus on it or
// inside it, a window manager's frame around it or not); that window's attributes when asked.
bool HasKeyboard(const std::string& display, const std::function<bool(const std::string&)>& named,
                 XWindowAttributes* window = nullptr)
{
    XConnection x(display);
    if (!x) {
        return false;
    }
    Window at = 0;
    int revert = 0;
    X().GetInputFocus(x.d, &at, &revert);
    // From the focus window up to the root (PointerRoot and None are no windows).
    bool found = false;
    while (at > 1 && !found) {
        std::string name;
        found = x.Name(at, &name) && named(name) && (!window || X().GetWindowAttributes(x.d, at, window));
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!X().QueryTree(x.d, at, &root, &parent, &children, &count)) {
            break;
        }
        if (children) {
            X().Free(children);
        }
        at = parent == root ? 0 : parent;
    }
    return found;
}

bool GameHasKeyboard(const std::string& display, XWindowAttributes* window = nullptr)
{
    return HasKeyboard(display, IsGameTitle, window);
}

// Whether a window manager has announced itself on the root window (_NET_SUPPORTING_WM_CHECK).
bool WindowManagerRuns(const std::string& display)
{
    XConnection x(display);
    if (!x) {
        return false;
    }
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    const Atom check = X().InternAtom(x.d, "_NET_SUPPORTING_WM_CHECK", True);
    const bool runs = check != 0 &&
                      X().GetWindowProperty(x.d, X().Root(x.d), check, 0, 1, False, AnyPropertyType, &type,
                                            &format, &items, &left, &data) == Success &&
                      items == 1;
    if (data) {
        X().Free(data);
    }
    return runs;
}

// Moves the pointer to a point of the screen through XTest and, with `press`, clicks the left
// button there.
bool Click(const std::string& display, int px, int py, bool press = true)
{
    XConnection x(display);
    if (!x || !X().test) {
        return false;
    }
    bool ok = X().FakeMotionEvent(x.d, 0, px, py, 0) && X().Flush(x.d);
    if (press) {
        usleep(100000);
        ok = ok && X().FakeButtonEvent(x.d, 1, 1, 0) && X().Flush(x.d);
        usleep(100000);
        ok = X().FakeButtonEvent(x.d, 1, 0, 0) && X().Flush(x.d) && ok;
    }
    return ok;
}

// Polls until the game shows some progress; false when it did not within the time.
template <typename Shown>
bool WaitUntil(Shown shown, double seconds)
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (shown()) {
            return true;
        }
        usleep(50000);
    }
    return shown();
}

// The processor time a process's main thread has had, in milliseconds: how far a game has run,
// whatever the machine's load. -1 once it has ended.
int64_t MainThreadMs(pid_t pid)
{
    const std::string stat = TestFiles::ReadText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    char state = 0;
    unsigned long long user = 0, system = 0;
    if (pid <= 0 || close == std::string::npos ||
        sscanf(stat.c_str() + close + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &user,
               &system) != 3 ||
        state == 'Z' || state == 'X') {
        return -1;
    }
    return static_cast<int64_t>((user + system) * 1000 / sysconf(_SC_CLK_TCK));
}

// Waits until the game `pid` has had at least `ms` of processor time on its main thread since
// `from` (a MainThreadMs reading), or has ended.
void WaitForRunning(pid_t pid, int64_t from, int64_t ms)
{
    for (int64_t now = MainThreadMs(pid); now >= 0 && now - from < ms; now = MainThreadMs(pid)) {
        usleep(20000);
    }
}

// Presses a key until the game shows that it took it (a press the game was not ready for is
// pressed again after `again` seconds); false when the game never showed it. With the game's
// process given, a key is pressed again only once the game has also run a while since the press
// (a starved game reads it late, and a second press would be taken too).
template <typename Taken>
bool PressUntil(const std::string& display, unsigned long keysym, Taken taken, int seconds = 60, double again = 2.0,
                pid_t game = 0)
{
    const time_t end = time(nullptr) + seconds;
    while (time(nullptr) < end) {
        const int64_t before = game > 0 ? MainThreadMs(game) : 0;
        if (!PressKey(display, keysym)) {
            return false;
        }
        if (WaitUntil(taken, again)) {
            return true;
        }
        if (game > 0) {
            WaitForRunning(game, before, 200);
            if (taken()) {
                return true;
            }
        }
    }
    return taken();
}

// The number after the last "<key> " in a text; -1 when there is none.
long LastNumber(const std::string& text, const std::string& key)
{
    const size_t at = text.rfind(key);
    return at == std::string::npos ? -1 : strtol(text.c_str() + at + key.size(), nullptr, 10);
}

std::set<std::string> ListFiles(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] != '.') {
                names.insert(e->d_name);
            }
        }
        closedir(dir);
    }
    return names;
}

// The game started by the run folder's executable on its own virtual screen with a seeded
// configuration (windowed at 640 x 480 unless `configure` changes it, so it asks nothing), its
// log and its window.
class GameOnScreen {
public:
    static const int kLeft = (kScreenWidth - 640) / 2;
    static const int kTop = (kScreenHeight - 480) / 2;

    GameOnScreen(int screenWidth = kScreenWidth, int screenHeight = kScreenHeight,
                 void (*configure)(QZL::System*) = nullptr)
        : width(screenWidth), height(screenHeight), configure(configure)
    {
    }

    // A user folder of the game's own (XDG_DATA_HOME), so that copies on screens of their own
    // run side by side; false when none could be made.
    bool OwnUserFolder()
    {
        char path[] = "/tmp/qzl-home-XXXXXX";
        if (!mkdtemp(path)) {
            return false;
        }
        userHome = path;
        return true;
    }

    // False when no server could start; the log path is known either way.
    bool Start()
    {
        // The configuration is seeded in the game's user folder.
        const char* testHome = getenv("XDG_DATA_HOME");
        const std::string savedHome = testHome ? testHome : "";
        if (!userHome.empty()) {
            setenv("XDG_DATA_HOME", userHome.c_str(), 1);
        }
        const bool started = StartInUserFolder();
        if (!userHome.empty()) {
            testHome ? setenv("XDG_DATA_HOME", savedHome.c_str(), 1) : unsetenv("XDG_DATA_HOME");
        }
        return started;
    }

    bool StartInUserFolder()
    {
        std::string appData;
        Win_GetAppDataFolder(appData);
        folder = appData + "/LumivaleRe";
        logPath = folder + "/LumivaleRe.log";
        unlink(logPath.c_str());
        // A white root tells the window apart. The server keeps running when its last client
        // leaves (unless `resets`): a reset then would refuse the box or the window that connects
        // next, as no desktop does.
        std::vector<std::string> words = {"-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
                                          "-wr", overTcp ? "-listen" : "-nolisten", "tcp"};
        if (!resets) {
            words.push_back("-noreset");
        }
        words.insert(words.end(), serverWords.begin(), serverWords.end());
        xvfb = TestEnv::StartXvfb(words, &display);
        if (xvfb < 0) {
            return false;
        }
        if (windowManager && !StartWindowManager()) {
            return false;
        }
        // A server at work: it takes connections and answers none for a while.
        if (silentFor > 0) {
            kill(xvfb, SIGSTOP);
        }
        if (firstStart) {
            unlink((folder + "/data/config.dat").c_str());
        } else {
            const bool ownSystem = !QZL::System::getInstance();
            if (ownSystem) {
                QZL::System::Create();
            }
            GAMEINFO_Load();
            QZL::System* system = QZL::System::getInstance();
            system->clearFlags(QZL::SYSFLAG_FULLSCREEN);
            system->setResolution(1);
            if (configure) {
                configure(system);
            }
            const bool saved = GAMEINFO_Save();
            if (ownSystem) {
                QZL::System::Destroy();
            }
            if (!saved) {
                return false;
            }
        }
        game = Launch();
        if (silentFor > 0) {
            sleep(static_cast<unsigned>(silentFor));
            kill(xvfb, SIGCONT);
        }
        return game > 0;
    }

    // Starts one more copy of the game on the screen; its process id.
    pid_t Launch() const
    {
        const std::string run = runFolder.empty() ? ProgramFolder() + "/../run" : runFolder;
        const pid_t self = getpid();
        pid_t child = fork();
        if (child == 0) {
            EndWithThisProgram(self);
            // The game finds the display by itself, as on a desktop.
            setenv("DISPLAY", ((overTcp ? "localhost" : "") + display).c_str(), 1);
            if (!userHome.empty()) {
                setenv("XDG_DATA_HOME", userHome.c_str(), 1);
            }
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
            setenv("SDL_AUDIODRIVER", audioDriver, 1);
            setenv("PATH", zenity.Path().c_str(), 1);
            if (!errPath.empty()) {
                const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
                dup2(err, 2);
            }
            if (locale) {
                *locale ? setenv("LANG", locale, 1) : unsetenv("LANG");
                unsetenv("LC_ALL");
                unsetenv("LC_CTYPE");
                unsetenv("LC_MESSAGES");
            }
            for (const std::string& variable : environment) {
                putenv(const_cast<char*>(variable.c_str()));
            }
            if (chdir(run.c_str()) != 0) {
                _exit(126);
            }
            if (loader) {
                execl(loader, loader, "./LumivaleRe", static_cast<char*>(nullptr));
            } else {
                execl("./LumivaleRe", "./LumivaleRe", static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        return child;
    }

    // Ends the game as closing its window does and then the server; the game's wait status.
    int Stop()
    {
        int status = -1;
        if (game > 0) {
            kill(game, SIGTERM);
            for (int i = 0; i < 300 && waitpid(game, &status, WNOHANG) == 0; ++i) {
                usleep(50000);
            }
            if (waitpid(game, &status, WNOHANG) == 0) {
                kill(game, SIGKILL);
                waitpid(game, &status, 0);
            }
            game = -1;
        }
        if (wm > 0) {
            kill(wm, SIGTERM);
            waitpid(wm, nullptr, 0);
            wm = -1;
        }
        if (xvfb > 0) {
            kill(xvfb, SIGCONT);
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
            xvfb = -1;
        }
        const std::string calls = zenity.Calls();
        if (!calls.empty() && !toldCalls) {
            ADD_FAILURE() << "the game called the desktop's dialog program:\n" << calls;
            toldCalls = true;
        }
        return status;
    }
    ~GameOnScreen()
    {
        Stop();
        if (!errPath.empty()) {
            unlink(errPath.c_str());
        }
        if (!userHome.empty() && ::system(("rm -rf '" + userHome + "'").c_str()) != 0) {
        }
    }

    // The game's standard error goes to a file of its own (`errPath`); false when none was made.
    bool CaptureStandardError()
    {
        char path[] = "/tmp/qzl-stderr-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) {
            return false;
        }
        close(fd);
        errPath = path;
        return true;
    }

    // The game's wait status once it has ended by itself within the time (0: now), else -1.
    int WaitForExit(int seconds)
    {
        int status = -1;
        for (int i = 0; game > 0 && i <= seconds * 20; ++i) {
            if (i > 0) {
                usleep(50000);
            }
            if (waitpid(game, &status, WNOHANG) == game) {
                game = -1;
                return status;
            }
        }
        return -1;
    }

    bool Grab() { return GrabScreen(display, pixels, width, height); }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // Share of the window's sampled pixels that are neither black nor the root's white.
    double PictureShare() const
    {
        int lit = 0, total = 0;
        for (int y = kTop + 2; y < kTop + 480 - 2; y += 7) {
            for (int x = kLeft + 2; x < kLeft + 640 - 2; x += 7) {
                lit += At(x, y) != 0x000000 && At(x, y) != 0xFFFFFF ? 1 : 0;
                ++total;
            }
        }
        return static_cast<double>(lit) / total;
    }
    // Distinct colours of the window and the share of its most frequent one.
    void Colours(size_t& distinct, double& top) const
    {
        std::map<uint32_t, int> counts;
        for (int y = kTop; y < kTop + 480; ++y) {
            for (int x = kLeft; x < kLeft + 640; ++x) {
                ++counts[At(x, y)];
            }
        }
        int most = 0;
        for (const auto& c : counts) {
            most = c.second > most ? c.second : most;
        }
        distinct = counts.size();
        top = static_cast<double>(most) / (640 * 480);
    }
    // Grabs every half second until the window shows a picture over nearly all of it.
    bool WaitForPicture(int seconds)
    {
        for (int i = 0; i < seconds * 2; ++i) {
            usleep(500000);
            if (Grab() && PictureShare() > 0.9) {
                return true;
            }
        }
        return false;
    }
    bool Logged(const std::string& text, int seconds) const { return WaitFor(logPath, text, seconds); }

    // The window manager on the display, started once it is up; true when it has taken the root.
    bool StartWindowManager()
    {
        const pid_t self = getpid();
        wm = fork();
        if (wm == 0) {
            EndWithThisProgram(self);
            setenv("DISPLAY", display.c_str(), 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl(kWindowManager, kWindowManager, "-fn", "fixed", static_cast<char*>(nullptr));
            _exit(127);
        }
        return wm > 0 && WaitUntil([this]() { return WindowManagerRuns(display); }, 20);
    }

    static constexpr const char* kServer = "/usr/bin/Xvfb";
    static constexpr const char* kWindowManager = "/usr/bin/evilwm";
    bool resets = false;         // the server resets when its last client leaves
    bool overTcp = false;        // the game reaches the server over TCP (DISPLAY=localhost:N, as ssh -X gives)
    std::vector<std::string> serverWords;  // more words for the server
    bool windowManager = false;  // a window manager frames the windows
    const char* audioDriver = "dummy";
    bool firstStart = false;  // no configuration: the game asks whether to play full screen
    const char* locale = nullptr;  // LANG ("": unset); the test's own when null
    std::string errPath;           // where the game's standard error goes; the test's own when empty
    int silentFor = 0;             // seconds the server answers nothing as the game starts
    ZenityStandIn zenity;          // first on the game's PATH, never called
    bool toldCalls = false;
    std::string runFolder;    // the program's folder; the build's run folder when empty
    const char* loader = nullptr;  // the dynamic loader the game is started through; none when null
    std::string userHome;          // the game's XDG_DATA_HOME; the test's own when empty
    std::vector<std::string> environment;  // variables set for the game ("NAME=value")
    int width;
    int height;
    void (*configure)(QZL::System*);
    std::string display;
    std::string folder;
    std::string logPath;
    std::vector<uint32_t> pixels;
    pid_t xvfb = -1;
    pid_t wm = -1;
    pid_t game = -1;
};

const unsigned long kKeyReturn = 0xFF0D;
const unsigned long kKeyZ = 0x7A;
const unsigned long kKeyPrint = 0xFF61;
const unsigned long kKeyDown = 0xFF54;

// The title, a screenshot, then "Quit": the program ends by itself.
TEST(WindowScreenshotTest, RunCommandShowsTheTitleTakesAScreenshotAndQuits)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    GameOnScreen screen;
    ASSERT_TRUE(screen.Start());
    const bool started = screen.Logged("Loading [Title]", 60);
    // The title draws its picture over the whole window once the maker's logo and the notice
    // card have passed.
    const bool title = started && screen.WaitForPicture(40);
    const std::string shots = screen.folder + "/screenshot";
    const std::set<std::string> before = ListFiles(shots);
    // The title's menu logs its lines once it takes input, and each move of its choice.
    const bool menu = title && screen.Logged("title menu ", 60);
    const long lines = LastNumber(TestFiles::ReadText(screen.logPath), "title menu ");
    auto shot = [&]() { return ListFiles(shots).size() > before.size(); };
    const bool pressed = menu && PressKey(screen.display, kKeyPrint);
    const bool saved = pressed && (WaitUntil(shot, 2.0) || PressUntil(screen.display, kKeyPrint, shot));
    usleep(200000);  // the file is complete
    for (const std::string& name : ListFiles(shots)) {
        if (!before.count(name)) {
            unlink((shots + "/" + name).c_str());
        }
    }
    int status = -1;
    if (pressed) {
        // Down line by line to the last, "Quit", then decide.
        bool atQuit = lines > 0;
        while (atQuit && LastNumber(TestFiles::ReadText(screen.logPath), "title line ") < lines - 1) {
            const long line = LastNumber(TestFiles::ReadText(screen.logPath), "title line ");
            atQuit = PressUntil(screen.display, kKeyDown, [&]() {
                return LastNumber(TestFiles::ReadText(screen.logPath), "title line ") > line;
            });
        }
        if (atQuit) {
            PressUntil(screen.display, kKeyReturn, [&]() {
                status = screen.WaitForExit(0);
                return status != -1;
            });
        }
    }
    const bool quit = status != -1;
    if (!quit) {
        status = screen.Stop();
    }
    screen.Stop();

    ASSERT_TRUE(started) << TestFiles::ReadText(screen.logPath);
    EXPECT_TRUE(title);
    EXPECT_TRUE(menu) << TestFiles::ReadText(screen.logPath);
    EXPECT_GE(lines, 5);  // New Game, Guardian Mode, Extra, Options, Quit (Continue with a slot)
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(TestFiles::ReadText(screen.logPath).find(Win_Cp932ToUtf8(") 終了\n")), std::string::npos) << TestFiles::ReadText(screen.logPath);
    // The 640 x 480 window sits in the middle of the screen; around it the white root shows.
    const int left = GameOnScreen::kLeft, top = GameOnScreen::kTop;
    EXPECT_EQ(screen.At(left - 3, top + 100), 0xFFFFFFu);
    EXPECT_EQ(screen.At(left + 640 + 2, top + 100), 0xFFFFFFu);
    EXPECT_EQ(screen.At(left + 100, top - 3), 0xFFFFFFu);
    EXPECT_EQ(screen.At(5, 5), 0xFFFFFFu);
    if (!pressed) {
        GTEST_SKIP() << "no XTest extension to press PrintScreen";
    }
    EXPECT_TRUE(saved) << "PrintScreen saved no screenshot";
    EXPECT_TRUE(quit) << "Quit did not end the program";
}

// New Game and its difficulty on the title, then the prologue's ten lines closed one by one
// with the decide key, up to the prologue's request for the first battle.
TEST(WindowScreenshotTest, RunCommandPlaysFromTheTitleThroughThePrologue)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    GameOnScreen screen;
    ASSERT_TRUE(screen.Start());
    ASSERT_TRUE(screen.Logged("Loading [Title]", 60)) << TestFiles::ReadText(screen.logPath);
    ASSERT_TRUE(screen.WaitForPicture(40));
    size_t titleColours = 0;
    double titleTop = 0.0;
    screen.Colours(titleColours, titleTop);
    ASSERT_TRUE(screen.Logged("title menu ", 60)) << TestFiles::ReadText(screen.logPath);
    if (!PressKey(screen.display, kKeyReturn)) {
        GTEST_SKIP() << "no XTest extension to press keys";
    }
    // "New Game", then the difficulty the menu offers first.
    auto difficulty = [&]() {
        return TestFiles::ReadText(screen.logPath).find("title0000.qzs] : difficulty") != std::string::npos;
    };
    ASSERT_TRUE(WaitUntil(difficulty, 2.0) || PressUntil(screen.display, kKeyReturn, difficulty))
        << TestFiles::ReadText(screen.logPath);
    ASSERT_TRUE(PressUntil(screen.display, kKeyReturn, [&]() {
        return TestFiles::ReadText(screen.logPath).find("LoadingTime") != std::string::npos;
    })) << TestFiles::ReadText(screen.logPath);
    // The text window's frame (light blue) runs along the bottom of the picture; it goes with
    // the scene once the last line is closed.
    auto framePixels = [&screen]() {
        int n = 0;
        for (int x = GameOnScreen::kLeft + 40; x < GameOnScreen::kLeft + 600; x += 4) {
            for (int y = GameOnScreen::kTop + 340; y < GameOnScreen::kTop + 480; ++y) {
                const uint32_t c = screen.At(x, y);
                n += ((c >> 16) & 0xFF) > 0x90 && ((c >> 8) & 0xFF) > 0xA8 && (c & 0xFF) > 0xE0 ? 1 : 0;
            }
        }
        return n;
    };
    // The picture fades in, then the window with the first line.
    int frame = 0;
    for (const time_t end = time(nullptr) + 60; time(nullptr) < end && frame <= 100;) {
        usleep(200000);
        frame = screen.Grab() ? framePixels() : 0;
    }
    size_t advColours = 0;
    double advTop = 0.0;
    screen.Colours(advColours, advTop);
    const bool ended = frame > 100 && PressUntil(screen.display, kKeyZ, [&]() {
        return screen.Grab() && framePixels() < 10;
    }, 120, 0.3);
    // The last line asks for the first battle.
    const bool battle = ended && screen.Logged("Action", 60);
    const int status = screen.Stop();

    EXPECT_GE(titleColours, 32u);
    EXPECT_LE(titleTop, 0.6);
    EXPECT_GE(advColours, 32u);
    EXPECT_LE(advTop, 0.6);
    EXPECT_GT(frame, 100);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(battle) << TestFiles::ReadText(screen.logPath);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string log = TestFiles::ReadText(screen.logPath);
    EXPECT_EQ(log.find("File not Found"), std::string::npos) << log;  // scripts travel in their packs
    EXPECT_EQ(log.find("Fatal Error"), std::string::npos);
}

const unsigned long kKeyAlt = 0xFFE9;
const unsigned long kKeyEscape = 0xFF1B;

// Lit pixels (neither black nor the root's white) among every 5th of a rectangle of the screen.
double LitShare(const GameOnScreen& screen, int left, int top, int right, int bottom)
{
    int lit = 0, total = 0;
    for (int y = top; y < bottom; y += 5) {
        for (int x = left; x < right; x += 5) {
            lit += screen.At(x, y) != 0x000000 && screen.At(x, y) != 0xFFFFFF ? 1 : 0;
            ++total;
        }
    }
    return total ? static_cast<double>(lit) / total : 0.0;
}

// A configuration playing full screen at resolution row `Row`.
template <int Row>
void FullScreenAt(QZL::System* system)
{
    system->setFlags(QZL::SYSFLAG_FULLSCREEN);
    system->setResolution(Row);
}

// Full screen at 1280 x 720 on a 1280 x 1024 desktop (whose only mode that is): the picture is
// 1280 x 720, centred between black bars, not 640 x 480 stretched; back in a window (Alt+Enter)
// the window is 1280 x 720 too; and full screen again (no window manager makes the window cover
// the desktop here), the window covers the desktop and the picture is letterboxed as at first.
TEST(WindowScreenshotTest, FullScreenOnADesktopOfAnotherSizeShowsTheConfiguredSizeLetterboxed)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    GameOnScreen screen(1280, 1024, FullScreenAt<8>);  // 1280 x 720
    ASSERT_TRUE(screen.Start());
    ASSERT_TRUE(screen.Logged("Loading [Title]", 60)) << TestFiles::ReadText(screen.logPath);
    // The title's 4:3 picture (with the game's own side bars on a wide resolution) over the
    // middle band; above and below it black.
    const int top = (1024 - 720) / 2;
    auto letterboxed = [&]() {
        return screen.Grab() && LitShare(screen, 200, top + 4, 1080, top + 720 - 4) > 0.9 &&
               LitShare(screen, 0, 0, 1280, top) == 0.0 && LitShare(screen, 0, top + 720, 1280, 1024) == 0.0 &&
               screen.At(640, top / 2) == 0x000000;
    };
    const bool full = WaitUntil(letterboxed, 40);
    const std::string log = TestFiles::ReadText(screen.logPath);
    ASSERT_TRUE(screen.Logged("title menu ", 60)) << log;
    // Each switch is waited for, and Alt+Enter pressed again only when it did not come (Return
    // alone would decide on the title's menu).
    auto switchedTo = [&](const char* mode) {
        auto logged = [&]() {
            return TestFiles::ReadText(screen.logPath).find(Win_Cp932ToUtf8(mode)) != std::string::npos;
        };
        return WaitUntil(logged, 10) || (PressKey(screen.display, kKeyReturn, kKeyAlt) && WaitUntil(logged, 10));
    };
    const bool windowed = PressKey(screen.display, kKeyReturn, kKeyAlt) && switchedTo("ウィンドウに変更します");
    // The 1280 x 720 window fills the screen's width between the root's white above and below.
    auto inWindow = [&]() {
        return screen.Grab() && LitShare(screen, 200, top + 4, 1080, top + 720 - 4) > 0.9 &&
               screen.At(640, top / 2) == 0xFFFFFF && screen.At(20, top + 360) == 0x000000 &&
               screen.At(640, 1024 - top / 2) == 0xFFFFFF;
    };
    const bool window = windowed && WaitUntil(inWindow, 20);
    const std::string after = TestFiles::ReadText(screen.logPath);
    bool fullAgain = false;
    XWindowAttributes covering = {};
    if (window && PressKey(screen.display, kKeyReturn, kKeyAlt)) {
        // The game started full screen without a switch: this is the first switch to it.
        fullAgain = switchedTo("フルスクリーンに変更します") &&
                    WaitUntil([&]() { return GameWindow(screen.display, &covering) && covering.height == 1024; }, 10) &&
                    WaitUntil(letterboxed, 20);
        GameWindow(screen.display, &covering);
    }
    screen.Stop();

    EXPECT_NE(log.find(Win_Cp932ToUtf8("使用可能な解像度設定 [1280x720] → [1280x720]")), std::string::npos) << log;
    EXPECT_EQ(log.find(Win_Cp932ToUtf8("使用可能な解像度が見つからなかった")), std::string::npos);
    EXPECT_TRUE(full) << "no 1280 x 720 picture between black bars";
    EXPECT_TRUE(windowed) << after;
    EXPECT_TRUE(window) << "no 1280 x 720 window";
    EXPECT_NE(after.find(Win_Cp932ToUtf8("□ 設定解像度: [1280x720]")), std::string::npos) << after;
    EXPECT_TRUE(fullAgain) << "full screen again is no 1280 x 720 picture between black bars";
    EXPECT_EQ(covering.x, 0);
    EXPECT_EQ(covering.y, 0);
    EXPECT_EQ(covering.width, 1280);
    EXPECT_EQ(covering.height, 1024);
}

// Alt+Enter on the title with the cursor on "Quit" switches to full screen and back, and the
// game goes on: its Enter is the switch's alone. Enter by itself then decides "Quit". The
// pointer lies off the window all the while: with no window manager the window has the keyboard
// all the same (keys do not go to what lies under the pointer), also after each switch.
TEST(WindowScreenshotTest, AltEnterSwitchesTheScreenModeAndDecidesNothing)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    GameOnScreen screen;
    ASSERT_TRUE(screen.Start());
    ASSERT_TRUE(screen.Logged("Loading [Title]", 60)) << TestFiles::ReadText(screen.logPath);
    ASSERT_TRUE(screen.Logged("title menu ", 60)) << TestFiles::ReadText(screen.logPath);
    const long lines = LastNumber(TestFiles::ReadText(screen.logPath), "title menu ");
    ASSERT_GE(lines, 5);
    if (!Click(screen.display, 3, 3, false) || !PressKey(screen.display, kKeyDown)) {
        GTEST_SKIP() << "no XTest extension to press keys";
    }
    auto line = [&]() { return LastNumber(TestFiles::ReadText(screen.logPath), "title line "); };
    ASSERT_TRUE(WaitUntil([&]() { return line() >= 0; }, 2.0) ||
                PressUntil(screen.display, kKeyDown, [&]() { return line() >= 0; }));
    while (line() < lines - 1) {
        const long before = line();
        ASSERT_TRUE(PressUntil(screen.display, kKeyDown, [&]() { return line() > before; }, 60, 6.0));
    }
    auto count = [&](const char* text) {
        const std::string log = TestFiles::ReadText(screen.logPath);
        const std::string wanted = Win_Cp932ToUtf8(text);
        size_t n = 0;
        for (size_t at = log.find(wanted); at != std::string::npos; at = log.find(wanted, at + 1)) {
            ++n;
        }
        return n;
    };
    // To full screen and back, each switch waited for; the game must still run after each.
    const char* switches[] = {"フルスクリーンに変更します", "ウィンドウに変更します"};
    for (const char* text : switches) {
        const size_t before = count(text);
        ASSERT_TRUE(PressKey(screen.display, kKeyReturn, kKeyAlt));
        ASSERT_TRUE(WaitUntil([&]() { return count(text) > before; }, 10.0)) << TestFiles::ReadText(screen.logPath);
        EXPECT_EQ(screen.WaitForExit(2), -1) << "the switch's Enter decided \"Quit\"";
    }
    EXPECT_EQ(line(), lines - 1);
    // Enter alone decides.
    int status = -1;
    const bool quit = PressUntil(screen.display, kKeyReturn, [&]() {
        status = screen.WaitForExit(0);
        return status != -1;
    });
    const std::string log = TestFiles::ReadText(screen.logPath);
    screen.Stop();
    EXPECT_TRUE(quit) << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(log.find(Win_Cp932ToUtf8("使用可能な解像度設定 [640x480] → [640x480]")), std::string::npos) << log;
    EXPECT_EQ(log.find("title0000.qzs] : difficulty"), std::string::npos);
}

// A story save of day 3 in slot 1 beside the configuration: the title's Continue takes it to
// that day's intermission (no scene comes before it), whose "Set Out" begins the battle.
void WithADay3Save(QZL::System*)
{
    SAVEDATA_Reset();
    SAVEDATA_GetCurrent()->mode = GCTRL_MODE_STORY;
    SAVEDATA_GetCurrent()->day = 3;
    EXPECT_TRUE(SAVEDATA_WriteSlot(GCTRL_MODE_STORY, 1));
}

// Mean red, green and blue over the top 5/9 of a picture of the screen (the 400 top rows of a
// 720-row one: sky, trees and gauges above the pause menu), every 2nd pixel.
struct TopColour {
    double r = 0.0, g = 0.0, b = 0.0;
    double Grey() const { return (r + g + b) / 3.0; }
};
TopColour TopOf(const GameOnScreen& screen, int left, int top, int width, int height)
{
    TopColour mean;
    long n = 0;
    for (int y = top; y < top + height * 5 / 9; y += 2) {
        for (int x = left; x < left + width; x += 2) {
            const uint32_t c = screen.At(x, y);
            mean.r += (c >> 16) & 0xFF;
            mean.g += (c >> 8) & 0xFF;
            mean.b += c & 0xFF;
            ++n;
        }
    }
    mean.r /= n;
    mean.g /= n;
    mean.b /= n;
    return mean;
}

// A paused battle looks the same in full screen and back in a window as before the switches:
// the device reset that each Alt+Enter runs keeps the stage's lights and fog, not the defaults
// (a bright cyan fog over the scene, and the glare it brings, until the stage was left).
TEST(WindowScreenshotTest, AltEnterInAPausedBattleKeepsThePicture)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    GameOnScreen screen(kScreenWidth, kScreenHeight, WithADay3Save);
    ASSERT_TRUE(screen.Start());
    auto log = [&]() { return TestFiles::ReadText(screen.logPath); };
    ASSERT_TRUE(screen.Logged("title menu ", 90)) << log();
    if (!Click(screen.display, 3, 3, false)) {
        GTEST_SKIP() << "no XTest extension to press keys";
    }
    // Continue (the second line), slot 1 (the first), "Set Out" (the first), the battle's opening;
    // then the pause.
    auto line = [&]() { return LastNumber(log(), "title line "); };
    for (const time_t end = time(nullptr) + 60; line() != 1 && time(nullptr) < end;) {
        const long at = line();
        PressUntil(screen.display, at < 1 ? kKeyDown : 0xFF52 /* up */, [&]() { return line() != at; }, 10, 2.0,
                   screen.game);
    }
    ASSERT_EQ(line(), 1) << log();
    ASSERT_TRUE(PressUntil(screen.display, kKeyReturn, [&]() { return log().find("qzs] : continue") != std::string::npos; },
                           60, 2.0, screen.game))
        << log();
    ASSERT_TRUE(screen.Logged("qzs] : intermission", 90)) << log();
    ASSERT_TRUE(PressUntil(screen.display, kKeyReturn, [&]() { return log().find("qzs] : day starts") != std::string::npos; },
                           60, 2.0, screen.game))
        << log();
    const unsigned long kKeyQ = 0x71;
    ASSERT_TRUE(PressUntil(screen.display, kKeyQ, [&]() { return log().find("uiemitter.qzs] : pause") != std::string::npos; },
                           120, 2.0, screen.game))
        << log();
    // The picture once the pause's cover has faded in and it holds still: on the window, or
    // over the whole screen (4:3 as the 640 x 480 picture). Still means unchanged while the game
    // ran on (a starved game shows the same picture, faded in or not).
    auto settled = [&](bool fullScreen, TopColour* colour) {
        const int left = fullScreen ? 0 : GameOnScreen::kLeft;
        const int top = fullScreen ? 0 : GameOnScreen::kTop;
        const int width = fullScreen ? kScreenWidth : 640;
        const int height = fullScreen ? kScreenHeight : 480;
        XWindowAttributes window = {};
        double last = -1.0;
        return WaitUntil([&]() {
            const int64_t ran = MainThreadMs(screen.game);
            usleep(400000);
            WaitForRunning(screen.game, ran, 200);
            if (!GameWindow(screen.display, &window) || window.width != width || !screen.Grab() ||
                LitShare(screen, left, top, left + width, top + height) < 0.9) {
                return false;
            }
            *colour = TopOf(screen, left, top, width, height);
            const bool still = std::fabs(colour->Grey() - last) < 0.5;
            last = colour->Grey();
            return still;
        }, 30);
    };
    TopColour before, full, back;
    ASSERT_TRUE(settled(false, &before));
    const std::vector<uint32_t> beforePixels = screen.pixels;
    const char* switches[] = {"フルスクリーンに変更します", "ウィンドウに変更します"};
    TopColour* after[] = {&full, &back};
    for (int i = 0; i < 2; ++i) {
        const std::string text = Win_Cp932ToUtf8(switches[i]);
        ASSERT_TRUE(PressKey(screen.display, kKeyReturn, kKeyAlt));
        ASSERT_TRUE(WaitUntil([&]() { return log().find(text) != std::string::npos; }, 20.0)) << log();
        ASSERT_TRUE(settled(i == 0, after[i])) << switches[i];
    }
    // Back in the window the paused picture is the one before, pixel for pixel but for a little.
    double difference = 0.0;
    for (int y = GameOnScreen::kTop; y < GameOnScreen::kTop + 480; ++y) {
        for (int x = GameOnScreen::kLeft; x < GameOnScreen::kLeft + 640; ++x) {
            const uint32_t a = beforePixels[static_cast<size_t>(y) * kScreenWidth + x];
            const uint32_t c = screen.At(x, y);
            for (int shift : {16, 8, 0}) {
                difference += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((c >> shift) & 0xFF));
            }
        }
    }
    difference /= 640.0 * 480.0 * 3.0;
    screen.Stop();

    printf("[picture] top rows (R G B, grey): before %.1f %.1f %.1f (%.1f), full screen %.1f %.1f %.1f (%.1f), "
           "back in the window %.1f %.1f %.1f (%.1f); mean difference back to before %.2f\n",
           before.r, before.g, before.b, before.Grey(), full.r, full.g, full.b, full.Grey(), back.r, back.g, back.b,
           back.Grey(), difference);
    for (const TopColour* colour : {&full, &back}) {
        EXPECT_NEAR(colour->r, before.r, 4.0);
        EXPECT_NEAR(colour->g, before.g, 4.0);
        EXPECT_NEAR(colour->b, before.b, 4.0);
    }
    EXPECT_LT(difference, 2.0);
}

void InEnglish(QZL::System* system)
{
    system->mLanguage = 1;
}

// A second copy started beside a running game that plays in English: its boxes come up on the
// screen, the refusal first, wider than "System Initialize Failed" after it (its English text is
// the longer), and each closes; the second copy ends with 0, the first runs on and has the
// keyboard again. Without a window manager each box is closed with its button. With one whose
// focus follows the pointer, the pointer rests on the running game's window and each box is
// answered with Return: the window manager leaves the keyboard to the pointer then (after the
// keyboard was given back, when it is slow), which the game does not take for its own.
TEST(WindowScreenshotTest, ASecondCopyIsRefusedInThePlayersLanguage)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    for (bool windowManager : {false, true}) {
        SCOPED_TRACE(windowManager ? "with a window manager" : "without a window manager");
        if (windowManager && access(GameOnScreen::kWindowManager, X_OK) != 0) {
            QZL_SKIP_OR_FAIL_IN_CI("evilwm is not installed");
        }
        GameOnScreen screen(kScreenWidth, kScreenHeight, InEnglish);
        screen.windowManager = windowManager;
        ASSERT_TRUE(screen.Start());
        ASSERT_TRUE(screen.Logged("title menu ", 90)) << TestFiles::ReadText(screen.logPath);
        if (windowManager) {
            ASSERT_TRUE(Click(screen.display, kScreenWidth / 2, kScreenHeight / 2, false));
            ASSERT_TRUE(WaitUntil([&]() { return GameHasKeyboard(screen.display); }, 60));
        }
        const std::string running = TestFiles::ReadText(screen.logPath);
        const pid_t second = screen.Launch();
        ASSERT_GT(second, 0);
        std::vector<int> widths;
        int status = -1;
        for (int box = 0; box < 2; ++box) {
            std::vector<XWindowAttributes> shown;
            auto boxes = [&]() { return (shown = NamedWindows(screen.display, "Information")).size(); };
            // The second box comes up once the first has gone; with a window manager, Return is
            // pressed once it has the keyboard (before, it would go to the running game).
            auto up = [&]() {
                return boxes() == 1 && (box == 0 || shown[0].width != widths[0]) &&
                       (!windowManager ||
                        HasKeyboard(screen.display, [](const std::string& name) { return name == "Information"; }));
            };
            if (!WaitUntil(up, 30)) {
                break;
            }
            widths.push_back(shown[0].width);
            // Its one button, "OK", sits in the middle of its bottom row.
            const XWindowAttributes b = shown[0];
            auto gone = [&]() { return boxes() == 0 || shown[0].width != widths[box]; };
            // A busy window manager is slow to let a box go: the last one is answered while the
            // window manager is held, which goes on once the box has gone.
            const bool held = windowManager && box == 1 && kill(screen.wm, SIGSTOP) == 0;
            bool closed = false;
            for (int i = 0; i < 10 && !closed; ++i) {
                closed = (windowManager ? PressKey(screen.display, kKeyReturn)
                                        : Click(screen.display, b.x + b.width / 2, b.y + b.height - 26)) &&
                         WaitUntil(gone, 2.0);
            }
            if (held) {
                kill(screen.wm, SIGCONT);
            }
            if (!closed) {
                break;
            }
        }
        for (int i = 0; i < 200 && waitpid(second, &status, WNOHANG) == 0; ++i) {
            usleep(50000);
        }
        if (waitpid(second, nullptr, WNOHANG) == 0) {
            kill(second, SIGKILL);
            waitpid(second, nullptr, 0);
        }
        const bool firstRuns = screen.WaitForExit(0) == -1;
        // The keyboard went back to the running game's window, which goes on taking keys. Without a
        // window manager the pointer is taken off that window first: the keyboard would otherwise go
        // to the window under the pointer, given back or not. With one it stays there.
        if (!windowManager) {
            Click(screen.display, 4, 4, false);
        }
        auto moved = [&]() {
            return TestFiles::ReadText(screen.logPath).find("title line ", running.size()) != std::string::npos;
        };
        const bool firstTakesKeys = firstRuns && PressUntil(screen.display, kKeyDown, moved, 20);
        const std::string log = TestFiles::ReadText(screen.logPath);
        screen.Stop();

        ASSERT_EQ(widths.size(), 2u) << "the two boxes did not come up";
        EXPECT_GT(widths[0], widths[1]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(firstRuns);
        EXPECT_TRUE(firstTakesKeys) << "the running game took no key after the boxes";
        EXPECT_EQ(log.substr(0, running.size()), running);  // the running game's log is its own
    }
}

// The first start asks whether to play full screen. No window manager gives its box the
// keyboard (the box lies above the pointer), so the box takes it itself, on a display reached
// through its socket, on one reached over TCP (as ssh -X forwards one, whose server cannot tell
// the box's process), and on a server without the resource extension that tells it: Return
// answers Yes and the game starts full screen. The rows run side by side.
TEST(WindowScreenshotTest, TheFirstStartsQuestionTakesTheKeyboard)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    const int kCount = 3;
    const char* const kRows[kCount] = {"through its socket", "over TCP", "without the resource extension"};
    GameOnScreen screens[kCount];
    for (int row = 0; row < kCount; ++row) {
        screens[row].firstStart = true;
        screens[row].overTcp = row == 1;
        if (row == 2) {
            screens[row].serverWords = {"-extension", "X-Resource"};
        }
        ASSERT_TRUE(screens[row].OwnUserFolder());
        ASSERT_TRUE(screens[row].Start());
    }
    bool answered[kCount] = {};
    bool full[kCount] = {};
    for (int row = 0; row < kCount; ++row) {
        GameOnScreen& screen = screens[row];
        auto question = [](const std::string& name) {
            return name == "Lumivale Nivella" || name == reinterpret_cast<const char*>(u8"ルミヴェールニヴェラ");
        };
        auto asked = [&]() { return !ShownWindows(screen.display, question).empty(); };
        ASSERT_TRUE(WaitUntil(asked, 60)) << kRows[row] << ": no question";
        // The box takes the keyboard once it is shown: the Return comes after that.
        if (!WaitUntil([&]() { return HasKeyboard(screen.display, question); }, 60)) {
            ADD_FAILURE() << kRows[row] << ": the question never had the keyboard";
            continue;
        }
        if (!PressKey(screen.display, kKeyReturn)) {
            GTEST_SKIP() << "no XTest extension to press keys";
        }
        answered[row] = WaitUntil([&]() { return !asked(); }, 60);
        full[row] = answered[row] && screen.Logged(Win_Cp932ToUtf8("使用可能解像度検索"), 60);
    }
    for (GameOnScreen& screen : screens) {
        screen.Stop();
    }

    for (int row = 0; row < kCount; ++row) {
        EXPECT_TRUE(answered[row]) << kRows[row] << ": the question did not take Return";
        EXPECT_TRUE(full[row]) << kRows[row] << "\n" << TestFiles::ReadText(screens[row].logPath);
    }
}

// The pixels of one colour inside a window, on the screen last grabbed.
int PixelsOf(const GameOnScreen& screen, const XWindowAttributes& window, uint32_t colour)
{
    int count = 0;
    for (int y = window.y; y < window.y + window.height; ++y) {
        for (int x = window.x; x < window.x + window.width; ++x) {
            count += screen.At(x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

// A run folder of its own for the data set without its first pack: the program copied (the game
// enters its own folder), every data entry but data/0000.qzp linked; removed at its end.
class RunFolderWithoutFirstPack {
public:
    RunFolderWithoutFirstPack()
    {
        char folder[] = "/tmp/qzl-datafault-XXXXXX";
        if (!mkdtemp(folder)) {
            return;
        }
        path = folder;
        const std::string run = ProgramFolder() + "/../run";
        ok = ::system(("cp '" + run + "/LumivaleRe' '" + path + "/LumivaleRe' && mkdir '" + path + "/data'").c_str()) == 0;
        for (const std::string& name : ListFiles(run + "/data")) {
            if (name != "0000.qzp") {
                ok = ok && symlink((run + "/data/" + name).c_str(), (path + "/data/" + name).c_str()) == 0;
            }
        }
    }
    ~RunFolderWithoutFirstPack()
    {
        if (!path.empty() && ::system(("rm -rf '" + path + "'").c_str()) != 0) {
        }
    }
    RunFolderWithoutFirstPack(const RunFolderWithoutFirstPack&) = delete;
    RunFolderWithoutFirstPack& operator=(const RunFolderWithoutFirstPack&) = delete;

    std::string path;
    bool ok = false;
};

void InJapanese(QZL::System* system)
{
    system->mLanguage = 0;
}

// Japanese boxes under locales that read no Japanese: the first start's question on a Japanese
// locale that is not installed (only C.UTF-8 is here), and the data fault's box in the Japanese
// the options chose under the C locale (set, unset or POSIX). The box's words and its buttons'
// labels are drawn in the box's text colour.
TEST(WindowScreenshotTest, JapaneseBoxesAreDrawnWhateverTheLocale)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    const RunFolderWithoutFirstPack withoutData;
    ASSERT_TRUE(withoutData.ok);
    const struct {
        const char* locale;
        bool firstStart;  // else the data fault's box
        const char* caption;
    } boxes[] = {
        {"ja_JP.UTF-8", true, reinterpret_cast<const char*>(u8"ルミヴェールニヴェラ")},
        {"C", false, "LumivaleRe"},
        {"", false, "LumivaleRe"},
        {"POSIX", false, "LumivaleRe"},
    };
    for (const auto& box : boxes) {
        SCOPED_TRACE(std::string("LANG=") + box.locale + (box.firstStart ? ", the first start's question" : ", the data fault"));
        GameOnScreen screen(kScreenWidth, kScreenHeight, InJapanese);
        screen.locale = box.locale;
        screen.firstStart = box.firstStart;
        if (!box.firstStart) {
            screen.runFolder = withoutData.path;
        }
        ASSERT_TRUE(screen.Start());
        std::vector<XWindowAttributes> shown;
        const bool asked = WaitUntil([&]() { return (shown = NamedWindows(screen.display, box.caption)).size() == 1; }, 60);
        // Its words and its buttons' labels, in SDL's text colour.
        int drawn = 0;
        const bool words = asked && WaitUntil([&]() {
            return screen.Grab() && (drawn = PixelsOf(screen, shown[0], 0xD1CFCD)) > 200;
        }, 10);
        screen.Stop();

        EXPECT_TRUE(asked) << "no box in Japanese";
        EXPECT_TRUE(words) << drawn << " pixels of words";
    }
}

// The first start's question ended from outside: its process sent SIGTERM, as a session's end
// may, or a fault signal. The game takes the safe answer (a window), goes on to the title, and
// says on standard error what became of the box; the box's process ends as any process does,
// without the game's crash reporter. The desktop's dialog program does not ask again.
TEST(WindowScreenshotTest, AQuestionEndedFromOutsideTakesTheSafeAnswer)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    for (int signal : {SIGTERM, SIGSEGV}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        GameOnScreen screen;
        screen.firstStart = true;
        ASSERT_TRUE(screen.CaptureStandardError());
        ASSERT_TRUE(screen.Start());
        auto asked = [&]() { return !NamedWindows(screen.display, "Lumivale Nivella").empty(); };
        ASSERT_TRUE(WaitUntil(asked, 60)) << "no question";
        // The box's process: the one the game started.
        const std::vector<pid_t> box = TestEnv::ChildrenOf(screen.game);
        ASSERT_EQ(box.size(), 1u);
        kill(box[0], signal);
        const bool title = screen.Logged("title menu ", 90);
        const bool gone = WaitUntil([&]() { return !asked(); }, 10);
        const bool runs = screen.WaitForExit(0) == -1;
        screen.Stop();
        const std::string said = TestFiles::ReadText(screen.errPath);

        EXPECT_TRUE(title) << TestFiles::ReadText(screen.logPath);
        EXPECT_TRUE(gone) << "the question came back";
        EXPECT_TRUE(runs);
        EXPECT_NE(said.find("MessageBox \"Lumivale Nivella\" was ended without an answer (its process was ended by signal " +
                            std::to_string(signal) + ", SIG" + sigabbrev_np(signal) + "); answered No: "),
                  std::string::npos)
            << said;
    }
}

// Whether a process is still there (not ended, nor ended and not yet reaped).
bool Alive(pid_t pid)
{
    const std::string stat = TestFiles::ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The start ends only for a display that stops answering, not for a long start: each row waits on
// the first start's question, then spends longer than the start's deadline (30 s) there. With the
// game waiting on the question, stopped and continued, or its display's server stalled for 12 s
// shortly before the deadline, its window opens once the question has its answer (the safe one:
// its process is ended). With the server stopped for good under the question, the start ends:
// exit 1, the words (naming the question as where the start waited) on standard error and in the
// log, and the question's processes go with the game. The rows run side by side.
TEST(WindowScreenshotTest, TheStartEndsOnlyForADisplayThatStopsAnswering)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    enum What { kQuestionLeftUp, kGameStopped, kServerStalled, kServerStopped, kRows };
    const char* const kWhat[] = {"the question left up", "the game stopped", "the server stalled", "the server stopped"};
    GameOnScreen screens[kRows];
    std::vector<pid_t> boxes[kRows];
    int64_t launched[kRows] = {};
    for (int row = 0; row < kRows; ++row) {
        screens[row].firstStart = true;
        ASSERT_TRUE(screens[row].OwnUserFolder());
        ASSERT_TRUE(screens[row].CaptureStandardError());
        ASSERT_TRUE(screens[row].Start());
        launched[row] = TestDisplay::NowMs();
    }
    for (int row = 0; row < kRows; ++row) {
        GameOnScreen& screen = screens[row];
        ASSERT_TRUE(WaitUntil([&]() { return !NamedWindows(screen.display, "Lumivale Nivella").empty(); }, 60))
            << kWhat[row] << ": no question";
        boxes[row] = TestEnv::ChildrenOf(screen.game);
        ASSERT_EQ(boxes[row].size(), 1u) << kWhat[row];
    }
    // Stopped once the game has been asking its display for a while under the question.
    sleep(3);
    kill(screens[kGameStopped].game, SIGSTOP);
    kill(screens[kServerStopped].xvfb, SIGSTOP);
    const int64_t stopped = TestDisplay::NowMs();
    // The stall: from 25 s after the game's start to 37 s, past the deadline counted from the
    // display's first answer, short of it counted from the stall.
    const struct {
        int64_t at;
        pid_t process;
        int signal;
    } steps[] = {{launched[kServerStalled] + 25000, screens[kServerStalled].xvfb, SIGSTOP},
                 {launched[kServerStalled] + 37000, screens[kServerStalled].xvfb, SIGCONT},
                 {stopped + 36000, screens[kGameStopped].game, SIGCONT}};
    for (const auto& step : steps) {
        const int64_t wait = step.at - TestDisplay::NowMs();
        if (wait > 0) {
            usleep(static_cast<useconds_t>(wait * 1000));
        }
        kill(step.process, step.signal);
    }
    bool shown[kRows] = {};
    for (int row : {kQuestionLeftUp, kGameStopped, kServerStalled}) {
        GameOnScreen& screen = screens[row];
        kill(boxes[row][0], SIGTERM);
        XWindowAttributes window;
        shown[row] = WaitUntil([&]() { return GameWindow(screen.display, &window); }, 60);
    }
    GameOnScreen& gone = screens[kServerStopped];
    const int status = gone.WaitForExit(30);
    const bool boxGone = WaitUntil([&]() { return !Alive(boxes[kServerStopped][0]); }, 10);
    for (GameOnScreen& screen : screens) {
        screen.Stop();
    }

    for (int row : {kQuestionLeftUp, kGameStopped, kServerStalled}) {
        EXPECT_TRUE(shown[row]) << kWhat[row] << "\n" << TestFiles::ReadText(screens[row].errPath);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string words = "LumivaleRe cannot start: DISPLAY=\"" + gone.display +
                              "\" answered, then stopped answering: the box shown on it cannot be answered.";
    const std::string said = TestFiles::ReadText(gone.errPath);
    EXPECT_NE(said.find(words + "\nSee that the display's server runs and is not stopped"), std::string::npos) << said;
    EXPECT_NE(TestFiles::ReadText(gone.logPath).find(words), std::string::npos) << TestFiles::ReadText(gone.logPath);
    EXPECT_TRUE(boxGone) << "the question's process outlived the game";
}

// A fault during the start ends the game by its signal, with its report, also where the start's
// watch meets a display that stopped answering meanwhile: the watch stands down and never ends the
// game with its "cannot start". The display stops under the first start's question and the fault
// comes 24 s later, so that the watch's deadline falls while the report waits on that display.
TEST(WindowScreenshotTest, AFaultDuringTheStartEndsByItsSignalWhenTheDisplayStops)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    GameOnScreen screen;
    screen.firstStart = true;
    ASSERT_TRUE(screen.OwnUserFolder());
    const std::string crashFolder = screen.userHome + "/state/LumivaleRe/QZLLog";
    screen.environment.push_back("XDG_STATE_HOME=" + screen.userHome + "/state");
    ASSERT_TRUE(screen.CaptureStandardError());
    ASSERT_TRUE(screen.Start());
    ASSERT_TRUE(WaitUntil([&]() { return !NamedWindows(screen.display, "Lumivale Nivella").empty(); }, 60));
    kill(screen.xvfb, SIGSTOP);
    sleep(24);
    kill(screen.game, SIGSEGV);
    const int status = screen.WaitForExit(90);
    screen.Stop();
    const std::string said = TestFiles::ReadText(screen.errPath);
    const std::string log = TestFiles::ReadText(screen.logPath);

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status << "\n" << said;
    EXPECT_EQ(said.find("cannot start"), std::string::npos) << said;
    EXPECT_NE(said.find("LumivaleRe: a fatal error occurred (SIGSEGV) before the game had a window; the crash report "
                        "is in " + crashFolder + "/"),
              std::string::npos)
        << said;
    EXPECT_EQ(log.find("cannot start"), std::string::npos) << log;
    EXPECT_NE(log.find("_LumivaleRe.zip]\n"), std::string::npos) << log;
}

// On an X display without OpenGL (its server without GLX) the device cannot be made, which the game
// reports as it reports any device it cannot make; before that it tells the player what is
// missing, on standard error with the remedy and in its log.
TEST(WindowScreenshotTest, ADisplayWithoutOpenGLIsSaidBeforeTheDeviceFails)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    GameOnScreen screen;
    screen.serverWords = {"-extension", "GLX"};
    ASSERT_TRUE(screen.CaptureStandardError());
    ASSERT_TRUE(screen.Start());
    const std::string failed = "DirectX Error : CreateDevice is D3DERR_INVALIDCALL!!";
    const bool reported = screen.Logged(failed, 60);
    const std::string log = TestFiles::ReadText(screen.logPath);
    const std::string said = TestFiles::ReadText(screen.errPath);
    screen.Stop();

    const std::string words = "DISPLAY=\"" + screen.display + "\" offers no OpenGL, which the game draws with (";
    EXPECT_TRUE(reported) << log;
    EXPECT_EQ(said.rfind("LumivaleRe: " + words, 0), 0u) << said;
    EXPECT_NE(said.find("\nStart its server with OpenGL (on X, its GLX extension)"), std::string::npos) << said;
    EXPECT_LT(log.find(words), log.find(failed)) << log;
}

// Started through the dynamic loader, as some launchers and debuggers start a program: the program
// is still its own file, not the loader's. The first start's question shows (its process is the
// program's file started through the loader again), and the game finds its data and shows its
// title.
TEST(WindowScreenshotTest, AStartThroughTheDynamicLoaderIsTheProgramsOwn)
{
    const char* const kLoader = "/lib64/ld-linux-x86-64.so.2";
    if (access(GameOnScreen::kServer, X_OK) != 0 || access(kLoader, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb or the dynamic loader is not installed");
    }
    GameOnScreen screen;
    screen.firstStart = true;
    screen.loader = kLoader;
    ASSERT_TRUE(screen.CaptureStandardError());
    ASSERT_TRUE(screen.Start());
    const bool asked = WaitUntil([&]() { return !NamedWindows(screen.display, "Lumivale Nivella").empty(); }, 60);
    const std::vector<pid_t> box = TestEnv::ChildrenOf(screen.game);
    if (asked && box.size() == 1) {
        kill(box[0], SIGTERM);
    }
    const bool title = asked && screen.Logged("title menu ", 90);
    screen.Stop();

    EXPECT_TRUE(asked) << TestFiles::ReadText(screen.errPath);
    EXPECT_TRUE(title) << TestFiles::ReadText(screen.errPath) << TestFiles::ReadText(screen.logPath);
}

// After the window draws, a termination signal asks the game to quit: SIGHUP (its terminal
// closed) as SIGTERM and SIGINT, the settings and records saved, exit 0. A second signal ends it
// at once, by that signal, as shells expect. The rows run side by side.
TEST(WindowScreenshotTest, ATerminationSignalQuitsAndSavesASecondEndsAtOnce)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    const std::vector<int> rows[] = {{SIGHUP}, {SIGTERM, SIGINT}};
    GameOnScreen screens[2];
    for (GameOnScreen& screen : screens) {
        ASSERT_TRUE(screen.OwnUserFolder());
        ASSERT_TRUE(screen.Start());
    }
    int statuses[2] = {-1, -1};
    for (int row = 0; row < 2; ++row) {
        GameOnScreen& screen = screens[row];
        ASSERT_TRUE(screen.Logged("title menu ", 90)) << TestFiles::ReadText(screen.logPath);
        for (int signal : rows[row]) {
            ASSERT_GT(screen.game, 0);
            kill(screen.game, signal);
        }
    }
    for (int row = 0; row < 2; ++row) {
        statuses[row] = screens[row].WaitForExit(60);
    }
    const std::string saved = Win_Cp932ToUtf8("コンフィグデータを保存");
    const std::string log = TestFiles::ReadText(screens[0].logPath);
    for (GameOnScreen& screen : screens) {
        screen.Stop();
    }

    EXPECT_TRUE(WIFEXITED(statuses[0]) && WEXITSTATUS(statuses[0]) == 0) << statuses[0];
    EXPECT_NE(log.find(saved), std::string::npos) << log;
    // Two signals that came at once are taken lowest first.
    EXPECT_TRUE(WIFSIGNALED(statuses[1]) && (WTERMSIG(statuses[1]) == SIGINT || WTERMSIG(statuses[1]) == SIGTERM))
        << statuses[1];
}

// The window opens on a display that answers, and standard error says first what the game waited
// for: a display that answers late (its server busy, or forwarded over a slow link) is waited for,
// its window opening once it answers 14 seconds after the game asked; SDL is sent to the display
// that answered and to no other, so with Wayland first in SDL's order and a Wayland display that
// takes the connection and never answers, the window opens on the X display; so it does with a
// Wayland display first that offers no seat (a headless compositor, on which SDL's start faults).
// The rows run side by side.
TEST(WindowScreenshotTest, TheWindowOpensOnTheDisplayThatAnswers)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    const TestDisplay::WaylandStandIn silent([](int) { return TestDisplay::Reply::kHold; });
    const TestDisplay::WaylandStandIn headless([](int) { return TestDisplay::Reply::kAnswerWithoutSeat; });
    ASSERT_TRUE(silent.Ok() && headless.Ok());
    const int kRows = 3;
    GameOnScreen screens[kRows];
    screens[1].environment = {"SDL_VIDEODRIVER=wayland,x11", "XDG_RUNTIME_DIR=" + silent.runtime,
                              "WAYLAND_DISPLAY=wayland-standin"};
    screens[2].environment = {"SDL_VIDEODRIVER=wayland,x11", "XDG_RUNTIME_DIR=" + headless.runtime,
                              "WAYLAND_DISPLAY=wayland-standin"};
    for (GameOnScreen& screen : screens) {
        ASSERT_TRUE(screen.OwnUserFolder());
        ASSERT_TRUE(screen.CaptureStandardError());
    }
    ASSERT_TRUE(screens[1].Start());
    ASSERT_TRUE(screens[2].Start());
    screens[0].silentFor = 14;  // Start holds the server stopped that long
    ASSERT_TRUE(screens[0].Start());
    bool shown[kRows] = {};
    std::string said[kRows];
    for (int row = 0; row < kRows; ++row) {
        XWindowAttributes window;
        shown[row] = WaitUntil([&]() { return GameWindow(screens[row].display, &window); }, 60);
        screens[row].Stop();
        said[row] = TestFiles::ReadText(screens[row].errPath);
    }

    const std::string first[] = {
        "LumivaleRe: waiting for the display (DISPLAY=\"" + screens[0].display + "\" has not answered yet).\n",
        "LumivaleRe: WAYLAND_DISPLAY=\"wayland-standin\" has not answered; the window opens on DISPLAY=\"" +
            screens[1].display + "\".\n",
        "LumivaleRe: WAYLAND_DISPLAY=\"wayland-standin\" offers no seat, no keyboard or pointer to play with; the window "
        "opens on DISPLAY=\"" + screens[2].display + "\".\n"};
    for (int row = 0; row < kRows; ++row) {
        EXPECT_TRUE(shown[row]) << said[row];
        EXPECT_EQ(said[row].rfind(first[row], 0), 0u) << said[row];
    }
}
// The data set without its first pack: the game tells it in a box. No window manager gives the
// box the keyboard, so it takes it itself: Return closes it and the game ends with the data
// fault's status. A SIGTERM while the box is up ends the game, and the box with it; so does a
// SIGKILL, which the game never sees.
TEST(WindowScreenshotTest, TheDataFaultBoxTakesTheKeyboardAndEndsWithTheGame)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    const RunFolderWithoutFirstPack folder;
    ASSERT_TRUE(folder.ok);
    // Return, then the two signals.
    const int kEnd[] = {0, SIGTERM, SIGKILL};
    int statuses[3] = {-1, -1, -1};
    bool shown[3] = {false, false, false};
    bool boxGone[3] = {false, false, false};
    for (int round = 0; round < 3; ++round) {
        GameOnScreen screen;
        screen.runFolder = folder.path;
        ASSERT_TRUE(screen.Start());
        auto box = [&]() { return NamedWindows(screen.display, "LumivaleRe").size() == 1; };
        shown[round] = WaitUntil(box, 60);
        if (shown[round] && round == 0) {
            if (!PressKey(screen.display, kKeyReturn)) {
                GTEST_SKIP() << "no XTest extension to press keys";
            }
            // A Return that came before the box took the keyboard went nowhere: pressed again.
            PressUntil(screen.display, kKeyReturn, [&]() { return (statuses[0] = screen.WaitForExit(0)) != -1; }, 10);
        } else if (shown[round]) {
            kill(screen.game, kEnd[round]);
            statuses[round] = screen.WaitForExit(10);
            boxGone[round] = WaitUntil([&]() { return NamedWindows(screen.display, "LumivaleRe").empty(); }, 5);
        }
        screen.Stop();
    }

    ASSERT_TRUE(shown[0] && shown[1] && shown[2]) << "no box";
    EXPECT_TRUE(WIFEXITED(statuses[0]) && WEXITSTATUS(statuses[0]) == 2) << "the box did not take Return: " << statuses[0];
    for (int round = 1; round < 3; ++round) {
        EXPECT_TRUE(WIFSIGNALED(statuses[round]) && WTERMSIG(statuses[round]) == kEnd[round]) << statuses[round];
        EXPECT_TRUE(boxGone[round]) << "the box stayed after signal " << kEnd[round] << " ended the game";
    }
}

// The title's menu and options driven through the game's log: "title line" and "options line"
// log each move of a choice, "options change" each key the options take on a line (whether or not
// its value changes), "setResolution: " each resolution row taken. Each press is waited for in
// the log.
struct MenusOnScreen {
    explicit MenusOnScreen(GameOnScreen& screen) : screen(screen) {}

    std::string Log() const { return TestFiles::ReadText(screen.logPath); }
    long Last(const char* key) const { return LastNumber(Log(), key); }
    size_t Count(const std::string& text) const
    {
        const std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++n;
        }
        return n;
    }
    // Taps a key and waits until the game logged one more `text`. The game reads every press for a
    // frame however short, and a tap is never held over the frames that make a key repeat (a
    // held key repeats after 16, which frames catching up on lost time can run within 100 ms).
    bool Press(unsigned long key, const std::string& text)
    {
        const size_t before = Count(text);
        return PressKey(screen.display, key, 0, 0.0) && WaitUntil([&]() { return Count(text) > before; }, 60);
    }
    // Moves a choice whose moves the log shows after `key` ("title line ") to a line.
    bool ToLine(const char* key, long line)
    {
        for (long at = std::max(Last(key), 0L); at != line; at = Last(key)) {
            if (!Press(at < line ? kKeyDown : 0xFF52 /* up */, key)) {
                return false;
            }
        }
        return true;
    }
    // From the title to the options ("Options" is the title's line before the last); true once
    // they take input, with `opened` the log's length then.
    bool Open()
    {
        const long lines = Last("title menu ");
        if (lines < 2 || !ToLine("title line ", lines - 2) || !Press(kKeyReturn, "options menu ")) {
            return false;
        }
        opened = Log().size();
        return true;
    }
    // The options' line (0 before the first move).
    long Line() const { return std::max(Last("options line "), 0L); }
    // A key on the current line, taken by the options.
    bool Change(unsigned long key) { return Press(key, "options change "); }
    // The resolution rows taken since the options opened.
    std::vector<int> Rows() const
    {
        std::vector<int> rows;
        const std::string text = Log().substr(opened);
        for (size_t at = text.find("setResolution: "); at != std::string::npos; at = text.find("setResolution: ", at + 1)) {
            rows.push_back(atoi(text.c_str() + at + 15));
        }
        return rows;
    }
    // After a switch to a window or full screen (logged since the options opened), the game's
    // window at its new size with the keyboard. A window manager whose focus follows the pointer
    // may leave the keyboard elsewhere while the window is framed again: the pointer then moves off
    // the window and back onto the screen's middle, as a player's does.
    bool Switched(const char* mode, int width, int height) const
    {
        return WaitUntil([&]() {
            if (Log().find(Win_Cp932ToUtf8(mode), opened) == std::string::npos) {
                return false;
            }
            XWindowAttributes window = {};
            if (GameHasKeyboard(screen.display, &window)) {
                return window.width == width && window.height == height;
            }
            if (screen.windowManager) {
                Click(screen.display, 0, 0, false);
                Click(screen.display, screen.width / 2, screen.height / 2, false);
            }
            return false;
        }, 60);
    }

    GameOnScreen& screen;
    size_t opened = 0;
};

// The resolution rows the options offer are those the display shows at their own size, left and
// right alike. On a 1280 x 1024 desktop full screen offers 640 x 480, 800 x 600, 1024 x 768,
// 1280 x 960 and 1280 x 720: not 320 x 240, 640 x 360 or 848 x 480 (they would run at a larger
// mode), nor 1600 x 1200 or 1920 x 1080 (larger than the desktop). A window offers every row
// that fits the desktop: 848 x 480 and 640 x 360 too, 1600 x 1200 still not. Each key is pressed
// once, as soon as the options took the one before: none is lost after a row change.
TEST(WindowScreenshotTest, OptionsOfferTheResolutionsTheDisplayShows)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    GameOnScreen screen(1280, 1024, FullScreenAt<2>);  // 800 x 600
    ASSERT_TRUE(screen.Start());
    ASSERT_TRUE(screen.Logged("title menu ", 90)) << TestFiles::ReadText(screen.logPath);
    MenusOnScreen options(screen);
    ASSERT_TRUE(WaitUntil([&]() { return GameHasKeyboard(screen.display); }, 60));
    const size_t moves = options.Count("title line ");
    if (!PressKey(screen.display, kKeyDown)) {
        GTEST_SKIP() << "no XTest extension to press keys";
    }
    ASSERT_TRUE(WaitUntil([&]() { return options.Count("title line ") > moves; }, 60)) << options.Log();
    ASSERT_TRUE(options.Open()) << options.Log();
    ASSERT_TRUE(options.ToLine("options line ", 7)) << options.Log();  // the resolution
    const unsigned long kLeft = 0xFF51, kRight = 0xFF53;
    // Left twice from 800 x 600 (the second finds no row further), right five times (the last
    // finds none either).
    bool fullScreen = true;
    for (unsigned long key : {kLeft, kLeft, kRight, kRight, kRight, kRight, kRight}) {
        fullScreen = fullScreen && options.Change(key);
    }
    const std::vector<int> inFullScreen = options.Rows();
    // The screen line (the seventh) to a window, where 1280 x 720 stays, then left from it.
    const bool windowed = fullScreen && options.ToLine("options line ", 6) && options.Change(kKeyReturn) &&
                          options.Switched("ウィンドウに変更します", 1280, 720) && options.ToLine("options line ", 7) &&
                          options.Change(kLeft) && options.Change(kLeft) && options.Change(kLeft);
    const std::vector<int> all = options.Rows();
    const std::string text = options.Log();
    screen.Stop();

    EXPECT_TRUE(fullScreen) << text;
    EXPECT_EQ(inFullScreen, (std::vector<int>{1, 2, 3, 4, 8}));
    EXPECT_TRUE(windowed) << text;
    EXPECT_EQ(all, (std::vector<int>{1, 2, 3, 4, 8, 7, 6, 4})) << text;
    EXPECT_EQ(text.find(Win_Cp932ToUtf8("使用可能な解像度が見つからなかった")), std::string::npos);
    for (const char* size : {"[640x480] → [640x480]", "[800x600] → [800x600]", "[1024x768] → [1024x768]",
                             "[1280x960] → [1280x960]", "[1280x720] → [1280x720]"}) {
        EXPECT_NE(text.find(Win_Cp932ToUtf8((std::string("使用可能な解像度設定 ") + size).c_str())), std::string::npos)
            << size;
    }
}

// In full screen on a 1280 x 720 mode (the 960 x 720 base screen drawn 1:1 from x 160), the
// leftmost x of the options' value colour on one of their rows (the first at y 140, 36 apart),
// -1 when none. The values end at one right edge: a longer text begins further left.
const int kOptionsScreenRow = 6;
int ValueLeft(const GameOnScreen& screen, int row)
{
    const int y = 140 + row * 36;
    for (int x = 640; x < 1120; ++x) {
        for (int dy = -10; dy <= 10; ++dy) {
            const uint32_t c = screen.At(x, y + dy);
            if ((c >> 16) > 0xE0 && ((c >> 8) & 0xFF) > 0xC8 && (c & 0xFF) > 0x70 && (c & 0xFF) < 0xD0) {
                return x;
            }
        }
    }
    return -1;
}

// An 848 x 480 window on a 1280 x 720 desktop switched to full screen (Alt+Enter): scaled by
// the width it would be 724 rows on 720, so it is scaled by the height (1.5) into 1272 x 720
// between 4-column bars; the game plays on (the title takes a key), and back in a window it is
// 848 x 480 again.
TEST(WindowScreenshotTest, FullScreenFromAWindowNarrowerThanTheDisplayFitsItsHeight)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    GameOnScreen screen(1280, 720, [](QZL::System* system) { system->setResolution(7); });  // 848 x 480
    ASSERT_TRUE(screen.Start());
    ASSERT_TRUE(screen.Logged("title menu ", 90)) << TestFiles::ReadText(screen.logPath);
    MenusOnScreen game(screen);
    ASSERT_TRUE(WaitUntil([&]() { return GameHasKeyboard(screen.display); }, 60));
    if (!PressKey(screen.display, kKeyReturn, kKeyAlt)) {
        GTEST_SKIP() << "no XTest extension to press keys";
    }
    const bool full = game.Switched("フルスクリーンに変更します", 1280, 720);
    // The title's 4:3 picture in the middle of the wide row, over every row of the screen.
    const bool shown = full && WaitUntil([&]() {
        return screen.Grab() && LitShare(screen, 170, 0, 1110, 720) > 0.9 && LitShare(screen, 170, 0, 1110, 10) > 0.9 &&
               LitShare(screen, 170, 710, 1110, 720) > 0.9;
    }, 30);
    const bool plays = shown && game.Press(kKeyDown, "title line ") && screen.WaitForExit(0) == -1;
    const bool windowed = plays && PressKey(screen.display, kKeyReturn, kKeyAlt) &&
                          game.Switched("ウィンドウに変更します", 848, 480);
    // Alt+Enter inside the options: their "Screen" value follows the switch ("Window", beginning
    // at x 878, becomes "Full Screen", at 808).
    const bool options = windowed && game.Open() && PressKey(screen.display, kKeyReturn, kKeyAlt) &&
                         game.Switched("フルスクリーンに変更します", 1280, 720);
    int valueLeft = -1;
    const bool shownFull = options && WaitUntil([&]() {
        valueLeft = screen.Grab() ? ValueLeft(screen, kOptionsScreenRow) : -1;
        return valueLeft >= 0 && valueLeft < 830;
    }, 10);
    const std::string log = game.Log();
    screen.Stop();

    EXPECT_TRUE(full) << log;
    EXPECT_NE(log.find(Win_Cp932ToUtf8("使用可能な解像度設定 [848x480] → [1280x720]")), std::string::npos) << log;
    EXPECT_NE(log.find("Width 1272/848, Height 720/480"), std::string::npos) << log;
    EXPECT_EQ(log.find("StretchRect"), std::string::npos) << log;
    EXPECT_TRUE(shown) << "no picture over the screen's height";
    EXPECT_TRUE(plays) << log;
    EXPECT_TRUE(windowed) << log;
    EXPECT_TRUE(options) << log;
    EXPECT_TRUE(shownFull) << "the options' screen value begins at " << valueLeft;
}

// Without an audio device the game tells the player in a box before its title. No window
// manager gives the keyboard back when the box closes: the game's window takes it again, so the
// game runs on (it waits while its window is inactive) and the title takes keys.
TEST(WindowScreenshotTest, TheGameTakesTheKeyboardBackAfterItsBox)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    GameOnScreen screen;
    screen.audioDriver = "no-such-driver";
    ASSERT_TRUE(screen.Start());
    auto box = [&]() { return !NamedWindows(screen.display, "LumivaleRe").empty(); };
    ASSERT_TRUE(WaitUntil(box, 60)) << "no box";
    if (!PressKey(screen.display, kKeyReturn)) {
        GTEST_SKIP() << "no XTest extension to press keys";
    }
    const bool answered = WaitUntil([&]() { return !box(); }, 2.0) ||
                          PressUntil(screen.display, kKeyReturn, [&]() { return !box(); }, 10);
    auto log = [&]() { return TestFiles::ReadText(screen.logPath); };
    const bool title = answered && screen.Logged("title menu ", 60);
    const bool keys = title && PressUntil(screen.display, kKeyDown, [&]() { return log().find("title line ") != std::string::npos; }, 20);
    screen.Stop();

    EXPECT_TRUE(answered) << "the box did not take Return";
    EXPECT_TRUE(title) << "the title never came after the box: " << log();
    EXPECT_TRUE(keys) << "the title took no key";
}

// Starts on a server that resets whenever its last client leaves, each begun as soon as the one
// before has ended (the reset comes then): every start opens its window on the display. Each start
// is waited for until it has an outcome, however long a busy machine makes it: its window, its
// end, or its window on SDL's offscreen driver (a start cannot wait for ever: its watch ends it
// for a silent display).
TEST(WindowScreenshotTest, EveryStartOnAResettingServerOpensItsWindow)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    GameOnScreen screen;
    screen.resets = true;
    ASSERT_TRUE(screen.Start());
    std::vector<std::string> starts;
    for (int start = 0; start < 6; ++start) {
        if (start > 0) {
            unlink(screen.logPath.c_str());
            screen.game = screen.Launch();
            ASSERT_GT(screen.game, 0);
        }
        // Its window, or its end, or a start without a display (SDL's offscreen driver).
        XWindowAttributes window;
        int status = -1;
        while (!GameWindow(screen.display, &window) && (status = screen.WaitForExit(0)) == -1 &&
               TestFiles::ReadText(screen.logPath).find("(offscreen)") == std::string::npos) {
            usleep(50000);
        }
        const bool shown = GameWindow(screen.display, &window);
        const std::string log = TestFiles::ReadText(screen.logPath);
        const size_t sdl = log.find("SDL 2");
        starts.push_back(shown ? "window" : status != -1 ? "ended " + std::to_string(status)
                                          : sdl != std::string::npos ? log.substr(sdl, log.find('\n', sdl) - sdl)
                                                                     : "nothing");
        if (screen.game > 0) {
            kill(screen.game, SIGKILL);
            waitpid(screen.game, nullptr, 0);
            screen.game = -1;
        }
    }
    screen.Stop();

    EXPECT_EQ(starts, std::vector<std::string>(6, "window"));
}

// With a window manager (its frame around the window) on a 1280 x 1024 desktop: an 848 x 480
// window switched to full screen in the options takes the nearest wide row the display shows
// (1280 x 720, not 1280 x 960), and back in a window that row stays, its inside fitting the
// desktop's width.
TEST(WindowScreenshotTest, OptionsWithAWindowManagerKeepTheShapeAndCountTheWindowsInside)
{
    if (access(GameOnScreen::kServer, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    if (access(GameOnScreen::kWindowManager, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("evilwm is not installed");
    }
    GameOnScreen screen(1280, 1024, [](QZL::System* system) { system->setResolution(7); });  // 848 x 480
    screen.windowManager = true;
    ASSERT_TRUE(screen.Start());
    ASSERT_TRUE(screen.Logged("title menu ", 90)) << TestFiles::ReadText(screen.logPath);
    MenusOnScreen options(screen);
    // The keyboard follows the pointer: it rests on the window.
    if (!Click(screen.display, 640, 512, false)) {
        GTEST_SKIP() << "no XTest extension to press keys";
    }
    ASSERT_TRUE(WaitUntil([&]() { return GameHasKeyboard(screen.display); }, 60));
    const size_t moves = options.Count("title line ");
    ASSERT_TRUE(PressKey(screen.display, kKeyDown));
    ASSERT_TRUE(WaitUntil([&]() { return options.Count("title line ") > moves; }, 60)) << options.Log();
    ASSERT_TRUE(options.Open()) << options.Log();
    ASSERT_TRUE(options.ToLine("options line ", 6)) << options.Log();  // the screen line
    const bool full = options.Change(kKeyReturn) && options.Switched("フルスクリーンに変更します", 1280, 1024) &&
                      WaitUntil([&]() { return !options.Rows().empty(); }, 60);
    const std::vector<int> inFullScreen = options.Rows();
    // Back to a window; the keyboard follows the pointer onto it again.
    const bool windowed = full && Click(screen.display, 640, 512, false) && options.Change(kKeyReturn) &&
                          options.Switched("ウィンドウに変更します", 1280, 720);
    // The options go on after the switch: a move down is taken, and by then any change of row is logged.
    const bool after = windowed && options.ToLine("options line ", 7);
    const std::vector<int> all = options.Rows();
    const std::string text = options.Log();
    screen.Stop();

    EXPECT_TRUE(full) << text;
    EXPECT_EQ(inFullScreen, std::vector<int>{8});
    EXPECT_TRUE(windowed) << text;
    EXPECT_TRUE(after) << text;
    EXPECT_EQ(all, std::vector<int>{8});
}

}  // namespace
