// The effect file reader: parameters, GLSL stages and techniques of passes with their
// render states.
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "d3dx9/D3DX9EffectData.h"

namespace D3DX9Fx {

namespace {

// Render states a pass may set, and the value names of each.
enum ValueSet { VALUES_BOOL, VALUES_BLEND, VALUES_CMP, VALUES_CULL, VALUES_BLENDOP, VALUES_FILL, VALUES_NUMBER };

// One row per state name; values selects which group of kValues its value words are looked up in.
struct StateName {
    const char* name;
    D3DRENDERSTATETYPE state;
    ValueSet values;
};

// ParseState searches this table by exact, case-sensitive name, so a state missing here is an
// error in the file. States marked VALUES_NUMBER have no words in kValues and take numbers only.
const StateName kStates[] = {
    {"ZENABLE", D3DRS_ZENABLE, VALUES_BOOL},
    {"ZWRITEENABLE", D3DRS_ZWRITEENABLE, VALUES_BOOL},
    {"ZFUNC", D3DRS_ZFUNC, VALUES_CMP},
    {"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE, VALUES_BOOL},
    {"ALPHAREF", D3DRS_ALPHAREF, VALUES_NUMBER},
    {"ALPHAFUNC", D3DRS_ALPHAFUNC, VALUES_CMP},
    {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE, VALUES_BOOL},
    {"SRCBLEND", D3DRS_SRCBLEND, VALUES_BLEND},
    {"DESTBLEND", D3DRS_DESTBLEND, VALUES_BLEND},
    {"BLENDOP", D3DRS_BLENDOP, VALUES_BLENDOP},
    {"SEPARATEALPHABLENDENABLE", D3DRS_SEPARATEALPHABLENDENABLE, VALUES_BOOL},
    {"SRCBLENDALPHA", D3DRS_SRCBLENDALPHA, VALUES_BLEND},
    {"DESTBLENDALPHA", D3DRS_DESTBLENDALPHA, VALUES_BLEND},
    {"BLENDOPALPHA", D3DRS_BLENDOPALPHA, VALUES_BLENDOP},
    {"CULLMODE", D3DRS_CULLMODE, VALUES_CULL},
    {"FILLMODE", D3DRS_FILLMODE, VALUES_FILL},
    {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE, VALUES_NUMBER},
    {"SCISSORTESTENABLE", D3DRS_SCISSORTESTENABLE, VALUES_BOOL},
    {"STENCILENABLE", D3DRS_STENCILENABLE, VALUES_BOOL},
    {"STENCILFUNC", D3DRS_STENCILFUNC, VALUES_CMP},
    {"STENCILREF", D3DRS_STENCILREF, VALUES_NUMBER},
    {"STENCILMASK", D3DRS_STENCILMASK, VALUES_NUMBER},
    {"STENCILWRITEMASK", D3DRS_STENCILWRITEMASK, VALUES_NUMBER},
    {"DEPTHBIAS", D3DRS_DEPTHBIAS, VALUES_NUMBER},
    {"SLOPESCALEDEPTHBIAS", D3DRS_SLOPESCALEDEPTHBIAS, VALUES_NUMBER},
};

// The set is part of the key, so a word is accepted only for states of its own kind: ZERO works
// for SRCBLEND but not for ZFUNC.
struct ValueName {
    ValueSet set;
    const char* name;
    DWORD value;
};

const ValueName kValues[] = {
    {VALUES_BOOL, "FALSE", 0},
    {VALUES_BOOL, "TRUE", 1},
    {VALUES_BLEND, "ZERO", D3DBLEND_ZERO},
    {VALUES_BLEND, "ONE", D3DBLEND_ONE},
    {VALUES_BLEND, "SRCCOLOR", D3DBLEND_SRCCOLOR},
    {VALUES_BLEND, "INVSRCCOLOR", D3DBLEND_INVSRCCOLOR},
    {VALUES_BLEND, "SRCALPHA", D3DBLEND_SRCALPHA},
    {VALUES_BLEND, "INVSRCALPHA", D3DBLEND_INVSRCALPHA},
    {VALUES_BLEND, "DESTALPHA", D3DBLEND_DESTALPHA},
    {VALUES_BLEND, "INVDESTALPHA", D3DBLEND_INVDESTALPHA},
    {VALUES_BLEND, "DESTCOLOR", D3DBLEND_DESTCOLOR},
    {VALUES_BLEND, "INVDESTCOLOR", D3DBLEND_INVDESTCOLOR},
    {VALUES_BLEND, "SRCALPHASAT", D3DBLEND_SRCALPHASAT},
    {VALUES_BLEND, "BLENDFACTOR", D3DBLEND_BLENDFACTOR},
    {VALUES_BLEND, "INVBLENDFACTOR", D3DBLEND_INVBLENDFACTOR},
    {VALUES_CMP, "NEVER", D3DCMP_NEVER},
    {VALUES_CMP, "LESS", D3DCMP_LESS},
    {VALUES_CMP, "EQUAL", D3DCMP_EQUAL},
    {VALUES_CMP, "LESSEQUAL", D3DCMP_LESSEQUAL},
    {VALUES_CMP, "GREATER", D3DCMP_GREATER},
    {VALUES_CMP, "NOTEQUAL", D3DCMP_NOTEQUAL},
    {VALUES_CMP, "GREATEREQUAL", D3DCMP_GREATEREQUAL},
    {VALUES_CMP, "ALWAYS", D3DCMP_ALWAYS},
    {VALUES_CULL, "NONE", D3DCULL_NONE},
    {VALUES_CULL, "CW", D3DCULL_CW},
    {VALUES_CULL, "CCW", D3DCULL_CCW},
    {VALUES_BLENDOP, "ADD", D3DBLENDOP_ADD},
    {VALUES_BLENDOP, "SUBTRACT", D3DBLENDOP_SUBTRACT},
    {VALUES_BLENDOP, "REVSUBTRACT", D3DBLENDOP_REVSUBTRACT},
    {VALUES_BLENDOP, "MIN", D3DBLENDOP_MIN},
    {VALUES_BLENDOP, "MAX", D3DBLENDOP_MAX},
    {VALUES_FILL, "POINT", D3DFILL_POINT},
    {VALUES_FILL, "WIREFRAME", D3DFILL_WIREFRAME},
    {VALUES_FILL, "SOLID", D3DFILL_SOLID},
};

// Base 0 lets strtoul read the prefix: 0x10 is 16, 010 is octal 8 and 10 is ten. The whole text
// has to be used up, so 12abc and 1.5 are refused. *out is written only on success.
bool ParseNumber(const std::string& text, DWORD* out)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    unsigned long value = strtoul(text.c_str(), &end, 0);
    if (*end != '\0') {
        return false;
    }
    *out = static_cast<DWORD>(value);
    return true;
}

// As with ParseNumber, text left over after the number makes it fail, so the shader-style 1.0f is
// refused while 1.0 and -2e3 pass.
bool ParseFloat(const std::string& text, float* out)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    float value = strtof(text.c_str(), &end);
    if (*end != '\0') {
        return false;
    }
    *out = value;
    return true;
}

// Names are tried first and a number is the fallback for every set, so ZENABLE accepts TRUE as
// well as 1. A word from another set matches nothing, then fails as a number too.
bool StateValue(ValueSet set, const std::string& text, DWORD* out)
{
    for (const ValueName& v : kValues) {
        if (v.set == set && text == v.name) {
            *out = v.value;
            return true;
        }
    }
    return ParseNumber(text, out);
}

// Splits at spaces and tabs. A comment is recognised only where a word would start: "state ZENABLE
// TRUE // on" gives three words, but "a//b" stays one word. A blank or comment-only line gives an
// empty list, which callers skip.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i + 1 < line.size() && line[i] == '/' && line[i + 1] == '/') {
            break;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        // Blanks at the end of a line leave nothing between start and i; the test keeps an empty
        // word out of the list.
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

// Besides the usual letter, digit and underscore rule, this refuses the prefixes used by the
// helpers, by GLSL itself and by the device prelude. A parameter becomes a uniform under its own
// name, so such a name could clash with theirs.
bool IsIdentifier(const std::string& name)
{
    // The cast matters: isalpha and isalnum are undefined for negative values, which a plain char
    // above 127 can be.
    if (name.empty() || !(isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) {
        return false;
    }
    for (char c : name) {
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_')) {
            return false;
        }
    }
    return name.compare(0, 3, "fx_") != 0 && name.compare(0, 3, "gl_") != 0 && name.compare(0, 4, "d3d_") != 0;
}

// Reads the text once from front to back. The parse methods share the position and line counter:
// Parse reads a keyword line and hands its words on, and the stage and technique parsers then
// consume the following lines through their own "end". Each returns false after Fail has set the
// message, and Parse stops at that first fault.
class Reader {
public:
    Reader(const char* text, size_t size) : mText(text), mSize(size) {}

