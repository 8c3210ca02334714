/*
 * Supplies the 2D side of drawing: texture handles, lookups by hashed name, textured rectangles
 * and bitmap-font text. GLTEX_Load makes a handle that borrows the texture of a loaded resource,
 * while GLTEX_Create makes a render target that its handle owns, marked by an id of -1 for
 * GLTEX_Release. Lookups compare hashes with the ids in the table given to GLTEX_SetTable. For
 * text, GLTEX_FontSetup must come first, as it fills the glyph map that GLTEX_DrawText reads
 * before GLTEX_DrawGlyph draws each cell. The table, the font, the glyph map and the filter flag
 * are shared by the whole file.
 */
#include "Graphics/QZLTexture.h"

#include <cmath>
#include <cctype>
#include <cstring>

#include "Core/QZLMemory.h"
#include "Core/QZLPath.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLTextureResource.h"
#include "Utility/QZLNumFunction.h"
#include "Utility/QZLRandom.h"
#include "d3d9/DXErr.h"
#include "d3dx9/D3DX9Tex.h"

namespace {

// Borrowed from the caller of GLTEX_SetTable and not freed here, so the array has to stay valid
// while it is set.
_GL2DOBJ_T** s_table = nullptr;
int s_tableCount = 0;
GLTEX_IDCALLBACK s_idCallback = nullptr;

// The bitmap font.
_GL2DOBJ_T* s_font = nullptr;
int s_glyphsPerRow = 0;
int s_glyphCounter = 0;
stl::sys::map<uint16_t, int> s_glyphs;
// True while GLTEX_DrawGlyph has sampler 0 in point filtering, so that the sampler is touched only
// when the glyph size calls for a change.
bool s_pointFilter = false;

// Has to agree with the field order of GLTEX_VERTEX_T. Positions with rhw are already in pixels,
// so the device does not transform them.
const DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
const uint16_t kMissingGlyph = 0x81A1;  // "■"

// Upper-cases the ASCII letters, leaving double-byte characters as they are.
void UpperCase(char* text)
{
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
        // A trail byte can lie between 'a' and 'z', and changing it would make another character,
        // so both bytes are stepped over. A lead byte right before the terminator ends the loop,
        // since a step of two would pass the end.
        if (QZL::IsLeadByte(*p)) {
            if (!p[1]) {
                break;
            }
            ++p;
        } else if (*p >= 'a' && *p <= 'z') {
            *p = static_cast<unsigned char>(*p - 'a' + 'A');
        }
    }
}

// Upper-cases every byte with the C library's toupper, trail bytes of double-byte characters
// too: the id of a texture's file name is made this way, as the game's own texture pool makes it.
void UpperCaseBytes(char* text)
{
    for (char* p = text; *p; ++p) {
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    }
}

int32_t HashName(const char* text, size_t length)
{
    return static_cast<int32_t>(HashFNV1(text, length));
}

_GL2DOBJ_T* NewHandle()
{
    _GL2DOBJ_T* handle = static_cast<_GL2DOBJ_T*>(
        QZL::Memory::Allocater::Malloc(sizeof(_GL2DOBJ_T), QZL::Memory::AREA_TYPE_SYS));
    if (handle) {
        // Leaves the texture pointer null, which GLTEX_Create and GLTEX_Release both test.
        memset(handle, 0, sizeof(*handle));
    }
    return handle;
}

_GL2DOBJ_T* FindId(int32_t id)
{
    if (!s_table) {
        return nullptr;
    }
    for (int i = 0; i < s_tableCount; ++i) {
        // Slots may be null. If two handles share an id, the one with the lower index is found.
        if (s_table[i] && s_table[i]->id == id) {
            return s_table[i];
        }
    }
    return nullptr;
}

void SettingsFilter()
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    DWORD filter = static_cast<DWORD>(QZL::System::getInstance()->getTextureFilter());
    device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
}

void IdentityWorld()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    GLDX_GetDevice()->SetTransform(D3DTS_WORLD, &identity);
}

