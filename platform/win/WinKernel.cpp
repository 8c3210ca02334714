#include "WinKernel.h"

#include "WinBoxProcess.h"
#include "WinUser.h"

#include <SDL.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <dlfcn.h>
#include <grp.h>
#include <iconv.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <set>

namespace {

// The local time of a moment in seconds, milliseconds 0.
void LocalSystemTime(time_t seconds, SYSTEMTIME* out)
{
    tm t;
    localtime_r(&seconds, &t);
    out->wYear = static_cast<WORD>(t.tm_year + 1900);
    out->wMonth = static_cast<WORD>(t.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(t.tm_wday);
    out->wDay = static_cast<WORD>(t.tm_mday);
    out->wHour = static_cast<WORD>(t.tm_hour);
    out->wMinute = static_cast<WORD>(t.tm_min);
    out->wSecond = static_cast<WORD>(t.tm_sec);
    out->wMilliseconds = 0;
}

}  // namespace

void GetLocalTime(SYSTEMTIME* out)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    LocalSystemTime(ts.tv_sec, out);
    out->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}

BOOL Win_GetFileLocalTime(const char* path, SYSTEMTIME* out)
{
    memset(out, 0, sizeof(*out));
    struct stat st;
    if (stat(Win_NativePath(path).c_str(), &st) != 0) {
        return 0;
    }
    LocalSystemTime(st.st_mtime, out);
    return 1;
}

BOOL QueryPerformanceCounter(int64_t* out)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    *out = static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    return 1;
}

BOOL QueryPerformanceFrequency(int64_t* out)
{
    *out = 1000000000LL;
    return 1;
}

DWORD timeGetTime()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<DWORD>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

void Sleep(DWORD milliseconds)
{
    timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

BOOL SwitchToThread()
{
    return sched_yield() == 0;
}

DWORD GetCurrentThreadId()
{
    return static_cast<DWORD>(syscall(SYS_gettid));
}

void Win_SetThreadName(const char* name)
{
    // The main thread's name is the process's own (ps, pgrep, killall): it keeps the program's.
    if (syscall(SYS_gettid) == getpid()) {
        return;
    }
    std::string utf8 = Win_Cp932ToUtf8(name);
    // The kernel keeps 15 bytes; cut at a UTF-8 character boundary.
    size_t n = utf8.size() < 15 ? utf8.size() : 15;
    while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) {
        --n;
    }
    utf8.resize(n);
    pthread_setname_np(pthread_self(), utf8.c_str());
}

DWORD GetUserDefaultLCID()
{
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        const char* value = getenv(name);
        if (value && *value) {
            return strncmp(value, "ja", 2) == 0 ? 1041u : 1033u;
        }
    }
    return 1033u;
}

static std::string Convert(const char* text, const char* to, const char* from)
{
    std::string out;
    if (!text) {
        return out;
    }
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return text;
    }
    size_t inLeft = strlen(text);
    char* in = const_cast<char*>(text);
    out.resize(inLeft * 4 + 16);
    char* outPtr = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                break;
            }
            // An unconvertible byte becomes '?' and the rest goes on.
            if (outLeft == 0) {
                break;
            }
            *outPtr++ = '?';
            --outLeft;
            ++in;
            --inLeft;
        }
    }
    out.resize(out.size() - outLeft);
    iconv_close(cd);
    return out;
}

bool Win_SignalIgnored(int signal, struct sigaction* current)
{
    struct sigaction action;
    struct sigaction* read = current ? current : &action;
    return sigaction(signal, nullptr, read) == 0 && !(read->sa_flags & SA_SIGINFO) && read->sa_handler == SIG_IGN;
}

void Win_EndBySignal(int signal)
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);  // a signal whose default is to go on
}

std::string Win_Cp932ToUtf8(const char* text)
{
    return Convert(text, "UTF-8", "CP932");
}

std::string Win_Utf8ToCp932(const char* text)
{
    return Convert(text, "CP932", "UTF-8");
}

std::string Win_NativePath(const char* path)
{
    std::string utf8 = Win_Cp932ToUtf8(path);
    for (char& c : utf8) {
        if (c == '\\') {
            c = '/';
        }
    }
    return utf8;
}

