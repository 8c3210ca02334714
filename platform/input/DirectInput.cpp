/*
 * Presents joysticks and pads known to SDL through a DirectInput 8 style interface. Enumeration
 * packs the SDL instance ID into a device GUID, and CreateDevice unpacks that ID to open the
 * joystick. A device then needs SetDataFormat before Acquire, and Acquire before Poll, which
 * refreshes SDL's cached state for GetDeviceState to scale and copy out. Effects keep just the
 * instance ID and drive rumble on whichever joystick SDL has open under it.
 */
#include "DirectInput.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "InputSDL.h"

const GUID IID_IDirectInput8A = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
const GUID GUID_ConstantForce = {0x13541C20, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
// The size here is that of the state record, not of the format struct; SetDataFormat accepts a
// format by comparing this one number.
const DIDATAFORMAT c_dfDIJoystick2 = {sizeof(DIJOYSTATE2)};
const char* const kDirectInputXInputName = "Controller (XBOX 360 For Windows)";

namespace {

// Stamped into Data2 of the instance GUIDs made here, so CreateDevice can turn away GUIDs from
// elsewhere before trusting Data1 as an SDL ID.
const uint16_t kGuidTag = 0x5344;

// SDL device indices shift as devices come and go while instance IDs stay put, so the index is
// looked up anew at each use. Returns -1 when the device is no longer present.
int DeviceIndex(SDL_JoystickID id)
{
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            return i;
        }
    }
    return -1;
}

DWORD DeviceType(SDL_JoystickType type)
{
    switch (type) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER: return DI8DEVTYPE_GAMEPAD;
    case SDL_JOYSTICK_TYPE_WHEEL: return DI8DEVTYPE_DRIVING;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
    case SDL_JOYSTICK_TYPE_THROTTLE: return DI8DEVTYPE_FLIGHT;
    case SDL_JOYSTICK_TYPE_DANCE_PAD:
    case SDL_JOYSTICK_TYPE_GUITAR:
    case SDL_JOYSTICK_TYPE_DRUM_KIT:
    case SDL_JOYSTICK_TYPE_ARCADE_PAD: return DI8DEVTYPE_GAMEPAD;
    default: return DI8DEVTYPE_JOYSTICK;
    }
}

// Takes a device index, not an instance ID, so the index must be current when this is called.
void FillInstance(int index, DIDEVICEINSTANCEA* info)
{
    memset(info, 0, sizeof(*info));
    info->dwSize = sizeof(*info);
    info->guidInstance.Data1 = static_cast<uint32_t>(SDL_JoystickGetDeviceInstanceID(index));
    info->guidInstance.Data2 = kGuidTag;
    // Vendor goes in the high half and product in the low half: vendor 0x1234 with product 0x5678
    // gives 0x12345678.
    info->guidProduct.Data1 = (static_cast<uint32_t>(SDL_JoystickGetDeviceVendor(index)) << 16) |
                              SDL_JoystickGetDeviceProduct(index);
    info->dwDevType = DeviceType(SDL_JoystickGetDeviceType(index));
    const char* name = SDL_JoystickNameForIndex(index);
    snprintf(info->tszProductName, sizeof(info->tszProductName), "%s", name ? name : "");
    // Devices SDL has a controller mapping for all share one fixed instance name; their own name
    // survives in tszProductName. A null name from SDL becomes an empty string.
    snprintf(info->tszInstanceName, sizeof(info->tszInstanceName), "%s",
             SDL_IsGameController(index) ? kDirectInputXInputName : (name ? name : ""));
}

}  // namespace

bool InputSDL_Start()
{
    // Only success is remembered: after a failed start the next call tries again, and after a good
    // one SDL is not initialised twice.
    static bool started = false;
    if (!started) {
        started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    }
    return started;
}

HRESULT DirectInput8Create(HINSTANCE, DWORD version, const GUID& iid, void** out, void*)
{
    if (!out) {
        return DIERR_INVALIDPARAM;
    }
    *out = nullptr;
    if (version != DIRECTINPUT_VERSION || !(iid == IID_IDirectInput8A)) {
        return DIERR_INVALIDPARAM;
    }
    if (!InputSDL_Start()) {
        return DIERR_NOTINITIALIZED;
    }
    *out = new IDirectInput8A();
    return DI_OK;
}

HRESULT IDirectInput8A::Initialize(HINSTANCE, DWORD version)
{
    return version == DIRECTINPUT_VERSION ? DI_OK : DIERR_INVALIDPARAM;
}

