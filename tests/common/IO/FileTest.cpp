/*
 * Exercises the File functions on real files, mostly in a scratch folder made per test: whole-file
 * and handle writes, reads that hand out the full contents or nothing, sizes, times, and
 * screenshots saved as PNG. Several paths differ in case from the name on disk, so the lookup that
 * ignores case is checked along the way. The screenshot tests install TestSource as the source of
 * pixels and set it back to null when done, as it is shared by the process.
 */
#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Debug/QZLLogger.h"
#include "IO/QZLFile.h"
#include "IOTestSupport.h"
#include "TestEnv.h"
#include "TestFiles.h"

namespace File = QZL::IO::File;
using IOTest::ScratchFolder;

namespace {

TEST(File, WriteAllReplacesTheWholeFile)
{
    ScratchFolder folder;
    std::string name = folder / "out.bin";
    ASSERT_TRUE(File::WriteAll(name.c_str(), "long contents", 13));
    // The second text is shorter on purpose. Without cutting the old file first, 5 bytes over the
    // 13 would leave "shortcontents".
    ASSERT_TRUE(File::WriteAll(name.c_str(), "short", 5));
    EXPECT_EQ(TestFiles::ReadText(name), "short");
    // Written over a file whose name differs in case only.
    ASSERT_TRUE(File::WriteAll((folder / "OUT.BIN").c_str(), "again", 5));
    // Had the write made a second file OUT.BIN beside the first, out.bin would still hold "short".
    EXPECT_EQ(TestFiles::ReadText(name), "again");
    EXPECT_FALSE(File::WriteAll((folder / "missing/out.bin").c_str(), "x", 1));
}

TEST(File, AWriteThatFailsIsReportedAsFailed)
{
    // The device accepts the open and refuses every byte (no space left).
    if (access("/dev/full", W_OK) != 0) {
        QZL_SKIP_OR_FAIL_IN_CI("no /dev/full");
    }
    EXPECT_FALSE(File::WriteAll("/dev/full", "data", 4));
    File::Handle handle = File::Open("/dev/full");
    ASSERT_NE(handle, File::INVALID_HANDLE);
    EXPECT_EQ(File::Write(handle, "data", 4), 0);
    File::Close(handle);
}

TEST(File, HandleWritesTextsAndBytes)
{
    ScratchFolder folder;
    std::string name = folder / "text.txt";
    File::Handle handle = File::Open(name.c_str());
    ASSERT_NE(handle, File::INVALID_HANDLE);
    EXPECT_NE(File::Write(handle, "ab\0cd", 0), 0);  // length 0: up to the terminator
    EXPECT_NE(File::Write(handle, "x\0y", 3), 0);
    File::WriteText(handle, "日本");
    File::Close(handle);
    // The expected text is built with its length, 5 for a, b, x, zero, y. From the bare literal
    // the string would stop at "abx".
    EXPECT_EQ(TestFiles::ReadText(name), std::string("abx\0y", 5) + "日本");

    EXPECT_EQ(File::Write(File::INVALID_HANDLE, "a", 1), 0);
    File::WriteText(File::INVALID_HANDLE, "a");
    File::Close(File::INVALID_HANDLE);
}

TEST(File, SizesAndWholeReads)
{
    ScratchFolder folder;
    IOTest::WriteText(folder / "Sub/Data.bin", "0123456789");
    IOTest::WriteText(folder / "empty.bin", "");
    EXPECT_EQ(File::GetSize(QZL::Path((folder / "sub/data.BIN").c_str())), 10u);
    EXPECT_EQ(File::GetSize(QZL::Path((folder / "missing.bin").c_str())), 0u);
    EXPECT_EQ(File::GetSize(QZL::Path((folder / "empty.bin").c_str())), 0u);

    uint32_t read = 0;
    // Given no buffer, ReadAll allocates the block itself and the caller has to free it, naming
    // the area it came from, here the system area.
    void* block = File::ReadAll(nullptr, (folder / "SUB/data.bin").c_str(), 0, &read);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(read, 10u);
    EXPECT_EQ(memcmp(block, "0123456789", 10), 0);
    EXPECT_EQ(QZL::Memory::Allocater::AreaOf(block), QZL::Memory::AREA_TYPE_SYS);
    QZL::Memory::Allocater::Free(block, QZL::Memory::AREA_TYPE_SYS);

    char buffer[16];
    memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(File::ReadAll(buffer, (folder / "Sub/Data.bin").c_str(), sizeof(buffer)), buffer);
    // Eleven characters are compared for ten bytes read: the '#' after them shows that no
    // terminator is added.
    EXPECT_EQ(std::string(buffer, 11), "0123456789#");

    // A missing file, and a file larger than the caller's buffer, leave the buffer alone.
    memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(File::ReadAll(buffer, (folder / "missing.bin").c_str(), sizeof(buffer)), nullptr);
    // One byte short of the 10 needed: the read is refused as a whole, not cut to fit.
    EXPECT_EQ(File::ReadAll(buffer, (folder / "Sub/Data.bin").c_str(), 9), nullptr);
    EXPECT_EQ(File::ReadAll(buffer, (folder / "Sub/Data.bin").c_str()), nullptr);
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(sizeof(buffer), '#'));

