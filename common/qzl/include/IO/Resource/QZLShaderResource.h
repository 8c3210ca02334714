// Shader resource: an effect built by the graphics code through the hooks it installs.
#pragma once

#include "IO/Resource/QZLResource.h"

namespace QZL {
namespace IO {
namespace Resource {

class ShaderResource : public ResourceBase {
public:
    struct Hooks {
        // Builds the effect from the file's bytes; false (after its own report) without one.
        bool (*create)(ShaderResource& resource, const char* fullPath, const uint8_t* bytes, uint32_t size);
        void (*destroy)(ShaderResource& resource);
        // Forwarded device loss and reset.
        void (*lostDevice)(ShaderResource& resource);
        void (*resetDevice)(ShaderResource& resource);
    };
    static void SetHooks(const Hooks& hooks);
    // The effect of the shader resource of that name, or null.
    static void* FindEffect(const char* name);

    ShaderResource();
    virtual ~ShaderResource();

    bool Create(const char* fullPath, const uint8_t* bytes, uint32_t size);
    virtual void OnLostDevice() override;
    virtual void OnResetDevice() override;

    void* mpEffect;  // the effect, owned
};

}  // namespace Resource
}  // namespace IO
}  // namespace QZL
