// The list of named resources. Names are the file names with extension of the files the
// resources came from, compared exactly (case-sensitive).
#pragma once

#include "Core/QZLThread.h"
#include "IO/Resource/QZLResource.h"

namespace QZL {
namespace IO {
namespace Resource {

class ResourceManager {
public:
    static void Create();
    static void Destroy();
    static ResourceManager* GetInstance() { return mpInstance; }

    static void Initialize();
    // Takes the resource over; false (the caller keeps it) when the name is registered.
    static bool Register(IResource* resource);
    static bool IsExist(const char* name);
    static IResource* GetResource(const char* name);
    // The resource of that name when it is of that type, else null.
    template <typename T>
    static T* GetResourceOf(const char* name, int32_t type)
    {
        IResource* resource = GetResource(name);
        return resource && resource->GetType() == type ? static_cast<T*>(resource) : nullptr;
    }
    // Unregisters and destroys the resource of that name; nothing when there is none.
    static void Release(const char* name);
    // As Release, but only when the resource was built from the file at source: the file's
    // release must not take a resource that another file of the same name built.
    static bool ReleaseBuiltFrom(const char* name, const Path& source);
    static void ReleaseResource(IResource* resource);
    // The end of the loaded script image that holds the address, or null when none does:
    // tables that scripts hand over are read only inside their own image. The image's
    // first byte goes to *begin when asked.
    static const uint8_t* FindScriptImageEnd(const void* address, const uint8_t** begin = nullptr);
    // The registered pack that holds a file, named by its path or by its file name alone: the
    // pack's path ("data/0010.qzp") and the entry's path in it; false when no pack holds it.
    static bool FindPackEntry(const char* file, stl::sys::string* pack, stl::sys::string* entry);
    static void ReleaseAll();
    static void OnLostDevice();
    static void OnResetDevice();

    virtual ~ResourceManager();

private:
    ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // Index of the first resource of that name, or -1 (under the lock).
    int FindLocked(const char* name) const;
    // Removes the resource at index from the list (under the lock) and returns it.
    IResource* TakeLocked(int index);

    stl::sys::vector<IResource*> mResources;
    Thread::MutexLock mLock;

    static ResourceManager* mpInstance;
};

}  // namespace Resource
}  // namespace IO
}  // namespace QZL
