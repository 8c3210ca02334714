// Effect emitters and effect files: placement by offset, matrix and angles, chains, the file
// image played in order up to where it ends, resident files and the character's floor-effect
// table.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Effect/Particle/EParticle.h"
#include "Effect/Program/EPRGShine.h"
#include "Effect/Program/EPRGSpiral.h"
#include "Effect/QZLEffect.h"
#include "Effect/QZLEffectEmitter.h"
#include "Utility/QZLMathFunction.h"
#include "common/Effect/EffectTestSupport.h"

namespace {

using namespace EffectTest;

// Builds a shine block that draws at once and has no end of life (-1 is the third Head argument).
// offsetX doubles as a tag: the tests read it back from the running program to tell which block
// started it.
_EPRGSHINEPARAM_T ShineBlock(float offsetX)
{
    _EPRGSHINEPARAM_T block;
    // Cleared as a whole because the block is also written into file images byte by byte, so
    // fields not set below must have known values.
    memset(&block, 0, sizeof(block));
    block.head = Head(0, 0, -1, 0);
    block.offset = D3DXVECTOR3(offsetX, 0.0f, 0.0f);
    block.radiusStart = 1.0f;
    block.radiusEnd = 1.0f;
    return block;
}

// Programs returns the common heads. The cast relies on the head lying at the start of the shine
// program, so pass it only entries listed for EPRGSHINE_Task.
_EPRGSHINE_T* Shine(_EPRG_T* head)
{
    return reinterpret_cast<_EPRGSHINE_T*>(head);
}

void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-4f);
    EXPECT_NEAR(v.y, y, 1e-4f);
    EXPECT_NEAR(v.z, z, 1e-4f);
}

class EffectEmitterTest : public EffectFixture {};

TEST_F(EffectEmitterTest, AFileStartsEveryEntryInFileOrderWithoutFollowingItsLinks)
{
    // An image with no entries is still a valid buffer; playing it has to start nothing.
    std::vector<uint8_t> none = WriteEft({});
    EEMIT_ReqList(none.data(), static_cast<uint32_t>(none.size()), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, 0);
    EXPECT_TRUE(Programs(EPRGSHINE_Task).empty());

    EftEntry first;
    first.id = EFT_ID_SHINE;
    first.block = Bytes(ShineBlock(1.0f));
    // Both entries carry a stored link of 0, since second is copied from first. A reader that
    // walked the links would stop after one shine; two are expected, so position in the file
    // decides.
    first.storedNext = 0;
    EftEntry second = first;
    second.block = Bytes(ShineBlock(2.0f));
    std::vector<uint8_t> file = WriteEft({first, second});
    EXPECT_EQ(EEMIT_CheckList(file.data(), static_cast<uint32_t>(file.size())), 2);
    EEMIT_ReqList(file.data(), static_cast<uint32_t>(file.size()), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, 0);
    // The list is in start order, which is what lets offsets 1 and 2 prove the order of the
    // entries.
    std::vector<_EPRG_T*> shines = Programs(EPRGSHINE_Task);
    ASSERT_EQ(shines.size(), 2u);
    EXPECT_FLOAT_EQ(Shine(shines[0])->offset.x, 1.0f);
    EXPECT_FLOAT_EQ(Shine(shines[1])->offset.x, 2.0f);
}

