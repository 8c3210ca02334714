/*
 * Synthesises sounds from JSON recipes, writes them as WAV or Ogg Vorbis, and builds the JSON
 * databases that list sounds by id. Main loads all recipes before BuildRecipes renders anything;
 * that function shares one set of sound paths among the recipes and pools their database rows.
 * Render mixes a sound from layers or from note tracks, and both go through AddTone, which adds
 * into a float buffer. The mix is limited to full scale only at the end of Render. A failing step
 * returns false and ends the run, and files already written stay.
 */
#include "SndGen.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "GenJson.h"

namespace SndGen {

namespace {

using GenJson::Num;
using GenJson::Str;

constexpr double kPi = 3.14159265358979323846;

bool Fail(std::string* error, const std::string& text)
{
    if (error) {
        *error = text;
    }
    return false;
}

// Deterministic white noise (xorshift32).
struct Noise {
    uint32_t state;
    // Xorshift never leaves a state of 0, which would give a constant -1, so a seed of 0 becomes
    // 1.
    explicit Noise(uint32_t seed) : state(seed ? seed : 1u) {}
    float Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps the low 24 bits onto -1 up to just below 1: 0 gives -1 and 0x800000 gives 0.
        return static_cast<float>(state & 0xFFFFFF) / static_cast<float>(0x800000) - 1.0f;
    }
};

// The times a, d and r are in seconds and s is a level. The defaults give a short rise and fall,
// which softens the edges of a tone that names no envelope.
struct Envelope {
    double a = 0.005, d = 0.0, s = 1.0, r = 0.02;