    File::Handle handle = File::OpenRead((folder / "Sub/Data.bin").c_str());
    ASSERT_NE(handle, File::INVALID_HANDLE);
    EXPECT_EQ(File::ReadAllFromHandle(buffer, handle, sizeof(buffer)), buffer);
    // A folder is not a file.
    EXPECT_EQ(File::OpenRead((folder / "Sub").c_str()), File::INVALID_HANDLE);
}

TEST(File, AShortReadIsAFailedRead)
{
    // Files of /sys report a size of a page and deliver a few bytes.
    const char* name = "/sys/devices/system/cpu/online";
    File::Handle handle = File::OpenRead(name);
    uint32_t size = 0;
    // The 64 makes sure that the reported size is well above the few bytes delivered; otherwise
    // the short read would not occur.
    if (handle == File::INVALID_HANDLE || !File::GetHandleSize(handle, &size) || size < 64) {
        File::Close(handle);
        QZL_SKIP_OR_FAIL_IN_CI("no /sys file with a page size");
    }
    File::Close(handle);
    // The block was to hold the reported size, and fewer bytes arrive. ReadAll returns null rather
    // than a block only partly filled.
    EXPECT_EQ(File::ReadAll(nullptr, name), nullptr);
}

TEST(File, FileTimesAndCalendarTime)
{
    ScratchFolder folder;
    std::string name = folder / "t.bin";
    IOTest::WriteText(name, "x");
    File::FILETIME creation{}, access{}, write{};
    ASSERT_TRUE(File::GetFileTimes(name.c_str(), &creation, &access, &write));
    // The two 32-bit halves form one count of 100 ns steps since 1601. Taking off the steps up to
    // 1970 and dividing by 10,000,000 gives Unix seconds: 116444736010000000 becomes 1.
    uint64_t written = (static_cast<uint64_t>(write.dwHighDateTime) << 32) | write.dwLowDateTime;
    int64_t seconds = static_cast<int64_t>((written - 116444736000000000ull) / 10000000ull);
    EXPECT_LE(std::llabs(seconds - static_cast<int64_t>(time(nullptr))), 60);
    EXPECT_FALSE(File::GetFileTimes((folder / "missing").c_str(), &creation, nullptr, nullptr));

    SYSTEMTIME st = {};
    st.wYear = 2013;
    st.wMonth = 6;
    st.wDay = 16;
    st.wHour = 12;
    st.wMinute = 34;
    st.wSecond = 56;
    time_t t = static_cast<time_t>(File::SystemTimeToTime(st));
    struct tm local;
    localtime_r(&t, &local);
    EXPECT_EQ(local.tm_year, 113);
    EXPECT_EQ(local.tm_mon, 5);
    EXPECT_EQ(local.tm_mday, 16);
    EXPECT_EQ(local.tm_min, 34);
    EXPECT_EQ(local.tm_sec, 56);
}

