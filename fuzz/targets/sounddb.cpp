// Sound databases (the resident and the streamed list: {"db": [{"Path": ..., "Type": ...}]}),
// read and then looked up entry by entry.
#include "FuzzSupport.h"
#include "Sound/QZLSoundPool.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* copy = Fuzz::Copy(data, size);
    {
        QZL::SoundPool::Database database;
        if (database.setup(copy, static_cast<uint32_t>(size))) {
            for (int id = -1; id <= database.getNum(); ++id) {
                database.getType(id);
                database.getPath(id);
            }
        }
    }
    Fuzz::FreeCopy(copy);
    return 0;
}
