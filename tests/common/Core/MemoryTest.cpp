#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Core/QZLMemory.h"
#include "Core/QZLPtr32.h"
#include "Debug/QZLLogger.h"
#include "TestLog.h"

using namespace QZL::Memory;

namespace {

const AREA_TYPE kAllAreas[] = {AREA_TYPE_DEF, AREA_TYPE_DBG, AREA_TYPE_STL, AREA_TYPE_SYS, AREA_TYPE_APP};

TEST(MemoryAreas, BlocksAreAlignedLowAndInTheirArea)
{
    for (AREA_TYPE area : kAllAreas) {
        for (size_t size : {1u, 3u, 16u, 100u, 4096u, 70000u}) {
            void* p = Allocater::Malloc(size, area);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << "area " << area << " size " << size;
            EXPECT_LT(reinterpret_cast<uintptr_t>(p), 0x100000000ull);
            EXPECT_EQ(Allocater::AreaOf(p), area);
            memset(p, 0xAB, size);
            Allocater::Free(p, area);
        }
    }
}

TEST(MemoryAreas, GlobalNewAndContainersUseTheirAreas)
{
    int* p = new int(5);
    EXPECT_EQ(Allocater::AreaOf(p), AREA_TYPE_DEF);
    delete p;
    int* nothing = nullptr;
    delete nothing;
    Allocater::Free(nullptr, AREA_TYPE_APP);

    stl::sys::vector<int> v(100, 1);
    EXPECT_EQ(Allocater::AreaOf(v.data()), AREA_TYPE_STL);
    stl::dbg::string s(200, 'x');
    EXPECT_EQ(Allocater::AreaOf(s.data()), AREA_TYPE_DBG);

    struct alignas(64) Wide {
        char bytes[64];
    };
    Wide* w = new Wide();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
    EXPECT_EQ(Allocater::AreaOf(w), AREA_TYPE_DEF);
    delete w;
}

TEST(MemoryAreas, FreeGoesToTheOwningAreaWhateverAreaIsNamed)
{
    size_t before = Allocater::GetStats(AREA_TYPE_SYS).used;
    void* p = new (AREA_TYPE_SYS) char[1000];
    EXPECT_GT(Allocater::GetStats(AREA_TYPE_SYS).used, before);
    // Freed through the global delete, as several engine objects are.
    operator delete[](p);
    EXPECT_EQ(Allocater::GetStats(AREA_TYPE_SYS).used, before);
}

TEST(MemoryAreas, ReallocKeepsContentsAlignmentAndArea)
{
    unsigned char* p = static_cast<unsigned char*>(Allocater::Malloc(24, AREA_TYPE_APP));
    for (int i = 0; i < 24; ++i) {
        p[i] = static_cast<unsigned char>(i);
    }
    for (size_t size : {100000u, 40u, 8u}) {
        p = static_cast<unsigned char*>(Allocater::Realloc(p, size, AREA_TYPE_APP));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(Allocater::AreaOf(p), AREA_TYPE_APP);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(p[i], i);
        }
    }
    Allocater::Free(p, AREA_TYPE_APP);
    // A block that grows into a block freed just before (poisoned in the sanitizer build)
    // keeps its contents.
    unsigned char* grown = static_cast<unsigned char*>(Allocater::Malloc(16, AREA_TYPE_APP));
    memset(grown, 7, 16);
    for (size_t size = 32; size <= 4096; size *= 2) {
        Allocater::Free(Allocater::Malloc(size, AREA_TYPE_APP), AREA_TYPE_APP);
        grown = static_cast<unsigned char*>(Allocater::Realloc(grown, size, AREA_TYPE_APP));
        EXPECT_EQ(grown[15], 7) << size;
    }
    Allocater::Free(grown, AREA_TYPE_APP);
    void* fresh = Allocater::Realloc(nullptr, 32, AREA_TYPE_STL);
    EXPECT_EQ(Allocater::AreaOf(fresh), AREA_TYPE_STL);
    Allocater::Free(fresh, AREA_TYPE_STL);
}

