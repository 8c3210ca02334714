// The extra scene on generated scripts and packs: the page from the selection, the tiled floor
// on screen (and its message without "Tile00"), the effect page's axes and grid, and a page
// script that builds a stage and a character and leaves them for the scene's release.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrResource.h"
#include "Action/Stage/Stage.h"
#include "Camera/QZLCamera.h"
#include "Graphics/Model/QZLModelData.h"
#include "Graphics/QZLPrimitive.h"
#include "IO/QZLPad.h"
#include "SceneFixture.h"
#include "StageWriter.h"
#include "SubScene/Extra.h"

namespace {

using SceneTest::Dds;
using SceneTest::Png;
using SceneTest::Script;

const uint32_t kClear = 0xff102030;

// The resident table the floor finds "Tile00" in (low static storage, as the table is).
_GL2DOBJ_T* s_residents[1];

class ExtraTest : public SceneTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        using namespace QZL::IO;
        FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) ModelReadCallback());
        FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) ShaderReadCallback());
        FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) AnimationReadCallback());
        QZL::GLMODEL_Init();
        GLPRIM_Init();
        QZL::Pad::Create(nullptr);
        if (!ActionCtrl::GetInstance()) {
            ActionCtrl::Create();
            mOwnAction = true;
        }
        CHRRESOURCE_Init();
        system->mFlags &= ~static_cast<uint32_t>(QZL::SYSFLAG_POST_FILTER);
        renderer = QZL::Renderer::getInstance();
        renderer->setClearColor(kClear);
        _GLCAM_T* camera = renderer->getCamera(0);
        camera->eye = D3DXVECTOR3(0.0f, 4.0f, 12.0f);
        camera->target = D3DXVECTOR3(0.0f, 4.0f, 0.0f);
        device->EndScene();
    }
    void TearDown() override
    {
        GLTEX_SetTable(nullptr, 0);
        if (s_residents[0]) {
            GLTEX_Release(&s_residents[0]);
        }
        SUBSCENE_Clear();
        ActionCtrl::GetInstance()->Reset();
        if (mOwnAction) {
            ActionCtrl::Destroy();
        }
        QZL::Pad::Destroy();
        gHighlightParam = 3.0f;
        device->BeginScene();
        SceneFixture::TearDown();
    }

    // Writes the page scripts into one pack and loads it.
    void PageScripts(const std::string& source)
    {
        std::vector<QZPack::Entry> entries;
        for (int page = 0; page < EXTRA_PAGE_NUM; ++page) {
            entries.push_back({EXTRA_GetScript(page), Script(source)});
        }
        Pack("data/0090.qzp", entries);
        ASSERT_NE(QZL::IO::FileManager::Load(QZL::Path("data/0090.qzp"), true), 0u);
    }

    // "Tile00" in the texture service's table: a flat white 4 x 4 DDS.
    void Tile()
    {
        Pack("data/0091.qzp", {{"data/texture/interface_nmip/Tile00.dds", Dds(0xffffffff)}});
        ASSERT_NE(QZL::IO::FileManager::Load(QZL::Path("data/0091.qzp"), true), 0u);
        s_residents[0] = GLTEX_Load("data/texture/interface_nmip/Tile00.dds");
        ASSERT_NE(s_residents[0], nullptr);
        GLTEX_SetTable(s_residents, 1);
    }

    Extra* Open(int selection)
    {
        SUBSCENE_SetSelection(selection);
        Extra* extra = new (QZL::Memory::AREA_TYPE_APP) Extra();
        manager->AddProcess(extra, nullptr);
        return extra;
    }

    // Frames 1 ms apart until the process list is empty (at most 5 s).
    bool RunToEnd()
    {
        for (int i = 0; i < 5000 && manager->GetCount() > 0; ++i) {
            Frame();
            usleep(1000);
        }
        return manager->GetCount() == 0;
    }

    // One frame with its draw, read back; the draw lists and primitives then start anew.
    std::vector<uint32_t> DrawFrame()
    {
        Frame();
        renderer->update();
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        GLCAM_Apply(renderer->getCamera(0));
        renderer->draw();
        renderer->drawPostPass();
        device->EndScene();
        EXPECT_EQ(renderer->present(), D3D_OK);
        std::vector<uint32_t> pixels = Read();
        renderer->purgeDrawLists(0);
        GLPRIM_Reset(0);
        return pixels;
    }

    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    QZL::Renderer* renderer = nullptr;
    bool mOwnAction = false;
};

