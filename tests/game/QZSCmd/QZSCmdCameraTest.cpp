// Camera, model, motion and shot command groups 14, 15, 16 and 31 (and the screen commands of
// group 20) run by assembled scripts on a device with the renderer's camera 0. A two-bone
// model stands for the character's. Shots fired from scripts are tested on the real pool.
#include <gtest/gtest.h>

#include "Action/ActCamera.h"
#include "Action/ActionCtrl.h"
#include "Action/Chr/ChrTypes.h"
#include "Action/Stage/Stage.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Camera/QZLCamera.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/Model/QZLModelData.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/Resource/QZLResourceManager.h"
#include "QZS/QZS.h"
#include "QZSCmd/QZSCmd.h"
#include "QZSCmd/QZSCmd_Camera.h"
#include "QzsAsm.h"
#include "common/Graphics/DeviceFixture.h"
#include "common/Graphics/Model/ModelTestUtil.h"
#include "common/QZS/QZSScriptFixture.h"

namespace {

// Assertion reports as "file-name: expression"; the run goes on.
std::vector<std::string> s_asserts;
bool KeepAssert(const char* expression, const char* file, unsigned)
{
    const char* slash = strrchr(file, '/');
    s_asserts.push_back(std::string(slash ? slash + 1 : file) + ": " + expression);
    return true;
}

// A character record in low static storage with the test's model: only its address travels
// through scripts.
_CHR_T gChr;
QZL::Model* gModel = nullptr;

// A stage record whose limits clamp bone points.
_STAGE_T gStage;

void ExpectVec(const float* v, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(v[0], x, 1e-4f) << what;
    EXPECT_NEAR(v[1], y, 1e-4f) << what;
    EXPECT_NEAR(v[2], z, 1e-4f) << what;
}

class QZSCmdCameraTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        device->EndScene();
        GLDX_SetTimerVSync(true);
        TSK_Init();
        QZSCmd_Init();
        QZL::IO::Resource::ResourceManager::Create();
        QZL::Renderer::Create();
        camera = QZL::Renderer::getInstance()->getCamera(0);
        text = ModelWriter::WriteQzlModel(ModelTest::TwoBoneModel());
        data = new (QZL::Memory::AREA_TYPE_APP) QZL::ModelData();
        ASSERT_TRUE(data->Create(text.data(), static_cast<uint32_t>(text.size())));
        gModel = new (QZL::Memory::AREA_TYPE_APP) QZL::Model(data, nullptr);
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, 2.0f, 0.0f, 0.0f);
        gModel->SetWorldMatrix(&world);
        gChr.pModel = gModel;
        ACTCAMERA_Init();
        if (!ActionCtrl::GetInstance()) {
            ActionCtrl::Create();
            mOwnAction = true;
        }
        ActionCtrl::GetInstance()->mStage = nullptr;
        memset(&gStage, 0, sizeof(gStage));
        gStage.scn.minX = -1.0f;
        gStage.scn.maxX = 1.5f;
        gStage.scn.minY = 0.0f;
        gStage.scn.maxY = 0.5f;
    }
    void TearDown() override
    {
        gChr.pModel = nullptr;
        ActionCtrl::GetInstance()->mStage = nullptr;
        if (mOwnAction) ActionCtrl::Destroy();
        QzsTest::ReleaseScriptTasks();
        for (void* image : images) {
            QZL::Memory::Allocater::Free(image, QZL::Memory::AREA_TYPE_SYS);
        }
        delete gModel;
        gModel = nullptr;
        delete data;
        QZL::Renderer::Destroy();
        QZL::IO::Resource::ResourceManager::Destroy();
        GLDX_SetTimerVSync(false);
        device->BeginScene();
        DeviceFixture::TearDown();
    }
    // Assembles the code, starts it with g8 set to the character and runs it once.
    QZSTSK_T* Run(const std::string& code)
    {
        qzsasm::Result result = qzsasm::Assemble(".header 1, 16, 32\n" + code + "\n        end\n");
        EXPECT_TRUE(result.ok) << result.ErrorText();
        if (!result.ok) return nullptr;
        void* image = QZL::Memory::Allocater::Malloc(result.code.size(), QZL::Memory::AREA_TYPE_SYS);
        memcpy(image, result.code.data(), result.code.size());
        images.push_back(image);
        QZSTSK_T* task = QZS_ReqStartNext(static_cast<unsigned int*>(image), 0, 0);
        task->qzs.pReg.Get()->r[SREG0_MSG_DATA] = QZL::AddrOf(&gChr);
        QZS_Exec(&task->qzs);
        return task;
    }
    _GLCAM_T* camera = nullptr;
    std::string text;
    QZL::ModelData* data = nullptr;
    std::vector<void*> images;
    bool mOwnAction = false;
};