TEST(MemoryAreas, TwoThreadsAllocateAndFreeConcurrently)
{
    auto work = [](AREA_TYPE area, unsigned char tag) {
        std::vector<unsigned char*> blocks;
        for (int round = 0; round < 2000; ++round) {
            size_t size = 16 + (round * 37) % 500;
            unsigned char* p = static_cast<unsigned char*>(Allocater::Malloc(size, area));
            memset(p, tag, size);
            blocks.push_back(p);
            if (blocks.size() > 50) {
                unsigned char* old = blocks.front();
                EXPECT_EQ(old[0], tag);
                Allocater::Free(old, area);
                blocks.erase(blocks.begin());
            }
        }
        for (unsigned char* p : blocks) {
            Allocater::Free(p, area);
        }
    };
    std::thread a(work, AREA_TYPE_STL, 0x11);
    std::thread b(work, AREA_TYPE_STL, 0x22);
    a.join();
    b.join();
}

std::vector<std::string> s_allocAsserts;
bool RecordAllocAssert(const char* expression, const char*, unsigned)
{
    s_allocAsserts.push_back(expression);
    return true;  // go on, as a test may
}

// An area hands out no block past its capacity: the request is an assertion failure that
// names its size, after a line that names the limit met, and the area's use stays within the
// capacity. Area 0 (the process's C++ libraries too) and the system area (loaded files,
// decoded sounds) are not held to theirs, only to the address space reserved for them.
TEST(MemoryAreas, AreasKeepToTheirCapacities)
{
    TestLog::Open();
    size_t mark = TestLog::Mark();
    s_allocAsserts.clear();
    QZL::SetAssertHook(RecordAllocAssert);
    const size_t mb = 0x100000;
    EXPECT_EQ(Allocater::Malloc(3 * mb, AREA_TYPE_APP), nullptr);
    ASSERT_EQ(s_allocAsserts.size(), 1u);
    EXPECT_EQ(s_allocAsserts[0], "p\nメモリ領域の確保に失敗[3145728 byte]");
    std::string log = TestLog::Since(mark);
    EXPECT_LT(log.find("AREA_TYPE_APP: capacity met, use "), log.find("Assert!!")) << log;

    void* first = Allocater::Malloc(16 * mb, AREA_TYPE_STL);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Allocater::Malloc(16 * mb, AREA_TYPE_STL), nullptr);
    EXPECT_EQ(Allocater::Realloc(first, 19 * mb, AREA_TYPE_STL), nullptr);
    ASSERT_EQ(s_allocAsserts.size(), 3u);
    EXPECT_EQ(s_allocAsserts[1], "p\nメモリ領域の確保に失敗[16777216 byte]");
    // The address build moves a block through a fresh allocation, which names its own expression.
    EXPECT_NE(s_allocAsserts[2].find("\nメモリ領域の確保に失敗[19922944 byte]"), std::string::npos) << s_allocAsserts[2];
    const AreaStats full = Allocater::GetStats(AREA_TYPE_STL);
    EXPECT_LE(full.used, full.capacity);
    EXPECT_GE(full.peak, 16 * mb);
    Allocater::Free(first, AREA_TYPE_STL);
    EXPECT_LT(Allocater::GetStats(AREA_TYPE_STL).used, 2 * mb);

    // Small blocks count too, until the area is full; freed, they serve again.
    std::vector<void*> blocks;
    while (void* p = Allocater::Malloc(1000, AREA_TYPE_APP)) {
        blocks.push_back(p);
        ASSERT_LT(blocks.size(), 3000u);
    }
    EXPECT_GT(blocks.size(), 1000u);
    EXPECT_LE(Allocater::GetStats(AREA_TYPE_APP).used, 2 * mb);
    for (void* p : blocks) {
        Allocater::Free(p, AREA_TYPE_APP);
    }
    void* again = Allocater::Malloc(mb, AREA_TYPE_APP);
    EXPECT_NE(again, nullptr);
    Allocater::Free(again, AREA_TYPE_APP);

    void* wide = Allocater::Malloc(3 * mb, AREA_TYPE_DEF);
    EXPECT_NE(wide, nullptr);
    Allocater::Free(wide, AREA_TYPE_DEF);
    void* files = Allocater::Malloc(19 * mb, AREA_TYPE_SYS);
    EXPECT_NE(files, nullptr);
    EXPECT_GT(Allocater::GetStats(AREA_TYPE_SYS).used, 18 * mb);
    Allocater::Free(files, AREA_TYPE_SYS);
    EXPECT_EQ(s_allocAsserts.size(), 4u);  // the one that found the game area full
    mark = TestLog::Mark();
    EXPECT_EQ(Allocater::Malloc(200 * mb, AREA_TYPE_SYS), nullptr);
    QZL::SetAssertHook(nullptr);
    ASSERT_EQ(s_allocAsserts.size(), 5u);
    EXPECT_EQ(s_allocAsserts[4], "p\nメモリ領域の確保に失敗[209715200 byte]");
    log = TestLog::Since(mark);
    EXPECT_NE(log.find("AREA_TYPE_SYS: no room left in its reserved address space of 128.0MByte, use "),
              std::string::npos)
        << log;
}

