// Effect compiler: the exact bytes of a tiny effect, read back through the engine's effect
// list check and parameter structures, and refusals of bad members.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Eftc.h"
#include "Effect/Particle/EParticle.h"
#include "Effect/Program/EPRGShine.h"
#include "Effect/Program/EPRGSpiral.h"
#include "Effect/QZLEffectEmitter.h"
#include "GenJson.h"

namespace {

// A parse failure is recorded with EXPECT, not ASSERT, so the test goes on with whatever value the
// parser left and is still marked as failed. The parser's message is printed with the failure.
picojson::value Json(const char* text)
{
    picojson::value v;
    std::string error;
    EXPECT_TRUE(GenJson::Parse(text, v, &error)) << error;
    return v;
}

// The loop runs over the engine's own id range and compares each size and name with the
// compiler's, so a kind added to the engine but not to the compiler fails here. An unknown name
// must give -1, which no id in the range can equal.
TEST(Eftc, KindsMatchTheEnginesBlockSizes)
{
    for (int id = 0; id < EFT_ID_NUM; ++id) {
        EXPECT_EQ(Eftc::ParamSize(id), EFT_GetParamSize(id)) << id;
        EXPECT_EQ(Eftc::KindOf(EFT_GetName(id)), id) << id;
    }
    EXPECT_EQ(Eftc::KindOf("SPARKLE"), -1);
}

TEST(Eftc, TinyEffectIsExactAndReadsBack)
{
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(Eftc::Compile(Json(R"({"emitters": [
        {"kind": "SHINE", "flags": 2, "pos": [1, 2, 3], "rot": [0, 90, 0],
         "param": {"head": {"texId": 21, "life": 20, "blend": 1}, "radiusStart": 4, "radiusEnd": 8,
                   "scaleH": {"from": 1, "to": 2, "duration": 20}, "innerColour": "#FF102030",
                   "root": {"bone": "R_hand"}}},
        {"kind": "PARTICLE", "param": {"texId": 9, "emitCount": 5, "rotEndMax": [0, 0, 360], "lifeMin": -1}}]})"),
                              file, &error))
        << error;
    // An 8-byte list head, then for each emitter a 44-byte record followed at once by its
    // parameter block: 188 bytes for SHINE and 620 for PARTICLE, 904 in all.
    ASSERT_EQ(file.size(), 8u + 44u + 188u + 44u + 620u);
    EXPECT_EQ(EEMIT_CheckList(file.data(), static_cast<uint32_t>(file.size())), 2);
    // With the last byte gone the second block is cut short, and the engine's check must give -1
    // instead of a count.
    EXPECT_EQ(EEMIT_CheckList(file.data(), static_cast<uint32_t>(file.size() - 1)), -1);

    // The second little-endian word of the head is the number of emitters, here 2.
    const uint8_t head[8] = {0, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(memcmp(file.data(), head, 8), 0);
    _EFTEMIT_T emitter;
    // Records are copied out of the byte buffer instead of being read through a cast pointer,
    // which keeps alignment and aliasing out of the test.
    memcpy(&emitter, file.data() + 8, sizeof(emitter));
    EXPECT_EQ(emitter.flags, 2u);
    EXPECT_EQ(emitter.id, EFT_ID_SHINE);
    EXPECT_EQ(emitter.pos.z, 3.0f);
    EXPECT_EQ(emitter.rot.y, 90.0f);

    _EPRGSHINEPARAM_T shine;
    // The first parameter block starts at 8 + 44 = 52.
    memcpy(&shine, file.data() + 52, sizeof(shine));
    _EPRGSHINEPARAM_T expected;
    // The whole block is compared with memcmp below, so every byte counts: members the JSON leaves
    // out, and the bytes after the bone name's terminator, have to be zero in the compiled block
    // too.
    memset(&expected, 0, sizeof(expected));
    expected.head.texId = 21;
    expected.head.life = 20;
    expected.head.blend = 1;
    expected.radiusStart = 4.0f;
    expected.radiusEnd = 8.0f;
    // The JSON gives only "from", yet the compiler also writes it to "current", so both must be 1
    // for the blocks to match.
    expected.scaleH.from = expected.scaleH.current = 1.0f;
    expected.scaleH.to = 2.0f;
    expected.scaleH.duration = 20.0f;
    expected.innerColour = 0xFF102030;
    strcpy(expected.root.bone, "R_hand");
    EXPECT_EQ(memcmp(&shine, &expected, sizeof(shine)), 0);

    _EPARPARAM_T particle;
    // The second block lies past the first block and the second emitter record: 52 + 188 + 44 =
    // 284.
    memcpy(&particle, file.data() + 52 + 188 + 44, sizeof(particle));
    EXPECT_EQ(particle.texId, 9);
    EXPECT_EQ(particle.emitCount, 5);
    EXPECT_EQ(particle.lifeMin, -1);
    EXPECT_EQ(particle.rotEndMax.z, 360.0f);
    // The JSON does not name "life" for this emitter, so it stays zero.
    EXPECT_EQ(particle.life, 0);
}

