// Collision primitives and the pair test.
//
// Four kinds of primitive follow matrices or bones through matrix references: a sphere, a line
// with a radius (a capsule), a rectangle lying in a plane and a box. Owners embed the records
// (attack blocks, body shapes, stage obstacles and objects) and own them; primitives own no
// memory. GLCOL_Check compares two primitives and reports a contact point, a unit direction
// from the left primitive toward the right one, a depth and flags.
//
// A primitive whose matrix reference resolves to nothing has no place in the world: the
// world-space functions answer false and every test against it misses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Graphics/QZLMtxRoot.h"
#include "d3dx9/D3DX9Math.h"

// Kinds; any other value is never enabled.
enum GLCOL_TYPE : int32_t {
    GLCOL_TYPE_SPHERE = 1,
    GLCOL_TYPE_LINE = 2,
    GLCOL_TYPE_RECT = 3,
    GLCOL_TYPE_BOX = 4,
};

// Flag word. A primitive takes part in tests only while both enabled and active; the other
// bits depend on the kind. Bits a kind does not list are free for the owner's own marks.
enum : uint32_t {
    GLCOL_FLAG_ENABLE = 0x1,
    GLCOL_FLAG_ACTIVE = 0x2,

    GLCOL_SPHERE_NO_OFFSET = 0x4,  // centre is the root matrix's translation

    GLCOL_LINE_NO_ROOT1 = 0x4,     // offset1 is a world point
    GLCOL_LINE_NO_ROOT2 = 0x8,     // offset2 is a world point
    GLCOL_LINE_NO_OFFSET1 = 0x10,  // end 1 is the first matrix's translation
    GLCOL_LINE_NO_OFFSET2 = 0x20,  // end 2 is the second matrix's translation

    GLCOL_RECT_NO_OFFSET = 0x4,  // centre is the matrix translation
    GLCOL_RECT_NO_ROOT = 0x8,    // offset is the world centre; corners and edges stored once

    GLCOL_BOX_NO_ROOT = 0x4,     // corners are world points
    GLCOL_BOX_ORIENTED = 0x8,    // walls follow the box matrix
    GLCOL_BOX_SOLID = 0x10,      // a solid box instead of a container
    GLCOL_BOX_WALL_LEFT = 0x40,  // X = cornerA.x
    GLCOL_BOX_WALL_RIGHT = 0x80,  // X = cornerB.x
    GLCOL_BOX_WALL_DOWN = 0x100,  // Y = cornerA.y
    GLCOL_BOX_WALL_UP = 0x200,    // Y = cornerB.y
    GLCOL_BOX_WALL_BACK = 0x400,  // Z = cornerA.z
    GLCOL_BOX_WALL_FRONT = 0x800,  // Z = cornerB.z
    GLCOL_BOX_WALL_ALL = 0xFC0,
};

// Result flags (names by GLCOL_GetResultName).
enum : uint32_t {
    GLCOLRES_WAYERROR = 0x1,      // no direction could be found: vector is (0, 1, 0)
    GLCOLRES_SPHLINE_BACK = 0x2,  // sphere-line: the sphere lies behind the line's first end
    GLCOLRES_BOX_LEFT = 0x4,
    GLCOLRES_BOX_RIGHT = 0x8,
    GLCOLRES_BOX_DOWN = 0x10,
    GLCOLRES_BOX_UP = 0x20,
    GLCOLRES_BOX_BACK = 0x40,
    GLCOLRES_BOX_FRONT = 0x80,
};

// Debug colours: enabled and active, enabled only.
constexpr uint32_t GLCOL_COLOR_ACTIVE = 0xFFFF0000;
constexpr uint32_t GLCOL_COLOR_ENABLED = 0xFF0000FF;

struct _GLCOLSPHERE_T {
    D3DXVECTOR3 offset;  // centre in the root's space
    float radius;
};

struct _GLCOLLINE_T {
    MTXROOT_T root2;      // reference of the second end point
    D3DXVECTOR3 offset1;  // end points, each in its own reference's space
    D3DXVECTOR3 offset2;
    float radius;
};

