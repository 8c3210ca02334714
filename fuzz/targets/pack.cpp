// Packs (".qzp"): the header and entry table checked, every entry registered as a file (scripts
// and motions built into their resources), then the pack and its entries released.
#include "FuzzSupport.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"

using QZL::IO::FileManager;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FileManager::Create();
    QZL::IO::Resource::ResourceManager::Create();
    FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::QZSReadCallback());
    FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::AnimationReadCallback());
    FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::PackFileReadCallback());
    FileManager::RegistFromMemory(QZL::Path("data/fuzz.qzp"), data, static_cast<uint32_t>(size));
    FileManager::ReleaseByName(QZL::Path("data/fuzz.qzp"));
    FileManager::Destroy();
    QZL::IO::Resource::ResourceManager::Destroy();
    return 0;
}
