// Vector, matrix and angle functions over the D3DX math types.
#include "Utility/QZLMathFunction.h"

#include <cmath>
#include <cstring>

#include "Debug/QZLLogger.h"

namespace {

// Single-precision pi / 180 and its reciprocal.
constexpr float kDegToRad = 0.017453293f;
constexpr float kRadToDeg = 57.29577791868205f;

// Below this length a vector counts as zero.
constexpr float kZeroLength = 0.00001f;

inline float ToRadians(float degrees) { return degrees * kDegToRad; }

// The fourth element of the row is left alone, so a caller that needs a certain last column must
// have set it before.
inline void SetRowXYZ(D3DXMATRIX* m, int row, const D3DXVECTOR3& v) {
    m->m[row][0] = v.x;
    m->m[row][1] = v.y;
    m->m[row][2] = v.z;
}

// A rotation about X, Y or Z by degrees; false for another axis.
bool AxisRotation(D3DXMATRIX* out, int axis, float degrees) {
    switch (axis) {
        case 0: D3DXMatrixRotationX(out, ToRadians(degrees)); return true;
        case 1: D3DXMatrixRotationY(out, ToRadians(degrees)); return true;
        case 2: D3DXMatrixRotationZ(out, ToRadians(degrees)); return true;
        // out is not written here, so callers must check the result before using a fresh matrix.
        default: return false;
    }
}

// m := m x r, keeping m's translation row.
void MultiplyKeepTranslation(D3DXMATRIX* m, const D3DXMATRIX& r) {
    // The product would also rotate the position, so the whole fourth row is put aside and written
    // back afterwards.
    float translation[4];
    std::memcpy(translation, m->m[3], sizeof(translation));
    D3DXMatrixMultiply(m, m, &r);
    std::memcpy(m->m[3], translation, sizeof(translation));
}

// The blended rotation of a and b as a matrix with a zero translation row.
void SlerpRotationMatrix(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b, float t) {
    // A quaternion carries rotation only, so a and b should be free of scale.
    D3DXQUATERNION qa, qb, q;
    D3DXQuaternionRotationMatrix(&qa, a);
    D3DXQuaternionRotationMatrix(&qb, b);
    D3DXQuaternionSlerp(&q, &qa, &qb, t);
    D3DXMatrixRotationQuaternion(out, &q);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Two-component vectors

void VEC2_Copy(D3DXVECTOR2* out, const D3DXVECTOR2* v) { *out = *v; }
void VEC2_Set(D3DXVECTOR2* out, float x, float y) { out->x = x; out->y = y; }
void VEC2_Zero(D3DXVECTOR2* out) { out->x = 0.0f; out->y = 0.0f; }
void VEC2_Add(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) { D3DXVec2Add(out, a, b); }
void VEC2_Sub(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) { D3DXVec2Subtract(out, a, b); }

void VEC2_Mul(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    out->x = a->x * b->x;
    out->y = a->y * b->y;
}

// Works per component without a check for zero, so both components of b must be nonzero for a
// finite result.
void VEC2_Div(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    out->x = a->x / b->x;
    out->y = a->y / b->y;
}

void VEC2_Scale(D3DXVECTOR2* out, const D3DXVECTOR2* v, float s) { D3DXVec2Scale(out, v, s); }

// t is not clamped, so values outside 0 to 1 extrapolate. From 2 to 6 with t = 0.25 the result is
// 2 - (2 - 6) * 0.25 = 3. Each component is read before it is written, so out may be a or b.
void VEC2_Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float t) {
    out->x = a->x - (a->x - b->x) * t;
    out->y = a->y - (a->y - b->y) * t;
}

float VEC2_Length(const D3DXVECTOR2* v) { return std::sqrt(v->x * v->x + v->y * v->y); }
// The limit itself does not count as zero: only lengths strictly below kZeroLength do.
bool VEC2_IsZero(const D3DXVECTOR2* v) { return VEC2_Length(v) < kZeroLength; }

// ---------------------------------------------------------------------------------------------
// Three-component vectors

void VEC3_Copy(D3DXVECTOR3* out, const D3DXVECTOR3* v) { *out = *v; }
void VEC3_Set(D3DXVECTOR3* out, float x, float y, float z) { out->x = x; out->y = y; out->z = z; }
void VEC3_Zero(D3DXVECTOR3* out) { VEC3_Set(out, 0.0f, 0.0f, 0.0f); }
void VEC3_Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) { D3DXVec3Add(out, a, b); }
void VEC3_Sub(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) { D3DXVec3Subtract(out, a, b); }

