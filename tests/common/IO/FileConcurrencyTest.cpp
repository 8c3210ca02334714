// The file and resource managers used from several threads at once, with the load thread
// publishing queued files meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLQZSResource.h"
#include "IOTestSupport.h"
#include "QZPackWriter.h"

using QZL::Path;
using QZL::IO::FileManager;
namespace Res = QZL::IO::Resource;
using Res::ResourceManager;

namespace {

// Both callbacks are needed: one turns ".qzs" files into script resources, the other takes packs,
// whose entries then show up as files and resources of their own.
class FileConcurrencyTest : public IOTest::ManagerTest {
protected:
    void SetUp() override
    {
        IOTest::ManagerTest::SetUp();
        Regist<QZL::IO::QZSReadCallback>();
        Regist<QZL::IO::PackFileReadCallback>();
    }
};

// Gives a script's bytes as they are stored: the text with every bit flipped. Script(7) is "code
// 7", whose first byte 'c', 0x63, becomes 0x9C. ScriptIs compares with the plain text, so loading
// has to undo the flip.
std::vector<uint8_t> Script(int n)
{
    std::string text = "code " + std::to_string(n);
    std::vector<uint8_t> out(text.begin(), text.end());
    for (uint8_t& b : out) {
        b = static_cast<uint8_t>(~b);
    }
    return out;
}

// Takes the bare file name, without its folder; an unknown name gives false. The script is read
// through a plain pointer after the lookup, so callers hold a reference to the file until this
// returns.
bool ScriptIs(const char* name, int n)
{
    auto* script = static_cast<Res::QZSResource*>(ResourceManager::GetResource(name));
    std::string expected = "code " + std::to_string(n);
    return script && script->GetSize() == expected.size() &&
           std::string(reinterpret_cast<const char*>(script->GetCode()), script->GetSize()) == expected;
}

// The three threads share the managers but no file names, so each can check that its own files
// come and go whatever the others are doing.
TEST_F(FileConcurrencyTest, QueuedPacksAndDirectLoadsAndSharedReferences)
{
    // A pack of 40 scripts and 40 raw entries, loaded on the load thread again and again.
    std::vector<QZPack::Entry> entries;
    for (int i = 0; i < 40; ++i) {
        entries.push_back({"pk/s" + std::to_string(i) + ".qzs", Script(i)});
        entries.push_back({"pk/r" + std::to_string(i) + ".bin", IOTest::Pattern(512, static_cast<uint8_t>(i))});
    }
    std::string error;
    ASSERT_TRUE(QZPack::WriteFile(mFolder / "big.qzp", entries, true, &error)) << error;
    for (int i = 0; i < 20; ++i) {
        std::vector<uint8_t> code = Script(100 + i);
        IOTest::WriteBytes(mFolder / ("disk/d" + std::to_string(i) + ".qzs"), code.data(), code.size());
    }
    std::vector<uint8_t> sharedCode = Script(7);
    IOTest::WriteBytes(mFolder / "shared.qzs", sharedCode.data(), sharedCode.size());

    std::atomic<int> failures{0};
// Counts the failure and lets the thread go on, so that its later releases still happen and the
// other threads' checks are not upset. An ASSERT_ macro would leave just the lambda, skipping
// those releases.
#define CHECK_IN_THREAD(condition)                    \
    do {                                              \
        if (!(condition)) {                           \
            failures.fetch_add(1);                    \
            ADD_FAILURE() << "failed: " #condition;   \
        }                                             \
    } while (0)
    constexpr int kRounds = 15;
    constexpr int kSharedLoads = 50;

    std::thread packs([&] {
        Path pack((mFolder / "big.qzp").c_str());
        for (int round = 0; round < kRounds; ++round) {
            uint32_t handle = FileManager::Load(pack, false);
            CHECK_IN_THREAD(handle != 0);
            // The load is queued, so the handle comes back before the data. The script checks
            // below count on the entries being there once the pack's own name appears.
            while (!ResourceManager::IsExist("big.qzp")) {
                std::this_thread::yield();
            }
            for (int i = 0; i < 40; i += 7) {
                CHECK_IN_THREAD(ScriptIs(("s" + std::to_string(i) + ".qzs").c_str(), i));
            }
            FileManager::Release(handle);
            // The load thread may still be finishing the hand-over of this very pack; it
            // lets the file go right after, and the pack's last entry goes last. It is idle
            // only once that step has ended.
            Path last("pk/r39.bin");
            // There are two ways out: the last entry is gone, or the load thread is idle with
            // nothing queued. The second keeps a leftover entry from hanging the loop.
            while (FileManager::IsExist(last) &&
                   (FileManager::GetState() != FileManager::STATE_IDLE || FileManager::GetRequestCount() != 0)) {
                std::this_thread::yield();
            }
            CHECK_IN_THREAD(!ResourceManager::IsExist("big.qzp"));
            CHECK_IN_THREAD(!ResourceManager::IsExist("s0.qzs"));
        }
    });
    std::thread direct([&] {
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < 20; ++i) {
                std::string name = "d" + std::to_string(i) + ".qzs";
                // A synchronous load needs no waiting: the script must be there when Load returns
                // and gone when Release returns. Numbers from 100 up keep these scripts apart from
                // the pack's 0 to 39.
                uint32_t handle = FileManager::Load(Path((mFolder / ("disk/" + name)).c_str()), true);
                CHECK_IN_THREAD(handle != 0);
                CHECK_IN_THREAD(ScriptIs(name.c_str(), 100 + i));
                FileManager::Release(handle);
                CHECK_IN_THREAD(!ResourceManager::IsExist(name.c_str()));
            }
        }
    });
    std::thread shared([&] {
        Path path((mFolder / "shared.qzs").c_str());
        uint32_t first = 0;
        for (int i = 0; i < kSharedLoads; ++i) {
            // Even rounds queue the load, odd ones run it here, so both kinds meet on one path.
            // Whichever gets there first, all 50 calls must return the same handle.
            uint32_t handle = FileManager::Load(path, i % 2 == 1);
            CHECK_IN_THREAD(handle != 0 && (first == 0 || handle == first));
            first = handle;
        }
        // A queued file is not found by queries, so the wait covers both its publication and the
        // full count of 50 references.
        while (!FileManager::IsExist(path) || FileManager::GetRefCount(path) != kSharedLoads) {
            std::this_thread::yield();
        }
        CHECK_IN_THREAD(ScriptIs("shared.qzs", 7));
        for (int i = 0; i < kSharedLoads; ++i) {
            FileManager::Release(first);
        }
        CHECK_IN_THREAD(!FileManager::IsExist(path));
        CHECK_IN_THREAD(!ResourceManager::IsExist("shared.qzs"));
    });
    packs.join();
    direct.join();
    shared.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_TRUE(IOTest::WaitIdle());
    EXPECT_FALSE(FileManager::IsExist(Path("pk/s0.qzs")));
    EXPECT_FALSE(FileManager::IsExist(Path("pk/r39.bin")));
    EXPECT_EQ(IOTest::AssertCount().load(), 0);
}

TEST_F(FileConcurrencyTest, RegistrationsFromManyThreadsCountEveryReference)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<uint8_t> code = Script(3);
    Path path("mem/one.qzs");
    std::atomic<uint32_t> handle{0};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                uint32_t h = FileManager::RegistFromMemory(path, code.data(), static_cast<uint32_t>(code.size()));
                uint32_t expected = 0;
                // The first thread to arrive swaps its handle in for 0. For the others the
                // exchange fails and puts the stored handle into expected: with 5 stored, another
                // 5 passes and a 6 counts as a mismatch.
                if (!handle.compare_exchange_strong(expected, h) && expected != h) {
                    mismatches.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(FileManager::GetRefCount(path), kThreads * kEach);
    EXPECT_TRUE(ScriptIs("one.qzs", 3));

    // The joined threads must leave the vector first, since joining them a second time would
    // throw. The 4 x 200 releases then match the 800 registrations exactly, so the file must be
    // gone at the end.
    threads.clear();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                FileManager::ReleaseByName(path);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_FALSE(FileManager::IsExist(path));
    EXPECT_FALSE(ResourceManager::IsExist("one.qzs"));
}

}  // namespace
