// xWMA writer over libavcodec's WMA 2 encoder (opened at run time, as the decoder opens it).
#include "XwmaWriter.h"

#include <algorithm>

#include "audio/AvCodec.h"

namespace XwmaWriter {

namespace {

int Log2(unsigned v)
{
    int r = 0;
    while (v >>= 1) ++r;
    return r;
}

// Bits written from the most significant end of each byte, as the decoder reads them.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : mOut(out) {}
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            putBit((value >> i) & 1);
        }
    }
    void putBit(unsigned bit)
    {
        if ((mBits & 7) == 0) mOut.push_back(0);
        if (bit) mOut.back() |= static_cast<uint8_t>(0x80 >> (mBits & 7));
        ++mBits;
    }
    void putBits(const std::vector<uint8_t>& from, size_t begin, size_t count)
    {
        for (size_t i = begin; i < begin + count; ++i) {
            putBit((from[i >> 3] >> (7 - (i & 7))) & 1);
        }
    }
    size_t bits() const { return mBits; }

private:
    std::vector<uint8_t>& mOut;
    size_t mBits = 0;
};

// The encoder's frames: fixed block length, no bit reservoir, each padded to its block size.
bool EncodeFrames(const AVCODEC_Functions& av, const std::vector<float>& samples, int rate, int channels,
                  int bitRate, std::vector<std::vector<uint8_t>>& frames, int* frameLen, int* blockAlign,
                  int64_t* usedBitRate)
{
    const AVCodec* codec = av.findEncoder(AV_CODEC_ID_WMAV2);
    AVCodecContext* context = codec ? av.allocContext(codec) : nullptr;
    AVFrame* frame = av.frameAlloc();
    AVPacket* packet = av.packetAlloc();
    bool ok = context && frame && packet;
    if (ok) {
        context->sample_rate = rate;
        context->bit_rate = bitRate;
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av.layoutDefault(&context->ch_layout, channels);
        ok = av.open(context, codec, nullptr) >= 0;
    }
    if (ok) {
        *frameLen = context->frame_size;
        *blockAlign = context->block_align;
        *usedBitRate = context->bit_rate;
        // The decoder sets itself up from the stated bit rate: it must be the one the encoder used.
        ok = context->bit_rate == bitRate;
    }
    const size_t total = samples.size() / static_cast<size_t>(channels);
    for (size_t start = 0; ok; start += static_cast<size_t>(*frameLen)) {
        const bool last = start >= total;
        if (!last) {
            frame->nb_samples = *frameLen;
            frame->format = AV_SAMPLE_FMT_FLTP;
            av.layoutCopy(&frame->ch_layout, &context->ch_layout);
            ok = av.frameGetBuffer(frame, 0) >= 0;
            for (int c = 0; ok && c < channels; ++c) {
                float* plane = reinterpret_cast<float*>(frame->data[c]);
                for (int i = 0; i < *frameLen; ++i) {
                    const size_t at = start + static_cast<size_t>(i);
                    plane[i] = at < total ? samples[at * channels + c] : 0.0f;
                }
            }
            frame->pts = static_cast<int64_t>(start);
            ok = ok && av.sendFrame(context, frame) >= 0;
            av.frameUnref(frame);
        } else {
            ok = av.sendFrame(context, nullptr) >= 0;
        }
        while (ok && av.receivePacket(context, packet) == 0) {
            ok = packet->size == *blockAlign;
            frames.emplace_back(packet->data, packet->data + packet->size);
            av.packetUnref(packet);
        }
        if (last) break;
    }
    av.packetFree(&packet);
    av.frameFree(&frame);
    av.freeContext(&context);
    return ok && !frames.empty();
}

}  // namespace