// Texture resources: images become managed textures, with one point-filtered level under a
// path that holds "_nmip", else a full chain filtered linearly.
bool CreateTextureResource(QZL::IO::Resource::TextureResource& resource, const char* fullPath, const uint8_t* bytes,
                           uint32_t size)
{
    bool noMip = QZL::IO::Resource::TextureResource::IsNoMipPath(fullPath);
    UINT levels = noMip ? 1 : D3DX_DEFAULT;
    DWORD filter = noMip ? D3DX_FILTER_POINT : D3DX_FILTER_LINEAR;
    D3DXIMAGE_INFO info;
    // Zeroed first, so that a loader that stops before filling it in leaves a size and format of 0
    // and not stack contents.
    memset(&info, 0, sizeof(info));
    IDirect3DTexture9* texture = nullptr;
    // The runtime restores managed textures after a device reset, so a create and a destroy hook
    // are enough here.
    HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(GLDX_GetDevice(), bytes, size, 0, 0, levels, 0, D3DFMT_UNKNOWN,
                                                     D3DPOOL_MANAGED, filter, filter, 0, &info, nullptr, &texture);
    resource.mWidth = info.Width;
    resource.mHeight = info.Height;
    resource.mFormat = info.Format;
    // The pointer decides between success and failure; hr only words the log line.
    if (!texture) {
        QZL::Logger::Error("テクスチャ生成失敗[%s] %s", fullPath, DXGetErrorStringA(hr));
        return false;
    }
    resource.mpTexture = texture;
    return true;
}

// Why the image loader refused a file (or found its pixel data damaged), into the log ahead
// of the failure's own line.
void LogImageLine(const char* line)
{
    QZL::Logger::Warning("%s", line);
}

void DestroyTextureResource(QZL::IO::Resource::TextureResource& resource)
{
    if (resource.mpTexture) {
        static_cast<IDirect3DTexture9*>(resource.mpTexture)->Release();
        resource.mpTexture = nullptr;
    }
}

}  // namespace

void GLTEX_Init()
{
    QZL::IO::Resource::TextureResource::SetHooks({CreateTextureResource, DestroyTextureResource});
    D3DX9_SetRefusalHook(LogImageLine);
}

// Hashes the bare file name in upper case, without directory and last extension: "ui/Title.v2.dds"
// is hashed as "TITLE.V2". A name without a dot is hashed whole, and one longer than 1023 bytes is
// cut to that length first.
int32_t GLTEX_GetPathId(const char* path)
{
    const char* name = strrchr(path, '/');
    name = name ? name + 1 : path;
    char upper[1024];
    size_t length = strlen(name);
    if (length >= sizeof(upper)) {
        length = sizeof(upper) - 1;
    }
    memcpy(upper, name, length);
    upper[length] = '\0';
    UpperCaseBytes(upper);
    const char* dot = strrchr(upper, '.');
    return HashName(upper, dot ? static_cast<size_t>(dot - upper) : strlen(upper));
}

_GL2DOBJ_T* GLTEX_Load(const char* path)
{
    using QZL::IO::Resource::ResourceManager;
    using QZL::IO::Resource::TextureResource;
    stl::sys::string name = QZL::StripDirectory(path);
    QZL::IO::Resource::IResource* found = ResourceManager::GetResource(name.c_str());
    // The resource is expected in memory already. A miss is logged, the file is loaded on the spot
    // and the lookup is repeated.
    if (!found) {
        QZL::Logger::Print("GLTEX_Load: WARNING リソースが事前にロードされていない %s\n", path);
        uint32_t hFile = QZL::IO::FileManager::Load(QZL::Path(path), true);
        QZL_ASSERT(hFile != QZL::IO::FileManager::INVALID_HANDLE && "ファイルが存在しない");
        found = ResourceManager::GetResource(name.c_str());
    }
    if (!found || found->GetType() != QZL::IO::Resource::RESOURCE_TYPE_TEXTURE) {
        return nullptr;
    }
    TextureResource* resource = static_cast<TextureResource*>(found);
    _GL2DOBJ_T* handle = NewHandle();
    if (!handle) {
        return nullptr;
    }
    // Copied without adding a reference: the resource stays the owner, so the handle must not be
    // drawn with once the resource has released its texture.
    handle->texture = static_cast<IDirect3DTexture9*>(resource->mpTexture);
    handle->width = static_cast<float>(resource->mWidth);
    handle->height = static_cast<float>(resource->mHeight);
    handle->format = static_cast<D3DFORMAT>(resource->mFormat);
    handle->id = GLTEX_GetPathId(path);
    return handle;
}