bool Win_FileExists(const char* path)
{
    struct stat st;
    return stat(Win_NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Win_DirectoryExists(const char* path)
{
    struct stat st;
    return stat(Win_NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FILE* Win_OpenFile(const char* path, const char* mode)
{
    // fopen would make a file that everyone may read (0666 less the umask).
    int flags = O_CLOEXEC;
    switch (mode ? mode[0] : '\0') {
    case 'r':
        break;
    case 'w':
        flags |= O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags |= O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    flags |= strchr(mode, '+') ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    flags |= strchr(mode, 'x') ? O_EXCL : 0;
    const int fd = open(Win_NativePath(path).c_str(), flags, 0600);
    FILE* file = fd < 0 ? nullptr : fdopen(fd, mode);
    if (fd >= 0 && !file) {
        close(fd);
    }
    return file;
}

bool Win_DeleteFile(const char* path)
{
    return unlink(Win_NativePath(path).c_str()) == 0;
}

bool Win_ListDirectory(const char* path, std::vector<std::string>& names)
{
    names.clear();
    DIR* dir = opendir(Win_NativePath(path).c_str());
    if (!dir) {
        return false;
    }
    while (dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        names.push_back(Win_Utf8ToCp932(entry->d_name));
    }
    closedir(dir);
    return true;
}

int64_t Win_GetFileTime(const char* path)
{
    struct stat st;
    if (stat(Win_NativePath(path).c_str(), &st) != 0) {
        return 0;
    }
    return static_cast<int64_t>(st.st_mtime);
}

namespace {

// A temporary folder this process made, and the shared folder it lies in. Records are never
// freed: another thread may still read one that a newer record replaced.
struct TempFolder {
    std::string base;
    std::string path;
    const TempFolder* older;
};
std::atomic<const TempFolder*> s_tempFolder{nullptr};

}  // namespace

bool Win_IsPrivateFolder(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 0777) == 0700;
}

namespace {

// Says a line on standard error once for each key.
void SayOnce(const std::string& key, const std::string& line)
{
    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> hold(lock);
    if (told.insert(key).second) {
        fprintf(stderr, "LumivaleRe: %s.\n", line.c_str());
    }
}

// Says once for each folder that it is not used for the user's files, and why.
void SayNotUsed(const std::string& folder, const std::string& why)
{
    SayOnce(folder, "the folder \"" + folder + "\" is not used for the player's files: " + why);
}

// The owner that files show whose owner has no id in this process's user namespace (a sandbox,
// `unshare -r`): root's folders outside it show this id. (uid_t)-1 outside a namespace.
uid_t UnmappedOwner()
{
    static const uid_t owner = [] {
        unsigned inside = 0, outside = 0, count = 0;
        FILE* map = fopen("/proc/self/uid_map", "re");
        // The first namespace maps every id to itself.
        const bool whole = !map || (fscanf(map, "%u %u %u", &inside, &outside, &count) == 3 && inside == 0 &&
                                    outside == 0 && count == 4294967295u);
        if (map) {
            fclose(map);
        }
        unsigned overflow = 65534;
        if (FILE* file = whole ? nullptr : fopen("/proc/sys/kernel/overflowuid", "re")) {
            if (fscanf(file, "%u", &overflow) != 1) {
                overflow = 65534;
            }
            fclose(file);
        }
        return whole ? static_cast<uid_t>(-1) : static_cast<uid_t>(overflow);
    }();
    return owner;
}

// Whether a user other than `user` is in `group`: listed as its member, or having it as their own
// group. A group the system cannot name may hold anyone.
bool OthersInGroup(gid_t group, uid_t user)
{
    static std::mutex lock;
    static std::vector<std::pair<uint64_t, bool>> known;
    const uint64_t key = (static_cast<uint64_t>(group) << 32) | user;
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& entry : known) {
        if (entry.first == key) {
            return entry.second;
        }
    }
    std::vector<char> buffer(16384);
    struct group entry;
    struct group* found = nullptr;
    int result;
    while ((result = getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    bool others = result != 0 || !found;
    std::vector<char> words(16384);
    struct passwd account;
    struct passwd* who = nullptr;
    for (char** member = others ? nullptr : found->gr_mem; member && *member && !others; ++member) {
        others = getpwnam_r(*member, &account, words.data(), words.size(), &who) != 0 || !who || who->pw_uid != user;
    }
    if (!others) {
        // The enumeration is one state for the whole process: it runs under the lock above.
        setpwent();
        while (!others && getpwent_r(&account, words.data(), words.size(), &who) == 0 && who) {
            others = who->pw_gid == group && who->pw_uid != user;
        }
        endpwent();
    }
    known.emplace_back(key, others);
    return others;
}

// What lets another user change a folder or link on the way to a user folder (`itself`: the
// folder itself), or null when nothing does.
const char* FolderFault(const struct stat& st, uid_t user, bool itself)
{
    const bool trusted = st.st_uid == user || (!itself && (st.st_uid == 0 || st.st_uid == UnmappedOwner()));
    if (!trusted) {
        return "it belongs to another user";
    }
    if (S_ISLNK(st.st_mode)) {
        return nullptr;  // a link's own mode means nothing
    }
    // In a sticky folder others may add names but not move or remove the user's.
    const bool othersWrite = (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && OthersInGroup(st.st_gid, user));
    return othersWrite && (itself || !(st.st_mode & S_ISVTX)) ? "other users can change it" : nullptr;
}

// Pushes the components of a path onto a stack, the first one last.
void PushComponents(const std::string& path, std::vector<std::string>& stack)
{
    std::vector<std::string> forward;
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (end > at) {
            forward.push_back(path.substr(at, end - at));
        }
        at = end + 1;
    }
    stack.insert(stack.end(), forward.rbegin(), forward.rend());
}

// How the folder a way leads to is judged.
enum LastRule {
    LAST_ITSELF,    // the user folder itself: the user's, and no other user can change it
    LAST_ABOVE,     // a folder above one: the user's or root's, not changed by others unless sticky
    LAST_WAY_ONLY,  // only the way to it: the caller judges the folder on its descriptor
};

// A refusal: `why` gets the folder at fault and the fault, `fault` its kind; false.
bool Refuse(std::string* why, Win_FolderFault* fault, const std::string& name, const std::string& what,
            Win_FolderFault kind)
{
    if (why) {
        *why = "\"" + name + "\": " + what;
    }
    if (fault) {
        *fault = kind;
    }
    return false;
}

std::string ErrorText(const char* what, int error)
{
    return std::string(what) + " (" + strerror(error) + ")";
}

// Walks `path` from the root as the kernel walks it, each link followed where it is met, so that
// every folder that leads to the folder is looked at; `reached` gets what the real folder was.
bool CheckWay(const std::string& path, uid_t user, LastRule rule, std::string* why, Win_FolderFault* fault,
              struct stat* reached = nullptr)
{
    if (path.empty() || path[0] != '/') {
        return Refuse(why, fault, path, "it is not an absolute path", WIN_FOLDER_UNUSABLE);
    }
    std::vector<std::string> parts;
    PushComponents(path, parts);
    std::string done = "/";
    struct stat st;
    if (lstat("/", &st) != 0) {
        return Refuse(why, fault, "/", "it cannot be read", WIN_FOLDER_UNUSABLE);
    }
    if (const char* wrong = FolderFault(st, user, false)) {
        return Refuse(why, fault, "/", wrong, WIN_FOLDER_REFUSED);
    }
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.back();
        parts.pop_back();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            const size_t cut = done.find_last_of('/');
            done = cut == 0 ? "/" : done.substr(0, cut);
            continue;
        }
        const std::string next = (done == "/" ? done : done + "/") + part;
        if (lstat(next.c_str(), &st) != 0) {
            return Refuse(why, fault, next, "it cannot be found", WIN_FOLDER_UNUSABLE);
        }
        if (const char* wrong = FolderFault(st, user, false)) {
            return Refuse(why, fault, next, wrong, WIN_FOLDER_REFUSED);
        }
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t length = readlink(next.c_str(), target, sizeof(target) - 1);
            if (++links > 40 || length <= 0) {
                return Refuse(why, fault, next, "its link cannot be followed", WIN_FOLDER_UNUSABLE);
            }
            target[length] = '\0';
            if (target[0] == '/') {
                done = "/";
            }
            PushComponents(target, parts);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            return Refuse(why, fault, next, "it is not a folder", WIN_FOLDER_UNUSABLE);
        }
        done = next;
    }
    if (lstat(done.c_str(), &st) != 0) {
        return Refuse(why, fault, done, "it cannot be read", WIN_FOLDER_UNUSABLE);
    }
    if (reached) {
        *reached = st;
    }
    if (rule != LAST_WAY_ONLY) {
        if (const char* wrong = FolderFault(st, user, rule == LAST_ITSELF)) {
            return Refuse(why, fault, done, wrong, WIN_FOLDER_REFUSED);
        }
    }
    return true;
}

// Opens a folder that a checked way led to (by its name), and makes sure it is the one checked.
int OpenChecked(const std::string& path, const struct stat& checked, std::string* why, Win_FolderFault* fault)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        const int error = errno;
        if (fd >= 0) {
            close(fd);
        }
        Refuse(why, fault, path, ErrorText("it cannot be opened", error), WIN_FOLDER_UNUSABLE);
        return -1;
    }
    if (st.st_dev != checked.st_dev || st.st_ino != checked.st_ino) {
        close(fd);
        Refuse(why, fault, path, "it changed while it was checked", WIN_FOLDER_REFUSED);
        return -1;
    }
    return fd;
}

