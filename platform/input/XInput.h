// XInput stand-in over SDL2 game controllers: user index n is the n-th attached game
// controller in SDL's device order; rumble drives both motors through SDL rumble.
#pragma once

#include <cstdint>

#include "win/WinKernel.h"

typedef uint8_t BYTE;
typedef int16_t SHORT;

// With a 16-bit WORD the fields pack without padding into 12 bytes: 2 for the buttons, 2 for the
// triggers and 8 for the sticks.
struct XINPUT_GAMEPAD {
    WORD wButtons;
    BYTE bLeftTrigger;
    BYTE bRightTrigger;
    SHORT sThumbLX;
    SHORT sThumbLY;
    SHORT sThumbRX;
    SHORT sThumbRY;
};

struct XINPUT_STATE {
    DWORD dwPacketNumber;
    XINPUT_GAMEPAD Gamepad;
};

struct XINPUT_VIBRATION {
    // Speeds run from 0, off, to 65535, full, and go to SDL rumble unscaled.
    WORD wLeftMotorSpeed;
    WORD wRightMotorSpeed;
};

struct XINPUT_CAPABILITIES {
    BYTE Type;
    BYTE SubType;
    WORD Flags;
    XINPUT_GAMEPAD Gamepad;
    XINPUT_VIBRATION Vibration;
};

// One bit per button, so several can be held at once: START with A reads 0x1010. Bits 0x0400 and
// 0x0800 have no button.
enum : WORD {
    XINPUT_GAMEPAD_DPAD_UP = 0x0001,
    XINPUT_GAMEPAD_DPAD_DOWN = 0x0002,
    XINPUT_GAMEPAD_DPAD_LEFT = 0x0004,
    XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008,
    XINPUT_GAMEPAD_START = 0x0010,
    XINPUT_GAMEPAD_BACK = 0x0020,
    XINPUT_GAMEPAD_LEFT_THUMB = 0x0040,
    XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080,
    XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100,
    XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200,
    XINPUT_GAMEPAD_A = 0x1000,
    XINPUT_GAMEPAD_B = 0x2000,
    XINPUT_GAMEPAD_X = 0x4000,
    XINPUT_GAMEPAD_Y = 0x8000,
};

enum : DWORD {
    XINPUT_FLAG_GAMEPAD = 0x1,
    XINPUT_DEVTYPE_GAMEPAD = 0x1,
    ERROR_SUCCESS = 0,
    ERROR_DEVICE_NOT_CONNECTED = 1167,
};

// A null state pointer gives the same ERROR_DEVICE_NOT_CONNECTED as an absent pad.
DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state);
DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration);
DWORD XInputGetCapabilities(DWORD userIndex, DWORD flags, XINPUT_CAPABILITIES* capabilities);
// Acts on all users at once, not on one pad.
void XInputEnable(BOOL enable);