// VEC3_Set takes its values by copy, so all three products are finished before out changes and out
// may be a or b. The same holds for VEC3_Div and VEC3_Lerp.
void VEC3_Mul(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    VEC3_Set(out, a->x * b->x, a->y * b->y, a->z * b->z);
}

// As in VEC2_Div, a zero component in b is not caught.
void VEC3_Div(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    VEC3_Set(out, a->x / b->x, a->y / b->y, a->z / b->z);
}

void VEC3_Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s) { D3DXVec3Scale(out, v, s); }
void VEC3_Negate(D3DXVECTOR3* out, const D3DXVECTOR3* v) { D3DXVec3Scale(out, v, -1.0f); }
float VEC3_Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return D3DXVec3Dot(a, b); }
void VEC3_Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) { D3DXVec3Cross(out, a, b); }
float VEC3_Length(const D3DXVECTOR3* v) { return D3DXVec3Length(v); }
float VEC3_LengthSq(const D3DXVECTOR3* v) { return D3DXVec3LengthSq(v); }

float VEC3_Distance(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    D3DXVECTOR3 d = *a - *b;
    return D3DXVec3Length(&d);
}

// t is not clamped; 0 gives a, and values above 1 run past b.
void VEC3_Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float t) {
    VEC3_Set(out, a->x + (b->x - a->x) * t, a->y + (b->y - a->y) * t, a->z + (b->z - a->z) * t);
}

void VEC3_Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) { D3DXVec3Normalize(out, v); }

// A vector too short to have a usable direction becomes +Y, so the caller still receives a unit
// vector. Use VEC3_DirectionTo when the caller has to know that this happened.
void VEC3_NormalizeSafe(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    if (D3DXVec3Length(v) < kZeroLength) {
        VEC3_Set(out, 0.0f, 1.0f, 0.0f);
    } else {
        D3DXVec3Normalize(out, v);
    }
}

// The difference is built in a local first, so out may be from or to. When the points practically
// coincide, out is +Y and the result is false, which lets a caller tell the substitute from a real
// upward direction.
bool VEC3_DirectionTo(D3DXVECTOR3* out, const D3DXVECTOR3* from, const D3DXVECTOR3* to) {
    D3DXVECTOR3 d = *to - *from;
    if (D3DXVec3Length(&d) < kZeroLength) {
        VEC3_Set(out, 0.0f, 1.0f, 0.0f);
        return false;
    }
    D3DXVec3Normalize(out, &d);
    return true;
}

// Compares axis by axis, not by distance: a difference of 0.0001 on all three axes at once still
// counts as equal. A NaN component makes the result false.
bool VEC3_Equal(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    const float eps = 0.0001f;
    return std::fabs(a->x - b->x) <= eps && std::fabs(a->y - b->y) <= eps && std::fabs(a->z - b->z) <= eps;
}

bool VEC3_IsZero(const D3DXVECTOR3* v) { return D3DXVec3Length(v) < kZeroLength; }

// Uses only the upper 3x3 part, so the translation of m has no effect, while any scale in m
// changes the length of the result.
void VEC3_TransformNormal(D3DXVECTOR3* out, const D3DXMATRIX* m, const D3DXVECTOR3* v) {
    D3DXVec3TransformNormal(out, v, m);
}

// Normalizes after the transform to remove the scale that m may have brought in.
void VEC3_TransformNormalUnit(D3DXVECTOR3* out, const D3DXMATRIX* m, const D3DXVECTOR3* v) {
    D3DXVec3TransformNormal(out, v, m);
    D3DXVec3Normalize(out, out);
}

