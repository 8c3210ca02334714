/*
 * Plays virtual SDL devices and key events to the pad manager and checks the button words, sticks
 * and rumble calls that result. A test sets up its devices, calls Pad::Create, changes virtual
 * input and then calls Frame, since input reaches the records through Update. The Rumble callback
 * notes each motor command with its frame number, which makes delays and durations countable. The
 * System object is shared between tests, so the fixture puts its flags and key assignment back.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "Core/QZLSystem.h"
#include "Graphics/GLDXTimer.h"
#include "IO/QZLPad.h"
#include "TestLog.h"
#include "Utility/QZLNumFunction.h"
#include "win/WinUser.h"

namespace {

using QZL::Pad;

struct RumbleCall {
    int frame;
    Uint16 low;
    Uint16 high;
};
std::vector<RumbleCall> s_rumbles;
int s_frame = 0;

// SDL calls this in place of a motor; returning 0 reports success.
int Rumble(void*, Uint16 low, Uint16 high)
{
    s_rumbles.push_back(RumbleCall{s_frame, low, high});
    return 0;
}

class PadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
        // System may be left from an earlier test and is not destroyed here, hence the saved
        // values below.
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
        }
        system = QZL::System::getInstance();
        savedFlags = system->mFlags;
        savedAssign = system->mKeyAssign[0];
        system->mFps = 60;
        GLDX_SetTimerVSync(true);  // one 60 Hz frame per update
        NUM_InitTables();
        s_rumbles.clear();
        s_frame = 0;
    }
    void TearDown() override
    {
        // The keyboard test has destroyed the pad manager by now. Otherwise it goes before the
        // devices it reads.
        if (Pad::GetInstance()) {
            Pad::Destroy();
        }
        while (SDL_NumJoysticks() > 0) {
            // Index 0 each time, as the remaining devices move down after a detach.
            SDL_JoystickDetachVirtual(0);
        }
        system->mFlags = savedFlags;
        system->mKeyAssign[0] = savedAssign;
        GLDX_SetTimerVSync(false);
    }

    // A virtual pad that SDL maps as a game controller: read through XInput.
    int AttachController()
    {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // Six axes and fifteen buttons cover SDL's controller axes and its buttons from A to the
        // direction pad, so the SDL_CONTROLLER_ constants serve directly as axis and button
        // numbers.
        desc.naxes = 6;
        desc.nbuttons = 15;
        desc.Rumble = Rumble;
        desc.name = "Virtual Pad";
        int index = SDL_JoystickAttachVirtualEx(&desc);
        joysticks.push_back(SDL_JoystickOpen(index));
        return index;
    }
    SDL_Joystick* Joystick(size_t n) { return joysticks[n]; }
    void Frame()
    {
        // Counted before Update, so a command from the first update carries 1 and one sent earlier
        // carries 0.
        ++s_frame;
        Pad::GetInstance()->Update();
    }

    QZL::System* system = nullptr;
    uint32_t savedFlags = 0;
    uint32_t savedAssign = 0;
    std::vector<SDL_Joystick*> joysticks;
};

TEST_F(PadTest, ControllerButtonsGiveHoldTriggerRepeatAndRelease)
{
    AttachController();
    Pad::Create(nullptr);
    Pad::DeviceRecord* pad = Pad::GetInstance()->GetPad(0);
    ASSERT_EQ(pad->flags & 0xF, Pad::FLAG_READ | Pad::FLAG_VIBRATION | Pad::FLAG_KEYBOARD | Pad::FLAG_XINPUT);
    SDL_JoystickSetVirtualButton(Joystick(0), SDL_CONTROLLER_BUTTON_B, 1);
    std::vector<int> repeats;
    for (int frame = 1; frame <= 20; ++frame) {
        Frame();
        if (frame == 1) {
            // B is bit 1. The mask keeps direction and action bits out of the comparison.
            EXPECT_EQ(pad->buttons.hold & 0xFFF, 0x2u);
            EXPECT_EQ(pad->buttons.trigger & 0xFFF, 0x2u);
        } else {
            EXPECT_EQ(pad->buttons.trigger & 0xFFF, 0u);
        }
        if (pad->buttons.repeat & 0x2) {
            repeats.push_back(frame);
        }
    }
    // The press itself is the first pulse, the next follows 15 frames later, and then one comes on
    // every second frame.
    EXPECT_EQ(repeats, (std::vector<int>{1, 16, 18, 20}));
    SDL_JoystickSetVirtualButton(Joystick(0), SDL_CONTROLLER_BUTTON_B, 0);
    Frame();
    EXPECT_EQ(pad->buttons.release & 0xFFF, 0x2u);
    EXPECT_EQ(pad->buttons.hold & 0xFFF, 0u);
    // The combined record reports the same words.
    EXPECT_EQ(Pad::GetInstance()->GetPad(-1)->buttons.release & 0xFFF, 0x2u);
}

TEST_F(PadTest, RepeatPulsesEverySecondFrameWithoutEnd)
{
    Pad::ButtonState state = {};
    int pulses = 0;
    for (int frame = 1; frame <= 300; ++frame) {
        // The caller passes on the old word itself, and must do so before hold is overwritten.
        state.previous = state.hold;
        state.hold = 0x1;
        Pad::UpdateButtonState(state);
        // Counting starts late so that a repeat that dies out, or a counter that wraps at 256,
        // would change the number.
        if (frame >= 250 && (state.repeat & 1)) {
            ++pulses;
        }
    }
    EXPECT_EQ(pulses, 26);  // frames 250, 252, ..., 300
}

TEST_F(PadTest, TriggersSticksAndDirections)
{
    AttachController();
    Pad::Create(nullptr);
    Pad::DeviceRecord* pad = Pad::GetInstance()->GetPad(0);
    struct Case {
        int lx, ly, lt, rt;
        uint32_t bits;  // expected bits of 0xFFFF
        float x, y;
    };
    // A direction bit needs a deflection somewhere between 0.39 and 0.41: 12779 / 32767 sets none,
    // 13435 / 32767 does. The dead zone looks at both axes together: 7000 with 7000 reads as zero,
    // while 9000 on one axis keeps the 7000 on the other. Triggers rest at -32768; -20000 is about
    // a fifth of their travel and sets no bit, 0 is half and does.
    const Case cases[] = {
        {9830, -16384, -32768, -32768, Pad::LSTICK_UP, 9830 / 32767.0f, -0.5f},        // up only
        {7000, 9000, -32768, -32768, 0, 7000 / 32767.0f, 9000 / 32767.0f},  // one outside: both kept
        {7000, -7000, -32768, -32768, 0, 0.0f, 0.0f},                       // both inside: dead zone
        {-13435, 0, -32768, -32768, Pad::LSTICK_LEFT, -13435 / 32767.0f, 0.0f},  // just past -0.41
        {-12779, 0, -32768, -32768, 0, -12779 / 32767.0f, 0.0f},                 // -0.39: nothing
        {0, 0, 32767, -20000, 0x40, 0.0f, 0.0f},                                 // left trigger full
        {0, 0, -20000, 0, 0x80, 0.0f, 0.0f},                                     // right trigger half
    };
    for (const Case& c : cases) {
        SDL_JoystickSetVirtualAxis(Joystick(0), SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(c.lx));
        SDL_JoystickSetVirtualAxis(Joystick(0), SDL_CONTROLLER_AXIS_LEFTY, static_cast<Sint16>(c.ly));
        SDL_JoystickSetVirtualAxis(Joystick(0), SDL_CONTROLLER_AXIS_TRIGGERLEFT, static_cast<Sint16>(c.lt));
        SDL_JoystickSetVirtualAxis(Joystick(0), SDL_CONTROLLER_AXIS_TRIGGERRIGHT, static_cast<Sint16>(c.rt));
        Frame();
        SCOPED_TRACE(testing::Message() << c.lx << "," << c.ly << "," << c.lt << "," << c.rt);
        EXPECT_EQ(pad->buttons.hold & 0xFFFF, c.bits);
        EXPECT_NEAR(pad->leftStick[0], c.x, 1e-6f);
        // Looser than for x: -16384 / 32767 is -0.500015, which misses -0.5 by more than 1e-6.
        EXPECT_NEAR(pad->leftStick[1], c.y, 1e-4f);
    }
}

TEST_F(PadTest, DirectionPadLeftWinsAndActionBitsFollowTheKeyAssignment)
{
    AttachController();
    // With an assignment of 1, pressing A raises ACTION_0 next to its own bit 0.
    system->mKeyAssign[0] = 1;
    Pad::Create(nullptr);
    Pad::DeviceRecord* pad = Pad::GetInstance()->GetPad(0);
    SDL_JoystickSetVirtualButton(Joystick(0), SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    SDL_JoystickSetVirtualButton(Joystick(0), SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    SDL_JoystickSetVirtualButton(Joystick(0), SDL_CONTROLLER_BUTTON_A, 1);
    Frame();
    // Both directions are down at once; left is taken, instead of the two cancelling out at 0.
    EXPECT_EQ(pad->dpad[0], -1.0f);
    EXPECT_TRUE(pad->buttons.hold & Pad::DPAD_LEFT);
    EXPECT_FALSE(pad->buttons.hold & Pad::DPAD_RIGHT);
    EXPECT_EQ(pad->buttons.trigger & (Pad::ACTION_0 | 1u), Pad::ACTION_0 | 1u);
    // With this flag the direction pad also counts as the left stick, from the next update on and
    // without a new Pad::Create.
    system->setFlags(QZL::SYSFLAG_STICK_DPAD);
    Frame();
    EXPECT_TRUE(pad->buttons.hold & Pad::LSTICK_LEFT);
}

TEST_F(PadTest, TimedVibrationStartsAndStopsThePadItStarted)
{
    AttachController();
    system->setFlags(QZL::SYSFLAG_VIBRATION);
    Pad::Create(nullptr);
    Pad* pads = Pad::GetInstance();
    // The arguments are pad, delay and length in frames. With no delay the motor starts inside the
    // call, before a frame is counted.
    pads->SetVibration(0, 0, 30);
    ASSERT_EQ(s_rumbles.size(), 1u);
    EXPECT_EQ(s_rumbles[0].frame, 0);
    EXPECT_EQ(s_rumbles[0].low, 65535);
    // Runs ten frames past the expected stop, so a repeated start or stop would show up as a third
    // call.
    for (int i = 0; i < 40; ++i) {
        Frame();
    }
    ASSERT_EQ(s_rumbles.size(), 2u);
    EXPECT_EQ(s_rumbles[1].frame, 30);
    EXPECT_EQ(s_rumbles[1].low, 0);

    s_rumbles.clear();
    s_frame = 0;
    // The length counts from the delayed start, so the stop falls on frame 10 + 30 = 40.
    pads->SetVibration(0, 10, 30);
    for (int i = 0; i < 50; ++i) {
        Frame();
    }
    ASSERT_EQ(s_rumbles.size(), 2u);
    EXPECT_EQ(s_rumbles[0].frame, 10);
    EXPECT_EQ(s_rumbles[0].high, 65535);
    EXPECT_EQ(s_rumbles[1].frame, 40);
    EXPECT_EQ(s_rumbles[1].high, 0);

    // Without the settings flag, or for a pad nobody has, nothing starts.
    s_rumbles.clear();
    // Pad 5 is tried while the setting is still on, so that the unknown id alone is what stops it.
    pads->SetVibration(5, 0, 10);
    system->clearFlags(QZL::SYSFLAG_VIBRATION);
    pads->SetVibration(0, 0, 10);
    EXPECT_TRUE(s_rumbles.empty());
}

TEST_F(PadTest, UnreadableDeviceCountsAsAllButtonsUp)
{
    int index = AttachController();
    Pad::Create(nullptr);
    Pad::DeviceRecord* pad = Pad::GetInstance()->GetPad(0);
    SDL_JoystickSetVirtualButton(Joystick(0), SDL_CONTROLLER_BUTTON_X, 1);
    Frame();
    ASSERT_EQ(pad->buttons.hold & 0xFFF, 0x4u);
    SDL_JoystickClose(Joystick(0));
    SDL_JoystickDetachVirtual(index);
    Frame();
    EXPECT_EQ(pad->buttons.hold & 0xFFF, 0u);
    // The empty button word is compared with the last frame as usual, so losing the device yields
    // a release and X does not stay stuck.
    EXPECT_EQ(pad->buttons.release & 0xFFF, 0x4u);
}

TEST_F(PadTest, JoystickWithoutMappingIsReadThroughDirectInput)
{
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_ARCADE_PAD, 6, 12, 1);
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    int wheel = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_WHEEL, 2, 4, 0);
    size_t mark = TestLog::Mark();
    Pad::Create(nullptr);
    Pad* pads = Pad::GetInstance();
    ASSERT_EQ(pads->GetDeviceCount(), 1u);  // the wheel is left out
    EXPECT_NE(TestLog::Since(mark).find("  パッドデバイス除外 : Type:22"), std::string::npos);
    Pad::DeviceRecord* pad = pads->GetPad(0);
    // Unlike the pads from AttachController, this one must lack FLAG_XINPUT.
    EXPECT_EQ(pad->flags & (Pad::FLAG_READ | Pad::FLAG_XINPUT), Pad::FLAG_READ);
    SDL_JoystickSetVirtualButton(joystick, 3, 1);
    SDL_JoystickSetVirtualAxis(joystick, 0, 32767);
    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_DOWN);
    Frame();
    EXPECT_EQ(pad->buttons.hold & 0xFFF, 0x8u);
    EXPECT_NEAR(pad->leftStick[0], 1.0f, 1e-3f);
    // Down is positive on the vertical axis, just as up is negative for leftStick.
    EXPECT_NEAR(pad->dpad[1], 1.0f, 1e-3f);
    EXPECT_TRUE(pad->buttons.hold & Pad::LSTICK_RIGHT);
    EXPECT_TRUE(pad->buttons.hold & Pad::DPAD_DOWN);
    // A new mark, so that the search covers the report and not what Create logged.
    mark = TestLog::Mark();
    pads->WriteReport();
    std::string report = TestLog::Since(mark);
    EXPECT_NE(report.find("  接続数 : 1\n"), std::string::npos);
    EXPECT_NE(report.find("  DeviceType : GAMEPAD [ゲームパッド]  HID(USB etc...)\n"), std::string::npos);
    EXPECT_NE(report.find("  6軸, 12ボタン, 1POV\n"), std::string::npos);
    SDL_JoystickClose(joystick);
    (void)wheel;
}

TEST_F(PadTest, AssignActivePadSwapsIds)
{
    AttachController();
    AttachController();
    Pad::Create(nullptr);
    Pad* pads = Pad::GetInstance();
    SDL_JoystickSetVirtualButton(Joystick(1), SDL_CONTROLLER_BUTTON_Y, 1);
    // The press has to reach the records before AssignActivePad looks for the pad in use.
    Frame();
    pads->AssignActivePad(0);
    // Device 1, with Y held, takes id 0 and device 0 gets the freed id 1. Devices keep their
    // index, while GetPad looks them up by id.
    EXPECT_EQ(pads->GetDevice(0)->padId, 1);
    EXPECT_EQ(pads->GetDevice(1)->padId, 0);
    EXPECT_EQ(pads->GetPad(0), pads->GetDevice(1));
}

TEST_F(PadTest, KeyboardPlaysPadZeroWithoutControllers)
{
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "PadTestWindow";
    RegisterClassExA(&windowClass);
    HWND window = CreateWindowExA(0, "PadTestWindow", "pad", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    Win_ResetMessageQueue();
    size_t mark = TestLog::Mark();
    Pad::Create(window);
    Pad* pads = Pad::GetInstance();
    pads->WriteReport();
    EXPECT_NE(TestLog::Since(mark).find("  [0] ----\n"), std::string::npos);
    // One record exists even with no controller attached, so that the keyboard has a pad to play.
    ASSERT_EQ(pads->GetDeviceCount(), 1u);
    EXPECT_EQ(pads->GetPad(0)->flags, Pad::FLAG_KEYBOARD);

    // Posts one key event under the window's SDL id and drains the message queue, so the key has
    // been taken in before the next Frame.
    auto key = [window](SDL_Scancode code, bool down) {
        SDL_Event event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = SDL_GetWindowID(Win_GetSDLWindow(window));
        event.key.keysym.scancode = code;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&event);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    };
    key(SDL_SCANCODE_Z, true);
    key(SDL_SCANCODE_R, true);
    key(SDL_SCANCODE_LEFT, true);
    key(SDL_SCANCODE_F1, true);
    Frame();
    Pad::DeviceRecord* pad = pads->GetPad(0);
    // Z and R together give bits 0 and 11. The left arrow goes to the stick and F1 to the separate
    // keyboard word.
    EXPECT_EQ(pad->buttons.hold & 0xFFF, 0x801u);
    EXPECT_EQ(pad->leftStick[0], -1.0f);
    EXPECT_EQ(pads->GetPad(-1)->buttons.hold & 0xFFF, 0x801u);
    EXPECT_EQ(pads->GetKeyboard().trigger, Pad::KEY_F1);
    key(SDL_SCANCODE_Z, false);
    key(SDL_SCANCODE_R, false);
    key(SDL_SCANCODE_LEFT, false);
    key(SDL_SCANCODE_F1, false);
    Frame();
    EXPECT_EQ(pad->buttons.release & 0xFFF, 0x801u);
    // Destroyed before the window it was created with.
    Pad::Destroy();
    DestroyWindow(window);
}

}  // namespace
