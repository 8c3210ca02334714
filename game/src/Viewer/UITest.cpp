/*
 * Runs the interface test screen as a process whose state sits in file-level variables, which the
 * static getters also read. Init resets them, loads the script and queues it at its task marker.
 * Each Update draws the help text, turns pad repeats and key presses into changes of that state or
 * messages to the tasks, then draws the values and guide lines. Release ends the tasks before it
 * frees the interface objects and the script file.
 */
#include "Viewer/UITest.h"

#include "Core/QZLSystem.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLLogger.h"
#include "GameObject/QZLTask.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLFileManager.h"
#include "IO/QZLPad.h"
#include "QZS/QZS.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLNumFunction.h"

namespace {

const char kScript[] = "data/script/ui/action/uiemitter.qzs";
const int kScriptMarker = 25;  // where the game runs its action interface
// Sent as the first word of a broadcast to the tasks, as is kEnd; the other five words are its
// arguments.
const uint32_t kRequest = 0x80000;
const uint32_t kEnd = 0x1;
const int kLines = 5;
const int kMaxUiId = 16;
const int kWorkLimit = 999;
const int kCellLimit = 255;

// Logical pad bits of the repeat word.
const uint32_t kUp = 0x1000;
const uint32_t kDown = 0x2000;
const uint32_t kLeft = 0x4000;
const uint32_t kRight = 0x8000;

// 0 selects the id line, 1 to 4 select s_work[s_cursor - 1], so the cursor must stay within 0 to
// kLines - 1.
int s_cursor;
int s_uiId;
// Width of the strip on each side of a 4:3 picture, worked out in Init only; it stays 0 when the
// resolution is not wide.
int s_margin;
int32_t s_work[4];

void ResetState()
{
    s_cursor = 0;
    s_uiId = 0;
    s_margin = 0;
    for (int32_t& w : s_work) {
        w = 0;
    }
}

void LoadScript()
{
    QZL::IO::FileManager::Load(QZL::Path(kScript), true);
    QZS_ReqLoadNext(kScript, kScriptMarker);
}

// Ends the running script: every task gets the end message and the ring runs once to free it.
void EndScript()
{
    TSK_BroadcastInt(kEnd, 0, 0, 0, 0, 0);
    TSK_ExecAll(false);
}

// Work values 0 and 1 go base-screen centre -> resolution centre -> (0, 0) -> base-screen centre.
void CycleCentre(const QZL::System* system)
{
    const int32_t baseX = static_cast<int32_t>(system->mBaseWidth / 2);
    const int32_t baseY = static_cast<int32_t>(system->mBaseHeight / 2);
    const int32_t resX = system->getWidth() / 2;
    const int32_t resY = system->getHeight() / 2;
    // A pair that matches neither centre, such as the initial (0, 0) or values set by hand, falls
    // to the last branch and becomes the base-screen centre.
    if (s_work[0] == baseX && s_work[1] == baseY) {
        s_work[0] = resX;
        s_work[1] = resY;
    } else if (s_work[0] == resX && s_work[1] == resY) {
        s_work[0] = 0;
        s_work[1] = 0;
    } else {
        s_work[0] = baseX;
        s_work[1] = baseY;
    }
}

}  // namespace

UITest::UITest() : QZL::Process("")
{
    // The state outlives a UITest object, so values from an earlier run are cleared here and once
    // more in Init.
    ResetState();
}

UITest::~UITest() {}

void UITest::Init()
{
    QZL::Logger::Log("%s", "void __thiscall UITest::OnInit(void)");
    ResetState();
    QZL::System* system = QZL::System::getInstance();
    if (system && system->isWideResolution()) {
        // At 1280x720 the 4:3 picture is 720 / 3 * 4 = 960 wide, which leaves (1280 - 960) / 2 =
        // 160 on each side.
        s_margin = (system->getWidth() - system->getHeight() / 3 * 4) / 2;
    }
    LoadScript();
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->setClearColor(0xff404040);
    }
}

void UITest::Release()
{
    QZL::Logger::Log("%s", "void __thiscall UITest::OnTerm(void)");
    // The tasks end first, because they run from the script that ReleaseByName gives back below.
    EndScript();
    QZLIF_DeleteAll();
    QZL::IO::FileManager::ReleaseByName(QZL::Path(kScript));
}

void UITest::Draw() {}

