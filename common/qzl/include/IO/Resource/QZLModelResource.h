// Model resource: model data built by the model code through the hooks it installs, and
// the textures the model queued for loading.
#pragma once

#include "IO/Resource/QZLResource.h"

namespace QZL {
class ModelData;

namespace IO {
namespace Resource {

class ModelResource : public ResourceBase {
public:
    struct Hooks {
        // Builds the model data into mpModelData and calls QueueTexture for each texture
        // file of its texture map, in the map's order; false when the model is unusable.
        bool (*create)(ModelResource& resource, const uint8_t* bytes, uint32_t size);
        // Destroys mpModelData.
        void (*destroy)(ModelResource& resource);
    };
    static void SetHooks(const Hooks& hooks);

    ModelResource();
    // Releases the textures this model queued, then its model data.
    virtual ~ModelResource();

    bool Create(const char* fullPath, const uint8_t* bytes, uint32_t size);
    // Not supported: names the resource, then the assertion.
    bool CreateFromFile(const char* fullPath);

    // A texture file of the model: when no resource of that name exists yet, it is queued
    // for loading from the model's folder and recorded, so this model releases it.
    void QueueTexture(const char* textureFileName);

    const stl::sys::vector<stl::sys::string>& GetTexturePaths() const { return mTexturePaths; }
    ModelData* GetModelData() const { return mpModelData; }

    stl::sys::vector<stl::sys::string> mTexturePaths;
    ModelData* mpModelData;
};

}  // namespace Resource
}  // namespace IO
}  // namespace QZL