// layout names the axis that the vector points along when a is 0: 0 for X, 1 for Y, 2 for Z. The
// angle a tilts it away from that axis and b turns the tilt around it. The squares add up to ca² +
// sa² * (sb² + cb²) = 1, so the result has unit length. Another layout leaves out unwritten.
void VEC3_FromAngles(D3DXVECTOR3* out, int layout, float a, float b) {
    const float sa = NUM_Sin(a), ca = NUM_Cos(a);
    const float sb = NUM_Sin(b), cb = NUM_Cos(b);
    switch (layout) {
        case 0: VEC3_Set(out, ca, sa * sb, -sa * cb); break;
        case 1: VEC3_Set(out, -sa * cb, ca, sa * sb); break;
        case 2: VEC3_Set(out, sa * sb, -sa * cb, ca); break;
        default: break;
    }
}

// Gives degrees in y and z, with x fixed at 0; the length of v does not matter. For (0, 1, 0) the
// result is (0, 0, 90). For (0, 0, 1) the pitch is -90, because z is negated, and the yaw is 0.
void VEC3_ToAngles(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    const float pitch = std::atan2(-v->z, std::sqrt(v->x * v->x + v->y * v->y));
    const float yaw = std::atan2(v->y, v->x);
    VEC3_Set(out, 0.0f, pitch * kRadToDeg, yaw * kRadToDeg);
}

void VEC3_RandomDir(D3DXVECTOR3* out) {
    // Drawn one by one so that x, y and z take the generator's numbers in that order.
    const float x = NUM_RandFloat(-1.0f, 1.0f);
    const float y = NUM_RandFloat(-1.0f, 1.0f);
    const float z = NUM_RandFloat(-1.0f, 1.0f);
    D3DXVECTOR3 v(x, y, z);
    D3DXVec3Normalize(out, &v);
}

void VEC3_BSpline(D3DXVECTOR3* out, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2, float t) {
    // The weights sum to 1 for every t: 0.5, 0.5, 0 at t = 0, then 0.125, 0.75, 0.125 at 0.5, and
    // 0, 0.5, 0.5 at 1. The curve therefore runs from the middle of p0 and p1 to the middle of p1
    // and p2 without touching p1 in general, and segments that share two points join up.
    const float u = 1.0f - t;
    const float w0 = u * u * 0.5f;
    const float w1 = t * u + 0.5f;
    const float w2 = t * t * 0.5f;
    VEC3_Set(out, p0->x * w0 + p1->x * w1 + p2->x * w2, p0->y * w0 + p1->y * w1 + p2->y * w2,
             p0->z * w0 + p1->z * w1 + p2->z * w2);
}

// Eases each axis by itself with the same time, duration and type, so the three stay in step.
void VEC3_Ease(D3DXVECTOR3* out, const D3DXVECTOR3* from, const D3DXVECTOR3* to, float time, float duration,
               int type) {
    VEC3_Set(out, NUM_Ease(from->x, to->x, time, duration, type), NUM_Ease(from->y, to->y, time, duration, type),
             NUM_Ease(from->z, to->z, time, duration, type));
}

bool VEC3_TriangleNormal(D3DXVECTOR3* out, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2) {
    D3DXVECTOR3 e1 = *p1 - *p0, e2 = *p2 - *p0, n;
    D3DXVec3Cross(&n, &e1, &e2);
    // The length of the cross product is twice the triangle's area, so an area below 0.0005 counts
    // as degenerate; out is then left unwritten.
    if (D3DXVec3Length(&n) < 0.001f) return false;
    D3DXVec3Cross(out, &e1, &n);
    return true;
}