    // Attack, decay and sustain level at time t of a held note.
    double Held(double t) const
    {
        if (t < a) {
            return a > 0.0 ? t / a : 1.0;
        }
        if (t < a + d) {
            // Falls in a straight line from 1 to s. With a = 0, d = 0.1 and s = 0.5, the level at
            // 0.05 is 0.75. A d of 0 never gets here, so there is no division by zero.
            return 1.0 - (1.0 - s) * (t - a) / d;
        }
        return s;
    }
    // Level at time t of a note released after `held` seconds.
    double At(double t, double held) const
    {
        if (t < held) {
            return Held(t);
        }
        // The release starts from the level reached at `held`, not from s, so a note let go during
        // its attack does not jump. With a = 0.1 and held = 0.05 it fades from 0.5, reaching 0
        // after r seconds.
        return r > 0.0 ? Held(held) * std::max(0.0, 1.0 - (t - held) / r) : 0.0;
    }
};

// Reads the envelope of a layer or of a track, since a track is itself played as a layer. Keys not
// given keep the defaults of Envelope.
Envelope EnvelopeOf(const picojson::value& layer)
{
    const picojson::value& env = GenJson::Get(layer, "env");
    Envelope e;
    e.a = Num(env, "a", e.a);
    e.d = Num(env, "d", e.d);
    e.s = Num(env, "s", e.s);
    e.r = Num(env, "r", e.r);
    return e;
}

// Phase counts whole cycles, not radians, and only its fraction matters. The triangle runs from -1
// at 0 through 0 at 0.25 to 1 at 0.5 and back. Noise ignores the phase, and a name without a
// branch would also end up there, which is why AddTone asks KnownWave first.
double Wave(const std::string& wave, double phase, Noise& noise)
{
    const double p = phase - std::floor(phase);
    if (wave == "sine") {
        return std::sin(2.0 * kPi * p);
    }
    if (wave == "square") {
        return p < 0.5 ? 1.0 : -1.0;
    }
    if (wave == "saw") {
        return 2.0 * p - 1.0;
    }
    if (wave == "triangle") {
        return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
    }
    return noise.Next();
}

// Has to name the same waves as Wave: a branch added there stays unreachable until its name is
// listed here.
bool KnownWave(const std::string& wave)
{
    return wave == "sine" || wave == "square" || wave == "saw" || wave == "triangle" || wave == "noise";
}

// One-pole low-pass or high-pass over the samples.
bool ApplyFilter(const picojson::value& layer, int rate, std::vector<float>& samples, std::string* error)
{
    const picojson::value& filter = GenJson::Get(layer, "filter");
    if (filter.is<picojson::null>()) {
        return true;
    }
    const std::string type = Str(filter, "type", "lowpass");
    const double cutoff = Num(filter, "cutoff", 1000.0);
    if (cutoff <= 0.0 || (type != "lowpass" && type != "highpass")) {
        return Fail(error, "filter: type lowpass or highpass with a cutoff above 0");
    }
    // Share of the gap to the input closed per sample. A cutoff of 1000 at a rate of 22050 gives
    // about 0.25. A cutoff above 0 keeps k from going below 0 or above 1, so the filter cannot run
    // away.
    const double k = 1.0 - std::exp(-2.0 * kPi * cutoff / rate);
    // The filter starts from silence on each call, so the notes of a track do not affect one
    // another through it.
    double low = 0.0;
    for (float& s : samples) {
        low += k * (s - low);
        // The high-pass result is what the low-pass leaves over, so both types need the same
        // running value.
        s = static_cast<float>(type == "lowpass" ? low : s - low);
    }
    return true;
}

// One layer playing a tone of `length` seconds held for `held`, added into out at `start`.
bool AddTone(const picojson::value& layer, int rate, double freq, double freqEnd, double held, double length,
             size_t start, std::vector<float>& out, std::string* error)
{
    const std::string wave = Str(layer, "wave", "sine");
    if (!KnownWave(wave)) {
        return Fail(error, "unknown wave \"" + wave + "\"");
    }
    const Envelope env = EnvelopeOf(layer);
    const double gain = Num(layer, "gain", 0.5);
    const double vibrato = Num(layer, "vibrato", 0.0);  // semitones at 5 Hz
    // The generator is made anew for each tone, so a recipe renders the same every time, and the
    // noise notes of one track all start with the same sequence.
    Noise noise(static_cast<uint32_t>(Num(layer, "seed", 1.0)));
    const size_t count = static_cast<size_t>(length * rate);
    std::vector<float> tone(count);
    double phase = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double glide = length > 0.0 ? t / length : 0.0;
        // The pitch glides by equal ratios, not equal steps: from 440 to 880 it stands near 622
        // halfway. Both frequencies must be above 0, which Render checks for layers and the note
        // formula ensures for tracks.
        double f = freq * std::pow(freqEnd / freq, glide);
        if (vibrato != 0.0) {
            // Dividing by 12 turns semitones into octaves, so a vibrato of 1 swings one semitone
            // up and down.
            f *= std::pow(2.0, vibrato * std::sin(2.0 * kPi * 5.0 * t) / 12.0);
        }
        tone[i] = static_cast<float>(Wave(wave, phase, noise) * env.At(t, held) * gain);
        // Adding up the phase step by step keeps the wave continuous while f changes; computing it
        // as f * t would make it jump.
        phase += f / rate;
    }
    // Filters the tone while it is still separate, so sound already mixed into out is not filtered
    // again. On failure out is unchanged.
    if (!ApplyFilter(layer, rate, tone, error)) {
        return false;
    }
    // Only ever grows the buffer. New samples start at 0, and overlapping tones add up.
    if (out.size() < start + count) {
        out.resize(start + count);
    }
    for (size_t i = 0; i < count; ++i) {
        out[start + i] += tone[i];
    }
    return true;
}

}  // namespace

// Accepts a capital letter A to G, an optional "#" or "b", and one octave digit; anything else
// gives -1. "A4" is 9 + 12 * 5 = 69 and "C#5" is 73. The lowest valid name, "Cb0", gives 11, so -1
// cannot be mistaken for a note.
int NoteNumber(const std::string& name)
{
    static const int kSteps[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') {
        return -1;
    }
    int note = kSteps[name[0] - 'A'];
    size_t i = 1;
    if (name[i] == '#') {
        ++note;
        ++i;
    } else if (name[i] == 'b') {
        --note;
        ++i;
    }
    // The length is compared first, so name[i] is read only when it exists: "C#" has no digit and
    // stops at that comparison.
    if (i + 1 != name.size() || name[i] < '0' || name[i] > '9') {
        return -1;
    }
    return note + 12 * (name[i] - '0' + 1);
}

