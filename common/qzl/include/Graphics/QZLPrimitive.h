// Registered primitives: shapes and models asked for during a frame's draw and drawn later
// in the frame. Each request copies its parameters into one record of a fixed pool and adds
// an entry to one of the renderer's draw lists (screen shapes to the overlay list 1, world
// shapes and models to the scene list 0) whose callback draws the record.
#pragma once

#include <cstdint>

#include "d3dx9/D3DX9Math.h"

struct _GL2DOBJ_T;

namespace QZL {
class Model;
}

enum {
    GLPRIM_POOL_MAX = 65535,
};

// The parameters of one request; the kind decides which member is in use. Screen shapes
// hold back-buffer pixels, world shapes world points; the depth flag is the Z-test state.
struct GLPRIM_MODEL_T {
    QZL::Model* model;
};
struct GLPRIM_2DRECTTEX_T {
    float x, y, width, height;
    float source[4];
    uint32_t colour;
    const _GL2DOBJ_T* texture;
};
struct GLPRIM_2DTRI_T {
    float x0, y0, x1, y1, x2, y2;
    uint32_t colour;
};
struct GLPRIM_2DLINE_T {
    float x0, y0, x1, y1;
    uint32_t colour0, colour1;
};
struct GLPRIM_2DRECT_T {
    float x, y, width, height;
    uint32_t colour;
};
struct GLPRIM_LINE_T {
    uint8_t depth;
    D3DXVECTOR3 start, end;
    uint32_t colour0, colour1;
};
struct GLPRIM_TRI_T {
    uint8_t depth;
    D3DXVECTOR3 p[3];
    uint32_t colour;
};
struct GLPRIM_PLANE_T {
    uint8_t depth;
    D3DXVECTOR3 p[4];
    uint32_t colour;
};
struct GLPRIM_BOX_T {
    uint8_t depth;
    D3DXMATRIX matrix;
    D3DXVECTOR3 min, max;
    uint32_t colour;
};
struct GLPRIM_CIRCLE_T {
    uint8_t depth;
    D3DXVECTOR3 centre;
    float radius;
    uint32_t colour;
};
struct GLPRIM_CIRCLEWAY_T {
    uint8_t depth;
    D3DXVECTOR3 centre, normal;
    float radius, stretch;
    uint32_t colour;
};
struct GLPRIM_CROSS_T {
    uint8_t depth;
    D3DXVECTOR3 centre;
    float size;
    uint32_t colour;
};
struct GLPRIM_CAPSULE_T {
    uint8_t depth;
    D3DXVECTOR3 centre0, centre1;
    float radius;
    uint32_t colour;
};

union _GLPRIM_T {
    GLPRIM_MODEL_T model;
    GLPRIM_2DRECTTEX_T rectTex;
    GLPRIM_2DTRI_T tri2d;
    GLPRIM_2DLINE_T line2d;
    GLPRIM_2DRECT_T rect2d;
    GLPRIM_LINE_T line;
    GLPRIM_TRI_T tri;
    GLPRIM_PLANE_T plane;
    GLPRIM_BOX_T box;
    GLPRIM_CIRCLE_T circle;
    GLPRIM_CIRCLEWAY_T circleWay;
    GLPRIM_CROSS_T cross;
    GLPRIM_CAPSULE_T capsule;
};

// ---- Pool ----

// Count and records to zero; once at start-up.
void GLPRIM_Init();
// End of every frame: the count rewinds unless the update pause is on. Records are not
// cleared.
void GLPRIM_Reset(uint8_t paused);
// Records handed out since the last rewind, and record number index.
int GLPRIM_GetCount();
_GLPRIM_T* GLPRIM_GetRecord(int index);

// ---- Requests ----
// Each takes the draw priority first (higher draws earlier) and answers true when
// registered, false (with a warning) when the pool is full.

// A model drawn in the scene; the entry belongs to the owner task group, so it stays on
// screen while that group is paused.
bool GLPRIM_Model(int priority, int owner, QZL::Model* model);
// Refuses every request.
bool GLPRIM_ModelBlur(int priority, int owner, QZL::Model* model);

// Screen rectangles take virtual-screen coordinates and are scaled to the back buffer.
bool GLPRIM_2DRectTex(int priority, float x, float y, float width, float height, const _GL2DOBJ_T* texture,
                      const float* source, uint32_t colour);
bool GLPRIM_2DRect(int priority, float x, float y, float width, float height, uint32_t colour);
// Debug panels that name no priority: priority 0, behind every other overlay entry.
inline bool GLPRIM_2DRect(float x, float y, float width, float height, uint32_t colour)
{
    return GLPRIM_2DRect(0, x, y, width, height, colour);
}
// Screen triangles and lines take back-buffer pixels.
bool GLPRIM_2DTri(int priority, float x0, float y0, float x1, float y1, float x2, float y2, uint32_t colour);
bool GLPRIM_2DLine(int priority, float x0, float y0, float x1, float y1, uint32_t colour0, uint32_t colour1);

bool GLPRIM_Line(int priority, uint8_t depth, const D3DXVECTOR3* start, const D3DXVECTOR3* end, uint32_t colour0,
                 uint32_t colour1);
bool GLPRIM_Tri(int priority, uint8_t depth, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                uint32_t colour);
// A quadrilateral drawn as a strip: p3 lies opposite p0.
bool GLPRIM_Plane(int priority, uint8_t depth, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                  const D3DXVECTOR3* p3, uint32_t colour);
// The twelve edges of the box min..max placed by the matrix.
bool GLPRIM_Box(int priority, uint8_t depth, const D3DXMATRIX* matrix, const D3DXVECTOR3* min,
                const D3DXVECTOR3* max, uint32_t colour);
// A 16-sided circle facing camera 0.
bool GLPRIM_Circle(int priority, uint8_t depth, const D3DXVECTOR3* centre, float radius, uint32_t colour);
// An ellipse around the normal, stretched by (1 + stretch) along one axis.
bool GLPRIM_CircleWay(int priority, uint8_t depth, const D3DXVECTOR3* centre, const D3DXVECTOR3* normal, float radius,
                      float stretch, uint32_t colour);
// Two lines along camera 0's right and up axes.
bool GLPRIM_Cross(int priority, uint8_t depth, const D3DXVECTOR3* centre, float size, uint32_t colour);
// Outline of a capsule seen from camera 0; equal centres register a circle, a zero radius a line.
bool GLPRIM_Capsule(int priority, uint8_t depth, const D3DXVECTOR3* centre0, const D3DXVECTOR3* centre1,
                    float radius, uint32_t colour);

// ---- Composite requests (one record per part) ----

// The closed outline p0-p1-p2-p3-p0; true when all four lines were registered.
bool GLPRIM_LineQuad(int priority, uint8_t depth, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1,
                     const D3DXVECTOR3* p2, const D3DXVECTOR3* p3, uint32_t colour);
// n + 1 lines each way in the XZ plane, centred on the origin, depth-tested.
void GLPRIM_Grid(int priority, float spacing, int n, uint32_t colour);
// The matrix's X, Y, Z rows from its translation, normalised to the length, in red, green
// and blue.
void GLPRIM_Axis(int priority, uint8_t depth, const D3DXMATRIX* matrix, float length);
// The same axes as thin triangles.
void GLPRIM_AxisTri(int priority, uint8_t depth, const D3DXMATRIX* matrix, float length);