float VEC3_DistToSegment(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p) {
    D3DXVECTOR3 d = *p1 - *p0, w = *p - *p0;
    const float dd = D3DXVec3Dot(&d, &d);
    if (dd == 0.0f) return D3DXVec3Length(&w);  // a point, not a segment
    // t is the foot of the perpendicular as a fraction of the segment. For p0 = (0,0,0), p1 =
    // (10,0,0) and p = (5,3,0) it is 50 / 100 = 0.5 and the distance is 3.
    const float t = D3DXVec3Dot(&d, &w) / dd;
    // -100 means that the foot lies beyond an end, as for p = (12,3,0) with t = 1.2. Callers must
    // test for a negative result before comparing distances, or such a point would look nearest.
    if (t < 0.0f || t > 1.0f) return -100.0f;
    D3DXVECTOR3 r = d * t - w;
    return D3DXVec3Length(&r);
}

void VEC3_Print(const D3DXVECTOR3* v) { QZL::Logger::Print("(%4.2f,%4.2f,%4.2f)\n", v->x, v->y, v->z); }

// ---------------------------------------------------------------------------------------------
// Four-component vectors

void VEC4_Copy(D3DXVECTOR4* out, const D3DXVECTOR4* v) { *out = *v; }
void VEC4_Set(D3DXVECTOR4* out, float x, float y, float z, float w) { *out = D3DXVECTOR4(x, y, z, w); }
void VEC4_Zero(D3DXVECTOR4* out) { VEC4_Set(out, 0.0f, 0.0f, 0.0f, 0.0f); }
void VEC4_Add(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) { D3DXVec4Add(out, a, b); }
void VEC4_Sub(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) { D3DXVec4Subtract(out, a, b); }

void VEC4_Mul(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    VEC4_Set(out, a->x * b->x, a->y * b->y, a->z * b->z, a->w * b->w);
}

// None of the four divisors is checked for zero, w included.
void VEC4_Div(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    VEC4_Set(out, a->x / b->x, a->y / b->y, a->z / b->z, a->w / b->w);
}

void VEC4_Scale(D3DXVECTOR4* out, const D3DXVECTOR4* v, float s) { D3DXVec4Scale(out, v, s); }

// Same form and same unclamped t as VEC2_Lerp, with w blended like the rest.
void VEC4_Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b, float t) {
    VEC4_Set(out, a->x - (a->x - b->x) * t, a->y - (a->y - b->y) * t, a->z - (a->z - b->z) * t,
             a->w - (a->w - b->w) * t);
}

// Red goes to x and alpha, the top byte, to w. 0x80FF0000 becomes (1, 0, 0, 0.502).
void VEC4_ColorFromArgb(D3DXVECTOR4* out, uint32_t argb) {
    VEC4_Set(out, (float)((argb >> 16) & 0xff) / 255.0f, (float)((argb >> 8) & 0xff) / 255.0f,
             (float)(argb & 0xff) / 255.0f, (float)((argb >> 24) & 0xff) / 255.0f);
}

// ---------------------------------------------------------------------------------------------
// Matrices

void MTX_Identity(D3DXMATRIX* m) { D3DXMatrixIdentity(m); }
void MTX_Copy(D3DXMATRIX* out, const D3DXMATRIX* m) { *out = *m; }
// Twelve floats are the first three rows with their fourth column, so the translation row of out
// survives. memmove allows out and m to be the same matrix.
void MTX_CopyRotation(D3DXMATRIX* out, const D3DXMATRIX* m) { std::memmove(out->m, m->m, 12 * sizeof(float)); }

// These accessors return a view into the matrix, not a copy: writing through one changes m, and it
// is valid only as long as m exists.
D3DXVECTOR3* MTX_AxisX(D3DXMATRIX* m) { return reinterpret_cast<D3DXVECTOR3*>(m->m[0]); }
D3DXVECTOR3* MTX_AxisY(D3DXMATRIX* m) { return reinterpret_cast<D3DXVECTOR3*>(m->m[1]); }
D3DXVECTOR3* MTX_AxisZ(D3DXMATRIX* m) { return reinterpret_cast<D3DXVECTOR3*>(m->m[2]); }
D3DXVECTOR3* MTX_Position(D3DXMATRIX* m) { return reinterpret_cast<D3DXVECTOR3*>(m->m[3]); }
const D3DXVECTOR3* MTX_AxisX(const D3DXMATRIX* m) { return reinterpret_cast<const D3DXVECTOR3*>(m->m[0]); }
const D3DXVECTOR3* MTX_AxisY(const D3DXMATRIX* m) { return reinterpret_cast<const D3DXVECTOR3*>(m->m[1]); }
const D3DXVECTOR3* MTX_AxisZ(const D3DXMATRIX* m) { return reinterpret_cast<const D3DXVECTOR3*>(m->m[2]); }
const D3DXVECTOR3* MTX_Position(const D3DXMATRIX* m) { return reinterpret_cast<const D3DXVECTOR3*>(m->m[3]); }

