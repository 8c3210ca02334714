/*
 * Finds loaded images through the dynamic linker's list and memory regions through the text of
 * /proc/<id>/maps. VirtualQuery walks this process's map until a region holds the address and
 * translates its permission letters to PAGE_ values. VirtualProtect asks VirtualQuery first, to
 * refuse unmapped addresses and to learn the old protection, then calls mprotect on whole pages.
 * Nothing is cached, so each answer describes the map as it was during that call.
 */
#include "ModuleImage.h"

#include <link.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

struct Search {
    const char* name;
    void* base;
};

// Callback of dl_iterate_phdr: 0 goes on to the next object, 1 ends the walk. The executable is
// recognised by its empty path, so a search by name never matches it.
int FindModule(dl_phdr_info* info, size_t, void* user)
{
    Search* search = static_cast<Search*>(user);
    const char* path = info->dlpi_name ? info->dlpi_name : "";
    const bool executable = path[0] == '\0';
    if (search->name) {
        const char* slash = strrchr(path, '/');
        const char* file = slash ? slash + 1 : path;
        if (executable || strcasecmp(file, search->name) != 0) {
            return 0;
        }
    } else if (!executable) {
        return 0;
    }
    // The image starts where its first loaded segment (which holds the ELF header) lies.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && ph.p_offset == 0) {
            // dlpi_addr is the load offset, not the image's address: a fixed-address program has
            // offset 0 and its first segment at, say, 0x400000, and only the sum is right for both
            // kinds.
            search->base = reinterpret_cast<void*>(info->dlpi_addr + ph.p_vaddr);
            return 1;
        }
    }
    return 0;
}

// Writable wins over readable, as there is no write-only value here: "-w-p" gives PAGE_READWRITE.
DWORD ProtectOf(const char* perms)
{
    const bool r = perms[0] == 'r';
    const bool w = perms[1] == 'w';
    const bool x = perms[2] == 'x';
    if (x) {
        return w ? PAGE_EXECUTE_READWRITE : (r ? PAGE_EXECUTE_READ : PAGE_EXECUTE);
    }
    return w ? PAGE_READWRITE : (r ? PAGE_READONLY : PAGE_NOACCESS);
}

// Takes one exact PAGE_ value, not a combination of flags; anything else gives -1, which
// VirtualProtect refuses.
int ProtOf(DWORD protect)
{
    switch (protect) {
    case PAGE_READONLY:
        return PROT_READ;
    case PAGE_READWRITE:
        return PROT_READ | PROT_WRITE;
    case PAGE_EXECUTE:
        return PROT_EXEC;
    case PAGE_EXECUTE_READ:
        return PROT_READ | PROT_EXEC;
    case PAGE_EXECUTE_READWRITE:
        return PROT_READ | PROT_WRITE | PROT_EXEC;
    case PAGE_NOACCESS:
        return PROT_NONE;
    default:
        return -1;
    }
}

}  // namespace

void* Win_GetModuleBase(const char* name)
{
    Search search = {name, nullptr};
    dl_iterate_phdr(FindModule, &search);
    return search.base;
}

bool Win_ForEachMapRegion(pid_t process, const std::function<bool(const Win_MapRegion&)>& each)
{
    char path[64];
    snprintf(path, sizeof(path), process ? "/proc/%ld/maps" : "/proc/self/maps", static_cast<long>(process));
    FILE* maps = fopen(path, "re");
    if (!maps) {
        return false;
    }
    char line[4096 + 256];
    while (fgets(line, sizeof(line), maps)) {
        Win_MapRegion region;
        unsigned long start = 0, end = 0;
        int fileAt = 0;
        // %n is not counted, so a whole line gives 4. The blank before it also skips the newline
        // of a line without a file, which leaves fileAt at the terminator and the name empty.
        if (sscanf(line, "%lx-%lx %7s %*s %*s %lu %n", &start, &end, region.perms, &region.inode, &fileAt) != 4) {
            continue;
        }
        line[fileAt + strcspn(line + fileAt, "\n")] = '\0';
        region.start = start;
        region.end = end;
        region.file = line + fileAt;
        if (!each(region)) {
            break;
        }
    }
    fclose(maps);
    return true;
}

size_t VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info, size_t length)
{
    if (!info || length < sizeof(*info)) {
        return 0;
    }
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    memset(info, 0, sizeof(*info));
    bool found = false;
    const bool read = Win_ForEachMapRegion(0, [&](const Win_MapRegion& region) {
        if (at < region.start || at >= region.end) {
            return true;
        }
        info->BaseAddress = reinterpret_cast<void*>(region.start);
        info->AllocationBase = info->BaseAddress;
        info->RegionSize = region.end - region.start;
        info->Protect = ProtectOf(region.perms);
        info->AllocationProtect = info->Protect;
        info->State = MEM_COMMIT;
        found = true;
        return false;
    });
    if (!read) {
        return 0;
    }
    // An unmapped address is still an answer: one free page, not the whole gap around it. With
    // 4096-byte pages, 0x12345 gives base 0x12000.
    if (!found) {
        const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        info->BaseAddress = reinterpret_cast<void*>(at & ~(page - 1));
        info->RegionSize = page;
        info->State = MEM_FREE;
        info->Protect = PAGE_NOACCESS;
    }
    return sizeof(*info);
}

BOOL VirtualProtect(void* address, size_t size, DWORD newProtect, DWORD* oldProtect)
{
    const int prot = ProtOf(newProtect);
    if (prot < 0 || !oldProtect) {
        return 0;
    }
    // Asked before mprotect, which would overwrite the answer. The old protection is that of the
    // region holding the first byte, even when the range runs into others.
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(address, &info, sizeof(info)) == 0 || info.State != MEM_COMMIT) {
        return 0;
    }
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    // The end is rounded up, so each page touched is included: 0x20 bytes at 0x1ff0 cover 0x1000
    // to 0x3000. A size of 0 counts as one byte.
    const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + (size ? size : 1) + page - 1) & ~(page - 1);
    if (mprotect(reinterpret_cast<void*>(start), end - start, prot) != 0) {
        return 0;
    }
    *oldProtect = info.Protect;
    return 1;
}
