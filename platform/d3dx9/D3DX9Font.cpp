// Fonts: FreeType glyphs of the Japanese gothic face packed into 256 x 256 textures (white,
// coverage in alpha), laid out line by line and drawn through a sprite.
#include "d3dx9/D3DX9Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <iconv.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Turns CP932 text into textured quads. DrawTextA splits the text into lines, measures them with
// GetGlyph, then hands each glyph's page rectangle to a sprite. GetGlyph is where rasterising
// happens: the first request for a code converts it to Unicode, renders it with FreeType, has
// Place copy it into a texture page and caches the result. Open must succeed before any of that,
// since it loads the face and fixes the ascent and line height that placement relies on; the two
// create functions see to this before handing a font out.
const char* const kFixedFaces[] = {
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
};
// Same faces in another order. Open takes the first that loads, and its loop bound of 3 must match
// the length of both arrays.
const char* const kProportionalFaces[] = {
    "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
};
const UINT kPageSize = 256;
const uint16_t kMissing = 0x8148;  // "？" stands in for bytes that are no character

// The gap from 0xA0 to 0xDF matters: CP932 keeps its single-byte half-width katakana there, so
// those bytes must not swallow the byte after them.
bool IsLeadByte(uint8_t c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The Unicode code point of one CP932 character (a byte, or lead << 8 | trail); 0 when none.
uint32_t CodePoint(uint16_t code)
{
    if (code < 0x80) {
        return code;
    }
    // One converter serves all fonts and is opened on the first non-ASCII character. The lock is
    // needed because an iconv descriptor carries conversion state between calls. If opening fails,
    // the next call tries again.
    static std::mutex lock;
    static iconv_t converter = reinterpret_cast<iconv_t>(-1);
    std::lock_guard<std::mutex> guard(lock);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        converter = iconv_open("UTF-32LE", "CP932");
        if (converter == reinterpret_cast<iconv_t>(-1)) {
            return 0;
        }
    }
    char in[2];
    size_t inLength = 0;
    if (code > 0xFF) {
        in[0] = static_cast<char>(code >> 8);
        in[1] = static_cast<char>(code & 0xFF);
        inLength = 2;
    } else {
        in[0] = static_cast<char>(code);
        inLength = 1;
    }
    uint8_t out[8] = {};
    char* inPointer = in;
    char* outPointer = reinterpret_cast<char*>(out);
    size_t outLength = sizeof(out);
    // Puts the converter back in its initial state, so a failed earlier conversion cannot affect
    // this one.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // Exactly one UTF-32 unit must come out, leaving 4 of the 8 bytes. A code such as 0x4142
    // converts as two characters, "A" and "B", leaves 0 and is rejected.
    if (iconv(converter, &inPointer, &inLength, &outPointer, &outLength) == static_cast<size_t>(-1) ||
        outLength != 4) {
        return 0;
    }
    return static_cast<uint32_t>(out[0]) | (static_cast<uint32_t>(out[1]) << 8) |
           (static_cast<uint32_t>(out[2]) << 16) | (static_cast<uint32_t>(out[3]) << 24);
}

// Cached result for one character code. The advance counts even when there is no page, so spaces
// still move the pen.
struct Glyph {
    int page = -1;       // no page: nothing to draw (a space)
    RECT source = {0, 0, 0, 0};
    int left = 0;        // bitmap offset from the pen, pixels (y down from the cell top)
    int top = 0;
    int advance = 0;
};

// Holds a reference on the device for its whole life and owns the FreeType objects, the texture
// pages and, once needed, a sprite of its own.
class Font : public ID3DXFont {
public:
    Font(IDirect3DDevice9* device, const D3DXFONT_DESCA& desc) : mDevice(device), mDesc(desc)
    {
        mDevice->AddRef();
    }

    // The null checks let this clean up after an Open that failed halfway. The face goes before
    // the library, because FT_Done_FreeType destroys the faces that are left, and the device goes
    // last, after the textures and sprite made from it.
    ~Font() override
    {
        for (IDirect3DTexture9* page : mPages) {
            page->Release();
        }
        if (mSprite) {
            mSprite->Release();
        }
        if (mFace) {
            FT_Done_Face(mFace);
        }
        if (mLibrary) {
            FT_Done_FreeType(mLibrary);
        }
        mDevice->Release();
    }