TEST(Eftc, NestedBlocksTakeTheirMembers)
{
    // A spiral generator holds a whole spiral block under "spiral".
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(Eftc::Compile(Json(R"({"emitters": [{"kind": "SPIRALG", "param": {
        "spiral": {"head": {"life": 30}, "trail": 12, "centrifugal": 0.5, "radius": {"from": 2, "to": 1}},
        "count": 3, "angleStep": 120}}]})"),
                              file, &error))
        << error;
    // One emitter only: 8 + 44 bytes before a 300-byte block, 352 in all.
    ASSERT_EQ(file.size(), 8u + 44u + 300u);
    _EPRGSPIRALGPARAM_T g;
    memcpy(&g, file.data() + 52, sizeof(g));
    EXPECT_EQ(g.spiral.head.life, 30);
    EXPECT_EQ(g.spiral.trail, 12);
    EXPECT_EQ(g.spiral.centrifugal, 0.5f);
    EXPECT_EQ(g.spiral.radius.to, 1.0f);
    EXPECT_EQ(g.count, 3);
    EXPECT_EQ(g.angleStep, 120.0f);
    // "centre" is no member of the nested block. The refusal has to give the dotted path from
    // "param" down, so that a mistake in a nested block can be told from one in the outer block.
    EXPECT_FALSE(Eftc::Compile(Json(R"({"emitters": [{"kind": "SPIRALG", "param": {"spiral": {"centre": 1}}}]})"),
                               file, &error));
    EXPECT_NE(error.find("spiral.centre"), std::string::npos) << error;
}

TEST(Eftc, BadEffectsAreRefusedNamingTheMember)
{
    struct Case {
        const char* effect;
        const char* said;
    };
    // Besides unknown names, the rows cover values of the wrong shape: a fraction for the
    // whole-number "life", too few or too many array elements, a colour of three digits where
    // eight are accepted above, and a bone name of 24 characters. The last row lacks the emitter
    // list itself.
    const Case cases[] = {
        {R"({"emitters": [{"kind": "GLITTER"}]})", "kind"},
        {R"({"emitters": [{"kind": "SHINE", "param": {"radius": 3}}]})", "radius"},
        {R"({"emitters": [{"kind": "SHINE", "param": {"head": {"lifetime": 3}}}]})", "head.lifetime"},
        {R"({"emitters": [{"kind": "SHINE", "param": {"head": {"life": 2.5}}}]})", "head.life"},
        {R"({"emitters": [{"kind": "SHINE", "param": {"offset": [1, 2]}}]})", "offset"},
        {R"({"emitters": [{"kind": "SHINE", "param": {"innerColour": "#FFF"}}]})", "innerColour"},
        {R"({"emitters": [{"kind": "SHINE", "param": {"root": {"bone": "a_bone_name_of_24_chars!"}}}]})", "root.bone"},
        {R"({"emitters": [{"kind": "MIRAGE", "param": {"speed": [1, 2, 3, 4, 5]}}]})", "speed"},
        {R"({"emitters": [{"kind": "SHINE", "pos": [1]}]})", "pos"},
        {R"({"effects": []})", "emitters"},
    };
    for (const Case& c : cases) {
        // Output and message are new for each case, so text left by an earlier refusal cannot
        // satisfy the search below.
        std::vector<uint8_t> file;
        std::string error;
        EXPECT_FALSE(Eftc::Compile(Json(c.effect), file, &error)) << c.effect;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
}

}  // namespace
