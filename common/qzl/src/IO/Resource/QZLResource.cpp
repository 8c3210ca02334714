/*
 * Gives resources their shared identity (directory-free name, type, size, source path) and
 * destroys them by explicit destructor call plus a free.
 */
#include "IO/Resource/QZLResource.h"

#include "Debug/QZLLogger.h"

namespace QZL {
namespace IO {
namespace Resource {

ResourceBase::ResourceBase() : mType(RESOURCE_TYPE_NONE), mSize(0)
{
}

ResourceBase::~ResourceBase()
{
}

void ResourceBase::SetUp(const char* fullPath, int32_t type, uint32_t size)
{
    mName = StripDirectory(fullPath);
    mType = type;
    mSize = size;
    mSource = Path(fullPath);
}

void DestroyResource(IResource* resource)
{
    if (resource) {
        // The free does not run destructors, so this must come first.
        resource->~IResource();
        Memory::Allocater::Free(resource, Memory::AREA_TYPE_SYS);
    }
}

}  // namespace Resource
}  // namespace IO
}  // namespace QZL
