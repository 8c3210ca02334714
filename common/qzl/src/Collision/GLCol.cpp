// Collision primitives: set-up, switches, world positions, rectangle geometry, result names
// and debug drawing.
#include "Collision/GLCol.h"

#include <cstring>

#include "Graphics/QZLPrimitive.h"
#include "Utility/QZLMathFunction.h"

namespace {

// The range test relies on the shape kinds being numbered without a gap from sphere to box. A
// record of another kind counts as neither enabled nor active, whatever its flags hold.
bool IsKnownKind(int32_t kind) { return kind >= GLCOL_TYPE_SPHERE && kind <= GLCOL_TYPE_BOX; }

// Guards the world-space getters: the fields of one shape mean nothing for another kind, so the
// kind is checked before they are read.
bool IsEnabledKind(const _GLCOL_T* prim, int32_t kind)
{
    return prim->kind == kind && (prim->flags & GLCOL_FLAG_ENABLE) != 0;
}

// A point given in a reference's space: the matrix translation when no offset is given, else
// the offset turned and moved by the matrix. False when the reference resolves to nothing.
bool ResolvePoint(D3DXVECTOR3* out, const MTXROOT_T* root, const D3DXVECTOR3* offset, bool noOffset)
{
    // A failed lookup returns before out is touched, so the caller's value survives.
    D3DXMATRIX m;
    if (!MTXROOT_GetMatrix(&m, root)) {
        return false;
    }
    if (noOffset) {
        *out = *MTX_Position(&m);
    } else {
        VEC3_Transform(out, &m, offset);
    }
    return true;
}

// Corners and edges of a rectangle around the world centre p: the frame has the normal as its
// Y axis, so the rectangle lies in the frame's XZ plane.
void BuildRect(D3DXVECTOR3 corners[4], D3DXVECTOR3 edges[4], const _GLCOLRECT_T& rect, const D3DXVECTOR3& p)
{
    D3DXMATRIX frame;
    MTX_FromDirection(&frame, 1, &rect.normal, true);
    MTX_SetRow(&frame, 3, &p);
    const float w = rect.halfWidth, h = rect.halfHeight;
    // The corners run around the outline, so neighbours in the array share a side; the quad
    // drawing and the edges below depend on that. Half sizes 2 and 1 give (-2, -1), (2, -1), (2,
    // 1), (-2, 1) in X and Z.
    const D3DXVECTOR3 local[4] = {
        D3DXVECTOR3(-w, 0.0f, -h), D3DXVECTOR3(w, 0.0f, -h), D3DXVECTOR3(w, 0.0f, h), D3DXVECTOR3(-w, 0.0f, h)};
    for (int i = 0; i < 4; ++i) {
        VEC3_Transform(&corners[i], &frame, &local[i]);
    }
    if (edges) {
        // Edge i leads from the previous corner to corner i, with edge 0 closing the loop from
        // corner 3. For half sizes 2 and 1, edge 0 is (0, 0, -2) and edge 1 is (4, 0, 0) in the
        // frame, so the four add up to zero.
        VEC3_Sub(&edges[0], &corners[0], &corners[3]);
        VEC3_Sub(&edges[1], &corners[1], &corners[0]);
        VEC3_Sub(&edges[2], &corners[2], &corners[1]);
        VEC3_Sub(&edges[3], &corners[3], &corners[2]);
    }
}

// The shape of one primitive for the frame's debug drawing.
struct DebugShape {
    // Decides which of the fields below are filled and read.
    int32_t kind;
    D3DXVECTOR3 points[4];  // sphere centre; line ends; rectangle corners; box corners A, B
    D3DXMATRIX matrix;      // box frame
    // Set for spheres and lines; rectangles and boxes leave it at 0.
    float radius;
    uint32_t argb;
};

// Hands a shape to the frame's registered primitives (a circle, capsule, closed quad or box,
// each with priority 0 and no depth test).
void RegisterDebugShape(const DebugShape& shape)
{
    switch (shape.kind) {
        case GLCOL_TYPE_SPHERE:
            GLPRIM_Circle(0, 0, &shape.points[0], shape.radius, shape.argb);
            break;
        case GLCOL_TYPE_LINE:
            GLPRIM_Capsule(0, 0, &shape.points[0], &shape.points[1], shape.radius, shape.argb);
            break;
        case GLCOL_TYPE_RECT:
            GLPRIM_LineQuad(0, 0, &shape.points[0], &shape.points[1], &shape.points[2], &shape.points[3], shape.argb);
            break;
        case GLCOL_TYPE_BOX:
            GLPRIM_Box(0, 0, &shape.matrix, &shape.points[0], &shape.points[1], shape.argb);
            break;
        default:
            break;
    }
}

// Indexed by bit number, so the order must follow the result bits. Bits without a name show their
// own number.
const char* const kResultNames[32] = {
    "WAYERROR", "SPHLINE_BACK", "BOX_LEFT", "BOX_RIGHT", "BOX_DOWN", "BOX_UP", "BOX_BACK", "BOX_FRONT",
    "08",       "09",           "10",       "11",        "12",       "13",     "14",       "15",
    "16",       "17",           "18",       "19",        "20",       "21",     "22",       "23",
    "24",       "25",           "26",       "27",        "28",       "29",     "30",       "31",
};

}  // namespace

