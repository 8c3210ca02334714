// Particle drawing: one quad per visible particle (and, textured, one ribbon segment per trail
// point) written into the emitter's vertex buffer and drawn with the shared quad indices.
#include <cmath>
#include <cstring>

#include "Debug/QZLLogger.h"
#include "Effect/Particle/EParticle.h"
#include "Effect/QZLEffectUtil.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLTexture.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

// Turns an emitter's live particles into camera-facing, motion-aligned or freely rotated quads and
// draws them as one indexed batch. EPAR_Draw sets the render states and picks the plain or the
// textured path by texId; texId 1 draws no quads. Either path locks the vertex buffer through
// Begin, appends four vertices per quad and passes the count to Finish, which must follow a
// successful Begin because it unlocks the buffer before drawing. Dead particles and those with
// almost no width or height take no slot, so the quads stay packed, up to EPAR_QUAD_MAX.
bool Visible(const _EPARTICLE_T& p)
{
    return (p.flags & EPARTICLE_ALIVE) && std::fabs(p.width) >= 0.0001f && std::fabs(p.height) >= 0.0001f;
}

// Right and up half-axes of a quad by the emitter's polygon type.
void Axes(const _EPAREMIT_T* e, const _EPARTICLE_T* p, const D3DXVECTOR3& motion, bool rotate, D3DXVECTOR3* right,
          D3DXVECTOR3* up)
{
    // Half extents: the corners lie at plus and minus each axis, so a width of 3 gives a quad 6
    // units across.
    const float w = p->width;
    const float h = p->height;
    switch (e->param->polyType) {
    case EPAR_POLY_LINE: {
        D3DXMATRIX c;
        EFT_GetViewInverse(&c);
        *right = motion * w;
        D3DXVECTOR3 cross;
        // Crossing the motion with the camera's Z axis turns the strip's face to the viewer while
        // it stays stretched along the motion. Motion straight along that axis gives a zero cross
        // product, and the quad collapses.
        VEC3_Cross(&cross, &motion, MTX_AxisZ(&c));
        *up = cross * h;
        break;
    }
    case EPAR_POLY_GLOBAL: {
        D3DXMATRIX r;
        MTX_RotationYawPitchRoll(&r, &p->rot);
        *right = *MTX_AxisX(&r) * w;
        *up = *MTX_AxisY(&r) * h;
        break;
    }
    default: {
        D3DXMATRIX c;
        EFT_GetViewInverse(&c);
        // Trail quads pass rotate as false and stay square to the camera here; EPAR_POLY_GLOBAL
        // above applies p->rot either way.
        if (rotate && (p->flags & EPARTICLE_ROTATED)) {
            const float* angle = p->rot;
            for (int axis = 0; axis < 3; ++axis) {
                if (std::fabs(angle[axis]) > 0.0001f) {
                    D3DXVECTOR3 own;
                    // The row is read anew on each pass, so a later turn uses the axis as the
                    // earlier turns left it.
                    MTX_GetRowVec(&own, &c, axis);
                    MTX_RotateAxisLocal(&c, &own, angle[axis]);
                }
            }
        }
        *right = *MTX_AxisX(&c) * w;
        *up = *MTX_AxisY(&c) * h;
        break;
    }
    }
}

void Set(EPAR_VERTEX_T* v, const D3DXVECTOR3& p, uint32_t colour)
{
    v->x = p.x;
    v->y = p.y;
    v->z = p.z;
    v->colour = colour;
    v->u = 0.0f;
    v->v = 0.0f;
}

// Corners run round the quad as EPAR_BuildQuad writes them, so 0 and 3 share u0 while 0 and 1
// share v0.
void SetUV(EPAR_VERTEX_T* quad, float u0, float v0, float u1, float v1)
{
    quad[0].u = u0;
    quad[0].v = v0;
    quad[1].u = u1;
    quad[1].v = v0;
    quad[2].u = u1;
    quad[2].v = v1;
    quad[3].u = u0;
    quad[3].v = v1;
}

