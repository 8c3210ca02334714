// Cameras: view, inverse view and projection of one view of the scene, the viewport, and what
// moves them every frame (fixed, mouse-driven, caller-driven, timed moves or an orbit) with a
// shake on top. The renderer owns up to eight; camera 0 is the game's.
#pragma once

#include <cstdint>

#include "Graphics/Renderer/QZLRenderer.h"
#include "Utility/QZLNumFunction.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9Math.h"

enum {
    GLCAM_FLAG_MAIN = 0x1,        // light 1 follows the view
    GLCAM_FLAG_SFACECLEAR = 0x2,  // clear the colour target when applied
    GLCAM_FLAG_ZCLEAR = 0x4,      // clear depth when applied
};

enum {
    GLCAM_MODE_FIX = 0,
    GLCAM_MODE_FREE = 1,      // the mouse moves it
    GLCAM_MODE_AUTO = 2,      // the callback moves it
    GLCAM_MODE_MOVE = 3,      // timed moves of eye, target, twist and fov
    GLCAM_MODE_ROLL = 4,      // orbit about the target
    GLCAM_MODE_RESOURCE = 5,  // stays where it is
};

struct _GLCAM_T;
typedef void (*GLCAM_CALLBACK)(_GLCAM_T* camera);

struct _GLCAM_T {
    D3DXMATRIX view;         // right-handed look-at
    D3DXMATRIX viewInverse;  // camera to world
    D3DXMATRIX projection;   // right-handed perspective
    D3DVIEWPORT9 viewport;
    D3DXVECTOR3 eye;
    D3DXVECTOR3 prevEye;     // eye at the start of the last update
    D3DXVECTOR3 target;
    float twist;             // roll, degrees
    float fov;               // vertical field of view, degrees
    float aspect;            // width / height
    float nearClip;
    float farClip;
    uint32_t flags;          // GLCAM_FLAG_*; the low byte is the layer mask of the draw lists
    int32_t mode;            // GLCAM_MODE_*
    NUM_INTERPV3_T shake;    // amplitude per axis, falling to zero
    D3DXVECTOR3 shakeOffset; // added to eye and target by the next matrix build
    NUM_INTERPV3_T eyeMove;
    NUM_INTERPV3_T targetMove;
    NUM_INTERPF_T twistMove;
    NUM_INTERPF_T fovMove;
    NUM_INTERPF_T distance;  // orbit
    NUM_INTERPF_T angle;     // orbit, degrees
    NUM_INTERPV3_T axis;     // orbit axis direction
    QZL::Renderer::GLRT_T* renderTarget;  // when set, the camera draws into it
    GLCAM_CALLBACK callback;              // mode 2's per-frame routine
};

