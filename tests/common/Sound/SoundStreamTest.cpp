// Stream channels on the real mixer: Ogg files decoded on the mixer's thread, loop points from
// both loop-file layouts, the end of a stream, the keep flag, refused files and stream slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Sound/SoundTestSupport.h"

namespace {

using namespace AudioTest;
using namespace SoundTest;
using QZL::Sound;
using QZL::SoundChannel;
using QZL::SoundChannelStream;

class SoundStreamTest : public SoundSystemTest {
protected:
    // Half a second at 441 Hz, then half a second at 882 Hz.
    static void WriteTwoTone(const std::string& name, int channels)
    {
        std::vector<float> samples = Sine(RATE, channels, 0.5, 441.0, 0.8);
        Append(samples, Sine(RATE, channels, 0.5, 882.0, 0.8));
        ASSERT_TRUE(WriteOgg(SoundPath(name + ".ogg"), RATE, channels, samples));
    }
};

TEST_F(SoundStreamTest, LoopPointsKeepTheMusicGoingPastItsFile)
{
    const char* const loopFiles[] = {
        "LoopStart=0\r\nLoopLength=22050\r\n",
        "#2.00\r\nFrom=22050\r\nTo=0\r\n",
    };
    for (const char* loop : loopFiles) {
        SCOPED_TRACE(loop);
        WriteTwoTone("music", 2);
        ASSERT_TRUE(WriteText(SoundPath("music.ogg.sli"), loop));
        Sound* sound = Start();
        StreamDatabase({{"music", QZL::SOUND_TYPE_BGM}});
        SoundChannelStream* ch = sound->playStream(0, 1, 0);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch, sound->getChannelStreamByIndex(0));
        EXPECT_TRUE(ch->isStream());
        EXPECT_EQ(ch->getSoundType(), QZL::SOUND_TYPE_BGM);
        Frames(125);
        EXPECT_TRUE(ch->isActive());
        EXPECT_EQ(ch->getState(), SoundChannel::STATE_PLAY);
        EXPECT_EQ(ch->getLoopStart(), 0);
        EXPECT_EQ(ch->getLoopEnd(), 22050);
        EXPECT_GE(ch->getLoopCount(), 3);
        EXPECT_EQ(ch->getLength(), 1);
        EXPECT_EQ(ch->getSampleRate(), static_cast<uint32_t>(RATE));

        const std::vector<float> heard = Heard();
        const size_t first = FirstAbove(heard, 2, 0, 0.01f);
        const size_t last = LastAbove(heard, 2, 0, 0.01f);
        ASSERT_NE(first, NONE);
        EXPECT_GT(last - first, static_cast<size_t>(RATE * 2.4));
        // Where the file holds its 882 Hz half, and on every later turn, the loop plays 441 Hz.
        for (double t : {0.6, 1.1, 1.6, 2.1}) {
            const size_t begin = first + static_cast<size_t>(t * RATE);
            EXPECT_NEAR(Frequency(heard, 2, 0, begin, begin + RATE * 3 / 10, RATE), 441.0, 50.0) << t;
        }
        // A stream voice plays at three quarters; both source channels fold onto the pan
        // position, half of each to each side.
        EXPECT_NEAR(Peak(heard, 2, 0, first, first + RATE / 2), 0.6f, 0.03f);
    }
}

TEST_F(SoundStreamTest, WithoutLoopPointsTheStreamEndsWithItsFile)
{
    ASSERT_TRUE(WriteOgg(SoundPath("jingle.ogg"), RATE, 1, Sine(RATE, 1, 0.3, 441.0, 0.8)));
    Sound* sound = Start();
    StreamDatabase({{"jingle", QZL::SOUND_TYPE_BGM}});
    SoundChannelStream* ch = sound->playStream(0, 0, SoundChannel::PLAY_LOOP);  // loop flags do nothing here
    ASSERT_NE(ch, nullptr);
    Frames(40);
    EXPECT_FALSE(ch->isActive());
    const std::vector<float> heard = Heard();
    const size_t first = FirstAbove(heard, 2, 0, 0.01f);
    const size_t last = LastAbove(heard, 2, 0, 0.01f);
    ASSERT_NE(first, NONE);
    EXPECT_NEAR(static_cast<double>(last - first), RATE * 0.3, RATE * 0.02);
}

