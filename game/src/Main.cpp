// Entry point.
#include <cstring>

#include "Application.h"
#include "win/WinProcess.h"
#include "win/WinUser.h"

int main(int, char**)
{
    // Without a display the window would open on SDL's offscreen driver and never be seen.
    if (!Win_RequireDisplay("LumivaleRe")) {
        return 1;
    }
    return WinMain(nullptr, nullptr, const_cast<char*>(GetCommandLineA()), SW_SHOWDEFAULT);
}
