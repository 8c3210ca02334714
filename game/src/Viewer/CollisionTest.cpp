/*
 * Checks one chosen collision primitive against the other five in each frame and shows the first
 * hit. The primitives refer to file-level matrices through root objects, so changing a matrix is
 * enough to move a primitive, while sizes are written into the primitive itself. Init has to run
 * SetUp before the first Update, because that is where these references are made. Update applies
 * the pad input, then checks, then draws, and leaves the outcome in file-level state for the
 * static getters.
 */
#include "Viewer/CollisionTest.h"

#include <algorithm>
#include <cstdio>

#include "Camera/QZLCamera.h"
#include "Core/QZLSystem.h"
#include "Debug/DevTool.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLMtxRoot.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLPad.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

const uint32_t kUp = 0x1000, kDown = 0x2000, kLeft = 0x4000, kRight = 0x8000;
const float kStep = 0.02f;
const float kSizeStep = 0.05f;
const float kMinSize = 0.01f;  // radii and the box's half extent never go below it

// One of the ACTIVE_ values, 0 to 2, and not an index into s_prims; PrimOf translates it.
int s_active = 0;
_GLCOL_T s_prims[CollisionTest::PRIM_COUNT];
// One matrix per reference: the lines have a second one for their second end.
D3DXMATRIX s_matrices[CollisionTest::PRIM_COUNT];
// Entry 0 is the second end of line A and entry 1 that of line B.
D3DXMATRIX s_lineEnds[2];
MTXROOT_T s_roots[CollisionTest::PRIM_COUNT];
MTXROOT_T s_lineRoots[2];
bool s_hit = false;
_GLCOLRES_T s_result;

