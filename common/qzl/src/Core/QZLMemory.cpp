#include "Core/QZLMemory.h"

#include <jemalloc/jemalloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

#include "Core/QZLThread.h"
#include "Debug/GUI/QZLDebugWindow.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLLogger.h"

// In an AddressSanitizer build a block is addressable only up to the size asked for: the
// slack after it and every freed block are poisoned, so an overrun inside an area is caught.
// Elsewhere the macros do nothing.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QZL_POISON_SLACK(p, size)                                                                            \
    do {                                                                                                     \
        if (p) {                                                                                             \
            ASAN_UNPOISON_MEMORY_REGION((p), (size));                                                         \
            ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + (size), sallocx((p), 0) - (size));              \
        }                                                                                                    \
    } while (0)
#define QZL_POISON_BLOCK(p) ASAN_POISON_MEMORY_REGION((p), sallocx((p), 0))
#define QZL_UNPOISON_BLOCK(p) ASAN_UNPOISON_MEMORY_REGION((p), sallocx((p), 0))
#else
#define QZL_POISON_SLACK(p, size) ((void)0)
#define QZL_POISON_BLOCK(p) ((void)0)
#define QZL_UNPOISON_BLOCK(p) ((void)0)
#endif

namespace QZL {
namespace Memory {

namespace {

// Each area is a set of jemalloc arenas whose extents are carved from a region reserved at
// a fixed low address, so every block lies below 4 GiB. A thread allocates from one arena
// of the area (threads are spread over the area's arenas, so they do not queue on one
// arena's locks); a block is freed into whichever arena holds it.
// jemalloc serialises its arenas itself, so no lock of ours is taken around them.
constexpr uintptr_t kRegionBase = 0x10000000u;
constexpr uintptr_t kRegionLimit = 0x7FFF0000u;
constexpr size_t kRegionAlign = 0x200000u;
constexpr unsigned kArenasPerArea = 8;

struct AreaInfo {
    const char* name;
    size_t capacity;  // nominal capacity of the area
    size_t reserve;   // address space reserved for it (arena metadata and growth included)
};

// Area 0 also serves every C++ library loaded in the process (the GL driver's compiler
// among them), so its region is much larger than the others. Each arena of an area
// takes a few MiB of the region for its own metadata and slabs.
const AreaInfo kAreas[AREA_TYPE_MAX] = {
    {"AREA_TYPE_DEF", 0x200000u, 0x40000000u},
    {"AREA_TYPE_DBG", 0x200000u, 0x03000000u},
    {"AREA_TYPE_STL", 0x1200000u, 0x08000000u},
    {"AREA_TYPE_SYS", 0x1200000u, 0x08000000u},
    {"AREA_TYPE_APP", 0x200000u, 0x03000000u},
};

// An area hands out no block past its capacity, with two exceptions: area 0 also serves
// every C++ library of the process (the GL driver's compiler among them, tens of MB), and
// the system area holds the loaded files and the decoded sounds, which the data set's
// battles take past 18 MB. Both are counted all the same.
//
// Each area's capacity is one shared count of the bytes taken from it. A thread does not
// write it for every block: it takes capacity in chunks into a reserve of its own (per
// area) and pays its blocks from there; what its frees bring back goes to the reserve,
// and the reserve goes back to the area when it reaches a chunk and when the thread
// ends. So the shared count moves once per chunk, and it is the live blocks' bytes plus
// every thread's reserve, each below one chunk. The peak is noted when the count moves.
constexpr size_t kReserveChunk = 64 * 1024;
struct alignas(64) AreaCount {
    std::atomic<size_t> taken;  // live blocks' bytes (by their size classes) and the reserves
    std::atomic<size_t> peak;   // the most there ever were, less the taking thread's reserve
};
AreaCount s_counts[AREA_TYPE_MAX];

inline bool HeldToCapacity(AREA_TYPE area)
{
    return area != AREA_TYPE_DEF && area != AREA_TYPE_SYS;
}

struct MemoryArea;

// The extent hooks of one area: every arena of the area is created with them, so a hook
// finds its area from the hooks it is called with.
struct AreaHooks {
    extent_hooks_t hooks;
    MemoryArea* area;
};

struct MemoryArea {
    char name[64];
    std::atomic<unsigned> arenas[kArenasPerArea];  // jemalloc arena index + 1; 0 = not created yet
    bool created;
    uintptr_t base;
    uintptr_t end;
    std::atomic<uintptr_t> next;  // first byte not yet handed to the arenas
    AreaHooks hooks;
};

// Static storage that no constructor touches: the areas are created by the first
// allocation of the process, before or during any static initialiser.
alignas(MemoryArea) unsigned char s_areaStorage[sizeof(MemoryArea) * AREA_TYPE_MAX];
alignas(Thread::MutexLock) unsigned char s_trackLockStorage[sizeof(Thread::MutexLock)];
bool s_bInit = false;
unsigned s_openAreas = 0;  // AREA_TYPE_MAX while initialised, else 0: Malloc's one test of both
bool s_locksCreated = false;
bool s_initializing = false;
pthread_mutex_t s_arenaCreateLock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<unsigned> s_threadSlots{0};

MemoryArea* Areas()
{
    return reinterpret_cast<MemoryArea*>(s_areaStorage);
}
Thread::MutexLock& TrackLock()
{
    return *reinterpret_cast<Thread::MutexLock*>(s_trackLockStorage);
}

MemoryArea* AreaOfHooks(extent_hooks_t* hooks)
{
    return reinterpret_cast<AreaHooks*>(hooks)->area;
}

// Extent hooks: hand out the region front to back; extents released by an arena stay
// with it (retained) and are reused by it.
void* HookAlloc(extent_hooks_t* hooks, void* newAddr, size_t size, size_t alignment, bool* zero, bool* commit,
                unsigned)
{
    MemoryArea* area = AreaOfHooks(hooks);
    if (alignment == 0) {
        alignment = 1;
    }
    uintptr_t cur = area->next.load();
    for (;;) {
        uintptr_t start = (cur + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
        if (newAddr && reinterpret_cast<uintptr_t>(newAddr) != start) {
            return nullptr;
        }
        if (start < cur || start + size < start || start + size > area->end) {
            return nullptr;
        }
        if (area->next.compare_exchange_weak(cur, start + size)) {
            *zero = true;  // fresh pages of an anonymous mapping
            *commit = true;
            return reinterpret_cast<void*>(start);
        }
    }
}

bool HookDalloc(extent_hooks_t*, void*, size_t, bool, unsigned)
{
    return true;  // keep the extent in the arena
}

void HookDestroy(extent_hooks_t*, void* addr, size_t size, bool, unsigned)
{
    madvise(addr, size, MADV_DONTNEED);
}

bool HookCommit(extent_hooks_t*, void*, size_t, size_t, size_t, unsigned)
{
    return false;  // the region is always accessible
}

bool HookDecommit(extent_hooks_t*, void*, size_t, size_t, size_t, unsigned)
{
    return true;  // not supported: pages stay committed
}

bool HookPurgeForced(extent_hooks_t*, void* addr, size_t, size_t offset, size_t length, unsigned)
{
    return madvise(static_cast<char*>(addr) + offset, length, MADV_DONTNEED) != 0;
}

bool HookSplit(extent_hooks_t*, void*, size_t, size_t, size_t, bool, unsigned)
{
    return false;
}

bool HookMerge(extent_hooks_t*, void*, size_t, void*, size_t, bool, unsigned)
{
    return false;
}

[[noreturn]] void RawFatal(const char* text)
{
    // The log may not exist yet (or may be the thing that failed): write straight out.
    ssize_t r = write(2, text, strlen(text));
    (void)r;
    abort();
}

// A new arena of the area (its metadata comes through the area's hooks); 0 on failure,
// else the arena index + 1.
unsigned CreateArena(MemoryArea& area)
{
    unsigned index = 0;
    size_t len = sizeof(index);
    extent_hooks_t* hooks = &area.hooks.hooks;
    if (mallctl("arenas.create", &index, &len, &hooks, sizeof(hooks)) != 0) {
        return 0;
    }
    return index + 1;
}

bool CreateMspace(MemoryArea& area, const AreaInfo& info, uintptr_t base)
{
    snprintf(area.name, sizeof(area.name), "%s", info.name);
    area.base = base;
    area.end = base + info.reserve;
    area.next.store(base);
    area.created = false;
    area.hooks.hooks = extent_hooks_t{
        HookAlloc, HookDalloc, HookDestroy, HookCommit, HookDecommit, nullptr, HookPurgeForced, HookSplit, HookMerge,
    };
    area.hooks.area = &area;
    for (std::atomic<unsigned>& arena : area.arenas) {
        arena.store(0);
    }
    void* p = mmap(reinterpret_cast<void*>(base), info.reserve, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED || reinterpret_cast<uintptr_t>(p) != base) {
        if (p != MAP_FAILED) {
            munmap(p, info.reserve);
        }
        return false;
    }
    unsigned first = CreateArena(area);
    if (!first) {
        return false;
    }
    area.arenas[0].store(first);
    area.created = true;
    return true;
}

// Blocks up to kListMax bytes (by jemalloc's size classes) freed by a thread are kept in
// that thread's own lists, one per area and class, and handed out again without a call
// into jemalloc. The lists of blocks above kSmallMax hold at most kListBudget bytes per
// area and thread. Larger blocks and overflowing lists go through one jemalloc cache per
// area and thread, so that the common case takes no lock; a cache or list only ever holds
// blocks of its own area.
constexpr size_t kSmallMax = 1024;
constexpr size_t kListMax = 64 * 1024;
constexpr int kSmallClasses = 20;
constexpr int kListClasses = 44;
constexpr unsigned kListDepth = 64;
constexpr size_t kListBudget = 1024 * 1024;

// jemalloc's size classes up to kListMax: 16-byte steps to 128, then four per doubling.
struct ClassSizeTable {
    uint32_t size[kListClasses];
    constexpr ClassSizeTable() : size()
    {
        for (int c = 0; c < 8; ++c) {
            size[c] = 16 * (c + 1);
        }
        for (int c = 8; c < kListClasses; ++c) {
            const uint32_t doubling = 128u << ((c - 8) / 4);
            size[c] = doubling + (doubling / 4) * ((c - 8) % 4 + 1);
        }
    }
};
constexpr ClassSizeTable kClassSizes;
static_assert(kClassSizes.size[kSmallClasses - 1] == kSmallMax && kClassSizes.size[kListClasses - 1] == kListMax);

// Class of a small size, and for Malloc's common case the class's size (high bits) and
// its first list slot (class x areas, low byte), by the size in 16-byte units (rounded up).
struct SmallClassTable {
    uint8_t of[kSmallMax / 16 + 1];
    uint32_t sizeAndSlot[kSmallMax / 16 + 1];
    constexpr SmallClassTable() : of(), sizeAndSlot()
    {
        int c = 0;
        for (size_t units = 0; units <= kSmallMax / 16; ++units) {
            while (kClassSizes.size[c] < units * 16) {
                ++c;
            }
            of[units] = static_cast<uint8_t>(c);
            sizeAndSlot[units] = kClassSizes.size[c] << 8 | static_cast<uint32_t>(c) * AREA_TYPE_MAX;
        }
    }
};
constexpr SmallClassTable kSmallClassOf;

// Class of a size up to kListMax.
constexpr int ListClass(size_t size)
{
    if (__builtin_expect(size <= kSmallMax, 1)) {
        return kSmallClassOf.of[(size + 15) >> 4];
    }
    // Four classes in each doubling (2^lg, 2^(lg+1)].
    const unsigned lg = 63u - static_cast<unsigned>(__builtin_clzll(size - 1));
    return kSmallClasses + static_cast<int>((lg - 10) * 4 + ((size - 1 - (size_t{1} << lg)) >> (lg - 2)));
}
inline size_t ClassSize(int c)
{
    return kClassSizes.size[c];
}
constexpr bool ClassesRoundUp()
{
    for (int c = 0; c < kListClasses; ++c) {
        const size_t size = kClassSizes.size[c];
        if (ListClass(size) != c || ListClass(size - 1) != (c == 0 || kClassSizes.size[c - 1] < size - 1 ? c : c - 1) ||
            (c + 1 < kListClasses && ListClass(size + 1) != c + 1)) {
            return false;
        }
    }
    return true;
}
static_assert(ClassesRoundUp(), "a size's class is the smallest class that holds it");

// Area (+1, high byte) and class (+1, low byte; 0 for larger blocks) of the blocks that
// start in each page of the regions. Written whenever a block comes from jemalloc, for the
// page the block starts in; read only when a live block is freed. Blocks that start in one
// page at the same time lie in one jemalloc extent (slabs and large extents are whole
// pages), so they share a class, and a page lies in one area's region: the entry is right
// for every live block.
constexpr unsigned kPageShift = 12;
constexpr size_t kRegionPages = (kRegionLimit - kRegionBase) >> kPageShift;
std::atomic<uint16_t> s_pageClass[kRegionPages];

inline void NotePage(const void* p, AREA_TYPE area, int classPlusOne)
{
    const uintptr_t page = (reinterpret_cast<uintptr_t>(p) - kRegionBase) >> kPageShift;
    const uint16_t entry = static_cast<uint16_t>((area + 1) << 8 | classPlusOne);
    // Written only when it changes: threads allocating from neighbouring pages would
    // otherwise pass the map's cache lines back and forth on every block.
    if (page < kRegionPages && s_pageClass[page].load(std::memory_order_relaxed) != entry) {
        s_pageClass[page].store(entry, std::memory_order_relaxed);
    }
}
// For a block of any size from jemalloc.
inline void NoteBlock(const void* p, AREA_TYPE area)
{
    const size_t usable = sallocx(p, 0);
    NotePage(p, area, usable <= kListMax && usable >= 16 ? ListClass(usable) + 1 : 0);
}
inline unsigned PageEntry(const void* p)
{
    return s_pageClass[(reinterpret_cast<uintptr_t>(p) - kRegionBase) >> kPageShift].load(std::memory_order_relaxed);
}

// A thread's list of one area and class: its count and its blocks, newest last.
constexpr unsigned ListSlot(unsigned area, int c)
{
    return static_cast<unsigned>(c) * AREA_TYPE_MAX + area;
}
constexpr unsigned kListSlots = AREA_TYPE_MAX * kListClasses;
constexpr unsigned kSmallSlots = AREA_TYPE_MAX * kSmallClasses;  // the small classes' slots come first
static_assert(kSmallSlots <= 0x100, "a small class's first slot fits the class table's low byte");

struct ThreadCaches {
    unsigned id[AREA_TYPE_MAX];
    bool made[AREA_TYPE_MAX];
    bool dead;
    unsigned slot;  // thread number + 1, 0 until the thread first allocates
    int allocFlags[AREA_TYPE_MAX];  // arena and cache flags of the area, 0 until first use
    size_t reserveLimit;  // a reserve this large goes back; 0 until the thread's end is seen to
    size_t reserve[AREA_TYPE_MAX];    // capacity taken from the area and not in a live block
    size_t listBytes[AREA_TYPE_MAX];  // bytes in the area's lists of blocks above kSmallMax
    unsigned listCount[kListSlots];
    // The larger classes' lists live in a block of the thread's own, made when it first
    // lists such a block (null until then), so threads that never do keep a small share.
    void* (*largeLists)[kListDepth];
    void* smallLists[kSmallSlots][kListDepth];
};

inline void** ListBlocks(ThreadCaches& caches, unsigned slot)
{
    return slot < kSmallSlots ? caches.smallLists[slot] : caches.largeLists[slot - kSmallSlots];
}
__thread ThreadCaches t_caches;
// The thread's caches by a plain pointer: the fast paths then address their list once,
// not through the thread segment at every access.
inline ThreadCaches& ThisThread()
{
    ThreadCaches* caches = &t_caches;
    asm("" : "+r"(caches));
    return *caches;
}
pthread_key_t s_cacheKey;
pthread_once_t s_cacheKeyOnce = PTHREAD_ONCE_INIT;

// Hands one of the thread's lists back to its arena.
void EmptyList(unsigned slot, int flags)
{
    for (unsigned i = 0; i < t_caches.listCount[slot]; ++i) {
        dallocx(ListBlocks(t_caches, slot)[i], flags);
    }
    t_caches.listCount[slot] = 0;
}

// Hands the thread's listed blocks of one area back to their arenas.
void EmptyLists(int area, int flags)
{
    for (int c = 0; c < kListClasses; ++c) {
        EmptyList(ListSlot(area, c), flags);
    }
    t_caches.listBytes[area] = 0;
}

// Hands the thread's listed blocks back to their arenas.
void FlushLists()
{
    for (int a = 0; a < AREA_TYPE_MAX; ++a) {
        EmptyLists(a, t_caches.made[a] && !t_caches.dead ? MALLOCX_TCACHE(t_caches.id[a]) : MALLOCX_TCACHE_NONE);
    }
}

void DestroyThreadCaches(void*)
{
    FlushLists();
    t_caches.dead = true;
    if (t_caches.largeLists) {
        dallocx(t_caches.largeLists, MALLOCX_TCACHE_NONE);
        t_caches.largeLists = nullptr;
    }
    // The reserves go back; from here on every block is counted on the areas at once.
    t_caches.reserveLimit = 0;
    for (int i = 0; i < AREA_TYPE_MAX; ++i) {
        if (t_caches.reserve[i]) {
            s_counts[i].taken.fetch_sub(t_caches.reserve[i], std::memory_order_relaxed);
            t_caches.reserve[i] = 0;
        }
    }
    for (int i = 0; i < AREA_TYPE_MAX; ++i) {
        if (t_caches.made[i]) {
            t_caches.made[i] = false;
            t_caches.allocFlags[i] = 0;
            mallctl("tcache.destroy", nullptr, nullptr, &t_caches.id[i], sizeof(unsigned));
        }
    }
}

void MakeCacheKey()
{
    pthread_key_create(&s_cacheKey, DestroyThreadCaches);
}

// The thread's caches and reserves are handed back when it ends.
void WatchThreadEnd()
{
    pthread_once(&s_cacheKeyOnce, MakeCacheKey);
    pthread_setspecific(s_cacheKey, &t_caches);
}

int CacheFlags(AREA_TYPE area)
{
    if (t_caches.dead) {
        return MALLOCX_TCACHE_NONE;
    }
    if (!t_caches.made[area]) {
        unsigned id = 0;
        size_t len = sizeof(id);
        if (mallctl("tcache.create", &id, &len, nullptr, 0) != 0) {
            return MALLOCX_TCACHE_NONE;
        }
        WatchThreadEnd();
        t_caches.id[area] = id;
        t_caches.made[area] = true;
    }
    return MALLOCX_TCACHE(t_caches.id[area]);
}

// Capacity for a block that the thread's reserve cannot pay: the missing part and half a
// chunk more are taken from the area, or the missing part alone when the area has no room
// for more. False, with nothing taken, when the area cannot supply the block.
__attribute__((noinline)) bool TakeCapacitySlow(AREA_TYPE area, size_t bytes, bool held)
{
    size_t& reserve = t_caches.reserve[area];
    const size_t need = bytes - reserve;
    // A thread whose end has passed keeps no reserve.
    const size_t extra = t_caches.dead ? 0 : kReserveChunk / 2;
    if (extra && !t_caches.reserveLimit) {
        WatchThreadEnd();
        t_caches.reserveLimit = kReserveChunk;
    }
    const size_t capacity = held ? kAreas[area].capacity : SIZE_MAX;
    AreaCount& count = s_counts[area];
    size_t now = count.taken.load(std::memory_order_relaxed);
    size_t want;
    do {
        if (need > capacity - std::min(now, capacity)) {
            return false;
        }
        want = need + (extra <= capacity - now - need ? extra : 0);
    } while (!count.taken.compare_exchange_weak(now, now + want, std::memory_order_relaxed));
    reserve = reserve + want - bytes;
    const size_t used = now + want - reserve;
    size_t peak = count.peak.load(std::memory_order_relaxed);
    while (used > peak && !count.peak.compare_exchange_weak(peak, used, std::memory_order_relaxed)) {
    }
    return true;
}

// A reserve of a chunk or more goes back down to half a chunk; a thread whose end has
// passed gives back all of it.
__attribute__((noinline)) void GiveCapacitySlow(AREA_TYPE area)
{
    size_t& reserve = t_caches.reserve[area];
    size_t keep = 0;
    if (!t_caches.dead) {
        if (!t_caches.reserveLimit) {
            WatchThreadEnd();
            t_caches.reserveLimit = kReserveChunk;
        }
        if (reserve < kReserveChunk) {
            return;
        }
        keep = kReserveChunk / 2;
    }
    s_counts[area].taken.fetch_sub(reserve - keep, std::memory_order_relaxed);
    reserve = keep;
}

// Takes bytes of the area's capacity; false, with nothing taken, when the area cannot
// supply them (only areas held to their capacity refuse, unless held is false).
inline bool TakeCapacity(AREA_TYPE area, size_t bytes, bool held)
{
    size_t& reserve = t_caches.reserve[area];
    if (__builtin_expect(reserve >= bytes, 1)) {
        reserve -= bytes;
        return true;
    }
    return TakeCapacitySlow(area, bytes, held);
}
inline bool TakeCapacity(AREA_TYPE area, size_t bytes)
{
    return TakeCapacity(area, bytes, HeldToCapacity(area));
}

inline void GiveCapacity(AREA_TYPE area, size_t bytes)
{
    size_t& reserve = t_caches.reserve[area];
    reserve += bytes;
    if (__builtin_expect(reserve >= t_caches.reserveLimit, 0)) {
        GiveCapacitySlow(area);
    }
}

// The arena this thread allocates from in the area, created on the first use of its slot.
unsigned ThreadArena(AREA_TYPE area)
{
    if (!t_caches.slot) {
        t_caches.slot = s_threadSlots.fetch_add(1) + 1;
    }
    MemoryArea& a = Areas()[area];
    std::atomic<unsigned>& slot = a.arenas[(t_caches.slot - 1) % kArenasPerArea];
    unsigned arena = slot.load(std::memory_order_acquire);
    if (!arena) {
        pthread_mutex_lock(&s_arenaCreateLock);
        arena = slot.load();
        if (!arena) {
            arena = CreateArena(a);
            // A region too full for another arena's metadata: share the first arena.
            slot.store(arena ? arena : a.arenas[0].load(), std::memory_order_release);
            arena = slot.load();
        }
        pthread_mutex_unlock(&s_arenaCreateLock);
    }
    return arena - 1;
}

// The thread's allocation flags for the area: its arena and its cache.
inline int AllocFlags(AREA_TYPE area)
{
    int flags = t_caches.allocFlags[area];
    if (__builtin_expect(flags == 0, 0)) {
        flags = MALLOCX_ARENA(ThreadArena(area)) | CacheFlags(area);
        if (!t_caches.dead) {
            t_caches.allocFlags[area] = flags;
        }
    }
    return flags;
}

#if defined(__SANITIZE_ADDRESS__)
void ReleaseQuarantine(AREA_TYPE area);
#else
inline void ReleaseQuarantine(AREA_TYPE)
{
}
#endif

// What the area holds aside goes back to its arenas: the address build's quarantine, and
// the calling thread's lists and cache of the area. Then the arenas purge their free
// space, which joins its neighbours there: an arena keeps the slabs of small blocks it
// got back apart until they decay, too small for a larger block.
__attribute__((noinline)) void HandBackHeldSpace(AREA_TYPE area)
{
    ReleaseQuarantine(area);
    if (!t_caches.dead) {
        EmptyLists(area, MALLOCX_TCACHE_NONE);
        if (t_caches.made[area]) {
            mallctl("tcache.flush", nullptr, nullptr, &t_caches.id[area], sizeof(unsigned));
        }
    }
    for (const std::atomic<unsigned>& arena : Areas()[area].arenas) {
        if (const unsigned index = arena.load(std::memory_order_acquire)) {
            char name[32];
            snprintf(name, sizeof(name), "arena.%u.purge", index - 1);
            mallctl(name, nullptr, nullptr, nullptr, 0);
        }
    }
}

// A block from one of the area's arenas: take(flags) asks the arena the flags name. An
// arena that cannot grow, once the area's reserved region is all mapped, keeps the space
// it once held, reusable by it alone: so before it gives up, the area hands back what it
// holds aside and asks the thread's arena again, then its other arenas, where threads that
// have ended left their space. The thread stays with the arena that served it.
template <typename Take>
__attribute__((noinline)) void* FromOtherArenas(AREA_TYPE area, Take& take)
{
    HandBackHeldSpace(area);
    const int cache = CacheFlags(area);
    const MemoryArea& a = Areas()[area];
    for (unsigned i = 0; i < kArenasPerArea; ++i) {
        const unsigned arena = a.arenas[(t_caches.slot - 1 + i) % kArenasPerArea].load(std::memory_order_acquire);
        if (!arena) {
            continue;
        }
        const int flags = MALLOCX_ARENA(arena - 1) | cache;
        if (void* p = take(flags)) {
            if (!t_caches.dead) {
                t_caches.allocFlags[area] = flags;
            }
            return p;
        }
    }
    return nullptr;
}
template <typename Take>
inline void* FromArenas(AREA_TYPE area, Take&& take)
{
    void* p = take(AllocFlags(area));
    return __builtin_expect(p != nullptr, 1) ? p : FromOtherArenas(area, take);
}

// Area of an address: the regions lie one after another from the base.
inline AREA_TYPE AreaOfAddress(uintptr_t v)
{
    for (int i = 0; i < AREA_TYPE_MAX; ++i) {
        const MemoryArea& a = Areas()[i];
        if (v < a.end) {
            return v >= a.base && a.created ? static_cast<AREA_TYPE>(i) : AREA_TYPE_MAX;
        }
    }
    return AREA_TYPE_MAX;
}

// Byte count as text into a buffer of the caller's: the report of a failed allocation
// allocates no text of its own.
void SizeText(double bytes, char (&text)[64])
{
    static const char* const units[] = {"", "K", "M", "G", "T", "P", "E", "Z", "Y"};
    int unit = 0;
    while (bytes >= 1024.0 && unit < 8) {
        bytes /= 1024.0;
        ++unit;
    }
    snprintf(text, sizeof(text), "%.1f%sByte", bytes, units[unit]);
}

// The limits an area can meet: its capacity, or the address space reserved for it (every
// byte of it mapped, and no arena of the area with room for the block).
enum AreaLimit { LIMIT_CAPACITY, LIMIT_RESERVE };

void ReportAllocFailure(size_t size, const char* expression, AREA_TYPE area, AreaLimit limit)
{
    // The report itself allocates: a failure inside it ends the program at once.
    static thread_local bool reporting = false;
    if (reporting) {
        RawFatal("memory area exhausted while reporting an allocation failure\n");
    }
    reporting = true;
    // Which limit was met, on a line of its own ahead of the refusal.
    const AreaStats stats = Allocater::GetStats(area);
    char used[64];
    char capacity[64];
    char reserve[64];
    SizeText(static_cast<double>(stats.used), used);
    SizeText(static_cast<double>(stats.capacity), capacity);
    SizeText(static_cast<double>(kAreas[area].reserve), reserve);
    if (limit == LIMIT_CAPACITY) {
        Logger::Print("%s: capacity met, use %s of %s\n", kAreas[area].name, used, capacity);
    } else {
        Logger::Print("%s: no room left in its reserved address space of %s, use %s of %s\n", kAreas[area].name,
                      reserve, used, capacity);
    }
    AssertReportMsg(expression, __FILE__, __LINE__, __PRETTY_FUNCTION__, "メモリ領域の確保に失敗[%d byte]",
                    static_cast<int>(size));
    reporting = false;
}

// Allocation tracker (developer facility).
struct TrackRecord {
    void* block;
    uint32_t size;
    stl::dbg::string place;
    int32_t area;
    uint32_t serial;
    stl::dbg::string label;
};
typedef stl::dbg::map<uintptr_t, TrackRecord> TrackMap;
constexpr size_t kGuardBytes = 32;
constexpr unsigned char kGuardByte = 0xFA;

TrackMap* s_trackMap = nullptr;
stl::dbg::vector<stl::dbg::string>* s_labels = nullptr;
uint32_t s_serial = 0;
std::atomic<size_t> s_trackCount{0};

TrackMap& Tracks()
{
    if (!s_trackMap) {
        s_trackMap = new (AREA_TYPE_DBG) TrackMap();
    }
    return *s_trackMap;
}
stl::dbg::vector<stl::dbg::string>& Labels()
{
    if (!s_labels) {
        s_labels = new (AREA_TYPE_DBG) stl::dbg::vector<stl::dbg::string>();
    }
    return *s_labels;
}

void DumpRecord(const TrackRecord& r)
{
    size_t n = r.size < 64 ? r.size : 64;
    const unsigned char* bytes = static_cast<const unsigned char*>(r.block);
    Logger::Print("dump<\n");
    char chars[65];
    for (size_t i = 0; i < n; ++i) {
        chars[i] = bytes[i] ? static_cast<char>(bytes[i]) : ' ';
    }
    chars[n] = '\0';
    Logger::Print("[%s]\n", chars);
    char hex[64 * 3 + 8];
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
        pos += snprintf(hex + pos, sizeof(hex) - pos, "%02x", bytes[i]);
        if ((i + 1) % 16 == 0) {
            hex[pos++] = '\n';
        } else if (i + 1 < n) {
            hex[pos++] = ' ';
        }
        hex[pos] = '\0';
    }
    hex[pos] = '\0';
    Logger::Print("%s\n", hex);
    Logger::Print("\n>\n");
}

void PrintRecordLine(const TrackRecord& r)
{
    Logger::Print("%s : {%d} [area:%d adress:0x%08x size:%s]\n", r.place.c_str(), static_cast<int>(r.serial),
                  r.area, static_cast<unsigned>(reinterpret_cast<uintptr_t>(r.block)),
                  SizeToText(r.size).c_str());
}

// Records a tracked block; bytes from fillFrom on are filled with 0xCD and the guard
// bytes after the block with 0xFA.
void* TrackBlock(void* p, size_t size, size_t fillFrom, AREA_TYPE area, const char* file, unsigned line)
{
    if (!p) {
        return p;
    }
    if (fillFrom < size) {
        memset(static_cast<char*>(p) + fillFrom, 0xCD, size - fillFrom);
    }
    memset(static_cast<char*>(p) + size, kGuardByte, kGuardBytes);
    Thread::ScopedLock lock(TrackLock());
    TrackRecord record;
    record.block = p;
    record.size = static_cast<uint32_t>(size);
    char place[512];
    snprintf(place, sizeof(place), "%s(%u)", file ? file : "", line);
    record.place = place;
    record.area = area;
    record.serial = s_serial++;
    if (!Labels().empty()) {
        record.label = Labels().front();
    }
    Tracks()[reinterpret_cast<uintptr_t>(p)] = record;
    s_trackCount.store(Tracks().size());
    return p;
}


// Drops a freed block's tracking record.
__attribute__((noinline)) void Untrack(void* p)
{
    Thread::ScopedLock lock(TrackLock());
    Tracks().erase(reinterpret_cast<uintptr_t>(p));
    s_trackCount.store(Tracks().size());
}

// Lists a freed block when its list is full (the older half goes back to the arena first)
// or when the thread has not set up its caches yet. A block that would take the area's
// lists of larger blocks past their byte budget empties the lists of the other classes
// first, so the budget follows the sizes in use; past the budget on its own, the block
// goes back to its arena.
__attribute__((noinline)) void FreeIntoFullList(void* p, AREA_TYPE own, int c)
{
    const int flags = CacheFlags(own);  // also registers the thread's clean-up
    const unsigned slot = ListSlot(own, c);
    unsigned& count = t_caches.listCount[slot];
    const bool budgeted = c >= kSmallClasses;
    if (budgeted && !t_caches.largeLists) {
        // Allocator bookkeeping: from area 0's arena, counted on no area.
        constexpr size_t bytes = sizeof(void*[kListSlots - kSmallSlots][kListDepth]);
        t_caches.largeLists = static_cast<void* (*)[kListDepth]>(
            mallocx(bytes, MALLOCX_ARENA(ThreadArena(AREA_TYPE_DEF)) | MALLOCX_TCACHE_NONE));
        if (!t_caches.largeLists) {
            dallocx(p, flags);
            return;
        }
        // The space may have been a block freed before, still poisoned.
        QZL_UNPOISON_BLOCK(t_caches.largeLists);
    }
    void** blocks = ListBlocks(t_caches, slot);
    if (budgeted && t_caches.listBytes[own] + ClassSize(c) > kListBudget) {
        for (int other = kSmallClasses; other < kListClasses; ++other) {
            const unsigned otherSlot = ListSlot(own, other);
            if (other == c || t_caches.listCount[otherSlot] == 0) {
                continue;
            }
            t_caches.listBytes[own] -= t_caches.listCount[otherSlot] * ClassSize(other);
            EmptyList(otherSlot, flags);
        }
        if (t_caches.listBytes[own] + ClassSize(c) > kListBudget) {
            dallocx(p, flags);
            return;
        }
    }
    if (count == kListDepth) {
        constexpr unsigned half = kListDepth / 2;
        for (unsigned i = 0; i < half; ++i) {
            dallocx(blocks[i], flags);
        }
        memmove(blocks, blocks + half, (kListDepth - half) * sizeof(void*));
        count -= half;
        if (budgeted) {
            t_caches.listBytes[own] -= half * ClassSize(c);
        }
    }
    blocks[count++] = p;
    if (budgeted) {
        t_caches.listBytes[own] += ClassSize(c);
    }
}

// Everything Malloc's common case does not: blocks above kSmallMax (from the thread's lists
// up to kListMax), an empty list or reserve, a bad area, an uninitialised module.
__attribute__((noinline)) void* MallocSlow(size_t size, AREA_TYPE area)
{
    QZL_ASSERT(s_bInit);
    if (static_cast<unsigned>(area) >= AREA_TYPE_MAX) {
        area = AREA_TYPE_DEF;
    }
    // Every jemalloc size class from 16 bytes on is 16-byte aligned.
    void* p;
    if (size <= kListMax) {
        const int c = ListClass(size);
        const size_t bytes = ClassSize(c);
        if (!TakeCapacity(area, bytes)) {
            ReportAllocFailure(size, "p", area, LIMIT_CAPACITY);
            return nullptr;
        }
        const unsigned slot = ListSlot(area, c);
        if (t_caches.listCount[slot]) {  // lists are empty once the thread's end has passed
            p = ListBlocks(t_caches, slot)[--t_caches.listCount[slot]];
            if (c >= kSmallClasses) {
                t_caches.listBytes[area] -= bytes;
            }
        } else {
            p = FromArenas(area, [bytes](int flags) { return mallocx(bytes, flags); });
            if (p) {
                NotePage(p, area, c + 1);
            } else {
                GiveCapacity(area, bytes);
            }
        }
    } else {
        const size_t block = nallocx(size, 0);
        if (block == 0) {
            ReportAllocFailure(size, "p", area, LIMIT_RESERVE);
            return nullptr;
        }
        if (!TakeCapacity(area, block)) {
            ReportAllocFailure(size, "p", area, LIMIT_CAPACITY);
            return nullptr;
        }
        p = FromArenas(area, [size](int flags) { return mallocx(size, flags); });
        if (p) {
            NotePage(p, area, 0);
        } else {
            GiveCapacity(area, block);
        }
    }
    if (!p) {
        ReportAllocFailure(size, "p", area, LIMIT_RESERVE);
    }
    QZL_POISON_SLACK(p, size);
    return p;
}

}  // namespace

void Allocater::Initialize()
{
    if (s_bInit || s_initializing) {
        return;
    }
    s_initializing = true;
    if (!s_locksCreated) {
        new (s_trackLockStorage) Thread::MutexLock();
        s_locksCreated = true;
    }
    static const AREA_TYPE order[] = {AREA_TYPE_DBG, AREA_TYPE_DEF, AREA_TYPE_STL, AREA_TYPE_SYS, AREA_TYPE_APP};
    // Regions in area order, one after another from the base.
    uintptr_t bases[AREA_TYPE_MAX];
    uintptr_t base = kRegionBase;
    for (int i = 0; i < AREA_TYPE_MAX; ++i) {
        bases[i] = base;
        base += (kAreas[i].reserve + kRegionAlign - 1) & ~(kRegionAlign - 1);
    }
    if (base > kRegionLimit) {
        RawFatal("memory areas do not fit the low region\n");
    }
    // The lists keep blocks by jemalloc's size classes: they must be its classes.
    for (int c = 0; c < kListClasses; ++c) {
        if (nallocx(ClassSize(c), 0) != ClassSize(c)) {
            RawFatal("memory areas: jemalloc's size classes are not the lists' classes\n");
        }
    }
    for (AREA_TYPE a : order) {
        if (!Areas()[a].created && !CreateMspace(Areas()[a], kAreas[a], bases[a])) {
            char text[160];
            snprintf(text, sizeof(text), "メモリスペースの作成に失敗しました。[%s]\n", kAreas[a].name);
            RawFatal(Win_Cp932ToUtf8(text).c_str());
        }
    }
    s_bInit = true;
    s_openAreas = AREA_TYPE_MAX;
    s_initializing = false;
}

void Allocater::Finalize()
{

    // The heaps stay mapped: libraries destroyed after this point may still free into
    // area 0. Allocation is refused from here on.
    s_bInit = false;
    s_openAreas = 0;
}

bool Allocater::IsInitialized()
{
    return s_bInit;
}

void* Allocater::Malloc(size_t size, AREA_TYPE area)
{
    // The common case: a small block of the thread's list, paid from its reserve.
    if (__builtin_expect(size <= kSmallMax && static_cast<unsigned>(area) < s_openAreas, 1)) {
        const unsigned a = static_cast<unsigned>(area);
        const uint32_t sizeAndSlot = kSmallClassOf.sizeAndSlot[(size + 15) >> 4];
        const size_t bytes = sizeAndSlot >> 8;
        const unsigned slot = (sizeAndSlot & 0xFF) + a;  // ListSlot(area, class)
        ThreadCaches& caches = ThisThread();
        const unsigned count = caches.listCount[slot];
        if (__builtin_expect(count != 0 && caches.reserve[a] >= bytes, 1)) {
            caches.reserve[a] -= bytes;
            caches.listCount[slot] = count - 1;
            void* p = caches.smallLists[slot][count - 1];
            QZL_POISON_SLACK(p, size);
            return p;
        }
    }
    return MallocSlow(size, area);
}

void* Allocater::Realloc(void* p, size_t size, AREA_TYPE area)
{
    QZL_ASSERT(s_bInit);
    if (!p) {
        return Malloc(size, area);
    }
    AREA_TYPE own = AreaOf(p);
    if (own == AREA_TYPE_MAX) {
        RawFatal("Realloc: block of no memory area\n");
    }
#if defined(__SANITIZE_ADDRESS__)
    // The arena would copy into a block still poisoned from its last use: the move is made
    // here, between blocks the sanitizer knows as they are.
    QZL_UNPOISON_BLOCK(p);
    const size_t oldSize = sallocx(p, 0);
    void* pNew = Malloc(size, own);
    if (!pNew) {
        return nullptr;  // the old block stays the caller's, as when the arena cannot move it
    }
    memcpy(pNew, p, oldSize < size ? oldSize : size);
    Free(p, own);
    return pNew;
#else
    // The grown part is taken from the area's capacity first; what the block really
    // became is settled after.
    const size_t oldBlock = sallocx(p, 0);
    const size_t wanted = nallocx(size ? size : 1, MALLOCX_ALIGN(16));
    if (wanted == 0) {
        ReportAllocFailure(size, "pNew", own, LIMIT_RESERVE);
        return nullptr;
    }
    if (wanted > oldBlock && !TakeCapacity(own, wanted - oldBlock)) {
        ReportAllocFailure(size, "pNew", own, LIMIT_CAPACITY);
        return nullptr;
    }
    QZL_UNPOISON_BLOCK(p);  // the arena copies the whole old block when it moves it
    void* pNew =
        FromArenas(own, [p, size](int flags) { return rallocx(p, size ? size : 1, MALLOCX_ALIGN(16) | flags); });
    if (!pNew) {
        if (wanted > oldBlock) {
            GiveCapacity(own, wanted - oldBlock);
        }
        ReportAllocFailure(size, "pNew", own, LIMIT_RESERVE);
        return nullptr;
    }
    const size_t newBlock = sallocx(pNew, 0);
    const size_t taken = wanted > oldBlock ? wanted : oldBlock;
    if (newBlock > taken) {
        TakeCapacity(own, newBlock - taken, false);
    } else if (newBlock < taken) {
        GiveCapacity(own, taken - newBlock);
    }
    NoteBlock(pNew, own);
    QZL_POISON_SLACK(pNew, size);
    return pNew;
#endif
}

namespace {

// The size class of a live block: from the page map for listed sizes, else from its arena.
inline size_t BlockSize(void* p)
{
    const unsigned classPlusOne = PageEntry(p) & 0xFF;
    return classPlusOne ? ClassSize(static_cast<int>(classPlusOne) - 1) : sallocx(p, 0);
}

// A freed block back to its area: the thread's list of its size class, else its arena.
void ReturnBlock(void* p, AREA_TYPE own)
{
    const unsigned classPlusOne = PageEntry(p) & 0xFF;
    if (classPlusOne && !t_caches.dead) {
        const int c = static_cast<int>(classPlusOne) - 1;
        const unsigned slot = ListSlot(own, c);
        unsigned& count = t_caches.listCount[slot];
        if (count < kListDepth && t_caches.made[own]) {
            if (c < kSmallClasses) {
                t_caches.smallLists[slot][count++] = p;
                return;
            }
            if (t_caches.largeLists && t_caches.listBytes[own] + ClassSize(c) <= kListBudget) {
                t_caches.largeLists[slot - kSmallSlots][count++] = p;
                t_caches.listBytes[own] += ClassSize(c);
                return;
            }
        }
        FreeIntoFullList(p, own, c);
        return;
    }
    dallocx(p, CacheFlags(own));
}

#if defined(__SANITIZE_ADDRESS__)
// Freed blocks wait poisoned here, oldest first, before their areas may hand them out again,
// so a use after free is reported rather than landing in the block's next owner. An area keeps
// at most 4,096 blocks and an eighth of its reserved region (the newest block always): large
// freed blocks go back in time for the region to hold the live ones. An area about to refuse
// a block hands all of its own back at once (ReleaseQuarantine).
constexpr size_t kQuarantineBlocks = 4096;
struct QuarantineList {
    void* blocks[kQuarantineBlocks];
    size_t sizes[kQuarantineBlocks];
    size_t first;  // the oldest
    size_t count;
    size_t bytes;
};
std::mutex s_quarantineLock;
QuarantineList s_quarantine[AREA_TYPE_MAX];

void Quarantine(void* p, AREA_TYPE own)
{
    const size_t size = sallocx(p, 0);
    const size_t bound = kAreas[own].reserve / 8;
    std::lock_guard<std::mutex> guard(s_quarantineLock);
    QuarantineList& list = s_quarantine[own];
    while (list.count == kQuarantineBlocks || (list.count > 0 && list.bytes + size > bound)) {
        ReturnBlock(list.blocks[list.first], own);
        list.bytes -= list.sizes[list.first];
        list.first = (list.first + 1) % kQuarantineBlocks;
        --list.count;
    }
    const size_t slot = (list.first + list.count) % kQuarantineBlocks;
    list.blocks[slot] = p;
    list.sizes[slot] = size;
    list.bytes += size;
    ++list.count;
}

void ReleaseQuarantine(AREA_TYPE area)
{
    std::lock_guard<std::mutex> guard(s_quarantineLock);
    QuarantineList& list = s_quarantine[area];
    for (; list.count > 0; --list.count) {
        dallocx(list.blocks[list.first], MALLOCX_TCACHE_NONE);
        list.first = (list.first + 1) % kQuarantineBlocks;
    }
    list.bytes = 0;
}

#endif

}  // namespace

namespace {

// Everything Free's common case does not: null, tracked and larger blocks, full lists, a
// reserve due to go back, and the address build's quarantine.
__attribute__((noinline)) void FreeSlow(void* p)
{
    if (!p) {
        return;
    }
    if (s_trackCount.load(std::memory_order_relaxed) != 0) {
        Untrack(p);
    }
    // The block goes back to the area it came from, whatever area the caller names.
    const AREA_TYPE own = AreaOfAddress(reinterpret_cast<uintptr_t>(p));
    if (own == AREA_TYPE_MAX) {
        RawFatal("Free: block of no memory area\n");
    }
    GiveCapacity(own, BlockSize(p));
    QZL_POISON_BLOCK(p);
#if defined(__SANITIZE_ADDRESS__)
    Quarantine(p, own);
#else
    ReturnBlock(p, own);
#endif
}

}  // namespace

void Allocater::Free(void* p, AREA_TYPE /*area*/)
{
#if !defined(__SANITIZE_ADDRESS__)
    // The common case: a listed size into the thread's list of the block's own area, its
    // bytes into the thread's reserve. A null pointer lies below the regions.
    const uintptr_t page = (reinterpret_cast<uintptr_t>(p) - kRegionBase) >> kPageShift;
    if (__builtin_expect(page < kRegionPages && s_trackCount.load(std::memory_order_relaxed) == 0, 1)) {
        const unsigned entry = s_pageClass[page].load(std::memory_order_relaxed);
        const unsigned classPlusOne = entry & 0xFF;
        // Unsigned: a page of larger blocks (0) is no small class either.
        const unsigned c = classPlusOne - 1;
        if (__builtin_expect(c < kSmallClasses, 1)) {
            const size_t bytes = ClassSize(static_cast<int>(c));
            ThreadCaches& caches = ThisThread();
            const unsigned own = (entry >> 8) - 1;
            const unsigned slot = ListSlot(own, static_cast<int>(c));
            const unsigned count = caches.listCount[slot];
            const size_t reserve = caches.reserve[own] + bytes;
            if (__builtin_expect(count < kListDepth && reserve < caches.reserveLimit, 1)) {
                caches.reserve[own] = reserve;
                caches.smallLists[slot][count] = p;
                caches.listCount[slot] = count + 1;
                return;
            }
        }
    }
#endif
    FreeSlow(p);
}

AREA_TYPE Allocater::AreaOf(const void* p)
{
    return AreaOfAddress(reinterpret_cast<uintptr_t>(p));
}


AreaStats Allocater::GetStats(AREA_TYPE area)
{
    AreaStats stats = {};
    if (static_cast<unsigned>(area) < AREA_TYPE_MAX) {
        const MemoryArea& a = Areas()[area];
        stats.capacity = kAreas[area].capacity;
        // The calling thread's own reserve is left out; other threads' are in.
        const size_t taken = s_counts[area].taken.load(std::memory_order_relaxed);
        const size_t reserve = t_caches.reserve[area];
        stats.used = taken > reserve ? taken - reserve : 0;
        stats.peak = std::max(s_counts[area].peak.load(std::memory_order_relaxed), stats.used);
        stats.mapped = a.next.load() - a.base;
    }
    return stats;
}

const char* Allocater::GetAreaName(AREA_TYPE area)
{
    return static_cast<unsigned>(area) < AREA_TYPE_MAX ? kAreas[area].name : "";
}

void* Allocater::MallocTracked(size_t size, AREA_TYPE area, const char* file, unsigned line)
{
    return TrackBlock(Malloc(size + kGuardBytes, area), size, 0, area, file, line);
}

void* Allocater::ReallocTracked(void* p, size_t size, AREA_TYPE area, const char* file, unsigned line)
{
    size_t keep = 0;
    if (p) {
        Thread::ScopedLock lock(TrackLock());
        auto it = Tracks().find(reinterpret_cast<uintptr_t>(p));
        if (it != Tracks().end()) {
            keep = it->second.size;
            Tracks().erase(it);
            s_trackCount.store(Tracks().size());
        }
    }
    // The kept contents stay; only the grown part is filled.
    return TrackBlock(Realloc(p, size + kGuardBytes, area), size, keep, area, file, line);
}

void Allocater::PushLabel(const char* label)
{
    Thread::ScopedLock lock(TrackLock());
    Labels().push_back(label ? label : "");
}

void Allocater::DumpLabel(const char* label)
{
    if (s_trackCount.load() == 0) {
        return;
    }
    Thread::ScopedLock lock(TrackLock());
    stl::dbg::string wanted = label ? label : "";
    stl::dbg::vector<const TrackRecord*> found;
    for (const auto& entry : Tracks()) {
        if (entry.second.label == wanted) {
            found.push_back(&entry.second);
        }
    }
    if (!found.empty()) {
        Logger::Print("--------------------------\n");
        Logger::Warning("メモリリークしてまっせ。[%s]", wanted.c_str());
        int listed = 0;
        for (const TrackRecord* r : found) {
            if (listed == 11) {
                Logger::Print("リークし過ぎなのでとりあえず終わる");
                break;
            }
            PrintRecordLine(*r);
            DumpRecord(*r);
            ++listed;
        }
        Logger::Print("--------------------------\n");
    }
    if (!Labels().empty()) {
        Labels().erase(Labels().begin());
    }
}

void Allocater::CheckOverrun()
{
    if (s_trackCount.load() == 0) {
        return;
    }
    stl::dbg::vector<const TrackRecord*> broken;
    {
        Thread::ScopedLock lock(TrackLock());
        for (const auto& entry : Tracks()) {
            const unsigned char* guard = static_cast<const unsigned char*>(entry.second.block) + entry.second.size;
            for (size_t i = 0; i < kGuardBytes; ++i) {
                if (guard[i] != kGuardByte) {
                    broken.push_back(&entry.second);
                    break;
                }
            }
        }
        if (broken.empty()) {
            return;
        }
        Logger::Print("--------------------------\n");
        for (const TrackRecord* r : broken) {
            PrintRecordLine(*r);
            DumpRecord(*r);
        }
        Logger::Print("--------------------------\n");
    }
    Logger::Error("メモリ壊れたっぽ");
}

void Allocater::DrawAreaMonitor()
{
    DebugGUI::BaseControl* window = DebugGUI::GetMemoryWindow();
    if (!window) {
        return;
    }
    if (window->GetUserWord() != 1) {
        window->BeginPrint(0, 0);
        for (int area = 0; area < AREA_TYPE_MAX; ++area) {
            window->Print(255, 255, 255, "%s", ReportArea(static_cast<AREA_TYPE>(area)).c_str());
        }
        window->EndPrint();
    }
    Pad* pad = Pad::GetInstance();
    if (!pad || !(pad->GetPad(-1)->buttons.hold & 0x10) || s_trackCount.load() == 0) {
        return;
    }
    Thread::ScopedLock lock(TrackLock());
    for (const auto& entry : Tracks()) {
        const TrackRecord& r = entry.second;
        DebugFont::Print("[area:%d adress:%d size:%d]\n%s\n", r.area,
                         static_cast<int>(reinterpret_cast<uintptr_t>(r.block)), static_cast<int>(r.size),
                         r.place.c_str());
        DumpRecord(r);
    }
}

stl::dbg::string SizeToText(double bytes)
{
    char text[64];
    SizeText(bytes, text);
    return text;
}

stl::dbg::string ReportArea(AREA_TYPE area)
{
    // Use counts the other threads' reserves: right to within one chunk a thread.
    AreaStats stats = Allocater::GetStats(area);
    size_t freeBytes = stats.capacity > stats.used ? stats.capacity - stats.used : 0;
    char text[256];
    snprintf(text, sizeof(text), "%12s size %s / free %s / use %s", Allocater::GetAreaName(area),
             SizeToText(static_cast<double>(stats.capacity)).c_str(), SizeToText(static_cast<double>(freeBytes)).c_str(),
             SizeToText(static_cast<double>(stats.used)).c_str());
    return text;
}

// Area 0 block with an alignment above 16 (aligned global new).
void* MallocAlignedDef(size_t size, size_t alignment)
{
    void* p = FromArenas(AREA_TYPE_DEF,
                         [=](int flags) { return mallocx(size ? size : 1, MALLOCX_ALIGN(alignment) | flags); });
    if (p) {
        NoteBlock(p, AREA_TYPE_DEF);
        TakeCapacity(AREA_TYPE_DEF, sallocx(p, 0));  // area 0 is not held to its capacity
    }
    QZL_POISON_SLACK(p, size);
    return p;
}

}  // namespace Memory

void Ptr32Overflow(const void* p)
{
    AssertReportMsg("p < 4GiB", __FILE__, __LINE__, __PRETTY_FUNCTION__, "pointer %p does not fit 32 bits", p);
    abort();
}

}  // namespace QZL

