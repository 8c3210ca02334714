// Compiled script images: the stored file restored and its header set up as a script start
// does. The code itself is the project's own and is not run here.
#include <cstring>

#include "FuzzSupport.h"
#include "IO/Resource/QZLQZSResource.h"
#include "QZS/QZS.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QZL::IO::Resource::QZSResource* script = new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::Resource::QZSResource();
    if (script->Create("fuzz.qzs", data, static_cast<uint32_t>(size)) && script->GetSize() >= QZS_HEADER_WORDS * 4) {
        QZS_T* qzs = static_cast<QZS_T*>(QZL::Memory::Allocater::Malloc(sizeof(QZS_T), QZL::Memory::AREA_TYPE_SYS));
        memset(qzs, 0, sizeof(*qzs));
        QZS_Setup(qzs, reinterpret_cast<unsigned int*>(script->GetCode()), 0, nullptr, "fuzz.qzs");
        QZS_Release(qzs);
        QZL::Memory::Allocater::Free(qzs, QZL::Memory::AREA_TYPE_SYS);
    }
    QZL::IO::Resource::DestroyResource(script);
    return 0;
}
