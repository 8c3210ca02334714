// DirectInput 8 stand-in over SDL2 joysticks: game controllers, enumerated in SDL's device
// order. Controllers that SDL knows as game controllers carry the instance name an XInput
// pad has under DirectInput ("Controller (XBOX 360 For Windows)"), so callers read them
// through XInput as they would on Windows; every other joystick is read here.
#pragma once

#include <cstdint>

#include "win/WinError.h"
#include "win/WinEvent.h"
#include "win/WinUser.h"

// XInput.h declares the same alias. C++ accepts a repeated typedef as long as both name the same
// type, so change the two together.
typedef uint8_t BYTE;

extern const GUID IID_IDirectInput8A;
extern const GUID GUID_ConstantForce;

// The fixed DWORD base lets these values be or-ed together and passed to DWORD parameters without
// casts.
enum : DWORD {
    DIRECTINPUT_VERSION = 0x0800,
    DI8DEVCLASS_GAMECTRL = 4,
    DIEDFL_ATTACHEDONLY = 0x1,
    DI8DEVTYPE_DEVICE = 0x11,
    DI8DEVTYPE_MOUSE = 0x12,
    DI8DEVTYPE_KEYBOARD = 0x13,
    DI8DEVTYPE_JOYSTICK = 0x14,
    DI8DEVTYPE_GAMEPAD = 0x15,
    DI8DEVTYPE_DRIVING = 0x16,
    DI8DEVTYPE_FLIGHT = 0x17,
    DI8DEVTYPE_1STPERSON = 0x18,
    DIDC_ATTACHED = 0x1,
    DIDC_EMULATED = 0x4,
    DIDC_FORCEFEEDBACK = 0x100,
    DISCL_EXCLUSIVE = 0x1,
    DISCL_NONEXCLUSIVE = 0x2,
    DISCL_FOREGROUND = 0x4,
    DISCL_BACKGROUND = 0x8,
    // This bit lies inside the mask DIDFT_AXIS (0x3), so a filter on the wider mask also matches
    // absolute axes: 0x3 & 0x2 is nonzero.
    DIDFT_ABSAXIS = 0x2,
    DIDFT_AXIS = 0x3,
    DIPH_DEVICE = 0,
    DIPH_BYID = 2,
    DIPROPAUTOCENTER_OFF = 0,
    DIEFF_CARTESIAN = 0x10,
    DIEFF_OBJECTOFFSETS = 0x2,
    DIEB_NOTRIGGER = 0xFFFFFFFF,
    DI_FFNOMINALMAX = 10000,
    // Byte offsets of lX and lY in DIJOYSTATE2, where each LONG takes four bytes. They must move
    // with those fields.
    DIJOFS_X = 0,
    DIJOFS_Y = 4,
};
// What an enumeration callback returns: zero ends the enumeration, nonzero asks for the next item.
enum : int { DIENUM_STOP = 0, DIENUM_CONTINUE = 1 };

// Failures have the top bit set and so are negative in a signed 32-bit HRESULT. The casts are
// needed because a literal such as 0x8007001E does not fit that type.
enum : HRESULT {
    DI_OK = 0,
    DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001E),
    DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000C),
    DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AA),
    DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015),
    DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057),
    DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154),
    DIERR_DEVICEFULL = static_cast<HRESULT>(0x80040201),
    DIERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001),
};

// Device properties (their numbers stand for the property GUIDs).
enum DIPROP : DWORD { DIPROP_RANGE = 4, DIPROP_AUTOCENTER = 9 };

// SetProperty receives a pointer to this header whatever the property, so the property argument
// decides which larger struct the pointer stands for.
struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};
struct DIPROPRANGE {
    // Has to stay the first member, so that the address of the header is also the address of the
    // whole struct.
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};

// Handed to the EnumDevices callback. Its guidInstance has the type that CreateDevice takes to
// pick a device. Both name buffers hold 259 characters plus the terminator.
struct DIDEVICEINSTANCEA {
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    char tszInstanceName[260];
    char tszProductName[260];
};

struct DIDEVCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDevType;
    DWORD dwAxes;
    DWORD dwButtons;
    DWORD dwPOVs;
    DWORD dwFFSamplePeriod;
    DWORD dwFFMinTimeResolution;
    DWORD dwFirmwareRevision;
    DWORD dwHardwareRevision;
    DWORD dwFFDriverVersion;
};

struct DIDEVICEOBJECTINSTANCEA {
    DWORD dwSize;
    GUID guidType;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
    char tszName[260];
};

