// The sound system on the real mixer: one-shot channels heard through SDL's disk driver
// (length, level, pan, categories, fades, pauses), the channel steal rule, the repeat filter,
// voice reuse, output layouts, 3D placement and reverb.
#include <gtest/gtest.h>

#include "TestLog.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "Core/QZLSystem.h"
#include "Graphics/QZLMtxRoot.h"
#include "Sound/QZLOggDec.h"
#include "Sound/QZLSoundFX.h"
#include "audio/WuVorbis.h"
#include "common/Sound/SoundTestSupport.h"

namespace {

using namespace AudioTest;
using namespace SoundTest;
using QZL::Sound;
using QZL::SoundChannel;

// Writes sine waves to WAV files, plays them through a sound system and checks both the state its
// channels report and the samples recorded from its output. Tests call StartWithSounds, change a
// channel, step time with Frames and at last take the recording from Heard. Heard ends the sound
// system, so channels have to be questioned before it. Recordings are interleaved, and tests first
// look for the point where a sound rises above 0.01. Expected levels follow from the files'
// amplitude of 0.8: a centred mono sound peaks at 0.4 on each side. The last tests use the plain
// fixture, for a system without its decoder and for a second instance.
class SoundSystemPlayTest : public SoundSystemTest {
protected:
    // On-memory sounds: 0 a short mono sine, 1 a long mono sine, 2 a long stereo sine, 3 a
    // short 8-bit mono sine, 4 another short mono sine.
    Sound* StartWithSounds(int outputs = 2, int channels = 16, bool pacedFromTheStart = true)
    {
        // The checks in this helper are EXPECTs because gtest's ASSERT macros return without a
        // value and do not compile in a function that returns a pointer. A failed write is
        // reported, but the set-up goes on.
        EXPECT_TRUE(WriteWav(SoundPath("short.wav"), RATE, 1, 16, Sine(RATE, 1, 0.5, 441.0, 0.8)));
        EXPECT_TRUE(WriteWav(SoundPath("long.wav"), RATE, 1, 16, Sine(RATE, 1, 3.0, 441.0, 0.8)));
        EXPECT_TRUE(WriteWav(SoundPath("stereo.wav"), RATE, 2, 16, Sine(RATE, 2, 3.0, 441.0, 0.8)));
        EXPECT_TRUE(WriteWav(SoundPath("byte.wav"), RATE, 1, 8, Sine(RATE, 1, 0.5, 441.0, 0.8)));
        EXPECT_TRUE(WriteWav(SoundPath("other.wav"), RATE, 1, 16, Sine(RATE, 1, 0.5, 882.0, 0.8)));
        // The fixed 2 is the number of stream channels; only the one-shot channels and the outputs
        // vary between tests.
        Sound* sound = Start(outputs, channels, 2, pacedFromTheStart);
        // A sound's id is its position in this list, so the order has to match the ids the tests
        // use. The stereo sound is the only VOICE, which lets the keep mask test tell it from the
        // SE sounds.
        MemoryDatabase({{"short", QZL::SOUND_TYPE_SE},
                        {"long", QZL::SOUND_TYPE_SE},
                        {"stereo", QZL::SOUND_TYPE_VOICE},
                        {"byte", QZL::SOUND_TYPE_SE},
                        {"other", QZL::SOUND_TYPE_SE}});
        // The bound has to follow the number of entries above. A sound left out here would not be
        // loaded when a test plays it.
        for (int id = 0; id < 5; ++id) {
            EXPECT_TRUE(sound->getSoundPool()->load(id)) << id;
        }
        // The repeat filter starts out holding id 0 for its first three updates.
        Frames(3);
        return sound;
    }
};

// Turns update frames into a sample count for one output channel. The helpers that search a
// recording take positions in this unit, not indices into the interleaved data.
size_t FrameSamples(int frames)
{
    return static_cast<size_t>(frames) * SAMPLES_PER_FRAME;
}

TEST_F(SoundSystemPlayTest, OneShotIsHeardWithItsLengthAndLevel)
{
    Sound* sound = StartWithSounds();
    SoundChannel* ch = sound->play(0, 0);
    ASSERT_NE(ch, nullptr);
    // A new channel waits in STATE_START until the next update moves it to STATE_PLAY, so this has
    // to be checked before Frames.
    EXPECT_EQ(ch->getState(), SoundChannel::STATE_START);
    EXPECT_EQ(ch->getSoundType(), QZL::SOUND_TYPE_SE);
    EXPECT_GT(ch->getPlaySerial(), 0);
    Frames(1);
    EXPECT_EQ(ch->getState(), SoundChannel::STATE_PLAY);
    Frames(40);
    EXPECT_FALSE(ch->isActive());  // ended with its buffer
    // A finished channel gives up its sound id and serial. Since serials of playing channels are
    // above 0, a caller that kept one can tell that its sound has gone.
    EXPECT_EQ(ch->getSoundId(), -1);
    EXPECT_EQ(ch->getPlaySerial(), 0);

    const std::vector<float> heard = Heard();
    for (int c = 0; c < 2; ++c) {
        const size_t first = FirstAbove(heard, 2, c, 0.01f);
        const size_t last = LastAbove(heard, 2, c, 0.01f);
        ASSERT_NE(first, NONE);
        // The distance between the first and last audible samples is the length of the sound. The
        // 100 samples of tolerance cover the quiet start and end of the sine, which stay under the
        // threshold.
        EXPECT_NEAR(static_cast<double>(last - first), RATE * 0.5, 100.0);
        EXPECT_NEAR(Peak(heard, 2, c, first, last), 0.4f, 0.01f);  // centred: half to each side
    }
}

TEST_F(SoundSystemPlayTest, PanMovesTheSoundBetweenTheSpeakers)
{
    Sound* sound = StartWithSounds();
    // Looping keeps the sound going for as long as the test runs, so a silent side can only come
    // from the pan.
    SoundChannel* ch = sound->play(1, SoundChannel::PLAY_LOOP);
    ASSERT_NE(ch, nullptr);
    ch->setPan(-1.0f, 0);
    Frames(10);
    ch->setPan(1.0f, 0);
    Frames(10);
    // The ramp covers a pan range of 2 in 20 frames, or 0.1 a frame. It starts at the pan set just
    // before, so there is no jump.
    ch->fadePan(1.0f, -1.0f, 20);  // a ramp passes the middle
    Frames(20);
    const std::vector<float> heard = Heard();
    const size_t first = FirstAbove(heard, 2, 0, 0.01f);
    ASSERT_NE(first, NONE);
    // The windows start two frames after each pan change and last six, which keeps them clear of
    // the changes at frames 0, 10 and 20.
    const size_t left = first + FrameSamples(2), right = first + FrameSamples(12);
    EXPECT_NEAR(Peak(heard, 2, 0, left, left + FrameSamples(6)), 0.8f, 0.01f);
    EXPECT_LT(Peak(heard, 2, 1, left, left + FrameSamples(6)), 0.001f);
    EXPECT_LT(Peak(heard, 2, 0, right, right + FrameSamples(6)), 0.001f);
    EXPECT_NEAR(Peak(heard, 2, 1, right, right + FrameSamples(6)), 0.8f, 0.01f);
    // Frame 30 is ten frames into the ramp: 1.0 - 10 x 0.1 = 0, the centre. One step of 0.1 shifts
    // a side's level by 0.04, so the tolerance of 0.06 allows for being one update off.
    const size_t middle = first + FrameSamples(30);
    EXPECT_NEAR(Peak(heard, 2, 0, middle, middle + SAMPLES_PER_FRAME), 0.4f, 0.06f);
    EXPECT_NEAR(Peak(heard, 2, 1, middle, middle + SAMPLES_PER_FRAME), 0.4f, 0.06f);
}

TEST_F(SoundSystemPlayTest, CategoryVolumesScaleTheVoice)
{
    Sound* sound = StartWithSounds();
    // The level is set before the sound starts, so the recording holds nothing audible until the
    // level goes up ten frames later.
    sound->setVolumeLevel(QZL::SOUND_TYPE_SE, 0);
    SoundChannel* ch = sound->play(1, SoundChannel::PLAY_LOOP);
    ASSERT_NE(ch, nullptr);
    Frames(10);
    sound->setVolumeLevel(QZL::SOUND_TYPE_SE, 100);
    sound->setVolumeLevel(QZL::SOUND_TYPE_MASTER, 50);
    Frames(10);
    // Voice volume: ramp x tune volumes x levels.
    ch->setVolume(0.5f, 0);
    // 0.5 for the channel x 1.0 for SE at 100 x 0.5 for the master at 50 gives 0.25. The tune
    // volume of 0.5 below halves that to 0.125, with no update needed in between.
    EXPECT_FLOAT_EQ(ch->getVoiceVolume(), 0.25f);
    sound->setTuneVolume(QZL::SOUND_TYPE_SE, 0.5f);
    EXPECT_FLOAT_EQ(ch->getVoiceVolume(), 0.125f);
    // Asked before Heard(), which ends the sound system.
    EXPECT_EQ(sound->getVolumeLevel(QZL::SOUND_TYPE_MASTER), 50);
    // The rate is the level divided by 100.
    EXPECT_FLOAT_EQ(sound->getVolumeRate(QZL::SOUND_TYPE_MASTER), 0.5f);

    const std::vector<float> heard = Heard();
    const size_t first = FirstAbove(heard, 2, 0, 0.01f);
    const size_t last = LastAbove(heard, 2, 0, 0.01f);
    ASSERT_NE(first, NONE);
    // Silent for the first ten frames, then at half the level for the master's 50.
    EXPECT_NEAR(static_cast<double>(last - first), static_cast<double>(FrameSamples(10)), SAMPLES_PER_FRAME);
    // 0.8 x 0.5 for the centred pan x 0.5 for the master is 0.2. The channel and tune volumes were
    // changed after the last Frames call, so they play no part in it.
    EXPECT_NEAR(Peak(heard, 2, 0, first + SAMPLES_PER_FRAME, first + FrameSamples(8)), 0.2f, 0.01f);
}

TEST_F(SoundSystemPlayTest, LevelsAreClampedToTheSteps)
{
    Sound* sound = StartWithSounds();
    // Pairs of the level asked for and the level kept. Both limits are tested from each side: -5
    // becomes 0, 101 becomes 100, and 55 passes unchanged.
    const int cases[][2] = {{-5, 0}, {0, 0}, {55, 55}, {100, 100}, {101, 100}, {1000, 100}};
    for (const auto& c : cases) {
        sound->setVolumeLevel(QZL::SOUND_TYPE_BGM, c[0]);
        EXPECT_EQ(sound->getVolumeLevel(QZL::SOUND_TYPE_BGM), c[1]) << c[0];
    }
}

// The candidate starts as channel 0 whatever its flags; a later channel replaces it only
// when it does not loop and is older.
TEST_F(SoundSystemPlayTest, StealsChannelZeroOrAnOlderChannelThatDoesNotLoop)
{
    // Four channels, so the four sounds below fill the system and the next play has to steal.
    Sound* sound = StartWithSounds(2, 4);
    // Sound 1 is started again after as few as two updates, which the repeat filter would refuse.
    const uint32_t noFilter = SoundChannel::PLAY_NO_FILTER;
    SoundChannel* looping = sound->play(1, SoundChannel::PLAY_LOOP | noFilter);
    Frames(5);
    SoundChannel* oldest = sound->play(1, noFilter);
    Frames(3);
    SoundChannel* middle = sound->play(1, noFilter);
    Frames(2);
    SoundChannel* newest = sound->play(1, noFilter);
    Frames(1);
    ASSERT_EQ(looping, sound->getChannel(0));
    ASSERT_EQ(oldest, sound->getChannel(1));
    ASSERT_NE(middle, nullptr);
    ASSERT_NE(newest, nullptr);
    // By now the channels have seen 11, 6, 3 and 1 updates, in order of their index.
    EXPECT_GT(looping->getAge(), oldest->getAge());

    // The looping channel 0 is older than every other channel: it is the one stolen.
    const int serial = looping->getPlaySerial();
    // Channel 0 is the first candidate and no later channel is older, so its loop flag does not
    // protect it. The new serial shows that the same channel object now carries another sound.
    EXPECT_EQ(sound->play(0, noFilter), looping);
    EXPECT_NE(looping->getPlaySerial(), serial);
    EXPECT_EQ(looping->getSoundId(), 0);
    EXPECT_FALSE(looping->isLooping());
    // Channel 0 is now the newest: the oldest later channel goes.
    Frames(1);
    // After one more update the ages are 1, 7, 4 and 2 updates. Channel 1 beats channel 0, and
    // neither of the remaining two is older than channel 1.
    EXPECT_EQ(sound->play(0, noFilter), oldest);
    EXPECT_EQ(oldest->getSoundId(), 0);

    // With every channel looping, channel 0 goes.
    for (int i = 1; i < 4; ++i) {
        // Stopping with 0 frames frees the channel at once, so the play below has a free place and
        // does not steal.
        sound->getChannel(i)->stop(0);
        sound->play(1, SoundChannel::PLAY_LOOP | noFilter);
    }
    // Channels 1 to 3 now loop and cannot replace the first candidate, so channel 0 goes whatever
    // the ages are.
    Frames(1);
    EXPECT_EQ(sound->play(0, noFilter), sound->getChannel(0));
}

TEST_F(SoundSystemPlayTest, RepeatFilterRefusesTheSameIdWithinFrames)
{
    Sound* sound = StartWithSounds();
    EXPECT_NE(sound->play(0, 0), nullptr);
    EXPECT_EQ(sound->play(0, 0), nullptr);
    EXPECT_NE(sound->play(0, SoundChannel::PLAY_NO_FILTER), nullptr);
    EXPECT_NE(sound->play(4, 0), nullptr);
    Frames(2);
    // Two updates after the first play the id is still held. This refused attempt does not extend
    // the wait, since one more update is enough for the next play to succeed.
    EXPECT_EQ(sound->play(0, 0), nullptr);
    Frames(1);
    EXPECT_NE(sound->play(0, 0), nullptr);
    // Ids outside the database or negative are refused.
    EXPECT_EQ(sound->play(-1, 0), nullptr);
    // The table holds ids 0 to 4, so 5 is the first one past its end.
    EXPECT_EQ(sound->play(5, 0), nullptr);
}

TEST_F(SoundSystemPlayTest, ReusesAVoiceOnlyForTheSameFormat)
{
    // With a single channel, each play has to take over the same channel, and only the voice
    // behind it can differ.
    Sound* sound = StartWithSounds(2, 1);
    SoundChannel* ch = sound->play(0, SoundChannel::PLAY_NO_FILTER);
    ASSERT_NE(ch, nullptr);
    IXAudio2SourceVoice* firstVoice = ch->getSourceVoice();
    ASSERT_EQ(sound->play(4, SoundChannel::PLAY_NO_FILTER), ch);
    EXPECT_EQ(ch->getSourceVoice(), firstVoice);  // same format: the voice stays
    // The channel count and rate stay the same here, but 8 bits against 16 make it a different
    // format. Reusing the old voice would read the bytes as 16-bit samples.
    ASSERT_EQ(sound->play(3, SoundChannel::PLAY_NO_FILTER), ch);
    IXAudio2SourceVoice* bytes = ch->getSourceVoice();
    EXPECT_NE(bytes, nullptr);
    Frames(5);
    ASSERT_EQ(sound->play(2, SoundChannel::PLAY_NO_FILTER), ch);
    EXPECT_NE(ch->getSourceVoice(), nullptr);
    EXPECT_EQ(ch->getSourceChannels(), 2);
    Frames(5);
    ch->stop(0);
    Frames(1);

    // The 8-bit sound played through a voice of its own: at the right level, not as noise.
    const std::vector<float> heard = Heard();
    // No frame ran between the first three plays, so the first audible sound is the 8-bit one. Its
    // 441 Hz also tells it from sound 4, which has 882 Hz.
    const size_t first = FirstAbove(heard, 2, 0, 0.01f);
    ASSERT_NE(first, NONE);
    EXPECT_NEAR(Peak(heard, 2, 0, first, first + FrameSamples(4)), 0.4f, 0.02f);
    EXPECT_NEAR(Frequency(heard, 2, 0, first, first + FrameSamples(4), RATE), 441.0, 20.0);
}

TEST_F(SoundSystemPlayTest, BuildsMatricesForSixOutputs)
{
    Sound* sound = StartWithSounds(6);
    EXPECT_EQ(sound->getOutputChannels(), 6);
    // One bit for each speaker: six set bits for six outputs.
    EXPECT_EQ(sound->getChannelMask(), 0x3Fu);
    EXPECT_EQ(sound->getMasteringVoice()->GetOutputChannels(), 6u);

    SoundChannel* mono = sound->play(1, SoundChannel::PLAY_LOOP);
    ASSERT_NE(mono, nullptr);
    // The outputs are front left, front right, centre, low frequency, rear left and rear right.
    // With both pans at their defaults the front and rear pairs get half each, while centre and
    // low frequency stay silent.
    const float expected[6] = {0.5f, 0.5f, 0.0f, 0.0f, 0.5f, 0.5f};
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(mono->getOutputMatrix()[k], expected[k]) << k;
    mono->setSurroundPan(-1.0f, 0);  // to the rear
    Frames(1);
    const float rear[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f};
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(mono->getOutputMatrix()[k], rear[k]) << k;

    SoundChannel* stereo = sound->play(2, SoundChannel::PLAY_LOOP);
    ASSERT_NE(stereo, nullptr);
    // XAudio2 stores the source channels of one output next to each other, so k / 2 is the output
    // and k % 2 the source. Cells 8 and 9, for example, are both source channels into output 4.
    // Both get the mono value.
    for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(stereo->getOutputMatrix()[k], expected[k / 2]) << k;
    stereo->stop(0);
    mono->stop(0);

    SoundChannel* centre = sound->play(0, SoundChannel::PLAY_CENTER);
    ASSERT_NE(centre, nullptr);
    const float onlyCentre[6] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(centre->getOutputMatrix()[k], onlyCentre[k]) << k;
    Frames(10);
    const std::vector<float> heard = Heard();
    const size_t first = FirstAbove(heard, 6, 2, 0.01f);
    ASSERT_NE(first, NONE);
    // The sound goes to the centre undivided, so the peak is the full 0.8 and not the 0.4 of a
    // panned sound.
    EXPECT_NEAR(Peak(heard, 6, 2, first, first + FrameSamples(5)), 0.8f, 0.01f);
    EXPECT_LT(Peak(heard, 6, 0, first, first + FrameSamples(5)), 0.001f);
    EXPECT_LT(Peak(heard, 6, 3, first, first + FrameSamples(5)), 0.001f);
}

TEST_F(SoundSystemPlayTest, StereoSettingPlaysOnTheFrontPairOnly)
{
    // The flag has to be set before the system starts, because the outputs are chosen then. Six
    // are asked for below and two are expected.
    QZL::System::getInstance()->setFlags(QZL::SYSFLAG_STEREO);
    Sound* sound = StartWithSounds(6, 16, false);  // the six-output voice is replaced
    EXPECT_EQ(sound->getOutputChannels(), 2);
    EXPECT_EQ(sound->getChannelMask(), 0x3u);
    EXPECT_EQ(sound->getMasteringVoice()->GetOutputChannels(), 2u);
    SoundChannel* ch = sound->play(0, 0);
    ASSERT_NE(ch, nullptr);
    EXPECT_FLOAT_EQ(ch->getOutputMatrix()[0], 0.5f);
    EXPECT_FLOAT_EQ(ch->getOutputMatrix()[1], 0.5f);
    Frames(5);
    EXPECT_TRUE(ch->isActive());
}

TEST_F(SoundSystemPlayTest, StopFadesOutOverItsFrames)
{
    Sound* sound = StartWithSounds();
    SoundChannel* ch = sound->play(1, SoundChannel::PLAY_LOOP);
    ASSERT_NE(ch, nullptr);
    Frames(10);
    sound->stopAll(30, 0);
    EXPECT_TRUE(ch->isFadingOut());
    Frames(15);
    EXPECT_TRUE(ch->isActive());
    // The first update keeps the full level, so 15 updates take off 14 thirtieths and leave 0.533,
    // inside the tolerance around 0.5.
    EXPECT_NEAR(ch->getCurrentVolume(), 0.5f, 0.05f);
    Frames(17);
    EXPECT_FALSE(ch->isActive());
    Frames(5);

    const std::vector<float> heard = Heard();
    const size_t first = FirstAbove(heard, 2, 0, 0.01f);
    ASSERT_NE(first, NONE);
    // The fade's first update keeps the full level; each later one takes a thirtieth off.
    const size_t fade = first + FrameSamples(10);
    EXPECT_NEAR(Peak(heard, 2, 0, first, fade), 0.4f, 0.01f);
    // This window is the eighth update of the fade, with seven steps taken: 23/30 of 0.4, or about
    // 0.307.
    EXPECT_NEAR(Peak(heard, 2, 0, fade + FrameSamples(7), fade + FrameSamples(8)), 0.4f * 23 / 30, 0.01f);
    EXPECT_NEAR(Peak(heard, 2, 0, fade + FrameSamples(15), fade + FrameSamples(16)), 0.2f, 0.01f);
    EXPECT_NEAR(Peak(heard, 2, 0, fade + FrameSamples(25), fade + FrameSamples(26)), 0.4f * 5 / 30, 0.01f);
    // Heard returns both channels interleaved, so half its size is the end of the recording for
    // one channel.
    EXPECT_LT(Peak(heard, 2, 0, fade + FrameSamples(31), heard.size() / 2), 0.001f);
}

TEST_F(SoundSystemPlayTest, KeepMasksSpareTheirTypes)
{
    Sound* sound = StartWithSounds();
    SoundChannel* se = sound->play(1, SoundChannel::PLAY_LOOP);
    SoundChannel* voice = sound->play(2, SoundChannel::PLAY_LOOP);
    ASSERT_NE(se, nullptr);
    ASSERT_NE(voice, nullptr);
    // A type's bit is its number, so 0x4 is bit 2. With 0 frames the stop takes effect before any
    // update.
    sound->stopAll(0, 0x4);  // keep VOICE
    EXPECT_FALSE(se->isActive());
    EXPECT_TRUE(voice->isActive());
    sound->pauseAll(0, 0x10);  // bit 4 names no type: everything pauses
    Frames(1);
    EXPECT_EQ(voice->getState(), SoundChannel::STATE_PAUSED);
    sound->resumeAll(5, 0);
    EXPECT_EQ(voice->getState(), SoundChannel::STATE_PLAY);
    sound->setVolumeByType(QZL::SOUND_TYPE_VOICE, 0.25f, 0);
    // The volume set with 0 frames replaces the five-frame resume ramp at once.
    EXPECT_FLOAT_EQ(voice->getCurrentVolume(), 0.25f);
}

TEST_F(SoundSystemPlayTest, KeepAliveLoopNeedsItsStopRequestRenewed)
{
    Sound* sound = StartWithSounds();
    SoundChannel* ch = sound->play(1, SoundChannel::PLAY_LOOP_KEEPALIVE);
    ASSERT_NE(ch, nullptr);
    EXPECT_TRUE(ch->isLooping());
    Frames(1);
    EXPECT_TRUE(ch->isActive());
    Frames(1);
    EXPECT_FALSE(ch->isActive());  // never renewed: stopped at once at the second update

    // Only two updates have passed since the same sound was played, so the repeat filter has to be
    // bypassed.
    ch = sound->play(1, SoundChannel::PLAY_LOOP_KEEPALIVE | SoundChannel::PLAY_NO_FILTER);
    for (int i = 0; i < 10; ++i) {
        // A request made before each update only keeps the loop alive. Its 30 frames become the
        // fade length once the requests stop coming.
        ch->requestStop(30);
        Frames(1);
    }
    EXPECT_TRUE(ch->isActive());
    EXPECT_FALSE(ch->isFadingOut());
    Frames(2);
    EXPECT_TRUE(ch->isFadingOut());  // the last request's 30 frames
    // The channel is still active 30 updates after the loop above and gone after 32.
    Frames(28);
    EXPECT_TRUE(ch->isActive());
    Frames(2);
    EXPECT_FALSE(ch->isActive());
}

TEST_F(SoundSystemPlayTest, PauseAndResumeReturnToTheSavedVolume)
{
    Sound* sound = StartWithSounds();
    SoundChannel* ch = sound->play(1, SoundChannel::PLAY_LOOP);
    ASSERT_NE(ch, nullptr);
    ch->setVolume(0.8f, 0);
    Frames(2);
    ch->pause(20);
    Frames(10);
    ch->resume(20);  // before the fade ends: the voice never stopped
    EXPECT_EQ(ch->getState(), SoundChannel::STATE_PLAY);
    Frames(22);
    // The resume returns to the channel's own 0.8, not to full volume and not to the level the
    // broken-off fade had reached.
    EXPECT_FLOAT_EQ(ch->getCurrentVolume(), 0.8f);

    ch->pause(10);
    Frames(12);
    EXPECT_EQ(ch->getState(), SoundChannel::STATE_PAUSED);
    EXPECT_TRUE(ch->getFlags() & SoundChannel::FLAG_PAUSE_STOPPED);
    const float age = ch->getAge();
    Frames(5);
    EXPECT_FLOAT_EQ(ch->getAge(), age);  // paused at zero: not even ageing
    ch->pause(10);  // a second pause keeps the volume of the first
    // Had the second pause saved the current volume, this resume would lead back to silence. The
    // 0.8 checked at the end shows that the first saved value is still in use.
    ch->resume(10);
    EXPECT_EQ(ch->getState(), SoundChannel::STATE_PLAY);
    EXPECT_FLOAT_EQ(ch->getCurrentVolume(), 0.001f);
    Frames(12);
    EXPECT_TRUE(ch->isActive());
    EXPECT_FLOAT_EQ(ch->getCurrentVolume(), 0.8f);
}

TEST_F(SoundSystemPlayTest, PitchRampsAndClamps)
{
    Sound* sound = StartWithSounds();
    SoundChannel* ch = sound->play(1, SoundChannel::PLAY_LOOP);
    ASSERT_NE(ch, nullptr);
    ch->setPitch(5.0f, 0);
    EXPECT_FLOAT_EQ(ch->getCurrentPitch(), 2.0f);
    ch->fadePitch(0.0f, 0.001f, 10);  // both ends raised to 0.01: set at once
    // Start and target are equal after clamping, so there is nothing to ramp and the value holds
    // before any update.
    EXPECT_FLOAT_EQ(ch->getCurrentPitch(), 0.01f);
    ch->setPitch(2.0f, 0);
    Frames(10);
    const std::vector<float> heard = Heard();
    const size_t first = FirstAbove(heard, 2, 0, 0.01f);
    ASSERT_NE(first, NONE);
    // Pitch 2.0 doubles 441 Hz to 882 Hz. The earlier pitches are not in the recording because no
    // frame ran while they were set.
    EXPECT_NEAR(Frequency(heard, 2, 0, first, first + FrameSamples(8), RATE), 882.0, 20.0);
}

// Puts the listener at the origin, looking along +z with +y up, so +x is to the right in
// X3DAudio's left-handed space. The position argument is ignored.
void Listener(X3DAUDIO_LISTENER* listener, const D3DXVECTOR3*)
{
    listener->OrientFront = {0.0f, 0.0f, 1.0f};
    listener->OrientTop = {0.0f, 1.0f, 0.0f};
    listener->Position = {0.0f, 0.0f, 0.0f};
    listener->Velocity = {0.0f, 0.0f, 0.0f};
}

TEST_F(SoundSystemPlayTest, PlacesChannelsInSpace)
{
    Sound* sound = StartWithSounds();
    // Without a listener a 3D channel keeps the matrix it had.
    SoundChannel* ch = sound->play(1, SoundChannel::PLAY_LOOP);
    ASSERT_NE(ch, nullptr);
    ch->setPosition(D3DXVECTOR3(20.0f, 0.0f, 0.0f), nullptr, 10.0f, 1.0f);
    EXPECT_TRUE(ch->is3D());
    Frames(1);
    EXPECT_FLOAT_EQ(ch->getOutputMatrix()[0], 0.5f);
    // The distance stays 0 although the sound is 20 units away, because without a listener nothing
    // is calculated.
    EXPECT_FLOAT_EQ(ch->getDistance(), 0.0f);

    sound->getSoundField()->setListenerCallback(Listener);
    // Records that scripts reach live in low memory, never on the stack.
    static D3DXMATRIX follow;
    static MTXROOT_T root;
    D3DXMatrixTranslation(&follow, 5.0f, 0.0f, 0.0f);
    MTXROOT_SetMatrix(&root, &follow);
    // The position is relative to the matrix: 15 + 5 along x gives the distance of 20 checked
    // below.
    ch->setPosition(D3DXVECTOR3(15.0f, 0.0f, 0.0f), &root, 10.0f, 1.0f);
    Frames(1);
    EXPECT_NEAR(ch->getDistance(), 20.0f, 1e-3f);
    EXPECT_GT(ch->getDisplayPan(), 0.0f);  // to the right
    EXPECT_GT(ch->getOutputMatrix()[1], ch->getOutputMatrix()[0]);
    ch->detachPosition();
    // Had the channel still followed the matrix, its distance would now be 15 + 100 = 115.
    D3DXMatrixTranslation(&follow, 100.0f, 0.0f, 0.0f);
    Frames(1);
    EXPECT_NEAR(ch->getDistance(), 20.0f, 1e-3f);  // stays where it was

    // A stereo sound in space gets emitter azimuths and is calculated too.
    SoundChannel* stereo = sound->play(2, SoundChannel::PLAY_LOOP);
    ASSERT_NE(stereo, nullptr);
    stereo->setPosition(D3DXVECTOR3(-30.0f, 0.0f, 0.0f), nullptr, FLT_MAX, FLT_MIN);
    Frames(1);
    EXPECT_NEAR(stereo->getDistance(), 30.0f, 1e-3f);
    EXPECT_LT(stereo->getDisplayPan(), 0.0f);
    Frames(4);
    const std::vector<float> heard = Heard();
    EXPECT_NE(FirstAbove(heard, 2, 0, 0.01f), NONE);
}

TEST_F(SoundSystemPlayTest, ReverbLeavesATailWhenTheSettingsAllowIt)
{
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        if (allowed) {
            // The setting is changed before the system is started. Each turn gets a new system,
            // because Heard ends the one before it.
            QZL::System::getInstance()->setFlags(QZL::SYSFLAG_REVERB);
        } else {
            QZL::System::getInstance()->clearFlags(QZL::SYSFLAG_REVERB);
        }
        Sound* sound = StartWithSounds();
        sound->createFXParam(3);
        EXPECT_EQ(sound->getFXParamNum(), 3);
        // Three parameter sets have the indices 0 to 2, so 3 is the first one refused.
        EXPECT_EQ(sound->getFXParam(3), nullptr);
        sound->getFXParam(1)->setPreset(8, 1.0f);  // concert hall
        SoundChannel* ch = sound->play(0, 0);
        ASSERT_NE(ch, nullptr);
        ch->setFX(1, 2.0f);
        Frames(60);
        const std::vector<float> heard = Heard();
        const size_t first = FirstAbove(heard, 2, 0, 0.01f);
        ASSERT_NE(first, NONE);
        // The sound lasts 0.5 s, so the window from 0.7 to 0.8 s lies well after its end and can
        // hold nothing but reverb.
        const size_t after = first + static_cast<size_t>(RATE * 0.7);
        const float tail = Rms(heard, 2, 0, after, after + RATE / 10);
        if (allowed) {
            EXPECT_GT(tail, 0.001f);
        } else {
            EXPECT_LT(tail, 0.0001f);
        }
    }
}

