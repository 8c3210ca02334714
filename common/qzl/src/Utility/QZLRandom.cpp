// MT19937 generator and FNV-1 hash.
#include "Utility/QZLRandom.h"

namespace QZL {

namespace {
// constinit makes the compiler insist on constant initialisation, so the generator can be used
// from other files' static initialisers.
constinit Random g_Random;
}

Random& Random::GetGlobal()
{
    return g_Random;
}

int Random::Next()
{
    if (mPosition >= STATE_WORDS) {
        // Regenerate all words; the partners wrap round the end of the state.
        constexpr int N = STATE_WORDS;
        constexpr int M = 397;
        auto twist = [](uint32_t upper, uint32_t lower, uint32_t partner) {
            const uint32_t y = (upper & 0x80000000u) | (lower & 0x7FFFFFFFu);
            return partner ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
        };
        int k = 0;
        for (; k < N - M; ++k) mState[k] = twist(mState[k], mState[k + 1], mState[k + M]);
        // The partner k + M - N is a word already renewed in this pass, so the words must be
        // processed in rising order.
        for (; k < N - 1; ++k) mState[k] = twist(mState[k], mState[k + 1], mState[k + M - N]);
        mState[N - 1] = twist(mState[N - 1], mState[0], mState[M - 1]);
        mPosition = 0;
    }
    uint32_t y = mState[mPosition++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    // The remainder gives 0..32766; 32767 never occurs.
    return static_cast<int>(y % 32767u);
}

int Random::NextInt(int a, int b)
{
    if (b < a) {
        int t = a;
        a = b;
        b = t;
    }
    // The span is formed in 64 bits so that the full int range cannot overflow.
    double span = static_cast<double>(static_cast<int64_t>(b) - a + 1);
    // The draw is divided by more than its maximum, so b is never passed: for 1..6 the top draw
    // gives 32766 * 6 / 32768 = 5.99, cut to 5, hence 6.
    return static_cast<int>(a + static_cast<int64_t>(Next() * span / 32768.0));
}

float Random::NextUnit()
{
    return static_cast<float>(Next()) / 32767.0f;
}

float Random::NextFloat(float a, float b)
{
    return a + (b - a) * NextUnit();
}

}  // namespace QZL

uint32_t HashFNV1(const void* data, size_t length, uint32_t seed)
{
    if (data == nullptr) {
        return 0;
    }
    // A seed of 0 selects the standard FNV offset basis. A nonzero earlier result can be passed in
    // to continue over another block.
    uint32_t h = seed != 0 ? seed : 0x811C9DC5u;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < length; ++i) {
        // Multiplying before the XOR is FNV-1; swapping the two gives FNV-1a and different hashes.
        h = (h * 16777619u) ^ p[i];
    }
    return h;
}