    // Both pointers are used without a check and must be valid. On failure data keeps whatever was
    // read before the fault, so it should not be used then.
    bool Parse(EffectData* data, std::string* error)
    {
        mData = data;
        std::string line;
        bool header = false;
        while (NextLine(&line)) {
            std::vector<std::string> w = Words(line);
            if (w.empty()) {
                continue;
            }
            // The first line with any words must be the header; blank lines and comments may come
            // before it.
            if (!header) {
                if (w.size() != 2 || w[0] != "qzfx" || w[1] != "1") {
                    return Fail(error, "not an effect file (\"qzfx 1\" expected)");
                }
                header = true;
                continue;
            }
            bool ok = false;
            if (w[0] == "param") {
                ok = ParseParam(w, error);
            } else if (w[0] == "glsl") {
                ok = ParseStage(w, error);
            } else if (w[0] == "technique") {
                ok = ParseTechnique(w, error);
            } else {
                ok = Fail(error, "unknown keyword \"" + w[0] + "\"");
            }
            if (!ok) {
                return false;
            }
        }
        // Reached with no header when the text is empty or holds only blanks and comments.
        if (!header) {
            return Fail(error, "empty effect file");
        }
        if (mData->techniques.empty()) {
            return Fail(error, "no technique");
        }
        return true;
    }

private:
    // Cuts out the next line without its line ending, accepting both LF and CRLF. A final newline
    // does not produce an extra empty line. After the call mLine is the number of the line just
    // returned, counted from 1, which is what Fail reports.
    bool NextLine(std::string* line)
    {
        if (mPos >= mSize) {
            return false;
        }
        size_t start = mPos;
        while (mPos < mSize && mText[mPos] != '\n') {
            ++mPos;
        }
        size_t end = mPos;
        if (mPos < mSize) {
            ++mPos;
        }
        if (end > start && mText[end - 1] == '\r') {
            --end;
        }
        // The input is a sized buffer that need not end with a NUL, so the line is copied by
        // length.
        line->assign(mText + start, end - start);
        // Text after a NUL is not part of the line.
        size_t nul = line->find('\0');
        if (nul != std::string::npos) {
            line->resize(nul);
        }
        ++mLine;
        return true;
    }

