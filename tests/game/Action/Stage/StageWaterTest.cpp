// The water surface: wave impulses on the grid's edges and above the surface, the damped
// simulation with frozen and fast frame steps, scroll wrapping, and frames of the sheet drawn
// through "water.cfx" (with its textures, without them, after a wave, and hidden).
#include "StageTestSupport.h"

#include <cmath>
#include <cstring>

#include "Graphics/QZLTexture.h"

namespace {

using namespace StageTest;

_STGWATER_CELL_T& Cell(int row, int column)
{
    return STGWATER_Get()->grid[row][column];
}

bool GridIsZero()
{
    for (const auto& row : STGWATER_Get()->grid) {
        for (const _STGWATER_CELL_T& c : row) {
            if (c.h != 0.0f || c.v != 0.0f) {
                return false;
            }
        }
    }
    return true;
}

class StageWaterSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        STGWATER_Init();
        memset(&stage, 0, sizeof(stage));
        stage.timeScale = 1.0f;
    }
    _STAGE_T stage;
};

TEST_F(StageWaterSimTest, WavesOnTheEdgesLandInsideTheBorderAndOnlyNearTheSurface)
{
    const _STGWATER_PARAM_T& p = *STGWATER_GetInfo();
    const int n = p.divisions;              // 48
    const int r = STGWATER_GetRows(&p);     // 24
    const float left = p.originX - p.width / 2, right = p.originX + p.width / 2;
    const float back = p.originZ - p.depth / 2, front = p.originZ + p.depth / 2;
    struct Case {
        float x, y, z;
        int row, column;  // -1: nothing happens; -2: the cell under the point
    };
    const Case cases[] = {
        {left, p.height, p.originZ, -2, 2},
        {right, p.height, p.originZ, -2, n - 3},
        {p.originX, p.height, back, 2, -2},
        {p.originX, p.height, front, r - 3, -2},
        {left, p.height, back, 2, 2},
        {right, p.height, front, r - 3, n - 3},
        {p.originX, p.height + 0.3f, p.originZ, -2, -2},   // 0.3 above: still pushes
        {p.originX, p.height + 0.31f, p.originZ, -1, -1},  // 0.31 above: nothing
        {left - 0.01f, p.height, p.originZ, -1, -1},
        {p.originX, p.height, front + 0.01f, -1, -1},
    };
    for (const Case& c : cases) {
        STGWATER_Init();
        const D3DXVECTOR3 point(c.x, c.y, c.z);
        STGWATER_AddWave(&point, 2.0f);
        if (c.row == -1) {
            EXPECT_TRUE(GridIsZero()) << c.x << "," << c.y << "," << c.z;
            continue;
        }
        // Middle cells where the case does not pin them.
        const int row = c.row >= 0 ? c.row
                                   : static_cast<int>((c.z - p.originZ + p.depth / 2) / p.depth * static_cast<float>(r - 1)) + 1;
        const int column = c.column >= 0 ? c.column
                                         : static_cast<int>((c.x - p.originX + p.width / 2) / p.width *
                                                            static_cast<float>(n - 1)) + 1;
        EXPECT_EQ(Cell(row, column).v, 1.0f) << c.x << "," << c.z;
        EXPECT_EQ(Cell(row, column - 1).v, 0.2f);
        EXPECT_EQ(Cell(row, column + 1).v, 0.2f);
        EXPECT_EQ(Cell(row - 1, column).v, 0.2f);
        EXPECT_EQ(Cell(row + 1, column).v, 0.2f);
    }
    // Water without an extent (never set up): no rows, and a wave stirs nothing.
    STGWATER_Init();
    _STGWATER_PARAM_T& info = *STGWATER_GetInfo();
    info.width = info.depth = 0.0f;
    EXPECT_EQ(STGWATER_GetRows(&info), 0);
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
    STGWATER_AddWave(&origin, 2.0f);
    EXPECT_TRUE(GridIsZero());
    STGWATER_Init();
}

