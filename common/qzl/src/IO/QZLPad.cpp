/*
 * Gathers game controllers and the keyboard into one list of device records and turns them into
 * per-frame button states. Initialize enumerates DirectInput devices, routes each to XInput or
 * DirectInput and adds the keyboard to the first record. Once a frame Update reads each record,
 * folds sticks and key assignments into its hold bits, derives trigger, release and repeat, and
 * merges the buttons into mCombined. Vibration requests are stored in the record and timed by the
 * same Update. Records live in a vector that is rebuilt on a device change, so pointers from
 * GetPad do not outlast one.
 */
#include "IO/QZLPad.h"

#include <cstring>

#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLNumFunction.h"
#include "d3d9/DXErr.h"

namespace QZL {

Pad* Pad::mpInstance = nullptr;

namespace {

// Dead zone of the XInput sticks: 0.24 of full scale, both components inside.
const float kDeadZone = 7864.0796f;
// A stick or pad component has to pass this value, in units of full scale, before it counts as a
// direction button.
const float kDirection = 0.4f;

// The index is the button's bit number, so 'Z' gives 0x1 and 'R' gives 0x800. Reordering the keys
// changes which button each one presses.
const int kButtonKeys[12] = {'Z', 'X', 'C', 'V', 'A', 'S', 'D', 'F', 'Q', 'W', 'E', 'R'};

// The position in this table is the key's bit in mKeyboard.hold: VK_SPACE is bit 0 and VK_F1 bit
// 17. The bits share one 32-bit word, so KEYBOARD_KEYS must not exceed 32.
const int kKeyboardKeys[Pad::KEYBOARD_KEYS] = {
    VK_SPACE, VK_LSHIFT, VK_LMENU, VK_LCONTROL, VK_RSHIFT, VK_RMENU, VK_RCONTROL, VK_RETURN, VK_TAB, VK_PAUSE,
    VK_BACK,  VK_INSERT, VK_DELETE, VK_HOME,   VK_END,    VK_PRIOR, VK_NEXT,     VK_F1,     VK_F1 + 1, VK_F1 + 2,
    VK_F1 + 3, VK_F1 + 4, VK_F1 + 5, VK_F1 + 6, VK_F1 + 7, VK_F1 + 8, VK_F1 + 9, VK_F1 + 10, VK_F1 + 11,
};

// Maps XInput's button bits to the numbering DirectInput buttons use. 0x40 and 0x80 are left out
// because the triggers are analogue; ReadDevice sets those two from a threshold.
const struct {
    WORD bit;
    uint32_t button;
} kXInputButtons[] = {
    {XINPUT_GAMEPAD_A, 0x1},
    {XINPUT_GAMEPAD_B, 0x2},
    {XINPUT_GAMEPAD_X, 0x4},
    {XINPUT_GAMEPAD_Y, 0x8},
    {XINPUT_GAMEPAD_LEFT_SHOULDER, 0x10},
    {XINPUT_GAMEPAD_RIGHT_SHOULDER, 0x20},
    {XINPUT_GAMEPAD_START, 0x100},
    {XINPUT_GAMEPAD_BACK, 0x200},
    {XINPUT_GAMEPAD_LEFT_THUMB, 0x400},
    {XINPUT_GAMEPAD_RIGHT_THUMB, 0x800},
};

// The top bit means the key is down now; the other bits are ignored. The state is asynchronous and
// does not depend on this program's message queue.
bool KeyDown(int key)
{
    return (GetAsyncKeyState(key) & 0x8000) != 0;
}

// A pair of keys sets a value to -1 or +1; the second key wins when both are down.
void KeyAxis(float* value, int negative, int positive)
{
    if (KeyDown(negative)) {
        *value = -1.0f;
    }
    if (KeyDown(positive)) {
        *value = 1.0f;
    }
}

uint32_t DirectionBits(float x, float y, uint32_t up, uint32_t down, uint32_t left, uint32_t right)
{
    uint32_t bits = 0;
    if (y < -kDirection) {
        bits |= up;
    }
    if (y > kDirection) {
        bits |= down;
    }
    if (x < -kDirection) {
        bits |= left;
    }
    if (x > kDirection) {
        bits |= right;
    }
    return bits;
}

// The low byte of a DirectInput device type is the main type and the next byte the subtype, hence
// the mask: 0x0115 becomes 21, the gamepad line.
const char* TypeLine(DWORD type)
{
    switch (type & 0xFF) {
    case 17: return "  DeviceType : DEVICE [不明]";
    case 18: return "  DeviceType : MOUSE [マウスまたはマウス類似デバイス (トラックボールなど)]";
    case 19: return "  DeviceType : KEYBOARD [キーボードまたはキーボード類似デバイス]";
    case 20: return "  DeviceType : JOYSTICK [ジョイスティック]";
    case 21: return "  DeviceType : GAMEPAD [ゲームパッド]";
    case 22: return "  DeviceType : DRIVING [ステアリング用デバイス]";
    case 23: return "  DeviceType : FLIGHT [フライト シミュレーション用コントローラ]";
    case 24: return "  DeviceType : 1STPERSON [一人称型のアクション ゲーム デバイス]";
    case 25:
        return "  DeviceType : DEVICECTRL [アプリケーションのコンテキストから別タイプのデバイスの制御に使われる入力デバイス]";
    case 26: return "  DeviceType : SCREENPOINTER [スクリーン ポインタ]";
    case 27: return "  DeviceType : REMOTE [リモート コントロール デバイス]";
    case 28:
        return "  DeviceType : SUPPLEMENTAL [ホイールと共に使うペダルなど、アプリケーションのメイン "
               "コントロールに適さない機能を備えた特殊デバイス]";
    default: return "  DeviceType : ----";
    }
}

// Carries what the static EnumDeviceCallback needs through the void pointer of EnumDevices. It can
// live on the stack of CreateDevices because the enumeration finishes before that call returns.
struct EnumContext {
    Pad* pad;
    IDirectInput8A* input;
    stl::sys::vector<Pad::DeviceRecord>* devices;
};

}  // namespace

// The constructor registers the new object in mpInstance itself; a second Create before Destroy
// trips its assertion.
Pad* Pad::Create(HWND window)
{
    return new (Memory::AREA_TYPE_SYS) Pad(window);
}

void Pad::Destroy()
{
    // The destructor resets mpInstance, so a repeated Destroy does nothing.
    if (mpInstance) {
        delete mpInstance;
    }
}

Pad::Pad(HWND window) : mpDirectInput(nullptr), mXInputCount(0)
{
    QZL_ASSERT(!mpInstance && "Already instance constructed.");
    mpInstance = this;
    memset(&mCombined, 0, sizeof(mCombined));
    memset(&mKeyboard, 0, sizeof(mKeyboard));
    // The result is dropped on purpose of use: even when DirectInput fails, a keyboard record
    // exists and the object works.
    Initialize(window);
}

Pad::~Pad()
{
    QZL_ASSERT(mpInstance && "Already instance destructed.");
    mpInstance = nullptr;
    ReleaseDevices();
    stl::sys::vector<DeviceRecord>().swap(mDevices);
}

// Builds the record list from nothing. Clearing the vector does not release the devices its
// records point to, so ReleaseDevices has to run first when the object was already initialised.
// The result reports only whether DirectInput came up.
bool Pad::Initialize(HWND window)
{
    memset(&mCombined, 0, sizeof(mCombined));
    memset(&mKeyboard, 0, sizeof(mKeyboard));
    mDevices.clear();
    mXInputCount = 0;
    bool result = CreateDevices(window);
    // Must follow CreateDevices, since it either marks the first record found there or adds one of
    // its own when the list is empty.
    AttachKeyboard();
    return result;
}

// Called once per attached controller. Joysticks, gamepads and first-person devices become
// records; others are released at once. It continues after a failure too, so one bad device does
// not hide the rest.
int Pad::EnumDeviceCallback(const DIDEVICEINSTANCEA* device, void* context)
{
    EnumContext* ctx = static_cast<EnumContext*>(context);
    IDirectInputDevice8A* created = nullptr;
    HRESULT hr = ctx->input->CreateDevice(device->guidInstance, &created, nullptr);
    if (FAILED(hr)) {
        Logger::Warning("パッドデバイスの生成に失敗[%s]", DXGetErrorStringA(hr));
        return DIENUM_CONTINUE;
    }
    DIDEVCAPS caps;
    memset(&caps, 0, sizeof(caps));
    caps.dwSize = sizeof(caps);
    created->GetCapabilities(&caps);
    DWORD type = caps.dwDevType & 0xFF;
    if (type != DI8DEVTYPE_JOYSTICK && type != DI8DEVTYPE_GAMEPAD && type != DI8DEVTYPE_1STPERSON) {
        Logger::Print("  パッドデバイス除外 : Type:%d, %s\n", static_cast<int>(type), device->tszProductName);
        created->Release();
        return DIENUM_CONTINUE;
    }
    DeviceRecord record;
    memset(&record, 0, sizeof(record));
    // The list size before the push is the new index, so ids start out equal to positions.
    // AssignActivePad may later swap them.
    record.padId = static_cast<uint8_t>(ctx->devices->size());
    // The record takes over the reference from CreateDevice; ReleaseDevices gives it back. Flags
    // stay zero, so Update does not read the device until BindXInput or SetupDirectInput sets
    // FLAG_READ.
    record.device = created;
    record.xinputIndex = -1;
    ctx->devices->push_back(record);
    return DIENUM_CONTINUE;
}

// Gives each axis the range -1000 to 1000, which ReadDevice relies on when it divides by 1000 to
// get -1 to 1.
int Pad::SetAxisRangeCallback(const DIDEVICEOBJECTINSTANCEA* object, void* context)
{
    IDirectInputDevice8A* device = static_cast<IDirectInputDevice8A*>(context);
    DIPROPRANGE range;
    range.diph.dwSize = sizeof(range);
    range.diph.dwHeaderSize = sizeof(range.diph);
    range.diph.dwHow = DIPH_BYID;
    range.diph.dwObj = object->dwType;
    range.lMin = -1000;
    range.lMax = 1000;
    if (FAILED(device->SetProperty(DIPROP_RANGE, &range.diph))) {
        return DIENUM_STOP;
    }
    return DIENUM_CONTINUE;
}

bool Pad::CreateDevices(HWND window)
{
    Logger::Print("\n【 Pad Device Initialize 】\n");
    if (mpDirectInput) {
        mpDirectInput->Release();
        mpDirectInput = nullptr;
    }
    void* created = nullptr;
    if (FAILED(DirectInput8Create(Win_GetWindowInstance(window), DIRECTINPUT_VERSION, IID_IDirectInput8A, &created,
                                  nullptr))) {
        return false;
    }
    mpDirectInput = static_cast<IDirectInput8A*>(created);
    mpDirectInput->Initialize(Win_GetWindowInstance(window), DIRECTINPUT_VERSION);
    EnumContext context = {this, mpDirectInput, &mDevices};
    mpDirectInput->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumDeviceCallback, &context, DIEDFL_ATTACHEDONLY);
    for (size_t i = 0; i < mDevices.size(); ++i) {
        DeviceRecord& record = mDevices[i];
        DIDEVICEINSTANCEA info;
        memset(&info, 0, sizeof(info));
        info.dwSize = sizeof(info);
        record.device->GetDeviceInfo(&info);
        Logger::Print("  Pad:%d, %s\n", static_cast<int>(i), info.tszInstanceName);
        // The choice rests on the exact instance name. A controller that reports another name is
        // handled through DirectInput.
        if (strcmp(info.tszInstanceName, "XBOX 360 For Windows (Controller)") == 0 ||
            strcmp(info.tszInstanceName, "Controller (XBOX 360 For Windows)") == 0) {
            BindXInput(record);
        } else {
            SetupDirectInput(record, window);
        }
    }
    return true;
}