using QZL::Memory::Allocater;
using QZL::Memory::AREA_TYPE;

namespace {

// The areas exist before the first allocation of the process, shared libraries' static
// initialisers included.
// After the exit-time finalisation the areas are still mapped; late destructors of
// libraries that allocate revive them instead of failing.
inline void* AreaNew(size_t size, AREA_TYPE area)
{
    if (!Allocater::IsInitialized()) {
        Allocater::Initialize();
    }
    return Allocater::Malloc(size, area);
}

inline void AreaDelete(void* p)
{
    if (p) {
        Allocater::Free(p, QZL::Memory::AREA_TYPE_DEF);
    }
}

// First static initialiser of the program: create the areas now, finalize at exit.
struct AreaStarter {
    AreaStarter()
    {
        Allocater::Initialize();
        atexit(Allocater::Finalize);
    }
};
__attribute__((init_priority(101))) AreaStarter s_areaStarter;

}  // namespace

void* operator new(size_t size)
{
    return AreaNew(size, QZL::Memory::AREA_TYPE_DEF);
}
void* operator new[](size_t size)
{
    return AreaNew(size, QZL::Memory::AREA_TYPE_DEF);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return AreaNew(size, QZL::Memory::AREA_TYPE_DEF);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return AreaNew(size, QZL::Memory::AREA_TYPE_DEF);
}
void* operator new(size_t size, std::align_val_t align)
{
    if (static_cast<size_t>(align) <= 16) {
        return AreaNew(size, QZL::Memory::AREA_TYPE_DEF);
    }
    // Larger alignments go to area 0 with that alignment.
    if (!Allocater::IsInitialized()) {
        Allocater::Initialize();
    }
    void* p = QZL::Memory::MallocAlignedDef(size, static_cast<size_t>(align));
    if (!p) {
        abort();
    }
    return p;
}
void* operator new[](size_t size, std::align_val_t align)
{
    return operator new(size, align);
}
void operator delete(void* p) noexcept
{
    AreaDelete(p);
}
void operator delete[](void* p) noexcept
{
    AreaDelete(p);
}
void operator delete(void* p, size_t) noexcept
{
    AreaDelete(p);
}
void operator delete[](void* p, size_t) noexcept
{
    AreaDelete(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    AreaDelete(p);
}
void operator delete[](void* p, std::align_val_t a) noexcept
{
    operator delete(p, a);
}
void operator delete(void* p, size_t, std::align_val_t a) noexcept
{
    operator delete(p, a);
}
void operator delete[](void* p, size_t, std::align_val_t a) noexcept
{
    operator delete(p, a);
}

void* operator new(size_t size, QZL::Memory::AREA_TYPE area)
{
    return AreaNew(size, area);
}
void* operator new[](size_t size, QZL::Memory::AREA_TYPE area)
{
    return AreaNew(size, area);
}
void operator delete(void* p, QZL::Memory::AREA_TYPE area) noexcept
{
    Allocater::Free(p, area);
}
void operator delete[](void* p, QZL::Memory::AREA_TYPE area) noexcept
{
    Allocater::Free(p, area);
}