// Direct3D matrices work on row vectors, so the translation sits in the fourth row, which is also
// what Move adds to.
D3DXMATRIX At(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

void Move(D3DXMATRIX* m, const D3DXVECTOR3& v)
{
    m->_41 += v.x;
    m->_42 += v.y;
    m->_43 += v.z;
}

void SetUp()
{
    s_matrices[CollisionTest::PRIM_SPHERE_A] = At(-1.5f, 0.8f, 0.0f);
    s_matrices[CollisionTest::PRIM_SPHERE_B] = At(-1.5f, -0.8f, 0.0f);
    s_matrices[CollisionTest::PRIM_LINE_A] = At(0.0f, 1.4f, 0.0f);
    s_lineEnds[0] = At(0.0f, 0.8f, 0.0f);
    s_matrices[CollisionTest::PRIM_LINE_B] = At(0.0f, -1.4f, 0.0f);
    s_lineEnds[1] = At(0.0f, -0.8f, 0.0f);
    s_matrices[CollisionTest::PRIM_RECT] = At(1.5f, -1.0f, 0.0f);
    s_matrices[CollisionTest::PRIM_BOX] = At(1.5f, 1.0f, 0.0f);
    for (int i = 0; i < CollisionTest::PRIM_COUNT; ++i) {
        MTXROOT_SetMatrix(&s_roots[i], &s_matrices[i]);
    }
    MTXROOT_SetMatrix(&s_lineRoots[0], &s_lineEnds[0]);
    MTXROOT_SetMatrix(&s_lineRoots[1], &s_lineEnds[1]);

    GLCOL_SetSphere(&s_prims[CollisionTest::PRIM_SPHERE_A], &s_roots[CollisionTest::PRIM_SPHERE_A], nullptr, 0.4f);
    GLCOL_SetSphere(&s_prims[CollisionTest::PRIM_SPHERE_B], &s_roots[CollisionTest::PRIM_SPHERE_B], nullptr, 0.4f);
    GLCOL_SetLine(&s_prims[CollisionTest::PRIM_LINE_A], &s_roots[CollisionTest::PRIM_LINE_A], nullptr, &s_lineRoots[0],
                  nullptr, 0.3f);
    GLCOL_SetLine(&s_prims[CollisionTest::PRIM_LINE_B], &s_roots[CollisionTest::PRIM_LINE_B], nullptr, &s_lineRoots[1],
                  nullptr, 0.3f);
    const D3DXVECTOR2 half(0.6f, 0.4f);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    GLCOL_SetRect(&s_prims[CollisionTest::PRIM_RECT], &s_roots[CollisionTest::PRIM_RECT], nullptr, &half, &up);
    const D3DXVECTOR3 a(-0.5f, -0.5f, -0.5f), b(0.5f, 0.5f, 0.5f);
    GLCOL_SetBox(&s_prims[CollisionTest::PRIM_BOX], &s_roots[CollisionTest::PRIM_BOX], &a, &b, 0xFD8);
}

// The primitive an active index stands for.
int PrimOf(int active)
{
    return active == CollisionTest::ACTIVE_SPHERE ? CollisionTest::PRIM_SPHERE_A
           : active == CollisionTest::ACTIVE_LINE ? CollisionTest::PRIM_LINE_A
                                                  : CollisionTest::PRIM_BOX;
}

void Resize(float d)
{
    switch (s_active) {
    case CollisionTest::ACTIVE_SPHERE: {
        float& r = s_prims[CollisionTest::PRIM_SPHERE_A].sphere.radius;
        r = std::max(r + d, kMinSize);
        break;
    }
    case CollisionTest::ACTIVE_LINE: {
        float& r = s_prims[CollisionTest::PRIM_LINE_A].line.radius;
        r = std::max(r + d, kMinSize);
        break;
    }
    default: {
        // A centred cube: its current half extent on x plus the step.
        _GLCOLBOX_T& box = s_prims[CollisionTest::PRIM_BOX].box;
        // With corners at -0.5 and 0.5 and a step of 0.05 this gives 1.0 * 0.5 + 0.05 = 0.55. The
        // lower limit keeps cornerA below cornerB however long the size is reduced.
        const float s = std::max((box.cornerB.x - box.cornerA.x) * 0.5f + d, kMinSize);
        box.cornerA = D3DXVECTOR3(-s, -s, -s);
        box.cornerB = D3DXVECTOR3(s, s, s);
        break;
    }
    }
}

// Builds a step from the held directions, in which opposite ones cancel out, and applies it to the
// active primitive's matrix.
void MoveActive(const QZL::Pad::DeviceRecord* pad)
{
    const uint32_t hold = pad->buttons.hold;
    D3DXVECTOR3 v(0.0f, 0.0f, 0.0f);
    if (hold & kUp) {
        v.y += kStep;
    }
    if (hold & kDown) {
        v.y -= kStep;
    }
    if (hold & kLeft) {
        v.x -= kStep;
    }
    if (hold & kRight) {
        v.x += kStep;
    }
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    if (renderer) {
        // Turns the step from camera space into world space, so up on the pad moves up on the
        // screen from any camera angle. Without a renderer the step stays on the world axes.
        VEC3_TransformNormal(&v, GLCAM_GetViewInverse(renderer->getCamera(0)), &v);
    }
    switch (s_active) {
    case CollisionTest::ACTIVE_SPHERE:
        Move(&s_matrices[CollisionTest::PRIM_SPHERE_A], v);
        break;
    case CollisionTest::ACTIVE_LINE:
        // Holding bit 0x4 moves the first end of the line, otherwise the second end moves; the
        // other end stays, so this also turns and stretches the line.
        Move((hold & 0x4) ? &s_matrices[CollisionTest::PRIM_LINE_A] : &s_lineEnds[0], v);
        break;
    default:
        if (hold & 0x4) {
            // The same step drives the rotation, scaled by 100: a step of 0.02 along x becomes
            // -2.0 about axis 2, and one along y becomes 2.0 about axis 0.
            MTX_RotateLocal(&s_matrices[CollisionTest::PRIM_BOX], 2, -v.x * 100.0f);
            MTX_RotateLocal(&s_matrices[CollisionTest::PRIM_BOX], 0, v.y * 100.0f);
        } else {
            Move(&s_matrices[CollisionTest::PRIM_BOX], v);
        }
        break;
    }
}

}  // namespace

CollisionTest::CollisionTest() : QZL::Process("")
{
    // The choice is file-level and would otherwise carry over from an earlier run of the tool.
    s_active = 0;
}

CollisionTest::~CollisionTest() {}

int CollisionTest::GetActive()
{
    return s_active;
}

_GLCOL_T* CollisionTest::GetPrim(int index)
{
    return index >= 0 && index < PRIM_COUNT ? &s_prims[index] : nullptr;
}

// The end argument matters for the two lines alone; for other primitives it is ignored. An index
// outside the table gives null.
D3DXMATRIX* CollisionTest::GetMatrix(int index, int end)
{
    if (end != 0 && (index == PRIM_LINE_A || index == PRIM_LINE_B)) {
        return &s_lineEnds[index == PRIM_LINE_A ? 0 : 1];
    }
    return index >= 0 && index < PRIM_COUNT ? &s_matrices[index] : nullptr;
}

// The record is copied even without a hit; it is then the cleared one from the start of the check.
bool CollisionTest::GetHit(_GLCOLRES_T* result)
{
    if (result) {
        *result = s_result;
    }
    return s_hit;
}

