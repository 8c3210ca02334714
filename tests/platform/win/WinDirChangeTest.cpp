// Directory change reads over real inotify in a scratch folder: the actions each filter
// reports, overlapped reads that wait, are cancelled and keep what did not fit, the UTF-16
// names and their CP932 form, and the errors of opening and reading.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "win/WinDirChange.h"
#include "win/WinEvent.h"

namespace {

// Pairs of action and UTF-8 name, in the order reported. The actions are 1 added, 2 removed, 3
// modified, 4 renamed from and 5 renamed to.
typedef std::vector<std::pair<DWORD, std::string>> Records;

// Gives a test a scratch folder holding Motion, one event and one directory handle. The reads
// issued through Issue share a single OVERLAPPED and buffer, so one must be finished and collected
// before the next is issued.
class WinDirChangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char folder[] = "/tmp/windirchange-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
        ASSERT_EQ(mkdir((root + "/Motion").c_str(), 0755), 0);
        // An auto-reset event, unsignalled at first: a wait that succeeds uses up the signal, so
        // the next wait needs another completion.
        event = CreateEventA(nullptr, 0, 0, nullptr);
    }
    void TearDown() override
    {
        // The directory is closed before the event because closing it ends a pending read, and
        // that signals the event.
        if (dir != INVALID_HANDLE_VALUE) {
            CloseHandle(dir);
        }
        CloseHandle(event);
        // The empty branch consumes the result: a failed removal does not fail the test.
        if (::system(("rm -rf '" + root + "'").c_str()) != 0) {
        }
    }
    void Open(const std::string& relative = "/Motion/")
    {
        dir = CreateFileA((root + relative).c_str(), FILE_LIST_DIRECTORY,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(dir, INVALID_HANDLE_VALUE) << errno;
    }
    void Write(const std::string& name, const std::string& text)
    {
        FILE* file = fopen((root + "/Motion/" + name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fputs(text.c_str(), file);
        fclose(file);
    }
    // Starts a read that does not look into subfolders; length is in bytes. True means the read
    // was accepted, not that it has completed.
    bool Issue(DWORD filter, DWORD length = sizeof(buffer))
    {
        // Clears the status left by the previous read.
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event;
        return ReadDirectoryChangesW(dir, buffer, length, 0, filter, nullptr, &overlapped, nullptr) != 0;
    }
    // The records of the completed read (names in UTF-8).
    Records Collect()
    {
        // The last argument 0 means no waiting, so the read must already have completed.
        DWORD bytes = 0;
        EXPECT_TRUE(GetOverlappedResult(dir, &overlapped, &bytes, 0));
        Records records;
        // With no bytes returned the loop ends at once and the buffer is not touched.
        for (DWORD at = 0; bytes;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(reinterpret_cast<uint8_t*>(buffer) + at);
            char name[260];
            // FileNameLength counts bytes and the name has no terminator, so half of it is passed
            // as the length: 10 bytes for the five units of "a.anm".
            const int n = WideCharToMultiByte(CP_UTF8, 0, info->FileName, static_cast<int>(info->FileNameLength / 2),
                                              name, sizeof(name), nullptr, nullptr);
            records.push_back({info->Action, std::string(name, static_cast<size_t>(n))});
            // Offsets are relative to the current record, and 0 marks the last one.
            if (!info->NextEntryOffset) break;
            at += info->NextEntryOffset;
        }
        return records;
    }
    // Issues a read, makes the change, and gathers records until the change settles. A write
    // may come as two reads (its data, then its close): a repeat of the last record is one.
    Records Watch(DWORD filter, const std::function<void()>& change)
    {
        // The read comes before the change because watching starts with the first read, not with
        // opening the folder.
        EXPECT_TRUE(Issue(filter));
        change();
        Records all;
        // Waits up to two seconds for the first record but 100 ms for later ones. A case that
        // expects nothing therefore takes the full two seconds.
        while (WaitForSingleObject(event, all.empty() ? 2000 : 100) == WAIT_OBJECT_0) {
            for (const auto& record : Collect()) {
                if (all.empty() || all.back() != record) all.push_back(record);
            }
            // Reuses the buffer, so the records must have been collected first. The last read
            // issued stays pending until the directory is closed.
            EXPECT_TRUE(Issue(filter));
        }
        return all;
    }

    std::string root;
    HANDLE dir = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped = {};
    // DWORD elements give the records the four-byte alignment they need; the size is 16384 * 4 =
    // 65536 bytes.
    DWORD buffer[16384];
};

TEST_F(WinDirChangeTest, EachFilterReportsItsActions)
{
    // Changes in the watched folder (its path ends in '/').
    struct Case {
        const char* what;
        DWORD filter;
        std::function<void(const std::string&)> change;
        Records expected;
    };
    const DWORD write = FILE_NOTIFY_CHANGE_LAST_WRITE, names = FILE_NOTIFY_CHANGE_FILE_NAME;
    const auto put = [](const std::string& path) {
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fputs("new", file);
        fclose(file);
    };
    // A rename is expected even though its filter asks for writes alone, while a creation under
    // the name filter gives no record for the data written. The new name is not ASCII, which takes
    // it through UTF-16 and back.
    const std::vector<Case> cases = {
        {"written", write, [&](const std::string& at) { put(at + "walk.anm"); }, {{3, "walk.anm"}}},
        {"touched", write, [](const std::string& at) { ASSERT_EQ(utimes((at + "old.anm").c_str(), nullptr), 0); },
         {{3, "old.anm"}}},
        {"created", names, [&](const std::string& at) { put(at + "run.anm"); }, {{1, "run.anm"}}},
        {"deleted", names | write, [](const std::string& at) { ASSERT_EQ(unlink((at + "old.anm").c_str()), 0); },
         {{2, "old.anm"}}},
        {"renamed", write,
         [](const std::string& at) { ASSERT_EQ(rename((at + "old.anm").c_str(), (at + "\xe8\xa1\xa8.anm").c_str()), 0); },
         {{4, "old.anm"}, {5, "\xe8\xa1\xa8.anm"}}},
        {"subfolder file", write | names, [&](const std::string& at) { put(at + "sub/deep.anm"); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already run SetUp once, so each case first discards that folder and
        // builds its own.
        TearDown();
        SetUp();
        ASSERT_EQ(mkdir((root + "/Motion/sub").c_str(), 0755), 0);
        // Made before the first read, so neither this file nor the subfolder shows up in the
        // records.
        Write("old.anm", "old");
        Open();
        EXPECT_EQ(Watch(c.filter, [&] { c.change(root + "/Motion/"); }), c.expected);
    }
}

TEST_F(WinDirChangeTest, OverlappedReadsWaitCancelAndKeepWhatDidNotFit)
{
    Open("/motion");  // found ignoring case
    Write("before.anm", "not yet watched");
    ASSERT_TRUE(Issue(FILE_NOTIFY_CHANGE_LAST_WRITE));
    // The file written before the first read is not reported, so the read is still waiting.
    EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_TIMEOUT);
    DWORD bytes = 0;
    EXPECT_FALSE(GetOverlappedResult(dir, &overlapped, &bytes, 0));
    EXPECT_EQ(errno, EINPROGRESS);
    OVERLAPPED second = {};
    // A handle takes one read at a time; the refused second one leaves the first pending.
    EXPECT_FALSE(ReadDirectoryChangesW(dir, buffer, sizeof(buffer), 0, FILE_NOTIFY_CHANGE_LAST_WRITE, nullptr, &second,
                                       nullptr));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_TRUE(CancelIo(dir));
    // Cancelling completes the read and signals the event. This wait also uses up that signal,
    // which would otherwise satisfy a later wait too early.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // Asks to wait, yet returns at once because the cancelled read is complete.
    EXPECT_FALSE(GetOverlappedResult(dir, &overlapped, &bytes, 1));
    EXPECT_EQ(errno, ECANCELED);

    // Changes between reads are kept; a buffer of one record takes them one at a time.
    Write("a.anm", "1");
    Write("b.anm", "2");
    usleep(50000);
    // Three DWORDs of header make 12 bytes, five UTF-16 units make 10, and 2 of padding round the
    // record up to 24.
    const DWORD one = 12 + 2 * 5 + 2;
    ASSERT_TRUE(Issue(FILE_NOTIFY_CHANGE_LAST_WRITE, one));
    ASSERT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
    EXPECT_EQ(Collect(), (Records{{3, "a.anm"}}));
    // The record that did not fit is handed over by the next read, without a new change.
    ASSERT_TRUE(Issue(FILE_NOTIFY_CHANGE_LAST_WRITE, one));
    ASSERT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
    EXPECT_EQ(Collect(), (Records{{3, "b.anm"}}));

    // A pending read ends with the close.
    ASSERT_TRUE(Issue(FILE_NOTIFY_CHANGE_LAST_WRITE));
    EXPECT_TRUE(CloseHandle(dir));
    // Keeps TearDown from closing the handle a second time.
    dir = INVALID_HANDLE_VALUE;
    // The status is read from the structure itself, since the handle can no longer be asked.
    EXPECT_EQ(overlapped.Internal, static_cast<uintptr_t>(ECANCELED));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // A pointer that is no open handle is refused.
    EXPECT_FALSE(CloseHandle(static_cast<HANDLE>(&overlapped)));
}

TEST_F(WinDirChangeTest, OpeningAndReadingFailAsTheSystemDoes)
{
    const std::string missing = root + "/Nothing/";
    EXPECT_EQ(CreateFileA(missing.c_str(), FILE_LIST_DIRECTORY, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(errno, ENOENT);
    Write("file.anm", "x");
    const std::string file = root + "/Motion/file.anm";
    EXPECT_EQ(CreateFileA(file.c_str(), FILE_LIST_DIRECTORY, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(errno, ENOTDIR);
    // The folder exists, but it is opened here without FILE_FLAG_BACKUP_SEMANTICS and with
    // GENERIC_READ.
    EXPECT_EQ(CreateFileA((root + "/Motion").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(errno, EINVAL);
    // An event is a valid handle but not a directory.
    EXPECT_FALSE(ReadDirectoryChangesW(event, buffer, sizeof(buffer), 0, FILE_NOTIFY_CHANGE_LAST_WRITE, nullptr,
                                       &overlapped, nullptr));
    EXPECT_EQ(errno, EBADF);

    // The watched folder goes away: the pending read fails, and so does the next.
    Open();
    ASSERT_TRUE(Issue(FILE_NOTIFY_CHANGE_LAST_WRITE));
    ASSERT_EQ(::system(("rm -rf '" + root + "/Motion'").c_str()), 0);
    // Removing the folder completes the read, so the waiter is woken rather than left hanging.
    ASSERT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
    DWORD bytes = 0;
    EXPECT_FALSE(GetOverlappedResult(dir, &overlapped, &bytes, 0));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(Issue(FILE_NOTIFY_CHANGE_LAST_WRITE));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(WinDirChangeTest, WideNamesBecomeCp932WithinTheBuffer)
{
    const WCHAR name[] = {0x8868, '.', 'a', 'n', 'm', 0};  // "表.anm"
    char out[16];
    // Two bytes for the first character, four for ".anm" and one for the terminator make 7.
    EXPECT_EQ(WideCharToMultiByte(CP_SHIFT_JIS, 0, name, -1, out, sizeof(out), nullptr, nullptr), 7);
    // The second byte, 0x5c, is also the ASCII backslash, so a search for separators byte by byte
    // would find one inside this name.
    EXPECT_STREQ(out, "\x95\x5c.anm");
    // An explicit length of 5 leaves out the terminator, and a null buffer of size 0 asks just for
    // the size: 2 + 4 = 6.
    EXPECT_EQ(WideCharToMultiByte(CP_SHIFT_JIS, 0, name, 5, nullptr, 0, nullptr, nullptr), 6);
    // One byte short of the 7 needed: the result is 0, not a shortened name.
    EXPECT_EQ(WideCharToMultiByte(CP_SHIFT_JIS, 0, name, -1, out, 6, nullptr, nullptr), 0);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, name, -1, out, sizeof(out), nullptr, nullptr), 0);
    EXPECT_EQ(errno, EINVAL);
    const WCHAR pair[] = {0xD83D, 0xDE00, 0};  // one character beyond the basic plane
    // The two surrogates join into one character of four UTF-8 bytes, and the terminator makes 5.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, pair, -1, out, sizeof(out), nullptr, nullptr), 5);
    EXPECT_STREQ(out, "\xf0\x9f\x98\x80");
}

}  // namespace
