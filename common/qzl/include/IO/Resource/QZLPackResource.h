// Pack resource: the list of the entries a pack file registered as files.
#pragma once

#include "IO/Resource/QZLResource.h"

namespace QZL {
namespace IO {
namespace Resource {

class PackResource : public ResourceBase {
public:
    PackResource();
    // Releases the pack's entries: each entry file loses the reference the pack gave it.
    virtual ~PackResource();

    bool Create(const char* fullPath, const uint8_t* bytes, uint32_t size);
    void AddEntry(const char* entryPath);
    const stl::sys::vector<stl::sys::string>& GetEntries() const { return mEntries; }

private:
    stl::sys::vector<stl::sys::string> mEntries;
};

// Releases a file that a pack or a model added, then its resource when the file is gone
// and the resource was built from it.
void ReleaseFileAndResource(const char* path);

}  // namespace Resource
}  // namespace IO
}  // namespace QZL
