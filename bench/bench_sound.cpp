// The mixer's cost per second of audio: 64 one-shot channels playing looped sounds and two
// streams decoding Ogg files with loop points, mixed by FAudio into SDL's disk driver (output
// to /dev/null), with the sound system's update at every 60 Hz frame's worth of quanta.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "../tests/platform/audio/AudioTestUtil.h"
#include "Core/QZLSystem.h"
#include "IO/QZLFileManager.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"

namespace {

constexpr int RATE = 44100;

// The constructor writes the sound files, starts the sound system and sets everything playing;
// mReady turns true only as its last step, so each early return leaves a scene that must not be
// mixed.
class SoundScene {
public:
    SoundScene()
    {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof(cwd))) mOldFolder = cwd;
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array.
        char folder[] = "/tmp/qzl-bench-sound-XXXXXX";
        if (!mkdtemp(folder)) return;
        mFolder = folder;
        if (chdir(mFolder.c_str()) != 0) return;
        mkdir("data", 0755);
        mkdir("data/sound", 0755);
        AudioTest::WriteWav("data/sound/hit.wav", RATE, 1, 16, AudioTest::Sine(RATE, 1, 1.0, 441.0, 0.1));
        AudioTest::WriteWav("data/sound/voice.wav", 22050, 2, 16, AudioTest::Sine(22050, 2, 1.0, 330.0, 0.1));
        AudioTest::WriteOgg("data/sound/bgm.ogg", RATE, 2, AudioTest::Sine(RATE, 2, 4.0, 220.0, 0.2));
        AudioTest::WriteOgg("data/sound/amb.ogg", RATE, 2, AudioTest::Sine(RATE, 2, 4.0, 110.0, 0.2));
        // At 44100 Hz the loop starts at 1 s and lasts 2 s, so it ends at 3 s, inside the 4 s
        // file.
        AudioTest::WriteText("data/sound/bgm.ogg.sli", "LoopStart=44100\r\nLoopLength=88200\r\n");
        AudioTest::WriteText("data/sound/amb.ogg.sli", "#2.00\r\nFrom=132300\r\nTo=0\r\n");

        // SDL reads these when it opens the audio device, so they are set before the sound system
        // is created; the zero delay keeps the disk driver from pacing its writes.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        setenv("SDL_AUDIO_FREQUENCY", "44100", 1);
        setenv("SDL_AUDIO_CHANNELS", "2", 1);
        QZL::System::Create();
        QZL::System::getInstance()->mFps = 60;
        QZL::IO::FileManager::Create();
        mSound = QZL::Sound::Create(64, 2, 8, 100);
        if (!mSound->isReady()) return;
        mGate = new AudioTest::MixerGate(mSound->getXAudio2());

        const char* memoryPaths[] = {"hit", "voice"};
        const int memoryTypes[] = {QZL::SOUND_TYPE_SE, QZL::SOUND_TYPE_VOICE};
        mSound->getSoundPool()->getMemoryDatabase()->setup(2, memoryPaths, memoryTypes);
        const char* streamPaths[] = {"bgm", "amb"};
        const int streamTypes[] = {QZL::SOUND_TYPE_BGM, QZL::SOUND_TYPE_AMBIENT};
        mSound->getSoundPool()->getStreamDatabase()->setup(2, streamPaths, streamTypes);
        mSound->getSoundPool()->load(0);
        mSound->getSoundPool()->load(1);
        for (int i = 0; i < 64; ++i) {
            // Every fourth channel takes sound 1, the others sound 0: 16 and 48 of the 64.
            QZL::SoundChannel* ch =
                mSound->play(i % 4 == 0 ? 1 : 0, QZL::SoundChannel::PLAY_LOOP | QZL::SoundChannel::PLAY_NO_FILTER);
            // i % 9 runs from 0 to 8, so the pan goes from -1 to 1 in steps of 0.25; i = 4 gives
            // 0.
            if (ch) ch->setPan(static_cast<float>(i % 9) / 4.0f - 1.0f, 0);
        }
        mSound->playStream(0, 0, 0);
        mSound->playStream(1, 0, 0);
        mReady = true;
    }
    ~SoundScene()
    {
        // The gate was built on the sound system's engine, so it goes first; it is null if setup
        // stopped early.
        delete mGate;
        if (QZL::Sound::getInstance()) QZL::Sound::Destroy();
        QZL::IO::FileManager::Destroy();
        if (QZL::System::getInstance()) QZL::System::Destroy();
        // Leaves the temporary folder before it is removed; the empty branch only consumes the
        // result, so a failure is ignored.
        if (!mOldFolder.empty() && chdir(mOldFolder.c_str()) != 0) {
        }
        if (!mFolder.empty()) {
            std::string cleanup = "rm -rf '" + mFolder + "'";
            if (system(cleanup.c_str()) != 0) {
            }
        }
    }
    bool Ready() const { return mReady; }
    // One second of audio: 100 quanta, the update every two.
    void MixOneSecond()
    {
        // 50 passes of one update and two quanta make the 100.
        for (int q = 0; q < 100; q += 2) {
            mSound->update();
            mGate->Run(2);
        }
    }
    // With every channel and both streams playing this gives 66; a lower count means the timed
    // load was lighter.
    int Busy() const
    {
        int busy = 0;
        for (int i = 0; i < mSound->getChannelNum(); ++i) busy += mSound->getChannel(i)->isActive() ? 1 : 0;
        for (int i = 0; i < mSound->getChannelStreamNum(); ++i) {
            busy += mSound->getChannelStreamByIndex(i)->isActive() ? 1 : 0;
        }
        return busy;
    }

private:
    std::string mFolder;
    std::string mOldFolder;
    QZL::Sound* mSound = nullptr;
    AudioTest::MixerGate* mGate = nullptr;
    bool mReady = false;
};

void MixSecondOf64ChannelsAnd2Streams(benchmark::State& state)
{
    SoundScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("sound system not ready");
        return;
    }
    scene.MixOneSecond();  // the streams' first decoding passes
    for (auto _ : state) {
        scene.MixOneSecond();
    }
    state.counters["voices"] = scene.Busy();
    state.SetLabel("per second of audio");
}
// Wall-clock time includes mixing done on other threads, which the calling thread's CPU time would
// miss. Each iteration is one second of audio, so 10 ms means 1% of real time.
BENCHMARK(MixSecondOf64ChannelsAnd2Streams)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
