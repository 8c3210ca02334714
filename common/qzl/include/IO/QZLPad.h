// Pads and the keyboard: game controllers (XInput pads and DirectInput joysticks) and a
// fixed set of keys turned into one list of device records with the same button bits.
#pragma once

#include <cstdint>

#include "Core/QZLMemory.h"
#include "input/DirectInput.h"
#include "input/XInput.h"
#include "win/WinUser.h"

namespace QZL {

// Holds the input devices as DeviceRecords in one vector, beside a further record, mCombined, and
// a separate ButtonState for the keyboard. A record has room for both DirectInput pointers and an
// XInput state, with xinputIndex telling the two kinds apart. UpdateButtonState is static and sees
// only the ButtonState it is given, so pad and keyboard words can go through the same code.
class Pad {
public:
    enum : uint32_t {
        FLAG_READ = 0x1,
        FLAG_VIBRATION = 0x2,
        FLAG_KEYBOARD = 0x4,
        FLAG_XINPUT = 0x8,
    };
    // Button word bits.
    enum : uint32_t {
        // Bits 0 to 11; the stick directions start right above at bit 12, so the two ranges never
        // overlap.
        BUTTON_MASK = 0xFFF,
        LSTICK_UP = 0x1000,
        LSTICK_DOWN = 0x2000,
        LSTICK_LEFT = 0x4000,
        LSTICK_RIGHT = 0x8000,
        RSTICK_UP = 0x10000,
        RSTICK_DOWN = 0x20000,
        RSTICK_LEFT = 0x40000,
        RSTICK_RIGHT = 0x80000,
        DPAD_UP = 0x100000,
        DPAD_DOWN = 0x200000,
        DPAD_LEFT = 0x400000,
        DPAD_RIGHT = 0x800000,
        ACTION_0 = 0x1000000,
    };
    // Keyboard block bits.
    enum : uint32_t {
        KEY_SPACE = 0x1,
        // Six bits, 1 to 6: a nonzero AND means at least one modifier, while equality with the
        // mask needs all six.
        KEY_MODIFIERS = 0x7E,  // left and right Shift, Alt, Ctrl
        KEY_BACK = 0x400,
        KEY_INSERT = 0x800,
        KEY_DELETE = 0x1000,
        KEY_PAGE_UP = 0x8000,
        KEY_PAGE_DOWN = 0x10000,
        KEY_F1 = 0x20000,
        KEY_F3 = 0x80000,
    };
    // Stays within 32, so one bit per key fits a ButtonState word.
    enum { KEYBOARD_KEYS = 29 };

    struct ButtonState {
        uint32_t hold;
        uint32_t previous;
        uint32_t trigger;
        uint32_t release;
        uint32_t repeat;
        // One byte for each bit of the 32-bit words above, so a count cannot exceed 255.
        uint8_t counters[32];
    };

    struct DeviceRecord {
        uint32_t flags;
        uint8_t padId;
        uint8_t rightAxisX;
        uint8_t rightAxisY;
        float leftStick[2];
        float rightStick[2];
        float dpad[2];
        float axes[6];
        ButtonState buttons;
        float vibrationDelay;
        float vibrationDuration;
        IDirectInputDevice8A* device;
        XINPUT_STATE xinput;
        IDirectInputEffect* effect;
        int32_t xinputIndex;  // user index of an XInput pad, -1 otherwise
    };

    static Pad* Create(HWND window);
    static void Destroy();
    static Pad* GetInstance() { return mpInstance; }

    explicit Pad(HWND window);
    virtual ~Pad();

    void Update();
    DeviceRecord* GetPad(int id);
    void SetVibration(int id, int delay, int duration);
    void AssignActivePad(int id);
    uint32_t TestDeviceFlags(uint32_t mask, int id);
    void OnDeviceChange(HWND window);
    void WriteReport();
    void SetCooperativeLevel(HWND window, DWORD flags);
    // XInput user indices run from 0 to 3; the -1 of a record without an XInput pad would turn
    // into 0xFFFFFFFF here.
    void StartRumble(DWORD userIndex);
    void StopRumble(DWORD userIndex);

    const ButtonState& GetKeyboard() const { return mKeyboard; }
    size_t GetDeviceCount() const { return mDevices.size(); }
    // The pointer leads into the vector's own storage, so adding or removing records can leave it
    // dangling. An index at or past the count gives null, such as 3 with three devices.
    DeviceRecord* GetDevice(size_t index) { return index < mDevices.size() ? &mDevices[index] : nullptr; }

    static void UpdateButtonState(ButtonState& state);

private:
    Pad(const Pad&) = delete;
    Pad& operator=(const Pad&) = delete;

    bool Initialize(HWND window);
    bool CreateDevices(HWND window);
    void AttachKeyboard();
    void BindXInput(DeviceRecord& record);
    void SetupDirectInput(DeviceRecord& record, HWND window);
    void ReleaseDevices();
    bool ReadDevice(DeviceRecord& record);
    void StartVibration(DeviceRecord& record);
    void StopVibration(DeviceRecord& record);
    // DirectInput takes plain function pointers, so both callbacks are static and can reach an
    // object only through context.
    static int EnumDeviceCallback(const DIDEVICEINSTANCEA* device, void* context);
    static int SetAxisRangeCallback(const DIDEVICEOBJECTINSTANCEA* object, void* context);

    IDirectInput8A* mpDirectInput;
    DeviceRecord mCombined;
    stl::sys::vector<DeviceRecord> mDevices;
    ButtonState mKeyboard;
    int mXInputCount;

    static Pad* mpInstance;
};

}  // namespace QZL
