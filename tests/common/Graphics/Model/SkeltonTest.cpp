/*
 * Builds small skeletons from hand-made bone entries and checks the hierarchy, the matrices and
 * the log output. Constructing a Skelton already yields world matrices. The tests then change a
 * bone's adjustment or local matrix, call UpdateMatrix and read the results. Matrices follow the
 * row-vector convention of D3DX: a child's matrix stands left of its parent's, and translation
 * sits in _41 to _43.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Graphics/Model/QZLSkelton.h"
#include "ModelTestUtil.h"

namespace {

using QZL::ModelData;
using QZL::Skelton;
using QZL::SkeltonBone;

// A kind of 0 leaves the choice to the bone's name; another value is taken as it is. The bind
// matrix is a pure translation relative to the parent.
ModelData::BoneEntry Entry(const char* name, const char* parent, int32_t kind, float x, float y, float z)
{
    ModelData::BoneEntry e;
    e.name = name;
    e.parent = parent;
    e.kind = kind;
    D3DXMatrixTranslation(&e.matrix, x, y, z);
    return e;
}

// Compares with a tolerance because products and inverses of float matrices round; a failure
// prints its row and column.
void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << r << "," << c;
        }
    }
}

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

TEST(SkeltonTest, BuildsTheHierarchyAndTheKinds)
{
    TestLog::Open();
    ModelData data;
    data.mBones.push_back(Entry("hip", "RootNode", 0, 0, 1, 0));
    data.mBones.push_back(Entry("L_hand", "hip", 0, 1, 0, 0));
    data.mBones.push_back(Entry("tail", "hip", 0, 0, 0, -1));
    data.mBones.push_back(Entry("R_foot", "tail", 1, 0, -1, 0));
    // D3DXMatrixRotationZ overwrites the whole matrix, so the translation has to be put back
    // afterwards. With the rotation, the order of multiplication shows: hand times hip puts the
    // hand at (1, 1, 0), the reverse at the origin.
    D3DXMatrixRotationZ(&data.mBones[1].matrix, 1.5707964f);
    data.mBones[1].matrix._41 = 1.0f;
    Skelton skelton(&data);

    ASSERT_EQ(skelton.GetBoneCount(), 4u);
    SkeltonBone* hip = skelton.FindBone("hip");
    SkeltonBone* hand = skelton.FindBone("L_hand");
    ASSERT_TRUE(hip && hand);
    EXPECT_EQ(hand->mpParent, hip);
    EXPECT_EQ(hip->mChildren.size(), 2u);
    EXPECT_EQ(skelton.FindBone("l_hand"), nullptr);
    // Kinds: the table for "hip" and "L_hand", 1 for an unknown name, the entry's own wins.
    EXPECT_EQ(hip->mKind, 1);
    EXPECT_EQ(hand->mKind, 2);
    EXPECT_EQ(skelton.FindBone("tail")->mKind, 1);
    EXPECT_EQ(skelton.FindBone("R_foot")->mKind, 1);

    // World matrices are the products of the bind matrices along the chain.
    ExpectMatrixNear(hand->mWorld, data.mBones[1].matrix * data.mBones[0].matrix);
    D3DXMATRIX foot = data.mBones[3].matrix * data.mBones[2].matrix * data.mBones[0].matrix;
    ExpectMatrixNear(skelton.FindBone("R_foot")->mWorld, foot);
    skelton.UpdateMatrix(nullptr);
    for (SkeltonBone* bone : skelton.GetBones()) {
        ExpectMatrixNear(bone->mSkin, Identity());
    }

    EXPECT_EQ(skelton.GetBoneIndex("tail"), 2u);
    // An unknown name gives 0, which is also the index of "hip"; only FindBone tells the two
    // apart, by returning null.
    EXPECT_EQ(skelton.GetBoneIndex("nobody"), 0u);
    // The bit above the low byte is ignored, so 0x103 reaches bone 3, while 7 is past the four
    // bones and gives null.
    EXPECT_EQ(skelton.GetBone(0x103), skelton.FindBone("R_foot"));
    EXPECT_EQ(skelton.GetBone(7), nullptr);
}

TEST(SkeltonTest, AnglesTranslationAndScaleAdjustTheBone)
{
    TestLog::Open();
    ModelData data;
    data.mBones.push_back(Entry("root", "RootNode", 0, 0, 0, 0));
    data.mBones.push_back(Entry("arm", "root", 0, 0, 1, 0));
    Skelton skelton(&data);
    SkeltonBone* root = skelton.FindBone("root");
    SkeltonBone* arm = skelton.FindBone("arm");

    root->SetTranslation(D3DXVECTOR3(5, 0, 0));
    skelton.UpdateMatrix(nullptr);
    EXPECT_NEAR(arm->mWorld._41, 5.0f, 1e-5f);
    // The skin moves a bind-pose vertex of the arm along.
    D3DXVECTOR3 p(0, 1, 0), out;
    D3DXVec3TransformCoord(&out, &p, &arm->mSkin);
    EXPECT_NEAR(out.x, 5.0f, 1e-5f);

    // Angles alone clear the earlier translation of the adjustment.
    root->SetAngles(D3DXVECTOR3(0, 0, 90));
    skelton.UpdateMatrix(nullptr);
    EXPECT_NEAR(root->mAdjust._41, 0.0f, 1e-6f);
    EXPECT_NEAR(arm->mWorld._41, -1.0f, 1e-5f);
    EXPECT_NEAR(arm->mWorld._42, 0.0f, 1e-5f);

    arm->SetScale(2, 3, 4);
    EXPECT_EQ(arm->mDirty & (SkeltonBone::DIRTY_SCALE | SkeltonBone::DIRTY_KEEP_SCALE), 0xCu);
    // Starting at the arm is enough, since the root has not changed since the last update.
    skelton.UpdateMatrix(arm);
    EXPECT_NEAR(arm->mLocal._22, 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(arm->GetScale().z, 4.0f);

    // The reset recomputes the skin matrices itself; no UpdateMatrix follows before they are
    // checked.
    skelton.ResetHierarchy();
    ExpectMatrixNear(arm->mLocal, data.mBones[1].matrix);
    ExpectMatrixNear(root->mAdjust, Identity());
    EXPECT_EQ(root->mDirty, 0u);
    ExpectMatrixNear(arm->mSkin, Identity());
}

TEST(SkeltonTest, OnlyBoneZerosTreeIsUpdatedFromNull)
{
    TestLog::Open();
    ModelData data;
    data.mBones.push_back(Entry("a", "RootNode", 0, 1, 0, 0));
    data.mBones.push_back(Entry("child", "a", 0, 0, 1, 0));
    data.mBones.push_back(Entry("b", "RootNode", 0, 3, 0, 0));
    data.mBones.push_back(Entry("c", "b", 0, 0, 2, 0));
    // A parent listed after its child, or the bone itself, does not link.
    data.mBones.push_back(Entry("d", "e", 0, 0, 0, 1));
    data.mBones.push_back(Entry("e", "e", 0, 0, 0, 2));
    Skelton skelton(&data);
    EXPECT_EQ(skelton.FindBone("d")->mpParent, nullptr);
    EXPECT_EQ(skelton.FindBone("e")->mpParent, nullptr);
    SkeltonBone* child = skelton.FindBone("child");
    SkeltonBone* c = skelton.FindBone("c");
    EXPECT_NEAR(child->mWorld._41, 1.0f, 1e-6f);
    EXPECT_NEAR(child->mWorld._42, 1.0f, 1e-6f);
    // The second root and its child were never computed, not even by the reset.
    ExpectMatrixNear(c->mWorld, Identity());

    // Written straight into mLocal, without a setter; the update uses the value as it stands, so
    // the child's x becomes 5.
    skelton.FindBone("a")->mLocal._41 = 5.0f;
    skelton.FindBone("b")->mLocal._41 = 10.0f;
    skelton.UpdateMatrix(nullptr);
    EXPECT_NEAR(child->mWorld._41, 5.0f, 1e-6f);
    ExpectMatrixNear(c->mWorld, Identity());
    // Started at the second root, its tree is computed.
    skelton.UpdateMatrix(skelton.FindBone("b"));
    EXPECT_NEAR(c->mWorld._41, 10.0f, 1e-6f);
    EXPECT_NEAR(c->mWorld._42, 2.0f, 1e-6f);
}

TEST(SkeltonTest, EmptySkeletonWarnsAndReloadChecksTheOrder)
{
    TestLog::Open();
    ModelData empty;
    size_t mark = TestLog::Mark();
    // The constructor itself logs the warning, so the mark has to be taken before it.
    Skelton none(&empty);
    EXPECT_NE(TestLog::Since(mark).find("Skelton::ResetHierarchy 骨がないモデル"), std::string::npos);

    ModelData data;
    data.mBones.push_back(Entry("hip", "RootNode", 1, 0, 1, 0));
    data.mBones.push_back(Entry("arm", "hip", 2, 1, 0, 0));
    Skelton skelton(&data);
    stl::sys::vector<ModelData::BoneEntry> entries = data.mBones;
    // This also clears the translation in the copied entry. The bone's _41 still being 1 below
    // shows that the reload takes the rotation but keeps the old translation.
    D3DXMatrixRotationY(&entries[1].matrix, 1.0f);
    skelton.ReloadBindPose(entries);
    EXPECT_NEAR(skelton.FindBone("arm")->mBind._41, 1.0f, 1e-6f);
    EXPECT_NEAR(skelton.FindBone("arm")->mBind._13, entries[1].matrix._13, 1e-6f);
    // The next reset takes the reloaded bind pose: the skin matrices are the identity again.
    skelton.ResetHierarchy();
    skelton.UpdateMatrix(nullptr);
    ExpectMatrixNear(skelton.FindBone("arm")->mSkin, Identity());

    // Counting lets the test run on past both reports: one for the name at index 0, one for the
    // kind at index 1, where 2 meets 1.
    ModelTest::AssertCounter counter;
    entries[0].name = "waist";
    entries[1].kind = 1;
    mark = TestLog::Mark();
    skelton.ReloadBindPose(entries);
    EXPECT_EQ(counter.Count(), 2);
    std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("モデルと骨並び違うぞ(追加された？)hip ≒ waist"), std::string::npos);
    EXPECT_NE(log.find("モデルと骨かけ順違うぞ2 ≒ 1"), std::string::npos);
}

}  // namespace
