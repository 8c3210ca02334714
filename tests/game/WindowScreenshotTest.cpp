// Runs the game itself under a virtual X server and looks at its window on the screen.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Config/GameInfo.h"
#include "Core/QZLSystem.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "win/WinKernel.h"

namespace {

const int kScreenWidth = 1024;
const int kScreenHeight = 768;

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

// The root window's pixels (0xRRGGBB), read through libX11 loaded at run time.
bool GrabScreen(const std::string& display, std::vector<uint32_t>& pixels)
{
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (!x11) {
        return false;
    }
    auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto root = reinterpret_cast<Window (*)(Display*)>(dlsym(x11, "XDefaultRootWindow"));
    auto get = reinterpret_cast<XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int)>(
        dlsym(x11, "XGetImage"));
    auto close = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    bool ok = false;
    if (open && root && get && close) {
        if (Display* d = open(display.c_str())) {
            XImage* image = get(d, root(d), 0, 0, kScreenWidth, kScreenHeight, AllPlanes, ZPixmap);
            if (image && image->bits_per_pixel == 32) {
                pixels.resize(static_cast<size_t>(kScreenWidth) * kScreenHeight);
                for (int y = 0; y < kScreenHeight; ++y) {
                    const uint32_t* row = reinterpret_cast<const uint32_t*>(image->data + y * image->bytes_per_line);
                    for (int x = 0; x < kScreenWidth; ++x) {
                        pixels[static_cast<size_t>(y) * kScreenWidth + x] = row[x] & 0xFFFFFF;
                    }
                }
                ok = true;
            }
            if (image) {
                image->f.destroy_image(image);
            }
            close(d);
        }
    }
    dlclose(x11);
    return ok;
}

TEST(WindowScreenshotTest, RunCommandShowsTheWindowClearedToTheClearColour)
{
    const char* server = "/usr/bin/Xvfb";
    if (access(server, X_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("Xvfb is not installed");
    }
    // The server names its display through a pipe; a white root tells the window apart.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t xvfb = fork();
    ASSERT_GE(xvfb, 0);
    if (xvfb == 0) {
        std::string fd = std::to_string(fds[1]);
        std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl(server, server, "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-wr", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char number[32] = {};
    ssize_t got = read(fds[0], number, sizeof(number) - 1);
    close(fds[0]);
    ASSERT_GT(got, 0) << "Xvfb did not start";
    std::string display = ":" + std::string(number, strcspn(number, "\n"));

    std::string folder;
    ASSERT_TRUE(Win_GetAppDataFolder(folder));
    std::string logPath = folder + "/LumivaleRe/LumivaleRe.log";
    unlink(logPath.c_str());
    // A configuration from an earlier run: windowed at 640 x 480, so the game asks nothing.
    {
        const bool ownSystem = !QZL::System::getInstance();
        if (ownSystem) {
            QZL::System::Create();
        }
        GAMEINFO_Load();
        QZL::System* system = QZL::System::getInstance();
        system->clearFlags(QZL::SYSFLAG_FULLSCREEN);
        system->setResolution(1);
        ASSERT_TRUE(GAMEINFO_Save());
        if (ownSystem) {
            QZL::System::Destroy();
        }
    }
    std::string runFolder = ProgramFolder() + "/../run";
    pid_t game = fork();
    ASSERT_GE(game, 0);
    if (game == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (chdir(runFolder.c_str()) != 0) {
            _exit(126);
        }
        execl("./LumivaleRe", "./LumivaleRe", static_cast<char*>(nullptr));
        _exit(127);
    }
    bool started = WaitFor(logPath, Win_Cp932ToUtf8("ゲームプロセス開始..."), 60);
    usleep(1500000);
    std::vector<uint32_t> pixels;
    bool grabbed = started && GrabScreen(display, pixels);

    kill(game, SIGTERM);  // arrives as the window's close: the normal shutdown
    int status = -1;
    for (int i = 0; i < 300 && waitpid(game, &status, WNOHANG) == 0; ++i) {
        usleep(50000);
    }
    if (waitpid(game, &status, WNOHANG) == 0) {
        kill(game, SIGKILL);
        waitpid(game, &status, 0);
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);

    ASSERT_TRUE(started) << TestFiles::ReadText(logPath);
    ASSERT_TRUE(grabbed);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(TestFiles::ReadText(logPath).find(Win_Cp932ToUtf8(") 終了\n")), std::string::npos)
        << TestFiles::ReadText(logPath);

    // The 640 x 480 window sits in the middle of the screen, cleared to the renderer's clear
    // colour (0: black); around it the white root shows.
    const int left = (kScreenWidth - 640) / 2;
    const int top = (kScreenHeight - 480) / 2;
    auto at = [&pixels](int x, int y) { return pixels[static_cast<size_t>(y) * kScreenWidth + x]; };
    int wrong = 0;
    for (int y = top + 2; y < top + 480 - 2; y += 7) {
        for (int x = left + 2; x < left + 640 - 2; x += 7) {
            wrong += at(x, y) != 0x000000 ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(at(left - 3, top + 100), 0xFFFFFFu);
    EXPECT_EQ(at(left + 640 + 2, top + 100), 0xFFFFFFu);
    EXPECT_EQ(at(left + 100, top - 3), 0xFFFFFFu);
    EXPECT_EQ(at(5, 5), 0xFFFFFFu);
}

}  // namespace