// Hands out XInput user indices in the order the controllers were enumerated, starting at 0. If
// the slot is not connected the record keeps its flags clear and the counter stays, so the next
// controller tries the same index.
void Pad::BindXInput(DeviceRecord& record)
{
    XInputEnable(1);
    XINPUT_CAPABILITIES caps;
    if (XInputGetCapabilities(static_cast<DWORD>(mXInputCount), XINPUT_FLAG_GAMEPAD, &caps) !=
        ERROR_DEVICE_NOT_CONNECTED) {
        record.flags |= FLAG_READ | FLAG_VIBRATION | FLAG_XINPUT;
        record.xinputIndex = mXInputCount;
        ++mXInputCount;
    }
}

// Prepares a device for reading and, where possible, for force feedback. FLAG_READ is set last, so
// an early return leaves the record in the list but unread.
void Pad::SetupDirectInput(DeviceRecord& record, HWND window)
{
    IDirectInputDevice8A* device = record.device;
    // DirectInput needs the data format before Acquire, and force feedback needs exclusive access.
    if (FAILED(device->SetDataFormat(&c_dfDIJoystick2)) ||
        FAILED(device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND))) {
        return;
    }
    // Switches off the centring spring for the whole device, which would otherwise pull against
    // the constant force. This has to happen before Acquire.
    DIPROPDWORD autoCenter;
    autoCenter.diph.dwSize = sizeof(autoCenter);
    autoCenter.diph.dwHeaderSize = sizeof(autoCenter.diph);
    autoCenter.diph.dwObj = 0;
    autoCenter.diph.dwHow = DIPH_DEVICE;
    autoCenter.dwData = DIPROPAUTOCENTER_OFF;
    device->SetProperty(DIPROP_AUTOCENTER, &autoCenter.diph);
    device->Acquire();
    if (FAILED(device->EnumObjects(SetAxisRangeCallback, device, DIDFT_AXIS))) {
        return;
    }
    // The axes are named by their offsets in the joystick data format, which is why the effect
    // carries DIEFF_OBJECTOFFSETS.
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {0, 0};
    DICONSTANTFORCE force = {DI_FFNOMINALMAX};
    DIEFFECT effect;
    memset(&effect, 0, sizeof(effect));
    effect.dwSize = sizeof(effect);
    effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    // The effect has no end of its own; it plays until Stop, and Update does the timing from
    // vibrationDuration.
    effect.dwDuration = INFINITE;
    effect.dwGain = DI_FFNOMINALMAX;
    effect.dwTriggerButton = DIEB_NOTRIGGER;
    effect.cAxes = 2;
    effect.rgdwAxes = axes;
    effect.rglDirection = direction;
    effect.cbTypeSpecificParams = sizeof(force);
    effect.lpvTypeSpecificParams = &force;
    HRESULT hr = device->CreateEffect(GUID_ConstantForce, &effect, &record.effect, nullptr);
    if (SUCCEEDED(hr)) {
        record.flags |= FLAG_VIBRATION;
    } else {
        Logger::Print("    ForceFeedBack Create Error ... ");
        switch (hr) {
        case DIERR_DEVICEFULL: Logger::Print("DIERR_DEVICEFULL, "); break;
        case DIERR_DEVICENOTREG: Logger::Print("DIERR_DEVICENOTREG, "); break;
        case DIERR_INVALIDPARAM: Logger::Print("DIERR_INVALIDPARAM, "); break;
        case DIERR_NOTINITIALIZED: Logger::Print("DIERR_NOTINITIALIZED, "); break;
        default: break;
        }
        Logger::Print("\n");
        // A pad without force feedback stays usable: it lacks FLAG_VIBRATION but still gets
        // FLAG_READ below.
        record.effect = nullptr;
    }
    // Indices into the raw array of ReadDevice: 2 is lZ and 5 is lRz.
    record.rightAxisX = 2;
    record.rightAxisY = 5;
    record.flags |= FLAG_READ;
}

