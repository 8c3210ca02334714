// Entry point.
#include <cstring>

#include "Application.h"
#include "Debug/QZLDebugHelp.h"
#include "win/WinProcess.h"
#include "win/WinUser.h"

int main(int, char**)
{
    // A fault from here on is reported, also one in the display's start or SDL's video start.
    SetUnhandledExceptionFilter(QZL::DebugHelp::UnhandledExceptionFilter);
    QZL::DebugHelp::PrepareEarly("LumivaleRe");
    // Without a display the window would open on SDL's offscreen driver and never be seen.
    if (!Win_RequireDisplay("LumivaleRe")) {
        return 1;
    }
    return WinMain(nullptr, nullptr, const_cast<char*>(GetCommandLineA()), SW_SHOWDEFAULT);
}