    HRESULT Open()
    {
        if (FT_Init_FreeType(&mLibrary) != 0) {
            mLibrary = nullptr;
            return D3DERR_NOTAVAILABLE;
        }
        // The name may fill all 32 bytes without a terminator, hence the bounded length.
        std::string face(mDesc.FaceName, strnlen(mDesc.FaceName, sizeof(mDesc.FaceName)));
        // The low two bits of PitchAndFamily hold the pitch and the upper ones the family, so 0x12
        // (roman, variable) gives 2 after masking.
        bool proportional = (mDesc.PitchAndFamily & 0x3) == VARIABLE_PITCH ||
                            face.find("\x82\x6F") != std::string::npos;  // "Ｐ" of "ＭＳ Ｐゴシック"
        const char* const* faces = proportional ? kProportionalFaces : kFixedFaces;
        for (size_t i = 0; i < 3 && !mFace; ++i) {
            if (FT_New_Face(mLibrary, faces[i], 0, &mFace) != 0) {
                mFace = nullptr;
            }
        }
        if (!mFace) {
            return D3DERR_NOTAVAILABLE;
        }
        // GDI heights: positive is the cell (ascent + descent), negative the em.
        int height = mDesc.Height == 0 ? 12 : mDesc.Height;
        int cell = height > 0 ? height : 0;
        FT_UInt em = 0;
        int span = mFace->ascender - mFace->descender;
        if (height > 0 && span > 0) {
            // Scales the cell height down to an em size. With 1000 units per em, ascender 880 and
            // descender -320, the span is 1200 and a height of 24 gives an em of 20.
            em = static_cast<FT_UInt>(std::lround(static_cast<double>(height) * mFace->units_per_EM / span));
        } else {
            em = static_cast<FT_UInt>(-height);
        }
        // A zero height would make FreeType take the height from the width instead.
        if (em == 0) {
            em = 1;
        }
        // Zero tells FreeType to use the em height for the width too, which keeps the natural
        // proportions.
        FT_UInt width = 0;
        if (mDesc.Width > 0) {
            // Width is the average character width: half the em for this face.
            width = static_cast<FT_UInt>(mDesc.Width * 2);
        }
        if (FT_Set_Pixel_Sizes(mFace, width, em) != 0) {
            return D3DERR_NOTAVAILABLE;
        }
        // FreeType metrics are in 1/64 pixel; adding 63 before the shift rounds up, so 1090 (about
        // 17.03) becomes 18.
        mAscent = static_cast<int>((mFace->size->metrics.ascender + 63) >> 6);
        int descent = static_cast<int>((-mFace->size->metrics.descender + 63) >> 6);
        // A positive height is used as the line spacing exactly as asked, and the ascent is capped
        // to it so that the baseline stays inside the cell.
        mLineHeight = cell > 0 ? cell : mAscent + descent;
        if (cell > 0 && mAscent > cell) {
            mAscent = cell;
        }
        return D3D_OK;
    }

