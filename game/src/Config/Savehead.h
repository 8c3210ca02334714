// The common header of every persisted record (configuration, system data, save slots) and
// whole-record reading and writing in the user folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/WinKernel.h"

enum {
    SAVEHEAD_MAGIC_SIZE = 16,
};

// The first 40 bytes of every persisted record; the file is the record's memory image.
struct SAVEHEAD {
    char magic[SAVEHEAD_MAGIC_SIZE];  // NUL-terminated when shorter than 16
    uint32_t checksum;                // XOR of the payload's 32-bit words
    int32_t version;                  // shown as version / 1000 "." version % 1000
    SYSTEMTIME time;                  // local time of writing
};

static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is eight 16-bit words");
static_assert(sizeof(SAVEHEAD) == 40, "SAVEHEAD is 40 bytes");
static_assert(offsetof(SAVEHEAD, magic) == 0 && offsetof(SAVEHEAD, checksum) == 16 &&
                  offsetof(SAVEHEAD, version) == 20 && offsetof(SAVEHEAD, time) == 24,
              "SAVEHEAD fields");

// Results of SAVEHEAD_Read.
enum SAVEHEAD_RESULT {
    SAVEHEAD_OK = 0,
    SAVEHEAD_NO_FILE = 1,         // missing, unreadable or empty
    SAVEHEAD_SIZE_ERROR = 2,      // size on disk differs from the record size
    SAVEHEAD_READ_ERROR = 3,      // the read failed or delivered another count
    SAVEHEAD_HEADER_ERROR = 4,    // magic mismatch (or a magic longer than 16 characters)
    SAVEHEAD_VERSION_ERROR = 5,
    SAVEHEAD_CHECKSUM_ERROR = 6,
};

// The file of a record path ("data/config.dat") in the user folder: the application-data
// folder, "LumivaleRe" and the record path.
void SAVEHEAD_GetFullPath(const char* recordPath, char* out, size_t outSize);

// XOR of the (size - 40) / 4 payload words of a record.
uint32_t SAVEHEAD_Checksum(const void* record, uint32_t size);

// Reads the whole record into the caller's buffer (size bytes) and checks size, magic,
// version and checksum. After results 3-6 the buffer holds what was read: treat it as invalid.
int SAVEHEAD_Read(void* record, const char* recordPath, uint32_t size, int32_t version, const char* magic);

// Fills the record's header (magic, version, local time, checksum) and writes the whole
// record through a temporary file ("<file>.tmp", made new and the user's alone) that replaces
// the old file only once it is complete. False, with errno telling why, when the file could
// not be written; the previous file is then left as it was.
bool SAVEHEAD_Write(void* record, const char* recordPath, uint32_t size, int32_t version, const char* magic);

// Sets a record file that could not be read aside next to it, as "<file>.bad" (or
// "<file>.bad2", ... when that name is taken: a file set aside is never overwritten).
// True when it was moved; `kept` gets the full path it was moved to.
bool SAVEHEAD_SetAside(const char* recordPath, char* kept, size_t keptSize);

// Removes the temporary files that a write cut short (a power loss, a kill) left behind in
// the record folders ("data", "data/save"); the records themselves are untouched.
void SAVEHEAD_RemoveStaleTemporaries();

// Tells the player once when a record folder that exists ("data", "data/save") takes no file or
// no data (read-only, or a full disk): nothing of this run will be saved.
void SAVEHEAD_CheckRecordFolders();

// Records the game keeps one of, for SAVEHEAD_KeepUnreadable.
enum SAVEHEAD_KIND {
    SAVEHEAD_KIND_CONFIG = 0,
    SAVEHEAD_KIND_SYSTEM = 1,
};

// After a read result other than 0 and 1: the file exists but cannot be used. It is set
// aside (SAVEHEAD_SetAside) and the player is told once, in the game's language, where it
// was kept. False when it could not be set aside: nothing may then be written over it.
bool SAVEHEAD_KeepUnreadable(const char* recordPath, int kind);

// Says on standard error, in the game's language, that a record of `kind` could not be saved
// to its file, and why (`error`, an errno value): a failed save at quit is otherwise only in
// the log.
void SAVEHEAD_TellNotSaved(const char* recordPath, int kind, int error);