struct _GLCOLRECT_T {
    D3DXVECTOR3 offset;  // centre in the root's space
    float halfWidth;     // along the rectangle's local X
    float halfHeight;    // along the rectangle's local Z
    D3DXVECTOR3 normal;  // unit normal in world space
    D3DXVECTOR3 planeTerm;  // (-normal) * centre, component-wise, at the last GLCOL_UpdateRect
    D3DXVECTOR3 corners[4];  // world corners (stored only without a matrix reference)
    D3DXVECTOR3 edges[4];    // corner 0 - 3, 1 - 0, 2 - 1, 3 - 2 (same condition)
};

struct _GLCOLBOX_T {
    D3DXVECTOR3 cornerA;  // minimum corner in the root's space
    D3DXVECTOR3 cornerB;  // maximum corner
};

struct _GLCOL_T {
    int32_t kind;
    uint32_t flags;
    MTXROOT_T root;
    union {
        _GLCOLSPHERE_T sphere;
        _GLCOLLINE_T line;
        _GLCOLRECT_T rect;
        _GLCOLBOX_T box;
    };
};

static_assert(sizeof(_GLCOL_T) == 180, "_GLCOL_T layout");
static_assert(offsetof(_GLCOL_T, flags) == 4 && offsetof(_GLCOL_T, root) == 8 &&
                  offsetof(_GLCOL_T, sphere.offset) == 40 && offsetof(_GLCOL_T, sphere.radius) == 52 &&
                  offsetof(_GLCOL_T, line.root2) == 40 && offsetof(_GLCOL_T, line.offset1) == 72 &&
                  offsetof(_GLCOL_T, line.offset2) == 84 && offsetof(_GLCOL_T, line.radius) == 96 &&
                  offsetof(_GLCOL_T, rect.halfWidth) == 52 && offsetof(_GLCOL_T, rect.normal) == 60 &&
                  offsetof(_GLCOL_T, rect.planeTerm) == 72 && offsetof(_GLCOL_T, rect.corners) == 84 &&
                  offsetof(_GLCOL_T, rect.edges) == 132 && offsetof(_GLCOL_T, box.cornerA) == 40 &&
                  offsetof(_GLCOL_T, box.cornerB) == 52,
              "_GLCOL_T layout");

// Result of a pair test, zeroed by GLCOL_Check before every test.
struct _GLCOLRES_T {
    uint32_t flags;
    D3DXVECTOR3 point;   // contact point in world space
    D3DXVECTOR3 vector;  // unit direction from the left primitive toward the right one
    float depth;         // overlap measure of the pair test
};

static_assert(sizeof(_GLCOLRES_T) == 32, "_GLCOLRES_T layout");
static_assert(offsetof(_GLCOLRES_T, point) == 4 && offsetof(_GLCOLRES_T, vector) == 16 &&
                  offsetof(_GLCOLRES_T, depth) == 28,
              "_GLCOLRES_T layout");

// ---- Set-up: each makes the primitive enabled and active ----

// A sphere always needs a reference; with none it has no place and never hits. A null offset
// centres it on the root matrix's translation.
void GLCOL_SetSphere(_GLCOL_T* prim, const MTXROOT_T* root, const D3DXVECTOR3* offset, float radius);
// A null reference makes that offset a world point; a null offset puts that end on the
// matrix's translation.
void GLCOL_SetLine(_GLCOL_T* prim, const MTXROOT_T* root1, const D3DXVECTOR3* offset1, const MTXROOT_T* root2,
                   const D3DXVECTOR3* offset2, float radius);
// flags = extraFlags | enabled | active; a null reference makes the corners world points.
void GLCOL_SetBox(_GLCOL_T* prim, const MTXROOT_T* root, const D3DXVECTOR3* cornerA, const D3DXVECTOR3* cornerB,
                  uint32_t extraFlags);
