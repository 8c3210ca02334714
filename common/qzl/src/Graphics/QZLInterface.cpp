// Interface cells: the pool, the per-frame step, the parameter operations and the drawers.
#include "Graphics/QZLInterface.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Camera/QZLCamera.h"
#include "Core/QZLMemory.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLTexture.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLMathFunction.h"

namespace {

// Keeps a fixed pool of 2D cells, each a flat quad, a textured quad or a line of text, and
// animates and draws them. A caller takes a cell from the pool, which also links it into the task
// list, and then sets values directly or starts interpolation runs on them. Each step message
// advances the runs, deletes the cell if its end condition is met, and otherwise queues it with
// the renderer. The renderer later calls back to set device state and pick the drawer, which works
// out position, colours and texture coordinates from the current values. The pool, hook, draw
// switch and wide-screen offset are shared by the whole module, so QZLIF_Init must run before
// cells are made.
enum { LIST_SCENE = 0, LIST_OVERLAY = 1 };

// A slot is reused after deletion, so a pointer kept past QZLIF_Delete may later refer to a
// different cell.
_QZLIF_CELL_T s_pool[QZLIF_CELL_MAX];
QZLIF_HOOK s_hook = nullptr;
// Horizontal pixels added to scaled positions; computed by QZLIF_UpdateScreenOffset and not
// refreshed by itself when the resolution changes.
float s_screenOffset = 0.0f;
bool s_drawEnable = true;
// Raised by QZLIF_CheckPixelExact and read at the end of QZLIF_DrawCallback, which then puts the
// configured texture filter back.
bool s_restoreFilter = false;

struct FlatVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
    // Field order and sizes must agree with the FVF set in QZLIF_DrawFlat, because DrawPrimitiveUP
    // reads the array as raw memory with sizeof(FlatVertex) as its stride.
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// ---- Runs ----

void Now(NUM_INTERPF_T* run, float value)
{
    // Clearing the flags drops the run in progress, so the next step does not overwrite the value
    // just set. The from and to fields keep their old contents.
    run->flags = 0;
    run->current = value;
}

void NowV4(NUM_INTERPV4_T* run, float c0, float c1, float c2, float c3)
{
    run->flags = 0;
    run->current[0] = c0;
    run->current[1] = c1;
    run->current[2] = c2;
    run->current[3] = c3;
}

bool Active(const NUM_INTERPF_T& run)
{
    return NUM_InterpIsActiveF(&run);
}

// Tells which colour layout is in force: four separate corners, or corner 0 standing for the whole
// quad. Stepping, drawing and the alpha end condition all ask this.
bool PerCorner(const _QZLIF_CELL_T* cell)
{
    return (cell->flags & QZLIF_FLAG_VERTEX_COLOR) != 0;
}

// Sets one channel for the whole cell without changing the layout: with per-corner colours on, the
// value goes to all four corners, otherwise to corner 0, which is the one drawn. MoveChannel
// differs in that it switches the layout back to a single colour.
void SetChannel(_QZLIF_CELL_T* cell, int channel, int value)
{
    const float v = static_cast<float>(value);
    if (PerCorner(cell)) {
        for (int corner = 0; corner < 4; ++corner) {
            Now(&cell->colour[channel][corner], v);
        }
    } else {
        Now(&cell->colour[channel][0], v);
    }
}

// Turns per-corner colours on but writes one corner. The others show what their own slots hold,
// and on a new cell corners 1 to 3 start at zero, so a caller normally sets all four.
void SetVertexChannel(_QZLIF_CELL_T* cell, int corner, int channel, int value)
{
    cell->flags |= QZLIF_FLAG_VERTEX_COLOR;
    Now(&cell->colour[channel][corner], static_cast<float>(value));
}

// Splits a four-part run over the separate channel runs of a corner: X drives red, Y green, Z blue
// and W alpha.
void StartFromV4(_QZLIF_CELL_T* cell, int corner, const NUM_INTERPV4_T* run)
{
    NUM_InterpStartFromV4X(&cell->colour[QZLIF_R][corner], run);
    NUM_InterpStartFromV4Y(&cell->colour[QZLIF_G][corner], run);
    NUM_InterpStartFromV4Z(&cell->colour[QZLIF_B][corner], run);
    NUM_InterpStartFromV4W(&cell->colour[QZLIF_A][corner], run);
}

// ---- Screen ----

QZL::System* Settings()
{
    return QZL::System::getInstance();
}

// The settings' vertical rate (resolution height / base height); it scales both axes.
float Rate()
{
    // Without a system object the rate is 1, so base coordinates pass through unscaled.
    QZL::System* system = Settings();
    return system ? system->mRateY : 1.0f;
}

float RendererScale()
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    return renderer ? renderer->getScale() : 1.0f;
}

// Position, on-screen width and height of a cell after the renderer's scale.
struct Placement {
    float x, y, z;
    float width, height;  // before the one-pixel floor
};

// Turns cell values into renderer pixels. The position already includes the rate from
// QZLIF_GetScreenPos, while the size has to be multiplied by it here. With a renderer scale of 1,
// a rate of 1.5, size 128 and scale 0.5, the width is 96.
Placement Place(const _QZLIF_CELL_T* cell)
{
    D3DXVECTOR3 p;
    QZLIF_GetScreenPos(cell, &p);
    const float s = RendererScale();
    const float rate = Rate();
    Placement out;
    out.x = s * p.x + QZL::Renderer::DrawLeft();
    out.y = s * p.y + QZL::Renderer::DrawTop();
    out.z = p.z;
    out.width = s * cell->size[0].current * cell->scale[0].current * rate;
    out.height = s * cell->size[1].current * cell->scale[1].current * rate;
    return out;
}

