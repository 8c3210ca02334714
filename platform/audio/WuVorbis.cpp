// The decoder module over libvorbisfile.
#include "audio/WuVorbis.h"

#include <vorbis/vorbisfile.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

const char* const DEFAULT_NAME = "wuvorbis.dll";
const char* const VORBISFILE = "libvorbisfile.so.3";

// What an HMODULE from WuVorbis_LoadLibrary points to. Either library or lookup is set, not both,
// and standIn goes with a library.
struct Module {
    HMODULE library;         // libvorbisfile, or the shared library of another name
    WuVorbis_Lookup lookup;  // a registered module's entry points
    bool standIn;            // the "wuvorbis.dll" module
};

struct Registered {
    std::string name;
    WuVorbis_Lookup lookup;
};

// Held in a function, like the registry itself, so it is constructed at first use, even by a
// static initialiser of another source file.
std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<Registered>& Registry()
{
    static std::vector<Registered> registry;
    return registry;
}

int s_cpuType = 0;
float s_outputScale = 1.0f;

// The size of the structure in the vorbisfile header this was built with.
unsigned QuerySizeofOggVorbisFile()
{
    return static_cast<unsigned>(sizeof(OggVorbis_File));
}

// Processor types: 0 plain; libvorbis picks its own code paths, so the type is only kept.
int DetectCPU()
{
    return 0;
}

void SetCPUType(int type)
{
    s_cpuType = type;
}

void ScaleOutput(float scale)
{
    s_outputScale = scale;
}

// Folds ASCII letters only. The last comparison needs both strings at their end: "ab" against
// "abc" stops at the terminator and 'c' and gives false.
bool EqualsNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

}  // namespace

// Registered names come first, so a test can replace even the default module. The lookup is copied
// into the handle, which therefore keeps working after its name is removed.
HMODULE WuVorbis_LoadLibrary(const char* name)
{
    if (!name) {
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        for (const Registered& r : Registry()) {
            if (EqualsNoCase(r.name.c_str(), name)) {
                return new (std::nothrow) Module{nullptr, r.lookup, false};
            }
        }
    }
    const bool standIn = EqualsNoCase(name, DEFAULT_NAME);
    HMODULE library = LoadLibraryA(standIn ? VORBISFILE : name);
    if (!library) {
        return nullptr;
    }
    Module* module = new (std::nothrow) Module{library, nullptr, standIn};
    if (!module) {
        FreeLibrary(library);
    }
    return module;
}

void* WuVorbis_GetProcAddress(HMODULE handle, const char* name)
{
    Module* module = static_cast<Module*>(handle);
    if (!module || !name) {
        return nullptr;
    }
    if (module->lookup) {
        return module->lookup(name);
    }
    if (!module->standIn) {
        return GetProcAddress(module->library, name);
    }
    if (strcmp(name, "Query_sizeof_OggVorbis_File") == 0) {
        return reinterpret_cast<void*>(&QuerySizeofOggVorbisFile);
    }
    if (strcmp(name, "wu_DetectCPU") == 0) {
        return reinterpret_cast<void*>(&DetectCPU);
    }
    if (strcmp(name, "wu_SetCPUType") == 0) {
        return reinterpret_cast<void*>(&SetCPUType);
    }
    if (strcmp(name, "wu_ScaleOutput") == 0) {
        return reinterpret_cast<void*>(&ScaleOutput);
    }
    // "wu_ov_xxx" is libvorbisfile's "ov_xxx".
    if (strncmp(name, "wu_ov_", 6) == 0) {
        // "wu_ov_read" loses its six-letter prefix and is looked up as "ov_read".
        std::string plain = std::string("ov_") + (name + 6);
        return GetProcAddress(module->library, plain.c_str());
    }
    return nullptr;
}

// The handle is deleted even when FreeLibrary reports failure, so it must not be used again either
// way. A registered module has no library to free and gives 1.
BOOL WuVorbis_FreeLibrary(HMODULE handle)
{
    Module* module = static_cast<Module*>(handle);
    if (!module) {
        return 0;
    }
    BOOL result = 1;
    if (module->library) {
        result = FreeLibrary(module->library);
    }
    delete module;
    return result;
}

// An old entry is erased before the new one is added, which keeps one entry per name whatever its
// case.
void WuVorbis_RegisterModule(const char* name, WuVorbis_Lookup lookup)
{
    if (!name) {
        return;
    }
    std::lock_guard<std::mutex> guard(RegistryLock());
    std::vector<Registered>& registry = Registry();
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (EqualsNoCase(it->name.c_str(), name)) {
            registry.erase(it);
            break;
        }
    }
    if (lookup) {
        registry.push_back(Registered{name, lookup});
    }
}
