// The XAudio2 sound viewer driven by the merged pad record and the keyboard block, frame by
// frame, over generated sounds mixed through SDL's disk driver.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>

#include "Debug/QZLDebugFont.h"
#include "Graphics/QZLPrimitive.h"
#include "IO/QZLFileManager.h"
#include "IO/QZLFileReadCallback.h"
#include "IO/QZLPad.h"
#include "Sound/QZLSoundFX.h"
#include "Utility/QZLNumFunction.h"
#include "Viewer/SoundViewer.h"
#include "common/Sound/SoundTestSupport.h"

namespace {

const uint32_t kUp = 0x1000, kDown = 0x2000, kLeft = 0x4000, kRight = 0x8000;
const uint32_t kPlay = 0x1;
// This bit belongs to the keyboard's hold word, not to the pad record that takes the bits above.
const uint32_t kLeftShift = 0x2;

// Holds the file manager busy: a ".hold" file's attach waits until the gate opens.
struct Gate {
    // Guards open and entered, which the test and the thread that runs the attach both use.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    // Set once the attach has begun, so the test can wait until the file manager is certainly
    // busy.
    bool entered = false;
};
// Shared by the callback and the test, so the test resets it before it loads the file.
Gate s_gate;

class HoldingCallback : public QZL::IO::IFileReadCallback {
public:
    // The extension is compared without its dot, and other files pass without waiting.
    bool IsTarget(const char* extension) override { return strcmp(extension, "hold") == 0; }
    void OnAttach(const char*, const uint8_t*, uint32_t) override
    {
        std::unique_lock<std::mutex> lock(s_gate.mutex);
        s_gate.entered = true;
        s_gate.changed.notify_all();
        // The wait gives the mutex up while it sleeps, so the test can take it to open the gate.
        // The predicate covers spurious wake-ups and a gate that was opened before the wait began.
        s_gate.changed.wait(lock, [] { return s_gate.open; });
    }
    void OnDetach(const char*) override {}
};

// Each test runs one SoundViewer over a sound system started by the base fixture, with one sound
// effect and one stream in its databases. Frame feeds the pad words to the tool, lets the sound
// system run one frame and returns the queued text. The tests then compare the tool's state with
// the live channels and reverb sets.
class SoundViewerTest : public SoundTest::SoundSystemTest {
protected:
    // The files must exist before the databases and the pool load name them, and the sound system
    // must be ready before the tool's Init. If an ASSERT stops this early, TearDown still runs
    // with tool null.
    void SetUp() override
    {
        SoundSystemTest::SetUp();
        NUM_InitTables();
        if (!QZL::Pad::GetInstance()) {
            QZL::Pad::Create(nullptr);
            ownPad = true;
        }
        using namespace AudioTest;
        mkdir("data/sound/se", 0755);
        ASSERT_TRUE(WriteWav("data/sound/se/tone.wav", 44100, 1, 16, Sine(44100, 1, 1.0, 440.0, 0.5)));
        ASSERT_TRUE(WriteOgg("data/sound/bgm.ogg", 22050, 1, Sine(22050, 1, 2.0, 440.0, 0.5)));
        QZL::Sound* sound = Start();
        ASSERT_TRUE(sound->isReady());
        // Each database gets a single entry, so only id 0 of either kind can be heard.
        MemoryDatabase({{"se/tone", QZL::SOUND_TYPE_SE}});
        StreamDatabase({{"bgm", QZL::SOUND_TYPE_BGM}});
        // Two reverb sets give the ids 0 and 1. The SFX ID row and the set row of the reverb page
        // both wrap on that count.
        sound->createFXParam(2);
        ASSERT_TRUE(sound->getSoundPool()->load(0));  // what the resident data's groups would load
        tool = new (QZL::Memory::AREA_TYPE_APP) SoundViewer();
        tool->Init();
    }
    // The tool goes first, while the sound system it plays on still exists; the base fixture takes
    // that down at the end.
    void TearDown() override
    {
        if (tool) {
            tool->Release();
            delete tool;
        }
        Record()->buttons = {};
        Keys().hold = 0;
        if (ownPad) {
            QZL::Pad::Destroy();
        }
        QZL::DebugFont::Clear(0);
        GLPRIM_Init();
        SoundSystemTest::TearDown();
    }
    static QZL::Pad::DeviceRecord* Record() { return QZL::Pad::GetInstance()->GetPad(-1); }
    static QZL::Pad::ButtonState& Keys()
    {
        return const_cast<QZL::Pad::ButtonState&>(QZL::Pad::GetInstance()->GetKeyboard());
    }
    // One frame with these words, then the sound system's frame; the text the tool queued.
    std::string Frame(uint32_t repeat = 0, uint32_t trigger = 0)
    {
        // Old text and primitives are dropped first, so the result holds this frame's text only.
        QZL::DebugFont::Clear(0);
        GLPRIM_Init();
        Record()->buttons.repeat = repeat;
        Record()->buttons.trigger = trigger;
        tool->Update(1.0f / 60.0f);
        // The words last for one Update, so each call counts as a single key step.
        Record()->buttons.repeat = Record()->buttons.trigger = 0;
        // Runs the sound system after the tool, so a channel started in this frame has had one
        // frame of its own when the test looks at it.
        Frames(1);
        std::string text;
        const QZL::DebugFont::QUEUE_T* queue = QZL::DebugFont::GetQueue(0);
        for (int i = 0; i < queue->count; ++i) {
            if (queue->entries[i].kind == QZL::DebugFont::KIND_TEXT)
                text += queue->entries[i].text;
        }
        return text;
    }
    // With 0 as the word this just lets time pass, which the fade and movement checks use.
    void Repeat(int n, uint32_t repeat)
    {
        for (int i = 0; i < n; ++i) {
            Frame(repeat);
        }
    }

