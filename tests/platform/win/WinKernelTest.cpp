#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "TestFiles.h"
#include "win/WinKernel.h"

namespace {

const char* U8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

TEST(WinKernel, TextConversionAndNativePaths)
{
    // "表" is 0x95 0x5C in CP932: its trail byte must not become a separator.
    EXPECT_EQ(Win_Cp932ToUtf8("data\\表示.txt"), U8(u8"data\\表示.txt"));
    EXPECT_EQ(Win_NativePath("data\\表示.txt"), U8(u8"data/表示.txt"));
    EXPECT_EQ(Win_Utf8ToCp932(U8(u8"ソフト")), "ソフト");
    EXPECT_EQ(Win_Cp932ToUtf8(""), "");
}

TEST(WinKernel, LocaleIdFollowsTheProcessLocale)
{
    const char* saved = getenv("LANG");
    std::string keep = saved ? saved : "";
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "ja_JP.UTF-8", 1);
    EXPECT_EQ(GetUserDefaultLCID(), 1041u);
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(GetUserDefaultLCID(), 1033u);
    if (saved) {
        setenv("LANG", keep.c_str(), 1);
    } else {
        unsetenv("LANG");
    }
}

TEST(WinKernel, FoldersAndFiles)
{
    std::string root;
    ASSERT_TRUE(Win_GetAppDataFolder(root));
    std::string base = Win_Utf8ToCp932(root.c_str()) + "/kernel/深い\\folder";
    ASSERT_TRUE(Win_CreateDirectories(base.c_str()));
    EXPECT_TRUE(Win_CreateDirectories(base.c_str()));
    EXPECT_TRUE(Win_DirectoryExists(base.c_str()));

    std::string file = base + "/a.txt";
    FILE* f = Win_OpenFile(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
    EXPECT_TRUE(Win_FileExists(file.c_str()));
    EXPECT_GT(Win_GetFileTime(file.c_str()), 0);

    std::string moved = base + "/表.txt";
    EXPECT_TRUE(Win_ReplaceFile(file.c_str(), moved.c_str()));
    std::vector<std::string> names;
    ASSERT_TRUE(Win_ListDirectory(base.c_str(), names));
    EXPECT_EQ(names, std::vector<std::string>{"表.txt"});
    EXPECT_TRUE(Win_DeleteFile(moved.c_str()));
    EXPECT_FALSE(Win_FileExists(moved.c_str()));
}

TEST(WinKernel, ClocksAdvance)
{
    int64_t a = 0, b = 0, freq = 0;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&a);
    Sleep(2);
    QueryPerformanceCounter(&b);
    EXPECT_GE((b - a) * 1000 / freq, 2);
    SYSTEMTIME t;
    GetLocalTime(&t);
    EXPECT_GE(t.wYear, 2020);
    EXPECT_LE(t.wMonth, 12);
}

TEST(WinKernel, MessageBoxGoesToTheHook)
{
    static std::string seen;
    Win_SetMessageBoxHook([](const char* text, const char* caption, unsigned) -> int {
        seen = std::string(caption) + ":" + text;
        return IDYES;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "問い", "Information", MB_YESNO), IDYES);
    EXPECT_EQ(seen, "Information:問い");
    Win_SetMessageBoxHook(nullptr);
}

// The process's name is what ps, pgrep and killall find it by.
TEST(WinKernel, TheMainThreadKeepsTheProcessName)
{
    ASSERT_EQ(syscall(SYS_gettid), getpid()) << "tests run on the main thread";
    const std::string name = TestFiles::ReadText("/proc/self/comm");
    Win_SetThreadName("メインスレッド");
    EXPECT_EQ(TestFiles::ReadText("/proc/self/comm"), name);

    std::string threadName;
    std::thread other([&threadName] {
        Win_SetThreadName("ロードスレッド");
        threadName = TestFiles::ReadText("/proc/thread-self/comm");
    });
    other.join();
    EXPECT_EQ(threadName, std::string(U8(u8"ロードスレ")) + "\n");
}

// A TMPDIR of the test's own, as the shared temporary folder.
class WinKernelTempFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        mTmp = std::make_unique<TestEnv::ScopedTmpDir>("kernel-temp");
        mDir = mTmp->Path();
        ASSERT_FALSE(mDir.empty());
    }
    void TearDown() override { mTmp.reset(); }
    // A folder of the user's own made inside TMPDIR.
    void ExpectPrivate(const std::string& folder)
    {
        EXPECT_EQ(folder.rfind(mDir + "/LumivaleRe-", 0), 0u) << folder;
        struct stat st;
        ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
        EXPECT_EQ(st.st_uid, geteuid()) << folder;
    }

    std::unique_ptr<TestEnv::ScopedTmpDir> mTmp;
    std::string mDir;
};