// An index outside 0 to 3 gives null, which the caller must check; otherwise the pointer covers
// four floats.
float* MTX_GetRow(D3DXMATRIX* m, int row) { return (row >= 0 && row <= 3) ? m->m[row] : nullptr; }
const float* MTX_GetRow(const D3DXMATRIX* m, int row) { return (row >= 0 && row <= 3) ? m->m[row] : nullptr; }

// A bad row is ignored without notice. A valid one keeps its fourth element.
void MTX_SetRow(D3DXMATRIX* m, int row, const D3DXVECTOR3* v) {
    if (row < 0 || row > 3) return;
    SetRowXYZ(m, row, *v);
}

void MTX_GetRowVec(D3DXVECTOR3* out, int row, const D3DXMATRIX* m) {
    // out keeps its old content for a bad row.
    if (row < 0 || row > 3) return;
    VEC3_Set(out, m->m[row][0], m->m[row][1], m->m[row][2]);
}

void MTX_GetRowVec(D3DXVECTOR3* out, const D3DXMATRIX* m, int row) { MTX_GetRowVec(out, row, m); }

// Copies all four floats, unlike MTX_SetRow. Both indices are checked first, so a bad one changes
// nothing.
void MTX_CopyRow(D3DXMATRIX* dst, int dstRow, const D3DXMATRIX* src, int srcRow) {
    if (dstRow < 0 || dstRow > 3 || srcRow < 0 || srcRow > 3) return;
    std::memmove(dst->m[dstRow], src->m[srcRow], 4 * sizeof(float));
}

// D3DX uses row vectors, so the product applies a first and b second.
void MTX_Multiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) { D3DXMatrixMultiply(out, a, b); }
// The outcome is not reported to the caller, so m must be invertible.
void MTX_Inverse(D3DXMATRIX* out, const D3DXMATRIX* m) { D3DXMatrixInverse(out, nullptr, m); }

// Replaces the whole matrix, translation included. For an axis other than 0, 1 or 2, out stays as
// it was.
void MTX_RotationAxisIndex(D3DXMATRIX* out, int axis, float degrees) { AxisRotation(out, axis, degrees); }

void MTX_RotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float degrees) {
    D3DXMatrixRotationAxis(out, axis, ToRadians(degrees));
}

void MTX_RotationYawPitchRoll(D3DXMATRIX* out, const D3DXVECTOR3* angles) {
    // D3DX expects yaw, pitch, roll, which are the turns about Y, X and Z; hence the order y, x,
    // z. The resulting matrix applies Z first, then X, then Y.
    D3DXMatrixRotationYawPitchRoll(out, ToRadians(angles->y), ToRadians(angles->x), ToRadians(angles->z));
}

// r stands on the right of the product, so with row vectors it acts after m: the turn is about the
// fixed axes of the space m leads into, and the position stays. MTX_RotateYawPitchRoll multiplies
// the other way round.
void MTX_RotateLocal(D3DXMATRIX* m, int axis, float degrees) {
    D3DXMATRIX r;
    if (!AxisRotation(&r, axis, degrees)) return;
    MultiplyKeepTranslation(m, r);
}

// axis is likewise read in the space m leads into, not along m's own rows.
void MTX_RotateAxisLocal(D3DXMATRIX* m, const D3DXVECTOR3* axis, float degrees) {
    D3DXMATRIX r;
    MTX_RotationAxis(&r, axis, degrees);
    MultiplyKeepTranslation(m, r);
}

