/*
 * Keeps a camera's eye, target, roll and field of view, turns them into view and projection
 * matrices and hands those to the Direct3D 9 device. GLCAM_Update is the per-frame path: it
 * changes the pose according to the mode (mouse, callback, timed moves or orbit), adds shake,
 * rebuilds the matrices and points the main light along the view. GLCAM_Apply then sends the
 * result and clears the buffers the flags ask for. The Move functions merely fill interpolation
 * records, which the move and orbit modes step and copy into the pose, so a record has no effect
 * in the other modes. The setters write fields and leave the matrices as they were until the next
 * GLCAM_Update or GLCAM_UpdateMatrix.
 */
#include "Camera/QZLCamera.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/QZLMemory.h"
#include "Core/QZLSystem.h"
#include "Debug/GUI/QZLDebugGUI.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLLight.h"
#include "Graphics/QZLPrimitive.h"
#include "IO/QZLMouse.h"
#include "Utility/QZLMathFunction.h"

namespace {

// The camera last applied; forgotten when its matrices are rebuilt, so the next apply sends
// them again.
_GLCAM_T* s_current = nullptr;

// Degrees to radians for the D3DX projection and std::tan. NUM_Sin, NUM_Cos and Rotate are given
// degrees directly.
const float kDegToRad = 0.017453293f;

// Built from its bit pattern so that the value is exactly one float step below 0.3f (0x3E99999A),
// whatever way a decimal literal would be rounded.
float NearDefault()
{
    const uint32_t bits = 0x3E999999u;  // 0.29999998
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// Eye and target get the same shake offset, so the picture slides without turning and the stored
// pose stays unshaken. The offset is used up here: a second rebuild in the same frame, without
// ShakeStep before it, gives the unshaken view.
void BuildMatrices(_GLCAM_T* camera)
{
    D3DXVECTOR3 eye = camera->eye + camera->shakeOffset;
    D3DXVECTOR3 target = camera->target + camera->shakeOffset;
    camera->shakeOffset = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    // The roll turns the up vector in the world X-Y plane.
    D3DXVECTOR3 up(NUM_Sin(camera->twist), NUM_Cos(camera->twist), 0.0f);
    D3DXMatrixLookAtRH(&camera->view, &eye, &target, &up);
    D3DXMatrixInverse(&camera->viewInverse, nullptr, &camera->view);
    D3DXMatrixPerspectiveFovRH(&camera->projection, camera->fov * kDegToRad, camera->aspect, camera->nearClip,
                               camera->farClip);
    if (s_current == camera) {
        s_current = nullptr;
    }
}

// A camera without the main flag leaves the light alone, so secondary cameras can update in any
// order without turning light 1.
void FollowLight(_GLCAM_T* camera)
{
    if (camera->flags & GLCAM_FLAG_MAIN) {
        D3DXVECTOR3 direction;
        GLCAM_GetDirection(&direction, camera);
        GLLIGHT_SetDirection(1, &direction);
    }
}

// Turns v in place. The vector goes through as a normal, so just the rotation part of the matrix
// counts; the angle is in degrees.
void Rotate(D3DXVECTOR3* v, const D3DXVECTOR3* axis, float degrees)
{
    D3DXMATRIX m;
    MTX_RotationAxis(&m, axis, degrees);
    VEC3_TransformNormal(v, &m, v);
}

void MouseStep(_GLCAM_T* camera)
{
    // A focused debug window keeps the mouse to itself.
    if (QZL::DebugGUI::Manager::IsInitialized() && QZL::DebugGUI::Manager::IsFocus()) {
        return;
    }
    const QZL::IO::Mouse& mouse = QZL::IO::Mouse::Get();
    uint32_t state = mouse.mFlags;
    float dx = mouse.mMoveX;
    float dy = mouse.mMoveY;
    // The reset does not end the step: a button held in the same frame still moves the camera from
    // the reset pose.
    if (state & QZL::IO::Mouse::DOUBLE_LEFT) {
        GLCAM_ResetPosition(camera);
    }
    // Both bits are compared, not just tested, so holding the two buttons zooms and suppresses the
    // pan and the rotation each would cause alone.
    if ((state & (QZL::IO::Mouse::HOLD_LEFT | QZL::IO::Mouse::HOLD_RIGHT)) ==
        (QZL::IO::Mouse::HOLD_LEFT | QZL::IO::Mouse::HOLD_RIGHT)) {
        GLCAM_MouseZoom(camera, dy);
    } else {
        if (state & QZL::IO::Mouse::HOLD_LEFT) {
            GLCAM_MousePan(camera, dx, dy);
        }
        if (state & QZL::IO::Mouse::HOLD_RIGHT) {
            GLCAM_MouseRotate(camera, dx, dy);
        }
    }
    if (state & QZL::IO::Mouse::HOLD_MIDDLE) {
        // Wrapped into one turn so that a long drag does not let the angle grow: 350 with dx = 20
        // comes out at 10.
        camera->twist = NUM_AddWrap(camera->twist, dx, 0.0f, 360.0f);
    }
    // Turning the wheel away narrows the field of view by 5 degrees, which enlarges the picture;
    // the eye does not move.
    if (state & QZL::IO::Mouse::WHEEL_AWAY) {
        GLCAM_AddFov(camera, -5.0f);
    }
    if (state & QZL::IO::Mouse::WHEEL_TOWARD) {
        GLCAM_AddFov(camera, 5.0f);
    }
    // While the camera is dragged, the axes at its target show the pivot.
    if (state & (QZL::IO::Mouse::HOLD_LEFT | QZL::IO::Mouse::HOLD_RIGHT | QZL::IO::Mouse::HOLD_MIDDLE)) {
        D3DXMATRIX pivot;
        MTX_Identity(&pivot);
        // Row 3 holds the translation, as D3DX matrices multiply row vectors.
        MTX_SetRow(&pivot, 3, &camera->target);
        GLPRIM_Axis(0, 0, &pivot, 1.0f);
    }
}

// The pose is overwritten from the records each frame, so while this mode runs, a value written
// straight into eye, target, twist or fov is lost at the next update. Changes have to go through
// the Move functions.
void MovesStep(_GLCAM_T* camera)
{
    NUM_InterpStepV3(&camera->eyeMove);
    NUM_InterpStepV3(&camera->targetMove);
    NUM_InterpStepF(&camera->twistMove);
    NUM_InterpStepF(&camera->fovMove);
    // Idle records hold the values the camera was switched with.
    camera->eye = D3DXVECTOR3(camera->eyeMove.current);
    camera->target = D3DXVECTOR3(camera->targetMove.current);
    camera->twist = camera->twistMove.current;
    camera->fov = camera->fovMove.current;
}

// Places the eye on a circle around the target: distance is the radius, angle the position on the
// circle and axis the direction the circle is square to. The eye is derived here, so eyeMove is
// neither stepped nor read.
void OrbitStep(_GLCAM_T* camera)
{
    NUM_InterpStepV3(&camera->targetMove);
    NUM_InterpStepF(&camera->twistMove);
    NUM_InterpStepF(&camera->fovMove);
    NUM_InterpStepF(&camera->distance);
    NUM_InterpStepF(&camera->angle);
    NUM_InterpStepV3(&camera->axis);
    float distance = camera->distance.current;
    float angle = camera->angle.current;
    // The point lies in the XZ plane of the orbit's own frame. With distance 5, angle 0 gives (0,
    // 0, 5) and angle 90 gives (5, 0, 0).
    D3DXVECTOR3 v(NUM_Sin(angle) * distance, 0.0f, NUM_Cos(angle) * distance);
    D3DXVECTOR3 axis(camera->axis.current);
    D3DXVECTOR3 centre(camera->targetMove.current);
    D3DXMATRIX m;
    MTX_Identity(&m);
    // The frame's Y axis follows the orbit axis and its origin is the centre, so the one transform
    // both tilts the circle and moves it to the target.
    MTX_FromDirection(&m, 1, &axis, true);
    MTX_SetRow(&m, 3, &centre);
    VEC3_Transform(&camera->eye, &m, &v);
    camera->target = centre;
    camera->twist = camera->twistMove.current;
    camera->fov = camera->fovMove.current;
}

// Computes this frame's offset from the amplitude that the record fades to zero. It must run after
// the mode has set the pose, since the offset is laid along the camera's own axes, and before
// BuildMatrices, which consumes it.
void ShakeStep(_GLCAM_T* camera)
{
    if (!(camera->shake.flags & NUM_INTERP_ACTIVE)) {
        return;
    }
    // Whole frames are used, so the sines are sampled at fixed steps: at time 1 they are taken at
    // 77, 69 and 73 degrees. At time 0 they are all zero, so the first frame of a shake does not
    // move the view.
    float n = static_cast<float>(static_cast<int>(camera->shake.time));
    D3DXVECTOR3 d;
    D3DXVECTOR3 u;
    D3DXVECTOR3 r;
    GLCAM_GetDirection(&d, camera);
    GLCAM_GetUp(&u, camera);
    GLCAM_GetRight(&r, camera);
    const float* a = camera->shake.current;
    // Three frequencies keep the motion from repeating quickly.
    camera->shakeOffset = r * (NUM_Sin(77.0f * n) * a[0]) + u * (NUM_Sin(69.0f * n) * a[1]) +
                          d * (NUM_Sin(73.0f * n) * a[2]);
    // Stepped after use, so the first sample sees time 0 and the full amplitude.
    NUM_InterpStepV3(&camera->shake);
}

}  // namespace

// Returns null when the allocation fails. The block is zeroed before GLCAM_Init, which leaves the
// interpolation records idle and the callback null. The render target is merely referenced:
// GLCAM_Delete does not release it. Free the camera with GLCAM_Delete so that the same memory area
// is named.
_GLCAM_T* GLCAM_Create(uint32_t flags, QZL::Renderer::GLRT_T* renderTarget)
{
    _GLCAM_T* camera =
        static_cast<_GLCAM_T*>(QZL::Memory::Allocater::Malloc(sizeof(_GLCAM_T), QZL::Memory::AREA_TYPE_SYS));
    if (!camera) {
        return nullptr;
    }
    memset(camera, 0, sizeof(*camera));
    camera->flags = flags;
    camera->renderTarget = renderTarget;
    GLCAM_Init(camera);
    return camera;
}

void GLCAM_Delete(_GLCAM_T* camera)
{
    if (!camera) {
        return;
    }
    // The address may be given to a new camera later; if it were still remembered, GLCAM_Apply
    // would take the new camera for the applied one and skip it.
    if (s_current == camera) {
        s_current = nullptr;
    }
    QZL::Memory::Allocater::Free(camera, QZL::Memory::AREA_TYPE_SYS);
}

// Sets the default pose, lens and full-screen viewport, then builds the matrices, so a camera can
// be applied before its first update. Flags, render target, callback and interpolation records are
// not touched.
void GLCAM_Init(_GLCAM_T* pCam)
{
    QZL_ASSERT_MSG(((pCam) != NULL), "(　´∀｀)＜ぬるぽ");
    if (!pCam) {
        return;
    }
    GLCAM_ResetPosition(pCam);
    pCam->mode = GLCAM_MODE_FIX;
    QZL::System* system = QZL::System::getInstance();
    // Without a System the size falls back to 640 by 480, an aspect of 1.333. A height of 0 gives
    // an aspect of 1 instead of a division by zero.
    int width = system ? system->getWidth() : 640;
    int height = system ? system->getHeight() : 480;
    pCam->aspect = height ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    pCam->nearClip = NearDefault();
    pCam->farClip = 200.0f;
    pCam->viewport = D3DVIEWPORT9{0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0.0f, 1.0f};
    BuildMatrices(pCam);
}

// Resets the pose but not the mode, the clip planes or the matrices; the caller has to rebuild.
// The previous eye is set as well, so the jump does not show up as movement between prevEye and
// eye.
void GLCAM_ResetPosition(_GLCAM_T* camera)
{
    camera->eye = D3DXVECTOR3(0.0f, 2.0f, 5.0f);
    camera->target = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    camera->prevEye = camera->eye;
    camera->fov = 40.0f;
    camera->twist = 0.0f;
}

// The order matters: prevEye is saved before the mode moves the eye, the shake needs the new pose,
// and the matrices need both. Modes without a case, such as the fixed one, still get shake and a
// rebuild, so fields set from outside take effect here.
void GLCAM_Update(_GLCAM_T* camera)
{
    camera->prevEye = camera->eye;
    switch (camera->mode) {
    case GLCAM_MODE_FREE:
        MouseStep(camera);
        break;
    case GLCAM_MODE_AUTO:
        GLCAM_CallCallback(camera);
        break;
    case GLCAM_MODE_MOVE:
        MovesStep(camera);
        break;
    case GLCAM_MODE_ROLL:
        OrbitStep(camera);
        break;
    default:
        break;
    }
    ShakeStep(camera);
    BuildMatrices(camera);
    FollowLight(camera);
}

// For a pose or lens changed by hand: rebuilds without running the mode or advancing the shake.
// After GLCAM_Update the shake offset is already used up, so calling this in a shaken frame
// replaces the shaken view with a steady one.
void GLCAM_UpdateMatrix(_GLCAM_T* camera)
{
    BuildMatrices(camera);
    FollowLight(camera);
}

// Does nothing when this camera is already the applied one, so repeated calls in a frame do not
// clear again what was drawn. A rebuild lifts that block, and switching to another camera and back
// sends and clears anew.
void GLCAM_Apply(_GLCAM_T* camera)
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    if (!camera || camera == s_current || !device) {
        return;
    }
    device->SetTransform(D3DTS_VIEW, &camera->view);
    device->SetTransform(D3DTS_PROJECTION, &camera->projection);
    // Without a render target of its own the camera draws to whichever target is bound at the
    // time.
    if (camera->renderTarget) {
        device->SetRenderTarget(0, camera->renderTarget->surface);
    }
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    if (renderer) {
        device->SetDepthStencilSurface(renderer->getDepthSurface());
    }
    // Has to follow SetRenderTarget, because Direct3D 9 resets the viewport to the full size of
    // the surface when target 0 is set. It also has to precede Clear, which with no rectangles is
    // limited to the viewport.
    device->SetViewport(&camera->viewport);
    DWORD clear = 0;
    if (camera->flags & GLCAM_FLAG_SFACECLEAR) {
        clear |= D3DCLEAR_TARGET;
    }
    if (camera->flags & GLCAM_FLAG_ZCLEAR) {
        clear |= D3DCLEAR_ZBUFFER;
    }
    if (clear) {
        device->Clear(0, nullptr, clear, renderer ? renderer->getClearColor() : 0, 1.0f, 0);
    }
    s_current = camera;
}