// Reads the whole note list before playing any of it, so a bad word fails before rendering starts.
// Every note uses the track's own wave, envelope and filter settings. The tempo must be above 0,
// which Render has checked.
bool RenderTrack(const picojson::value& track, double tempo, int rate, std::vector<float>& out, std::string* error)
{
    out.clear();
    const double beat = 60.0 / tempo;
    const double legato = Num(track, "legato", 0.9);
    const double release = EnvelopeOf(track).r;
    const int repeat = std::max(1, static_cast<int>(Num(track, "repeat", 1.0)));
    const int transpose = static_cast<int>(Num(track, "transpose", 0.0));
    std::vector<std::pair<int, double>> notes;  // note number (-1 rest), beats
    std::istringstream words(Str(track, "notes", ""));
    std::string word;
    while (words >> word) {
        const size_t slash = word.find('/');
        const std::string name = word.substr(0, slash);
        // A word is a name with an optional length in beats: "C4/0.5" lasts half a beat, "C4" one
        // beat and "R/2" is a rest of two. A length that is not a number reads as 0 and is refused
        // below.
        const double beats = slash == std::string::npos ? 1.0 : atof(word.c_str() + slash + 1);
        const int note = name == "R" ? -1 : NoteNumber(name);
        if ((note < 0 && name != "R") || beats <= 0.0) {
            return Fail(error, "bad note \"" + word + "\"");
        }
        notes.emplace_back(note, beats);
    }
    double time = 0.0;
    for (int r = 0; r < repeat; ++r) {
        for (const auto& [note, beats] : notes) {
            if (note >= 0) {
                // Note 69 is the A at 440 Hz and each 12 notes double the frequency, so a
                // transpose of 12 turns it into 880.
                const double freq = 440.0 * std::pow(2.0, (note + transpose - 69) / 12.0);
                // At tempo 120 a beat lasts 0.5 s, so with the default legato a one-beat note is
                // held for 0.45 s. The release is added to the tone's length to give the fade
                // room, and it may overlap the next note.
                const double held = beats * beat * legato;
                if (!AddTone(track, rate, freq, freq, held, held + release, static_cast<size_t>(time * rate), out,
                             error)) {
                    return false;
                }
            }
            // Time is summed in seconds and turned into a sample index for each note, so the
            // rounding does not build up along the track. Rests only move it on.
            time += beats * beat;
        }
    }
    // The track lasts its bars exactly; release tails past the end wrap to the start so a
    // looping tune joins without a click.
    const size_t length = static_cast<size_t>(time * rate);
    // With a length of 1000 and 1300 samples rendered, samples 1000 to 1299 are added onto 0 to
    // 299. When "wrap" is false, the resize below cuts the tail off.
    if (out.size() > length && GenJson::Bool(track, "wrap", true)) {
        for (size_t i = length; i < out.size(); ++i) {
            out[i - length] += out[i];
        }
    }
    // A track without notes still yields one silent sample.
    out.resize(std::max(length, size_t(1)));
    return true;
}

