// D3DX-style math: vector, matrix, quaternion, plane and colour types with the D3DX 9
// conventions (row vectors, v' = v * M; A * B applies A first; clip depth 0..1), and the
// D3DX functions over them with their documented meaning. Every function takes its output
// first and may be given one of its inputs as output.
#pragma once

#include <cmath>

#include "d3dx9/D3D9MathTypes.h"

// The cast keeps expressions with this constant in single precision when the other operands are
// float or integer.
#define D3DX_PI ((FLOAT)3.141592654f)
#define D3DX_1BYPI ((FLOAT)0.318309886f)
// The argument is parenthesised and used once, so an expression such as a + b converts correctly.
// 90 gives about 1.5708.
#define D3DXToRadian(degree) ((degree) * (D3DX_PI / 180.0f))
#define D3DXToDegree(radian) ((radian) * (180.0f / D3DX_PI))

struct D3DXMATRIX;

// ---------------------------------------------------------------------------------------------
// Types

struct D3DXVECTOR2 {
    // x must come first with y directly after it, since the pointer conversions below hand out the
    // address of x as an array of two.
    float x, y;

    // Leaves the components unset when a variable is declared without an initialiser; write
    // D3DXVECTOR2{} or pass values to get defined contents.
    D3DXVECTOR2() = default;
    // Reads two floats from f. Being explicit, it keeps a float pointer from turning into a vector
    // unnoticed.
    explicit D3DXVECTOR2(const float* f) : x(f[0]), y(f[1]) {}
    D3DXVECTOR2(float fx, float fy) : x(fx), y(fy) {}

    // Allows v[i] and passing the vector where a float array is expected. The pointer refers into
    // this object and is valid only as long as it lives.
    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXVECTOR2& operator+=(const D3DXVECTOR2& v) { x += v.x; y += v.y; return *this; }
    D3DXVECTOR2& operator-=(const D3DXVECTOR2& v) { x -= v.x; y -= v.y; return *this; }
    D3DXVECTOR2& operator*=(float f) { x *= f; y *= f; return *this; }
    // Multiplies by the reciprocal, so the last bit may differ from a true division. f = 0 gives
    // infinities, and NaN for components that are zero. The other types divide in the same way.
    D3DXVECTOR2& operator/=(float f) { float inv = 1.0f / f; x *= inv; y *= inv; return *this; }

    D3DXVECTOR2 operator+() const { return *this; }
    D3DXVECTOR2 operator-() const { return D3DXVECTOR2(-x, -y); }
    D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return D3DXVECTOR2(x + v.x, y + v.y); }
    D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return D3DXVECTOR2(x - v.x, y - v.y); }
    D3DXVECTOR2 operator*(float f) const { return D3DXVECTOR2(x * f, y * f); }
    D3DXVECTOR2 operator/(float f) const { float inv = 1.0f / f; return D3DXVECTOR2(x * inv, y * inv); }
    // A friend, because a member operator cannot have the scalar on its left.
    friend D3DXVECTOR2 operator*(float f, const D3DXVECTOR2& v) { return D3DXVECTOR2(f * v.x, f * v.y); }

    // Exact comparison with no tolerance; a NaN component makes a vector unequal to itself. The
    // same holds for the other types here.
    bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const D3DXVECTOR2& v) const { return !(*this == v); }
};

// Adds constructors and operators to D3DVECTOR but no fields, so it keeps the 12-byte layout and
// can be passed wherever the plain struct is expected.
struct D3DXVECTOR3 : public D3DVECTOR {
    D3DXVECTOR3() = default;
    explicit D3DXVECTOR3(const float* f) { x = f[0]; y = f[1]; z = f[2]; }
    // Implicit on purpose of use: a plain D3DVECTOR can be given to functions taking a D3DXVECTOR3
    // by reference. The fields are assigned in the body because members of a base cannot be named
    // in an initialiser list.
    D3DXVECTOR3(const D3DVECTOR& v) { x = v.x; y = v.y; z = v.z; }
    D3DXVECTOR3(float fx, float fy, float fz) { x = fx; y = fy; z = fz; }

    // Depends on x, y and z lying next to each other in the base struct, which the size assertion
    // below helps to guard.
    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    D3DXVECTOR3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
    D3DXVECTOR3& operator/=(float f) { float inv = 1.0f / f; x *= inv; y *= inv; z *= inv; return *this; }

