// Writes xWMA sounds: samples encoded by libavcodec's WMA 2 encoder, its frames laid out as the
// packets of XAudio2's xWMA stream (bit reservoir and block-length fields, which that encoder
// does not write), with the packet table and the "XWMA" RIFF file around them.
#pragma once

#include <cstdint>
#include <vector>

namespace XwmaWriter {

struct Stream {
    // The "fmt " chunk's fields (format tag 0x0161, WMA 2).
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;  // bytes a packet
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> packets;  // whole packets
    std::vector<uint32_t> table;   // cumulative decoded bytes after each packet
};

// Encodes interleaved samples (-1..1) of 1 or 2 channels. The rate and bit rate must give the
// encoder a whole number of bytes a frame (32000 Hz at 64000 or 96000 bits a second does).
bool Encode(const std::vector<float>& samples, int rate, int channels, int bitRate, Stream& out);

// The RIFF file: "XWMA" form with "fmt " (18 bytes, extra size 0), "dpds" and "data".
std::vector<uint8_t> File(const Stream& stream);

}  // namespace XwmaWriter