_GL2DOBJ_T* GLTEX_Create(float width, float height, D3DFORMAT format)
{
    _GL2DOBJ_T* handle = NewHandle();
    if (!handle) {
        return nullptr;
    }
    handle->width = width;
    handle->height = height;
    handle->format = format;
    // Marks the texture as owned by this handle; GLTEX_Release releases a texture under this id
    // alone.
    handle->id = -1;
    IDirect3DDevice9* device = GLDX_GetDevice();
    // A level count of 0 asks for the full mip chain. Render targets have to live in the default
    // pool, so they must be released before a device reset and created again after it.
    HRESULT hr = D3DXCreateTexture(device, static_cast<UINT>(width), static_cast<UINT>(height), 0,
                                   D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &handle->texture);
    if (FAILED(hr)) {
        QZL::Logger::Error("D3DXCreateTexture : %s", DXGetErrorStringA(hr));
        QZL::Memory::Allocater::Free(handle, QZL::Memory::AREA_TYPE_SYS);
        return nullptr;
    }
    if (!handle->texture) {
        QZL::Logger::Error("動的テクスチャ生成に失敗");
        QZL::Memory::Allocater::Free(handle, QZL::Memory::AREA_TYPE_SYS);
        return nullptr;
    }
    IDirect3DSurface9* surface = nullptr;
    // GetSurfaceLevel adds a reference, hence the Release. The fill gives level 0 a defined
    // content, which a new render target lacks.
    if (SUCCEEDED(handle->texture->GetSurfaceLevel(0, &surface))) {
        device->ColorFill(surface, nullptr, 0);
        surface->Release();
    }
    return handle;
}

void GLTEX_Release(_GL2DOBJ_T** handle)
{
    // Accepts a null pointer or a handle released before. The caller's variable is set to null at
    // the end, so a second call does nothing.
    if (!handle || !*handle) {
        return;
    }
    if ((*handle)->id == -1 && (*handle)->texture) {
        (*handle)->texture->Release();
    }
    QZL::Memory::Allocater::Free(*handle, QZL::Memory::AREA_TYPE_SYS);
    *handle = nullptr;
}

void GLTEX_SetTable(_GL2DOBJ_T** table, int count)
{
    s_table = table;
    s_tableCount = count;
}

void GLTEX_SetIdCallback(GLTEX_IDCALLBACK callback)
{
    s_idCallback = callback;
}

_GL2DOBJ_T* GLTEX_GetById(int id)
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    switch (id) {
    case GLTEX_ID_NONE:
        return nullptr;
    case GLTEX_ID_SCREEN_COPY:
        return renderer ? renderer->getScreenCopyTexture() : nullptr;
    case GLTEX_ID_WORK_COPY:
        return renderer ? renderer->getWorkTexture() : nullptr;
    default:
        break;
    }
    // Ids from 0 to 255 are short numbers that the callback turns into table ids. The unsigned
    // cast sends negative ids straight to the table: -1 becomes 0xFFFFFFFF, which is not below
    // 256.
    if (s_idCallback && static_cast<unsigned>(id) < 256u) {
        id = s_idCallback(id);
    }
    return FindId(id);
}