// The 272-byte joystick state of the extended joystick data format.
struct DIJOYSTATE2 {
    // Six axes and two sliders fill the first 32 bytes, the hats the next 16, and the buttons
    // bytes 48 to 175.
    LONG lX, lY, lZ, lRx, lRy, lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[128];
    LONG lVX, lVY, lVZ, lVRx, lVRy, lVRz;
    LONG rglVSlider[2];
    LONG lAX, lAY, lAZ, lARx, lARy, lARz;
    LONG rglASlider[2];
    LONG lFX, lFY, lFZ, lFRx, lFRy, lFRz;
    LONG rglFSlider[2];
};
// The sum is 32 + 16 + 128 + 3 * 32 = 272. It holds only while LONG and DWORD are four bytes wide,
// so a platform with an eight-byte LONG fails here instead of misreading states.
static_assert(sizeof(DIJOYSTATE2) == 272, "DIJOYSTATE2 layout");

// Reaches CreateEffect through the untyped lpvTypeSpecificParams of DIEFFECT, with its size in
// cbTypeSpecificParams.
struct DICONSTANTFORCE {
    LONG lMagnitude;
};

struct DIEFFECT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDuration;
    DWORD dwSamplePeriod;
    DWORD dwGain;
    DWORD dwTriggerButton;
    DWORD dwTriggerRepeatInterval;
    DWORD cAxes;
    // This array and rglDirection are bare pointers whose length is given by cAxes alone.
    DWORD* rgdwAxes;
    LONG* rglDirection;
    void* lpEnvelope;
    DWORD cbTypeSpecificParams;
    void* lpvTypeSpecificParams;
    DWORD dwStartDelay;
};

// The extended joystick data format (the only format this stand-in reads).
struct DIDATAFORMAT {
    DWORD dwSize;
};
extern const DIDATAFORMAT c_dfDIJoystick2;

// The constructor is private, so effects come from IDirectInputDevice8A. An effect keeps an SDL
// instance id, not a joystick pointer, and therefore holds nothing that dangles when the device
// closes its joystick.
class IDirectInputEffect {
public:
    HRESULT Start(DWORD iterations, DWORD flags);
    HRESULT Stop();
    HRESULT Unload();
    uint32_t Release();

private:
    friend class IDirectInputDevice8A;
    explicit IDirectInputEffect(int32_t joystickId) : mJoystickId(joystickId) {}
    int32_t mJoystickId;
};

// Constructor and destructor are private: callers get a device from IDirectInput8A and give it
// back with Release, and cannot delete it or place it on the stack.
class IDirectInputDevice8A {
public:
    HRESULT GetCapabilities(DIDEVCAPS* caps);
    HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info);
    HRESULT SetDataFormat(const DIDATAFORMAT* format);
    HRESULT SetCooperativeLevel(HWND window, DWORD flags);
    HRESULT SetProperty(DIPROP property, const DIPROPHEADER* header);
    HRESULT Acquire();
    HRESULT Unacquire();
    HRESULT Poll();
    HRESULT GetDeviceState(DWORD size, void* state);
    HRESULT EnumObjects(int (*callback)(const DIDEVICEOBJECTINSTANCEA* object, void* context), void* context,
                        DWORD flags);
    HRESULT CreateEffect(const GUID& type, const DIEFFECT* effect, IDirectInputEffect** out, void* outer);
    uint32_t Release();

private:
    friend class IDirectInput8A;
    explicit IDirectInputDevice8A(int32_t joystickId);
    ~IDirectInputDevice8A();

    // The elaborated type name declares SDL's struct in place, which spares users of this header
    // from including SDL.h.
    struct _SDL_Joystick* Joystick();

    int32_t mJoystickId;  // SDL instance id
    struct _SDL_Joystick* mJoystick;
    bool mFormatSet;
    bool mAcquired;
    // Eight entries, as many as the six axes and two sliders at the head of DIJOYSTATE2.
    LONG mRangeMin[8];
    LONG mRangeMax[8];
};

// Holds no data of its own. The private constructor leaves DirectInput8Create as the way to obtain
// one.
class IDirectInput8A {
public:
    HRESULT Initialize(HINSTANCE instance, DWORD version);
    HRESULT EnumDevices(DWORD deviceClass, int (*callback)(const DIDEVICEINSTANCEA* device, void* context),
                        void* context, DWORD flags);
    HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8A** device, void* outer);
    uint32_t Release();

private:
    friend HRESULT DirectInput8Create(HINSTANCE, DWORD, const GUID&, void**, void*);
    IDirectInput8A() = default;
};

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, const GUID& iid, void** out, void* outer);

// The instance name every XInput-capable pad carries.
extern const char* const kDirectInputXInputName;
