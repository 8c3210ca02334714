/*
 * Runs the tool page as a process. Update reads the pad, moves a cursor over the DEVTOOL table
 * and, on decide, has Start add that row's process as a child and put the launcher to sleep;
 * Resume then sets the screen up again for the page. When mDirect is 0 or more the page is not
 * drawn: the first update starts that one row, and either a failed start or the later Resume leads
 * to Quit.
 */
#include "Debug/DevLauncher.h"

#include "Application.h"
#include "Debug/DevTool.h"
#include "Debug/QZLLogger.h"
#include "IO/QZLPad.h"
#include "Utility/QZLNumFunction.h"

namespace {

const uint32_t kUp = 0x1000;
const uint32_t kDown = 0x2000;
const uint32_t kDecide = 0x1000000;

}  // namespace

DevLauncher::DevLauncher(int direct) : QZL::Process(""), mCursor(0), mDirect(direct), mStarted(false) {}

DevLauncher::~DevLauncher() {}

void DevLauncher::Init()
{
    QZL::Logger::Log("%s", __PRETTY_FUNCTION__);
    DEVTOOL_SetupScreen();
}

void DevLauncher::Release()
{
    QZL::Logger::Log("%s", __PRETTY_FUNCTION__);
}

void DevLauncher::Resume()
{
    // A tool started from the command line ends the program with it.
    if (mDirect >= 0) {
        Quit();
        return;
    }
    DEVTOOL_SetupScreen();
}

bool DevLauncher::Start(int row)
{
    // Both failure paths return before SetState, so the launcher stays awake and the page can
    // still be used.
    const DEVTOOL_ENTRY_T* tool = DEVTOOL_Get(row);
    if (!tool || !tool->create) {
        QZL::Logger::Log("「%s」はまだありません", tool ? tool->label : "?");
        return false;
    }
    QZL::IProcess* process = tool->create();
    if (!process) {
        return false;
    }
    QZL::Logger::Log("%s を開始", tool->label);
    QZL::ProcessManager::GetInstance()->AddProcess(process, this);
    SetState(STATE_SLEEPING);
    return true;
}

void DevLauncher::Quit()
{
    SetState(STATE_SLEEPING);
    // Posting returns at once; the window handles WM_CLOSE later, from the message loop, not
    // inside this update.
    PostMessageA(QZL::Application::GetMainWindow(), WM_CLOSE, 0, 0);
}

void DevLauncher::Update(float)
{
    if (mDirect >= 0) {
        if (!mStarted) {
            // Set before the attempt, so a start that fails is not tried again on the next frame.
            mStarted = true;
            if (!Start(mDirect)) {
                Quit();
            }
        }
        return;
    }
    QZL::Pad* pad = QZL::Pad::GetInstance();
    QZL::Pad::DeviceRecord* record = pad ? pad->GetPad(-1) : nullptr;
    if (IsEndRequested()) {
        Quit();
        return;
    }
    if (record) {
        if (record->buttons.repeat & kUp) {
            mCursor = NUM_StepWrap(mCursor, -1, 0, DEVTOOL_COUNT - 1);
        }
        if (record->buttons.repeat & kDown) {
            mCursor = NUM_StepWrap(mCursor, 1, 0, DEVTOOL_COUNT - 1);
        }
    }
    DEVTOOL_DrawTitle("【開発ツール】");
    for (int i = 0; i < DEVTOOL_COUNT; ++i) {
        const DEVTOOL_ENTRY_T* tool = DEVTOOL_Get(i);
        // i stays within the table, so DEVTOOL_Get cannot return null here. A row without a maker
        // is printed grey instead of white.
        DEVTOOL_PrintRow(i == mCursor, tool->create ? 0xFFFFFFFF : 0xFF808080, tool->label);
    }
    if (record && (record->buttons.trigger & kDecide)) {
        Start(mCursor);
    }
}