// A file is data: a matrix or model address in a block is never followed, and counts and
// timings too large for the pools are bounded before anything starts. Negative timings and
// draw counts up to the documented maximum are kept as read.
TEST_F(EffectEmitterTest, FileBlocksBringNoPointersAndTheirCountsAreBounded)
{
    _EPRGSHINEPARAM_T shine = ShineBlock(0.0f);
    // Arbitrary nonzero 32-bit values in the place of addresses. The root must come out invalid
    // below; a program that followed one of them would read unrelated memory.
    shine.root.matrix.value = 0x12345678u;
    shine.root.model.value = 0x0BADF00Du;
    strcpy(shine.root.bone, "Head");
    // Added up unbounded, these three would overflow a 32-bit int. The total expected below, 3 <<
    // 20 or 3145728, is what three timings of 1 << 20 add up to.
    shine.head.fadeIn = INT32_MAX;
    shine.head.life = INT32_MAX;
    shine.head.fadeOut = INT32_MAX;
    shine.head.drawCount = INT32_MAX;
    _EPRGSPIRALGPARAM_T generator;
    memset(&generator, 0, sizeof(generator));
    generator.spiral.head = Head(0, 0, 10, 0);
    generator.spiral.trail = 4;
    generator.spiral.subdiv = INT32_MAX;
    generator.spiral.root.matrix.value = 0x12345678u;
    // Count and subdivision are both far beyond the pools. The count shows in how many spirals run
    // after two frames, the subdivision in each spiral's subdiv.
    generator.count = INT32_MAX;
    generator.interval = 1;
    generator.life = 0;
    EftEntry first;
    first.id = EFT_ID_SHINE;
    first.block = Bytes(shine);
    EftEntry second;
    second.id = EFT_ID_SPIRALG;
    second.block = Bytes(generator);
    // The counterpart of the first block: odd values that are within bounds and must arrive
    // unchanged.
    _EPRGSHINEPARAM_T asRead = ShineBlock(0.0f);
    asRead.head.delay = -3;
    asRead.head.fadeIn = -5;
    asRead.head.life = -7;
    asRead.head.fadeOut = -2;
    asRead.head.drawCount = 200;
    EftEntry third;
    third.id = EFT_ID_SHINE;
    third.block = Bytes(asRead);
    std::vector<uint8_t> file = WriteEft({first, second, third});
    EEMIT_ReqList(file.data(), static_cast<uint32_t>(file.size()), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, 0);
    std::vector<_EPRG_T*> shines = Programs(EPRGSHINE_Task);
    // Three entries but two shines, because the middle one is a spiral generator with its own
    // task. shines[1] is therefore the third entry of the file.
    ASSERT_EQ(shines.size(), 2u);
    EXPECT_FALSE(MTXROOT_IsValid(&Shine(shines[0])->root));
    EXPECT_EQ(shines[0]->lifeTotal, 3 << 20);
    // Guards the check on 200 below: if the maximum dropped under 256, draw counts that files may
    // hold would start to be cut.
    EXPECT_GE(EFT_DRAW_COUNT_MAX, 256);
    EXPECT_EQ(shines[0]->param.drawCount, EFT_DRAW_COUNT_MAX);
    const _EPRGPARAM_T& kept = shines[1]->param;
    EXPECT_EQ(kept.delay, -3);
    EXPECT_EQ(kept.fadeIn, -5);
    EXPECT_EQ(kept.life, -7);
    EXPECT_EQ(kept.fadeOut, -2);
    EXPECT_EQ(kept.drawCount, 200);
    // -5 - 7 - 2 = -14: the total is fadeIn + life + fadeOut, and the delay of -3 is not part of
    // it.
    EXPECT_EQ(shines[1]->lifeTotal, -14);
    // The generator emits while it runs, not when it is requested, so the frames have to pass
    // before spirals can be listed.
    Step(2);
    const std::vector<_EPRG_T*> spirals = Programs(EPRGSPIRAL_Task);
    EXPECT_EQ(spirals.size(), static_cast<size_t>(EPRGSPIRAL_POOL_NUM));
    for (_EPRG_T* spiral : spirals) {
        EXPECT_FALSE(MTXROOT_IsValid(&reinterpret_cast<_EPRGSPIRAL_T*>(spiral)->root));
        EXPECT_LE(reinterpret_cast<_EPRGSPIRAL_T*>(spiral)->subdiv, EPRGSPIRAL_TRAIL_NUM);
    }
}

