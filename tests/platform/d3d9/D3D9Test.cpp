/*
 * Runs the Direct3D 9 device and its interface on a hidden window and checks clearing, loss and
 * reset, default states, multisampling and the adapter's mode list. The fixture builds a new
 * device for each test and tears it down afterwards, so injected faults and changed states do not
 * pass from one test to the next. Where a result is visible, the test locks the back buffer and
 * compares single pixels; elsewhere it compares return codes and queried values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "d3d9/D3D9.h"
#include "platform/d3d9/HiddenDevice.h"
#include "d3d9/DXErr.h"
#include "win/WinUser.h"

namespace {

class D3D9Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // HiddenDevice has no destructor, so nothing is released when this local goes out of
        // scope. The fixture copies the pointers and thereby takes over the references and the
        // window, which TearDown gives up. The back buffer is 64 by 32 whatever the window's size,
        // so the tests find a pixel at y * 64 + x.
        HiddenDevice screen;
        ASSERT_TRUE(screen.Create("D3D9Test", 320, 240, 64, 32));
        window = screen.window;
        d3d = screen.d3d;
        device = screen.device;
        pp = screen.pp;
    }
    void TearDown() override
    {
        // The device goes before the interface that made it, and the window goes last because the
        // device presents into it.
        if (device) {
            device->Release();
        }
        d3d->Release();
        DestroyWindow(window);
    }

    // The back buffer's pixels (B, G, R, X words), rows top-down.
    std::vector<uint32_t> Read(UINT* width = nullptr, UINT* height = nullptr)
    {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
        // The size is taken from the surface and not from pp, so a caller sees what a Reset really
        // made.
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> pixels(static_cast<const uint32_t*>(locked.pBits),
                                     static_cast<const uint32_t*>(locked.pBits) + desc.Width * desc.Height);
        surface->UnlockRect();
        surface->Release();
        if (width) {
            *width = desc.Width;
        }
        if (height) {
            *height = desc.Height;
        }
        return pixels;
    }

    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    // Holds the parameters the device was created with, so a test can change one field and hand
    // the rest to Reset unchanged.
    D3DPRESENT_PARAMETERS pp;
};

TEST_F(D3D9Test, ClearFillsTheViewportWithTopLeftRows)
{
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0), D3D_OK);
    D3DVIEWPORT9 top = {0, 0, 64, 8, 0.0f, 1.0f};
    device->SetViewport(&top);
    // The rectangle reaches beyond the viewport: only its part inside is cleared.
    D3DRECT rect = {60, 0, 80, 20};
    // The rectangle holds two corners, the viewport a corner and a size. Columns 60 to 80 and rows
    // 0 to 20 therefore meet the 64 by 8 viewport in columns 60 to 63 and rows 0 to 7, and the
    // pixels checked below lie on both sides of those edges.
    device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    UINT w = 0;
    UINT h = 0;
    std::vector<uint32_t> pixels = Read(&w, &h);
    ASSERT_EQ(w, 64u);
    ASSERT_EQ(h, 32u);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(pixels[60] & 0xFFFFFF, 0xFF0000u);           // top row, inside both
    EXPECT_EQ(pixels[7 * 64 + 63] & 0xFFFFFF, 0xFF0000u);  // last viewport row
    EXPECT_EQ(pixels[8 * 64 + 60] & 0xFFFFFF, 0x102030u);  // below the viewport
    EXPECT_EQ(pixels[59] & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(device->GetPresentCount(), 1u);
}

TEST_F(D3D9Test, InjectedLossRunsTheDriverRoadUntilReset)
{
    // The 2 is the number of TestCooperativeLevel calls that still answer D3DERR_DEVICELOST. The
    // third one answers D3DERR_DEVICENOTRESET, and the Reset tried in between fails without using
    // up an answer.
    device->InjectDeviceLoss(2);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Reset(&pp), D3DERR_DEVICELOST);  // not yet resettable
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // One failed Reset leaves the device waiting for a reset, so the caller may simply try again.
    device->InjectResetFailures(1);
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Only the width changes, which shows below that both the back buffer and the viewport take
    // the new size.
    pp.BackBufferWidth = 40;
    EXPECT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_STREQ(DXGetErrorStringA(D3DERR_DEVICENOTRESET), "D3DERR_DEVICENOTRESET");
    UINT w = 0;
    Read(&w);
    EXPECT_EQ(w, 40u);
    D3DVIEWPORT9 viewport;
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 40u);
}

TEST_F(D3D9Test, ResetRestoresDefaultStatesAndMultisampling)
{
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The count is 1 after a single call, so the states set up at creation are not counted.
    uint32_t calls = device->GetRenderStateCallCount();
    EXPECT_EQ(calls, 1u);
    DWORD levels = 0;
    // One quality level means that quality 0 is the only valid choice, and 0 is what pp already
    // holds.
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, D3DMULTISAMPLE_4_SAMPLES, &levels),
              D3D_OK);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, D3DMULTISAMPLE_NONMASKABLE, &levels),
              D3DERR_NOTAVAILABLE);
    pp.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    DWORD cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    // Counter-clockwise culling is the Direct3D default, so the D3DCULL_NONE set before the Reset
    // must be gone.
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    std::vector<uint32_t> pixels = Read();  // resolved from the multisampled buffer
    EXPECT_EQ(pixels[5 * 64 + 5] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(D3D9Test, DisplayModesAndCapabilities)
{
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    EXPECT_GT(mode.Width, 0u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    // The standard modes that fit the desktop and the desktop's own, at 60 Hz, by width and
    // then height.
    const D3DDISPLAYMODE desktop = mode;
    UINT count = d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8);
    EXPECT_GE(count, 2u);
    EXPECT_EQ(d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_A8R8G8B8), 0u);
    bool desktopOffered = false;
    // Starts at zero width and height so that the first mode passes the order check. The
    // comparison is strict, so a mode listed twice fails it too.
    D3DDISPLAYMODE previous = {};
    for (UINT i = 0; i < count; ++i) {
        ASSERT_EQ(d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8, i, &mode), D3D_OK);
        EXPECT_LE(mode.Width, desktop.Width);
        EXPECT_LE(mode.Height, desktop.Height);
        EXPECT_EQ(mode.RefreshRate, 60u);
        EXPECT_TRUE(mode.Width > previous.Width || (mode.Width == previous.Width && mode.Height > previous.Height));
        desktopOffered = desktopOffered || (mode.Width == desktop.Width && mode.Height == desktop.Height);
        previous = mode;
    }
    EXPECT_TRUE(desktopOffered);
    ASSERT_EQ(d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8, 0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 640u);
    // Valid indices run from 0 to count - 1, so count itself is the first one refused.
    EXPECT_EQ(d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8, count, &mode), D3DERR_INVALIDCALL);
    D3DCAPS9 caps;
    device->GetDeviceCaps(&caps);
    EXPECT_GE(caps.VertexShaderVersion, D3DVS_VERSION(1, 1));
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_NE(id.Description[0], '\0');
}

}  // namespace
