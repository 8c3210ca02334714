/*
 * Redirects one imported function of a loaded ELF module by swapping the pointer its calls go
 * through, and hands back the function that was there. PatchImport drives the work: ReadImage
 * finds the load bias and dynamic section, ReadTables collects the tables listed there, FindNeeded
 * settles which library is meant, and FindSlot finds the relocation that owns the pointer. Each
 * step needs the results of the one before. The structures passed between them only point into the
 * module's memory, so the module must stay mapped throughout the call.
 */
#include "Debug/QZLPatchImport.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <strings.h>

#include <cstring>

#include "debughelp/ModuleImage.h"
#include "win/WinKernel.h"

namespace QZL {

namespace {

// Where a module lies in memory: bias is what turns a link-time address into a real one, and low
// up to but not including high is the range the module occupies.
struct Image {
    uintptr_t bias = 0;
    uintptr_t low = 0;
    uintptr_t high = 0;
    const ElfW(Dyn)* dynamic = nullptr;
};

// Fills the image from the module's ELF header, or returns false when the magic, word size or file
// type does not fit this process.
bool ReadImage(const uint8_t* module, Image& image)
{
    const ElfW(Ehdr)* header = reinterpret_cast<const ElfW(Ehdr)*>(module);
    if (memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        (header->e_type != ET_EXEC && header->e_type != ET_DYN)) {
        return false;
    }
    const ElfW(Phdr)* ph = reinterpret_cast<const ElfW(Phdr)*>(module + header->e_phoff);
    uintptr_t firstLoad = UINTPTR_MAX;
    uintptr_t dynamicAddress = 0;
    for (int i = 0; i < header->e_phnum; ++i) {
        if (ph[i].p_type == PT_LOAD) {
            // Only a segment mapped from file offset 0 contains the header, so its link-time
            // address is the one to compare with the module pointer. A shared object with 0 here
            // gets its own load address as bias; a program linked at 0x400000 and loaded there
            // gets bias 0.
            if (ph[i].p_offset == 0 && firstLoad == UINTPTR_MAX) {
                firstLoad = ph[i].p_vaddr;
            }
            // Still a link-time address here; the bias is added once it is known, after the loop.
            image.high = ph[i].p_vaddr + ph[i].p_memsz > image.high ? ph[i].p_vaddr + ph[i].p_memsz : image.high;
        } else if (ph[i].p_type == PT_DYNAMIC) {
            dynamicAddress = ph[i].p_vaddr;
        }
    }
    // Without the header's segment there is no bias, and without a dynamic section there are no
    // imports to search.
    if (firstLoad == UINTPTR_MAX || dynamicAddress == 0) {
        return false;
    }
    // The header lies at the first loaded segment's address plus the load bias.
    image.bias = reinterpret_cast<uintptr_t>(module) - firstLoad;
    image.low = reinterpret_cast<uintptr_t>(module);
    image.high += image.bias;
    image.dynamic = reinterpret_cast<const ElfW(Dyn)*>(image.bias + dynamicAddress);
    return true;
}

// Tables of the dynamic section. A null pointer means the module has no such table; pltSize and
// relaSize count bytes, not entries.
struct Tables {
    const char* strings = nullptr;
    const ElfW(Sym)* symbols = nullptr;
    const ElfW(Rela)* plt = nullptr;
    size_t pltSize = 0;
    const ElfW(Rela)* rela = nullptr;
    size_t relaSize = 0;
    const ElfW(Half)* versions = nullptr;
    const ElfW(Verneed)* needed = nullptr;
    size_t neededCount = 0;
};

// Walks the dynamic section up to its DT_NULL entry. Addresses go through PatchImportRva because a
// loader may or may not have relocated them in place, while sizes and counts are taken as they
// are.
void ReadTables(const Image& image, Tables& t)
{
    for (const ElfW(Dyn)* d = image.dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_STRTAB:
            t.strings = reinterpret_cast<const char*>(PatchImportRva(image.bias, d->d_un.d_ptr));
            break;
        case DT_SYMTAB:
            t.symbols = reinterpret_cast<const ElfW(Sym)*>(PatchImportRva(image.bias, d->d_un.d_ptr));
            break;
        case DT_JMPREL:
            t.plt = reinterpret_cast<const ElfW(Rela)*>(PatchImportRva(image.bias, d->d_un.d_ptr));
            break;
        case DT_PLTRELSZ:
            t.pltSize = d->d_un.d_val;
            break;
        case DT_RELA:
            t.rela = reinterpret_cast<const ElfW(Rela)*>(PatchImportRva(image.bias, d->d_un.d_ptr));
            break;
        case DT_RELASZ:
            t.relaSize = d->d_un.d_val;
            break;
        case DT_VERSYM:
            t.versions = reinterpret_cast<const ElfW(Half)*>(PatchImportRva(image.bias, d->d_un.d_ptr));
            break;
        case DT_VERNEED:
            t.needed = reinterpret_cast<const ElfW(Verneed)*>(PatchImportRva(image.bias, d->d_un.d_ptr));
            break;
        case DT_VERNEEDNUM:
            t.neededCount = d->d_un.d_val;
            break;
        default:
            break;
        }
    }
}

const char* BaseName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The needed library of the module that matches the name, or null.
const char* FindNeeded(const Image& image, const Tables& t, const char* library)
{
    // DT_NEEDED holds an offset into the string table, so the caller must have checked that
    // t.strings is set. Case is ignored and a folder on either side does not matter. The module's
    // own spelling is returned, which FindSlot later compares exactly.
    for (const ElfW(Dyn)* d = image.dynamic; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_NEEDED) {
            const char* name = t.strings + d->d_un.d_val;
            if (strcasecmp(name, library) == 0 || strcasecmp(BaseName(name), BaseName(library)) == 0) {
                return name;
            }
        }
    }
    return nullptr;
}

