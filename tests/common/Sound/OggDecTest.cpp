// The decoder binding: loading and refusing libraries, the read loops with loop points, and
// the memory callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "Sound/QZLOggDec.h"
#include "audio/WuVorbis.h"
#include "platform/audio/AudioTestUtil.h"

namespace {

using namespace AudioTest;

// Load tests swap single entry points of the real decoder library to provoke refusals; read tests
// decode a real mono file; the last test drives the memory callbacks directly. The file is 441 Hz
// for its first second and 882 Hz for its second, so the frequency in a buffer tells which half
// was played. The loaded library is shared state that outlives a test. Read sizes are in bytes,
// but seeks and loop points are in sample frames.
constexpr int RATE = 44100;

// The static keeps one handle for all the resolvers below; the library is loaded at the first call
// only.
HMODULE RealModule()
{
    static HMODULE module = WuVorbis_LoadLibrary("wuvorbis.dll");
    return module;
}

// The load accepts a reported state size of 960 and refuses 961, so a difference of one decides
// the case.
unsigned Size960()
{
    return 960;
}
unsigned Size961()
{
    return 961;
}

// Resolves a name in the real library, so a substitute differs from it in a single entry and
// passes the rest of the load.
void* Forward(const char* name)
{
    return WuVorbis_GetProcAddress(RealModule(), name);
}
void* With960(const char* name)
{
    return std::string(name) == "Query_sizeof_OggVorbis_File" ? reinterpret_cast<void*>(&Size960) : Forward(name);
}
void* With961(const char* name)
{
    return std::string(name) == "Query_sizeof_OggVorbis_File" ? reinterpret_cast<void*>(&Size961) : Forward(name);
}
void* WithoutScaleOutput(const char* name)
{
    return std::string(name) == "wu_ScaleOutput" ? nullptr : Forward(name);
}

TEST(OggDecLoadTest, LoadsTheDecoderAndRefusesUnfitLibraries)
{
    // A library left loaded by an earlier test would answer every case below with success.
    OGGDEC_Unload();
    WuVorbis_RegisterModule("size960.dll", With960);
    WuVorbis_RegisterModule("size961.dll", With961);
    WuVorbis_RegisterModule("noscale.dll", WithoutScaleOutput);
    struct Case {
        const char* name;
        int result;
    };
    const Case cases[] = {
        {"no-such-decoder.dll", OGGDEC_LOAD_NO_LIBRARY},
        {"size961.dll", OGGDEC_LOAD_STATE_SIZE},
        {"noscale.dll", OGGDEC_LOAD_NO_ENTRY},
        {"size960.dll", OGGDEC_LOAD_OK},
        {nullptr, OGGDEC_LOAD_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "default");
        EXPECT_EQ(OGGDEC_Load(c.name), c.result);
        EXPECT_EQ(OGGDEC_IsLoaded(), c.result == OGGDEC_LOAD_OK);
        OGGDEC_Unload();
    }
    // A loaded library answers every later load with success.
    EXPECT_EQ(OGGDEC_Load(nullptr), OGGDEC_LOAD_OK);
    EXPECT_EQ(OGGDEC_Load("no-such-decoder.dll"), OGGDEC_LOAD_OK);
    // Null takes the place of each resolver, so these names do not lead later tests to the
    // substitutes.
    WuVorbis_RegisterModule("size960.dll", nullptr);
    WuVorbis_RegisterModule("size961.dll", nullptr);
    WuVorbis_RegisterModule("noscale.dll", nullptr);
}

// Writes the two-second file to a fresh temporary folder for each test. Tests call Open
// themselves, and mOpen tells TearDown whether mState holds a stream that has to be cleared.
class OggDecReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(OGGDEC_Load(nullptr), OGGDEC_LOAD_OK);
        // mkdtemp writes the folder's name over the X's, so this has to be a writable array.
        char folder[] = "/tmp/qzl-oggdec-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mFolder = folder;
        // One second at 441 Hz, then one second at 882 Hz.
        std::vector<float> samples = Sine(RATE, 1, 1.0, 441.0, 0.5);
        Append(samples, Sine(RATE, 1, 1.0, 882.0, 0.5));
        mPath = mFolder + "/two.ogg";
        ASSERT_TRUE(WriteOgg(mPath, RATE, 1, samples));
    }
    void TearDown() override
    {
        if (mOpen) {
            OGGDEC_Clear(&mState);
        }
        std::string cleanup = "rm -rf '" + mFolder + "'";
        if (system(cleanup.c_str()) != 0) {
        }
    }
    // A failed ASSERT returns from this helper only. If the stream did not open, mOpen stays false
    // and TearDown leaves the state alone.
    void Open()
    {
        FILE* file = fopen(mPath.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ASSERT_GE(OGGDEC_Open(file, &mState, OGGDEC_FileCallbacks()), 0);
        mOpen = true;
        ASSERT_TRUE(OGGDEC_Seekable(&mState));
    }
    std::vector<float> ToFloat(const std::vector<int16_t>& pcm)
    {
        std::vector<float> out(pcm.size());
        for (size_t i = 0; i < pcm.size(); ++i) out[i] = pcm[i] / 32768.0f;
        return out;
    }

    std::string mFolder;
    std::string mPath;
    OGGDEC_STATE mState;
    bool mOpen = false;
};