    D3DXVECTOR3 operator+() const { return *this; }
    D3DXVECTOR3 operator-() const { return D3DXVECTOR3(-x, -y, -z); }
    D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return D3DXVECTOR3(x + v.x, y + v.y, z + v.z); }
    D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return D3DXVECTOR3(x - v.x, y - v.y, z - v.z); }
    D3DXVECTOR3 operator*(float f) const { return D3DXVECTOR3(x * f, y * f, z * f); }
    D3DXVECTOR3 operator/(float f) const { float inv = 1.0f / f; return D3DXVECTOR3(x * inv, y * inv, z * inv); }
    friend D3DXVECTOR3 operator*(float f, const D3DXVECTOR3& v) { return D3DXVECTOR3(f * v.x, f * v.y, f * v.z); }

    bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};

// Serves both as a plain vector of four and as a homogeneous point, the undivided result of the
// Transform functions.
struct D3DXVECTOR4 {
    float x, y, z, w;

    D3DXVECTOR4() = default;
    explicit D3DXVECTOR4(const float* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}
    // Extends a 3D vector by a chosen w: 1 makes it a point that translation moves, 0 a direction
    // that translation leaves alone.
    D3DXVECTOR4(const D3DVECTOR& v, float fw) : x(v.x), y(v.y), z(v.z), w(fw) {}
    D3DXVECTOR4(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXVECTOR4& operator+=(const D3DXVECTOR4& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
    D3DXVECTOR4& operator-=(const D3DXVECTOR4& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
    D3DXVECTOR4& operator*=(float f) { x *= f; y *= f; z *= f; w *= f; return *this; }
    D3DXVECTOR4& operator/=(float f) { float inv = 1.0f / f; x *= inv; y *= inv; z *= inv; w *= inv; return *this; }

    D3DXVECTOR4 operator+() const { return *this; }
    D3DXVECTOR4 operator-() const { return D3DXVECTOR4(-x, -y, -z, -w); }
    D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const { return D3DXVECTOR4(x + v.x, y + v.y, z + v.z, w + v.w); }
    D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const { return D3DXVECTOR4(x - v.x, y - v.y, z - v.z, w - v.w); }
    D3DXVECTOR4 operator*(float f) const { return D3DXVECTOR4(x * f, y * f, z * f, w * f); }
    D3DXVECTOR4 operator/(float f) const { float inv = 1.0f / f; return D3DXVECTOR4(x * inv, y * inv, z * inv, w * inv); }
    friend D3DXVECTOR4 operator*(float f, const D3DXVECTOR4& v) { return D3DXVECTOR4(f * v.x, f * v.y, f * v.z, f * v.w); }

    bool operator==(const D3DXVECTOR4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const D3DXVECTOR4& v) const { return !(*this == v); }
};

// Inherits its storage from D3DMATRIX, where the named elements _11 to _44 and the array m[4][4]
// are two views of the same sixteen floats. The names count from 1, the array from 0.
struct D3DXMATRIX : public D3DMATRIX {
    D3DXMATRIX() = default;
    explicit D3DXMATRIX(const float* f);
    // Copies a plain D3DMATRIX, and being implicit lets one be used directly in expressions with
    // this type.
    D3DXMATRIX(const D3DMATRIX& mat) : D3DMATRIX(mat) {}
    D3DXMATRIX(float f11, float f12, float f13, float f14,
               float f21, float f22, float f23, float f24,
               float f31, float f32, float f33, float f34,
               float f41, float f42, float f43, float f44);

    // Zero-based and unchecked: row and col must be 0..3. (3, 0) is _41, the x translation.
    float& operator()(unsigned row, unsigned col) { return m[row][col]; }
    float operator()(unsigned row, unsigned col) const { return m[row][col]; }

    // Exposes the elements as sixteen floats, row after row, so index 4 is _21.
    operator float*() { return &_11; }
    operator const float*() const { return &_11; }

    D3DXMATRIX& operator*=(const D3DXMATRIX& mat);
    D3DXMATRIX& operator+=(const D3DXMATRIX& mat);
    D3DXMATRIX& operator-=(const D3DXMATRIX& mat);
    // Scales all sixteen elements including _44, so it is not a geometric scaling: a point's x, y,
    // z and w grow together and a divide by w cancels the factor. D3DXMatrixScaling builds the
    // geometric one.
    D3DXMATRIX& operator*=(float f);
    D3DXMATRIX& operator/=(float f);

    D3DXMATRIX operator+() const { return *this; }
    D3DXMATRIX operator-() const;
    D3DXMATRIX operator*(const D3DXMATRIX& mat) const;  // this first, then mat
    D3DXMATRIX operator+(const D3DXMATRIX& mat) const;
    D3DXMATRIX operator-(const D3DXMATRIX& mat) const;
    D3DXMATRIX operator*(float f) const;
    D3DXMATRIX operator/(float f) const;
    // The scalar product does not depend on the order, so this forwards to the member operator.
    friend D3DXMATRIX operator*(float f, const D3DXMATRIX& mat) { return mat * f; }

    bool operator==(const D3DXMATRIX& mat) const;
    bool operator!=(const D3DXMATRIX& mat) const { return !(*this == mat); }
};

// Vector part first and w last, so the identity is (0, 0, 0, 1), not (1, 0, 0, 0). A rotation is
// expected to have unit length, but no constructor or operator enforces it.
struct D3DXQUATERNION {
    float x, y, z, w;

    D3DXQUATERNION() = default;
    explicit D3DXQUATERNION(const float* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}
    D3DXQUATERNION(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    // A sum is generally no longer of unit length; normalise it before using it as a rotation.
    D3DXQUATERNION& operator+=(const D3DXQUATERNION& q) { x += q.x; y += q.y; z += q.z; w += q.w; return *this; }
    D3DXQUATERNION& operator-=(const D3DXQUATERNION& q) { x -= q.x; y -= q.y; z -= q.z; w -= q.w; return *this; }
    D3DXQUATERNION& operator*=(const D3DXQUATERNION& q);  // this rotation, then q
    D3DXQUATERNION& operator*=(float f) { x *= f; y *= f; z *= f; w *= f; return *this; }
    D3DXQUATERNION& operator/=(float f) { float inv = 1.0f / f; x *= inv; y *= inv; z *= inv; w *= inv; return *this; }

    D3DXQUATERNION operator+() const { return *this; }
    // Negating all four components describes the same rotation. The inverse rotation is
    // D3DXQuaternionConjugate, which keeps w.
    D3DXQUATERNION operator-() const { return D3DXQUATERNION(-x, -y, -z, -w); }
    D3DXQUATERNION operator+(const D3DXQUATERNION& q) const { return D3DXQUATERNION(x + q.x, y + q.y, z + q.z, w + q.w); }
    D3DXQUATERNION operator-(const D3DXQUATERNION& q) const { return D3DXQUATERNION(x - q.x, y - q.y, z - q.z, w - q.w); }
    // Applies this rotation first and then q, so swapping the operands generally gives another
    // rotation.
    D3DXQUATERNION operator*(const D3DXQUATERNION& q) const;
    D3DXQUATERNION operator*(float f) const { return D3DXQUATERNION(x * f, y * f, z * f, w * f); }
    D3DXQUATERNION operator/(float f) const { float inv = 1.0f / f; return D3DXQUATERNION(x * inv, y * inv, z * inv, w * inv); }
    friend D3DXQUATERNION operator*(float f, const D3DXQUATERNION& q) { return q * f; }

    // Compares components, not rotations: q and -q are unequal here although they rotate alike.
    bool operator==(const D3DXQUATERNION& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const D3DXQUATERNION& q) const { return !(*this == q); }
};

// Plane a·x + b·y + c·z + d = 0.
struct D3DXPLANE {
    // (a, b, c) is the normal and d the offset along it: (0, 1, 0, -5) is the plane y = 5.
    float a, b, c, d;

    D3DXPLANE() = default;
    explicit D3DXPLANE(const float* f) : a(f[0]), b(f[1]), c(f[2]), d(f[3]) {}
    D3DXPLANE(float fa, float fb, float fc, float fd) : a(fa), b(fb), c(fc), d(fd) {}

    operator float*() { return &a; }
    operator const float*() const { return &a; }

    // A non-zero factor leaves the plane where it is but scales the values D3DXPlaneDotCoord
    // returns, so these are distances only after normalising again.
    D3DXPLANE& operator*=(float f) { a *= f; b *= f; c *= f; d *= f; return *this; }
    D3DXPLANE& operator/=(float f) { float inv = 1.0f / f; a *= inv; b *= inv; c *= inv; d *= inv; return *this; }

    D3DXPLANE operator+() const { return *this; }
    // The same plane facing the other way: points that had a positive signed distance now have a
    // negative one.
    D3DXPLANE operator-() const { return D3DXPLANE(-a, -b, -c, -d); }
    D3DXPLANE operator*(float f) const { return D3DXPLANE(a * f, b * f, c * f, d * f); }
    D3DXPLANE operator/(float f) const { float inv = 1.0f / f; return D3DXPLANE(a * inv, b * inv, c * inv, d * inv); }
    friend D3DXPLANE operator*(float f, const D3DXPLANE& p) { return p * f; }

    // Compares coefficients, so (0, 1, 0, -5) and (0, 2, 0, -10) are unequal although both
    // describe y = 5. Normalise both sides first to compare planes.
    bool operator==(const D3DXPLANE& p) const { return a == p.a && b == p.b && c == p.c && d == p.d; }
    bool operator!=(const D3DXPLANE& p) const { return !(*this == p); }
};

// Colour of four floats in the order R, G, B, A; converts to and from packed ARGB.
struct D3DXCOLOR {
    // Memory order is r, g, b, a, while the packed form has alpha in the top byte; the two cannot
    // be exchanged by copying bytes.
    float r, g, b, a;

    D3DXCOLOR() = default;
    // Takes the bytes from the top as A, R, G, B and divides by 255: 0x80FF4000 gives a = 128/255
    // or about 0.502, r = 1, g = 64/255 or about 0.251, and b = 0. Since it is implicit, a packed
    // value can be passed where a colour is expected.
    D3DXCOLOR(DWORD argb)
        : r(((argb >> 16) & 0xff) * (1.0f / 255.0f)),
          g(((argb >> 8) & 0xff) * (1.0f / 255.0f)),
          b((argb & 0xff) * (1.0f / 255.0f)),
          a(((argb >> 24) & 0xff) * (1.0f / 255.0f)) {}
    explicit D3DXCOLOR(const float* f) : r(f[0]), g(f[1]), b(f[2]), a(f[3]) {}
    D3DXCOLOR(const D3DCOLORVALUE& c) : r(c.r), g(c.g), b(c.b), a(c.a) {}
    D3DXCOLOR(float fr, float fg, float fb, float fa) : r(fr), g(fg), b(fb), a(fa) {}

    // Packed ARGB; each channel clamped to 0..1 and rounded to the nearest step.
    operator DWORD() const {
        // ToByte returns an unsigned DWORD, so shifting alpha by 24 cannot run into a sign bit. A
        // packed colour converted to floats and back keeps its bytes.
        return (ToByte(a) << 24) | (ToByte(r) << 16) | (ToByte(g) << 8) | ToByte(b);
    }
    operator float*() { return &r; }
    operator const float*() const { return &r; }
    operator D3DCOLORVALUE() const { return D3DCOLORVALUE{r, g, b, a}; }

    // Nothing is clamped in the arithmetic, so channels may go below 0 or above 1 in between. The
    // limits apply when the colour is packed.
    D3DXCOLOR& operator+=(const D3DXCOLOR& c) { r += c.r; g += c.g; b += c.b; a += c.a; return *this; }
    D3DXCOLOR& operator-=(const D3DXCOLOR& c) { r -= c.r; g -= c.g; b -= c.b; a -= c.a; return *this; }
    D3DXCOLOR& operator*=(float f) { r *= f; g *= f; b *= f; a *= f; return *this; }
    D3DXCOLOR& operator/=(float f) { float inv = 1.0f / f; r *= inv; g *= inv; b *= inv; a *= inv; return *this; }

    D3DXCOLOR operator+() const { return *this; }
    D3DXCOLOR operator-() const { return D3DXCOLOR(-r, -g, -b, -a); }
    D3DXCOLOR operator+(const D3DXCOLOR& c) const { return D3DXCOLOR(r + c.r, g + c.g, b + c.b, a + c.a); }
    D3DXCOLOR operator-(const D3DXCOLOR& c) const { return D3DXCOLOR(r - c.r, g - c.g, b - c.b, a - c.a); }
    D3DXCOLOR operator*(float f) const { return D3DXCOLOR(r * f, g * f, b * f, a * f); }
    D3DXCOLOR operator/(float f) const { float inv = 1.0f / f; return D3DXCOLOR(r * inv, g * inv, b * inv, a * inv); }
    friend D3DXCOLOR operator*(float f, const D3DXCOLOR& c) { return c * f; }

    bool operator==(const D3DXCOLOR& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const D3DXCOLOR& c) const { return !(*this == c); }

private:
    static DWORD ToByte(float v) {
        // Both limits are tested before the cast because converting a float outside the range of
        // DWORD is undefined. Adding 0.5 turns the truncation into rounding: 0.5 gives 127.5 + 0.5
        // = 128.
        return v >= 1.0f ? 0xffu : v <= 0.0f ? 0x00u : (DWORD)(v * 255.0f + 0.5f);
    }
};

// These sizes rule out padding or added fields. The float pointer conversions and the loops that
// index from _11 rest on them, so a new member or virtual function in one of the types must fail
// here.
static_assert(sizeof(D3DXVECTOR2) == 8, "D3DXVECTOR2 layout");
static_assert(sizeof(D3DXVECTOR3) == 12, "D3DXVECTOR3 layout");
static_assert(sizeof(D3DXVECTOR4) == 16, "D3DXVECTOR4 layout");
static_assert(sizeof(D3DXMATRIX) == 64, "D3DXMATRIX layout");
static_assert(sizeof(D3DXQUATERNION) == 16, "D3DXQUATERNION layout");
static_assert(sizeof(D3DXPLANE) == 16, "D3DXPLANE layout");
static_assert(sizeof(D3DXCOLOR) == 16, "D3DXCOLOR layout");

// ---------------------------------------------------------------------------------------------
// 2D vectors

inline float D3DXVec2LengthSq(const D3DXVECTOR2* v) { return v->x * v->x + v->y * v->y; }
// Where lengths are only compared, the squared form gives the same order without the square root.
inline float D3DXVec2Length(const D3DXVECTOR2* v) { return std::sqrt(D3DXVec2LengthSq(v)); }
// Zero for perpendicular vectors, negative when they point more than 90 degrees apart.
inline float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->x + a->y * b->y; }
// z component of the 3D cross product of a and b.
inline float D3DXVec2CCW(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->y - a->y * b->x; }
// A component of the result depends on the same component of the inputs alone, so writing x before
// reading y does no harm when out is a or b. The component-wise functions below rely on this too.
inline D3DXVECTOR2* D3DXVec2Add(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    out->x = a->x + b->x; out->y = a->y + b->y; return out;
}
inline D3DXVECTOR2* D3DXVec2Subtract(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    out->x = a->x - b->x; out->y = a->y - b->y; return out;
}
// Chooses per component, so the result can mix both inputs: (1, 5) and (3, 2) give (1, 2). If a
// comparison involves NaN it is false and the value of b is taken.
inline D3DXVECTOR2* D3DXVec2Minimize(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    out->x = a->x < b->x ? a->x : b->x; out->y = a->y < b->y ? a->y : b->y; return out;
}
inline D3DXVECTOR2* D3DXVec2Maximize(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    out->x = a->x > b->x ? a->x : b->x; out->y = a->y > b->y ? a->y : b->y; return out;
}
// A negative s reverses the vector, and zero gives a zero vector.
inline D3DXVECTOR2* D3DXVec2Scale(D3DXVECTOR2* out, const D3DXVECTOR2* v, float s) {
    out->x = v->x * s; out->y = v->y * s; return out;
}
// a + s · (b − a)
inline D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float s) {
    // s is not clamped: values outside 0..1 continue along the line beyond a or b.
    out->x = a->x + s * (b->x - a->x); out->y = a->y + s * (b->y - a->y); return out;
}
// Unit vector; a zero vector gives a zero vector.
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v);
// The 2D form of the cubic Hermite curve: s = 0 gives v1 and s = 1 gives v2, while the tangents
// fix the slopes there.
D3DXVECTOR2* D3DXVec2Hermite(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* t1,
                             const D3DXVECTOR2* v2, const D3DXVECTOR2* t2, float s);
// Passes through v1 at s = 0 and v2 at s = 1; v0 and v3 affect just the slopes.
D3DXVECTOR2* D3DXVec2CatmullRom(D3DXVECTOR2* out, const D3DXVECTOR2* v0, const D3DXVECTOR2* v1,
                                const D3DXVECTOR2* v2, const D3DXVECTOR2* v3, float s);
// f and g are the weights of v2 and v3; both zero gives v1.
D3DXVECTOR2* D3DXVec2BaryCentric(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2,
                                 const D3DXVECTOR2* v3, float f, float g);
// (x, y, 0, 1) · M
D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m);
// (x, y, 0, 1) · M divided by its w
D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m);
// (x, y, 0, 0) · M
D3DXVECTOR2* D3DXVec2TransformNormal(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m);