// ---- Set-up ----

void GLCOL_SetSphere(_GLCOL_T* prim, const MTXROOT_T* root, const D3DXVECTOR3* offset, float radius)
{
    // The flags are assigned, not added to, so nothing of a reused record remains; the NO_ flag
    // has to be set after that. A sphere has no flag for a missing root, so its position always
    // comes from the root's matrix.
    prim->kind = GLCOL_TYPE_SPHERE;
    prim->flags = GLCOL_FLAG_ENABLE | GLCOL_FLAG_ACTIVE;
    // Emptied first so that a reused record never follows its previous owner's matrix.
    MTXROOT_Clear(&prim->root);
    MTXROOT_Copy(&prim->root, root);
    if (offset) {
        prim->sphere.offset = *offset;
    } else {
        VEC3_Zero(&prim->sphere.offset);
        // Tells the position lookup to take the matrix translation directly instead of
        // transforming a zero offset.
        prim->flags |= GLCOL_SPHERE_NO_OFFSET;
    }
    prim->sphere.radius = radius;
}

// A capsule whose ends can follow two different matrices, for example two joints. An end without a
// root takes its offset as a world position, and an end with neither root nor offset sits at the
// world origin.
void GLCOL_SetLine(_GLCOL_T* prim, const MTXROOT_T* root1, const D3DXVECTOR3* offset1, const MTXROOT_T* root2,
                   const D3DXVECTOR3* offset2, float radius)
{
    prim->kind = GLCOL_TYPE_LINE;
    prim->flags = GLCOL_FLAG_ENABLE | GLCOL_FLAG_ACTIVE;
    MTXROOT_Clear(&prim->root);
    // Both references are emptied before the null tests, so an end that gets no root does not keep
    // the one from an earlier use.
    MTXROOT_Clear(&prim->line.root2);
    if (root1) {
        MTXROOT_Copy(&prim->root, root1);
    } else {
        prim->flags |= GLCOL_LINE_NO_ROOT1;
    }
    if (root2) {
        MTXROOT_Copy(&prim->line.root2, root2);
    } else {
        prim->flags |= GLCOL_LINE_NO_ROOT2;
    }
    prim->line.radius = radius;
    if (offset1) {
        prim->line.offset1 = *offset1;
    } else {
        VEC3_Zero(&prim->line.offset1);
        prim->flags |= GLCOL_LINE_NO_OFFSET1;
    }
    if (offset2) {
        prim->line.offset2 = *offset2;
    } else {
        VEC3_Zero(&prim->line.offset2);
        prim->flags |= GLCOL_LINE_NO_OFFSET2;
    }
}

