// The parts of the sound system that need no mixer: loop-point texts, reverb presets and the
// repeat filter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Sound/QZLSoundChannel.h"
#include "Sound/QZLSoundFX.h"
#include "Sound/QZLSoundField.h"

namespace {

// Loop texts, reverb presets and sound ids go in, and the results are compared with fixed or
// converted values. After an exact "#2.00" header, From is the loop end and To its start; in other
// texts the first two numbers are start and length. A failed parse still writes 0 to both outputs.
// In the repeat filter, time passes only through update, one call to a frame.
TEST(LoopInfoTest, ReadsBothLayouts)
{
    struct Case {
        const char* text;
        bool found;
        int start;
        int end;
    };
    // The length is added to the start: 200 + 800 = 1000. Where the header does not match, its own
    // digits are taken: 2 and 00 give 2 to 2, and 2 and 01 give 2 to 3.
    const Case cases[] = {
        {"#2.00\r\nFrom=1000;To=200\r\n", true, 200, 1000},
        {"#2.00\r\nLoop=3\r\nFrom=1000 To=200\r\n", true, 200, 1000},  // numbers before From are skipped
        {"LoopStart=200\r\nLoopLength=800\r\n", true, 200, 1000},
        {" #2.00\r\nFrom=1000;To=200\r\n", true, 2, 2},          // a leading blank: "2" and "00"
        {"#2.01\r\nFrom=1000;To=200\r\n", true, 2, 3},           // another version: "2" and "01"
        {"#2.00\r\nLoopStart=200\r\n", false, 0, 0},             // no From
        {"#2.00\r\nFrom=1000\r\n", false, 0, 0},                  // From without To
        {"LoopStart=200\r\n", false, 0, 0},                       // no length
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects -1, so the zeros of a failed parse must have been written by it.
        int32_t start = -1, end = -1;
        EXPECT_EQ(QZL::SoundChannelStream::ParseLoopInfo(c.text, static_cast<uint32_t>(strlen(c.text)), &start, &end),
                  c.found);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
    // The scan stops at the given size, not at a terminator.
    const char text[] = "LoopStart=200 LoopLength=800";
    int32_t start = 0, end = 0;
    // The first 14 characters are "LoopStart=200 ", so the length is out of reach and the parse
    // fails.
    EXPECT_FALSE(QZL::SoundChannelStream::ParseLoopInfo(text, 14, &start, &end));
}

TEST(SoundFXParamTest, FillsPresetsScaledByTheAmount)
{
    QZL::SoundFXParam param;
    // p refers into param, so it shows the values of the latest setPreset.
    const XAUDIO2FX_REVERB_PARAMETERS& p = *param.getParam();
    EXPECT_FLOAT_EQ(p.WetDryMix, 100.0f);  // a new set: preset 0, amount 1

    param.setPreset(0, 0.5f);
    EXPECT_FLOAT_EQ(p.WetDryMix, 50.0f);
    EXPECT_EQ(p.ReflectionsDelay, 5u);
    EXPECT_EQ(p.PositionMatrixLeft, 27);
    EXPECT_FLOAT_EQ(p.RoomFilterFreq, 5000.0f);
    EXPECT_FLOAT_EQ(p.DecayTime, 1.0f);
    EXPECT_FLOAT_EQ(p.RoomSize, 100.0f);

    param.setPreset(1, 1.0f);
    XAUDIO2FX_REVERB_I3DL2_PARAMETERS generic = XAUDIO2FX_I3DL2_PRESET_GENERIC;
    XAUDIO2FX_REVERB_PARAMETERS expected;
    ReverbConvertI3DL2ToNative(&generic, &expected);
    // The two filter levels have to be negative for the plain factors below to hold. The gains are
    // compared by sign: negative ones are scaled, others kept.
    ASSERT_LT(expected.RoomFilterMain, 0.0f);
    ASSERT_LT(expected.RoomFilterHF, 0.0f);
    EXPECT_FLOAT_EQ(p.WetDryMix, expected.WetDryMix);
    EXPECT_FLOAT_EQ(p.RoomFilterMain, expected.RoomFilterMain * 0.01f);
    EXPECT_FLOAT_EQ(p.RoomFilterHF, expected.RoomFilterHF * 0.05f);
    EXPECT_FLOAT_EQ(p.ReflectionsGain, expected.ReflectionsGain < 0 ? expected.ReflectionsGain * 0.01f
                                                                     : expected.ReflectionsGain);
    EXPECT_FLOAT_EQ(p.ReverbGain, expected.ReverbGain < 0 ? expected.ReverbGain * 0.01f : expected.ReverbGain);
    EXPECT_FLOAT_EQ(p.DecayTime, expected.DecayTime);

    // Unknown presets change nothing; amounts are clamped.
    XAUDIO2FX_REVERB_PARAMETERS before = p;
    // -1 and 30 lie just outside the valid presets, 0 to 29.
    param.setPreset(30, 1.0f);
    param.setPreset(-1, 1.0f);
    EXPECT_EQ(memcmp(&before, &p, sizeof(p)), 0);
    param.setPreset(0, 2.0f);
    EXPECT_FLOAT_EQ(p.WetDryMix, 100.0f);
    param.setPreset(0, -1.0f);
    EXPECT_FLOAT_EQ(p.WetDryMix, 0.0f);
    EXPECT_STREQ(QZL::SoundFXParam::getPresetName(29), "プレートリバーブ");
}

TEST(SoundHistoryTest, RefusesAnIdForTheRestOfItsFrameAndTwoMore)
{
    QZL::SoundHistory history;
    // Id 0 starts out as just played.
    EXPECT_FALSE(history.add(0));
    for (int i = 0; i < 3; ++i) history.update();
    EXPECT_TRUE(history.add(0));

    // With one add and one update per frame, 7 passes, is refused in the next two frames and
    // passes in the fourth. Refused adds do not renew the wait, or the last one would fail too.
    const bool expected[] = {true, false, false, true};
    for (bool e : expected) {
        EXPECT_EQ(history.add(7), e);
        history.update();
    }

    QZL::SoundHistory full;
    // Three updates let the initial id 0 lapse, so that the 32 ids from 100 to 131 all find room.
    for (int i = 0; i < 3; ++i) full.update();
    for (int id = 100; id < 132; ++id) {
        EXPECT_TRUE(full.add(id));
    }
    EXPECT_TRUE(full.add(132));  // no room: passes unrecorded
    EXPECT_TRUE(full.add(132));
    // The overflow pushed nothing out: 100 is still held and refused.
    EXPECT_FALSE(full.add(100));
}

}  // namespace
