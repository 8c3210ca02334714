// What the file manager hands a file to once it has been read.
#pragma once

#include <cstdint>

namespace QZL {
namespace IO {

class IFileReadCallback {
public:
    virtual ~IFileReadCallback() {}
    // Whether the callback takes files with this extension (the text after the last '.').
    virtual bool IsTarget(const char* extension) = 0;
    // Builds and registers the file's resource. The bytes are the manager's and are freed
    // right after the call. name is the file's full normalised path.
    virtual void OnAttach(const char* name, const uint8_t* bytes, uint32_t size) = 0;
    // Drops the resource built for that file.
    virtual void OnDetach(const char* name) = 0;
};

}  // namespace IO
}  // namespace QZL
