#include "Debug/DevEntry.h"

#include "Application.h"
#include "Debug/DBGMenu.h"

namespace {

// Before the processes' update: the menu (whose open state holds that update).
void HookUpdate(float)
{
    DBGMENU_Update();
}

void HookDraw()
{
    DBGMENU_Draw();
}

}  // namespace

void DEVENTRY_Start()
{
    DBGMENU_Create();
    QZL::Application::SetFrameHook(HookUpdate, HookDraw);
}

void DEVENTRY_End()
{
    QZL::Application::SetFrameHook(nullptr, nullptr);
    DBGMENU_Delete();
}