    INT DrawTextA(ID3DXSprite* sprite, const char* text, INT count, RECT* rect, DWORD format,
                  D3DCOLOR colour) override
    {
        if (!text || !rect) {
            return 0;
        }
        size_t length = count < 0 ? strlen(text) : static_cast<size_t>(count);
        std::vector<std::vector<uint16_t>> lines = Lines(text, length, (format & DT_SINGLELINE) != 0);
        std::vector<int> widths;
        int widest = 0;
        // Measuring also rasterises: after this pass each glyph of the text is cached, so the
        // drawing loop below locks no textures between sprite calls.
        for (const std::vector<uint16_t>& line : lines) {
            int w = 0;
            for (uint16_t code : line) {
                w += GetGlyph(code).advance;
            }
            widths.push_back(w);
            widest = w > widest ? w : widest;
        }
        int height = static_cast<int>(lines.size()) * mLineHeight;
        if (format & DT_CALCRECT) {
            rect->right = rect->left + widest;
            rect->bottom = rect->top + height;
            return height;
        }
        int y = rect->top;
        // Vertical alignment applies to single-line text only. With top 10, bottom 50 and height
        // 16, centring gives y = 10 + (40 - 16) / 2 = 22 and bottom alignment 34. Text taller than
        // the rectangle starts above it.
        if (format & DT_SINGLELINE) {
            if (format & DT_VCENTER) {
                y = rect->top + (rect->bottom - rect->top - height) / 2;
            } else if (format & DT_BOTTOM) {
                y = rect->bottom - height;
            }
        }
        ID3DXSprite* drawer = sprite;
        // The font's own sprite is created on first use and kept. Begin and End are called for
        // that one only; with a passed sprite they are left to the caller.
        if (!drawer) {
            if (!mSprite && FAILED(D3DXCreateSprite(mDevice, &mSprite))) {
                return 0;
            }
            drawer = mSprite;
            drawer->Begin(D3DXSPRITE_ALPHABLEND);
        }
        for (size_t l = 0; l < lines.size(); ++l, y += mLineHeight) {
            // Each line is aligned by its own width, and DT_CENTER wins when DT_RIGHT is set too.
            int x = rect->left;
            if (format & DT_CENTER) {
                x = rect->left + (rect->right - rect->left - widths[l]) / 2;
            } else if (format & DT_RIGHT) {
                x = rect->right - widths[l];
            }
            for (uint16_t code : lines[l]) {
                const Glyph& glyph = GetGlyph(code);
                if (glyph.page >= 0) {
                    DrawGlyph(drawer, glyph, x, y, *rect, (format & DT_NOCLIP) == 0, colour);
                }
                x += glyph.advance;
            }
        }
        if (!sprite) {
            drawer->End();
        }
        return height;
    }

    HRESULT PreloadTextA(const char* text, INT count) override
    {
        if (!text) {
            return D3DERR_INVALIDCALL;
        }
        size_t length = count < 0 ? strlen(text) : static_cast<size_t>(count);
        for (const std::vector<uint16_t>& line : Lines(text, length, false)) {
            for (uint16_t code : line) {
                GetGlyph(code);
            }
        }
        return D3D_OK;
    }

    HRESULT PreloadCharacters(UINT first, UINT last) override
    {
        // The 0xFFFF bound keeps the cast from wrapping and ends the loop even when last is the
        // largest UINT.
        for (UINT code = first; code <= last && code <= 0xFFFF; ++code) {
            GetGlyph(static_cast<uint16_t>(code));
        }
        return D3D_OK;
    }

    HRESULT GetDescA(D3DXFONT_DESCA* desc) override
    {
        if (!desc) {
            return D3DERR_INVALIDCALL;
        }
        *desc = mDesc;
        return D3D_OK;
    }

    // The glyph textures are managed and the sprite keeps nothing across frames.
    HRESULT OnLostDevice() override { return mSprite ? mSprite->OnLostDevice() : D3D_OK; }
    HRESULT OnResetDevice() override { return mSprite ? mSprite->OnResetDevice() : D3D_OK; }

    // The caller receives a reference of its own and must release it.
    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (!device) {
            return D3DERR_INVALIDCALL;
        }
        mDevice->AddRef();
        *device = mDevice;
        return D3D_OK;
    }

