/*
 * Keeps one process-wide list of resources, found by name, by script address or by the contents of
 * registered packs. The static calls go through mpInstance and do nothing, or report failure,
 * while it is null. Access to the list is serialized by mLock, and the Locked helpers expect their
 * caller to hold it. Registered resources belong to the list until a release call takes them out
 * and destroys them.
 */
#include "IO/Resource/QZLResourceManager.h"

#include "IO/Resource/QZLPackResource.h"
#include "IO/Resource/QZLQZSResource.h"

#include <new>

#include "Debug/QZLLogger.h"

namespace QZL {
namespace IO {
namespace Resource {

ResourceManager* ResourceManager::mpInstance = nullptr;

void ResourceManager::Create()
{
    if (!mpInstance) {
        // The constructor stores the new object in mpInstance, so the result of new is not needed
        // here.
        new (Memory::AREA_TYPE_SYS) ResourceManager();
    }
}

void ResourceManager::Destroy()
{
    ResourceManager* instance = mpInstance;
    if (instance) {
        // Must run while mpInstance is still set, because ReleaseAll reads it and would return at
        // once after the destructor has cleared it.
        ReleaseAll();
        instance->~ResourceManager();
        Memory::Allocater::Free(instance, Memory::AREA_TYPE_SYS);
    }
}

ResourceManager::ResourceManager()
{
    QZL_ASSERT(!mpInstance && "Already instance constructed.");
    mpInstance = this;
}

ResourceManager::~ResourceManager()
{
    QZL_ASSERT(mpInstance && "Already instance destructed.");
    mpInstance = nullptr;
}

void ResourceManager::Initialize()
{
    ResourceManager* self = mpInstance;
    if (!self) {
        return;
    }
    Thread::ScopedLock lock(self->mLock);
    self->mResources.clear();
    self->mResources.reserve(64);
}

// Linear scan in list order; returns -1 when no name matches. The index holds only while the
// caller keeps mLock, since an erase by another thread would shift it.
int ResourceManager::FindLocked(const char* name) const
{
    for (size_t i = 0; i < mResources.size(); ++i) {
        if (mResources[i]->GetName() == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The index is not checked, so it must come from a search under the same lock. Ownership passes to
// the caller, and later entries move down by one: taking index 1 of A, B, C leaves C at index 1.
IResource* ResourceManager::TakeLocked(int index)
{
    IResource* resource = mResources[index];
    mResources.erase(mResources.begin() + index);
    return resource;
}

// On true the list owns the resource; on false it is neither stored nor destroyed, so it stays
// with the caller.
bool ResourceManager::Register(IResource* resource)
{
    ResourceManager* self = mpInstance;
    if (!resource) {
        Logger::Error("%s リソースがルヌポ[%s]", "ResourceManager::Register", "");
        return false;
    }
    if (!self) {
        return false;
    }
    // A local copy lets the warning below print the name after the lock is let go.
    stl::sys::string name = resource->GetName();
    {
        // The name test and the append under one hold: two threads registering one name
        // cannot both succeed.
        Thread::ScopedLock lock(self->mLock);
        if (self->FindLocked(name.c_str()) < 0) {
            self->mResources.push_back(resource);
            return true;
        }
    }
    Logger::Warning("すでに同名のリソースが登録されています [%s]", name.c_str());
    return false;
}

// Maps an address inside a loaded script to the end of that script's code, and to its start if
// beginOut is given. beginOut is left untouched when null is returned.
const uint8_t* ResourceManager::FindScriptImageEnd(const void* address, const uint8_t** beginOut)
{
    ResourceManager* self = mpInstance;
    if (!self || !address) {
        return nullptr;
    }
    const uint8_t* p = static_cast<const uint8_t*>(address);
    Thread::ScopedLock lock(self->mLock);
    for (IResource* resource : self->mResources) {
        if (resource->GetType() != RESOURCE_TYPE_SCRIPT) {
            continue;
        }
        const QZSResource* script = static_cast<const QZSResource*>(resource);
        const uint8_t* begin = script->GetCode();
        // The range is half open: with code at 0x1000 and a size of 0x20, address 0x101F matches
        // and gives 0x1020, while 0x1020 itself does not match.
        if (begin && p >= begin && p < begin + script->GetSize()) {
            if (beginOut) {
                *beginOut = begin;
            }
            return begin + script->GetSize();
        }
    }
    return nullptr;
}

bool ResourceManager::IsExist(const char* name)
{
    ResourceManager* self = mpInstance;
    if (!self || !name) {
        return false;
    }
    Thread::ScopedLock lock(self->mLock);
    return self->FindLocked(name) >= 0;
}

// Searches the entry lists of the registered packs in list order, so the first pack holding a
// match wins. Both outputs are optional and are written only on success.
bool ResourceManager::FindPackEntry(const char* file, stl::sys::string* pack, stl::sys::string* entry)
{
    ResourceManager* self = mpInstance;
    if (!self || !file || !*file) {
        return false;
    }
    // A name without a directory matches an entry in whatever directory it sits: "a.bin" finds
    // "data/A.BIN", ignoring case. With a directory given, the whole paths are compared instead.
    const bool nameOnly = StripDirectory(file) == file;
    const Path path(file);
    Thread::ScopedLock lock(self->mLock);
    for (IResource* resource : self->mResources) {
        if (resource->GetType() != RESOURCE_TYPE_PACK) {
            continue;
        }
        const PackResource* holder = static_cast<const PackResource*>(resource);
        for (const stl::sys::string& name : holder->GetEntries()) {
            const bool found = nameOnly ? CompareNoCase(StripDirectory(name.c_str()).c_str(), file) == 0
                                        : Path(name.c_str()) == path;
            if (found) {
                if (pack) {
                    *pack = holder->GetSourcePath().GetFullPath();
                }
                if (entry) {
                    *entry = name;
                }
                return true;
            }
        }
    }
    return false;
}

// The pointer is still owned by the list and is returned after the lock is let go, so it is valid
// only until that resource is released.
IResource* ResourceManager::GetResource(const char* name)
{
    ResourceManager* self = mpInstance;
    if (self && name) {
        Thread::ScopedLock lock(self->mLock);
        int index = self->FindLocked(name);
        if (index >= 0) {
            return self->mResources[index];
        }
    }
    Logger::Warning("[%s] File not Found!!:%s", "ResourceManager::GetResource", name ? name : "");
    return nullptr;
}

// A resource is destroyed after the lock is let go: destroying a pack or a model releases
// files, which takes the file manager's lock, and the file manager calls in here while
// holding that one; destroying under this lock could deadlock two threads.
void ResourceManager::Release(const char* name)
{
    ResourceManager* self = mpInstance;
    if (!self || !name) {
        return;
    }
    IResource* taken = nullptr;
    {
        Thread::ScopedLock lock(self->mLock);
        int index = self->FindLocked(name);
        if (index >= 0) {
            taken = self->TakeLocked(index);
        }
    }
    DestroyResource(taken);
}

// Names carry no directory, so files from two directories can share one. The source path check
// keeps a resource built from another file in place, and false tells the caller that nothing was
// released.
bool ResourceManager::ReleaseBuiltFrom(const char* name, const Path& source)
{
    ResourceManager* self = mpInstance;
    if (!self || !name) {
        return false;
    }
    IResource* taken = nullptr;
    {
        Thread::ScopedLock lock(self->mLock);
        int index = self->FindLocked(name);
        if (index >= 0) {
            // A resource that does not derive from ResourceBase gives null here and is left
            // registered, as it has no source path to compare.
            const ResourceBase* base = dynamic_cast<const ResourceBase*>(self->mResources[index]);
            if (base && base->GetSourcePath() == source) {
                taken = self->TakeLocked(index);
            }
        }
    }
    DestroyResource(taken);
    return taken != nullptr;
}

// Searches by pointer value without dereferencing the argument, so a pointer that is not in the
// list is ignored.
void ResourceManager::ReleaseResource(IResource* resource)
{
    ResourceManager* self = mpInstance;
    if (!self || !resource) {
        return;
    }
    IResource* taken = nullptr;
    {
        Thread::ScopedLock lock(self->mLock);
        for (size_t i = 0; i < self->mResources.size(); ++i) {
            if (self->mResources[i] == resource) {
                taken = self->TakeLocked(static_cast<int>(i));
                break;
            }
        }
    }
    DestroyResource(taken);
}

void ResourceManager::ReleaseAll()
{
    ResourceManager* self = mpInstance;
    if (!self) {
        return;
    }
    // Destroying one resource may release others (a pack its entries), so take them from
    // the front one at a time.
    for (;;) {
        // The lock is taken anew on each pass and dropped before the destroy, so nested releases
        // can change the list; no index or iterator is carried over.
        IResource* taken = nullptr;
        {
            Thread::ScopedLock lock(self->mLock);
            if (self->mResources.empty()) {
                break;
            }
            taken = self->TakeLocked(0);
        }
        DestroyResource(taken);
    }
    Thread::ScopedLock lock(self->mLock);
    self->mResources.clear();
}

void ResourceManager::OnLostDevice()
{
    ResourceManager* self = mpInstance;
    if (!self) {
        return;
    }
    // Held across the callbacks, so other threads can neither remove a resource nor change the
    // list during the loop.
    Thread::ScopedLock lock(self->mLock);
    for (IResource* resource : self->mResources) {
        if (ResourceBase* base = dynamic_cast<ResourceBase*>(resource)) {
            base->OnLostDevice();
        }
    }
}

void ResourceManager::OnResetDevice()
{
    ResourceManager* self = mpInstance;
    if (!self) {
        return;
    }
    Thread::ScopedLock lock(self->mLock);
    for (IResource* resource : self->mResources) {
        if (ResourceBase* base = dynamic_cast<ResourceBase*>(resource)) {
            base->OnResetDevice();
        }
    }
}

}  // namespace Resource
}  // namespace IO
}  // namespace QZL