// When a sound has both "tracks" and "layers", the tracks are used and the layers ignored. Tracks
// take their length from their notes, while layers need an explicit "length".
bool Render(const picojson::value& sound, int rate, std::vector<float>& out, std::string* error)
{
    out.clear();
    if (const picojson::array* tracks = GenJson::Arr(sound, "tracks")) {
        const double tempo = Num(sound, "tempo", 120.0);
        if (tempo <= 0.0) {
            return Fail(error, "tempo must be above 0");
        }
        for (const picojson::value& track : *tracks) {
            std::vector<float> part;
            if (!RenderTrack(track, tempo, rate, part, error)) {
                return false;
            }
            // The longest track sets the length. Shorter ones are followed by silence and are not
            // repeated to fill it.
            if (out.size() < part.size()) {
                out.resize(part.size());
            }
            for (size_t i = 0; i < part.size(); ++i) {
                out[i] += part[i];
            }
        }
    } else {
        const picojson::array* layers = GenJson::Arr(sound, "layers");
        const double length = Num(sound, "length", 0.0);
        if (!layers || length <= 0.0 || length > 600.0) {
            return Fail(error, "a sound has layers and a length of 0..600 s, or tracks");
        }
        out.assign(static_cast<size_t>(length * rate), 0.0f);
        for (const picojson::value& layer : *layers) {
            const double start = Num(layer, "start", 0.0);
            const double freq = Num(layer, "freq", 440.0);
            const double freqEnd = Num(layer, "freq_end", freq);
            // Without "hold" the tone is held up to the end of the sound, so its release is not
            // heard. A release needs a hold that ends earlier.
            const double held = Num(layer, "hold", length - start);
            // AddTone divides by freq and raises the ratio to a power, and start becomes an
            // unsigned index, so values outside these limits must not reach it.
            if (freq <= 0.0 || freqEnd <= 0.0 || start < 0.0 || start >= length) {
                return Fail(error, "a layer has frequencies above 0 and starts inside the sound");
            }
            if (!AddTone(layer, rate, freq, freqEnd, held, length - start, static_cast<size_t>(start * rate), out,
                         error)) {
                return false;
            }
        }
        // Holds the sound to its stated length even if rounding in the start and the remaining
        // time made AddTone grow the buffer.
        out.resize(static_cast<size_t>(length * rate));
    }
    const double volume = Num(sound, "volume", 1.0);
    for (float& s : out) {
        // Volume is applied before the limit, so a mix that peaks at 1.6 with a volume of 0.5
        // comes out at 0.8 without clipping.
        s = static_cast<float>(std::clamp(s * volume, -1.0, 1.0));
    }
    return true;
}

// Writes a 44-byte header followed by 16-bit mono samples. The order and width of the fields are
// fixed by the format.
std::vector<uint8_t> EncodeWav(const std::vector<float>& samples, int rate)
{
    using GenJson::Put16;
    using GenJson::Put32;
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    // The RIFF size leaves out its own eight bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus the samples.
    Put32(out, 36 + data);
    for (char c : std::string("WAVEfmt ")) {
        out.push_back(static_cast<uint8_t>(c));
    }
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, static_cast<uint32_t>(rate));
    // Bytes per second: one mono sample takes two bytes.
    Put32(out, static_cast<uint32_t>(rate) * 2);
    Put16(out, 2);
    Put16(out, 16);
    for (char c : std::string("data")) {
        out.push_back(static_cast<uint8_t>(c));
    }
    Put32(out, data);
    for (float s : samples) {
        // The factor 32767 lets 1.0 fit a signed 16-bit value, and -1.0 becomes -32767. The cast
        // to unsigned keeps the bit pattern.
        Put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
    }
    return out;
}

// Expects interleaved samples and replaces what out held. It returns false without a reason, so
// the caller supplies the message.
bool EncodeOgg(const std::vector<float>& samples, int rate, std::vector<uint8_t>& out, int channels, float quality)
{
    out.clear();
    if (channels < 1) {
        return false;
    }
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        // Only vi has been set up at this point, so it is all there is to free.
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // The stream serial number is constant, so it adds no difference between runs over the same
    // samples.
    ogg_stream_init(&os, 0x515A5347);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page og;
    auto page = [&]() {
        out.insert(out.end(), og.header, og.header + og.header_len);
        out.insert(out.end(), og.body, og.body + og.body_len);
    };
    // Flushing here ends the page after the three headers, because Vorbis requires the audio to
    // begin on a new page.
    while (ogg_stream_flush(&os, &og) != 0) {
        page();
    }
    // Samples that do not fill a whole frame are left out: 5 samples on 2 channels make 2 frames.
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    size_t pos = 0;
    bool ended = false;
    while (!ended) {
        const size_t chunk = std::min<size_t>(4096, frames - pos);
        if (chunk == 0) {
            // Writing 0 samples tells the encoder that the stream is over, so it can release its
            // last blocks. With no samples at all this happens on the first pass.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(chunk));
            for (size_t i = 0; i < chunk; ++i) {
                for (int c = 0; c < channels; ++c) {
                    buffer[c][i] = samples[(pos + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)];
                }
            }
            vorbis_analysis_wrote(&vd, static_cast<int>(chunk));
            pos += chunk;
        }
        // Each block is analysed and passed through the bitrate manager, whose packets are packed
        // into pages. Everything ready has to be drained before more samples are given.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og) != 0) {
                    page();
                    ended = ended || ogg_page_eos(&og);
                }
            }
        }
        if (chunk == 0) {
            // Forces out a last page that is only partly filled, since pageout holds such pages
            // back.
            while (ogg_stream_flush(&os, &og) != 0) {
                page();
            }
            ended = true;
        }
    }
    // Torn down in the reverse order of setup, because the block and the encoder state refer to
    // what was set up before them.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