_GL2DOBJ_T* GLTEX_Find(const char* name)
{
    // The name is upper-cased in a 64-byte buffer: longer names cannot be ours.
    if (!name || strlen(name) >= GLTEX_NAME_MAX) {
        return nullptr;
    }
    char upper[GLTEX_NAME_MAX];
    strcpy(upper, name);
    UpperCase(upper);
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    // The two reserved names are tested before the table, so they hide a table texture of the same
    // name. Unlike in GLTEX_GetPathId no extension is removed: "title" finds a texture loaded from
    // "title.dds", but "title.dds" does not.
    if (strcmp(upper, "FBF") == 0) {
        return renderer ? renderer->getScreenCopyTexture() : nullptr;
    }
    if (strcmp(upper, "SBF") == 0) {
        return renderer ? renderer->getWorkTexture() : nullptr;
    }
    return FindId(HashName(upper, strlen(upper)));
}

void GLTEX_SetDrawState(uint32_t colour)
{
    IdentityWorld();
    GLDX_SetRenderState(D3DRS_ZENABLE, 0);
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 0);
    // Blending depends on the alpha of the colour, not of the texture: 0x80FFFFFF blends, while
    // 0xFF000000 and above is drawn without blending.
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, colour < 0xFF000000u ? 1 : 0);
    GLDX_SetRenderState(D3DRS_FOGENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    GLDX_SetBlendMode(GLDX_BLEND_HALF);
}

void GLTEX_Draw(const _GL2DOBJ_T* handle, const float* rect, const float* source, uint32_t colour)
{
    if (!handle || !GLDX_GetDevice()) {
        return;
    }
    GLTEX_SetDrawState(colour);
    GLDX_SetTexture(0, handle->texture);
    GLDX_SetFVF(kScreenFvf);
    float x = rect[0];
    float y = rect[1];
    float w = rect[2];
    float h = rect[3];
    // rect and source both hold x, y, width and height, source in texels. Sampling starts one
    // texel inside the left and top edges: a source of 64, 0, 32, 32 in a texture 256 wide gives u
    // from 65/256 to 96/256.
    float u0 = (source[0] + 1.0f) / handle->width;
    float u1 = (source[0] + source[2]) / handle->width;
    float v0 = (source[1] + 1.0f) / handle->height;
    float v1 = (source[1] + source[3]) / handle->height;
    GLTEX_VERTEX_T v[4] = {
        {x, y, 0.0f, 1.0f, colour, u0, v0},
        {x + w, y, 0.0f, 1.0f, colour, u1, v0},
        {x, y + h, 0.0f, 1.0f, colour, u0, v1},
        {x + w, y + h, 0.0f, 1.0f, colour, u1, v1},
    };
    GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(GLTEX_VERTEX_T));
}

// The list begins with two ASCII digits, the glyphs per row, and its characters start at byte 6 in
// the order of the texture's cells. With "16" the 36th character gets number 35, which
// GLTEX_DrawText looks for in row 2, column 3.
void GLTEX_FontSetup(_GL2DOBJ_T* texture, const uint8_t* bytes, uint32_t size)
{
    GLTEX_FontClear();
    s_font = texture;
    s_glyphCounter = 0;
    s_glyphsPerRow = 0;
    if (!bytes || size < 2) {
        return;
    }
    if (bytes[0] >= '0' && bytes[0] <= '9' && bytes[1] >= '0' && bytes[1] <= '9') {
        s_glyphsPerRow = (bytes[0] - '0') * 10 + (bytes[1] - '0');
    }
    // Without glyphs per row no cell can be found: the list is not used.
    if (s_glyphsPerRow <= 0) {
        return;
    }
    for (uint32_t i = 6; i < size;) {
        uint16_t code = bytes[i];
        // A lead byte at the very end has no partner and is taken as a single-byte character, so
        // nothing past size is read.
        if (GLTEX_IsLeadByte(bytes[i]) && i + 1 < size) {
            code = static_cast<uint16_t>((bytes[i] << 8) | bytes[i + 1]);
            i += 2;
        } else {
            i += 1;
        }
        // The first occurrence keeps its number; every character counts.
        s_glyphs.emplace(code, s_glyphCounter);
        ++s_glyphCounter;
    }
}

