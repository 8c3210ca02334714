/*
 * Compiles a JSON description of an effect into a binary effect file. Main loads the JSON, and
 * Compile writes an eight-byte header, then for each emitter a fixed record followed directly by
 * the parameter block of its kind. BuildParam starts that block as zeros and Walk fills it,
 * looking up each JSON path in the field table of the kind, so members left out stay zero. The
 * tables take their offsets from the effect structures themselves, which makes structure layout
 * and file layout the same thing. A failure returns false up the chain with its message in error.
 */
#include "Eftc.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Effect/Particle/EParticle.h"
#include "Effect/Program/EPRGBlur.h"
#include "Effect/Program/EPRGCircle.h"
#include "Effect/Program/EPRGElect.h"
#include "Effect/Program/EPRGMirage.h"
#include "Effect/Program/EPRGRipple.h"
#include "Effect/Program/EPRGShine.h"
#include "Effect/Program/EPRGSpiral.h"
#include "Effect/Program/EPRGZan.h"
#include "Effect/QZLEffectEmitter.h"
#include "GenJson.h"


namespace Eftc {

namespace {

// Decides which JSON form StoreValue accepts for a member and how many bytes it writes. I32 and
// U32 are converted by the same code; the separate names only record how the member is declared.
enum class Kind { I32, U32, F32, Vec3, Interp, Bone, Bytes };

struct Field {
    const char* name;  // dotted path of the member
    // Counted from the start of the whole parameter block, also for a member of a nested
    // structure.
    size_t offset;
    Kind kind;
    // Above 1, Walk expects a JSON array and steps through the member by KindSize.
    int count;         // array elements (1 for a single value)
};

// The same tokens make both the name and the offset, so the two cannot drift apart. It also means
// that renaming a structure member renames the JSON key that sets it.
#define EFTC_F(S, member, kind) {#member, offsetof(S, member), Kind::kind, 1}
// n must not exceed the real length of the array, because Walk checks the JSON array against this
// count alone.
#define EFTC_A(S, member, kind, n) {#member, offsetof(S, member), Kind::kind, n}
// Entries of the header shared by most kinds. h is the path to it, so the same list serves a
// header at the top ("head") and one inside a nested structure ("spiral.head").
#define EFTC_HEAD(S, h)                                                                                              \
    EFTC_F(S, h.flags, U32), EFTC_F(S, h.blend, I32), EFTC_F(S, h.texId, I32), EFTC_F(S, h.delay, I32),               \
        EFTC_F(S, h.fadeIn, I32), EFTC_F(S, h.life, I32), EFTC_F(S, h.fadeOut, I32), EFTC_F(S, h.taskPri, I32),       \
        EFTC_F(S, h.drawPri, I32), EFTC_F(S, h.drawFlags, I32), EFTC_F(S, h.drawCount, I32)

const Field kShine[] = {
    EFTC_HEAD(_EPRGSHINEPARAM_T, head), EFTC_F(_EPRGSHINEPARAM_T, flags, U32), EFTC_F(_EPRGSHINEPARAM_T, root.bone, Bone),
    EFTC_F(_EPRGSHINEPARAM_T, mode, I32), EFTC_F(_EPRGSHINEPARAM_T, offset, Vec3), EFTC_F(_EPRGSHINEPARAM_T, rot, Vec3),
    EFTC_F(_EPRGSHINEPARAM_T, radiusStart, F32), EFTC_F(_EPRGSHINEPARAM_T, radiusEnd, F32),
    EFTC_F(_EPRGSHINEPARAM_T, scaleH, Interp), EFTC_F(_EPRGSHINEPARAM_T, scaleV, Interp),
    EFTC_F(_EPRGSHINEPARAM_T, innerColour, U32), EFTC_F(_EPRGSHINEPARAM_T, outerColour, U32),
    EFTC_F(_EPRGSHINEPARAM_T, magH, F32), EFTC_F(_EPRGSHINEPARAM_T, magV, F32),
};

const Field kCircle[] = {
    EFTC_HEAD(_EPRGCIRCLEPARAM_T, head), EFTC_F(_EPRGCIRCLEPARAM_T, flags, U32),
    EFTC_F(_EPRGCIRCLEPARAM_T, root.bone, Bone), EFTC_F(_EPRGCIRCLEPARAM_T, offset, Vec3),
    EFTC_F(_EPRGCIRCLEPARAM_T, rot, Vec3), EFTC_F(_EPRGCIRCLEPARAM_T, innerRadius, Interp),
    EFTC_F(_EPRGCIRCLEPARAM_T, outerRadius, Interp), EFTC_F(_EPRGCIRCLEPARAM_T, height, Interp),
    EFTC_F(_EPRGCIRCLEPARAM_T, spin, Interp), EFTC_F(_EPRGCIRCLEPARAM_T, scaleH, Interp),
    EFTC_F(_EPRGCIRCLEPARAM_T, scaleV, Interp), EFTC_F(_EPRGCIRCLEPARAM_T, innerColour, U32),
    EFTC_F(_EPRGCIRCLEPARAM_T, centreColour, U32), EFTC_F(_EPRGCIRCLEPARAM_T, outerColour, U32),
    EFTC_F(_EPRGCIRCLEPARAM_T, fadeAngle, Interp), EFTC_F(_EPRGCIRCLEPARAM_T, ratio, F32),
    EFTC_F(_EPRGCIRCLEPARAM_T, speedU, F32), EFTC_F(_EPRGCIRCLEPARAM_T, speedV, F32),
    EFTC_F(_EPRGCIRCLEPARAM_T, rateU, F32), EFTC_F(_EPRGCIRCLEPARAM_T, rateV, F32),
    EFTC_F(_EPRGCIRCLEPARAM_T, magnification, F32), EFTC_F(_EPRGCIRCLEPARAM_T, points, I32),
};

// The bones of roots are listed one by one because each is a member inside an array element, which
// EFTC_A cannot describe. The index is part of the JSON key: {"roots[0]": {"bone": "hip"}} is
// looked up as "roots[0].bone".
const Field kZanPlu[] = {
    EFTC_HEAD(_EPRGZANPLUPARAM_T, head), EFTC_F(_EPRGZANPLUPARAM_T, zpFlags, U32),
    EFTC_F(_EPRGZANPLUPARAM_T, segments, I32), EFTC_F(_EPRGZANPLUPARAM_T, subdiv, I32),
    EFTC_F(_EPRGZANPLUPARAM_T, roots[0].bone, Bone), EFTC_F(_EPRGZANPLUPARAM_T, roots[1].bone, Bone),
    EFTC_F(_EPRGZANPLUPARAM_T, roots[2].bone, Bone), EFTC_F(_EPRGZANPLUPARAM_T, roots[3].bone, Bone),
    EFTC_A(_EPRGZANPLUPARAM_T, offsets, Vec3, EPRGZANPLU_TRACK_MAX),
    EFTC_A(_EPRGZANPLUPARAM_T, colours, U32, EPRGZANPLU_TRACK_MAX), EFTC_F(_EPRGZANPLUPARAM_T, move, Vec3),
    EFTC_F(_EPRGZANPLUPARAM_T, pinch, F32), EFTC_F(_EPRGZANPLUPARAM_T, uScale, F32),
    EFTC_F(_EPRGZANPLUPARAM_T, vScale, F32),
};

const Field kZanBbd[] = {
    EFTC_HEAD(_EPRGZANBBDPARAM_T, head), EFTC_F(_EPRGZANBBDPARAM_T, zbFlags, U32),
    EFTC_F(_EPRGZANBBDPARAM_T, segments, I32), EFTC_F(_EPRGZANBBDPARAM_T, subdiv, I32),
    EFTC_F(_EPRGZANBBDPARAM_T, root.bone, Bone), EFTC_F(_EPRGZANBBDPARAM_T, offset, Vec3),
    EFTC_F(_EPRGZANBBDPARAM_T, headWidth, F32), EFTC_F(_EPRGZANBBDPARAM_T, tailWidth, F32),
    EFTC_F(_EPRGZANBBDPARAM_T, innerColour, U32), EFTC_F(_EPRGZANBBDPARAM_T, outerColour, U32),
    EFTC_F(_EPRGZANBBDPARAM_T, move, Vec3),
};

// p is put before every member name and has to bring its own dot: empty for a spiral that is the
// whole block, "spiral." for one nested in a larger structure.
#define EFTC_SPIRAL(S, p)                                                                                            \
    EFTC_HEAD(S, p head), EFTC_F(S, p flags, U32), EFTC_F(S, p trail, I32), EFTC_F(S, p subdiv, I32),                 \
        EFTC_F(S, p offset, Vec3), EFTC_F(S, p spreadSpeed, F32), EFTC_F(S, p travelSpeed, F32),                      \
        EFTC_F(S, p rot, Vec3), EFTC_F(S, p radius, Interp), EFTC_F(S, p centrifugal, F32),                           \
        EFTC_F(S, p orbitSpeed, F32), EFTC_F(S, p orbitStart, F32), EFTC_F(S, p tipWidth, Interp),                    \
        EFTC_F(S, p endWidth, Interp), EFTC_F(S, p tipOut, U32), EFTC_F(S, p endOut, U32), EFTC_F(S, p tipIn, U32),   \
        EFTC_F(S, p endIn, U32), EFTC_F(S, p speedU, F32), EFTC_F(S, p speedV, F32), EFTC_F(S, p rateU, F32),         \
        EFTC_F(S, p rateV, F32)

const Field kSpiral[] = {EFTC_SPIRAL(_EPRGSPIRALPARAM_T, )};

// The spiral's own timing is reached as "spiral.head.delay" and "spiral.head.life"; the plain
// "delay" and "life" are separate members of the outer structure.
const Field kSpiralG[] = {
    EFTC_SPIRAL(_EPRGSPIRALGPARAM_T, spiral.), EFTC_F(_EPRGSPIRALGPARAM_T, genFlags, U32),
    EFTC_F(_EPRGSPIRALGPARAM_T, delay, I32), EFTC_F(_EPRGSPIRALGPARAM_T, life, I32),
    EFTC_F(_EPRGSPIRALGPARAM_T, interval, I32), EFTC_F(_EPRGSPIRALGPARAM_T, count, I32),
    EFTC_F(_EPRGSPIRALGPARAM_T, rotMin, Vec3), EFTC_F(_EPRGSPIRALGPARAM_T, rotMax, Vec3),
    EFTC_F(_EPRGSPIRALGPARAM_T, angleStep, F32),
};

const Field kBlur[] = {
    EFTC_HEAD(_EPRGBLURPARAM_T, head), EFTC_F(_EPRGBLURPARAM_T, blurFlags, U32), EFTC_F(_EPRGBLURPARAM_T, colour, U32),
    EFTC_F(_EPRGBLURPARAM_T, scaleLeft, F32), EFTC_F(_EPRGBLURPARAM_T, scaleTop, F32),
    EFTC_F(_EPRGBLURPARAM_T, scaleRight, F32), EFTC_F(_EPRGBLURPARAM_T, scaleBottom, F32),
};

#define EFTC_P(member, kind) EFTC_F(_EPARPARAM_T, member, kind)
// This block has no shared header. Blend, texture, delay and drawing members sit at the top level,
// so the JSON says "blend" here where other kinds say "head.blend".
const Field kParticle[] = {
    EFTC_P(parFlags, U32), EFTC_P(drawPri, I32), EFTC_P(drawFlags, I32), EFTC_P(drawCount, I32),
    EFTC_P(maxParticles, I32), EFTC_P(trail, I32), EFTC_P(polyType, I32), EFTC_P(blend, I32), EFTC_P(delay, I32),
    EFTC_P(life, I32), EFTC_P(interval, I32), EFTC_P(emitCount, I32), EFTC_P(texId, I32), EFTC_P(uvX, I32),
    EFTC_P(uvY, I32), EFTC_P(uvW, I32), EFTC_P(uvH, I32), EFTC_P(animMode, I32), EFTC_P(patternX, I32),
    EFTC_P(patternY, I32), EFTC_P(patternStart, I32), EFTC_P(patternEnd, I32), EFTC_P(patternInterval, I32),
    EFTC_P(shape, I32), EFTC_P(direction, I32), EFTC_P(shapeFlags, U32), EFTC_P(shapeA, F32), EFTC_P(shapeB, F32),
    EFTC_P(shapeC, F32), EFTC_P(shapeD, F32), EFTC_P(shapeE, F32), EFTC_P(emitSpeedStartMin, F32),
    EFTC_P(emitSpeedStartMax, F32), EFTC_P(emitSpeedEndMin, F32), EFTC_P(emitSpeedEndMax, F32),
    EFTC_P(emitSpeedEase, I32), EFTC_P(emitSpeedTime, I32), EFTC_P(emitRotStartMin, Vec3),
    EFTC_P(emitRotStartMax, Vec3), EFTC_P(emitRotEndMin, Vec3), EFTC_P(emitRotEndMax, Vec3), EFTC_P(emitRotEase, I32),
    EFTC_P(emitRotTime, I32), EFTC_P(fadeInMin, I32), EFTC_P(fadeInMax, I32), EFTC_P(lifeMin, I32),
    EFTC_P(lifeMax, I32), EFTC_P(fadeOutMin, I32), EFTC_P(fadeOutMax, I32), EFTC_P(colourStartA, U32),
    EFTC_P(colourStartB, U32), EFTC_P(colourMidA, U32), EFTC_P(colourMidB, U32), EFTC_P(colourEndA, U32),
    EFTC_P(colourEndB, U32), EFTC_P(colourEase, I32), EFTC_P(speedStartMin, F32), EFTC_P(speedStartMax, F32),
    EFTC_P(speedEndMin, F32), EFTC_P(speedEndMax, F32), EFTC_P(speedEase, I32), EFTC_P(ySpeedMin, F32),
    EFTC_P(ySpeedMax, F32), EFTC_P(gravity, F32), EFTC_P(widthStartMin, F32), EFTC_P(widthStartMax, F32),
    EFTC_P(widthMidMin, F32), EFTC_P(widthMidMax, F32), EFTC_P(widthEndMin, F32), EFTC_P(widthEndMax, F32),
    EFTC_P(widthEase, I32), EFTC_P(heightStartMin, F32), EFTC_P(heightStartMax, F32), EFTC_P(heightMidMin, F32),
    EFTC_P(heightMidMax, F32), EFTC_P(heightEndMin, F32), EFTC_P(heightEndMax, F32), EFTC_P(heightEase, I32),
    EFTC_P(rotStartMin, Vec3), EFTC_P(rotStartMax, Vec3), EFTC_P(rotEndMin, Vec3), EFTC_P(rotEndMax, Vec3),
    EFTC_P(rotEase, I32),
};

const Field kMirage[] = {
    EFTC_HEAD(_EPRGMIRAGEPARAM_T, head), EFTC_F(_EPRGMIRAGEPARAM_T, flags, U32),
    EFTC_A(_EPRGMIRAGEPARAM_T, speed, F32, 4), EFTC_A(_EPRGMIRAGEPARAM_T, amplitude, F32, 4),
    EFTC_A(_EPRGMIRAGEPARAM_T, period, F32, 4), EFTC_F(_EPRGMIRAGEPARAM_T, colour, U32),
};

#define EFTC_E(member, kind) EFTC_F(_EPRGELECTPARAM_T, member, kind)
const Field kElect[] = {
    EFTC_HEAD(_EPRGELECTPARAM_T, head), EFTC_E(flags, U32), EFTC_E(total, I32), EFTC_E(perEmission, I32),
    EFTC_E(intervalMin, I32), EFTC_E(intervalMax, I32), EFTC_E(fadeInMin, I32), EFTC_E(fadeInMax, I32),
    EFTC_E(lifeMin, I32), EFTC_E(lifeMax, I32), EFTC_E(fadeOutMin, I32), EFTC_E(fadeOutMax, I32),
    EFTC_E(root.bone, Bone), EFTC_E(offset, Vec3), EFTC_E(rot, Vec3), EFTC_E(radius, F32), EFTC_E(emitAngle, F32),
    EFTC_E(length, F32), EFTC_E(bendInterval, F32), EFTC_E(bendAngle, F32), EFTC_E(tipWidthMin, F32),
    EFTC_E(tipWidthMax, F32), EFTC_E(endWidthMin, F32), EFTC_E(endWidthMax, F32), EFTC_E(tipColour, U32),
    EFTC_E(endColour, U32), EFTC_E(speedU, F32), EFTC_E(speedV, F32), EFTC_E(rateU, F32), EFTC_E(rateV, F32),
};

const Field kRipple[] = {
    EFTC_HEAD(_EPRGRIPPLEPARAM_T, head), EFTC_F(_EPRGRIPPLEPARAM_T, flags, U32),
    EFTC_F(_EPRGRIPPLEPARAM_T, root.bone, Bone), EFTC_F(_EPRGRIPPLEPARAM_T, mode, I32),
    EFTC_F(_EPRGRIPPLEPARAM_T, offset, Vec3), EFTC_F(_EPRGRIPPLEPARAM_T, rot, Vec3),
    EFTC_F(_EPRGRIPPLEPARAM_T, radiusStart, F32), EFTC_F(_EPRGRIPPLEPARAM_T, radiusEnd, F32),
    EFTC_F(_EPRGRIPPLEPARAM_T, innerColour, U32), EFTC_F(_EPRGRIPPLEPARAM_T, outerColour, U32),
    EFTC_F(_EPRGRIPPLEPARAM_T, amplitude, Interp), EFTC_F(_EPRGRIPPLEPARAM_T, frequency, Interp),
    EFTC_F(_EPRGRIPPLEPARAM_T, phaseSpeed, F32),
};

// Joins a kind's JSON name to its block size in bytes and its field list; count is the number of
// entries in fields, not of structure members.
struct KindTable {
    const char* name;
    size_t size;
    const Field* fields;
    size_t count;
};

// table must be the array itself: with a pointer the sizeof division would give a wrong count.
#define EFTC_K(name, S, table) {name, sizeof(S), table, sizeof(table) / sizeof(table[0])}
// The position in this list is the kind number that KindOf returns and Compile writes as the
// record's id. Inserting or reordering entries therefore changes the meaning of files already
// written, and each id below EFT_ID_NUM needs an entry because KindOf compares against all the
// names.
const KindTable kKinds[EFT_ID_NUM] = {
    EFTC_K("SHINE", _EPRGSHINEPARAM_T, kShine),        EFTC_K("CIRCLE", _EPRGCIRCLEPARAM_T, kCircle),
    EFTC_K("ZANPLU", _EPRGZANPLUPARAM_T, kZanPlu),     EFTC_K("ZANBBD", _EPRGZANBBDPARAM_T, kZanBbd),
    EFTC_K("SPIRAL", _EPRGSPIRALPARAM_T, kSpiral),     EFTC_K("SPIRALG", _EPRGSPIRALGPARAM_T, kSpiralG),
    EFTC_K("BLUR", _EPRGBLURPARAM_T, kBlur),           EFTC_K("PARTICLE", _EPARPARAM_T, kParticle),
    EFTC_K("MIRAGE", _EPRGMIRAGEPARAM_T, kMirage),     EFTC_K("ELECT", _EPRGELECTPARAM_T, kElect),
    EFTC_K("RIPPLE", _EPRGRIPPLEPARAM_T, kRipple),
};
// Stops the build when a changed member or packing setting alters a block's size. Swapping two
// members of equal size passes this check and still changes the file layout.
static_assert(sizeof(_EPRGSHINEPARAM_T) == 188 && sizeof(_EPRGCIRCLEPARAM_T) == 344 &&
                  sizeof(_EPRGZANPLUPARAM_T) == 272 && sizeof(_EPRGZANBBDPARAM_T) == 144 &&
                  sizeof(_EPRGSPIRALPARAM_T) == 252 && sizeof(_EPRGSPIRALGPARAM_T) == 300 &&
                  sizeof(_EPRGBLURPARAM_T) == 68 && sizeof(_EPARPARAM_T) == 620 && sizeof(_EPRGMIRAGEPARAM_T) == 100 &&
                  sizeof(_EPRGELECTPARAM_T) == 204 && sizeof(_EPRGRIPPLEPARAM_T) == 184,
              "parameter blocks of the effect file format");

// Returns false every time, so a caller can report and leave in one statement. A null error just
// drops the text.
bool Fail(std::string* error, const std::string& text)
{
    if (error) {
        *error = text;
    }
    return false;
}

// Turns one JSON scalar into the 32 bits to be stored. *out may have been changed even when the
// result is false, so callers test the result before using it.
bool Word(const picojson::value& v, bool isFloat, uint32_t* out)
{
    if (v.is<std::string>()) {
        const std::string& s = v.get<std::string>();
        // A string has to be '#' and eight more characters, which keeps the value within 32 bits:
        // "#80FF0000" gives 0x80FF0000. Float members take no strings.
        if (isFloat || s.size() != 9 || s[0] != '#') {
            return false;
        }
        char* end = nullptr;
        *out = static_cast<uint32_t>(strtoul(s.c_str() + 1, &end, 16));
        // Parsing stops at the first character that is not a hex digit, so "#12G45678" ends at the
        // G and is refused.
        return *end == '\0';
    }
    if (v.is<bool>()) {
        *out = v.get<bool>() ? 1u : 0u;
        // true and false stand for 1 and 0 in integer members only.
        return !isFloat;
    }
    if (!v.is<double>()) {
        return false;
    }
    const double d = v.get<double>();
    if (isFloat) {
        // The float's bit pattern is kept, not its integer value: 1.0 is stored as 0x3F800000.
        const float f = static_cast<float>(d);
        memcpy(out, &f, 4);
        // A number beyond the range of float, such as 1e300, ends up infinite and is refused.
        return std::isfinite(f);
    }
    // The range spans signed and unsigned 32-bit values, since both kinds come here; 1.5 is
    // refused. Negative numbers go through int32_t because converting a negative double straight
    // to unsigned is undefined. -1 and 4294967295 both give 0xFFFFFFFF.
    if (d != std::floor(d) || d < -2147483648.0 || d > 4294967295.0) {
        return false;
    }
    *out = d < 0 ? static_cast<uint32_t>(static_cast<int32_t>(d)) : static_cast<uint32_t>(d);
    return true;
}

// out must already reach at + 4, as nothing is resized here. memcpy also avoids any demand on the
// alignment of at.
void Store(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    memcpy(out.data() + at, &v, 4);
}

// Writes one element of a member at byte at of a block that BuildParam has already sized and
// zeroed. A refused value may leave part of its bytes written, which does not matter because the
// failure ends the whole compile.
bool StoreValue(const Field& field, size_t at, const picojson::value& v, std::vector<uint8_t>& out)
{
    uint32_t w;
    switch (field.kind) {
    case Kind::I32:
    case Kind::U32:
    case Kind::F32:
        // The integer and float cases differ only in this flag, which also decides whether strings
        // and booleans are allowed.
        if (!Word(v, field.kind == Kind::F32, &w)) {
            return false;
        }
        Store(out, at, w);
        return true;
    case Kind::Vec3: {
        if (!v.is<picojson::array>() || v.get<picojson::array>().size() != 3) {
            return false;
        }
        // x, y and z go to at, at + 4 and at + 8, each as a float.
        for (int i = 0; i < 3; ++i) {
            if (!Word(v.get<picojson::array>()[i], true, &w)) {
                return false;
            }
            Store(out, at + 4 * i, w);
        }
        return true;
    }
    case Kind::Interp: {
        // {from, to, duration, ease, flags}: the current value starts at "from".
        if (!v.is<picojson::object>()) {
            return false;
        }
        // Starts at zero so that members not set below have a fixed value in the file.
        NUM_INTERPF_T interp = {};
        interp.flags = static_cast<uint32_t>(GenJson::Num(v, "flags", 0.0));
        interp.from = static_cast<float>(GenJson::Num(v, "from", 0.0));
        interp.current = interp.from;
        // "to" falls back on "from", not on zero: {"from": 2} stores 2 in from, current and to.
        interp.to = static_cast<float>(GenJson::Num(v, "to", interp.from));
        interp.duration = static_cast<float>(GenJson::Num(v, "duration", 0.0));
        interp.ease = static_cast<int32_t>(GenJson::Num(v, "ease", 0.0));
        memcpy(out.data() + at, &interp, sizeof(interp));
        return true;
    }
    case Kind::Bone: {
        // An equal length is refused too, because one byte must stay free for the terminator.
        if (!v.is<std::string>() || v.get<std::string>().size() >= sizeof(MTXROOT_T::bone)) {
            return false;
        }
        // Only the characters are copied. The terminator is the zero that BuildParam put there
        // beforehand.
        memcpy(out.data() + at, v.get<std::string>().data(), v.get<std::string>().size());
        return true;
    }
    case Kind::Bytes:
        break;
    }
    return false;
}

// Distance in bytes between array elements, so it must match what StoreValue writes for the kind.
// The third element of a Vec3 array starts 24 bytes after the first. The default covers the kinds
// stored as a single 32-bit word.
size_t KindSize(Kind kind)
{
    switch (kind) {
    case Kind::Vec3:
        return 12;
    case Kind::Interp:
        return sizeof(NUM_INTERPF_T);
    case Kind::Bone:
        return sizeof(MTXROOT_T::bone);
    default:
        return 4;
    }
}

// A member's name as the table spells it, against a dotted path: the table's names come from
// the preprocessor, which keeps a space after the prefix of a nested structure ("spiral. head").
bool SameName(const char* name, const std::string& path)
{
    // Counts the characters of path matched so far; it does not move on spaces in name, so
    // "spiral. head.flags" matches "spiral.head.flags".
    size_t at = 0;
    for (; *name; ++name) {
        if (*name == ' ') {
            continue;
        }
        if (at >= path.size() || path[at] != *name) {
            return false;
        }
        ++at;
    }
    // The whole path must be used up. Without this, the member "rot" would also match a path such
    // as "rotMin".
    return at == path.size();
}

// Walks the JSON object; every leaf must name a member of the table.
bool Walk(const KindTable& table, const picojson::value& obj, const std::string& prefix, std::vector<uint8_t>& out,
          std::string* error)
{
    // obj must be an object, which both callers check first. Keys are joined to the prefix before
    // the lookup, so {"root": {"bone": "hip"}} and {"root.bone": "hip"} reach the same member.
    for (const auto& [key, value] : obj.get<picojson::object>()) {
        const std::string path = prefix + key;
        const Field* field = nullptr;
        for (size_t i = 0; i < table.count; ++i) {
            if (SameName(table.fields[i].name, path)) {
                field = &table.fields[i];
                break;
            }
        }
        // The lookup comes before the descent because an Interp value is an object as well:
        // "scaleH" is found in the table and stored whole, while "head" is not found and is
        // entered as a nested structure.
        if (!field) {
            if (value.is<picojson::object>()) {
                if (!Walk(table, value, path + ".", out, error)) {
                    return false;
                }
                continue;
            }
            // A leaf without a table entry stops the compile, so a misspelt key is reported
            // instead of being silently ignored.
            return Fail(error, std::string(table.name) + " has no member \"" + path + "\"");
        }
        bool stored;
        if (field->count > 1) {
            const bool isArray = value.is<picojson::array>();
            // An array may be shorter than the member, never longer. [1, 2] for a member of four
            // leaves the last two elements zero.
            stored = isArray && value.get<picojson::array>().size() <= static_cast<size_t>(field->count);
            // Testing stored first ends the loop at the first bad element and also keeps get from
            // being called on a value that is not an array.
            for (size_t i = 0; stored && i < value.get<picojson::array>().size(); ++i) {
                stored = StoreValue(*field, field->offset + i * KindSize(field->kind), value.get<picojson::array>()[i],
                                    out);
            }
        } else {
            stored = StoreValue(*field, field->offset, value, out);
        }
        if (!stored) {
            return Fail(error, std::string(table.name) + "." + path + ": bad value");
        }
    }
    return true;
}

// Reads an optional [x, y, z]. An absent key succeeds with zeros, while a key that is present with
// the wrong form fails.
bool Vector(const picojson::value& emitter, const char* key, float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    const picojson::array* v = GenJson::Arr(emitter, key);
    if (!v) {
        // No array was found: that is fine when the key is absent, and an error when it holds
        // something else.
        return !GenJson::Has(emitter, key);
    }
    if (v->size() != 3) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (!(*v)[i].is<double>()) {
            return false;
        }
        out[i] = static_cast<float>((*v)[i].get<double>());
    }
    return true;
}

}  // namespace