// Sets the floor and idles until the selection is set, then chooses the title and is done.
const char kFloorPage[] = R"(
.header 1, 16, 32
    scene.setfloor #1
poll:
    wait 1
    scene.takesel
    i.jz r3, poll
    game.title
    scene.done
idle:
    wait 1
    jmp idle
)";

TEST_F(ExtraTest, PagesComeFromTheSelectionClampedAndTheirLabels)
{
    PageScripts(kFloorPage);
    struct Case {
        int selection;
        int page;
    };
    for (const Case& c : {Case{-3, 0}, Case{2, 2}, Case{9, 4}}) {
        SCOPED_TRACE(c.selection);
        Extra* extra = Open(c.selection);
        EXPECT_EQ(extra->GetPage(), c.page);
        EXPECT_EQ(extra->GetName(), "");
        EXPECT_EQ(renderer->getFadeTarget(), 0xffffffffu);
        EXPECT_EQ(gHighlightParam, 3.4f);
        Frame(2);
        EXPECT_EQ(extra->GetStep(), 1);
        EXPECT_EQ(SUBSCENE_GetFloorEnable(), 1);
        SUBSCENE_SetSelection(1);
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(GCtrl::GetInstance()->mNextScene, GCTRL_SCENE_TITLE);
        EXPECT_EQ(TSK_Count(), 0);
        EXPECT_FALSE(CHR_IsTableValid());
    }
    const char* labels[] = {"ADVパート", "キャラクター", "ステージ", "エフェクト", "サウンド", ""};
    for (int page = 0; page <= EXTRA_PAGE_NUM; ++page) {
        EXPECT_STREQ(EXTRA_GetMenuName(page), labels[page]) << page;
    }
    EXPECT_STREQ(EXTRA_GetScript(4), "data/script/extra/sound/extrasound.qzs");
    EXPECT_EQ(EXTRA_GetScript(5), nullptr);
}

TEST_F(ExtraTest, FloorIsAGreyTiledCubeAroundTheCameraOrItsMessageWithoutTile00)
{
    PageScripts(kFloorPage);
    Open(0);
    Frame(2);  // the script sets the floor
    renderer->purgeDrawLists(0);

    // Without "Tile00": the message once per frame and the clear colour untouched.
    size_t mark = TestLog::Mark();
    std::vector<uint32_t> pixels;
    for (int i = 0; i < 3; ++i) pixels = DrawFrame();
    EXPECT_EQ(Count(TestLog::Since(mark), "テクスチャ取得失敗"), 3);
    for (int y : {10, 120, 230}) {
        for (int x : {10, 160, 310}) {
            EXPECT_EQ(At(pixels, x, y), kClear & 0xffffff) << x << "," << y;
        }
    }

    // With it: every probe around the camera sees the grey of the vertex colour on the white tile.
    Tile();
    mark = TestLog::Mark();
    pixels = DrawFrame();
    EXPECT_EQ(Count(TestLog::Since(mark), "テクスチャ取得失敗"), 0);
    for (int y : {10, 120, 230}) {
        for (int x : {10, 160, 310}) {
            EXPECT_EQ(At(pixels, x, y), 0x404040u) << x << "," << y;
        }
    }
    SUBSCENE_SetSelection(1);
    ASSERT_TRUE(RunToEnd());
}

TEST_F(ExtraTest, AxesAndGridOnlyOnTheEffectPageWhileTheButtonIsHeld)
{
    PageScripts(kFloorPage);
    QZL::Pad::ButtonState& buttons = QZL::Pad::GetInstance()->GetPad(-1)->buttons;
    for (int page : {3, 1}) {
        SCOPED_TRACE(page);
        Open(page);
        Frame(2);
        for (uint32_t hold : {0x0u, 0x2u, 0x1u}) {
            buttons.hold = hold;
            GLPRIM_Reset(0);
            Frame();
            // Three axis lines and 2 x 11 grid lines.
            EXPECT_EQ(GLPRIM_GetCount(), page == 3 && hold == 0x2 ? 25 : 0) << hold;
        }
        buttons.hold = 0;
        SUBSCENE_SetSelection(1);
        ASSERT_TRUE(RunToEnd());
    }
}

