// Sound databases and the decoding of resident sounds from WAV, Ogg and xWMA files, with
// corrupt and refused files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IO/QZLFileManager.h"
#include "Sound/QZLSoundPool.h"
#include "XwmaWriter.h"
#include "common/Sound/SoundTestSupport.h"

namespace {

using namespace AudioTest;
using namespace SoundTest;
using QZL::SoundPool;

// Small sound files are written to disk, listed in the memory database and loaded by id, which is
// the entry's position in the list. The tests then look at the decoded format and size, the log
// and, for xWMA, the rendered sound. The fixture starts the sound system before it fetches the
// pool, whose memory database the tests fill. Log checks take a mark first and search only what
// was written after it.
class SoundPoolTest : public SoundSystemTest {
protected:
    void SetUp() override
    {
        SoundSystemTest::SetUp();
        Start();
        mPool = QZL::Sound::getInstance()->getSoundPool();
    }
    SoundPool::Database* Memory() { return mPool->getMemoryDatabase(); }
    bool SetupJson(SoundPool::Database* db, const std::string& json)
    {
        return db->setup(json.data(), static_cast<uint32_t>(json.size()));
    }
    SoundPool* mPool = nullptr;
};

TEST_F(SoundPoolTest, DatabaseKeepsEveryEntryInOrderAndLogsUnknownTypes)
{
    const size_t mark = TestLog::Mark();
    ASSERT_TRUE(SetupJson(Memory(), R"({"db":[
        {"Path":"se/hit","Type":"SE"},
        {"Path":"bgm/title","Type":"bgm","Note":"ignored"},
        {"Path":"voice/a","Type":"VOICE"},
        {"Path":"amb/wind","Type":"AMBIENT"},
        {"Path":"bgm/stage","Type":"BGM"}]})"));
    ASSERT_EQ(Memory()->getNum(), 5);
    // Type names are matched by case: "bgm" is unknown and gets 0, "BGM" gets 1. The unknown entry
    // keeps its place, so the ids after it do not shift.
    const int types[] = {2, 0, 3, 4, 1};
    for (int id = 0; id < 5; ++id) {
        EXPECT_EQ(Memory()->getType(id), types[id]) << id;
    }
    EXPECT_STREQ(Memory()->getPath(4), "bgm/stage");
    const std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("SoundPool::Database::setup: Type Unknown (bgm/title, bgm)"), std::string::npos);
    EXPECT_NE(log.find("SoundPool::Database::setup: Total:5"), std::string::npos);
}

TEST_F(SoundPoolTest, DatabaseRefusesTextsItCannotRead)
{
    // In the last text the entry itself is complete; 1e999 in a field that other entries do
    // without still makes the whole text fail.
    const char* const texts[] = {
        "{\"db\":[{\"Path\":\"a\",\"Type\":\"SE\"}",  // syntax
        "[1,2,3]",                                   // root not an object
        "{\"db\":{}}",                               // db not an array
        "{\"db\":[{\"Path\":1,\"Type\":\"SE\"}]}",   // path not a text
        "{\"db\":[{\"Path\":\"a\"}]}",               // no type
        "{\"db\":[{\"Path\":\"a\",\"Type\":\"SE\",\"Volume\":1e999}]}",  // number out of range
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // A good database goes in first, so isEmpty shows that the refused text also cleared the
        // old entries.
        ASSERT_TRUE(SetupJson(Memory(), "{\"db\":[{\"Path\":\"x\",\"Type\":\"SE\"}]}"));
        EXPECT_FALSE(SetupJson(Memory(), text));
        EXPECT_TRUE(Memory()->isEmpty());
    }
    EXPECT_FALSE(Memory()->setup(static_cast<uint32_t>(QZL::IO::FileManager::INVALID_HANDLE)));
    // An empty list is a valid, empty database: plays fail without a word.
    ASSERT_TRUE(SetupJson(Memory(), "{\"db\":[]}"));
    // Marked after the setup, which logs a total of its own. With no entries an id fails silently,
    // while an id past the end of a filled database is logged.
    const size_t mark = TestLog::Mark();
    EXPECT_EQ(QZL::Sound::getInstance()->play(0, 0), nullptr);
    EXPECT_FALSE(mPool->load(0));
    EXPECT_EQ(TestLog::Since(mark), "");
}

