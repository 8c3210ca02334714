// Compiled script resource: the script image restored from its stored, complemented form.
#pragma once

#include "IO/Resource/QZLResource.h"

namespace QZL {
namespace IO {
namespace Resource {

class QZSResource : public ResourceBase {
public:
    QZSResource();
    virtual ~QZSResource();

    // Copies the file into a block of the system area, every byte complemented.
    bool Create(const char* fullPath, const uint8_t* bytes, uint32_t size);

    // The restored code (GetSize() bytes), read in place by the script machine.
    const uint8_t* GetCode() const { return m_pBase; }
    uint8_t* GetCode() { return m_pBase; }

private:
    uint8_t* m_pBase;
};

}  // namespace Resource
}  // namespace IO
}  // namespace QZL