// Locks the emitter's buffer; null when it has none.
EPAR_VERTEX_T* Begin(_EPAREMIT_T* e)
{
    IDirect3DVertexBuffer9* buffer = e->vertexBuffer;
    IDirect3DIndexBuffer9* indices = EPAR_GetIndexBuffer();
    if (!buffer || !indices) {
        return nullptr;
    }
    IDirect3DDevice9* device = GLDX_GetDevice();
    device->SetStreamSource(0, buffer, 0, sizeof(EPAR_VERTEX_T));
    device->SetIndices(indices);
    void* bytes = nullptr;
    // Offset and size 0 lock the whole buffer. A null return means that no lock is held, so
    // callers leave without calling Finish.
    if (buffer->Lock(0, 0, &bytes, 0) != D3D_OK) {
        return nullptr;
    }
    return static_cast<EPAR_VERTEX_T*>(bytes);
}

void Finish(_EPAREMIT_T* e, int quads)
{
    // Unlocked even when no quad was written, since the lock is already held by then.
    e->vertexBuffer->Unlock();
    GLDX_SetFVF(EFT_FVF_CT);
    if (quads <= 0) {
        return;
    }
    IDirect3DDevice9* device = GLDX_GetDevice();
    // Repeating the same batch strengthens its effect under blending; a drawCount of 0 or less
    // draws nothing. Three quads make 12 vertices and 6 triangles.
    const int times = NUM_ClampInt(e->param->drawCount, 0, EFT_DRAW_COUNT_MAX);
    for (int i = 0; i < times; ++i) {
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(quads * 4), 0,
                                     static_cast<UINT>(quads * 2));
    }
}

}  // namespace

void EPAR_BuildQuad(const _EPAREMIT_T* e, const _EPARTICLE_T* p, EPAR_VERTEX_T* v)
{
    D3DXVECTOR3 right;
    D3DXVECTOR3 up;
    Axes(e, p, p->motionDir, true, &right, &up);
    const uint32_t colour = NUM_ArgbScaleAlpha(p->colour, p->alpha);
    Set(&v[0], p->pos - right - up, colour);
    Set(&v[1], p->pos + right - up, colour);
    Set(&v[2], p->pos + right + up, colour);
    Set(&v[3], p->pos - right + up, colour);
}

// Builds only the far edge (corners 0 and 3) from the trail point and takes the near edge from the
// quad just before it in the buffer. The particle's own quad must therefore be written first and
// its segments in rising order directly behind it.
void EPAR_BuildTrailQuad(const _EPAREMIT_T* e, const _EPARTICLE_T* p, int point, EPAR_VERTEX_T* v)
{
    D3DXVECTOR3 right;
    D3DXVECTOR3 up;
    Axes(e, p, p->trailDir[point], false, &right, &up);
    const uint32_t colour = NUM_ArgbScaleAlpha(p->colour, p->alpha);
    const D3DXVECTOR3& t = p->trailPos[point];
    const EPAR_VERTEX_T* previous = v - 4;
    Set(&v[0], t - right - up, colour);
    Set(&v[3], t - right + up, colour);
    // The copy also brings the neighbour's coordinates along, so SetUV has to run after this
    // function.
    v[1] = previous[0];
    v[2] = previous[3];
    v[1].colour = colour;
    v[2].colour = colour;
    // Keep the segment from twisting when the trail turns back on itself.
    const D3DXVECTOR3 a(v[0].x - v[3].x, v[0].y - v[3].y, v[0].z - v[3].z);
    const D3DXVECTOR3 b(v[1].x - v[2].x, v[1].y - v[2].y, v[1].z - v[2].z);
    // Opposed edges give a negative product: (0,-2,0) against (0,2,0) is -4, so the near corners
    // change places. Corners 0 and 3, which the next segment reads, are not touched.
    if (VEC3_Dot(&a, &b) < -0.005f) {
        const EPAR_VERTEX_T swap = v[1];
        v[1] = v[2];
        v[2] = swap;
    }
}