TEST_F(SoundPoolTest, DatabaseReadsAFileOfTheFileManager)
{
    ASSERT_TRUE(WriteText(SoundPath("DBOnMemory.json"), "{\"db\":[{\"Path\":\"a\",\"Type\":\"VOICE\"}]}"));
    // The relative path names the file just written through SoundPath.
    const uint32_t handle = QZL::IO::FileManager::Load(QZL::Path("data/sound/DBOnMemory.json"), true);
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(Memory()->setup(handle));
    EXPECT_EQ(Memory()->getType(0), QZL::SOUND_TYPE_VOICE);
}

TEST_F(SoundPoolTest, LoadsOggBeforeWavAndOnlyOnce)
{
    MemoryDatabase({{"both", 2}, {"wav8", 2}, {"missing", 2}});
    // The two files differ in rate and channel count, so the format shows which one was decoded.
    ASSERT_TRUE(WriteOgg(SoundPath("both.ogg"), RATE, 2, Sine(RATE, 2, 0.5, 441.0, 0.5)));
    ASSERT_TRUE(WriteWav(SoundPath("both.wav"), 22050, 1, 16, Sine(22050, 1, 0.5, 441.0, 0.5)));
    ASSERT_TRUE(WriteWav(SoundPath("wav8.wav"), 22050, 1, 8, Sine(22050, 1, 0.2, 441.0, 0.5)));

    ASSERT_TRUE(mPool->load(0));
    const SoundPool::DecodeData* both = mPool->getDecodeData(0);
    EXPECT_EQ(both->getKind(), SoundPool::KIND_OGG);
    EXPECT_EQ(both->getFormat().nChannels, 2);
    EXPECT_EQ(both->getFormat().nSamplesPerSec, static_cast<uint32_t>(RATE));
    EXPECT_EQ(both->getFormat().nBlockAlign, 4);
    // Half a second at RATE frames per second, 4 bytes to a frame (two channels of 16 bits).
    EXPECT_EQ(both->getBufferSize(), static_cast<uint32_t>(RATE / 2 * 4));
    const int buffered = mPool->getTotalBufferSize();
    // The second load succeeds without adding anything: the count stays 1 and the total size is
    // unchanged.
    EXPECT_TRUE(mPool->load(0));
    EXPECT_EQ(mPool->getLoadedNum(), 1);
    EXPECT_EQ(mPool->getTotalBufferSize(), buffered);

    ASSERT_TRUE(mPool->load(1));
    const SoundPool::DecodeData* wav8 = mPool->getDecodeData(1);
    EXPECT_EQ(wav8->getKind(), SoundPool::KIND_WAVE);
    EXPECT_EQ(wav8->getFormat().wBitsPerSample, 8);
    // 0.2 s at 22050 Hz is 4410 samples of one byte each.
    EXPECT_EQ(wav8->getBufferSize(), 4410u);
    EXPECT_EQ(mPool->getLoadedNum(), 2);

    // Id 2 is listed but has no file, which fails without a log line; id 3 is past the three
    // entries and is logged. One mark serves both, as the first adds nothing.
    const size_t mark = TestLog::Mark();
    EXPECT_FALSE(mPool->load(2));
    EXPECT_EQ(TestLog::Since(mark), "");
    EXPECT_FALSE(mPool->load(3));
    EXPECT_NE(TestLog::Since(mark).find("SoundPool::isEnableDecodeDataFromId: データベースオーバー (3)"),
              std::string::npos);
}

// A tone as an xWMA stream (WMA 2, 32000 Hz, mono).
XwmaWriter::Stream XwmaTone(double seconds, double frequency)
{
    XwmaWriter::Stream stream;
    // ASSERT cannot be used in a function that returns a value, so a failed encoding is reported
    // and the stream is returned as it is.
    EXPECT_TRUE(XwmaWriter::Encode(Sine(32000, 1, seconds, frequency, 0.5), 32000, 1, 64000, stream));
    return stream;
}

