// The model viewer on a generated "data/models" tree: the folder list without dotted folders,
// a folder's model and motions in listing order, playing and stepping a motion, motion files
// rewritten or touched on disk reloaded through the folder watcher, a broken model file logged
// without a crash, dropped boxes carrying the model, and leaving a folder stopping the watcher.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <btBulletDynamicsCommon.h>

#include <string>
#include <vector>

#include "Debug/DevTool.h"
#include "Debug/GUI/QZLDebugGUI.h"
#include "Debug/GUI/QZLDebugListView.h"
#include "Debug/QZLDebugMenu.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/Model/QZLModelData.h"
#include "IO/QZLMouse.h"
#include "IO/Resource/QZLShaderResource.h"
#include "Viewer/ModelViewer.h"
#include "Viewer/ModelViewerPhysics.h"
#include "common/Graphics/Model/ModelTestUtil.h"
#include "game/Viewer/ViewerSupport.h"

namespace {

const uint32_t kButton0 = 0x1, kButton1 = 0x2, kButton2 = 0x4, kButton4 = 0x10, kButton5 = 0x20, kLeft = 0x4000, kRight = 0x8000;

// A motion of one key pair on the "hip" bone, length seconds long.
std::string MotionText(float length)
{
    ModelWriter::Motion motion;
    motion.length = length;
    ModelWriter::MotionNode node;
    node.name = "hip";
    node.type = "LimbNode";
    node.channels = {{"RotationY", {{0.0f, 0.0f}, {length, 90.0f}}}};
    motion.nodes = {node};
    return ModelWriter::WriteQzlMotion(motion);
}

class ModelViewerTest : public ViewerTest::ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::ModelReadCallback());
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::AnimationReadCallback());
        QZL::GLMODEL_Init();
        QZL::DebugGUI::Manager::Initialize(nullptr);
        for (const char* shader : {"skin_model.cfx", "static_model.cfx", "debug_model.cfx"}) {
            const std::string path = std::string(QZL_SOURCE_DIR) + "/data/shader/" + shader;
            ASSERT_NE(QZL::IO::FileManager::Load(QZL::Path(path.c_str()), true), 0u) << shader;
        }
        MakeTree();
    }
    void TearDown() override
    {
        QZL::ProcessManager::Destroy();
        QZL::DebugGUI::Manager::Finalize();
        ViewerFixture::TearDown();
    }
    void Text(const std::string& path, const std::string& text)
    {
        ViewerTest::WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // hero: a two-bone model (its mesh the node of the UV test), two ".anm", a ".vmd" and a
    // ".qzanm"; broken: a model and a motion of nonsense; motiononly: a motion without a model;
    // two dotted folders.
    void MakeTree()
    {
        for (const char* folder : {"data/models", "data/models/hero", "data/models/broken", "data/models/motiononly",
                                   "data/models/.hidden", "data/models/old.backup", "data/shader"}) {
            ASSERT_EQ(mkdir(folder, 0755), 0) << folder;
        }
        ModelWriter::QzlModel model = ModelTest::TwoBoneModel();
        model.meshes[0].name = "Test_01_Tex";
        Text("data/models/hero/hero.mdl", ModelWriter::WriteQzlModel(model));
        ViewerTest::WriteFile("data/models/hero/white.png", SceneTest::Png(0xFFFFFFFF));
        Text("data/models/hero/walk.anm", MotionText(1.0f));
        Text("data/models/hero/run.anm", MotionText(2.0f));
        Text("data/models/hero/idle.qzanm", MotionText(0.5f));
        ModelWriter::VmdMotion vmd;
        vmd.keys = {{"hip", 0, {}, {0, 0, 0, 1}}, {"hip", 30, {}, {0, 0.7071f, 0, 0.7071f}}};
        ViewerTest::WriteFile("data/models/hero/pose.vmd", ModelWriter::WriteVmd(vmd));
        Text("data/models/broken/broken.qzm", "this is no model\r\n");
        Text("data/models/broken/broken.anm", "nor a motion");
        Text("data/models/motiononly/wave.anm", MotionText(1.0f));
        ViewerTest::WriteFile("data/shader/shade.dds", SceneTest::Dds(0xFFFFFFFF));
        ViewerTest::WriteFile("data/shader/halftone.dds", SceneTest::Dds(0xFFFFFFFF));
    }
    void Open()
    {
        tool = static_cast<ModelViewer*>(DEVTOOL_Get(DEVTOOL_Find("model"))->create());
        manager->AddProcess(tool, nullptr);
        Step();
    }
    // One frame with these pad words.
    void Step(uint32_t trigger = 0, uint32_t repeat = 0, uint32_t hold = 0)
    {
        QZL::Pad::DeviceRecord* record = QZL::Pad::GetInstance()->GetPad(-1);
        record->buttons.trigger = trigger;
        record->buttons.repeat = repeat;
        record->buttons.hold = hold;
        RenderFrame(false);
        record->buttons.trigger = record->buttons.repeat = record->buttons.hold = 0;
    }
    // Chooses a folder of the list and runs frames until the viewer shows it.
    void Choose(const char* folder)
    {
        ASSERT_EQ(tool->GetViewState(), ModelViewer::STATE_FOLDER_CHOICE);
        const std::vector<std::string>& names = tool->GetFolderNames();
        const auto it = std::find(names.begin(), names.end(), folder);
        ASSERT_NE(it, names.end()) << folder;
        tool->GetListView()->Select(static_cast<uint32_t>(it - names.begin()));
        Step(kButton0);
        bool complete = false;
        for (int i = 0; i < 3000 && tool->GetViewState() != ModelViewer::STATE_VIEWING; ++i) {
            Step();
            complete = complete || text.find("Complete!!") != std::string::npos;
            usleep(1000);
        }
        ASSERT_EQ(tool->GetViewState(), ModelViewer::STATE_VIEWING);
        EXPECT_TRUE(complete);
    }
    // Frames (with a little wall time each) until the log holds the line, at most two seconds.
    bool WaitForLog(size_t mark, const std::string& line)
    {
        for (int i = 0; i < 200; ++i) {
            Step();
            if (TestLog::Since(mark).find(line) != std::string::npos) return true;
            usleep(10000);
        }
        return false;
    }

    ModelViewer* tool = nullptr;
};