TEST_F(StageWaterSimTest, TheSimulationMovesOnlyInnerCellsStandsStillWhenFrozenAndWraps)
{
    const D3DXVECTOR3 centre(1.8f, 0.15f, 2.0f);
    STGWATER_AddWave(&centre, 4.0f);
    for (int i = 0; i < 60; ++i) {
        STGWATER_Update(&stage);
    }
    // Only rows 1-22 and columns 1-46 move; the border stays at zero.
    bool inner = false;
    for (int row = 0; row < STGWATER_GRID; ++row) {
        for (int column = 0; column < STGWATER_GRID; ++column) {
            const bool moving = row >= 1 && row <= 22 && column >= 1 && column <= 46;
            if (!moving) {
                ASSERT_EQ(Cell(row, column).h, 0.0f) << row << "," << column;
                ASSERT_EQ(Cell(row, column).v, 0.0f) << row << "," << column;
            } else if (Cell(row, column).h != 0.0f) {
                inner = true;
            }
        }
    }
    EXPECT_TRUE(inner);
    EXPECT_NE(Cell(1, 1).h, 0.0f);  // the wave reached the corner cells

    // Frozen time: grid and scroll stand still.
    _STGWATER_T before;
    memcpy(&before, STGWATER_Get(), sizeof(before));
    stage.timeScale = 0.0f;
    STGWATER_Update(&stage);
    EXPECT_EQ(memcmp(&before, STGWATER_Get(), sizeof(before)), 0);

    // A step above 1 is taken as 1.
    stage.timeScale = 1.0f;
    STGWATER_Update(&stage);
    _STGWATER_T one;
    memcpy(&one, STGWATER_Get(), sizeof(one));
    memcpy(STGWATER_Get(), &before, sizeof(before));
    stage.timeScale = 3.0f;
    STGWATER_Update(&stage);
    EXPECT_EQ(memcmp(&one, STGWATER_Get(), sizeof(one)), 0);

    // Scrolls restart at the other end, not at the remainder.
    _STGWATER_PARAM_T* p = STGWATER_GetInfo();
    p->uvSpeedU = 0.01f;
    p->uvSpeedV = -0.01f;
    p->uv2SpeedU = 0.0f;
    p->uv2SpeedV = 0.0f;
    STGWATER_Get()->scroll0[0] = 0.995f;
    STGWATER_Get()->scroll0[1] = 0.005f;
    stage.timeScale = 1.0f;
    STGWATER_Update(&stage);
    EXPECT_EQ(STGWATER_Get()->scroll0[0], 0.0f);
    EXPECT_EQ(STGWATER_Get()->scroll0[1], 1.0f);
}

class StageWaterFrameTest : public StageFixture {
protected:
    void SetUp() override
    {
        StageFixture::SetUp();
        for (int i = 0; i < 2; ++i) {
            char name[64];
            snprintf(name, sizeof(name), "/StageWaterNM%02d.tga", i);
            textures[i * 2] = WriteTexture(name, StageWriter::WaterNormalMap(i));
            snprintf(name, sizeof(name), "/StageWaterEM%02d.tga", i);
            textures[i * 2 + 1] = WriteTexture(name, StageWriter::WaterEnvMap(i));
        }
    }
    void TearDown() override
    {
        GLTEX_SetTable(nullptr, 0);
        for (_GL2DOBJ_T*& t : textures) {
            GLTEX_Release(&t);
        }
        StageFixture::TearDown();
    }
    _GL2DOBJ_T* WriteTexture(const char* name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = folder + name;
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        _GL2DOBJ_T* texture = GLTEX_Load(path.c_str());
        EXPECT_NE(texture, nullptr) << name;
        return texture;
    }
    // The stage with water: a sheet at height 1 from z -7 to 3, seen between rows 172 and 230.
    void LoadWaterStage()
    {
        StageWriter::ScnBlock scn;
        scn.flags = STAGE_SCN_WATER;
        StageWriter::WatBlock wat;
        wat.height = 1.0f;
        wat.originX = 0.0f;
        wat.originZ = -2.0f;
        ASSERT_TRUE(LoadStage(1, StageWriter::WriteScn(scn), StageWriter::WriteWat(wat)));
        ASSERT_EQ(STGWATER_GetInfo()->height, 1.0f);
        ASSERT_NE(STGWATER_Get()->pEffect, nullptr);
    }
    static int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        int count = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            count += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF) ? 1 : 0;
        }
        return count;
    }
    _GL2DOBJ_T* textures[4] = {};
};

TEST_F(StageWaterFrameTest, TheSheetDrawsOverTheStageAndMovesWithAWave)
{
    LoadWaterStage();
    // Without its textures the water logs and draws nothing.
    size_t mark = TestLog::Mark();
    const std::vector<uint32_t> dry = Frame();
    EXPECT_NE(TestLog::Since(mark).find("_STGWATER_Draw: テクスチャ取得失敗"), std::string::npos);

    GLTEX_SetTable(textures, 4);
    const std::vector<uint32_t> wet = Frame();
    EXPECT_NE(At(wet, 160, 200), At(dry, 160, 200));
    EXPECT_EQ(At(wet, 160, 20), At(dry, 160, 20));  // the sky stays
    EXPECT_GT(Differing(dry, wet), 320 * 30);
    // The marker event is closed after the draw.
    EXPECT_EQ(D3DPERF_BeginEvent(0, L"probe"), 0);
    D3DPERF_EndEvent();

    // A frozen frame still draws the sheet, exactly as before.
    ctrl->mTimeScale = 0.0f;
    EXPECT_EQ(Differing(wet, Frame()), 0);
    ctrl->mTimeScale = 1.0f;

    const D3DXVECTOR3 centre(0.0f, 1.0f, 0.0f);
    STGWATER_AddWave(&centre, 40.0f);
    std::vector<uint32_t> waved;
    for (int i = 0; i < 3; ++i) {
        waved = Frame();
    }
    EXPECT_GT(Differing(wet, waved), 0);

    // Hidden field: no water entry, the picture keeps only the clear colour.
    ctrl->mFlags |= ACTCTRL_FLAG_NO_FIELD_DRAW;
    TSK_ExecAll(true);
    EXPECT_EQ(Entries(STGWATER_DRAW_PRIORITY), 0);
    renderer->purgeDrawLists(0);
    const std::vector<uint32_t> hidden = Frame();
    EXPECT_EQ(At(hidden, 160, 200), kClear & 0xFFFFFF);
}

}  // namespace
