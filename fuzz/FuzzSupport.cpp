/*
 * Prepares a process so that a parser can be run on arbitrary bytes unattended, and supplies it
 * with files, memory blocks and a device. Init comes first: it creates the scratch folder that
 * Folder returns, points the user data there and installs hooks that answer dialogs and let error
 * reports return. Before it, Folder gives an empty string. Copy and FreeCopy form a pair, and
 * Device keeps its one result for the whole process.
 */
#include "FuzzSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/QZLMemory.h"
#include "Debug/QZLDataFault.h"
#include "Debug/QZLLogger.h"
#include "d3d9/D3D9.h"
#include "win/WinKernel.h"
#include "win/WinUser.h"

namespace Fuzz {

namespace {

int AnswerMessageBox(const char*, const char*, unsigned flags)
{
    // The low four bits choose the button set: a Yes/No box is answered No, anything else OK.
    return (flags & 0xF) == MB_YESNO ? IDNO : IDOK;
}

// The program ends after an error line; a fuzz run goes on so that the parser's own refusal
// path (the return after the line) is what gets exercised.
bool SurviveFatal(const char*, const char*, unsigned)
{
    return true;
}

// A damaged data file ends the program with a message; a fuzz run goes on past it.
void SurviveDataFault(const char*, const char*) {}

std::string s_folder;

}  // namespace

void Init()
{
    // A folder name already set marks the work as done; going on would register the exit handler
    // twice.
    if (!s_folder.empty()) {
        return;
    }
    struct stat st;
    const char* base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    char name[64];
    snprintf(name, sizeof(name), "%s/lumivale-fuzz-%d", base, static_cast<int>(getpid()));
    mkdir(name, 0700);
    s_folder = name;
    setenv("XDG_DATA_HOME", name, 1);
    Win_SetMessageBoxHook(AnswerMessageBox);
    QZL::SetAssertHook(SurviveFatal);
    QZL::SetDataFaultHook(SurviveDataFault);
    atexit([] {
        std::string command = "rm -rf '" + s_folder + "'";
        if (system(command.c_str()) != 0) {
        }
    });
}

const std::string& Folder()
{
    return s_folder;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = Win_OpenFile(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    bool ok = size == 0 || fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && ok;
}

uint8_t* Copy(const uint8_t* data, size_t size)
{
    // The extra byte holds the NUL, so an empty input still gets a block of one byte.
    uint8_t* copy = static_cast<uint8_t*>(QZL::Memory::Allocater::Malloc(size + 1, QZL::Memory::AREA_TYPE_SYS));
    if (size) {
        memcpy(copy, data, size);
    }
    copy[size] = 0;
    return copy;
}

void FreeCopy(uint8_t* copy)
{
    QZL::Memory::Allocater::Free(copy, QZL::Memory::AREA_TYPE_SYS);
}

IDirect3DDevice9* Device()
{
    static IDirect3DDevice9* device = nullptr;
    static bool tried = false;
    // A failed attempt is final too: later calls return null without trying again.
    if (tried) {
        return device;
    }
    tried = true;
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "Fuzz";
    RegisterClassExA(&windowClass);
    HWND window = CreateWindowExA(0, "Fuzz", "fuzz", 0, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = 16;
    pp.BackBufferHeight = 16;
    pp.hDeviceWindow = window;
    pp.Windowed = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &device) != D3D_OK) {
        device = nullptr;
    }
    return device;
}

}  // namespace Fuzz