private:
    // CP932 characters by line; a lead byte without its trail byte, or a trail byte that
    // makes no character, shows as "？".
    static std::vector<std::vector<uint16_t>> Lines(const char* text, size_t length, bool single)
    {
        // Starts with one line, so empty text still measures one line high.
        std::vector<std::vector<uint16_t>> lines(1);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
        // A zero byte ends the text even when count reaches further.
        for (size_t i = 0; i < length && p[i]; ++i) {
            uint8_t c = p[i];
            // Skips the CR of a CR LF pair, leaving the LF to make the single break. With
            // DT_SINGLELINE, breaks are dropped and the text runs on.
            if (c == '\r' && i + 1 < length && p[i + 1] == '\n') {
                continue;
            }
            if (c == '\n' || c == '\r') {
                if (!single) {
                    lines.emplace_back();
                }
                continue;
            }
            if (IsLeadByte(c)) {
                // Only the lead byte is replaced here; the next byte is read again by itself, so a
                // line feed after a stray lead byte still breaks the line.
                if (i + 1 >= length || p[i + 1] < 0x40) {
                    lines.back().push_back(kMissing);
                    continue;
                }
                lines.back().push_back(static_cast<uint16_t>((c << 8) | p[i + 1]));
                ++i;
                continue;
            }
            lines.back().push_back(c);
        }
        return lines;
    }

    // Looks a code up, rasterising it on a miss. Failures are cached as well, so a glyph that
    // could not be rendered or placed is not tried again.
    const Glyph& GetGlyph(uint16_t code)
    {
        auto found = mGlyphs.find(code);
        if (found != mGlyphs.end()) {
            return found->second;
        }
        Glyph glyph;
        uint32_t point = CodePoint(code);
        if (point == 0 && code != 0) {
            point = CodePoint(kMissing);
        }
        FT_UInt index = point ? FT_Get_Char_Index(mFace, point) : 0;
        if (index && FT_Load_Glyph(mFace, index, FT_LOAD_DEFAULT) == 0) {
            FT_GlyphSlot slot = mFace->glyph;
            // Emboldening and slanting work on the outline, so they must come before rendering.
            // Emboldening also widens the advance, which is why the advance is read afterwards.
            if (mDesc.Weight >= 600) {
                FT_GlyphSlot_Embolden(slot);
            }
            if (mDesc.Italic) {
                FT_GlyphSlot_Oblique(slot);
            }
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
                // Rounds 1/64 pixels to the nearest pixel: 500 (about 7.8) gives 8.
                glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
                glyph.left = slot->bitmap_left;
                // FreeType measures bitmap_top upwards from the baseline. With an ascent of 18 and
                // a bitmap_top of 14, the bitmap starts 4 pixels below the cell top.
                glyph.top = mAscent - slot->bitmap_top;
                Place(slot->bitmap, &glyph);
            }
        } else if (point == ' ' || point == 0x3000) {
            // Spaces the face cannot supply still need a width: half an em for the ASCII one, a
            // full em for the ideographic one.
            glyph.advance = static_cast<int>(mFace->size->metrics.x_ppem) / (point == ' ' ? 2 : 1);
        }
        // Map nodes do not move on insertion, so references returned earlier stay valid as the
        // cache grows.
        return mGlyphs.emplace(code, glyph).first->second;
    }

    // Copies a rendered bitmap into the pages (a new page when the last is full).
    void Place(const FT_Bitmap& bitmap, Glyph* glyph)
    {
        UINT w = bitmap.width;
        UINT h = bitmap.rows;
        // The 2 is a one-pixel margin on both sides, so the largest bitmap that fits is 254 x 254.
        // On this and the other early returns the glyph keeps page -1 and only its advance has
        // effect.
        if (w == 0 || h == 0 || w + 2 > kPageSize || h + 2 > kPageSize) {
            return;
        }
        // Glyphs fill shelves from left to right, one pixel apart. At x = 250 a 10-pixel glyph
        // would need 261 columns, so a new shelf opens below the tallest glyph of the current one.
        if (mPages.empty() || mShelfX + w + 1 > kPageSize) {
            mShelfX = 1;
            mShelfY += mShelfHeight + 1;
            mShelfHeight = 0;
        }
        if (mPages.empty() || mShelfY + h + 1 > kPageSize) {
            IDirect3DTexture9* page = nullptr;
            if (FAILED(mDevice->CreateTexture(kPageSize, kPageSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &page,
                                              nullptr))) {
                return;
            }
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(page->LockRect(0, &locked, nullptr, 0))) {
                for (UINT y = 0; y < kPageSize; ++y) {
                    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
                    for (UINT x = 0; x < kPageSize; ++x) {
                        // Transparent but white, so filtering at a glyph's edge does not blend in
                        // a dark colour.
                        row[x] = 0x00FFFFFF;
                    }
                }
                page->UnlockRect(0);
            }
            mPages.push_back(page);
            mShelfX = 1;
            mShelfY = 1;
            mShelfHeight = 0;
        }
        IDirect3DTexture9* page = mPages.back();
        RECT area = {static_cast<LONG>(mShelfX), static_cast<LONG>(mShelfY), static_cast<LONG>(mShelfX + w),
                     static_cast<LONG>(mShelfY + h)};
        D3DLOCKED_RECT locked;
        // Locking a sub-rectangle makes pBits point at its top left corner, so rows and columns
        // below count from 0.
        if (FAILED(page->LockRect(0, &locked, &area, 0))) {
            return;
        }
        for (UINT y = 0; y < h; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            // Rows are stepped by pitch, which can differ from the width.
            const uint8_t* source = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
            for (UINT x = 0; x < w; ++x) {
                row[x] = (static_cast<uint32_t>(source[x]) << 24) | 0xFFFFFF;
            }
        }
        page->UnlockRect(0);
        // Set only once the pixels are in place, as a page of 0 or more is what makes DrawTextA
        // draw the glyph.
        glyph->page = static_cast<int>(mPages.size() - 1);
        glyph->source = area;
        mShelfX += w + 1;
        mShelfHeight = h > mShelfHeight ? h : mShelfHeight;
    }

    void DrawGlyph(ID3DXSprite* sprite, const Glyph& glyph, int x, int y, const RECT& clip, bool clipped,
                   D3DCOLOR colour)
    {
        RECT source = glyph.source;
        LONG left = x + glyph.left;
        LONG top = y + glyph.top;
        if (clipped) {
            // Right and bottom are taken before left and top are moved, since the trimming below
            // needs the unclipped edges.
            LONG right = left + (source.right - source.left);
            LONG bottom = top + (source.bottom - source.top);
            // Trimming shifts source and position together. With clip.left 100 and a glyph at 97,
            // the source loses its first 3 columns and drawing starts at 100.
            if (left < clip.left) {
                source.left += clip.left - left;
                left = clip.left;
            }
            if (top < clip.top) {
                source.top += clip.top - top;
                top = clip.top;
            }
            if (right > clip.right) {
                source.right -= right - clip.right;
            }
            if (bottom > clip.bottom) {
                source.bottom -= bottom - clip.bottom;
            }
            // A glyph wholly outside the rectangle ends up with an empty or inverted source.
            if (source.right <= source.left || source.bottom <= source.top) {
                return;
            }
        }
        D3DXVECTOR3 position(static_cast<float>(left), static_cast<float>(top), 0.0f);
        sprite->Draw(mPages[static_cast<size_t>(glyph.page)], &source, nullptr, &position, colour);
    }

    IDirect3DDevice9* mDevice;
    D3DXFONT_DESCA mDesc;
    FT_Library mLibrary = nullptr;
    FT_Face mFace = nullptr;
    // Distance from the cell top down to the baseline, in pixels.
    int mAscent = 0;
    int mLineHeight = 0;
    // Keyed by CP932 code, not Unicode. Entries stay until the font is destroyed.
    std::map<uint16_t, Glyph> mGlyphs;
    // Glyph::page indexes this vector, so pages may only be appended. Only the last one receives
    // new glyphs.
    std::vector<IDirect3DTexture9*> mPages;
    // The next free spot on the last page, and below it the height of the tallest glyph on the
    // current shelf.
    UINT mShelfX = 1;
    UINT mShelfY = 1;
    UINT mShelfHeight = 0;
    ID3DXSprite* mSprite = nullptr;
};

}  // namespace

