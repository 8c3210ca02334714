/*
 * Connects D3DX effects to the shader resource class, which keeps them behind the untyped mpEffect
 * pointer. GLSHADER_Init hands that class four hooks that create, release, lose and reset an
 * effect; until it has run, nothing reaches them. GLSHADER_GetEffect then finds a finished effect
 * by resource name.
 */
#include "Graphics/QZLShader.h"

#include "Debug/QZLLogger.h"
#include "Graphics/QZLGraphics.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLShaderResource.h"
#include "d3d9/DXErr.h"

namespace {

using QZL::IO::Resource::ShaderResource;

ID3DXEffect* EffectOf(ShaderResource& resource)
{
    return static_cast<ID3DXEffect*>(resource.mpEffect);
}

bool CreateShaderResource(ShaderResource& resource, const char* fullPath, const uint8_t* bytes, uint32_t size)
{
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCreateEffect(GLDX_GetDevice(), bytes, size, nullptr, nullptr, 0, nullptr, &effect, &errors);
    if (errors) {
        // The reader's or the compiler's own words, for whoever fixes the file.
        QZL::Logger::Print("%s\n", static_cast<const char*>(errors->GetBufferPointer()));
        errors->Release();
    }
    if (FAILED(hr)) {
        QZL::Logger::Error("シェーダー生成失敗[%s] %s", fullPath, DXGetErrorStringA(hr));
        return false;
    }
    resource.mpEffect = effect;
    return effect != nullptr;
}

void DestroyShaderResource(ShaderResource& resource)
{
    if (ID3DXEffect* effect = EffectOf(resource)) {
        effect->Release();
        resource.mpEffect = nullptr;
    }
}

void LostShaderResource(ShaderResource& resource)
{
    // D3DX wants OnLostDevice before a device reset and OnResetDevice after it; without the first,
    // the effect's own device objects would make the reset fail.
    if (ID3DXEffect* effect = EffectOf(resource)) {
        effect->OnLostDevice();
    }
}

void ResetShaderResource(ShaderResource& resource)
{
    if (ID3DXEffect* effect = EffectOf(resource)) {
        effect->OnResetDevice();
    }
}

}  // namespace

void GLSHADER_Init()
{
    ShaderResource::SetHooks({CreateShaderResource, DestroyShaderResource, LostShaderResource, ResetShaderResource});
}

ID3DXEffect* GLSHADER_GetEffect(const char* name)
{
    QZL::IO::Resource::IResource* found = QZL::IO::Resource::ResourceManager::GetResource(name);
    // The type is checked before the cast, so another kind of resource under the same name gives
    // null.
    if (!found || found->GetType() != QZL::IO::Resource::RESOURCE_TYPE_SHADER) {
        return nullptr;
    }
    // No reference is added: the resource keeps the effect.
    return EffectOf(*static_cast<ShaderResource*>(found));
}