// Judges a folder of the user's files on its descriptor (`path` names it): a real folder of the
// user's; one that others may enter is made the user's alone. Closes it on a refusal.
int OwnFolder(int fd, const std::string& path, uid_t user, std::string* why, Win_FolderFault* fault)
{
    struct stat st;
    const char* wrong = nullptr;
    Win_FolderFault kind = WIN_FOLDER_UNUSABLE;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        wrong = "it is not a folder";
    } else if (st.st_uid != user) {
        wrong = "it belongs to another user";
        kind = WIN_FOLDER_REFUSED;
    } else if ((st.st_mode & 077) && fchmod(fd, 0700) != 0) {
        wrong = "other users may enter it, and that cannot be changed";
        kind = WIN_FOLDER_REFUSED;
    }
    if (wrong) {
        close(fd);
        Refuse(why, fault, path, wrong, kind);
        return -1;
    }
    return fd;
}

// The kind of fault of a folder that could not be made.
Win_FolderFault UnmadeFault(int error)
{
    return error == ENAMETOOLONG ? WIN_FOLDER_UNUSABLE : WIN_FOLDER_UNWRITABLE;
}

// Opens the folder `name` of the open folder `parent` (`path` names it), made (0700) when missing
// and `make` says so, and judged by OwnFolder. -1 on a refusal (`parent` stays open).
int OpenBelow(int parent, const std::string& path, const std::string& name, bool make, uid_t user, std::string* why,
              Win_FolderFault* fault)
{
    if (name.size() > NAME_MAX) {
        Refuse(why, fault, path, "its name is too long", WIN_FOLDER_UNUSABLE);
        return -1;
    }
    struct stat st;
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error != ENOENT) {
            Refuse(why, fault, path, ErrorText("it cannot be read", error), WIN_FOLDER_UNUSABLE);
            return -1;
        }
        if (!make) {
            Refuse(why, fault, path, "it is not there", WIN_FOLDER_MISSING);
            return -1;
        }
        if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
            Refuse(why, fault, path, ErrorText("it cannot be made", errno), UnmadeFault(errno));
            return -1;
        }
        if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            Refuse(why, fault, path, ErrorText("it cannot be read", errno), WIN_FOLDER_UNUSABLE);
            return -1;
        }
    }
    int fd = -1;
    if (S_ISLNK(st.st_mode)) {
        // A link the user made (the folder moved to another disk) leads to a folder of theirs.
        if (st.st_uid != user) {
            Refuse(why, fault, path, "it is a link of another user", WIN_FOLDER_REFUSED);
            return -1;
        }
        struct stat target;
        if (!CheckWay(path, user, LAST_WAY_ONLY, why, fault, &target) ||
            (fd = OpenChecked(path, target, why, fault)) < 0) {
            return -1;
        }
    } else {
        fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            Refuse(why, fault, path, ErrorText("it cannot be opened", errno), WIN_FOLDER_UNUSABLE);
            return -1;
        }
    }
    return OwnFolder(fd, path, user, why, fault);
}

