#include "WinProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char** environ;

DWORD GetModuleFileNameA(void*, char* path, DWORD size)
{
    if (!path || size == 0) {
        return 0;
    }
    char native[4096];
    ssize_t n = readlink("/proc/self/exe", native, sizeof(native) - 1);
    if (n <= 0) {
        path[0] = '\0';
        return 0;
    }
    native[n] = '\0';
    std::string text = Win_Utf8ToCp932(native);
    size_t count = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(path, text.data(), count);
    path[count] = '\0';
    return static_cast<DWORD>(count);
}

BOOL SetCurrentDirectoryA(const char* path)
{
    return path && chdir(Win_NativePath(path).c_str()) == 0 ? 1 : 0;
}

const char* GetCommandLineA()
{
    static std::string line;
    static bool read = false;
    if (!read) {
        read = true;
        FILE* file = fopen("/proc/self/cmdline", "rb");
        if (file) {
            std::string raw;
            char buffer[1024];
            size_t n;
            while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) {
                raw.append(buffer, n);
            }
            fclose(file);
            while (!raw.empty() && raw.back() == '\0') {
                raw.pop_back();
            }
            for (char& c : raw) {
                if (c == '\0') {
                    c = ' ';
                }
            }
            line = Win_Utf8ToCp932(raw.c_str());
        }
    }
    return line.c_str();
}

namespace {
struct InstanceLock {
    int fd;
};
}  // namespace

void* Win_AcquireInstanceLock(const char* name, bool* alreadyRunning)
{
    if (alreadyRunning) {
        *alreadyRunning = false;
    }
    std::string folder;
    if (!Win_GetAppDataFolder(folder) || !name) {
        return nullptr;
    }
    std::string dir = Win_Utf8ToCp932(folder.c_str()) + "/" + name;
    Win_CreateDirectories(dir.c_str());
    std::string path = Win_NativePath((dir + "/" + name + ".lock").c_str());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return nullptr;
    }
    // flock locks belong to the open file, so a second open in the same process is refused too.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (alreadyRunning) {
            *alreadyRunning = (errno == EWOULDBLOCK);
        }
        close(fd);
        return nullptr;
    }
    return new InstanceLock{fd};
}

void Win_ReleaseInstanceLock(void* lock)
{
    InstanceLock* held = static_cast<InstanceLock*>(lock);
    if (!held) {
        return;
    }
    flock(held->fd, LOCK_UN);
    close(held->fd);
    delete held;
}

int Win_StartHelperProcess(pid_t* child, const char* mode, const std::vector<std::string>& words,
                           const std::vector<int>& fds, char* const* environment, const sigset_t* mask)
{
    std::vector<std::string> all = {program_invocation_short_name, mode, std::to_string(getpid())};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> arguments;
    for (std::string& word : all) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    // Each descriptor is first copied above the numbers it goes to, so that none is overwritten
    // by another's move before its own.
    const int first = 3;
    const int past = first + static_cast<int>(fds.size());
    std::vector<int> copies;
    for (int fd : fds) {
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, past);
        if (copy < 0) {
            const int error = errno;
            for (int made : copies) {
                close(made);
            }
            return error;
        }
        copies.push_back(copy);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (size_t i = 0; i < copies.size(); ++i) {
        posix_spawn_file_actions_adddup2(&actions, copies[i], first + static_cast<int>(i));
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, past);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (mask) {
        posix_spawnattr_setsigmask(&attributes, mask);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    }
    const int spawned = posix_spawn(child, "/proc/self/exe", &actions, &attributes, arguments.data(),
                                    environment ? environment : environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    for (int copy : copies) {
        close(copy);
    }
    return spawned;
}

bool Win_EndsWithParent(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    return getppid() == parent;
}