// Both values count samples. Two 64-bit numbers of full width with the labels still fit the
// 96-character buffer.
std::string LoopInfo(int64_t loopStart, int64_t loopLength)
{
    char text[96];
    snprintf(text, sizeof(text), "LoopStart=%lld\r\nLoopLength=%lld\r\n", static_cast<long long>(loopStart),
             static_cast<long long>(loopLength));
    return text;
}

// Rows may come in any order, as the map sorts them by id. The output stores no id, so an entry's
// place in "db" is its id.
bool BuildDatabase(const picojson::array& rows, std::string& out, std::string* error)
{
    std::map<int, std::pair<std::string, std::string>> ids;
    for (const picojson::value& row : rows) {
        const picojson::array* range = GenJson::Arr(row, "ids");
        int first, last;
        // An "ids" pair covers both ends: [10, 12] gives ids 10, 11 and 12 the same path and type.
        // Without such a pair the single "id" is used, and a missing one becomes -1 and is refused
        // below.
        if (range && range->size() == 2 && (*range)[0].is<double>() && (*range)[1].is<double>()) {
            first = static_cast<int>((*range)[0].get<double>());
            last = static_cast<int>((*range)[1].get<double>());
        } else {
            first = last = static_cast<int>(Num(row, "id", -1.0));
        }
        const std::string type = Str(row, "type", "");
        if (type != "BGM" && type != "SE" && type != "VOICE" && type != "AMBIENT") {
            return Fail(error, "type is BGM, SE, VOICE or AMBIENT, not \"" + type + "\"");
        }
        if (first < 0 || last < first || last > 4095) {
            return Fail(error, "bad id range");
        }
        for (int id = first; id <= last; ++id) {
            if (!ids.emplace(id, std::make_pair(Str(row, "path", ""), type)).second) {
                return Fail(error, "id " + std::to_string(id) + " given twice");
            }
        }
    }
    picojson::array db;
    int expected = 0;
    for (const auto& [id, entry] : ids) {
        // A gap would shift every later entry to a wrong id. For ids 0, 1 and 3 the test fails at
        // 3, where expected has just moved from 2 to 3, so the message names 2.
        if (id != expected++) {
            return Fail(error, "id " + std::to_string(expected - 1) + " missing");
        }
        picojson::object o;
        o["Path"] = picojson::value(entry.first);
        o["Type"] = picojson::value(entry.second);
        db.emplace_back(o);
    }
    picojson::object root;
    root["db"] = picojson::value(db);
    out = picojson::value(root).serialize(true);
    return true;
}