    SoundViewer* tool = nullptr;
    bool ownPad = false;
};

TEST_F(SoundViewerTest, PagesRowsAndIdsWrapAndThePagesShowTheSoundSystem)
{
    // While the file manager is busy the tool draws its title only and takes no input.
    ASSERT_TRUE(AudioTest::WriteText("busy.hold", "x"));
    QZL::IO::FileManager::RegistReadCallback(new HoldingCallback());
    // This must come before the load: a gate still open would let the attach through at once, and
    // a stale entered flag would end the wait below too early.
    s_gate.open = s_gate.entered = false;
    // The load must not block here, since the gate is opened further down on this same thread.
    QZL::IO::FileManager::Load(QZL::Path("busy.hold"), false);
    {
        std::unique_lock<std::mutex> lock(s_gate.mutex);
        // Without this wait the frame below could run before the attach started.
        s_gate.changed.wait(lock, [] { return s_gate.entered; });
    }
    // A step down is sent on purpose. The row must still be 0 afterwards, which shows that the
    // input was ignored.
    std::string text = Frame(kDown);
    EXPECT_NE(text.find("【サウンドテスト XAudio2】"), std::string::npos);
    EXPECT_EQ(text.find("PAGE"), std::string::npos) << text;
    EXPECT_FALSE(tool->IsLoaded());
    EXPECT_EQ(tool->GetRow(), 0);
    {
        std::lock_guard<std::mutex> lock(s_gate.mutex);
        s_gate.open = true;
    }
    s_gate.changed.notify_all();
    // The attach ends on its own time after the gate opens, so the test waits for the idle state
    // before it expects the full page.
    while (QZL::IO::FileManager::GetState() != QZL::IO::FileManager::STATE_IDLE) {
        std::this_thread::yield();
    }

    text = Frame();
    ASSERT_TRUE(tool->IsLoaded());
    EXPECT_NE(text.find("【サウンドテスト XAudio2】"), std::string::npos);
    EXPECT_NE(text.find("→ PAGE 0/3"), std::string::npos);
    EXPECT_NE(text.find("PLAY ID :   0/21  (bgm)"), std::string::npos) << text;
    EXPECT_NE(text.find("PLAY ID :   0/269 (se/tone)"), std::string::npos);
    EXPECT_NE(text.find("［メモリ情報］"), std::string::npos);
    EXPECT_NE(text.find("[SOUND CHANNEL]"), std::string::npos);
    EXPECT_NE(text.find("SFX ID   : -1/1"), std::string::npos);

    Frame(kDown);
    Frame(kLeft);  // stream 0 left: 21, whose file is missing
    EXPECT_EQ(tool->GetStream().id, 21);
    EXPECT_FALSE(tool->IsStreamFilePresent());
    Frame(kRight);
    EXPECT_TRUE(tool->IsStreamFilePresent());
    // From row 1 to row 7.
    Repeat(6, kDown);  // one-shot id: 0 left is 269, right again 0
    ASSERT_EQ(tool->GetRow(), 7);
    Frame(kLeft);
    EXPECT_EQ(tool->GetOneshot().param.id, 269);
    Frame(kRight);
    EXPECT_EQ(tool->GetOneshot().param.id, 0);
    // From row 7 to row 17.
    Repeat(10, kDown);  // SFX ID: -1, 0, 1, then back to -1
    ASSERT_EQ(tool->GetRow(), 17);
    // The three steps give 0, 1 and then -1 again, the value for no set.
    Repeat(3, kRight);
    EXPECT_EQ(tool->GetOneshot().sfxId, -1);

    // Row 0 left from page 0 is the system page, 11 rows; up from row 0 is its last row.
    Repeat(2, kDown);
    ASSERT_EQ(tool->GetRow(), 0);
    text = Frame(kLeft);
    EXPECT_EQ(tool->GetPage(), SoundViewer::PAGE_SYSTEM);
    EXPECT_NE(text.find("【システム設定】"), std::string::npos);
    EXPECT_NE(text.find("  出力チャンネル：2ch"), std::string::npos) << text;
    Frame(kUp);
    EXPECT_EQ(tool->GetRow(), 10);
    // The value is read back from the sound system itself, so the edit must have reached it and
    // not just the tool's text.
    text = Frame(kLeft);  // user level of AMBIENT: 100 down to 99
    EXPECT_EQ(QZL::Sound::getInstance()->getVolumeLevel(QZL::SOUND_TYPE_AMBIENT), 99);
    EXPECT_NE(text.find("UserVolume-AMBIENT:  99/100"), std::string::npos) << text;
}

TEST_F(SoundViewerTest, FieldTypesPutTheChannelAtTheMovingPointOrAttachItThere)
{
    Frame();
    Repeat(16, kDown);
    // Three steps from the first field type reach PUT, and one more reaches ATTACH.
    Repeat(3, kRight);  // PUT
    ASSERT_EQ(tool->GetOneshot().fieldType, SoundViewer::FIELD_PUT);
    Frame(0, kPlay);
    QZL::SoundChannel* put = tool->GetLastChannel();
    ASSERT_NE(put, nullptr);
    // This is a copy, so it keeps the point of the play frame while the tool's own point moves on.
    const D3DXMATRIX at = tool->GetMovingPoint();
    // The squared distance in x and z should be 9. The limit of 8.9 leaves room for rounding.
    EXPECT_GT(at._41 * at._41 + at._43 * at._43, 8.9f);  // on the circle of radius 3
    EXPECT_TRUE(put->is3D());
    EXPECT_EQ(put->getWorldPosition(), D3DXVECTOR3(at._41, at._42, at._43));

    Frame(kRight);  // ATTACH: the channel follows the point as it circles
    // A second play of the same sound too soon after the first would be dropped, so three empty
    // frames separate them.
    Repeat(3, 0);   // past the repeat filter
    Frame(0, kPlay);
    QZL::SoundChannel* attached = tool->GetLastChannel();
    ASSERT_NE(attached, nullptr);
    Repeat(10, 0);
    const D3DXMATRIX now = tool->GetMovingPoint();
    const D3DXVECTOR3 position = attached->getWorldPosition();
    EXPECT_NEAR(position.x, now._41, 1e-5f);
    EXPECT_NEAR(position.z, now._43, 1e-5f);
    // Fifteen frames have passed since PUT was played, a quarter of a second at 1/60 each, and the
    // tone lasts a full second.
    EXPECT_EQ(put->getWorldPosition(), D3DXVECTOR3(at._41, at._42, at._43));  // PUT stays
}

TEST_F(SoundViewerTest, ShiftPlayLoopsAndStopsOverThirtyFrames)
{
    Frame();
    Repeat(7, kDown);
    // Shift is down for the play frame only, so it decides how the sound starts and need not be
    // held while it fades.
    Keys().hold = kLeftShift;
    Frame(0, kPlay);
    Keys().hold = 0;
    QZL::SoundChannel* channel = tool->GetLastChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->isLooping());
    Repeat(5, 0);
    EXPECT_TRUE(channel->isActive());
    EXPECT_TRUE(channel->isFadingOut());
    // With the five frames above this makes 45, more than the thirty frames of the fade.
    Repeat(40, 0);
    EXPECT_FALSE(channel->isActive());