// Takes the aspect from the current screen size, for use after the size changed. The old value
// stays when there is no System or the height is 0. The projection picks it up at the next
// rebuild.
void GLCAM_SetAspectRatio(_GLCAM_T* pCam)
{
    QZL_ASSERT_MSG(((pCam) != NULL), "(　´∀｀)＜ぬるぽ");
    QZL::System* system = QZL::System::getInstance();
    if (!pCam || !system || system->getHeight() == 0) {
        return;
    }
    float aspect = static_cast<float>(system->getWidth()) / static_cast<float>(system->getHeight());
    QZL::Logger::Log("アスペクト比 : %f → %f", pCam->aspect, aspect);
    pCam->aspect = aspect;
}

// The depth range set by GLCAM_Init and the aspect ratio are kept. The device gets the rectangle
// from the next GLCAM_Apply that is not skipped.
void GLCAM_SetViewport(_GLCAM_T* camera, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    camera->viewport.X = x;
    camera->viewport.Y = y;
    camera->viewport.Width = width;
    camera->viewport.Height = height;
}

void GLCAM_SetRenderTarget(_GLCAM_T* camera, QZL::Renderer::GLRT_T* renderTarget)
{
    if (camera) {
        camera->renderTarget = renderTarget;
    }
}

// With reset, entering the move or orbit mode clears the records and seeds them with the present
// pose, so the view does not jump to zero values. Call it before the Move functions, as moves set
// up earlier would be wiped.
void GLCAM_SetMode(_GLCAM_T* camera, int mode, int reset)
{
    if (!camera) {
        return;
    }
    bool moving = mode == GLCAM_MODE_MOVE || mode == GLCAM_MODE_ROLL;
    // Going from move to orbit or back keeps the records, so target, twist and field-of-view moves
    // continue across the switch.
    bool between = (camera->mode == GLCAM_MODE_MOVE && mode == GLCAM_MODE_ROLL) ||
                   (camera->mode == GLCAM_MODE_ROLL && mode == GLCAM_MODE_MOVE);
    if (reset && moving && !between) {
        // Seed the records from where the camera is; distance and angle start at 0.
        memset(&camera->eyeMove, 0, sizeof(camera->eyeMove));
        memset(&camera->targetMove, 0, sizeof(camera->targetMove));
        memset(&camera->twistMove, 0, sizeof(camera->twistMove));
        memset(&camera->fovMove, 0, sizeof(camera->fovMove));
        memset(&camera->distance, 0, sizeof(camera->distance));
        memset(&camera->angle, 0, sizeof(camera->angle));
        memset(&camera->axis, 0, sizeof(camera->axis));
        memcpy(camera->eyeMove.current, &camera->eye, sizeof(float) * 3);
        memcpy(camera->targetMove.current, &camera->target, sizeof(float) * 3);
        // World Y as the axis makes the default orbit horizontal.
        camera->axis.current[1] = 1.0f;
        camera->twistMove.current = camera->twist;
        camera->fovMove.current = camera->fov;
    }
    camera->mode = mode;
}