TEST_F(OggDecReadTest, ReadsTheStreamInformation)
{
    Open();
    const OGGDEC_INFO* info = OGGDEC_Info(&mState);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->channels, 1);
    EXPECT_EQ(info->rate, RATE);
    EXPECT_EQ(OGGDEC_PcmTotal(&mState), 2 * RATE);
    EXPECT_NEAR(OGGDEC_TimeTotal(&mState), 2.0, 1e-6);
}

TEST_F(OggDecReadTest, EndOfDataZeroFillsAndCountsOnlyDecodedBytes)
{
    Open();
    // 500 mono frames of 16 bits are left, so 1000 of the 352800 bytes come from the file. The
    // 0x7777 fill shows that the rest is overwritten with zeros.
    ASSERT_EQ(OGGDEC_PcmSeek(&mState, 2 * RATE - 500), 0);
    std::vector<int16_t> buffer(352800 / 2, 0x7777);
    uint32_t decoded = 12345;
    EXPECT_EQ(OGGDEC_Read(&mState, buffer.data(), 352800, 0, 0, &decoded), OGGDEC_READ_END);
    EXPECT_EQ(decoded, 1000u);
    for (size_t i = 500; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], 0) << i;
    }
    // A request for no bytes counts as filled even at the end of the data, and sets the count from
    // 1000 back to 0.
    EXPECT_EQ(OGGDEC_Read(&mState, buffer.data(), 0, 0, 0, &decoded), OGGDEC_READ_FILLED);
    EXPECT_EQ(decoded, 0u);
}

TEST_F(OggDecReadTest, LoopEndJumpsBackToTheLoopStart)
{
    Open();
    // Four seconds from a stream whose loop is its first second: the second half never plays.
    std::vector<int16_t> buffer(4 * RATE);
    uint32_t decoded = 0;
    EXPECT_EQ(OGGDEC_Read(&mState, buffer.data(), static_cast<uint32_t>(buffer.size() * 2), 0, RATE, &decoded),
              OGGDEC_READ_LOOPED);
    EXPECT_EQ(decoded, buffer.size() * 2);
    const std::vector<float> samples = ToFloat(buffer);
    // Each half-second window lies inside one pass of the loop: 1.3 to 1.8 s, for one, stays clear
    // of the joints at 1 and 2 s. The last ends exactly with the buffer, at 4 s.
    for (double t : {0.2, 1.3, 2.4, 3.5}) {
        const size_t begin = static_cast<size_t>(t * RATE);
        EXPECT_NEAR(Frequency(samples, 1, 0, begin, begin + RATE / 2, RATE), 441.0, 10.0) << t;
    }
}