// The emitter's angles and the request's add up: (10, 0, 0) + (0, 90, 0) = (10, 90, 0). IGNOREDIR
// drops the request's share and leaves (10, 0, 0); RANDROT replaces the sum with drawn angles.
TEST_F(EffectEmitterTest, AnglesComeFromTheEmitterTheRequestOrChance)
{
    _EPRGSHINEPARAM_T* block = Keep(ShineBlock(0.0f));
    _EFTEMIT_T& emitter = *Keep(_EFTEMIT_T());
    EEMIT_Init(&emitter, nullptr, EFT_ID_SHINE, block);
    emitter.rot = D3DXVECTOR3(10.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 dir(0.0f, 90.0f, 0.0f);
    struct Case {
        uint32_t flags;
        float x, y;
    } cases[] = {{0, 10.0f, 90.0f}, {EEMIT_FLAG_IGNOREDIR, 10.0f, 0.0f}};
    for (const Case& c : cases) {
        emitter.flags = c.flags;
        EEMIT_Req(&emitter, 0, nullptr, &dir, nullptr, nullptr, true, nullptr, nullptr, 0);
        // Earlier shines are endless and still listed, so the one just requested is the last.
        _EPRGSHINE_T* shine = Shine(Programs(EPRGSHINE_Task).back());
        ExpectVec(shine->rot, c.x, c.y, 0.0f);
    }
    // A fixed seed keeps the eight draws the same from run to run.
    NUM_RandSeed(5);
    emitter.flags = EEMIT_FLAG_RANDROT;
    for (int i = 0; i < 8; ++i) {
        EEMIT_Req(&emitter, 0, nullptr, &dir, nullptr, nullptr, true, nullptr, nullptr, 0);
        const D3DXVECTOR3 rot = Shine(Programs(EPRGSHINE_Task).back())->rot;
        for (float a : {rot.x, rot.y, rot.z}) {
            EXPECT_GE(a, 0.0f);
            EXPECT_LE(a, 360.0f);
        }
        // The range check alone would also accept the plain sum (10, 90, 0); this shows that the
        // angles were really drawn.
        EXPECT_FALSE(rot.x == 10.0f && rot.y == 90.0f);
    }
}

// The result is pos plus the emitter's own offset turned by the matrix. The quarter turn about Z
// takes (1, 0, 0) to (0, 1, 0), so pos (1, 2, 3) becomes (1, 3, 3).
TEST_F(EffectEmitterTest, TheMatrixTurnsTheOffsetButDoesNotMoveIt)
{
    _EPRGSHINEPARAM_T* block = Keep(ShineBlock(0.0f));
    _EFTEMIT_T& emitter = *Keep(_EFTEMIT_T());
    EEMIT_Init(&emitter, nullptr, EFT_ID_SHINE, block);
    D3DXMATRIX m;
    MTX_RotationAxisIndex(&m, 2, 90.0f);
    // A translation large enough to notice: if it were applied, x would be off by 10 in both
    // checks.
    m._41 = 10.0f;
    const D3DXVECTOR3 pos(1.0f, 2.0f, 3.0f);
    EEMIT_Req(&emitter, 0, &pos, nullptr, &m, nullptr, true, nullptr, nullptr, 0);
    // The emitter has no offset of its own yet, so pos arrives as given, neither turned nor moved.
    ExpectVec(Shine(Programs(EPRGSHINE_Task).back())->offset, 1.0f, 2.0f, 3.0f);
    emitter.pos = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    EEMIT_Req(&emitter, 0, &pos, nullptr, &m, nullptr, true, nullptr, nullptr, 0);
    ExpectVec(Shine(Programs(EPRGSHINE_Task).back())->offset, 1.0f, 3.0f, 3.0f);
}

TEST_F(EffectEmitterTest, AChainStartsEveryEmitterNotSkipped)
{
    _EPRGSHINEPARAM_T* blocks = Keep(std::array<_EPRGSHINEPARAM_T, 3>{ShineBlock(1.0f), ShineBlock(2.0f),
                                                                       ShineBlock(3.0f)})->data();
    _EFTEMIT_T* chain = Keep(std::array<_EFTEMIT_T, 3>())->data();
    // The second argument is the predecessor. Linking goes from front to back, each emitter being
    // hooked behind one that is already set up.
    EEMIT_Init(&chain[0], nullptr, EFT_ID_SHINE, &blocks[0]);
    EEMIT_Init(&chain[1], &chain[0], EFT_ID_SHINE, &blocks[1]);
    EEMIT_Init(&chain[2], &chain[1], EFT_ID_SHINE, &blocks[2]);
    chain[1].flags = EEMIT_FLAG_SKIP;
    // The false argument makes the request run down the whole chain from chain[0]. With the middle
    // emitter skipped, blocks 1 and 3 start.
    EEMIT_Req(&chain[0], 0x40, nullptr, nullptr, nullptr, nullptr, false, RecordCallback, &blocks[0], 9);
    std::vector<_EPRG_T*> shines = Programs(EPRGSHINE_Task);
    ASSERT_EQ(shines.size(), 2u);
    EXPECT_FLOAT_EQ(Shine(shines[0])->offset.x, 1.0f);
    EXPECT_FLOAT_EQ(Shine(shines[1])->offset.x, 3.0f);
    // The requester's flags, value and callback travel in each program's head.
    for (_EPRG_T* head : shines) {
        EXPECT_EQ(head->param.flags, 0x40u);
        EXPECT_EQ(head->value, 9);
        EXPECT_EQ(head->callback.Get(), RecordCallback);
        EXPECT_EQ(head->userData.Get(), &blocks[0]);
    }
    // With true in that place the request stops at the emitter it was given, so one shine joins
    // the two already running: 2 + 1 = 3.
    EEMIT_Req(&chain[0], 0, nullptr, nullptr, nullptr, nullptr, true, nullptr, nullptr, 0);
    EXPECT_EQ(Programs(EPRGSHINE_Task).size(), 3u);
}

TEST_F(EffectEmitterTest, ParticleEmittersTakeTheRequestersFlagsValueAndCallback)
{
    _EPARPARAM_T zero;
    memset(&zero, 0, sizeof(zero));
    _EPARPARAM_T& block = *Keep(zero);
    block.life = -1;
    block.maxParticles = 4;
    _EFTEMIT_T& emitter = *Keep(_EFTEMIT_T());
    EEMIT_Init(&emitter, nullptr, EFT_ID_PARTICLE, &block);
    EEMIT_Req(&emitter, 0x8, nullptr, nullptr, nullptr, nullptr, true, RecordCallback, &block, 3);
    // Nothing else has requested particles in this test, so the emitter is found in slot 0.
    _EPAREMIT_T* e = EPAR_GetEmitter(0);
    ASSERT_TRUE(e->state & EPAREMIT_USED);
    EXPECT_EQ(e->reqFlags, 0x8u);
    EXPECT_EQ(e->value, 3);
    Step();
    // The callback sees a head holding only those.
    EXPECT_EQ(TheRecorder().calls, 1);
    EXPECT_EQ(TheRecorder().lastFlags, 0x8u);
    EXPECT_EQ(TheRecorder().lastValue, 3);
    EXPECT_EQ(TheRecorder().lastUser, &block);
}

// Every entry is played once, in file order, up to where the image ends: an entry with an
// unknown id meets EEMIT_Req's error (it has no block) and the entries after it still start;
// an entry cut short ends the file with a warning. EEMIT_CheckList refuses all but whole
// images of known ids.
TEST_F(EffectEmitterTest, ImagesPlayTheirEntriesUpToWhereTheyEnd)
{
    // The unknown id raises a fatal error; the hook turns it into a count that Asserts() returns,
    // so the table can go on.
    QZL::SetAssertHook(CountAssert);
    EftEntry shine;
    shine.id = EFT_ID_SHINE;
    shine.block = Bytes(ShineBlock(1.0f));
    EftEntry unknown;
    unknown.id = 11;
    const std::vector<uint8_t> good = WriteEft({shine, shine});
    const uint32_t size = static_cast<uint32_t>(good.size());
    const std::vector<uint8_t> badId = WriteEft({shine, unknown, shine});
    // The entry count is a 32-bit number at byte 4 of the image, low byte first. Writing 3 there
    // claims one entry more than the two stored; filling all four bytes with 0xFF makes it -1.
    std::vector<uint8_t> moreCounted = good;
    moreCounted[4] = 3;
    std::vector<uint8_t> negative = good;
    memset(negative.data() + 4, 0xFF, 4);
    // checked is the result of EEMIT_CheckList, started the number of shines EEMIT_ReqList leaves
    // running. They differ on purpose: cut by one byte, the image is refused by the check (-1),
    // yet playing it still starts the first shine and then warns.
    struct Case {
        const char* name;
        const std::vector<uint8_t>* image;
        uint32_t size;
        int checked;
        size_t started;
        bool warned;
        int errors;
    } cases[] = {
        {"whole", &good, size, 2, 2, false, 0},
        {"cut in the last block", &good, size - 1, -1, 1, true, 0},
        {"cut in the header", &good, 7, -1, 0, true, 0},
        {"an id outside 0..10", &badId, static_cast<uint32_t>(badId.size()), -1, 2, false, 1},
        {"more entries counted than stored", &moreCounted, size, -1, 2, true, 0},
        {"a negative count", &negative, size, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EEMIT_CheckList(c.image->data(), c.size), c.checked) << c.name;
        Asserts() = 0;
        // Taken after the check has run, so that the searches below see nothing but what
        // EEMIT_ReqList logged for this case.
        const size_t mark = TestLog::Mark();
        EEMIT_ReqList(c.image->data(), c.size, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(Programs(EPRGSHINE_Task).size(), c.started) << c.name;
        const std::string log = TestLog::Since(mark);
        // The searches match the literal log text; a change to either message has to be made here
        // too.
        EXPECT_EQ(log.find("EEMIT_ReqList: エフェクトファイルが不正") != std::string::npos, c.warned) << c.name;
        EXPECT_EQ(log.find("EEMIT_Req: エミッターのエフェクトIDが不正") != std::string::npos, c.errors > 0) << c.name;
        EXPECT_EQ(Asserts(), c.errors) << c.name;
        // The shines are endless, so without this the next case would count them as its own.
        EPRG_ClearAll();
    }
}

// Unlike the unknown entry in the image test, this emitter does have a block, so the error can
// come from nothing but the id.
TEST_F(EffectEmitterTest, AnUnknownIdIsAFatalError)
{
    QZL::SetAssertHook(CountAssert);
    unsigned char* block = Keep(std::array<unsigned char, 64>())->data();
    _EFTEMIT_T& emitter = *Keep(_EFTEMIT_T());
    EEMIT_Init(&emitter, nullptr, 12, block);
    const size_t mark = TestLog::Mark();
    EEMIT_Req(&emitter, 0, nullptr, nullptr, nullptr, nullptr, true, nullptr, nullptr, 0);
    EXPECT_NE(TestLog::Since(mark).find("EEMIT_Req: エミッターのエフェクトIDが不正"), std::string::npos);
    EXPECT_EQ(Asserts(), 1);
}

TEST_F(EffectEmitterTest, SwappingKeepsTheChainConsistentBothWays)
{
    _EFTEMIT_T* e = Keep(std::array<_EFTEMIT_T, 4>())->data();
    EEMIT_Init(&e[0], nullptr, 0, nullptr);
    for (int i = 1; i < 4; ++i) {
        EEMIT_Init(&e[i], &e[i - 1], static_cast<uint32_t>(i), nullptr);
    }
    // Swapping neighbours touches six links: both of e[1] and e[2], next of e[0] and prev of e[3].
    // The order 0, 1, 2, 3 becomes 0, 2, 1, 3, and the walk checks next and prev at each stop.
    EEMIT_SwapNext(&e[1]);
    const _EFTEMIT_T* order[4] = {&e[0], &e[2], &e[1], &e[3]};
    const _EFTEMIT_T* walk = &e[0];
    for (int i = 0; i < 4; ++i) {
        // Asserted rather than expected, so that a wrong link ends the test before the walk goes
        // on through it.
        ASSERT_EQ(walk, order[i]) << i;
        EXPECT_EQ(walk->prev.Get(), i > 0 ? order[i - 1] : nullptr) << i;
        walk = walk->next.Get();
    }
    EXPECT_EQ(walk, nullptr);
    EEMIT_SwapNext(&e[3]);  // no successor: nothing changes
    EXPECT_EQ(e[3].prev.Get(), &e[1]);
}

// Holds the resident image in static storage, because CommonSource hands out a pointer to the
// bytes themselves and the vector has to outlive the request.
std::vector<uint8_t>& CommonFile()
{
    static std::vector<uint8_t> file;
    return file;
}
int s_asked = -1;
// Knows a single resident file, index 3, and answers null for others without writing the size. The
// index is noted first, so a refused one still shows in s_asked.
const void* CommonSource(int index, uint32_t* size)
{
    s_asked = index;
    if (index != 3) {
        return nullptr;
    }
    *size = static_cast<uint32_t>(CommonFile().size());
    return CommonFile().data();
}

TEST_F(EffectEmitterTest, ResidentFilesPlayByIndex)
{
    EftEntry shine;
    shine.id = EFT_ID_SHINE;
    shine.block = Bytes(ShineBlock(0.0f));
    CommonFile() = WriteEft({shine});
    const D3DXVECTOR3 pos(4.0f, 5.0f, 6.0f);
    EFT_ReqCommon(3, 0, &pos, nullptr, nullptr, nullptr, nullptr, nullptr, 0);  // no source yet
    EXPECT_TRUE(Programs(EPRGSHINE_Task).empty());
    EFT_SetCommonFileSource(CommonSource);
    for (int index : {221, -1}) {
        s_asked = -1;
        EFT_ReqCommon(index, 0, &pos, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        // The number of files is checked before the source is called: a call for 221 would have
        // left 221 here.
        EXPECT_EQ(s_asked, -1) << index;
    }
    // Index 4 is in range and does reach the source, which has no such file; null must start
    // nothing.
    EFT_ReqCommon(4, 0, &pos, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(Programs(EPRGSHINE_Task).empty());
    EFT_ReqCommon(3, 0, &pos, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    ASSERT_EQ(Programs(EPRGSHINE_Task).size(), 1u);
    ExpectVec(Shine(Programs(EPRGSHINE_Task)[0])->offset, 4.0f, 5.0f, 6.0f);
    // A direction becomes the angles that turn the X axis onto it.
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    EFT_ReqCommonDir(3, 0, &pos, &up, nullptr, nullptr, nullptr, nullptr, 0);
    ExpectVec(Shine(Programs(EPRGSHINE_Task).back())->rot, 0.0f, 0.0f, 90.0f);
}

// Five rows, for the numbers -1 to -5, of seven columns, one for each surface attribute.
int32_t s_table[35];
int32_t s_attr = 0;
// The address of s_attr serves as the one character that has a table. The attribute is written for
// others as well, so a null table is the sole sign that there is none.
const int32_t* FloorTable(const void* chr, int32_t* attr)
{
    *attr = s_attr;
    return chr == &s_attr ? s_table : nullptr;
}

TEST_F(EffectEmitterTest, FloorEffectNumbersResolveThroughTheCharactersTable)
{
    for (int i = 0; i < 35; ++i) {
        // Each value gives away its index, so a wrong row or column can be read from the failure.
        s_table[i] = 100 + i;
    }
    EXPECT_EQ(EFT_ResolveChrEffectId(&s_attr, -3), -3);  // no source installed
    EFT_SetChrFloorEffectSource(FloorTable);
    s_attr = 2;
    // The index is (-n - 1) * 7 + attribute. For -3 and attribute 2 that is 2 * 7 + 2 = 16, hence
    // 116; -5 gives 30, hence 130. -6 would need a sixth row and comes back unchanged, as do
    // positive numbers.
    struct Case {
        const void* chr;
        int n;
        int expect;
    } cases[] = {
        {&s_attr, -3, 116}, {&s_attr, -1, 102}, {&s_attr, -5, 130}, {&s_attr, 5, 5},
        {&s_attr, -6, -6},  {nullptr, -3, -3},  {&s_table, -3, -3},  // a character without a table
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EFT_ResolveChrEffectId(c.chr, c.n), c.expect) << c.n;
    }
    // A surface attribute outside the seven columns is not looked up.
    for (int attr : {7, -1}) {
        // Unchecked, 7 would land in the first column of the next row and -1 in front of the
        // table.
        s_attr = attr;
        EXPECT_EQ(EFT_ResolveChrEffectId(&s_attr, -1), -1) << attr;
    }
}

}  // namespace
