// Effect request command group 32 run by assembled scripts: resident files at points and
// bones (with the floor-effect table, "Y" bones and direction bones), attached effects that
// end with their owner, weapon trails from blocks in the code image with their overrides, the
// screen blur, and water waves. A two-bone model on the device stands for the character's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Effect/Program/EPRGBlur.h"
#include "Effect/Program/EPRGShine.h"
#include "Effect/Program/EPRGZan.h"
#include "Effect/QZLEffect.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/Model/QZLModelData.h"
#include "QZS/QZS.h"
#include "QZSCmd/QZSCmd.h"
#include "Action/Chr/ChrTypes.h"
#include "Action/Stage/StageWater.h"
#include "QZSCmd/QZSCmd_EftReq.h"
#include "QzsAsm.h"
#include "Utility/QZLMathFunction.h"
#include "common/Effect/EffectTestSupport.h"
#include "common/Graphics/DeviceFixture.h"
#include "common/Graphics/Model/ModelTestUtil.h"
#include "common/QZS/QZSScriptFixture.h"

namespace {

using namespace EffectTest;

// Two character records in low static storage, both with the test's model and action 42:
// only their addresses travel through scripts.
_CHR_T gChr[2];
QZL::Model* gModel = nullptr;
int32_t gFloorTable[35];

// Water cells moved by waves.
int MovedCells()
{
    int n = 0;
    for (const auto& row : STGWATER_Get()->grid) {
        for (const _STGWATER_CELL_T& c : row) {
            n += (c.h != 0.0f || c.v != 0.0f) ? 1 : 0;
        }
    }
    return n;
}
// Character 0 has a floor-effect table whose every entry is 5; character 1 has none.
const int32_t* Floor(const void* chr, int32_t* attr)
{
    *attr = 1;
    return chr == &gChr[0] ? gFloorTable : nullptr;
}
std::vector<uint8_t>& File()
{
    static std::vector<uint8_t> file;
    return file;
}
const void* Common(int index, uint32_t* size)
{
    if (index != 5) {
        return nullptr;
    }
    *size = static_cast<uint32_t>(File().size());
    return File().data();
}

_EPRGSHINE_T* Shine(size_t i)
{
    std::vector<_EPRG_T*> all = Programs(EPRGSHINE_Task);
    return i < all.size() ? reinterpret_cast<_EPRGSHINE_T*>(all[i]) : nullptr;
}

void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z, const char* what = "")
{
    EXPECT_NEAR(v.x, x, 1e-4f) << what;
    EXPECT_NEAR(v.y, y, 1e-4f) << what;
    EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

const char kHead[] = R"(
        .header 1, 8, 32
)";
// Block heads: flags, blend, texId, delay, fadeIn, life, fadeOut, taskPri, drawPri, drawFlags,
// drawCount.
const char kBlocks[] = R"(
zanplu: .word 0, 0, 0, 0, 0, -1, 0, 10, 5, 255, 1
        .word 0, 8, 2
        .float 0.0, 0.0, 0.0
        .float 1.0, 0.0, 0.0
        .word 2
        .float 0.0, 0.0, 0.0
        .word 0xFF00FF00
        .float 0.0, 0.5, 0.0
        .word 0xFF0000FF
zanbbd: .word 0, 0, 0, 0, 0, -1, 0, 10, 5, 255, 1
        .word 0x8, 8, 2
        .float 0.3, 0.1
        .word 0xFFFFFFFF, 0xFF808080
        .float 0.0, 0.0, 0.0
        .float 0.0, 0.0, 0.0, 0.0
        .float 0.0, 0.25, 0.0
blur:   .word 0, 0, 0, 0, 0, -1, 0, 10, 5, 255, 1
        .word 0, 0xFF000000
        .float 1.0, 1.0, 1.0, 1.0
offset: .float 0.5, 0.0, 0.0
)";

class QZSCmdEftReqTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        GLDX_SetTimerVSync(true);
        TSK_Init();
        EFT_Initialize(24);
        QZSCmd_Init();
        ModelWriter::QzlModel written = ModelTest::TwoBoneModel();
        written.bones[1].name = "Yarm";
        written.meshes[0].weights[1].bone = "Yarm";
        text = ModelWriter::WriteQzlModel(written);
        data = new (QZL::Memory::AREA_TYPE_APP) QZL::ModelData();
        ASSERT_TRUE(data->Create(text.data(), static_cast<uint32_t>(text.size())));
        gModel = new (QZL::Memory::AREA_TYPE_APP) QZL::Model(data, nullptr);
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, 2.0f, 0.0f, 0.0f);
        gModel->SetWorldMatrix(&world);
        for (_CHR_T& chr : gChr) {
            chr.pModel = gModel;
            chr.action = 42;
        }
        STGWATER_Init();
        EFT_SetCommonFileSource(Common);
        EFT_SetChrFloorEffectSource(Floor);
        for (int32_t& entry : gFloorTable) {
            entry = 5;
        }
        _EPRGSHINEPARAM_T block;
        memset(&block, 0, sizeof(block));
        block.head = Head(0, 0, -1, 0);
        EftEntry shine;
        shine.id = EFT_ID_SHINE;
        shine.block = Bytes(block);
        File() = WriteEft({shine});
        Asserts() = 0;
    }
    void TearDown() override
    {
        EFT_Finalize();
        for (_CHR_T& chr : gChr) {
            chr.pModel = nullptr;
        }
        EFT_SetCommonFileSource(nullptr);
        EFT_SetChrFloorEffectSource(nullptr);
        QzsTest::ReleaseScriptTasks();
        for (void* image : images) {
            QZL::Memory::Allocater::Free(image, QZL::Memory::AREA_TYPE_SYS);
        }
        delete gModel;
        gModel = nullptr;
        delete data;
        GLDX_SetTimerVSync(false);
        DeviceFixture::TearDown();
    }
    // Assembles the code (then the blocks), starts it with the owner word (g8) set to the
    // character, and runs it once.
    void Run(const std::string& code, int chr = 0)
    {
        qzsasm::Result result = qzsasm::Assemble(kHead + code + "\n        end\n" + kBlocks);
        ASSERT_TRUE(result.ok) << result.ErrorText();
        void* image = QZL::Memory::Allocater::Malloc(result.code.size(), QZL::Memory::AREA_TYPE_SYS);
        memcpy(image, result.code.data(), result.code.size());
        images.push_back(image);
        QZSTSK_T* task = QZS_ReqStartNext(static_cast<unsigned int*>(image), 0, 0);
        ASSERT_NE(task, nullptr);
        task->qzs.pReg.Get()->r[SREG0_MSG_DATA] = chr < 0 ? 0 : QZL::AddrOf(&gChr[chr]);
        QZS_Exec(&task->qzs);
    }
    D3DXMATRIX Bone(const char* name) { return gModel->GetBoneWorldMatrix(name); }

    std::string text;
    QZL::ModelData* data = nullptr;
    std::vector<void*> images;
};

TEST_F(QZSCmdEftReqTest, ResidentFilesStartAtPointsWithOrWithoutTheCharactersTable)
{
    Run(R"(
        eft.req #1.0, #2.0, #3.0, 5, 0x10
        eft.reqr #5, #0x20, #4.0, #5.0, #6.0
        eft.req #0.0, #0.0, #0.0, 6, 0
        eft.bone g8, -1, 0, 0.5, 0.0, 0.0, "Yarm"
)");
    ASSERT_EQ(Programs(EPRGSHINE_Task).size(), 3u);
    ExpectVec(Shine(0)->offset, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(Shine(0)->head.param.flags, 0x10u);
    ExpectVec(Shine(0)->rot, 0.0f, 0.0f, 0.0f);
    ExpectVec(Shine(1)->offset, 4.0f, 5.0f, 6.0f);
    EXPECT_EQ(Shine(1)->head.param.flags, 0x20u);
    // -1 through character 0's floor-effect table gives 5; the offset goes through the bone.
    D3DXVECTOR3 expected;
    const D3DXVECTOR3 offset(0.5f, 0.0f, 0.0f);
    const D3DXMATRIX arm = Bone("Yarm");
    VEC3_Transform(&expected, &arm, &offset);
    ExpectVec(Shine(2)->offset, expected.x, expected.y, expected.z);
    EXPECT_EQ(Shine(2)->head.callback.Get(), nullptr);

    // Character 1 has no table: -1 stays -1 and starts nothing.
    Run(R"(
        eft.bone g8, -1, 0, 0.5, 0.0, 0.0, "Yarm"
        eft.bonev g8, @offset, 5, 0, "hip"
)", 1);
    ASSERT_EQ(Programs(EPRGSHINE_Task).size(), 4u);
    ExpectVec(Shine(3)->offset, 2.5f, 0.0f, 0.0f);  // the hip at (2, 0, 0), the offset from the code
}

TEST_F(QZSCmdEftReqTest, BoneRequestsTurnYBonesAndTieTheEffectToItsOwnerByFlags)
{
    Run(R"(
        eft.bonereq g8, 5, 0x1, 1.0, 0.0, 0.0, "Yarm"
        eft.bonereq g8, 5, 0x4, 1.0, 0.0, 0.0, "hip"
        eft.bonereq / , 5, 0x4, 1.0, 0.0, 0.0, "hip"
)");
    ASSERT_EQ(Programs(EPRGSHINE_Task).size(), 2u);
    // A "Y" bone is turned a quarter (yaw -90) before the offset goes through it.
    D3DXMATRIX turned;
    const D3DXVECTOR3 quarter(0.0f, -90.0f, 0.0f);
    MTX_RotationYawPitchRoll(&turned, &quarter);
    const D3DXMATRIX arm = Bone("Yarm");
    MTX_Multiply(&turned, &turned, &arm);
    D3DXVECTOR3 expected;
    const D3DXVECTOR3 offset(1.0f, 0.0f, 0.0f);
    VEC3_Transform(&expected, &turned, &offset);
    ExpectVec(Shine(0)->offset, expected.x, expected.y, expected.z);
    ExpectVec(Shine(1)->offset, 3.0f, 0.0f, 0.0f);
    // Flags 0x1 tie nothing; 0x4 attaches the owner's end test with its action id.
    EXPECT_EQ(Shine(0)->head.callback.Get(), nullptr);
    EXPECT_NE(Shine(1)->head.callback.Get(), nullptr);  // the characters' effect test
    EXPECT_EQ(Shine(1)->head.userData.Get(), static_cast<void*>(&gChr[0]));
    EXPECT_EQ(Shine(1)->head.value, 42);
}

TEST_F(QZSCmdEftReqTest, DirectionBonesGiveTheAngles)
{
    Run(R"(
        eft.bonedir g8, 5, 0, 0.0, 0.0, 0.0, 1, "hip", "hip"
        eft.bonedirr g8, 5, 0, 0.0, 0.0, 0.0, 1, 0.0, 0.0, 90.0, "hip", "hip"
        eft.bonedir g8, 5, 0, 0.0, 0.0, 0.0, 0, "hip", "Yarm"
)");
    ASSERT_EQ(Programs(EPRGSHINE_Task).size(), 3u);
    ExpectVec(Shine(0)->rot, 0.0f, 0.0f, 90.0f);   // the hip's Y row: +Y
    // Y rolled a quarter turn, and a "Y" bone's negated X row: both -X (yaw 180 or -180).
    for (size_t i : {1u, 2u}) {
        EXPECT_NEAR(Shine(i)->rot.y, 0.0f, 1e-4f) << i;
        EXPECT_NEAR(std::fabs(Shine(i)->rot.z), 180.0f, 1e-4f) << i;
    }
}

TEST_F(QZSCmdEftReqTest, AttachedEffectsFollowTheBoneAndEndWithTheirOwner)
{
    Run(R"(
        eft.attach g8, 5, 0x4, "Yarm"
        eft.attachp g8, 5, 0x4, 0.0, 1.0, 0.0, "hip"
)");
    ASSERT_EQ(Programs(EPRGSHINE_Task).size(), 2u);
    EXPECT_EQ(Shine(0)->root.model.Get(), gModel);
    EXPECT_STREQ(Shine(0)->root.bone, "Yarm");
    ExpectVec(Shine(0)->offset, 0.0f, 0.0f, 0.0f);
    ExpectVec(Shine(1)->offset, 0.0f, 1.0f, 0.0f);
    EXPECT_NE(Shine(1)->head.callback.Get(), nullptr);  // the characters' effect test
    EXPECT_EQ(Shine(1)->head.value, 42);
    TSK_ExecAll(true);
    ExpectVec(Shine(1)->centre, 2.0f, 1.0f, 0.0f);  // the hip at (2, 0, 0) plus the offset
    // The owner's effect test: kept while its action stays, faded once it changes.
    auto test = [](_EPRGSHINE_T* p) { return p->head.callback.Get()(&p->head); };
    EXPECT_EQ(test(Shine(1)) & 0x4, 0u);
    gChr[0].action = 43;
    EXPECT_EQ(test(Shine(1)) & 0x4, 0x4u);
    gChr[0].action = 42;
}

TEST_F(QZSCmdEftReqTest, TrailsComeFromBlocksInTheCodeWithTheirOverrides)
{
    Run(R"(
        eft.zanplu / , zanplu, "hip"
        eft.zanbbd / , zanbbd, "hip"
        eft.zanplu1 g8, zanplu, "Yarm", 3, 4, 20, 6
        eft.zanbbdx g8, zanbbd, "hip", 2, 1, 2, 30, 4, 6, 3
)");
    std::vector<_EPRG_T*> plu = Programs(EPRGZANPLU_Task);
    std::vector<_EPRG_T*> bbd = Programs(EPRGZANBBD_Task);
    ASSERT_EQ(plu.size(), 1u);  // character 0 in the first two: their words are consumed
    ASSERT_EQ(bbd.size(), 1u);
    const _EPRGZANPLU_T* p = reinterpret_cast<const _EPRGZANPLU_T*>(plu[0]);
    EXPECT_EQ(p->trackCount, 2);
    EXPECT_EQ(p->segments, 8);
    EXPECT_EQ(p->subdiv, 2);
    EXPECT_FLOAT_EQ(p->pinch, 1.0f);
    EXPECT_EQ(p->tracks[1].colour, 0xFF0000FFu);
    ExpectVec(p->tracks[1].offset, 0.0f, 0.5f, 0.0f);
    EXPECT_STREQ(p->tracks[1].root.bone, "Yarm");
    EXPECT_EQ(p->head.param.delay, 3);
    EXPECT_EQ(p->head.param.fadeIn, 4);
    EXPECT_EQ(p->head.param.life, 20);
    EXPECT_EQ(p->head.param.fadeOut, 6);
    EXPECT_NE(p->head.callback.Get(), nullptr);
    EXPECT_EQ(p->head.value, 42);
    const _EPRGZANBBD_T* b = reinterpret_cast<const _EPRGZANBBD_T*>(bbd[0]);
    EXPECT_EQ(b->zbFlags, 0x8u);
    EXPECT_EQ(b->segments, 6);  // mode 2 also replaces segments and points per frame
    EXPECT_EQ(b->subdiv, 3);
    EXPECT_EQ(b->head.param.delay, 1);
    EXPECT_EQ(b->head.param.fadeOut, 4);
    EXPECT_FLOAT_EQ(b->headWidth, 0.3f);
    EXPECT_FLOAT_EQ(b->tailWidth, 0.1f);
    EXPECT_EQ(b->outerColour, 0xFF808080u);
    ExpectVec(b->track.offset, 0.0f, 0.25f, 0.0f);
    ExpectVec(b->track.p, 2.0f, 0.25f, 0.0f);
    EXPECT_EQ(b->head.param.life, 30);
}

TEST_F(QZSCmdEftReqTest, TheBlurAndWaterWaves)
{
    // The default sheet lies at height 0.15 around the origin.
    Run(R"(
        eft.blur blur
        eft.wave #1.0, #0.0, #-2.0, #0.5
)");
    EXPECT_EQ(Programs(EPRGBLUR_Task).size(), 1u);
    const int first = MovedCells();
    EXPECT_GT(first, 0);
    Run(R"(
        eft.wavebone g8, #2.5, 0.0, 1.0, 0.0, "hip"
)");
    EXPECT_EQ(MovedCells(), first);  // the bone point lies 0.85 above the surface
    Run(R"(
        eft.wavebone g8, #2.5, 0.0, 0.0, 2.0, "hip"
)");
    EXPECT_GT(MovedCells(), first);
}

TEST_F(QZSCmdEftReqTest, AnUnknownSubCommandIsAFatalReport)
{
    QZL::SetAssertHook(CountAssert);
    Run(R"(
        .word 0x00000E20
)");
    EXPECT_EQ(Asserts(), 1);
}

}  // namespace
