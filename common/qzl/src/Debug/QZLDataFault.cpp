/*
 * Tells the player, in Japanese or English, that a data file is unusable or that nothing can be
 * saved. DataFault builds its text with FormatDataFault, logs a warning, then either hands the
 * text to the installed hook and returns, or shows it and ends the process. TellUnwritableFolder
 * prepares its text in both languages and passes them to TellPlayer, which shows one and returns,
 * so the program goes on. Atomic flags keep reports from several threads down to one.
 */
#include "Debug/QZLDataFault.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "IO/QZLFile.h"
#include "IO/Resource/QZLResourceManager.h"
#include "debughelp/ExceptionFilter.h"

namespace QZL {

namespace {

std::atomic<DataFaultHook> s_hook{nullptr};
std::atomic<bool> s_ending{false};
std::atomic<bool> s_toldUnwritable{false};

// Language 0 is Japanese. Before the System exists the user's locale decides instead, 1041 being
// Japanese, so faults during the start are worded correctly too.
bool English()
{
    if (System* system = System::getInstance()) {
        return system->getLanguage() != 0;
    }
    return GetUserDefaultLCID() != 1041;
}

// Standard error takes UTF-8; the game's texts are CP932.
void WriteStandardError(const char* text)
{
    fprintf(stderr, "%s\n", Win_Cp932ToUtf8(text).c_str());
    fflush(stderr);
}

}  // namespace

// Writes nothing when there is no buffer. A null path is shown as an empty name, and text too long
// for the buffer is cut but still terminated.
void FormatDataFault(char* text, unsigned size, const char* path)
{
    if (!text || size == 0) {
        return;
    }
    const char* name = path ? path : "";
    // A file that came out of a pack is named with its folders and the pack that holds it.
    stl::sys::string pack;
    stl::sys::string entry;
    const bool packed = *name && IO::Resource::ResourceManager::FindPackEntry(name, &pack, &entry);
    char file[640];
    if (English()) {
        if (packed) {
            snprintf(file, sizeof(file), "\"%s\" in \"%s\"", entry.c_str(), pack.c_str());
        } else {
            snprintf(file, sizeof(file), "\"%s\"", name);
        }
        snprintf(text, size,
                 "The game's data file %s is damaged or missing.\n"
                 "Rebuild the game data with the run command (scripts/run.sh), then start the game again.",
                 file);
    } else {
        if (packed) {
            // The Japanese sentence names the pack first and the entry second, the reverse of the
            // English one, so the arguments are swapped.
            snprintf(file, sizeof(file), "「%s」の「%s」", pack.c_str(), entry.c_str());
        } else {
            snprintf(file, sizeof(file), "「%s」", name);
        }
        snprintf(text, size,
                 "ゲームのデータファイル%sが壊れているか、見つかりません。\n"
                 "起動コマンド（scripts/run.sh）でデータを作り直してから、もう一度起動してください。",
                 file);
    }
}

// Returns to the caller when a hook is set, so callers must cope with going on without the file;
// without a hook it does not return.
void DataFault(const char* path)
{
    char message[768];
    FormatDataFault(message, sizeof(message), path);
    Logger::Warning("データファイルが使えません [%s]", path ? path : "");
    // Loaded once into a local, so a SetDataFaultHook on another thread cannot change the pointer
    // between the test and the call.
    if (DataFaultHook hook = s_hook.load()) {
        hook(path ? path : "", message);
        return;
    }
    // One message, also when several threads find damaged files at once; none while a fault's
    // report is ending the program.
    bool expected = false;
    // The first thread to flip the flag goes on if it also gets the claim on the process end; the
    // others park here until the process is gone. The loop is needed because pause() returns after
    // each handled signal.
    if (!s_ending.compare_exchange_strong(expected, true) || !Win_ClaimProcessEnd()) {
        for (;;) {
            pause();
        }
    }
    WriteStandardError(message);
    Win_ShowMessageBox(message, "LumivaleRe", MB_OK | MB_ICONERROR | MB_TOPMOST);
    // Leaves without running exit handlers or static destructors, which other threads may still
    // depend on. Standard error was already flushed by WriteStandardError.
    _exit(DATA_FAULT_EXIT_CODE);
}

void TellPlayer(const char* japanese, const char* english)
{
    const char* text = English() ? english : japanese;
    Logger::Warning("%s", text);
    WriteStandardError(text);
    Win_ShowMessageBox(text, "LumivaleRe", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
}

bool FolderTakesABlock(int folder)
{
    // A block, not an empty file: a full disk still takes a new name without data. Made new under
    // its exact name: a leftover, or a link planted there, goes first.
    static const char kProbe[] = "write.probe";
    static const uint8_t kBlock[4096] = {};
    const bool written =
        IO::File::WriteAllAndClose(IO::File::CreateNewIn(folder, kProbe, 0600), kBlock, sizeof(kBlock));
    // Runs whether or not the write succeeded, so a half-written probe does not stay behind on a
    // full disk.
    unlinkat(folder, kProbe, 0);
    return written;
}

// The first call in the process is the one shown; later calls return at once, even for another
// folder or trouble.
void TellUnwritableFolder(const char* folder, FolderTrouble trouble)
{
    if (s_toldUnwritable.exchange(true)) {
        return;
    }
    // Indexed directly by the FolderTrouble value, so both tables must keep the enum's order. The
    // first %s takes the note about the log file, the second the folder; the entry without a
    // folder leaves the last argument unused, which printf permits.
    const char* const japaneseTexts[] = {
        "%sユーザーフォルダ「%s」に書き込めない（読み取り専用か、ディスクがいっぱい）ため、"
        "設定・記録・セーブデータは保存されません。",
        "%sユーザーフォルダ「%s」は他のユーザーのものか、他のユーザーが変更できる場所にあるため使わず、"
        "設定・記録・セーブデータは保存されません。",
        "%sユーザーフォルダがない（XDG_DATA_HOME も HOME もフォルダを指していない）ため、"
        "設定・記録・セーブデータは保存されません。",
        "%sユーザーフォルダ「%s」が使えない（理由は標準エラー出力のとおり）ため、"
        "設定・記録・セーブデータは保存されません。",
    };
    const char* const englishTexts[] = {
        "%sThe user folder \"%s\" cannot be written (it is read-only or its disk is full), so nothing "
        "(settings, records, saved games) will be saved.",
        "%sThe user folder \"%s\" is not used (it belongs to another user, or other users can change it or a "
        "folder on the way to it), so nothing (settings, records, saved games) will be saved.",
        "%sThere is no user folder (neither XDG_DATA_HOME nor HOME names one), so nothing (settings, records, "
        "saved games) will be saved.",
        "%sThe user folder \"%s\" cannot be used (standard error says why), so nothing (settings, records, "
        "saved games) will be saved.",
    };
    const int kind = trouble >= FOLDER_UNWRITABLE && trouble <= FOLDER_UNUSABLE ? trouble : FOLDER_UNWRITABLE;
    const bool noLog = !Logger::IsEnabled();
    const char* name = folder ? folder : "";  // (the text without a folder does not name one)
    char japanese[1536];
    char english[1536];
    snprintf(japanese, sizeof(japanese), japaneseTexts[kind], noLog ? "ログファイルが作成できませんでした\n" : "",
             name);
    snprintf(english, sizeof(english), englishTexts[kind], noLog ? "The log file could not be created.\n" : "", name);
    TellPlayer(japanese, english);
}

FolderTrouble FolderTroubleOf(Win_FolderFault fault)
{
    switch (fault) {
    case WIN_FOLDER_UNNAMED:
        return FOLDER_UNNAMED;
    case WIN_FOLDER_REFUSED:
        return FOLDER_REFUSED;
    case WIN_FOLDER_UNUSABLE:
        return FOLDER_UNUSABLE;
    default:
        return FOLDER_UNWRITABLE;
    }
}

// Passing null brings back the message and process exit in DataFault.
void SetDataFaultHook(DataFaultHook hook)
{
    s_hook.store(hook);
}

}  // namespace QZL