// Makes the keyboard act as part of the first pad, or as a pad of its own with id 0 when no
// controller was found. That record has no FLAG_READ and no device, so Update takes only its keys.
// After this call the list has at least one record.
void Pad::AttachKeyboard()
{
    if (!mDevices.empty()) {
        mDevices[0].flags |= FLAG_KEYBOARD;
        return;
    }
    DeviceRecord record;
    memset(&record, 0, sizeof(record));
    record.padId = 0;
    record.flags = FLAG_KEYBOARD;
    record.xinputIndex = -1;
    mDevices.push_back(record);
}

// Releases from the inside out: effect, then device, then the DirectInput object that created
// them. Pointers are nulled on the way, and a second call finds an empty list.
void Pad::ReleaseDevices()
{
    for (DeviceRecord& record : mDevices) {
        if ((record.flags & FLAG_VIBRATION) && record.effect) {
            record.effect->Unload();
            record.effect->Release();
            record.effect = nullptr;
            record.flags &= ~FLAG_VIBRATION;
        }
        if (record.device) {
            record.device->Unacquire();
            record.device->Release();
            record.device = nullptr;
        }
    }
    // Turns XInput reporting off, which also silences its motors; BindXInput turns it on again.
    XInputEnable(0);
    // Swapping with an empty vector frees the storage as well, which clear would not.
    stl::sys::vector<DeviceRecord>().swap(mDevices);
    if (mpDirectInput) {
        mpDirectInput->Release();
        mpDirectInput = nullptr;
    }
}

