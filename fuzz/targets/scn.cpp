// Stage scene blocks (".scn").
#include "Action/Stage/Stage.h"
#include "FuzzSupport.h"

// Hands a copy of each input to STAGE_ParseScn; its answer and the filled record are dropped
// unread.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* copy = Fuzz::Copy(data, size);
    _STAGE_SCN_T scn;
    STAGE_ParseScn(copy, size, &scn);
    Fuzz::FreeCopy(copy);
    return 0;
}
