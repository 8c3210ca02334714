#include "Config/Savehead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Core/QZLMemory.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLDataFault.h"
#include "Debug/QZLLogger.h"
#include "IO/QZLFile.h"

namespace {

const char kUserFolderName[] = "LumivaleRe";
const char kTemporarySuffix[] = ".tmp";
const int kTemporaryNames = 8;
const char kSetAsideSuffix[] = ".bad";
const int kSetAsideNames = 100;
const char* const kRecordFolders[] = {"data", "data/save"};

// What a kept record is to the player, and what happens now: Japanese, English.
const char* const kKindTexts[2][4] = {
    {"設定", "settings", "初期設定で始めます。", "the game starts with the default settings."},
    {"実績と記録", "achievements and statistics", "実績と記録は最初から始まります。",
     "achievements and statistics start afresh."},
};

// The place of a record: its folder in the user folder, open, and its file name there.
struct RecordPlace {
    int folder = -1;
    std::string name;        // native
    stl::sys::string full;   // the record's full path (program text), for the log and the player
    stl::sys::string shown;  // its folder's path with a closing separator (program text)
    Win_FolderFault fault = WIN_FOLDER_USED;
    RecordPlace() = default;
    RecordPlace(const RecordPlace&) = delete;
    RecordPlace& operator=(const RecordPlace&) = delete;
    ~RecordPlace()
    {
        if (folder >= 0) {
            close(folder);
        }
    }
};

// The user folder's path with "LumivaleRe" and a closing separator (program text); empty when no
// application-data folder is named.
stl::sys::string UserRoot()
{
    std::string appData;
    if (!Win_NameAppDataFolder(appData)) {
        return stl::sys::string();
    }
    stl::sys::string root = Win_Utf8ToCp932(appData.c_str()).c_str();
    root += "/";
    root += kUserFolderName;
    root += "/";
    return root;
}

// Opens the folder of a record path ("data/config.dat": "LumivaleRe/data") in the user folder,
// made where `make` says so. False when there is no such folder to use (`fault` tells why):
// nothing of the record is then read or written anywhere.
bool OpenPlace(const char* recordPath, bool make, RecordPlace& place)
{
    place.full = UserRoot() + (recordPath ? recordPath : "");
    stl::sys::string below = kUserFolderName;
    stl::sys::string name = recordPath ? recordPath : "";
    const size_t cut = name.find_last_of("/\\");
    place.shown = UserRoot();
    if (cut != stl::sys::string::npos) {
        below += "/";
        below += name.substr(0, cut);
        place.shown += name.substr(0, cut + 1);
        name = name.substr(cut + 1);
    }
    place.name = Win_NativePath(name.c_str());
    if (place.name.empty() || place.name == "." || place.name == "..") {
        place.fault = WIN_FOLDER_UNUSABLE;
        return false;
    }
    place.folder = Win_OpenAppDataFolder(below.c_str(), make, &place.fault);
    return place.folder >= 0;
}

// Whether the user folder itself (not only a record folder in it) cannot be used: the player was
// told at the start that nothing of this run is kept.
bool NoUserFolder()
{
    Win_FolderFault fault = WIN_FOLDER_USED;
    const int folder = Win_OpenAppDataFolder(kUserFolderName, false, &fault);
    if (folder >= 0) {
        close(folder);
    }
    return folder < 0 && fault != WIN_FOLDER_MISSING;
}

// Flushes a file's data, then closes it; false when either fails.
bool SyncAndClose(int file)
{
    const bool synced = fsync(file) == 0;
    const int error = errno;
    const bool closed = close(file) == 0;
    if (!synced) {
        errno = error;
    }
    return synced && closed;
}

// Makes the temporary file a record is written through, in the record's folder: "<name>.tmp",
// made new under its exact name (what is left there, or a link, goes first). A folder under that
// name is removed when empty; one that holds something stays, is said, and another name is taken
// ("<name>.1.tmp", ...). `temporary` gets the name made.
int MakeTemporary(const RecordPlace& place, std::string& temporary)
{
    for (int n = 0; n < kTemporaryNames; ++n) {
        temporary = n == 0 ? place.name + kTemporarySuffix : place.name + "." + std::to_string(n) + kTemporarySuffix;
        int file = QZL::IO::File::CreateNewIn(place.folder, temporary.c_str(), 0600);
        if (file < 0 && (errno == EISDIR || errno == EEXIST) &&
            unlinkat(place.folder, temporary.c_str(), AT_REMOVEDIR) == 0) {
            file = QZL::IO::File::CreateNewIn(place.folder, temporary.c_str(), 0600);
        }
        if (file >= 0 || (errno != EISDIR && errno != EEXIST && errno != ENOTEMPTY)) {
            return file;
        }
        const stl::sys::string blocked = place.shown + Win_Utf8ToCp932(temporary.c_str()).c_str();
        QZL::Logger::Warning("SAVEHEAD_Write: 一時ファイルの名前「%s」はフォルダがふさいでいるため、別の名前で書きます",
                             blocked.c_str());
        fprintf(stderr,
                "LumivaleRe: a folder holds the name \"%s\" that \"%s\" is written through, so another "
                "name is used.\n",
                Win_Cp932ToUtf8(blocked.c_str()).c_str(), Win_Cp932ToUtf8(place.full.c_str()).c_str());
    }
    errno = EEXIST;
    return -1;
}

bool MagicTooLong(const char* magic)
{
    return strlen(magic) > SAVEHEAD_MAGIC_SIZE;
}

}  // namespace