// A 2x2 render target: red, green / blue, white, stored bottom row first as GL reads it.
bool s_sourceFails = false;
bool TestSource(File::ScreenShotImage& image)
{
    // Each pixel is red, green, blue and a fourth byte of 0. A row takes 2 * 4 bytes plus 4 of
    // padding, the stride of 12. Code that took rows as 8 bytes would start the second one in the
    // 0xEE bytes and the colors would come out wrong.
    static const uint8_t pixels[] = {
        0, 0, 255, 0, 255, 255, 255, 0, 0xEE, 0xEE,  // bottom row and 2 bytes of padding
        0xEE, 0xEE,
        255, 0, 0, 0, 0, 255, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE,  // top row
    };
    if (s_sourceFails) {
        return false;
    }
    image.width = 2;
    image.height = 2;
    image.stride = 12;
    image.bottomUp = true;
    image.pixels = pixels;
    return true;
}

TEST(File, ScreenShotWritesThePngTopRowFirst)
{
    TestLog::Open();
    ScratchFolder folder;
    std::string name = folder / "shot.png";
    File::SetScreenShotSource(nullptr);
    File::SaveScreenShot(name.c_str(), nullptr);  // no device: nothing happens
    EXPECT_FALSE(Win_FileExists(name.c_str()));

    File::SetScreenShotSource(TestSource);
    s_sourceFails = true;
    size_t mark = TestLog::Mark();
    File::SaveScreenShot(name.c_str(), nullptr);
    EXPECT_NE(TestLog::Since(mark).find("サーフェス取得失敗"), std::string::npos);
    s_sourceFails = false;

    mark = TestLog::Mark();
    File::SaveScreenShot(name.c_str(), nullptr);
    EXPECT_NE(TestLog::Since(mark).find("スクリーンショットを保存しました。[" + name + "]"), std::string::npos);
    int w = 0, h = 0, n = 0;
    // The last argument asks for three channels whatever the PNG holds, so 2 * 2 pixels give the
    // 12 bytes compared below.
    unsigned char* rgb = stbi_load(name.c_str(), &w, &h, &n, 3);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    const uint8_t expected[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    EXPECT_EQ(memcmp(rgb, expected, sizeof(expected)), 0);
    stbi_image_free(rgb);

    // A link under the name given is not written through.
    const std::string victim = folder / "victim";
    IOTest::WriteText(victim, "kept");
    ASSERT_EQ(symlink(victim.c_str(), (folder / "linked.png").c_str()), 0);
    mark = TestLog::Mark();
    File::SaveScreenShot((folder / "linked.png").c_str(), nullptr);
    // The caller gave the name, so no other one is tried: the save fails and says so in the log.
    EXPECT_NE(TestLog::Since(mark).find("スクリーンショットの保存に失敗しました。"), std::string::npos);
    EXPECT_EQ(TestFiles::ReadText(victim), "kept");
    File::SetScreenShotSource(nullptr);
}

TEST(File, ScreenShotsInTheUserFolderTakeTheNextFreeCounter)
{
    TestLog::Open();
    File::SetScreenShotSource(TestSource);
    std::string appData;
    ASSERT_TRUE(Win_GetAppDataFolder(appData));
    std::string shots = appData + "/ShotTest/screenshot/";
    // The folder is under the user's data and may be left from an earlier run; it has to go for
    // the counter to start at 0000.
    if (system(("rm -rf '" + appData + "/ShotTest'").c_str()) != 0) {
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    char prefix[16];
    // Day part of the automatic name, two digits each for year, month and day: 16 June 2013 gives
    // "130616_".
    snprintf(prefix, sizeof(prefix), "%02d%02d%02d_", now.wYear % 100, now.wMonth, now.wDay);

    File::SaveScreenShot(nullptr, "ShotTest");
    File::SaveScreenShot(nullptr, "ShotTest");
    // An empty file under the next name is taken over.
    IOTest::WriteText(shots + prefix + "0002.png", "");
    File::SaveScreenShot(nullptr, "ShotTest");
    for (const char* counter : {"0000", "0001", "0002"}) {
        std::string file = shots + prefix + counter + ".png";
        EXPECT_GT(File::GetSize(QZL::Path(file.c_str())), 0u) << file;
    }
    EXPECT_FALSE(Win_FileExists((shots + prefix + "0003.png").c_str()));
    File::SetScreenShotSource(nullptr);
}

// A game folder that other users could write in (made so by an older version, or under umask
// 000): it is made the user's alone before anything is made in it, and links planted there under
// the log's name and under a screenshot's (one that leads nowhere) are not followed.
TEST(File, AGameFolderOthersCouldWriteInIsTakenBackAndItsPlantedLinksAreNotFollowed)
{
    ScratchFolder base;
    const std::string game = base / "share/LumivaleRe";
    const std::string shots = game + "/screenshot/";
    ASSERT_EQ(system(("mkdir -p -m 0777 '" + shots + "' && chmod 0700 '" + base / "share" + "'").c_str()), 0);
    // With -p, mkdir gives the -m mode to the last folder only, so the game folder above it gets
    // its open mode here.
    ASSERT_EQ(chmod(game.c_str(), 0777), 0);
    const std::string victim = base / "victim";
    IOTest::WriteText(victim, "kept");
    SYSTEMTIME now;
    GetLocalTime(&now);
    char prefix[16];
    snprintf(prefix, sizeof(prefix), "%02d%02d%02d_", now.wYear % 100, now.wMonth, now.wDay);
    const std::string planted[] = {game + "/LumivaleRe.log", shots + prefix + "0000.png", shots + prefix + "0001.png"};
    ASSERT_EQ(symlink(victim.c_str(), planted[0].c_str()), 0);
    ASSERT_EQ(symlink((base / "made-elsewhere").c_str(), planted[1].c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), planted[2].c_str()), 0);
    if (geteuid() == 0) {
        // Planted by another user, where the test may say so.
        for (const std::string& link : planted) {
            // Only root may give a file away. lchown changes the link itself, where chown would go
            // to its target.
            ASSERT_EQ(lchown(link.c_str(), 54321, 54321), 0);
        }
    }
    {
        // Puts the user's data folder inside the scratch folder, for this block only, so that the
        // logger and the screenshots both work in the prepared game folder.
        TestEnv::ScopedEnv data("XDG_DATA_HOME", base / "share");
        QZL::Logger::Initialize("Test", "LumivaleRe");
        QZL::Logger::Log("a line of this run");
        File::SetScreenShotSource(TestSource);
        File::SaveScreenShot(nullptr, "LumivaleRe");
        File::SetScreenShotSource(nullptr);
    }
    // Opens the log again with the environment restored, so that later tests do not log into the
    // scratch folder.
    QZL::Logger::Initialize("Test", "LumivaleRe");

    EXPECT_EQ(TestFiles::ReadText(victim), "kept");
    EXPECT_FALSE(Win_FileExists((base / "made-elsewhere").c_str()));
    struct Case {
        std::string path;
        mode_t mode;  // with the type: a folder, a file or a link
    };
    // The link under the log's name is replaced by a regular file, while the two under screenshot
    // names stay and count as taken, so the shot lands at 0002.
    const Case cases[] = {
        {game, S_IFDIR | 0700},
        {shots, S_IFDIR | 0700},
        {game + "/LumivaleRe.log", S_IFREG | 0600},
        {planted[1], S_IFLNK},
        {planted[2], S_IFLNK},
        {shots + prefix + "0002.png", S_IFREG | 0644},
    };
    for (const Case& c : cases) {
        struct stat st;
        // stat would follow the planted links, and fail on the one that leads nowhere.
        ASSERT_EQ(lstat(c.path.c_str(), &st), 0) << c.path;
        // Links are compared by type alone, since their own permission bits mean nothing here;
        // folders and files by type and all 12 mode bits.
        EXPECT_EQ(st.st_mode & (S_IFMT | (S_ISLNK(st.st_mode) ? 0 : 07777)), c.mode) << c.path;
    }
    EXPECT_NE(TestFiles::ReadText(game + "/LumivaleRe.log").find("a line of this run"), std::string::npos);
    EXPECT_GT(File::GetSize(QZL::Path((shots + prefix + "0002.png").c_str())), 0u);
}

}  // namespace