int GLCAM_GetMode(const _GLCAM_T* camera)
{
    return camera ? camera->mode : 0;
}

void GLCAM_SetCallback(_GLCAM_T* camera, GLCAM_CALLBACK callback)
{
    camera->callback = callback;
}

// Without a callback the camera simply stays where it is. During GLCAM_Update the matrices are
// built after this call, so the callback need only write the pose.
void GLCAM_CallCallback(_GLCAM_T* camera)
{
    if (camera->callback) {
        camera->callback(camera);
    }
}

// Points into the camera, so it lives as long as the camera does. It holds the last rebuild,
// including the shake, and may therefore differ from the position GLCAM_GetPosition returns.
D3DXMATRIX* GLCAM_GetViewInverse(_GLCAM_T* camera)
{
    return &camera->viewInverse;
}

void GLCAM_GetDirection(D3DXVECTOR3* out, const _GLCAM_T* camera)
{
    VEC3_DirectionTo(out, &camera->eye, &camera->target);
}

float GLCAM_GetDistance(const _GLCAM_T* camera)
{
    return VEC3_Distance(&camera->eye, &camera->target);
}

void GLCAM_GetPosition(D3DXVECTOR3* out, const _GLCAM_T* camera)
{
    *out = camera->eye;
}

void GLCAM_GetEyePos(D3DXVECTOR3* out, const _GLCAM_T* camera)
{
    *out = camera->eye;
}

