// D3DX-style math functions (row vectors, left- and right-handed variants as named).
#include "d3dx9/D3DX9Math.h"

#include <cmath>

namespace {

// Row-vector product (x, y, z, w) · M.
inline void TransformRow(float out[4], float x, float y, float z, float w, const D3DXMATRIX* m) {
    // Output j is the dot product of the row vector with column j of M. With w = 1 the fourth row
    // is added in full, which is how translation enters; with w = 0 it drops out. The inputs come
    // by value and the callers pass a local array as out, so they can store the result over their
    // own input afterwards.
    out[0] = x * m->_11 + y * m->_21 + z * m->_31 + w * m->_41;
    out[1] = x * m->_12 + y * m->_22 + z * m->_32 + w * m->_42;
    out[2] = x * m->_13 + y * m->_23 + z * m->_33 + w * m->_43;
    out[3] = x * m->_14 + y * m->_24 + z * m->_34 + w * m->_44;
}

// The sixteen values arrive row by row and by value, so they are computed before the first store.
// Rows 1 to 3 are the images of the x, y and z axes, and row 4 is the translation.
inline void SetRows(D3DXMATRIX* out, float a11, float a12, float a13, float a14, float a21, float a22, float a23,
                    float a24, float a31, float a32, float a33, float a34, float a41, float a42, float a43, float a44) {
    out->_11 = a11; out->_12 = a12; out->_13 = a13; out->_14 = a14;
    out->_21 = a21; out->_22 = a22; out->_23 = a23; out->_24 = a24;
    out->_31 = a31; out->_32 = a32; out->_33 = a33; out->_34 = a34;
    out->_41 = a41; out->_42 = a42; out->_43 = a43; out->_44 = a44;
}

// Hermite basis weights at s.
inline void HermiteWeights(float s, float w[4]) {
    // The weights belong, in order, to start point, start tangent, end point and end tangent. At s
    // = 0 they are 1, 0, 0, 0 and at s = 1 they are 0, 0, 1, 0, so the curve hits both points
    // exactly. At s = 0.5 they are 0.5, 0.125, 0.5, -0.125.
    float s2 = s * s;
    float s3 = s2 * s;
    w[0] = 2.0f * s3 - 3.0f * s2 + 1.0f;
    w[1] = s3 - 2.0f * s2 + s;
    w[2] = -2.0f * s3 + 3.0f * s2;
    w[3] = s3 - s2;
}

// Catmull-Rom of one component.
inline float CatmullRom1(float p0, float p1, float p2, float p3, float s) {
    // At s = 0 the sum collapses to p1 and at s = 1 to p2; p0 and p3 just shape the slopes at the
    // ends. The curve can leave the range of its points: 0, 1, 1, 0 at s = 0.5 gives 0.5 * (2 +
    // 0.5 - 0.25) = 1.125.
    float s2 = s * s;
    float s3 = s2 * s;
    return 0.5f * (2.0f * p1 + (p2 - p0) * s + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * s2 +
                   (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * s3);
}

// world · view · projection, any of them may be null.
D3DXMATRIX CombineWorldViewProjection(const D3DXMATRIX* projection, const D3DXMATRIX* view,
                                      const D3DXMATRIX* world) {
    D3DXMATRIX m;
    // Starting from identity makes a null world matrix drop out without a separate case.
    D3DXMatrixIdentity(&m);
    if (world) m = *world;
    // The order world, view, projection is the order of application for row vectors, the reverse
    // of the parameter list. Passing m as both input and output works because D3DXMatrixMultiply
    // finishes the product in a local first.
    if (view) D3DXMatrixMultiply(&m, &m, view);
    if (projection) D3DXMatrixMultiply(&m, &m, projection);
    return m;
}

// View matrix from its three unit axes and the eye.
void SetView(D3DXMATRIX* out, const D3DXVECTOR3& xa, const D3DXVECTOR3& ya, const D3DXVECTOR3& za,
             const D3DXVECTOR3* eye) {
    // The axes go into the columns, which transposes the camera's rotation and so inverts it; this
    // holds only while the axes are unit length and at right angles. The last row moves the eye to
    // the origin: with the standard axes and eye (0, 0, -5) it is (0, 0, 5), so the world origin
    // lands at view z = 5.
    SetRows(out,
            xa.x, ya.x, za.x, 0.0f,
            xa.y, ya.y, za.y, 0.0f,
            xa.z, ya.z, za.z, 0.0f,
            -D3DXVec3Dot(&xa, eye), -D3DXVec3Dot(&ya, eye), -D3DXVec3Dot(&za, eye), 1.0f);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Matrix members

D3DXMATRIX::D3DXMATRIX(const float* f) {
    // f must supply sixteen floats in row order. Indexing from _11 treats the matrix as one flat
    // run, which relies on the 64-byte layout asserted in the header.
    for (int i = 0; i < 16; ++i) (&_11)[i] = f[i];
}

D3DXMATRIX::D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23, float f24,
                       float f31, float f32, float f33, float f34, float f41, float f42, float f43, float f44) {
    SetRows(this, f11, f12, f13, f14, f21, f22, f23, f24, f31, f32, f33, f34, f41, f42, f43, f44);
}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& mat) {
    // The old value is applied first, then mat. The multiply writes its output last, so m *= m
    // also gives the right square.
    D3DXMatrixMultiply(this, this, &mat);
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& mat) {
    // Element i is read and written in the same step, so adding a matrix to itself simply doubles
    // it.
    for (int i = 0; i < 16; ++i) (&_11)[i] += (&mat._11)[i];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& mat) {
    for (int i = 0; i < 16; ++i) (&_11)[i] -= (&mat._11)[i];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator*=(float f) {
    for (int i = 0; i < 16; ++i) (&_11)[i] *= f;
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator/=(float f) {
    // One reciprocal replaces sixteen divisions, which can differ from a direct division in the
    // last bit. f should be non-zero: for 0 the reciprocal is infinite, and zero elements turn
    // into NaN.
    float inv = 1.0f / f;
    for (int i = 0; i < 16; ++i) (&_11)[i] *= inv;
    return *this;
}

D3DXMATRIX D3DXMATRIX::operator-() const {
    D3DXMATRIX r;
    // The loop writes all sixteen elements, so r needs no starting value. A zero element becomes
    // -0.0, which still compares equal to 0.
    for (int i = 0; i < 16; ++i) (&r._11)[i] = -(&_11)[i];
    return r;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& mat) const {
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, this, &mat);
    return r;
}

D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& mat) const {
    // Works on a copy and reuses the compound operator, so the left operand stays unchanged and
    // the arithmetic lives in one place.
    D3DXMATRIX r(*this);
    return r += mat;
}

D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& mat) const {
    D3DXMATRIX r(*this);
    return r -= mat;
}

