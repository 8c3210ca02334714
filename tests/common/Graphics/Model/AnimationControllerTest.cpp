#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Debug/GUI/QZLDebugGUI.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLBoneList.h"
#include "Graphics/Model/QZLModel.h"
#include "ModelTestUtil.h"
#include "Utility/QZLMathFunction.h"

namespace {

using QZL::AnimationController;
using QZL::AnimationData;
using QZL::Model;
using QZL::ModelData;

// Two bones without meshes: "hip" at the origin and "arm" one unit up; no device needed.
class AnimationControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        ModelData::BoneEntry hip;
        hip.name = "hip";
        hip.parent = "RootNode";
        D3DXMatrixIdentity(&hip.matrix);
        ModelData::BoneEntry arm;
        arm.name = "arm";
        arm.parent = "hip";
        D3DXMatrixTranslation(&arm.matrix, 0, 1, 0);
        data.mBones.push_back(hip);
        data.mBones.push_back(arm);
        model = new (QZL::Memory::AREA_TYPE_APP) Model(&data, nullptr);
        controller = new (QZL::Memory::AREA_TYPE_APP) AnimationController(model);
    }
    void TearDown() override
    {
        delete controller;
        delete model;
    }

    // A motion turning "hip" about Z from 0 to `degrees` over one second at 30 frames.
    static AnimationData* Turn(float degrees, float length = 1.0f)
    {
        AnimationData* motion = new (QZL::Memory::AREA_TYPE_SYS) AnimationData();
        motion->mFps = 30.0f;
        motion->mLength = length;
        AnimationData::Node* node = new (QZL::Memory::AREA_TYPE_SYS) AnimationData::Node("hip");
        node->keys[AnimationData::ROT_Z] = {{0.0f, 0.0f, ""}, {length, D3DXToRadian(degrees), ""}};
        motion->mNodes.push_back(node);
        return motion;
    }

    // Where the arm's bind position goes.
    D3DXVECTOR3 ArmPosition() const
    {
        const QZL::SkeltonBone* arm = model->GetSkelton()->FindBone("arm");
        return D3DXVECTOR3(arm->mWorld._41, arm->mWorld._42, arm->mWorld._43);
    }

    ModelData data;
    Model* model = nullptr;
    AnimationController* controller = nullptr;
};

TEST_F(AnimationControllerTest, PlaysAMotionOnTheSkeleton)
{
    AnimationData* turn = Turn(90.0f);
    controller->AddMotion(1, turn);
    EXPECT_EQ(model->GetMode(), Model::MODE_CPU_SKIN);
    controller->Play(1, false, true, 0.0f);
    EXPECT_TRUE(controller->IsPlaying(-1));
    EXPECT_TRUE(controller->IsPlaying(1));
    EXPECT_FALSE(controller->IsPlaying(2));
    controller->Update(0.5f);
    // Halfway through the turn: 45 degrees.
    D3DXVECTOR3 p = ArmPosition();
    EXPECT_NEAR(p.x, -std::sin(D3DXToRadian(45.0f)), 1e-4f);
    EXPECT_NEAR(p.y, std::cos(D3DXToRadian(45.0f)), 1e-4f);
    // Past the end the motion stops one frame before its length.
    controller->Update(2.0f);
    EXPECT_FALSE(controller->IsPlaying(-1));
    EXPECT_FLOAT_EQ(controller->GetFrame(), 1.0f - 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(controller->GetMotionLength(-1), 1.0f);
    EXPECT_FLOAT_EQ(controller->GetMotionLength(5), 0.0f);
    // The model's bone matrix follows (scale about the model's position).
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 10, 0, 0);
    model->SetScale(2.0f);
    model->SetWorldMatrix(&world);
    D3DXMATRIX bone = model->GetBoneWorldMatrix("arm");
    EXPECT_NEAR(bone._41, 10.0f + 2.0f * ArmPosition().x, 1e-4f);
    EXPECT_NEAR(bone._42, 2.0f * ArmPosition().y, 1e-4f);
    delete turn;
}

