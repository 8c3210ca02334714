// Named resources built from the bytes of loaded files.
#pragma once

#include <cstdint>

#include "Core/QZLMemory.h"
#include "Core/QZLPath.h"

namespace QZL {
namespace IO {
namespace Resource {

enum RESOURCE_TYPE {
    RESOURCE_TYPE_NONE = 0,
    RESOURCE_TYPE_MODEL = 1,
    RESOURCE_TYPE_TEXTURE = 2,
    RESOURCE_TYPE_ANIMATION = 3,
    RESOURCE_TYPE_SHADER = 4,
    RESOURCE_TYPE_SCRIPT = 5,
    RESOURCE_TYPE_PACK = 6,
};

class IResource {
public:
    virtual ~IResource() {}
    virtual stl::sys::string GetName() const = 0;
    virtual int32_t GetType() const = 0;
};

class ResourceBase : public IResource {
public:
    ResourceBase();
    virtual ~ResourceBase();
    virtual stl::sys::string GetName() const override { return mName; }
    virtual int32_t GetType() const override { return mType; }
    virtual void OnLostDevice() {}
    virtual void OnResetDevice() {}

    uint32_t GetSize() const { return mSize; }
    // The file the resource was built from; a file's release drops only its own resource.
    const Path& GetSourcePath() const { return mSource; }

protected:
    // Every create operation starts here: name (file name with extension), type and size.
    void SetUp(const char* fullPath, int32_t type, uint32_t size);

    stl::sys::string mName;
    int32_t mType;
    uint32_t mSize;
    Path mSource;
};

// Destroys a resource allocated in the system area.
void DestroyResource(IResource* resource);

}  // namespace Resource
}  // namespace IO
}  // namespace QZL