TEST_F(ModelViewerTest, AFolderLoadsInListingOrderAndItsMotionsPlayAndStep)
{
    Open();
    EXPECT_EQ(tool->GetFolderNames(), (std::vector<std::string>{"broken", "hero", "motiononly"}));
    ASSERT_NE(tool->GetListView(), nullptr);
    EXPECT_EQ(tool->GetListView()->GetRowCount(), 3);
    Choose("hero");
    EXPECT_EQ(tool->GetFileNames(),
              (std::vector<std::string>{"hero.mdl", "idle.qzanm", "pose.vmd", "run.anm", "walk.anm"}));
    EXPECT_EQ(tool->GetMotionNames(), (std::vector<std::string>{"pose.vmd", "run.anm", "walk.anm"}));
    ASSERT_NE(tool->GetModel(), nullptr);
    ASSERT_NE(tool->GetController(), nullptr);
    EXPECT_EQ(tool->GetModel()->GetMode(), QZL::Model::MODE_SKIN);
    EXPECT_NE(tool->GetModel()->FindNode("Test_01_Tex", nullptr), nullptr);
    EXPECT_NE(text.find("ノード数 : 1"), std::string::npos) << text;
    ASSERT_NE(tool->GetListView(), nullptr);
    EXPECT_EQ(tool->GetListView()->GetRowCount(), 3);

    // The third row plays "walk.anm" (one second long).
    tool->GetListView()->Select(2);
    Step(kButton0);
    QZL::AnimationController* controller = tool->GetController();
    EXPECT_EQ(controller->GetMotionId(), 2);
    EXPECT_TRUE(controller->IsPlaying(-1));
    EXPECT_FLOAT_EQ(controller->GetMotionLength(-1), 1.0f);
    Step();
    EXPECT_NE(text.find("/1.00\nFrame : "), std::string::npos) << text;

    // Paused, right and left step one frame each.
    Step(kButton1);
    EXPECT_FALSE(controller->IsPlaying(-1));
    const float at = controller->GetFrame();
    Step(0, kRight);
    EXPECT_FLOAT_EQ(controller->GetFrame(), at + 1.0f / 60.0f);
    Step(0, kRight);
    Step(0, kLeft);
    EXPECT_FLOAT_EQ(controller->GetFrame(), at + 1.0f / 60.0f);
    Step();
    EXPECT_FLOAT_EQ(controller->GetFrame(), at + 1.0f / 60.0f);
    Step(kButton1);
    EXPECT_TRUE(controller->IsPlaying(-1));

    // With the bone menu active the list does not start motions; the marker shows.
    Step(kButton2);
    tool->GetListView()->Select(1);
    Step(kButton0);
    EXPECT_EQ(controller->GetMotionId(), 2);
    EXPECT_NE(text.find("位置 ["), std::string::npos) << text;
    Step(kButton2);
    Step(kButton0);
    EXPECT_EQ(controller->GetMotionId(), 1);

    // Button 5 swaps the model's effect for the debug effect and back.
    ID3DXEffect* own = tool->GetModel()->GetEffect();
    ASSERT_NE(own, nullptr);
    Step(kButton5);
    ID3DXEffect* debug = tool->GetModel()->GetEffect();
    const auto* shader = static_cast<QZL::IO::Resource::ShaderResource*>(
        QZL::IO::Resource::ResourceManager::GetResource("debug_model.cfx"));
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(debug, shader->mpEffect);
    Step();
    Step(kButton5);
    EXPECT_EQ(tool->GetModel()->GetEffect(), own);

    // R held for several frames reloads the blur shader once.
    const size_t mark = TestLog::Mark();
    ViewerTest::Key(SDL_SCANCODE_R, true);
    for (int i = 0; i < 5; ++i) Step();
    ViewerTest::Key(SDL_SCANCODE_R, false);
    Step();
    const std::string log = TestLog::Since(mark);
    const std::string reload = "ファイルリロード失敗[data/shader/motion_blur.cfx]";  // not in this data set
    const size_t first = log.find(reload);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(reload, first + 1), std::string::npos) << log;
}

