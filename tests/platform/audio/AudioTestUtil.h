// Audio test support: fixture writers (WAV, Ogg Vorbis through libvorbisenc, xWMA-shaped RIFF),
// SDL's disk audio driver as the output that a test reads back, pacing of the mixer quantum by
// quantum, and measurements over the captured samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "SndGen.h"
#include "audio/XAudio2.h"

namespace AudioTest {

// ---- fixture writers ----

inline std::vector<float> Sine(int rate, int channels, double seconds, double frequency, double amplitude)
{
    const size_t frames = static_cast<size_t>(seconds * rate + 0.5);
    std::vector<float> out(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const float v = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
        for (int c = 0; c < channels; ++c) {
            out[i * channels + c] = v;
        }
    }
    return out;
}

inline void Append(std::vector<float>& to, const std::vector<float>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

inline bool WriteBytes(const std::string& path, const void* bytes, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    const bool ok = fwrite(bytes, 1, size, f) == size;
    fclose(f);
    return ok;
}

inline bool WriteText(const std::string& path, const std::string& text)
{
    return WriteBytes(path, text.data(), text.size());
}

inline void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// A RIFF file of the form and chunks given in order (id, payload); sizes as written.
inline std::vector<uint8_t> Riff(const char* form, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks)
{
    std::vector<uint8_t> body;
    PutTag(body, form);
    for (const auto& chunk : chunks) {
        PutTag(body, chunk.first.c_str());
        Put32(body, static_cast<uint32_t>(chunk.second.size()));
        body.insert(body.end(), chunk.second.begin(), chunk.second.end());
        if (chunk.second.size() & 1) body.push_back(0);
    }
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    Put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline std::vector<uint8_t> FmtChunk(uint16_t tag, int channels, int rate, int bits, int extraSize = -1)
{
    std::vector<uint8_t> fmt;
    const int align = channels * bits / 8;
    Put16(fmt, tag);
    Put16(fmt, static_cast<uint16_t>(channels));
    Put32(fmt, static_cast<uint32_t>(rate));
    Put32(fmt, static_cast<uint32_t>(rate * align));
    Put16(fmt, static_cast<uint16_t>(align));
    Put16(fmt, static_cast<uint16_t>(bits));
    if (extraSize >= 0) {
        Put16(fmt, static_cast<uint16_t>(extraSize));
        for (int i = 0; i < extraSize; ++i) fmt.push_back(0);
    }
    return fmt;
}

// PCM samples of 8 (unsigned) or 16 (signed) bits.
inline std::vector<uint8_t> PcmBytes(const std::vector<float>& samples, int bits)
{
    std::vector<uint8_t> out;
    for (float s : samples) {
        const float c = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
        if (bits == 8) {
            out.push_back(static_cast<uint8_t>(std::lround(c * 127.0f) + 128));
        } else {
            Put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(c * 32767.0f))));
        }
    }
    return out;
}

inline std::vector<uint8_t> WavBytes(int rate, int channels, int bits, const std::vector<float>& samples)
{
    return Riff("WAVE", {{"fmt ", FmtChunk(WAVE_FORMAT_PCM, channels, rate, bits)}, {"data", PcmBytes(samples, bits)}});
}

inline bool WriteWav(const std::string& path, int rate, int channels, int bits, const std::vector<float>& samples)
{
    const std::vector<uint8_t> bytes = WavBytes(rate, channels, bits, samples);
    return WriteBytes(path, bytes.data(), bytes.size());
}

inline bool WriteOgg(const std::string& path, int rate, int channels, const std::vector<float>& samples)
{
    std::vector<uint8_t> bytes;
    return SndGen::EncodeOgg(samples, rate, bytes, channels, 0.6f) && WriteBytes(path, bytes.data(), bytes.size());
}

// ---- output through SDL's disk driver ----

