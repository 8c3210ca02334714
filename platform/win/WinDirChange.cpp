// Directory handles over inotify. Each handle owns an inotify descriptor, an eventfd that wakes
// its reader thread, the queue of change records not yet delivered and at most one pending
// read. The reader thread turns inotify events into records and completes the pending read;
// everything it shares with the callers is guarded by the handle's mutex.
#include "win/WinDirChange.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "win/WinEvent.h"
#include "win/WinFind.h"

namespace {

// One change not yet delivered; the name is already UTF-16, the form in which
// FILE_NOTIFY_INFORMATION carries it.
struct RECORD_T {
    DWORD action;
    std::u16string name;
};

struct DIRECTORY_T {
    // Both descriptors are set before the reader starts and closed after it has ended, so it may
    // poll them without the lock.
    int inotify = -1;
    int wake = -1;
    // Stays -1 until the first read; before that no event can arrive.
    int watch = -1;
    std::string path;  // native
    DWORD filter = 0;
    std::thread reader;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<RECORD_T> queue;
    bool lost = false;  // the kernel dropped events: the next read gives 0 bytes
    int failure = 0;    // the folder went away: every later read fails with it
    // The pending read.
    OVERLAPPED* overlapped = nullptr;
    uint8_t* buffer = nullptr;
    DWORD length = 0;
};

// Guards the set of open handles only; the state inside a handle has its own lock.
std::mutex& OpenLock()
{
    static std::mutex mutex;
    return mutex;
}
std::unordered_set<DIRECTORY_T*>& Open()
{
    static std::unordered_set<DIRECTORY_T*> handles;
    return handles;
}

// The handle is looked up as a plain address and not dereferenced, so a closed or foreign one just
// gives null. The result is good only until the handle is closed.
DIRECTORY_T* Find(HANDLE handle)
{
    std::lock_guard<std::mutex> guard(OpenLock());
    DIRECTORY_T* directory = static_cast<DIRECTORY_T*>(handle);
    return Open().count(directory) ? directory : nullptr;
}

std::u16string Utf8ToUtf16(const char* text)
{
    std::u16string out;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        uint32_t c = *p;
        // The lead byte tells how many bytes follow; -1 marks a byte that cannot start a
        // character, which becomes one U+FFFD.
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (extra < 0) {
            out.push_back(0xFFFD);
            ++p;
            continue;
        }
        // Keeps the payload bits of the lead byte. For E3 81 82 extra is 2 and the mask 0x0F,
        // leaving 3; the two following bytes then give 0x3042.
        c &= extra == 0 ? 0x7F : (0x3F >> extra);
        int i = 1;
        // The terminating zero is no continuation byte, so a sequence cut off at the end stops
        // here and is not read past.
        for (; i <= extra && (p[i] & 0xC0) == 0x80; ++i) {
            c = c << 6 | (p[i] & 0x3F);
        }
        if (i <= extra) {
            out.push_back(0xFFFD);
            // Skips the lead byte and the continuation bytes that did fit; decoding goes on at the
            // byte that broke the sequence.
            p += i;
            continue;
        }
        p += extra + 1;
        if (c >= 0x10000) {
            // Beyond 16 bits a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, which
            // splits into D83D and DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Goes by count and not by a terminator, so zero units inside the text are converted like others.
std::string Utf16ToUtf8(const WCHAR* text, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // Joins a pair and steps over its second half: D83D DE00 gives 0x1F600, written below
            // as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            // Half a pair on its own, also a first half at the very end, has no UTF-8 form and
            // becomes U+FFFD.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The action an inotify event reports under the filter; 0 when the filter passes it over.
DWORD ActionOf(uint32_t mask, DWORD filter)
{
    // The same event answers to a different filter bit for folders and files: a new folder is
    // passed over when only file names are asked for.
    const DWORD names = (mask & IN_ISDIR) ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME;
    if (mask & IN_CREATE) return (filter & names) ? DWORD{FILE_ACTION_ADDED} : 0;
    if (mask & IN_DELETE) return (filter & names) ? DWORD{FILE_ACTION_REMOVED} : 0;
    // Renames also pass under the last-write filter. A file replaced by moving another over it
    // gives no modify event, so a caller waiting for writes learns of it this way.
    if (mask & IN_MOVED_FROM) return (filter & (names | FILE_NOTIFY_CHANGE_LAST_WRITE)) ? DWORD{FILE_ACTION_RENAMED_OLD_NAME} : 0;
    if (mask & IN_MOVED_TO) return (filter & (names | FILE_NOTIFY_CHANGE_LAST_WRITE)) ? DWORD{FILE_ACTION_RENAMED_NEW_NAME} : 0;
    if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
        return (filter & (FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE)) ? DWORD{FILE_ACTION_MODIFIED} : 0;
    }
    if (mask & IN_ATTRIB) {
        return (filter & (FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES)) ? DWORD{FILE_ACTION_MODIFIED} : 0;
    }
    return 0;
}

size_t RecordSize(const RECORD_T& record)
{
    // Rounded up to a multiple of 4 so that the next record is aligned: with 12 bytes in front of
    // the name, five characters take 22 bytes and the record 24.
    return (offsetof(FILE_NOTIFY_INFORMATION, FileName) + record.name.size() * sizeof(WCHAR) + 3) & ~size_t{3};
}

// Ends the pending read with a status (caller holds the lock).
void Complete(DIRECTORY_T* directory, uintptr_t status, DWORD bytes)
{
    // Needs a pending read. The handle's fields are cleared first, so a new read can be accepted
    // as soon as the lock is free. Status 0 is success, any other value an errno.
    OVERLAPPED* overlapped = directory->overlapped;
    directory->overlapped = nullptr;
    directory->buffer = nullptr;
    directory->length = 0;
    overlapped->InternalHigh = bytes;
    overlapped->Internal = status;
    if (overlapped->hEvent) {
        // The result is stored before the event is set, so whoever wakes finds it; the OVERLAPPED
        // is not touched afterwards, as its owner may then reuse it.
        SetEvent(overlapped->hEvent);
    }
    // Blocking reads and GetOverlappedResult wait on the same variable, so all are woken and each
    // tests its own OVERLAPPED.
    directory->changed.notify_all();
}

// Completes the pending read when there is something to give (caller holds the lock).
void Deliver(DIRECTORY_T* directory)
{
    if (!directory->overlapped) {
        return;
    }
    // Comes before the queue: after a gap the remaining records would give a false picture. They
    // are dropped, and success with 0 bytes tells the caller to list the folder anew.
    if (directory->lost) {
        directory->lost = false;
        directory->queue.clear();
        Complete(directory, 0, 0);
        return;
    }
    if (directory->queue.empty()) {
        // Reported only once the queue is empty, so changes seen before the folder went away are
        // still delivered.
        if (directory->failure) {
            Complete(directory, static_cast<uintptr_t>(directory->failure), 0);
        }
        return;
    }
    size_t used = 0;
    FILE_NOTIFY_INFORMATION* last = nullptr;
    while (!directory->queue.empty()) {
        const RECORD_T& record = directory->queue.front();
        const size_t size = RecordSize(record);
        // Whole records only. With room for 40 bytes and records of 24 and 28, the first is
        // written and the second waits for the next read.
        if (used + size > directory->length) {
            break;
        }
        auto* info = reinterpret_cast<FILE_NOTIFY_INFORMATION*>(directory->buffer + used);
        // Also zeroes NextEntryOffset, which stays 0 in the last record and so marks the end of
        // the chain.
        memset(info, 0, size);
        info->Action = record.action;
        info->FileNameLength = static_cast<DWORD>(record.name.size() * sizeof(WCHAR));
        memcpy(info->FileName, record.name.data(), info->FileNameLength);
        if (last) {
            // Filled in only when a further record follows, as the distance from the start of the
            // one before.
            last->NextEntryOffset = static_cast<DWORD>(reinterpret_cast<uint8_t*>(info) - reinterpret_cast<uint8_t*>(last));
        }
        last = info;
        used += size;
        // Only now may the record go, since record refers into the queue.
        directory->queue.pop_front();
    }
    if (used == 0) {
        // Not even one record fits: the changes are lost, as with an overflowing buffer.
        directory->queue.clear();
    }
    Complete(directory, 0, static_cast<DWORD>(used));
}

// Takes the inotify events that are ready into the queue (caller holds the lock).
void TakeEvents(DIRECTORY_T* directory)
{
    alignas(inotify_event) uint8_t bytes[16384];
    for (;;) {
        // The descriptor does not block: the loop reads until nothing is left. Both the reader
        // thread and a new read call this, and whichever comes second simply finds nothing.
        const ssize_t got = read(directory->inotify, bytes, sizeof(bytes));
        if (got <= 0) {
            return;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(bytes + at);
            // Advances before the checks below, so each continue moves on to the next event.
            // Events vary in size, as len counts the name with its padding.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                directory->lost = true;
                continue;
            }
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                // A moved folder counts as gone too, because the handle is tied to its path.
                directory->failure = ENOENT;
                continue;
            }
            // An event without a name concerns the watched folder itself and gives no record.
            const DWORD action = event->len ? ActionOf(event->mask, directory->filter) : 0;
            if (!action) {
                continue;
            }
            RECORD_T record{action, Utf8ToUtf16(event->name)};
            // One large write raises many modify events in a row; equal neighbours in the queue
            // are merged into one record. Equal changes with another between them stay separate.
            const bool repeat = !directory->queue.empty() && directory->queue.back().action == record.action &&
                                directory->queue.back().name == record.name;
            if (!repeat) {
                directory->queue.push_back(std::move(record));
            }
        }
    }
}

void ReaderBody(DIRECTORY_T* directory)
{
    for (;;) {
        // Waits without a time limit and without the lock, so callers can work meanwhile; the
        // second descriptor is there to end the wait.
        pollfd fds[2] = {{directory->inotify, POLLIN, 0}, {directory->wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the lock is taken: when the handle is closing, the thread leaves
        // without touching the queue.
        if (fds[1].revents) {
            return;
        }
        std::lock_guard<std::mutex> guard(directory->lock);
        TakeEvents(directory);
        Deliver(directory);
    }
}

}  // namespace

HANDLE CreateFileA(const char* name, DWORD, DWORD, void*, DWORD creation, DWORD flags, HANDLE)
{
    // Serves only the opening of an existing folder for watching; anything else is refused. Errors
    // are reported through errno.
    if (!name || creation != OPEN_EXISTING || !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    const std::string native = Win_FindFolder(name);
    struct stat st;
    if (native.empty() || stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // Tells a path that exists but is no folder from one that does not exist.
        errno = stat(Win_NativePath(name).c_str(), &st) == 0 ? ENOTDIR : ENOENT;
        return INVALID_HANDLE_VALUE;
    }
    DIRECTORY_T* directory = new DIRECTORY_T();
    directory->path = native;
    directory->inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    directory->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (directory->inotify < 0 || directory->wake < 0) {
        // Kept aside, because close may overwrite errno.
        const int error = errno;
        if (directory->inotify >= 0) close(directory->inotify);
        if (directory->wake >= 0) close(directory->wake);
        delete directory;
        errno = error;
        return INVALID_HANDLE_VALUE;
    }
    // Started once both descriptors exist. The handle enters the open set afterwards, so no other
    // call can find it before it is complete.
    directory->reader = std::thread(ReaderBody, directory);
    std::lock_guard<std::mutex> guard(OpenLock());
    Open().insert(directory);
    return directory;
}

BOOL ReadDirectoryChangesW(HANDLE handle, void* buffer, DWORD length, BOOL, DWORD filter, DWORD* bytesReturned,
                           OVERLAPPED* overlapped, void* completionRoutine)
{
    DIRECTORY_T* directory = Find(handle);
    if (!directory) {
        errno = EBADF;
        return 0;
    }
    // The buffer must lie on a 4-byte boundary, since the records in it are padded on that
    // assumption.
    if (!buffer || length == 0 || completionRoutine || (reinterpret_cast<uintptr_t>(buffer) & 3) != 0) {
        errno = EINVAL;
        return 0;
    }
    std::unique_lock<std::mutex> guard(directory->lock);
    // There is room for one pending read per handle; a second one is refused, not queued.
    if (directory->overlapped) {
        errno = EBUSY;
        return 0;
    }
    // With records still queued the read goes ahead and delivers them; the failure is for the read
    // after that.
    if (directory->failure && directory->queue.empty()) {
        errno = directory->failure;
        return 0;
    }
    if (directory->watch < 0 || directory->filter != filter) {
        // Changes are kept from the first read on, as the system starts recording there.
        const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                              IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        // Adding the same folder again updates the existing watch, so a changed filter does not
        // create a second one. On failure errno is the system's own, and the stored filter stays
        // as it was.
        const int watch = inotify_add_watch(directory->inotify, directory->path.c_str(), mask);
        if (watch < 0) {
            return 0;
        }
        directory->watch = watch;
        directory->filter = filter;
    }
    // Stands in when the caller gives no OVERLAPPED. It lives on this stack, so the function must
    // not return before the read has completed.
    OVERLAPPED own = {};
    OVERLAPPED* target = overlapped ? overlapped : &own;
    // Must be set before Deliver, which may complete the read at once and write the final status.
    target->Internal = STATUS_PENDING;
    target->InternalHigh = 0;
    directory->overlapped = target;
    directory->buffer = static_cast<uint8_t*>(buffer);
    directory->length = length;
    // Changes that have piled up since the last read are handed over right here, without waiting
    // for the reader thread.
    TakeEvents(directory);
    Deliver(directory);
    if (overlapped) {
        if (bytesReturned) {
            *bytesReturned = 0;
        }
        // Also returned when the read is already complete; the byte count is then fetched with
        // GetOverlappedResult.
        return 1;
    }
    // The wait gives up the lock, which the reader thread needs to complete the read.
    directory->changed.wait(guard, [&] { return own.Internal != STATUS_PENDING; });
    if (bytesReturned) {
        *bytesReturned = static_cast<DWORD>(own.InternalHigh);
    }
    if (own.Internal != 0) {
        errno = static_cast<int>(own.Internal);
        return 0;
    }
    return 1;
}

BOOL GetOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* bytes, BOOL wait)
{
    DIRECTORY_T* directory = Find(handle);
    if (!directory || !overlapped) {
        errno = directory ? EINVAL : EBADF;
        return 0;
    }
    std::unique_lock<std::mutex> guard(directory->lock);
    // The status is read under the lock under which Complete writes it, so status and byte count
    // belong together.
    if (overlapped->Internal == STATUS_PENDING) {
        if (!wait) {
            // Not a failure of the read, which stays pending; the caller may ask again.
            errno = EINPROGRESS;
            return 0;
        }
        directory->changed.wait(guard, [&] { return overlapped->Internal != STATUS_PENDING; });
    }
    if (bytes) {
        *bytes = static_cast<DWORD>(overlapped->InternalHigh);
    }
    if (overlapped->Internal != 0) {
        errno = static_cast<int>(overlapped->Internal);
        return 0;
    }
    return 1;
}

BOOL CancelIo(HANDLE handle)
{
    DIRECTORY_T* directory = Find(handle);
    if (!directory) {
        errno = EBADF;
        return 0;
    }
    std::lock_guard<std::mutex> guard(directory->lock);
    if (directory->overlapped) {
        // A thread blocked in a read or in GetOverlappedResult wakes and fails with ECANCELED.
        // Queued records are kept for the next read.
        Complete(directory, ECANCELED, 0);
    }
    return 1;
}

bool Win_CloseDirectoryHandle(HANDLE handle)
{
    DIRECTORY_T* directory = nullptr;
    {
        std::lock_guard<std::mutex> guard(OpenLock());
        directory = static_cast<DIRECTORY_T*>(handle);
        // Taken out of the set first, so no later call can find the handle; one that is not in the
        // set is left alone.
        if (!Open().erase(directory)) {
            return false;
        }
    }
    {
        // The lock is held only for this block: the reader may be waiting for it, and the join
        // below would then never end.
        std::lock_guard<std::mutex> guard(directory->lock);
        if (directory->overlapped) {
            Complete(directory, ECANCELED, 0);
        }
    }
    // An eventfd takes 8-byte values, and a count above zero makes it readable, which ReaderBody
    // treats as the order to end.
    const uint64_t one = 1;
    if (write(directory->wake, &one, sizeof(one)) != sizeof(one)) {
    }
    // The thread must have ended before the descriptors it polls and the object it uses are given
    // up.
    directory->reader.join();
    close(directory->inotify);
    close(directory->wake);
    delete directory;
    return true;
}

int WideCharToMultiByte(DWORD codePage, DWORD, const WCHAR* text, int count, char* buffer, int size, const char*,
                        BOOL* usedDefault)
{
    if (!text || (codePage != CP_ACP && codePage != CP_SHIFT_JIS && codePage != CP_UTF8) || size < 0 ||
        (size > 0 && !buffer)) {
        errno = EINVAL;
        return 0;
    }
    size_t units = 0;
    if (count < 0) {
        while (text[units]) ++units;
    } else {
        units = static_cast<size_t>(count);
    }
    std::string out = Utf16ToUtf8(text, units);
    // The text goes to CP932 by way of UTF-8; for CP_UTF8 the first step is already the result.
    if (codePage != CP_UTF8) {
        out = Win_Utf8ToCp932(out.c_str());
    }
    if (usedDefault) {
        *usedDefault = 0;
    }
    // A negative count means terminated text, and the terminator is then part of the result: two
    // ASCII letters need 3 bytes with count -1 but 2 with count 2.
    const size_t needed = out.size() + (count < 0 ? 1 : 0);
    if (needed > static_cast<size_t>(INT_MAX)) {
        errno = EINVAL;
        return 0;
    }
    // Size 0 only asks for the length, so the buffer may be null.
    if (size == 0) {
        return static_cast<int>(needed);
    }
    // Too small a buffer is left untouched; no partial text is written.
    if (needed > static_cast<size_t>(size)) {
        errno = ENOSPC;
        return 0;
    }
    memcpy(buffer, out.c_str(), needed);
    return static_cast<int>(needed);
}