// ---------------------------------------------------------------------------------------------
// 3D vectors

inline float D3DXVec3LengthSq(const D3DXVECTOR3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
// For very large components the squares can overflow to infinity although the length itself would
// fit in a float.
inline float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(D3DXVec3LengthSq(v)); }
// For unit vectors this is the cosine of the angle between them; the view matrices use it to
// express the eye position along the camera axes.
inline float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}
inline D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    // Needs a full copy, unlike the component-wise functions: y of the result uses x of the
    // inputs, so writing x first would spoil it when out is a or b. x cross y gives z, and
    // swapping the operands flips the sign.
    D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
    *out = r;
    return out;
}
inline D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    out->x = a->x + b->x; out->y = a->y + b->y; out->z = a->z + b->z; return out;
}
inline D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    out->x = a->x - b->x; out->y = a->y - b->y; out->z = a->z - b->z; return out;
}
// Folding this over a set of points, with D3DXVec3Maximize for the other corner, yields their
// axis-aligned bounding box.
inline D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    out->x = a->x < b->x ? a->x : b->x; out->y = a->y < b->y ? a->y : b->y; out->z = a->z < b->z ? a->z : b->z;
    return out;
}
inline D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    out->x = a->x > b->x ? a->x : b->x; out->y = a->y > b->y ? a->y : b->y; out->z = a->z > b->z ? a->z : b->z;
    return out;
}
inline D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s) {
    out->x = v->x * s; out->y = v->y * s; out->z = v->z * s; return out;
}
// a + s · (b − a)
inline D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s) {
    // The difference is scaled and added to a, so s = 0 returns a exactly for finite input, while
    // s = 1 can miss b by a rounding error.
    out->x = a->x + s * (b->x - a->x); out->y = a->y + s * (b->y - a->y); out->z = a->z + s * (b->z - a->z);
    return out;
}
// Unit vector; a zero vector gives a zero vector.
inline D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    // Taken before the first store, so normalising in place works, as the look-at functions do.
    // Components whose squares underflow give a length of 0 and so a zero vector.
    const float len = D3DXVec3Length(v);
    if (len == 0.0f) {
        out->x = 0.0f;
        out->y = 0.0f;
        out->z = 0.0f;
    } else {
        out->x = v->x / len;
        out->y = v->y / len;
        out->z = v->z / len;
    }
    return out;
}
// Cubic Hermite curve from v1 (tangent t1) to v2 (tangent t2) at s.
D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* t1,
                             const D3DXVECTOR3* v2, const D3DXVECTOR3* t2, float s);