// Channel value truncated toward zero, held in 0..255 so it cannot spill into its neighbours.
uint32_t Channel(float value)
{
    // For example 254.9 gives 254, -3.5 gives 0 and 300 gives 255.
    int v = static_cast<int>(value);
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    return static_cast<uint32_t>(v);
}

// Packs a corner as ARGB with alpha in the top byte, the layout of D3DCOLOR. Alpha 255, red 128,
// green 0 and blue 64 give 0xFF800040.
uint32_t CornerColour(const _QZLIF_CELL_T* cell, int corner)
{
    return Channel(cell->colour[QZLIF_A][corner].current) << 24 |
           Channel(cell->colour[QZLIF_R][corner].current) << 16 |
           Channel(cell->colour[QZLIF_G][corner].current) << 8 | Channel(cell->colour[QZLIF_B][corner].current);
}

// Fills four colours in either layout, so the drawers need no separate path; a single-colour cell
// repeats corner 0.
void Colours(const _QZLIF_CELL_T* cell, uint32_t out[4])
{
    for (int corner = 0; corner < 4; ++corner) {
        out[corner] = CornerColour(cell, PerCorner(cell) ? corner : 0);
    }
}

// Corner positions of the quad: anchored by the flags around (x, y), turned about the anchor
// point when the cell is rotated. Corners 0 top-left, 1 bottom-left, 2 top-right, 3
// bottom-right.
void Layout(const _QZLIF_CELL_T* cell, const Placement& at, bool textured, D3DXVECTOR3 corners[4])
{
    // A quad is at least one pixel wide and high, so a thin line or a nearly empty gauge does not
    // vanish.
    const float w = at.width < 1.0f ? 1.0f : at.width;
    const float h = at.height < 1.0f ? 1.0f : at.height;
    const float rx = cell->rot[0].current, ry = cell->rot[1].current, rz = cell->rot[2].current;
    // The angles are summed as absolute values, so that +30 on one axis and -30 on another do not
    // cancel out and pass for no rotation.
    const bool rotated = std::fabs(rx) + std::fabs(ry) + std::fabs(rz) >= 0.0001f;
    // A rotated quad is first built around the origin, which makes the anchor the pivot; the real
    // position comes in later through the matrix. An unrotated quad is built in place and needs no
    // matrix.
    const float ox = rotated ? 0.0f : at.x;
    const float oy = rotated ? 0.0f : at.y;
    const float oz = rotated ? 0.0f : at.z;
    for (int i = 0; i < 4; ++i) {
        corners[i] = D3DXVECTOR3(ox, oy, oz);
    }
    // LEFT wins if both horizontal flags are set, and no flag means centred. For x = 100 and w =
    // 40 the quad spans 100 to 140 with LEFT, 60 to 100 with RIGHT, and 80 to 120 centred.
    if (cell->flags & QZLIF_FLAG_LEFT) {
        corners[2].x += w;
        corners[3].x += w;
    } else if (cell->flags & QZLIF_FLAG_RIGHT) {
        corners[0].x -= w;
        corners[1].x -= w;
    } else {
        corners[0].x -= w / 2.0f;
        corners[1].x -= w / 2.0f;
        corners[2].x += w / 2.0f;
        corners[3].x += w / 2.0f;
    }
    // The vertical anchor works the same way, with y growing downwards and TOP taking precedence
    // over BOTTOM.
    if (cell->flags & QZLIF_FLAG_TOP) {
        corners[1].y += h;
        corners[3].y += h;
    } else if (cell->flags & QZLIF_FLAG_BOTTOM) {
        corners[0].y -= h;
        corners[2].y -= h;
    } else {
        corners[0].y -= h / 2.0f;
        corners[2].y -= h / 2.0f;
        corners[1].y += h / 2.0f;
        corners[3].y += h / 2.0f;
    }
    if (!rotated) {
        return;
    }
    D3DXMATRIX m;
    MTX_Identity(&m);
    const float angles[3] = {rx, ry, rz};
    // Local-axis rotation applies to textured cells; a flat cell ignores the flag because
    // QZLIF_DrawFlat passes textured as false.
    const bool ownAxes = textured && (cell->flags & QZLIF_FLAG_LOCAL_ROT);
    // Rotations are applied in the order X, Y, Z. Changing the order changes the result as soon as
    // two angles are set.
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(angles[axis]) <= 0.0001f) {
            continue;
        }
        if (ownAxes) {
            // The axis is read from the matrix as turned so far, so a later angle follows the
            // earlier ones. It is copied to a local because the matrix it comes from is about to
            // be modified.
            const D3DXVECTOR3 row = axis == 0 ? *MTX_AxisX(&m) : axis == 1 ? *MTX_AxisY(&m) : *MTX_AxisZ(&m);
            MTX_RotateAxisLocal(&m, &row, angles[axis]);
        } else {
            MTX_RotateLocal(&m, axis, angles[axis]);
        }
    }
    // Row 3 holds the translation in the Direct3D row-vector convention. It is set after the
    // rotations so that they turn the quad about its anchor and not about the screen origin.
    const D3DXVECTOR3 origin(at.x, at.y, at.z);
    MTX_SetRow(&m, 3, &origin);
    for (int i = 0; i < 4; ++i) {
        // Copied first because the transform writes its result to the same corner it reads.
        D3DXVECTOR3 local = corners[i];
        VEC3_Transform(&corners[i], &m, &local);
    }
}

// ---- Drawers ----

void QZLIF_DrawFlat(const _QZLIF_CELL_T* cell)
{
    D3DXVECTOR3 corners[4];
    Layout(cell, Place(cell), false, corners);
    uint32_t colours[4];
    Colours(cell, colours);
    FlatVertex v[4];
    for (int i = 0; i < 4; ++i) {
        // An rhw of 1 with D3DFVF_XYZRHW marks the vertex as already transformed, so x and y are
        // final pixels.
        v[i] = FlatVertex{corners[i].x, corners[i].y, corners[i].z, 1.0f, colours[i]};
    }
    GLDX_SetTexture(0, nullptr);
    GLDX_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // Four vertices make two strip triangles, 0-1-2 and 1-2-3. This relies on the corner order
    // from Layout: top-left, bottom-left, top-right, bottom-right.
    GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(FlatVertex));
}

