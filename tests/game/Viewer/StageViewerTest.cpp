// The stage viewer on a generated stage pack, driven by the merged pad record frame by frame.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "Debug/QZLDebugFont.h"
#include "Graphics/QZLLight.h"
#include "Graphics/QZLPrimitive.h"
#include "IO/QZLPad.h"
#include "Utility/QZLNumFunction.h"
#include "Viewer/StageViewer.h"
#include "game/Action/Stage/StageTestSupport.h"

namespace {

const uint32_t kUp = 0x1000, kDown = 0x2000, kLeft = 0x4000, kRight = 0x8000;
// These two go into the trigger word, the directions into the repeat word; Press sorts them by
// that rule.
const uint32_t kDecide = 0x1000000, kCancel = 0x2000000;

// The tests run a StageViewer on stage 1, whose files come from a pack generated in SetUp. Step
// feeds one frame of pad words and returns its text, and Press, Cursor and OpenEditor build on it
// to walk through the pages. Edits are checked in the tool's stage, in the renderer's fog, or in
// the files it saves into the scratch folder.
class StageViewerTest : public StageTest::StageFixture {
protected:
    void SetUp() override
    {
        StageFixture::SetUp();
        NUM_InitTables();
        if (!QZL::Pad::GetInstance()) {
            QZL::Pad::Create(nullptr);
        }
        char cwd[1024];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        // Kept so that TearDown can leave the scratch folder before the base fixture cleans up.
        savedDir = cwd;
        ASSERT_EQ(chdir(folder.c_str()), 0);
        model = StageWriter::GetStageInfo(1).model;
        mkdir("data", 0755);
        mkdir("data/models", 0755);
        // The tool's saves go into this folder, and ReadSaved looks for them there.
        mkdir(("data/models/" + model).c_str(), 0755);
        // The stage's pack is in memory; the tool requests the stage's files from it.
        std::string error;
        // The scene and water blocks keep their default values, which the tests count from: fog
        // near 5.0, alpha reference 15, water height 0.15.
        std::vector<uint8_t> pack = StageWriter::StagePack(1, StageWriter::WriteScn(StageWriter::ScnBlock()),
                                                           StageWriter::WriteWat(StageWriter::WatBlock()), &error);
        ASSERT_FALSE(pack.empty()) << error;
        FILE* file = fopen("pack.qzp", "wb");
        fwrite(pack.data(), 1, pack.size(), file);
        fclose(file);
        QZL::IO::FileManager::Load(QZL::Path("pack.qzp"), true);
        // The pack must be completely in memory before the tool asks for files out of it.
        Wait();
        tool = new (QZL::Memory::AREA_TYPE_APP) StageViewer();
        tool->Init();
        // The controller shares the stage that the tool owns. TearDown sets the pointer back to
        // null before the base fixture runs, since the stage is gone with the tool.
        ctrl->mStage = tool->GetStage();
    }
    void TearDown() override
    {
        tool->Release();
        delete tool;
        ctrl->mStage = nullptr;
        Record()->buttons = {};
        QZL::DebugFont::Clear(0);
        GLPRIM_Init();
        if (chdir(savedDir.c_str()) != 0) {
        }
        StageFixture::TearDown();
    }
    static QZL::Pad::DeviceRecord* Record() { return QZL::Pad::GetInstance()->GetPad(-1); }
    // One frame with these words; the queued text of that frame.
    std::string Step(uint32_t hold, uint32_t repeat = 0, uint32_t trigger = 0)
    {
        QZL::DebugFont::Clear(0);
        // The primitives are cleared at the start of a step and not at its end, so a test can
        // still count those of the last frame.
        GLPRIM_Init();
        Record()->buttons.hold = hold;
        Record()->buttons.repeat = repeat;
        Record()->buttons.trigger = trigger;
        tool->Update(1.0f / 60.0f);
        // All three words are cleared, so a key counts as held only over steps that pass it again.
        Record()->buttons.hold = Record()->buttons.repeat = Record()->buttons.trigger = 0;
        std::string text;
        const QZL::DebugFont::QUEUE_T* queue = QZL::DebugFont::GetQueue(0);
        for (int i = 0; i < queue->count; ++i) {
            text += queue->entries[i].text;
        }
        // Nothing is rendered here, so the frame's draw lists are dropped before the next one adds
        // to them.
        renderer->purgeDrawLists(0);
        return text;
    }
    // Hold stays 0, so a press also counts as a release for the hold acceleration.
    void Press(uint32_t bits) { Step(0, bits & (kUp | kDown | kLeft | kRight), bits & ~(kUp | kDown | kLeft | kRight)); }
    // Page 0 -> loading -> viewer, then the viewer line that opens an editor.
    void OpenEditor(int line)
    {
        Press(0x1);
        ASSERT_EQ(tool->GetPage(), StageViewer::PAGE_LOADING);
        Wait();
        // The files are there after Wait, but the tool changes page only in its own Update, which
        // takes one more frame.
        Step(0);
        ASSERT_EQ(tool->GetPage(), StageViewer::PAGE_VIEWER);
        ASSERT_NE(tool->GetStage()->pModel, nullptr);
        for (int i = 0; i < line; ++i) {
            Press(kDown);
        }
        Press(kDecide);
        ASSERT_EQ(tool->GetPage(), StageViewer::PAGE_SCENE + line - 2);
    }
    void Cursor(int line)
    {
        for (int i = 0; i < line; ++i) {
            Press(kDown);
        }
    }
    std::vector<uint8_t> ReadSaved(const char* extension)
    {
        const std::string path = "data/models/" + model + "/" + model + "." + extension;
        std::vector<uint8_t> bytes;
        if (FILE* file = fopen(path.c_str(), "rb")) {
            // The buffer is larger than the blocks the tests expect, 260 and 224 bytes, so a file
            // that is too long shows up in the size. A missing file gives an empty vector.
            uint8_t buffer[1024];
            const size_t n = fread(buffer, 1, sizeof(buffer), file);
            bytes.assign(buffer, buffer + n);
            fclose(file);
        }
        return bytes;
    }

