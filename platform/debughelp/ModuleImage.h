// Loaded module images and memory regions, with the meaning of the Windows module handle
// (the address of the module's image in memory) and of VirtualQuery / VirtualProtect.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "win/WinKernel.h"

// Address of a loaded module's image (its ELF header): name null for the executable,
// otherwise matched against the file name of each loaded object, without case. Null when
// no loaded object matches.
void* Win_GetModuleBase(const char* name);

enum : DWORD {
    PAGE_NOACCESS = 0x01,
    PAGE_READONLY = 0x02,
    PAGE_READWRITE = 0x04,
    PAGE_EXECUTE = 0x10,
    PAGE_EXECUTE_READ = 0x20,
    PAGE_EXECUTE_READWRITE = 0x40,
};

enum : DWORD { MEM_COMMIT = 0x1000, MEM_FREE = 0x10000 };

struct MEMORY_BASIC_INFORMATION {
    void* BaseAddress;     // start of the region (one mapping of equal protection)
    void* AllocationBase;
    DWORD AllocationProtect;
    size_t RegionSize;
    DWORD State;           // MEM_COMMIT, or MEM_FREE for an unmapped address
    DWORD Protect;
    DWORD Type;
};

// One region of a process's memory map (a line of /proc/<id>/maps).
struct Win_MapRegion {
    uintptr_t start;
    uintptr_t end;
    char perms[8];      // "r-xp"
    unsigned long inode;
    const char* file;   // the mapped file's path, or its name in brackets; "" for none
};
// Calls `each` with every region of the map of `process` (0: this process), in the map's order,
// until it answers false. False when the map cannot be read.
bool Win_ForEachMapRegion(pid_t process, const std::function<bool(const Win_MapRegion&)>& each);

// Describes the region that holds address; 0 when it cannot be read.
size_t VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info, size_t length);
// Changes the protection of the pages covering [address, address + size).
BOOL VirtualProtect(void* address, size_t size, DWORD newProtect, DWORD* oldProtect);
