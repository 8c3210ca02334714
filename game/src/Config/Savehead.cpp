#include "Config/Savehead.h"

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
const char kSetAsideSuffix[] = ".bad";
const int kSetAsideNames = 100;
const char* const kRecordFolders[] = {"data", "data/save"};

// What a kept record is to the player, and what happens now: Japanese, English.
const char* const kKindTexts[2][4] = {
    {"設定", "settings", "初期設定で始めます。", "the game starts with the default settings."},
    {"実績と記録", "achievements and statistics", "実績と記録は最初から始まります。",
     "achievements and statistics start afresh."},
};

// The application-data folder with "LumivaleRe" and a closing separator; empty (after a
// warning) when the application-data folder cannot be had.
stl::sys::string UserRoot()
{
    std::string appData;
    if (!Win_GetAppDataFolder(appData)) {
        QZL::Logger::Warning("ユーザーフォルダ取得失敗");
        return stl::sys::string();
    }
    stl::sys::string root = Win_Utf8ToCp932(appData.c_str()).c_str();
    root += "/";
    root += kUserFolderName;
    root += "/";
    return root;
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
    stl::sys::string root = UserRoot();
    // Without a user folder the record path is used as it stands.
    stl::sys::string full = root + (recordPath ? recordPath : "");
    if (!record || !magic || size < sizeof(SAVEHEAD)) {
        return SAVEHEAD_READ_ERROR;
    }
    if (MagicTooLong(magic)) {
        QZL::Logger::Warning("SAVEHEAD_Read: \"%s\" Header Size Over (%s)\n", full.c_str(), magic);
        return SAVEHEAD_HEADER_ERROR;
    }

    QZL::IO::File::Handle handle = QZL::IO::File::OpenRead(full.c_str());
    if (handle == QZL::IO::File::INVALID_HANDLE) {
        return SAVEHEAD_NO_FILE;
    }
    uint32_t onDisk = 0;
    if (!QZL::IO::File::GetHandleSize(handle, &onDisk) || onDisk == 0) {
        QZL::IO::File::Close(handle);
        return SAVEHEAD_NO_FILE;
    }
    if (onDisk != size) {
        QZL::IO::File::Close(handle);
        QZL::Logger::Warning("SAVEHEAD_Read: \"%s\" File Size Error (%u, %u)\n", full.c_str(), onDisk, size);
        return SAVEHEAD_SIZE_ERROR;
    }
    // Never more than the record: a file that grew meanwhile cannot overrun the buffer.
    uint32_t count = QZL::IO::File::ReadHandle(handle, record, size);
    QZL::IO::File::Close(handle);
    if (count != size) {
        QZL::Logger::Warning("SAVEHEAD_Read: \"%s\" Read Error\n", full.c_str());
        return SAVEHEAD_READ_ERROR;
    }

    SAVEHEAD head;
    memcpy(&head, record, sizeof(head));
    if (memcmp(head.magic, magic, strlen(magic)) != 0) {
        QZL::Logger::Warning("SAVEHEAD_Read: \"%s\" File Header Error\n", full.c_str());
        return SAVEHEAD_HEADER_ERROR;
    }
    if (head.version != version) {
        QZL::Logger::Warning("SAVEHEAD_Read: \"%s\" Version Error (%d.%03d → %d.%03d)\n", full.c_str(),
                             head.version / 1000, head.version % 1000, version / 1000, version % 1000);
        return SAVEHEAD_VERSION_ERROR;
    }
    uint32_t computed = SAVEHEAD_Checksum(record, size);
    if (head.checksum != computed) {
        QZL::Logger::Warning("SAVEHEAD_Read: \"%s\" Checksum Error (%u, %u)\n", full.c_str(), head.checksum, computed);
        return SAVEHEAD_CHECKSUM_ERROR;
    }
    return SAVEHEAD_OK;
}

