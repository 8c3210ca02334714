#include "WinShell.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<Win_ShellExecuteHook> s_hook{nullptr};

// Starts argv detached (its own session, reaped by init). 0 when it started, else errno.
int SpawnDetached(const std::vector<std::string>& args, const std::string& directory)
{
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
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
        pid_t grandchild = fork();
        if (grandchild == 0) {
            setsid();
            if (!directory.empty() && chdir(directory.c_str()) != 0) {
                int error = errno;
                if (write(report[1], &error, sizeof(error)) < 0) {
                }
                _exit(127);
            }
            execvp(argv[0], argv.data());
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

HINSTANCE ShellExecuteA(void*, const char* verb, const char* file, const char* parameters, const char* directory,
                        int)
{
    auto result = [](intptr_t code) { return reinterpret_cast<HINSTANCE>(code); };
    if (Win_ShellExecuteHook hook = s_hook.load()) {
        return result(hook(verb ? verb : "", file ? file : "", parameters ? parameters : ""));
    }
    if (!file || !*file || (verb && *verb && strcmp(verb, "open") != 0)) {
        return result(SE_ERR_NOASSOC);
    }
    const bool address = strstr(file, "://") != nullptr;
    std::string target = address ? Win_Cp932ToUtf8(file) : Win_NativePath(file);
    std::string folder = directory && *directory ? Win_NativePath(directory) : std::string();
    struct stat st;
    std::vector<std::string> args;
    if (!address && stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(target.c_str(), X_OK) == 0) {
        args.push_back(target);
        std::vector<std::string> words;
        Win_SplitCommandLine(Win_Cp932ToUtf8(parameters ? parameters : "").c_str(), words);
        args.insert(args.end(), words.begin(), words.end());
    } else {
        if (!address && stat(target.c_str(), &st) != 0) {
            return result(SE_ERR_FNF);
        }
        args.push_back("xdg-open");
        args.push_back(target);
    }
    int error = SpawnDetached(args, folder);
    if (error == 0) {
        return result(SHELL_EXECUTE_OK);
    }
    if (error == ENOENT) {
        return result(args[0] == "xdg-open" ? SE_ERR_NOASSOC : SE_ERR_FNF);
    }
    if (error == EACCES) {
        return result(SE_ERR_ACCESSDENIED);
    }
    return result(SE_ERR_OOM);
}