// Builds the vector square to the view direction that leans towards world Y, then rolls it about
// that direction. It is worked out from the stored pose, so it is current even before the matrices
// are rebuilt.
void GLCAM_GetUp(D3DXVECTOR3* out, const _GLCAM_T* camera)
{
    D3DXVECTOR3 d;
    GLCAM_GetDirection(&d, camera);
    D3DXVECTOR3 u;
    // Near the vertical the horizontal length of the direction approaches zero and could not be
    // divided by, so the Y-Z length is used instead: direction (0, 1, 0) gives (1, 0, 0).
    if (1.0f - std::fabs(d.y) < 0.00001f) {
        // Looking straight up or down.
        float l = std::sqrt(d.y * d.y + d.z * d.z);
        u = D3DXVECTOR3(l, -(d.x / l) * d.y, -(d.x / l) * d.z);
    } else {
        float l = std::sqrt(d.x * d.x + d.z * d.z);
        // Direction (0, -0.6, -0.8) has l = 0.8 and gives (0, 0.8, -0.6); its dot product with the
        // direction is -0.48 + 0.48 = 0.
        u = D3DXVECTOR3(-(d.y / l) * d.x, l, -(d.y / l) * d.z);
    }
    Rotate(&u, &d, camera->twist);
    VEC3_Normalize(out, &u);
}

