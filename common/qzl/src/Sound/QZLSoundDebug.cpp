// Debug pages of the sound system: channels, stream channels, mixer profile, decoded sounds.
#include <cstdio>

#include "Debug/QZLDebugFont.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"

namespace QZL {

namespace {

// Draws the sound system's state as text and simple shapes at a given screen position. Each page
// reads the current values from the channels, the profile counters or the decoded sounds and
// changes none of them. Text goes through DebugFont, whose PushLocate and PopLocate calls must
// stay paired; the background boxes, bars and world markers are drawn only when a renderer exists,
// so the pages also work as text alone.
constexpr uint32_t HEADING = 0xffa0ffa0;
constexpr uint32_t BACKGROUND = 0x800000a0;
constexpr uint32_t TEXT = 0xffffffff;
constexpr float LINE = 14.0f;
constexpr float COLUMN = 160.0f;
constexpr int LINES_PER_COLUMN = 16;

const char* StateMark(int state)
{
    switch (state) {
    case SoundChannel::STATE_START: return "▲";
    case SoundChannel::STATE_PLAY: return "▼";
    case SoundChannel::STATE_PAUSED: return "■";
    default: return "□";
    }
}

bool HasRenderer()
{
    return Renderer::getInstance() != nullptr;
}

// "m:ss" of whole seconds.
void Clock(char* out, size_t size, int seconds)
{
    // Minutes do not roll over into hours: 125 gives "2:05" and 3725 gives "62:05". Callers pass
    // no negative values, which they replace with fixed text.
    snprintf(out, size, "%d:%02d", seconds / 60, seconds % 60);
}

}  // namespace

void Sound::printChannel(float x, float y)
{
    // Rounds up, so 20 channels take (20 + 15) / 16 = 2 columns. With no channels this is 0, and
    // the box is still drawn one column wide.
    const int columns = (mChannelNum + LINES_PER_COLUMN - 1) / LINES_PER_COLUMN;
    const bool renderer = HasRenderer();
    if (renderer) {
        GLPRIM_2DRect(0, x, y, COLUMN * (columns > 0 ? columns : 1), LINE * (LINES_PER_COLUMN + 1), BACKGROUND);
    }
    DebugFont::PushLocate(x, y);
    DebugFont::PrintColor(HEADING, "[SOUND CHANNEL]\n");
    for (int i = 0; i < mChannelNum; ++i) {
        const SoundChannel& ch = mpChannels[i];
        const float lx = x + COLUMN * static_cast<float>(i / LINES_PER_COLUMN);
        // Row 0 holds the heading. Channel 18 lands in column 1, row 3, which is x + 160, y + 42.
        const float ly = y + LINE * static_cast<float>(1 + i % LINES_PER_COLUMN);
        float volume = ch.getCurrentVolume();
        float pan = ch.getCurrentPan();
        if (ch.is3D()) {
            // Beyond the scaler the shown volume falls with distance: scaler 10 at distance 40
            // leaves a quarter. The test against 0 avoids dividing by zero when both are 0.
            if (ch.getDistance() >= ch.getDistanceScaler() && ch.getDistance() > 0.0f) {
                volume *= ch.getDistanceScaler() / ch.getDistance();
            }
            pan = ch.getDisplayPan();
        }
        if (renderer && ch.is3D()) {
            const D3DXVECTOR3 where = ch.getWorldPosition();
            GLPRIM_Cross(0, 0, &where, 0.5f, TEXT);
        }
        DebugFont::PushLocate(lx, ly);
        if (renderer) {
            DebugFont::PrintColor(TEXT, "%s%02d %d\n", StateMark(ch.getState()), i, ch.getSoundId());
            GLPRIM_2DRect(0, lx + 64.0f, ly + 2.0f, volume * 88.0f, 4.0f, 0xff00ff00);
            // The volume bar spans 88 units from lx + 64, and its middle, lx + 108, is the pan's
            // zero. Pan -1 puts the mark at lx + 64 and pan 1 at lx + 152.
            GLPRIM_2DRect(0, lx + 108.0f + pan * 44.0f, ly + 2.0f, 2.0f, 10.0f, 0xffffff00);
            GLPRIM_2DRect(0, lx + 108.0f, ly + 6.0f - ch.getCurrentSurroundPan() * 6.0f, 2.0f, 2.0f, 0xffff00ff);
            // The pitch bar grows from the same middle: a ratio of 1.5 draws 22 units to the
            // right, 0.5 draws 22 to the left. The left bar starts at its far end because its
            // width must be positive.
            const float deviation = ch.getEffectiveRatio() - 1.0f;
            if (deviation > 0.0001f || deviation < -0.0001f) {
                const float width = deviation * 44.0f;
                GLPRIM_2DRect(0, width > 0.0f ? lx + 108.0f : lx + 108.0f + width, ly + 11.0f,
                              width > 0.0f ? width : -width, 2.0f, 0xffff0000);
            }
        } else {
            DebugFont::PrintColor(TEXT, "%s%02d %-3.0f v%4.2f p%5.2f\n", StateMark(ch.getState()), i,
                                  static_cast<double>(ch.getAge()), static_cast<double>(volume),
                                  static_cast<double>(pan));
        }
        DebugFont::PopLocate();
    }
    DebugFont::PopLocate();
}

void Sound::printChannelStream(float x, float y)
{
    if (HasRenderer()) {
        GLPRIM_2DRect(0, x, y, COLUMN * 2.0f, LINE * static_cast<float>(mStreamNum + 1), BACKGROUND);
    }
    DebugFont::PushLocate(x, y);
    DebugFont::PrintColor(HEADING, "[SOUND CHANNEL(STREAM)]\n");
    for (int i = 0; i < mStreamNum; ++i) {
        SoundChannelStream& ch = mpStreams[i];
        const char* mark = StateMark(ch.getState());
        // An idle channel has no file to ask for times, so its row shows placeholders and the loop
        // count.
        if (!ch.isActive()) {
            DebugFont::PrintColor(TEXT, "%s%02d %-5.0f -:--/-:-- [-:--~-:--] L%d\n", mark, i,
                                  static_cast<double>(ch.getAge()), ch.getLoopCount());
            continue;
        }
        const int rate = static_cast<int>(ch.getSampleRate());
        // This call and getLength take the stream callback's lock, so drawing the page can wait
        // for a pass that is decoding.
        const int position = ch.getPosition();
        const int length = ch.getLength();
        char pos[16], total[16], loopStart[16], loopEnd[16];
        // Also covers the -1 that getPosition returns if the stream stops between the isActive
        // test and this call.
        if (position >= 1) Clock(pos, sizeof(pos), position); else snprintf(pos, sizeof(pos), "0:00");
        if (length >= 0) Clock(total, sizeof(total), length); else snprintf(total, sizeof(total), "-:--");
        // Loop points are sample positions, so dividing by the rate gives seconds: 1000000 at
        // 44100 Hz shows as 0:22. An end of 0 means no loop was read.
        if (rate > 0 && ch.getLoopEnd() > 0) {
            Clock(loopStart, sizeof(loopStart), ch.getLoopStart() / rate);
            Clock(loopEnd, sizeof(loopEnd), ch.getLoopEnd() / rate);
        } else {
            snprintf(loopStart, sizeof(loopStart), "-:--");
            snprintf(loopEnd, sizeof(loopEnd), "-:--");
        }
        DebugFont::PrintColor(TEXT, "%s%02d %-5.0f %s/%s [%s~%s] L%d CB%d \n", mark, i,
                              static_cast<double>(ch.getAge()), pos, total, loopStart, loopEnd, ch.getLoopCount(),
                              ch.getBufferIndex());
    }
    DebugFont::PopLocate();
}

void Sound::printProfile(float x, float y)
{
    if (HasRenderer()) {
        GLPRIM_2DRect(0, x, y, COLUMN * 2.0f, LINE * 8.0f, BACKGROUND);
    }
    DebugFont::PushLocate(x, y);
    DebugFont::PrintColor(HEADING, "[SOUND PROFILE]\n");
    if (mProfile) {
        uint64_t audio = 0, total = 0;
        // Adds up the whole ring in 64 bits. The shift by 4 below divides by 16, so the printed
        // values are means per entry only while PROFILE_RING is 16.
        for (int i = 0; i < PROFILE_RING; ++i) {
            audio += mAudioCycles[i];
            total += mTotalCycles[i];
        }
        DebugFont::PrintColor(TEXT, "CyclesSinceLastQuery : %5u/%5u\n", static_cast<unsigned>(audio >> 4),
                              static_cast<unsigned>(total >> 4));
        DebugFont::PrintColor(TEXT, "CyclesPerQuantum     : %5u/%5u\n", mPerformance.MinimumCyclesPerQuantum,
                              mPerformance.MaximumCyclesPerQuantum);
        DebugFont::PrintColor(TEXT, "MemoryUsageInBytes   : %6.1f[KB]\n",
                              static_cast<double>(mPerformance.MemoryUsageInBytes) / 1024.0);
        DebugFont::PrintColor(TEXT, "LatencySamples       : %u\n", mPerformance.CurrentLatencyInSamples);
        DebugFont::PrintColor(TEXT, "Glitches             : %u\n", mPerformance.GlitchesSinceEngineStarted);
        DebugFont::PrintColor(TEXT, "TotalSourceVoice     : %u\n", mPerformance.TotalSourceVoiceCount);
        DebugFont::PrintColor(TEXT, "ActiveMatrixMix      : %u\n", mPerformance.ActiveMatrixMixCount);
    } else {
        DebugFont::PrintColor(TEXT, "Profile Disable\n");
    }
    DebugFont::PopLocate();
}

// One index serves both the decoded data and the memory database, so the two must keep the same
// order. An index out of range draws nothing, while a slot without data shows only the heading.
void SoundPool::printDecodeData(float x, float y, int index)
{
    static const char* const KIND_NAMES[] = {"unknown", "Wave", "Ogg", "xWMA"};
    static const char* const TYPE_NAMES[] = {"INVALID", "BGM", "SE", "VOICE", "AMBIENT", "MASTER"};
    const Sound* sound = Sound::getInstance();
    if (!sound || !sound->isReady() || !mpDecodeData || mMemoryDatabase.isEmpty() || index < 0 ||
        index >= mDecodeNum) {
        return;
    }
    if (HasRenderer()) {
        GLPRIM_2DRect(0, x, y, 320.0f, 106.0f, BACKGROUND);
    }
    DebugFont::PushLocate(x, y);
    DebugFont::PrintColor(HEADING, "[DECODE DATA] %d/%d\n", index, mDecodeNum - 1);
    const DecodeData& data = mpDecodeData[index];
    if (data.getData()) {
        // A kind outside the table falls back to entry 0, "unknown", and the type below to
        // "INVALID". A name added to either table needs its bound raised as well.
        const int kind = data.getKind() >= 0 && data.getKind() <= 3 ? data.getKind() : 0;
        const int type = mMemoryDatabase.getType(index);
        DebugFont::PrintColor(TEXT, "\"%s\"\n", mMemoryDatabase.getPath(index));
        DebugFont::PrintColor(TEXT, "%s, %dch, %dhz, %dbit\n", KIND_NAMES[kind], data.getFormat().nChannels,
                              static_cast<int>(data.getFormat().nSamplesPerSec), data.getFormat().wBitsPerSample);
        DebugFont::PrintColor(TEXT, "SoundType  : %s\n", TYPE_NAMES[type >= 0 && type <= 5 ? type : 0]);
        DebugFont::PrintColor(TEXT, "BufferSize : %d\n", static_cast<int>(data.getBufferSize()));
        DebugFont::PrintColor(TEXT, "FileSize   : %d\n", static_cast<int>(data.getFileSize()));
        DebugFont::PrintColor(TEXT, "xWMA Packet: %d\n", data.getPacketNum());
    }
    DebugFont::PopLocate();
}

}  // namespace QZL
