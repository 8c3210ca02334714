// The collision tool driven by the merged pad record, frame by frame, without a renderer.
#include <gtest/gtest.h>

#include <string>

#include "Debug/QZLDebugFont.h"
#include "Graphics/QZLPrimitive.h"
#include "IO/QZLPad.h"
#include "TestLog.h"
#include "Utility/QZLNumFunction.h"
#include "Viewer/CollisionTest.h"
#include "game/Viewer/ViewerSupport.h"

namespace {

const uint32_t kUp = 0x1000, kDown = 0x2000, kSize = 0x8;

class CollisionToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        NUM_InitTables();
        // The pad is created once and left in place by TearDown, so later tests find it here.
        if (!QZL::Pad::GetInstance()) {
            QZL::Pad::Create(nullptr);
        }
        tool = new (QZL::Memory::AREA_TYPE_APP) CollisionTest();
        tool->Init();
    }
    void TearDown() override
    {
        tool->Release();
        delete tool;
        // The record belongs to the pad, which outlives the tool; words left in it would reach the
        // next test.
        Record()->buttons = {};
        QZL::DebugFont::Clear(0);
        GLPRIM_Init();
    }
    static QZL::Pad::DeviceRecord* Record() { return QZL::Pad::GetInstance()->GetPad(-1); }
    // One frame with these words; the queued text of that frame.
    std::string Frame(uint32_t hold, uint32_t repeat = 0)
    {
        // Empties the queue first, so the returned text belongs to this frame alone. The words go
        // straight into the record without a pad update.
        QZL::DebugFont::Clear(0);
        GLPRIM_Init();
        Record()->buttons.hold = hold;
        Record()->buttons.repeat = repeat;
        tool->Update(1.0f / 60.0f);
        // Zeroed after the update, so each call states its whole input and no button stays held.
        Record()->buttons.hold = Record()->buttons.repeat = 0;
        std::string text;
        const QZL::DebugFont::QUEUE_T* queue = QZL::DebugFont::GetQueue(0);
        for (int i = 0; i < queue->count; ++i) {
            text += queue->entries[i].text;
        }
        return text;
    }

    CollisionTest* tool = nullptr;
};

// Repeat bit 0x1 steps the choice 0, 1, 2 and back to 0, and 0x2 steps the other way, so 0x2 from
// sphere A lands on 2, the box.
TEST_F(CollisionToolTest, ChoiceWrapsAndSphereAOntoSphereBHits)
{
    EXPECT_EQ(CollisionTest::GetActive(), 0);
    std::string text = Frame(0, 0x2);  // down from sphere A: the box
    EXPECT_EQ(CollisionTest::GetActive(), 2);
    EXPECT_NE(text.find("ACTIVE : BOX"), std::string::npos);
    Frame(0, 0x1);  // up from the box: sphere A
    EXPECT_EQ(CollisionTest::GetActive(), 0);

    text = Frame(0);
    EXPECT_NE(text.find("FALSE"), std::string::npos);
    // Down 0.02 a frame: the spheres (0.4 each, 1.6 apart) touch after 41 frames.
    for (int i = 0; i < 45; ++i) {
        // The gap is 1.6 - 0.8 = 0.8; 45 frames move A by 0.9, which leaves an overlap of 0.1 and
        // some room for rounding.
        text = Frame(kDown);
    }
    EXPECT_NE(text.find("TRUE"), std::string::npos);
    _GLCOLRES_T hit;
    // The hit is declared without values, so the test must stop here if none is filled in.
    ASSERT_TRUE(CollisionTest::GetHit(&hit));
    EXPECT_NEAR(hit.vector.y, -1.0f, 1e-4f);  // from A down toward B
    EXPECT_NE(text.find("方向"), std::string::npos);
    for (int i = 0; i < 45; ++i) {
        // As many frames up as down bring A back to its starting distance.
        text = Frame(kUp);
    }
    EXPECT_NE(text.find("FALSE"), std::string::npos);
}

TEST_F(CollisionToolTest, SizeModeGrowsAndStopsAtTheFloor)
{
    Frame(0, 0x1);  // the line
    // A copy of the starting radius, against which one step of 0.05 is measured.
    const float r = CollisionTest::GetPrim(CollisionTest::PRIM_LINE_A)->line.radius;
    Frame(kSize | kUp);
    EXPECT_NEAR(CollisionTest::GetPrim(CollisionTest::PRIM_LINE_A)->line.radius, r + 0.05f, 1e-5f);
    for (int i = 0; i < 40; ++i) {
        // Forty steps of 0.05 would take 2.0 off the radius; it must stop at 0.01 instead of
        // reaching zero or below.
        Frame(kSize | kDown);
    }
    EXPECT_FLOAT_EQ(CollisionTest::GetPrim(CollisionTest::PRIM_LINE_A)->line.radius, 0.01f);

    Frame(0, 0x1);  // the box: a centred cube from its half extent on x
    Frame(kSize | kUp);
    // A reference, so the check after the shrinking loop reads the current corners. One step takes
    // the half extent from 0.5 to 0.55, with cornerB on the positive side and cornerA on the
    // negative.
    const _GLCOLBOX_T& box = CollisionTest::GetPrim(CollisionTest::PRIM_BOX)->box;
    EXPECT_FLOAT_EQ(box.cornerB.x, 0.55f);
    EXPECT_FLOAT_EQ(box.cornerA.z, -0.55f);
    for (int i = 0; i < 40; ++i) {
        Frame(kSize | kDown);
    }
    EXPECT_FLOAT_EQ(box.cornerB.y, 0.01f);
}

class CollisionToolOnRendererTest : public ViewerTest::ViewerFixture {};

TEST_F(CollisionToolOnRendererTest, InitAndTermLogTheirSignaturesAndKeepTheClearColour)
{
    TestLog::Open();
    // An unusual colour set before Init, so that a change made by the tool would show.
    renderer->setClearColor(0xFF102030);
    // Taken before Init and read after Release, so the slice of log covers both signatures.
    const size_t mark = TestLog::Mark();
    CollisionTest* tool = new (QZL::Memory::AREA_TYPE_APP) CollisionTest();
    tool->Init();
    EXPECT_EQ(renderer->getClearColor(), 0xFF102030u);
    EXPECT_EQ(renderer->getCamera(0)->mode, 1);
    tool->Release();
    delete tool;
    const std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("void __thiscall CollisionTest::OnInit(void)"), std::string::npos) << log;
    EXPECT_NE(log.find("void __thiscall CollisionTest::OnTerm(void)"), std::string::npos) << log;
}

}  // namespace