// Fills sticks, dpad and hold from one device and returns false when it could not be read. Dpad
// and buttons are written only when pressed, so the caller must zero them first, as Update does.
bool Pad::ReadDevice(DeviceRecord& record)
{
    if (record.flags & FLAG_XINPUT) {
        if (XInputGetState(static_cast<DWORD>(record.xinputIndex), &record.xinput) != ERROR_SUCCESS) {
            return false;
        }
        XINPUT_GAMEPAD& g = record.xinput.Gamepad;
        // The stick is zeroed only if both components are small. LX = 7000 with LY = 0 becomes 0,
        // but with LY = 20000 it stays and gives about 0.21.
        if (g.sThumbLX > -kDeadZone && g.sThumbLX < kDeadZone && g.sThumbLY > -kDeadZone && g.sThumbLY < kDeadZone) {
            g.sThumbLX = 0;
            g.sThumbLY = 0;
        }
        if (g.sThumbRX > -kDeadZone && g.sThumbRX < kDeadZone && g.sThumbRY > -kDeadZone && g.sThumbRY < kDeadZone) {
            g.sThumbRX = 0;
            g.sThumbRY = 0;
        }
        record.leftStick[0] = g.sThumbLX / 32767.0f;
        // XInput counts up as positive, the rest of this class as negative, hence the sign. The
        // raw value -32768 ends slightly beyond 1, at about 1.00003.
        record.leftStick[1] = -g.sThumbLY / 32767.0f;
        record.rightStick[0] = g.sThumbRX / 32767.0f;
        record.rightStick[1] = -g.sThumbRY / 32767.0f;
        if (g.wButtons & XINPUT_GAMEPAD_DPAD_LEFT) {
            record.dpad[0] = -1.0f;
        } else if (g.wButtons & XINPUT_GAMEPAD_DPAD_RIGHT) {
            record.dpad[0] = 1.0f;
        }
        if (g.wButtons & XINPUT_GAMEPAD_DPAD_UP) {
            record.dpad[1] = -1.0f;
        } else if (g.wButtons & XINPUT_GAMEPAD_DPAD_DOWN) {
            record.dpad[1] = 1.0f;
        }
        uint32_t& hold = record.buttons.hold;
        for (const auto& entry : kXInputButtons) {
            if (g.wButtons & entry.bit) {
                hold |= entry.button;
            }
        }
        // Triggers range from 0 to 255, so 76 is the first value that counts as pressed.
        if (g.bLeftTrigger > 75) {
            hold |= 0x40;
        }
        if (g.bRightTrigger > 75) {
            hold |= 0x80;
        }
        return true;
    }
    IDirectInputDevice8A* device = record.device;
    if (!device) {
        return false;
    }
    if (FAILED(device->Poll())) {
        HRESULT hr;
        do {
            hr = device->Acquire();
        } while (hr == DIERR_INPUTLOST);
        if (hr != DIERR_ACQUIRED) {
            return false;
        }
        device->Poll();
    }
    DIJOYSTATE2 state;
    if (FAILED(device->GetDeviceState(sizeof(state), &state))) {
        return false;
    }
    // The order matters: rightAxisX and rightAxisY are indices into this array.
    const LONG raw[6] = {state.lX, state.lY, state.lZ, state.lRx, state.lRy, state.lRz};
    for (int i = 0; i < 6; ++i) {
        record.axes[i] = raw[i] / 1000.0f;
    }
    record.leftStick[0] = state.lX / 1000.0f;
    record.leftStick[1] = state.lY / 1000.0f;
    // An index outside the six axes falls back to the defaults 2 and 5 set in SetupDirectInput.
    record.rightStick[0] = raw[record.rightAxisX < 6 ? record.rightAxisX : 2] / 1000.0f;
    record.rightStick[1] = raw[record.rightAxisY < 6 ? record.rightAxisY : 5] / 1000.0f;
    // A low word of 0xFFFF means the hat is centred. Otherwise the value is in hundredths of a
    // degree, clockwise from up: 0 gives (0, -1), which is up, and 9000 becomes an angle of 90.
    if ((state.rgdwPOV[0] & 0xFFFF) != 0xFFFF) {
        float angle = static_cast<float>(state.rgdwPOV[0]) / 100.0f;
        record.dpad[0] = NUM_Sin(angle);
        record.dpad[1] = -NUM_Cos(angle);
    }
    for (int b = 0; b < 12; ++b) {
        if (state.rgbButtons[b] & 0x80) {
            record.buttons.hold |= 1u << b;
        }
    }
    return true;
}

