/*
 * Turns the bytes of a loaded file into a registered resource and takes that resource away again
 * when the file goes. Each callback pairs an extension test with a detach and, for the resource
 * types built here, an attach that differs from the others in the type it names and in whether a
 * failed creation asserts. Two shared helpers do the work, so a change to how resources are
 * registered or released belongs in them and not in the single callbacks.
 */
#include "IO/FileReadCallback/QZLReadCallbacks.h"

#include <new>

#include "Core/QZLPath.h"
#include "Debug/QZLLogger.h"
#include "IO/Resource/QZLAnimationResource.h"
#include "IO/Resource/QZLModelResource.h"
#include "IO/Resource/QZLQZSResource.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLShaderResource.h"
#include "IO/Resource/QZLTextureResource.h"

namespace QZL {
namespace IO {

namespace {

bool InList(const char* extension, const char* const* list)
{
    if (!extension) {
        return false;
    }
    // A nullptr entry ends each list and is what stops this loop, so a new extension goes before
    // it. Case is ignored: "DDS" matches "dds".
    for (; *list; ++list) {
        if (CompareNoCase(extension, *list) == 0) {
            return true;
        }
    }
    return false;
}

enum FailureMode {
    FAILURE_QUIET,   // the resource has reported its own error
    FAILURE_ASSERT,  // the callback raises the assertion
};

// Builds the resource of a file and registers it. A resource that was not created, or
// whose name is taken, is destroyed and not registered.
template <typename T>
void AttachResource(const char* name, const uint8_t* bytes, uint32_t size, FailureMode failure)
{
    T* resource = new (Memory::AREA_TYPE_SYS) T();
    if (!resource->Create(name, bytes, size)) {
        // The resource is not registered yet, so nobody else would destroy it. It goes before the
        // assertion, so nothing is left over if the program carries on from there.
        Resource::DestroyResource(resource);
        if (failure == FAILURE_ASSERT) {
            QZL_ASSERT(0);
        }
        return;
    }
    if (!Resource::ResourceManager::Register(resource)) {
        Resource::DestroyResource(resource);
    }
}

// Drops the resource built from this very file; a resource of the same name built from
// another file stays.
void DetachResource(const char* name)
{
    // The name without its directory finds the resource; the full path tells which file it was
    // built from.
    Resource::ResourceManager::ReleaseBuiltFrom(StripDirectory(name).c_str(), Path(name));
}

// Extensions stand without their dot. None is in two of these lists: the file manager hands a file
// to the first callback that claims it, so a shared one would go to whichever was registered
// first.
const char* const kTextureExtensions[] = {"dds", "png", "bmp", "tga", "jpg", "jpeg", nullptr};
const char* const kModelExtensions[] = {"qzm", "mdl", "pmd", nullptr};
const char* const kShaderExtensions[] = {"fx", "cfx", nullptr};
const char* const kAnimationExtensions[] = {"qzanm", "anm", "vmd", nullptr};
const char* const kScriptExtensions[] = {"qzs", nullptr};

}  // namespace

bool TextureReadCallback::IsTextureExtension(const char* extension)
{
    return InList(extension, kTextureExtensions);
}

void TextureReadCallback::OnAttach(const char* name, const uint8_t* bytes, uint32_t size)
{
    AttachResource<Resource::TextureResource>(name, bytes, size, FAILURE_QUIET);
}

void TextureReadCallback::OnDetach(const char* name)
{
    DetachResource(name);
}

bool ModelReadCallback::IsTarget(const char* extension)
{
    return InList(extension, kModelExtensions);
}

void ModelReadCallback::OnAttach(const char* name, const uint8_t* bytes, uint32_t size)
{
    AttachResource<Resource::ModelResource>(name, bytes, size, FAILURE_ASSERT);
}

void ModelReadCallback::OnDetach(const char* name)
{
    DetachResource(name);
}

bool ShaderReadCallback::IsTarget(const char* extension)
{
    return InList(extension, kShaderExtensions);
}

void ShaderReadCallback::OnAttach(const char* name, const uint8_t* bytes, uint32_t size)
{
    AttachResource<Resource::ShaderResource>(name, bytes, size, FAILURE_QUIET);
}

void ShaderReadCallback::OnDetach(const char* name)
{
    DetachResource(name);
}

bool AnimationReadCallback::IsTarget(const char* extension)
{
    return InList(extension, kAnimationExtensions);
}

void AnimationReadCallback::OnAttach(const char* name, const uint8_t* bytes, uint32_t size)
{
    AttachResource<Resource::AnimationResource>(name, bytes, size, FAILURE_ASSERT);
}

void AnimationReadCallback::OnDetach(const char* name)
{
    DetachResource(name);
}

bool QZSReadCallback::IsTarget(const char* extension)
{
    return InList(extension, kScriptExtensions);
}

void QZSReadCallback::OnAttach(const char* name, const uint8_t* bytes, uint32_t size)
{
    AttachResource<Resource::QZSResource>(name, bytes, size, FAILURE_ASSERT);
}

void QZSReadCallback::OnDetach(const char* name)
{
    DetachResource(name);
}

bool PackFileReadCallback::IsTarget(const char* extension)
{
    // The null test must come before the comparison, as it does in InList for the other callbacks.
    return extension && CompareNoCase(extension, "qzp") == 0;
}

void PackFileReadCallback::OnDetach(const char* name)
{
    DetachResource(name);
}

}  // namespace IO
}  // namespace QZL
