// Matrix references.
#include <gtest/gtest.h>

#include <cstring>

#include "Graphics/QZLMtxRoot.h"

namespace {

// References hold 4-byte addresses: the followed objects live in static storage, below 4 GiB.
D3DXMATRIX gMatrix;
char gModelStandIn[16];
QZL::Model* const kModel = reinterpret_cast<QZL::Model*>(gModelStandIn);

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
    std::memset(&ref, 0xCD, sizeof(ref));
    MTXROOT_SetBone(&ref, kModel, "Arm");
    const char padded[24] = "Arm";
    EXPECT_EQ(std::memcmp(ref.bone, padded, sizeof(padded)), 0);

    const char* exact = "ABCDEFGHIJKLMNOPQRSTUVW";  // 23 characters
    MTXROOT_SetBone(&ref, kModel, exact);
    EXPECT_STREQ(ref.bone, exact);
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
    MTXROOT_Copy(&dst, nullptr);
    MTXROOT_Copy(nullptr, &src);
    EXPECT_EQ(dst.matrix.Get(), &gMatrix);

    MTXROOT_Copy(&dst, &src);
    EXPECT_EQ(std::memcmp(&dst, &src, sizeof(src)), 0);
}