TEST_F(AnimationControllerTest, LoopingAndFrameLimits)
{
    AnimationData* turn = Turn(90.0f);
    controller->AddMotion(1, turn);
    controller->Play(1, true, true, 0.0f);
    EXPECT_TRUE(controller->IsLoop(1));
    // Wraps once the time reaches one frame before the length.
    controller->Update(29.0f / 30.0f);
    EXPECT_TRUE(controller->IsLooped(-1));
    EXPECT_NEAR(controller->GetFrame(), 0.0f, 1e-6f);
    controller->SetFrame(1.0f);
    EXPECT_NEAR(controller->GetFrame(), 1.0f / 30.0f, 1e-6f);
    controller->SetFrame(-0.5f);
    EXPECT_NEAR(controller->GetFrame(), 29.0f / 30.0f, 1e-6f);
    controller->SetFrame(0.5f);
    EXPECT_FALSE(controller->IsLooped(-1));

    // A motion of one frame or less follows the same rule with its frame before the length
    // at or below 0: a loop subtracts that frame from every step, a single play stops on it.
    // A rate of 0 counts frames of 1/60 s.
    AnimationData* blip = Turn(90.0f, 1.0f / 30.0f);
    AnimationData* still = Turn(90.0f, 0.0f);
    AnimationData* unrated = Turn(90.0f);
    unrated->mFps = 0.0f;
    controller->AddMotion(2, blip);
    controller->AddMotion(3, still);
    controller->AddMotion(4, unrated);
    struct Case {
        int id;
        bool loop;
        float to;
        float frame;
        bool playing;
    } cases[] = {
        {2, true, 0.5f, 0.5f, true},
        {3, true, 0.5f, 0.5f + 1.0f / 30.0f, true},
        {3, true, -0.5f, -1.0f / 30.0f, true},
        {2, false, 0.5f, 0.0f, false},
        {3, false, 0.5f, -1.0f / 30.0f, false},
        {4, true, 1.0f, 1.0f / 60.0f, true},
        {4, false, 1.0f, 1.0f - 1.0f / 60.0f, false},
    };
    for (const Case& c : cases) {
        controller->Play(c.id, c.loop, true, 0.0f);
        EXPECT_EQ(controller->SetFrame(c.to), c.playing) << c.id << " " << c.to;
        EXPECT_NEAR(controller->GetFrame(), c.frame, 1e-6f) << c.id << " " << c.to;
        EXPECT_EQ(controller->IsLooped(-1), c.loop) << c.id << " " << c.to;
    }
    controller->Play(2, true, true, 0.0f);
    for (int i = 0; i < 10; ++i) {
        controller->Update(0.1f);
    }
    EXPECT_NEAR(controller->GetFrame(), 1.0f, 1e-5f);

    // Pause and speed.
    controller->Play(1, true, true, 0.0f);
    controller->SetSpeed(2.0f);
    controller->Update(0.1f);
    EXPECT_NEAR(controller->GetFrame(), 0.2f, 1e-6f);
    controller->SetPause(true);
    controller->Update(0.1f);
    EXPECT_NEAR(controller->GetFrame(), 0.2f, 1e-6f);
    delete turn;
    delete blip;
    delete still;
    delete unrated;
}

