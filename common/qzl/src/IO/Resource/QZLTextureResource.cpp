/*
 * Hands texture creation and destruction to installed hooks; without a create hook, Create records
 * the identity and returns false.
 */
#include "IO/Resource/QZLTextureResource.h"

#include <cstring>

namespace QZL {
namespace IO {
namespace Resource {

namespace {
TextureResource::Hooks s_hooks = {nullptr, nullptr};
}

void TextureResource::SetHooks(const Hooks& hooks)
{
    s_hooks = hooks;
}

TextureResource::TextureResource() : mFormat(0), mWidth(0), mHeight(0), mpTexture(nullptr)
{
}

TextureResource::~TextureResource()
{
    if (s_hooks.destroy) {
        s_hooks.destroy(*this);
    }
}

bool TextureResource::Create(const char* fullPath, const uint8_t* bytes, uint32_t size)
{
    SetUp(fullPath, RESOURCE_TYPE_TEXTURE, size);
    return s_hooks.create ? s_hooks.create(*this, fullPath, bytes, size) : false;
}

// Case-sensitive search of the whole path, directories included: "tex/wall_nmip.dds" gives true,
// "tex/wall_NMIP.dds" false, and null false.
bool TextureResource::IsNoMipPath(const char* fullPath)
{
    return fullPath && strstr(fullPath, "_nmip") != nullptr;
}

}  // namespace Resource
}  // namespace IO
}  // namespace QZL