    // Returns false so that callers can report and leave in one statement.
    bool Fail(std::string* error, const std::string& message)
    {
        *error = "line " + std::to_string(mLine) + ": " + message;
        return false;
    }

    // Looks at parameters only; stages and techniques have their own duplicate checks, so a
    // parameter and a technique may share a name.
    bool NameTaken(const std::string& name) const
    {
        for (const Param& p : mData->params) {
            if (p.name == name) {
                return true;
            }
        }
        return false;
    }

    // param <type> <name>[[count]] [= values...] [sampler settings]
    bool ParseParam(const std::vector<std::string>& w, std::string* error)
    {
        // Types not handled as matrices or vectors below keep one row and one column, the defaults
        // of Param.
        if (w.size() < 3) {
            return Fail(error, "param needs a type and a name");
        }
        Param p;
        const std::string& type = w[1];
        if (type == "float" || type == "float1") {
            p.columns = 1;
        } else if (type == "float2") {
            p.columns = 2;
        } else if (type == "float3") {
            p.columns = 3;
        } else if (type == "float4") {
            p.columns = 4;
        } else if (type == "float4x4") {
            p.rows = 4;
            p.columns = 4;
        } else if (type == "int") {
            p.kind = KIND_INT;
        } else if (type == "bool") {
            p.kind = KIND_BOOL;
        } else if (type == "texture") {
            p.kind = KIND_TEXTURE;
        } else {
            return Fail(error, "unknown parameter type \"" + type + "\"");
        }
        // The array length is part of the name's word, so no blank may stand before the bracket.
        std::string name = w[2];
        size_t bracket = name.find('[');
        if (bracket != std::string::npos) {
            if (p.kind == KIND_TEXTURE || name.back() != ']') {
                return Fail(error, "bad array \"" + name + "\"");
            }
            DWORD count = 0;
            // For MatrixOffset[64] the bracket is at 12 and the size is 16, so 16 - 12 - 2 = 2
            // characters, "64", are read. Empty brackets fail in ParseNumber, and the range 1 to
            // 1024 keeps the value store bounded. A length of 0 must not pass, since elements = 0
            // means "not an array".
            if (!ParseNumber(name.substr(bracket + 1, name.size() - bracket - 2), &count) || count == 0 ||
                count > 1024) {
                return Fail(error, "bad array length in \"" + name + "\"");
            }
            p.elements = count;
            // The brackets are cut off before the identifier and duplicate checks, so A and A[4]
            // count as the same name.
            name.resize(bracket);
        }
        if (!IsIdentifier(name)) {
            return Fail(error, "bad parameter name \"" + name + "\"");
        }
        if (NameTaken(name)) {
            return Fail(error, "parameter \"" + name + "\" declared twice");
        }
        p.name = name;
        size_t i = 3;
        if (p.kind == KIND_TEXTURE) {
            // Units are given out in the order of declaration: the first texture gets 0 and the
            // eighth gets 7. The limit is checked before the unit is assigned, so unit stays below
            // kTextureUnits.
            UINT textures = 0;
            for (const Param& q : mData->params) {
                textures += q.kind == KIND_TEXTURE ? 1 : 0;
            }
            if (textures >= kTextureUnits) {
                return Fail(error, "more than 8 textures");
            }
            p.unit = textures;
            for (; i < w.size(); ++i) {
                if (!ParseSampler(&p, w[i], error)) {
                    return false;
                }
            }
        } else {
            // The store is given its full size here and keeps it; ParamStore relies on Total()
            // values being present, even when the file names none.
            p.values.assign(p.Total(), 0.0f);
            if (p.IsMatrix()) {
                for (UINT e = 0; e < p.Count(); ++e) {
                    for (UINT d = 0; d < 4; ++d) {
                        // The diagonal of a 4x4 matrix lies 5 floats apart: element 1 gets its
                        // ones at 16, 21, 26 and 31.
                        p.values[e * 16 + d * 5] = 1.0f;
                    }
                }
            }
            if (i < w.size()) {
                // The equals sign must be a word of its own. In "param float A=3" it would be part
                // of the name, which IsIdentifier has already refused.
                if (w[i] != "=") {
                    return Fail(error, "\"=\" expected before the values of \"" + name + "\"");
                }
                ++i;
                // Fewer values than the parameter holds are allowed; the rest keep their defaults,
                // zero or the identity. float3 with "= 1 2" becomes 1, 2, 0.
                if (w.size() - i > p.Total()) {
                    return Fail(error, "too many values for \"" + name + "\"");
                }
                for (UINT v = 0; i < w.size(); ++i, ++v) {
                    float value = 0.0f;
                    // The words true and false are accepted for every numeric type, not just bool,
                    // as all of them are stored as floats.
                    if (w[i] == "true" || w[i] == "TRUE") {
                        value = 1.0f;
                    } else if (w[i] == "false" || w[i] == "FALSE") {
                        value = 0.0f;
                    } else if (!ParseFloat(w[i], &value)) {
                        return Fail(error, "bad value \"" + w[i] + "\"");
                    }
                    p.values[v] = value;
                }
            }
        }
        // Adding a parameter can move the earlier ones and the name text that serves as their
        // handle, so no handle may be given out before parsing is over.
        mData->params.push_back(p);
        return true;
    }

