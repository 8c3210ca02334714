// A streamed sound with its loop file: the input is the loop-point text's length (16 bits), the
// text (".sli") and the Ogg Vorbis file. Both sound systems' ways of playing it run: the loop
// points as the stream channels take them, then the file decoded from memory piece by piece
// through the XAudio2 read loop and through the DirectSound one, each for a few buffers, so
// that a loop plays round more than once.
#include <vector>

#include "FuzzSupport.h"
#include "Sound/QZLOggDec.h"
#include "Sound/QZLSoundChannel.h"

namespace {

const size_t kHead = 2;
const uint32_t kBufferBytes = 16384;
const int kBuffers = 6;

// Plays the file through one read loop; nothing when the decoder does not take it.
template <typename Read>
void Play(const OGGDEC_MEMFILE& file, const OGGDEC_CALLBACKS& callbacks, void (*resetPos)(), Read read)
{
    OGGDEC_MEMFILE source = file;
    OGGDEC_STATE state;
    resetPos();
    if (OGGDEC_Open(&source, &state, callbacks) < 0) {
        return;
    }
    if (OGGDEC_Seekable(&state) && OGGDEC_Info(&state)) {
        OGGDEC_PcmTotal(&state);
        std::vector<uint8_t> buffer(kBufferBytes);
        for (int i = 0; i < kBuffers && read(&state, buffer.data()) != OGGDEC_READ_END; ++i) {
        }
    }
    OGGDEC_Clear(&state);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    OGGDEC_Load(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHead) return 0;
    size_t textSize = static_cast<size_t>(data[0] | (data[1] << 8));
    if (textSize > size - kHead) textSize = size - kHead;
    uint8_t* text = Fuzz::Copy(data + kHead, textSize);
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    QZL::SoundChannelStream::ParseLoopInfo(reinterpret_cast<const char*>(text), static_cast<uint32_t>(textSize),
                                           &loopStart, &loopEnd);
    Fuzz::FreeCopy(text);
    const uint32_t start = static_cast<uint32_t>(loopStart);
    const uint32_t end = static_cast<uint32_t>(loopEnd);

    const size_t oggSize = size - kHead - textSize;
    uint8_t* ogg = Fuzz::Copy(data + kHead + textSize, oggSize);
    const OGGDEC_MEMFILE file = {ogg, static_cast<uint32_t>(oggSize)};
    Play(file, OGGDEC_MemoryCallbacks(), OGGDEC_ResetMemoryPos, [&](OGGDEC_STATE* state, uint8_t* buffer) {
        uint32_t decoded = 0;
        return OGGDEC_Read(state, buffer, kBufferBytes, start, end, &decoded);
    });
    Play(file, OGGDEC_MemoryCallbacksDS(), OGGDEC_ResetMemoryPosDS, [&](OGGDEC_STATE* state, uint8_t* buffer) {
        return OGGDEC_ReadDS(state, buffer, kBufferBytes, start, end);
    });
    Fuzz::FreeCopy(ogg);
    return 0;
}
