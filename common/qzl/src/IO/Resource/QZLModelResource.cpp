/*
 * Represents one model resource together with the textures loaded for it. Shared hooks build and
 * free the model data, so they must be set before Create. QueueTexture needs the source path that
 * SetUp takes in Create.
 */
#include "IO/Resource/QZLModelResource.h"

#include "Debug/QZLLogger.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLPackResource.h"
#include "IO/Resource/QZLResourceManager.h"

namespace QZL {
namespace IO {
namespace Resource {

namespace {
ModelResource::Hooks s_hooks = {nullptr, nullptr};
}

void ModelResource::SetHooks(const Hooks& hooks)
{
    s_hooks = hooks;
}

ModelResource::ModelResource() : mpModelData(nullptr)
{
}

ModelResource::~ModelResource()
{
    // Textures go first, while the model itself still exists for the destroy hook.
    for (const stl::sys::string& path : mTexturePaths) {
        ReleaseFileAndResource(path.c_str());
    }
    if (s_hooks.destroy) {
        s_hooks.destroy(*this);
    }
}

bool ModelResource::Create(const char* fullPath, const uint8_t* bytes, uint32_t size)
{
    SetUp(fullPath, RESOURCE_TYPE_MODEL, size);
    return s_hooks.create ? s_hooks.create(*this, bytes, size) : false;
}

bool ModelResource::CreateFromFile(const char* fullPath)
{
    mName = StripDirectory(fullPath);
    mType = RESOURCE_TYPE_MODEL;
    QZL_ASSERT(0);
    return false;
}

void ModelResource::QueueTexture(const char* textureFileName)
{
    if (!textureFileName || ResourceManager::IsExist(textureFileName)) {
        return;
    }
    // The texture lies in the model's folder.
    stl::sys::string path = mSource.GetDirectory() + textureFileName;
    // Only accepted loads are remembered, so the destructor releases just what this model
    // requested.
    if (FileManager::Load(Path(path), false) != FileManager::INVALID_HANDLE) {
        mTexturePaths.push_back(path);
    }
}

}  // namespace Resource
}  // namespace IO
}  // namespace QZL