    StageViewer* tool = nullptr;
    std::string savedDir;
    std::string model;
};

float FloatAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    float v = 0.0f;
    // Copying the bytes avoids a misaligned read. An offset whose four bytes do not fit in the
    // data gives 0.
    if (offset + 4 <= bytes.size()) memcpy(&v, &bytes[offset], 4);
    return v;
}

TEST_F(StageViewerTest, SelectPageWrapsTheStageAndCancelReturnsToIt)
{
    EXPECT_NE(Step(0).find("ステージ :  1/6 "), std::string::npos);
    Press(kRight);
    EXPECT_NE(Step(0, kRight).find("ステージ :  3/6 "), std::string::npos);
    // From 3 these steps give 2, 1 and 0, and the fourth wraps to 6, so 0 is one of the values
    // too.
    Step(0, kLeft);
    Step(0, kLeft);
    Step(0, kLeft);
    EXPECT_NE(Step(0, kLeft).find("ステージ :  6/6 "), std::string::npos);
    // From 6 through 0 back to 1, the stage whose pack is in memory.
    Step(0, kRight);
    Step(0, kRight);
    OpenEditor(2);
    Press(kCancel);
    EXPECT_EQ(tool->GetPage(), StageViewer::PAGE_VIEWER);
    Press(kCancel);
    EXPECT_EQ(tool->GetPage(), StageViewer::PAGE_SELECT);
    // Returning to the select page must also let the stage's model go.
    EXPECT_EQ(tool->GetStage()->pModel, nullptr);
}

TEST_F(StageViewerTest, TitlesLieOverADarkBand)
{
    // Screen rectangles queued by the last frame in the dark band's colour.
    auto bands = [] {
        int n = 0;
        for (int i = 0; i < GLPRIM_GetCount(); ++i) {
            n += GLPRIM_GetRecord(i)->rect2d.colour == 0x80000000u ? 1 : 0;
        }
        return n;
    };
    Step(0);
    EXPECT_EQ(bands(), 1) << "stage select";
    OpenEditor(2);
    // The step that opened the editor was still handled by the previous page, so one more frame is
    // run before counting.
    Step(0);
    EXPECT_EQ(bands(), 1) << "scene editor";
    Press(kCancel);
    Step(0);
    EXPECT_EQ(bands(), 1) << "viewer";
}