// Catmull-Rom curve between v1 (s = 0) and v2 (s = 1).
D3DXVECTOR3* D3DXVec3CatmullRom(D3DXVECTOR3* out, const D3DXVECTOR3* v0, const D3DXVECTOR3* v1,
                                const D3DXVECTOR3* v2, const D3DXVECTOR3* v3, float s);
// v1 + f · (v2 − v1) + g · (v3 − v1)
D3DXVECTOR3* D3DXVec3BaryCentric(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                                 const D3DXVECTOR3* v3, float f, float g);
// (x, y, z, 1) · M
inline D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    // w is taken as 1, so the fourth row is added unscaled. The result keeps its own w for the
    // caller to divide by or inspect.
    const float x = v->x, y = v->y, z = v->z;
    *out = D3DXVECTOR4(x * m->_11 + y * m->_21 + z * m->_31 + m->_41, x * m->_12 + y * m->_22 + z * m->_32 + m->_42,
                       x * m->_13 + y * m->_23 + z * m->_33 + m->_43, x * m->_14 + y * m->_24 + z * m->_34 + m->_44);
    return out;
}
// (x, y, z, 1) · M divided by its w
inline D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 r;
    // The full four components are needed, since w is known only after the transform. There is no
    // test for w = 0, which gives infinities or NaN; with an affine matrix w is 1 and the divide
    // has no effect.
    D3DXVec3Transform(&r, v, m);
    out->x = r.x / r.w;
    out->y = r.y / r.w;
    out->z = r.z / r.w;
    return out;
}
// (x, y, z, 0) · M
inline D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    // The source is copied and the results are held in locals, so out may be v. The fourth row and
    // column are not used: translation has no effect and no divide takes place. Surface normals
    // under uneven scaling need the inverse transpose as M.
    const float x = v->x, y = v->y, z = v->z;
    const float rx = x * m->_11 + y * m->_21 + z * m->_31;
    const float ry = x * m->_12 + y * m->_22 + z * m->_32;
    const float rz = x * m->_13 + y * m->_23 + z * m->_33;
    out->x = rx;
    out->y = ry;
    out->z = rz;
    return out;
}
// Object space to screen: v · world · view · projection, divided by w, mapped into the viewport
// (x to X..X+Width, y downwards from Y, z to MinZ..MaxZ). Null matrices count as identity; a null
// viewport leaves the point in clip coordinates.
D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world);
// Screen to object space, the reverse of D3DXVec3Project; null when the combined matrix is singular.
D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                               const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world);