D3DXMATRIX D3DXMATRIX::operator*(float f) const {
    D3DXMATRIX r(*this);
    return r *= f;
}

D3DXMATRIX D3DXMATRIX::operator/(float f) const {
    D3DXMATRIX r(*this);
    return r /= f;
}

bool D3DXMATRIX::operator==(const D3DXMATRIX& mat) const {
    for (int i = 0; i < 16; ++i) {
        // Exact comparison without tolerance. Two matrices that should be equal but were computed
        // by different routes can differ by rounding, and a NaN element makes a matrix unequal
        // even to itself.
        if ((&_11)[i] != (&mat._11)[i]) return false;
    }
    return true;
}

D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q) {
    // this serves as both output and first factor; D3DXQuaternionMultiply reads all components
    // before it stores any.
    D3DXQuaternionMultiply(this, this, &q);
    return *this;
}

D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const {
    D3DXQUATERNION r;
    D3DXQuaternionMultiply(&r, this, &q);
    return r;
}

// ---------------------------------------------------------------------------------------------
// 2D vectors

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
    // The length is taken before out is written, so out may be v. (3, 4) has length 5 and becomes
    // (0.6, 0.8).
    float len = D3DXVec2Length(v);
    // Avoids 0 / 0. Components so small that their squares underflow to zero also end up here and
    // give a zero vector.
    if (len == 0.0f) {
        out->x = 0.0f;
        out->y = 0.0f;
    } else {
        out->x = v->x / len;
        out->y = v->y / len;
    }
    return out;
}

D3DXVECTOR2* D3DXVec2Hermite(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* t1,
                             const D3DXVECTOR2* v2, const D3DXVECTOR2* t2, float s) {
    float w[4];
    HermiteWeights(s, w);
    // The point is built in a local since out may be one of the four inputs; writing x directly
    // could spoil a vector whose value is still needed.
    D3DXVECTOR2 r(w[0] * v1->x + w[1] * t1->x + w[2] * v2->x + w[3] * t2->x,
                  w[0] * v1->y + w[1] * t1->y + w[2] * v2->y + w[3] * t2->y);
    *out = r;
    return out;
}

D3DXVECTOR2* D3DXVec2CatmullRom(D3DXVECTOR2* out, const D3DXVECTOR2* v0, const D3DXVECTOR2* v1,
                                const D3DXVECTOR2* v2, const D3DXVECTOR2* v3, float s) {
    // The segment runs from v1 to v2. v0 and v3 are the neighbours before and after, so a path
    // through many points is walked by shifting the four arguments along by one.
    D3DXVECTOR2 r(CatmullRom1(v0->x, v1->x, v2->x, v3->x, s), CatmullRom1(v0->y, v1->y, v2->y, v3->y, s));
    *out = r;
    return out;
}

D3DXVECTOR2* D3DXVec2BaryCentric(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2,
                                 const D3DXVECTOR2* v3, float f, float g) {
    // f and g weigh the edges towards v2 and v3, leaving 1 - f - g for v1. The point is inside the
    // triangle when f and g are not negative and their sum is at most 1: for (0,0), (4,0), (0,4)
    // with f = 0.25 and g = 0.5 it is (1, 2).
    D3DXVECTOR2 r(v1->x + f * (v2->x - v1->x) + g * (v3->x - v1->x),
                  v1->y + f * (v2->y - v1->y) + g * (v3->y - v1->y));
    *out = r;
    return out;
}

D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    float r[4];
    // z = 0 makes the third row irrelevant and w = 1 brings in the translation. The result keeps
    // its w undivided.
    TransformRow(r, v->x, v->y, 0.0f, 1.0f, m);
    *out = D3DXVECTOR4(r);
    return out;
}

