// Facial files: the first byte names the format (expression motion, base pose, automatic mouth,
// eye information), the rest is the file; checked as the game and as the facial editor take it.
#include "Action/Chr/ChrFacial.h"
#include "FuzzSupport.h"
#include "Viewer/FacialViewer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    uint8_t* copy = Fuzz::Copy(data + 1, size - 1);
    const uint32_t length = static_cast<uint32_t>(size - 1);
    switch (data[0] & 3) {
    case 0: CHRFACIAL_CheckAnm(copy, length); break;
    case 1: CHRFACIAL_CheckBasePose(copy, length); break;
    case 2: CHRFACIAL_CheckAutoMouth(copy, length); break;
    default: CHRFACIAL_CheckEyeInfo(copy, length); break;
    }
    FACIALVIEWER_CheckFile(data[0] & 3, copy, length);  // the facial editor's stricter check
    Fuzz::FreeCopy(copy);
    return 0;
}
