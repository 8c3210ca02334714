// Ogg Vorbis sounds decoded whole from memory, as resident sounds are.
#include "FuzzSupport.h"
#include "Sound/QZLOggDec.h"
#include "Sound/QZLSoundPool.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    OGGDEC_Load(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* copy = Fuzz::Copy(data, size);
    {
        QZL::SoundPool::DecodeData decoded;
        decoded.decodeOgg("fuzz.ogg", copy, static_cast<uint32_t>(size));
    }
    Fuzz::FreeCopy(copy);
    return 0;
}