void CollisionTest::Init()
{
    QZL::Logger::Log("%s", "void __thiscall CollisionTest::OnInit(void)");
    SetUp();
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        GLCAM_SetMode(renderer->getCamera(0), 1, 1);
    }
}

void CollisionTest::Release()
{
    QZL::Logger::Log("%s", "void __thiscall CollisionTest::OnTerm(void)");
}

void CollisionTest::Update(float)
{
    DEVTOOL_DrawTitle("【当たり判定テスト】");
    QZL::Pad* pad = QZL::Pad::GetInstance();
    const QZL::Pad::DeviceRecord* record = pad ? pad->GetPad(-1) : nullptr;
    if (record) {
        if (record->buttons.repeat & 0x1) {
            s_active = NUM_StepWrap(s_active, 1, 0, 2);
        }
        if (record->buttons.repeat & 0x2) {
            s_active = NUM_StepWrap(s_active, -1, 0, 2);
        }
        // Holding bit 0x8 makes up and down change the size instead of the position. Up and down
        // together give 0, which leaves the radii as they are.
        if (record->buttons.hold & 0x8) {
            float d = 0.0f;
            if (record->buttons.hold & kUp) {
                d += kSizeStep;
            }
            if (record->buttons.hold & kDown) {
                d -= kSizeStep;
            }
            Resize(d);
        } else {
            MoveActive(record);
        }
    }

    const _GLCOL_T* active = &s_prims[PrimOf(s_active)];
    s_hit = false;
    s_result = _GLCOLRES_T{};
    // Goes through the primitives in enum order and stops at the first hit, so a sphere that
    // touches both sphere B and the box reports sphere B. The active one is skipped, since it
    // would be tested against itself.
    for (int i = 0; i < PRIM_COUNT && !s_hit; ++i) {
        if (&s_prims[i] != active) {
            s_hit = GLCOL_Check(&s_result, active, &s_prims[i]);
        }
    }

    static const char* const kNames[] = {"ACTIVE : SPHERE\n\n", "ACTIVE : LINE\n\n", "ACTIVE : BOX\n\n"};
    QZL::DebugFont::PrintColor(0xFFFFA0A0, "%s", kNames[s_active]);
    static const int kDrawOrder[] = {PRIM_SPHERE_A, PRIM_SPHERE_B, PRIM_LINE_A, PRIM_LINE_B, PRIM_BOX, PRIM_RECT};
    for (int index : kDrawOrder) {
        GLCOL_Draw(&s_prims[index]);
    }
    if (s_hit) {
        QZL::DebugFont::PrintColor(0xFF00FFFF, "TRUE\n");
        char names[128] = "";
        for (int bit = 0; bit < 32; ++bit) {
            if (s_result.flags & (1u << bit)) {
                char next[128];
                // Goes through a second buffer because snprintf must not read from the buffer it
                // is writing. A list longer than the buffer is cut off at its end.
                snprintf(next, sizeof(next), "%s%s,", names, GLCOL_GetResultName(bit));
                snprintf(names, sizeof(names), "%s", next);
            }
        }
        QZL::DebugFont::PrintColor(0xFF00FFFF, "フラグ : %s\n", names);
        QZL::DebugFont::PrintColor(0xFF00FFFF, "範囲   : %5.2f\n", s_result.depth);
        QZL::DebugFont::PrintColor(0xFF00FFFF, "座標   : %5.2f, %5.2f, %5.2f\n", s_result.point.x, s_result.point.y,
                                   s_result.point.z);
        GLPRIM_Cross(0, 1, &s_result.point, 0.5f, 0xFFFFFF00);
        // With this flag set the direction is neither printed nor drawn. Otherwise it is
        // normalised first, so the line is 0.5 long whatever the length of the vector.
        if (!(s_result.flags & GLCOLRES_WAYERROR)) {
            QZL::DebugFont::PrintColor(0xFF00FFFF, "方向   : %5.2f, %5.2f, %5.2f\n", s_result.vector.x,
                                       s_result.vector.y, s_result.vector.z);
            D3DXVECTOR3 unit;
            D3DXVec3Normalize(&unit, &s_result.vector);
            const D3DXVECTOR3 end = s_result.point + unit * 0.5f;
            GLPRIM_Line(0, 1, &s_result.point, &end, 0xFFFF00FF, 0xFFFF00FF);
        }
    } else {
        QZL::DebugFont::PrintColor(0xFF00FFFF, "FALSE\n");
    }
    DEVTOOL_DrawAxisGrid();
    if (IsEndRequested()) {
        End();
    }
}