TEST_F(SoundStreamTest, KeepFlagLeavesThePlayingMusicAlone)
{
    WriteTwoTone("music", 2);
    WriteTwoTone("other", 2);
    Sound* sound = Start();
    StreamDatabase({{"music", QZL::SOUND_TYPE_BGM}, {"other", QZL::SOUND_TYPE_BGM}});
    SoundChannelStream* ch = sound->playStream(0, 1, 0);
    ASSERT_NE(ch, nullptr);
    IXAudio2SourceVoice* voice = ch->getSourceVoice();
    Frames(5);
    const int serial = ch->getPlaySerial();
    EXPECT_EQ(sound->playStream(0, 1, 0), nullptr);
    EXPECT_EQ(ch->getPlaySerial(), serial);
    EXPECT_TRUE(ch->isActive());
    EXPECT_EQ(sound->playStream(0, 0, 0), ch);  // without the keep flag it starts over
    EXPECT_NE(ch->getPlaySerial(), serial);
    Frames(5);
    ch->stop(10);
    EXPECT_TRUE(ch->isFadingOut());
    EXPECT_EQ(sound->playStream(0, 1, 0), ch);  // fading music is started again
    Frames(5);
    // The next stream of the same format keeps the voice; its volume follows the categories.
    EXPECT_EQ(sound->playStream(1, 1, 0), ch);
    EXPECT_EQ(ch->getSourceVoice(), voice);
    sound->setVolumeLevel(QZL::SOUND_TYPE_MASTER, 50);
    ch->setVolume(0.5f, 0);
    EXPECT_FLOAT_EQ(ch->getVoiceVolume(), 0.1875f);
    // Pan and pitch are fixed once the stream runs.
    Frames(5);
    ch->setPan(1.0f, 0);
    EXPECT_FLOAT_EQ(ch->getCurrentPan(), 0.0f);
    ch->setPitch(2.0f, 0);
    EXPECT_FLOAT_EQ(ch->getCurrentPitch(), 1.0f);

    // The mixer's figures while profiling, and the debug pages over a running stream.
    sound->setProfile(true);
    Frames(2);
    EXPECT_GE(sound->getPerformanceData().TotalSourceVoiceCount, 1u);
    sound->printChannel(0.0f, 0.0f);
    sound->printChannelStream(0.0f, 0.0f);
    sound->printProfile(0.0f, 0.0f);
    sound->getSoundPool()->printDecodeData(0.0f, 0.0f, 0);
}

TEST_F(SoundStreamTest, AMissingFileFailsAfterStoppingThePreviousStream)
{
    WriteTwoTone("music", 1);
    ASSERT_TRUE(WriteText(SoundPath("broken.ogg"), "not an ogg file"));
    Sound* sound = Start();
    StreamDatabase({{"music", QZL::SOUND_TYPE_BGM}, {"missing", QZL::SOUND_TYPE_BGM}, {"broken", QZL::SOUND_TYPE_BGM}});
    for (int id : {1, 2}) {
        SoundChannelStream* ch = sound->playStream(0, 1, 0);
        ASSERT_NE(ch, nullptr);
        Frames(3);
        const size_t mark = TestLog::Mark();
        EXPECT_EQ(sound->playStream(id, 1, 0), nullptr);
        EXPECT_NE(TestLog::Since(mark).find("SoundChannelStream::play: OGGを開けない"), std::string::npos);
        EXPECT_FALSE(ch->isActive());
    }
    EXPECT_EQ(sound->playStream(3, 0, 0), nullptr);  // beyond the database
    EXPECT_EQ(sound->playStream(-1, 0, 0), nullptr);
}