// A lookup that finds no function, standing in for a decoder library that lacks its entry points.
void* NoEntries(const char*)
{
    return nullptr;
}

TEST_F(SoundSystemTest, StaysSilentWithoutTheDecoderLibrary)
{
    // Unloading first makes the system look the decoder up again, so entry points found earlier
    // cannot hide the failure.
    OGGDEC_Unload();
    WuVorbis_RegisterModule("wuvorbis.dll", NoEntries);
    const size_t mark = TestLog::Mark();
    mDisk = std::make_unique<DiskOutput>(mFolder, RATE, 2);
    Sound* sound = Sound::Create(16, 2, 32, 100);
    EXPECT_FALSE(sound->isReady());
    EXPECT_NE(TestLog::Since(mark).find("WuVorbis初期化失敗"), std::string::npos);
    // A system that is not ready answers plays and channel queries with null, and its update can
    // still be called. Volume levels are kept all the same, so settings can be applied without
    // sound.
    EXPECT_EQ(sound->play(0, 0), nullptr);
    EXPECT_EQ(sound->playStream(0, 0, 0), nullptr);
    EXPECT_EQ(sound->getChannel(0), nullptr);
    sound->update();
    sound->setVolumeLevel(QZL::SOUND_TYPE_BGM, 40);
    EXPECT_EQ(sound->getVolumeLevel(QZL::SOUND_TYPE_BGM), 40);
    Sound::Destroy();
    EXPECT_EQ(Sound::getInstance(), nullptr);
    // The registration outlives this test, so the empty lookup is taken off and the decoder
    // unloaded before other tests run. The checks above are EXPECTs, so a failed one still reaches
    // these lines.
    WuVorbis_RegisterModule("wuvorbis.dll", nullptr);
    OGGDEC_Unload();
}

using SoundSystemDeathTest = SoundSystemTest;

// gtest runs suites whose names end in DeathTest before the others, which is what the alias of the
// fixture is for. Start makes the first instance, so the Create below is the second.
TEST_F(SoundSystemDeathTest, ASecondInstanceIsFatal)
{
    Start();
    EXPECT_FATAL_ASSERT(Sound::Create(16, 2, 32, 100), "Already instance constructed");
}

}  // namespace
