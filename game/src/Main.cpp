// Entry point.
#include "Debug/QZLLogger.h"
#include "win/WinKernel.h"

int main(int, char**)
{
    const char* title = GetUserDefaultLCID() == 1041 ? "ルミヴェールニヴェラ" : "Lumivale Nivella";
    QZL::Logger::Initialize(title, "LumivaleRe");
    QZL::Logger::Log("システム初期化開始...");
    QZL::Logger::Log("終了");
    QZL::Logger::Finalize();
    return 0;
}
