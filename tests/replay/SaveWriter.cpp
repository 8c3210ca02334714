/*
 * Runs a small text file of statements against the game's own save, statistics and configuration
 * code. SAVEWRITER_Run reads a line, Split cuts it into words, and Writer::Apply picks the action
 * by the first word. Record statements act at once on the game's current save record, which
 * reaches a slot only through a "save" statement. System data and configuration are loaded by the
 * first statement that needs them, changed in memory, and written by Finish after the last line.
 * The first statement that fails ends the run before Finish, though slots already saved stay
 * written.
 */
#include "SaveWriter.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CommonData/Achievement.h"
#include "Config/GameInfo.h"
#include "Config/SaveData.h"
#include "Config/SystemData.h"
#include "Core/QZLSystem.h"
#include "GCtrl.h"
#include "Utility/QZLNumFunction.h"

namespace {

// A word of _STATISTICS_T that can be set by name. The writer copies four bytes to the offset, so
// a field listed here has to be 32 bits wide, and isFloat has to match its type because it picks
// how the value is parsed.
struct Statistic {
    const char* name;
    size_t offset;
    bool isFloat;
};

// The member's own name becomes the word used in the text file, so renaming a member also renames
// it for existing files. STATISTIC(guards, false) gives {"guards", offsetof(_STATISTICS_T,
// guards), false}.
#define STATISTIC(field, isFloat) {#field, offsetof(_STATISTICS_T, field), isFloat}
const Statistic kStatistics[] = {
    STATISTIC(unlockFlags, false),       STATISTIC(scriptFlags, false),      STATISTIC(secondsPlayed, false),
    STATISTIC(storyClears, false),       STATISTIC(bestGuardianDay, false),  STATISTIC(continues, false),
    STATISTIC(experienceGained, false),  STATISTIC(manaCollected, false),    STATISTIC(enemiesDefeated, false),
    STATISTIC(totalDamage, false),       STATISTIC(highestDamage, false),    STATISTIC(highestAttackModifier, true),
    STATISTIC(physicalHits, false),      STATISTIC(magicHits, false),        STATISTIC(guards, false),
    STATISTIC(guardsCrushed, false),     STATISTIC(justDefenses, false),     STATISTIC(armorBreaks, false),
    STATISTIC(backsteps, false),         STATISTIC(breakFalls, false),       STATISTIC(specialSkillsUsed, false),
    STATISTIC(counterThrows, false),     STATISTIC(enemiesCollided, false),  STATISTIC(vortexCollisions, false),
    STATISTIC(distanceMoved, true),
};
#undef STATISTIC

// Writer::Config pairs these names with its level pointers by position, so both lists must keep
// the same order and length.
const char* const kVolumes[] = {"master", "bgm", "se", "voice", "ambient"};

// The words of one statement.
struct Words {
    // Room for eight words of up to 63 characters and a terminator. Entries from count onwards are
    // uninitialised, so check count before reading one.
    char text[8][64];
    int count = 0;
};

// Cuts the line in place, so the caller's buffer is changed. A blank line or one with only a
// comment succeeds with count 0. A ninth word or an overlong one fails instead of being truncated.
bool Split(char* line, Words* words)
{
    // Cut before splitting, so that a comment's words do not count towards the limits. The mark
    // also works inside a word: "day 5#x" leaves "day" and "5".
    if (char* comment = strchr(line, '#')) {
        *comment = '\0';
    }
    for (char* word = strtok(line, " \t\r\n"); word; word = strtok(nullptr, " \t\r\n")) {
        if (words->count == 8 || strlen(word) >= sizeof(words->text[0])) {
            return false;
        }
        snprintf(words->text[words->count++], sizeof(words->text[0]), "%s", word);
    }
    return true;
}

// Accepts a word only if all of it is a number within low and high, both included. Base 0 takes
// the prefixes of C, so "0x10" is 16 and "010" is 8. On failure *out keeps its old value.
bool Number(const char* text, long low, long high, long* out)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a stale value would make
    // a good number look bad.
    errno = 0;
    const long value = strtol(text, &end, 0);
    if (end == text || *end != '\0' || errno != 0 || value < low || value > high) {
        return false;
    }
    *out = value;
    return true;
}