// The library a versioned symbol is bound to, and the version's name; null when the symbol
// carries no version requirement.
const char* VersionFile(const Tables& t, size_t symbolIndex, const char** versionName)
{
    *versionName = nullptr;
    if (!t.versions || !t.needed) {
        return nullptr;
    }
    // The top bit only marks a hidden version and is not part of the index. Indices 0 and 1 are
    // reserved for local and plain global symbols, so they name no library.
    const ElfW(Half) version = t.versions[symbolIndex] & 0x7FFF;
    if (version <= 1) {
        return nullptr;
    }
    // Both levels are chains of byte offsets: vn_aux and vn_next count from the current library
    // record, vna_next from the current version record. The counts end the loops, not the offsets.
    const ElfW(Verneed)* need = t.needed;
    for (size_t i = 0; i < t.neededCount; ++i) {
        const ElfW(Vernaux)* aux = reinterpret_cast<const ElfW(Vernaux)*>(reinterpret_cast<const uint8_t*>(need) +
                                                                          need->vn_aux);
        for (unsigned j = 0; j < need->vn_cnt; ++j) {
            if (aux->vna_other == version) {
                *versionName = t.strings + aux->vna_name;
                return t.strings + need->vn_file;
            }
            aux = reinterpret_cast<const ElfW(Vernaux)*>(reinterpret_cast<const uint8_t*>(aux) + aux->vna_next);
        }
        need = reinterpret_cast<const ElfW(Verneed)*>(reinterpret_cast<const uint8_t*>(need) + need->vn_next);
    }
    return nullptr;
}

// A found import: the pointer to overwrite, and the symbol and version names needed to look the
// function up again.
struct Slot {
    void** address = nullptr;
    const char* name = nullptr;
    const char* versionName = nullptr;
};

// Finds the slot of an undefined symbol bound to the library among relocations of one kind.
bool FindSlot(const Image& image, const Tables& t, const ElfW(Rela)* relocations, size_t bytes, unsigned type,
              const char* needed, void* libraryHandle, const char* function, Slot& slot)
{
    if (!relocations) {
        return false;
    }
    const size_t count = bytes / sizeof(ElfW(Rela));
    for (size_t i = 0; i < count; ++i) {
        const ElfW(Rela)& r = relocations[i];
        const size_t index = ELF64_R_SYM(r.r_info);
        // Relocations without a symbol (relative, by index) name no import.
        if (ELF64_R_TYPE(r.r_info) != type || index == 0) {
            continue;
        }
        const ElfW(Sym)& symbol = t.symbols[index];
        // Only undefined symbols are imports; one defined in the module itself is passed over even
        // when its name matches.
        if (symbol.st_shndx != SHN_UNDEF || strcasecmp(t.strings + symbol.st_name, function) != 0) {
            continue;
        }
        const char* versionName = nullptr;
        const char* file = VersionFile(t, index, &versionName);
        if (file) {
            // Both names come from the module's string table, so they are compared exactly.
            if (strcmp(file, needed) != 0) {
                continue;
            }
        } else if (!dlsym(libraryHandle, t.strings + symbol.st_name)) {
            // An unversioned import counts for the library only when it defines the name.
            continue;
        }
        slot.address = reinterpret_cast<void**>(image.bias + r.r_offset);
        slot.name = t.strings + symbol.st_name;
        slot.versionName = versionName;
        return true;
    }
    return false;
}

}  // namespace

