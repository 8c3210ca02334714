// GDI over plain 32-bit pixel blocks: the window's software surface or a caller's block.
#include "win/WinGdi.h"

#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <string>

#include "win/WinKernel.h"

namespace {

// Handles for pens, brushes and fonts are all plain void pointers; this tag is what tells
// SelectObject which slot an object belongs in.
enum Kind { KIND_PEN, KIND_BRUSH, KIND_FONT };

// Contexts keep bare pointers to these records and do not count their uses, so an object must be
// replaced in its context before it is deleted.
struct GdiObject {
    Kind kind;
    COLORREF colour;
    int size;    // pen width, font height in pixels
    bool empty;  // the null brush
    bool stock;  // never deleted
};

// In order of preference: Face takes the first that FreeType can open, Win_GothicFontPath the
// first that can be read.
const char* const kFaces[] = {
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
};

// 0x00BBGGRR into an opaque 0xAARRGGBB word.
uint32_t Argb(COLORREF c)
{
    // Red and blue change places: RGB(0, 84, 227) is 0x00E35400 and becomes 0xFF0054E3.
    return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

GdiObject* Stock(int index)
{
    // The position in the array is the stock index, so the order must follow the constants; index
    // 3 is filled although WinGdi.h names no constant for it. Being static, the brushes outlive
    // every context.
    static GdiObject brushes[] = {
        {KIND_BRUSH, RGB(255, 255, 255), 0, false, true}, {KIND_BRUSH, RGB(192, 192, 192), 0, false, true},
        {KIND_BRUSH, RGB(128, 128, 128), 0, false, true}, {KIND_BRUSH, RGB(64, 64, 64), 0, false, true},
        {KIND_BRUSH, RGB(0, 0, 0), 0, false, true},       {KIND_BRUSH, 0, 0, true, true},
    };
    return index >= 0 && index <= NULL_BRUSH ? &brushes[index] : nullptr;
}

// Opens the font on first use and keeps it for the life of the process. All contexts share this
// one face, with its current size and its glyph slot.
FT_Face Face()
{
    static FT_Library library = nullptr;
    static FT_Face face = nullptr;
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a failed search is not repeated for each text drawn; a font
        // installed later is found only by a new process.
        tried = true;
        if (FT_Init_FreeType(&library) == 0) {
            for (const char* path : kFaces) {
                if (FT_New_Face(library, path, 0, &face) == 0) {
                    break;
                }
                // Leaves null behind when the last candidate fails too, which TextOutA takes as no
                // font.
                face = nullptr;
            }
        }
    }
    return face;
}

// Decodes one UTF-8 character and moves the position past it. The lead byte gives the count of
// following bytes, and each adds six bits: E3 81 82 goes 0x3, 0xC1, 0x3042. The position must be
// inside the string on entry; it advances by at least one byte, so a caller's loop ends, and a
// character cut short stops at the end of the string.
uint32_t NextCodePoint(const std::string& s, size_t& at)
{
    const unsigned char c = static_cast<unsigned char>(s[at++]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    while (extra-- > 0 && at < s.size()) {
        cp = cp << 6 | (static_cast<unsigned char>(s[at++]) & 0x3F);
    }
    return cp;
}

// Window, then property name, then value. The map is built on first use, so it does not depend on
// the order in which static objects are initialised. The values are the callers' pointers and are
// not freed here.
std::map<HWND, std::map<std::string, void*>>& Properties()
{
    static std::map<HWND, std::map<std::string, void*>> properties;
    return properties;
}

}  // namespace

// A drawing surface with its current tools. Deleting it frees neither the pixels nor the selected
// objects.
struct Win_DC {
    uint32_t* pixels;
    int width;
    int height;
    int pitch;  // in words
    GdiObject* pen;
    GdiObject* brush;
    GdiObject* font;
    COLORREF text;
    int bkMode;
    int stretchMode;

    // Paints a rectangle cut to the surface, right and bottom exclusive; callers may pass
    // coordinates outside it.
    void Fill(int left, int top, int right, int bottom, uint32_t argb)
    {
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, width);
        bottom = std::min(bottom, height);
        for (int y = top; y < bottom; ++y) {
            // A rectangle beside the surface ends up with right below left. At width 100, a span
            // of 120 to 150 becomes 120 to 100, and the maximum turns it into an empty range
            // instead of a reversed one.
            std::fill(pixels + y * pitch + left, pixels + y * pitch + std::max(left, right), argb);
        }
    }
};

HPEN CreatePen(int, int width, COLORREF colour)
{
    // A width of 0 gives one pixel, as it does in Windows.
    return new GdiObject{KIND_PEN, colour, std::max(width, 1), false, false};
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    return new GdiObject{KIND_BRUSH, colour, 0, false, false};
}