// Includes the roll, as it starts from GLCAM_GetUp. Swapping the operands of the cross product
// would flip the axis and with it the sideways sense of GLCAM_MousePan.
void GLCAM_GetRight(D3DXVECTOR3* out, const _GLCAM_T* camera)
{
    D3DXVECTOR3 up;
    D3DXVECTOR3 d;
    GLCAM_GetUp(&up, camera);
    GLCAM_GetDirection(&d, camera);
    VEC3_Cross(out, &up, &d);
    VEC3_Normalize(out, out);
}

// World point to viewport pixels, with depth in z. The identity world matrix means the point must
// already be in world space. The matrices are those of the last rebuild, so project after
// GLCAM_Update.
void GLCAM_Project(D3DXVECTOR3* out, const D3DXVECTOR3* point, const _GLCAM_T* camera)
{
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    D3DXVec3Project(out, point, &camera->viewport, &camera->projection, &camera->view, &world);
}

// Joining the flags answers whether at least one of the four records is active. Orbit mode gives
// false even while its records run.
bool GLCAM_IsMoving(const _GLCAM_T* camera)
{
    return camera->mode == GLCAM_MODE_MOVE &&
           ((camera->eyeMove.flags | camera->targetMove.flags | camera->twistMove.flags | camera->fovMove.flags) &
            NUM_INTERP_ACTIVE) != 0;
}