// The path of a base folder: `variable` where it names an absolute path, else `fallback` below
// $HOME; false when neither names one.
bool BasePath(const char* variable, const char* fallback, std::string& out)
{
    const char* named = getenv(variable);
    if (named && *named == '/') {
        out = named;
    } else {
        const char* home = getenv("HOME");
        if (!home || *home != '/') {
            out.clear();
            return false;
        }
        out = std::string(home) + fallback;
    }
    while (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return true;
}

// Opens a base folder (native, absolute): the missing folders of its path are made one by one
// (0700) below the last one there, once that one has passed the check as a folder above a user
// folder; an existing base folder passes the check of a user folder itself.
int OpenBase(const std::string& path, uid_t user, std::string* why, Win_FolderFault* fault)
{
    if (path.size() > WIN_BASE_FOLDER_MOST) {
        Refuse(why, fault, path,
               "its path is too long (" + std::to_string(path.size()) + " bytes, at most " +
                   std::to_string(WIN_BASE_FOLDER_MOST) + ")",
               WIN_FOLDER_UNUSABLE);
        return -1;
    }
    std::string there = path;
    std::vector<std::string> missing;
    struct stat st;
    while (lstat(there.c_str(), &st) != 0) {
        if (errno != ENOENT || there == "/") {
            Refuse(why, fault, there, ErrorText("it cannot be reached", errno), WIN_FOLDER_UNUSABLE);
            return -1;
        }
        const size_t cut = there.find_last_of('/');
        missing.push_back(there.substr(cut + 1));
        there = cut == 0 ? std::string("/") : there.substr(0, cut);
    }
    struct stat checked;
    if (!CheckWay(there, user, missing.empty() ? LAST_ITSELF : LAST_ABOVE, why, fault, &checked)) {
        return -1;
    }
    int fd = OpenChecked(there, checked, why, fault);
    if (fd >= 0 && missing.empty() && fstat(fd, &st) == 0) {
        if (const char* wrong = FolderFault(st, user, true)) {
            close(fd);
            Refuse(why, fault, there, wrong, WIN_FOLDER_REFUSED);
            return -1;
        }
    }
    while (fd >= 0 && !missing.empty()) {
        const std::string name = missing.back();
        missing.pop_back();
        there = (there == "/" ? std::string() : there) + "/" + name;
        int next = -1;
        if (mkdirat(fd, name.c_str(), 0700) != 0 && errno != EEXIST) {
            Refuse(why, fault, there, ErrorText("it cannot be made", errno), UnmadeFault(errno));
        } else if ((next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) < 0) {
            // Made meanwhile as a link or a file by someone else (in a sticky folder).
            Refuse(why, fault, there, ErrorText("it cannot be opened", errno), WIN_FOLDER_REFUSED);
        } else if (fstat(next, &st) != 0 || FolderFault(st, user, true)) {
            close(next);
            next = -1;
            Refuse(why, fault, there, "it was made by another user", WIN_FOLDER_REFUSED);
        }
        close(fd);
        fd = next;
    }
    return fd;
}

// Opens the base folder that `variable` or $HOME names, saying why on standard error when it is
// not used; `path` gets its path.
int BaseFolder(const char* variable, const char* fallback, std::string& path, Win_FolderFault* fault)
{
    if (!BasePath(variable, fallback, path)) {
        *fault = WIN_FOLDER_UNNAMED;
        SayOnce(variable, std::string("no folder for the player's files: neither ") + variable +
                              " nor HOME names one (an absolute path)");
        return -1;
    }
    std::string why;
    const int fd = OpenBase(path, geteuid(), &why, fault);
    if (fd < 0) {
        SayNotUsed(path, why);
    }
    return fd;
}

}  // namespace

