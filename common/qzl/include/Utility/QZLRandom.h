// The program's pseudo-random generator (MT19937 with small outputs) and the FNV-1 name hash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QZL {

class Random {
public:
    enum { STATE_WORDS = 624 };

    // Seeds with 5. Constant-initialised, so the global generator is ready before any
    // dynamic initialiser runs.
    constexpr Random() : mState{}, mPosition(STATE_WORDS) { Seed(5); }
    virtual ~Random() = default;

    // Multiplicative seeding of the first published MT19937 code.
    constexpr void Seed(uint32_t seed)
    {
        mState[0] = seed;
        for (int i = 1; i < STATE_WORDS; ++i) {
            mState[i] = mState[i - 1] * 69069u;
        }
        mPosition = STATE_WORDS;
    }

    // Next raw number, 0 to 32766.
    int Next();
    // Each integer of a..b (the bounds are swapped when b < a).
    int NextInt(int a, int b);
    // 0 to 32766/32767.
    float NextUnit();
    // a + (b - a) * NextUnit().
    float NextFloat(float a, float b);

    // The program-wide generator; only the main thread draws from it.
    static Random& GetGlobal();

private:
    uint32_t mState[STATE_WORDS];
    int32_t mPosition;
};

}  // namespace QZL

// 32-bit FNV-1 (multiply, then XOR) of length bytes. A seed of 0 selects the standard
// offset basis 0x811c9dc5; null data hashes to 0.
uint32_t HashFNV1(const void* data, size_t length, uint32_t seed = 0);