const char* GLCAM_GetFlagName(int bit)
{
    static const char* const kNames[32] = {
        "MAIN", "SFACECLEAR", "ZCLEAR", "03", "04", "05", "06", "07", "08", "09", "10",
        "11",   "12",         "13",     "14", "15", "16", "17", "18", "19", "20", "21",
        "22",   "23",         "24",     "25", "26", "27", "28", "29", "30", "31",
    };
    return bit >= 0 && bit < 32 ? kNames[bit] : "";
}

const char* GLCAM_GetModeName(int mode)
{
    static const char* const kNames[6] = {"FIX", "FREE", "AUTO", "MOVE", "ROLL", "RESOURCE"};
    return mode >= 0 && mode < 6 ? kNames[mode] : "";
}

// Replaces whatever the record was doing, flags included. The current value is set to the start at
// once, so a reader sees it before the first step.
void GLCAM_InitMoveF(NUM_INTERPF_T* record, uint32_t flags, int frames, int ease, float from, float to)
{
    record->flags = flags;
    record->current = from;
    record->from = from;
    record->to = to;
    record->time = 0.0f;
    record->duration = static_cast<float>(frames);
    record->ease = ease;
}

void GLCAM_InitMoveV3(NUM_INTERPV3_T* record, uint32_t flags, int frames, int ease, const D3DXVECTOR3* from,
                      const D3DXVECTOR3* to)
{
    D3DXVECTOR3 start = *from;  // from may be the record's own current value
    record->flags = flags;
    memcpy(record->current, &start, sizeof(float) * 3);
    memcpy(record->from, &start, sizeof(float) * 3);
    memcpy(record->to, to, sizeof(float) * 3);
    record->time = 0.0f;
    record->duration = static_cast<float>(frames);
    record->ease = ease;
}

void GLCAM_MovePos(_GLCAM_T* camera, int frames, int ease, const D3DXVECTOR3* from, const D3DXVECTOR3* to)
{
    GLCAM_InitMoveV3(&camera->eyeMove, NUM_INTERP_ACTIVE, frames, ease, from, to);
}

// Starts from the eye's actual position, not from the record, so interrupting a running move
// causes no jump.
void GLCAM_MovePosTo(_GLCAM_T* camera, int frames, int ease, const D3DXVECTOR3* to)
{
    GLCAM_InitMoveV3(&camera->eyeMove, NUM_INTERP_ACTIVE, frames, ease, &camera->eye, to);
}

// Used by both timed modes: in orbit mode the target is the centre of the circle.
void GLCAM_MoveTarget(_GLCAM_T* camera, int frames, int ease, const D3DXVECTOR3* from, const D3DXVECTOR3* to)
{
    GLCAM_InitMoveV3(&camera->targetMove, NUM_INTERP_ACTIVE, frames, ease, from, to);
}

void GLCAM_MoveTargetTo(_GLCAM_T* camera, int frames, int ease, const D3DXVECTOR3* to)
{
    GLCAM_InitMoveV3(&camera->targetMove, NUM_INTERP_ACTIVE, frames, ease, &camera->target, to);
}

void GLCAM_MoveTwist(_GLCAM_T* camera, int frames, int ease, float from, float to)
{
    GLCAM_InitMoveF(&camera->twistMove, NUM_INTERP_ACTIVE, frames, ease, from, to);
}

void GLCAM_MoveTwistTo(_GLCAM_T* camera, int frames, int ease, float to)
{
    GLCAM_InitMoveF(&camera->twistMove, NUM_INTERP_ACTIVE, frames, ease, camera->twist, to);
}

