// Sound generator: exact WAV bytes of a tiny sound, Ogg and WAV read back by the sound pool's
// decoders, note sequencing, loop files and databases read by the engine.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GenJson.h"
#include "SndGen.h"
#include "Sound/QZLOggDec.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"
#include "Sound/QZLSoundPool.h"

namespace {

// Returns the parsed value even when parsing fails, but the failure is recorded with the parser's
// message and the test cannot pass.
picojson::value Json(const char* text)
{
    picojson::value v;
    std::string error;
    EXPECT_TRUE(GenJson::Parse(text, v, &error)) << error;
    return v;
}

TEST(SndGen, TinySquareWaveIsExactWavThatThePoolDecodes)
{
    std::vector<float> samples;
    std::string error;
    // An envelope with no attack, decay or release and full sustain leaves the amplitude flat, so
    // each sample is exactly plus or minus the gain.
    ASSERT_TRUE(SndGen::Render(Json(R"({"length": 0.001, "layers": [{"wave": "square", "freq": 1000, "gain": 0.5,
                                        "env": {"a": 0, "d": 0, "s": 1, "r": 0}}]})"),
                               8000, samples, &error))
        << error;
    const std::vector<uint8_t> wav = SndGen::EncodeWav(samples, 8000);
    // Multi-byte fields are low byte first. The RIFF size 52 is the 36 header bytes after it plus
    // 16 of data; 0x1F40 is 8000 samples and 0x3E80 is 16000 bytes per second, for one channel of
    // 16-bit samples.
    std::vector<uint8_t> expected = {'R', 'I', 'F', 'F', 52, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                     16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0,
                                     2, 0, 16, 0, 'd', 'a', 't', 'a', 16, 0, 0, 0};
    // 0.001 seconds at 8000 per second is 8 samples, exactly one period at 1000 Hz: four high,
    // then four low. A gain of 0.5 gives 0x4000 and 0xC000.
    for (int i = 0; i < 8; ++i) {
        expected.push_back(0x00);
        expected.push_back(i < 4 ? 0x40 : 0xC0);  // +16384, then -16384
    }
    EXPECT_EQ(wav, expected);

    QZL::SoundPool::DecodeData decoded;
    ASSERT_TRUE(decoded.decodeWav("t.wav", wav.data(), static_cast<uint32_t>(wav.size()),
                                  QZL::SoundPool::KIND_WAVE));
    EXPECT_EQ(decoded.getBufferSize(), 16u);
    EXPECT_EQ(decoded.getFormat().nSamplesPerSec, 8000u);
    EXPECT_EQ(decoded.getFormat().nChannels, 1);
}

TEST(SndGen, OggIsRepeatableAndDecodesToItsLength)
{
    // The Ogg decoder is loaded before anything is decoded, and the test stops here if that fails.
    ASSERT_EQ(OGGDEC_Load(nullptr), OGGDEC_LOAD_OK);
    std::vector<float> samples;
    std::string error;
    ASSERT_TRUE(SndGen::Render(Json(R"({"length": 0.25, "layers": [{"wave": "sine", "freq": 440, "freq_end": 880,
                                        "filter": {"type": "lowpass", "cutoff": 3000}}]})"),
                               22050, samples, &error))
        << error;
    // 0.25 x 22050 is 5512.5, and the half sample is dropped.
    ASSERT_EQ(samples.size(), 5512u);
    std::vector<uint8_t> a, b;
    // The same samples are encoded twice. An Ogg stream carries a serial number, so equal bytes
    // also require that this number does not change from one call to the next.
    ASSERT_TRUE(SndGen::EncodeOgg(samples, 22050, a));
    ASSERT_TRUE(SndGen::EncodeOgg(samples, 22050, b));
    EXPECT_EQ(a, b);
    QZL::SoundPool::DecodeData decoded;
    ASSERT_TRUE(decoded.decodeOgg("t.ogg", a.data(), static_cast<uint32_t>(a.size())));
    // Two bytes for each 16-bit mono sample. The decoded length must match the rendered one
    // exactly, with no padding from the codec's blocks.
    EXPECT_EQ(decoded.getBufferSize(), 5512u * 2u);
    EXPECT_EQ(decoded.getFormat().nSamplesPerSec, 22050u);
}

