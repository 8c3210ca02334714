// The stage's music and ambience on the real mixer heard through SDL's disk driver: index 6
// starts its stream and two ambient loops; unloading the stage stops the ambience and leaves
// the music playing.
#include "StageTestSupport.h"

#include <climits>
#include <memory>
#include <sys/stat.h>

#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"
#include "Sound/QZLSoundPool.h"
#include "platform/audio/AudioTestUtil.h"

namespace {

using namespace StageTest;
using namespace AudioTest;

constexpr int kRate = 44100;
constexpr int kQuantaPerFrame = 2;
constexpr int kSamplesPerFrame = kRate / 100 * kQuantaPerFrame;
constexpr int kAmbienceId = 269;
constexpr int kStreamId = 17;

class StageSoundTest : public StageFixture {
protected:
    void SetUp() override
    {
        StageFixture::SetUp();
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        oldFolder = cwd;
        ASSERT_EQ(chdir(folder.c_str()), 0);
        mkdir("data", 0755);
        mkdir("data/sound", 0755);
        system->setFlags(QZL::SYSFLAG_REVERB);
        // The ambience at 882 Hz, the music at 441 Hz, both long enough to outlast the test.
        ASSERT_TRUE(WriteWav("data/sound/wind.wav", kRate, 1, 16, Sine(kRate, 1, 1.0, 882.0, 0.8)));
        ASSERT_TRUE(WriteOgg("data/sound/music.ogg", kRate, 2, Sine(kRate, 2, 4.0, 441.0, 0.8)));
        disk = std::make_unique<DiskOutput>(folder, kRate, 2);
        gate = std::make_unique<MixerGate>(nullptr, true);  // paced from the first quantum
        QZL::Sound* sound = QZL::Sound::Create(16, 2, kAmbienceId + 1, 100);
        ASSERT_TRUE(sound->isReady());
        // Database rows by id: every row before the stage's own names the same file.
        std::vector<const char*> paths(kAmbienceId + 1, "wind");
        std::vector<int> types(kAmbienceId + 1, QZL::SOUND_TYPE_AMBIENT);
        sound->getSoundPool()->getMemoryDatabase()->setup(kAmbienceId + 1, paths.data(), types.data());
        ASSERT_TRUE(sound->getSoundPool()->load(kAmbienceId));
        std::vector<const char*> streams(kStreamId + 1, "music");
        std::vector<int> streamTypes(kStreamId + 1, QZL::SOUND_TYPE_BGM);
        sound->getSoundPool()->getStreamDatabase()->setup(kStreamId + 1, streams.data(), streamTypes.data());
        Mix(3);  // past the repeat filter's opening hold
    }
    void TearDown() override
    {
        gate.reset();
        if (QZL::Sound::getInstance()) {
            QZL::Sound::Destroy();
        }
        disk.reset();
        system->clearFlags(QZL::SYSFLAG_REVERB);
        if (chdir(oldFolder.c_str()) != 0) {
        }
        StageFixture::TearDown();
    }
    void Mix(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            QZL::Sound::getInstance()->update();
            gate->Run(kQuantaPerFrame);
        }
    }
    static int AmbientLoops()
    {
        QZL::Sound* sound = QZL::Sound::getInstance();
        int n = 0;
        for (int i = 0; i < sound->getChannelNum(); ++i) {
            QZL::SoundChannel* ch = sound->getChannel(i);
            n += ch->isActive() && ch->getSoundId() == kAmbienceId && ch->isLooping() ? 1 : 0;
        }
        return n;
    }

    std::string oldFolder;
    std::unique_ptr<DiskOutput> disk;
    std::unique_ptr<MixerGate> gate;
};

TEST_F(StageSoundTest, IndexSixPlaysItsMusicAndTwoAmbientLoopsAndUnloadKeepsTheMusic)
{
    ASSERT_TRUE(LoadStage(6));
    QZL::Sound* sound = QZL::Sound::getInstance();
    QZL::SoundChannelStream* music = sound->getChannelStreamByIndex(0);
    ASSERT_NE(music, nullptr);
    EXPECT_TRUE(music->isActive());
    EXPECT_EQ(AmbientLoops(), 2);
    Mix(60);
    EXPECT_EQ(AmbientLoops(), 2);  // they loop past their one-second file

    STAGE_Unload(&Stage());
    Mix(1);
    EXPECT_EQ(AmbientLoops(), 0);
    EXPECT_TRUE(music->isActive());
    Mix(40);
    EXPECT_TRUE(music->isActive());

    sound->stopAll(0, 0);
    gate->Run(kQuantaPerFrame);
    const std::vector<float> heard = gate->Mixed();
    gate.reset();
    QZL::Sound::Destroy();
    const size_t first = FirstAbove(heard, 2, 0, 0.01f);
    ASSERT_NE(first, NONE);
    // While the stage stands both tones sound; after the unload only the music's 441 Hz.
    const size_t unload = first + static_cast<size_t>(kSamplesPerFrame) * 61;
    const size_t later = unload + static_cast<size_t>(kSamplesPerFrame) * 10;
    EXPECT_GT(Rms(heard, 2, 0, later, later + kRate / 4), 0.05f);
    EXPECT_NEAR(Frequency(heard, 2, 0, later, later + kRate / 4, kRate), 441.0, 40.0);
    EXPECT_GT(Rms(heard, 2, 0, first + kRate / 4, first + kRate / 2), Rms(heard, 2, 0, later, later + kRate / 4));
}

}  // namespace