void GLTEX_FontClear()
{
    // An empty map also switches text off, because GLTEX_DrawText returns at once without glyphs.
    s_glyphs.clear();
}

int GLTEX_FontGetGlyph(uint16_t code)
{
    auto found = s_glyphs.find(code);
    return found != s_glyphs.end() ? found->second : -1;
}

int GLTEX_FontGetCounter()
{
    return s_glyphCounter;
}

bool GLTEX_IsLeadByte(uint8_t c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

int GLTEX_GetCharClass(uint8_t c)
{
    // Class 2 is what remains, 129 to 159 and 224 to 252, the same bytes that GLTEX_IsLeadByte
    // accepts. Class 0 takes the space, the control codes below it and the bytes from 253 up.
    if (c <= 32 || c >= 253) {
        return 0;
    }
    if (c <= 128 || (c >= 160 && c <= 223)) {
        return 1;
    }
    return 2;
}

int GLTEX_CountChars(const char* text)
{
    int count = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++count) {
        // A lead byte before the terminator counts as one character, so the step cannot jump over
        // the end. Spaces and line breaks count too, as they do in the index that GLTEX_DrawText
        // compares with reveal.
        p += GLTEX_IsLeadByte(*p) && p[1] ? 2 : 1;
    }
    return count;
}

float GLTEX_GetTextStartX(const char* text, int align, float x, float scale)
{
    if (align == 0) {
        return x;
    }
    float width = 0.0f;
    // Measures up to the first line break, with 22 pixels for a double-byte and 14 for a
    // single-byte character. Two single and one double make 50 at scale 1, so an x of 100 becomes
    // 75 for align 1 and 50 for align 2.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p && *p != '\n';) {
        if (GLTEX_IsLeadByte(*p) && p[1]) {
            width += 22.0f * scale;
            p += 2;
        } else {
            width += 14.0f * scale;
            p += 1;
        }
    }
    if (align == 1) {
        return x - width / 2.0f;
    }
    if (align == 2) {
        return x - width;
    }
    return x;
}

// Draws one 32 x 32 cell and relies on GLTEX_DrawText for the texture, vertex format and blending;
// s_font must be set. The colours run down the left side, then down the right: 0 is top left, 1
// bottom left, 2 top right and 3 bottom right.
void GLTEX_DrawGlyph(int row, int column, GLTEX_VERTEX_T* vertices, const uint32_t* colours, float x, float y,
                     float width, float height)
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    float tw = s_font->width;
    float th = s_font->height;
    float u0 = (32.0f * column + 1.0f) / tw;
    float u1 = (32.0f * column + 32.0f) / tw;
    float v0 = (32.0f * row + 1.0f) / th;
    float v1 = (32.0f * row + 32.0f) / th;
    vertices[0] = GLTEX_VERTEX_T{x, y, 0.0f, 1.0f, colours[0], u0, v0};
    vertices[1] = GLTEX_VERTEX_T{x + width, y, 0.0f, 1.0f, colours[2], u1, v0};
    vertices[2] = GLTEX_VERTEX_T{x, y + height, 0.0f, 1.0f, colours[1], u0, v1};
    vertices[3] = GLTEX_VERTEX_T{x + width, y + height, 0.0f, 1.0f, colours[3], u1, v1};
    // Glyphs at their own size are sampled texel for texel.
    if (std::fabs(width - 32.0f) < 0.0001f && std::fabs(height - 32.0f) < 0.0001f) {
        if (!s_pointFilter) {
            device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            s_pointFilter = true;
        }
    } else if (s_pointFilter) {
        SettingsFilter();
        s_pointFilter = false;
    }
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(GLTEX_VERTEX_T));
}