TEST_F(ModelViewerTest, TheTitleKeepsItsPlaceWhateverWasPrintedBefore)
{
    Open();
    QZL::DebugFont::Clear(0);
    // The viewing state prints its light direction during the update, before the draw.
    QZL::DebugFont::Print("ライト方向 [0.00, 0.00, 1.00]\n");
    tool->Draw();
    const QZL::DebugFont::QUEUE_T* queue = QZL::DebugFont::GetQueue(0);
    std::vector<QZL::DebugFont::ENTRY_T> entries(queue->entries, queue->entries + queue->count);
    // The title's place: the entries before it queued again, then the cursor.
    QZL::DebugFont::Clear(0);
    bool found = false;
    for (const QZL::DebugFont::ENTRY_T& e : entries) {
        if (e.kind == QZL::DebugFont::KIND_TEXT && std::string(e.text).find("【モデルビュワー】") == 0) {
            found = true;
            break;
        }
        switch (e.kind) {
        case QZL::DebugFont::KIND_TEXT: QZL::DebugFont::AddText(e.flags, e.colour, e.text); break;
        case QZL::DebugFont::KIND_LOCATE: QZL::DebugFont::Locate(e.x, e.y); break;
        case QZL::DebugFont::KIND_PUSH_LOCATE: QZL::DebugFont::PushLocate(e.x, e.y); break;
        case QZL::DebugFont::KIND_POP_LOCATE: QZL::DebugFont::PopLocate(); break;
        }
    }
    ASSERT_TRUE(found);
    int x = 0, y = 0;
    QZL::DebugFont::GetLocate(&x, &y);
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 16);
    QZL::DebugFont::Clear(0);
    renderer->purgeDrawLists(0);
    renderer->purgeDrawLists(1);
    GLPRIM_Reset(0);
}

TEST_F(ModelViewerTest, WithoutFoldersTheChoiceWaits)
{
    ASSERT_EQ(rename("data/models", "data/elsewhere"), 0);
    Open();
    EXPECT_TRUE(tool->GetFolderNames().empty());
    Step(kButton0);
    Step(kButton0);
    EXPECT_EQ(tool->GetViewState(), ModelViewer::STATE_FOLDER_CHOICE);
    EXPECT_FALSE(tool->HasWatcher());
}

