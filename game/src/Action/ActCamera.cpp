/*
 * Drives the action camera in one of five modes. ACTCAMERA_SetMode resets the camera, runs the
 * chosen step once and installs it as the callback. The steps work out an eye and a target from
 * the characters or the pad and write them through Finish, which eases, or Place, which does not.
 * All modes share one static state, so two cameras driven at once would disturb each other.
 */
#include "Action/ActCamera.h"

#include <cmath>

#include "Action/Chr/Chr.h"
#include "Action/Stage/Stage.h"
#include "Camera/QZLCamera.h"
#include "Core/QZLSystem.h"
#include "IO/QZLPad.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

constexpr float kFov = 40.0f;

ACTCAMERA_STATE_T s_state;

uint32_t PadHold()
{
    QZL::Pad* pad = QZL::Pad::GetInstance();
    if (!pad) return 0;
    const QZL::Pad::DeviceRecord* record = pad->GetPad(-1);
    return record ? record->buttons.hold : 0;
}

float Frames()
{
    return QZL::GameTime::GetInstance()->GetScaledFrames();
}

// +1 for the first bit held, -1 for the second, 0 for both or neither.
float Axis(uint32_t hold, uint32_t plus, uint32_t minus)
{
    return ((hold & plus) ? 1.0f : 0.0f) - ((hold & minus) ? 1.0f : 0.0f);
}

// Keeps an accumulating angle within one turn so it never loses precision.
float WrapDegrees(float degrees)
{
    // std::fmod keeps the sign: -2 stays -2 and needs a turn added to become 358.
    degrees = std::fmod(degrees, 360.0f);
    return degrees < 0.0f ? degrees + 360.0f : degrees;
}

// The orbit values live in the camera's move records, which mode 2 of the camera leaves alone.
float* OrbitCentre(_GLCAM_T* camera) { return camera->eyeMove.current; }
float& OrbitDistance(_GLCAM_T* camera) { return camera->distance.current; }
float& OrbitAngle(_GLCAM_T* camera) { return camera->angle.current; }

// The first step after ACTCAMERA_SetMode gets a rate of 1, so the view jumps to its goal instead
// of gliding in from the origin.
float EaseRate(float rate)
{
    return (s_state.flags & ACTCAMERA_FLAG_STEPPED) ? rate : 1.0f;
}

void Finish(_GLCAM_T* camera, const D3DXVECTOR3& eyeGoal, const D3DXVECTOR3& targetGoal, float rate)
{
    const float t = EaseRate(rate);
    VEC3_Lerp(&camera->eye, &camera->eye, &eyeGoal, t);
    VEC3_Lerp(&camera->target, &camera->target, &targetGoal, t);
    camera->twist = 0.0f;
    camera->fov = kFov;
    // A step that returns early for want of a player leaves this clear, so the jump waits for the
    // first step that has one.
    s_state.flags |= ACTCAMERA_FLAG_STEPPED;
}