// Any channel count plays. Three channels fold onto the stereo pan like two; seven need more
// than the 12 matrix cells, so the pan warns and the voice keeps its own matrix.
TEST_F(SoundStreamTest, StreamsOfMoreThanTwoChannelsPlay)
{
    for (int channels : {3, 7}) {
        SCOPED_TRACE(channels);
        WriteTwoTone("surround", channels);
        Sound* sound = Start();
        ASSERT_EQ(sound->getOutputChannels(), 2);
        StreamDatabase({{"surround", QZL::SOUND_TYPE_BGM}});
        const size_t mark = TestLog::Mark();
        SoundChannelStream* ch = sound->playStream(0, 0, 0);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->getSourceChannels(), channels);
        EXPECT_EQ(TestLog::Since(mark).find("SoundChannel::setPan: 出力限界 (In:7, Out:2, Max:12)") !=
                      std::string::npos,
                  channels == 7);
        Frames(20);
        EXPECT_TRUE(ch->isActive());
        EXPECT_NE(FirstAbove(Heard(), 2, 0, 0.01f), NONE);
    }
}

TEST_F(SoundStreamTest, TypesChooseTheirStreamSlot)
{
    WriteTwoTone("music", 1);
    WriteTwoTone("wind", 1);
    Sound* sound = Start();
    StreamDatabase({{"music", QZL::SOUND_TYPE_BGM}, {"wind", QZL::SOUND_TYPE_AMBIENT}});
    EXPECT_EQ(sound->playStream(0, 1, 0), sound->getChannelStreamByIndex(0));
    EXPECT_EQ(sound->playStream(1, 1, 0), sound->getChannelStreamByIndex(1));
    Frames(3);
    sound->stopAll(0, 0x1);  // keep BGM
    EXPECT_TRUE(sound->getChannelStreamByIndex(0)->isActive());
    EXPECT_FALSE(sound->getChannelStreamByIndex(1)->isActive());
    Heard();

    // With one stream channel the second slot does not exist.
    sound = Start(2, 16, 1);
    StreamDatabase({{"music", QZL::SOUND_TYPE_BGM}, {"wind", QZL::SOUND_TYPE_AMBIENT}});
    const size_t mark = TestLog::Mark();
    EXPECT_EQ(sound->playStream(1, 1, 0), nullptr);
    EXPECT_NE(TestLog::Since(mark).find("Sound::getChannelStream: 不正なチャンネル (1)"), std::string::npos);
    EXPECT_NE(sound->playStream(0, 1, 0), nullptr);
}

TEST_F(SoundStreamTest, RestartsAndStopsWhileTheMixerDecodes)
{
    WriteTwoTone("music", 2);
    WriteTwoTone("mono", 1);
    ASSERT_TRUE(WriteText(SoundPath("music.ogg.sli"), "LoopStart=0\r\nLoopLength=4410\r\n"));
    Sound* sound = Start();
    StreamDatabase({{"music", QZL::SOUND_TYPE_BGM}, {"mono", QZL::SOUND_TYPE_BGM}});
    mGate->Open();  // the mixer runs freely on its own thread
    SoundChannelStream* ch = nullptr;
    for (int i = 0; i < 200; ++i) {
        ch = sound->playStream(i % 3 == 0 ? 1 : 0, 0, 0);  // new voices and reused ones
        ASSERT_NE(ch, nullptr);
        for (int k = 0; k < i % 4; ++k) {
            sound->update();
        }
        if (i % 5 == 0) {
            ch->stop(0);
        }
    }
    // Two turns of the 4410-frame loop take some 20 quanta; waited for in quanta mixed.
    ch = sound->playStream(0, 0, 0);
    for (int k = 0; k < 100 && ch->getLoopCount() < 2; ++k) {
        sound->update();
        mGate->WaitMixed(1);
    }
    EXPECT_GE(ch->getLoopCount(), 2);
    EXPECT_TRUE(ch->isActive());
    Heard();  // the system goes while the stream still decodes
}

}  // namespace