void MTX_RotateYawPitchRoll(D3DXMATRIX* out, const D3DXMATRIX* m, const D3DXVECTOR3* angles) {
    float translation[4];
    // The translation kept is the one already in out, not that of m, so out must hold a valid
    // fourth row beforehand.
    std::memcpy(translation, out->m[3], sizeof(translation));
    D3DXMATRIX r;
    MTX_RotationYawPitchRoll(&r, angles);
    // With r on the left the turn happens before m, that is, about m's own axes.
    D3DXMatrixMultiply(out, &r, m);
    std::memcpy(out->m[3], translation, sizeof(translation));
}

// Rotations and positions are taken into locals before MTX_SlerpQuaternions writes, so out may be
// a or b. The rotation is blended on the sphere and the position along a straight line.
void MTX_Slerp(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b, float t) {
    D3DXQUATERNION qa, qb;
    D3DXQuaternionRotationMatrix(&qa, a);
    D3DXQuaternionRotationMatrix(&qb, b);
    const D3DXVECTOR3 ta(a->_41, a->_42, a->_43);
    const D3DXVECTOR3 tb(b->_41, b->_42, b->_43);
    MTX_SlerpQuaternions(out, &qa, &ta, &qb, &tb, t);
}

void MTX_SlerpQuaternions(D3DXMATRIX* out, const D3DXQUATERNION* qa, const D3DXVECTOR3* ta,
                          const D3DXQUATERNION* qb, const D3DXVECTOR3* tb, float t) {
    D3DXQUATERNION q;
    D3DXQuaternionSlerp(&q, qa, qb, t);
    // Computed before out is written, because ta or tb may point at its translation row.
    const D3DXVECTOR3 translation(ta->x + (tb->x - ta->x) * t, ta->y + (tb->y - ta->y) * t,
                                  ta->z + (tb->z - ta->z) * t);
    // This fills the whole matrix with a zero translation, so the position has to be set
    // afterwards.
    D3DXMatrixRotationQuaternion(out, &q);
    out->_41 = translation.x;
    out->_42 = translation.y;
    out->_43 = translation.z;
}

// Only the first three rows are replaced; the position of m is neither blended nor lost. Use
// MTX_Slerp to move the position as well.
void MTX_SlerpRotation(D3DXMATRIX* m, const D3DXMATRIX* a, const D3DXMATRIX* b, float t) {
    D3DXMATRIX r;
    SlerpRotationMatrix(&r, a, b, t);
    MTX_CopyRotation(m, &r);
}

void MTX_FromDirection(D3DXMATRIX* m, int axis, const D3DXVECTOR3* dir, bool reset) {
    const D3DXVECTOR3 d = *dir;  // dir may be a row of m
    // Without a reset the translation and the fourth column of m stay; with it they become those
    // of the identity.
    if (reset) D3DXMatrixIdentity(m);
    // A cross product with a nearly parallel vector has no reliable direction, so a steep d
    // switches the reference from Y to X. The 0.9 limit presumes a unit-length dir, which is also
    // stored as given, without normalizing.
    const D3DXVECTOR3 ref = std::fabs(d.y) > 0.9f ? D3DXVECTOR3(1.0f, 0.0f, 0.0f) : D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 a, b;
    D3DXVec3Cross(&a, &ref, &d);
    D3DXVec3Normalize(&a, &a);
    D3DXVec3Cross(&b, &a, &d);
    D3DXVec3Normalize(&b, &b);
    switch (axis) {
        case 0: SetRowXYZ(m, 0, d); SetRowXYZ(m, 1, a); SetRowXYZ(m, 2, -b); break;
        case 1: SetRowXYZ(m, 0, b); SetRowXYZ(m, 1, d); SetRowXYZ(m, 2, a); break;
        case 2: SetRowXYZ(m, 0, a); SetRowXYZ(m, 1, b); SetRowXYZ(m, 2, d); break;
        // For an unknown axis, m changes only through the reset.
        default: break;
    }
}