TEST(SndGen, NotesAndTracksFollowTheTempo)
{
    struct Note {
        const char* name;
        int number;
    };
    // C4 is 60 and each octave adds 12, so A4 is 60 + 9 and Bb3 is 48 + 10. G9 reaches 127. The
    // names giving -1 have an unknown letter, no octave, an octave of two digits or a small
    // letter.
    const Note notes[] = {{"A4", 69}, {"C4", 60}, {"C#4", 61}, {"Bb3", 58}, {"G9", 127},
                          {"H4", -1}, {"C", -1},  {"C44", -1}, {"c4", -1}};
    for (const Note& n : notes) {
        EXPECT_EQ(SndGen::NoteNumber(n.name), n.number) << n.name;
    }
    // Two beats at 120 per minute: one second, whatever the release tail.
    std::vector<float> out;
    std::string error;
    // The note ends at half a second, so a release of 0.8 seconds would run to 1.3. The track is
    // still cut to 1000 samples, which keeps its length a matter of beats alone.
    ASSERT_TRUE(SndGen::RenderTrack(Json(R"({"wave": "saw", "notes": "C4/1 R/1", "env": {"r": 0.8}})"), 120.0, 1000,
                                    out, &error))
        << error;
    EXPECT_EQ(out.size(), 1000u);
    ASSERT_TRUE(SndGen::RenderTrack(Json(R"({"wave": "saw", "notes": "C4/1 R/1", "env": {"r": 0.05}})"), 120.0, 1000,
                                    out, &error))
        << error;
    ASSERT_EQ(out.size(), 1000u);
    // The note covers samples 0 to 499 and its 50-sample release is over by about 550. The two
    // windows, 0-399 and 600-999, are equally long, so their sums can be compared directly.
    float first = 0.0f, rest = 0.0f;
    for (size_t i = 0; i < 400; ++i) {
        first += std::abs(out[i]);
    }
    for (size_t i = 600; i < 1000; ++i) {
        rest += std::abs(out[i]);
    }
    // The added 1 keeps a wholly silent track from passing.
    EXPECT_GT(first, 10.0f * rest + 1.0f);
    // An unknown note name and a length of zero beats must each refuse the whole track.
    EXPECT_FALSE(SndGen::RenderTrack(Json(R"({"notes": "C4/1 X9/1"})"), 120.0, 1000, out, &error));
    EXPECT_FALSE(SndGen::RenderTrack(Json(R"({"notes": "C4/0"})"), 120.0, 1000, out, &error));
}

TEST(SndGen, LoopFileIsReadByTheStreamChannel)
{
    const std::string text = SndGen::LoopInfo(0, 88200);
    // Both start at -1, a value the file does not hold, so the checks below show that the parser
    // really set them.
    int32_t start = -1, end = -1;
    ASSERT_TRUE(QZL::SoundChannelStream::ParseLoopInfo(text.data(), static_cast<uint32_t>(text.size()), &start, &end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 88200);
}

TEST(SndGen, DatabaseCoversEveryIdAndIsReadByThePool)
{
    std::string text, error;
    // A pair in "ids" gives the first and last id, both included: 0 to 2, then 3 and 4, make the
    // five entries counted below. Reading entry 2 checks the far end of the range.
    ASSERT_TRUE(SndGen::BuildDatabase(Json(R"([{"ids": [0, 2], "path": "se/a", "type": "SE"},
                                               {"id": 3, "path": "voice/b", "type": "VOICE"},
                                               {"id": 4, "path": "bgm/c", "type": "BGM"}])")
                                          .get<picojson::array>(),
                                      text, &error))
        << error;
    QZL::SoundPool::Database db;
    ASSERT_TRUE(db.setup(text.data(), static_cast<uint32_t>(text.size())));
    ASSERT_EQ(db.getNum(), 5);
    EXPECT_STREQ(db.getPath(2), "se/a");
    EXPECT_EQ(db.getType(2), QZL::SOUND_TYPE_SE);
    EXPECT_EQ(db.getType(3), QZL::SOUND_TYPE_VOICE);
    EXPECT_STREQ(db.getPath(4), "bgm/c");

    // The third row has an unknown type, and the fourth a range that runs backwards.
    const char* bad[] = {
        R"([{"ids": [0, 1], "path": "a", "type": "SE"}, {"id": 3, "path": "b", "type": "SE"}])",  // 2 missing
        R"([{"ids": [0, 1], "path": "a", "type": "SE"}, {"id": 1, "path": "b", "type": "SE"}])",  // 1 twice
        R"([{"id": 0, "path": "a", "type": "Music"}])",
        R"([{"ids": [3, 1], "path": "a", "type": "SE"}])",
    };
    for (const char* rows : bad) {
        EXPECT_FALSE(SndGen::BuildDatabase(Json(rows).get<picojson::array>(), text, &error)) << rows;
    }
}