    // Takes one key=value word, split at the first equals sign with no blanks around it. When a
    // key is repeated, the last setting wins.
    bool ParseSampler(Param* p, const std::string& setting, std::string* error)
    {
        size_t equals = setting.find('=');
        if (equals == std::string::npos) {
            return Fail(error, "sampler setting \"" + setting + "\" needs a value");
        }
        std::string key = setting.substr(0, equals);
        std::string value = setting.substr(equals + 1);
        struct Named {
            const char* name;
            DWORD value;
        };
        static const Named kFilters[] = {{"none", D3DTEXF_NONE},
                                         {"point", D3DTEXF_POINT},
                                         {"linear", D3DTEXF_LINEAR},
                                         {"anisotropic", D3DTEXF_ANISOTROPIC}};
        static const Named kAddresses[] = {{"wrap", D3DTADDRESS_WRAP},
                                           {"mirror", D3DTADDRESS_MIRROR},
                                           {"clamp", D3DTADDRESS_CLAMP},
                                           {"border", D3DTADDRESS_BORDER}};
        // Searches the table for the value text and leaves *out alone when nothing matches.
        auto find = [&](const Named* table, size_t count, DWORD* out) {
            for (size_t k = 0; k < count; ++k) {
                if (value == table[k].name) {
                    *out = table[k].value;
                    return true;
                }
            }
            return false;
        };
        if (key == "filter") {
            // Starting one entry in leaves out "none", which Direct3D allows only for the mip
            // filter.
            if (!find(kFilters + 1, 3, &p->minMagFilter)) {
                return Fail(error, "bad filter \"" + value + "\"");
            }
        } else if (key == "mipfilter") {
            if (!find(kFilters, 3, &p->mipFilter)) {
                return Fail(error, "bad mip filter \"" + value + "\"");
            }
            // D3DTEXF_NONE is 0, the same as the default of mipFilter, so a flag is needed to tell
            // "mipfilter=none" from no setting at all.
            p->mipFilterSet = true;
        } else if (key == "address") {
            if (!find(kAddresses, 4, &p->address)) {
                return Fail(error, "bad address mode \"" + value + "\"");
            }
        } else {
            return Fail(error, "unknown sampler setting \"" + key + "\"");
        }
        return true;
    }