// Point filtering while the texture range matches the on-screen size texel for pixel.
void QZLIF_CheckPixelExact(const _QZLIF_CELL_T* cell, const Placement& at)
{
    // Spans are in texels: entries 0 and 2 of u are left and right, entries 0 and 1 of v are top
    // and bottom. A 128-texel range drawn 128 pixels wide qualifies; at a rate of 1.5 it is 192
    // pixels wide and keeps the normal filter.
    const float spanU = cell->u.current[2] - cell->u.current[0];
    const float spanV = cell->v.current[1] - cell->v.current[0];
    if (std::fabs(spanU - at.width) <= 0.0001f && std::fabs(spanV - at.height) <= 0.0001f) {
        IDirect3DDevice9* device = GLDX_GetDevice();
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        // Device state outlives this draw, so QZLIF_DrawCallback is told to undo the change.
        s_restoreFilter = true;
    }
}

// Texture coordinates of the corners; a gauge (flag 0x10000) shows the part of its range
// that the scale leaves, kept on the anchor side.
void TexCoords(const _QZLIF_CELL_T* cell, const _GL2DOBJ_T* texture, float u[4], float v[4])
{
    // Ranges are stored in texels and divided by the size of the texture really drawn, which may
    // be the alternative one.
    const float tw = texture->width;
    const float th = texture->height;
    const float* U = cell->u.current;
    const float* V = cell->v.current;
    // In the normal case the whole range is stretched over the quad, whatever the scale.
    if (!(cell->flags & QZLIF_FLAG_SCALE_UV)) {
        for (int i = 0; i < 4; ++i) {
            u[i] = U[i] / tw;
            v[i] = V[i] / th;
        }
    } else {
        // The floor keeps the range from collapsing to zero width or turning inside out when the
        // scale is zero or negative.
        const float sx = cell->scale[0].current < 0.0001f ? 0.0001f : cell->scale[0].current;
        const float sy = cell->scale[1].current < 0.0001f ? 0.0001f : cell->scale[1].current;
        const float spanU = U[2] - U[0];
        const float spanV = V[1] - V[0];
        float left, right, top, bottom;
        // Quad and range shrink together, so the picture is cut off and not squashed. For a range
        // of 0 to 128 on a 128-texel texture at scale 0.25, LEFT shows 0 to 0.25 and a centred
        // cell shows 0.375 to 0.625.
        if (cell->flags & QZLIF_FLAG_LEFT) {
            left = U[0] / tw;
            right = left + spanU / tw * sx;
        } else if (cell->flags & QZLIF_FLAG_RIGHT) {
            right = U[0] / tw;
            left = right - spanU / tw * sx;
        } else {
            const float c = (U[0] + spanU / 2.0f) / tw;
            left = c - spanU / tw * sx / 2.0f;
            right = c + spanU / tw * sx / 2.0f;
        }
        if (cell->flags & QZLIF_FLAG_TOP) {
            top = V[0] / th;
            bottom = top + spanV / th * sy;
        } else if (cell->flags & QZLIF_FLAG_BOTTOM) {
            bottom = V[0] / th;
            top = bottom - spanV / th * sy;
        } else {
            const float c = (V[0] + spanV / 2.0f) / th;
            top = c - spanV / th * sy / 2.0f;
            bottom = c + spanV / th * sy / 2.0f;
        }
        u[0] = u[1] = left;
        u[2] = u[3] = right;
        v[0] = v[2] = top;
        v[1] = v[3] = bottom;
    }
    // Mirroring swaps finished coordinates between corners, so it works for both the plain and the
    // gauge case and leaves the quad itself in place.
    if (cell->flags & QZLIF_FLAG_MIRROR_U) {
        std::swap(u[0], u[2]);
        std::swap(u[1], u[3]);
    }
    if (cell->flags & QZLIF_FLAG_MIRROR_V) {
        std::swap(v[0], v[1]);
        std::swap(v[2], v[3]);
    }
}

// Draws a cell that has a texture and no text.
void QZLIF_DrawTextured(const _QZLIF_CELL_T* cell)
{
    QZL::System* system = Settings();
    // The alternative texture is used when one was given and the language is not 0. Both share the
    // same texel range, so they need the same layout.
    const _GL2DOBJ_T* texture =
        (cell->altTexture && system && system->getLanguage() != 0) ? cell->altTexture : cell->texture;
    const Placement at = Place(cell);
    // Must come before the draw call, since it changes the sampler filter that the draw uses.
    if (cell->flags & QZLIF_FLAG_PIXEL_EXACT) {
        QZLIF_CheckPixelExact(cell, at);
    }
    D3DXVECTOR3 corners[4];
    Layout(cell, at, true, corners);
    uint32_t colours[4];
    Colours(cell, colours);
    float u[4], v[4];
    TexCoords(cell, texture, u, v);
    GLTEX_VERTEX_T vertices[4];
    for (int i = 0; i < 4; ++i) {
        vertices[i] = GLTEX_VERTEX_T{corners[i].x, corners[i].y, corners[i].z, 1.0f, colours[i], u[i], v[i]};
    }
    GLDX_SetTexture(0, texture->texture);
    GLDX_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(GLTEX_VERTEX_T));
}

