// The model viewer's test world on the real physics library: dropped boxes come to rest on the
// ground, the broadphase's 100 handles bound the bodies, the debug drawing reaches the engine's
// lines (contact points as 0.2-long lines), and a tipped body's matrix carries its up axis.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <cmath>

#include "Graphics/QZLPrimitive.h"
#include "TestLog.h"
#include "Utility/QZLNumFunction.h"
#include "Viewer/ModelViewerPhysics.h"

namespace {

class ModelViewerPhysicsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        NUM_InitTables();
        GLPRIM_Init();
        PHYS_InitWorld();
        ASSERT_NE(PHYS_AddGround(), nullptr);
        const D3DXVECTOR3 post(0.0f, 0.3f, 0.0f);
        ASSERT_NE(PHYS_AddCapsule(&post, 0.3f, 0.0f), nullptr);
    }
    void TearDown() override
    {
        PHYS_TermWorld();
        GLPRIM_Init();
    }
    static void Run(int frames)
    {
        for (int i = 0; i < frames; ++i) PHYS_Step(1.0f / 60.0f);
    }
};

TEST_F(ModelViewerPhysicsTest, DroppedBoxesComeToRestOnTheGround)
{
    const D3DXVECTOR3 drops[3] = {{-2.0f, 2.0f, 0.0f}, {2.0f, 2.0f, 0.0f}, {0.0f, 2.0f, 3.0f}};
    btRigidBody* boxes[3];
    for (int i = 0; i < 3; ++i) {
        boxes[i] = PHYS_AddBox(&drops[i], 0.3f, 10.0f);
        ASSERT_NE(boxes[i], nullptr);
    }
    Run(600);
    for (btRigidBody* box : boxes) {
        EXPECT_NEAR(box->getWorldTransform().getOrigin().y(), 0.3f, 0.02f);
        EXPECT_LT(box->getLinearVelocity().length(), 0.05f);
    }
    EXPECT_EQ(PHYS_GetBodyCount(), 5);

    // The debug drawing: lines only when switched on, opaque, contact points 0.2 long.
    PHYS_DebugDrawWorld();
    EXPECT_EQ(GLPRIM_GetCount(), 0);
    PHYS_SetDebugDraw(true);
    PHYS_DebugDrawWorld();
    ASSERT_GT(GLPRIM_GetCount(), 0);
    int contacts = 0;
    for (int i = 0; i < GLPRIM_GetCount(); ++i) {
        const GLPRIM_LINE_T& line = GLPRIM_GetRecord(i)->line;
        EXPECT_EQ(line.colour0 >> 24, 0xFFu);
        const D3DXVECTOR3 d = line.end - line.start;
        contacts += std::fabs(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) - 0.2f) < 0.001f;
    }
    EXPECT_GT(contacts, 0);
    EXPECT_EQ(PHYS_GetDebugMode(), 2253);
}

TEST_F(ModelViewerPhysicsTest, TheHundredAndFirstBodyIsRefused)
{
    for (int i = 0; i < 98; ++i) {
        const D3DXVECTOR3 at(static_cast<float>(i % 10) * 2.0f - 9.0f, 1.0f + static_cast<float>(i / 10), 5.0f);
        ASSERT_NE(PHYS_AddBox(&at, 0.3f, 10.0f), nullptr) << i;
    }
    EXPECT_EQ(PHYS_GetBodyCount(), PHYS_HANDLE_NUM);
    const size_t mark = TestLog::Mark();
    const D3DXVECTOR3 eye(0.0f, 5.0f, 10.0f);
    EXPECT_EQ(PHYS_AddCapsule(&eye, 0.2f, 10.0f), nullptr);
    EXPECT_EQ(PHYS_AddBox(&eye, 0.3f, 10.0f), nullptr);
    EXPECT_NE(TestLog::Since(mark).find("剛体は100個まで"), std::string::npos);
    EXPECT_EQ(PHYS_GetBodyCount(), PHYS_HANDLE_NUM);
    Run(30);

    // A world built again starts empty; without a world nothing happens.
    PHYS_TermWorld();
    EXPECT_FALSE(PHYS_IsWorld());
    PHYS_Step(1.0f / 60.0f);
    EXPECT_EQ(PHYS_AddBox(&eye, 0.3f, 10.0f), nullptr);
    PHYS_InitWorld();
    EXPECT_EQ(PHYS_GetBodyCount(), 0);
}

TEST_F(ModelViewerPhysicsTest, ATippedBodysMatrixCarriesItsUpAxisInRowOne)
{
    const D3DXVECTOR3 at(4.0f, 3.0f, -2.0f);
    btRigidBody* box = PHYS_AddBox(&at, 0.3f, 0.0f);
    ASSERT_NE(box, nullptr);
    btTransform tipped = box->getWorldTransform();
    tipped.setRotation(btQuaternion(btVector3(0.0f, 0.0f, 1.0f), SIMD_HALF_PI));  // up turns to -x
    box->setWorldTransform(tipped);
    D3DXMATRIX m;
    PHYS_GetBodyMatrix(box, &m);
    EXPECT_NEAR(m.m[1][0], -1.0f, 1e-5f);
    EXPECT_NEAR(m.m[1][1], 0.0f, 1e-5f);
    EXPECT_NEAR(m.m[0][1], 1.0f, 1e-5f);  // x turns to +y
    EXPECT_FLOAT_EQ(m.m[3][0], 4.0f);
    EXPECT_FLOAT_EQ(m.m[3][1], 3.0f);
    EXPECT_FLOAT_EQ(m.m[3][3], 1.0f);
    EXPECT_FLOAT_EQ(m.m[2][3], 0.0f);
}

}  // namespace