TEST_F(WinKernelTempFolderTest, IsAFolderOfTheUsersOwnMadeAgainWhenItIsNotThatAnyMore)
{
    // Whatever the umask, the folder is the user's to write in and no one else's.
    const mode_t umaskBefore = umask(0277);
    const std::string folder = Win_GetTempFolder();
    umask(umaskBefore);
    ExpectPrivate(folder);
    EXPECT_EQ(Win_GetTempFolder(), folder);

    struct Case {
        const char* what;
        void (*change)(const std::string& folder);
    };
    const Case cases[] = {
        {"removed", [](const std::string& f) { ASSERT_EQ(rmdir(f.c_str()), 0); }},
        {"a link to a folder of the user's own",
         [](const std::string& f) {
             ASSERT_EQ(rename(f.c_str(), (f + "-moved").c_str()), 0);
             ASSERT_EQ(symlink((f + "-moved").c_str(), f.c_str()), 0);
         }},
        {"open to others", [](const std::string& f) { ASSERT_EQ(chmod(f.c_str(), 0755), 0); }},
    };
    for (const Case& c : cases) {
        const std::string before = Win_GetTempFolder();
        c.change(before);
        const std::string after = Win_GetTempFolder();
        EXPECT_NE(after, before) << c.what;
        ExpectPrivate(after);
    }

    // A TMPDIR that takes no folder gives none.
    setenv("TMPDIR", (mDir + "/missing").c_str(), 1);
    EXPECT_EQ(Win_GetTempFolder(), "");
}

// A scratch folder of the test's own (mode 0700 under /tmp), removed with what it holds.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string folder = "/tmp/kernel-folders-XXXXXX";
        if (mkdtemp(folder.data())) {
            mPath = folder;
        }
    }
    ~ScratchFolder()
    {
        if (!mPath.empty()) {
            EXPECT_EQ(system(("chmod -R u+rwx '" + mPath + "'; rm -rf '" + mPath + "'").c_str()), 0);
        }
    }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }
    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
};