bool Win_IsSafeUserFolder(const std::string& path, std::string* why)
{
    return Win_IsSafeUserFolderOf(path, geteuid(), why);
}

bool Win_IsSafeUserFolderOf(const std::string& path, uid_t user, std::string* why)
{
    return CheckWay(path, user, LAST_ITSELF, why, nullptr);
}

bool Win_IsSafeFolderAbove(const std::string& path, std::string* why)
{
    return CheckWay(path, geteuid(), LAST_ABOVE, why, nullptr);
}

bool Win_NameAppDataFolder(std::string& out)
{
    return BasePath("XDG_DATA_HOME", "/.local/share", out);
}

bool Win_GetAppDataFolder(std::string& out, Win_FolderFault* fault)
{
    Win_FolderFault none;
    *(fault ? fault : &none) = WIN_FOLDER_USED;
    const int fd = BaseFolder("XDG_DATA_HOME", "/.local/share", out, fault ? fault : &none);
    if (fd >= 0) {
        close(fd);
    }
    return fd >= 0;
}

bool Win_GetStateFolder(std::string& out)
{
    Win_FolderFault fault = WIN_FOLDER_USED;
    const int fd = BaseFolder("XDG_STATE_HOME", "/.local/state", out, &fault);
    if (fd >= 0) {
        close(fd);
    }
    return fd >= 0;
}