void SAVEHEAD_GetFullPath(const char* recordPath, char* out, size_t outSize)
{
    if (!out || outSize == 0) {
        return;
    }
    stl::sys::string full = UserRoot();
    full += recordPath ? recordPath : "";
    snprintf(out, outSize, "%s", full.c_str());
}

uint32_t SAVEHEAD_Checksum(const void* record, uint32_t size)
{
    uint32_t sum = 0;
    if (!record || size < sizeof(SAVEHEAD)) {
        return sum;
    }
    const uint8_t* payload = static_cast<const uint8_t*>(record) + sizeof(SAVEHEAD);
    const uint32_t words = (size - static_cast<uint32_t>(sizeof(SAVEHEAD))) / 4;
    for (uint32_t i = 0; i < words; ++i) {
        uint32_t word;
        memcpy(&word, payload + i * 4, sizeof(word));
        sum ^= word;
    }
    return sum;
}

int SAVEHEAD_Read(void* record, const char* recordPath, uint32_t size, int32_t version, const char* magic)
{
    if (!record || !magic || size < sizeof(SAVEHEAD)) {
        return SAVEHEAD_READ_ERROR;
    }
    RecordPlace place;
    if (!OpenPlace(recordPath, false, place)) {
        // Without a user folder nothing is read anywhere: the record starts afresh.
        if (place.fault != WIN_FOLDER_MISSING) {
            QZL::Logger::Warning("ユーザーフォルダ取得失敗");
        }
        return SAVEHEAD_NO_FILE;
    }
    const char* full = place.full.c_str();
    if (MagicTooLong(magic)) {
        QZL::Logger::Warning("SAVEHEAD_Read: \"%s\" Header Size Over (%s)\n", full, magic);
        return SAVEHEAD_HEADER_ERROR;
    }

    // The file under its exact name in the folder opened, never through a link; a FIFO does not
    // hold the read up.
    const int handle = openat(place.folder, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) {
        return SAVEHEAD_NO_FILE;
    }
    struct stat st;
    const bool stated = fstat(handle, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        // Not a record the game wrote: a folder, or what another user left there.
        close(handle);
        if (stated && S_ISREG(st.st_mode)) {
            QZL::Logger::Warning("SAVEHEAD_Read: \"%s\" は他のユーザーのファイルなので読みません", full);
        }
        return SAVEHEAD_NO_FILE;
    }
    uint32_t onDisk = 0;
    if (!QZL::IO::File::GetHandleSize(handle, &onDisk) || onDisk == 0) {
        QZL::IO::File::Close(handle);
        return SAVEHEAD_NO_FILE;
    }
    if (onDisk != size) {
        QZL::IO::File::Close(handle);
        QZL::Logger::Warning("SAVEHEAD_Read: \"%s\" File Size Error (%u, %u)\n", full, onDisk, size);
        return SAVEHEAD_SIZE_ERROR;
    }
    // Never more than the record: a file that grew meanwhile cannot overrun the buffer.
    uint32_t count = QZL::IO::File::ReadHandle(handle, record, size);
    QZL::IO::File::Close(handle);
    if (count != size) {
        QZL::Logger::Warning("SAVEHEAD_Read: \"%s\" Read Error\n", full);
        return SAVEHEAD_READ_ERROR;
    }

    SAVEHEAD head;
    memcpy(&head, record, sizeof(head));
    if (memcmp(head.magic, magic, strlen(magic)) != 0) {
        QZL::Logger::Warning("SAVEHEAD_Read: \"%s\" File Header Error\n", full);
        return SAVEHEAD_HEADER_ERROR;
    }
    if (head.version != version) {
        QZL::Logger::Warning("SAVEHEAD_Read: \"%s\" Version Error (%d.%03d → %d.%03d)\n", full, head.version / 1000,
                             head.version % 1000, version / 1000, version % 1000);
        return SAVEHEAD_VERSION_ERROR;
    }
    uint32_t computed = SAVEHEAD_Checksum(record, size);
    if (head.checksum != computed) {
        QZL::Logger::Warning("SAVEHEAD_Read: \"%s\" Checksum Error (%u, %u)\n", full, head.checksum, computed);
        return SAVEHEAD_CHECKSUM_ERROR;
    }
    return SAVEHEAD_OK;
}