class Writer {
public:
    // The seed is set before anything can draw a random number, so the same file gives the same
    // growth each time. The record being reset is the game's global one, not a member of this
    // class.
    Writer()
    {
        NUM_RandSeed(5);
        SAVEDATA_Reset();
    }

    // One statement; false with a message when it cannot be done.
    bool Apply(const Words& w, std::string* error)
    {
        if (w.count == 0) {
            return true;
        }
        const std::string head = w.text[0];
        _SAVEDATA_T* record = SAVEDATA_GetCurrent();
        long a = 0;
        long b = 0;
        long c = 0;
        // The count includes the statement's own word, hence n + 1. This check has to come before
        // number(), which reads w.text[i] without looking at the count.
        auto args = [&](int n) {
            if (w.count != n + 1) {
                *error = head + " takes " + std::to_string(n) + " value(s)";
                return false;
            }
            return true;
        };
        auto number = [&](int i, long low, long high, long* out) {
            if (!Number(w.text[i], low, high, out)) {
                *error = std::string("bad value ") + w.text[i];
                return false;
            }
            return true;
        };
        if (head == "mode") {
            if (!args(1)) return false;
            if (strcmp(w.text[1], "story") != 0 && strcmp(w.text[1], "guardian") != 0) {
                *error = "mode is story or guardian";
                return false;
            }
            record->mode = strcmp(w.text[1], "guardian") == 0 ? GCTRL_MODE_GUARDIAN : GCTRL_MODE_STORY;
        } else if (head == "difficulty") {
            if (!args(1) || !number(1, 0, 3, &a)) return false;
            record->difficulty = static_cast<int32_t>(a);
        } else if (head == "day") {
            if (!args(1) || !number(1, 0, 999, &a)) return false;
            record->day = static_cast<int32_t>(a);
        } else if (head == "level" || head == "experience") {
            if (!args(1)) return false;
            long target = 0;
            if (head == "level") {
                if (!number(1, 1, SAVEDATA_LEVEL_MAX, &a)) return false;
                target = SAVEDATA_GetLevelExp(static_cast<uint32_t>(a));
            } else {
                if (!number(1, 0, SAVEDATA_EXPERIENCE_MAX, &target)) return false;
            }
            // The difference passed on below must not be negative, so the total may stay or rise
            // but not fall: with 500 held, "experience 300" stops the run.
            if (target < record->experience) {
                *error = head + " lies below the experience already given";
                return false;
            }
            // Only the missing part is added: with 500 held and a target of 800, 300 is passed.
            SAVEDATA_AddExperience(static_cast<int32_t>(target - record->experience), nullptr);
        } else if (head == "mana") {
            if (!args(1) || !number(1, 0, SAVEDATA_MANA_MAX, &a)) return false;
            record->mana = static_cast<int32_t>(a);
        } else if (head == "seconds") {
            if (!args(1) || !number(1, 0, 0x7FFFFFFF, &a)) return false;
            record->secondsPlayed = static_cast<int32_t>(a);
        } else if (head == "clears") {
            if (!args(1) || !number(1, 0, SAVEDATA_CLEARS_MAX, &a)) return false;
            record->clears = static_cast<int32_t>(a);
        } else if (head == "flags") {
            if (!args(1) || !number(1, 0, 0x7FFFFFFF, &a)) return false;
            record->flags = static_cast<int32_t>(a);
        } else if (head == "skill") {
            if (!args(3) || !number(1, 0, SKILL_KIND_NUM - 1, &a)) return false;
            // The highest index depends on the kind, so the kind must have passed its own range
            // check before it is given to SKILL_GetCount.
            if (!number(2, 0, SKILL_GetCount(static_cast<int>(a)) - 1, &b) || !number(3, 0, 8, &c)) return false;
            const int kind = static_cast<int>(a);
            const int index = static_cast<int>(b);
            // The statement names the final level while the call takes a change: going from 3 to 5
            // passes 2, and from 3 to 1 passes -2.
            SKILL_AddLevel(kind, index, static_cast<int>(c) - SKILL_GetLevel(kind, index));
        } else if (head == "special") {
            if (!args(1) || !number(1, 0, SKILL_GetCount(SKILL_KIND_SPECIAL) - 1, &a)) return false;
            record->specialSlot = static_cast<int32_t>(a);
        } else if (head == "option") {
            if (!args(2) || !number(1, 0, 1, &a) || !number(2, 0, SKILL_GetCount(SKILL_KIND_OPTION) - 1, &b)) {
                return false;
            }
            record->optionSlots[a] = static_cast<int32_t>(b);
        } else if (head == "save") {
            if (!args(1) || !number(1, 0, SAVEDATA_SLOT_MAX, &a)) return false;
            // Later statements do not touch a slot already written, so one file can fill several:
            // "day 5", "save 5", "day 6", "save 6".
            if (!SAVEDATA_WriteSlot(record->mode, static_cast<uint32_t>(a))) {
                *error = "the slot was not written";
                return false;
            }
        } else if (head == "load") {
            if (!args(1) || !number(1, 0, SAVEDATA_SLOT_MAX, &a)) return false;
            // The slot is read into the current record itself, so a later "level" or "experience"
            // is measured against the loaded total.
            if (SAVEDATA_ReadSlot(record, record->mode, static_cast<uint32_t>(a)) != SAVEHEAD_OK) {
                *error = "the slot was not read";
                return false;
            }
        } else if (head == "statistic") {
            return Statistic(w, error);
        } else if (head == "unlock") {
            if (!args(1) || !number(1, 0, SYSTEMDATA_ACHIEVEMENT_NUM - 1, &a)) return false;
            // Loading has to come first, as a load after the unlock would replace it.
            LoadSystem();
            ACHIEVEMENT_Unlock(static_cast<int>(a));
        } else if (head == "language" || head == "volume" || head == "key" || head == "resolution") {
            return Config(w, error);
        } else {
            *error = "unknown statement " + head;
            return false;
        }
        return true;
    }

