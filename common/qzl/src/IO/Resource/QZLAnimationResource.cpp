/*
 * Represents one animation resource and leaves building and freeing its data to a pair of hooks
 * shared by all instances, so SetHooks must run before Create, which returns false without a
 * create hook.
 */
#include "IO/Resource/QZLAnimationResource.h"

#include "Debug/QZLLogger.h"

namespace QZL {
namespace IO {
namespace Resource {

namespace {
AnimationResource::Hooks s_hooks = {nullptr, nullptr};
}

void AnimationResource::SetHooks(const Hooks& hooks)
{
    s_hooks = hooks;
}

AnimationResource::AnimationResource() : mpAnimationData(nullptr)
{
}

AnimationResource::~AnimationResource()
{
    if (s_hooks.destroy) {
        s_hooks.destroy(*this);
    }
}

bool AnimationResource::Create(const char* fullPath, const uint8_t* bytes, uint32_t size)
{
    SetUp(fullPath, RESOURCE_TYPE_ANIMATION, size);
    return s_hooks.create ? s_hooks.create(*this, bytes, size) : false;
}

bool AnimationResource::CreateFromFile(const char* fullPath)
{
    // Loading from a path alone is unsupported: this asserts and returns false.
    mName = StripDirectory(fullPath);
    mType = RESOURCE_TYPE_ANIMATION;
    QZL_ASSERT(0);
    return false;
}

}  // namespace Resource
}  // namespace IO
}  // namespace QZL