void Place(_GLCAM_T* camera, const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
{
    camera->eye = eye;
    camera->target = target;
    camera->twist = 0.0f;
    camera->fov = kFov;
    s_state.flags |= ACTCAMERA_FLAG_STEPPED;
}

_CHR_T* Player()
{
    return CHR_IsTableValid() ? CHR_GetBySlot(0) : nullptr;
}

D3DXVECTOR3 Position(const _CHR_T* chr)
{
    return D3DXVECTOR3(chr->pos[0], chr->pos[1], chr->pos[2]);
}

void FollowStep(_GLCAM_T* camera)
{
    _CHR_T* player = Player();
    if (!player) return;
    const D3DXVECTOR3 lead(CHR_GetFacingSide(player) == 1 ? 1.0f : -1.0f, 0.0f, 0.0f);
    // Must come before Finish sets the flag, so that the first lead jumps too. Later, a turn from
    // 1 to -1 starts with a step to 0.9.
    VEC3_Lerp(&s_state.lead, &s_state.lead, &lead, EaseRate(0.05f));

    D3DXVECTOR3 target = Position(player) + s_state.lead;
    if (target.y < 2.0f) target.y = 2.0f;
    const D3DXVECTOR3 eye = target + D3DXVECTOR3(0.0f, 0.15f, 8.0f);
    Finish(camera, eye, target, 0.1f);
}

void FocusStep(_GLCAM_T* camera)
{
    _CHR_T* player = Player();
    if (!player) return;
    _CHR_T* enemy = CHR_GetFocusChr();
    if (!enemy) {
        FollowStep(camera);
        return;
    }
    const D3DXVECTOR3 her = Position(player);
    const D3DXVECTOR3 its = Position(enemy);
    const D3DXVECTOR3 apart = her - its;
    const float d = VEC3_Length(&apart);

    // The height lies 30% of the way from her to the enemy, plus 1: for 2 and 4 it is 2 + 0.6 + 1
    // = 3.6.
    D3DXVECTOR3 target((her.x + its.x) * 0.5f, her.y - (her.y - its.y) * 0.3f + 1.0f, (her.z + its.z) * 0.5f);
    const QZL::System* system = QZL::System::getInstance();
    const bool wide = system && system->isWideResolution();
    const float nearDist = wide ? 5.5f : 7.0f;
    const float farDist = wide ? 9.0f : 10.0f;
    // 1 at 2.5 apart or nearer, 0 at 9 or farther. On a wide screen at 5.75 apart it is 0.5, and
    // the eye stands 9 - 3.5 * 0.5 = 7.25 back.
    const float t = NUM_ClampFloat(1.0f - (d - 2.5f) / 6.5f, 0.0f, 1.0f);
    D3DXVECTOR3 eye = target + D3DXVECTOR3(0.0f, 0.0f, farDist - (farDist - nearDist) * t);

    if (d > 9.0f) {
        // Slides the view from the midpoint towards the player, keeping her 4.5 away on level
        // ground: at 13 apart the midpoint is 6.5 off and the shift is 2.
        const D3DXVECTOR3 shift = apart * ((d - 9.0f) * 0.5f / d);
        target += shift;
        eye += shift;
    }
    target.y -= t * 0.5f;
    if (target.y < 1.4f) target.y = 1.4f;
    // Taken from the final target height, since the lowering and the floor above moved the target
    // without the eye.
    eye.y = target.y + 0.15f;
    Finish(camera, eye, target, 0.1f);
}

void PanStep(_GLCAM_T* camera)
{
    const uint32_t hold = PadHold();
    const float frames = Frames();
    D3DXVECTOR3 move = s_state.basePan;
    // While ACTION_0 is held the stick sets the eye off from the target, which tilts the view;
    // otherwise it moves both together.
    if (hold & QZL::Pad::ACTION_0) {
        D3DXVECTOR3 adjust = s_state.basePan;
        adjust.y += Axis(hold, QZL::Pad::LSTICK_UP, QZL::Pad::LSTICK_DOWN) * 0.02f * frames;
        adjust.x += Axis(hold, QZL::Pad::LSTICK_RIGHT, QZL::Pad::LSTICK_LEFT) * 0.02f * frames;
        s_state.offsetX = NUM_ClampFloat(s_state.offsetX + adjust.x, -0.8f, 0.8f);
        s_state.offsetY = NUM_ClampFloat(s_state.offsetY + adjust.y, -1.0f, 0.65f);
    } else {
        move.y += Axis(hold, QZL::Pad::LSTICK_UP, QZL::Pad::LSTICK_DOWN) * 0.04f * frames;
        move.x += Axis(hold, QZL::Pad::LSTICK_RIGHT, QZL::Pad::LSTICK_LEFT) * 0.04f * frames;
    }
    D3DXVECTOR3 target = camera->target + move;
    if (STAGE_GetCurrent()) {
        target.x = NUM_ClampFloat(target.x, STAGE_GetMinX(), STAGE_GetMaxX());
        target.y = NUM_ClampFloat(target.y, STAGE_GetMinY(), STAGE_GetMaxY());
    }
    // Comes after the stage limits and so wins over them, even where the stage's highest y is
    // below 2.
    if (target.y < 2.0f) target.y = 2.0f;
    const D3DXVECTOR3 eye = target - D3DXVECTOR3(s_state.offsetX, s_state.offsetY, 0.0f) + D3DXVECTOR3(0.0f, 0.0f, 8.0f);
    Place(camera, eye, target);
}

void OrbitInput(_GLCAM_T* camera, float rate, float minDist, float maxDist, float minHeight, float maxHeight,
                float turn)
{
    const uint32_t hold = PadHold();
    const float frames = Frames();
    const float upDown = Axis(hold, QZL::Pad::LSTICK_UP, QZL::Pad::LSTICK_DOWN);
    float* centre = OrbitCentre(camera);
    if (hold & QZL::Pad::ACTION_0) {
        OrbitDistance(camera) = NUM_ClampFloat(OrbitDistance(camera) - upDown * rate * frames, minDist, maxDist);
    } else {
        centre[1] = NUM_ClampFloat(centre[1] + upDown * rate * frames, minHeight, maxHeight);
        OrbitAngle(camera) =
            WrapDegrees(OrbitAngle(camera) + Axis(hold, QZL::Pad::LSTICK_RIGHT, QZL::Pad::LSTICK_LEFT) * turn * frames);
    }
}

D3DXVECTOR3 OrbitEye(_GLCAM_T* camera)
{
    const float angle = OrbitAngle(camera);
    const float distance = OrbitDistance(camera);
    // Leaves out the centre's x and z, which SetUpOrbit sets to zero. The wide orbit's start, 7.5
    // at 30 degrees, gives x 3.75 and z about 6.5.
    return D3DXVECTOR3(NUM_Sin(angle) * distance, OrbitCentre(camera)[1], NUM_Cos(angle) * distance);
}

void CloseOrbitStep(_GLCAM_T* camera)
{
    OrbitInput(camera, 0.01f, 1.13f, 2.2f, 0.5f, 1.2f, 2.0f);
    const float* centre = OrbitCentre(camera);
    Place(camera, OrbitEye(camera), D3DXVECTOR3(centre[0], centre[1], centre[2]));
}

void WideOrbitStep(_GLCAM_T* camera)
{
    OrbitInput(camera, 0.02f, 6.0f, 9.0f, -1.0f, 3.0f, 1.0f);
    Place(camera, OrbitEye(camera), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
}

void SetUpFollowing(_GLCAM_T* camera)
{
    camera->eye = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    camera->target = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    camera->twist = 0.0f;
    camera->fov = kFov;
    s_state.offsetX = 0.0f;
    s_state.offsetY = 0.0f;
}

void SetUpOrbit(_GLCAM_T* camera, const D3DXVECTOR3& eye, float height, float distance, float angle)
{
    // This eye and target last only until the first step, which works both out from the orbit
    // values below.
    camera->eye = eye;
    camera->target = D3DXVECTOR3(0.0f, 0.9f, 0.0f);
    camera->twist = 0.0f;
    camera->fov = kFov;
    float* centre = OrbitCentre(camera);
    centre[0] = 0.0f;
    centre[1] = height;
    centre[2] = 0.0f;
    OrbitDistance(camera) = distance;
    OrbitAngle(camera) = angle;
}

}  // namespace

void ACTCAMERA_Init()
{
    s_state = ACTCAMERA_STATE_T{};
}

const ACTCAMERA_STATE_T* ACTCAMERA_GetState()
{
    return &s_state;
}

void ACTCAMERA_SetMode(_GLCAM_T* camera, int mode)
{
    // Cleared before the mode is checked, so even a refused mode makes the next easing step jump.
    s_state.flags = 0;
    if (mode >= ACTCAMERA_MODE_NUM) return;  // kept out of lastMode, so a restore stays valid
    // A negative mode sets lastMode up afresh. Without a camera the mode is only remembered, and a
    // later call with -1 and a camera applies it.
    if (mode >= 0) {
        s_state.lastMode = mode;
    }
    if (!camera) return;
    GLCAM_CALLBACK step = nullptr;
    switch (s_state.lastMode) {
    case ACTCAMERA_MODE_FOLLOW:
        SetUpFollowing(camera);
        step = FollowStep;
        break;
    case ACTCAMERA_MODE_FOCUS:
        SetUpFollowing(camera);
        step = FocusStep;
        break;
    case ACTCAMERA_MODE_PAN:
        SetUpFollowing(camera);
        step = PanStep;
        break;
    case ACTCAMERA_MODE_CLOSE_ORBIT:
        SetUpOrbit(camera, D3DXVECTOR3(1.7f, 0.9f, 1.7f), 0.9f, 1.7f, 45.0f);
        step = CloseOrbitStep;
        break;
    case ACTCAMERA_MODE_WIDE_ORBIT:
        SetUpOrbit(camera, D3DXVECTOR3(1.2f, 0.0f, 1.2f), 2.5f, 7.5f, 30.0f);
        step = WideOrbitStep;
        break;
    default:
        return;
    }
    step(camera);
    GLCAM_SetCallback(camera, step);
}
