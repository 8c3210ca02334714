// Entry point of the developer executable: the game's start-up, then the engine's debug
// menu (F2) and the debug windows over every frame, with the tools' launcher as the root
// process. A first word names the game or one tool to run alone.
#include <cstdio>
#include <cstring>

#include "Application.h"
#include "Debug/QZLDebugHelp.h"
#include "Debug/DevEntry.h"
#include "Debug/DevLauncher.h"
#include "Debug/DevTool.h"
#include "win/WinKernel.h"
#include "win/WinProcess.h"
#include "win/WinUser.h"

namespace {

int s_row = -1;

QZL::IProcess* CreateRoot()
{
    return new (QZL::Memory::AREA_TYPE_APP) DevLauncher(s_row);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        s_row = DEVTOOL_Find(argv[1]);
        if (s_row < 0) {
            fprintf(stderr, "LumivaleDev: unknown word '%s'. Words:", argv[1]);
            for (int i = 0; i < DEVTOOL_COUNT; ++i) {
                fprintf(stderr, " %s", DEVTOOL_Get(i)->word);
            }
            fprintf(stderr, "\n");
            return 2;
        }
        if (!DEVTOOL_Get(s_row)->create) {
            fprintf(stderr, "LumivaleDev: the tool '%s' does not exist yet.\n", argv[1]);
            return 3;
        }
    }
    // A fault from here on is reported, also one in the display's start or SDL's video start.
    SetUnhandledExceptionFilter(QZL::DebugHelp::UnhandledExceptionFilter);
    QZL::DebugHelp::PrepareEarly("LumivaleRe");
    if (!Win_RequireDisplay("LumivaleDev")) {
        return 1;
    }
    QZL::Application application(Application_GetTitle(GetUserDefaultLCID()));
    QZL::Application::SetRootProcessFactory(CreateRoot);
    if (!application.Initialize(nullptr, GetCommandLineA(), SW_SHOWDEFAULT)) {
        MessageBoxA(nullptr, "System Initialize Failed", "Information", MB_TOPMOST | MB_ICONINFORMATION);
        return 1;
    }
    DEVENTRY_Start();

    MSG msg;
    memset(&msg, 0, sizeof(msg));
    application.Run(&msg);

    DEVENTRY_End();
    application.Finalize();
    return static_cast<int>(msg.wParam);
}
