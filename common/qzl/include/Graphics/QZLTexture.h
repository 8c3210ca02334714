// Textures and the bitmap font: a small handle for a texture, lookups by number and by name
// in the table the game registers, screen quads, and texts drawn with 32 x 32 glyph cells of
// a font texture described by a glyph list.
#pragma once

#include <cstdint>

#include "d3d9/D3D9.h"

// A texture handle. Id -1: the handle owns its texture; otherwise the texture belongs to a
// texture resource and the id is HashFNV1 of its upper-cased file name without folder and
// extension.
struct _GL2DOBJ_T {
    float width;
    float height;
    D3DFORMAT format;
    IDirect3DTexture9* texture;
    int32_t id;
};

// One vertex of a screen quad (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1).
struct GLTEX_VERTEX_T {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(GLTEX_VERTEX_T) == 28, "screen quad vertices are 28 bytes");

enum { GLTEX_ID_NONE = 0, GLTEX_ID_SCREEN_COPY = 1, GLTEX_ID_WORK_COPY = 2, GLTEX_NAME_MAX = 64 };

typedef int (*GLTEX_IDCALLBACK)(int id);

// Builds texture resources from image files, the image loader's refusals logged as warnings
// (installed by the device module).
void GLTEX_Init();

// A handle for the texture resource of the file, loaded at once (with a warning) when it was
// not loaded before. The caller keeps the handle.
_GL2DOBJ_T* GLTEX_Load(const char* path);
// An owned render-target texture cleared to 0; null on failure.
_GL2DOBJ_T* GLTEX_Create(float width, float height, D3DFORMAT format);
// Frees the handle (and its texture when owned) and nulls the caller's pointer.
void GLTEX_Release(_GL2DOBJ_T** handle);
// The texture id of a path: the text after the last "/", upper-cased, cut before its last ".".
int32_t GLTEX_GetPathId(const char* path);

void GLTEX_SetTable(_GL2DOBJ_T** table, int count);
void GLTEX_SetIdCallback(GLTEX_IDCALLBACK callback);
// 0 none, 1 the renderer's screen copy, 2 its work copy; ids below 256 go through the id
// callback; then the table entry with that id.
_GL2DOBJ_T* GLTEX_GetById(int id);
// By a name without folder and extension, any letter case: "FBF" and "SBF" are the screen
// and work copies. Names of 64 characters or more are not found.
_GL2DOBJ_T* GLTEX_Find(const char* name);

// One textured screen quad: rect is screen x, y, width, height; source is texel x, y, width,
// height (inset by one texel on the left and top edges).
void GLTEX_Draw(const _GL2DOBJ_T* handle, const float* rect, const float* source, uint32_t colour);
void GLTEX_SetDrawState(uint32_t colour);

// The bitmap font: the font texture and the glyph list ("Font00.tbl": two ASCII digits of
// glyphs per row, four bytes not read, then the characters in glyph order).
void GLTEX_FontSetup(_GL2DOBJ_T* texture, const uint8_t* bytes, uint32_t size);
void GLTEX_FontClear();
// Glyph number of a character code (byte, or lead << 8 | trail), -1 when absent; and the
// count of characters the glyph list held.
int GLTEX_FontGetGlyph(uint16_t code);
int GLTEX_FontGetCounter();

// Colours are top-left, bottom-left, top-right, bottom-right. A reveal count of 0 shows the
// whole text; otherwise character k fades in over reveal k..k+6. Alignment 0 left, 1 centre,
// 2 right of x.
void GLTEX_DrawText(const char* text, float x, float y, float scaleX, float scaleY, const uint32_t* colours,
                    float reveal, int align, int blend);
void GLTEX_DrawTextColor(const char* text, float x, float y, float scaleX, float scaleY, uint32_t colour, float reveal,
                         int align);
void GLTEX_DrawGlyph(int row, int column, GLTEX_VERTEX_T* vertices, const uint32_t* colours, float x, float y,
                     float width, float height);
float GLTEX_GetTextStartX(const char* text, int align, float x, float scale);
int GLTEX_CountChars(const char* text);
bool GLTEX_IsLeadByte(uint8_t c);
// 0 for 0-32 and 253-255, 1 for 33-128 and 160-223, 2 for 129-159 and 224-252.
int GLTEX_GetCharClass(uint8_t c);