TEST_F(StageViewerTest, HeldLeftAcceleratesColourChannelsButNotFogAndFogReachesTheRenderer)
{
    OpenEditor(2);
    // A copy of the value before the edit, to compare with after the stage has changed.
    const float fogNear = tool->GetStage()->scn.fogNear;
    // Right is both held and repeated: repeat makes the edit, while hold feeds the acceleration.
    std::string text = Step(kRight, kRight);
    EXPECT_FLOAT_EQ(tool->GetStage()->scn.fogNear, fogNear + 1.0f);
    EXPECT_FLOAT_EQ(GLFOG_GetGlobal()->near.GetCurrent(), fogNear + 1.0f);
    EXPECT_NE(text.find("→ フォグNear :   6.0m\n"), std::string::npos) << text;

    // A fog line after 240 held frames still moves by 1.
    for (int i = 0; i < 240; ++i) Step(kLeft);
    Step(kLeft, kLeft);
    EXPECT_FLOAT_EQ(tool->GetStage()->scn.fogNear, fogNear);

    // The red channel of the fog colour: 1 at once, 4 after 240 held frames.
    Cursor(2);
    Step(kLeft, kLeft);
    EXPECT_EQ((tool->GetStage()->scn.fogColor >> 16) & 0xff, 254u);
    // With the step above this makes 240 held frames. The next repeat then moves by 4, from 254 to
    // 250.
    for (int i = 0; i < 239; ++i) Step(kLeft);
    text = Step(kLeft, kLeft);
    EXPECT_EQ((tool->GetStage()->scn.fogColor >> 16) & 0xff, 250u);
    EXPECT_NE(text.find("[250],255,255\n"), std::string::npos) << text;
    // Releasing resets the step; decide picks the green channel.
    Step(0);
    Press(kDecide);
    Step(kLeft, kLeft);
    // Red stays at 250 (fa), green goes down by one to 254 (fe) because the release reset the
    // step, and blue is still 255 (ff).
    EXPECT_EQ(tool->GetStage()->scn.fogColor & 0xffffff, 0xfafeffu);
}

TEST_F(StageViewerTest, SavesWriteWholeBlocksHoldingTheEdits)
{
    OpenEditor(2);
    Step(kRight, kRight);  // fog near + 1
    Cursor(3);
    Step(kLeft, kLeft);    // alpha reference - 1
    // 3 + 19 = 22, the line that saves the scene block.
    Cursor(19);            // line 22
    // Taken before the save, so the log checks below see only what the save wrote.
    const size_t mark = TestLog::Mark();
    Press(kDecide);
    std::vector<uint8_t> scn = ReadSaved("scn");
    // The whole block is written, not just the edited fields. Fog near lies at byte 4 and the
    // alpha reference at byte 16.
    ASSERT_EQ(scn.size(), 260u);
    EXPECT_FLOAT_EQ(FloatAt(scn, 4), 6.0f);
    int32_t alphaRef = 0;
    memcpy(&alphaRef, &scn[16], 4);
    EXPECT_EQ(alphaRef, 14);
    EXPECT_NE(TestLog::Since(mark).find("size:260"), std::string::npos);
    EXPECT_NE(TestLog::Since(mark).find("  成功"), std::string::npos);

    Press(kCancel);
    Cursor(4);  // back on line 0; the water editor is line 4
    Press(kDecide);
    ASSERT_EQ(tool->GetPage(), StageViewer::PAGE_WATER);
    Cursor(5);
    Step(kRight, kRight);  // height + 0.01
    // 5 + 22 = 27, the save line of the water editor.
    Cursor(22);            // line 27
    Press(kDecide);
    std::vector<uint8_t> wat = ReadSaved("wat");
    ASSERT_EQ(wat.size(), 224u);
    EXPECT_FLOAT_EQ(FloatAt(wat, 20), 0.16f);
    // A field that was not edited must come through the save with its old value.
    EXPECT_FLOAT_EQ(FloatAt(wat, 4), 20.0f);
}

TEST_F(StageViewerTest, AWidthUnderTheLimitTakesTheObstacleOutOfCollisions)
{
    OpenEditor(3);
    // A reference into the tool's stage, so the loop and the checks see each edit at once.
    _STGOBSTACLE_T& o = tool->GetStage()->obstacle[0];
    ASSERT_TRUE(o.prim.flags & GLCOL_FLAG_ENABLE);
    Cursor(3);
    int frames = 0;
    // The frame limit ends the loop if the width never falls below 0.0001, and the checks after it
    // then fail instead of hanging.
    while (o.prim.rect.halfWidth >= 0.0001f && frames++ < 1000) {
        Step(kLeft, kLeft);
    }
    EXPECT_FALSE(o.prim.flags & GLCOL_FLAG_ACTIVE);
    EXPECT_EQ(o.prim.rect.halfHeight, 0.0f);
    Step(kRight, kRight);
    EXPECT_TRUE(o.prim.flags & GLCOL_FLAG_ACTIVE);
    // The rectangle's own half height was set to 0 above, so the 0.5 must come back from a value
    // kept elsewhere.
    EXPECT_EQ(o.prim.rect.halfHeight, 0.5f);
}

}  // namespace
