// The generated stage pack of the first battle (index 1, the spring forest) loaded as the battle
// scene loads it: its model, scene block and water block are the recipe's, and a frame from the
// battle camera's place shows the stage (many colours, nothing left at the clear colour).
#include "game/Action/Stage/StageTestSupport.h"

#include <set>

#include "GenJson.h"

namespace {

using StageTest::Stage;

class StagePack : public StageTest::StageFixture {};

TEST_F(StagePack, SpringForestLoadsItsModelSceneAndWaterBlocks)
{
    const std::string path = std::string(QZL_RUN_DIR) + "/data/0100.qzp";
    ASSERT_NE(QZL::IO::FileManager::Load(QZL::Path(path.c_str()), true), QZL::IO::FileManager::INVALID_HANDLE);
    Wait();
    STAGE_Init(&Stage());
    ctrl->mStage = &Stage();
    STAGE_Load(&Stage(), 1);
    ASSERT_NE(Stage().pModel, nullptr);

    picojson::value recipe;
    std::string error;
    ASSERT_TRUE(GenJson::Load(QZL_SOURCE_DIR "/data/stage/Stage02_a.json", recipe, &error)) << error;
    const picojson::value& stage = GenJson::Arr(recipe, "stages")->at(0);
    const picojson::value& scn = GenJson::Get(stage, "scn");
    const picojson::value& wat = GenJson::Get(stage, "wat");
    EXPECT_EQ(STAGE_GetMinX(), GenJson::Num(scn, "minX", 0.0));
    EXPECT_EQ(STAGE_GetMaxX(), GenJson::Num(scn, "maxX", 0.0));
    EXPECT_EQ(STAGE_GetMaxY(), GenJson::Num(scn, "maxY", 0.0));
    EXPECT_EQ(Stage().scn.flags, 3u);  // water and the upper filter
    EXPECT_EQ(STGWATER_GetInfo()->originX, GenJson::Num(wat, "originX", 0.0));
    EXPECT_EQ(STGWATER_GetInfo()->depth, GenJson::Num(wat, "depth", 0.0));

    _GLCAM_T* camera = renderer->getCamera(0);
    camera->eye = D3DXVECTOR3(1.0f, 1.6f, 8.0f);
    camera->target = D3DXVECTOR3(1.0f, 1.45f, 0.0f);
    std::vector<uint32_t> pixels = Frame();
    pixels = Frame();
    std::set<uint32_t> colours;
    int clear = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        colours.insert(pixels[i] & 0xFFFFFF);
        clear += (pixels[i] & 0xFFFFFF) == (StageTest::kClear & 0xFFFFFF) ? 1 : 0;
    }
    EXPECT_GE(colours.size(), 32u);
    EXPECT_EQ(clear, 0);
}

}  // namespace