TEST_F(ModelViewerTest, MotionFilesChangedOnDiskAreReloaded)
{
    Open();
    Choose("hero");
    ASSERT_TRUE(tool->HasWatcher());
    usleep(200000);  // the watcher's first read is issued

    // Rewritten: reloaded under its id with the new length.
    size_t mark = TestLog::Mark();
    Text("data/models/hero/walk.anm", MotionText(3.0f));
    ASSERT_TRUE(WaitForLog(mark, "モーションファイルリロード[walk.anm]")) << TestLog::Since(mark);
    EXPECT_NE(TestLog::Since(mark).find("time stamp or attribute changed: [0] walk.anm"), std::string::npos);
    EXPECT_FLOAT_EQ(tool->GetController()->GetMotionLength(2), 3.0f);
    tool->GetListView()->Select(2);
    Step(kButton0);
    Step();
    EXPECT_NE(text.find("/3.00\nFrame : "), std::string::npos) << text;

    // Touched: reloaded again. A new motion joins the list with the next id.
    mark = TestLog::Mark();
    ASSERT_EQ(utimes("data/models/hero/run.anm", nullptr), 0);
    EXPECT_TRUE(WaitForLog(mark, "モーションファイルリロード[run.anm]")) << TestLog::Since(mark);
    mark = TestLog::Mark();
    Text("data/models/hero/jump.anm", MotionText(0.5f));
    ASSERT_TRUE(WaitForLog(mark, "モーションファイルリロード[jump.anm]")) << TestLog::Since(mark);
    EXPECT_EQ(tool->GetMotionNames().back(), "jump.anm");
    EXPECT_EQ(tool->GetListView()->GetRowCount(), 4);
    tool->GetListView()->Select(3);
    Step(kButton0);
    EXPECT_EQ(tool->GetController()->GetMotionId(), 3);
    EXPECT_FLOAT_EQ(tool->GetController()->GetMotionLength(-1), 0.5f);

    // Renamed away: the reload finds no file and the motion's id lets its old data go.
    mark = TestLog::Mark();
    ASSERT_EQ(rename("data/models/hero/walk.anm", "data/models/hero/walk.old"), 0);
    ASSERT_TRUE(WaitForLog(mark, "ファイルリロード失敗")) << TestLog::Since(mark);
    tool->GetListView()->Select(2);
    Step(kButton0);
    EXPECT_EQ(tool->GetController()->GetMotionId(), 3);
    EXPECT_NE(TestLog::Since(mark).find("モーションファイルが無い![id:2]"), std::string::npos);
    Step();

    // A ".vmd" is reported, never reloaded.
    mark = TestLog::Mark();
    ModelWriter::VmdMotion vmd;
    vmd.keys = {{"hip", 0, {}, {0, 0, 0, 1}}};
    ViewerTest::WriteFile("data/models/hero/pose.vmd", ModelWriter::WriteVmd(vmd));
    ASSERT_TRUE(WaitForLog(mark, "pose.vmd"));
    Step();
    EXPECT_EQ(TestLog::Since(mark).find("モーションファイルリロード[pose.vmd]"), std::string::npos);
}