// Freed blocks are kept by size class in the thread's lists and handed out again: a block
// served from them holds the whole size asked for, apart from every other live block, and
// the area's use comes back to where it was.
TEST(MemoryAreas, FreedBlocksServeAgainWhole)
{
    const size_t sizes[] = {1,    16,   17,    100,   1000,  1024,  1025,  1280,  1281,  2048, 4095,
                            4096, 4097, 14336, 14337, 16385, 40000, 57345, 65535, 65536, 65537};
    const size_t before = Allocater::GetStats(AREA_TYPE_STL).used;
    for (int round = 0; round < 3; ++round) {
        std::vector<unsigned char*> blocks;
        for (int copy = 0; copy < 2; ++copy) {
            for (size_t size : sizes) {
                auto* p = static_cast<unsigned char*>(Allocater::Malloc(size, AREA_TYPE_STL));
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
                EXPECT_EQ(Allocater::AreaOf(p), AREA_TYPE_STL);
                memset(p, static_cast<int>(blocks.size() + 1), size);
                blocks.push_back(p);
            }
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            const size_t size = sizes[i % std::size(sizes)];
            EXPECT_EQ(blocks[i][0], i + 1) << size;
            EXPECT_EQ(blocks[i][size - 1], i + 1) << size;
        }
        // Freed in another order than taken, so the next round's blocks change places.
        for (size_t i = blocks.size(); i-- > 0;) {
            Allocater::Free(blocks[(i * 5) % blocks.size()], AREA_TYPE_STL);
        }
        EXPECT_EQ(Allocater::GetStats(AREA_TYPE_STL).used, before) << round;
    }
}