// Creation and frame.
_GLCAM_T* GLCAM_Create(uint32_t flags, QZL::Renderer::GLRT_T* renderTarget);
// Frees a camera made by GLCAM_Create.
void GLCAM_Delete(_GLCAM_T* camera);
void GLCAM_Init(_GLCAM_T* camera);
void GLCAM_ResetPosition(_GLCAM_T* camera);
void GLCAM_Update(_GLCAM_T* camera);
void GLCAM_UpdateMatrix(_GLCAM_T* camera);
void GLCAM_Apply(_GLCAM_T* camera);
void GLCAM_SetAspectRatio(_GLCAM_T* camera);
void GLCAM_SetViewport(_GLCAM_T* camera, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
void GLCAM_SetRenderTarget(_GLCAM_T* camera, QZL::Renderer::GLRT_T* renderTarget);
void GLCAM_SetMode(_GLCAM_T* camera, int mode, int reset);
int GLCAM_GetMode(const _GLCAM_T* camera);
void GLCAM_SetCallback(_GLCAM_T* camera, GLCAM_CALLBACK callback);
void GLCAM_CallCallback(_GLCAM_T* camera);

// Queries.
D3DXMATRIX* GLCAM_GetViewInverse(_GLCAM_T* camera);
// Unit vector from the eye toward the target; (0, 1, 0) when they coincide.
void GLCAM_GetDirection(D3DXVECTOR3* out, const _GLCAM_T* camera);
float GLCAM_GetDistance(const _GLCAM_T* camera);
void GLCAM_GetPosition(D3DXVECTOR3* out, const _GLCAM_T* camera);
void GLCAM_GetEyePos(D3DXVECTOR3* out, const _GLCAM_T* camera);
void GLCAM_GetUp(D3DXVECTOR3* out, const _GLCAM_T* camera);
void GLCAM_GetRight(D3DXVECTOR3* out, const _GLCAM_T* camera);
// Screen position of a world point through the camera's viewport, projection and view.
void GLCAM_Project(D3DXVECTOR3* out, const D3DXVECTOR3* point, const _GLCAM_T* camera);
bool GLCAM_IsMoving(const _GLCAM_T* camera);
const char* GLCAM_GetFlagName(int bit);
const char* GLCAM_GetModeName(int mode);

// Moves: active, stop at the end, from -> to over the frames with the ease type. The "To"
// forms start from the present value.
void GLCAM_MovePos(_GLCAM_T* camera, int frames, int ease, const D3DXVECTOR3* from, const D3DXVECTOR3* to);
void GLCAM_MovePosTo(_GLCAM_T* camera, int frames, int ease, const D3DXVECTOR3* to);
void GLCAM_MoveTarget(_GLCAM_T* camera, int frames, int ease, const D3DXVECTOR3* from, const D3DXVECTOR3* to);
void GLCAM_MoveTargetTo(_GLCAM_T* camera, int frames, int ease, const D3DXVECTOR3* to);
void GLCAM_MoveTwist(_GLCAM_T* camera, int frames, int ease, float from, float to);
void GLCAM_MoveTwistTo(_GLCAM_T* camera, int frames, int ease, float to);
void GLCAM_MoveFov(_GLCAM_T* camera, int frames, int ease, float from, float to);
void GLCAM_MoveFovTo(_GLCAM_T* camera, int frames, int ease, float to);
void GLCAM_MoveDistance(_GLCAM_T* camera, int frames, int ease, float from, float to);
void GLCAM_MoveDistanceTo(_GLCAM_T* camera, int frames, int ease, float to);
// The angle moves take extra interpolator flags (loop 2, ping-pong 4 for a running orbit).
void GLCAM_MoveAngle(_GLCAM_T* camera, int frames, int ease, float from, float to, uint32_t extraFlags);
void GLCAM_MoveAngleTo(_GLCAM_T* camera, int frames, int ease, float to, uint32_t extraFlags);
void GLCAM_MoveRotation(_GLCAM_T* camera, int frames, int ease, const D3DXVECTOR3* from, const D3DXVECTOR3* to);
void GLCAM_MoveRotationTo(_GLCAM_T* camera, int frames, int ease, const D3DXVECTOR3* to);
void GLCAM_InitMoveF(NUM_INTERPF_T* record, uint32_t flags, int frames, int ease, float from, float to);
void GLCAM_InitMoveV3(NUM_INTERPV3_T* record, uint32_t flags, int frames, int ease, const D3DXVECTOR3* from,
                      const D3DXVECTOR3* to);

// Shake: ignored while a stronger one runs.
void GLCAM_SetShake(_GLCAM_T* camera, int frames, const D3DXVECTOR3* amplitude, int ease);
void GLCAM_StopShake(_GLCAM_T* camera);

// Mouse-mode steps.
void GLCAM_MouseRotate(_GLCAM_T* camera, float dx, float dy);
void GLCAM_MouseZoom(_GLCAM_T* camera, float d);
void GLCAM_MousePan(_GLCAM_T* camera, float dx, float dy);
void GLCAM_AddFov(_GLCAM_T* camera, float delta);
void GLCAM_AddTwist(_GLCAM_T* camera, float delta);

void GLCAM_DebugPrint(_GLCAM_T* camera, float x, float y);
