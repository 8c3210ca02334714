// Texture resource. The image is turned into a device texture by the graphics code, which
// installs the build and destroy hooks.
#pragma once

#include "IO/Resource/QZLResource.h"

namespace QZL {
namespace IO {
namespace Resource {

class TextureResource : public ResourceBase {
public:
    struct Hooks {
        // Builds the texture from the image bytes and fills format, width and height;
        // false (after its own report) when no texture was made.
        bool (*create)(TextureResource& resource, const char* fullPath, const uint8_t* bytes, uint32_t size);
        // Releases what create made.
        void (*destroy)(TextureResource& resource);
    };
    static void SetHooks(const Hooks& hooks);

    TextureResource();
    virtual ~TextureResource();

    bool Create(const char* fullPath, const uint8_t* bytes, uint32_t size);

    // Textures under a path with "_nmip" get one level and point filtering.
    static bool IsNoMipPath(const char* fullPath);

    uint32_t mFormat;   // D3DFORMAT of the image
    uint32_t mWidth;    // of the image, in pixels
    uint32_t mHeight;
    void* mpTexture;    // the device texture, owned
};

}  // namespace Resource
}  // namespace IO
}  // namespace QZL
