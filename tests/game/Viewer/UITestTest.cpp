// The interface test tool on a generated "uiemitter.qzs" that makes one cell per request: requests
// with their id and work values, id 0 clearing every cell, Delete reloading the script, the Insert
// centre cycle, the game-speed limits and the wide frame's margin, driven by scripted keys.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "Debug/DevTool.h"
#include "IO/QZLPad.h"
#include "game/SubScene/SceneFixture.h"
#include "Viewer/UITest.h"
#include "game/Viewer/ViewerSupport.h"

namespace {

using ViewerTest::Key;

// Answers a request (message 0x80000) with one cell whose group is the request's id plus its
// first work value; other messages make nothing.
const char kEmitter[] = R"(
.header 1, 16, 32
    p.ofs evhdl, #msg
    mov evmask, #1
idle:
    wait 1
    jmp idle
msg:
    i.cmp msgval, #0x80000
    jnz done
    mov r10, msgdata
    i.add r11, msgcode, [r10+4]
    ui.cell r11
done:
    halt
)";

class UITestTest : public SceneTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        QZL::Pad::Create(nullptr);
        ASSERT_EQ(::system("mkdir -p data/script/ui/action"), 0);
        Write(kEmitter);
    }
    void TearDown() override
    {
        for (SDL_Scancode key : {SDL_SCANCODE_SPACE, SDL_SCANCODE_DELETE, SDL_SCANCODE_INSERT, SDL_SCANCODE_PAGEUP,
                                 SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP,
                                 SDL_SCANCODE_DOWN, SDL_SCANCODE_F1}) {
            Key(key, false);
        }
        QZL::ProcessManager::Destroy();
        QZL::Pad::Destroy();
        SceneFixture::TearDown();
    }
    static void Write(const std::string& source)
    {
        ViewerTest::WriteFile("data/script/ui/action/uiemitter.qzs", SceneTest::Script(source));
    }
    void Open()
    {
        manager->AddProcess(DEVTOOL_Get(DEVTOOL_Find("uitest"))->create(), nullptr);
        Step();
    }
    // One frame: the pad reads the keys, then the processes and the task ring run.
    void Step()
    {
        QZL::Pad::GetInstance()->Update();
        Frame();
    }
    // One frame with the key down, one with it up.
    void Press(SDL_Scancode code)
    {
        Key(code, true);
        Step();
        Key(code, false);
        Step();
    }
    static int CellsOfGroup(int group)
    {
        int n = 0;
        for (int i = 0; i < 255; ++i) {
            const _QZLIF_CELL_T& cell = QZLIF_GetPool()[i];
            n += (cell.flags & QZLIF_FLAG_USE) && cell.tsk.group == group;
        }
        return n;
    }
};

TEST_F(UITestTest, RequestsMakeTheScriptsCellsAndIdZeroClearsThem)
{
    Open();
    EXPECT_EQ(QZLIF_GetCount(), 0);
    Press(SDL_SCANCODE_RIGHT);  // id 1
    Press(SDL_SCANCODE_DOWN);
    for (int i = 0; i < 3; ++i) {
        Press(SDL_SCANCODE_RIGHT);
    }
    EXPECT_EQ(UITest::GetUiId(), 1);
    EXPECT_EQ(UITest::GetWork(0), 3);
    Press(SDL_SCANCODE_SPACE);
    Press(SDL_SCANCODE_SPACE);
    EXPECT_EQ(CellsOfGroup(4), 2);  // id 1 + work 3

    // Id 0: the script still answers, then every cell goes.
    Press(SDL_SCANCODE_UP);
    Press(SDL_SCANCODE_LEFT);
    EXPECT_EQ(UITest::GetUiId(), 0);
    Press(SDL_SCANCODE_SPACE);
    EXPECT_EQ(QZLIF_GetCount(), 0);

    // The id wraps over 0-16 and the cursor over the five lines.
    Press(SDL_SCANCODE_LEFT);
    EXPECT_EQ(UITest::GetUiId(), 16);
    Press(SDL_SCANCODE_UP);
    EXPECT_EQ(UITest::GetCursor(), 4);
}

TEST_F(UITestTest, DeleteReloadsTheEditedScript)
{
    Open();
    Press(SDL_SCANCODE_RIGHT);
    Press(SDL_SCANCODE_SPACE);
    EXPECT_EQ(CellsOfGroup(1), 1);

    // The edited script makes its cells in group 7.
    std::string edited = kEmitter;
    edited.replace(edited.find("ui.cell r11"), 11, "ui.cell #7");
    Write(edited);
    Press(SDL_SCANCODE_DELETE);
    EXPECT_EQ(QZLIF_GetCount(), 0);
    Press(SDL_SCANCODE_SPACE);
    EXPECT_EQ(CellsOfGroup(7), 1);
    EXPECT_EQ(QZLIF_GetCount(), 1);

    // Leaving ends the script and takes its cells.
    Key(SDL_SCANCODE_F1, true);
    Step();
    Key(SDL_SCANCODE_F1, false);
    manager->RemoveEnded();
    EXPECT_EQ(manager->GetCount(), 0);
    EXPECT_EQ(QZLIF_GetCount(), 0);
    Press(SDL_SCANCODE_SPACE);
    EXPECT_EQ(QZLIF_GetCount(), 0);
}

TEST_F(UITestTest, InsertCyclesThreeCentresAndPagesKeepTheSpeedInRange)
{
    Open();
    const int baseX = static_cast<int>(system->mBaseWidth / 2), baseY = static_cast<int>(system->mBaseHeight / 2);
    const int resX = system->getWidth() / 2, resY = system->getHeight() / 2;
    ASSERT_NE(baseX, resX);
    const int expected[3][2] = {{baseX, baseY}, {resX, resY}, {0, 0}};
    for (const auto& centre : expected) {
        Press(SDL_SCANCODE_INSERT);
        EXPECT_EQ(UITest::GetWork(0), centre[0]);
        EXPECT_EQ(UITest::GetWork(1), centre[1]);
    }

    QZL::GameTime* time = QZL::GameTime::GetInstance();
    for (int i = 0; i < 15; ++i) {
        Press(SDL_SCANCODE_PAGEUP);
    }
    EXPECT_FLOAT_EQ(time->GetSpeed(), 2.0f);
    for (int i = 0; i < 25; ++i) {
        Press(SDL_SCANCODE_PAGEDOWN);
    }
    EXPECT_FLOAT_EQ(time->GetSpeed(), 0.1f);
    EXPECT_EQ(UITest::GetMargin(), 0);
}

TEST_F(UITestTest, AWideResolutionHasTheSideBarsOfA43Picture)
{
    system->setResolution(8);  // 1280 x 720
    Open();
    EXPECT_EQ(UITest::GetMargin(), 160);
}

}  // namespace
