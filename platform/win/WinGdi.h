// GDI stand-ins: pens, brushes and fonts selected into device contexts that paint a window's
// software surface (or a caller's pixel block), with the meaning of their Windows namesakes.
// Colours are COLORREF values (0x00BBGGRR); surfaces hold 0xAARRGGBB words. Text is CP932,
// drawn through FreeType with the Japanese gothic font.
#pragma once

#include <cstdint>

#include "win/WinUser.h"

typedef void* HGDIOBJ;
typedef void* HPEN;
typedef void* HFONT;
typedef uint32_t COLORREF;

inline COLORREF RGB(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16);
}

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};

enum : int { PS_SOLID = 0 };
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, BLACK_BRUSH = 4, NULL_BRUSH = 5 };
enum : int { COLOR_MENU = 4, COLOR_ACTIVECAPTION = 2 };
enum : int { COLORONCOLOR = 3 };
enum : DWORD { SRCCOPY = 0x00CC0020 };
enum : int { FW_NORMAL = 400, SHIFTJIS_CHARSET = 128, PROOF_QUALITY = 2, FIXED_PITCH = 1, FF_MODERN = 0x30 };
enum : int { OUT_DEFAULT_PRECIS = 0, CLIP_DEFAULT_PRECIS = 0 };

HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
HBRUSH GetSysColorBrush(int index);
HGDIOBJ GetStockObject(int index);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, const char* face);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);

int SetBkMode(HDC dc, int mode);
COLORREF SetTextColor(HDC dc, COLORREF colour);
int SetStretchBltMode(HDC dc, int mode);
// Outline in the pen, inside filled with the brush (right and bottom exclusive).
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL TextOutA(HDC dc, int x, int y, const char* text, int length);
BOOL StretchBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh, DWORD rop);

// A context over a caller's block of 0xAARRGGBB words (pitch in bytes); DeleteDC frees it.
HDC Win_CreateMemoryDC(void* pixels, int width, int height, int pitch);
BOOL DeleteDC(HDC dc);
// The pixel at (x, y) of a context's surface, 0 outside it.
uint32_t Win_GetDCPixel(HDC dc, int x, int y);

// Painting a window: BeginPaint sends WM_ERASEBKGND first while the window is marked for it.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// The context of a painted window's surface as last shown, for those who look at it.
HDC Win_GetWindowDC(HWND window);

// Window properties.
BOOL SetPropA(HWND window, const char* name, void* value);
void* GetPropA(HWND window, const char* name);
void* RemovePropA(HWND window, const char* name);

// The Japanese gothic font file the fonts of this stand-in use; null when none is installed.
const char* Win_GothicFontPath();