TEST_F(ModelViewerTest, BrokenFilesAreLoggedAndAFolderWithoutAModelRuns)
{
    Open();
    size_t mark = TestLog::Mark();
    Choose("broken");
    EXPECT_NE(TestLog::Since(mark).find("ModelData::Create"), std::string::npos) << TestLog::Since(mark);
    ASSERT_NE(tool->GetModel(), nullptr);
    EXPECT_EQ(tool->GetModel()->GetNodeCount(), 0u);
    EXPECT_EQ(tool->GetMotionNames(), (std::vector<std::string>{"broken.anm"}));
    tool->GetListView()->Select(0);
    Step(kButton0);
    Step(kButton4);  // a drop with the broken model
    Step();

    // Back to the list, then a folder with a motion and no model: nothing plays, nothing
    // reloads, nothing breaks.
    delete tool->GetListView();
    Step();
    Step();
    EXPECT_EQ(tool->GetViewState(), ModelViewer::STATE_FOLDER_CHOICE);
    Choose("motiononly");
    EXPECT_EQ(tool->GetModel(), nullptr);
    EXPECT_EQ(tool->GetController(), nullptr);
    EXPECT_TRUE(tool->GetMotionNames().empty());
    usleep(200000);
    mark = TestLog::Mark();
    Text("data/models/motiononly/wave.anm", MotionText(2.0f));
    ASSERT_TRUE(WaitForLog(mark, "wave.anm"));
    Step();
    EXPECT_EQ(TestLog::Since(mark).find("モーションファイルリロード"), std::string::npos);

    // The watched folder goes away: the watcher reports the failed read and ends.
    mark = TestLog::Mark();
    ASSERT_EQ(::system("rm -rf data/models/motiononly"), 0);
    EXPECT_TRUE(WaitForLog(mark, ": [No such file or directory]")) << TestLog::Since(mark);
    EXPECT_NE(TestLog::Since(mark).find("ファイル監視スレッドエラー"), std::string::npos);
}

TEST_F(ModelViewerTest, DroppedBoxesCarryTheModelAndLeavingTheFolderStopsTheWatcher)
{
    Open();
    Step(kButton4);  // before any folder: a box without a model
    EXPECT_EQ(PHYS_GetBodyCount(), 3);
    EXPECT_EQ(PHYS_GetModelCount(), 0);
    EXPECT_TRUE(PHYS_IsDebugDraw());
    Choose("hero");
    for (int i = 0; i < 3; ++i) {
        Step(kButton4);
        for (int j = 0; j < 40; ++j) Step();
    }
    EXPECT_FALSE(tool->GetModel()->IsVisible());  // button 4 also toggles the shown model
    for (int i = 0; i < 600; ++i) Step();
    EXPECT_EQ(PHYS_GetBodyCount(), 6);
    ASSERT_EQ(PHYS_GetModelCount(), 3);
    for (int i = 0; i < 3; ++i) {
        btRigidBody* body = nullptr;
        QZL::Model* model = PHYS_GetModel(i, &body);
        ASSERT_NE(model, nullptr);
        EXPECT_LT(body->getLinearVelocity().length(), 0.05f) << i;
        D3DXMATRIX m;
        PHYS_GetBodyMatrix(body, &m);
        const D3DXMATRIX* world = model->GetWorldMatrix();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(world->m[3][k], m.m[3][k] - 0.3f * m.m[1][k], 1e-4f) << i;
        }
    }

    // Button 4 held with a right press shoots a capsule from the eye towards the target.
    _GLCAM_T* camera = renderer->getCamera(0);
    camera->eye = D3DXVECTOR3(0.0f, 1.0f, 10.0f);
    camera->target = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    QZL::IO::Mouse::Get().mFlags = QZL::IO::Mouse::PRESS_RIGHT;
    Step(0, 0, kButton4);
    QZL::IO::Mouse::Get().mFlags = 0;
    EXPECT_EQ(PHYS_GetBodyCount(), 7);
    EXPECT_EQ(PHYS_GetModelCount(), 3);

    // Closing the motion list goes back to the folder list: the watcher stops, the models
    // made from the folder's data go; their boxes stay, and a later drop has no model.
    ASSERT_TRUE(tool->HasWatcher());
    delete tool->GetListView();
    Step();
    EXPECT_FALSE(tool->HasWatcher());
    EXPECT_FALSE(tool->IsWatching());
    EXPECT_EQ(PHYS_GetModelCount(), 0);
    EXPECT_EQ(PHYS_GetBodyCount(), 7);
    Step();
    Step(kButton4);
    EXPECT_EQ(PHYS_GetBodyCount(), 8);
    EXPECT_EQ(PHYS_GetModelCount(), 0);

    // Closing the folder list ends the tool and its world.
    const size_t mark = TestLog::Mark();
    delete tool->GetListView();
    Step();
    EXPECT_NE(TestLog::Since(mark).find("ModelViewer::OnTerm"), std::string::npos);
    EXPECT_FALSE(PHYS_IsWorld());
}

}  // namespace
