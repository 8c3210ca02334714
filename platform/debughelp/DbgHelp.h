// Debug-help stand-in: the symbol handler, stack walk, module list and dump writer that the
// fatal-error report looks up by name, with the meaning of the Windows dbghelp and tool-help
// functions. Symbols and source lines come from libdw, the stack walk from libunwind; both
// libraries are loaded at run time by DbgHelp_Load (nothing links them, so their unwinder
// never takes the place of the C++ run time's).
#pragma once

#include <cstdint>
#include <cstdio>

#include "debughelp/ExceptionFilter.h"
#include "win/WinKernel.h"

typedef void* HANDLE;
typedef uint64_t DWORD64;

// Pseudo handles of the calling process and thread.
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
DWORD GetCurrentProcessId();

// The library: a handle when libdw and libunwind could be loaded, else null.
HMODULE DbgHelp_Load();
void DbgHelp_Unload(HMODULE library);
// The library's functions by their Windows names (below), or null.
void* DbgHelp_GetProcAddress(HMODULE library, const char* name);

enum ADDRESS_MODE { AddrMode1616, AddrMode1632, AddrModeReal, AddrModeFlat };

struct ADDRESS64 {
    DWORD64 Offset;
    WORD Segment;
    ADDRESS_MODE Mode;
};

// One frame of a walk. AddrPC is the frame's program counter (the faulting instruction for
// the first frame, a return address for the others), AddrReturn the return address into
// its caller (0 at the outermost frame).
struct STACKFRAME64 {
    ADDRESS64 AddrPC;
    ADDRESS64 AddrReturn;
    ADDRESS64 AddrFrame;
    ADDRESS64 AddrStack;
    ADDRESS64 AddrBStore;
    void* FuncTableEntry;
    DWORD64 Params[4];
    BOOL Far;
    BOOL Virtual;
    DWORD64 Reserved[3];
};

enum : DWORD {
    IMAGE_FILE_MACHINE_I386 = 0x014C,
    IMAGE_FILE_MACHINE_AMD64 = 0x8664,
};

// Symbol of an address: Name holds MaxNameLen characters (the record is followed by room
// for them); C++ names are given demangled.
struct SYMBOL_INFO {
    DWORD SizeOfStruct;
    DWORD TypeIndex;
    DWORD64 Reserved[2];
    DWORD Index;
    DWORD Size;
    DWORD64 ModBase;
    DWORD Flags;
    DWORD64 Value;
    DWORD64 Address;
    DWORD Register;
    DWORD Scope;
    DWORD Tag;
    DWORD NameLen;
    DWORD MaxNameLen;
    char Name[1];
};

// Source line of an address. FileName stays valid until SymCleanup.
struct IMAGEHLP_LINE64 {
    DWORD SizeOfStruct;
    void* Key;
    DWORD LineNumber;
    const char* FileName;
    DWORD64 Address;
};

enum MINIDUMP_TYPE { MiniDumpNormal = 0x0, MiniDumpWithDataSegs = 0x1, MiniDumpWithFullMemory = 0x2 };

struct MINIDUMP_EXCEPTION_INFORMATION {
    DWORD ThreadId;
    EXCEPTION_POINTERS* ExceptionPointers;
    BOOL ClientPointers;
};

// The library's functions (reached through DbgHelp_GetProcAddress).
typedef BOOL (*PFN_SymInitialize)(HANDLE process, const char* searchPath, BOOL invadeProcess);
typedef DWORD64 (*PFN_SymLoadModule64)(HANDLE process, HANDLE file, const char* imageName, const char* moduleName,
                                       DWORD64 baseOfDll, DWORD sizeOfDll);
typedef BOOL (*PFN_StackWalk64)(DWORD machineType, HANDLE process, HANDLE thread, STACKFRAME64* frame,
                                void* contextRecord, void* readMemory, void* functionTableAccess,
                                void* getModuleBase, void* translateAddress);
typedef BOOL (*PFN_SymFromAddr)(HANDLE process, DWORD64 address, DWORD64* displacement, SYMBOL_INFO* symbol);
typedef BOOL (*PFN_SymGetLineFromAddr64)(HANDLE process, DWORD64 address, DWORD* displacement,
                                         IMAGEHLP_LINE64* line);
typedef BOOL (*PFN_SymCleanup)(HANDLE process);
// Writes a text dump (exception, registers, the faulting thread's stack words and the memory
// map) to file, a descriptor open for writing (DbgHelp_FileHandle); the minidump format has no
// reader on this platform. It uses system calls and memory of its own only (no heap, no lock, no
// stdio), so a fatal-signal handler may write it.
typedef BOOL (*PFN_MiniDumpWriteDump)(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE dumpType,
                                      const MINIDUMP_EXCEPTION_INFORMATION* exceptionParam, const void* userStream,
                                      const void* callback);

// A file descriptor as the file handle of the dump writer.
inline HANDLE DbgHelp_FileHandle(int fd)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

// Modules of the running process (tool-help snapshot). modBaseAddr is the module's lowest
// mapped address, the address SymLoadModule64 takes.
enum : DWORD { TH32CS_SNAPMODULE = 0x8 };
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

struct MODULEENTRY32 {
    DWORD dwSize;
    DWORD th32ModuleID;
    DWORD th32ProcessID;
    DWORD GlblcntUsage;
    DWORD ProccntUsage;
    uint8_t* modBaseAddr;
    DWORD modBaseSize;
    HMODULE hModule;
    char szModule[256];
    char szExePath[4096];
};

// The calling process (processId 0 or its own id) lists its loaded objects; another process of
// the user's is read from its memory map (/proc/<id>/maps), each mapped file one module.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL Module32First(HANDLE snapshot, MODULEENTRY32* entry);
BOOL Module32Next(HANDLE snapshot, MODULEENTRY32* entry);
BOOL CloseToolhelp32Snapshot(HANDLE snapshot);