// Accepts an address with or without the bias already added. With bias 0x7f0000000000, 0x1000
// becomes 0x7f0000001000, while 0x7f0000001000 is returned unchanged. With bias 0 a value stays as
// it is.
uintptr_t PatchImportRva(uintptr_t bias, uintptr_t value)
{
    // After the break a zero address yields null, which the callers treat as a missing table.
    if (value == 0) {
        DebugBreak();
        return 0;
    }
    return value >= bias ? value : bias + value;
}

// Returns E_INVALIDARG for a null argument or an unusable header, S_FALSE when the module has no
// matching import to patch, E_FAIL when the slot's memory cannot be queried or its protection
// changed, and S_OK when the replacement is in place. previous may be null.
HRESULT PatchImport(void* module, const char* library, const char* function, void* replacement, void** previous)
{
    if (!module || !library || !function || !replacement) {
        return E_INVALIDARG;
    }
    Image image;
    if (!ReadImage(static_cast<const uint8_t*>(module), image)) {
        return E_INVALIDARG;
    }
    Tables tables;
    ReadTables(image, tables);
    if (!tables.strings || !tables.symbols) {
        return S_FALSE;
    }
    const char* needed = FindNeeded(image, tables, library);
    if (!needed) {
        return S_FALSE;
    }
    // RTLD_NOLOAD gives a handle only when the library is already in the process, so patching
    // never loads one. The handle holds a reference, which is why every later exit closes it.
    void* libraryHandle = dlopen(needed, RTLD_LAZY | RTLD_NOLOAD);
    if (!libraryHandle) {
        return S_FALSE;
    }
    Slot slot;
    // Jump slots, used by ordinary calls through the PLT, are searched first; a GLOB_DAT slot is
    // taken only when none of them matches.
    const bool found =
        FindSlot(image, tables, tables.plt, tables.pltSize, R_X86_64_JUMP_SLOT, needed, libraryHandle, function,
                 slot) ||
        FindSlot(image, tables, tables.rela, tables.relaSize, R_X86_64_GLOB_DAT, needed, libraryHandle, function,
                 slot);
    if (!found) {
        dlclose(libraryHandle);
        return S_FALSE;
    }

    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(slot.address, &info, sizeof(info)) == 0 || info.State != MEM_COMMIT) {
        dlclose(libraryHandle);
        return E_FAIL;
    }
    // The slot's pages may be read-only after relocation, so they are made writable for the
    // exchange. Execute permission is kept where the region had it, because the change covers the
    // whole region and not just the slot.
    const bool executable =
        info.Protect == PAGE_EXECUTE || info.Protect == PAGE_EXECUTE_READ || info.Protect == PAGE_EXECUTE_READWRITE;
    DWORD oldProtect = 0;
    if (!VirtualProtect(info.BaseAddress, info.RegionSize, executable ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE,
                        &oldProtect)) {
        dlclose(libraryHandle);
        return E_FAIL;
    }
    // Exchanged atomically, so a thread calling through the slot meanwhile sees either the old or
    // the new function.
    void* old = __atomic_exchange_n(slot.address, replacement, __ATOMIC_SEQ_CST);
    DWORD ignored = 0;
    const bool restored = VirtualProtect(info.BaseAddress, info.RegionSize, oldProtect, &ignored);
    // A slot not yet bound leads into the module's own lazy-binding stub, which would bind
    // the slot again over the replacement: hand out the function itself instead.
    const uintptr_t target = reinterpret_cast<uintptr_t>(old);
    if (target >= image.low && target < image.high) {
        // Looked up with the version the import asked for, since a library can define several
        // versions of one name. If the lookup fails, the old pointer is handed out as it was.
        void* bound = slot.versionName ? dlvsym(libraryHandle, slot.name, slot.versionName)
                                       : dlsym(libraryHandle, slot.name);
        if (bound) {
            old = bound;
        }
    }
    dlclose(libraryHandle);
    if (!restored) {
        return E_FAIL;
    }
    if (previous) {
        *previous = old;
    }
    return S_OK;
}

}  // namespace QZL
