// Configuration and system data that are there but cannot be read: the file is set aside and
// kept, the player is told once in the game's language, and only then the defaults apply.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Config/GameInfo.h"
#include "Config/Savehead.h"
#include "Config/SystemData.h"
#include "Core/QZLSystem.h"
#include "SavedDataTestSupport.h"
#include "TestLog.h"
#include "win/WinKernel.h"

namespace {

// Global because the message box hook is a plain function pointer and has no place for a fixture
// pointer.
std::vector<std::string> s_boxes;

// Stands in for the real box and answers at once. The text arrives in code page 932 and is kept as
// UTF-8, so the tests convert their Japanese search text the same way.
int RecordBox(const char* text, const char*, unsigned)
{
    s_boxes.push_back(Win_Cp932ToUtf8(text));
    return IDOK;
}

// One way to spoil a record: make() gets the bytes of a valid file and returns the bytes to put in
// its place.
struct Damage {
    const char* name;
    std::string (*make)(const std::string& good);
};

// Every entry starts from a file that was just saved, so each one breaks a single thing: the
// length, the whole contents, the version or the data under the checksum.
const Damage kDamages[] = {
    {"cut", [](const std::string& good) { return good.substr(0, good.size() / 2); }},
    {"zeroed", [](const std::string& good) { return std::string(good.size(), '\0'); }},
    {"random",
     [](const std::string& good) {
         std::string bytes(good.size(), '\0');
         // A fixed seed gives the same bytes on every run, so a failure can be repeated. The
         // unsigned product wraps by definition, and the top byte is taken because the low bits of
         // such a generator repeat after short periods.
         uint32_t x = 12345;
         for (char& c : bytes) {
             x = x * 1103515245u + 12345u;
             c = static_cast<char>(x >> 24);
         }
         return bytes;
     }},
    {"other version",
     [](const std::string& good) {
         std::string bytes = good;
         // Offset 20 holds the record's version, for example 1011 for the settings, so 2000 does
         // not match.
         SavedData::SetWordAt(bytes, 20, 2000);
         return bytes;
     }},
    {"checksum",
     [](const std::string& good) {
         std::string bytes = good;
         // Flips one bit in the last byte. Length, magic and version stay valid, so the checksum
         // is what has to notice it.
         bytes[good.size() - 1] ^= 0x40;
         return bytes;
     }},
};

// The functions and texts of one saved file, so that the same tests run over both kinds of record.
// fill() and filled() belong together: filled() must test exactly the values that fill() sets.
struct Record {
    const char* path;
    void (*load)();
    bool (*save)();
    void (*fill)();       // values worth keeping
    bool (*filled)();     // the values are back
    const char* english;  // what the English box calls the file
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointers in
// Record.
const Record kRecords[] = {
    {SYSTEMDATA_PATH, SYSTEMDATA_Load, SYSTEMDATA_Save,
     [] {
         SYSTEMDATA_GetStatistics()->continues = 14;
         SYSTEMDATA_GetStatistics()->unlockFlags = 0x11000;
         SYSTEMDATA_GetAchievementTimes()->times[3].wYear = 2026;
     },
     [] {
         return SYSTEMDATA_GetStatistics()->continues == 14 && SYSTEMDATA_GetStatistics()->unlockFlags == 0x11000 &&
                SYSTEMDATA_GetAchievementTimes()->times[3].wYear == 2026;
     },
     "The achievements and statistics file"},
    {GAMEINFO_PATH, GAMEINFO_Load, GAMEINFO_Save, [] { QZL::System::getInstance()->setSeVolume(33); },
     [] { return QZL::System::getInstance()->getSeVolume() == 33; }, "The settings file"},
};

class DamagedRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        system = held.Hold();
        s_boxes.clear();
        // Has to be in place before any load of a damaged file, or a real box would open and wait
        // for a click.
        Win_SetMessageBoxHook(RecordBox);
        std::error_code error;
        // The overload with an error_code does not throw, and a folder that already exists is no
        // error. The slot file tests need this folder to write into.
        std::filesystem::create_directories(Win_NativePath(SavedData::FilePath("data/save").c_str()), error);
    }
    void TearDown() override
    {
        Win_SetMessageBoxHook(nullptr);
        for (const Record& record : kRecords) {
            RemoveSetAside(record.path);
        }
        held.Release();
    }
    // Gives the name a damaged file is moved to: n = 1 is ".bad" without a number, n = 2 is
    // ".bad2", and so on up to ".bad100".
    static std::string Aside(const char* path, int n)
    {
        return SavedData::FilePath(path) + (n == 1 ? ".bad" : ".bad" + std::to_string(n));
    }
    static void RemoveSetAside(const char* path)
    {
        // Covers the same 100 names that the test with no free name fills. Most are usually
        // absent; unlink then just fails, and the result is ignored.
        for (int n = 1; n <= 100; ++n) {
            unlink(Aside(path, n).c_str());
        }
    }

    QZL::System* system = nullptr;
    SavedData::HeldSystem held;
    SavedData::FileGuard files;
};