// The corners are two opposite ones in the root's space, or in world space without a root. Both
// are required, unlike the offsets of the other shapes. The extra flags are kept beside the
// switches set here.
void GLCOL_SetBox(_GLCOL_T* prim, const MTXROOT_T* root, const D3DXVECTOR3* cornerA, const D3DXVECTOR3* cornerB,
                  uint32_t extraFlags)
{
    prim->kind = GLCOL_TYPE_BOX;
    prim->flags = extraFlags | GLCOL_FLAG_ENABLE | GLCOL_FLAG_ACTIVE;
    MTXROOT_Clear(&prim->root);
    if (root) {
        MTXROOT_Copy(&prim->root, root);
    } else {
        prim->flags |= GLCOL_BOX_NO_ROOT;
    }
    prim->box.cornerA = *cornerA;
    prim->box.cornerB = *cornerB;
}

// Takes half sizes, so a halfSize of (2, 1) makes a rectangle 4 by 2. The offset is its centre, in
// the root's space or in the world without a root. The normal can have any length but zero, as it
// is normalised here.
void GLCOL_SetRect(_GLCOL_T* prim, const MTXROOT_T* root, const D3DXVECTOR3* offset, const D3DXVECTOR2* halfSize,
                   const D3DXVECTOR3* normal)
{
    prim->kind = GLCOL_TYPE_RECT;
    prim->flags = GLCOL_FLAG_ENABLE | GLCOL_FLAG_ACTIVE;
    MTXROOT_Clear(&prim->root);
    if (root) {
        MTXROOT_Copy(&prim->root, root);
    } else {
        prim->flags |= GLCOL_RECT_NO_ROOT;
    }
    prim->rect.halfWidth = halfSize->x;
    prim->rect.halfHeight = halfSize->y;
    VEC3_Normalize(&prim->rect.normal, normal);
    if (offset) {
        prim->rect.offset = *offset;
    } else {
        VEC3_Zero(&prim->rect.offset);
        prim->flags |= GLCOL_RECT_NO_OFFSET;
    }
    // Comes last because it reads the flags, normal, sizes and offset set above to work out the
    // plane term and, without a root, the corners.
    GLCOL_UpdateRect(prim);
}

// ---- Switches ----

int GLCOL_IsPrimEnabled(const _GLCOL_T* prim)
{
    // Returns the flag bit itself rather than 1, so test the result for non-zero.
    return IsKnownKind(prim->kind) ? static_cast<int>(prim->flags & GLCOL_FLAG_ENABLE) : 0;
}

// Active alone is not enough: a disabled primitive answers false even though its active bit may
// still be set.
bool GLCOL_IsPrimActive(const _GLCOL_T* prim)
{
    const uint32_t on = GLCOL_FLAG_ENABLE | GLCOL_FLAG_ACTIVE;
    return IsKnownKind(prim->kind) && (prim->flags & on) == on;
}

// The active bit is left as it was. In this code the enable bit comes back through the Set
// functions, which also make the primitive active again.
void GLCOL_DisablePrim(_GLCOL_T* prim)
{
    if (IsKnownKind(prim->kind)) {
        prim->flags &= ~GLCOL_FLAG_ENABLE;
    }
}

// Ignored for a disabled primitive, as is GLCOL_DeactivatePrim, so the active bit is frozen while
// the primitive is disabled.
void GLCOL_ActivatePrim(_GLCOL_T* prim)
{
    if (GLCOL_IsPrimEnabled(prim)) {
        prim->flags |= GLCOL_FLAG_ACTIVE;
    }
}

void GLCOL_DeactivatePrim(_GLCOL_T* prim)
{
    if (GLCOL_IsPrimEnabled(prim)) {
        prim->flags &= ~GLCOL_FLAG_ACTIVE;
    }
}

// ---- World space ----

bool GLCOL_GetSphereWorldPos(D3DXVECTOR3* out, const _GLCOL_T* prim)
{
    // Enabled is enough here; an inactive sphere still has a position, which lets it be drawn in
    // the other colour.
    if (!IsEnabledKind(prim, GLCOL_TYPE_SPHERE)) {
        return false;
    }
    return ResolvePoint(out, &prim->root, &prim->sphere.offset, (prim->flags & GLCOL_SPHERE_NO_OFFSET) != 0);
}

// Either output may be null when just one end is wanted. If one end's reference fails, the whole
// call fails and neither is written.
bool GLCOL_GetCapsuleWorldPos(D3DXVECTOR3* out1, D3DXVECTOR3* out2, const _GLCOL_T* prim)
{
    if (!IsEnabledKind(prim, GLCOL_TYPE_LINE)) {
        return false;
    }
    // Both ends resolve before either output is written.
    D3DXVECTOR3 p1 = prim->line.offset1, p2 = prim->line.offset2;
    // An end without a root skips the lookup and keeps the offset it was initialised with, already
    // a world position.
    if (!(prim->flags & GLCOL_LINE_NO_ROOT1) &&
        !ResolvePoint(&p1, &prim->root, &prim->line.offset1, (prim->flags & GLCOL_LINE_NO_OFFSET1) != 0)) {
        return false;
    }
    if (!(prim->flags & GLCOL_LINE_NO_ROOT2) &&
        !ResolvePoint(&p2, &prim->line.root2, &prim->line.offset2, (prim->flags & GLCOL_LINE_NO_OFFSET2) != 0)) {
        return false;
    }
    if (out1) {
        *out1 = p1;
    }
    if (out2) {
        *out2 = p2;
    }
    return true;
}

// Gives the same two opposite corners after the root's transform, not a world-aligned minimum and
// maximum: once the root is turned, the pair alone no longer describes the box. Each output may be
// null.
bool GLCOL_GetBoxWorldCorners(D3DXVECTOR3* centre, D3DXVECTOR3* outA, D3DXVECTOR3* outB, const _GLCOL_T* prim)
{
    if (!IsEnabledKind(prim, GLCOL_TYPE_BOX)) {
        return false;
    }
    D3DXVECTOR3 a = prim->box.cornerA, b = prim->box.cornerB;
    if (!(prim->flags & GLCOL_BOX_NO_ROOT)) {
        D3DXMATRIX m;
        if (!MTXROOT_GetMatrix(&m, &prim->root)) {
            return false;
        }
        VEC3_Transform(&a, &m, &prim->box.cornerA);
        VEC3_Transform(&b, &m, &prim->box.cornerB);
    }
    if (centre) {
        // The midpoint of opposite corners is the box centre under rotation too: (-1, 0, -1) and
        // (1, 2, 1) give (0, 1, 0).
        VEC3_Lerp(centre, &a, &b, 0.5f);
    }
    if (outA) {
        *outA = a;
    }
    if (outB) {
        *outB = b;
    }
    return true;
}

// Answers for rectangles alone, returning the centre; other kinds get false.
bool GLCOL_GetPrimWorldPos(D3DXVECTOR3* out, const _GLCOL_T* prim)
{
    if (!IsEnabledKind(prim, GLCOL_TYPE_RECT)) {
        return false;
    }
    if (prim->flags & GLCOL_RECT_NO_ROOT) {
        *out = prim->rect.offset;
        return true;
    }
    return ResolvePoint(out, &prim->root, &prim->rect.offset, (prim->flags & GLCOL_RECT_NO_OFFSET) != 0);
}

// ---- Rectangle geometry ----

void GLCOL_UpdateRect(_GLCOL_T* prim)
{
    // The stored plane term belongs to the position at the time of this call, so a rectangle that
    // follows a root needs the call again after the root has moved. If the centre cannot be
    // resolved, the old values stay.
    D3DXVECTOR3 p;
    if (!GLCOL_GetPrimWorldPos(&p, prim)) {
        return;
    }
    D3DXVECTOR3 negNormal;
    VEC3_Negate(&negNormal, &prim->rect.normal);
    // Multiplied component by component; the sum of the three is the constant of the plane
    // equation. Normal (0, 1, 0) at centre (3, 2, 0) gives (0, -2, 0), so a point q lies on the
    // plane when q.y - 2 = 0.
    VEC3_Mul(&prim->rect.planeTerm, &negNormal, &p);
    // Corners are stored just for a rectangle fixed in the world. With a root they would go stale
    // as it moves, so GLCOL_GetRectCornersEdges builds them on request.
    if (prim->flags & GLCOL_RECT_NO_ROOT) {
        BuildRect(prim->rect.corners, prim->rect.edges, prim->rect, p);
    }
}

// The edges may be null, the corners may not. Nothing is written when the result is false.
bool GLCOL_GetRectCornersEdges(D3DXVECTOR3 corners[4], D3DXVECTOR3 edges[4], const _GLCOL_T* prim)
{
    if (!IsEnabledKind(prim, GLCOL_TYPE_RECT)) {
        return false;
    }
    if (prim->flags & GLCOL_RECT_NO_ROOT) {
        std::memcpy(corners, prim->rect.corners, sizeof(prim->rect.corners));
        if (edges) {
            std::memcpy(edges, prim->rect.edges, sizeof(prim->rect.edges));
        }
        return true;
    }
    D3DXVECTOR3 p;
    if (!GLCOL_GetPrimWorldPos(&p, prim)) {
        return false;
    }
    // The root supplies the centre alone: the normal is used as stored, so turning the root moves
    // the rectangle without tilting it.
    BuildRect(corners, edges, prim->rect, p);
    return true;
}

bool GLCOL_GetRectCorners(D3DXVECTOR3 out[4], const _GLCOL_T* prim)
{
    return GLCOL_GetRectCornersEdges(out, nullptr, prim);
}

// ---- Names and debug drawing ----

const char* GLCOL_GetResultName(int bit)
{
    return bit >= 0 && bit < 32 ? kResultNames[bit] : "";
}

// The colour shows the state: one for active, one for enabled but inactive. Disabled primitives
// are dropped in GLCOL_DrawColor.
void GLCOL_Draw(const _GLCOL_T* prim)
{
    GLCOL_DrawColor(prim, GLCOL_IsPrimActive(prim) ? GLCOL_COLOR_ACTIVE : GLCOL_COLOR_ENABLED);
}

void GLCOL_DrawColor(const _GLCOL_T* prim, uint32_t argb)
{
    if (!GLCOL_IsPrimEnabled(prim)) {
        return;
    }
    // Zeroed so that fields a kind does not fill have a defined value.
    DebugShape shape = {};
    shape.kind = prim->kind;
    shape.argb = argb;
    bool placed = false;
    switch (prim->kind) {
        case GLCOL_TYPE_SPHERE:
            placed = GLCOL_GetSphereWorldPos(&shape.points[0], prim);
            shape.radius = prim->sphere.radius;
            break;
        case GLCOL_TYPE_LINE:
            placed = GLCOL_GetCapsuleWorldPos(&shape.points[0], &shape.points[1], prim);
            shape.radius = prim->line.radius;
            break;
        case GLCOL_TYPE_RECT:
            placed = GLCOL_GetRectCorners(shape.points, prim);
            break;
        case GLCOL_TYPE_BOX:
            // Here the corners stay in the box's own space and the matrix goes along, since world
            // corners from GLCOL_GetBoxWorldCorners would lose the orientation.
            shape.points[0] = prim->box.cornerA;
            shape.points[1] = prim->box.cornerB;
            if (prim->flags & GLCOL_BOX_NO_ROOT) {
                MTX_Identity(&shape.matrix);
                placed = true;
            } else {
                placed = MTXROOT_GetMatrix(&shape.matrix, &prim->root);
            }
            break;
        default:
            break;
    }
    // A primitive whose reference resolves to nothing is left out of the frame instead of being
    // drawn at the origin.
    if (placed) {
        RegisterDebugShape(shape);
    }
}
