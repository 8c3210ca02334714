// A sound system on the real mixer in a scratch data folder: the sound root "data/sound" under
// a temporary current folder, the settings singleton, the file manager, game time stepping one
// frame per update, and the mixer heard through SDL's disk driver, two quanta per frame.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Core/QZLSystem.h"
#include "Graphics/GLDXTimer.h"
#include "IO/QZLFileManager.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"
#include "TestLog.h"
#include "platform/audio/AudioTestUtil.h"

namespace SoundTest {

constexpr int RATE = 44100;
constexpr int QUANTA_PER_FRAME = 2;
constexpr int SAMPLES_PER_FRAME = RATE / 100 * QUANTA_PER_FRAME;

class SoundSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        mOldFolder = cwd;
        // Under the test program's own temporary folder: a death test's child, which never
        // gets to its tear-down, leaves it to its parent's clean-up.
        const char* tmp = getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qzl-sound-XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        mFolder = folder;
        ASSERT_EQ(chdir(mFolder.c_str()), 0);
        mkdir("data", 0755);
        mkdir("data/sound", 0755);
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
            mOwnSystem = true;
        }
        QZL::System::getInstance()->mFps = 60;
        QZL::System::getInstance()->setFlags(QZL::SYSFLAG_REVERB);
        GLDX_SetTimerVSync(true);
        QZL::IO::FileManager::Create();
    }

    void TearDown() override
    {
        mGate.reset();
        if (QZL::Sound::getInstance()) {
            QZL::Sound::Destroy();
        }
        mDisk.reset();
        QZL::IO::FileManager::Destroy();
        GLDX_SetTimerVSync(false);
        if (mOwnSystem) {
            QZL::System::Destroy();
        } else {
            QZL::System::getInstance()->clearFlags(QZL::SYSFLAG_REVERB | QZL::SYSFLAG_STEREO);
        }
        if (chdir(mOldFolder.c_str()) != 0) {
        }
        std::string cleanup = "rm -rf '" + mFolder + "'";
        if (system(cleanup.c_str()) != 0) {
        }
    }

    // Creates the sound system on a fresh output of the given channel count. Paced from the
    // first quantum, what is heard lines up with the frames run. A sound system that replaces
    // its mastering voice as it starts (a six-output device set to stereo) closes the first
    // device inside Create, and the close waits for that device's mixer, which a gate holding
    // it never lets go: such a start is paced from after Create (pacedFromTheStart false).
    QZL::Sound* Start(int outputChannels = 2, int channels = 16, int streams = 2, bool pacedFromTheStart = true)
    {
        mGate.reset();  // an earlier gate opens and lets its mixer go before a new one paces
        mDisk.reset();  // its settings go before the new ones are made
        mDisk = std::make_unique<AudioTest::DiskOutput>(mFolder, RATE, outputChannels);
        if (pacedFromTheStart) {
            mGate = std::make_unique<AudioTest::MixerGate>(nullptr, true);
        }
        QZL::Sound* sound = QZL::Sound::Create(channels, streams, 32, 100);
        EXPECT_TRUE(sound->isReady());
        if (!sound->isReady()) {
            mGate.reset();
        } else if (!pacedFromTheStart) {
            mGate = std::make_unique<AudioTest::MixerGate>(sound->getXAudio2(), true);
        }
        return sound;
    }

    // One application frame: the sound update, then a frame's worth of mixing.
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            QZL::Sound::getInstance()->update();
            if (mGate) {
                mGate->Run(QUANTA_PER_FRAME);
            }
        }
    }

    // Ends the sound system and returns what was heard: the paced quanta, one frame's worth
    // after every channel was stopped.
    std::vector<float> Heard()
    {
        QZL::Sound* sound = QZL::Sound::getInstance();
        std::vector<float> heard;
        if (sound && sound->isReady() && mGate) {
            sound->stopAll(0, 0);
            mGate->Run(QUANTA_PER_FRAME);
            heard = mGate->Mixed();
        }
        mGate.reset();
        if (QZL::Sound::getInstance()) {
            QZL::Sound::Destroy();
        }
        return heard;
    }

    static std::string SoundPath(const std::string& name) { return "data/sound/" + name; }

    // Installs an on-memory database of the given entries (path, type).
    static void MemoryDatabase(const std::vector<std::pair<std::string, int>>& entries)
    {
        std::vector<const char*> paths;
        std::vector<int> types;
        for (const auto& e : entries) {
            paths.push_back(e.first.c_str());
            types.push_back(e.second);
        }
        QZL::Sound::getInstance()->getSoundPool()->getMemoryDatabase()->setup(
            static_cast<int>(entries.size()), paths.data(), types.data());
    }
    static void StreamDatabase(const std::vector<std::pair<std::string, int>>& entries)
    {
        std::vector<const char*> paths;
        std::vector<int> types;
        for (const auto& e : entries) {
            paths.push_back(e.first.c_str());
            types.push_back(e.second);
        }
        QZL::Sound::getInstance()->getSoundPool()->getStreamDatabase()->setup(
            static_cast<int>(entries.size()), paths.data(), types.data());
    }

    std::string mFolder;
    std::string mOldFolder;
    bool mOwnSystem = false;
    std::unique_ptr<AudioTest::DiskOutput> mDisk;
    std::unique_ptr<AudioTest::MixerGate> mGate;
};

}  // namespace SoundTest
