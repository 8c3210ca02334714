// The six read callbacks: each turns the files of its extensions into one resource kind,
// named by the file name with extension, and drops that resource when the file goes.
#pragma once

#include "IO/QZLFileReadCallback.h"

namespace QZL {
namespace IO {

class TextureReadCallback : public IFileReadCallback {
public:
    virtual bool IsTarget(const char* extension) override { return IsTextureExtension(extension); }
    virtual void OnAttach(const char* name, const uint8_t* bytes, uint32_t size) override;
    virtual void OnDetach(const char* name) override;
    // "dds", "png", "bmp", "tga", "jpg", "jpeg" without regard to case.
    static bool IsTextureExtension(const char* extension);
};

class ModelReadCallback : public IFileReadCallback {
public:
    virtual bool IsTarget(const char* extension) override;
    virtual void OnAttach(const char* name, const uint8_t* bytes, uint32_t size) override;
    virtual void OnDetach(const char* name) override;
};

class ShaderReadCallback : public IFileReadCallback {
public:
    virtual bool IsTarget(const char* extension) override;
    virtual void OnAttach(const char* name, const uint8_t* bytes, uint32_t size) override;
    virtual void OnDetach(const char* name) override;
};

class AnimationReadCallback : public IFileReadCallback {
public:
    virtual bool IsTarget(const char* extension) override;
    virtual void OnAttach(const char* name, const uint8_t* bytes, uint32_t size) override;
    virtual void OnDetach(const char* name) override;
};

class QZSReadCallback : public IFileReadCallback {
public:
    virtual bool IsTarget(const char* extension) override;
    virtual void OnAttach(const char* name, const uint8_t* bytes, uint32_t size) override;
    virtual void OnDetach(const char* name) override;
};

// Pack files ("qzp"): the entries are registered one by one as files from memory, the
// textures first, and recorded in a pack resource.
class PackFileReadCallback : public IFileReadCallback {
public:
    virtual bool IsTarget(const char* extension) override;
    virtual void OnAttach(const char* name, const uint8_t* bytes, uint32_t size) override;
    virtual void OnDetach(const char* name) override;
};

}  // namespace IO
}  // namespace QZL