// Threads take an area's capacity in chunks of their own: all of them together still get no
// block past the capacity, each is refused only once the area is full to within one chunk a
// thread, and what they held is the area's again once they have ended.
TEST(MemoryAreas, ThreadsFillAnAreaToItsCapacityAndGiveItBack)
{
    static std::atomic<int> refusals;
    refusals = 0;
    QZL::SetAssertHook([](const char*, const char*, unsigned) {
        ++refusals;
        return true;
    });
    constexpr int kThreads = 4;
    constexpr size_t kChunk = 64 * 1024;  // one chunk a thread
    const size_t capacity = Allocater::GetStats(AREA_TYPE_APP).capacity;
    const size_t before = Allocater::GetStats(AREA_TYPE_APP).used;
    std::atomic<size_t> held{0};
    std::atomic<int> full{0};
    auto fill = [&](int t) {
        // Listed sizes of both kinds, larger ones from the second thread on.
        const size_t size = t == 0 ? 1000 : 1000 + 2000 * t;
        const size_t block = t == 0 ? 1024 : (t == 1 ? 3072 : (t == 2 ? 5120 : 7168));
        std::vector<void*> blocks;
        while (void* p = Allocater::Malloc(size, AREA_TYPE_APP)) {
            memset(p, t, size);
            blocks.push_back(p);
            held += block;
        }
        // Hold everything until every thread has met the full area.
        ++full;
        while (full.load() < kThreads) {
            std::this_thread::yield();
        }
        for (void* p : blocks) {
            EXPECT_EQ(*static_cast<unsigned char*>(p), t);
            Allocater::Free(p, AREA_TYPE_APP);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(fill, t);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    QZL::SetAssertHook(nullptr);
    EXPECT_EQ(refusals.load(), kThreads);
    EXPECT_LE(before + held.load(), capacity);
    EXPECT_GT(before + held.load() + 7168 + (kThreads + 1) * kChunk, capacity);
    EXPECT_EQ(Allocater::GetStats(AREA_TYPE_APP).used, before);
    EXPECT_LE(Allocater::GetStats(AREA_TYPE_APP).peak, capacity);
}

// Freed blocks serve again however large they are: the address build's quarantine of freed
// blocks would otherwise keep them until the area's reserved region ran out.
TEST(MemoryAreas, LargeFreedBlocksServeAgain)
{
    s_allocAsserts.clear();
    QZL::SetAssertHook(RecordAllocAssert);
    for (int i = 0; i < 24; ++i) {
        void* p = Allocater::Malloc(16 * 0x100000, AREA_TYPE_SYS);
        EXPECT_NE(p, nullptr) << i;
        Allocater::Free(p, AREA_TYPE_SYS);
    }
    QZL::SetAssertHook(nullptr);
    EXPECT_TRUE(s_allocAsserts.empty());
}

// Frees enough small blocks of the area to push every block freed before them out of the
// address build's quarantine, so the freeing thread lists them or hands them to their arena.
void PushPastQuarantine(AREA_TYPE area)
{
    std::vector<void*> blocks(4096);
    for (void*& p : blocks) {
        p = Allocater::Malloc(16, area);
    }
    for (void* p : blocks) {
        Allocater::Free(p, area);
    }
}

// A thread's lists of larger blocks live in a block the areas take from area 0 for
// themselves. It can land on space freed before (poisoned in the address build): here,
// forty 64 KiB-class blocks that a thread freed and handed back to its arena of area 0,
// which one of the next eight threads shares when it lists its first larger block.
TEST(MemoryAreas, ListsOfLargerBlocksMayLandOnFreedSpace)
{
    std::thread([] {
        std::vector<void*> blocks(40);
        for (void*& p : blocks) {
            p = Allocater::Malloc(60000, AREA_TYPE_DEF);
        }
        for (void* p : blocks) {
            Allocater::Free(p, AREA_TYPE_DEF);
        }
        PushPastQuarantine(AREA_TYPE_DEF);
    }).join();
    for (int t = 0; t < 8; ++t) {
        std::thread([] {
            Allocater::Free(Allocater::Malloc(2000, AREA_TYPE_APP), AREA_TYPE_APP);
            PushPastQuarantine(AREA_TYPE_APP);
        }).join();
    }
}

// Threads that have ended leave their space in their arenas (and the address build keeps
// freed blocks aside for a while): an area takes that space back before it refuses, so
// threads that fill the game area in turn each get its whole capacity.
TEST(MemoryAreas, ThreadsInTurnEachGetTheWholeCapacity)
{
    QZL::SetAssertHook(RecordAllocAssert);
    const size_t capacity = Allocater::GetStats(AREA_TYPE_APP).capacity;
    // Eight threads in turn, each filling the area to seven eighths four times; the thread
    // first refused.
    auto refusal = [&](size_t size) -> std::string {
        s_allocAsserts.clear();
        for (int t = 0; t < 8; ++t) {
            std::thread([&] {
                for (int round = 0; round < 4; ++round) {
                    std::vector<void*> blocks;
                    while (Allocater::GetStats(AREA_TYPE_APP).used + 2 * size < capacity * 7 / 8) {
                        void* p = Allocater::Malloc(size, AREA_TYPE_APP);
                        if (!p) {
                            break;
                        }
                        blocks.push_back(p);
                    }
                    for (void* p : blocks) {
                        Allocater::Free(p, AREA_TYPE_APP);
                    }
                }
            }).join();
            if (!s_allocAsserts.empty()) {
                return std::to_string(size) + " B refused to thread " + std::to_string(t);
            }
        }
        return "";
    };
    EXPECT_EQ(refusal(2000), "");
    EXPECT_EQ(refusal(30000), "");
    QZL::SetAssertHook(nullptr);
}

TEST(MemoryAreas, SizeToText)
{
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0.0Byte"}, {1000, "1000.0Byte"}, {1024, "1.0KByte"}, {1536, "1.5KByte"}, {2097152, "2.0MByte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SizeToText(c.bytes), c.text);
    }
    EXPECT_NE(ReportArea(AREA_TYPE_APP).find("AREA_TYPE_APP size 2.0MByte"), std::string::npos);
}

