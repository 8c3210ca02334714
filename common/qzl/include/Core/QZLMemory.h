// The five memory areas: fixed-capacity heaps reserved below 4 GiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace QZL {
namespace Memory {

enum AREA_TYPE {
    AREA_TYPE_DEF = 0,  // the global new and delete
    AREA_TYPE_DBG = 1,  // debug strings and records
    AREA_TYPE_STL = 2,  // engine containers and strings
    AREA_TYPE_SYS = 3,  // engine singletons and objects
    AREA_TYPE_APP = 4,  // the game's objects
    AREA_TYPE_MAX = 5,
};

// Each thread takes an area's capacity in chunks of 64 KiB into a reserve of its own and
// pays its blocks from there, so used and peak are right to within one chunk a thread: they
// hold the live blocks and the other threads' reserves (the calling thread's is left out).
struct AreaStats {
    size_t capacity;  // the area's capacity: no block is handed out past it (areas 0 and 3 excepted)
    size_t used;      // bytes in live blocks (by their size classes), to within one chunk a thread
    size_t peak;      // the most there ever were, to within one chunk a thread
    size_t mapped;    // bytes carved from the area's reserved region
};

class Allocater {
public:
    static void Initialize();
    static void Finalize();
    static bool IsInitialized();

    static void* Malloc(size_t size, AREA_TYPE area);
    static void* Realloc(void* p, size_t size, AREA_TYPE area);
    static void Free(void* p, AREA_TYPE area);

    static void* MallocTracked(size_t size, AREA_TYPE area, const char* file, unsigned line);
    static void* ReallocTracked(void* p, size_t size, AREA_TYPE area, const char* file, unsigned line);
    static void PushLabel(const char* label);
    static void DumpLabel(const char* label);
    static void CheckOverrun();
    // The areas' report (and, while the pad's debug key is held, the tracked blocks) in the
    // memory debug window when one is shown.
    static void DrawAreaMonitor();

    // Area a live block belongs to, or AREA_TYPE_MAX when it is in none.
    static AREA_TYPE AreaOf(const void* p);
    static AreaStats GetStats(AREA_TYPE area);
    static const char* GetAreaName(AREA_TYPE area);
};

}  // namespace Memory
}  // namespace QZL

void* operator new(size_t size, QZL::Memory::AREA_TYPE area);
void* operator new[](size_t size, QZL::Memory::AREA_TYPE area);
void operator delete(void* p, QZL::Memory::AREA_TYPE area) noexcept;
void operator delete[](void* p, QZL::Memory::AREA_TYPE area) noexcept;

namespace stl {
namespace sys {

// Standard-library allocator whose second argument names the memory area.
template <typename T, QZL::Memory::AREA_TYPE Area>
struct SystemAllocator {
    typedef T value_type;
    template <typename U>
    struct rebind {
        typedef SystemAllocator<U, Area> other;
    };

    SystemAllocator() noexcept = default;
    template <typename U>
    SystemAllocator(const SystemAllocator<U, Area>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        return static_cast<T*>(QZL::Memory::Allocater::Malloc(n * sizeof(T), Area));
    }
    void deallocate(T* p, size_t) noexcept { QZL::Memory::Allocater::Free(p, Area); }
    size_t max_size() const noexcept { return 0xFFFFFFFFu / sizeof(T); }

    template <typename U>
    bool operator==(const SystemAllocator<U, Area>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const SystemAllocator<U, Area>&) const noexcept
    {
        return false;
    }
};

// Engine containers and strings (area 2).
typedef std::basic_string<char, std::char_traits<char>, SystemAllocator<char, QZL::Memory::AREA_TYPE_STL>> string;
template <typename T>
using vector = std::vector<T, SystemAllocator<T, QZL::Memory::AREA_TYPE_STL>>;
template <typename K, typename V, typename C = std::less<K>>
using map = std::map<K, V, C, SystemAllocator<std::pair<const K, V>, QZL::Memory::AREA_TYPE_STL>>;

}  // namespace sys

namespace dbg {
// Debug strings and containers (area 1).
typedef std::basic_string<char, std::char_traits<char>, sys::SystemAllocator<char, QZL::Memory::AREA_TYPE_DBG>> string;
template <typename T>
using vector = std::vector<T, sys::SystemAllocator<T, QZL::Memory::AREA_TYPE_DBG>>;
template <typename K, typename V, typename C = std::less<K>>
using map = std::map<K, V, C, sys::SystemAllocator<std::pair<const K, V>, QZL::Memory::AREA_TYPE_DBG>>;
}  // namespace dbg
}  // namespace stl

namespace QZL {
namespace Memory {
// Byte count as text, "%.1f%sByte" with K, M, G... per division by 1024.
stl::dbg::string SizeToText(double bytes);
// One area's line: "%12s size %s / free %s / use %s" (use and free to within 64 KiB a thread).
stl::dbg::string ReportArea(AREA_TYPE area);
}  // namespace Memory
}  // namespace QZL