// Draws a text cell. Glyph size comes from the cell's scale, the rate and the renderer scale; the
// cell's size, rotation and vertical anchor flags play no part here.
void QZLIF_DrawText(const _QZLIF_CELL_T* cell)
{
    // Nothing has been revealed yet. A negative reveal passes this test, and that is the value
    // used for text that is not revealed gradually.
    if (std::fabs(cell->reveal) < 0.0001f) {
        return;
    }
    const Placement at = Place(cell);
    const float s = RendererScale();
    const float rate = Rate();
    const float glyphX = s * cell->scale[0].current * rate;
    const float glyphY = s * cell->scale[1].current * rate;
    // 0 is left, 1 centred and 2 right, with LEFT taking precedence as in Layout.
    const int align = (cell->flags & QZLIF_FLAG_LEFT) ? 0 : (cell->flags & QZLIF_FLAG_RIGHT) ? 2 : 1;
    if (PerCorner(cell)) {
        uint32_t colours[4];
        Colours(cell, colours);
        GLTEX_DrawText(cell->text, at.x, at.y, glyphX, glyphY, colours, cell->reveal, align, cell->blend);
    } else {
        GLTEX_DrawTextColor(cell->text, at.x, at.y, glyphX, glyphY, CornerColour(cell, 0), cell->reveal, align);
    }
}

// Shifts the position against camera 0's motion, so that a running move keeps its shape.
void FollowCamera(_QZLIF_CELL_T* cell)
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    _GLCAM_T* camera = renderer ? renderer->getCamera(0) : nullptr;
    if (!camera) {
        return;
    }
    D3DXVECTOR3 motion, sight;
    // Eye movement since the previous position, scaled by the distance from eye to target and by
    // the rate.
    VEC3_Sub(&motion, &camera->eye, &camera->prevEye);
    VEC3_Sub(&sight, &camera->eye, &camera->target);
    const float k = VEC3_Length(&sight) * 20.0f * Rate();
    VEC3_Scale(&motion, &motion, k);
    NUM_INTERPF_T& x = cell->pos[0];
    NUM_INTERPF_T& y = cell->pos[1];
    // Start, end and current value move by the same amount; shifting current alone would be undone
    // by the next step of a running move.
    x.current -= motion.x;
    x.from -= motion.x;
    x.to -= motion.x;
    // The sign is opposite to x because screen y grows downwards.
    y.current += motion.y;
    y.from += motion.y;
    y.to += motion.y;
}

// True when the cell's own end condition is met.
bool Ended(const _QZLIF_CELL_T* cell)
{
    const uint32_t f = cell->flags;
    if ((f & QZLIF_FLAG_END_POS) && !Active(cell->pos[0]) && !Active(cell->pos[1]) && !Active(cell->pos[2])) {
        return true;
    }
    if ((f & QZLIF_FLAG_END_SCALE) && !Active(cell->scale[0]) && !Active(cell->scale[1]) &&
        !Active(cell->scale[2])) {
        return true;
    }
    if (f & QZLIF_FLAG_END_ALPHA) {
        // In the per-corner layout the cell lives until the last corner's alpha run has stopped.
        if (PerCorner(cell)) {
            bool any = false;
            for (int corner = 0; corner < 4; ++corner) {
                any = any || Active(cell->colour[QZLIF_A][corner]);
            }
            return !any;
        }
        return !Active(cell->colour[QZLIF_A][0]);
    }
    return false;
}

}  // namespace

// ---- Module ----

void QZLIF_Init()
{
    std::memset(static_cast<void*>(s_pool), 0, sizeof(s_pool));
    s_hook = nullptr;
    s_drawEnable = true;
    s_restoreFilter = false;
    QZLIF_UpdateScreenOffset();
}

void QZLIF_Finalize()
{
    QZLIF_DeleteAll();
}

// Centres the 4:3 area on a wide screen; call it again after a resolution change. At 1920 by 1080
// the 4:3 width is 1440, so the offset is half of the remaining 480, which is 240. Other
// resolutions get 0.
void QZLIF_UpdateScreenOffset()
{
    QZL::System* system = Settings();
    s_screenOffset = 0.0f;
    if (system && system->isWideResolution()) {
        const int width = system->getWidth();
        const int height = system->getHeight();
        s_screenOffset = static_cast<float>(width - (height / 3) * 4) * 0.5f;
    }
}

float QZLIF_GetScreenOffset()
{
    return s_screenOffset;
}

// Gives the raw array of QZLIF_CELL_MAX slots, free ones included; check QZLIF_FLAG_USE before
// using an entry.
_QZLIF_CELL_T* QZLIF_GetPool()
{
    return s_pool;
}

// Affects queuing alone: cells keep stepping and can still end while drawing is off.
void QZLIF_SetDrawEnable(bool enable)
{
    s_drawEnable = enable;
}

bool QZLIF_IsDrawEnable()
{
    return s_drawEnable;
}

// Holds a single hook, so a new one replaces the last and null removes it. It is called for a cell
// before its runs advance, and bit 0 of its result keeps the cell from being queued in that step.
void QZLIF_SetHook(QZLIF_HOOK hook)
{
    s_hook = hook;
}

