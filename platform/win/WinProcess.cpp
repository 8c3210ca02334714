#include "WinProcess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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
