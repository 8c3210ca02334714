#include "WinShell.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::atomic<Win_ShellExecuteHook> s_hook{nullptr};

// The program a command names, found as execvp finds it (through PATH when the name has no
// '/'), so that the process forked for it only has to exec. 0, or why it cannot run.
int FindProgram(const std::string& name, std::string* path)
{
    if (name.empty()) {
        return ENOENT;
    }
    if (name.find('/') != std::string::npos) {
        *path = name;
        return 0;
    }
    const char* list = getenv("PATH");
    const std::string folders = list ? list : "/usr/local/bin:/usr/bin:/bin";
    int error = ENOENT;
    for (size_t at = 0; at <= folders.size();) {
        const size_t end = std::min(folders.find(':', at), folders.size());
        const std::string folder = end > at ? folders.substr(at, end - at) : std::string(".");
        const std::string candidate = folder + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (access(candidate.c_str(), X_OK) == 0) {
                *path = candidate;
                return 0;
            }
            error = EACCES;
        }
        at = end + 1;
    }
    return error;
}

// Starts argv detached (its own session, reaped by init). 0 when it started, else errno. The
// program is threaded, so between the fork and the exec only async-signal-safe calls are made;
// the started program gets no handler of this one's (its fault handlers would report a crash of
// the game) and no blocked signal (a crash report opens its page from a fault's handler).
int SpawnDetached(const std::vector<std::string>& args, const std::string& directory)
{
    std::string program;
    if (const int error = FindProgram(args[0], &program)) {
        return error;
    }
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        return error;
    }
    if (child == 0) {
        close(report[0]);
        // Caught signals go back to their defaults (ignored ones stay ignored), none blocked.
        for (int number = 1; number < NSIG; ++number) {
            struct sigaction action;
            if (number != SIGKILL && number != SIGSTOP && sigaction(number, nullptr, &action) == 0 &&
                ((action.sa_flags & SA_SIGINFO) || (action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL))) {
                memset(&action, 0, sizeof(action));
                action.sa_handler = SIG_DFL;
                sigaction(number, &action, nullptr);
            }
        }
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // _Fork runs no fork handlers: those would take locks other threads may have held.
        pid_t grandchild = _Fork();
        if (grandchild == 0) {
            setsid();
            if (!directory.empty() && chdir(directory.c_str()) != 0) {
                int error = errno;
                if (write(report[1], &error, sizeof(error)) < 0) {
                }
                _exit(127);
            }
            execve(program.c_str(), argv.data(), environ);
            int error = errno;
            if (write(report[1], &error, sizeof(error)) < 0) {
            }
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = read(report[0], &error, sizeof(error))) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return EAGAIN;
    }
    return n == static_cast<ssize_t>(sizeof(error)) ? error : 0;
}

}  // namespace

void Win_SetShellExecuteHook(Win_ShellExecuteHook hook)
{
    s_hook.store(hook);
}

void Win_SplitCommandLine(const char* text, std::vector<std::string>& words)
{
    words.clear();
    if (!text) {
        return;
    }
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char* p = text; *p; ++p) {
        if (*p == '\\' && p[1] == '"') {
            word += '"';
            inWord = true;
            ++p;
        } else if (*p == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (*p == ' ' && !quoted) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word += *p;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
}

namespace {

HINSTANCE Result(intptr_t code)
{
    return reinterpret_cast<HINSTANCE>(code);
}

// A relative native path as a name that nothing reads as an option or a program of PATH's.
std::string Anchored(const std::string& path)
{
    return path.empty() || path[0] == '/' ? path : "./" + path;
}

// Starts a command detached and turns what became of it into the shell's result.
HINSTANCE Start(const std::vector<std::string>& args, const char* directory)
{
    const int error = SpawnDetached(args, directory && *directory ? Win_NativePath(directory) : std::string());
    if (error == 0) {
        return Result(SHELL_EXECUTE_OK);
    }
    if (error == ENOENT) {
        return Result(args[0] == "xdg-open" ? SE_ERR_NOASSOC : SE_ERR_FNF);
    }
    return Result(error == EACCES ? SE_ERR_ACCESSDENIED : SE_ERR_OOM);
}

}  // namespace

HINSTANCE ShellExecuteA(void*, const char* verb, const char* file, const char* parameters, const char* directory,
                        int)
{
    if (Win_ShellExecuteHook hook = s_hook.load()) {
        return Result(hook(verb ? verb : "", file ? file : "", parameters ? parameters : ""));
    }
    if (!file || !*file || (verb && *verb && strcmp(verb, "open") != 0)) {
        return Result(SE_ERR_NOASSOC);
    }
    const bool address = strstr(file, "://") != nullptr;
    const std::string target = address ? Win_Cp932ToUtf8(file) : Anchored(Win_NativePath(file));
    struct stat st;
    if (!address && stat(target.c_str(), &st) != 0) {
        return Result(SE_ERR_FNF);
    }
    return Start({"xdg-open", target}, directory);
}

HINSTANCE Win_RunProgram(const char* file, const char* parameters, const char* directory)
{
    if (Win_ShellExecuteHook hook = s_hook.load()) {
        return Result(hook("run", file ? file : "", parameters ? parameters : ""));
    }
    if (!file || !*file) {
        return Result(SE_ERR_FNF);
    }
    const std::string program = Anchored(Win_NativePath(file));
    struct stat st;
    if (stat(program.c_str(), &st) != 0) {
        return Result(SE_ERR_FNF);
    }
    if (!S_ISREG(st.st_mode) || access(program.c_str(), X_OK) != 0) {
        return Result(SE_ERR_ACCESSDENIED);
    }
    std::vector<std::string> args = {program};
    std::vector<std::string> words;
    Win_SplitCommandLine(Win_Cp932ToUtf8(parameters ? parameters : "").c_str(), words);
    args.insert(args.end(), words.begin(), words.end());
    return Start(args, directory);
}