// The paths set belongs to the caller and lives across recipes, so a path repeated in another
// recipe is refused before it can overwrite the first file.
bool RenderSounds(const picojson::value& recipe, const std::string& outRoot, std::set<std::string>& paths,
                  std::string* error)
{
    const int rate = static_cast<int>(Num(recipe, "rate", 22050.0));
    if (rate < 8000 || rate > 48000) {
        return Fail(error, "rate must be 8000..48000");
    }
    const picojson::value& sounds = GenJson::Get(recipe, "sounds");
    // A recipe may hold only database rows, so missing sounds are not an error.
    if (!sounds.is<picojson::object>()) {
        return true;
    }
    for (const auto& [path, sound] : sounds.get<picojson::object>()) {
        if (!paths.insert(path).second) {
            return Fail(error, path + ": sound given twice");
        }
        std::vector<float> samples;
        if (!Render(sound, rate, samples, error)) {
            *error = path + ": " + *error;
            return false;
        }
        const std::string format = Str(sound, "format", "wav");
        const std::string base = outRoot + "/sound/" + path;
        if (format == "wav") {
            if (!GenJson::WriteFile(base + ".wav", EncodeWav(samples, rate), error)) {
                return false;
            }
        } else if (format == "ogg") {
            std::vector<uint8_t> ogg;
            if (!EncodeOgg(samples, rate, ogg)) {
                return Fail(error, path + ": the Vorbis encoder refused");
            }
            if (!GenJson::WriteFile(base + ".ogg", ogg, error)) {
                return false;
            }
            // A looping Ogg gets a text file beside it that loops the whole sound from sample 0.
            // The samples are mono, so their count is also the length in frames.
            if (GenJson::Bool(sound, "loop", false) &&
                !GenJson::WriteText(base + ".ogg.sli", LoopInfo(0, static_cast<int64_t>(samples.size())), error)) {
                return false;
            }
        } else {
            return Fail(error, path + ": format is wav or ogg");
        }
    }
    return true;
}

// Renders the sounds of all recipes first and builds the databases afterwards, so a failing sound
// leaves the databases unwritten.
bool BuildRecipes(const std::vector<picojson::value>& recipes, const std::string& outRoot, std::string* error)
{
    std::set<std::string> paths;
    for (const picojson::value& recipe : recipes) {
        if (!RenderSounds(recipe, outRoot, paths, error)) {
            return false;
        }
    }
    const char* const databases[2][2] = {{"memory", "DBOnMemory.json"}, {"stream", "DBStream.json"}};
    for (const auto& db : databases) {
        picojson::array rows;
        // Tells a missing key from an empty list: an empty list still writes a database, while a
        // key that no recipe has leaves its file alone.
        bool given = false;
        for (const picojson::value& recipe : recipes) {
            if (const picojson::array* part = GenJson::Arr(recipe, db[0])) {
                // Rows are pooled before they are checked, so ids must be unique and without gaps
                // over all recipes together, not within each one.
                rows.insert(rows.end(), part->begin(), part->end());
                given = true;
            }
        }
        if (!given) {
            continue;
        }
        std::string text;
        if (!BuildDatabase(rows, text, error)) {
            *error = std::string(db[0]) + ": " + *error;
            return false;
        }
        if (!GenJson::WriteText(outRoot + "/sound/" + db[1], text, error)) {
            return false;
        }
    }
    return true;
}

// The databases are built from this recipe alone, so its rows must start at id 0 and leave no gap.
bool BuildRecipe(const picojson::value& recipe, const std::string& outRoot, std::string* error)
{
    return BuildRecipes({recipe}, outRoot, error);
}

// Loads every recipe before building, so one that cannot be read stops the run with nothing
// written. Returns 2 for wrong usage and 1 for a failure.
int Main(int argc, char** argv)
{
    if (argc < 4 || std::string(argv[1]) != "-o") {
        fputs("usage: sndgen -o OUTROOT RECIPE.json...\n", stderr);
        return 2;
    }
    std::vector<picojson::value> recipes(static_cast<size_t>(argc - 3));
    std::string error;
    for (int i = 3; i < argc; ++i) {
        if (!GenJson::Load(argv[i], recipes[static_cast<size_t>(i - 3)], &error)) {
            fprintf(stderr, "sndgen: %s\n", error.c_str());
            return 1;
        }
    }
    if (!BuildRecipes(recipes, argv[2], &error)) {
        fprintf(stderr, "sndgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace SndGen