// Sets a stage, a character and a background, waits for their packs, builds the stage,
// creates the character and registers the picture; then is done without releasing anything.
const char kBuildPage[] = R"(
.header 1, 16, 32
    scene.stage #1
    scene.chr #1
    scene.bg1 "data/0092.qzp", "data/texture/bg/Back.png"
poll:
    scene.loaded
    i.jnz r3, loaded
    wait 1
    jmp poll
loaded:
    scene.stagebuild
    scene.chrcreate
    scene.bg1reg
hold:
    wait 1
    scene.takesel
    i.jz r3, hold
    game.title
    scene.done
idle:
    wait 1
    jmp idle
)";

TEST_F(ExtraTest, APageScriptBuildsAStageAndACharacterThatTheReleaseTakesAway)
{
    for (const char* shader : {"static_model.cfx", "skin_model_simple.cfx", "water.cfx"}) {
        const std::string path = std::string(QZL_SOURCE_DIR) + "/data/shader/" + shader;
        ASSERT_NE(QZL::IO::FileManager::Load(QZL::Path(path.c_str()), true), 0u) << path;
    }
    PageScripts(kBuildPage);
    std::string error;
    const std::vector<uint8_t> stage = StageWriter::StagePack(1, {}, {}, &error);
    ASSERT_FALSE(stage.empty()) << error;
    FILE* file = fopen(STAGE_GetPackName(1), "wb");
    ASSERT_NE(file, nullptr) << STAGE_GetPackName(1);
    fwrite(stage.data(), 1, stage.size(), file);
    fclose(file);
    Pack("data/0092.qzp", {{"data/texture/bg/Back.png", Png(0xff336699)}});
    Pack("data/0093.qzp", {{"data/script/chr/Nivella/Nivella.qzs", Script(".header 1, 4, 16\nl:\n wait 1\n jmp l\n")}});
    ASSERT_NE(QZL::IO::FileManager::Load(QZL::Path("data/0093.qzp"), true), 0u);

    Extra* extra = Open(2);
    SUBSCENE_ENV_T* env = SUBSCENE_Get();
    ActionCtrl* action = ActionCtrl::GetInstance();
    for (int i = 0; i < 5000 && env->characters.empty(); ++i) {
        Frame();
        usleep(1000);
    }
    ASSERT_EQ(env->characters.size(), 1u);
    EXPECT_EQ(extra->GetStep(), 1);
    EXPECT_EQ(action->mStage, &env->stage);
    EXPECT_NE(env->stage.pModel, nullptr);
    EXPECT_EQ(STAGE_GetCurrent(), &env->stage);
    EXPECT_TRUE(CHRRESOURCE_IsLoaded(1));
    EXPECT_EQ(action->mState, 4);
    _CHR_T* chr = CHR_GetGroupTop(0);
    ASSERT_EQ(chr, env->characters[0]);
    EXPECT_EQ(chr->kind, 1);
    EXPECT_EQ(chr->statusFlags & 0x10000u, 0u);
    EXPECT_EQ(chr->controlFlags & 0x3u, 0x3u);
    EXPECT_NE(COMMONDATA_FindTexture("Back"), nullptr);
    Frame(3);  // the character and stage tasks run

    SUBSCENE_SetSelection(1);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(action->mStage, nullptr);
    EXPECT_EQ(env->stage.pModel, nullptr);
    EXPECT_EQ(env->stageKind, 0);
    EXPECT_EQ(env->characterId, -1);
    EXPECT_TRUE(env->characters.empty());
    EXPECT_FALSE(CHRRESOURCE_IsLoaded(1));
    EXPECT_FALSE(CHR_IsTableValid());
    EXPECT_EQ(CHR_CountSlots(), 0);
    EXPECT_FALSE(QZL::IO::FileManager::IsExist(QZL::Path(STAGE_GetPackName(1))));
    EXPECT_FALSE(QZL::IO::FileManager::IsExist(QZL::Path("data/0092.qzp")));
    EXPECT_EQ(PoolCount(), 0);
    EXPECT_EQ(TSK_Count(), 0);
    EXPECT_EQ(renderer->getDrawList(0)->getCount(), 0);
}

}  // namespace
