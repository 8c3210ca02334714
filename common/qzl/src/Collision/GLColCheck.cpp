// The pair test between two collision primitives.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Collision/GLCol.h"
#include "Utility/QZLMathFunction.h"

namespace {

// Near-zero limit: a single-precision value compared in double precision.
constexpr double kEps = static_cast<double>(0.0001f);
// Floor of line radii and degeneracy limit of the line-line test.
constexpr float kTiny = FLT_EPSILON;

bool NearZero(float v) { return static_cast<double>(v) < kEps; }

inline float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

void SetWayError(_GLCOLRES_T* res)
{
    res->flags |= GLCOLRES_WAYERROR;
    VEC3_Set(&res->vector, 0.0f, 1.0f, 0.0f);
}

// ---- Resolved geometry ----

struct Rect {
    D3DXVECTOR3 centre;
    D3DXVECTOR3 normal;
    float halfWidth, halfHeight;
    D3DXVECTOR3 corners[4];
    D3DXVECTOR3 edges[4];
};

bool ResolveRect(Rect* r, const _GLCOL_T* prim)
{
    if (!GLCOL_GetPrimWorldPos(&r->centre, prim) || !GLCOL_GetRectCornersEdges(r->corners, r->edges, prim)) {
        return false;
    }
    r->normal = prim->rect.normal;
    r->halfWidth = prim->rect.halfWidth;
    r->halfHeight = prim->rect.halfHeight;
    return true;
}

// The box's own frame. With a reference, T is the matrix translation and a local point is the
// world offset from T turned back by the matrix; the corners are local. Without one the corners
// are world points, local and world coincide and T is the corners' midpoint.
struct BoxFrame {
    const _GLCOLBOX_T* box;
    bool hasRoot;
    D3DXVECTOR3 T;
    D3DXMATRIX matrix;
    D3DXMATRIX inverse;

