// Animation resource: motion data built by the motion code through the hooks it installs.
#pragma once

#include "IO/Resource/QZLResource.h"

namespace QZL {
class AnimationData;

namespace IO {
namespace Resource {

class AnimationResource : public ResourceBase {
public:
    struct Hooks {
        // Builds the motion data into mpAnimationData and names it after the resource;
        // false when the motion is unusable.
        bool (*create)(AnimationResource& resource, const uint8_t* bytes, uint32_t size);
        // Destroys mpAnimationData.
        void (*destroy)(AnimationResource& resource);
    };
    static void SetHooks(const Hooks& hooks);

    AnimationResource();
    virtual ~AnimationResource();

    bool Create(const char* fullPath, const uint8_t* bytes, uint32_t size);
    // Not supported: names the resource, then the assertion.
    bool CreateFromFile(const char* fullPath);

    AnimationData* GetAnimationData() const { return mpAnimationData; }

    AnimationData* mpAnimationData;
};

}  // namespace Resource
}  // namespace IO
}  // namespace QZL
