// A device made by the device module on a hidden window (offscreen video, real GL), inside a
// scene, with the back buffer read back as 0xAARRGGBB words.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "TestLog.h"
#include "Utility/QZLNumFunction.h"
#include "win/WinUser.h"

// A surface (the back buffer when null) read back as 0xAARRGGBB words, rows top first; its
// width goes to *width.
inline std::vector<uint32_t> ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface, UINT* width)
{
    IDirect3DSurface9* own = nullptr;
    if (!surface) {
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &own);
        surface = own;
    }
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    *width = desc.Width;
    D3DLOCKED_RECT locked;
    EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint32_t> pixels(desc.Width * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y) {
        memcpy(&pixels[y * desc.Width], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
               desc.Width * 4);
    }
    surface->UnlockRect();
    if (own) {
        own->Release();
    }
    return pixels;
}

// Full screen on a mode of the given size for the scope's life: the device is reset to it and
// the renderer's screen resources made for it; at the scope's end (an assertion that left the
// test early too) the device's own back buffer and resources come back.
class FullScreenScope {
public:
    FullScreenScope(UINT width, UINT height) : mSaved(*GLDX_GetPresentParam())
    {
        D3DPRESENT_PARAMETERS* pp = GLDX_GetPresentParam();
        QZL::Renderer::getInstance()->releaseScreenResources();
        pp->Windowed = 0;
        pp->BackBufferWidth = width;
        pp->BackBufferHeight = height;
        ok = GLDX_GetDevice()->Reset(pp) == D3D_OK;
        QZL::Renderer::getInstance()->createScreenResources();
        GLDX_SetDefaultRenderState();
    }
    ~FullScreenScope()
    {
        D3DPRESENT_PARAMETERS* pp = GLDX_GetPresentParam();
        QZL::Renderer::getInstance()->releaseScreenResources();
        *pp = mSaved;
        EXPECT_EQ(GLDX_GetDevice()->Reset(pp), D3D_OK);
        QZL::Renderer::getInstance()->createScreenResources();
        GLDX_SetDefaultRenderState();
    }
    FullScreenScope(const FullScreenScope&) = delete;
    FullScreenScope& operator=(const FullScreenScope&) = delete;

    bool ok = false;  // the device took the mode

private:
    D3DPRESENT_PARAMETERS mSaved;
};

class DeviceFixture : public ::testing::Test {
protected:
    // Resolution row 0 of the settings: 320 x 240.
    void SetUp() override
    {
        TestLog::Open();
        NUM_InitTables();
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
        }
        system = QZL::System::getInstance();
        savedFlags = system->mFlags;
        savedAntialias = system->mAntialias;
        savedResolution = system->mResolution;
        savedFilter = system->mTextureFilter;
        system->mFlags &= ~static_cast<uint32_t>(QZL::SYSFLAG_FULLSCREEN);
        system->mAntialias = 0;
        system->setResolution(0);
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "DeviceFixture";
        RegisterClassExA(&windowClass);
        window = CreateWindowExA(0, "DeviceFixture", "gfx", 0, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(GLDX_Init(window));
        device = GLDX_GetDevice();
        ASSERT_EQ(device->BeginScene(), D3D_OK);
    }
    void TearDown() override
    {
        if (device) {
            device->EndScene();
        }
        GLDX_Release();
        DestroyWindow(window);
        system->mFlags = savedFlags;
        system->mAntialias = savedAntialias;
        system->mTextureFilter = savedFilter;
        system->setResolution(savedResolution);
        QZL::SetAssertHook(nullptr);
    }

    std::vector<uint32_t> Read(IDirect3DSurface9* surface = nullptr) { return ReadSurface(device, surface, &width); }
    uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) const { return pixels[y * width + x] & 0xFFFFFF; }

    QZL::System* system = nullptr;
    uint32_t savedFlags = 0;
    int savedAntialias = 0;
    int savedResolution = 0;
    int savedFilter = 0;
    // Rows of the settings' texture filter table.
    static const int kPointRow = 0;
    static const int kLinearRow = 1;
    HWND window = nullptr;
    IDirect3DDevice9* device = nullptr;
    UINT width = 0;
};