int Win_OpenAppDataFolder(const char* below, bool make, Win_FolderFault* fault, std::string* path)
{
    Win_FolderFault none;
    fault = fault ? fault : &none;
    *fault = WIN_FOLDER_USED;
    std::string at;
    int fd = BaseFolder("XDG_DATA_HOME", "/.local/share", at, fault);
    const std::string relative = Win_NativePath(below ? below : "");
    std::vector<std::string> names;
    PushComponents(relative, names);
    const uid_t user = geteuid();
    std::string why;
    if (fd >= 0 && std::find_if(names.begin(), names.end(),
                                [](const std::string& name) { return name == "." || name == ".."; }) != names.end()) {
        // Only folders below: nothing is made for a path that would lead elsewhere.
        close(fd);
        fd = -1;
        at += "/" + relative;
        Refuse(&why, fault, at, "it is no plain folder name", WIN_FOLDER_UNUSABLE);
        SayNotUsed(at, why);
    }
    while (fd >= 0 && !names.empty()) {
        const std::string name = names.back();
        names.pop_back();
        at += "/" + name;
        const int next = OpenBelow(fd, at, name, make, user, &why, fault);
        close(fd);
        fd = next;
        if (fd < 0 && *fault != WIN_FOLDER_MISSING) {
            SayNotUsed(at, why);
        }
    }
    if (path) {
        *path = at;
    }
    return fd;
}

std::string Win_GetTempFolder()
{
    // $TMPDIR and /tmp are shared by every user: the program works in a folder of its own
    // inside, made with a fresh name so that nothing can be planted there in advance.
    const char* tmp = getenv("TMPDIR");
    std::string base = (tmp && *tmp == '/') ? std::string(tmp) : std::string("/tmp");
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    const auto usable = [](const std::string& folder) {
        return Win_IsPrivateFolder(folder) && Win_IsSafeUserFolder(folder);
    };
    const TempFolder* made = s_tempFolder.load();
    if (made && made->base == base && usable(made->path)) {
        return made->path;
    }
    // Nothing is made in a folder that another user could move it out of.
    std::string why;
    if (!Win_IsSafeFolderAbove(base, &why)) {
        SayNotUsed(base, why);
        return std::string();
    }
    std::string name = base + "/LumivaleRe-XXXXXX";
    if (!mkdtemp(name.data())) {
        return std::string();
    }
    // mkdtemp's mode passes through the umask: set it whole.
    const int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool owned = fd >= 0 && fchmod(fd, 0700) == 0;
    if (fd >= 0) {
        close(fd);
    }
    if (!owned || !Win_IsPrivateFolder(name) || !Win_IsSafeUserFolder(name, &why)) {
        rmdir(name.c_str());
        if (!why.empty()) {
            SayNotUsed(base, why);
        }
        return std::string();
    }
    const TempFolder* fresh = new TempFolder{base, name, made};
    if (!s_tempFolder.compare_exchange_strong(made, fresh)) {
        // Another thread made one meanwhile: use that one.
        rmdir(name.c_str());
        delete fresh;
        return made && made->base == base && usable(made->path) ? made->path : std::string();
    }
    return name;
}