TEST_F(SoundPoolTest, RefusesMalformedAndUnsupportedRiffFiles)
{
    const std::vector<uint8_t> pcm = PcmBytes(Sine(RATE, 1, 0.1, 441.0, 0.5), 16);
    const XwmaWriter::Stream xwmaTone = XwmaTone(0.1, 441.0);
    std::vector<uint8_t> shortData = WavBytes(RATE, 1, 16, Sine(RATE, 1, 0.1, 441.0, 0.5));
    shortData.resize(shortData.size() - 100);  // the data chunk claims more than the file holds
    // The form size at byte 4 is rewritten, little-endian and less the first 8 bytes, so that only
    // the data chunk's size is wrong.
    const uint32_t riffSize = static_cast<uint32_t>(shortData.size() - 8);
    for (int i = 0; i < 4; ++i) shortData[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
    std::vector<uint8_t> hugeData = WavBytes(RATE, 1, 16, Sine(RATE, 1, 0.01, 441.0, 0.5));
    // Bytes 40 to 43 hold the data size, the last field of the 44-byte header. In little-endian
    // order they now read 0x7FFFFFFF.
    hugeData[40] = hugeData[41] = hugeData[42] = 0xFF;
    hugeData[43] = 0x7F;  // data size 2 GiB
    std::vector<uint8_t> truncatedRiff = WavBytes(RATE, 1, 16, Sine(RATE, 1, 0.01, 441.0, 0.5));
    // The form size stays as it was and so claims about twice what is left.
    truncatedRiff.resize(truncatedRiff.size() / 2);
    // A form size that counts the whole file (8 bytes too many) is not checked.
    std::vector<uint8_t> riffIsFile = WavBytes(RATE, 1, 16, Sine(RATE, 1, 0.01, 441.0, 0.5));
    const uint32_t fileSize = static_cast<uint32_t>(riffIsFile.size());
    for (int i = 0; i < 4; ++i) riffIsFile[4 + i] = static_cast<uint8_t>(fileSize >> (8 * i));
    // Extensible headers (their extra size is 22) are refused whatever their sub-format.
    auto extensible = [](int channels, uint16_t subFormat) {
        std::vector<uint8_t> fmt = FmtChunk(WAVE_FORMAT_EXTENSIBLE, channels, RATE, 16, 22);
        // The sub-format starts at byte 24 of the chunk's body, after 18 bytes of format with the
        // extra-size word, 2 of valid bits and 4 of channel mask.
        fmt[24] = static_cast<uint8_t>(subFormat);
        fmt[25] = static_cast<uint8_t>(subFormat >> 8);
        return fmt;
    };

    // loads is the expected result of the load; log is a part of the expected log text, or null
    // when the log is not checked.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* extension;
        bool loads;
        const char* log;
    };
    // A row's index is its sound id, and the checks at the end use fixed ids, so a row inserted in
    // the middle would shift them. The message about three or more channels does not follow the
    // channel count: four PCM channels load, while mono ADPCM with an extra size of 32 is refused
    // with it. The table in xwmadpds has 6 bytes, which is one and a half entries of 4.
    const std::vector<Case> cases = {
        {"extensible", Riff("WAVE", {{"fmt ", extensible(6, 0x0002)}, {"data", pcm}}), "wav", false,
         "SoundPool::DecodeData::decodeWav: ３チャンネル以上の波形には非対応 (data/sound/extensible.wav)"},
        {"fourchannels", Riff("WAVE", {{"fmt ", FmtChunk(WAVE_FORMAT_PCM, 4, RATE, 16)}, {"data", pcm}}), "wav", true,
         nullptr},
        {"float", Riff("WAVE", {{"fmt ", FmtChunk(WAVE_FORMAT_IEEE_FLOAT, 1, RATE, 32, 0)}, {"data", pcm}}), "wav",
         true, nullptr},
        {"emptydata", Riff("WAVE", {{"fmt ", FmtChunk(WAVE_FORMAT_PCM, 1, RATE, 16)}, {"data", {}}}), "wav", true,
         nullptr},
        {"shortdata", shortData, "wav", false, "SoundPool::load: 読み込み失敗: data/sound/shortdata.wav"},
        {"hugedata", hugeData, "wav", false, "SoundPool::load: 読み込み失敗"},
        {"truncated", truncatedRiff, "wav", false, "SoundPool::load: 読み込み失敗"},
        {"nofmt", Riff("WAVE", {{"data", pcm}}), "wav", false, "SoundPool::load: 読み込み失敗"},
        {"wrongform", Riff("AVI ", {{"fmt ", FmtChunk(WAVE_FORMAT_PCM, 1, RATE, 16)}, {"data", pcm}}), "wav", false,
         "SoundPool::load: 読み込み失敗"},
        {"xwma", XwmaWriter::File(xwmaTone), "xwma", true, nullptr},
        {"xwmadpds", Riff("XWMA", {{"fmt ", FmtChunk(WAVE_FORMAT_WMAUDIO2, 2, RATE, 16, 0)},
                                   {"dpds", std::vector<uint8_t>{0, 16, 0, 0, 0, 32}},
                                   {"data", pcm}}),
         "xwma", false, "SoundPool::load: 読み込み失敗"},
        {"extpcm", Riff("WAVE", {{"fmt ", extensible(2, WAVE_FORMAT_PCM)}, {"data", pcm}}), "wav", false,
         "３チャンネル以上の波形には非対応"},
        // Another tag with an extra size of 0 passes the format step (it does not play).
        {"extshort", Riff("WAVE", {{"fmt ", FmtChunk(WAVE_FORMAT_EXTENSIBLE, 2, RATE, 16, 0)}, {"data", pcm}}), "wav",
         true, nullptr},
        {"adpcm", Riff("WAVE", {{"fmt ", FmtChunk(0x0002, 1, RATE, 4, 32)}, {"data", pcm}}), "wav", false,
         "３チャンネル以上の波形には非対応"},
        {"riffisfile", riffIsFile, "wav", true, nullptr},
        // Without an extra-size word the next chunk's id is read in its place.
        {"floatnoextra", Riff("WAVE", {{"fmt ", FmtChunk(WAVE_FORMAT_IEEE_FLOAT, 1, RATE, 32)}, {"data", pcm}}), "wav",
         false, "３チャンネル以上の波形には非対応"},
    };
    std::vector<std::pair<std::string, int>> entries;
    for (const Case& c : cases) {
        entries.push_back({c.name, QZL::SOUND_TYPE_SE});
        ASSERT_TRUE(WriteBytes(SoundPath(std::string(c.name) + "." + c.extension), c.bytes.data(), c.bytes.size()));
    }
    MemoryDatabase(entries);
    for (size_t id = 0; id < cases.size(); ++id) {
        const Case& c = cases[id];
        SCOPED_TRACE(c.name);
        const size_t mark = TestLog::Mark();
        EXPECT_EQ(mPool->load(static_cast<int>(id)), c.loads);
        if (c.log) {
            EXPECT_NE(TestLog::Since(mark).find(c.log), std::string::npos) << TestLog::Since(mark);
        }
    }
    // Id 9 is the xwma row; its packet count, second table entry and data size have to match what
    // the encoder gave.
    const SoundPool::DecodeData* xwma = mPool->getDecodeData(9);
    EXPECT_EQ(xwma->getKind(), SoundPool::KIND_XWMA);
    EXPECT_EQ(xwma->getFormat().wFormatTag, WAVE_FORMAT_WMAUDIO2);
    ASSERT_EQ(xwma->getPacketNum(), static_cast<int>(xwmaTone.table.size()));
    EXPECT_EQ(xwma->getPacketTable()[1], xwmaTone.table[1]);
    EXPECT_EQ(xwma->getBufferSize(), xwmaTone.packets.size());
    EXPECT_EQ(mPool->getDecodeData(3)->getBufferSize(), 0u);
    EXPECT_EQ(mPool->getDecodeData(12)->getFormat().wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    // Everything after the 44-byte header is data, although the form size is 8 too large.
    EXPECT_EQ(mPool->getDecodeData(14)->getBufferSize(), riffIsFile.size() - 44);
    // A sound that loads need not play: extshort (12) gets no channel, while riffisfile, xwma and
    // the four-channel PCM (14, 9 and 1) do.
    EXPECT_EQ(QZL::Sound::getInstance()->play(12, 0), nullptr);
    EXPECT_NE(QZL::Sound::getInstance()->play(14, 0), nullptr);
    EXPECT_NE(QZL::Sound::getInstance()->play(9, 0), nullptr);
    EXPECT_NE(QZL::Sound::getInstance()->play(1, 0), nullptr);
}

// An xWMA sound plays through a one-shot channel; one with a broken packet table or packet is
// refused as it loads, with the warning, and plays nothing.
TEST_F(SoundPoolTest, PlaysXwmaSoundsAndRefusesBrokenOnes)
{
    const XwmaWriter::Stream tone = XwmaTone(0.4, 440.0);
    XwmaWriter::Stream shortTable = tone;
    // Leaves one packet without its table entry.
    shortTable.table.pop_back();
    XwmaWriter::Stream fallingTable = tone;
    // The table holds running totals of decoded bytes, so a 0 after the first entry makes them
    // fall.
    fallingTable.table[1] = 0;
    XwmaWriter::Stream brokenPacket = tone;
    brokenPacket.packets[0] = 0x00;  // a header that counts no frame
    // The good tone stands last, as id 3, so it is loaded after three refusals and shows that they
    // do not disturb the pool.
    const std::vector<std::pair<const char*, const XwmaWriter::Stream*>> files = {
        {"shorttable", &shortTable}, {"fallingtable", &fallingTable}, {"brokenpacket", &brokenPacket}, {"tone", &tone}};
    std::vector<std::pair<std::string, int>> entries;
    for (const auto& file : files) {
        const std::vector<uint8_t> bytes = XwmaWriter::File(*file.second);
        ASSERT_TRUE(WriteBytes(SoundPath(std::string(file.first) + ".xwma"), bytes.data(), bytes.size()));
        entries.push_back({file.first, QZL::SOUND_TYPE_SE});
    }
    MemoryDatabase(entries);
    for (int id = 0; id < 3; ++id) {
        SCOPED_TRACE(files[id].first);
        const size_t mark = TestLog::Mark();
        EXPECT_FALSE(mPool->load(id));
        EXPECT_NE(TestLog::Since(mark).find(std::string("SoundPool::load: 読み込み失敗: data/sound/") + files[id].first +
                                            ".xwma"),
                  std::string::npos);
        EXPECT_EQ(QZL::Sound::getInstance()->play(id, 0), nullptr);
    }
    // Five frames of the refused sounds' plays: silence.
    constexpr int REFUSED_FRAMES = 5;
    // These frames are rendered before the tone starts, so any sound from the refused plays would
    // show at the front of the recording.
    Frames(REFUSED_FRAMES);
    ASSERT_TRUE(mPool->load(3));
    EXPECT_EQ(mPool->getLoadedNum(), 1);
    ASSERT_NE(QZL::Sound::getInstance()->play(3, 0), nullptr);
    // The 40 frames have to reach past the last window measured below, which ends 0.6 s after the
    // tone's start.
    Frames(40);

    const std::vector<float> heard = Heard();
    const size_t played = static_cast<size_t>(REFUSED_FRAMES * SAMPLES_PER_FRAME);
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_LT(Rms(heard, 2, channel, 0, played), 0.0001f);
    }
    // The tone from its first frame for 0.4 s (the codec's faint tail after it), centred.
    const size_t first = FirstAbove(heard, 2, 0, 0.05f);
    ASSERT_NE(first, NONE);
    // The tone has to start within the first frame rendered after the play, right behind the
    // silent ones.
    EXPECT_GE(first, played);
    EXPECT_LT(first, played + SAMPLES_PER_FRAME);
    const size_t end = first + RATE * 4 / 10;
    for (int channel = 0; channel < 2; ++channel) {
        // The window stops 0.02 s short of the tone's end to keep clear of the fading edge.
        EXPECT_NEAR(Frequency(heard, 2, channel, first, end - RATE / 50, RATE), 440.0, 5.0);
        // Centred, the tone of peak 0.5 reaches each side at 0.25, and the RMS of a sine is its
        // peak over the square root of 2, here about 0.177.
        EXPECT_NEAR(Rms(heard, 2, channel, first, end - RATE / 50), 0.25f / std::sqrt(2.0f), 0.02f);
        EXPECT_LT(Rms(heard, 2, channel, end + RATE / 20, end + RATE / 5), 0.005f);
    }
}

}  // namespace
