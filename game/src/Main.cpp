// Entry point.
#include <cstring>

#include "Application.h"
#include "win/WinProcess.h"

int main(int, char**)
{
    return WinMain(nullptr, nullptr, const_cast<char*>(GetCommandLineA()), SW_SHOWDEFAULT);
}