HRESULT IDirectInput8A::EnumDevices(DWORD deviceClass, int (*callback)(const DIDEVICEINSTANCEA*, void*), void* context,
                                    DWORD)
{
    if (!callback || deviceClass != DI8DEVCLASS_GAMECTRL) {
        return DIERR_INVALIDPARAM;
    }
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        DIDEVICEINSTANCEA info;
        FillInstance(i, &info);
        // Stopping early is the callback's choice, not an error, so the result is still DI_OK.
        if (callback(&info, context) == DIENUM_STOP) {
            break;
        }
    }
    return DI_OK;
}

HRESULT IDirectInput8A::CreateDevice(const GUID& instance, IDirectInputDevice8A** device, void*)
{
    if (!device) {
        return DIERR_INVALIDPARAM;
    }
    *device = nullptr;
    // A GUID saved from an earlier enumeration fails here once its device has been unplugged.
    if (instance.Data2 != kGuidTag || DeviceIndex(static_cast<SDL_JoystickID>(instance.Data1)) < 0) {
        return DIERR_DEVICENOTREG;
    }
    IDirectInputDevice8A* created = new IDirectInputDevice8A(static_cast<int32_t>(instance.Data1));
    // The constructor can't return an error, so a null joystick is the sign that opening failed;
    // the half-made device is released and the caller's pointer stays null.
    if (!created->Joystick()) {
        created->Release();
        return DIERR_DEVICENOTREG;
    }
    *device = created;
    return DI_OK;
}

uint32_t IDirectInput8A::Release()
{
    delete this;
    return 0;
}

IDirectInputDevice8A::IDirectInputDevice8A(int32_t joystickId)
    : mJoystickId(joystickId), mJoystick(nullptr), mFormatSet(false), mAcquired(false)
{
    // Until SetProperty changes it, each axis reports 0 to 65535, the full width of SDL's signed
    // 16-bit values.
    for (int i = 0; i < 8; ++i) {
        mRangeMin[i] = 0;
        mRangeMax[i] = 65535;
    }
    int index = DeviceIndex(joystickId);
    if (index >= 0) {
        mJoystick = SDL_JoystickOpen(index);
    }
}

IDirectInputDevice8A::~IDirectInputDevice8A()
{
    // SDL counts opens of the same joystick, so this close balances the constructor's open and
    // leaves other devices on it working.
    if (mJoystick) {
        SDL_JoystickClose(mJoystick);
    }
}

_SDL_Joystick* IDirectInputDevice8A::Joystick()
{
    return mJoystick;
}

// There is no count to drop here: the first Release destroys the device and closes its joystick.
uint32_t IDirectInputDevice8A::Release()
{
    delete this;
    return 0;
}

HRESULT IDirectInputDevice8A::GetCapabilities(DIDEVCAPS* caps)
{
    if (!caps || !mJoystick) {
        return DIERR_INVALIDPARAM;
    }
    memset(caps, 0, sizeof(*caps));
    caps->dwSize = sizeof(*caps);
    caps->dwDevType = DeviceType(SDL_JoystickGetType(mJoystick));
    caps->dwFlags = DIDC_EMULATED | (SDL_JoystickGetAttached(mJoystick) ? DIDC_ATTACHED : 0u) |
                    (SDL_JoystickHasRumble(mJoystick) ? DIDC_FORCEFEEDBACK : 0u);
    int axes = SDL_JoystickNumAxes(mJoystick);
    int buttons = SDL_JoystickNumButtons(mJoystick);
    int hats = SDL_JoystickNumHats(mJoystick);
    // SDL reports failure as a negative count, which would turn into a huge unsigned number
    // without the clamp.
    caps->dwAxes = static_cast<DWORD>(axes > 0 ? axes : 0);
    caps->dwButtons = static_cast<DWORD>(buttons > 0 ? buttons : 0);
    caps->dwPOVs = static_cast<DWORD>(hats > 0 ? hats : 0);
    caps->dwFirmwareRevision = SDL_JoystickGetFirmwareVersion(mJoystick);
    caps->dwHardwareRevision = SDL_JoystickGetProductVersion(mJoystick);
    return DI_OK;
}

HRESULT IDirectInputDevice8A::GetDeviceInfo(DIDEVICEINSTANCEA* info)
{
    int index = DeviceIndex(mJoystickId);
    if (!info || index < 0) {
        return DIERR_INPUTLOST;
    }
    FillInstance(index, info);
    return DI_OK;
}

HRESULT IDirectInputDevice8A::SetDataFormat(const DIDATAFORMAT* format)
{
    if (!format || format->dwSize != sizeof(DIJOYSTATE2)) {
        return DIERR_INVALIDPARAM;
    }
    mFormatSet = true;
    return DI_OK;
}

HRESULT IDirectInputDevice8A::SetCooperativeLevel(HWND, DWORD flags)
{
    bool exclusive = (flags & DISCL_EXCLUSIVE) != 0;
    bool shared = (flags & DISCL_NONEXCLUSIVE) != 0;
    bool fore = (flags & DISCL_FOREGROUND) != 0;
    bool back = (flags & DISCL_BACKGROUND) != 0;
    // Exactly one flag of each pair must be given. Exclusive with background passes; exclusive
    // alone fails, since foreground and background are then equal.
    return (exclusive != shared && fore != back) ? DI_OK : DIERR_INVALIDPARAM;
}

HRESULT IDirectInputDevice8A::SetProperty(DIPROP property, const DIPROPHEADER* header)
{
    if (!header) {
        return DIERR_INVALIDPARAM;
    }
    if (property == DIPROP_AUTOCENTER) {
        return DI_OK;  // SDL pads have no spring to switch off
    }
    if (property == DIPROP_RANGE) {
        const DIPROPRANGE* range = reinterpret_cast<const DIPROPRANGE*>(header);
        // The range must not be empty or reversed, as GetDeviceState scales by max minus min.
        if (range->lMin >= range->lMax) {
            return DIERR_INVALIDPARAM;
        }
        if (header->dwHow == DIPH_DEVICE) {
            for (int i = 0; i < 8; ++i) {
                mRangeMin[i] = range->lMin;
                mRangeMax[i] = range->lMax;
            }
            return DI_OK;
        }
        // The axis number sits above the low type byte, matching the dwType that EnumObjects
        // builds: axis 2 is 0x200 plus type bits, and shifting right by 8 gives back 2.
        DWORD axis = (header->dwObj >> 8) & 0xFFFF;
        if (header->dwHow != DIPH_BYID || axis >= 8) {
            return DIERR_INVALIDPARAM;
        }
        mRangeMin[axis] = range->lMin;
        mRangeMax[axis] = range->lMax;
        return DI_OK;
    }
    return DIERR_UNSUPPORTED;
}

HRESULT IDirectInputDevice8A::Acquire()
{
    if (!mFormatSet) {
        return DIERR_INVALIDPARAM;
    }
    if (!mJoystick || !SDL_JoystickGetAttached(mJoystick)) {
        return DIERR_NOTACQUIRED;
    }
    // Acquiring twice is harmless and reported as S_FALSE, which still counts as success.
    if (mAcquired) {
        return S_FALSE;
    }
    mAcquired = true;
    return DI_OK;
}

HRESULT IDirectInputDevice8A::Unacquire()
{
    if (!mAcquired) {
        return S_FALSE;
    }
    mAcquired = false;
    return DI_OK;
}

HRESULT IDirectInputDevice8A::Poll()
{
    if (!mAcquired) {
        return DIERR_NOTACQUIRED;
    }
    // Unplugging drops the acquisition, so the loss is reported once as DIERR_INPUTLOST and later
    // polls give DIERR_NOTACQUIRED until Acquire succeeds again.
    if (!SDL_JoystickGetAttached(mJoystick)) {
        mAcquired = false;
        return DIERR_INPUTLOST;
    }
    SDL_JoystickUpdate();
    return DI_OK;
}

HRESULT IDirectInputDevice8A::GetDeviceState(DWORD size, void* state)
{
    if (!state || size != sizeof(DIJOYSTATE2)) {
        return DIERR_INVALIDPARAM;
    }
    if (!mAcquired) {
        return DIERR_NOTACQUIRED;
    }
    DIJOYSTATE2* js = static_cast<DIJOYSTATE2*>(state);
    memset(js, 0, sizeof(*js));
    // SDL axis i lands in the i-th field of this list, whatever the stick or trigger behind it.
    LONG* axes[6] = {&js->lX, &js->lY, &js->lZ, &js->lRx, &js->lRy, &js->lRz};
    int axisCount = SDL_JoystickNumAxes(mJoystick);
    for (int i = 0; i < 6; ++i) {
        // Axes the device lacks rest in the middle of their range.
        int raw = i < axisCount ? SDL_JoystickGetAxis(mJoystick, i) : 0;
        // Maps -32768..32767 onto 0..1, then onto the axis range, with 0.5 added to round. For a
        // range of -1000 to 1000, raw 0 gives about 0.500008, then 1000.5 truncated to 1000, so
        // the result is 0.
        double unit = (raw + 32768.0) / 65535.0;
        *axes[i] = mRangeMin[i] + static_cast<LONG>(unit * (mRangeMax[i] - mRangeMin[i]) + 0.5);
    }
    // All four hats start as centred. A centred SDL hat matches no table entry below and so keeps
    // this value, as do hats the device lacks.
    for (int i = 0; i < 4; ++i) {
        js->rgdwPOV[i] = 0xFFFFFFFF;
    }
    int hats = SDL_JoystickNumHats(mJoystick);
    for (int i = 0; i < hats && i < 4; ++i) {
        // Angles are hundredths of a degree clockwise from up, so right is 9000.
        static const struct {
            Uint8 value;
            DWORD angle;
        } kHats[] = {
            {SDL_HAT_UP, 0},           {SDL_HAT_RIGHTUP, 4500},    {SDL_HAT_RIGHT, 9000},
            {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000},      {SDL_HAT_LEFTDOWN, 22500},
            {SDL_HAT_LEFT, 27000},      {SDL_HAT_LEFTUP, 31500},
        };
        Uint8 value = SDL_JoystickGetHat(mJoystick, i);
        for (const auto& entry : kHats) {
            if (entry.value == value) {
                js->rgdwPOV[i] = entry.angle;
            }
        }
    }
    int buttons = SDL_JoystickNumButtons(mJoystick);
    for (int i = 0; i < buttons && i < 128; ++i) {
        // A pressed button is shown by the high bit of its byte.
        js->rgbButtons[i] = SDL_JoystickGetButton(mJoystick, i) ? 0x80 : 0;
    }
    return DI_OK;
}

HRESULT IDirectInputDevice8A::EnumObjects(int (*callback)(const DIDEVICEOBJECTINSTANCEA*, void*), void* context,
                                          DWORD flags)
{
    if (!callback || !mJoystick) {
        return DIERR_INVALIDPARAM;
    }
    if (flags & DIDFT_AXIS) {
        int axes = SDL_JoystickNumAxes(mJoystick);
        for (int i = 0; i < axes && i < 8; ++i) {
            DIDEVICEOBJECTINSTANCEA object;
            memset(&object, 0, sizeof(object));
            object.dwSize = sizeof(object);
            // Each axis is a 4-byte LONG, so axis 2 has offset 8, where lZ lies in the state
            // record.
            object.dwOfs = static_cast<DWORD>(i * 4);
            object.dwType = (static_cast<DWORD>(i) << 8) | DIDFT_ABSAXIS;
            snprintf(object.tszName, sizeof(object.tszName), "Axis %d", i);
            if (callback(&object, context) == DIENUM_STOP) {
                break;
            }
        }
    }
    return DI_OK;
}

HRESULT IDirectInputDevice8A::CreateEffect(const GUID& type, const DIEFFECT* effect, IDirectInputEffect** out, void*)
{
    if (!out || !effect) {
        return DIERR_INVALIDPARAM;
    }
    *out = nullptr;
    if (!(type == GUID_ConstantForce) || !SDL_JoystickHasRumble(mJoystick)) {
        return DIERR_DEVICENOTREG;
    }
    *out = new IDirectInputEffect(mJoystickId);
    return DI_OK;
}

// The joystick is found by ID on each call, so an effect that outlives its device gets
// DIERR_INPUTLOST instead of touching a closed handle. Both motors run at full strength for 65535
// ms, about 65 seconds, unless Stop comes first.
HRESULT IDirectInputEffect::Start(DWORD, DWORD)
{
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(mJoystickId);
    if (!joystick) {
        return DIERR_INPUTLOST;
    }
    return SDL_JoystickRumble(joystick, 0xFFFF, 0xFFFF, 0xFFFF) == 0 ? DI_OK : DIERR_INPUTLOST;
}

HRESULT IDirectInputEffect::Stop()
{
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(mJoystickId);
    if (!joystick) {
        return DIERR_INPUTLOST;
    }
    return SDL_JoystickRumble(joystick, 0, 0, 0) == 0 ? DI_OK : DIERR_INPUTLOST;
}

HRESULT IDirectInputEffect::Unload()
{
    // The result is dropped on purpose of unloading: it succeeds even when the joystick is already
    // gone.
    Stop();
    return DI_OK;
}

uint32_t IDirectInputEffect::Release()
{
    delete this;
    return 0;
}
