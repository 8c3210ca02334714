// Matrix references: the record on its own, then bone references resolved through a drawable
// model on the device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLMtxRoot.h"
#include "common/Graphics/DeviceFixture.h"
#include "common/Graphics/Model/ModelTestUtil.h"

namespace {

// References hold 4-byte addresses: the followed objects live in static storage, below 4 GiB.
D3DXMATRIX gMatrix;
char gModelStandIn[16];
// No test resolves a bone through this pointer; they only store and compare it, so a non-null
// address that differs from the others is enough.
QZL::Model* const kModel = reinterpret_cast<QZL::Model*>(gModelStandIn);

// Writes the 16 elements in a row from _11 on, so Filled(1.0f) holds 1 to 16 and Filled(50.0f)
// holds 50 to 65, with no value in common.
D3DXMATRIX Filled(float base)
{
    D3DXMATRIX m;
    for (int i = 0; i < 16; ++i) (&m._11)[i] = base + i;
    return m;
}

}  // namespace

TEST(MtxRoot, MatrixFormFollowsTheMatrixAndBoneFormClearsIt)
{
    MTXROOT_T ref;
    // Garbage in every byte first, so a null model afterwards can only come from the call itself.
    std::memset(&ref, 0xCD, sizeof(ref));
    EXPECT_EQ(MTXROOT_SetMatrix(&ref, &gMatrix), &ref);
    EXPECT_EQ(ref.model.Get(), nullptr);
    EXPECT_TRUE(MTXROOT_IsValid(&ref));

    gMatrix = Filled(1.0f);
    D3DXMATRIX out;
    ASSERT_TRUE(MTXROOT_GetMatrix(&out, &ref));
    EXPECT_EQ(out, gMatrix);
    gMatrix = Filled(50.0f);  // resolved afresh at every call
    ASSERT_TRUE(MTXROOT_GetMatrix(&out, &ref));
    EXPECT_EQ(out, gMatrix);

    EXPECT_EQ(MTXROOT_SetBone(&ref, kModel, "Bone"), &ref);
    EXPECT_EQ(ref.matrix.Get(), nullptr);
    EXPECT_EQ(ref.model.Get(), kModel);
    EXPECT_TRUE(MTXROOT_IsValid(&ref));
}