TEST_F(AnimationControllerTest, CrossFadesFromThePreviousMotion)
{
    AnimationData* still = Turn(0.0f);
    AnimationData* turned = Turn(0.0f);
    turned->mNodes[0]->keys[AnimationData::ROT_Z] = {{0.0f, D3DXToRadian(90.0f), ""}};
    controller->AddMotion(1, still);
    controller->AddMotion(2, turned);

    size_t mark = TestLog::Mark();
    controller->Play(7, false, true, 0.0f);
    EXPECT_NE(TestLog::Since(mark).find("モーションファイルが無い![id:7]"), std::string::npos);
    EXPECT_EQ(controller->GetMotionId(), -1);
    EXPECT_FALSE(controller->Update(0.1f));

    // The first motion does not fade.
    controller->Play(1, true, true, 0.0f);
    EXPECT_FALSE(controller->IsBlending());
    controller->Update(1.0f / 60.0f);
    controller->Play(2, true, false, 0.0f);
    EXPECT_TRUE(controller->IsBlending());
    // Playing the current id again without restart changes nothing.
    controller->Play(2, true, false, 0.0f);
    EXPECT_TRUE(controller->IsBlending());

    // First update: weight 1/12 of the way from the old pose.
    controller->Update(1.0f / 60.0f);
    float angle = std::atan2(-ArmPosition().x, ArmPosition().y);
    EXPECT_NEAR(angle, D3DXToRadian(90.0f) / 12.0f, 1e-3f);
    // Halfway through the fade (0.1 s): halfway pose.
    for (int i = 0; i < 5; ++i) {
        controller->Update(1.0f / 60.0f);
    }
    angle = std::atan2(-ArmPosition().x, ArmPosition().y);
    EXPECT_NEAR(angle, D3DXToRadian(45.0f), 1e-3f);
    for (int i = 0; i < 8 && controller->IsBlending(); ++i) {
        controller->Update(1.0f / 60.0f);
    }
    EXPECT_FALSE(controller->IsBlending());
    angle = std::atan2(-ArmPosition().x, ArmPosition().y);
    EXPECT_NEAR(angle, D3DXToRadian(90.0f), 1e-3f);

    // The next fade holds the pose of the motion it leaves, not the one the last fade left.
    controller->Play(1, true, false, 0.0f);
    controller->Update(1.0f / 60.0f);
    controller->Update(1.0f / 60.0f);
    angle = std::atan2(-ArmPosition().x, ArmPosition().y);
    EXPECT_NEAR(angle, D3DXToRadian(90.0f) * 10.0f / 12.0f, 1e-3f);
    for (int i = 0; i < 12 && controller->IsBlending(); ++i) {
        controller->Update(1.0f / 60.0f);
    }

    // Blend off: a switch takes the new pose at once.
    controller->SetBlend(false, 0.2f);
    controller->Play(1, true, true, 0.0f);
    controller->Update(1.0f / 60.0f);
    EXPECT_NEAR(ArmPosition().x, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(controller->GetFps(1), 30.0f);
    mark = TestLog::Mark();
    EXPECT_FLOAT_EQ(controller->GetFps(9), 60.0f);
    EXPECT_NE(TestLog::Since(mark).find("モーションファイルが無い![9]"), std::string::npos);
    delete still;
    delete turned;
}

// Motions that move different bones: a bone only the previous motion moves holds that
// motion's pose through the fade; a bone only the new motion moves blends from where it stands
// each frame; a node without a bone is skipped.
TEST_F(AnimationControllerTest, CrossFadeBetweenMotionsOfDifferentBones)
{
    AnimationData* armOnly = Turn(0.0f);
    armOnly->mNodes[0]->name = "arm";
    armOnly->mNodes[0]->keys[AnimationData::ROT_Z] = {{0.0f, D3DXToRadian(90.0f), ""}};
    armOnly->mNodes.push_back(new (QZL::Memory::AREA_TYPE_SYS) AnimationData::Node("tail"));
    AnimationData* hipOnly = Turn(0.0f);
    hipOnly->mNodes[0]->keys[AnimationData::ROT_Z] = {{0.0f, D3DXToRadian(90.0f), ""}};
    hipOnly->mNodes.insert(hipOnly->mNodes.begin(), new (QZL::Memory::AREA_TYPE_SYS) AnimationData::Node("tail"));
    controller->AddMotion(1, armOnly);
    controller->AddMotion(2, hipOnly);
    controller->Play(1, true, true, 0.0f);
    controller->Update(1.0f / 60.0f);
    controller->Play(2, true, true, 0.0f);

    const QZL::SkeltonBone* hip = model->GetSkelton()->FindBone("hip");
    const QZL::SkeltonBone* arm = model->GetSkelton()->FindBone("arm");
    D3DXMATRIX held;
    controller->EvaluateTrack(armOnly->mNodes[0], arm, 0.0f, &held);
    float expected = 0.0f;
    for (int frame = 1; frame <= 3; ++frame) {
        controller->Update(1.0f / 60.0f);
        EXPECT_EQ(std::memcmp(&arm->mLocal, &held, sizeof(D3DXMATRIX)), 0) << frame;
        expected += (D3DXToRadian(90.0f) - expected) * frame / 12.0f;
        EXPECT_NEAR(std::atan2(hip->mLocal._12, hip->mLocal._11), expected, 1e-4f) << frame;
    }
    delete armOnly;
    delete hipOnly;
}

// A fade blends the held pose and the new one as the matrix blend of the two poses does, for
// bind matrices that are plain rotations, mirrored or scaled, of both rotation orders, and for
// a motion that scales the bone.
TEST(AnimationControllerFadeTest, BlendsAsTheMatrixBlendOfThePoses)
{
    struct Case {
        const char* name;
        int32_t kind;
        D3DXVECTOR3 bindScale;
        float motionScale;
    };
    const Case cases[] = {
        {"rotation, kind 1", 1, D3DXVECTOR3(1, 1, 1), 1.0f},
        {"rotation, kind 2", 2, D3DXVECTOR3(1, 1, 1), 1.0f},
        {"mirrored bind", 1, D3DXVECTOR3(-1, 1, 1), 1.0f},
        {"scaled bind", 2, D3DXVECTOR3(2, 2, 2), 1.0f},
        {"scaling motion", 1, D3DXVECTOR3(1, 1, 1), 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelData data;
        ModelData::BoneEntry root;
        root.name = "root";
        root.parent = "RootNode";
        D3DXMatrixIdentity(&root.matrix);
        data.mBones.push_back(root);
        ModelData::BoneEntry hip;
        hip.name = "hip";
        hip.parent = "root";
        hip.kind = c.kind;
        const D3DXVECTOR3 axis(1.0f, 2.0f, 3.0f);
        D3DXMATRIX rotation, scale;
        D3DXMatrixRotationAxis(&rotation, &axis, 0.7f);
        D3DXMatrixScaling(&scale, c.bindScale.x, c.bindScale.y, c.bindScale.z);
        hip.matrix = scale * rotation;
        hip.matrix._41 = 0.5f;
        hip.matrix._42 = -1.0f;
        hip.matrix._43 = 2.0f;
        data.mBones.push_back(hip);
        Model* model = new (QZL::Memory::AREA_TYPE_APP) Model(&data, nullptr);
        AnimationController* controller = new (QZL::Memory::AREA_TYPE_APP) AnimationController(model);

        AnimationData* motions[2];
        for (int m = 0; m < 2; ++m) {
            motions[m] = new (QZL::Memory::AREA_TYPE_SYS) AnimationData();
            motions[m]->mFps = 30.0f;
            motions[m]->mLength = 1.0f;
            AnimationData::Node* node = new (QZL::Memory::AREA_TYPE_SYS) AnimationData::Node("hip");
            for (int a = 0; a < 3; ++a) {
                node->keys[AnimationData::ROT_X + a] = {{0.0f, 0.2f * (a + 1) * (m + 1), ""},
                                                        {1.0f, -0.3f * (a + 1) * (2 - m), ""}};
            }
            node->keys[AnimationData::TRANS_X] = {{0.0f, 0.1f + m, ""}, {1.0f, -0.4f, ""}};
            if (m == 1) {
                node->keys[AnimationData::SCALE_Y] = {{0.0f, c.motionScale, ""}};
            }
            motions[m]->mNodes.push_back(node);
            controller->AddMotion(m, motions[m]);
        }
        controller->Play(0, true, true, 0.3f);
        controller->Update(1.0f / 60.0f);
        controller->Play(1, true, true, 0.0f);
        controller->Update(1.0f / 60.0f);

        const QZL::SkeltonBone* bone = model->GetSkelton()->FindBone("hip");
        D3DXMATRIX held, pose, expected;
        controller->EvaluateTrack(motions[0]->mNodes[0], bone, 0.3f + 1.0f / 60.0f, &held);
        controller->EvaluateTrack(motions[1]->mNodes[0], bone, 1.0f / 60.0f, &pose);
        MTX_Slerp(&expected, &held, &pose, 1.0f - (0.2f - 1.0f / 60.0f) / 0.2f);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR((&bone->mLocal._11)[i], (&expected._11)[i], 1e-5f) << i;
        }
        delete controller;
        delete model;
        delete motions[0];
        delete motions[1];
    }
}

TEST_F(AnimationControllerTest, BoneRotationAndAxisBlend)
{
    AnimationData* turn = Turn(90.0f);
    controller->AddMotion(1, turn);
    const QZL::SkeltonBone* hip = model->GetSkelton()->FindBone("hip");
    D3DXMATRIX none = controller->EvaluateBoneRotation(0.5f, hip, nullptr, nullptr);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&none));
    controller->Play(1, false, true, 0.0f);
    D3DXVECTOR3 from, to;
    controller->EvaluateBoneRotation(0.5f, hip, &from, &to);
    EXPECT_FLOAT_EQ(from.z, 0.0f);
    EXPECT_FLOAT_EQ(to.z, D3DXToRadian(90.0f));

    D3DXMATRIX a, b;
    D3DXMatrixIdentity(&a);
    D3DXMatrixRotationX(&b, D3DXToRadian(90.0f));
    D3DXMATRIX half = AnimationController::SlerpAxes(a, b, 0.5f);
    EXPECT_NEAR(half._22, std::cos(D3DXToRadian(45.0f)), 1e-5f);
    EXPECT_NEAR(half._11, 1.0f, 1e-5f);
    EXPECT_EQ(half._44, 1.0f);
    delete turn;
}

}  // namespace