void GLCAM_MoveFov(_GLCAM_T* camera, int frames, int ease, float from, float to)
{
    GLCAM_InitMoveF(&camera->fovMove, NUM_INTERP_ACTIVE, frames, ease, from, to);
}

void GLCAM_MoveFovTo(_GLCAM_T* camera, int frames, int ease, float to)
{
    GLCAM_InitMoveF(&camera->fovMove, NUM_INTERP_ACTIVE, frames, ease, camera->fov, to);
}

void GLCAM_MoveDistance(_GLCAM_T* camera, int frames, int ease, float from, float to)
{
    GLCAM_InitMoveF(&camera->distance, NUM_INTERP_ACTIVE, frames, ease, from, to);
}

// The camera has no distance field of its own, so the start is the record's current value. After a
// GLCAM_SetMode that seeded the records this is 0, not the real distance between eye and target.
void GLCAM_MoveDistanceTo(_GLCAM_T* camera, int frames, int ease, float to)
{
    GLCAM_InitMoveF(&camera->distance, NUM_INTERP_ACTIVE, frames, ease, camera->distance.current, to);
}

// The extra flags are stored beside the active one and reach the angle's interpolation step.
void GLCAM_MoveAngle(_GLCAM_T* camera, int frames, int ease, float from, float to, uint32_t extraFlags)
{
    GLCAM_InitMoveF(&camera->angle, extraFlags | NUM_INTERP_ACTIVE, frames, ease, from, to);
}

void GLCAM_MoveAngleTo(_GLCAM_T* camera, int frames, int ease, float to, uint32_t extraFlags)
{
    GLCAM_InitMoveF(&camera->angle, extraFlags | NUM_INTERP_ACTIVE, frames, ease, camera->angle.current, to);
}

// Moves the orbit axis, which tilts the circle; the position on the circle is the business of
// GLCAM_MoveAngle.
void GLCAM_MoveRotation(_GLCAM_T* camera, int frames, int ease, const D3DXVECTOR3* from, const D3DXVECTOR3* to)
{
    GLCAM_InitMoveV3(&camera->axis, NUM_INTERP_ACTIVE, frames, ease, from, to);
}

void GLCAM_MoveRotationTo(_GLCAM_T* camera, int frames, int ease, const D3DXVECTOR3* to)
{
    D3DXVECTOR3 from(camera->axis.current);
    GLCAM_InitMoveV3(&camera->axis, NUM_INTERP_ACTIVE, frames, ease, &from, to);
}

// A weaker shake does not replace a stronger one, judged by what is left of the running amplitude:
// one begun at a sum of 0.6 and faded to 0.2 gives way to a new 0.25. Equal strength restarts. X,
// y and z of the amplitude act along the camera's right, up and view axes.
void GLCAM_SetShake(_GLCAM_T* camera, int frames, const D3DXVECTOR3* amplitude, int ease)
{
    const float* running = camera->shake.current;
    if ((camera->shake.flags & NUM_INTERP_ACTIVE) &&
        running[0] + running[1] + running[2] > amplitude->x + amplitude->y + amplitude->z) {
        return;  // a stronger shake runs
    }
    D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
    GLCAM_InitMoveV3(&camera->shake, NUM_INTERP_ACTIVE, frames, ease, amplitude, &zero);
}

// The remaining amplitude stays in the record but is ignored, as both ShakeStep and GLCAM_SetShake
// test the active flag first.
void GLCAM_StopShake(_GLCAM_T* camera)
{
    camera->shake.flags &= ~static_cast<uint32_t>(NUM_INTERP_ACTIVE);
}

// Swings the eye around the target at constant distance: dy changes the pitch and dx turns about
// world Y, at 0.3 degrees per unit.
void GLCAM_MouseRotate(_GLCAM_T* camera, float dx, float dy)
{
    if (std::fabs(dx) + std::fabs(dy) < 0.0001f) {
        return;
    }
    float distance = GLCAM_GetDistance(camera);
    D3DXVECTOR3 p;
    GLCAM_GetDirection(&p, camera);
    const D3DXVECTOR3 yAxis(0.0f, 1.0f, 0.0f);
    float e = std::acos(VEC3_Dot(&p, &yAxis)) * 57.29577791868205f;
    // The pitch stays within 1 and 179 degrees of straight up.
    float g = dy * 0.3f;
    // The step is shortened rather than refused: at e = 160, dy = 100 asks for 30 degrees and gets
    // 19. Reaching the vertical would leave no side axis to pitch about.
    if (e + g > 179.0f) {
        g = 179.0f - e;
    } else if (e + g < 1.0f) {
        g = 1.0f - e;
    }
    D3DXVECTOR3 side;
    VEC3_Cross(&side, &yAxis, &p);
    if (!VEC3_IsZero(&side)) {
        VEC3_Normalize(&side, &side);
        Rotate(&p, &side, g);
    }
    Rotate(&p, &yAxis, dx * -0.3f);
    camera->eye = camera->target - p * distance;
}

