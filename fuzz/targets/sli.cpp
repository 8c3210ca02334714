// Loop-point texts (".sli") of streamed sounds.
#include "FuzzSupport.h"
#include "Sound/QZLSoundChannel.h"

// Hands a copy of each input to the loop-point parser together with its length, since the bytes
// need not hold a terminator; both results are dropped.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* copy = Fuzz::Copy(data, size);
    int32_t start = 0;
    int32_t end = 0;
    QZL::SoundChannelStream::ParseLoopInfo(reinterpret_cast<const char*>(copy), static_cast<uint32_t>(size), &start, &end);
    Fuzz::FreeCopy(copy);
    return 0;
}