// ---------------------------------------------------------------------------------------------
// 4D vectors

inline float D3DXVec4LengthSq(const D3DXVECTOR4* v) {
    // All four components count, including w, so for a homogeneous point this is not its squared
    // distance from the origin.
    return v->x * v->x + v->y * v->y + v->z * v->z + v->w * v->w;
}
inline float D3DXVec4Length(const D3DXVECTOR4* v) { return std::sqrt(D3DXVec4LengthSq(v)); }
inline float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
inline D3DXVECTOR4* D3DXVec4Add(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    out->x = a->x + b->x; out->y = a->y + b->y; out->z = a->z + b->z; out->w = a->w + b->w; return out;
}
inline D3DXVECTOR4* D3DXVec4Subtract(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    out->x = a->x - b->x; out->y = a->y - b->y; out->z = a->z - b->z; out->w = a->w - b->w; return out;
}
inline D3DXVECTOR4* D3DXVec4Scale(D3DXVECTOR4* out, const D3DXVECTOR4* v, float s) {
    out->x = v->x * s; out->y = v->y * s; out->z = v->z * s; out->w = v->w * s; return out;
}
// w is blended like the rest. Between two points with w = 1 it stays 1, but for points with
// different w the blend happens before the divide.
inline D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b, float s) {
    out->x = a->x + s * (b->x - a->x); out->y = a->y + s * (b->y - a->y);
    out->z = a->z + s * (b->z - a->z); out->w = a->w + s * (b->w - a->w);
    return out;
}
// Scales to unit length over all four components; a zero vector stays zero.
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v);
// v · M
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m);

