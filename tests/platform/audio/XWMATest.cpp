// The xWMA decoder over libavcodec: packets written by libavcodec's WMA 2 encoder decode back to
// their source within the codec's error, and broken tables and packets are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "XwmaWriter.h"
#include "audio/AvCodec.h"
#include "audio/XWMA.h"
#include "platform/audio/AudioTestUtil.h"

namespace {

constexpr int RATE = 32000;

WAVEFORMATEX FormatOf(const XwmaWriter::Stream& s)
{
    return {s.formatTag, s.channels, s.sampleRate, s.avgBytesPerSec, s.blockAlign, s.bitsPerSample, 0};
}

// A rising tone, different in each channel, so that no shift of a period matches it.
std::vector<float> Sweep(int channels, double seconds)
{
    const size_t frames = static_cast<size_t>(seconds * RATE);
    std::vector<float> out(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / RATE;
        for (int c = 0; c < channels; ++c) {
            out[i * channels + c] = static_cast<float>((0.4 - 0.15 * c) * std::sin(2.0 * M_PI * (300.0 + 300.0 * t + 100.0 * c) * t));
        }
    }
    return out;
}

// Signal-to-error ratio in dB of decoded 16-bit samples against the source, at the best shift
// of up to two frames, over the source's middle (the codec's start and end are left out).
double SnrDb(const std::vector<float>& source, const std::vector<uint8_t>& pcm, int channels)
{
    const size_t frames = source.size() / channels;
    const size_t decoded = pcm.size() / 2 / channels;
    auto sample = [&](size_t frame, int c) {
        const size_t at = (frame * channels + c) * 2;
        return static_cast<int16_t>(pcm[at] | (pcm[at + 1] << 8)) / 32768.0;
    };
    double best = -1000.0;
    for (size_t shift = 0; shift <= 4096; ++shift) {
        double signal = 0.0, error = 0.0;
        for (size_t i = 2048; i + 2048 < frames; ++i) {
            for (int c = 0; c < channels; ++c) {
                const double s = source[i * channels + c];
                const double d = i + shift < decoded ? sample(i + shift, c) : 0.0;
                signal += s * s;
                error += (d - s) * (d - s);
            }
        }
        best = std::max(best, 10.0 * std::log10(signal / (error + 1e-12)));
    }
    return best;
}

TEST(XWMATest, DecodesWrittenPacketsBackToTheirSource)
{
    struct Case {
        int channels;
        int bitRate;
    };
    for (const Case& c : {Case{1, 64000}, Case{2, 96000}, Case{2, 64000}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bitRate);
        const std::vector<float> source = Sweep(c.channels, 0.6);
        XwmaWriter::Stream stream;
        ASSERT_TRUE(XwmaWriter::Encode(source, RATE, c.channels, c.bitRate, stream));
        const WAVEFORMATEX format = FormatOf(stream);
        std::vector<uint8_t> pcm;
        ASSERT_EQ(XWMA_Decode(&format, stream.packets.data(), static_cast<uint32_t>(stream.packets.size()),
                              stream.table.data(), static_cast<uint32_t>(stream.table.size()), &pcm),
                  S_OK);
        EXPECT_EQ(pcm.size(), stream.table.back());
        EXPECT_GT(SnrDb(source, pcm, c.channels), 30.0);
    }
}

TEST(XWMATest, RefusesBrokenTablesAndPackets)
{
    XwmaWriter::Stream stream;
    ASSERT_TRUE(XwmaWriter::Encode(Sweep(1, 0.3), RATE, 1, 64000, stream));
    const uint32_t frameBytes = stream.table[0];
    struct Case {
        const char* name;
        void (*spoil)(XwmaWriter::Stream&, WAVEFORMATEX&, uint32_t frameBytes);
        HRESULT result;
    };
    const Case cases[] = {
        {"whole", [](XwmaWriter::Stream&, WAVEFORMATEX&, uint32_t) {}, S_OK},
        {"table entry missing", [](XwmaWriter::Stream& s, WAVEFORMATEX&, uint32_t) { s.table.pop_back(); },
         XAUDIO2_E_INVALID_CALL},
        {"table falls", [](XwmaWriter::Stream& s, WAVEFORMATEX&, uint32_t) { s.table[2] = s.table[1] - 2; },
         XAUDIO2_E_INVALID_CALL},
        {"half a sample", [](XwmaWriter::Stream& s, WAVEFORMATEX&, uint32_t) { s.table.back() += 1; },
         XAUDIO2_E_INVALID_CALL},
        {"nothing to play", [](XwmaWriter::Stream& s, WAVEFORMATEX&, uint32_t) { s.table.assign(s.table.size(), 0); },
         XAUDIO2_E_INVALID_CALL},
        // Two frames beyond what the packets hold are the decoders' start-up; three are not.
        {"table beyond the packets",
         [](XwmaWriter::Stream& s, WAVEFORMATEX&, uint32_t frame) { s.table.back() += 3 * frame; },
         XAUDIO2_E_INVALID_CALL},
        {"part of a packet", [](XwmaWriter::Stream& s, WAVEFORMATEX&, uint32_t) { s.packets.pop_back(); },
         XAUDIO2_E_INVALID_CALL},
        // A first packet whose header counts no frame at all.
        {"broken packet", [](XwmaWriter::Stream& s, WAVEFORMATEX&, uint32_t) { s.packets[0] = 0x00; },
         XAUDIO2_E_XMA_DECODER_ERROR},
        {"no channels", [](XwmaWriter::Stream&, WAVEFORMATEX& f, uint32_t) { f.nChannels = 0; },
         XAUDIO2_E_NOT_SUPPORTED},
        {"not xWMA", [](XwmaWriter::Stream&, WAVEFORMATEX& f, uint32_t) { f.wFormatTag = WAVE_FORMAT_PCM; },
         XAUDIO2_E_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XwmaWriter::Stream spoilt = stream;
        WAVEFORMATEX format = FormatOf(stream);
        c.spoil(spoilt, format, frameBytes);
        std::vector<uint8_t> pcm = {1, 2, 3};
        EXPECT_EQ(XWMA_Decode(&format, spoilt.packets.data(), static_cast<uint32_t>(spoilt.packets.size()),
                              spoilt.table.data(), static_cast<uint32_t>(spoilt.table.size()), &pcm),
                  c.result);
        EXPECT_EQ(pcm.size(), c.result == S_OK ? spoilt.table.back() : 3u);
    }
}

// The libraries open at run time: when one is missing or lacks a function, a warning line says
// so and nothing is bound. The system's own open.
TEST(XWMATest, SaysWhenLibavcodecCannotBeOpened)
{
    struct Case {
        const char* avutil;
        const char* avcodec;
        const char* said;
    };
    const Case cases[] = {
        {"libavutil-missing.so.57", "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), "libavutil-missing.so.57"},
        {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), "libavcodec-missing.so.59", "libavcodec-missing.so.59"},
        {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), "libz.so.1", "avcodec_find_decoder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.avcodec);
        testing::internal::CaptureStderr();
        EXPECT_EQ(AVCODEC_Open(c.avutil, c.avcodec), nullptr);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("xWMA sounds cannot be decoded: ", 0), 0u) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    }
    EXPECT_NE(AVCODEC_Get(), nullptr);
}

}  // namespace