// The comparison is exact and case-sensitive: "SHINE" gives 0, "shine" gives -1.
int KindOf(const std::string& name)
{
    for (int i = 0; i < EFT_ID_NUM; ++i) {
        if (name == kKinds[i].name) {
            return i;
        }
    }
    return -1;
}

// Gives the byte size of a kind's block, 188 for kind 0, and 0 for a number outside the table.
int ParamSize(int kind)
{
    return kind >= 0 && kind < EFT_ID_NUM ? static_cast<int>(kKinds[kind].size) : 0;
}

// Replaces whatever out held with one complete block. When it returns false, out may be partly
// filled and should be dropped.
bool BuildParam(int kind, const picojson::value& param, std::vector<uint8_t>& out, std::string* error)
{
    if (kind < 0 || kind >= EFT_ID_NUM) {
        return Fail(error, "unknown kind");
    }
    // The zeros are the defaults of members the JSON leaves out, and they also fill structure
    // padding and end the bone names.
    out.assign(kKinds[kind].size, 0);
    // A null param is valid and gives a block of zeros.
    if (param.is<picojson::null>()) {
        return true;
    }
    if (!param.is<picojson::object>()) {
        return Fail(error, "param is an object");
    }
    return Walk(kKinds[kind], param, "", out, error);
}