void EPAR_Draw(void* user)
{
    _EPAREMIT_T* e = static_cast<_EPAREMIT_T*>(user);
    const _EPARPARAM_T* b = e->param;
    EFT_DrawHook();
    IDirect3DDevice9* device = GLDX_GetDevice();
    D3DXMATRIX identity;
    MTX_Identity(&identity);
    // The corners are built from particle positions and the inverse view, so no further world
    // transform may apply.
    device->SetTransform(D3DTS_WORLD, &identity);
    GLDX_SetRenderState(D3DRS_ZENABLE, (b->parFlags & EPAR_FLAG_ZTEST) ? 1 : 0);
    // Depth is written only in blend mode 0, and there only if the emitter does not forbid it.
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, (b->blend == 0 && !(b->parFlags & EPAR_FLAG_NOZWRITE)) ? 1 : 0);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    GLDX_SetRenderState(D3DRS_FOGENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GLDX_SetBlendMode(b->blend);
    if (b->texId == 0) {
        EPAR_DrawPlain(e);
    } else if (b->texId != 1) {
        EPAR_DrawTex(e);
    }
    EFT_DrawEndHook();
}

void EPAR_DrawPlain(_EPAREMIT_T* e)
{
    EPAR_VERTEX_T* v = Begin(e);
    if (!v) {
        return;
    }
    int quads = 0;
    for (int i = 0; i < e->particleCount && quads < EPAR_QUAD_MAX; ++i) {
        if (!Visible(e->particles[i])) {
            continue;
        }
        EPAR_BuildQuad(e, &e->particles[i], &v[quads * 4]);
        ++quads;
    }
    GLDX_SetTexture(0, nullptr);
    Finish(e, quads);
}

void EPAR_DrawTex(_EPAREMIT_T* e)
{
    const _EPARPARAM_T* b = e->param;
    // Looked up before Begin, so a missing texture returns while the buffer is still unlocked.
    _GL2DOBJ_T* texture = GLTEX_GetById(b->texId);
    if (!texture) {
        QZL::Logger::Warning("_EPAR_DrawTex: テクスチャ取得失敗");
        return;
    }
    // Texels become fractions of the texture: uvX 64 on a width of 256 gives 0.25.
    const float uMin = static_cast<float>(b->uvX) / texture->width;
    const float vMin = static_cast<float>(b->uvY) / texture->height;
    const float du = static_cast<float>(b->uvW) / texture->width;
    const float dv = static_cast<float>(b->uvH) / texture->height;
    EPAR_VERTEX_T* v = Begin(e);
    if (!v) {
        return;
    }
    // A pattern of no columns would divide by zero: one column then.
    const int columns = b->patternX < 1 ? 1 : b->patternX;
    int quads = 0;
    for (int i = 0; i < e->particleCount && quads < EPAR_QUAD_MAX; ++i) {
        const _EPARTICLE_T& p = e->particles[i];
        if (!Visible(p)) {
            continue;
        }
        EPAR_VERTEX_T* quad = &v[quads * 4];
        EPAR_BuildQuad(e, &p, quad);
        ++quads;
        if (e->trail < 1) {
            float u = uMin;
            float t = vMin;
            if (b->animMode != EPAR_ANIM_OFF) {
                // Cells count along a row first: with 4 columns, cell 6 is column 2 of row 1.
                u = uMin + static_cast<float>(p.cell % columns) * du;
                t = vMin + static_cast<float>(p.cell / columns) * dv;
            }
            SetUV(quad, u, t, u + du, t + dv);
            continue;
        }
        // The particle's quad takes the first strip and segment k takes strip k + 1; a trail of 3
        // cuts the width into quarters.
        const float strip = du / static_cast<float>(e->trail + 1);
        SetUV(quad, uMin, vMin, uMin + strip, vMin + dv);
        // Segments also stop at the emitter's update count, so a trail of 5 after 2 updates draws
        // two, each still a sixth of the width.
        for (int k = 0; k < e->trail && k < e->updates && quads < EPAR_QUAD_MAX; ++k) {
            EPAR_VERTEX_T* segment = &v[quads * 4];
            EPAR_BuildTrailQuad(e, &p, k, segment);
            const float u0 = uMin + strip * static_cast<float>(k + 1);
            SetUV(segment, u0, vMin, u0 + strip, vMin + dv);
            ++quads;
        }
    }
    GLDX_SetTexture(0, texture->texture);
    Finish(e, quads);
}
