// A 4-byte pointer slot for records with binding layouts: everything such a record
// points to lies below 4 GiB (fixed low memory areas, non-PIE static data).
#pragma once

#include <cstdint>

namespace QZL {

[[noreturn]] void Ptr32Overflow(const void* p);

template <typename T>
struct Ptr32 {
    uint32_t value;

    Ptr32() = default;
    Ptr32(T* p) : value(Encode(p)) {}
    Ptr32& operator=(T* p)
    {
        value = Encode(p);
        return *this;
    }
    operator T*() const { return Get(); }
    T* operator->() const { return Get(); }
    T* Get() const { return reinterpret_cast<T*>(static_cast<uintptr_t>(value)); }
    explicit operator bool() const { return value != 0; }

    static uint32_t Encode(T* p)
    {
        uintptr_t v = reinterpret_cast<uintptr_t>(p);
        if (v > 0xFFFFFFFFu) {
            Ptr32Overflow(p);
        }
        return static_cast<uint32_t>(v);
    }
};

static_assert(sizeof(Ptr32<int>) == 4, "pointer slot must be 4 bytes");

// Address of an object as a 32-bit script word (fatal when not below 4 GiB).
inline uint32_t AddrOf(const void* p)
{
    return Ptr32<const void>::Encode(p);
}
// Native pointer from a 32-bit script word.
template <typename T = void>
inline T* PtrOf(uint32_t word)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

}  // namespace QZL