HRESULT D3DXCreateFontIndirectA(IDirect3DDevice9* device, const D3DXFONT_DESCA* desc, ID3DXFont** font)
{
    // Cleared before the other checks, so the caller sees null after any failure.
    if (font) {
        *font = nullptr;
    }
    if (!device || !desc || !font) {
        return D3DERR_INVALIDCALL;
    }
    Font* made = new Font(device, *desc);
    HRESULT hr = made->Open();
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *font = made;
    return D3D_OK;
}

HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic,
                        DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily,
                        const char* faceName, ID3DXFont** font)
{
    D3DXFONT_DESCA desc;
    // The zero fill also terminates FaceName: strncpy copies at most 31 bytes and adds no
    // terminator to a longer name.
    memset(&desc, 0, sizeof(desc));
    desc.Height = height;
    desc.Width = width;
    desc.Weight = weight;
    desc.MipLevels = mipLevels;
    desc.Italic = italic;
    desc.CharSet = static_cast<BYTE>(charSet);
    desc.OutputPrecision = static_cast<BYTE>(outputPrecision);
    desc.Quality = static_cast<BYTE>(quality);
    desc.PitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (faceName) {
        strncpy(desc.FaceName, faceName, sizeof(desc.FaceName) - 1);
    }
    return D3DXCreateFontIndirectA(device, &desc, font);
}
