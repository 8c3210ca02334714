// What the player is told when a file of the game cannot be used: the game's own data
// (packs, scripts, models) ends the program with one message in the player's language;
// saved data that had to be set aside is a notice and the game goes on.
#pragma once

#include "win/WinKernel.h"

namespace QZL {

enum { DATA_FAULT_EXIT_CODE = 2 };

// A data file of the game is damaged or missing: logs it, tells the player in the game's
// language which file it is and to rebuild the data, on standard error and in a box, and
// ends the process with DATA_FAULT_EXIT_CODE. With a hook set (tests) the hook gets the
// message instead and the caller goes on as with a refused file.
void DataFault(const char* path);

// Tells the player something once, in the game's language: the log, standard error and a
// box. The texts are CP932.
void TellPlayer(const char* japanese, const char* english);

// True when a new file of the open folder takes a block of data (the file is removed again):
// false when the folder takes no file or its disk has no room left.
bool FolderTakesABlock(int folder);

// Why the user folder keeps nothing of this run.
enum FolderTrouble {
    FOLDER_UNWRITABLE = 0,  // it takes no file: read-only, or its disk is full
    FOLDER_REFUSED = 1,     // another user's, or other users could change it or the way to it
    FOLDER_UNNAMED = 2,     // there is none: neither XDG_DATA_HOME nor HOME names one
    FOLDER_UNUSABLE = 3,    // it cannot be reached (standard error says why: a path too long, ...)
};

// Tells the player once that the user folder keeps nothing, and why, so that nothing of this run
// (settings, records, saved games) will be saved: standard error, the log when there is one, and
// a box, in the game's language (the locale's before the settings are read). Later calls say
// nothing.
void TellUnwritableFolder(const char* folder, FolderTrouble trouble = FOLDER_UNWRITABLE);
// The trouble of a folder that could not be opened.
FolderTrouble FolderTroubleOf(Win_FolderFault fault);

// The message DataFault gives for a path, in the game's current language.
void FormatDataFault(char* text, unsigned size, const char* path);

// Test seam: when set, DataFault calls it with the path and the message and returns.
typedef void (*DataFaultHook)(const char* path, const char* message);
void SetDataFaultHook(DataFaultHook hook);

}  // namespace QZL