bool SAVEHEAD_Write(void* record, const char* recordPath, uint32_t size, int32_t version, const char* magic)
{
    if (!record || !recordPath || !magic || size < sizeof(SAVEHEAD)) {
        return false;
    }
    // The record's folder, made with every missing parent on a fresh system; without a user
    // folder nothing is written anywhere.
    RecordPlace place;
    if (!OpenPlace(recordPath, true, place)) {
        QZL::Logger::Warning("ユーザーフォルダ取得失敗");
        errno = place.fault == WIN_FOLDER_REFUSED ? EPERM : place.fault == WIN_FOLDER_UNNAMED ? ENOENT : EACCES;
        return false;
    }
    const char* full = place.full.c_str();
    if (MagicTooLong(magic)) {
        QZL::Logger::Warning("SAVEHEAD_Write: \"%s\" Header Size Over (%s)\n", full, magic);
        errno = EINVAL;
        return false;
    }

    SAVEHEAD head;
    memset(&head, 0, sizeof(head));
    memcpy(head.magic, magic, strlen(magic));
    head.version = version;
    GetLocalTime(&head.time);
    head.checksum = SAVEHEAD_Checksum(record, size);
    memcpy(record, &head, sizeof(head));

    // The old file is replaced only by a complete new one, so a failure or a crash in the
    // middle of writing leaves the previous record intact. The temporary file is made new in the
    // folder opened, the user's alone, and reaches the disk before it takes the record's name.
    std::string temporary;
    const int file = MakeTemporary(place, temporary);
    bool done = file >= 0;
    int error = errno;
    if (done && !QZL::IO::File::Write(file, record, size)) {
        done = false;
        error = errno;
    }
    if (file >= 0 && !SyncAndClose(file) && done) {
        done = false;
        error = errno;
    }
    if (done && renameat(place.folder, temporary.c_str(), place.folder, place.name.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (done) {
        fsync(place.folder);
        return true;
    }
    if (file >= 0) {
        unlinkat(place.folder, temporary.c_str(), 0);
    }
    QZL::Logger::Warning("SAVEHEAD_Write: \"%s\" Write Error\n", full);
    errno = error;
    return false;
}

bool SAVEHEAD_SetAside(const char* recordPath, char* kept, size_t keptSize)
{
    if (kept && keptSize) {
        kept[0] = '\0';
    }
    RecordPlace place;
    if (!recordPath || !OpenPlace(recordPath, false, place)) {
        return false;
    }
    const char* full = place.full.c_str();
    for (int n = 1; n <= kSetAsideNames; ++n) {
        char suffix[16];
        snprintf(suffix, sizeof(suffix), n == 1 ? "%s" : "%s%d", kSetAsideSuffix, n);
        const std::string aside = place.name + suffix;
        // A file set aside is never overwritten.
        struct stat st;
        if (fstatat(place.folder, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
            continue;
        }
        int moved = renameat2(place.folder, place.name.c_str(), place.folder, aside.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) {
            moved = renameat(place.folder, place.name.c_str(), place.folder, aside.c_str());
        }
        if (moved != 0 && errno == EEXIST) {
            continue;
        }
        if (moved != 0) {
            QZL::Logger::Warning("SAVEHEAD_SetAside: \"%s\" を退避できませんでした", full);
            return false;
        }
        fsync(place.folder);
        const stl::sys::string where = place.full + suffix;
        if (kept && keptSize) {
            snprintf(kept, keptSize, "%s", where.c_str());
        }
        QZL::Logger::Warning("SAVEHEAD_SetAside: \"%s\" を \"%s\" に退避しました", full, where.c_str());
        return true;
    }
    QZL::Logger::Warning("SAVEHEAD_SetAside: \"%s\" を退避できませんでした (退避先がいっぱい)", full);
    return false;
}

void SAVEHEAD_RemoveStaleTemporaries()
{
    const size_t suffixLength = strlen(kTemporarySuffix);
    for (const char* folder : kRecordFolders) {
        // A record path in the folder, to open the folder by.
        RecordPlace place;
        const stl::sys::string inside = stl::sys::string(folder) + "/x";
        if (!OpenPlace(inside.c_str(), false, place)) {
            continue;
        }
        const int listed = dup(place.folder);
        DIR* entries = listed >= 0 ? fdopendir(listed) : nullptr;
        if (!entries) {
            if (listed >= 0) {
                close(listed);
            }
            continue;
        }
        while (dirent* entry = readdir(entries)) {
            const std::string name = entry->d_name;
            struct stat st;
            // Files and links the writes left; a folder of that name is no temporary file.
            if (name.size() > suffixLength &&
                name.compare(name.size() - suffixLength, suffixLength, kTemporarySuffix) == 0 &&
                fstatat(place.folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
                unlinkat(place.folder, name.c_str(), 0) == 0) {
                QZL::Logger::Warning("SAVEHEAD: 書きかけの一時ファイルを削除しました \"%s%s\"", place.shown.c_str(),
                                     Win_Utf8ToCp932(name.c_str()).c_str());
            }
        }
        closedir(entries);
    }
}

void SAVEHEAD_CheckRecordFolders()
{
    for (const char* folder : kRecordFolders) {
        RecordPlace place;
        const stl::sys::string inside = stl::sys::string(folder) + "/x";
        const stl::sys::string path = UserRoot() + folder;
        // A folder not made yet is made by the first save, in a user folder that was found writable.
        if (!OpenPlace(inside.c_str(), false, place)) {
            if (place.fault != WIN_FOLDER_MISSING) {
                QZL::TellUnwritableFolder(path.c_str(), QZL::FolderTroubleOf(place.fault));
                return;
            }
            continue;
        }
        if (!QZL::FolderTakesABlock(place.folder)) {
            QZL::TellUnwritableFolder(path.c_str());
            return;
        }
    }
}

bool SAVEHEAD_KeepUnreadable(const char* recordPath, int kind)
{
    const char* const* texts = kKindTexts[kind == SAVEHEAD_KIND_SYSTEM ? 1 : 0];
    char full[1024];
    SAVEHEAD_GetFullPath(recordPath, full, sizeof(full));
    char kept[1024];
    const bool setAside = SAVEHEAD_SetAside(recordPath, kept, sizeof(kept));
    char japanese[4096];
    char english[4096];
    if (setAside) {
        snprintf(japanese, sizeof(japanese),
                 "%sのファイル「%s」は壊れているか別の版のもので、読み込めませんでした。\n"
                 "元のファイルは「%s」として残してあります。%s",
                 texts[0], full, kept, texts[2]);
        snprintf(english, sizeof(english),
                 "The %s file \"%s\" is damaged or of another version and could not be read.\n"
                 "It has been kept as \"%s\"; %s",
                 texts[1], full, kept, texts[3]);
    } else {
        snprintf(japanese, sizeof(japanese),
                 "%sのファイル「%s」は壊れているか別の版のもので、読み込めませんでした。\n"
                 "ファイルを退避できないため、今回は%sを保存しません。",
                 texts[0], full, texts[0]);
        snprintf(english, sizeof(english),
                 "The %s file \"%s\" is damaged or of another version and could not be read.\n"
                 "It could not be set aside, so the %s will not be saved this time.",
                 texts[1], full, texts[1]);
    }
    QZL::TellPlayer(japanese, english);
    return setAside;
}

void SAVEHEAD_TellNotSaved(const char* recordPath, int kind, int error)
{
    // Without a user folder the player was told at the start that nothing is kept.
    if (NoUserFolder()) {
        return;
    }
    const char* const* texts = kKindTexts[kind == SAVEHEAD_KIND_SYSTEM ? 1 : 0];
    char full[1024];
    SAVEHEAD_GetFullPath(recordPath, full, sizeof(full));
    const QZL::System* system = QZL::System::getInstance();
    const bool english = system ? system->getLanguage() != 0 : GetUserDefaultLCID() != 1041;
    char text[1536];
    if (english) {
        snprintf(text, sizeof(text), "The %s could not be saved to \"%s\": %s.", texts[1], full, strerror(error));
    } else {
        snprintf(text, sizeof(text), "%sを「%s」に保存できませんでした（%s）。", texts[0], full, strerror(error));
    }
    fprintf(stderr, "%s\n", Win_Cp932ToUtf8(text).c_str());
    fflush(stderr);
}