// ---------------------------------------------------------------------------------------------
// Matrices

inline D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    // Writes all sixteen elements, so out may be uninitialised. The scaling, translation and
    // single-axis rotation builders start from this and then overwrite a few elements.
    out->_11 = 1; out->_12 = 0; out->_13 = 0; out->_14 = 0;
    out->_21 = 0; out->_22 = 1; out->_23 = 0; out->_24 = 0;
    out->_31 = 0; out->_32 = 0; out->_33 = 1; out->_34 = 0;
    out->_41 = 0; out->_42 = 0; out->_43 = 0; out->_44 = 1;
    return out;
}
// Returns 1 only when the elements are exactly those of the identity; a rounding error in one of
// them gives 0.
BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* m);
// The volume factor of the transform for an affine matrix: a scaling by 2, 3, 4 gives 24. Negative
// means mirrored.
float D3DXMatrixDeterminant(const D3DXMATRIX* m);
// For a pure rotation the transpose is also the inverse.
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
// a × b: a applied first.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
// transpose(a × b)
D3DXMATRIX* D3DXMatrixMultiplyTranspose(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
// Inverse; the determinant goes to *determinant when given. A singular matrix returns null and
// leaves out untouched.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
// Factors along x, y and z about the origin; put a translation before it to scale about another
// point.
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz);
// Moves points but not directions, which the TransformNormal functions handle without the fourth
// row.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
// Rotations by radians, clockwise when looking along the axis towards the origin (left-handed).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle);
// A positive angle takes +z towards +x.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
// A positive angle takes +x towards +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);
// Rotation about an arbitrary axis (normalised first).
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle);
// Expects unit length; normalise a quaternion that comes out of sums or long products first.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
// Roll about Z first, then pitch about X, then yaw about Y.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll);
// View matrices: left-handed looks along +z, right-handed along −z.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up);
// up is a hint that may have another length and tilt, but it must not be parallel to the line from
// eye to at, and eye and at must differ; otherwise the axes collapse to zero.
D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up);
// Projections map view depth zn..zf to clip depth 0..1.
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, float w, float h, float zn, float zf);
// w and h measure the view volume at the near plane, so for a fixed w and h changing zn also
// changes the angle of view.
D3DXMATRIX* D3DXMatrixPerspectiveRH(D3DXMATRIX* out, float w, float h, float zn, float zf);
// fovy is the full vertical angle in radians and aspect is width over height. zn and zf must
// differ, as their difference is a divisor throughout these builders.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf);
D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf);
// l, r, b and t are the edges of the view volume at the near plane and need not be symmetric about
// the axis. l must differ from r and b from t.
D3DXMATRIX* D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf);
D3DXMATRIX* D3DXMatrixPerspectiveOffCenterRH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf);
// w and h are the size of the visible box at any depth, in view units.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf);
D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, float w, float h, float zn, float zf);
// Edges may be passed with b greater than t to turn y downwards, as for pixel coordinates.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf);
D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf);

