// D3DX fonts over FreeType: CP932 texts drawn through a sprite from glyphs rasterised into
// textures on first use (or by PreloadTextA). Faces are served by the Japanese gothic font of
// this system (IPAGothic, fonts-ipafont-gothic): its fixed-pitch face for fixed-pitch or
// gothic requests, its proportional face for variable-pitch ones ("Ｐゴシック"). Heights
// follow GDI: positive is the character cell, negative the em; width 0 keeps the face's
// proportions. Weights of 600 and more are emboldened, italics slanted.
#pragma once

#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9Sprite.h"

typedef uint8_t BYTE;

// DrawTextA formats (the GDI values).
enum : DWORD {
    DT_TOP = 0x0,
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,  // not supported: lines break at line feeds only
    DT_SINGLELINE = 0x20,
    DT_EXPANDTABS = 0x40,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
};

enum : BYTE {
    ANSI_CHARSET = 0,
    DEFAULT_CHARSET = 1,
    SHIFTJIS_CHARSET = 128,
    DEFAULT_PITCH = 0,
    FIXED_PITCH = 1,
    VARIABLE_PITCH = 2,
    FF_DONTCARE = 0x00,
    FF_ROMAN = 0x10,
    FF_SWISS = 0x20,
    FF_MODERN = 0x30,
};

enum : UINT { FW_NORMAL = 400, FW_BOLD = 700 };

struct D3DXFONT_DESCA {
    INT Height;
    UINT Width;
    UINT Weight;
    UINT MipLevels;
    BOOL Italic;
    BYTE CharSet;
    BYTE OutputPrecision;
    BYTE Quality;
    BYTE PitchAndFamily;
    char FaceName[32];
};

class ID3DXFont : public IUnknownStandIn {
public:
    // Draws count bytes of text (-1: up to the terminator) in the rectangle; line feeds
    // start new lines. With a null sprite the font uses one of its own. DT_CALCRECT only
    // measures: the rectangle's right and bottom are set to the text's extent. Gives the
    // height of the text in pixels (0 on failure).
    virtual INT DrawTextA(ID3DXSprite* sprite, const char* text, INT count, RECT* rect, DWORD format,
                          D3DCOLOR colour) = 0;
    // Rasterises the glyphs of the text now.
    virtual HRESULT PreloadTextA(const char* text, INT count) = 0;
    virtual HRESULT PreloadCharacters(UINT first, UINT last) = 0;
    virtual HRESULT GetDescA(D3DXFONT_DESCA* desc) = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
};

HRESULT D3DXCreateFontIndirectA(IDirect3DDevice9* device, const D3DXFONT_DESCA* desc, ID3DXFont** font);
HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic,
                        DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily,
                        const char* faceName, ID3DXFont** font);
