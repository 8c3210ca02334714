// Shell stand-in: "open" a program, a document or an address, with the meaning of the
// Windows ShellExecuteA. An executable file runs with the parameters (split like a command
// line, double quotes grouping); anything else (an address, a document) goes to the
// desktop's opener, xdg-open. Texts are CP932. The started program runs detached.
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

HINSTANCE ShellExecuteA(void* owner, const char* verb, const char* file, const char* parameters,
                        const char* directory, int show);

// Test seam: when set, ShellExecuteA starts nothing and answers what the hook returns.
// The texts are those given to ShellExecuteA (null parameters become "").
typedef int (*Win_ShellExecuteHook)(const char* verb, const char* file, const char* parameters);
void Win_SetShellExecuteHook(Win_ShellExecuteHook hook);

// Splits a command-line text into words: spaces separate, double quotes group (and are
// dropped), a backslash before a double quote keeps the quote.
void Win_SplitCommandLine(const char* text, std::vector<std::string>& words);