// ---------------------------------------------------------------------------------------------
// Quaternions (q1 × q2 is the rotation q1 followed by q2)

inline float D3DXQuaternionLengthSq(const D3DXQUATERNION* q) {
    // 1 for a rotation; the inverse divides by this value, which saves the square root.
    return q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w;
}
float D3DXQuaternionLength(const D3DXQUATERNION* q);
// For unit quaternions its magnitude is the cosine of half the angle between the two rotations.
// The sign tells whether they lie on the same side, which D3DXQuaternionSlerp uses to pick the
// shorter arc.
inline float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
// No vector part and w = 1: a rotation by angle zero.
inline D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
    out->x = 0; out->y = 0; out->z = 0; out->w = 1; return out;
}
inline BOOL D3DXQuaternionIsIdentity(const D3DXQUATERNION* q) {
    // Exact test. (0, 0, 0, -1) rotates nothing either but is not recognised here.
    return q->x == 0 && q->y == 0 && q->z == 0 && q->w == 1;
}
// Reverses the axis and so the rotation. This equals the inverse only for unit length; otherwise
// use D3DXQuaternionInverse, which also divides by the squared length.
inline D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    out->x = -q->x; out->y = -q->y; out->z = -q->z; out->w = q->w; return out;
}
// A zero quaternion gives zero, not the identity.
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// Requires a non-zero quaternion, because the squared length is the divisor.
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// Generally not commutative; the order of the arguments is the order in which the rotations act.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2);
// The axis is normalised internally and must not be zero; the angle is in radians.
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle);
// Rotation part of a matrix (orthonormal upper 3×3 expected).
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m);
// Same angles and order as D3DXMatrixRotationYawPitchRoll, so both describe the same rotation.
// Mind that the parameters are listed in the reverse of the order in which they act.
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll);
// Wants a unit quaternion. The axis comes back unnormalised, and either pointer may be null if
// that part is not needed.
void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, float* angle);
// Spherical blend from q1 (t = 0) to q2 (t = 1) along the shorter arc.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2, float t);