// Scales the distance by 0.5 percent per unit, so the feel is the same near and far: at distance
// 5, d = 20 gives 5.5 and d = -20 gives 4.5. The target stays.
void GLCAM_MouseZoom(_GLCAM_T* camera, float d)
{
    if (std::fabs(d) < 0.0001f) {
        return;
    }
    D3DXVECTOR3 direction;
    GLCAM_GetDirection(&direction, camera);
    camera->eye = camera->target - direction * (GLCAM_GetDistance(camera) * (1.0f + 0.005f * d));
}

void GLCAM_MousePan(_GLCAM_T* camera, float dx, float dy)
{
    if (std::fabs(dx) + std::fabs(dy) < 0.0001f) {
        return;
    }
    // The height visible at the target is 2 * tan(fov / 2) * distance, and one unit moves 1/500 of
    // it. At 40 degrees and distance 5 that is about 0.0073, so the pan keeps pace with the
    // picture at any zoom.
    float s = std::tan(camera->fov * kDegToRad * 0.5f) * 2.0f * 0.002f * GLCAM_GetDistance(camera);
    D3DXVECTOR3 right;
    D3DXVECTOR3 up;
    GLCAM_GetRight(&right, camera);
    GLCAM_GetUp(&up, camera);
    D3DXVECTOR3 offset = right * (dx * s) + up * (dy * s);
    camera->eye += offset;
    camera->target += offset;
}

// Held within 1 to 179 degrees, since the projection breaks down at 0 and at 180: 3 with a delta
// of -5 stops at 1.
void GLCAM_AddFov(_GLCAM_T* camera, float delta)
{
    float fov = camera->fov + delta;
    camera->fov = fov < 1.0f ? 1.0f : fov > 179.0f ? 179.0f : fov;
}

void GLCAM_AddTwist(_GLCAM_T* camera, float delta)
{
    camera->twist = NUM_AddWrap(camera->twist, delta, 0.0f, 360.0f);
}

void GLCAM_DebugPrint(_GLCAM_T* camera, float x, float y)
{
    GLPRIM_2DRect(0, x - 4.0f, y - 4.0f, 320.0f, 120.0f, 0x800000A0u);
    char names[512] = "";
    for (int bit = 0; bit < 32; ++bit) {
        if (camera->flags & (1u << bit)) {
            // The joined text needs a second buffer, as snprintf must not read from the buffer it
            // writes to.
            char joined[512];
            snprintf(joined, sizeof(joined), "%s%s,", names, GLCAM_GetFlagName(bit));
            memcpy(names, joined, sizeof(names));
        }
    }
    QZL::DebugFont::PushLocate(x, y);
    QZL::DebugFont::Print("[GL CAMERA]\n");
    QZL::DebugFont::Print("FLAG  : %s\n", names);
    QZL::DebugFont::Print("MODE  : %d \"%s\"\n", camera->mode, GLCAM_GetModeName(camera->mode));
    QZL::DebugFont::Print("POS   :%6.2f,%6.2f,%6.2f\n", camera->eye.x, camera->eye.y, camera->eye.z);
    QZL::DebugFont::Print("TAR   :%6.2f,%6.2f,%6.2f\n", camera->target.x, camera->target.y, camera->target.z);
    QZL::DebugFont::Print("TWIST : %5.1f  FOV: %5.1f\n", camera->twist, camera->fov);
    QZL::DebugFont::Print("NEAR  : %5.2f  FAR: %5.2f\n", camera->nearClip, camera->farClip);
    QZL::DebugFont::Print("ASPECT: %5.2f\n", camera->aspect);
    QZL::DebugFont::PopLocate();
}
