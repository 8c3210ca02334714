// The system-facts stand-in against the running machine: what the report reads must be there
// and consistent on any x86-64 Linux the game runs on.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

#include "win/WinSystemInfo.h"

namespace {

TEST(WinSystemInfo, ProcessorMemoryAndSystem)
{
    EXPECT_EQ(Win_MachineArchitecture(), 9);
    EXPECT_TRUE(Win_IsNative64Bit());
    ASSERT_TRUE(Win_HasCpuId());
    uint32_t regs[4];
    Win_CpuId(0, 0, regs);
    char vendor[13];
    memcpy(vendor, &regs[1], 4);
    memcpy(vendor + 4, &regs[3], 4);
    memcpy(vendor + 8, &regs[2], 4);
    vendor[12] = '\0';
    EXPECT_GT(strlen(vendor), 0u);
    const uint64_t t0 = Win_ReadTimeStamp();
    EXPECT_GT(Win_ReadTimeStamp(), t0);

    const WinMemoryStatus memory = Win_GetMemoryStatus();
    EXPECT_GT(memory.total, 0u);
    EXPECT_LE(memory.available, memory.total);
    EXPECT_GT(Win_GetProcessVirtualSize(), 0u);

    const WinOsVersion os = Win_GetOsVersion();
    EXPECT_STREQ(os.name, "Linux");
    EXPECT_GT(os.major, 0);
    EXPECT_TRUE(Win_CanReadCpuInfo() && Win_CanNameKernel() && Win_CanListProcesses());
    char model[128] = "";
    EXPECT_EQ(Win_ReadFactsField(kWinCpuInfoPath, "processor", model, sizeof(model)), 0);
    EXPECT_STREQ(model, "0");
}

TEST(WinSystemInfo, DisplayModesAndTheGraphicsStack)
{
    WinDisplayMode modes[64];
    int32_t format = -1;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        EXPECT_EQ(Win_GetDisplayModes(modes, 64, &format), -1) << "no modes without video";
        EXPECT_EQ(format, -1);
    }
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // With video running the current mode answers (the offscreen driver lists no modes).
    const int count = Win_GetDisplayModes(modes, 64, &format);
    EXPECT_GE(count, 0);
    EXPECT_NE(format, -1);
    for (int i = 0; i < count; ++i) {
        EXPECT_GT(modes[i].width, 0u) << i;
        EXPECT_GT(modes[i].height, 0u) << i;
    }
    char stack[128] = "";
    Win_GraphicsStackName(stack, sizeof(stack));
    EXPECT_EQ(strncmp(stack, "SDL 2.", 6), 0) << stack;
    EXPECT_NE(strchr(stack, '('), nullptr) << "the running video driver is named: " << stack;
    // No GL context is current on this thread: no entry points.
    EXPECT_EQ(Win_GetGLProcAddress("glGetString"), nullptr);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
