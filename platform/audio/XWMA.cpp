// xWMA decoding over libavcodec's "wmav2" and "wmapro" decoders, opened at the first decode.
#include "audio/XWMA.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/AvCodec.h"

namespace {

// xWMA carries no codec setup bytes: its packets are those of the one encoder setting XAudio2
// takes, which the decoders are told here. WMA 2: exponents by VLC, bit reservoir and variable
// block lengths (flags 0x1F). WMA Pro: the sample width and the decoder flags 0xE0.
bool SetupBytes(const AVCODEC_Functions& av, const WAVEFORMATEX* format, AVCodecContext* context)
{
    const int size = format->wFormatTag == WAVE_FORMAT_WMAUDIO2 ? 6 : 18;
    context->extradata = static_cast<uint8_t*>(av.mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->extradata) {
        return false;
    }
    context->extradata_size = size;
    if (format->wFormatTag == WAVE_FORMAT_WMAUDIO2) {
        context->extradata[4] = 0x1F;
    } else {
        context->extradata[0] = static_cast<uint8_t>(format->wBitsPerSample);
        context->extradata[14] = 0xE0;
    }
    return true;
}

int16_t ToPcm16(float v)
{
    const float scaled = std::nearbyint(v * 32768.0f);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// One decoder over one buffer; what it decodes is kept up to the buffer's play length.
class Decoder {
public:
    Decoder(const AVCODEC_Functions& av, uint32_t keep, std::vector<uint8_t>* pcm) : mAv(av), mKeep(keep), mpPcm(pcm)
    {
    }
    ~Decoder()
    {
        mAv.frameFree(&mpFrame);
        mAv.packetFree(&mpPacket);
        mAv.freeContext(&mpContext);
    }

    HRESULT open(const WAVEFORMATEX* format)
    {
        mChannels = format->nChannels;
        const AVCodec* codec =
            mAv.findDecoder(format->wFormatTag == WAVE_FORMAT_WMAUDIO2 ? AV_CODEC_ID_WMAV2 : AV_CODEC_ID_WMAPRO);
        if (!codec) {
            return XAUDIO2_E_NOT_SUPPORTED;
        }
        mpContext = mAv.allocContext(codec);
        mpPacket = mAv.packetAlloc();
        mpFrame = mAv.frameAlloc();
        if (!mpContext || !mpPacket || !mpFrame || !SetupBytes(mAv, format, mpContext)) {
            return XAUDIO2_E_OUT_OF_MEMORY;
        }
        mpContext->sample_rate = static_cast<int>(format->nSamplesPerSec);
        mAv.layoutDefault(&mpContext->ch_layout, format->nChannels);
        mpContext->bit_rate = static_cast<int64_t>(format->nAvgBytesPerSec) * 8;
        mpContext->block_align = format->nBlockAlign;
        mpContext->bits_per_coded_sample = format->wBitsPerSample;
        return mAv.open(mpContext, codec, nullptr) < 0 ? XAUDIO2_E_NOT_SUPPORTED : S_OK;
    }

    // Decodes one packet (null: drains the decoder).
    HRESULT decode(const uint8_t* packet, uint32_t size)
    {
        int result;
        if (packet) {
            // The decoder reads a little past a packet's end: it gets a zero-padded copy.
            mPadded.assign(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            memcpy(mPadded.data(), packet, size);
            mpPacket->data = mPadded.data();
            mpPacket->size = static_cast<int>(size);
            result = mAv.sendPacket(mpContext, mpPacket);
        } else {
            result = mAv.sendPacket(mpContext, nullptr);
        }
        if (result < 0) {
            return XAUDIO2_E_XMA_DECODER_ERROR;
        }
        for (;;) {
            result = mAv.receiveFrame(mpContext, mpFrame);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return S_OK;
            }
            if (result < 0) {
                return XAUDIO2_E_XMA_DECODER_ERROR;
            }
            const HRESULT hr = take(mpFrame);
            mAv.frameUnref(mpFrame);
            if (FAILED(hr)) {
                return hr;
            }
        }
    }

    uint64_t decoded() const { return mDecoded; }
    uint64_t largestFrame() const { return mLargestFrame; }

private:
    HRESULT take(const AVFrame* frame)
    {
        if (frame->ch_layout.nb_channels != mChannels || frame->nb_samples < 0 ||
            (frame->format != AV_SAMPLE_FMT_FLTP && frame->format != AV_SAMPLE_FMT_FLT)) {
            return XAUDIO2_E_XMA_DECODER_ERROR;
        }
        const uint64_t bytes = static_cast<uint64_t>(frame->nb_samples) * mChannels * 2;
        mLargestFrame = std::max(mLargestFrame, bytes);
        mDecoded += bytes;
        if (!mpPcm) {
            return S_OK;
        }
        const bool planar = frame->format == AV_SAMPLE_FMT_FLTP;
        for (int i = 0; i < frame->nb_samples && mpPcm->size() < mKeep; ++i) {
            for (int c = 0; c < mChannels; ++c) {
                const float v = planar ? reinterpret_cast<const float*>(frame->extended_data[c])[i]
                                       : reinterpret_cast<const float*>(frame->extended_data[0])[i * mChannels + c];
                const uint16_t s = static_cast<uint16_t>(ToPcm16(v));
                mpPcm->push_back(static_cast<uint8_t>(s));
                mpPcm->push_back(static_cast<uint8_t>(s >> 8));
            }
        }
        return S_OK;
    }

    const AVCODEC_Functions& mAv;
    const uint64_t mKeep;
    std::vector<uint8_t>* mpPcm;
    int mChannels = 0;
    AVCodecContext* mpContext = nullptr;
    AVPacket* mpPacket = nullptr;
    AVFrame* mpFrame = nullptr;
    std::vector<uint8_t> mPadded;
    uint64_t mDecoded = 0;
    uint64_t mLargestFrame = 0;
};

}  // namespace

bool XWMA_IsFormat(const WAVEFORMATEX* format)
{
    return format && (format->wFormatTag == WAVE_FORMAT_WMAUDIO2 || format->wFormatTag == WAVE_FORMAT_WMAUDIO3);
}

WAVEFORMATEX XWMA_PcmFormat(const WAVEFORMATEX* format)
{
    WAVEFORMATEX pcm;
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = format->nChannels;
    pcm.nSamplesPerSec = format->nSamplesPerSec;
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = static_cast<uint16_t>(format->nChannels * 2);
    pcm.nAvgBytesPerSec = pcm.nBlockAlign * format->nSamplesPerSec;
    pcm.cbSize = 0;
    return pcm;
}

HRESULT XWMA_Decode(const WAVEFORMATEX* format, const uint8_t* packets, uint32_t bytes, const uint32_t* table,
                    uint32_t count, std::vector<uint8_t>* pcm)
{
    if (!XWMA_IsFormat(format) || format->nChannels == 0 || format->nSamplesPerSec == 0) {
        return XAUDIO2_E_NOT_SUPPORTED;
    }
    const uint32_t packetSize = format->nBlockAlign;
    if (!packets || !table || count == 0 || packetSize == 0 || bytes % packetSize != 0 || bytes / packetSize != count) {
        return XAUDIO2_E_INVALID_CALL;
    }
    for (uint32_t i = 1; i < count; ++i) {
        if (table[i] < table[i - 1]) {
            return XAUDIO2_E_INVALID_CALL;
        }
    }
    const uint32_t playBytes = table[count - 1];
    if (playBytes == 0 || playBytes % (format->nChannels * 2u) != 0) {
        return XAUDIO2_E_INVALID_CALL;
    }
    const AVCODEC_Functions* av = AVCODEC_Get();
    if (!av) {
        return XAUDIO2_E_NOT_SUPPORTED;
    }
    // What decodes is kept up to the play length, so a table never sizes an allocation by itself.
    std::vector<uint8_t> kept;
    Decoder decoder(*av, playBytes, pcm ? &kept : nullptr);
    HRESULT hr = decoder.open(format);
    for (uint32_t i = 0; i < count && SUCCEEDED(hr); ++i) {
        hr = decoder.decode(packets + static_cast<size_t>(i) * packetSize, packetSize);
    }
    if (SUCCEEDED(hr)) {
        hr = decoder.decode(nullptr, 0);
    }
    if (FAILED(hr)) {
        return hr;
    }
    // Decoders differ by their start-up delay: a table may count up to two frames more than
    // the packets give here (that tail plays as silence), but no more.
    if (playBytes > decoder.decoded() + 2 * decoder.largestFrame()) {
        return XAUDIO2_E_INVALID_CALL;
    }
    if (pcm) {
        kept.resize(playBytes, 0);
        pcm->swap(kept);
    }
    return S_OK;
}
