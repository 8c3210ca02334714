/*
 * Ties shader resources to a renderer through a shared table of function pointers, so this code
 * never touches the graphics device itself. SetHooks has to run before Create, which fails without
 * a create hook; the other hooks are skipped when null.
 */
#include "IO/Resource/QZLShaderResource.h"

#include "IO/Resource/QZLResourceManager.h"

namespace QZL {
namespace IO {
namespace Resource {

namespace {
ShaderResource::Hooks s_hooks = {nullptr, nullptr, nullptr, nullptr};
}

void ShaderResource::SetHooks(const Hooks& hooks)
{
    s_hooks = hooks;
}

// Null means either that no shader was found or that its effect is not set.
void* ShaderResource::FindEffect(const char* name)
{
    ShaderResource* shader = ResourceManager::GetResourceOf<ShaderResource>(name, RESOURCE_TYPE_SHADER);
    return shader ? shader->mpEffect : nullptr;
}

ShaderResource::ShaderResource() : mpEffect(nullptr)
{
}

ShaderResource::~ShaderResource()
{
    // Also runs when Create failed or was never called, so the hook must accept a null mpEffect.
    if (s_hooks.destroy) {
        s_hooks.destroy(*this);
    }
}

bool ShaderResource::Create(const char* fullPath, const uint8_t* bytes, uint32_t size)
{
    SetUp(fullPath, RESOURCE_TYPE_SHADER, size);
    return s_hooks.create ? s_hooks.create(*this, fullPath, bytes, size) : false;
}

void ShaderResource::OnLostDevice()
{
    if (s_hooks.lostDevice) {
        s_hooks.lostDevice(*this);
    }
}

void ShaderResource::OnResetDevice()
{
    if (s_hooks.resetDevice) {
        s_hooks.resetDevice(*this);
    }
}

}  // namespace Resource
}  // namespace IO
}  // namespace QZL
