#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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
    std::error_code error;
    std::filesystem::create_directories(Win_NativePath(base.c_str()), error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_TRUE(Win_DirectoryExists(base.c_str()));

    std::string file = base + "/a.txt";
    FILE* f = Win_OpenFile(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
    EXPECT_TRUE(Win_FileExists(file.c_str()));
    EXPECT_GT(Win_GetFileTime(file.c_str()), 0);

    std::string moved = base + "/表.txt";
    ASSERT_EQ(rename(Win_NativePath(file.c_str()).c_str(), Win_NativePath(moved.c_str()).c_str()), 0);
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
    MakeFolder(base / "own", 0755);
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
        std::string fault;  // empty: safe; else the folder named and the fault
    };
    std::vector<Case> cases = {
        {base / "own", me, ""},
        {base / "own/", me, ""},
        {base / "to-own", me, ""},
        {base / "sticky/in", me, ""},
        {base / "open", me, "\"" + base / "open" + "\": other users can change it"},
        {base / "open/in", me, "\"" + base / "open" + "\": other users can change it"},
        {base / "to-open", me, "\"" + base / "open" + "\": other users can change it"},
        {base / "to-open-by-dots", me, "\"" + base / "open" + "\": other users can change it"},
        {base / "sticky", me, "\"" + base / "sticky" + "\": other users can change it"},
        {base / "theirs/in", asked,
         "\"" + (me == 0 ? base / "theirs" : base.Path()) + "\": it belongs to another user"},
        {"/usr", 54321, "\"/usr\": it belongs to another user"},
        {base / "loop", me, "\"" + base / "loop" + "\": its link cannot be followed"},
        {base / "file", me, "\"" + base / "file" + "\": it is not a folder"},
        {base / "missing", me, "\"" + base / "missing" + "\": it cannot be found"},
        {"tmp", me, "\"tmp\": it is not an absolute path"},
    };
    // A folder writable through its group is the user's alone only when no other user is in that
    // group: root's own group holds root alone; "nogroup" is the own group of nobody and of sync,
    // so to nobody a folder of its own writable by its own group is one that sync can change.
    // Owners and groups are given to folders where the test may (as root).
    const passwd* nobody = getpwnam("nobody");
    const passwd* sync = getpwnam("sync");
    const uid_t nobodyId = nobody ? nobody->pw_uid : 0;
    if (me == 0 && nobody && sync && sync->pw_gid == nobody->pw_gid) {
        MakeFolder(base / "group", 0770);
        MakeFolder(base / "nobodys", 0770);
        MakeFolder(base / "shared-above", 0775);
        MakeFolder(base / "shared-above/in", 0700);
        ASSERT_EQ(chown((base / "group").c_str(), 0, 0), 0);
        ASSERT_EQ(chown((base / "nobodys").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(chown((base / "shared-above").c_str(), 0, nobody->pw_gid), 0);
        cases.push_back({base / "group", me, ""});
        cases.push_back({base / "nobodys", nobodyId, "\"" + base / "nobodys" + "\": other users can change it"});
        cases.push_back(
            {base / "shared-above/in", me, "\"" + base / "shared-above" + "\": other users can change it"});
    }
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(Win_IsSafeUserFolderOf(c.folder, c.user, &why), c.fault.empty()) << c.folder;
        EXPECT_EQ(why, c.fault) << c.folder;
    }
    EXPECT_TRUE(Win_IsSafeUserFolder(base / "own"));
}

// A base folder ($XDG_DATA_HOME, $XDG_STATE_HOME, $TMPDIR) that cannot be used is not used, and
// standard error says once why; nothing is made before the folder it goes in has passed the
// check, nor anything left there.
TEST(WinKernel, BaseFoldersThatCannotBeUsedAreSaidAndNothingIsMadeForThem)
{
    ScratchFolder base;
    ASSERT_FALSE(base.Path().empty());
    MakeFolder(base / "open", 0777);
    MakeFolder(base / "open/data", 0700);
    MakeFolder(base / "own", 0700);
    const std::string open = "\"" + base / "open" + "\": other users can change it";
    const std::string tooLong = base / "own/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/" +
                                std::string(200, 'c') + "/" + std::string(200, 'd');
    struct Case {
        const char* what;
        const char* variable;     // set to `value`; HOME is unset where `value` is empty
        std::string value;
        Win_FolderFault fault;
        std::string said;
    };
    const Case cases[] = {
        {"in a folder others can change", "XDG_DATA_HOME", base / "open/data", WIN_FOLDER_REFUSED,
         "the folder \"" + base / "open/data" + "\" is not used for the player's files: " + open},
        {"to be made in a folder others can change", "XDG_DATA_HOME", base / "open/new/share", WIN_FOLDER_REFUSED,
         "the folder \"" + base / "open/new/share" + "\" is not used for the player's files: " + open},
        {"none named", "XDG_DATA_HOME", "", WIN_FOLDER_UNNAMED,
         "no folder for the player's files: neither XDG_DATA_HOME nor HOME names one (an absolute path)"},
        {"a path too long", "XDG_DATA_HOME", tooLong, WIN_FOLDER_UNUSABLE,
         "the folder \"" + tooLong + "\" is not used for the player's files: \"" + tooLong +
             "\": its path is too long (" + std::to_string(tooLong.size()) + " bytes, at most 768)"},
        {"a state folder to be made in a folder others can change", "XDG_STATE_HOME", base / "open/state",
         WIN_FOLDER_REFUSED,
         "the folder \"" + base / "open/state" + "\" is not used for the player's files: " + open},
        {"a state folder none names", "XDG_STATE_HOME", "", WIN_FOLDER_UNNAMED,
         "no folder for the player's files: neither XDG_STATE_HOME nor HOME names one (an absolute path)"},
        {"a temporary folder in a folder others can change", "TMPDIR", base / "open", WIN_FOLDER_REFUSED,
         "the folder \"" + base / "open" + "\" is not used for the player's files: " + open},
    };
    for (const Case& c : cases) {
        TestEnv::ScopedEnv env;
        if (c.value.empty()) {
            env.Unset(c.variable);
            env.Unset("HOME");
        } else {
            env.Set(c.variable, c.value);
        }
        std::string folder;
        Win_FolderFault fault = WIN_FOLDER_USED;
        testing::internal::CaptureStderr();
        for (int time = 0; time < 2; ++time) {
            if (std::string(c.variable) == "XDG_DATA_HOME") {
                EXPECT_FALSE(Win_GetAppDataFolder(folder, &fault)) << c.what;
                EXPECT_EQ(fault, c.fault) << c.what;
                EXPECT_EQ(Win_OpenAppDataFolder("LumivaleRe", true), -1) << c.what;
            } else if (std::string(c.variable) == "XDG_STATE_HOME") {
                EXPECT_FALSE(Win_GetStateFolder(folder)) << c.what;
            } else {
                EXPECT_EQ(Win_GetTempFolder(), "") << c.what;
            }
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "LumivaleRe: " + c.said + ".\n") << c.what;
    }
    std::vector<std::string> names;
    ASSERT_TRUE(Win_ListDirectory((base / "open").c_str(), names));
    EXPECT_EQ(names, (std::vector<std::string>{"data"}));
    ASSERT_TRUE(Win_ListDirectory((base / "own").c_str(), names));
    EXPECT_TRUE(names.empty());
    std::string folder;
    EXPECT_TRUE(Win_GetAppDataFolder(folder));
}

// The game's folders below the application-data folder are reached one by one through the one
// above, each checked as the base is: missing ones are made the user's alone, one of the user's
// that others may enter is made so, another user's folder or link is refused (and nothing is made
// in it), a link of the user's own leads to a folder of theirs.
TEST(WinKernel, GameFoldersAreCheckedAsTheyAreReached)
{
    ScratchFolder base;
    ASSERT_FALSE(base.Path().empty());
    TestEnv::ScopedEnv data("XDG_DATA_HOME", base / "share");
    const uid_t me = geteuid();
    MakeFolder(base / "share", 0700);
    MakeFolder(base / "share/Wide", 0777);
    MakeFolder(base / "share/Wide/data", 0755);
    MakeFolder(base / "elsewhere", 0755);
    ASSERT_EQ(symlink((base / "elsewhere").c_str(), (base / "share/Moved").c_str()), 0);
    ASSERT_EQ(symlink((base / "nowhere").c_str(), (base / "share/Dangling").c_str()), 0);
    ASSERT_TRUE(TestFiles::WriteText(base / "share/File", ""));

    struct Case {
        std::string below;
        bool make;
        Win_FolderFault fault;
        std::string folder;  // the folder opened, or the one at fault
    };
    std::vector<Case> cases = {
        {"Fresh/data/save", true, WIN_FOLDER_USED, base / "share/Fresh/data/save"},
        {"Unmade/data", false, WIN_FOLDER_MISSING, base / "share/Unmade"},
        {"Wide/data", true, WIN_FOLDER_USED, base / "share/Wide/data"},
        {"Moved/data", true, WIN_FOLDER_USED, base / "share/Moved/data"},
        {"Dangling/data", true, WIN_FOLDER_UNUSABLE, base / "share/Dangling"},
        {"File/data", true, WIN_FOLDER_UNUSABLE, base / "share/File"},
        {"Up/../data", true, WIN_FOLDER_UNUSABLE, base / "share/Up/../data"},
    };
    if (me == 0) {
        // Another user's folder, and another user's link to a folder of the user's.
        MakeFolder(base / "share/Theirs", 0777);
        ASSERT_EQ(chown((base / "share/Theirs").c_str(), 54321, 54321), 0);
        ASSERT_EQ(symlink((base / "elsewhere").c_str(), (base / "share/Planted").c_str()), 0);
        ASSERT_EQ(lchown((base / "share/Planted").c_str(), 54321, 54321), 0);
        cases.push_back({"Theirs/data", true, WIN_FOLDER_REFUSED, base / "share/Theirs"});
        cases.push_back({"Planted/data", true, WIN_FOLDER_REFUSED, base / "share/Planted"});
    }
    for (const Case& c : cases) {
        Win_FolderFault fault = WIN_FOLDER_UNNAMED;
        std::string path;
        testing::internal::CaptureStderr();
        const int fd = Win_OpenAppDataFolder(c.below.c_str(), c.make, &fault, &path);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fault, c.fault) << c.below;
        EXPECT_EQ(path, c.folder) << c.below;
        EXPECT_EQ(fd >= 0, c.fault == WIN_FOLDER_USED) << c.below;
        const bool quiet = c.fault == WIN_FOLDER_USED || c.fault == WIN_FOLDER_MISSING;
        EXPECT_EQ(said.empty(), quiet) << c.below << ": " << said;
        if (fd >= 0) {
            struct stat opened, named;
            ASSERT_EQ(fstat(fd, &opened), 0);
            ASSERT_EQ(stat(c.folder.c_str(), &named), 0);
            EXPECT_EQ(opened.st_ino, named.st_ino) << c.below;
            close(fd);
        }
    }
    // Every folder reached is the user's alone now; nothing was made where a folder was refused.
    for (const char* folder : {"share/Fresh", "share/Fresh/data", "share/Fresh/data/save", "share/Wide",
                               "share/Wide/data", "elsewhere", "elsewhere/data"}) {
        struct stat st;
        ASSERT_EQ(lstat((base / folder).c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
    EXPECT_FALSE(TestFiles::Exists(base / "share/Unmade"));
    EXPECT_FALSE(TestFiles::Exists(base / "share/Up"));
    EXPECT_FALSE(TestFiles::Exists(base / "nowhere"));
    EXPECT_FALSE(TestFiles::Exists(base / "share/Theirs/data"));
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
        const int folder = Win_OpenAppDataFolder("LumivaleRe/data", true);
        ASSERT_GE(folder, 0);
        close(folder);
    }
    EXPECT_EQ(share, base / "home/.local/share");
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