TEST_F(QZSCmdCameraTest, MovesOfCameraZeroAlsoFromBonePoints)
{
    QZSTSK_T* task = Run(R"(
        cam.mode 3
        cam.posto 20, 0, 1.0, 2.0, 3.0
        cam.fov 10, 0, 30.0, 50.0
        cam.angleto 10, 0, 90.0, 2
        cam.moving
        mov [work], r3
        cam.bonetarget g8, 30, 0, 0.0, 0.0, 1.0, 0.0, 0.0, -1.0, "hip", "L_hand"
        cam.boneposto g8, 40, 0, 1.0, 0.0, 0.0, "L_hand"
        cam.actmode -1
        i.mov [work+4], #1
        cam.bonepos #0, 5, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, "hip", "hip"
        i.mov [work+8], #1
    )");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(camera->mode, GLCAM_MODE_MOVE);
    EXPECT_EQ(task->qzs.pWork.Get()[0], 1u);
    EXPECT_EQ(task->qzs.pWork.Get()[1], 1u);
    EXPECT_EQ(task->qzs.pWork.Get()[2], 1u);  // no model: no move, and the script goes on
    EXPECT_FLOAT_EQ(camera->fovMove.from, 30.0f);
    EXPECT_FLOAT_EQ(camera->fovMove.to, 50.0f);
    EXPECT_FLOAT_EQ(camera->angle.to, 90.0f);
    EXPECT_TRUE(camera->angle.flags & 2);
    // Bone points through the model moved to x = 2: hip at the origin, L_hand one unit up.
    ExpectVec(camera->targetMove.from, 2.0f, 0.0f, 1.0f, "target from");
    ExpectVec(camera->targetMove.to, 2.0f, 1.0f, -1.0f, "target to");
    EXPECT_FLOAT_EQ(camera->targetMove.duration, 30.0f);
    // The bone move replaced the eye move the script started before.
    ExpectVec(camera->eyeMove.to, 3.0f, 1.0f, 0.0f, "eye to");
    EXPECT_FLOAT_EQ(camera->eyeMove.duration, 40.0f);
    // The action camera took the camera over with its last mode (following).
    EXPECT_EQ(ACTCAMERA_GetState()->lastMode, ACTCAMERA_MODE_FOLLOW);
    EXPECT_NE(camera->callback, nullptr);
}

TEST_F(QZSCmdCameraTest, ScreenFadesAndCrossFadeFromTheGameGroup)
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    Run("game.fadeout 20\n game.crossfade 10");
    EXPECT_TRUE(renderer->isColorFading());
    EXPECT_TRUE(renderer->isCrossFading());
    for (int i = 0; i < 25; ++i) renderer->update();
    EXPECT_EQ(renderer->getFadeColor() & 0x00FFFFFF, 0u);
    Run("game.fade 4, 0x00000000, 0x00808080");
    for (int i = 0; i < 5; ++i) renderer->update();
    EXPECT_EQ(renderer->getFadeColor() & 0x00FFFFFF, 0x808080u);
}

