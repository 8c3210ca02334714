// A device of the stand-in on a hidden window of its own (offscreen video, real GL): a
// back buffer of the given size with a 16-bit depth surface, no vertical sync.
#pragma once

#include "d3d9/D3D9.h"
#include "win/WinUser.h"

struct HiddenDevice {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS pp = {};

    // False when the window, the interface or the device cannot be made.
    bool Create(const char* className, int windowWidth, int windowHeight, UINT width, UINT height)
    {
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = className;
        RegisterClassExA(&windowClass);
        window = CreateWindowExA(0, className, className, 0, 0, 0, windowWidth, windowHeight, nullptr, nullptr, nullptr,
                                 nullptr);
        d3d = window ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
        if (!d3d) {
            return false;
        }
        pp = {};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = 1;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_MULTITHREADED, &pp, &device) ==
               D3D_OK;
    }
};