TEST(MemoryAreas, LeakDumpListsElevenRecordsThenStops)
{
    TestLog::Open();
    size_t mark = TestLog::Mark();
    Allocater::DumpLabel("nothing tracked");
    EXPECT_EQ(TestLog::Since(mark), "");

    Allocater::PushLabel("leaks");
    std::vector<void*> blocks;
    for (int i = 0; i < 13; ++i) {
        blocks.push_back(Allocater::MallocTracked(8, AREA_TYPE_DBG, "leak.cpp", 10 + i));
    }
    mark = TestLog::Mark();
    Allocater::DumpLabel("leaks");
    std::string dump = TestLog::Since(mark);
    EXPECT_NE(dump.find("メモリリークしてまっせ。[leaks]"), std::string::npos);
    EXPECT_NE(dump.find("leak.cpp(20)"), std::string::npos);
    EXPECT_EQ(dump.find("leak.cpp(21)"), std::string::npos);
    EXPECT_NE(dump.find("リークし過ぎなのでとりあえず終わる"), std::string::npos);
    EXPECT_NE(dump.find("cd cd cd cd cd cd cd cd"), std::string::npos);
    for (void* p : blocks) {
        Allocater::Free(p, AREA_TYPE_DBG);
    }
}

TEST(MemoryAreasDeathTest, ExhaustedAreaIsFatal)
{
    EXPECT_FATAL_ASSERT(Allocater::Malloc(64u * 1024 * 1024, AREA_TYPE_APP), "メモリ領域の確保に失敗.67108864 byte");
}

#if defined(__SANITIZE_ADDRESS__)
// In the AddressSanitizer build the areas poison the slack after a block and freed blocks:
// an overrun or a use after free inside an arena is reported, not hidden.
TEST(MemoryAreasDeathTest, OverrunsOfAreaBlocksAreReportedUnderAddressSanitizer)
{
    for (AREA_TYPE area : kAllAreas) {
        volatile char* p = static_cast<char*>(Allocater::Malloc(10, area));
        p[9] = 1;
        // The block's last granule is partly addressable: the report names it by kind
        // (use-after-poison) or, for the byte just past the end, as an unknown crash.
        EXPECT_DEATH(p[10] = 1, "AddressSanitizer: (use-after-poison|unknown-crash)") << area;
        Allocater::Free(const_cast<char*>(p), area);
        EXPECT_DEATH(p[0] = 1, "use-after-poison") << area;
    }
    std::vector<int>* grown = new std::vector<int>(3);
    int* data = grown->data();
    grown->resize(1000);
    EXPECT_DEATH(data[0] = 1, "use-after-poison");
    EXPECT_DEATH((*grown)[1000] = 1, "use-after-poison");
    delete grown;
}
#endif

TEST(MemoryAreasDeathTest, PointerSlotRefusesHighAddresses)
{
    int local = 0;  // the stack lies far above 4 GiB
    EXPECT_FATAL_ASSERT(QZL::Ptr32<int> slot(&local), "pointer 0x[0-9a-f]+ does not fit 32 bits");
    static int lowStatic = 3;
    QZL::Ptr32<int> slot(&lowStatic);
    EXPECT_EQ(*slot, 3);
}

}  // namespace