    // Writes just the parts that some statement loaded, so a file without system or configuration
    // statements leaves those two alone.
    bool Finish()
    {
        bool ok = true;
        if (mSystem) {
            ok = SYSTEMDATA_Save() && ok;
        }
        if (mConfig) {
            // The call stands left of && so that the configuration is still written when saving
            // the system data failed.
            ok = GAMEINFO_Save() && ok;
        }
        return ok;
    }

private:
    void LoadSystem()
    {
        // Loads once per run, since a second load would discard the changes made in memory so far.
        // The flag also tells Finish to save.
        if (!mSystem) {
            SYSTEMDATA_Load();
            mSystem = true;
        }
    }

    void LoadConfig()
    {
        if (!mConfig) {
            // The System object must exist before the configuration is loaded and before
            // getInstance is used. The flags are cleared after the load so that loaded values
            // cannot bring them back, which means even a lone "language" statement stores a
            // windowed configuration.
            QZL::System::Create();
            GAMEINFO_Load();
            // A prepared folder is played in a window without asking.
            QZL::System::getInstance()->clearFlags(QZL::SYSFLAG_ASK_FULLSCREEN | QZL::SYSFLAG_FULLSCREEN);
            mConfig = true;
        }
    }

    // Inside Writer this name hides the struct Statistic, so the loop takes its entries by auto.
    bool Statistic(const Words& w, std::string* error)
    {
        if (w.count != 3) {
            *error = "statistic takes a name and a value";
            return false;
        }
        for (const auto& statistic : kStatistics) {
            if (strcmp(statistic.name, w.text[1]) != 0) {
                continue;
            }
            LoadSystem();
            // The offsets count bytes, so the block is addressed through a byte pointer.
            uint8_t* block = reinterpret_cast<uint8_t*>(SYSTEMDATA_GetStatistics());
            if (statistic.isFloat) {
                const float value = strtof(w.text[2], nullptr);
                memcpy(block + statistic.offset, &value, sizeof(value));
                return true;
            }
            long value = 0;
            if (!Number(w.text[2], 0, 0xFFFFFFFFL, &value)) {
                *error = std::string("bad value ") + w.text[2];
                return false;
            }
            const uint32_t word = static_cast<uint32_t>(value);
            memcpy(block + statistic.offset, &word, sizeof(word));
            return true;
        }
        *error = std::string("unknown statistic ") + w.text[1];
        return false;
    }

