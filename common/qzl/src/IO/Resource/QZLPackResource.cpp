#include "IO/Resource/QZLPackResource.h"

#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"

namespace QZL {
namespace IO {
namespace Resource {

void ReleaseFileAndResource(const char* path)
{
    Path file(path);
    if (FileManager::GetInstance() && FileManager::IsExist(file)) {
        FileManager::ReleaseByName(file);
    }
    // The file's own release has dropped its resource when this was the last reference;
    // a file still held elsewhere keeps its resource. Without the file (released earlier
    // without its callback, or at shutdown) the resource built from it goes now.
    if (!FileManager::GetInstance() || !FileManager::IsExist(file)) {
        ResourceManager::ReleaseBuiltFrom(StripDirectory(path).c_str(), file);
    }
}

PackResource::PackResource()
{
}

PackResource::~PackResource()
{
    for (const stl::sys::string& entry : mEntries) {
        ReleaseFileAndResource(entry.c_str());
    }
}

bool PackResource::Create(const char* fullPath, const uint8_t*, uint32_t size)
{
    SetUp(fullPath, RESOURCE_TYPE_PACK, size);
    return true;
}

void PackResource::AddEntry(const char* entryPath)
{
    mEntries.push_back(entryPath);
}

}  // namespace Resource
}  // namespace IO
}  // namespace QZL