// Like MTX_FromDirection, but the caller picks the reference axis. b is the part of that axis
// perpendicular to the direction and goes into the row after axis, counted in a circle. For dir
// (0,0,1), axis 2 and ref 1 the rows are (0,1,0), (-1,0,0) and (0,0,1).
void MTX_FromDirectionRef(D3DXMATRIX* m, int axis, int ref, const D3DXVECTOR3* dir, bool reset) {
    const D3DXVECTOR3 d = *dir;
    if (reset) D3DXMatrixIdentity(m);
    D3DXVECTOR3 r(0.0f, 0.0f, 0.0f);
    switch (ref) {
        case 0: r.x = 1.0f; break;
        case 1: r.y = 1.0f; break;
        case 2: r.z = 1.0f; break;
        // A requested reset has already happened by now, so m may be the identity when this
        // returns.
        default: return;
    }
    D3DXVECTOR3 a, b;
    // dir must not be parallel to the chosen reference: the cross product would be zero and leave
    // no second axis. There is no fallback to another reference here.
    D3DXVec3Cross(&a, &d, &r);
    D3DXVec3Normalize(&a, &a);
    D3DXVec3Cross(&b, &a, &d);
    D3DXVec3Normalize(&b, &b);
    switch (axis) {
        case 0: SetRowXYZ(m, 0, d); SetRowXYZ(m, 1, b); SetRowXYZ(m, 2, a); break;
        case 1: SetRowXYZ(m, 0, a); SetRowXYZ(m, 1, d); SetRowXYZ(m, 2, b); break;
        case 2: SetRowXYZ(m, 0, b); SetRowXYZ(m, 1, a); SetRowXYZ(m, 2, d); break;
        default: break;
    }
}

// Each output pointer may be null to skip that part. The angles are in radians, while the MTX
// rotation functions take degrees. They describe a turn about Z, then Y, then X, which is not the
// order of MTX_RotationYawPitchRoll, so they cannot simply be handed to it.
bool MTX_Decompose(const D3DXMATRIX* m, D3DXVECTOR3* position, D3DXVECTOR3* angles, D3DXVECTOR3* scale) {
    if (position) VEC3_Set(position, m->_41, m->_42, m->_43);
    float n[3][3];
    for (int j = 0; j < 3; ++j) {
        // Measures columns, not rows, so the result is a scale applied after the rotation.
        const float len = std::sqrt(m->m[0][j] * m->m[0][j] + m->m[1][j] * m->m[1][j] + m->m[2][j] * m->m[2][j]);
        if (scale) (&scale->x)[j] = len;
        // A column of length zero is kept as it is to avoid dividing by zero.
        for (int i = 0; i < 3; ++i) n[i][j] = len != 0.0f ? m->m[i][j] / len : m->m[i][j];
    }
    // c is the cosine of the Y angle, taken as a length and so never negative, which keeps ay
    // within -90 to 90 degrees.
    const float c = std::sqrt(n[0][0] * n[0][0] + n[1][0] * n[1][0]);
    float ax, ay, az;
    bool regular = c > 0.0f;
    ay = std::atan2(n[2][0], c);
    if (regular) {
        ax = std::atan2(-n[2][1], n[2][2]);
        az = std::atan2(-n[1][0], n[0][0]);
    } else {
        // At a Y angle of plus or minus 90 degrees the X and Z turns share one axis and cannot be
        // told apart. X is set to 0, Z takes the whole turn, and the false result tells the caller
        // about this choice.
        ax = 0.0f;
        az = std::atan2(n[0][1], n[1][1]);
    }
    if (angles) VEC3_Set(angles, ax, ay, az);
    return regular;
}

// ---------------------------------------------------------------------------------------------
// Quaternions

void QUAT_FromMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) { D3DXQuaternionRotationMatrix(out, m); }
// Overwrites the whole matrix, so a position in out is lost; save it first or use MTX_CopyRotation
// from a temporary.
void MTX_FromQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) { D3DXMatrixRotationQuaternion(out, q); }

// t = 0 gives the rotation of a and t = 1 that of b; both should be unit quaternions.
void QUAT_Slerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b, float t) {
    D3DXQuaternionSlerp(out, a, b, t);
}