TEST(MtxRoot, BoneNamesAreZeroPaddedAndCutTo23Characters)
{
    MTXROOT_T ref;
    // With the record prefilled, the 24-byte comparison proves that the setter writes all 21 zero
    // bytes after "Arm", not just the terminator.
    std::memset(&ref, 0xCD, sizeof(ref));
    MTXROOT_SetBone(&ref, kModel, "Arm");
    const char padded[24] = "Arm";
    EXPECT_EQ(std::memcmp(ref.bone, padded, sizeof(padded)), 0);

    const char* exact = "ABCDEFGHIJKLMNOPQRSTUVW";  // 23 characters
    MTXROOT_SetBone(&ref, kModel, exact);
    EXPECT_STREQ(ref.bone, exact);
    // Of these 26 letters A to W stay, and the last of the 24 bytes remains for the terminator.
    MTXROOT_SetBone(&ref, kModel, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_STREQ(ref.bone, exact);
}

TEST(MtxRoot, EmptyReferencesResolveToNothing)
{
    MTXROOT_T ref;
    MTXROOT_SetBone(&ref, kModel, "Kept");
    EXPECT_EQ(MTXROOT_Clear(&ref), &ref);
    EXPECT_FALSE(MTXROOT_IsValid(&ref));
    EXPECT_STREQ(ref.bone, "Kept");

    D3DXMATRIX out = Filled(7.0f);
    // A failed lookup must leave the caller's matrix as it was, which this copy lets the test
    // check.
    const D3DXMATRIX before = out;
    EXPECT_FALSE(MTXROOT_GetMatrix(&out, &ref));
    EXPECT_EQ(out, before);
    EXPECT_FALSE(MTXROOT_GetMatrix(&out, nullptr));
    EXPECT_FALSE(MTXROOT_IsValid(nullptr));
}

TEST(MtxRoot, NullArgumentsAreIgnored)
{
    EXPECT_EQ(MTXROOT_SetMatrix(nullptr, &gMatrix), nullptr);
    EXPECT_EQ(MTXROOT_SetBone(nullptr, kModel, "Bone"), nullptr);
    EXPECT_EQ(MTXROOT_Clear(nullptr), nullptr);

    MTXROOT_T src, dst;
    MTXROOT_SetBone(&src, kModel, "Hand");
    MTXROOT_SetMatrix(&dst, &gMatrix);
    // A null on either side makes the copy do nothing, so dst keeps its matrix form until the real
    // copy below.
    MTXROOT_Copy(&dst, nullptr);
    MTXROOT_Copy(nullptr, &src);
    EXPECT_EQ(dst.matrix.Get(), &gMatrix);

    MTXROOT_Copy(&dst, &src);
    EXPECT_EQ(std::memcmp(&dst, &src, sizeof(src)), 0);
}

// ---- Through a drawable model ----

namespace {

const char kLongBone[] = "ABCDEFGHIJKLMNOPQRSTUVW";  // 23 characters: the longest name that fits

class MtxRootModelTest : public DeviceFixture {};

TEST_F(MtxRootModelTest, BoneReferencesResolveThroughTheModelAtEveryCall)
{
    ModelWriter::QzlModel written = ModelTest::TwoBoneModel();
    written.bones[1].name = kLongBone;
    // Mesh weights refer to bones by name, so this one has to be renamed together with the bone.
    written.meshes[0].weights[1].bone = kLongBone;
    QZL::ModelData data;
    std::string text = ModelWriter::WriteQzlModel(written);
    ASSERT_TRUE(data.Create(text.data(), static_cast<uint32_t>(text.size())));
    // The reference keeps the model's address in 4 bytes, so the model is allocated from the
    // application area instead of the stack.
    QZL::Model* model = new (QZL::Memory::AREA_TYPE_APP) QZL::Model(&data, nullptr);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 2.0f, 0.0f, 0.0f);
    model->SetWorldMatrix(&world);

    MTXROOT_T* ref = new (QZL::Memory::AREA_TYPE_APP) MTXROOT_T();
    D3DXMATRIX out;
    // The 23-character name, given whole or cut from a longer one.
    for (const char* name : {kLongBone, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}) {
        MTXROOT_SetBone(ref, model, name);
        ASSERT_TRUE(MTXROOT_GetMatrix(&out, ref)) << name;
        EXPECT_FLOAT_EQ(out._41, 2.0f) << name;
        // The bone sits 1 above the model's origin: world (2, 0) gives (2, 1) here, and (-1, 5)
        // gives (-1, 6) after the move below.
        EXPECT_FLOAT_EQ(out._42, 1.0f) << name;
    }
    // The model moves on; the reference follows without being set again.
    D3DXMatrixTranslation(&world, -1.0f, 5.0f, 0.0f);
    model->SetWorldMatrix(&world);
    ASSERT_TRUE(MTXROOT_GetMatrix(&out, ref));
    EXPECT_FLOAT_EQ(out._41, -1.0f);
    EXPECT_FLOAT_EQ(out._42, 6.0f);

    // A name the skeleton lacks: the assertion, then the identity.
    {
        ModelTest::AssertCounter counter;
        MTXROOT_SetBone(ref, model, "nobody");
        // An unknown name still counts as success; only the assertion count and the identity tell
        // it from a found bone.
        ASSERT_TRUE(MTXROOT_GetMatrix(&out, ref));
        EXPECT_EQ(counter.Count(), 1);
        EXPECT_TRUE(D3DXMatrixIsIdentity(&out));
    }
    delete model;

    // A model without a skeleton gives the identity for any name.
    written.bones.resize(1);
    QZL::ModelData flat;
    text = ModelWriter::WriteQzlModel(written);
    ASSERT_TRUE(flat.Create(text.data(), static_cast<uint32_t>(text.size())));
    model = new (QZL::Memory::AREA_TYPE_APP) QZL::Model(&flat, nullptr);
    // The world matrix still holds the (-1, 5, 0) translation, so an identity result shows that
    // not even this is applied.
    model->SetWorldMatrix(&world);
    // The reference still holds the deleted model's address and must be set again before it is
    // resolved.
    MTXROOT_SetBone(ref, model, "hip");
    ASSERT_TRUE(MTXROOT_GetMatrix(&out, ref));
    EXPECT_TRUE(D3DXMatrixIsIdentity(&out));
    delete model;
    delete ref;
}

}  // namespace
