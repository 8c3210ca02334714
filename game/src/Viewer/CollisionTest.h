// Developer tool: the collision primitives tried by hand. Two spheres, two lines, a
// rectangle plane and a box stand in the scene; the pad chooses, moves, resizes or turns
// one of three of them, and its first hit against the others is printed every frame.
#pragma once

#include "Collision/GLCol.h"
#include "GameObject/QZLProcess.h"

class CollisionTest : public QZL::Process {
public:
    enum { ACTIVE_SPHERE = 0, ACTIVE_LINE = 1, ACTIVE_BOX = 2 };
    enum { PRIM_SPHERE_A, PRIM_SPHERE_B, PRIM_LINE_A, PRIM_LINE_B, PRIM_RECT, PRIM_BOX, PRIM_COUNT };

    CollisionTest();
    ~CollisionTest() override;

    void Init() override;
    void Release() override;
    void Update(float elapsed) override;
    void Draw() override {}

    static int GetActive();
    static _GLCOL_T* GetPrim(int index);
    // The matrix a primitive's reference follows (index 2 and 3 of a line: its second end).
    static D3DXMATRIX* GetMatrix(int index, int end = 0);
    // The last frame's first hit; false when there was none.
    static bool GetHit(_GLCOLRES_T* result);
};
