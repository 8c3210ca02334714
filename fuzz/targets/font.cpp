// The bitmap font's glyph list ("Font00.tbl"): taken as the resident data takes it, then used:
// the list's own characters and a few fixed texts are measured and drawn with it, aligned three
// ways and revealed, on a small screen of the device stand-in.
#include <cstring>

#include "Core/QZLSystem.h"
#include "FuzzSupport.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLTexture.h"
#include "Utility/QZLNumFunction.h"
#include "d3d9/D3D9.h"
#include "win/WinUser.h"

namespace {

// The font texture: a blank 256 x 256 sheet (eight cells a row), or none without a screen.
_GL2DOBJ_T s_font;
bool s_screen = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    NUM_InitTables();
    QZL::System::Create();
    QZL::System::getInstance()->setResolution(0);
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "FuzzFont";
    RegisterClassExA(&windowClass);
    HWND window = CreateWindowExA(0, "FuzzFont", "font", 0, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
    IDirect3DTexture9* texture = nullptr;
    if (window && GLDX_Init(window) &&
        GLDX_GetDevice()->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr) ==
            D3D_OK) {
        s_font = {256.0f, 256.0f, D3DFMT_A8R8G8B8, texture, 1};
        s_screen = GLDX_GetDevice()->BeginScene() == D3D_OK;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* copy = Fuzz::Copy(data, size);
    GLTEX_FontSetup(s_screen ? &s_font : nullptr, copy, static_cast<uint32_t>(size));
    GLTEX_FontGetCounter();
    const char* list = size > 6 ? reinterpret_cast<const char*>(copy + 6) : "";
    const char* const texts[] = {list, "A B\ngj", "\x81\xa1?", "\x81"};
    const uint32_t colours[4] = {0xFFFFFFFF, 0x80FF0000, 0xFF00FF00, 0x000000FF};
    for (const char* text : texts) {
        GLTEX_CountChars(text);
        for (int align = 0; align < 3; ++align) {
            GLTEX_GetTextStartX(text, align, 100.0f, 1.5f);
        }
        if (s_screen) {
            GLTEX_DrawText(text, 10.0f, 10.0f, 1.0f, 1.0f, colours, 0.0f, 1, GLDX_BLEND_HALF);
            GLTEX_DrawText(text, 300.0f, 200.0f, 0.5f, 2.0f, colours, 3.5f, 2, GLDX_BLEND_ADD);
        }
    }
    GLTEX_FontClear();
    Fuzz::FreeCopy(copy);
    return 0;
}