    // A GLSL block up to a line "end".
    bool ReadBlock(std::string* source, int* firstLine, std::string* error)
    {
        std::string line;
        *firstLine = mLine + 1;
        while (NextLine(&line)) {
            // The lines are not passed through Words, so GLSL comments and indentation reach the
            // compiler. Blanks around "end" are ignored, but a comment after it makes the line
            // part of the source, unlike in a technique.
            size_t first = line.find_first_not_of(" \t");
            size_t last = line.find_last_not_of(" \t");
            if (first != std::string::npos && line.compare(first, last - first + 1, "end") == 0) {
                return true;
            }
            *source += line;
            *source += '\n';
        }
        return Fail(error, "\"end\" missing");
    }

    // glsl common | glsl vertex <name> | glsl fragment <name>
    bool ParseStage(const std::vector<std::string>& w, std::string* error)
    {
        if (w.size() == 2 && w[1] == "common") {
            int first = 0;
            std::string source;
            if (!ReadBlock(&source, &first, error)) {
                return false;
            }
            // Several common blocks are joined in file order, and the line number of the first one
            // with text is kept.
            if (mData->common.empty()) {
                mData->commonLine = first;
            }
            mData->common += source;
            return true;
        }
        if (w.size() != 3 || (w[1] != "vertex" && w[1] != "fragment")) {
            return Fail(error, "\"glsl common\", \"glsl vertex <name>\" or \"glsl fragment <name>\" expected");
        }
        if (!IsIdentifier(w[2])) {
            return Fail(error, "bad stage name \"" + w[2] + "\"");
        }
        // Names are unique across both kinds, so a vertex and a fragment stage cannot share one.
        for (const Stage& s : mData->stages) {
            if (s.name == w[2]) {
                return Fail(error, "stage \"" + w[2] + "\" declared twice");
            }
        }
        Stage stage;
        stage.name = w[2];
        stage.kind = w[1] == "vertex" ? STAGE_VERTEX : STAGE_FRAGMENT;
        // The stage is added only after its block has been read to the end, so a block without
        // "end" leaves no half-read stage behind.
        if (!ReadBlock(&stage.source, &stage.line, error)) {
            return false;
        }
        mData->stages.push_back(stage);
        return true;
    }