// XInput records have no effect object and go by user index; a DirectInput record without an
// effect is skipped.
void Pad::StartVibration(DeviceRecord& record)
{
    if (record.flags & FLAG_XINPUT) {
        StartRumble(static_cast<DWORD>(record.xinputIndex));
    } else if (record.effect) {
        // One iteration is enough because the effect's duration is infinite.
        record.effect->Start(1, 0);
    }
}

void Pad::StopVibration(DeviceRecord& record)
{
    if (record.flags & FLAG_XINPUT) {
        StopRumble(static_cast<DWORD>(record.xinputIndex));
    } else if (record.effect) {
        record.effect->Stop();
    }
}

// Runs once per frame: the edges and repeat counts are measured in calls. Of the device data only
// buttons are merged into mCombined, not the sticks.
void Pad::Update()
{
    mCombined.buttons.previous = mCombined.buttons.hold;
    mCombined.buttons.hold = 0;
    mCombined.buttons.trigger = 0;
    mCombined.buttons.release = 0;
    mCombined.buttons.repeat = 0;
    System* system = System::getInstance();
    for (size_t i = 0; i < mDevices.size(); ++i) {
        DeviceRecord& record = mDevices[i];
        record.leftStick[0] = record.leftStick[1] = 0.0f;
        record.rightStick[0] = record.rightStick[1] = 0.0f;
        record.dpad[0] = record.dpad[1] = 0.0f;
        // Has to be saved before hold is cleared, or each held button would look newly pressed.
        record.buttons.previous = record.buttons.hold;
        record.buttons.hold = 0;
        record.buttons.trigger = 0;
        record.buttons.release = 0;
        // A device that cannot be read this frame counts as all buttons up.
        if ((record.flags & FLAG_READ) && !ReadDevice(record)) {
            record.buttons.hold = 0;
            record.leftStick[0] = record.leftStick[1] = 0.0f;
            record.rightStick[0] = record.rightStick[1] = 0.0f;
            record.dpad[0] = record.dpad[1] = 0.0f;
        }
        // Runs after the device read, so a pressed arrow key replaces the pad's stick value, and
        // the keys still work when the read has failed.
        if (record.flags & FLAG_KEYBOARD) {
            KeyAxis(&record.leftStick[0], VK_LEFT, VK_RIGHT);
            KeyAxis(&record.leftStick[1], VK_UP, VK_DOWN);
            KeyAxis(&record.rightStick[0], VK_NUMPAD4, VK_NUMPAD6);
            KeyAxis(&record.rightStick[1], VK_NUMPAD8, VK_NUMPAD2);
            KeyAxis(&record.dpad[0], VK_OEM_2, VK_OEM_6);
            KeyAxis(&record.dpad[1], VK_OEM_1, VK_OEM_102);
            for (int b = 0; b < 12; ++b) {
                if (KeyDown(kButtonKeys[b])) {
                    record.buttons.hold |= 1u << b;
                }
            }
        }
        uint32_t& hold = record.buttons.hold;
        // Directions become ordinary hold bits here and so get trigger, release and repeat like
        // buttons.
        hold |= DirectionBits(record.leftStick[0], record.leftStick[1], LSTICK_UP, LSTICK_DOWN, LSTICK_LEFT, LSTICK_RIGHT);
        hold |= DirectionBits(record.rightStick[0], record.rightStick[1], RSTICK_UP, RSTICK_DOWN, RSTICK_LEFT,
                              RSTICK_RIGHT);
        hold |= DirectionBits(record.dpad[0], record.dpad[1], DPAD_UP, DPAD_DOWN, DPAD_LEFT, DPAD_RIGHT);
        if (system) {
            for (int a = 0; a < System::KEY_ASSIGN_NUM; ++a) {
                // Each entry is a mask, and one matching bit is enough: a mask of 0x3 in entry 2
                // sets ACTION_0 << 2 for button 0x1 or 0x2. This follows the direction bits so
                // that a direction can be assigned too.
                if (hold & system->mKeyAssign[a]) {
                    hold |= ACTION_0 << a;
                }
            }
            if (system->testFlags(SYSFLAG_STICK_DPAD)) {
                // Copies the bits eight places above the left stick's directions onto them, so the
                // flag values must keep that distance. Coming after the assignments, the copied
                // bits do not set actions themselves.
                hold |= (hold >> 8) & (LSTICK_UP | LSTICK_DOWN | LSTICK_LEFT | LSTICK_RIGHT);
            }
        }
        // Needs the finished hold word; bits added later would miss their trigger.
        UpdateButtonState(record.buttons);
        mCombined.buttons.hold |= record.buttons.hold;
        // Edges are merged per device, not derived from the merged hold. Pressing a button on a
        // second pad while the first holds it therefore triggers again.
        mCombined.buttons.trigger |= record.buttons.trigger;
        mCombined.buttons.release |= record.buttons.release;
        mCombined.buttons.repeat |= record.buttons.repeat;
        if (record.flags & FLAG_VIBRATION) {
            float step = GameTime::GetInstance()->GetScaledFrames();
            // The duration starts counting in the update after the delay has run out. With delay
            // 2, duration 3 and a step of 1, the motor starts in the second update and stops in
            // the fifth.
            if (record.vibrationDelay > 0.0f) {
                record.vibrationDelay -= step;
                if (record.vibrationDelay <= 0.0f) {
                    StartVibration(record);
                }
            } else if (record.vibrationDuration > 0.0f) {
                record.vibrationDuration -= step;
                if (record.vibrationDuration <= 0.0f) {
                    StopVibration(record);
                }
            }
        }
    }
    // A separate state for the keys in kKeyboardKeys, kept apart from the pads and from mCombined.
    mKeyboard.previous = mKeyboard.hold;
    mKeyboard.hold = 0;
    mKeyboard.trigger = 0;
    mKeyboard.release = 0;
    for (int k = 0; k < KEYBOARD_KEYS; ++k) {
        if (KeyDown(kKeyboardKeys[k])) {
            mKeyboard.hold |= 1u << k;
        }
    }
    UpdateButtonState(mKeyboard);
}