// The debug bone window lists the skeleton; a picked bone lists its curve, one row a frame.
TEST_F(AnimationControllerTest, BoneListAndCurveWindows)
{
    controller->ShowBoneList(true);  // no debug windows: nothing opens
    EXPECT_EQ(QZL::BONELIST_GetBoneWindow(), nullptr);

    QZL::DebugGUI::Manager::Initialize(nullptr);
    controller->AddMotion(1, Turn(90.0f));
    controller->Play(1, true, true, 0.0f);
    controller->ShowBoneList(true);
    QZL::DebugGUI::ListView* bones = QZL::BONELIST_GetBoneWindow();
    ASSERT_NE(bones, nullptr);
    EXPECT_EQ(bones->Bounds().x, 270.0f);
    ASSERT_EQ(bones->GetRowCount(), 2);
    controller->ShowBoneList(true);  // already open: no second window
    EXPECT_EQ(QZL::DebugGUI::Manager::GetCount(), 1);

    bones->Select(0);
    bones->SelectNext();
    EXPECT_STREQ(bones->GetSelectedText(), "arm");
    QZL::BoneListCallback handler;
    handler.mpController = controller;
    handler.OnClick(bones, "hip");
    QZL::DebugGUI::ListView* curve = QZL::BONELIST_GetCurveWindow();
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetRowCount(), 30);  // 1 s at 30 frames
    EXPECT_EQ(curve->Bounds().x, 260.0f);
    EXPECT_EQ(curve->Bounds().y, 270.0f);

    controller->ShowBoneList(false);
    EXPECT_EQ(QZL::BONELIST_GetBoneWindow(), nullptr);
    EXPECT_EQ(QZL::BONELIST_GetCurveWindow(), nullptr);
    EXPECT_EQ(QZL::DebugGUI::Manager::GetCount(), 0);
    QZL::DebugGUI::Manager::Finalize();
}