HMODULE LoadLibraryA(const char* name)
{
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(HMODULE module, const char* name)
{
    return module ? dlsym(module, name) : nullptr;
}

BOOL FreeLibrary(HMODULE module)
{
    return module && dlclose(module) == 0;
}

static std::atomic<Win_MessageBoxHook> s_messageBoxHook{nullptr};

void Win_SetMessageBoxHook(Win_MessageBoxHook hook)
{
    s_messageBoxHook.store(hook);
}

namespace {

Uint32 MessageBoxFlags(unsigned flags)
{
    if ((flags & 0xF0) == MB_ICONERROR) {
        return SDL_MESSAGEBOX_ERROR;
    }
    if ((flags & 0xF0) == MB_ICONWARNING) {
        return SDL_MESSAGEBOX_WARNING;
    }
    return SDL_MESSAGEBOX_INFORMATION;
}

// Shows a box, over the program's window where the calling thread has one; SDL's result and the
// button pressed. `why` gets what became of a box that has no answer (UTF-8).
int ShowBox(const std::string& utf8Text, const std::string& utf8Caption, unsigned flags,
            const SDL_MessageBoxButtonData* buttons, int count, int* pressed, std::string* why)
{
    SDL_MessageBoxData data = {};
    data.flags = MessageBoxFlags(flags);
    data.title = utf8Caption.c_str();
    data.message = utf8Text.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    return Win_ShowBoxInItsProcess(data, Win_GetBoxParent(), pressed, why);
}

// A box with one OK button; false when it could not be shown, `why` telling why.
bool ShowOkBox(const std::string& utf8Text, const std::string& utf8Caption, unsigned flags, std::string* why)
{
    const SDL_MessageBoxButtonData ok = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                                         IDOK, "OK"};
    int pressed = 0;
    return ShowBox(utf8Text, utf8Caption, flags, &ok, 1, &pressed, why) == 0;
}

}  // namespace

bool Win_ShowMessageBox(const char* text, const char* caption, unsigned flags)
{
    if (Win_MessageBoxHook hook = s_messageBoxHook.load()) {
        hook(text, caption, flags);
        return true;
    }
    std::string why;
    return ShowOkBox(Win_Cp932ToUtf8(text ? text : ""), Win_Cp932ToUtf8(caption ? caption : ""), flags, &why);
}

int MessageBoxA(void* /*owner*/, const char* text, const char* caption, unsigned flags)
{
    const unsigned kind = flags & 0xF;
    if (Win_MessageBoxHook hook = s_messageBoxHook.load()) {
        const int answer = hook(text, caption, flags);
        return kind == MB_OK ? IDOK : answer;
    }
    const std::string utf8Text = Win_Cp932ToUtf8(text ? text : "");
    const std::string utf8Caption = Win_Cp932ToUtf8(caption ? caption : "");
    std::string why;
    if (kind == MB_OK) {
        if (!ShowOkBox(utf8Text, utf8Caption, flags, &why)) {
            fprintf(stderr, "MessageBox \"%s\" %s: %s\n", utf8Caption.c_str(), why.c_str(), utf8Text.c_str());
        }
        return IDOK;
    }
    // The buttons speak the user's language, as the system's own boxes do.
    const bool japanese = GetUserDefaultLCID() == 1041;
    auto utf8 = [](const char8_t* text) { return reinterpret_cast<const char*>(text); };
    SDL_MessageBoxButtonData buttons[2];
    if (kind == MB_YESNO) {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, japanese ? utf8(u8"はい") : "Yes"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, japanese ? utf8(u8"いいえ") : "No"};
    } else {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, japanese ? utf8(u8"キャンセル") : "Cancel"};
    }
    int pressed = 0;
    if (ShowBox(utf8Text, utf8Caption, flags, buttons, 2, &pressed, &why) != 0 || pressed <= 0) {
        // No display to ask, or the box went without an answer: take the safe answer, and say so.
        fprintf(stderr, "MessageBox \"%s\" %s; answered %s: %s\n", utf8Caption.c_str(), why.c_str(),
                kind == MB_YESNO ? "No" : "Cancel", utf8Text.c_str());
        return kind == MB_YESNO ? IDNO : IDCANCEL;
    }
    return pressed;
}

void DebugBreak()
{
    raise(SIGTRAP);
}