HBRUSH GetSysColorBrush(int index)
{
    // The classic scheme's colours of the two system brushes the debug windows use.
    static GdiObject caption = {KIND_BRUSH, RGB(0, 84, 227), 0, false, true};
    // Serves every index other than COLOR_ACTIVECAPTION. Both brushes are marked stock so that
    // DeleteObject leaves these static records alone.
    static GdiObject menu = {KIND_BRUSH, RGB(240, 240, 240), 0, false, true};
    return index == COLOR_ACTIVECAPTION ? &caption : &menu;
}

HGDIOBJ GetStockObject(int index)
{
    return Stock(index);
}

HFONT CreateFontA(int height, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, const char*)
{
    // Only the height matters, since all text uses the one face; zero or a negative height gives
    // 14 pixels.
    return new GdiObject{KIND_FONT, 0, height > 0 ? height : 14, false, false};
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    GdiObject* o = static_cast<GdiObject*>(object);
    if (!dc || !o) {
        return nullptr;
    }
    // The kind picks the slot, and its former content goes back to the caller to be restored
    // later. It is null for the first pen or font of a fresh memory context.
    GdiObject** slot = o->kind == KIND_PEN ? &dc->pen : o->kind == KIND_BRUSH ? &dc->brush : &dc->font;
    GdiObject* old = *slot;
    *slot = o;
    return old;
}

BOOL DeleteObject(HGDIOBJ object)
{
    GdiObject* o = static_cast<GdiObject*>(object);
    if (!o || o->stock) {
        return 0;
    }
    delete o;
    return 1;
}

int SetBkMode(HDC dc, int mode)
{
    const int old = dc ? dc->bkMode : 0;
    if (dc) {
        dc->bkMode = mode;
    }
    return old;
}

COLORREF SetTextColor(HDC dc, COLORREF colour)
{
    const COLORREF old = dc ? dc->text : 0;
    if (dc) {
        dc->text = colour;
    }
    return old;
}

int SetStretchBltMode(HDC dc, int mode)
{
    // The mode is stored and handed back; StretchBlt takes the nearest pixel whichever it is.
    const int old = dc ? dc->stretchMode : 0;
    if (dc) {
        dc->stretchMode = mode;
    }
    return old;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    if (!dc) {
        return 0;
    }
    const int w = dc->pen ? dc->pen->size : 1;
    if (dc->brush && !dc->brush->empty) {
        // The inside is inset by the pen width, so fill and outline do not overlap: 10 by 10 with
        // a pen of 2 fills 2 to 8, and the edges take 0 to 2 and 8 to 10.
        dc->Fill(left + w, top + w, right - w, bottom - w, Argb(dc->brush->colour));
    }
    if (dc->pen) {
        const uint32_t c = Argb(dc->pen->colour);
        dc->Fill(left, top, right, top + w, c);
        dc->Fill(left, bottom - w, right, bottom, c);
        dc->Fill(left, top, left + w, bottom, c);
        dc->Fill(right - w, top, right, bottom, c);
    }
    return 1;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    const GdiObject* o = static_cast<const GdiObject*>(brush);
    // A null brush paints nothing and reports 0, unlike in Rectangle, which still draws its
    // outline.
    if (!dc || !rect || !o || o->empty) {
        return 0;
    }
    dc->Fill(rect->left, rect->top, rect->right, rect->bottom, Argb(o->colour));
    return 1;
}

BOOL TextOutA(HDC dc, int x, int y, const char* text, int length)
{
    FT_Face face = Face();
    if (!dc || !text || length < 0) {
        return 0;
    }
    if (!face) {
        return 1;  // no font installed: nothing to draw
    }
    const int height = dc->font ? dc->font->size : 14;
    // Set on each call because the shared face may hold the size of another context's font.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(height));
    // The copy supplies the terminating null that the converter needs, so the caller's text may
    // lack one within its length.
    const std::string utf8 = Win_Cp932ToUtf8(std::string(text, static_cast<size_t>(length)).c_str());
    // y is the top of the line, while glyphs are placed from the baseline. FreeType gives sizes in
    // 1/64 pixel, hence the shift: 800 is 12 whole pixels.
    const int baseline = y + static_cast<int>(face->size->metrics.ascender >> 6);
    const uint32_t colour = Argb(dc->text);
    for (size_t at = 0; at < utf8.size();) {
        // The position has already moved on when loading fails, so a bad character is skipped
        // without taking up width.
        if (FT_Load_Char(face, NextCodePoint(utf8, at), FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_GlyphSlot g = face->glyph;
        const int left = x + g->bitmap_left;
        const int top = baseline - g->bitmap_top;
        if (dc->bkMode == OPAQUE) {
            // Clears the character's cell to white before drawing it, from the pen position to the
            // next one.
            dc->Fill(x, y, x + static_cast<int>(g->advance.x >> 6), y + height, 0xFFFFFFFF);
        }
        for (unsigned row = 0; row < g->bitmap.rows; ++row) {
            const int py = top + static_cast<int>(row);
            // Glyph pixels are written directly, not through Fill, so rows and columns need their
            // own bounds checks.
            if (py < 0 || py >= dc->height) {
                continue;
            }
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                const int px = left + static_cast<int>(col);
                const unsigned a = g->bitmap.buffer[row * g->bitmap.pitch + col];
                if (px < 0 || px >= dc->width || a == 0) {
                    continue;
                }
                uint32_t& d = dc->pixels[py * dc->pitch + px];
                uint32_t out = 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8) {
                    const unsigned s = colour >> shift & 0xFF, t = d >> shift & 0xFF;
                    // Mixes each colour channel by coverage: 255 over 0 at coverage 128 gives 128,
                    // and coverage 255 gives exactly the text colour. Both words have the same
                    // layout, so the channel order does not matter.
                    out |= ((s * a + t * (255 - a)) / 255) << shift;
                }
                d = out;
            }
        }
        x += static_cast<int>(g->advance.x >> 6);
    }
    return 1;
}

