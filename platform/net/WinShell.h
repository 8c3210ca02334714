// Shell stand-in: "open" a document or an address with the meaning of the Windows
// ShellExecuteA, through the desktop's opener (xdg-open); and run a program where the caller
// means one. Texts are CP932. What is started runs detached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/WinKernel.h"

typedef void* HINSTANCE;

// Results of 32 or less are failures.
enum : int {
    SE_ERR_FNF = 2,        // the file was not found
    SE_ERR_ACCESSDENIED = 5,
    SE_ERR_OOM = 8,
    SE_ERR_NOASSOC = 31,   // nothing to open it with
    SHELL_EXECUTE_OK = 42,
};

// Opens a document or an address (a text with "://") with the desktop's opener. A document is
// opened, never run, whatever its execute bit (every file of a vfat or ntfs disk shows one); a
// relative name goes as "./name", so that none reads as an option. The parameters are not used.
HINSTANCE ShellExecuteA(void* owner, const char* verb, const char* file, const char* parameters,
                        const char* directory, int show);
// Runs a program file with the parameters (split like a command line, double quotes grouping),
// in `directory` when one is given. The file itself, also when named from the current folder,
// never one of PATH's; a file without the execute bit is refused (SE_ERR_ACCESSDENIED).
HINSTANCE Win_RunProgram(const char* file, const char* parameters, const char* directory);

// Test seam: when set, ShellExecuteA and Win_RunProgram start nothing and answer what the hook
// returns. The texts are those given to them (null parameters become ""); Win_RunProgram's verb
// is "run".
typedef int (*Win_ShellExecuteHook)(const char* verb, const char* file, const char* parameters);
void Win_SetShellExecuteHook(Win_ShellExecuteHook hook);

// Splits a command-line text into words: spaces separate, double quotes group (and are
// dropped), a backslash before a double quote keeps the quote.
void Win_SplitCommandLine(const char* text, std::vector<std::string>& words);