TEST(SndGen, RecipeWritesSoundsLoopsAndDatabases)
{
    const std::string root = ::testing::TempDir() + "sndgen_out";
    std::string error;
    // "se/blip" names no format and is written as WAV, while "bgm/tune" asks for Ogg and a loop.
    // One recipe thus covers both encoders, layers and tracks, and both databases.
    ASSERT_TRUE(SndGen::BuildRecipe(Json(R"({"rate": 8000,
        "sounds": {"se/blip": {"length": 0.05, "layers": [{"wave": "triangle", "freq": 600}]},
                   "bgm/tune": {"format": "ogg", "loop": true, "tempo": 240,
                                "tracks": [{"wave": "square", "notes": "C5/1 E5/1"}]}},
        "memory": [{"id": 0, "path": "se/blip", "type": "SE"}],
        "stream": [{"id": 0, "path": "bgm/tune", "type": "BGM"}]})"),
                                    root, &error))
        << error;
    std::vector<uint8_t> bytes;
    for (const char* file : {"se/blip.wav", "bgm/tune.ogg", "DBOnMemory.json", "DBStream.json"}) {
        EXPECT_TRUE(GenJson::ReadFile(root + "/sound/" + file, bytes)) << file;
    }
    // The loop file keeps the whole sound name and adds its own extension after ".ogg".
    ASSERT_TRUE(GenJson::ReadFile(root + "/sound/bgm/tune.ogg.sli", bytes));
    // Two beats at 240 per minute last 0.5 seconds, which is 4000 samples at 8000 per second. The
    // loop covers the tune from its first sample to its end.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), SndGen::LoopInfo(0, 4000));
    EXPECT_FALSE(SndGen::BuildRecipe(Json(R"({"sounds": {"x": {"length": 1, "layers": [{"wave": "organ"}]}}})"),
                                     root, &error));
    // The message must carry the unknown wave name, so that the faulty layer can be found in a
    // long recipe.
    EXPECT_NE(error.find("organ"), std::string::npos);
}

// Recipes of several files share the two databases; an id or a sound given twice is refused.
TEST(SndGen, RecipesShareTheDatabases)
{
    // The array is changed in place by mkdtemp, which is why the folder name is copied to a string
    // only afterwards.
    char folder[] = "/tmp/sndgen-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string root = folder;
    std::string error;
    const picojson::value first = Json(R"({"memory": [{"ids": [0, 1], "path": "se/a", "type": "SE"}],
                                           "stream": [{"id": 0, "path": "bgm/a", "type": "BGM"}]})");
    const picojson::value second = Json(R"({"memory": [{"id": 2, "path": "voice/b", "type": "VOICE"}]})");
    // The recipe holding the higher id is passed first on purpose.
    ASSERT_TRUE(SndGen::BuildRecipes({second, first}, root, &error)) << error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(GenJson::ReadFile(root + "/sound/DBOnMemory.json", bytes));
    const std::string memory(bytes.begin(), bytes.end());
    // Ids 0 and 1 are of type SE and id 2 is VOICE, so this order shows that the merged rows
    // follow the ids and not the order of the recipes.
    EXPECT_LT(memory.find("\"SE\""), memory.find("\"VOICE\""));
    // Passing one recipe twice repeats all of its ids, the simplest clash between two files.
    EXPECT_FALSE(SndGen::BuildRecipes({first, first}, root, &error));
    EXPECT_NE(error.find("given twice"), std::string::npos) << error;
    const picojson::value sound = Json(R"({"rate": 8000, "sounds": {"se/x": {"length": 0.01,
                                           "layers": [{"wave": "sine", "freq": 440}]}}})");
    // These recipes have no database rows, so the refusal can come only from the repeated sound
    // name, which the message has to contain.
    EXPECT_FALSE(SndGen::BuildRecipes({sound, sound}, root, &error));
    EXPECT_NE(error.find("se/x"), std::string::npos) << error;
    EXPECT_EQ(::system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace
