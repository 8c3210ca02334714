// The stage: the ".scn" and ".wat" blocks against their writer, malformed blocks refused, each
// stage index loaded from its generated pack and drawn (limits, fog, obstacles, sub-models),
// the floor query, tilting platforms with their joints, the index-5 layouts, the colour
// filters (also letterboxed) and the states that draw nothing.
#include "StageTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Action/Chr/Chr.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/Model/QZLSkelton.h"

namespace {

using namespace StageTest;

// Copies a block's raw bytes so that EXPECT_EQ can compare it with the writer's output byte for
// byte.
std::vector<uint8_t> Image(const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

// Counts the enabled primitives over every slot of the stage, so gaps left by cleared slots do not
// matter.
int Obstacles()
{
    int n = 0;
    for (const _STGOBSTACLE_T& o : Stage().obstacle) {
        n += (o.prim.flags & GLCOL_FLAG_ENABLE) ? 1 : 0;
    }
    return n;
}

// Reads the translation row of the joint's world matrix. The stage must have a first sub-model,
// since the pointer is not checked; a missing joint fails the test but yields the origin, so the
// caller can go on.
D3DXVECTOR3 JointPosition(const char* name)
{
    QZL::SkeltonBone* bone = Stage().pSubModel[0]->GetSkelton()->FindBone(name);
    EXPECT_NE(bone, nullptr) << name;
    return bone ? D3DXVECTOR3(bone->mWorld._41, bone->mWorld._42, bone->mWorld._43) : D3DXVECTOR3(0, 0, 0);
}

TEST(StageBlockTest, WritersMatchTheDefaultsAndMalformedBlocksAreRefused)
{
    // The log has to be open before the marks below are taken, as the warnings are looked up from
    // a mark onwards.
    TestLog::Open();
    EXPECT_EQ(StageWriter::WriteScn(StageWriter::ScnBlock()), Image(STAGE_GetDefaultScn(), STAGE_SCN_SIZE));
    EXPECT_EQ(StageWriter::WriteWat(StageWriter::WatBlock()), Image(STGWATER_GetDefault(), STGWATER_WAT_SIZE));
    // The rows follow from divisions * depth / width: 48 * 10 / 20 = 24 for the default block.
    EXPECT_EQ(STGWATER_GetRows(STGWATER_GetDefault()), 24);

    // .scn: shorter than the block is refused (no read past the image); longer uses its head.
    StageWriter::ScnBlock custom;
    // Differs from the default -4.5, so the value read back tells which block was used.
    custom.minX = -7.0f;
    std::vector<uint8_t> scn = StageWriter::WriteScn(custom);
    _STAGE_SCN_T out;
    EXPECT_TRUE(STAGE_ParseScn(scn.data(), scn.size(), &out));
    EXPECT_EQ(out.minX, -7.0f);
    std::vector<uint8_t> longer = scn;
    longer.resize(400, 0xEE);
    EXPECT_TRUE(STAGE_ParseScn(longer.data(), longer.size(), &out));
    EXPECT_EQ(out.minX, -7.0f);
    // The buffer is whole and only the stated size is short. The refusal also overwrites the -7
    // left by the parse before, so the caller gets the defaults and not stale values.
    EXPECT_FALSE(STAGE_ParseScn(scn.data(), 259, &out));
    EXPECT_EQ(out.minX, -4.5f);

    // .wat: each malformed block gives the default block with a warning.
    struct WatCase {
        // The trailing members have valid defaults, so only the cases with a non-finite origin,
        // height or scroll spell them out.
        const char* what;
        int32_t divisions;
        float width;
        float depth;
        size_t size;
        bool ok;
        float originX = 1.8f;
        float originZ = 2.0f;
        float height = 0.5f;
        float uvSpeedU = -0.0003f;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The divisions must lie in 16 to 64, and the row count is checked as well. With 48 divisions
    // over a width of 20, a depth of 1.9 gives 4.56, cut to 4 rows and refused, while 2.1 gives
    // 5.04 and passes with 5. A depth of 10.2 at 64 over 10 gives 65 rows, one too many.
    const WatCase cases[] = {
        {"defaults", 48, 20, 10, 224, true},      {"short", 48, 20, 10, 223, false},
        {"16 divisions", 16, 10, 10, 224, true},  {"64 divisions", 64, 10, 10, 224, true},
        {"15 divisions", 15, 10, 10, 224, false}, {"65 divisions", 65, 10, 10, 224, false},
        {"zero width", 48, 0, 10, 224, false},    {"negative depth", 48, 20, -1, 224, false},
        {"NaN width", 48, nan, 10, 224, false},   {"infinite depth", 48, 20, inf, 224, false},
        {"4 rows", 48, 20, 1.9f, 224, false},     {"5 rows", 48, 20, 2.1f, 224, true},
        {"65 rows", 64, 10, 10.2f, 224, false},
        {"NaN origin", 48, 20, 10, 224, false, nan},
        {"infinite origin", 48, 20, 10, 224, false, 1.8f, -inf},
        {"NaN height", 48, 20, 10, 224, false, 1.8f, 2.0f, nan},
        {"infinite height", 48, 20, 10, 224, false, 1.8f, 2.0f, inf},
        {"NaN scroll", 48, 20, 10, 224, false, 1.8f, 2.0f, 0.5f, nan},
    };
    for (const WatCase& c : cases) {
        StageWriter::WatBlock block;
        block.divisions = c.divisions;
        block.width = c.width;
        block.depth = c.depth;
        block.originX = c.originX;
        block.originZ = c.originZ;
        block.height = c.height;
        block.uvSpeedU = c.uvSpeedU;
        std::vector<uint8_t> wat = StageWriter::WriteWat(block);
        // Cuts the last byte off for the "short" case.
        wat.resize(c.size);
        // A fresh mark for each case keeps the warning of an earlier one from counting here.
        const size_t mark = TestLog::Mark();
        _STGWATER_PARAM_T param;
        EXPECT_EQ(STGWATER_Parse(wat.data(), wat.size(), &param), c.ok) << c.what;
        // The height shows which block came back: 0.5 is what the case wrote, 0.15 belongs to the
        // default block. A refused block must therefore be replaced as a whole, even if its height
        // was valid.
        EXPECT_EQ(param.height, c.ok ? 0.5f : 0.15f) << c.what;
        EXPECT_EQ(TestLog::Since(mark).find("STGWATER_Load") != std::string::npos, !c.ok) << c.what;
    }

    // Bytes 112-223 of a file are never seen.
    std::vector<uint8_t> wat = StageWriter::WriteWat(StageWriter::WatBlock());
    // Overwrites the whole tail. The memcmp below then fails if one of these bytes reaches the
    // parsed parameters.
    for (size_t i = 112; i < wat.size(); ++i) {
        wat[i] = 0x5A;
    }
    _STGWATER_PARAM_T param;
    ASSERT_TRUE(STGWATER_Parse(wat.data(), wat.size(), &param));
    EXPECT_EQ(memcmp(&param, STGWATER_GetDefault(), sizeof(param)), 0);
}

TEST(StageBlockTest, TableQueriesAnswerTheEmptyTextOutsideTheTable)
{
    EXPECT_STREQ(STAGE_GetModelName(6), "Stage03_b");
    EXPECT_STREQ(STAGE_GetPackName(1), "data/0100.qzp");
    // These are the nearest index on either side of the table, which ends at 6, and one far
    // outside. EXPECT_STREQ tells a null pointer from an empty text, so the queries must return a
    // real string.
    for (int index : {-1, 7, 1000}) {
        EXPECT_STREQ(STAGE_GetModelName(index), "") << index;
        EXPECT_STREQ(STAGE_GetPackName(index), "") << index;
        EXPECT_STREQ(STAGE_GetDispName(index), "") << index;
    }
    // The data set's writer names the same files.
    for (int index = 0; index < STAGE_INDEX_NUM; ++index) {
        EXPECT_STREQ(STAGE_GetModelName(index), StageWriter::GetStageInfo(index).model);
        EXPECT_STREQ(STAGE_GetPackName(index), StageWriter::GetStageInfo(index).pack);
    }
}

// The block tests above need no fixture because they work on memory alone; these tests load packs
// and draw, so they run on the stage fixture.
class StageLoadTest : public StageFixture {};

TEST_F(StageLoadTest, EachIndexLoadsItsPackAndDrawsWithItsSceneParameters)
{
    struct Case {
        int index;
        bool scn;         // with a .scn, else the defaults
        int obstacles;    // of the built-in layout
        bool subModel;
        bool motion;
    };
    // Index 1 is the one loaded without a scene file, which makes the same checks cover the
    // default limits and the default white fog.
    const Case cases[] = {
        {1, false, 2, false, false}, {2, true, 3, false, false}, {3, true, 4, false, false},
        {4, true, 5, true, false},   {5, true, 3, true, false},  {6, true, 5, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        StageWriter::ScnBlock block;
        block.fogNear = 2.0f;
        block.fogFar = 20.0f;
        // The blue byte changes with the index, up to 6 * 30 = 180, which still fits in the byte.
        // Together with the shifting minX, values left over from the previous stage would be
        // noticed.
        block.fogColor = 0xFF00C000u | static_cast<uint32_t>(c.index * 30);
        block.minX = -6.0f - static_cast<float>(c.index);
        block.maxX = 9.0f;
        block.maxY = 12.0f;
        const size_t mark = TestLog::Mark();
        ASSERT_TRUE(LoadStage(c.index, c.scn ? StageWriter::WriteScn(block) : std::vector<uint8_t>()));
        // A sub-model without a motion is no missing resource.
        EXPECT_EQ(TestLog::Since(mark).find("File not Found"), std::string::npos);
        EXPECT_EQ(Stage().index, c.index);
        EXPECT_EQ(STAGE_GetMinX(), c.scn ? block.minX : -4.5f);
        EXPECT_EQ(STAGE_GetMaxX(), c.scn ? 9.0f : 8.0f);
        // The test leaves the lower limit of the block alone, so 0 is expected with and without a
        // scene file.
        EXPECT_EQ(STAGE_GetMinY(), 0.0f);
        EXPECT_EQ(STAGE_GetMaxY(), c.scn ? 12.0f : 15.0f);
        EXPECT_EQ(Obstacles(), c.obstacles);
        EXPECT_EQ(Stage().pSubModel[0] != nullptr, c.subModel);
        EXPECT_EQ(Stage().pSubAnm[0] != nullptr, c.motion);
        EXPECT_EQ(STAGE_GetModel(), Stage().pModel);

        std::vector<uint32_t> pixels = Frame();
        // The far wall is fully fogged; the near ground is not.
        EXPECT_EQ(At(pixels, 160, 4), (c.scn ? block.fogColor : 0xFFFFFFFFu) & 0xFFFFFF);
        // The near ground must differ from the clear colour, which shows that something was drawn
        // there, and from the fog colour, which shows that the fog depends on distance.
        EXPECT_NE(At(pixels, 160, 235), kClear & 0xFFFFFF);
        EXPECT_NE(At(pixels, 160, 235), (c.scn ? block.fogColor : 0xFFFFFFFFu) & 0xFFFFFF);
        if (c.motion) {
            // A frame above 0 shows that the motion is being advanced and not merely attached to
            // the sub-model.
            EXPECT_GT(Stage().pSubAnm[0]->GetFrame(), 0.0f);
        }

        // Unloading drops the model and takes the stage's task off its list; the files are
        // released by a separate call that needs the index. Both run before the next index is
        // loaded into the same stage object.
        STAGE_Unload(&Stage());
        EXPECT_EQ(Stage().pModel, nullptr);
        EXPECT_EQ(Stage().task.next.Get(), nullptr);
        STAGE_ReleaseFiles(c.index);
    }
}

TEST_F(StageLoadTest, AShortSceneFileIsRefusedWithAWarningAndTheDefaultsPlay)
{
    StageWriter::ScnBlock block;
    block.minX = -9.0f;
    std::vector<uint8_t> scn = StageWriter::WriteScn(block);
    // The cut leaves the start of the block intact, so a loader that used part of the file could
    // still pick up the -9.
    scn.resize(200);
    const size_t mark = TestLog::Mark();
    // A bad scene file does not make the load fail: it still reports success and plays with the
    // default block.
    ASSERT_TRUE(LoadStage(2, scn));
    EXPECT_NE(TestLog::Since(mark).find("STAGE_Load"), std::string::npos);
    EXPECT_EQ(STAGE_GetMinX(), -4.5f);
    EXPECT_EQ(memcmp(&Stage().scn, STAGE_GetDefaultScn(), sizeof(_STAGE_SCN_T)), 0);
}

TEST_F(StageLoadTest, TheFloorQueryTakesTheHighestContact)
{
    ASSERT_TRUE(LoadStage(2));  // platforms at (-3.4, 2) 1.4, (6.5, 2) 1.7, (1.25, 4) 1.7; ground surface 3
    // A second platform exactly under the third one: the tie keeps the lower slot.
    const D3DXVECTOR3 twin(1.25f, 4.0f, 0.0f);
    // Goes into slot 3, after the three built-in platforms. Its surface 9 is expected in no case,
    // so a tie decided the wrong way shows in both id and surface.
    ASSERT_NE(STAGE_AddObstacle(&Stage(), 9, &twin, 1.0f, 0.0f), nullptr);
    const D3DXVECTOR3 high(0.0f, 3.0f, 0.0f);
    // Takes slot 4 with surface 7. At x = 0.5 it lies under the platform of slot 2, which spans
    // -0.45 to 2.95, so the start height decides between the two.
    ASSERT_NE(STAGE_AddObstacle(&Stage(), 7, &high, 1.0f, 0.0f), nullptr);
    struct Case {
        D3DXVECTOR3 from;
        bool lower;
        D3DXVECTOR3 to;
        bool found;
        int id;
        int surface;
        float height;
    };
    // A null lower end searches all the way down. With an end at y = 1 the search at x = -8 stops
    // above the ground and finds nothing, while at x = -3.4 it still meets the platform at 2. An
    // id of -1 is used for the ground and for a miss, so callers must look at the return value to
    // tell them apart.
    const Case cases[] = {
        {{-3.4f, 10, 0}, false, {}, true, 0, 2, 2.0f},
        {{1.25f, 10, 0}, false, {}, true, 2, 2, 4.0f},   // ties: slot 2 before slot 3
        {{0.5f, 10, 0}, false, {}, true, 2, 2, 4.0f},    // 4 above 3
        {{0.5f, 3.5f, 0}, false, {}, true, 4, 7, 3.0f},  // below the higher one
        {{-8.0f, 10, 0}, false, {}, true, -1, 3, 0.0f},  // ground surface of index 2
        {{-8.0f, 10, 0}, true, {-8.0f, 1, 0}, false, -1, 0, 0.0f},
        {{-3.4f, 10, 0}, true, {-3.4f, 1, 0}, true, 0, 2, 2.0f},
    };
    for (const Case& c : cases) {
        _STAGE_FLOOR_T floor;
        EXPECT_EQ(STAGE_QueryFloor(&floor, &c.from, c.lower ? &c.to : nullptr), c.found) << c.from.x << "," << c.from.y;
        EXPECT_EQ(floor.id, c.id) << c.from.x << "," << c.from.y;
        EXPECT_EQ(floor.surface, c.surface) << c.from.x << "," << c.from.y;
        EXPECT_NEAR(floor.height, c.height, 1e-4f) << c.from.x << "," << c.from.y;
    }
    // With no stage attached the queries must still answer: the floor result is reset, the limit
    // is 0 and the model is null.
    ctrl->mStage = nullptr;
    _STAGE_FLOOR_T floor;
    EXPECT_FALSE(STAGE_QueryFloor(&floor, &cases[0].from, nullptr));
    EXPECT_EQ(floor.id, -1);
    EXPECT_EQ(STAGE_GetMinX(), 0.0f);
    EXPECT_EQ(STAGE_GetModel(), nullptr);
    // Attaches the stage again, as it is still loaded when the test ends.
    ctrl->mStage = &Stage();
}

TEST_F(StageLoadTest, APushedPlatformTiltsToItsLimitAndReturnsWithItsJoint)
{
    ASSERT_TRUE(LoadStage(4));  // obstacle 0: (-2.5, 2, 0) half width 1.5, max tilt 14
    // A character standing on it near its right end, and one in the air above it.
    static _CHR_T standing, flying;
    // The characters are static and keep their contents if the test runs again in the same
    // process, so they are cleared first.
    memset(&standing, 0, sizeof(standing));
    memset(&flying, 0, sizeof(flying));
    CHR_TableInit();
    // Both get the same place, floor id and floor height. The airborne flag set afterwards is the
    // only difference, so it alone decides who follows the platform.
    for (_CHR_T* chr : {&standing, &flying}) {
        CHR_GroupAppend(chr, 1);
        ASSERT_TRUE(_CHR_NewID(chr));
        chr->pos[0] = -1.5f;
        chr->pos[1] = 2.0f;
        chr->floorId = 0;
        chr->floor.height = 2.0f;
    }
    flying.moveFlags = CHR_MV_AIRBORNE;
    // A reference to the live slot, so each check below sees the state after the latest step.
    const _STGOBSTACLE_T& o = Stage().obstacle[0];
    EXPECT_TRUE(STAGE_IsObstacleMoving(0));   // a tilting platform counts as moving
    EXPECT_FALSE(STAGE_IsObstacleMoving(16));
    const D3DXVECTOR3 right(-1.0f, 2.0f, 0.0f);  // one half width right of the centre
    float expected = 0.0f;
    // A push at one half width adds 0.015 to the angular velocity, and the step then adds the
    // velocity to the angle. Over five frames the velocity reaches 0.075 and the angle 0.015 +
    // 0.030 + 0.045 + 0.060 + 0.075 = 0.225 degrees.
    for (int frame = 1; frame <= 5; ++frame) {
        STAGE_PushObstacle(0, &right);
        TSK_ExecAll(true);
        expected += 0.015f * static_cast<float>(frame);
        EXPECT_NEAR(o.angVel, 0.015f * static_cast<float>(frame), 1e-5f);
        EXPECT_NEAR(o.angle, expected, 1e-4f);
        // The step uses up the pushes, so a platform has to be pushed again every frame to keep
        // tilting.
        EXPECT_EQ(o.pushes, 0);
    }
    // The angle is in degrees and a positive one leans the surface normal towards +x, which lowers
    // the right side.
    EXPECT_NEAR(o.prim.rect.normal.x, sinf(expected * 3.14159265f / 180.0f), 1e-3f);
    // The standing one follows the slope down (one unit right of the centre); the other stays.
    EXPECT_LT(standing.pos[1], 2.0f);
    EXPECT_EQ(standing.floor.height, standing.pos[1]);
    EXPECT_NEAR(standing.floorSlope, o.angle, 1e-4f);
    // Having the platform's floor id is not enough to be carried; an airborne character keeps its
    // height.
    EXPECT_EQ(flying.pos[1], 2.0f);
    // Takes both out of their slots and group before the table is shut down, because the static
    // objects outlive this test.
    for (_CHR_T* chr : {&standing, &flying}) {
        CHR_FreeSlot(chr);
        CHR_NodeUnlink(&chr->node);
    }
    CHR_TableTerm();
    // The joint of the first plank turns with it.
    QZL::SkeltonBone* joint = Stage().pSubModel[0]->GetSkelton()->FindBone("BGjoint_1");
    ASSERT_NE(joint, nullptr);
    // The joint turns against the sign of the platform's angle.
    EXPECT_NEAR(joint->mAngles.z, -o.angle, 1e-4f);
    // If the growth seen above goes on, 43 pushes in all pass the limit, as 0.015 * 43 * 44 / 2 =
    // 14.19. The count of 200 only keeps a platform that stops short from looping forever.
    for (int frame = 0; frame < 200 && o.angle < 14.0f; ++frame) {
        STAGE_PushObstacle(0, &right);
        TSK_ExecAll(true);
    }
    // The angle is set to the limit exactly and the velocity is dropped, so the overshoot does not
    // delay the return.
    EXPECT_EQ(o.angle, 14.0f);
    EXPECT_EQ(o.angVel, 0.0f);
    // A step without a push brings the platform back by a fixed 0.1 degrees.
    TSK_ExecAll(true);
    EXPECT_NEAR(o.angle, 13.9f, 1e-4f);
    TSK_ExecAll(true);
    EXPECT_NEAR(o.angle, 13.8f, 1e-4f);
    // A far push is clamped to one half width; a fixed platform ignores pushes.
    const D3DXVECTOR3 far(20.0f, 2.0f, 0.0f);
    // The point is 22.5 right of the centre, which unclamped would give 0.015 * 22.5 / 1.5 =
    // 0.225. The velocity is checked before a step, so the push itself changes it.
    STAGE_PushObstacle(0, &far);
    EXPECT_NEAR(o.angVel, 0.015f, 1e-6f);
    STAGE_ClearObstacle(&Stage(), 1);
    EXPECT_FALSE(STAGE_IsObstacleMoving(1));
    STAGE_ClearObstacle(&Stage(), 16);  // ignored
    EXPECT_EQ(Obstacles(), 4);
    // An index of -1 clears every slot, unlike 16, which left the other four platforms standing.
    STAGE_ClearObstacle(&Stage(), -1);
    EXPECT_EQ(Obstacles(), 0);
}

TEST_F(StageLoadTest, IndexFiveLayoutsPlaceTheStepJoints)
{
    ASSERT_TRUE(LoadStage(5));
    struct Case {
        int layout;
        int used;  // layout the clamp picks
    };
    // Each entry is x, y, z and tilt of one step. An x of 1000 marks a step that the layout does
    // not use; its joint is parked far away at (1000, 0, 1000) and it gets no obstacle.
    const float kLayouts[4][5][4] = {
        {{-6.0f, 2.5f, 0, 8}, {5.0f, 2.0f, 0, 15}, {6.5f, 4.4f, 0, -20}, {1000, 0, 1000, 0}, {1000, 0, 1000, 0}},
        {{-6.5f, 4.2f, 0, 0}, {-2.5f, 3.4f, 0, 0}, {2.0f, 2.0f, 0, 0}, {6.5f, 3.0f, 0, 0}, {1000, 0, 1000, 0}},
        {{0.0f, 2.0f, 0, 0}, {-2.3f, 4.0f, 0, 0}, {2.3f, 4.0f, 0, 0}, {0.0f, 6.0f, 0, 0}, {1000, 0, 1000, 0}},
        {{7.0f, 2.0f, 0, 10}, {6.0f, 4.4f, 0, -16}, {-5.6f, 3.7f, 0, 12}, {-1.5f, 6.4f, 0, 0}, {1.2f, 5.9f, 0, 0}},
    };
    // The layouts are switched on one loaded stage, so joints and obstacles of the previous layout
    // must be replaced. Numbers outside 0 to 3 go to the nearest end: 7 uses 3 and -4 uses 0.
    const Case cases[] = {{1, 1}, {2, 2}, {3, 3}, {7, 3}, {-4, 0}, {0, 0}};
    for (const Case& c : cases) {
        STAGE_SetObstacles(&Stage(), c.layout);
        int present = 0;
        for (int n = 0; n < 5; ++n) {
            const float* e = kLayouts[c.used][n];
            char name[16];
            snprintf(name, sizeof(name), "BGjoint_%d", n + 1);
            const D3DXVECTOR3 at = JointPosition(name);
            EXPECT_NEAR(at.x, e[0], 1e-3f) << c.layout << " " << name;
            EXPECT_NEAR(at.y, e[1], 1e-3f) << c.layout << " " << name;
            EXPECT_NEAR(at.z, e[2], 1e-3f) << c.layout << " " << name;
            if (e[0] != 1000.0f) {
                // Obstacles fill the slots from 0 without gaps, while the joints are numbered from
                // 1. Counting the present steps separately keeps the two apart.
                const _STGOBSTACLE_T& o = Stage().obstacle[present++];
                EXPECT_EQ(o.angle, e[3]) << c.layout << " " << name;
                EXPECT_EQ(o.prim.rect.offset.x, e[0]) << c.layout << " " << name;
                EXPECT_EQ(o.prim.rect.halfWidth, 1.5f);
            }
        }
        // Layout 0 gives 3 obstacles, 1 and 2 give 4, and 3 gives 5, so a slot left over from a
        // larger layout would be counted.
        EXPECT_EQ(Obstacles(), present) << c.layout;
    }
}

TEST_F(StageLoadTest, ColourFiltersCoverTheTopAndBottomBandsAlsoLetterboxed)
{
    StageWriter::ScnBlock block;
    // These bits switch on both bands, the upper and the lower one.
    block.flags = 0x6;
    block.upperHeight = 360.0f;  // half the base screen
    // Equal colours at both ends make the gradient flat, so any pixel inside the band can be
    // compared exactly.
    block.upperColorTop = 0xFFFF0000u;
    block.upperColorBottom = 0xFFFF0000u;
    block.lowerHeight = 180.0f;
    block.lowerColorTop = 0xFF0000FFu;
    block.lowerColorBottom = 0xFF0000FFu;
    ASSERT_TRUE(LoadStage(1, StageWriter::WriteScn(block)));
    std::vector<uint32_t> pixels = Frame();
    // 320 x 240 from the 960 x 720 base: a third of each base line.
    EXPECT_EQ(At(pixels, 10, 0), 0xFF0000u);
    // The upper band covers 360 / 3 = 120 rows and the lower 180 / 3 = 60, starting at row 180.
    // The samples lie about two rows from each edge, which leaves room for rounding there.
    EXPECT_EQ(At(pixels, 310, 118), 0xFF0000u);
    EXPECT_NE(At(pixels, 160, 122), 0xFF0000u);
    EXPECT_NE(At(pixels, 160, 178), 0x0000FFu);
    EXPECT_EQ(At(pixels, 10, 182), 0x0000FFu);
    EXPECT_EQ(At(pixels, 310, 239), 0x0000FFu);

    // Full screen on a 400 x 400 mode: 50 rows of bar above and below a 1.25 scale.
    FullScreenScope fullScreen(400, 400);
    ASSERT_TRUE(fullScreen.ok);
    pixels = Frame();
    EXPECT_EQ(At(pixels, 200, 20), 0u);  // the bar stays black
    // The picture takes rows 50 to 349. The upper band is 120 * 1.25 = 150 rows, from 50 to 199,
    // and the lower 60 * 1.25 = 75 rows, from 275 to 349.
    EXPECT_EQ(At(pixels, 10, 51), 0xFF0000u);
    EXPECT_EQ(At(pixels, 390, 197), 0xFF0000u);
    EXPECT_EQ(At(pixels, 10, 352 - 76), 0x0000FFu);
    EXPECT_EQ(At(pixels, 390, 348), 0x0000FFu);
    EXPECT_EQ(At(pixels, 200, 380), 0u);
}

TEST_F(StageLoadTest, NothingIsDrawnInTheIntermissionOrWithTheFieldHidden)
{
    StageWriter::ScnBlock block;
    block.flags = 0x2;
    ASSERT_TRUE(LoadStage(1, StageWriter::WriteScn(block)));
    struct Case {
        int state;
        uint32_t flags;
        uint32_t view;
        int models;
        int filters;
    };
    // State 1 and the field flag suppress the model and the filter together, while the view flag
    // hides the model and leaves the filter.
    const Case cases[] = {
        {0, 0, 0, 1, 1},
        {1, 0, 0, 0, 0},
        {0, ACTCTRL_FLAG_NO_FIELD_DRAW, 0, 0, 0},
        {0, 0, STAGE_VIEW_NO_MODEL, 0, 1},
    };
    for (const Case& c : cases) {
        ctrl->mState = c.state;
        ctrl->mFlags = c.flags;
        Stage().viewFlags = c.view;
        // The step only queues draw entries, which is what lets the test count them by priority
        // without rendering.
        TSK_ExecAll(true);
        EXPECT_EQ(Entries(STAGE_DRAW_PRIORITY), c.models) << c.state << " " << c.flags << " " << c.view;
        EXPECT_EQ(Entries(STAGE_FILTER_PRIORITY), c.filters) << c.state << " " << c.flags << " " << c.view;
        // Nothing here draws the lists, so they are emptied by hand; otherwise the entries would
        // add to the next case's count.
        renderer->purgeDrawLists(0);
    }
    gctrl->mDebugFlags = 2;
    // The last case left the model hidden by its view flag. State and flags are put back to those
    // of the first case, which drew one model, so the debug flag alone explains the count of 0.
    ctrl->mState = 0;
    ctrl->mFlags = 0;
    Stage().viewFlags = 0;
    TSK_ExecAll(true);
    EXPECT_EQ(Entries(STAGE_DRAW_PRIORITY), 0);
    renderer->purgeDrawLists(0);
}

}  // namespace