void UITest::Update(float)
{
    using QZL::DebugFont;
    QZL::System* system = QZL::System::getInstance();
    QZL::GameTime* time = QZL::GameTime::GetInstance();
    const int width = system ? system->getWidth() : 0;
    const int height = system ? system->getHeight() : 0;

    GLPRIM_2DRect(0, 0.0f, 0.0f, 320.0f, 160.0f, 0x80000000);
    DebugFont::PrintColor(0xffffff00, "【UIテスト】\n\n");
    DebugFont::PrintColor(0xff00ff00, "Space  : リクエスト\n");
    DebugFont::PrintColor(0xff00ff00, "Delete : スクリプトリロード\n");
    DebugFont::PrintColor(0xff00ff00, "Insert : ワークを中心座標設定\n");
    DebugFont::PrintColor(0xff00ff00, "Cell %3d/%-3d\n", QZLIF_GetCount(), kCellLimit);
    DebugFont::PrintColor(0xff00ff00, "GameTime %0.2f\n", static_cast<double>(time->GetSpeed()));

    QZL::Pad* pad = QZL::Pad::GetInstance();
    QZL::Pad::DeviceRecord* record = pad ? pad->GetPad(-1) : nullptr;
    // Without a pad or a record both words are 0, so the input blocks are skipped while the text
    // and lines still get drawn.
    const uint32_t repeat = record ? record->buttons.repeat : 0;
    const uint32_t keys = pad ? pad->GetKeyboard().trigger : 0;

    if (repeat & kUp) {
        s_cursor = NUM_StepWrap(s_cursor, -1, 0, kLines - 1);
    }
    if (repeat & kDown) {
        s_cursor = NUM_StepWrap(s_cursor, 1, 0, kLines - 1);
    }
    // Handled before Insert and left/right, so a request pressed in the same frame carries the
    // values from before those changes. Id 0 also deletes the interface objects.
    if (keys & QZL::Pad::KEY_SPACE) {
        TSK_BroadcastInt(kRequest, static_cast<uint32_t>(s_uiId), s_work[0], s_work[1], s_work[2], s_work[3]);
        if (s_uiId == 0) {
            QZLIF_DeleteAll();
        }
    }
    // Same teardown as Release, followed by a fresh load, so an edited script takes effect without
    // leaving the tool.
    if (keys & QZL::Pad::KEY_DELETE) {
        QZLIF_DeleteAll();
        EndScript();
        QZL::IO::FileManager::ReleaseByName(QZL::Path(kScript));
        LoadScript();
    }
    if ((keys & QZL::Pad::KEY_INSERT) && system) {
        CycleCentre(system);
    }
    // Both keys together cancel out. The bounds are 0.1 and 2.0, so Page Up at 2.0 changes
    // nothing.
    if (keys & (QZL::Pad::KEY_PAGE_UP | QZL::Pad::KEY_PAGE_DOWN)) {
        float speed = time->GetSpeed();
        if (keys & QZL::Pad::KEY_PAGE_DOWN) {
            speed -= 0.1f;
        }
        if (keys & QZL::Pad::KEY_PAGE_UP) {
            speed += 0.1f;
        }
        NUM_Clamp(&speed, 0.1f, 2.0f);
        time->SetSpeed(0, speed);
    }

    // Left wins when both directions are set.
    const int step = (repeat & kLeft) ? -1 : (repeat & kRight) ? 1 : 0;
    if (step != 0) {
        if (s_cursor == 0) {
            s_uiId = NUM_StepWrap(s_uiId, step, 0, kMaxUiId);
        } else {
            s_work[s_cursor - 1] = NUM_StepWrap(s_work[s_cursor - 1], step, -kWorkLimit, kWorkLimit);
        }
    }
    DebugFont::PrintColor(0xffffffff, "%sUI ID : %3d/%-3d \n", s_cursor == 0 ? "→ " : "　 ", s_uiId, kMaxUiId);
    for (int i = 0; i < 4; ++i) {
        DebugFont::PrintColor(0xffffffff, "%s整数ワーク[%d] : %d \n", s_cursor == i + 1 ? "→ " : "　 ", i, s_work[i]);
    }

    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // One-pixel lines through the middle: x = 640 and y = 360 at 1280x720.
    GLPRIM_2DRect(0xff, static_cast<float>(width / 2), 0.0f, 1.0f, h, 0x8000ff00);
    GLPRIM_2DRect(0xff, 0.0f, static_cast<float>(height / 2), w, 1.0f, 0x8000ff00);
    if (system && system->isWideResolution()) {
        // Edges of the 4:3 frame: x = 160 and x = 1120 at 1280x720.
        GLPRIM_2DRect(0xff, static_cast<float>(s_margin), 0.0f, 1.0f, h, 0x800000ff);
        GLPRIM_2DRect(0xff, static_cast<float>(width - s_margin), 0.0f, 1.0f, h, 0x800000ff);
    }

    if (IsEndRequested()) {
        End();
    }
}

int UITest::GetCursor()
{
    return s_cursor;
}

int UITest::GetUiId()
{
    return s_uiId;
}

int UITest::GetMargin()
{
    return s_margin;
}

int32_t UITest::GetWork(int index)
{
    // An index outside 0 to 3 gives 0 instead of reading past the array.
    return index >= 0 && index < 4 ? s_work[index] : 0;
}

QZL::IProcess* UITEST_Create()
{
    return new (QZL::Memory::AREA_TYPE_APP) UITest();
}