// ---------------------------------------------------------------------------------------------
// Planes

inline float D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v) {
    // The general form with an explicit w: w = 1 gives D3DXPlaneDotCoord and w = 0 gives
    // D3DXPlaneDotNormal.
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d * v->w;
}
// Signed distance of a point (for a normalised plane).
inline float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) {
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}
// Leaves d out, since a direction has no position. Zero means the direction runs parallel to the
// plane.
inline float D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v) {
    return p->a * v->x + p->b * v->y + p->c * v->z;
}
inline D3DXPLANE* D3DXPlaneScale(D3DXPLANE* out, const D3DXPLANE* p, float s) {
    // d is scaled along with the normal, so for a non-zero s the plane stays in place, and a
    // negative s turns it to face the other way.
    out->a = p->a * s; out->b = p->b * s; out->c = p->c * s; out->d = p->d * s; return out;
}
// Divides all four by the normal's length; a zero normal gives a zero plane.
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p);
// The normal is not normalised here; pass a unit vector if the plane is to measure distances.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal);
// Plane through three points, normal normalise((v2 − v1) × (v3 − v1)).
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2, const D3DXVECTOR3* v3);
// Point where the line through v1 and v2 meets the plane; null when they are parallel.
D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2);
// (a, b, c, d) · M; M is the inverse transpose of the point transform.
D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m);

// ---------------------------------------------------------------------------------------------
// Colours

inline D3DXCOLOR* D3DXColorAdd(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
    // Alpha is added like the other channels, and sums above 1 are kept until the colour is
    // packed.
    out->r = a->r + b->r; out->g = a->g + b->g; out->b = a->b + b->b; out->a = a->a + b->a; return out;
}
inline D3DXCOLOR* D3DXColorSubtract(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
    out->r = a->r - b->r; out->g = a->g - b->g; out->b = a->b - b->b; out->a = a->a - b->a; return out;
}
inline D3DXCOLOR* D3DXColorScale(D3DXCOLOR* out, const D3DXCOLOR* c, float s) {
    // Scales alpha too, so dimming a colour this way also makes it more transparent where alpha is
    // used for blending.
    out->r = c->r * s; out->g = c->g * s; out->b = c->b * s; out->a = c->a * s; return out;
}
inline D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
    // Channel by channel product: white with alpha 1 leaves the other colour unchanged, and black
    // with alpha 0 clears it.
    out->r = a->r * b->r; out->g = a->g * b->g; out->b = a->b * b->b; out->a = a->a * b->a; return out;
}
// 1 − r, 1 − g, 1 − b; alpha kept.
inline D3DXCOLOR* D3DXColorNegative(D3DXCOLOR* out, const D3DXCOLOR* c) {
    // Meant for channels in 0..1; a channel above 1 turns negative. Applying it twice restores the
    // colour up to rounding.
    out->r = 1.0f - c->r; out->g = 1.0f - c->g; out->b = 1.0f - c->b; out->a = c->a; return out;
}
inline D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b, float s) {
    // Alpha is blended by the same s as the colour channels, and s is not clamped, so values
    // outside 0..1 can push channels out of range.
    out->r = a->r + s * (b->r - a->r); out->g = a->g + s * (b->g - a->g);
    out->b = a->b + s * (b->b - a->b); out->a = a->a + s * (b->a - a->a);
    return out;
}