// Builds the whole file image in memory. No block length is written beside a block, so a reader
// has to derive it from the record's id. After a failure, out may hold the emitters finished so
// far.
bool Compile(const picojson::value& effect, std::vector<uint8_t>& out, std::string* error)
{
    const picojson::array* emitters = GenJson::Arr(effect, "emitters");
    if (!emitters) {
        return Fail(error, "an effect holds \"emitters\"");
    }
    // The number in the message is typed in by hand and has to follow any change of
    // EFT_FILE_EMITTER_MAX.
    if (emitters->size() > EFT_FILE_EMITTER_MAX) {
        return Fail(error, "at most 32 emitters");
    }
    out.clear();
    GenJson::Put32(out, 0);  // version
    GenJson::Put32(out, static_cast<uint32_t>(emitters->size()));
    for (size_t n = 0; n < emitters->size(); ++n) {
        const picojson::value& e = (*emitters)[n];
        const std::string where = "emitter " + std::to_string(n) + ": ";
        const int kind = KindOf(GenJson::Str(e, "kind", ""));
        if (kind < 0) {
            return Fail(error, where + "kind is one of SHINE .. RIPPLE");
        }
        _EFTEMIT_T record;
        // Clears padding and any members not set below, so that equal input gives equal bytes.
        memset(&record, 0, sizeof(record));
        record.flags = static_cast<uint32_t>(GenJson::Num(e, "flags", 0.0));
        record.id = kind;
        float pos[3], rot[3];
        if (!Vector(e, "pos", pos) || !Vector(e, "rot", rot)) {
            return Fail(error, where + "pos and rot are [x, y, z]");
        }
        record.pos = D3DXVECTOR3(pos[0], pos[1], pos[2]);
        record.rot = D3DXVECTOR3(rot[0], rot[1], rot[2]);
        // The record goes out as its raw memory, so its packing and member order are part of the
        // file format.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
        out.insert(out.end(), bytes, bytes + sizeof(record));
        std::vector<uint8_t> block;
        // BuildParam knows only the kind, so the emitter's number is put in front of its message,
        // as in "emitter 2: SHINE.rot: bad value".
        if (!BuildParam(kind, GenJson::Get(e, "param"), block, error)) {
            *error = where + *error;
            return false;
        }
        // The block follows its record without a gap: a file with one SHINE emitter is 8 +
        // sizeof(_EFTEMIT_T) + 188 bytes long.
        out.insert(out.end(), block.begin(), block.end());
    }
    return true;
}

// Returns 2 for a wrong command line, 1 when loading, compiling or writing fails, and 0 on
// success.
int Main(int argc, char** argv)
{
    std::string error;
    // The arguments have fixed places: -o, the output, then a single input.
    if (argc != 4 || std::string(argv[1]) != "-o") {
        fputs("usage: eftc -o OUT.eft IN.json\n", stderr);
        return 2;
    }
    picojson::value effect;
    std::vector<uint8_t> bytes;
    // The steps run left to right and stop at the first failure, so WriteFile is not called for
    // input that does not compile, and error holds the message of the step that failed.
    if (!GenJson::Load(argv[3], effect, &error) || !Compile(effect, bytes, &error) ||
        !GenJson::WriteFile(argv[2], bytes, &error)) {
        fprintf(stderr, "eftc: %s: %s\n", argv[3], error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace Eftc