// Derives the edges from hold and previous: hold 0110 with previous 0011 gives trigger 0100 and
// release 0001. Both must be set for the frame before the call.
void Pad::UpdateButtonState(ButtonState& state)
{
    state.trigger = state.hold & ~state.previous;
    state.release = state.previous & ~state.hold;
    state.repeat = state.trigger;
    for (int b = 0; b < 32; ++b) {
        uint32_t bit = 1u << b;
        if (state.hold & bit) {
            uint8_t& counter = state.counters[b];
            // Going from 255 back to 254 keeps odd and even alternating, so a button held for long
            // goes on repeating instead of wrapping to 0 and pausing.
            counter = counter == 255 ? 254 : static_cast<uint8_t>(counter + 1);
            // Repeat fires on the press itself, then from the 16th held call on every second one:
            // 16, 18, 20.
            if (counter > 15 && (counter & 1) == 0) {
                state.repeat |= bit;
            }
        } else {
            state.counters[b] = 0;
        }
    }
}

// Searches by padId because ids can be swapped away from list positions. A negative or unknown id
// yields mCombined, so the result is never null.
Pad::DeviceRecord* Pad::GetPad(int id)
{
    if (id >= 0) {
        for (DeviceRecord& record : mDevices) {
            if (record.padId == id) {
                return &record;
            }
        }
    }
    return &mCombined;
}