bool SAVEHEAD_Write(void* record, const char* recordPath, uint32_t size, int32_t version, const char* magic)
{
    if (!record || !recordPath || !magic || size < sizeof(SAVEHEAD)) {
        return false;
    }
    stl::sys::string root = UserRoot();
    // The record path's folder part, created with every missing parent on a fresh system.
    stl::sys::string folder = recordPath;
    size_t cut = folder.find_last_of("/\\");
    folder = cut == stl::sys::string::npos ? stl::sys::string() : folder.substr(0, cut + 1);
    Win_CreateDirectories((root + folder).c_str());

    stl::sys::string full = root + recordPath;
    if (MagicTooLong(magic)) {
        QZL::Logger::Warning("SAVEHEAD_Write: \"%s\" Header Size Over (%s)\n", full.c_str(), magic);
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
    // middle of writing leaves the previous record intact. The temporary file is made new under
    // its exact name, the user's alone: one left there, or a link, is removed first, and no
    // name found regardless of case is ever written through.
    stl::sys::string temporary = full + kTemporarySuffix;
    Win_DeleteFile(temporary.c_str());
    if (!QZL::IO::File::WriteAllAndClose(QZL::IO::File::CreateNew(temporary.c_str(), 0600), record, size) ||
        !Win_ReplaceFile(temporary.c_str(), full.c_str())) {
        const int error = errno;
        Win_DeleteFile(temporary.c_str());
        QZL::Logger::Warning("SAVEHEAD_Write: \"%s\" Write Error\n", full.c_str());
        errno = error;
        return false;
    }
    return true;
}

bool SAVEHEAD_SetAside(const char* recordPath, char* kept, size_t keptSize)
{
    if (kept && keptSize) {
        kept[0] = '\0';
    }
    if (!recordPath) {
        return false;
    }
    const stl::sys::string full = UserRoot() + recordPath;
    for (int n = 1; n <= kSetAsideNames; ++n) {
        char suffix[16];
        snprintf(suffix, sizeof(suffix), n == 1 ? "%s" : "%s%d", kSetAsideSuffix, n);
        const stl::sys::string aside = full + suffix;
        if (Win_FileExists(aside.c_str())) {
            continue;
        }
        if (!Win_ReplaceFile(full.c_str(), aside.c_str())) {
            QZL::Logger::Warning("SAVEHEAD_SetAside: \"%s\" を退避できませんでした", full.c_str());
            return false;
        }
        if (kept && keptSize) {
            snprintf(kept, keptSize, "%s", aside.c_str());
        }
        QZL::Logger::Warning("SAVEHEAD_SetAside: \"%s\" を \"%s\" に退避しました", full.c_str(), aside.c_str());
        return true;
    }
    QZL::Logger::Warning("SAVEHEAD_SetAside: \"%s\" を退避できませんでした (退避先がいっぱい)", full.c_str());
    return false;
}

void SAVEHEAD_RemoveStaleTemporaries()
{
    const stl::sys::string root = UserRoot();
    const size_t suffixLength = strlen(kTemporarySuffix);
    for (const char* folder : kRecordFolders) {
        const stl::sys::string path = root + folder;
        std::vector<std::string> names;
        if (!Win_ListDirectory(path.c_str(), names)) {
            continue;
        }
        for (const std::string& name : names) {
            if (name.size() > suffixLength && name.compare(name.size() - suffixLength, suffixLength, kTemporarySuffix) == 0) {
                const stl::sys::string stale = path + "/" + name.c_str();
                if (Win_DeleteFile(stale.c_str())) {
                    QZL::Logger::Warning("SAVEHEAD: 書きかけの一時ファイルを削除しました \"%s\"", stale.c_str());
                }
            }
        }
    }
}

void SAVEHEAD_CheckRecordFolders()
{
    const stl::sys::string root = UserRoot();
    if (root.empty()) {
        return;
    }
    for (const char* folder : kRecordFolders) {
        const stl::sys::string path = root + folder;
        // A folder not made yet is made by the first save, in a user folder that was found writable.
        if (Win_DirectoryExists(path.c_str()) && !QZL::FolderTakesABlock(path.c_str())) {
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