    // Without Shift the same sound plays once and is not stopped.
    Frame(0, kPlay);
    channel = tool->GetLastChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_FALSE(channel->isLooping());
    Repeat(5, 0);
    EXPECT_FALSE(channel->isFadingOut());
}

TEST_F(SoundViewerTest, TheReverbPageAppliesPresetsAndKeepsFieldsInTheirRanges)
{
    Frame();
    // Page 0 wraps left to page 3, and the second step gives page 2.
    Repeat(2, kLeft);  // page 2
    ASSERT_EQ(tool->GetPage(), SoundViewer::PAGE_SFX);
    Frame(kDown);
    Frame(kLeft);  // set 0 left: set 1
    EXPECT_EQ(tool->GetSfxPage(), 1);
    Frame(kDown);
    Frame(kLeft);  // preset 0 left: 29
    EXPECT_EQ(tool->GetPreset(), 29);
    // Play on the preset row writes preset 29 into the set chosen above, set 1.
    std::string text = Frame(0, kPlay);
    QZL::SoundFXParam expected;
    expected.setPreset(29, 1.0f);
    // The pointer leads into the live set, so the later checks see each edit without fetching it
    // again.
    const XAUDIO2FX_REVERB_PARAMETERS* set = QZL::Sound::getInstance()->getFXParam(1)->getParam();
    EXPECT_EQ(memcmp(set, expected.getParam(), sizeof(*set)), 0);
    EXPECT_EQ(tool->GetLastChannel(), nullptr);  // the preset row plays nothing

    Frame(kDown);  // WetDryMix clamps at 100
    // Far more steps than the range needs: a field that wrapped would be unlikely to end at
    // exactly 100.
    Repeat(200, kRight);
    EXPECT_FLOAT_EQ(set->WetDryMix, 100.0f);
    Repeat(2, kDown);  // ReverbDelay wraps 0..85
    // Copied as a number, because the set behind the pointer changes with the steps below.
    const int delay = set->ReverbDelay;
    // The range 0 to 85 has 86 values, so 86 steps come back to the start whatever it was.
    Repeat(86, kRight);
    EXPECT_EQ(set->ReverbDelay, delay);
    text = Frame(kRight);
    EXPECT_NE(text.find("ReverbDelay         : "), std::string::npos) << text;
    EXPECT_NE(text.find("/   85"), std::string::npos);
}

}  // namespace
