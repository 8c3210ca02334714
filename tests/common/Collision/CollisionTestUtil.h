// Shared helpers of the collision tests: matrices in static storage (references hold 4-byte
// addresses) and primitives placed in world space.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "Collision/GLCol.h"

namespace ColTest {

inline ::testing::AssertionResult Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps = 1e-4f)
{
    if (std::fabs(a.x - b.x) > eps || std::fabs(a.y - b.y) > eps || std::fabs(a.z - b.z) > eps) {
        return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                             << ", " << b.y << ", " << b.z << ")";
    }
    return ::testing::AssertionSuccess();
}

// A pool of matrices below 4 GiB; Reset at the start of each test.
class Matrices {
public:
    static void Reset() { used() = 0; }
    // A translation matrix.
    static D3DXMATRIX* At(const D3DXVECTOR3& pos)
    {
        D3DXMATRIX* m = &pool()[used()++];
        D3DXMatrixTranslation(m, pos.x, pos.y, pos.z);
        return m;
    }
    // A quarter turn about Z (X onto Y) followed by a translation.
    static D3DXMATRIX* QuarterTurnZ(const D3DXVECTOR3& pos)
    {
        D3DXMATRIX* m = At(pos);
        m->_11 = 0.0f;
        m->_12 = 1.0f;
        m->_21 = -1.0f;
        m->_22 = 0.0f;
        return m;
    }
    static MTXROOT_T Root(const D3DXMATRIX* m)
    {
        MTXROOT_T r;
        MTXROOT_Clear(&r);
        MTXROOT_SetMatrix(&r, m);
        return r;
    }

private:
    static D3DXMATRIX* pool()
    {
        static D3DXMATRIX matrices[128];
        return matrices;
    }
    static int& used()
    {
        static int n = 0;
        return n;
    }
};

// A sphere centred on its matrix's translation.
inline _GLCOL_T Sphere(const D3DXVECTOR3& c, float r)
{
    _GLCOL_T p = {};
    const MTXROOT_T root = Matrices::Root(Matrices::At(c));
    GLCOL_SetSphere(&p, &root, nullptr, r);
    return p;
}

// A line between two world points.
inline _GLCOL_T Line(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float r)
{
    _GLCOL_T p = {};
    GLCOL_SetLine(&p, nullptr, &p0, nullptr, &p1, r);
    return p;
}

// A rectangle around a world centre.
inline _GLCOL_T Rect(const D3DXVECTOR3& centre, float halfWidth, float halfHeight, const D3DXVECTOR3& normal)
{
    _GLCOL_T p = {};
    const D3DXVECTOR2 half(halfWidth, halfHeight);
    GLCOL_SetRect(&p, nullptr, &centre, &half, &normal);
    return p;
}

// A box in a matrix's space, or with world corners when the matrix is null.
inline _GLCOL_T Box(const D3DXMATRIX* m, const D3DXVECTOR3& a, const D3DXVECTOR3& b, uint32_t flags)
{
    _GLCOL_T p = {};
    if (m) {
        const MTXROOT_T root = Matrices::Root(m);
        GLCOL_SetBox(&p, &root, &a, &b, flags);
    } else {
        GLCOL_SetBox(&p, nullptr, &a, &b, flags);
    }
    return p;
}

}  // namespace ColTest