// Makes a folder with exactly `mode`.
void MakeFolder(const std::string& path, mode_t mode)
{
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A folder for the user's files is one that no other user can change, nor any folder on the way
// to it: others could move it away and put their own in its place, or plant links in it.
TEST(WinKernel, AUserFolderIsOneNoOtherUserCanChangeNorTheWayToIt)
{
    ScratchFolder base;
    ASSERT_FALSE(base.Path().empty());
    const uid_t me = geteuid();
    const gid_t group = getegid();
    MakeFolder(base / "own", 0755);
    MakeFolder(base / "group", 0770);
    MakeFolder(base / "open", 0777);
    MakeFolder(base / "open/in", 0700);
    MakeFolder(base / "sticky", 01777);
    MakeFolder(base / "sticky/in", 0700);
    ASSERT_EQ(symlink("own", (base / "to-own").c_str()), 0);
    ASSERT_EQ(symlink((base / "open/in").c_str(), (base / "to-open").c_str()), 0);
    ASSERT_EQ(symlink("sticky/../open/in", (base / "to-open-by-dots").c_str()), 0);
    ASSERT_EQ(symlink("loop", (base / "loop").c_str()), 0);
    ASSERT_TRUE(TestFiles::WriteText(base / "file", ""));
    // A folder of another user above the user's own: made so where the test may (as root),
    // otherwise every folder of the test is another user's to the user asked about.
    MakeFolder(base / "theirs", 0755);
    MakeFolder(base / "theirs/in", 0700);
    uid_t asked = me + 1;
    if (me == 0) {
        ASSERT_EQ(chown((base / "theirs").c_str(), 54321, 54321), 0);
        asked = me;
    }

    struct Case {
        std::string folder;
        uid_t user;
        gid_t group;
        std::string fault;  // empty: safe; else the folder named and the fault
    };
    const Case cases[] = {
        {base / "own", me, group, ""},
        {base / "own/", me, group, ""},
        {base / "to-own", me, group, ""},
        {base / "sticky/in", me, group, ""},
        {base / "group", me, group, ""},
        {base / "group", me, group + 1, "\"" + base / "group" + "\": other users can change it"},
        {base / "open", me, group, "\"" + base / "open" + "\": other users can change it"},
        {base / "open/in", me, group, "\"" + base / "open" + "\": other users can change it"},
        {base / "to-open", me, group, "\"" + base / "open" + "\": other users can change it"},
        {base / "to-open-by-dots", me, group, "\"" + base / "open" + "\": other users can change it"},
        {base / "sticky", me, group, "\"" + base / "sticky" + "\": other users can change it"},
        {base / "theirs/in", asked, group,
         "\"" + (me == 0 ? base / "theirs" : base.Path()) + "\": it belongs to another user"},
        {"/usr", 54321, 54321, "\"/usr\": it belongs to another user"},
        {base / "loop", me, group, "\"" + base / "loop" + "\": its link cannot be followed"},
        {base / "file", me, group, "\"" + base / "file" + "\": it is not a folder"},
        {base / "missing", me, group, "\"" + base / "missing" + "\": it cannot be found"},
        {"tmp", me, group, "\"tmp\": it is not an absolute path"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(Win_IsSafeUserFolderOf(c.folder, c.user, c.group, &why), c.fault.empty()) << c.folder;
        EXPECT_EQ(why, c.fault) << c.folder;
    }
    EXPECT_TRUE(Win_IsSafeUserFolder(base / "own"));
}

// $XDG_DATA_HOME or $TMPDIR in a folder that other users can change is not used, and standard
// error says once why; nothing is made or left there.
TEST(WinKernel, UserFoldersInAPlaceOthersCanChangeAreRefused)
{
    ScratchFolder base;
    ASSERT_FALSE(base.Path().empty());
    MakeFolder(base / "open", 0777);
    MakeFolder(base / "open/data", 0700);
    std::string folder;
    testing::internal::CaptureStderr();
    {
        TestEnv::ScopedEnv data("XDG_DATA_HOME", base / "open/data");
        bool refused = false;
        EXPECT_FALSE(Win_GetAppDataFolder(folder, &refused));
        EXPECT_TRUE(refused);
        EXPECT_FALSE(Win_GetAppDataFolder(folder));
        TestEnv::ScopedEnv temp("TMPDIR", base / "open");
        EXPECT_EQ(Win_GetTempFolder(), "");
        TestEnv::ScopedEnv state("XDG_STATE_HOME", base / "open/state");
        EXPECT_FALSE(Win_GetStateFolder(folder));
    }
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string why = "\"" + base / "open" + "\": other users can change it.\n";
    EXPECT_EQ(said, "LumivaleRe: the folder \"" + base / "open/data" + "\" is not used for the player's files: " + why +
                        "LumivaleRe: the folder \"" + base / "open" + "\" is not used for the player's files: " + why +
                        "LumivaleRe: the folder \"" + base / "open/state" + "\" is not used for the player's files: " +
                        why);
    std::vector<std::string> names;
    ASSERT_TRUE(Win_ListDirectory((base / "open").c_str(), names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"data", "state"}));
    EXPECT_TRUE(Win_GetAppDataFolder(folder));
}

// Folders the program makes are the user's alone (0700), the application-data folder too, and
// so are the files it makes through Win_OpenFile (0600); a file that is there keeps its mode.
TEST(WinKernel, FoldersAndFilesTheProgramMakesAreTheUsersAlone)
{
    ScratchFolder base;
    ASSERT_FALSE(base.Path().empty());
    const mode_t umaskBefore = umask(022);
    std::string share;
    {
        TestEnv::ScopedEnv data("XDG_DATA_HOME", base / "home/.local/share");
        ASSERT_TRUE(Win_GetAppDataFolder(share));
    }
    EXPECT_EQ(share, base / "home/.local/share");
    ASSERT_TRUE(Win_CreateDirectories((share + "/LumivaleRe/data").c_str()));
    const std::string log = share + "/LumivaleRe/LumivaleRe.log";
    for (const char* mode : {"w", "a"}) {
        unlink(log.c_str());
        FILE* file = Win_OpenFile(log.c_str(), mode);
        ASSERT_NE(file, nullptr) << mode;
        EXPECT_EQ(fputs("line\n", file), 1);
        fclose(file);
    }
    ASSERT_TRUE(TestFiles::WriteText(base / "kept.txt", "kept"));
    ASSERT_EQ(chmod((base / "kept.txt").c_str(), 0644), 0);
    FILE* kept = Win_OpenFile((base / "kept.txt").c_str(), "a+");
    ASSERT_NE(kept, nullptr);
    char word[8] = "";
    EXPECT_EQ(fread(word, 1, 4, kept), 4u);
    fclose(kept);
    umask(umaskBefore);
    EXPECT_STREQ(word, "kept");
    EXPECT_EQ(TestFiles::ReadText(log), "line\n");

    struct Case {
        std::string path;
        mode_t mode;
    };
    const Case cases[] = {
        {base / "home", 0700},
        {base / "home/.local", 0700},
        {share, 0700},
        {share + "/LumivaleRe", 0700},
        {share + "/LumivaleRe/data", 0700},
        {log, 0600},
        {base / "kept.txt", 0644},
    };
    for (const Case& c : cases) {
        struct stat st;
        ASSERT_EQ(stat(c.path.c_str(), &st), 0) << c.path;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path;
    }
}

TEST(WinKernel, DynamicLoading)
{
    HMODULE lib = LoadLibraryA("libz.so.1");
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(GetProcAddress(lib, "zlibVersion"), nullptr);
    EXPECT_EQ(GetProcAddress(lib, "no_such_function"), nullptr);
    EXPECT_TRUE(FreeLibrary(lib));
    EXPECT_EQ(LoadLibraryA("libdoes-not-exist.so"), nullptr);
}

}  // namespace