D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    float r[4];
    TransformRow(r, v->x, v->y, 0.0f, 1.0f, m);
    // For an affine matrix r[3] is 1 and the division changes nothing; for a projection it is the
    // perspective divide. It is not tested, so a point with w = 0 yields infinities or NaN.
    out->x = r[0] / r[3];
    out->y = r[1] / r[3];
    return out;
}

D3DXVECTOR2* D3DXVec2TransformNormal(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    float r[4];
    // w = 0 keeps translation out, as suits a direction. The result is not renormalised, so scale
    // in M changes its length.
    TransformRow(r, v->x, v->y, 0.0f, 0.0f, m);
    out->x = r[0];
    out->y = r[1];
    return out;
}

// ---------------------------------------------------------------------------------------------
// 3D vectors

D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* t1,
                             const D3DXVECTOR3* v2, const D3DXVECTOR3* t2, float s) {
    float w[4];
    HermiteWeights(s, w);
    // The tangents are derivatives with respect to s, not unit directions: the curve leaves v1
    // with derivative t1 and reaches v2 with derivative t2, so longer tangents pull it further
    // out.
    D3DXVECTOR3 r(w[0] * v1->x + w[1] * t1->x + w[2] * v2->x + w[3] * t2->x,
                  w[0] * v1->y + w[1] * t1->y + w[2] * v2->y + w[3] * t2->y,
                  w[0] * v1->z + w[1] * t1->z + w[2] * v2->z + w[3] * t2->z);
    *out = r;
    return out;
}

D3DXVECTOR3* D3DXVec3CatmullRom(D3DXVECTOR3* out, const D3DXVECTOR3* v0, const D3DXVECTOR3* v1,
                                const D3DXVECTOR3* v2, const D3DXVECTOR3* v3, float s) {
    // The components are independent of one another, so this is the 2D version with z added.
    // Joined segments share their slope at the common point, since both take it from the same two
    // neighbours.
    D3DXVECTOR3 r(CatmullRom1(v0->x, v1->x, v2->x, v3->x, s), CatmullRom1(v0->y, v1->y, v2->y, v3->y, s),
                  CatmullRom1(v0->z, v1->z, v2->z, v3->z, s));
    *out = r;
    return out;
}

D3DXVECTOR3* D3DXVec3BaryCentric(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                                 const D3DXVECTOR3* v3, float f, float g) {
    // For other values of f and g, negative or summing above 1, the point still lies in the plane
    // of the triangle but outside its edges.
    D3DXVECTOR3 r(v1->x + f * (v2->x - v1->x) + g * (v3->x - v1->x),
                  v1->y + f * (v2->y - v1->y) + g * (v3->y - v1->y),
                  v1->z + f * (v2->z - v1->z) + g * (v3->z - v1->z));
    *out = r;
    return out;
}

D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
    D3DXMATRIX m = CombineWorldViewProjection(projection, view, world);
    D3DXVECTOR3 p;
    // The divide by w happens here, before the viewport mapping, which expects x and y in -1..1
    // and z in 0..1 for visible points.
    D3DXVec3TransformCoord(&p, v, &m);
    if (viewport) {
        // Maps -1..1 to X..X+Width: with X = 0 and Width = 800, x = -1 gives 0, 0 gives 400 and 1
        // gives 800. In the next line y is negated because screen y grows downwards: with Y = 0
        // and Height = 600, y = 0.5 gives 150.
        p.x = (float)viewport->X + (1.0f + p.x) * (float)viewport->Width * 0.5f;
        p.y = (float)viewport->Y + (1.0f - p.y) * (float)viewport->Height * 0.5f;
        p.z = viewport->MinZ + p.z * (viewport->MaxZ - viewport->MinZ);
    }
    *out = p;
    return out;
}

D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                               const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
    D3DXMATRIX m = CombineWorldViewProjection(projection, view, world);
    // Inverting m in place works because D3DXMatrixInverse stores its result last. On a singular
    // matrix this returns before out is touched, so the caller must test the returned pointer.
    if (!D3DXMatrixInverse(&m, nullptr, &m)) return nullptr;
    D3DXVECTOR3 p = *v;
    if (viewport) {
        // Solves the three viewport equations of D3DXVec3Project for the clip coordinates: x = 200
        // in an 800 wide viewport at X = 0 gives 2 * 200 / 800 - 1 = -0.5. Width, Height and MaxZ
        // - MinZ are divisors and must be non-zero.
        p.x = 2.0f * (p.x - (float)viewport->X) / (float)viewport->Width - 1.0f;
        p.y = 1.0f - 2.0f * (p.y - (float)viewport->Y) / (float)viewport->Height;
        p.z = (p.z - viewport->MinZ) / (viewport->MaxZ - viewport->MinZ);
    }
    // The inverse of a projection generally gives a w other than 1, so the divide inside
    // D3DXVec3TransformCoord is needed here as well.
    D3DXVec3TransformCoord(out, &p, &m);
    return out;
}

