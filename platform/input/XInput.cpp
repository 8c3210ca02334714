/*
 * Answers XInput calls from SDL game controllers. The calls that take a user index go through
 * Controller, which closes detached pads, finds the pad for that index and opens it on first use.
 * Open pads stay in s_open between calls, keyed by instance id. While s_enabled is off, state
 * reads report a pad at rest and vibration is dropped, yet both still return success for an
 * attached pad. The shared statics have no lock, so calls must not overlap.
 */
#include "XInput.h"

#include <SDL.h>

#include <cstring>
#include <map>

#include "InputSDL.h"

namespace {

bool s_enabled = true;
DWORD s_packet = 0;
// Keyed by instance id because SDL's device indices shift when a pad is unplugged, while an id
// stays with its device until it is detached.
std::map<SDL_JoystickID, SDL_GameController*> s_open;

// Maps a user index to an open controller, or null when SDL is unavailable, too few pads are
// attached or opening fails. Joysticks that are not game controllers are not counted: with a wheel
// at index 0 and pads at 1 and 2, user 1 gets the pad at 2.
SDL_GameController* Controller(DWORD userIndex)
{
    if (!InputSDL_Start()) {
        return nullptr;
    }
    // Controllers that went away are closed.
    for (auto it = s_open.begin(); it != s_open.end();) {
        if (!SDL_GameControllerGetAttached(it->second)) {
            SDL_GameControllerClose(it->second);
            // Closing comes before erasing, since the map entry holds the pointer. The iterator
            // returned by erase continues the walk, as the old one is no longer valid.
            it = s_open.erase(it);
        } else {
            ++it;
        }
    }
    DWORD seen = 0;
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i)) {
            continue;
        }
        if (seen++ != userIndex) {
            continue;
        }
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        auto found = s_open.find(id);
        if (found != s_open.end()) {
            return found->second;
        }
        SDL_GameController* controller = SDL_GameControllerOpen(i);
        // A failed open is not stored, so the next call tries again.
        if (controller) {
            s_open[id] = controller;
        }
        return controller;
    }
    return nullptr;
}

SHORT Axis(SDL_GameController* c, SDL_GameControllerAxis axis, bool invert)
{
    // Held as an int because inverting -32768 gives 32768, which a SHORT cannot hold; the clamp
    // below brings it to 32767.
    int v = SDL_GameControllerGetAxis(c, axis);
    if (invert) {
        v = -v;
    }
    if (v > 32767) {
        v = 32767;
    }
    return static_cast<SHORT>(v);
}

// Scales SDL's 0 to 32767 onto 0 to 255, rounding down: 32767 gives 255 and 16384 gives 127.
// Negative readings become 0, as they would wrap in the cast to BYTE.
BYTE Trigger(SDL_GameController* c, SDL_GameControllerAxis axis)
{
    int v = SDL_GameControllerGetAxis(c, axis);
    if (v < 0) {
        v = 0;
    }
    return static_cast<BYTE>(v * 255 / 32767);
}

}  // namespace

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state)
{
    SDL_GameController* c = Controller(userIndex);
    if (!c || !state) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    // Cleared first because the button bits are or-ed in below, and because a disabled read
    // returns exactly this zeroed state.
    memset(state, 0, sizeof(*state));
    if (!s_enabled) {
        return ERROR_SUCCESS;
    }
    // SDL serves buttons and axes from cached values, so they are refreshed before reading.
    SDL_GameControllerUpdate();
    static const struct {
        SDL_GameControllerButton button;
        WORD bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
        {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
        {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
        {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
    };
    for (const auto& entry : kButtons) {
        if (SDL_GameControllerGetButton(c, entry.button)) {
            state->Gamepad.wButtons |= entry.bit;
        }
    }
    state->Gamepad.bLeftTrigger = Trigger(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    state->Gamepad.bRightTrigger = Trigger(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    // XInput's stick y runs up, SDL's down.
    state->Gamepad.sThumbLX = Axis(c, SDL_CONTROLLER_AXIS_LEFTX, false);
    state->Gamepad.sThumbLY = Axis(c, SDL_CONTROLLER_AXIS_LEFTY, true);
    state->Gamepad.sThumbRX = Axis(c, SDL_CONTROLLER_AXIS_RIGHTX, false);
    state->Gamepad.sThumbRY = Axis(c, SDL_CONTROLLER_AXIS_RIGHTY, true);
    state->dwPacketNumber = ++s_packet;
    return ERROR_SUCCESS;
}

DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration)
{
    SDL_GameController* c = Controller(userIndex);
    if (!c || !vibration) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    if (!s_enabled) {
        return ERROR_SUCCESS;
    }
    // SDL rumble runs for a given time in milliseconds. 0xFFFF is about 65.5 seconds, so a longer
    // rumble needs another call; two zero speeds stop it.
    Uint32 duration = (vibration->wLeftMotorSpeed || vibration->wRightMotorSpeed) ? 0xFFFF : 0;
    SDL_GameControllerRumble(c, vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed, duration);
    return ERROR_SUCCESS;
}

DWORD XInputGetCapabilities(DWORD userIndex, DWORD flags, XINPUT_CAPABILITIES* capabilities)
{
    SDL_GameController* c = Controller(userIndex);
    if (!c || !capabilities) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    (void)flags;
    memset(capabilities, 0, sizeof(*capabilities));
    capabilities->Type = XINPUT_DEVTYPE_GAMEPAD;
    capabilities->SubType = 1;
    // The union of the fourteen button masks: 0x03FF for the ten low bits and 0xF000 for A, B, X
    // and Y.
    capabilities->Gamepad.wButtons = 0xF3FF;
    capabilities->Gamepad.bLeftTrigger = 0xFF;
    capabilities->Gamepad.bRightTrigger = 0xFF;
    if (SDL_GameControllerHasRumble(c)) {
        capabilities->Vibration.wLeftMotorSpeed = 0xFFFF;
        capabilities->Vibration.wRightMotorSpeed = 0xFFFF;
    }
    return ERROR_SUCCESS;
}

void XInputEnable(BOOL enable)
{
    bool on = enable != 0;
    // Running rumble is stopped on the change from on to off, because XInputSetState ignores
    // requests, even for zero speed, while disabled. Enabling again does not bring the rumble
    // back.
    if (!on && s_enabled) {
        for (auto& entry : s_open) {
            SDL_GameControllerRumble(entry.second, 0, 0, 0);
        }
    }
    s_enabled = on;
}
