/*
 * Exercises the saving and loading of records on real files in the test user folder, and looks at
 * four things: the returned result, the bytes on disk, the log and the standard error text. Tests
 * share one settings object and the statistics held in memory, so they set known values, save,
 * overwrite memory and load, which shows where a value came from. Log checks take a mark first and
 * search what was added after it. Obstacles such as blocking folders, planted links and a changed
 * working directory must be undone before the next step relies on normal saves.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Config/GameInfo.h"
#include "Config/SaveData.h"
#include "Config/Savehead.h"
#include "Config/SystemData.h"
#include "SavedDataTestSupport.h"
#include "Core/QZLSystem.h"
#include "IO/QZLFile.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "TestLog.h"

namespace {

// Log lines quote the path as the game builds it, so expected texts take it from the same function
// rather than from SavedData::FilePath.
std::string FullPath(const char* recordPath)
{
    char path[1024];
    SAVEHEAD_GetFullPath(recordPath, path, sizeof(path));
    return path;
}

// The settings object may be left over from an earlier test, so the fixture creates one just when
// none exists and destroys no more than it created.
class SaveheadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
            ownSystem = true;
        }
        system = QZL::System::getInstance();
    }
    void TearDown() override
    {
        if (ownSystem) {
            QZL::System::Destroy();
        }
    }

    QZL::System* system = nullptr;
    bool ownSystem = false;
    // As a member it is constructed before SetUp and destroyed after TearDown, so the two real
    // record files are put back last. It covers the settings and system-data files, not the
    // records that tests write under data/test.
    SavedData::FileGuard files;
};

TEST_F(SaveheadTest, WrittenRecordReadsBackByteForByte)
{
    const char* path = "data/test/roundtrip.dat";
    std::vector<uint8_t> record(768);
    // Neighbouring bytes differ (3, 10, 17 and so on, wrapping at 256), so a shifted or partly
    // copied record cannot compare equal.
    for (size_t i = 0; i < record.size(); ++i) {
        record[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    // The nested folder does not exist yet: the write creates it.
    ASSERT_TRUE(SAVEHEAD_Write(record.data(), path, 768, 1011, "lmnvsave"));

    // The write fills the header inside the caller's buffer, which is why it can be inspected here
    // without reading the file.
    SAVEHEAD head;
    memcpy(&head, record.data(), sizeof(head));
    EXPECT_STREQ(head.magic, "lmnvsave");
    EXPECT_EQ(head.version, 1011);
    EXPECT_NE(head.time.wYear, 0);
    uint32_t sum = 0;
    // The checksum is the XOR of the 32-bit words after the 40-byte header: offsets 40 to 764,
    // that is 182 words for a record of 768 bytes. Header fields are left out of it.
    for (size_t offset = 40; offset < 768; offset += 4) {
        uint32_t word;
        memcpy(&word, record.data() + offset, 4);
        sum ^= word;
    }
    EXPECT_EQ(head.checksum, sum);

    std::string onDisk = SavedData::ReadBytes(SavedData::FilePath(path));
    ASSERT_EQ(onDisk.size(), 768u);
    EXPECT_EQ(memcmp(onDisk.data(), record.data(), 768), 0);
    // The record goes through a temporary name first, and a finished save must leave none behind.
    EXPECT_FALSE(SavedData::Exists(SavedData::FilePath(path) + ".tmp"));

    // The 0xEE filling makes sure that bytes the read does not fill show up as a difference.
    std::vector<uint8_t> back(768, 0xEE);
    EXPECT_EQ(SAVEHEAD_Read(back.data(), path, 768, 1011, "lmnvsave"), SAVEHEAD_OK);
    EXPECT_EQ(back, record);

    // A magic of exactly sixteen characters fills the field; its NUL would fall on the
    // checksum, which the header fill writes afterwards.
    ASSERT_TRUE(SAVEHEAD_Write(record.data(), path, 768, 1000, "0123456789abcdef"));
    // Compared as sixteen raw bytes, because a full field has no NUL and a string comparison would
    // run on into the checksum.
    EXPECT_EQ(memcmp(record.data(), "0123456789abcdef", 16), 0);
    EXPECT_EQ(SAVEHEAD_Read(back.data(), path, 768, 1000, "0123456789abcdef"), SAVEHEAD_OK);
    EXPECT_EQ(back, record);
}

// One way of spoiling a good file, and what reading it must answer.
struct Corruption {
    const char* name;
    // Edits the bytes of a good file before they are written back. Null means that the file is
    // removed instead.
    std::function<void(std::string& bytes, int32_t version)> spoil;
    int result;
    // What follows the quoted path in the warning, or empty for no warning.
    std::function<std::string(uint32_t size, int32_t version)> warning;
};

// A record kind: how to write a good file with values that differ from the defaults, and
// whether the loaded state holds them (true) or the defaults (false).
struct RecordKind {
    const char* path;
    uint32_t size;
    int32_t version;
    const char* magic;
    // An ASSERT inside one of these functions leaves that function alone, so the test body checks
    // the file size itself before it goes on.
    std::function<void(QZL::System*)> writeGood;
    std::function<void(QZL::System*)> scramble;  // changes the state in memory before the load
    std::function<void(QZL::System*)> load;
    std::function<bool(QZL::System*)> holdsSaved;
    std::function<bool(QZL::System*)> holdsDefaults;
};

TEST_F(SaveheadTest, CorruptFilesGiveTheirResultAndDefaultsAndAreLeftAsTheyWere)
{
    // Gives the version as the log prints it: 1011 becomes "1.011", with the remainder 11 padded
    // to three digits.
    auto versionText = [](int32_t v) {
        char text[32];
        snprintf(text, sizeof(text), "%d.%03d", v / 1000, v % 1000);
        return std::string(text);
    };
    // Offsets matter here. Byte 3 lies in the magic, the version is the word at 20, byte 30 lies
    // in the time, and byte 200 is in the payload that the checksum covers. The time change must
    // therefore pass while one flipped payload bit must not. An empty file counts as no file, not
    // as a wrong size, and gives no warning.
    const std::vector<Corruption> corruptions = {
        {"size one short", [](std::string& b, int32_t) { b.pop_back(); }, SAVEHEAD_SIZE_ERROR,
         [](uint32_t size, int32_t) {
             // The size found comes first and the expected one second, so a 768-byte record cut by
             // one byte would give "(767, 768)".
             return "\" File Size Error (" + std::to_string(size - 1) + ", " + std::to_string(size) + ")\n";
         }},
        {"size one long", [](std::string& b, int32_t) { b.push_back('\0'); }, SAVEHEAD_SIZE_ERROR,
         [](uint32_t size, int32_t) {
             return "\" File Size Error (" + std::to_string(size + 1) + ", " + std::to_string(size) + ")\n";
         }},
        {"magic changed", [](std::string& b, int32_t) { b[3] = 'X'; }, SAVEHEAD_HEADER_ERROR,
         [](uint32_t, int32_t) { return std::string("\" File Header Error\n"); }},
        {"magic with extra characters", [](std::string& b, int32_t) { memcpy(&b[10], "EXTRA!", 6); }, SAVEHEAD_OK,
         nullptr},
        {"version off", [](std::string& b, int32_t v) { SavedData::SetWordAt(b, 20, static_cast<uint32_t>(v + 1)); },
         SAVEHEAD_VERSION_ERROR,
         [&versionText](uint32_t, int32_t v) {
             // The file's version stands before the expected one: with 1011 expected, the text is
             // "(1.012 → 1.011)".
             return "\" Version Error (" + versionText(v + 1) + " → " + versionText(v) + ")\n";
         }},
        {"payload bit flipped", [](std::string& b, int32_t) { b[200] ^= 0x10; }, SAVEHEAD_CHECKSUM_ERROR,
         [](uint32_t, int32_t) { return std::string("\" Checksum Error ("); }},
        {"time changed", [](std::string& b, int32_t) { b[30] ^= 0x01; }, SAVEHEAD_OK, nullptr},
        {"empty file", [](std::string& b, int32_t) { b.clear(); }, SAVEHEAD_NO_FILE, nullptr},
        {"missing file", nullptr, SAVEHEAD_NO_FILE, nullptr},
    };

    // For each kind, the saved, scrambled and default states differ in the values checked, so a
    // load that does nothing cannot pass for either outcome. The effects' volume, for example, is
    // 33 when saved, 1 when scrambled and 80 by default.
    const std::vector<RecordKind> kinds = {
        {GAMEINFO_PATH, GAMEINFO_RECORD_SIZE, GAMEINFO_VERSION, GAMEINFO_MAGIC,
         [](QZL::System* s) {
             s->mFlags = QZL::SYSFLAG_VSYNC;
             s->setSeVolume(33);
             s->setResolution(3);
             GAMEINFO_SetKeyAssign(7, 11);
             ASSERT_TRUE(GAMEINFO_Save());
         },
         [](QZL::System* s) {
             s->mFlags = 0;
             s->setSeVolume(1);
             s->setResolution(2);
             GAMEINFO_SetKeyAssign(7, 0);
         },
         [](QZL::System*) { GAMEINFO_Load(); },
         [](QZL::System* s) {
             return s->mFlags == QZL::SYSFLAG_VSYNC && s->getSeVolume() == 33 && s->mResolution == 3 &&
                    GAMEINFO_GetKeyAssign(7) == 11;
         },
         [](QZL::System* s) {
             return s->mFlags == 0x367 && s->getSeVolume() == 80 && s->mResolution == 8 && GAMEINFO_GetKeyAssign(7) == 2;
         }},
        {SYSTEMDATA_PATH, SYSTEMDATA_RECORD_SIZE, SYSTEMDATA_VERSION, SYSTEMDATA_MAGIC,
         [](QZL::System*) {
             // The saved count is 77, the scrambled one 5 and the default 0. Entry 49 of the times
             // is checked along with it, so data far into the record has to survive too.
             SYSTEMDATA_GetStatistics()->enemiesDefeated = 77;
             SYSTEMDATA_GetAchievementTimes()->times[49].wYear = 2030;
             ASSERT_TRUE(SYSTEMDATA_Save());
         },
         [](QZL::System*) {
             SYSTEMDATA_GetStatistics()->enemiesDefeated = 5;
             SYSTEMDATA_GetAchievementTimes()->times[49].wYear = 5;
         },
         [](QZL::System*) { SYSTEMDATA_Load(); },
         [](QZL::System*) {
             return SYSTEMDATA_GetStatistics()->enemiesDefeated == 77 &&
                    SYSTEMDATA_GetAchievementTimes()->times[49].wYear == 2030;
         },
         [](QZL::System*) {
             const _STATISTICS_T zeroStatistics = {};
             const _ACHIEVEMENT_TIMES_T zeroTimes = {};
             return memcmp(SYSTEMDATA_GetStatistics(), &zeroStatistics, sizeof(zeroStatistics)) == 0 &&
                    memcmp(SYSTEMDATA_GetAchievementTimes(), &zeroTimes, sizeof(zeroTimes)) == 0;
         }},
    };

    // Each pair starts from a freshly written good file, spoils it, reads it directly for the
    // result and the warning, then loads it through the game's own function for the effect on
    // memory and disk.
    for (const RecordKind& kind : kinds) {
        const std::string file = SavedData::FilePath(kind.path);
        for (const Corruption& c : corruptions) {
            SCOPED_TRACE(std::string(kind.path) + ": " + c.name);
            kind.writeGood(system);
            std::string bytes = SavedData::ReadBytes(file);
            ASSERT_EQ(bytes.size(), kind.size);
            if (c.spoil) {
                c.spoil(bytes, kind.version);
                ASSERT_TRUE(SavedData::WriteBytes(file, bytes));
            } else {
                SavedData::Remove(kind.path);
            }

            // Taken after the good save and the spoiling, so the text searched below comes from
            // this read.
            size_t mark = TestLog::Mark();
            std::vector<uint8_t> buffer(kind.size);
            EXPECT_EQ(SAVEHEAD_Read(buffer.data(), kind.path, kind.size, kind.version, kind.magic), c.result);
            std::string log = TestLog::Since(mark);
            if (c.warning) {
                std::string expected = "SAVEHEAD_Read: \"" + FullPath(kind.path) + c.warning(kind.size, kind.version);
                EXPECT_NE(log.find(expected), std::string::npos) << log;
            } else {
                // Without an expected warning the read must not name itself in the log at all.
                EXPECT_EQ(log.find("SAVEHEAD_Read"), std::string::npos) << log;
            }

            // The good save left its own values in memory, which would look like a successful
            // load. Scrambling them forces the load to supply the answer.
            kind.scramble(system);
            kind.load(system);
            if (c.result == SAVEHEAD_OK) {
                EXPECT_TRUE(kind.holdsSaved(system));
            } else {
                EXPECT_TRUE(kind.holdsDefaults(system));
            }
            // Reading never changes what is on disk: a valid record (or an empty file, which
            // holds nothing) stays, one that cannot be used is kept unchanged beside it.
            if (c.result == SAVEHEAD_OK || (c.result == SAVEHEAD_NO_FILE && c.spoil)) {
                EXPECT_EQ(SavedData::ReadBytes(file), bytes);
            } else if (c.spoil) {
                EXPECT_FALSE(SavedData::Exists(file));
                EXPECT_EQ(SavedData::ReadBytes(file + ".bad"), bytes);
            } else {
                EXPECT_FALSE(SavedData::Exists(file + ".bad"));
            }
            // A leftover ".bad" file would spoil the check for the next corruption. The record
            // itself needs no such care, since the next round writes it again.
            unlink((file + ".bad").c_str());
        }
    }
}

// Folders holding something under every name a record is written through: the write cannot
// even begin.
void BlockTemporaryNames(const std::string& file, bool blocked)
{
    // Covers eight names: ".tmp" for n = 0, then ".1.tmp" to ".7.tmp". Leaving one free would let
    // the save succeed through it.
    for (int n = 0; n < 8; ++n) {
        const std::string name = n == 0 ? file + ".tmp" : file + "." + std::to_string(n) + ".tmp";
        if (blocked) {
            ASSERT_EQ(mkdir(name.c_str(), 0755), 0) << name;
            // The folder needs content, because an empty one is removed by the save and would
            // block nothing.
            ASSERT_TRUE(TestFiles::WriteText(name + "/kept", "kept"));
        } else {
            // The file goes first, since rmdir removes empty folders only.
            unlink((name + "/kept").c_str());
            rmdir(name.c_str());
        }
    }
}

// A folder under the temporary file's name does not stop the saves: an empty one is removed, one
// that holds something stays, is said, and the record goes through another name.
TEST_F(SaveheadTest, AFolderInTheWayOfTheTemporaryFileIsSaidAndTheSaveGoesOn)
{
    const char* path = "data/test/blocked.dat";
    std::vector<uint8_t> record(128, 0x11);
    ASSERT_TRUE(SAVEHEAD_Write(record.data(), path, 128, 1000, "lmnvkeep"));
    const std::string file = SavedData::FilePath(path);
    const std::string blocker = file + ".tmp";
    // The empty folder comes first: the save removes it, so the mkdir of the second round finds
    // the name free again.
    for (const bool holds : {false, true}) {
        SCOPED_TRACE(holds ? "a folder that holds a file" : "an empty folder");
        ASSERT_EQ(mkdir(blocker.c_str(), 0755), 0);
        if (holds) {
            ASSERT_TRUE(TestFiles::WriteText(blocker + "/kept", "kept"));
        }
        // The two rounds write different bytes, so byte 100, which lies past the header, tells
        // whether this round's save reached the file or an earlier record is still there.
        std::vector<uint8_t> next(128, holds ? 0x33 : 0x22);
        const size_t mark = TestLog::Mark();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(SAVEHEAD_Write(next.data(), path, 128, 1000, "lmnvkeep"));
        const std::string said = testing::internal::GetCapturedStderr();
        std::vector<uint8_t> back(128);
        EXPECT_EQ(SAVEHEAD_Read(back.data(), path, 128, 1000, "lmnvkeep"), SAVEHEAD_OK);
        EXPECT_EQ(back[100], holds ? 0x33 : 0x22);
        // With content, both the folder and its file must survive. Without, the folder must be
        // gone. One flag therefore gives the expected answer for both checks.
        EXPECT_EQ(TestFiles::Exists(blocker + "/kept"), holds);
        EXPECT_EQ(TestFiles::Exists(blocker), holds);
        // The other name used for the save must not be left behind either.
        EXPECT_FALSE(TestFiles::Exists(file + ".1.tmp"));
        const bool told = said.find("a folder holds the name \"" + blocker + "\"") != std::string::npos;
        EXPECT_EQ(told, holds) << said;
        EXPECT_EQ(TestLog::Since(mark).find("フォルダがふさいでいる") != std::string::npos, holds);
    }
    unlink((blocker + "/kept").c_str());
    rmdir(blocker.c_str());
}

TEST_F(SaveheadTest, FailedWriteReportsFalseAndKeepsThePreviousFile)
{
    const char* path = "data/test/keep.dat";
    std::vector<uint8_t> good(128, 0x11);
    ASSERT_TRUE(SAVEHEAD_Write(good.data(), path, 128, 1000, "lmnvkeep"));
    const std::string file = SavedData::FilePath(path);
    // Taken from disk after the save, so it includes the header with its time and checksum, and
    // any rewrite would show.
    const std::string before = SavedData::ReadBytes(file);

    BlockTemporaryNames(file, true);
    std::vector<uint8_t> next(128, 0x22);
    size_t mark = TestLog::Mark();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SAVEHEAD_Write(next.data(), path, 128, 1000, "lmnvkeep"));
    // Ends the capture that hides the expected complaint; the text itself is not needed here, but
    // a new capture cannot begin while this one is open.
    testing::internal::GetCapturedStderr();
    EXPECT_NE(TestLog::Since(mark).find("SAVEHEAD_Write: \"" + FullPath(path) + "\" Write Error\n"), std::string::npos);
    BlockTemporaryNames(file, false);
    EXPECT_EQ(SavedData::ReadBytes(file), before);
    std::vector<uint8_t> back(128);
    EXPECT_EQ(SAVEHEAD_Read(back.data(), path, 128, 1000, "lmnvkeep"), SAVEHEAD_OK);
    EXPECT_EQ(back, std::vector<uint8_t>(before.begin(), before.end()));

    // A magic longer than the field is refused on both sides.
    mark = TestLog::Mark();
    // Seventeen characters against a field of sixteen. The temporary names are free again by now,
    // so the refusal can only come from the length of the magic.
    EXPECT_FALSE(SAVEHEAD_Write(next.data(), path, 128, 1000, "0123456789abcdefg"));
    EXPECT_EQ(SAVEHEAD_Read(back.data(), path, 128, 1000, "0123456789abcdefg"), SAVEHEAD_HEADER_ERROR);
    std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("SAVEHEAD_Write: \"" + FullPath(path) + "\" Header Size Over (0123456789abcdefg)\n"),
              std::string::npos);
    EXPECT_NE(log.find("SAVEHEAD_Read: \"" + FullPath(path) + "\" Header Size Over (0123456789abcdefg)\n"),
              std::string::npos);
    EXPECT_EQ(SavedData::ReadBytes(file), before);

    // The saves at quit report the failure too: in the log, and on standard error in plain
    // words, in the game's language, naming the file.
    struct Quit {
        const char* path;
        bool (*save)();
        int language;
        // Used as a printf format whose %s takes the full path of the record.
        std::string said;  // after the full path
    };
    // "File exists" is the system's text for EEXIST, which fits names already held by folders. The
    // cast turns the u8 literal into plain char, as C++20 gives such literals a type of their own.
    const Quit quits[] = {
        {GAMEINFO_PATH, GAMEINFO_Save, 1, "The settings could not be saved to \"%s\": File exists.\n"},
        {SYSTEMDATA_PATH, SYSTEMDATA_Save, 0,
         reinterpret_cast<const char*>(u8"実績と記録を「%s」に保存できませんでした（File exists）。\n")},
    };
    const int language = system->mLanguage;
    for (const Quit& q : quits) {
        // Saves once without obstacles, so there is a valid file whose bytes can be compared after
        // the failed save.
        ASSERT_TRUE(q.save());
        BlockTemporaryNames(SavedData::FilePath(q.path), true);
        const std::string before = SavedData::ReadBytes(SavedData::FilePath(q.path));
        system->mLanguage = q.language;
        mark = TestLog::Mark();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(q.save()) << q.path;
        const std::string said = testing::internal::GetCapturedStderr();
        // Put back before the checks, so that a failure below cannot leave the shared settings in
        // another language.
        system->mLanguage = language;
        char expected[1024];
        snprintf(expected, sizeof(expected), q.said.c_str(), FullPath(q.path).c_str());
        EXPECT_NE(said.find(expected), std::string::npos) << said;
        EXPECT_NE(TestLog::Since(mark).find("SAVEHEAD_Write: \"" + FullPath(q.path) + "\" Write Error\n"),
                  std::string::npos);
        // The settings have a log line for success and another for failure; the failure must be
        // logged and the success line must be absent.
        if (q.save == GAMEINFO_Save) {
            EXPECT_NE(TestLog::Since(mark).find("コンフィグデータを保存できませんでした"), std::string::npos);
            EXPECT_EQ(TestLog::Since(mark).find("コンフィグデータを保存\n"), std::string::npos);
        }
        BlockTemporaryNames(SavedData::FilePath(q.path), false);
        EXPECT_EQ(SavedData::ReadBytes(SavedData::FilePath(q.path)), before);
    }
}

// The files below a folder, with their sizes, contents and times of change.
std::string Snapshot(const std::string& folder)
{
    std::string out;
    // Prints path, type, size and time of change, sorted because find promises no order. Including
    // the time reveals a file rewritten with the same contents.
    FILE* list = popen(("cd '" + folder + "' && find . -printf '%p %y %s %T@\\n' | sort").c_str(), "r");
    char line[4096];
    while (list && fgets(line, sizeof(line), list)) {
        out += line;
        // The path ends at the first space, so "./data/config.dat f 768 ..." gives
        // "./data/config.dat". File names below the folder must therefore hold no spaces.
        const std::string path = std::string(line).substr(0, std::string(line).find(' '));
        if (std::string(line).find(" f ") != std::string::npos) {
            out += TestFiles::ReadText(folder + "/" + path) + "\n";
        }
    }
    if (list) {
        pclose(list);
    }
    return out;
}

// Shows that a screenshot was really requested; without it, an empty folder would also fit a call
// that did nothing.
bool s_shotTaken = false;
bool OnePixel(QZL::IO::File::ScreenShotImage& image)
{
    // Static, so that the pixel still exists when the caller uses the image after this function
    // has returned.
    static const uint8_t pixel[4] = {1, 2, 3, 4};
    image = {1, 1, 4, false, pixel};
    s_shotTaken = true;
    return true;
}

// Where no user folder can be used (refused, or none named), the records, the settings and the
// screenshots are kept for the run only: nothing is read from or written to the game's folder (the
// current folder, which holds records of its own), nor anywhere else, and no stale file is removed.
TEST_F(SaveheadTest, WithoutAUserFolderNothingIsReadOrWrittenAnywhere)
{
    // Records as a run would have saved them: 33 for the effects' volume, 777 enemies defeated.
    system->setSeVolume(33);
    SYSTEMDATA_GetStatistics()->enemiesDefeated = 777;
    ASSERT_TRUE(GAMEINFO_Save());
    ASSERT_TRUE(SYSTEMDATA_Save());
    TestEnv::ScopedTmpDir scratch("savehead-nowhere");
    const auto at = [&scratch](const char* name) { return scratch.Path() + "/" + name; };
    const std::string game = at("game");
    ASSERT_EQ(::system(("mkdir -p '" + game + "/data/save' '" + game + "/screenshot' '" + at("open") + "' '" +
                        at("mine/LumivaleRe") + "' && chmod 0777 '" + at("open") + "'")
                           .c_str()),
              0);
    // Valid copies in the game folder act as bait: a fallback to relative paths would load 33 and
    // 777 instead of the defaults.
    for (const char* record : {GAMEINFO_PATH, SYSTEMDATA_PATH}) {
        ASSERT_TRUE(SavedData::WriteBytes(game + "/" + record, SavedData::ReadBytes(SavedData::FilePath(record))));
    }
    // Has the name of a stale temporary file, so the clean-up called below would have something to
    // remove if it worked in the current folder.
    ASSERT_TRUE(SavedData::WriteBytes(game + "/data/config.dat.tmp", "left by a write cut short"));
    ASSERT_TRUE(SavedData::WriteBytes(game + "/data/save/st0000.sav", "a slot"));

    struct Case {
        const char* what;
        std::string home;  // XDG_DATA_HOME; empty: neither it nor HOME is set
    };
    std::vector<Case> cases = {
        {"a user folder others can change", at("open/share")},
        {"no user folder named", ""},
    };
    // Giving a folder to another user needs root, so this case is skipped in ordinary runs.
    if (geteuid() == 0) {
        // Another user's, where the test may make one.
        ASSERT_EQ(chown((at("mine/LumivaleRe")).c_str(), 54321, 54321), 0);
        cases.push_back({"a game folder of another user", at("mine")});
    }
    // With a null buffer getcwd allocates the string, which is why it is freed after the way back.
    char* const before = getcwd(nullptr, 0);
    // Makes the game folder the current one, so that a relative record path would hit the bait
    // files.
    ASSERT_EQ(chdir(game.c_str()), 0);
    // Taken once, after the last file is planted; every case must leave the folder exactly like
    // this.
    const std::string files = Snapshot(game);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestEnv::ScopedEnv env;
        if (c.home.empty()) {
            env.Unset("XDG_DATA_HOME");
            env.Unset("HOME");
        } else {
            env.Set("XDG_DATA_HOME", c.home);
        }
        testing::internal::CaptureStderr();
        SAVEHEAD_RemoveStaleTemporaries();
        GAMEINFO_Load();
        SAVEHEAD_CheckRecordFolders();
        SYSTEMDATA_Load();
        // The settings and records the run starts with are the defaults, not the files'.
        EXPECT_EQ(system->getSeVolume(), 80);
        EXPECT_EQ(SYSTEMDATA_GetStatistics()->enemiesDefeated, 0u);
        // Values unlike both the defaults and the bait, so there is something new to save. In the
        // next case they also prove that the load resets memory, since 44 and 888 would otherwise
        // remain.
        system->setSeVolume(44);
        SYSTEMDATA_GetStatistics()->enemiesDefeated = 888;
        EXPECT_FALSE(GAMEINFO_Save());
        EXPECT_FALSE(SYSTEMDATA_Save());
        EXPECT_FALSE(SAVEDATA_WriteSlot(0, 1));
        QZL::IO::File::SetScreenShotSource(OnePixel);
        s_shotTaken = false;
        QZL::IO::File::SaveScreenShot(nullptr, "LumivaleRe");
        QZL::IO::File::SetScreenShotSource(nullptr);
        // The picture was taken, yet the snapshot comparison below must find no new file.
        EXPECT_TRUE(s_shotTaken);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Snapshot(game), files);
        // The player was told at the start; the saves at quit add nothing of their own.
        EXPECT_EQ(said.find("could not be saved"), std::string::npos) << said;
        EXPECT_EQ(said.find("保存できませんでした"), std::string::npos) << said;
    }
    EXPECT_EQ(chdir(before), 0);
    free(before);
    // The refused places must not have been filled either. The test made "mine/LumivaleRe" itself,
    // so what counts there is that nothing appeared inside it.
    EXPECT_FALSE(TestFiles::Exists(at("open/share")));
    EXPECT_FALSE(TestFiles::Exists(at("mine/LumivaleRe/data")));
    EXPECT_FALSE(TestFiles::Exists(at("mine/LumivaleRe/screenshot")));
}

// A file or link planted under the temporary file's name, in any letter case, is never written
// through: each save makes its own file under the exact name, the user's alone, in folders of
// the user's alone, and the record is saved.
TEST_F(SaveheadTest, ASaveWritesThroughNoPlantedLink)
{
    // Makes sure the record's folder exists before anything is planted in it.
    ASSERT_TRUE(SYSTEMDATA_Save());
    const std::string file = SavedData::FilePath(SYSTEMDATA_PATH);
    const std::string folder = file.substr(0, file.rfind('/'));
    // Two levels up from the record's folder, outside the game's own folder, where a write that
    // followed the link would do its damage.
    const std::string victim = folder + "/../../victim";
    uint32_t defeated = 100;
    // One name matches the temporary file exactly; the others differ in letter case alone and test
    // a lookup that ignores case.
    for (const char* name : {"SYSTEM.DAT.TMP", "system.dat.tmp", "System.dat.tmp"}) {
        for (const bool link : {true, false}) {
            SCOPED_TRACE(std::string(name) + (link ? " as a link" : " as a file"));
            const std::string planted = folder + "/" + name;
            ASSERT_TRUE(TestFiles::WriteText(victim, "kept"));
            if (link) {
                ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
            } else {
                ASSERT_TRUE(TestFiles::WriteText(planted, "left over"));
            }
            // Counts from 101 to 106 over the six rounds, so a record left by an earlier round
            // cannot pass as this one's.
            SYSTEMDATA_GetStatistics()->enemiesDefeated = ++defeated;
            EXPECT_TRUE(SYSTEMDATA_Save());
            EXPECT_EQ(TestFiles::ReadText(victim), "kept");
            // Cleared so that the number compared after the load has to come from the file.
            SYSTEMDATA_GetStatistics()->enemiesDefeated = 0;
            SYSTEMDATA_Load();
            EXPECT_EQ(SYSTEMDATA_GetStatistics()->enemiesDefeated, defeated);
            struct stat st;
            // lstat does not follow links, so a record that had itself become a link would fail
            // the regular-file check.
            ASSERT_EQ(lstat(file.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            // Frees the name for the next round. The save may already have removed it, so the
            // result is not checked.
            unlink(planted.c_str());
        }
    }
    // Checks the record's folder and the one above it: 0700 keeps other users from listing or
    // entering them.
    for (const std::string& made : {folder, folder.substr(0, folder.rfind('/'))}) {
        struct stat st;
        ASSERT_EQ(stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
}

}  // namespace