// Takes the first free slot, fills in defaults and links its task after the marker of the given
// group. Returns null when the pool is full, which callers must check, since the setters use the
// pointer directly.
_QZLIF_CELL_T* QZLIF_Cell(int group)
{
    for (_QZLIF_CELL_T& cell : s_pool) {
        if (cell.flags & QZLIF_FLAG_USE) {
            continue;
        }
        // Wipes everything the previous user left, including runs, textures and end flags; the
        // defaults below cover the fields where zero will not do.
        std::memset(static_cast<void*>(&cell), 0, sizeof(cell));
        cell.flags = QZLIF_FLAG_USE;
        cell.blend = GLDX_BLEND_HALF;
        cell.priority = QZLIF_PRIORITY_DEFAULT;
        cell.layer = 1;
        QZL::System* system = Settings();
        const uint32_t baseWidth = system ? system->mBaseWidth : 960;
        const uint32_t baseHeight = system ? system->mBaseHeight : 720;
        // Starts in the middle of the base screen, in base units that QZLIF_GetScreenPos later
        // scales.
        cell.pos[0].current = static_cast<float>(baseWidth / 2);
        cell.pos[1].current = static_cast<float>(baseHeight / 2);
        for (NUM_INTERPF_T& s : cell.scale) {
            s.current = 1.0f;
        }
        cell.size[0].current = 128.0f;
        cell.size[1].current = 128.0f;
        for (int channel = 0; channel < 4; ++channel) {
            // White and opaque in corner 0, which is enough while the cell has a single colour.
            cell.colour[channel][0].current = 255.0f;
        }
        // Linked last, so the task list never holds a cell that is only partly set up.
        TSK_InsertAfter(TSK_GetMarker(group), &cell.tsk, QZLIF_TaskCallback);
        return &cell;
    }
    QZL::Logger::Print("QZLIF_Cell: WARNING 空きが無い\n");
    return nullptr;
}

// Releases the slot and the text buffer, which the cell owns. Textures are merely pointed to and
// stay with their owner. Null is ignored.
void QZLIF_Delete(_QZLIF_CELL_T* cell)
{
    if (!cell) {
        return;
    }
    TSK_Unlink(&cell->tsk);
    // An entry kept for a paused group must not draw the cell (or its text) once deleted.
    QZL::Renderer::ForgetDrawEntries(cell);
    if (cell->text) {
        QZL::Memory::Allocater::Free(cell->text, QZL::Memory::AREA_TYPE_SYS);
    }
    // Clearing this flag is what makes the slot available to QZLIF_Cell again; the other fields
    // stay until then.
    cell->flags &= ~static_cast<uint32_t>(QZLIF_FLAG_USE);
    cell->text = nullptr;
}

void QZLIF_DeleteAll()
{
    for (_QZLIF_CELL_T& cell : s_pool) {
        if (cell.flags & QZLIF_FLAG_USE) {
            QZLIF_Delete(&cell);
        }
    }
}

int QZLIF_GetCount()
{
    int count = 0;
    for (const _QZLIF_CELL_T& cell : s_pool) {
        if (cell.flags & QZLIF_FLAG_USE) {
            ++count;
        }
    }
    return count;
}

// One step of a cell: hook, runs, text reveal, camera, end test, then queuing. Messages other than
// the step are ignored.
int32_t QZLIF_TaskCallback(TSK_T* task, uint32_t message)
{
    if (message != TSK_MSG_STEP) {
        return 0;
    }
    // The task is taken to be the start of the cell, so tsk must remain the first member of the
    // structure.
    _QZLIF_CELL_T* cell = reinterpret_cast<_QZLIF_CELL_T*>(task);
    const int hookResult = s_hook ? s_hook(cell) : 0;
    const float frames = QZL::GameTime::GetInstance()->GetScaledFrames();
    cell->elapsed += frames;
    for (NUM_INTERPF_T* group : {cell->pos, cell->rot, cell->scale}) {
        for (int i = 0; i < 3; ++i) {
            NUM_InterpStepF(&group[i]);
        }
    }
    NUM_InterpStepF(&cell->size[0]);
    NUM_InterpStepF(&cell->size[1]);
    // With a single colour the runs of corners 1 to 3 stand still.
    const int corners = PerCorner(cell) ? 4 : 1;
    for (int corner = 0; corner < corners; ++corner) {
        for (int channel = 0; channel < 4; ++channel) {
            NUM_InterpStepF(&cell->colour[channel][corner]);
        }
    }
    NUM_InterpStepV4(&cell->u);
    NUM_InterpStepV4(&cell->v);
    if (cell->text) {
        // At a rate of 0.5, reveal reaches 15 after 30 scaled frames. A rate of zero or less
        // switches to -1, so the text no longer waits to be revealed.
        if (cell->revealRate > 0.0f) {
            cell->reveal += frames * cell->revealRate;
        } else {
            cell->reveal = -1.0f;
        }
    }
    // Done after the position has stepped, so the correction applies to this frame's value.
    if (cell->flags & QZLIF_FLAG_FOLLOW_CAMERA) {
        FollowCamera(cell);
    }
    // Tested before queuing, and the function returns at once, so a cell that has just been
    // deleted is not handed to the renderer.
    if (Ended(cell)) {
        QZLIF_Delete(cell);
        return 0;
    }
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    // A scale near zero on either axis skips the draw, which also prevents the one-pixel minimum
    // in Layout from leaving a dot or line behind.
    if (!(hookResult & 1) && s_drawEnable && !(cell->flags & QZLIF_FLAG_HIDE) && cell->scale[0].current >= 0.0001f &&
        cell->scale[1].current >= 0.0001f && renderer) {
        renderer->addDrawList((cell->flags & QZLIF_FLAG_SCENE) ? LIST_SCENE : LIST_OVERLAY, cell->priority,
                              cell->tsk.group, static_cast<uint32_t>(cell->layer), QZLIF_DrawCallback, cell);
    }
    return 0;
}

// Converts base units to screen pixels, before the renderer's own scale. With a rate of 1.5 and a
// screen offset of 240, x = 480 becomes 960, the middle of a 1920-pixel screen.
void QZLIF_GetScreenPos(const _QZLIF_CELL_T* cell, D3DXVECTOR3* out)
{
    const float rate = Rate();
    // Raw positions are already pixels and skip both the rate and the wide-screen offset. The
    // cell's own offset below is still scaled by the rate.
    if (cell->flags & QZLIF_FLAG_RAW_POS) {
        out->x = cell->pos[0].current;
        out->y = cell->pos[1].current;
    } else {
        out->x = cell->pos[0].current * rate + s_screenOffset;
        out->y = cell->pos[1].current * rate;
    }
    out->x += cell->offsetX * rate;
    out->y += cell->offsetY * rate;
    out->z = cell->pos[2].current;
}

