// Vector, matrix and angle functions over the D3DX math types.
//
// Angles are degrees at every interface. Matrices are row-vector (v' = v * M): rows 0-2 are the
// X, Y and Z axes, row 3 the translation, and A x B applies A first. Every function takes its
// output first; the output may be one of the inputs.
#pragma once

#include "Utility/QZLNumFunction.h"
#include "d3dx9/D3DX9Math.h"

// ---- Two-component vectors ----

void VEC2_Copy(D3DXVECTOR2* out, const D3DXVECTOR2* v);
void VEC2_Set(D3DXVECTOR2* out, float x, float y);
void VEC2_Zero(D3DXVECTOR2* out);
void VEC2_Add(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b);
void VEC2_Sub(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b);
void VEC2_Mul(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b);
void VEC2_Div(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b);
void VEC2_Scale(D3DXVECTOR2* out, const D3DXVECTOR2* v, float s);
// a - (a - b) * t
void VEC2_Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float t);
float VEC2_Length(const D3DXVECTOR2* v);
// Length below 0.00001.
bool VEC2_IsZero(const D3DXVECTOR2* v);

// ---- Three-component vectors ----

void VEC3_Copy(D3DXVECTOR3* out, const D3DXVECTOR3* v);
void VEC3_Set(D3DXVECTOR3* out, float x, float y, float z);
void VEC3_Zero(D3DXVECTOR3* out);
void VEC3_Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
void VEC3_Sub(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
void VEC3_Mul(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
void VEC3_Div(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
void VEC3_Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s);
void VEC3_Negate(D3DXVECTOR3* out, const D3DXVECTOR3* v);
float VEC3_Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
void VEC3_Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
float VEC3_Length(const D3DXVECTOR3* v);
float VEC3_LengthSq(const D3DXVECTOR3* v);
// Length of a - b.
float VEC3_Distance(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
// a + (b - a) * t
void VEC3_Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float t);
// Unit vector; a zero vector stays zero.
void VEC3_Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
// Unit vector; (0, 1, 0) when v is shorter than 0.00001.
void VEC3_NormalizeSafe(D3DXVECTOR3* out, const D3DXVECTOR3* v);
// Unit vector from `from` toward `to`; (0, 1, 0) and false when they are closer than 0.00001.
bool VEC3_DirectionTo(D3DXVECTOR3* out, const D3DXVECTOR3* from, const D3DXVECTOR3* to);
// No component differs by more than 0.0001.
bool VEC3_Equal(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
// Length below 0.00001.
bool VEC3_IsZero(const D3DXVECTOR3* v);
// The point v * m, keeping x, y, z without dividing by w.
inline void VEC3_Transform(D3DXVECTOR3* out, const D3DXMATRIX* m, const D3DXVECTOR3* v)
{
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, v, m);
    out->x = r.x;
    out->y = r.y;
    out->z = r.z;
}
// The direction v * m without translation.
void VEC3_TransformNormal(D3DXVECTOR3* out, const D3DXMATRIX* m, const D3DXVECTOR3* v);
// The same, then normalised.
void VEC3_TransformNormalUnit(D3DXVECTOR3* out, const D3DXMATRIX* m, const D3DXVECTOR3* v);
// Unit direction from two angles through the sine table: angle a from the polar axis, b about it.
// Layout 0: polar axis X (cos a, sin a sin b, -sin a cos b); 1: polar axis Y (-sin a cos b,
// cos a, sin a sin b); 2: polar axis Z (sin a sin b, -sin a cos b, cos a). Other layouts write nothing.
void VEC3_FromAngles(D3DXVECTOR3* out, int layout, float a, float b);
// (0, pitch, yaw) in degrees: the angles that turn the X axis onto v.
void VEC3_ToAngles(D3DXVECTOR3* out, const D3DXVECTOR3* v);
// x, y, z drawn in that order from the global random generator in -1..1, then normalised.
void VEC3_RandomDir(D3DXVECTOR3* out);
// Uniform quadratic B-spline: p0 (1 - t)^2 / 2 + p1 (t (1 - t) + 1/2) + p2 t^2 / 2.
void VEC3_BSpline(D3DXVECTOR3* out, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2, float t);
// Each component eased by NUM_Ease; `to` once time reaches duration.
void VEC3_Ease(D3DXVECTOR3* out, const D3DXVECTOR3* from, const D3DXVECTOR3* to, float time, float duration,
               int type);
// e1 x (e1 x e2) with e1 = p1 - p0, e2 = p2 - p0: the in-plane normal of edge p0-p1 pointing away
// from p2, not normalised. False (out untouched) when |e1 x e2| < 0.001.
bool VEC3_TriangleNormal(D3DXVECTOR3* out, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2);
// Distance from p to the segment p0-p1; -100 when p projects outside the segment. A segment of
// zero length gives the distance from p to p0.
float VEC3_DistToSegment(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p);
// "(x,y,z)" through the log's plain print.
void VEC3_Print(const D3DXVECTOR3* v);

// ---- Four-component vectors ----

void VEC4_Copy(D3DXVECTOR4* out, const D3DXVECTOR4* v);
void VEC4_Set(D3DXVECTOR4* out, float x, float y, float z, float w);
void VEC4_Zero(D3DXVECTOR4* out);
void VEC4_Add(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b);
void VEC4_Sub(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b);
void VEC4_Mul(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b);
void VEC4_Div(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b);
void VEC4_Scale(D3DXVECTOR4* out, const D3DXVECTOR4* v, float s);
// a - (a - b) * t
void VEC4_Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b, float t);
// Packed ARGB to (R, G, B, A), each byte / 255.
void VEC4_ColorFromArgb(D3DXVECTOR4* out, uint32_t argb);

// ---- Matrices ----

void MTX_Identity(D3DXMATRIX* m);
void MTX_Copy(D3DXMATRIX* out, const D3DXMATRIX* m);
// Rows 0-2 only; out keeps its translation row.
void MTX_CopyRotation(D3DXMATRIX* out, const D3DXMATRIX* m);
// Rows 0, 1, 2 and 3 as three-component vectors.
D3DXVECTOR3* MTX_AxisX(D3DXMATRIX* m);
D3DXVECTOR3* MTX_AxisY(D3DXMATRIX* m);
D3DXVECTOR3* MTX_AxisZ(D3DXMATRIX* m);
D3DXVECTOR3* MTX_Position(D3DXMATRIX* m);
const D3DXVECTOR3* MTX_AxisX(const D3DXMATRIX* m);
const D3DXVECTOR3* MTX_AxisY(const D3DXMATRIX* m);
const D3DXVECTOR3* MTX_AxisZ(const D3DXMATRIX* m);
const D3DXVECTOR3* MTX_Position(const D3DXMATRIX* m);
// Address of row 0..3; null for any other row.
float* MTX_GetRow(D3DXMATRIX* m, int row);
const float* MTX_GetRow(const D3DXMATRIX* m, int row);
// Write or read x, y, z of row 0..3; nothing for another row.
void MTX_SetRow(D3DXMATRIX* m, int row, const D3DXVECTOR3* v);
void MTX_GetRowVec(D3DXVECTOR3* out, int row, const D3DXMATRIX* m);
void MTX_GetRowVec(D3DXVECTOR3* out, const D3DXMATRIX* m, int row);
// Copies the four floats of one row (rows 0..3; nothing otherwise).
void MTX_CopyRow(D3DXMATRIX* dst, int dstRow, const D3DXMATRIX* src, int srcRow);
// a x b: a applied first.
void MTX_Multiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
// Inverse; a singular matrix leaves out untouched.
void MTX_Inverse(D3DXMATRIX* out, const D3DXMATRIX* m);
// Rotation about X, Y or Z for axis 0, 1, 2; nothing for another axis.
void MTX_RotationAxisIndex(D3DXMATRIX* out, int axis, float degrees);
// Rotation about an arbitrary axis vector.
void MTX_RotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float degrees);
// Rotation from a yaw-pitch-roll vector (pitch x, yaw y, roll z): roll, then pitch, then yaw.
void MTX_RotationYawPitchRoll(D3DXMATRIX* out, const D3DXVECTOR3* angles);
// m := m x rotation about X, Y or Z (axis 0, 1, 2); the translation row is kept.
void MTX_RotateLocal(D3DXMATRIX* m, int axis, float degrees);
// m := m x rotation about the vector; the translation row is kept.
void MTX_RotateAxisLocal(D3DXMATRIX* m, const D3DXVECTOR3* axis, float degrees);
// out := yaw-pitch-roll rotation x m; out keeps the translation row it held before.
void MTX_RotateYawPitchRoll(D3DXMATRIX* out, const D3DXMATRIX* m, const D3DXVECTOR3* angles);
// Spherical blend of the rotations of a and b at t; translation a.T + (b.T - a.T) t.
void MTX_Slerp(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b, float t);
// The same with a and b given as rotation quaternions and translations (a held pose blends
// without turning it back into a quaternion each time).
void MTX_SlerpQuaternions(D3DXMATRIX* out, const D3DXQUATERNION* qa, const D3DXVECTOR3* ta,
                          const D3DXQUATERNION* qb, const D3DXVECTOR3* tb, float t);
