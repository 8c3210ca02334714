// Models: the sectioned text format, the block text format ("QZM") and PMD, told apart by the
// file's first bytes.
#include "FuzzSupport.h"
#include "Graphics/Model/QZLModelData.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* copy = Fuzz::Copy(data, size);
    {
        QZL::ModelData model;
        model.Create(copy, static_cast<uint32_t>(size));
    }
    Fuzz::FreeCopy(copy);
    return 0;
}