    // The kind has to match as well, so a fragment stage named after "vertex=" is not found. The
    // result is an index rather than a pointer, because the stage list may still grow and move.
    // Only stages declared above the technique can be found.
    int FindStage(const std::string& name, StageKind kind) const
    {
        for (size_t i = 0; i < mData->stages.size(); ++i) {
            if (mData->stages[i].name == name && mData->stages[i].kind == kind) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // technique <name> / pass <name> vertex=<stage> fragment=<stage> / state <NAME> <value> / end
    bool ParseTechnique(const std::vector<std::string>& w, std::string* error)
    {
        if (w.size() != 2 || !IsIdentifier(w[1])) {
            return Fail(error, "technique needs a name");
        }
        for (const Technique& t : mData->techniques) {
            if (t.name == w[1]) {
                return Fail(error, "technique \"" + w[1] + "\" declared twice");
            }
        }
        // Built locally and added at its "end", so every technique in the list is complete and has
        // at least one pass.
        Technique technique;
        technique.name = w[1];
        std::string line;
        while (NextLine(&line)) {
            std::vector<std::string> v = Words(line);
            if (v.empty()) {
                continue;
            }
            // Words has removed any trailing comment, so "end // note" closes a technique.
            if (v[0] == "end" && v.size() == 1) {
                if (technique.passes.empty()) {
                    return Fail(error, "technique \"" + technique.name + "\" has no pass");
                }
                mData->techniques.push_back(technique);
                return true;
            }
            if (v[0] == "pass") {
                if (!ParsePass(v, &technique, error)) {
                    return false;
                }
            } else if (v[0] == "state") {
                // A state belongs to the latest pass line above it, so there has to be one.
                if (technique.passes.empty()) {
                    return Fail(error, "state before the first pass");
                }
                // The address of the last pass is used only during this call; a later pass may
                // move the list.
                if (!ParseState(v, &technique.passes.back(), error)) {
                    return false;
                }
            } else {
                return Fail(error, "\"pass\", \"state\" or \"end\" expected");
            }
        }
        return Fail(error, "\"end\" missing");
    }

    bool ParsePass(const std::vector<std::string>& v, Technique* technique, std::string* error)
    {
        if (v.size() < 2 || !IsIdentifier(v[1])) {
            return Fail(error, "pass needs a name");
        }
        Pass pass;
        pass.name = v[1];
        for (size_t i = 2; i < v.size(); ++i) {
            // A word without an equals sign gets an empty value. A bare "vertex" therefore finds
            // no stage and is reported as such, and other words are unknown settings.
            size_t equals = v[i].find('=');
            std::string key = equals == std::string::npos ? v[i] : v[i].substr(0, equals);
            std::string value = equals == std::string::npos ? std::string() : v[i].substr(equals + 1);
            if (key == "vertex") {
                pass.vertex = FindStage(value, STAGE_VERTEX);
            } else if (key == "fragment") {
                pass.fragment = FindStage(value, STAGE_FRAGMENT);
            } else {
                return Fail(error, "unknown pass setting \"" + v[i] + "\"");
            }
            if ((key == "vertex" && pass.vertex < 0) || (key == "fragment" && pass.fragment < 0)) {
                return Fail(error, "no " + key + " stage \"" + value + "\"");
            }
        }
        // Both indexes start at -1 and a failed lookup has already returned, so a negative one
        // here means the setting was left out.
        if (pass.vertex < 0 || pass.fragment < 0) {
            return Fail(error, "pass \"" + pass.name + "\" needs a vertex and a fragment stage");
        }
        technique->passes.push_back(pass);
        return true;
    }

    bool ParseState(const std::vector<std::string>& v, Pass* pass, std::string* error)
    {
        // Exactly the keyword, a name and one value; a trailing comment is already gone.
        if (v.size() != 3) {
            return Fail(error, "state needs a name and a value");
        }
        for (const StateName& s : kStates) {
            if (v[1] == s.name) {
                DWORD value = 0;
                if (!StateValue(s.values, v[2], &value)) {
                    return Fail(error, "bad value \"" + v[2] + "\" for " + v[1]);
                }
                // Settings are kept in file order, and a state named twice in a pass is kept
                // twice.
                pass->states.push_back(StateSetting{s.state, value});
                return true;
            }
        }
        return Fail(error, "unknown render state \"" + v[1] + "\"");
    }

    // The text is borrowed, not copied, and must outlive the Reader.
    const char* mText;
    size_t mSize;
    size_t mPos = 0;
    int mLine = 0;
    EffectData* mData = nullptr;
};

}  // namespace

// Pass an empty EffectData: the reader appends to its lists, and names already in them would be
// reported as declared twice. The error text is written only on failure.
bool ParseEffect(const char* text, size_t size, EffectData* data, std::string* error)
{
    Reader reader(text, size);
    return reader.Parse(data, error);
}

}  // namespace D3DX9Fx