// m's rotation rows := the blended rotation of a and b; m's translation row kept.
void MTX_SlerpRotation(D3DXMATRIX* m, const D3DXMATRIX* a, const D3DXMATRIX* b, float t);
// Basis with row `axis` along dir; reference (1, 0, 0) when |dir.y| > 0.9, else (0, 1, 0);
// A = normalise(ref x dir), B = normalise(A x dir); axis 0: dir, A, -B; 1: B, dir, A; 2: A, B, dir.
// With reset m becomes the identity first; row 3 is kept.
void MTX_FromDirection(D3DXMATRIX* m, int axis, const D3DXVECTOR3* dir, bool reset);
// The same with the reference axis chosen by index (0 X, 1 Y, 2 Z): A = normalise(dir x ref),
// B = normalise(A x dir); axis 0: dir, B, A; 1: A, dir, B; 2: B, A, dir.
void MTX_FromDirectionRef(D3DXMATRIX* m, int axis, int ref, const D3DXVECTOR3* dir, bool reset);
// Translation, per-axis scale (column lengths) and Euler angles in radians; false when the
// angles are degenerate (gimbal lock). Any output may be null.
bool MTX_Decompose(const D3DXMATRIX* m, D3DXVECTOR3* position, D3DXVECTOR3* angles, D3DXVECTOR3* scale);

// ---- Quaternions ----

void QUAT_FromMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m);
void MTX_FromQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
void QUAT_Slerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b, float t);