bool Encode(const std::vector<float>& samples, int rate, int channels, int bitRate, Stream& out)
{
    if ((channels != 1 && channels != 2) || samples.empty()) {
        return false;
    }
    const AVCODEC_Functions* av = AVCODEC_Get();
    std::vector<std::vector<uint8_t>> frames;
    int frameLen = 0, encoderAlign = 0;
    int64_t usedBitRate = 0;
    if (!av || !EncodeFrames(*av, samples, rate, channels, bitRate, frames, &frameLen, &encoderAlign, &usedBitRate) ||
        bitRate % 8 != 0) {
        return false;
    }
    // The decoder's view of the stream, set up as for xWMA (block-length flags 0x1F).
    const int frameBits = Log2(static_cast<unsigned>(frameLen));
    const float bitsPerSample = static_cast<float>(bitRate) / static_cast<float>(channels * rate);
    const int offsetBits = Log2(static_cast<unsigned>(bitsPerSample * frameLen / 8.0 + 0.5)) + 2 + 3;
    int sizes = 4 + (bitRate / channels >= 32000 ? 2 : 0);
    sizes = std::min(sizes, frameBits - 7) + 1;
    const int lengthBits = Log2(static_cast<unsigned>(sizes - 1)) + 1;

    // Each frame after its block-length fields (all "whole frame"): one field for the first,
    // which follows the silent frame that begins the stream, three for those that begin a packet's
    // leftover. The encoder's padding (bytes 'N') is cut, keeping two bytes for its last code.
    std::vector<std::vector<uint8_t>> streams(frames.size());
    std::vector<size_t> streamBits(frames.size());
    for (size_t k = 0; k < frames.size(); ++k) {
        size_t used = frames[k].size();
        while (used > 0 && frames[k][used - 1] == 'N') --used;
        used = std::min(used + 2, frames[k].size());
        BitWriter w(streams[k]);
        w.put(0, k == 0 ? lengthBits : 3 * lengthBits);
        for (size_t i = 0; i < used; ++i) w.put(frames[k][i], 8);
        streamBits[k] = w.bits();
    }

    // Packets a little larger than the encoder's blocks, so every frame begins in its own packet.
    const size_t packetBytes = static_cast<size_t>(encoderAlign) + 64;
    const size_t packetCount = frames.size() + 1;
    const uint32_t frameBytes = static_cast<uint32_t>(frameLen * channels * 2);
    out = Stream();
    out.formatTag = 0x0161;
    out.channels = static_cast<uint16_t>(channels);
    out.sampleRate = static_cast<uint32_t>(rate);
    out.avgBytesPerSec = static_cast<uint32_t>(bitRate / 8);
    out.blockAlign = static_cast<uint16_t>(packetBytes);
    out.bitsPerSample = 16;
    size_t carried = 0;  // bits of the previous frame already written
    for (size_t k = 0; k < packetCount; ++k) {
        std::vector<uint8_t> packet;
        BitWriter w(packet);
        // Packet header: index, frames (one begun before, carried on; the first packet has its
        // silent frame and begins the next), bits of the carried frame that come first.
        w.put(static_cast<uint32_t>(k & 15), 4);
        w.put(k == 0 ? 2 : 1, 4);
        const size_t tail = k > 0 ? streamBits[k - 1] - carried : 0;
        if (tail >= (size_t(1) << offsetBits)) {
            return false;
        }
        w.put(static_cast<uint32_t>(tail), offsetBits);
        if (k > 0) {
            w.putBits(streams[k - 1], carried, tail);
        }
        if (k == 0) {
            // The silent frame: whole-frame block lengths, no mid/side, no channel coded.
            w.put(0, 3 * lengthBits + (channels == 2 ? 1 : 0) + channels);
        }
        if (k < frames.size()) {
            const size_t room = packetBytes * 8 - w.bits();
            if (room < 8) {
                return false;
            }
            carried = std::min(room, streamBits[k]);
            w.putBits(streams[k], 0, carried);
        }
        packet.resize(packetBytes, 0);
        out.packets.insert(out.packets.end(), packet.begin(), packet.end());
        out.table.push_back(static_cast<uint32_t>(k + 1) * frameBytes);
    }
    return true;
}

std::vector<uint8_t> File(const Stream& stream)
{
    std::vector<uint8_t> body;
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(t[i]));
    };
    auto u16 = [&](uint32_t v) {
        body.push_back(static_cast<uint8_t>(v));
        body.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    tag("XWMA");
    tag("fmt ");
    u32(18);
    u16(stream.formatTag);
    u16(stream.channels);
    u32(stream.sampleRate);
    u32(stream.avgBytesPerSec);
    u16(stream.blockAlign);
    u16(stream.bitsPerSample);
    u16(0);
    tag("dpds");
    u32(static_cast<uint32_t>(stream.table.size() * 4));
    for (uint32_t v : stream.table) u32(v);
    tag("data");
    u32(static_cast<uint32_t>(stream.packets.size()));
    body.insert(body.end(), stream.packets.begin(), stream.packets.end());
    if (stream.packets.size() & 1) body.push_back(0);
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    const uint32_t size = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(size >> (8 * i)));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

}  // namespace XwmaWriter