TEST_F(QZSCmdCameraTest, ModelPartsAreShownAndHidden)
{
    // One bone: a static model, whose parts are named after its meshes.
    ModelWriter::QzlModel written = ModelTest::TwoBoneModel();
    written.bones.resize(1);
    written.meshes[0].weights = {{"hip", {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}}}};
    const std::string staticText = ModelWriter::WriteQzlModel(written);
    QZL::ModelData* staticData = new (QZL::Memory::AREA_TYPE_APP) QZL::ModelData();
    ASSERT_TRUE(staticData->Create(staticText.data(), static_cast<uint32_t>(staticText.size())));
    QZL::Model* staticModel = new (QZL::Memory::AREA_TYPE_APP) QZL::Model(staticData, nullptr);
    const uint32_t model = QZL::AddrOf(staticModel);
    QZSTSK_T* task = Run("i.mov [work], #" + std::to_string(model) + R"(
        mdl.visible [work], #0, "body"
        mot.nop
        mdl.visible #0, #1, "body"      ; no model yet: nothing
        i.mov [work+4], #1
    )");
    ASSERT_NE(task, nullptr);
    EXPECT_FALSE(staticModel->IsNodeVisible("body"));
    EXPECT_EQ(task->qzs.pWork.Get()[1], 1u);
    Run("i.mov [work], #" + std::to_string(model) + "\n mdl.visible [work], #1, \"body\"");
    EXPECT_TRUE(staticModel->IsNodeVisible("body"));
    delete staticModel;
    delete staticData;
}

TEST_F(QZSCmdCameraTest, SpreadValuesAndBonePointsWithinTheStage)
{
    QZSTSK_T* task = Run(R"(
        p.add r7, work, #0
        p.add r8, work, #4
        p.add r9, work, #8
        shot.spread [r7], [r8], [r9]
        v.set [work+16], 1.0, 0.0, 0.0
        shot.bonept g8, [work+16], "L_hand"
    )");
    ASSERT_NE(task, nullptr);
    const float* w = reinterpret_cast<const float*>(task->qzs.pWork.Get());
    EXPECT_EQ(w[0], 0.0f);
    // A point on the ellipse of radii 0.2 and 0.5 about (0.8, 0).
    const float u = (w[1] - 0.8f) / 0.2f;
    const float v = w[2] / 0.5f;
    EXPECT_NEAR(u * u + v * v, 1.0f, 1e-3f);
    // Without a stage the point stays unclamped: L_hand at (2, 1, 0) plus x 1.
    ExpectVec(w + 4, 3.0f, 1.0f, 0.0f, "unclamped");

    ActionCtrl::GetInstance()->mStage = &gStage;
    task = Run(R"(
        v.set [work+16], 1.0, 0.0, 0.0
        shot.bonept g8, [work+16], "L_hand"
    )");
    ExpectVec(reinterpret_cast<const float*>(task->qzs.pWork.Get()) + 4, 1.5f, 0.5f, 0.0f, "clamped");
}

class QZSCmdCameraGroupsTest : public QzsTest::ScriptFixture {};

TEST_F(QZSCmdCameraGroupsTest, UnknownSubCommandsAreReportedAndStopTheRun)
{
    s_asserts.clear();
    QZL::SetAssertHook(KeepAssert);
    // 14.22, 15.1, 16.1 and 31.5
    for (const char* word : {"0x0000160E", "0x0000010F", "0x00000110", "0x0000051F"}) {
        QZSTSK_T* task = Start(std::string(".header 1, 8, 32\n .word ") + word + "\n i.mov [work], #1\n end\n");
        Frame();
        EXPECT_EQ(task->qzs.pWork.Get()[0], 0u) << word;
        QzsTest::ReleaseScriptTasks();
    }
    QZL::SetAssertHook(nullptr);
    const std::string bad = ": 0&&\"スクリプトコマンドが不正です。\"";
    EXPECT_EQ(s_asserts, (std::vector<std::string>{"QZSCmd_Camera.cpp" + bad, "QZSCmd_Model.cpp" + bad,
                                                   "QZSCmd_Model.cpp" + bad, "QZSCmd_Shot.cpp" + bad}));
}

}  // namespace