// ---------------------------------------------------------------------------------------------
// 4D vectors

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
    // w counts as an ordinary fourth component, so this is not a divide by w: (0, 3, 0, 4) becomes
    // (0, 0.6, 0, 0.8).
    float len = D3DXVec4Length(v);
    if (len == 0.0f) {
        *out = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
    } else {
        *out = D3DXVECTOR4(v->x / len, v->y / len, v->z / len, v->w / len);
    }
    return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
    float r[4];
    // Uses the vector's own w, so the translation row is scaled by it. No divide follows.
    TransformRow(r, v->x, v->y, v->z, v->w, m);
    *out = D3DXVECTOR4(r);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Matrices

BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Exact test against 1 and 0. A matrix times its computed inverse may miss by a
            // rounding error and count as not identity.
            if (m->m[r][c] != (r == c ? 1.0f : 0.0f)) return 0;
        }
    }
    return 1;
}

namespace {

// The six 2×2 minors of the lower two rows and of the upper two rows, shared by the
// determinant and the inverse (Laplace expansion by complementary minors).
struct Minors {
    // Both arrays run over the column pairs in the order 12, 13, 14, 23, 24, 34. Entry i of one
    // therefore pairs with entry 5 - i of the other, which covers the two remaining columns.
    float s[6];  // rows 0 and 1
    float c[6];  // rows 2 and 3
};

inline Minors ComputeMinors(const D3DXMATRIX* a) {
    Minors k;
    // A minor is the 2x2 determinant of the two rows in one column pair. The values are copied out
    // of the matrix, so later writes to it do not disturb them.
    k.s[0] = a->_11 * a->_22 - a->_21 * a->_12;
    k.s[1] = a->_11 * a->_23 - a->_21 * a->_13;
    k.s[2] = a->_11 * a->_24 - a->_21 * a->_14;
    k.s[3] = a->_12 * a->_23 - a->_22 * a->_13;
    k.s[4] = a->_12 * a->_24 - a->_22 * a->_14;
    k.s[5] = a->_13 * a->_24 - a->_23 * a->_14;
    k.c[5] = a->_33 * a->_44 - a->_43 * a->_34;
    k.c[4] = a->_32 * a->_44 - a->_42 * a->_34;
    k.c[3] = a->_32 * a->_43 - a->_42 * a->_33;
    k.c[2] = a->_31 * a->_44 - a->_41 * a->_34;
    k.c[1] = a->_31 * a->_43 - a->_41 * a->_33;
    k.c[0] = a->_31 * a->_42 - a->_41 * a->_32;
    return k;
}

inline float DeterminantOf(const Minors& k) {
    // The signs follow the parity of the column order, hence the minus at s[1] and s[4]. For a
    // diagonal matrix 2, 3, 4, 1 only the first term is left: s[0] = 6 times c[5] = 4 gives 24.
    return k.s[0] * k.c[5] - k.s[1] * k.c[4] + k.s[2] * k.c[3] + k.s[3] * k.c[2] - k.s[4] * k.c[1] +
           k.s[5] * k.c[0];
}

}  // namespace

// A negative result means the matrix mirrors space; zero means it flattens it and has no inverse.
float D3DXMatrixDeterminant(const D3DXMATRIX* m) { return DeterminantOf(ComputeMinors(m)); }

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    // Transposing in place would overwrite element (0,1) before (1,0) had been read from it, so
    // the result is gathered in a local.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
    }
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    // The local keeps a and b intact until the last element is done; the compound operators and
    // the chain in CombineWorldViewProjection pass the same matrix as input and output.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Row i of a against column j of b, so v * (a * b) equals (v * a) * b and a acts
            // first.
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                        a->m[i][3] * b->m[3][j];
        }
    }
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixMultiplyTranspose(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    D3DXMATRIX r;
    // The product is complete in r before out is written, so out may be a or b. The result equals
    // transpose(b) times transpose(a).
    D3DXMatrixMultiply(&r, a, b);
    return D3DXMatrixTranspose(out, &r);
}

