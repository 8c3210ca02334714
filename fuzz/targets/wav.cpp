// RIFF sound files: "WAVE" (PCM, float and extensible headers) and "XWMA" with its packet table,
// decoded as resident sounds are.
#include <cstring>

#include "FuzzSupport.h"
#include "Sound/QZLSoundPool.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int kind = size >= 12 && memcmp(data + 8, "XWMA", 4) == 0 ? QZL::SoundPool::KIND_XWMA : QZL::SoundPool::KIND_WAVE;
    uint8_t* copy = Fuzz::Copy(data, size);
    {
        QZL::SoundPool::DecodeData decoded;
        decoded.decodeWav("fuzz.wav", copy, static_cast<uint32_t>(size), kind);
    }
    Fuzz::FreeCopy(copy);
    return 0;
}