// Stores the times, in scaled frames, for Update to count down. The request is dropped when
// vibration is switched off in the system flags, the id is out of range or the pad cannot vibrate.
void Pad::SetVibration(int id, int delay, int duration)
{
    System* system = System::getInstance();
    if (!system || !system->testFlags(SYSFLAG_VIBRATION) || id < 0 || static_cast<size_t>(id) >= mDevices.size()) {
        return;
    }
    DeviceRecord* record = nullptr;
    for (DeviceRecord& candidate : mDevices) {
        if (candidate.padId == id) {
            record = &candidate;
            break;
        }
    }
    if (!record || !(record->flags & FLAG_VIBRATION)) {
        return;
    }
    record->vibrationDelay = static_cast<float>(delay);
    record->vibrationDuration = static_cast<float>(duration);
    if (delay <= 0) {
        StartVibration(*record);
    } else {
        // A delayed request silences whatever is still running; Update starts the motor when the
        // delay ends.
        StopVibration(*record);
    }
}

// Gives the id to the first device in the list with a BUTTON_MASK button held, or changes nothing
// if there is none. The former owner gets the old id in exchange, which keeps ids unique: with ids
// 0, 1, 2, a press on the last and id 0 give 2, 1, 0.
void Pad::AssignActivePad(int id)
{
    for (size_t i = 0; i < mDevices.size(); ++i) {
        DeviceRecord& record = mDevices[i];
        if (!(record.buttons.hold & BUTTON_MASK)) {
            continue;
        }
        uint8_t old = record.padId;
        if (old == id) {
            return;
        }
        for (size_t j = 0; j < mDevices.size(); ++j) {
            if (j != i && mDevices[j].padId == id) {
                mDevices[j].padId = old;
                break;
            }
        }
        record.padId = static_cast<uint8_t>(id);
        return;
    }
}