TEST_F(DamagedRecordTest, AFileThatCannotBeReadIsKeptAsideAndThePlayerIsToldOnce)
{
    for (const Record& record : kRecords) {
        // Two records, five damages and two languages make 20 rounds.
        for (const Damage& damage : kDamages) {
            for (int language = 0; language < 2; ++language) {
                SCOPED_TRACE(std::string(record.path) + ", " + damage.name + (language ? ", English" : ", Japanese"));
                // A file left from the round before would hold the first name, and the damaged
                // record would go to ".bad2" instead of ".bad".
                RemoveSetAside(record.path);
                system->mLanguage = language;
                record.fill();
                ASSERT_TRUE(record.save());
                const std::string file = SavedData::FilePath(record.path);
                // Kept in a variable because the later checks compare the moved file with it byte
                // for byte.
                const std::string damaged = damage.make(SavedData::ReadBytes(file));
                ASSERT_TRUE(SavedData::WriteBytes(file, damaged));

                s_boxes.clear();
                const size_t mark = TestLog::Mark();
                record.load();
                system->mLanguage = language;  // the configuration's defaults keep the language
                // The damaged bytes lie unchanged beside the record; the record is gone.
                EXPECT_FALSE(SavedData::Exists(file));
                EXPECT_EQ(SavedData::ReadBytes(Aside(record.path, 1)), damaged);
                ASSERT_EQ(s_boxes.size(), 1u);
                const std::string& box = s_boxes[0];
                EXPECT_NE(box.find(file + ".bad"), std::string::npos) << box;
                if (language) {
                    // Position 0, not just any match: the English text has to begin with the name
                    // of the file.
                    EXPECT_EQ(box.find(record.english), 0u) << box;
                } else {
                    EXPECT_NE(box.find(Win_Cp932ToUtf8("読み込めませんでした")), std::string::npos) << box;
                }
                const std::string log = TestLog::Since(mark);
                EXPECT_NE(log.find("に退避しました"), std::string::npos) << log;

                // The exit save writes a fresh record and leaves the one set aside alone; a
                // second damaged file goes beside the first.
                ASSERT_TRUE(record.save());
                EXPECT_TRUE(SavedData::Exists(file));
                // The extra byte makes the second damaged file differ from the first, so the two
                // checks below can tell that ".bad" was not replaced and that the new file went to
                // ".bad2".
                ASSERT_TRUE(SavedData::WriteBytes(file, damaged + "x"));
                record.load();
                EXPECT_EQ(SavedData::ReadBytes(Aside(record.path, 1)), damaged);
                EXPECT_EQ(SavedData::ReadBytes(Aside(record.path, 2)), damaged + "x");
            }
        }
    }
}

TEST_F(DamagedRecordTest, AMissingFileIsAFirstStartWithoutAWord)
{
    for (const Record& record : kRecords) {
        SCOPED_TRACE(record.path);
        SavedData::Remove(record.path);
        s_boxes.clear();
        record.load();
        // No box and no ".bad" file: a missing record is told apart from an unreadable one.
        EXPECT_TRUE(s_boxes.empty());
        EXPECT_FALSE(SavedData::Exists(Aside(record.path, 1)));
    }
}

TEST_F(DamagedRecordTest, AFileThatCannotBeSetAsideIsNeverWrittenOver)
{
    for (const Record& record : kRecords) {
        SCOPED_TRACE(record.path);
        // Every name beside it is taken.
        for (int n = 1; n <= 100; ++n) {
            // With all names from ".bad" to ".bad100" in use, the load finds no free one and has
            // to leave the damaged file where it is.
            ASSERT_TRUE(SavedData::WriteBytes(Aside(record.path, n), "kept"));
        }
        const std::string file = SavedData::FilePath(record.path);
        ASSERT_TRUE(SavedData::WriteBytes(file, "damaged"));
        s_boxes.clear();
        record.load();
        ASSERT_EQ(s_boxes.size(), 1u);
        EXPECT_EQ(SavedData::ReadBytes(file), "damaged");
        // The load that could not move the file makes later saves refuse. Without that, the save
        // at exit would replace the player's data with defaults.
        EXPECT_FALSE(record.save());
        EXPECT_EQ(SavedData::ReadBytes(file), "damaged");
        EXPECT_EQ(SavedData::ReadBytes(Aside(record.path, 1)), "kept");
        RemoveSetAside(record.path);
        // The next run that reads a valid file saves again.
        record.fill();
        // With the damaged file gone, the load finds nothing to protect, and the save further down
        // works again.
        SavedData::Remove(record.path);
        record.load();
        // The load may have put defaults over the values, so they are set again before the save
        // that filled() judges.
        record.fill();
        EXPECT_TRUE(record.save());
        record.load();
        EXPECT_TRUE(record.filled());
    }
}

// A write cut short leaves its temporary file; the next start removes it and keeps the record.
TEST_F(DamagedRecordTest, StaleTemporaryFilesAreRemovedAtStart)
{
    ASSERT_TRUE(SYSTEMDATA_Save());
    const std::string file = SavedData::FilePath(SYSTEMDATA_PATH);
    const std::string record = SavedData::ReadBytes(file);
    ASSERT_TRUE(SavedData::WriteBytes(file + ".tmp", "half"));
    const std::string slotFolder = SavedData::FilePath("data/save");
    ASSERT_TRUE(SavedData::WriteBytes(slotFolder + "/st0001.sav.tmp", "half"));
    // Shares its stem with the temporary file above, which shows that the clean-up goes by the
    // ".tmp" ending and leaves the finished slot alone.
    ASSERT_TRUE(SavedData::WriteBytes(slotFolder + "/st0001.sav", "slot"));
    SAVEHEAD_RemoveStaleTemporaries();
    EXPECT_FALSE(SavedData::Exists(file + ".tmp"));
    EXPECT_FALSE(SavedData::Exists(slotFolder + "/st0001.sav.tmp"));
    EXPECT_EQ(SavedData::ReadBytes(file), record);
    EXPECT_EQ(SavedData::ReadBytes(slotFolder + "/st0001.sav"), "slot");
    // The test made this slot itself and takes it away again, so later tests do not find it.
    unlink((slotFolder + "/st0001.sav").c_str());
}

}  // namespace