    void ToLocal(D3DXVECTOR3* out, const D3DXVECTOR3& p) const
    {
        if (hasRoot) {
            const D3DXVECTOR3 d = p - T;
            VEC3_TransformNormal(out, &inverse, &d);
        } else {
            *out = p;
        }
    }
    void ToWorld(D3DXVECTOR3* out, const D3DXVECTOR3& local) const
    {
        if (hasRoot) {
            VEC3_TransformNormal(out, &matrix, &local);
            *out += T;
        } else {
            *out = local;
        }
    }
};

bool ResolveBoxFrame(BoxFrame* f, const _GLCOL_T* prim)
{
    if (prim->kind != GLCOL_TYPE_BOX || !(prim->flags & GLCOL_FLAG_ENABLE)) {
        return false;
    }
    f->box = &prim->box;
    f->hasRoot = (prim->flags & GLCOL_BOX_NO_ROOT) == 0;
    if (!f->hasRoot) {
        VEC3_Lerp(&f->T, &prim->box.cornerA, &prim->box.cornerB, 0.5f);
        return true;
    }
    if (!MTXROOT_GetMatrix(&f->matrix, &prim->root)) {
        return false;
    }
    // A box matrix that cannot be inverted has no frame.
    if (!D3DXMatrixInverse(&f->inverse, nullptr, &f->matrix)) {
        return false;
    }
    f->T = *MTX_Position(&f->matrix);
    return true;
}

// One wall in world space: a point on it and its unit inward normal.
bool BoxFace(D3DXVECTOR3* point, D3DXVECTOR3* normal, const BoxFrame& f, uint32_t faces)
{
    const D3DXVECTOR3& a = f.box->cornerA;
    const D3DXVECTOR3& b = f.box->cornerB;
    D3DXVECTOR3 p, n;
    if (faces & GLCOLRES_BOX_DOWN) {
        p = a;
        VEC3_Set(&n, 0.0f, 1.0f, 0.0f);
    } else if (faces & GLCOLRES_BOX_UP) {
        VEC3_Set(&p, a.x, b.y, a.z);
        VEC3_Set(&n, 0.0f, -1.0f, 0.0f);
    } else if (faces & GLCOLRES_BOX_BACK) {
        p = a;
        VEC3_Set(&n, 0.0f, 0.0f, 1.0f);
    } else if (faces & GLCOLRES_BOX_FRONT) {
        VEC3_Set(&p, a.x, a.y, b.z);
        VEC3_Set(&n, 0.0f, 0.0f, -1.0f);
    } else if (faces & GLCOLRES_BOX_LEFT) {
        p = a;
        VEC3_Set(&n, 1.0f, 0.0f, 0.0f);
    } else if (faces & GLCOLRES_BOX_RIGHT) {
        VEC3_Set(&p, b.x, a.y, a.z);
        VEC3_Set(&n, -1.0f, 0.0f, 0.0f);
    } else {
        return false;
    }
    f.ToWorld(point, p);
    if (f.hasRoot) {
        // A plane's normal goes through the inverse transpose of the point transform.
        const D3DXMATRIX& m = f.inverse;
        D3DXVECTOR3 w(m._11 * n.x + m._12 * n.y + m._13 * n.z, m._21 * n.x + m._22 * n.y + m._23 * n.z,
                      m._31 * n.x + m._32 * n.y + m._33 * n.z);
        VEC3_Normalize(normal, &w);
    } else {
        *normal = n;
    }
    return true;
}

// Contact point on a wall: where the line through the sphere centre c and the box's T meets
// the wall's plane; when that line runs along the wall (or c is T), c dropped onto the plane.
void WallPoint(D3DXVECTOR3* out, const BoxFrame& f, const D3DXVECTOR3& wallPoint, const D3DXVECTOR3& n,
               const D3DXVECTOR3& c)
{
    const D3DXVECTOR3 tc = f.T - c;
    const float across = D3DXVec3Dot(&n, &tc);
    if (std::fabs(static_cast<double>(across)) < kEps) {
        const D3DXVECTOR3 fc = wallPoint - c;
        *out = c + n * D3DXVec3Dot(&n, &fc);
        return;
    }
    const D3DXVECTOR3 ft = wallPoint - f.T;
    *out = f.T + tc * (D3DXVec3Dot(&n, &ft) / across);
}

// Unit vector toward `to`, or "WAYERROR" with (0, 1, 0) when the two points coincide.
void VectorToward(_GLCOLRES_T* res, const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    const D3DXVECTOR3 d = to - from;
    const float len = D3DXVec3Length(&d);
    if (NearZero(len)) {
        SetWayError(res);
    } else {
        res->vector = d / len;
    }
}

// ---- Pair tests (res may be null) ----

inline bool SphereSphere(_GLCOLRES_T* res, const D3DXVECTOR3& a, float ra, const D3DXVECTOR3& b, float rb)
{
    if (NearZero(ra) || NearZero(rb)) {
        return false;
    }
    const D3DXVECTOR3 ab = a - b;
    const float R = ra + rb;
    // Clearly apart (by more than rounding can blur): no square root needed.
    const float d2 = D3DXVec3LengthSq(&ab);
    if (d2 > R * R * 1.001f) {
        return false;
    }
    const float d = std::sqrt(d2);
    if (R < d) {
        return false;
    }
    if (res) {
        res->depth = R - d;
        if (NearZero(d)) {
            SetWayError(res);
            res->point = a;
        } else {
            const D3DXVECTOR3 n = ab / d;
            // The middle of the overlap on the line of centres.
            res->point = a + n * (res->depth * 0.5f - ra);
            res->vector = -n;
        }
    }
    return true;
}

bool SphereLine(_GLCOLRES_T* res, const D3DXVECTOR3& c, float rs, D3DXVECTOR3 p0, D3DXVECTOR3 p1, float rl)
{
    const float R = rl + rs;
    const D3DXVECTOR3 v = p1 - p0;
    if (NearZero(D3DXVec3Length(&v))) {
        return SphereSphere(res, c, rs, p1, rl);
    }
    // Distance to the end P1 when within reach, else to P0, else to the segment's interior.
    float d = Distance(c, p1);
    if (R < d) {
        d = Distance(c, p0);
        if (R < d) {
            const D3DXVECTOR3 cp = c - p0;
            const float t = D3DXVec3Dot(&cp, &v);
            const float L2 = D3DXVec3LengthSq(&v);
            if (!(0.0f < t && t < L2)) {
                return false;
            }
            const D3DXVECTOR3 foot = p0 + v * (t / L2);
            d = Distance(foot, c);
            if (R < d) {
                return false;
            }
        }
    }
    if (!res) {
        return true;
    }
    res->depth = R - d;

    // Move the line toward c by the line's share of the two radii.
    D3DXVECTOR3 k;
    if (VEC3_TriangleNormal(&k, &p0, &p1, &c) && R > 0.0f) {
        D3DXVECTOR3 n;
        VEC3_Normalize(&n, &k);
        const D3DXVECTOR3 pc = p0 - c;
        const float s = D3DXVec3Dot(&n, &pc);
        const D3DXVECTOR3 shift = n * (s * rl / R);
        p0 -= shift;
        p1 -= shift;
    }

    // From P0 along the line (backward when c lies behind P0) to where it enters the sphere.
    const D3DXVECTOR3 u = p0 - c;
    const D3DXVECTOR3 axis = p1 - p0;
    D3DXVECTOR3 w;
    if (D3DXVec3Dot(&u, &axis) < 0.0f) {
        w = axis;
    } else {
        res->flags |= GLCOLRES_SPHLINE_BACK;
        w = p0 - p1;
    }
    const float wl = D3DXVec3Length(&w);
    if (!NearZero(wl)) {
        const D3DXVECTOR3 dir = w / wl;
        const float A = D3DXVec3Dot(&dir, &dir);
        const float B = 2.0f * D3DXVec3Dot(&u, &dir);
        const float C = D3DXVec3LengthSq(&u) - rs * rs;
        const float D = std::fabs(B * B - 4.0f * A * C);
        const float q = NearZero(D) ? 0.0f : std::sqrt(D);
        const float t = (-B - q) / (2.0f * A);
        res->point = p0 + dir * t;
        const D3DXVECTOR3 pc = res->point - c;
        const float len = D3DXVec3Length(&pc);
        if (NearZero(len)) {
            VEC3_Normalize(&res->vector, &axis);
        } else {
            res->vector = pc / len;
        }
    } else {
        res->point = p0;
        VectorToward(res, c, p0);
    }
    return true;
}

// X outside any edge of the rectangle, seen along its normal.
bool OutsideRect(const Rect& r, const D3DXVECTOR3& x)
{
    for (int i = 0; i < 4; ++i) {
        const D3DXVECTOR3 xc = x - r.corners[i];
        D3DXVECTOR3 cross;
        D3DXVec3Cross(&cross, &xc, &r.edges[i]);
        if (static_cast<double>(D3DXVec3Dot(&cross, &r.normal)) > kEps) {
            return true;
        }
    }
    return false;
}

// Where the line through a and b meets the rectangle's plane; false when parallel.
bool RectPlaneHit(D3DXVECTOR3* out, const Rect& r, const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXPLANE plane;
    D3DXPlaneFromPointNormal(&plane, &r.centre, &r.normal);
    return D3DXPlaneIntersectLine(out, &plane, &a, &b) != nullptr;
}

bool SphereRect(_GLCOLRES_T* res, const D3DXVECTOR3& c, float rs, const Rect& r)
{
    if (NearZero(rs)) {
        return false;
    }
    if (NearZero(std::fabs(r.halfWidth)) && NearZero(std::fabs(r.halfHeight))) {
        return false;
    }
    // Distance from the plane through the rectangle's present centre.
    const D3DXVECTOR3 cr = c - r.centre;
    const float d = std::fabs(D3DXVec3Dot(&r.normal, &cr));
    if (rs < d) {
        return false;
    }
    D3DXVECTOR3 x;
    const D3DXVECTOR3 along = c + r.normal;
    if (!RectPlaneHit(&x, r, c, along) || OutsideRect(r, x)) {
        return false;
    }
    if (res) {
        res->depth = d;
        res->point = x;
        res->vector = r.normal;
    }
    return true;
}

bool LineRect(_GLCOLRES_T* res, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float rl, const Rect& r)
{
    if (NearZero(std::fabs(r.halfWidth)) && NearZero(std::fabs(r.halfHeight))) {
        return false;
    }
    const float rad = std::max(rl, kTiny);
    const D3DXVECTOR3 v = p1 - p0;
    const float len = D3DXVec3Length(&v);
    if (NearZero(len)) {
        return SphereRect(res, p1, rl, r);
    }
    // The segment lengthened by the radius at both ends must reach across the plane.
    const D3DXVECTOR3 dir = v / len;
    const D3DXVECTOR3 q0 = p0 - dir * rad - r.centre;
    const D3DXVECTOR3 q1 = p1 + dir * rad - r.centre;
    const float s0 = D3DXVec3Dot(&q0, &r.normal);
    const float s1 = D3DXVec3Dot(&q1, &r.normal);
    if (!(static_cast<double>(s0 * s1) < kEps)) {
        return false;
    }
    D3DXVECTOR3 x;
    if (!RectPlaneHit(&x, r, p0, p1) || OutsideRect(r, x)) {
        return false;
    }
    if (res) {
        res->depth = 0.0f;
        res->point = x;
        res->vector = r.normal;
    }
    return true;
}

bool LineLine(_GLCOLRES_T* res, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float ra, const D3DXVECTOR3& q0,
              const D3DXVECTOR3& q1, float rb)
{
    ra = std::max(ra, kTiny);
    rb = std::max(rb, kTiny);
    // Closest points p0 + d1 s and q0 + d2 t of the two segments.
    const D3DXVECTOR3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    const float a = D3DXVec3Dot(&d1, &d1), e = D3DXVec3Dot(&d2, &d2), f = D3DXVec3Dot(&d2, &r);
    float s, t;
    if (a <= kTiny && e <= kTiny) {
        s = t = 0.0f;
    } else if (a <= kTiny) {
        s = 0.0f;
        t = std::clamp(f / e, 0.0f, 1.0f);
    } else {
        const float c = D3DXVec3Dot(&d1, &r);
        if (e <= kTiny) {
            t = 0.0f;
            s = std::clamp(-c / a, 0.0f, 1.0f);
        } else {
            const float b = D3DXVec3Dot(&d1, &d2);
            const float den = a * e - b * b;
            s = den != 0.0f ? std::clamp((b * f - c * e) / den, 0.0f, 1.0f) : 0.0f;
            t = (b * s + f) / e;
            if (t < 0.0f) {
                t = 0.0f;
                s = std::clamp(-c / a, 0.0f, 1.0f);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = std::clamp((b - c) / a, 0.0f, 1.0f);
            }
        }
    }
    const D3DXVECTOR3 c1 = p0 + d1 * s, c2 = q0 + d2 * t;
    const D3DXVECTOR3 gap = c2 - c1;
    const float dist = D3DXVec3Length(&gap);
    const float depth = ra + rb - dist;
    // Touching is a hit, with or without a result.
    if (!(depth >= 0.0f)) {
        return false;
    }
    if (res) {
        res->point = (c1 + c2) * 0.5f;
        res->depth = depth;
        if (depth + kTiny < ra + rb) {
            VectorToward(res, c1, c2);
        } else {
            // The axes meet: no direction between them, take the first line's.
            VEC3_NormalizeSafe(&res->vector, &d1);
        }
    }
    return true;
}

// A sphere inside a room whose enabled walls keep it in.
bool SphereContainer(_GLCOLRES_T* res, const D3DXVECTOR3& c, float rs, const BoxFrame& f, uint32_t walls)
{
    const D3DXVECTOR3& A = f.box->cornerA;
    const D3DXVECTOR3& B = f.box->cornerB;
    D3DXVECTOR3 L;
    f.ToLocal(&L, c);
    float best = FLT_MAX;
    uint32_t flags = 0, last = 0;
    if (walls & GLCOL_BOX_WALL_DOWN) {
        best = L.y - A.y;
        flags = last = GLCOLRES_BOX_DOWN;
    }
    const struct {
        uint32_t wall;
        float v;
        uint32_t face;
    } rest[] = {
        {GLCOL_BOX_WALL_UP, B.y - L.y, GLCOLRES_BOX_UP},       {GLCOL_BOX_WALL_BACK, L.z - A.z, GLCOLRES_BOX_BACK},
        {GLCOL_BOX_WALL_FRONT, B.z - L.z, GLCOLRES_BOX_FRONT}, {GLCOL_BOX_WALL_LEFT, L.x - A.x, GLCOLRES_BOX_LEFT},
        {GLCOL_BOX_WALL_RIGHT, B.x - L.x, GLCOLRES_BOX_RIGHT},
    };
    for (const auto& w : rest) {
        if ((walls & w.wall) && w.v < best) {
            best = w.v;
            flags |= w.face;
            last = w.face;
        }
    }
    if (!(rs > best)) {
        return false;
    }
    if (res) {
        res->flags = flags;
        VectorToward(res, c, f.T);
        D3DXVECTOR3 wallPoint, n;
        BoxFace(&wallPoint, &n, f, last);
        WallPoint(&res->point, f, wallPoint, n, c);
        res->depth = rs - best;
    }
    return true;
}

// A sphere against a solid box from outside.
bool SphereSolidBox(_GLCOLRES_T* res, const D3DXVECTOR3& c, float rs, const BoxFrame& f, uint32_t walls)
{
    const D3DXVECTOR3& A = f.box->cornerA;
    const D3DXVECTOR3& B = f.box->cornerB;
    D3DXVECTOR3 L;
    f.ToLocal(&L, c);
    const bool flatX = B.x == A.x, flatY = B.y == A.y, flatZ = B.z == A.z;

    // Per axis: the nearest box coordinate when the centre is beyond an enabled wall.
    D3DXVECTOR3 nearest = L;
    uint32_t face = 0;
    int inside = 0;
    auto axis = [&](float l, float lo, float hi, uint32_t wallLo, uint32_t wallHi, uint32_t faceLo, uint32_t faceHi,
                    bool flatOthers, float* out) {
        if ((walls & wallLo) && l < lo) {
            *out = lo;
            face |= flatOthers ? 0 : faceLo;
        } else if ((walls & wallHi) && l > hi) {
            *out = hi;
            face |= flatOthers ? 0 : faceHi;
        } else {
            ++inside;
        }
    };
    axis(L.x, A.x, B.x, GLCOL_BOX_WALL_LEFT, GLCOL_BOX_WALL_RIGHT, GLCOLRES_BOX_LEFT, GLCOLRES_BOX_RIGHT,
         flatY || flatZ, &nearest.x);
    axis(L.y, A.y, B.y, GLCOL_BOX_WALL_DOWN, GLCOL_BOX_WALL_UP, GLCOLRES_BOX_DOWN, GLCOLRES_BOX_UP, flatX || flatZ,
         &nearest.y);
    axis(L.z, A.z, B.z, GLCOL_BOX_WALL_BACK, GLCOL_BOX_WALL_FRONT, GLCOLRES_BOX_BACK, GLCOLRES_BOX_FRONT,
         flatX || flatY, &nearest.z);
    const D3DXVECTOR3 gap = L - nearest;
    const float dist = D3DXVec3Length(&gap);
    if (!(rs > dist)) {
        return false;
    }
    if (!res) {
        return true;
    }
    float best = dist;
    if (inside == 3) {
        // The centre is inside: the nearest enabled wall decides.
        const D3DXVECTOR3 a = A - L, b = L - B;
        const struct {
            uint32_t wall;
            float v;
            bool usable;
            uint32_t face;
        } cand[] = {
            {GLCOL_BOX_WALL_DOWN, std::fabs(a.y), !(flatX || flatZ), GLCOLRES_BOX_DOWN},
            {GLCOL_BOX_WALL_UP, std::fabs(b.y), !(flatX || flatZ), GLCOLRES_BOX_UP},
            {GLCOL_BOX_WALL_BACK, std::fabs(a.z), !(flatX || flatY), GLCOLRES_BOX_BACK},
            {GLCOL_BOX_WALL_FRONT, std::fabs(b.z), !(flatX || flatY), GLCOLRES_BOX_FRONT},
            {GLCOL_BOX_WALL_LEFT, std::fabs(a.x), !(flatY || flatZ), GLCOLRES_BOX_LEFT},
            {GLCOL_BOX_WALL_RIGHT, std::fabs(b.x), !(flatY || flatZ), GLCOLRES_BOX_RIGHT},
        };
        best = FLT_MAX;
        face = 0;
        for (const auto& w : cand) {
            if ((walls & w.wall) && w.usable && w.v < best) {
                best = w.v;
                face = w.face;
            }
        }
    }
    res->flags = face;
    // Toward the box's centre; a sphere centred on it gets the zero vector and no way flag.
    const D3DXVECTOR3 toCentre = f.T - c;
    VEC3_Normalize(&res->vector, &toCentre);
    D3DXVECTOR3 wallPoint, n;
    if (BoxFace(&wallPoint, &n, f, face)) {
        WallPoint(&res->point, f, wallPoint, n, c);
    } else if (inside == 3) {
        res->point = c;  // no wall to place it on
    } else {
        f.ToWorld(&res->point, nearest);  // the box point nearest to the centre
    }
    if (inside < 3) {
        // Keep the point on the box.
        D3DXVECTOR3 local;
        f.ToLocal(&local, res->point);
        local.x = std::clamp(local.x, A.x, B.x);
        local.y = std::clamp(local.y, A.y, B.y);
        local.z = std::clamp(local.z, A.z, B.z);
        f.ToWorld(&res->point, local);
        res->depth = rs - best;
    } else {
        res->depth = rs + best;
    }
    return true;
}

bool SphereBox(_GLCOLRES_T* res, const D3DXVECTOR3& c, float rs, const _GLCOL_T* box)
{
    BoxFrame f;
    if (!ResolveBoxFrame(&f, box)) {
        return false;
    }
    if (box->flags & GLCOL_BOX_SOLID) {
        return SphereSolidBox(res, c, rs, f, box->flags);
    }
    return SphereContainer(res, c, rs, f, box->flags);
}

bool LineBox(_GLCOLRES_T* res, const D3DXVECTOR3& w0, const D3DXVECTOR3& w1, const _GLCOL_T* box)
{
    BoxFrame f;
    if (!ResolveBoxFrame(&f, box)) {
        return false;
    }
    const float* A = &box->box.cornerA.x;
    const float* B = &box->box.cornerB.x;
    D3DXVECTOR3 l0, l1;
    f.ToLocal(&l0, w0);
    f.ToLocal(&l1, w1);
    const float* p = &l0.x;
    const float* q = &l1.x;
    for (int i = 0; i < 3; ++i) {
        if ((p[i] <= A[i] && q[i] <= A[i]) || (p[i] >= B[i] && q[i] >= B[i])) {
            return false;
        }
    }
    // Walls in visiting order: axis, which side, enabling flag, result flag.
    const struct {
        int axis;
        bool high;
        uint32_t wall;
        uint32_t face;
    } walls[] = {
        {1, false, GLCOL_BOX_WALL_DOWN, GLCOLRES_BOX_DOWN}, {1, true, GLCOL_BOX_WALL_UP, GLCOLRES_BOX_UP},
        {2, false, GLCOL_BOX_WALL_BACK, GLCOLRES_BOX_BACK}, {2, true, GLCOL_BOX_WALL_FRONT, GLCOLRES_BOX_FRONT},
        {0, false, GLCOL_BOX_WALL_LEFT, GLCOLRES_BOX_LEFT}, {0, true, GLCOL_BOX_WALL_RIGHT, GLCOLRES_BOX_RIGHT},
    };
    uint32_t face = 0;
    D3DXVECTOR3 crossing(0.0f, 0.0f, 0.0f);
    for (const auto& w : walls) {
        if (!(box->flags & w.wall)) {
            continue;
        }
        const int k = w.axis;
        const float plane = w.high ? B[k] : A[k];
        const bool reaches = w.high ? (p[k] >= plane || q[k] >= plane) : (p[k] <= plane || q[k] <= plane);
        const float span = q[k] - p[k];
        if (!reaches || span == 0.0f) {
            continue;
        }
        const float t = (plane - p[k]) / span;
        D3DXVECTOR3 x = l0 + (l1 - l0) * t;
        float* xs = &x.x;
        xs[k] = plane;
        const int u = (k + 1) % 3, v = (k + 2) % 3;
        if (xs[u] >= A[u] && xs[u] <= B[u] && xs[v] >= A[v] && xs[v] <= B[v]) {
            face = w.face;
            crossing = x;
        }
    }
    if (!face) {
        return false;
    }
    if (res) {
        res->flags = face;
        f.ToWorld(&res->point, crossing);
        VectorToward(res, res->point, f.T);
        res->depth = 1.0f;
    }
    return true;
}

// ---- Dispatch by kind ----

inline bool TestSphere(_GLCOLRES_T* res, const _GLCOLWORLD_T& sphere, const _GLCOLWORLD_T& other)
{
    if (!sphere.placed) {
        return false;
    }
    const D3DXVECTOR3& c = sphere.p0;
    const float rs = sphere.prim->sphere.radius;
    switch (other.prim->kind) {
        case GLCOL_TYPE_SPHERE:
            return other.placed && SphereSphere(res, c, rs, other.p0, other.prim->sphere.radius);
        case GLCOL_TYPE_LINE:
            return other.placed && SphereLine(res, c, rs, other.p0, other.p1, other.prim->line.radius);
        case GLCOL_TYPE_RECT: {
            Rect r;
            return ResolveRect(&r, other.prim) && SphereRect(res, c, rs, r);
        }
        case GLCOL_TYPE_BOX:
            return SphereBox(res, c, rs, other.prim);
        default:
            return false;
    }
}

// A line against a line, rectangle or box.
bool TestLine(_GLCOLRES_T* res, const _GLCOLWORLD_T& line, const _GLCOLWORLD_T& other)
{
    if (!line.placed) {
        return false;
    }
    const D3DXVECTOR3& p0 = line.p0;
    const D3DXVECTOR3& p1 = line.p1;
    const float rl = line.prim->line.radius;
    switch (other.prim->kind) {
        case GLCOL_TYPE_LINE:
            return other.placed && LineLine(res, p0, p1, rl, other.p0, other.p1, other.prim->line.radius);
        case GLCOL_TYPE_RECT: {
            Rect r;
            return ResolveRect(&r, other.prim) && LineRect(res, p0, p1, rl, r);
        }
        case GLCOL_TYPE_BOX:
            return LineBox(res, p0, p1, other.prim);
        default:
            return false;
    }
}

}  // namespace

bool GLCOL_GetBoxFace(D3DXVECTOR3* point, D3DXVECTOR3* normal, const _GLCOL_T* box, uint32_t faces)
{
    BoxFrame f;
    return ResolveBoxFrame(&f, box) && BoxFace(point, normal, f, faces);
}

void GLCOL_ResolveWorld(_GLCOLWORLD_T* out, const _GLCOL_T* prim)
{
    out->prim = prim;
    out->active = GLCOL_IsPrimActive(prim);
    out->placed = false;
    if (!out->active) {
        return;
    }
    if (prim->kind == GLCOL_TYPE_SPHERE) {
        out->placed = GLCOL_GetSphereWorldPos(&out->p0, prim);
    } else if (prim->kind == GLCOL_TYPE_LINE) {
        out->placed = GLCOL_GetCapsuleWorldPos(&out->p0, &out->p1, prim);
    }
}

bool GLCOL_CheckWorld(_GLCOLRES_T* result, const _GLCOLWORLD_T* left, const _GLCOLWORLD_T* right)
{
    if (result) {
        *result = _GLCOLRES_T{};
    }
    if (!left->active || !right->active) {
        return false;
    }
    // The lower kind leads; a pair given the other way round runs swapped.
    const bool swapped = left->prim->kind > right->prim->kind;
    const _GLCOLWORLD_T& first = swapped ? *right : *left;
    const _GLCOLWORLD_T& second = swapped ? *left : *right;
    bool hit = false;
    switch (first.prim->kind) {
        case GLCOL_TYPE_SPHERE:
            hit = TestSphere(result, first, second);
            break;
        case GLCOL_TYPE_LINE:
            hit = TestLine(result, first, second);
            break;
        default:
            break;  // rectangles and boxes against each other: no test
    }
    if (hit && swapped && result) {
        result->vector = -result->vector;
    }
    return hit;
}

bool GLCOL_Check(_GLCOLRES_T* result, const _GLCOL_T* left, const _GLCOL_T* right)
{
    _GLCOLWORLD_T l, r;
    GLCOL_ResolveWorld(&l, left);
    GLCOL_ResolveWorld(&r, right);
    return GLCOL_CheckWorld(result, &l, &r);
}
