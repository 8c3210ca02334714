/*
 * Checks the file manager's handles, reference counts, load queue, cancelling and error reports
 * with small files and memory blocks. A recording callback claims "rec" and "blk" files and notes
 * what it is given in a recorder owned by the fixture, which it reaches through a global pointer.
 * The attach of a "blk" file waits at a gate, which lets a test hold the load thread still while
 * it queues or cancels requests behind it. Such a test closes the gate, queues the "blk" file,
 * waits until the thread is blocked, makes its other requests and then opens the gate.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IO/QZLFileManager.h"
#include "IOTestSupport.h"
#include "TestEnv.h"

using QZL::Path;
using QZL::IO::FileManager;
using QZL::IO::IFileReadCallback;

namespace {

// Claims "rec" files, keeping what it was given; "blk" files make it wait until opened.
struct Recorder {
    // Guards everything below while callbacks may run. The tests read the lists without it, at
    // points where no load is under way.
    std::mutex mutex;
    std::vector<std::string> attached;
    std::vector<std::string> detached;
    std::vector<std::string> contents;
    // Serves both directions: the callback announces that it is blocked, and the test announces
    // that the gate is open. Each side therefore waits with its own condition and wakes all
    // waiters.
    std::condition_variable gateChanged;
    bool gateOpen = true;
    bool inBlockedAttach = false;
};
// The callback object is made by Regist and is given no recorder, so it finds the current test's
// one here. It is set before the callback is registered.
Recorder* s_recorder = nullptr;

class RecordingCallback : public IFileReadCallback {
public:
    bool IsTarget(const char* extension) override
    {
        return strcmp(extension, "rec") == 0 || strcmp(extension, "blk") == 0;
    }
    void OnAttach(const char* name, const uint8_t* bytes, uint32_t size) override
    {
        std::unique_lock<std::mutex> lock(s_recorder->mutex);
        s_recorder->attached.push_back(name);
        // Copied with its size, because the block is not a terminated string and a claimed file's
        // bytes cannot be asked for later.
        s_recorder->contents.emplace_back(reinterpret_cast<const char*>(bytes), size);
        if (Path(name).GetExtension() == "blk") {
            s_recorder->inBlockedAttach = true;
            s_recorder->gateChanged.notify_all();
            // Waiting gives up the mutex, so OpenGate and WaitBlocked can take it meanwhile. With
            // the gate open, as it is by default, this returns at once.
            s_recorder->gateChanged.wait(lock, [] { return s_recorder->gateOpen; });
            s_recorder->inBlockedAttach = false;
        }
    }
    void OnDetach(const char* name) override
    {
        std::lock_guard<std::mutex> lock(s_recorder->mutex);
        s_recorder->detached.push_back(name);
    }
};

class FileManagerTest : public IOTest::ManagerTest {
protected:
    void SetUp() override
    {
        IOTest::ManagerTest::SetUp();
        s_recorder = &mRecorder;
        Regist<RecordingCallback>();
    }
    void TearDown() override
    {
        // A test that stops early may leave the load thread parked in OnAttach. It has to get out
        // before the base class takes the managers down.
        OpenGate();
        IOTest::ManagerTest::TearDown();
        // Cleared last, since callbacks may still use the recorder while the base class tears
        // down.
        s_recorder = nullptr;
    }
    std::string Make(const std::string& name, const std::string& text)
    {
        IOTest::WriteText(mFolder / name, text);
        return mFolder / name;
    }
    // Call this before requesting the "blk" file. Through an open gate the attach runs straight
    // on, and WaitBlocked could then wait for ever, as it has no time limit.
    void CloseGate()
    {
        std::lock_guard<std::mutex> lock(mRecorder.mutex);
        mRecorder.gateOpen = false;
    }
    void OpenGate()
    {
        std::lock_guard<std::mutex> lock(mRecorder.mutex);
        mRecorder.gateOpen = true;
        mRecorder.gateChanged.notify_all();
    }
    // Waits until the load thread sits in the attach of a "blk" file.
    void WaitBlocked()
    {
        std::unique_lock<std::mutex> lock(mRecorder.mutex);
        mRecorder.gateChanged.wait(lock, [this] { return mRecorder.inBlockedAttach; });
    }

    Recorder mRecorder;
};

TEST_F(FileManagerTest, SynchronousLoadKeepsUnclaimedBytesAndHandsClaimedOnes)
{
    std::string plain = Make("Data/Plain.bin", "plain bytes");
    std::string claimed = Make("Data/a.rec", "claimed");
    uint32_t handle = FileManager::Load(Path(plain.c_str()), true);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(FileManager::GetSize(handle), 11u);
    EXPECT_EQ(memcmp(FileManager::GetAdress(handle), "plain bytes", 11), 0);
    EXPECT_STREQ(FileManager::GetFileName(handle), Path(plain.c_str()).GetCString());
    // The handle of the loaded file is the manager's own number; no open system file stands behind
    // it any more.
    EXPECT_EQ(FileManager::GetFileHandle(handle), QZL::IO::File::INVALID_HANDLE);

    // Letter case and '\\' against '/' name the same file.
    std::string other = mFolder.Get() + "\\data\\PLAIN.BIN";
    EXPECT_TRUE(FileManager::IsExist(Path(other.c_str())));
    EXPECT_EQ(FileManager::GetHandle(Path(other.c_str())), handle);
    EXPECT_EQ(FileManager::GetSizeByName(Path(other.c_str())), 11u);

    uint32_t rec = FileManager::Load(Path(claimed.c_str()), true);
    ASSERT_NE(rec, 0u);
    ASSERT_EQ(mRecorder.attached.size(), 1u);
    EXPECT_EQ(mRecorder.attached[0], Path(claimed.c_str()).GetCString());
    EXPECT_EQ(mRecorder.contents[0], "claimed");
    // The bytes of a claimed file are gone: asking for them is an error.
    size_t mark = TestLog::Mark();
    EXPECT_EQ(FileManager::GetAdress(rec), nullptr);
    EXPECT_NE(TestLog::Since(mark).find("ファイルがまだ読めてないかも。"), std::string::npos);
    EXPECT_EQ(IOTest::AssertCount().load(), 1);

    FileManager::Release(rec);
    ASSERT_EQ(mRecorder.detached.size(), 1u);
    EXPECT_EQ(mRecorder.detached[0], Path(claimed.c_str()).GetCString());
    EXPECT_FALSE(FileManager::IsExistHandle(rec));
}

TEST_F(FileManagerTest, EveryLoadAddsAReferenceAndTheLastReleaseDetaches)
{
    Path path(Make("twice.rec", "x").c_str());
    uint32_t first = FileManager::Load(path, true);
    // The synchronous flag makes no difference for a loaded file: this call and the registration
    // below just raise the count, to 3 in all.
    EXPECT_EQ(FileManager::Load(path, false), first);  // already loaded: same handle
    EXPECT_EQ(FileManager::RegistFromMemory(path, "other", 5), first);
    EXPECT_EQ(FileManager::GetRefCount(path), 3);
    EXPECT_EQ(mRecorder.attached.size(), 1u);  // the new bytes are ignored

    size_t mark = TestLog::Mark();
    FileManager::Release(first);
    FileManager::ReleaseByName(path);
    // Of the three releases, the first two only lower the count, 3 to 2 to 1, and log it. The
    // third detaches the file.
    EXPECT_EQ(IOTest::CountOf(TestLog::Since(mark), "カウント減らすだけ[" + std::string(path.GetCString()) + "]"), 2);
    EXPECT_TRUE(mRecorder.detached.empty());
    FileManager::Release(first);
    EXPECT_EQ(mRecorder.detached.size(), 1u);
    EXPECT_FALSE(FileManager::IsExist(path));

    mark = TestLog::Mark();
    // With the file gone, both ways of releasing it log a message and change nothing.
    FileManager::Release(first);
    FileManager::ReleaseByName(path);
    std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("指定ハンドルのファイルは存在しません"), std::string::npos);
    EXPECT_NE(log.find("指定名のファイルは存在しません[" + std::string(path.GetCString()) + "]"), std::string::npos);
}

TEST_F(FileManagerTest, RefusedRequests)
{
    size_t mark = TestLog::Mark();
    Path empty(Make("empty.rec", "").c_str());
    EXPECT_EQ(FileManager::Load(empty, true), 0u);
    EXPECT_EQ(FileManager::Load(empty, false), 0u);
    EXPECT_EQ(FileManager::RegistFromMemory(Path("mem.rec"), "x", 0), 0u);
    Path missing((mFolder / "missing.rec").c_str());
    EXPECT_EQ(FileManager::Load(missing, true), 0u);
    EXPECT_EQ(FileManager::Load(Path(mFolder.Get().c_str()), true), 0u);  // a folder
    std::string log = TestLog::Since(mark);
    // The three are the empty file loaded both ways and the memory block of size 0. The missing
    // file and the folder are refused with other messages.
    EXPECT_EQ(IOTest::CountOf(log, "[class name] ファイルサイズが0です。"), 3);
    EXPECT_NE(log.find("LastError : "), std::string::npos);
    EXPECT_NE(log.find("ファイルが読み込めませんでした。" + std::string(missing.GetCString())), std::string::npos);
    EXPECT_TRUE(mRecorder.attached.empty());
    EXPECT_EQ(FileManager::GetState(), FileManager::STATE_IDLE);
    // Other files are the caller's business; a pack the game asks for is data it cannot run
    // without: missing or empty, the player is told to rebuild it.
    EXPECT_TRUE(IOTest::DataFaults().empty());
    Path missingPack((mFolder / "0000.qzp").c_str());
    // The upper-case extension shows that a pack is recognised in either letter case. The two
    // packs also cover both a synchronous and a queued load.
    Path emptyPack(Make("0010.QZP", "").c_str());
    EXPECT_EQ(FileManager::Load(missingPack, true), 0u);
    EXPECT_EQ(FileManager::Load(emptyPack, false), 0u);
    EXPECT_EQ(IOTest::DataFaults(),
              (std::vector<std::string>{missingPack.GetCString(), emptyPack.GetCString()}));

    // Asking after unknown files is an error.
    mark = TestLog::Mark();
    EXPECT_EQ(FileManager::GetSizeByName(missing), 0u);
    EXPECT_EQ(FileManager::GetAdressByName(missing), nullptr);
    EXPECT_EQ(FileManager::GetSize(999), 0u);
    EXPECT_EQ(FileManager::GetFileName(999), nullptr);
    EXPECT_EQ(FileManager::GetAdress(999), nullptr);
    // One for each of the five queries above, which also means that none of the refused loads
    // before them raised an assert.
    EXPECT_EQ(IOTest::AssertCount().load(), 5);
    log = TestLog::Since(mark);
    EXPECT_EQ(IOTest::CountOf(log, "指定名のファイルは存在しません。["), 2);
    EXPECT_NE(log.find("指定のハンドルは存在しません。"), std::string::npos);
}

TEST_F(FileManagerTest, AsynchronousLoadsArePublishedOnTheLoadThread)
{
    std::vector<Path> paths;
    for (int i = 0; i < 8; ++i) {
        paths.emplace_back(Make("async" + std::to_string(i) + ".rec", "file " + std::to_string(i)).c_str());
    }
    std::vector<uint32_t> handles;
    for (const Path& path : paths) {
        // The handle is given out when the request is queued, before the file has been read, so it
        // can be compared and kept at once.
        handles.push_back(FileManager::Load(path, false));
        ASSERT_NE(handles.back(), 0u);
    }
    // Queued or loaded, a second request of a path gets the first one's handle.
    EXPECT_EQ(FileManager::Load(paths[7], false), handles[7]);
    // The recorder may be read without its mutex only after this, when the load thread has nothing
    // left to attach.
    ASSERT_TRUE(IOTest::WaitIdle());
    EXPECT_EQ(FileManager::GetRequestCount(), 0u);
    ASSERT_EQ(mRecorder.attached.size(), 8u);
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(mRecorder.attached[i], paths[i].GetCString());  // in request order
        EXPECT_EQ(mRecorder.contents[i], "file " + std::to_string(i));
        EXPECT_TRUE(FileManager::IsExistHandle(handles[i]));
    }
    EXPECT_EQ(FileManager::GetRefCount(paths[7]), 2);
    EXPECT_EQ(FileManager::GetRefCount(paths[0]), 1);
}

TEST_F(FileManagerTest, StateStaysLoadingUntilTheLastRequestIsPublished)
{
    CloseGate();
    Path gate(Make("gate.blk", "g").c_str());
    Path next(Make("next.rec", "n").c_str());
    FileManager::Load(gate, false);
    // Without this wait the gate file might still be in the queue, and the count below could be 2
    // instead of 1.
    WaitBlocked();
    FileManager::Load(next, false);
    EXPECT_EQ(FileManager::GetState(), FileManager::STATE_LOADING);
    EXPECT_EQ(FileManager::GetRequestCount(), 1u);  // the gate is being published
    EXPECT_FALSE(FileManager::IsExist(next));  // queued requests are not found by queries
    OpenGate();
    ASSERT_TRUE(IOTest::WaitIdle());
    EXPECT_TRUE(FileManager::IsExist(next));
}

TEST_F(FileManagerTest, CancelAllEmptiesTheQueueAndLaterRequestsStillLoad)
{
    CloseGate();
    Path gate(Make("gate.blk", "g").c_str());
    Path a(Make("a.rec", "a").c_str());
    Path b(Make("b.rec", "b").c_str());
    FileManager::Load(gate, false);
    WaitBlocked();
    FileManager::Load(a, false);
    FileManager::Load(b, false);
    // Cancel-all waits until the thread is out of its publication.
    std::thread opener([this] {
        usleep(20000);
        OpenGate();
    });
    FileManager::CancelAll();
    opener.join();
    EXPECT_EQ(FileManager::GetRequestCount(), 0u);
    EXPECT_EQ(FileManager::GetState(), FileManager::STATE_IDLE);
    EXPECT_TRUE(FileManager::IsExist(gate));  // already published when the cancel came
    EXPECT_FALSE(FileManager::IsExist(a));
    EXPECT_FALSE(FileManager::IsExist(b));

    // No cancel is left over to drop the next request.
    ASSERT_NE(FileManager::Load(a, false), 0u);
    ASSERT_TRUE(IOTest::WaitIdle());
    EXPECT_TRUE(FileManager::IsExist(a));
}

TEST_F(FileManagerTest, CancelOneDropsTheRequestWithoutAnError)
{
    CloseGate();
    Path gate(Make("gate.blk", "g").c_str());
    Path dropped(Make("dropped.rec", "d").c_str());
    Path kept(Make("kept.rec", "k").c_str());
    FileManager::Load(gate, false);
    WaitBlocked();
    uint32_t handle = FileManager::Load(dropped, false);
    FileManager::Load(kept, false);
    // The request is certain to be still queued here, because the load thread is held by the gate
    // file. The request behind it must survive the cancel.
    FileManager::Cancel(handle);
    size_t mark = TestLog::Mark();
    OpenGate();
    ASSERT_TRUE(IOTest::WaitIdle());
    EXPECT_FALSE(FileManager::IsExist(dropped));
    EXPECT_TRUE(FileManager::IsExist(kept));
    EXPECT_EQ(TestLog::Since(mark).find("async read file error"), std::string::npos);
    EXPECT_EQ(IOTest::AssertCount().load(), 0);
}

TEST_F(FileManagerTest, AShortReadIsAReadError)
{
    // Files of /sys report a page and deliver a few bytes.
    const char* name = "/sys/devices/system/cpu/online";
    uint32_t size = QZL::IO::File::GetSize(Path(name));
    // A small reported size may be just what the file delivers, and then no read would fall short.
    if (size < 64) {
        QZL_SKIP_OR_FAIL_IN_CI("no /sys file with a page size");
    }
    size_t mark = TestLog::Mark();
    EXPECT_EQ(FileManager::Load(Path(name), true), 0u);
    EXPECT_NE(TestLog::Since(mark).find("ファイルが読み込めませんでした。/sys/devices/system/cpu/online"),
              std::string::npos);

    mark = TestLog::Mark();
    uint32_t handle = FileManager::Load(Path(name), false);
    // A queued load hands out its handle before reading, so the failure shows later: the handle is
    // dropped and the error logged. The synchronous load above can return 0 directly.
    EXPECT_NE(handle, 0u);
    ASSERT_TRUE(IOTest::WaitIdle());
    EXPECT_FALSE(FileManager::IsExistHandle(handle));
    EXPECT_NE(TestLog::Since(mark).find("[class name] async read file error![/sys/devices/system/cpu/online"),
              std::string::npos);
    // The single assert comes from the queued load; the synchronous failure is reported to its
    // caller by the 0 alone.
    EXPECT_EQ(IOTest::AssertCount().load(), 1);  // the error is fatal in the program
}

TEST_F(FileManagerTest, HandlesWrapToOneAndSkipNumbersInUse)
{
    Path cycling("cycle.bin");
    // The release drops the only reference, so the next call registers the path afresh and draws
    // the next number.
    auto cycle = [&cycling] {
        uint32_t handle = FileManager::RegistFromMemory(cycling, "c", 1);
        FileManager::Release(handle);
        return handle;
    };
    // Bring the counter to the top of its range; the number after it is 1.
    for (uint32_t i = 0; i <= FileManager::HANDLE_MAX && cycle() != FileManager::HANDLE_MAX; ++i) {
    }
    uint32_t held = FileManager::RegistFromMemory(Path("held.bin"), "h", 1);
    EXPECT_EQ(held, 1u);
    // One full turn: every other number comes round once, the held one never.
    uint32_t turn = 0;
    // Number 1 is held, so turn 0 gets handle 2, turn 1 gets 3, and so on. The last pass has turn
    // at HANDLE_MAX - 2, and the final increment leaves HANDLE_MAX - 1, the count of free numbers.
    for (uint32_t handle = 0; handle != FileManager::HANDLE_MAX && turn <= FileManager::HANDLE_MAX; ++turn) {
        handle = cycle();
        ASSERT_EQ(handle, turn + 2);
    }
    EXPECT_EQ(turn, FileManager::HANDLE_MAX - 1u);
    // After the top the counter comes back to 1, finds it in use and goes on to 2.
    EXPECT_EQ(cycle(), 2u);
    EXPECT_TRUE(FileManager::IsExistHandle(held));
}

TEST_F(FileManagerTest, ReloadAndReleaseAll)
{
    Path path(Make("r.rec", "one").c_str());
    ASSERT_NE(FileManager::Load(path, true), 0u);
    IOTest::WriteText(path.GetCString(), "two");
    size_t mark = TestLog::Mark();
    // Reloading detaches the old contents and attaches what is on disk now, hence one detach and
    // "two" as the latest contents.
    uint32_t handle = FileManager::Reload(path, true);
    ASSERT_NE(handle, 0u);
    EXPECT_NE(TestLog::Since(mark).find("ファイルリロード成功["), std::string::npos);
    EXPECT_EQ(mRecorder.detached.size(), 1u);
    EXPECT_EQ(mRecorder.contents.back(), "two");
    EXPECT_EQ(FileManager::Reload(Path((mFolder / "none.rec").c_str()), true), 0u);
    EXPECT_NE(TestLog::Since(mark).find("ファイルリロード失敗["), std::string::npos);

    // Release-all drops every file without detaching it.
    FileManager::RegistFromMemory(Path("m.rec"), "m", 1);
    FileManager::ReleaseAll();
    EXPECT_FALSE(FileManager::IsExist(path));
    // Still the one detach from the reload, although two claimed files, "r.rec" and "m.rec", were
    // loaded when everything was dropped.
    EXPECT_EQ(mRecorder.detached.size(), 1u);
}

// A plain TEST, without the fixture that creates the managers. The first check makes sure that no
// instance is left from an earlier test; the calls after it must then return quietly with their
// empty results.
TEST(FileManagerLifeCycle, WithoutAManagerEverythingIsRefused)
{
    EXPECT_EQ(FileManager::GetInstance(), nullptr);
    EXPECT_EQ(FileManager::Load(Path("x"), true), 0u);
    EXPECT_EQ(FileManager::RegistFromMemory(Path("x"), "x", 1), 0u);
    EXPECT_FALSE(FileManager::IsExist(Path("x")));
    FileManager::Release(1);
    FileManager::CancelAll();
    FileManager::Destroy();
    FileManager::BeginFrame();
    FileManager::EndFrame(1);
    EXPECT_EQ(FileManager::GetState(), FileManager::STATE_IDLE);
}

}  // namespace