BOOL StretchBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh, DWORD)
{
    // Negative sizes, which mirror the picture in Windows, are refused here.
    if (!target || !source || width <= 0 || height <= 0 || sw <= 0 || sh <= 0) {
        return 0;
    }
    // Nearest source pixel for each target pixel (colour-on-colour mode).
    for (int ty = std::max(y, 0); ty < std::min(y + height, target->height); ++ty) {
        // Counted from the unclipped y, so a target partly outside loses rows instead of shifting
        // the picture. Multiplying first keeps the fraction: 2 rows stretched to 4 are read as 0,
        // 0, 1, 1.
        const int py = sy + (ty - y) * sh / height;
        if (py < 0 || py >= source->height) {
            continue;
        }
        for (int tx = std::max(x, 0); tx < std::min(x + width, target->width); ++tx) {
            const int px = sx + (tx - x) * sw / width;
            if (px >= 0 && px < source->width) {
                // The top byte is forced opaque, whatever the source holds there.
                target->pixels[ty * target->pitch + tx] = source->pixels[py * source->pitch + px] | 0xFF000000u;
            }
        }
    }
    return 1;
}

HDC Win_CreateMemoryDC(void* pixels, int width, int height, int pitch)
{
    // The pitch arrives in bytes and must hold a full row of 4-byte pixels; it is kept in words.
    if (!pixels || width <= 0 || height <= 0 || pitch < width * 4) {
        return nullptr;
    }
    // Starts with a white brush, black text and no pen, so Rectangle draws no outline until a pen
    // is selected; without a font TextOutA uses 14 pixels.
    return new Win_DC{static_cast<uint32_t*>(pixels), width, height, pitch / 4, nullptr, Stock(WHITE_BRUSH), nullptr,
                      0, OPAQUE, 0};
}

BOOL DeleteDC(HDC dc)
{
    delete dc;
    return dc ? 1 : 0;
}

uint32_t Win_GetDCPixel(HDC dc, int x, int y)
{
    // What the drawing calls paint has an opaque top byte and so differs from this 0; a pixel the
    // caller left at zero does not.
    if (!dc || x < 0 || y < 0 || x >= dc->width || y >= dc->height) {
        return 0;
    }
    return dc->pixels[y * dc->pitch + x];
}

BOOL SetPropA(HWND window, const char* name, void* value)
{
    if (!IsWindow(window) || !name) {
        return 0;
    }
    Properties()[window][name] = value;
    return 1;
}

void* GetPropA(HWND window, const char* name)
{
    // Searched with find, because indexing would add an empty entry for each window asked about. A
    // stored null looks the same as a missing property.
    auto found = Properties().find(window);
    if (found == Properties().end() || !name) {
        return nullptr;
    }
    auto value = found->second.find(name);
    return value == found->second.end() ? nullptr : value->second;
}

void* RemovePropA(HWND window, const char* name)
{
    // Read before the erase, which destroys the entry holding the value.
    void* value = GetPropA(window, name);
    auto found = Properties().find(window);
    if (found != Properties().end() && name) {
        found->second.erase(name);
        // A window without properties leaves the map, so it holds no empty entries.
        if (found->second.empty()) {
            Properties().erase(found);
        }
    }
    return value;
}

const char* Win_GothicFontPath()
{
    for (const char* face : kFaces) {
        // Tests only that the file can be read, without loading it. The result points at a
        // constant string and must not be freed.
        if (access(face, R_OK) == 0) {
            return face;
        }
    }
    return nullptr;
}