// Called by the renderer with the cell queued in QZLIF_TaskCallback. Sets the shared device state,
// picks a drawer, then undoes the sampler changes.
void QZLIF_DrawCallback(void* user)
{
    const _QZLIF_CELL_T* cell = static_cast<const _QZLIF_CELL_T*>(user);
    if (!(cell->flags & QZLIF_FLAG_USE)) {
        return;
    }
    IDirect3DDevice9* device = GLDX_GetDevice();
    D3DXMATRIX identity;
    MTX_Identity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    GLDX_SetRenderState(D3DRS_ZENABLE, (cell->flags & QZLIF_FLAG_ZTEST) ? 1 : 0);
    // Depth is written in the GLDX_BLEND_HALF mode and left alone in the others.
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, cell->blend == GLDX_BLEND_HALF ? 1 : 0);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    GLDX_SetRenderState(D3DRS_FOGENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GLDX_SetBlendMode(cell->blend);
    // Reset first, so that the restore at the end reacts to this cell and not to an earlier one.
    s_restoreFilter = false;
    if (cell->flags & QZLIF_FLAG_CLAMP) {
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    // INVISIBLE still goes through the state setup and draws nothing, whereas HIDE keeps the cell
    // out of the draw list altogether.
    if (!(cell->flags & QZLIF_FLAG_INVISIBLE)) {
        // Text takes precedence over a texture, so a cell given both draws its text.
        if (cell->text) {
            QZLIF_DrawText(cell);
        } else if (!cell->texture) {
            QZLIF_DrawFlat(cell);
        } else {
            QZLIF_DrawTextured(cell);
        }
    }
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Sampler state persists on the device, so wrapping is restored for whatever is drawn next.
    if (cell->flags & QZLIF_FLAG_CLAMP) {
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    }
    if (s_restoreFilter) {
        QZL::System* system = Settings();
        // Goes back to the filter from the settings, or to linear when there is no system object.
        const DWORD filter = system ? static_cast<DWORD>(system->getTextureFilter()) : D3DTEXF_LINEAR;
        device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        s_restoreFilter = false;
    }
}

// ---- Position, rotation, scale, size ----

void QZLIF_SetPosX(_QZLIF_CELL_T* cell, float x) { Now(&cell->pos[0], x); }
// The Set functions from here on stop a running move on the channel they touch; the Move functions
// start one that QZLIF_TaskCallback advances.
void QZLIF_SetPosY(_QZLIF_CELL_T* cell, float y) { Now(&cell->pos[1], y); }
void QZLIF_SetPosZ(_QZLIF_CELL_T* cell, float z) { Now(&cell->pos[2], z); }
void QZLIF_SetPos(_QZLIF_CELL_T* cell, const D3DXVECTOR3* pos)
{
    Now(&cell->pos[0], pos->x);
    Now(&cell->pos[1], pos->y);
    Now(&cell->pos[2], pos->z);
}
void QZLIF_MovePosX(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run) { NUM_InterpStartF(&cell->pos[0], run); }
void QZLIF_MovePosY(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run) { NUM_InterpStartF(&cell->pos[1], run); }
void QZLIF_MovePosZ(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run) { NUM_InterpStartF(&cell->pos[2], run); }
void QZLIF_MovePos(_QZLIF_CELL_T* cell, const NUM_INTERPV3_T* run)
{
    NUM_InterpStartFromV3X(&cell->pos[0], run);
    NUM_InterpStartFromV3Y(&cell->pos[1], run);
    NUM_InterpStartFromV3Z(&cell->pos[2], run);
}
// The offset is a plain value outside the runs, so it can shift a cell without disturbing a move
// in progress.
void QZLIF_SetOffsetX(_QZLIF_CELL_T* cell, float x) { cell->offsetX = x; }
void QZLIF_SetOffsetY(_QZLIF_CELL_T* cell, float y) { cell->offsetY = y; }
void QZLIF_SetOffset(_QZLIF_CELL_T* cell, float x, float y)
{
    cell->offsetX = x;
    cell->offsetY = y;
}

void QZLIF_SetRotX(_QZLIF_CELL_T* cell, float degrees) { Now(&cell->rot[0], degrees); }
void QZLIF_SetRotY(_QZLIF_CELL_T* cell, float degrees) { Now(&cell->rot[1], degrees); }
void QZLIF_SetRotZ(_QZLIF_CELL_T* cell, float degrees) { Now(&cell->rot[2], degrees); }
void QZLIF_SetRot(_QZLIF_CELL_T* cell, const D3DXVECTOR3* degrees)
{
    Now(&cell->rot[0], degrees->x);
    Now(&cell->rot[1], degrees->y);
    Now(&cell->rot[2], degrees->z);
}
void QZLIF_MoveRotX(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run) { NUM_InterpStartF(&cell->rot[0], run); }
void QZLIF_MoveRotY(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run) { NUM_InterpStartF(&cell->rot[1], run); }
void QZLIF_MoveRotZ(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run) { NUM_InterpStartF(&cell->rot[2], run); }
void QZLIF_MoveRot(_QZLIF_CELL_T* cell, const NUM_INTERPV3_T* run)
{
    NUM_InterpStartFromV3X(&cell->rot[0], run);
    NUM_InterpStartFromV3Y(&cell->rot[1], run);
    NUM_InterpStartFromV3Z(&cell->rot[2], run);
}

void QZLIF_SetScaleX(_QZLIF_CELL_T* cell, float x) { Now(&cell->scale[0], x); }
void QZLIF_SetScaleY(_QZLIF_CELL_T* cell, float y) { Now(&cell->scale[1], y); }
void QZLIF_SetScaleZ(_QZLIF_CELL_T* cell, float z) { Now(&cell->scale[2], z); }
void QZLIF_SetScale(_QZLIF_CELL_T* cell, const D3DXVECTOR3* scale)
{
    Now(&cell->scale[0], scale->x);
    Now(&cell->scale[1], scale->y);
    Now(&cell->scale[2], scale->z);
}
void QZLIF_MoveScaleX(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run) { NUM_InterpStartF(&cell->scale[0], run); }
void QZLIF_MoveScaleY(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run) { NUM_InterpStartF(&cell->scale[1], run); }
void QZLIF_MoveScaleZ(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run) { NUM_InterpStartF(&cell->scale[2], run); }
void QZLIF_MoveScale(_QZLIF_CELL_T* cell, const NUM_INTERPV3_T* run)
{
    NUM_InterpStartFromV3X(&cell->scale[0], run);
    NUM_InterpStartFromV3Y(&cell->scale[1], run);
    NUM_InterpStartFromV3Z(&cell->scale[2], run);
}

void QZLIF_SetSizeW(_QZLIF_CELL_T* cell, float width) { Now(&cell->size[0], width); }
void QZLIF_SetSizeH(_QZLIF_CELL_T* cell, float height) { Now(&cell->size[1], height); }
void QZLIF_SetSize(_QZLIF_CELL_T* cell, float width, float height)
{
    Now(&cell->size[0], width);
    Now(&cell->size[1], height);
}
void QZLIF_MoveSizeW(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run) { NUM_InterpStartF(&cell->size[0], run); }
void QZLIF_MoveSizeH(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run) { NUM_InterpStartF(&cell->size[1], run); }
// Width follows X and height follows Y; Z of the run is unused.
void QZLIF_MoveSize(_QZLIF_CELL_T* cell, const NUM_INTERPV3_T* run)
{
    NUM_InterpStartFromV3X(&cell->size[0], run);
    NUM_InterpStartFromV3Y(&cell->size[1], run);
}

// ---- Colours ----

void QZLIF_SetColorR(_QZLIF_CELL_T* cell, int value) { SetChannel(cell, QZLIF_R, value); }
void QZLIF_SetColorG(_QZLIF_CELL_T* cell, int value) { SetChannel(cell, QZLIF_G, value); }
void QZLIF_SetColorB(_QZLIF_CELL_T* cell, int value) { SetChannel(cell, QZLIF_B, value); }
void QZLIF_SetColorA(_QZLIF_CELL_T* cell, int value) { SetChannel(cell, QZLIF_A, value); }
// Splits a packed ARGB value: 0x80FF4020 sets red 255, green 64, blue 32 and alpha 128.
void QZLIF_SetColor(_QZLIF_CELL_T* cell, uint32_t argb)
{
    QZLIF_SetColorR(cell, static_cast<int>((argb >> 16) & 0xFF));
    QZLIF_SetColorG(cell, static_cast<int>((argb >> 8) & 0xFF));
    QZLIF_SetColorB(cell, static_cast<int>(argb & 0xFF));
    QZLIF_SetColorA(cell, static_cast<int>(argb >> 24));
}

void QZLIF_SetVertexR(_QZLIF_CELL_T* cell, int corner, int value) { SetVertexChannel(cell, corner, QZLIF_R, value); }
void QZLIF_SetVertexG(_QZLIF_CELL_T* cell, int corner, int value) { SetVertexChannel(cell, corner, QZLIF_G, value); }
void QZLIF_SetVertexB(_QZLIF_CELL_T* cell, int corner, int value) { SetVertexChannel(cell, corner, QZLIF_B, value); }
void QZLIF_SetVertexA(_QZLIF_CELL_T* cell, int corner, int value) { SetVertexChannel(cell, corner, QZLIF_A, value); }
void QZLIF_SetVertexColor(_QZLIF_CELL_T* cell, int corner, uint32_t argb)
{
    QZLIF_SetVertexR(cell, corner, static_cast<int>((argb >> 16) & 0xFF));
    QZLIF_SetVertexG(cell, corner, static_cast<int>((argb >> 8) & 0xFF));
    QZLIF_SetVertexB(cell, corner, static_cast<int>(argb & 0xFF));
    QZLIF_SetVertexA(cell, corner, static_cast<int>(argb >> 24));
}

namespace {

// Returns the cell to a single colour before starting the run. Corner 0 then colours the whole
// quad, and the values of the other corners are no longer shown.
void MoveChannel(_QZLIF_CELL_T* cell, int channel, const NUM_INTERPF_T* run)
{
    cell->flags &= ~static_cast<uint32_t>(QZLIF_FLAG_VERTEX_COLOR);
    NUM_InterpStartF(&cell->colour[channel][0], run);
}

// Switches to per-corner colours, without which runs on corners 1 to 3 would be neither stepped
// nor drawn.
void MoveVertexChannel(_QZLIF_CELL_T* cell, int corner, int channel, const NUM_INTERPF_T* run)
{
    cell->flags |= QZLIF_FLAG_VERTEX_COLOR;
    NUM_InterpStartF(&cell->colour[channel][corner], run);
}

}  // namespace

void QZLIF_MoveColorR(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run) { MoveChannel(cell, QZLIF_R, run); }
void QZLIF_MoveColorG(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run) { MoveChannel(cell, QZLIF_G, run); }
void QZLIF_MoveColorB(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run) { MoveChannel(cell, QZLIF_B, run); }
void QZLIF_MoveColorA(_QZLIF_CELL_T* cell, const NUM_INTERPF_T* run) { MoveChannel(cell, QZLIF_A, run); }
void QZLIF_MoveVertexR(_QZLIF_CELL_T* cell, int corner, const NUM_INTERPF_T* run)
{
    MoveVertexChannel(cell, corner, QZLIF_R, run);
}
void QZLIF_MoveVertexG(_QZLIF_CELL_T* cell, int corner, const NUM_INTERPF_T* run)
{
    MoveVertexChannel(cell, corner, QZLIF_G, run);
}
void QZLIF_MoveVertexB(_QZLIF_CELL_T* cell, int corner, const NUM_INTERPF_T* run)
{
    MoveVertexChannel(cell, corner, QZLIF_B, run);
}
void QZLIF_MoveVertexA(_QZLIF_CELL_T* cell, int corner, const NUM_INTERPF_T* run)
{
    MoveVertexChannel(cell, corner, QZLIF_A, run);
}

void QZLIF_MoveColor(_QZLIF_CELL_T* cell, const NUM_INTERPV4_T* run)
{
    cell->flags &= ~static_cast<uint32_t>(QZLIF_FLAG_VERTEX_COLOR);
    StartFromV4(cell, 0, run);
}

void QZLIF_MoveVertexColor(_QZLIF_CELL_T* cell, int corner, const NUM_INTERPV4_T* run)
{
    cell->flags |= QZLIF_FLAG_VERTEX_COLOR;
    StartFromV4(cell, corner, run);
}

// ---- Textures, digits, text ----

void QZLIF_SetU(_QZLIF_CELL_T* cell, float start, float size)
{
    NowV4(&cell->u, start, start, start + size, start + size);
}

// Top and bottom alternate in corner order, so start 32 and size 64 give 32, 96, 32, 96.
void QZLIF_SetV(_QZLIF_CELL_T* cell, float start, float size)
{
    NowV4(&cell->v, start, start + size, start, start + size);
}

void QZLIF_MoveU(_QZLIF_CELL_T* cell, const NUM_INTERPV4_T* run)
{
    NUM_InterpStartV4(&cell->u, run);
}

void QZLIF_MoveV(_QZLIF_CELL_T* cell, const NUM_INTERPV4_T* run)
{
    NUM_InterpStartV4(&cell->v, run);
}

// Shows the whole texture. The cell's size is not changed, so a new cell stays 128 by 128 until
// its size is set. The texture must not be null, and both textures must outlive the cell's use of
// them.
void QZLIF_SetTexture(_QZLIF_CELL_T* cell, _GL2DOBJ_T* texture, _GL2DOBJ_T* altTexture)
{
    cell->texture = texture;
    cell->altTexture = altTexture;
    QZLIF_SetU(cell, 0.0f, texture->width);
    QZLIF_SetV(cell, 0.0f, texture->height);
}

void QZLIF_SetTextureRect(_QZLIF_CELL_T* cell, _GL2DOBJ_T* texture, float u, float v, float width, float height,
                          _GL2DOBJ_T* altTexture)
{
    cell->texture = texture;
    cell->altTexture = altTexture;
    QZLIF_SetU(cell, u, width);
    QZLIF_SetV(cell, v, height);
}

// Picks one decimal digit of a value and points the texture range at it in a sheet of digits.
// Place counts from 1 for the units. The grid holds left edge, cell width, top edge and cell
// height, in texels, and perRow must not be zero.
void QZLIF_SetNumber(_QZLIF_CELL_T* cell, int value, int place, int perRow, const float* grid, bool hide)
{
    int divisor = 1;
    if (place > 1) {
        divisor = static_cast<int>(std::pow(10.0f, static_cast<float>(place - 1)));
        // Hides leading zeros: 7 at place 2 is below 10 and is hidden. The units place never gets
        // here, so a value of 0 still shows one digit.
        if (hide && value < divisor) {
            cell->flags |= QZLIF_FLAG_HIDE;
            return;
        }
    }
    // Undoes an earlier hide once the value has grown enough to need this place.
    cell->flags &= ~static_cast<uint32_t>(QZLIF_FLAG_HIDE);
    int digit = 0;
    if (value != 0) {
        // For 345 at place 2 the divisor is 10, 345 / 10 is 34, and the digit is 4. With five
        // digits per row that is column 4 of row 0.
        digit = (place > 1 ? value / divisor : value) % 10;
    }
    const int column = digit % perRow;
    const int row = digit / perRow;
    const float u = grid[0] + static_cast<float>(column) * grid[1];
    const float v = grid[2] + static_cast<float>(row) * grid[3];
    QZLIF_SetU(cell, u, grid[1]);
    QZLIF_SetV(cell, v, grid[3]);
}

// Copies the text into the cell's own buffer and restarts the reveal. A null text counts as empty.
// The rate is added per scaled frame, and a negative one skips the gradual reveal at once.
void QZLIF_SetText(_QZLIF_CELL_T* cell, const char* text, float rate)
{
    // Allocated on first use and reused afterwards; QZLIF_Delete frees it.
    if (!cell->text) {
        cell->text =
            static_cast<char*>(QZL::Memory::Allocater::Malloc(QZLIF_TEXT_SIZE, QZL::Memory::AREA_TYPE_SYS));
    }
    // Copy whole characters only, so that a cut never leaves half of a double-byte one.
    size_t at = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (p[at]) {
        // A lead byte directly before the terminator counts as one byte, so the loop cannot step
        // over the end of the string.
        const size_t length = (GLTEX_IsLeadByte(p[at]) && p[at + 1]) ? 2 : 1;
        // One byte is kept for the terminator. With two bytes left, a double-byte character no
        // longer fits and the text ends before it.
        if (at + length > QZLIF_TEXT_SIZE - 1) {
            QZL::Logger::Print("QZLIF_SetText: WARNING 文字数オーバー\n");
            break;
        }
        std::memcpy(cell->text + at, p + at, length);
        at += length;
    }
    cell->text[at] = '\0';
    cell->textLength = GLTEX_CountChars(cell->text);
    cell->reveal = 0.0f;
    cell->revealRate = rate;
    if (rate < 0.0f) {
        cell->reveal = -1.0f;
    }
}