// Computes the adjugate, the transposed matrix of cofactors, and scales it by 1 / det. The minors
// serve both the determinant and the cofactors.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* a) {
    Minors k = ComputeMinors(a);
    float det = DeterminantOf(k);
    // Stored ahead of the singular test, so the caller receives the zero determinant as well.
    if (determinant) *determinant = det;
    // Only an exact zero counts as singular. A nearly singular matrix passes and gives very large
    // elements.
    if (det == 0.0f) return nullptr;
    float inv = 1.0f / det;
    const float* s = k.s;
    const float* c = k.c;
    D3DXMATRIX r;
    // Columns 1 and 2 of the result use the minors c of the lower rows, columns 3 and 4 the minors
    // s of the upper rows. For the diagonal matrix 2, 3, 4, 1 this line is 3 * 4 / 24 = 0.5. The
    // source is still read down to _44, which is why r is copied to out only at the end.
    r._11 = (a->_22 * c[5] - a->_23 * c[4] + a->_24 * c[3]) * inv;
    r._12 = (-a->_12 * c[5] + a->_13 * c[4] - a->_14 * c[3]) * inv;
    r._13 = (a->_42 * s[5] - a->_43 * s[4] + a->_44 * s[3]) * inv;
    r._14 = (-a->_32 * s[5] + a->_33 * s[4] - a->_34 * s[3]) * inv;
    r._21 = (-a->_21 * c[5] + a->_23 * c[2] - a->_24 * c[1]) * inv;
    r._22 = (a->_11 * c[5] - a->_13 * c[2] + a->_14 * c[1]) * inv;
    r._23 = (-a->_41 * s[5] + a->_43 * s[2] - a->_44 * s[1]) * inv;
    r._24 = (a->_31 * s[5] - a->_33 * s[2] + a->_34 * s[1]) * inv;
    r._31 = (a->_21 * c[4] - a->_22 * c[2] + a->_24 * c[0]) * inv;
    r._32 = (-a->_11 * c[4] + a->_12 * c[2] - a->_14 * c[0]) * inv;
    r._33 = (a->_41 * s[4] - a->_42 * s[2] + a->_44 * s[0]) * inv;
    r._34 = (-a->_31 * s[4] + a->_32 * s[2] - a->_34 * s[0]) * inv;
    r._41 = (-a->_21 * c[3] + a->_22 * c[1] - a->_23 * c[0]) * inv;
    r._42 = (a->_11 * c[3] - a->_12 * c[1] + a->_13 * c[0]) * inv;
    r._43 = (-a->_41 * s[3] + a->_42 * s[1] - a->_43 * s[0]) * inv;
    r._44 = (a->_31 * s[3] - a->_32 * s[1] + a->_33 * s[0]) * inv;
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    // Identity supplies the zeros and the final 1, so just the diagonal is left to set. A factor
    // of 0 makes the matrix singular, and D3DXMatrixInverse will then return null.
    D3DXMatrixIdentity(out);
    out->_11 = sx;
    out->_22 = sy;
    out->_33 = sz;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    D3DXMatrixIdentity(out);
    // The offset sits in the fourth row, where the w = 1 of a row vector picks it up and the w = 0
    // of a direction ignores it.
    out->_41 = x;
    out->_42 = y;
    out->_43 = z;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
    float s = std::sin(angle), c = std::cos(angle);
    D3DXMatrixIdentity(out);
    // The second row is the image of +y: at 90 degrees it is (0, 0, 1), so a positive angle turns
    // +y towards +z. Swapping the signs of the two sines would reverse the rotation.
    out->_22 = c;
    out->_23 = s;
    out->_32 = -s;
    out->_33 = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    float s = std::sin(angle), c = std::cos(angle);
    D3DXMatrixIdentity(out);
    out->_11 = c;
    // The minus sits above the diagonal here, unlike in the X and Z rotations, because the cycle
    // x, y, z, x makes a positive angle turn +z towards +x.
    out->_13 = -s;
    out->_31 = s;
    out->_33 = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
    float s = std::sin(angle), c = std::cos(angle);
    D3DXMatrixIdentity(out);
    out->_11 = c;
    // A positive angle turns +x towards +y: at 90 degrees the first row is (0, 1, 0).
    out->_12 = s;
    out->_21 = -s;
    out->_22 = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
    D3DXVECTOR3 v;
    // The formula below holds for a unit axis, so the caller's axis is normalised into a copy. A
    // zero axis stays zero and leaves cos(angle) on the diagonal, which is no rotation, so the
    // axis needs a length.
    D3DXVec3Normalize(&v, axis);
    float s = std::sin(angle), c = std::cos(angle), t = 1.0f - c;
    // Rodrigues' formula in row-vector form. For the axis (0, 0, 1) it reduces to
    // D3DXMatrixRotationZ: _11 = c, _12 = s, _21 = -s and _33 = t + c = 1.
    SetRows(out,
            t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0.0f,
            t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0.0f,
            t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0.0f,
            0.0f, 0.0f, 0.0f, 1.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
    float x = q->x, y = q->y, z = q->z, w = q->w;
    // Expects a unit quaternion and does not normalise it. (0, 0, 0.7071, 0.7071) gives _11 = 0
    // and _12 = 1, a quarter turn about z. The terms are products of two components, so q and -q
    // give the same matrix.
    SetRows(out,
            1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f,
            2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0.0f,
            2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f,
            0.0f, 0.0f, 0.0f, 1.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
    // Rz(roll) · Rx(pitch) · Ry(yaw), written out.
    float sr = std::sin(roll), cr = std::cos(roll);
    float sp = std::sin(pitch), cp = std::cos(pitch);
    float sy = std::sin(yaw), cy = std::cos(yaw);
    // At a pitch of 90 degrees cp is 0 and the first row becomes (cos(roll - yaw), 0, sin(roll -
    // yaw)): yaw and roll then turn about one axis and cannot be told apart in the matrix.
    SetRows(out,
            cr * cy + sr * sp * sy, sr * cp, -cr * sy + sr * sp * cy, 0.0f,
            -sr * cy + cr * sp * sy, cr * cp, sr * sy + cr * sp * cy, 0.0f,
            cp * sy, -sp, cp * cy, 0.0f,
            0.0f, 0.0f, 0.0f, 1.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    // za is the viewing direction from eye to target. The axes must be built in the order z, x, y,
    // since later ones are cross products of earlier ones.
    D3DXVECTOR3 za = *at - *eye, xa, ya;
    D3DXVec3Normalize(&za, &za);
    D3DXVec3Cross(&xa, up, &za);
    // up need not be unit length or perpendicular to the view, so xa is normalised here. If up is
    // parallel to the view, or eye equals at, the cross product is zero, stays zero, and the
    // matrix loses its x and y axes.
    D3DXVec3Normalize(&xa, &xa);
    // Cross product of two perpendicular unit vectors, hence already unit length. For eye (0, 0,
    // -5), the origin as target and up (0, 1, 0) the axes come out as the standard x, y, z.
    D3DXVec3Cross(&ya, &za, &xa);
    SetView(out, xa, ya, za, eye);
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    // za points from the target back to the eye, the reverse of the left-handed version, so things
    // in front of the camera get a negative view z: with eye (0, 0, 5) the origin lands at z = -5.
    D3DXVECTOR3 za = *eye - *at, xa, ya;
    D3DXVec3Normalize(&za, &za);
    D3DXVec3Cross(&xa, up, &za);
    D3DXVec3Normalize(&xa, &xa);
    D3DXVec3Cross(&ya, &za, &xa);
    SetView(out, xa, ya, za, eye);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    // w and h are the size of the view volume at the near plane. The 1 in _34 copies view z into
    // clip w, which makes the later divide shrink distant things. With zn = 1 and zf = 100, clip z
    // is 1.0101 * z - 1.0101: 0 at z = 1, and 100 / 100 = 1 at z = 100.
    SetRows(out,
            2.0f * zn / w, 0.0f, 0.0f, 0.0f,
            0.0f, 2.0f * zn / h, 0.0f, 0.0f,
            0.0f, 0.0f, zf / (zf - zn), 1.0f,
            0.0f, 0.0f, zn * zf / (zn - zf), 0.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveRH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    // Visible points have negative view z, so _34 = -1 makes clip w positive and _33 changes sign
    // with it. Depth is 0 at z = -zn and 1 at z = -zf.
    SetRows(out,
            2.0f * zn / w, 0.0f, 0.0f, 0.0f,
            0.0f, 2.0f * zn / h, 0.0f, 0.0f,
            0.0f, 0.0f, zf / (zn - zf), -1.0f,
            0.0f, 0.0f, zn * zf / (zn - zf), 0.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf) {
    // fovy is the full vertical angle in radians, and the scale is the cotangent of its half: a
    // right angle gives ys = 1.
    float ys = 1.0f / std::tan(fovy * 0.5f);
    // aspect is width over height, so a wider view gets a smaller x scale: ys = 1 with aspect 2
    // gives xs = 0.5.
    float xs = ys / aspect;
    SetRows(out,
            xs, 0.0f, 0.0f, 0.0f,
            0.0f, ys, 0.0f, 0.0f,
            0.0f, 0.0f, zf / (zf - zn), 1.0f,
            0.0f, 0.0f, -zn * zf / (zf - zn), 0.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf) {
    float ys = 1.0f / std::tan(fovy * 0.5f);
    float xs = ys / aspect;
    // The scales match the left-handed version; only the third row differs in sign, because w must
    // be -z here.
    SetRows(out,
            xs, 0.0f, 0.0f, 0.0f,
            0.0f, ys, 0.0f, 0.0f,
            0.0f, 0.0f, zf / (zn - zf), -1.0f,
            0.0f, 0.0f, zn * zf / (zn - zf), 0.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn,
                                             float zf) {
    // l, r, b and t are the edges at the near plane. The offsets stand in the third row, so they
    // grow with z and become constant after the divide: l = -1, r = 3 gives -0.5, which brings the
    // middle x = 1 to 0. With l = -r and b = -t they vanish and the result is the centred form.
    SetRows(out,
            2.0f * zn / (r - l), 0.0f, 0.0f, 0.0f,
            0.0f, 2.0f * zn / (t - b), 0.0f, 0.0f,
            (l + r) / (l - r), (t + b) / (b - t), zf / (zf - zn), 1.0f,
            0.0f, 0.0f, zn * zf / (zn - zf), 0.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveOffCenterRH(D3DXMATRIX* out, float l, float r, float b, float t, float zn,
                                             float zf) {
    // The offsets have the opposite sign to the left-handed form because the divide is by -z,
    // which flips them back.
    SetRows(out,
            2.0f * zn / (r - l), 0.0f, 0.0f, 0.0f,
            0.0f, 2.0f * zn / (t - b), 0.0f, 0.0f,
            (l + r) / (r - l), (t + b) / (t - b), zf / (zn - zf), -1.0f,
            0.0f, 0.0f, zn * zf / (zn - zf), 0.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    // The last column stays (0, 0, 0, 1), so w remains 1, size does not depend on distance, and
    // depth is linear: zn = 0 and zf = 10 give 0.5 at z = 5. Unlike in the perspective forms, zn
    // may be 0.
    SetRows(out,
            2.0f / w, 0.0f, 0.0f, 0.0f,
            0.0f, 2.0f / h, 0.0f, 0.0f,
            0.0f, 0.0f, 1.0f / (zf - zn), 0.0f,
            0.0f, 0.0f, zn / (zn - zf), 1.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    // Differs from the left-handed form only in the sign of _33, so that z = -zn maps to 0 and z =
    // -zf to 1.
    SetRows(out,
            2.0f / w, 0.0f, 0.0f, 0.0f,
            0.0f, 2.0f / h, 0.0f, 0.0f,
            0.0f, 0.0f, 1.0f / (zn - zf), 0.0f,
            0.0f, 0.0f, zn / (zn - zf), 1.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn,
                                       float zf) {
    // Since w stays 1 the offsets belong in the translation row. Swapping b and t flips y: l = 0,
    // r = 800, b = 600, t = 0 takes (0, 0) to (-1, 1) and (800, 600) to (1, -1).
    SetRows(out,
            2.0f / (r - l), 0.0f, 0.0f, 0.0f,
            0.0f, 2.0f / (t - b), 0.0f, 0.0f,
            0.0f, 0.0f, 1.0f / (zf - zn), 0.0f,
            (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, float l, float r, float b, float t, float zn,
                                       float zf) {
    SetRows(out,
            2.0f / (r - l), 0.0f, 0.0f, 0.0f,
            0.0f, 2.0f / (t - b), 0.0f, 0.0f,
            0.0f, 0.0f, 1.0f / (zn - zf), 0.0f,
            (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1.0f);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Quaternions

float D3DXQuaternionLength(const D3DXQUATERNION* q) { return std::sqrt(D3DXQuaternionLengthSq(q)); }

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    float len = D3DXQuaternionLength(q);
    // A zero quaternion stays zero; it is not replaced by the identity, so the result is then no
    // rotation.
    if (len == 0.0f) {
        *out = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 0.0f);
    } else {
        *out = D3DXQUATERNION(q->x / len, q->y / len, q->z / len, q->w / len);
    }
    return out;
}

D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    // Dividing the conjugate by the squared length gives a true inverse for non-unit input too:
    // (0, 0, 0, 2) has n = 4 and gives w = 0.5. A zero quaternion divides 0 by 0 and gives NaN.
    float n = D3DXQuaternionLengthSq(q);
    *out = D3DXQUATERNION(-q->x / n, -q->y / n, -q->z / n, q->w / n);
    return out;
}

// The order agrees with the matrices: the matrix of the product is the matrix of q1 times that of
// q2. r holds the result because out may be either factor. Rounding slowly moves the length of a
// long chain of products away from 1.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2) {
    // The rotation q1 followed by q2: the Hamilton product q2 · q1.
    D3DXQUATERNION r(q2->w * q1->x + q2->x * q1->w + q2->y * q1->z - q2->z * q1->y,
                     q2->w * q1->y - q2->x * q1->z + q2->y * q1->w + q2->z * q1->x,
                     q2->w * q1->z + q2->x * q1->y - q2->y * q1->x + q2->z * q1->w,
                     q2->w * q1->w - q2->x * q1->x - q2->y * q1->y - q2->z * q1->z);
    *out = r;
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle) {
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, axis);
    // Half the angle, because a quaternion acts twice on the vector it rotates. A quarter turn
    // about z gives (0, 0, 0.7071, 0.7071). With a zero axis only w is left, so the result is in
    // general not of unit length.
    float s = std::sin(angle * 0.5f);
    *out = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, std::cos(angle * 0.5f));
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
    // For a rotation matrix the trace is 4w² - 1. The branches below pick a component that is
    // surely not small as divisor, since dividing by one near zero would magnify rounding errors.
    float trace = m->_11 + m->_22 + m->_33;
    D3DXQUATERNION q;
    if (trace > 0.0f) {
        float s = 2.0f * std::sqrt(trace + 1.0f);  // 4w
        q.w = 0.25f * s;
        // For a rotation matrix _23 - _32 is 4xw, so dividing by 4w leaves x; the other two follow
        // the same pattern.
        q.x = (m->_23 - m->_32) / s;
        q.y = (m->_31 - m->_13) / s;
        q.z = (m->_12 - m->_21) / s;
    } else if (m->_11 >= m->_22 && m->_11 >= m->_33) {
        // Reached when w² is at most 1/4; the largest diagonal element marks the largest of x, y,
        // z, whose square is then at least 1/4. A half turn about x, with diagonal 1, -1, -1,
        // gives s = 4, x = 1 and zero for the rest. Sums of mirrored elements give the products
        // with x, the difference gives w.
        float s = 2.0f * std::sqrt(1.0f + m->_11 - m->_22 - m->_33);  // 4x
        q.x = 0.25f * s;
        q.y = (m->_12 + m->_21) / s;
        q.z = (m->_13 + m->_31) / s;
        q.w = (m->_23 - m->_32) / s;
    } else if (m->_22 >= m->_33) {
        float s = 2.0f * std::sqrt(1.0f + m->_22 - m->_11 - m->_33);  // 4y
        q.x = (m->_12 + m->_21) / s;
        q.y = 0.25f * s;
        q.z = (m->_23 + m->_32) / s;
        q.w = (m->_31 - m->_13) / s;
    } else {
        float s = 2.0f * std::sqrt(1.0f + m->_33 - m->_11 - m->_22);  // 4z
        q.x = (m->_13 + m->_31) / s;
        q.y = (m->_23 + m->_32) / s;
        q.z = 0.25f * s;
        q.w = (m->_12 - m->_21) / s;
    }
    *out = q;
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll) {
    // Roll, then pitch, then yaw, as the matrix form.
    float sy = std::sin(yaw * 0.5f), cy = std::cos(yaw * 0.5f);
    // The half angles make this the product of three unit quaternions, so the result has unit
    // length up to rounding. With pitch and roll zero it is (0, sy, 0, cy), a plain turn about y.
    float sp = std::sin(pitch * 0.5f), cp = std::cos(pitch * 0.5f);
    float sr = std::sin(roll * 0.5f), cr = std::cos(roll * 0.5f);
    *out = D3DXQUATERNION(sy * cp * sr + cy * sp * cr,
                          sy * cp * cr - cy * sp * sr,
                          cy * cp * sr - sy * sp * cr,
                          cy * cp * cr + sy * sp * sr);
    return out;
}

void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, float* angle) {
    // The vector part is stored as it is, with length sin(angle / 2) for a unit quaternion, so it
    // is not a unit axis and is zero for the identity. Either output pointer may be null.
    if (axis) *axis = D3DXVECTOR3(q->x, q->y, q->z);
    // q should be unit length: acos returns NaN once w leaves -1..1. The angle lies in 0..2π.
    if (angle) *angle = 2.0f * std::acos(q->w);
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                    float t) {
    float dot = D3DXQuaternionDot(q1, q2);
    float sign = 1.0f;
    // q2 and -q2 are the same rotation, and a negative dot means q1 is closer to the negated one.
    // From here on dot is not negative.
    if (dot < 0.0f) {  // the shorter arc goes to −q2
        sign = -1.0f;
        dot = -dot;
    }
    // Plain linear weights, kept when the test below fails. The result is not renormalised; at
    // such small angles its length stays very close to 1.
    float w1 = 1.0f - t, w2 = t;
    if (1.0f - dot > 0.001f) {  // nearly equal quaternions blend linearly
        // sin(theta) from (1 - dot)(1 + dot), and sin(theta (1 - t)) from the sine and cosine
        // of theta t: one sine-cosine pair in place of three sines.
        float theta = std::acos(dot);
        // Here dot is below 0.999, so the product under the root is well above zero. Without the
        // threshold this would divide by zero for equal quaternions.
        float inv = 1.0f / std::sqrt((1.0f - dot) * (1.0f + dot));
        float st = std::sin(theta * t);
        float ct = std::cos(theta * t);
        // Equals sin(theta (1 - t)) / sin(theta). At right angles with t = 0.5, dot is 0 and inv
        // is 1, so both weights are 0.7071. At t = 1, ct equals dot and this weight falls to 0.
        w1 = ct - dot * st * inv;
        w2 = st * inv;
    }
    // Putting the sign on the weight negates q2 without a copy. At t = 1 the result may therefore
    // be -q2, the same rotation with other components.
    w2 *= sign;
    *out = D3DXQUATERNION(w1 * q1->x + w2 * q2->x, w1 * q1->y + w2 * q2->y, w1 * q1->z + w2 * q2->z,
                          w1 * q1->w + w2 * q2->w);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Planes

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
    // Just the normal decides the length, yet d is divided too, since otherwise the plane would
    // move: (0, 3, 4, 10) becomes (0, 0.6, 0.8, 2).
    float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
    if (len == 0.0f) {
        *out = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
    } else {
        *out = D3DXPLANE(p->a / len, p->b / len, p->c / len, p->d / len);
    }
    return out;
}

// d is chosen so that the point satisfies the equation: point (0, 5, 0) with normal (0, 1, 0)
// gives d = -5. The normal is used as passed, so a non-unit one gives a plane whose
// D3DXPlaneDotCoord is a scaled distance.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal) {
    *out = D3DXPLANE(normal->x, normal->y, normal->z, -D3DXVec3Dot(point, normal));
    return out;
}

D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                               const D3DXVECTOR3* v3) {
    // The order of the points decides which way the normal faces: (0,0,0), (1,0,0), (0,1,0) gives
    // +z, and swapping the last two gives -z. Points on one line have a zero cross product and end
    // as a zero plane.
    D3DXVECTOR3 e1 = *v2 - *v1, e2 = *v3 - *v1, n;
    D3DXVec3Cross(&n, &e1, &e2);
    D3DXVec3Normalize(&n, &n);
    D3DXVECTOR3 p = *v1;
    return D3DXPlaneFromPointNormal(out, &p, &n);
}

D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* v1,
                                    const D3DXVECTOR3* v2) {
    D3DXVECTOR3 dir = *v2 - *v1;
    float denom = D3DXPlaneDotNormal(p, &dir);
    // A line lying in the plane also has a zero denominator and gives null. out is untouched in
    // that case.
    if (denom == 0.0f) return nullptr;
    // t is negated relative to the usual line parameter, hence the minus below. For the plane y =
    // 0 with v1 = (0, 4, 0) and v2 = (0, 2, 0), denom is -2 and t is -2, so the point is 4 -
    // (-2)(-2) = 0. It lies beyond v2: the line is not cut off at its two points.
    float t = D3DXPlaneDotCoord(p, v1) / denom;
    D3DXVECTOR3 start = *v1;
    *out = start - dir * t;
    return out;
}

D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m) {
    float r[4];
    // The coefficients are treated as a row vector with d as w. To raise the plane (0, 1, 0, 0) by
    // 5, the inverse transpose has _24 = -5, and the result is (0, 1, 0, -5), which is y = 5.
    TransformRow(r, p->a, p->b, p->c, p->d, m);
    *out = D3DXPLANE(r);
    return out;
}
