// The model and animation resource kinds: model data and motion data built from the bytes
// of loaded files.
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLAnimationData.h"
#include "Graphics/Model/QZLModelData.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLModelResource.h"
#include "IO/Resource/QZLResourceManager.h"

namespace QZL {

namespace {

using IO::Resource::ModelResource;

// A texture that another model (or a pack) already registered: this model takes a
// reference on its file too, so the texture stays while either model uses it.
bool ShareTexture(ModelResource& resource, const char* file)
{
    if (!IO::Resource::ResourceManager::IsExist(file)) {
        return false;
    }
    IO::Resource::IResource* found = IO::Resource::ResourceManager::GetResource(file);
    if (!found) {
        return true;
    }
    const Path& source = static_cast<IO::Resource::ResourceBase*>(found)->GetSourcePath();
    if (IO::FileManager::GetInstance() && IO::FileManager::IsExist(source) &&
        IO::FileManager::Load(source, false) != IO::FileManager::INVALID_HANDLE) {
        resource.mTexturePaths.push_back(source.GetFullPath());
    }
    return true;
}

bool CreateModelResource(ModelResource& resource, const uint8_t* bytes, uint32_t size)
{
    ModelData* data = new (Memory::AREA_TYPE_SYS) ModelData();
    data->Create(bytes, size);
    resource.mpModelData = data;
    for (const auto& entry : data->mTextures) {
        if (!ShareTexture(resource, entry.second.c_str())) {
            resource.QueueTexture(entry.second.c_str());
        }
    }
    return true;
}

void DestroyModelResource(ModelResource& resource)
{
    delete resource.mpModelData;
    resource.mpModelData = nullptr;
}

}  // namespace

void GLMODEL_Init()
{
    ModelResource::SetHooks({CreateModelResource, DestroyModelResource});
    AnimationData::InstallResourceHooks();
}

}  // namespace QZL