// halfSize = (half width, half height); the normal is stored normalised. A null reference makes
// the offset the world centre, a null offset puts the centre on the matrix's translation.
void GLCOL_SetRect(_GLCOL_T* prim, const MTXROOT_T* root, const D3DXVECTOR3* offset, const D3DXVECTOR2* halfSize,
                   const D3DXVECTOR3* normal);

// ---- Switches (kinds 1-4; any other kind reads as off and is left unchanged) ----

int GLCOL_IsPrimEnabled(const _GLCOL_T* prim);  // 1 or 0
bool GLCOL_IsPrimActive(const _GLCOL_T* prim);
void GLCOL_DisablePrim(_GLCOL_T* prim);
void GLCOL_ActivatePrim(_GLCOL_T* prim);    // only while enabled
void GLCOL_DeactivatePrim(_GLCOL_T* prim);  // only while enabled

// ---- World space: false, outputs untouched, for a primitive of another kind, one that is
// not enabled, or one whose reference resolves to nothing ----

bool GLCOL_GetSphereWorldPos(D3DXVECTOR3* out, const _GLCOL_T* prim);
// Line end points; either output may be null.
bool GLCOL_GetCapsuleWorldPos(D3DXVECTOR3* out1, D3DXVECTOR3* out2, const _GLCOL_T* prim);
// Box corners in world space and their midpoint; any output may be null.
bool GLCOL_GetBoxWorldCorners(D3DXVECTOR3* centre, D3DXVECTOR3* outA, D3DXVECTOR3* outB, const _GLCOL_T* prim);
// Rectangle centre.
bool GLCOL_GetPrimWorldPos(D3DXVECTOR3* out, const _GLCOL_T* prim);

// ---- Rectangle geometry ----

// Refreshes planeTerm and, for a rectangle without a reference, the stored corners and edges.
void GLCOL_UpdateRect(_GLCOL_T* prim);
bool GLCOL_GetRectCorners(D3DXVECTOR3 out[4], const _GLCOL_T* prim);
bool GLCOL_GetRectCornersEdges(D3DXVECTOR3 corners[4], D3DXVECTOR3 edges[4], const _GLCOL_T* prim);

// ---- Box walls ----

// One wall of a box in world space: a point on it and its unit inward normal. The wall is the
// first of the result flags in the order down, up, back, front, left, right; false when none
// is given or the box has no place.
bool GLCOL_GetBoxFace(D3DXVECTOR3* point, D3DXVECTOR3* normal, const _GLCOL_T* box, uint32_t faces);

// ---- Names and debug drawing ----

// Name of result flag bit 0..31 ("WAYERROR", ..., "BOX_FRONT", then "08" ... "31").
const char* GLCOL_GetResultName(int bit);
// Registers an enabled primitive for this frame's debug drawing: red when active, else blue.
void GLCOL_Draw(const _GLCOL_T* prim);
void GLCOL_DrawColor(const _GLCOL_T* prim, uint32_t argb);

// ---- Pair test ----

// Whether two enabled and active primitives touch; with a result, where and how.
bool GLCOL_Check(_GLCOLRES_T* result, const _GLCOL_T* left, const _GLCOL_T* right);

// A primitive's world form, resolved once and reused for every pair of a test pass (the
// matrices it follows must not move during the pass). Spheres and lines keep their world
// points; rectangles and boxes resolve in each pair test.
struct _GLCOLWORLD_T {
    const _GLCOL_T* prim;
    bool active;       // enabled and active
    bool placed;       // a sphere's or line's points resolved
    D3DXVECTOR3 p0;    // sphere centre; line end 1
    D3DXVECTOR3 p1;    // line end 2
};

void GLCOL_ResolveWorld(_GLCOLWORLD_T* out, const _GLCOL_T* prim);
// GLCOL_Check on two resolved primitives: the same answer and result.
bool GLCOL_CheckWorld(_GLCOLRES_T* result, const _GLCOLWORLD_T* left, const _GLCOLWORLD_T* right);