TEST_F(OggDecReadTest, DirectSoundLoopDiscardsThePieceThatPassedTheEnd)
{
    Open();
    std::vector<int16_t> buffer(3 * RATE);
    EXPECT_EQ(OGGDEC_ReadDS(&mState, buffer.data(), static_cast<uint32_t>(buffer.size() * 2), 0, RATE),
              OGGDEC_READ_LOOPED);
    const std::vector<float> samples = ToFloat(buffer);
    // No piece of the 882 Hz half survives anywhere.
    for (size_t begin = 0; begin + RATE / 10 <= samples.size(); begin += RATE / 10) {
        // 600 Hz lies between the two tones, so a 0.1 s window filled from the second half would
        // fail.
        EXPECT_LT(Frequency(samples, 1, 0, begin, begin + RATE / 10, RATE), 600.0) << begin;
    }
}

TEST_F(OggDecReadTest, DirectSoundLoopShorterThanAPieceStillFillsTheBuffer)
{
    // A loop of one frame, one whose start lies past its end and one of no length: every piece
    // passes the loop end. The piece read back from the loop start is kept, so the call fills
    // the buffer (it used to drop every piece and never return).
    const struct {
        uint32_t start, end;
    } kLoops[] = {{100, 101}, {2000, 1000}, {RATE / 2, RATE / 2}};
    for (const auto& loop : kLoops) {
        Open();
        // The tone peaks near 16384, so a remaining INT16_MIN can only mean a sample that was not
        // written.
        std::vector<int16_t> buffer(RATE / 2, INT16_MIN);
        EXPECT_EQ(OGGDEC_ReadDS(&mState, buffer.data(), static_cast<uint32_t>(buffer.size() * 2), loop.start, loop.end),
                  OGGDEC_READ_LOOPED)
            << loop.start;
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), INT16_MIN), 0) << loop.start;
        // Zeros would pass the count above; a peak over 1000 shows that the tone was read.
        EXPECT_GT(*std::max_element(buffer.begin(), buffer.end()), 1000) << loop.start;
        // The next round opens the same state again, and TearDown must not clear it a second time.
        OGGDEC_Clear(&mState);
        mOpen = false;
    }
}

TEST(OggDecMemoryTest, SeeksWithinTheFileAndStopsAtItsEnd)
{
    const uint8_t bytes[100] = {};
    OGGDEC_MEMFILE file = {bytes, sizeof(bytes)};
    const OGGDEC_CALLBACKS& cb = OGGDEC_MemoryCallbacks();
    // The position belongs to the callbacks, not to the file, so it has to be set back before use.
    OGGDEC_ResetMemoryPos();
    EXPECT_EQ(cb.seek(&file, 0, 2), 0);
    EXPECT_EQ(cb.tell(&file), 100);
    EXPECT_EQ(cb.seek(&file, 10, 0), 0);
    // A seek past the end is refused but still moves the position, here from 10 to the end at 100.
    EXPECT_EQ(cb.seek(&file, 1, 2), -1);
    EXPECT_EQ(cb.tell(&file), 100);
    EXPECT_EQ(cb.seek(&file, -200, 1), -1);  // before the start is beyond the end, unsigned
    EXPECT_EQ(cb.tell(&file), 100);
    EXPECT_EQ(cb.seek(&file, 0, 3), -1);
    EXPECT_EQ(cb.seek(&file, 90, 0), 0);
    uint8_t out[64];
    // From 90, 10 bytes are left, which holds two items of 4; the position advances by 8, not 10.
    EXPECT_EQ(cb.read(out, 4, 16, &file), 2u);  // whole items only
    EXPECT_EQ(cb.tell(&file), 98);
    EXPECT_EQ(cb.read(out, 0, 16, &file), 0u);
    EXPECT_EQ(cb.close(&file), 0);
    // The other family keeps its own position.
    OGGDEC_ResetMemoryPosDS();
    EXPECT_EQ(OGGDEC_MemoryCallbacksDS().tell(&file), 0);
}

}  // namespace
