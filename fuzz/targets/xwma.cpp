// xWMA sounds: the "XWMA" RIFF file with its "fmt " and "dpds" chunks read as resident sounds are,
// then its packets decoded with their table as a voice plays them.
#include "FuzzSupport.h"
#include "Sound/QZLSoundPool.h"
#include "audio/XWMA.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* copy = Fuzz::Copy(data, size);
    {
        QZL::SoundPool::DecodeData decoded;
        if (decoded.decodeWav("fuzz.xwma", copy, static_cast<uint32_t>(size), QZL::SoundPool::KIND_XWMA)) {
            std::vector<uint8_t> pcm;
            XWMA_Decode(&decoded.getFormat(), decoded.getData(), decoded.getBufferSize(), decoded.getPacketTable(),
                        static_cast<uint32_t>(decoded.getPacketNum()), &pcm);
        }
    }
    Fuzz::FreeCopy(copy);
    return 0;
}