    // A wrong count, name or range in any branch falls through to the common error at the end. The
    // configuration is loaded by then, but a failed run never reaches Finish, so nothing of it is
    // saved here.
    bool Config(const Words& w, std::string* error)
    {
        LoadConfig();
        QZL::System* system = QZL::System::getInstance();
        long a = 0;
        long b = 0;
        const std::string head = w.text[0];
        if (head == "language" && w.count == 2 &&
            (strcmp(w.text[1], "ja") == 0 || strcmp(w.text[1], "en") == 0)) {
            system->mLanguage = strcmp(w.text[1], "en") == 0 ? 1 : 0;
            return true;
        }
        if (head == "volume" && w.count == 3 && Number(w.text[2], 0, 100, &a)) {
            // Same order as kVolumes: "bgm" is found at index 1 and so sets mVolumeBgm.
            int32_t* levels[] = {&system->mVolumeMaster, &system->mVolumeBgm, &system->mVolumeSe,
                                 &system->mVolumeVoice, &system->mVolumeAmbient};
            for (int i = 0; i < 5; ++i) {
                if (strcmp(w.text[1], kVolumes[i]) == 0) {
                    *levels[i] = static_cast<int32_t>(a);
                    return true;
                }
            }
        }
        if (head == "key" && w.count == 3 && Number(w.text[1], 0, GAMEINFO_KEY_ACTION_NUM - 1, &a) &&
            Number(w.text[2], 0, 11, &b)) {
            GAMEINFO_SetKeyAssign(static_cast<int>(a), static_cast<int>(b));
            return true;
        }
        if (head == "resolution" && w.count == 3 && Number(w.text[1], 1, 100000, &a) &&
            Number(w.text[2], 1, 100000, &b)) {
            const int row = QZL::System::findResolution(static_cast<int>(a), static_cast<int>(b));
            // Row 0 gets its own message, a positive row is applied, and a negative result drops
            // to the common error below.
            if (row == 0) {
                *error = "the configuration never keeps 320x240: give it in the replay";
                return false;
            }
            if (row > 0) {
                system->setResolution(row);
                return true;
            }
        }
        *error = "bad " + head + " statement";
        return false;
    }

    bool mSystem = false;
    bool mConfig = false;
};

}  // namespace

int SAVEWRITER_Run(const char* path)
{
    FILE* file = fopen(path, "r");
    if (!file) {
        fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    // Created only once the file is open, so a bad path leaves the game's current record as it
    // was.
    Writer writer;
    char line[256];
    int number = 0;
    std::string error;
    bool ok = true;
    // Stops at the first failure, which leaves number on the offending line for the message.
    while (ok && fgets(line, sizeof(line), file)) {
        ++number;
        Words words;
        if (!Split(line, &words)) {
            error = "statement too long";
            ok = false;
        } else {
            ok = writer.Apply(words, &error);
        }
    }
    fclose(file);
    if (!ok) {
        fprintf(stderr, "%s:%d: %s\n", path, number, error.c_str());
        return 1;
    }
    if (!writer.Finish()) {
        fprintf(stderr, "%s: the system data or the configuration was not written\n", path);
        return 1;
    }
    return 0;
}