// Returns the matching bits rather than a bool. An id without a pad tests the flags of mCombined.
uint32_t Pad::TestDeviceFlags(uint32_t mask, int id)
{
    return mask & GetPad(id)->flags;
}

// Drops all devices and enumerates again, blocking the caller for 200 ms in between. Ids are
// handed out afresh, so swaps made by AssignActivePad are lost, as are running vibrations.
void Pad::OnDeviceChange(HWND window)
{
    ReleaseDevices();
    Sleep(200);
    if (Initialize(window)) {
        Logger::Warning("入力デバイスの状態が変更");
    }
}

void Pad::WriteReport()
{
    Logger::Print("\n【 Pad 】\n");
    Logger::Print("  接続数 : %d\n\n", static_cast<int>(mDevices.size()));
    for (size_t i = 0; i < mDevices.size(); ++i) {
        Logger::Print("  [%d] ", static_cast<int>(i));
        // Looks up by id, so after a swap the entries appear in id order, not in list order.
        DeviceRecord* record = GetPad(static_cast<int>(i));
        if ((record->flags & FLAG_READ) && record->device) {
            DIDEVICEINSTANCEA info;
            memset(&info, 0, sizeof(info));
            info.dwSize = sizeof(info);
            record->device->GetDeviceInfo(&info);
            DIDEVCAPS caps;
            memset(&caps, 0, sizeof(caps));
            caps.dwSize = sizeof(caps);
            record->device->GetCapabilities(&caps);
            Logger::Print("\"%s\"\n", info.tszInstanceName);
            Logger::Print((caps.dwFlags & DIDC_ATTACHED) ? "  Attached : Enable\n" : "  Attached : Disable\n");
            Logger::Print("%s  %s\n", TypeLine(caps.dwDevType),
                          (caps.dwFlags & DIDC_EMULATED) ? "HID(USB etc...)" : "GamePort");
            Logger::Print("  %d軸, %dボタン, %dPOV\n", static_cast<int>(caps.dwAxes), static_cast<int>(caps.dwButtons),
                          static_cast<int>(caps.dwPOVs));
            Logger::Print((record->flags & FLAG_VIBRATION) ? "  ForceFeedback : Enable\n"
                                                          : "  ForceFeedback : Disable\n");
            Logger::Print("  FirmwareRevision : %d, HardwareRevision : %d, DriverVersion : %d\n",
                          static_cast<int>(caps.dwFirmwareRevision), static_cast<int>(caps.dwHardwareRevision),
                          static_cast<int>(caps.dwFFDriverVersion));
            Logger::Print("\n");
        } else if (GetPad(0)->flags & FLAG_XINPUT) {
            Logger::Print("Xbox 360 Controller for Windows on XInput\n\n");
        } else {
            Logger::Print("----\n\n");
        }
    }
}

// DirectInput refuses a new level while a device is acquired, hence the Unacquire. It is not
// acquired again here; ReadDevice does that once its Poll fails.
void Pad::SetCooperativeLevel(HWND window, DWORD flags)
{
    for (DeviceRecord& record : mDevices) {
        if (record.device) {
            record.device->Unacquire();
            record.device->SetCooperativeLevel(window, flags);
        }
    }
}

// Runs both motors at full speed, 65535 being the top of the range, until StopRumble sends zeros.
void Pad::StartRumble(DWORD userIndex)
{
    XINPUT_VIBRATION vibration = {65535, 65535};
    XInputSetState(userIndex, &vibration);
}

void Pad::StopRumble(DWORD userIndex)
{
    XINPUT_VIBRATION vibration = {0, 0};
    XInputSetState(userIndex, &vibration);
}

}  // namespace QZL