// Points SDL's audio at a file, so that the device needs no sound card and never waits for one;
// the engine must be created after this. What a test heard comes from the mixer gate.
class DiskOutput {
public:
    explicit DiskOutput(const std::string& folder, int rate = 44100, int channels = 2)
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (folder + "/mix.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        setenv("SDL_AUDIO_FREQUENCY", std::to_string(rate).c_str(), 1);
        setenv("SDL_AUDIO_CHANNELS", std::to_string(channels).c_str(), 1);
    }
    ~DiskOutput()
    {
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
        unsetenv("SDL_AUDIO_FREQUENCY");
        unsetenv("SDL_AUDIO_CHANNELS");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
};

// Lets the mixer run a given number of quanta at a time, and keeps what they mixed. Open it
// before the engine goes. Without an engine it paces the next engine created from its first
// quantum on. What the device wrote to its file is no measure of what the test played: it also
// holds the silence of the device's start and the quanta mixed unpaced before the gate took
// over or after it opened, and how many depends on how long the machine kept the test waiting.
class MixerGate {
public:
    // keepMixed: keep what the quanta mixed for Mixed() (a long run would pile it up).
    explicit MixerGate(IXAudio2* engine = nullptr, bool keepMixed = false) : mpEngine(engine), mKeep(keepMixed)
    {
        XAudio2_SetQuantumHooks(engine, &Before, &After, this);
    }
    ~MixerGate()
    {
        Open();
        XAudio2_SetQuantumHooks(mpEngine, nullptr, nullptr, nullptr);
    }
    // Lets n quanta mix and waits until they have.
    void Run(int quanta)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mAllowed += quanta;
        mCond.notify_all();
        mCond.wait(lock, [this] { return mOpen || mDone >= mAllowed; });
    }
    // Once open: waits until the mixer, running on by itself, has mixed n more quanta.
    void WaitMixed(int quanta)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        const int64_t target = mDone + quanta;
        mCond.wait(lock, [this, target] { return mDone >= target; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mCond.notify_all();
    }
    // What the quanta let through mixed, interleaved as the mastering voice's output.
    std::vector<float> Mixed()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMixed;
    }

private:
    static void Before(void* user)
    {
        MixerGate* gate = static_cast<MixerGate*>(user);
        std::unique_lock<std::mutex> lock(gate->mMutex);
        gate->mCond.wait(lock, [gate] { return gate->mOpen || gate->mStarted < gate->mAllowed; });
        gate->mPaced = gate->mStarted < gate->mAllowed;
        ++gate->mStarted;
    }
    static void After(void* user, const float* output, uint32_t count)
    {
        MixerGate* gate = static_cast<MixerGate*>(user);
        std::lock_guard<std::mutex> lock(gate->mMutex);
        if (gate->mKeep && gate->mPaced) {
            gate->mMixed.insert(gate->mMixed.end(), output, output + count);
        }
        ++gate->mDone;
        gate->mCond.notify_all();
    }

    IXAudio2* mpEngine;
    const bool mKeep;
    std::mutex mMutex;
    std::condition_variable mCond;
    int64_t mAllowed = 0;
    int64_t mStarted = 0;
    int64_t mDone = 0;
    bool mOpen = false;
    bool mPaced = false;  // the quantum under way was let through, not mixed after Open
    std::vector<float> mMixed;
};

// ---- measurements over interleaved samples ----

constexpr size_t NONE = static_cast<size_t>(-1);

inline size_t FirstAbove(const std::vector<float>& s, int channels, int channel, float threshold, size_t from = 0)
{
    for (size_t i = from; i * channels + channel < s.size(); ++i) {
        if (std::fabs(s[i * channels + channel]) > threshold) return i;
    }
    return NONE;
}

inline size_t LastAbove(const std::vector<float>& s, int channels, int channel, float threshold)
{
    for (size_t i = s.size() / channels; i-- > 0;) {
        if (std::fabs(s[i * channels + channel]) > threshold) return i;
    }
    return NONE;
}

inline float Peak(const std::vector<float>& s, int channels, int channel, size_t begin, size_t end)
{
    float peak = 0.0f;
    for (size_t i = begin; i < end && i * channels + channel < s.size(); ++i) {
        peak = std::max(peak, std::fabs(s[i * channels + channel]));
    }
    return peak;
}

inline float Rms(const std::vector<float>& s, int channels, int channel, size_t begin, size_t end)
{
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = begin; i < end && i * channels + channel < s.size(); ++i, ++n) {
        sum += static_cast<double>(s[i * channels + channel]) * s[i * channels + channel];
    }
    return n ? static_cast<float>(std::sqrt(sum / n)) : 0.0f;
}

// Frequency from the rising zero crossings between two frames.
inline double Frequency(const std::vector<float>& s, int channels, int channel, size_t begin, size_t end, int rate)
{
    int crossings = 0;
    for (size_t i = begin + 1; i < end && i * channels + channel < s.size(); ++i) {
        if (s[(i - 1) * channels + channel] < 0.0f && s[i * channels + channel] >= 0.0f) ++crossings;
    }
    return end > begin ? crossings * static_cast<double>(rate) / static_cast<double>(end - begin) : 0.0;
}

}  // namespace AudioTest
