#include "WinProcess.h"

#include "debughelp/ModuleImage.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

extern char** environ;

namespace {

// The most words before a helper's mode (the loader's options are few).
const int kHelperWordsMost = 16;

// The program's file and, where it was started through the dynamic loader ("ld.so PROGRAM"), the
// loader's words before the program's: found once before the program's own start, so that any
// thread, or a signal handler, may read them.
char s_programPath[4096];
char s_loaderWords[4096];  // each word ended by a zero byte
int s_loaderWordCount = 0;

// Reads a small file of /proc whole into `buffer` (zero-ended); its length, or -1.
ssize_t ReadProcFile(const char* path, char* buffer, size_t size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    size_t got = 0;
    for (ssize_t n; got + 1 < size && (n = read(fd, buffer + got, size - 1 - got)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    buffer[got] = '\0';
    return static_cast<ssize_t>(got);
}

// The file mapped at `address`, as the memory map names it.
bool MappedFile(uintptr_t address, char* path, size_t size)
{
    bool found = false;
    Win_ForEachMapRegion(0, [&](const Win_MapRegion& region) {
        if (address < region.start || address >= region.end || region.file[0] != '/') {
            return true;
        }
        const size_t length = strlen(region.file);
        found = length < size;
        if (found) {
            memcpy(path, region.file, length + 1);
        }
        return false;
    });
    return found;
}

__attribute__((constructor(101))) void FindProgram(int argc, char**, char**)
{
    struct stat program, running;
    if (!MappedFile(reinterpret_cast<uintptr_t>(&FindProgram), s_programPath, sizeof(s_programPath)) ||
        stat(s_programPath, &program) != 0 || stat("/proc/self/exe", &running) != 0) {
        // Without a name for it, the program is the file that runs.
        const ssize_t n = readlink("/proc/self/exe", s_programPath, sizeof(s_programPath) - 1);
        s_programPath[n > 0 ? n : 0] = '\0';
        return;
    }
    if (program.st_dev == running.st_dev && program.st_ino == running.st_ino) {
        return;
    }
    // Started through the loader: its command line holds its own words, then the program's.
    char line[sizeof(s_loaderWords)];
    const ssize_t length = ReadProcFile("/proc/self/cmdline", line, sizeof(line));
    int words = 0;
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(strlen(line + at)) + 1) {
        ++words;
    }
    const int loaderWords = words - argc;
    size_t used = 0;
    for (int word = 0; word < loaderWords; ++word) {
        used += strlen(line + used) + 1;
    }
    if (loaderWords > 0 && used <= sizeof(s_loaderWords)) {
        memcpy(s_loaderWords, line, used);
        s_loaderWordCount = loaderWords;
    }
}

}  // namespace

const char* Win_ProgramPath()
{
    return s_programPath;
}

int Win_HelperWords(const char** words, int capacity)
{
    int count = 0;
    for (int word = 0, at = 0; word < s_loaderWordCount && count < capacity; ++word) {
        words[count++] = s_loaderWords + at;
        at += static_cast<int>(strlen(s_loaderWords + at)) + 1;
    }
    if (count < capacity) {
        words[count++] = s_loaderWordCount > 0 ? s_programPath : program_invocation_short_name;
    }
    return count;
}

DWORD GetModuleFileNameA(void*, char* path, DWORD size)
{
    if (!path || size == 0) {
        return 0;
    }
    const char* native = Win_ProgramPath();
    if (!*native) {
        path[0] = '\0';
        return 0;
    }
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

namespace {

// Opens the lock file `name` of a folder: the one there when it is a file of the user's, else (a
// link, what no copy of the game made) a new one in its place.
int OpenLockFile(int folder, const std::string& name)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
            return fd;
        }
        if (fd >= 0) {
            close(fd);
        }
        unlinkat(folder, name.c_str(), 0);
    }
    return -1;
}

}  // namespace

void* Win_AcquireInstanceLock(const char* name, bool* alreadyRunning)
{
    if (alreadyRunning) {
        *alreadyRunning = false;
    }
    const int folder = name ? Win_OpenAppDataFolder(name, true) : -1;
    if (folder < 0) {
        return nullptr;
    }
    const int fd = OpenLockFile(folder, Win_NativePath((std::string(name) + ".lock").c_str()));
    close(folder);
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
    // Started through the loader, the helper is too: the loader's words, the program's file.
    const char* before[kHelperWordsMost];
    std::vector<std::string> all(before, before + Win_HelperWords(before, kHelperWordsMost));
    all.push_back(mode);
    all.push_back(std::to_string(getpid()));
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
    // The file that runs: the program's, or the loader given the program's path.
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