void GLTEX_DrawText(const char* text, float x, float y, float scaleX, float scaleY, const uint32_t* colours,
                    float reveal, int align, int blend)
{
    if (!s_font || s_glyphs.empty() || !text || !GLDX_GetDevice()) {
        return;
    }
    IdentityWorld();
    GLDX_SetRenderState(D3DRS_ZENABLE, 0);
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 0);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    GLDX_SetRenderState(D3DRS_FOGENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    GLDX_SetBlendMode(blend);
    GLDX_SetTexture(0, s_font->texture);
    GLDX_SetFVF(kScreenFvf);
    // Cleared without touching the sampler: the text starts with the filter the caller left, and
    // the settings' filter is put back at the end only if the last glyph used point filtering.
    s_pointFilter = false;

    GLTEX_VERTEX_T vertices[4];
    float penX = GLTEX_GetTextStartX(text, align, x, scaleX);
    float penY = y;
    int k = 0;
    int lastColumn = 0;
    // The box is 24 pixels wide at scale 1 but the pen moves by 22 or 14, so neighbouring boxes
    // overlap. A scale of 4/3 gives the 32 pixels that GLTEX_DrawGlyph samples texel for texel.
    const float boxW = 24.0f * scaleX;
    const float boxH = 24.0f * scaleY;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++k) {
        if (*p == ' ') {
            penX += 14.0f * scaleX;
            ++p;
            continue;
        }
        if (*p == '\n') {
            ++p;
            penX = GLTEX_GetTextStartX(reinterpret_cast<const char*>(p), align, x, scaleX);
            penY += 26.0f * scaleY;
            continue;
        }
        bool wide = GLTEX_IsLeadByte(*p) && p[1];
        uint16_t code = wide ? static_cast<uint16_t>((p[0] << 8) | p[1]) : *p;
        float advance = (wide ? 22.0f : 14.0f) * scaleX;
        // Letters with descenders are moved down by a fixed 2 or 3 pixels, whatever scaleY is.
        float offsetY = *p == 'g' ? 3.0f : (*p == 'j' || *p == 'p' || *p == 'q' || *p == 'y') ? 2.0f : 0.0f;
        p += wide ? 2 : 1;
        int row = 0;
        int column = lastColumn;
        int glyph = GLTEX_FontGetGlyph(code);
        // A character the font lacks is replaced by kMissingGlyph and takes the double-byte
        // advance.
        if (glyph < 0) {
            advance = 22.0f * scaleX;
            glyph = GLTEX_FontGetGlyph(kMissingGlyph);
        }
        if (glyph >= 0) {
            // The divisor is above 0 here: GLTEX_FontSetup fills the map only after checking it,
            // and an empty map has already returned.
            row = glyph / s_glyphsPerRow;
            column = glyph % s_glyphsPerRow;
        }
        uint32_t shown[4] = {colours[0], colours[1], colours[2], colours[3]};
        bool drawn = true;
        // A reveal near 0 shows the whole text. Otherwise each character fades in over six steps:
        // at a reveal of 8, character 2 has t = 6 and is full, character 5 has t = 3 and half its
        // alpha, and character 8 has t = 0 and is left out.
        if (reveal >= 0.0001f) {
            float t = reveal - static_cast<float>(k);
            if (t < 0.0001f) {
                drawn = false;
            } else {
                float factor = t / 6.0f < 1.0f ? t / 6.0f : 1.0f;
                for (uint32_t& c : shown) {
                    c = NUM_ArgbScaleAlpha(c, factor);
                }
            }
        }
        if (drawn) {
            GLTEX_DrawGlyph(row, column, vertices, shown, penX, penY + offsetY, boxW, boxH);
            lastColumn = column;
        }
        // The pen moves for hidden characters too, so the text keeps its layout while it is
        // revealed.
        penX += advance;
    }
    if (s_pointFilter) {
        SettingsFilter();
        s_pointFilter = false;
    }
}

void GLTEX_DrawTextColor(const char* text, float x, float y, float scaleX, float scaleY, uint32_t colour, float reveal,
                         int align)
{
    const uint32_t colours[4] = {colour, colour, colour, colour};
    GLTEX_DrawText(text, x, y, scaleX, scaleY, colours, reveal, align, GLDX_BLEND_HALF);
}
