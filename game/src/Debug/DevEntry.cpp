#include "Debug/DevEntry.h"

#include "Application.h"
#include "Debug/DBGMenu.h"
#include "Debug/GUI/QZLDebugGUI.h"

namespace {

// Before the processes' update: the menu (whose open state holds that update).
void HookUpdate(float seconds)
{
    DBGMENU_Update();
    QZL::DebugGUI::Manager::Update(seconds);
}

void HookDraw()
{
    DBGMENU_Draw();
    QZL::DebugGUI::Manager::Draw();
}

}  // namespace

void DEVENTRY_Start()
{
    QZL::DebugGUI::Manager::Initialize(QZL::Application::GetMainWindow());
    DBGMENU_Create();
    QZL::Application::SetFrameHook(HookUpdate, HookDraw);
}

void DEVENTRY_End()
{
    QZL::Application::SetFrameHook(nullptr, nullptr);
    DBGMENU_Delete();
    QZL::DebugGUI::Manager::Finalize();
}
