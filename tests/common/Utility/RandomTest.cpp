#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "Utility/QZLNumFunction.h"
#include "Utility/QZLRandom.h"

namespace {

// The standard engine loaded with the multiplicative seeding of the first MT19937 code
// (state word i = word i-1 * 69069), ready to regenerate before its first draw.
std::mt19937 ReferenceEngine(uint32_t seed)
{
    std::ostringstream text;
    uint32_t word = seed;
    for (int i = 0; i < 624; ++i) {
        text << word << ' ';
        word *= 69069u;
    }
    std::mt19937 engine;
    std::istringstream in(text.str());
    in >> engine;
    return engine;
}

TEST(Random, MatchesReferenceTwisterOverManyRegenerations)
{
    for (uint32_t seed : {5u, 4357u, 0xDEADBEEFu}) {
        std::mt19937 reference = ReferenceEngine(seed);
        QZL::Random random;
        random.Seed(seed);
        for (int i = 0; i < 10000; ++i) {
            ASSERT_EQ(random.Next(), static_cast<int>(reference() % 32767u)) << "seed " << seed << " draw " << i;
        }
    }
}

TEST(Random, FreshGeneratorIsSeededWithFive)
{
    QZL::Random fresh;
    QZL::Random reseeded;
    reseeded.Next();
    reseeded.Seed(5);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(fresh.Next(), reseeded.Next());
    }
}

// Each derived form against the raw number a copy of the generator draws at the same point.
TEST(Random, DerivedFormsFollowTheRawNumber)
{
    QZL::Random a;
    a.Seed(12345);
    QZL::Random b = a;
    bool seen[7] = {};
    for (int i = 0; i < 20000; ++i) {
        const int raw = a.Next();
        ASSERT_GE(raw, 0);
        ASSERT_LE(raw, 32766);
        switch (i % 4) {
        case 0:
            ASSERT_EQ(b.NextInt(0, 1), raw >= 16384 ? 1 : 0) << raw;
            break;
        case 1: {
            const int v = b.NextInt(-3, 3);
            ASSERT_GE(v, -3);
            ASSERT_LE(v, 3);
            seen[v + 3] = true;
            break;
        }
        case 2: {
            const float u = b.NextUnit();
            ASSERT_EQ(u, static_cast<float>(raw) / 32767.0f);
            ASSERT_LT(u, 1.0f);
            break;
        }
        case 3:
            ASSERT_FLOAT_EQ(b.NextFloat(10.0f, 20.0f), 10.0f + 10.0f * (static_cast<float>(raw) / 32767.0f));
            break;
        }
    }
    for (bool s : seen) EXPECT_TRUE(s);
}

TEST(Random, IntegerRangeEdges)
{
    QZL::Random r;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(r.NextInt(3, 3), 3);
        const int swapped = r.NextInt(5, 2);  // bounds given the wrong way round
        ASSERT_GE(swapped, 2);
        ASSERT_LE(swapped, 5);
        const int wide = r.NextInt(INT32_MIN, INT32_MAX);  // the span does not overflow
        (void)wide;
    }
    EXPECT_EQ(r.NextInt(INT32_MIN, INT32_MIN), INT32_MIN);
}

TEST(Random, GlobalShortFormsDrawFromTheOneGenerator)
{
    NUM_RandSeed(777);
    QZL::Random local;
    local.Seed(777);
    EXPECT_EQ(NUM_Rand(), local.Next());
    EXPECT_EQ(NUM_RandInt(-10, 10), local.NextInt(-10, 10));
    EXPECT_EQ(NUM_RandUnit(), local.NextUnit());
    EXPECT_EQ(NUM_RandFloat(-1.0f, 1.0f), local.NextFloat(-1.0f, 1.0f));
    EXPECT_EQ(NUM_RandInt(3, 3), 3);
    NUM_RandSeed(5);
}

TEST(HashFNV1, PublishedVectors)
{
    struct Case {
        const char* text;
        uint32_t hash;
    } cases[] = {
        {"", 0x811C9DC5u},
        {"a", 0x050C5D7Eu},
        {"abc", 0x439C2F4Bu},
        {"foobar", 0x31F0B262u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HashFNV1(c.text, std::strlen(c.text)), c.hash) << c.text;
        EXPECT_EQ(HashFNV1(c.text, std::strlen(c.text), 0), c.hash) << c.text;
    }
}

TEST(HashFNV1, SeedReplacesTheBasisAndNullHashesToZero)
{
    EXPECT_EQ(HashFNV1("", 0, 1234u), 1234u);
    // A seed continues a hash: hashing in two pieces equals hashing the whole.
    EXPECT_EQ(HashFNV1("bar", 3, HashFNV1("foo", 3)), HashFNV1("foobar", 6));
    EXPECT_EQ(HashFNV1(nullptr, 5), 0u);
    EXPECT_EQ(HashFNV1(nullptr, 0, 99u), 0u);
    // Bytes above 0x7F hash as unsigned values (CP932 names).
    const unsigned char high[] = {0x82, 0xA0};
    EXPECT_EQ(HashFNV1(high, 2), (((0x811C9DC5u * 16777619u) ^ 0x82u) * 16777619u) ^ 0xA0u);
}

}  // namespace
