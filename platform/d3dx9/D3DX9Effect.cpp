// Effects: the effect file reader, the parameter store, and the passes as GLSL programs that
// the device draws with.
#include "d3dx9/D3DX9Effect.h"

#include <SDL.h>

#include <GL/glcorearb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "d3d9/D3D9Internal.h"
#include "d3dx9/D3DX9Tex.h"
#include "win/WinKernel.h"

// ---------------------------------------------------------------------------------------
// Defaults of the optional interface operations (an effect made here overrides them all).

HRESULT ID3DXEffect::GetDesc(D3DXEFFECT_DESC*) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::GetParameterDesc(D3DXHANDLE, D3DXPARAMETER_DESC*) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::GetTechniqueDesc(D3DXHANDLE, D3DXTECHNIQUE_DESC*) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::GetPassDesc(D3DXHANDLE, D3DXPASS_DESC*) { return D3DERR_INVALIDCALL; }
D3DXHANDLE ID3DXEffect::GetParameter(D3DXHANDLE, UINT) { return nullptr; }
D3DXHANDLE ID3DXEffect::GetParameterByName(D3DXHANDLE, const char*) { return nullptr; }
D3DXHANDLE ID3DXEffect::GetTechnique(UINT) { return nullptr; }
D3DXHANDLE ID3DXEffect::GetPass(D3DXHANDLE, UINT) { return nullptr; }
D3DXHANDLE ID3DXEffect::GetCurrentTechnique() { return nullptr; }
HRESULT ID3DXEffect::ValidateTechnique(D3DXHANDLE) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::GetDevice(IDirect3DDevice9**) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::SetValue(D3DXHANDLE, const void*, UINT) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::GetValue(D3DXHANDLE, void*, UINT) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::SetBool(D3DXHANDLE, BOOL) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::GetBool(D3DXHANDLE, BOOL*) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::SetInt(D3DXHANDLE, INT) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::GetInt(D3DXHANDLE, INT*) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::GetFloat(D3DXHANDLE, float*) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::SetFloatArray(D3DXHANDLE, const float*, UINT) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::GetFloatArray(D3DXHANDLE, float*, UINT) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::SetVector(D3DXHANDLE, const D3DXVECTOR4*) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::GetVector(D3DXHANDLE, D3DXVECTOR4*) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::SetVectorArray(D3DXHANDLE, const D3DXVECTOR4*, UINT) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::SetMatrix(D3DXHANDLE, const D3DXMATRIX*) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::GetMatrix(D3DXHANDLE, D3DXMATRIX*) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::SetMatrixArray(D3DXHANDLE, const D3DXMATRIX*, UINT) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::GetMatrixArray(D3DXHANDLE, D3DXMATRIX*, UINT) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::SetMatrixTranspose(D3DXHANDLE, const D3DXMATRIX*) { return D3DERR_INVALIDCALL; }
HRESULT ID3DXEffect::GetTexture(D3DXHANDLE, IDirect3DBaseTexture9**) { return D3DERR_INVALIDCALL; }

namespace {

// ---------------------------------------------------------------------------------------
// Buffers.

class Buffer : public ID3DXBuffer {
public:
    explicit Buffer(DWORD size) : mBytes(size ? size : 1, 0), mSize(size) {}
    void* GetBufferPointer() override { return mBytes.data(); }
    DWORD GetBufferSize() override { return mSize; }

private:
    std::vector<char> mBytes;
    DWORD mSize;
};

void GiveText(ID3DXBuffer** out, const std::string& text)
{
    if (!out) {
        return;
    }
    Buffer* buffer = new Buffer(static_cast<DWORD>(text.size() + 1));
    memcpy(buffer->GetBufferPointer(), text.c_str(), text.size() + 1);
    *out = buffer;
}

// ---------------------------------------------------------------------------------------
// Effect programs call GL through the device's table of entry points.

D3D9GL_Functions& gl = gD3D9GL;

bool GLLoaded()
{
    return gl.glCreateShader != nullptr;
}

// Programs of effects that went away on a thread without the context: deleted on the next
// effect use on the context's thread. Each waiting list holds a reference on its context.
struct DeadPrograms {
    D3D9_Context* context;
    std::vector<GLuint> programs;
};
std::mutex gDeadLock;
std::vector<DeadPrograms> gDead;

void FlushDeadPrograms(D3D9_Context* context)
{
    std::vector<GLuint> programs;
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(gDeadLock);
        for (size_t i = 0; i < gDead.size(); ++i) {
            if (gDead[i].context == context) {
                programs.swap(gDead[i].programs);
                gDead.erase(gDead.begin() + static_cast<std::ptrdiff_t>(i));
                found = true;
                break;
            }
        }
    }
    if (!found) {
        return;
    }
    for (GLuint program : programs) {
        gl.glDeleteProgram(program);
    }
    context->Release();
}

void QueueDeadPrograms(D3D9_Context* context, const std::vector<GLuint>& programs)
{
    std::lock_guard<std::mutex> guard(gDeadLock);
    for (DeadPrograms& dead : gDead) {
        if (dead.context == context) {
            dead.programs.insert(dead.programs.end(), programs.begin(), programs.end());
            return;
        }
    }
    context->AddRef();
    gDead.push_back(DeadPrograms{context, programs});
}

// The GL context of a device: the context every device resource holds.
D3D9_Context* ContextOf(IDirect3DDevice9* device)
{
    IDirect3DTexture9* probe = nullptr;
    if (FAILED(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &probe, nullptr)) || !probe) {
        return nullptr;
    }
    D3D9_Context* context = probe->GetTextureData()->context;
    context->AddRef();
    probe->Release();
    return context;
}

// ---------------------------------------------------------------------------------------
// The effect file.

enum ParamKind { KIND_FLOAT, KIND_INT, KIND_BOOL, KIND_TEXTURE };

const UINT kTextureUnits = 8;

struct Param {
    std::string name;
    ParamKind kind = KIND_FLOAT;
    UINT rows = 1;       // 4 for matrices
    UINT columns = 1;    // 1 to 4
    UINT elements = 0;   // 0: not an array
    std::vector<float> values;
    IDirect3DBaseTexture9* texture = nullptr;
    uint32_t version = 1;
    // Textures: the unit and the sampler states the effect sets (0: left as they are).
    UINT unit = 0;
    DWORD minMagFilter = 0;
    DWORD mipFilter = 0;
    bool mipFilterSet = false;
    DWORD address = 0;

    UINT Count() const { return elements ? elements : 1; }
    UINT ElementSize() const { return rows * columns; }
    UINT Total() const { return Count() * ElementSize(); }
    bool IsMatrix() const { return rows == 4; }
};

enum StageKind { STAGE_VERTEX, STAGE_FRAGMENT };

struct Stage {
    std::string name;
    StageKind kind = STAGE_VERTEX;
    std::string source;
    int line = 0;  // file line of the first source line
};

struct StateSetting {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

struct Pass {
    std::string name;
    int vertex = -1;    // stage indexes
    int fragment = -1;
    std::vector<StateSetting> states;
};

struct Technique {
    std::string name;
    std::vector<Pass> passes;
};

struct EffectData {
    std::vector<Param> params;
    std::vector<Stage> stages;
    std::string common;
    int commonLine = 0;
    std::vector<Technique> techniques;
};

// Render states a pass may set, and the value names of each.
enum ValueSet { VALUES_BOOL, VALUES_BLEND, VALUES_CMP, VALUES_CULL, VALUES_BLENDOP, VALUES_FILL, VALUES_NUMBER };

struct StateName {
    const char* name;
    D3DRENDERSTATETYPE state;
    ValueSet values;
};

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
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

bool IsIdentifier(const std::string& name)
{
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

class Reader {
public:
    Reader(const char* text, size_t size) : mText(text), mSize(size) {}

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
        if (!header) {
            return Fail(error, "empty effect file");
        }
        if (mData->techniques.empty()) {
            return Fail(error, "no technique");
        }
        return true;
    }

private:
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
        line->assign(mText + start, end - start);
        // Text after a NUL is not part of the line.
        size_t nul = line->find('\0');
        if (nul != std::string::npos) {
            line->resize(nul);
        }
        ++mLine;
        return true;
    }

    bool Fail(std::string* error, const std::string& message)
    {
        *error = "line " + std::to_string(mLine) + ": " + message;
        return false;
    }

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
        std::string name = w[2];
        size_t bracket = name.find('[');
        if (bracket != std::string::npos) {
            if (p.kind == KIND_TEXTURE || name.back() != ']') {
                return Fail(error, "bad array \"" + name + "\"");
            }
            DWORD count = 0;
            if (!ParseNumber(name.substr(bracket + 1, name.size() - bracket - 2), &count) || count == 0 ||
                count > 1024) {
                return Fail(error, "bad array length in \"" + name + "\"");
            }
            p.elements = count;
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
            p.values.assign(p.Total(), 0.0f);
            if (p.IsMatrix()) {
                for (UINT e = 0; e < p.Count(); ++e) {
                    for (UINT d = 0; d < 4; ++d) {
                        p.values[e * 16 + d * 5] = 1.0f;
                    }
                }
            }
            if (i < w.size()) {
                if (w[i] != "=") {
                    return Fail(error, "\"=\" expected before the values of \"" + name + "\"");
                }
                ++i;
                if (w.size() - i > p.Total()) {
                    return Fail(error, "too many values for \"" + name + "\"");
                }
                for (UINT v = 0; i < w.size(); ++i, ++v) {
                    float value = 0.0f;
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
        mData->params.push_back(p);
        return true;
    }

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
        static const Named kFilters[] = {
            {"none", D3DTEXF_NONE}, {"point", D3DTEXF_POINT}, {"linear", D3DTEXF_LINEAR},
            {"anisotropic", D3DTEXF_ANISOTROPIC}};
        static const Named kAddresses[] = {
            {"wrap", D3DTADDRESS_WRAP}, {"mirror", D3DTADDRESS_MIRROR}, {"clamp", D3DTADDRESS_CLAMP},
            {"border", D3DTADDRESS_BORDER}};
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
            if (!find(kFilters + 1, 3, &p->minMagFilter)) {
                return Fail(error, "bad filter \"" + value + "\"");
            }
        } else if (key == "mipfilter") {
            if (!find(kFilters, 3, &p->mipFilter)) {
                return Fail(error, "bad mip filter \"" + value + "\"");
            }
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
        for (const Stage& s : mData->stages) {
            if (s.name == w[2]) {
                return Fail(error, "stage \"" + w[2] + "\" declared twice");
            }
        }
        Stage stage;
        stage.name = w[2];
        stage.kind = w[1] == "vertex" ? STAGE_VERTEX : STAGE_FRAGMENT;
        if (!ReadBlock(&stage.source, &stage.line, error)) {
            return false;
        }
        mData->stages.push_back(stage);
        return true;
    }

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
        Technique technique;
        technique.name = w[1];
        std::string line;
        while (NextLine(&line)) {
            std::vector<std::string> v = Words(line);
            if (v.empty()) {
                continue;
            }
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
                if (technique.passes.empty()) {
                    return Fail(error, "state before the first pass");
                }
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
        if (pass.vertex < 0 || pass.fragment < 0) {
            return Fail(error, "pass \"" + pass.name + "\" needs a vertex and a fragment stage");
        }
        technique->passes.push_back(pass);
        return true;
    }

    bool ParseState(const std::vector<std::string>& v, Pass* pass, std::string* error)
    {
        if (v.size() != 3) {
            return Fail(error, "state needs a name and a value");
        }
        for (const StateName& s : kStates) {
            if (v[1] == s.name) {
                DWORD value = 0;
                if (!StateValue(s.values, v[2], &value)) {
                    return Fail(error, "bad value \"" + v[2] + "\" for " + v[1]);
                }
                pass->states.push_back(StateSetting{s.state, value});
                return true;
            }
        }
        return Fail(error, "unknown render state \"" + v[1] + "\"");
    }

    const char* mText;
    size_t mSize;
    size_t mPos = 0;
    int mLine = 0;
    EffectData* mData = nullptr;
};

// ---------------------------------------------------------------------------------------
// GLSL of one stage.

const char* const kVertexInputs = R"GLSL(
layout(location = 0) in vec4 fx_Position;
layout(location = 1) in vec4 fx_BlendWeight;
layout(location = 2) in vec4 fx_BlendIndices;
layout(location = 3) in vec3 fx_Normal;
layout(location = 4) in vec4 fx_Diffuse;
layout(location = 5) in vec4 fx_Specular;
layout(location = 6) in vec4 fx_TexCoord0;
layout(location = 7) in vec4 fx_TexCoord1;
layout(location = 8) in float fx_PSize;
)GLSL";

const char* const kHelpers = R"GLSL(
uniform vec4 fx_Viewport;
uniform vec2 fx_DepthRange;

// A pre-transformed vertex (pixels of the render target, z, rhw) in the viewport: integer
// coordinates are pixel centres, z is not scaled by the depth range, as the device does.
vec4 fx_ScreenPosition(vec4 p)
{
    float w = p.w != 0.0 ? 1.0 / p.w : 1.0;
    vec2 ndc = (p.xy + 0.5 - fx_Viewport.xy) / fx_Viewport.zw * 2.0 - 1.0;
    float span = fx_DepthRange.y - fx_DepthRange.x;
    float z = span != 0.0 ? (p.z - fx_DepthRange.x) / span : 0.0;
    if (d3d_PixelFix.z == 0.0) {
        z = z * 2.0 - 1.0;
    }
    return vec4(ndc, z, 1.0) * w;
}
)GLSL";

std::string Uniforms(const EffectData& data)
{
    std::string text;
    for (const Param& p : data.params) {
        const char* type = "float";
        if (p.kind == KIND_TEXTURE) {
            type = "sampler2D";
        } else if (p.kind == KIND_INT) {
            type = "int";
        } else if (p.kind == KIND_BOOL) {
            type = "bool";
        } else if (p.IsMatrix()) {
            type = "mat4";
        } else if (p.columns == 2) {
            type = "vec2";
        } else if (p.columns == 3) {
            type = "vec3";
        } else if (p.columns == 4) {
            type = "vec4";
        }
        text += "uniform ";
        text += type;
        text += ' ';
        text += p.name;
        if (p.elements) {
            text += '[' + std::to_string(p.elements) + ']';
        }
        text += ";\n";
    }
    return text;
}

std::string StageSource(const EffectData& data, const Stage& stage, const std::string& defines)
{
    std::string text = "#version 330 core\n";
    text += defines;
    text += D3D9_GetShaderPrelude();
    if (stage.kind == STAGE_VERTEX) {
        text += kVertexInputs;
    }
    text += Uniforms(data);
    text += kHelpers;
    if (!data.common.empty()) {
        text += "#line " + std::to_string(data.commonLine) + "\n";
        text += data.common;
    }
    text += "#line " + std::to_string(stage.line) + "\n";
    text += stage.source;
    return text;
}

// ---------------------------------------------------------------------------------------
// The effect.

struct Program {
    GLuint name = 0;
    bool failed = false;
    std::vector<GLint> locations;     // per parameter
    std::vector<uint32_t> uploaded;   // version of each parameter the program holds
    GLint viewport = -1;
    GLint depthRange = -1;
};

class Effect : public ID3DXEffect {
public:
    Effect(IDirect3DDevice9* device, D3D9_Context* context, EffectData&& data, std::string&& defines)
        : mDevice(device), mContext(context), mData(std::move(data)), mDefines(std::move(defines))
    {
        for (const Technique& t : mData.techniques) {
            mPrograms.emplace_back(t.passes.size());
        }
    }

    ~Effect() override
    {
        for (Param& p : mData.params) {
            if (p.texture) {
                p.texture->Release();
            }
        }
        ReleaseSaved();
        DropPrograms();
        mContext->Release();
    }

    // Compiles every pass when the calling thread draws; false with the messages on failure.
    bool CompileAll(std::string* messages)
    {
        if (!OnDeviceThread()) {
            return true;
        }
        bool ok = true;
        for (size_t t = 0; t < mData.techniques.size(); ++t) {
            for (size_t p = 0; p < mData.techniques[t].passes.size(); ++p) {
                ok = Build(t, p, messages) && ok;
            }
        }
        return ok;
    }

    // ---- Handles and descriptions.

    D3DXHANDLE GetTechniqueByName(const char* name) override
    {
        int t = FindTechnique(name);
        return t < 0 ? nullptr : mData.techniques[static_cast<size_t>(t)].name.c_str();
    }

    D3DXHANDLE GetTechnique(UINT index) override
    {
        return index < mData.techniques.size() ? mData.techniques[index].name.c_str() : nullptr;
    }

    D3DXHANDLE GetCurrentTechnique() override { return mData.techniques[mTechnique].name.c_str(); }

    HRESULT SetTechnique(D3DXHANDLE technique) override
    {
        int t = FindTechnique(technique);
        if (t < 0 || mInBegin) {
            return D3DERR_INVALIDCALL;
        }
        mTechnique = static_cast<size_t>(t);
        return D3D_OK;
    }

    D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index) override
    {
        int t = FindTechnique(technique);
        if (t < 0 || index >= mData.techniques[static_cast<size_t>(t)].passes.size()) {
            return nullptr;
        }
        return mData.techniques[static_cast<size_t>(t)].passes[index].name.c_str();
    }

    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override
    {
        if (parent || index >= mData.params.size()) {
            return nullptr;
        }
        return mData.params[index].name.c_str();
    }

    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) override
    {
        if (parent) {
            return nullptr;
        }
        Param* p = FindParam(name);
        return p ? p->name.c_str() : nullptr;
    }

    HRESULT GetDesc(D3DXEFFECT_DESC* desc) override
    {
        if (!desc) {
            return D3DERR_INVALIDCALL;
        }
        desc->Creator = "qzfx";
        desc->Parameters = static_cast<UINT>(mData.params.size());
        desc->Techniques = static_cast<UINT>(mData.techniques.size());
        desc->Functions = static_cast<UINT>(mData.stages.size());
        return D3D_OK;
    }

    HRESULT GetParameterDesc(D3DXHANDLE parameter, D3DXPARAMETER_DESC* desc) override
    {
        Param* p = FindParam(parameter);
        if (!p || !desc) {
            return D3DERR_INVALIDCALL;
        }
        memset(desc, 0, sizeof(*desc));
        desc->Name = p->name.c_str();
        desc->Elements = p->elements;
        if (p->kind == KIND_TEXTURE) {
            desc->Class = D3DXPC_OBJECT;
            desc->Type = D3DXPT_TEXTURE;
            desc->Bytes = sizeof(void*);
            return D3D_OK;
        }
        desc->Type = p->kind == KIND_INT ? D3DXPT_INT : p->kind == KIND_BOOL ? D3DXPT_BOOL : D3DXPT_FLOAT;
        desc->Class = p->IsMatrix() ? D3DXPC_MATRIX_ROWS : p->columns > 1 ? D3DXPC_VECTOR : D3DXPC_SCALAR;
        desc->Rows = p->rows;
        desc->Columns = p->columns;
        desc->Bytes = p->Total() * 4;
        return D3D_OK;
    }

    HRESULT GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* desc) override
    {
        int t = FindTechnique(technique);
        if (t < 0 || !desc) {
            return D3DERR_INVALIDCALL;
        }
        desc->Name = mData.techniques[static_cast<size_t>(t)].name.c_str();
        desc->Passes = static_cast<UINT>(mData.techniques[static_cast<size_t>(t)].passes.size());
        desc->Annotations = 0;
        return D3D_OK;
    }

    HRESULT GetPassDesc(D3DXHANDLE pass, D3DXPASS_DESC* desc) override
    {
        if (!pass || !desc) {
            return D3DERR_INVALIDCALL;
        }
        for (const Technique& t : mData.techniques) {
            for (const Pass& p : t.passes) {
                if (p.name.c_str() == pass) {
                    desc->Name = p.name.c_str();
                    desc->Annotations = 0;
                    desc->pVertexShaderFunction = nullptr;
                    desc->pPixelShaderFunction = nullptr;
                    return D3D_OK;
                }
            }
        }
        return D3DERR_INVALIDCALL;
    }

    HRESULT ValidateTechnique(D3DXHANDLE technique) override
    {
        int t = FindTechnique(technique);
        if (t < 0 || !OnDeviceThread()) {
            return D3DERR_INVALIDCALL;
        }
        std::string messages;
        for (size_t p = 0; p < mData.techniques[static_cast<size_t>(t)].passes.size(); ++p) {
            if (!Build(static_cast<size_t>(t), p, &messages)) {
                return E_FAIL;
            }
        }
        return D3D_OK;
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (!device) {
            return D3DERR_INVALIDCALL;
        }
        mDevice->AddRef();
        *device = mDevice;
        return D3D_OK;
    }

    // ---- Values.

    HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes) override
    {
        Param* p = FindNumber(parameter);
        if (!p || !data || bytes % 4 != 0) {
            return D3DERR_INVALIDCALL;
        }
        if (p->kind != KIND_FLOAT) {
            // Whole 32-bit integers, as D3DX stores INT and BOOL values.
            std::vector<float> values(bytes / 4);
            const int32_t* ints = static_cast<const int32_t*>(data);
            for (size_t i = 0; i < values.size(); ++i) {
                values[i] = static_cast<float>(ints[i]);
            }
            return Store(p, values.data(), bytes / 4);
        }
        return Store(p, static_cast<const float*>(data), bytes / 4);
    }

    HRESULT GetValue(D3DXHANDLE parameter, void* data, UINT bytes) override
    {
        Param* p = FindNumber(parameter);
        if (!p || !data || bytes % 4 != 0 || bytes / 4 > p->Total()) {
            return D3DERR_INVALIDCALL;
        }
        if (p->kind != KIND_FLOAT) {
            int32_t* ints = static_cast<int32_t*>(data);
            for (UINT i = 0; i < bytes / 4; ++i) {
                ints[i] = static_cast<int32_t>(p->values[i]);
            }
            return D3D_OK;
        }
        memcpy(data, p->values.data(), bytes);
        return D3D_OK;
    }

    HRESULT SetBool(D3DXHANDLE parameter, BOOL value) override
    {
        float v = value ? 1.0f : 0.0f;
        return Store(FindNumber(parameter), &v, 1);
    }

    HRESULT GetBool(D3DXHANDLE parameter, BOOL* value) override
    {
        Param* p = FindNumber(parameter);
        if (!p || !value) {
            return D3DERR_INVALIDCALL;
        }
        *value = p->values[0] != 0.0f ? 1 : 0;
        return D3D_OK;
    }

    HRESULT SetInt(D3DXHANDLE parameter, INT value) override
    {
        float v = static_cast<float>(value);
        return Store(FindNumber(parameter), &v, 1);
    }

    HRESULT GetInt(D3DXHANDLE parameter, INT* value) override
    {
        Param* p = FindNumber(parameter);
        if (!p || !value) {
            return D3DERR_INVALIDCALL;
        }
        *value = static_cast<INT>(p->values[0]);
        return D3D_OK;
    }

    HRESULT SetFloat(D3DXHANDLE parameter, float value) override { return Store(FindNumber(parameter), &value, 1); }

    HRESULT GetFloat(D3DXHANDLE parameter, float* value) override
    {
        Param* p = FindNumber(parameter);
        if (!p || !value) {
            return D3DERR_INVALIDCALL;
        }
        *value = p->values[0];
        return D3D_OK;
    }

    HRESULT SetFloatArray(D3DXHANDLE parameter, const float* values, UINT count) override
    {
        if (!values && count) {
            return D3DERR_INVALIDCALL;
        }
        return Store(FindNumber(parameter), values, count);
    }

    HRESULT GetFloatArray(D3DXHANDLE parameter, float* values, UINT count) override
    {
        Param* p = FindNumber(parameter);
        if (!p || (!values && count) || count > p->Total()) {
            return D3DERR_INVALIDCALL;
        }
        if (count) {
            memcpy(values, p->values.data(), count * sizeof(float));
        }
        return D3D_OK;
    }

    HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector) override
    {
        return SetVectorArray(parameter, vector, 1);
    }

    HRESULT GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector) override
    {
        Param* p = FindNumber(parameter);
        if (!p || !vector || p->IsMatrix()) {
            return D3DERR_INVALIDCALL;
        }
        float out[4] = {0, 0, 0, 0};
        for (UINT c = 0; c < p->columns; ++c) {
            out[c] = p->values[c];
        }
        *vector = D3DXVECTOR4(out[0], out[1], out[2], out[3]);
        return D3D_OK;
    }

    HRESULT SetVectorArray(D3DXHANDLE parameter, const D3DXVECTOR4* vectors, UINT count) override
    {
        Param* p = FindNumber(parameter);
        if (!p || !vectors || p->IsMatrix() || count > p->Count()) {
            return D3DERR_INVALIDCALL;
        }
        std::vector<float> values(count * p->columns);
        for (UINT e = 0; e < count; ++e) {
            const float* v = &vectors[e].x;
            for (UINT c = 0; c < p->columns; ++c) {
                values[e * p->columns + c] = v[c];
            }
        }
        return Store(p, values.data(), static_cast<UINT>(values.size()));
    }

    HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) override
    {
        return SetMatrixArray(parameter, matrix, 1);
    }

    HRESULT GetMatrix(D3DXHANDLE parameter, D3DXMATRIX* matrix) override
    {
        return GetMatrixArray(parameter, matrix, 1);
    }

    HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, UINT count) override
    {
        Param* p = FindNumber(parameter);
        if (!p || (!matrices && count) || !p->IsMatrix() || count > p->Count()) {
            return D3DERR_INVALIDCALL;
        }
        static_assert(sizeof(D3DXMATRIX) == 64, "matrices are 16 floats");
        return Store(p, reinterpret_cast<const float*>(matrices), count * 16);
    }

    HRESULT GetMatrixArray(D3DXHANDLE parameter, D3DXMATRIX* matrices, UINT count) override
    {
        Param* p = FindNumber(parameter);
        if (!p || (!matrices && count) || !p->IsMatrix() || count > p->Count()) {
            return D3DERR_INVALIDCALL;
        }
        if (count) {
            memcpy(reinterpret_cast<void*>(matrices), p->values.data(), count * 64);
        }
        return D3D_OK;
    }

    HRESULT SetMatrixTranspose(D3DXHANDLE parameter, const D3DXMATRIX* matrix) override
    {
        if (!matrix) {
            return D3DERR_INVALIDCALL;
        }
        float t[16];
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                t[r * 4 + c] = matrix->m[c][r];
            }
        }
        Param* p = FindNumber(parameter);
        if (!p || !p->IsMatrix()) {
            return D3DERR_INVALIDCALL;
        }
        return Store(p, t, 16);
    }

    HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) override
    {
        Param* p = FindParam(parameter);
        if (!p || p->kind != KIND_TEXTURE) {
            return D3DERR_INVALIDCALL;
        }
        if (texture) {
            texture->AddRef();
        }
        if (p->texture) {
            p->texture->Release();
        }
        p->texture = texture;
        ++p->version;
        return D3D_OK;
    }

    HRESULT GetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9** texture) override
    {
        Param* p = FindParam(parameter);
        if (!p || p->kind != KIND_TEXTURE || !texture) {
            return D3DERR_INVALIDCALL;
        }
        if (p->texture) {
            p->texture->AddRef();
        }
        *texture = p->texture;
        return D3D_OK;
    }

    // ---- Drawing.

    HRESULT Begin(UINT* passes, DWORD flags) override
    {
        if (passes) {
            *passes = 0;
        }
        if (mInBegin || mLost) {
            return D3DERR_INVALIDCALL;
        }
        const Technique& technique = mData.techniques[mTechnique];
        mFlags = flags;
        mInBegin = true;
        mPass = -1;
        ReleaseSaved();
        // Remember what the passes will change.
        if (!(flags & D3DXFX_DONOTSAVESTATE)) {
            for (const Pass& pass : technique.passes) {
                for (const StateSetting& s : pass.states) {
                    bool known = false;
                    for (const StateSetting& saved : mSavedStates) {
                        known = known || saved.state == s.state;
                    }
                    if (!known) {
                        DWORD value = 0;
                        mDevice->GetRenderState(s.state, &value);
                        mSavedStates.push_back(StateSetting{s.state, value});
                    }
                }
            }
            for (const Param& p : mData.params) {
                if (p.kind != KIND_TEXTURE) {
                    continue;
                }
                SavedUnit unit;
                unit.unit = p.unit;
                mDevice->GetTexture(p.unit, &unit.texture);
                unit.samplers = !(flags & D3DXFX_DONOTSAVESAMPLERSTATE);
                if (unit.samplers) {
                    mDevice->GetSamplerState(p.unit, D3DSAMP_MINFILTER, &unit.minFilter);
                    mDevice->GetSamplerState(p.unit, D3DSAMP_MAGFILTER, &unit.magFilter);
                    mDevice->GetSamplerState(p.unit, D3DSAMP_MIPFILTER, &unit.mipFilter);
                    mDevice->GetSamplerState(p.unit, D3DSAMP_ADDRESSU, &unit.addressU);
                    mDevice->GetSamplerState(p.unit, D3DSAMP_ADDRESSV, &unit.addressV);
                }
                mSavedUnits.push_back(unit);
            }
        }
        if (passes) {
            *passes = static_cast<UINT>(technique.passes.size());
        }
        return D3D_OK;
    }

    HRESULT BeginPass(UINT index) override
    {
        const Technique& technique = mData.techniques[mTechnique];
        if (!mInBegin || mPass >= 0 || index >= technique.passes.size()) {
            return D3DERR_INVALIDCALL;
        }
        if (!OnDeviceThread()) {
            return D3DERR_INVALIDCALL;
        }
        std::string messages;
        if (!Build(mTechnique, index, &messages)) {
            if (!mReported) {
                fprintf(stderr, "d3dx9: effect technique %s pass %u: %s\n", technique.name.c_str(), index,
                        messages.c_str());
                mReported = true;
            }
            return E_FAIL;
        }
        mPass = static_cast<int>(index);
        Program& program = mPrograms[mTechnique][index];
        mDevice->SetShaderProgram(program.name);
        for (const StateSetting& s : technique.passes[index].states) {
            mDevice->SetRenderState(s.state, s.value);
        }
        for (const Param& p : mData.params) {
            if (p.kind == KIND_TEXTURE) {
                ApplySampler(p);
            }
        }
        Upload(program);
        return D3D_OK;
    }

    HRESULT CommitChanges() override
    {
        if (mPass < 0) {
            return D3D_OK;
        }
        Upload(mPrograms[mTechnique][static_cast<size_t>(mPass)]);
        return D3D_OK;
    }

    HRESULT EndPass() override
    {
        if (mPass < 0) {
            return D3DERR_INVALIDCALL;
        }
        mPass = -1;
        return D3D_OK;
    }

    HRESULT End() override
    {
        if (!mInBegin) {
            return D3DERR_INVALIDCALL;
        }
        mPass = -1;
        mInBegin = false;
        mDevice->SetShaderProgram(0);
        for (const StateSetting& s : mSavedStates) {
            mDevice->SetRenderState(s.state, s.value);
        }
        for (const SavedUnit& u : mSavedUnits) {
            mDevice->SetTexture(u.unit, u.texture);
            if (u.samplers) {
                mDevice->SetSamplerState(u.unit, D3DSAMP_MINFILTER, u.minFilter);
                mDevice->SetSamplerState(u.unit, D3DSAMP_MAGFILTER, u.magFilter);
                mDevice->SetSamplerState(u.unit, D3DSAMP_MIPFILTER, u.mipFilter);
                mDevice->SetSamplerState(u.unit, D3DSAMP_ADDRESSU, u.addressU);
                mDevice->SetSamplerState(u.unit, D3DSAMP_ADDRESSV, u.addressV);
            }
        }
        ReleaseSaved();
        return D3D_OK;
    }

    HRESULT OnLostDevice() override
    {
        if (mInBegin) {
            End();
        }
        mLost = true;
        return D3D_OK;
    }

    HRESULT OnResetDevice() override
    {
        mLost = false;
        return D3D_OK;
    }

private:
    struct SavedUnit {
        UINT unit = 0;
        IDirect3DBaseTexture9* texture = nullptr;
        bool samplers = false;
        DWORD minFilter = 0;
        DWORD magFilter = 0;
        DWORD mipFilter = 0;
        DWORD addressU = 0;
        DWORD addressV = 0;
    };

    bool OnDeviceThread()
    {
        mDevice->MakeCurrent();
        return mContext->IsCurrent();
    }

    // A handle given out by this effect, or else a name.
    int FindTechnique(D3DXHANDLE handle) const
    {
        if (!handle) {
            return -1;
        }
        for (size_t i = 0; i < mData.techniques.size(); ++i) {
            if (mData.techniques[i].name.c_str() == handle) {
                return static_cast<int>(i);
            }
        }
        for (size_t i = 0; i < mData.techniques.size(); ++i) {
            if (mData.techniques[i].name == handle) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    Param* FindParam(D3DXHANDLE handle)
    {
        if (!handle) {
            return nullptr;
        }
        for (Param& p : mData.params) {
            if (p.name.c_str() == handle) {
                return &p;
            }
        }
        for (Param& p : mData.params) {
            if (p.name == handle) {
                return &p;
            }
        }
        return nullptr;
    }

    Param* FindNumber(D3DXHANDLE handle)
    {
        Param* p = FindParam(handle);
        return p && p->kind != KIND_TEXTURE ? p : nullptr;
    }

    HRESULT Store(Param* p, const float* values, UINT count)
    {
        if (!p || count > p->Total()) {
            return D3DERR_INVALIDCALL;
        }
        if (count == 0 || memcmp(p->values.data(), values, count * sizeof(float)) == 0) {
            return D3D_OK;
        }
        memcpy(p->values.data(), values, count * sizeof(float));
        ++p->version;
        return D3D_OK;
    }

    void ReleaseSaved()
    {
        for (SavedUnit& u : mSavedUnits) {
            if (u.texture) {
                u.texture->Release();
            }
        }
        mSavedUnits.clear();
        mSavedStates.clear();
    }

    void ApplySampler(const Param& p)
    {
        if (p.minMagFilter) {
            mDevice->SetSamplerState(p.unit, D3DSAMP_MINFILTER, p.minMagFilter);
            mDevice->SetSamplerState(p.unit, D3DSAMP_MAGFILTER, p.minMagFilter);
        }
        if (p.mipFilterSet) {
            mDevice->SetSamplerState(p.unit, D3DSAMP_MIPFILTER, p.mipFilter);
        }
        if (p.address) {
            mDevice->SetSamplerState(p.unit, D3DSAMP_ADDRESSU, p.address);
            mDevice->SetSamplerState(p.unit, D3DSAMP_ADDRESSV, p.address);
        }
    }

    // Makes the pass's program (device thread); false when it does not compile or link.
    bool Build(size_t t, size_t index, std::string* messages)
    {
        Program& program = mPrograms[t][index];
        if (program.name) {
            return true;
        }
        if (program.failed || !GLLoaded()) {
            *messages += "the pass did not compile\n";
            return false;
        }
        std::lock_guard<std::recursive_mutex> guard(mContext->lock);
        FlushDeadPrograms(mContext);
        const Pass& pass = mData.techniques[t].passes[index];
        GLuint shaders[2] = {Compile(GL_VERTEX_SHADER, mData.stages[static_cast<size_t>(pass.vertex)], messages),
                             Compile(GL_FRAGMENT_SHADER, mData.stages[static_cast<size_t>(pass.fragment)], messages)};
        if (!shaders[0] || !shaders[1]) {
            for (GLuint s : shaders) {
                if (s) {
                    gl.glDeleteShader(s);
                }
            }
            program.failed = true;
            return false;
        }
        GLuint name = gl.glCreateProgram();
        gl.glAttachShader(name, shaders[0]);
        gl.glAttachShader(name, shaders[1]);
        gl.glLinkProgram(name);
        gl.glDetachShader(name, shaders[0]);
        gl.glDetachShader(name, shaders[1]);
        gl.glDeleteShader(shaders[0]);
        gl.glDeleteShader(shaders[1]);
        GLint linked = 0;
        gl.glGetProgramiv(name, GL_LINK_STATUS, &linked);
        if (!linked) {
            char log[4096] = "";
            gl.glGetProgramInfoLog(name, sizeof(log), nullptr, log);
            *messages += std::string(mData.techniques[t].name) + "." + pass.name + ": link failed: " + log + "\n";
            gl.glDeleteProgram(name);
            program.failed = true;
            return false;
        }
        program.name = name;
        mDevice->ForgetShaderProgram(name);
        program.locations.assign(mData.params.size(), -1);
        program.uploaded.assign(mData.params.size(), 0);
        GLint previous = 0;
        gl.glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
        gl.glUseProgram(name);
        for (size_t i = 0; i < mData.params.size(); ++i) {
            const Param& p = mData.params[i];
            program.locations[i] = gl.glGetUniformLocation(name, p.name.c_str());
            if (p.kind == KIND_TEXTURE && program.locations[i] >= 0) {
                gl.glUniform1i(program.locations[i], static_cast<GLint>(p.unit));
            }
        }
        program.viewport = gl.glGetUniformLocation(name, "fx_Viewport");
        program.depthRange = gl.glGetUniformLocation(name, "fx_DepthRange");
        gl.glUseProgram(static_cast<GLuint>(previous));
        return true;
    }

    GLuint Compile(GLenum kind, const Stage& stage, std::string* messages)
    {
        std::string source = StageSource(mData, stage, mDefines);
        const char* text = source.c_str();
        GLuint shader = gl.glCreateShader(kind);
        gl.glShaderSource(shader, 1, &text, nullptr);
        gl.glCompileShader(shader);
        GLint ok = 0;
        gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[4096] = "";
            gl.glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
            *messages += stage.name + ": " + log + "\n";
            gl.glDeleteShader(shader);
            return 0;
        }
        return shader;
    }

    // Sends the pass's textures, the viewport and the values the program has not seen.
    void Upload(Program& program)
    {
        std::lock_guard<std::recursive_mutex> guard(mContext->lock);
        for (const Param& p : mData.params) {
            if (p.kind == KIND_TEXTURE) {
                mDevice->SetTexture(p.unit, p.texture);
            }
        }
        GLint previous = 0;
        gl.glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
        gl.glUseProgram(program.name);
        D3DVIEWPORT9 viewport;
        if (SUCCEEDED(mDevice->GetViewport(&viewport))) {
            float area[4] = {static_cast<float>(viewport.X), static_cast<float>(viewport.Y),
                             static_cast<float>(viewport.Width), static_cast<float>(viewport.Height)};
            float depth[2] = {viewport.MinZ, viewport.MaxZ};
            if (program.viewport >= 0) {
                gl.glUniform4fv(program.viewport, 1, area);
            }
            if (program.depthRange >= 0) {
                gl.glUniform2fv(program.depthRange, 1, depth);
            }
        }
        for (size_t i = 0; i < mData.params.size(); ++i) {
            const Param& p = mData.params[i];
            GLint location = program.locations[i];
            if (p.kind == KIND_TEXTURE || location < 0 || program.uploaded[i] == p.version) {
                continue;
            }
            program.uploaded[i] = p.version;
            GLsizei count = static_cast<GLsizei>(p.Count());
            if (p.kind != KIND_FLOAT) {
                std::vector<GLint> ints(p.values.size());
                for (size_t k = 0; k < ints.size(); ++k) {
                    ints[k] = static_cast<GLint>(p.values[k]);
                }
                gl.glUniform1iv(location, count, ints.data());
            } else if (p.IsMatrix()) {
                gl.glUniformMatrix4fv(location, count, GL_FALSE, p.values.data());
            } else if (p.columns == 1) {
                gl.glUniform1fv(location, count, p.values.data());
            } else if (p.columns == 2) {
                gl.glUniform2fv(location, count, p.values.data());
            } else if (p.columns == 3) {
                gl.glUniform3fv(location, count, p.values.data());
            } else {
                gl.glUniform4fv(location, count, p.values.data());
            }
        }
        gl.glUseProgram(static_cast<GLuint>(previous));
    }

    void DropPrograms()
    {
        std::vector<GLuint> names;
        for (std::vector<Program>& technique : mPrograms) {
            for (Program& program : technique) {
                if (program.name) {
                    names.push_back(program.name);
                }
                program = Program();
            }
        }
        if (names.empty()) {
            return;
        }
        if (mContext->IsCurrent() && GLLoaded()) {
            std::lock_guard<std::recursive_mutex> guard(mContext->lock);
            for (GLuint name : names) {
                gl.glDeleteProgram(name);
            }
        } else {
            QueueDeadPrograms(mContext, names);
        }
    }

    IDirect3DDevice9* mDevice;  // not held: the context outlives the effect
    D3D9_Context* mContext;     // held
    EffectData mData;
    std::string mDefines;
    std::vector<std::vector<Program>> mPrograms;  // per technique, per pass
    size_t mTechnique = 0;
    bool mInBegin = false;
    int mPass = -1;
    DWORD mFlags = 0;
    bool mLost = false;
    bool mReported = false;
    std::vector<StateSetting> mSavedStates;
    std::vector<SavedUnit> mSavedUnits;
};

}  // namespace

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer)
{
    if (!buffer) {
        return D3DERR_INVALIDCALL;
    }
    *buffer = new Buffer(size);
    return D3D_OK;
}

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT size, const D3DXMACRO* defines,
                         ID3DXInclude* include, DWORD, ID3DXEffectPool* pool, ID3DXEffect** effect,
                         ID3DXBuffer** errors)
{
    if (errors) {
        *errors = nullptr;
    }
    if (!effect) {
        return D3DERR_INVALIDCALL;
    }
    *effect = nullptr;
    if (!device || !data || size == 0 || include || pool) {
        return D3DERR_INVALIDCALL;
    }
    EffectData parsed;
    std::string error;
    Reader reader(static_cast<const char*>(data), size);
    if (!reader.Parse(&parsed, &error)) {
        GiveText(errors, error);
        return D3DXERR_INVALIDDATA;
    }
    std::string macros;
    for (const D3DXMACRO* m = defines; m && m->Name; ++m) {
        macros += std::string("#define ") + m->Name + " " + (m->Definition ? m->Definition : "") + "\n";
    }
    D3D9_Context* context = ContextOf(device);
    if (!context) {
        return D3DERR_INVALIDCALL;
    }
    Effect* made = new Effect(device, context, std::move(parsed), std::move(macros));
    std::string messages;
    if (!made->CompileAll(&messages)) {
        GiveText(errors, messages);
        made->Release();
        return D3DXERR_INVALIDDATA;
    }
    *effect = made;
    return D3D_OK;
}

HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, const char* path, const D3DXMACRO* defines,
                                  ID3DXInclude* include, DWORD flags, ID3DXEffectPool* pool, ID3DXEffect** effect,
                                  ID3DXBuffer** errors)
{
    if (effect) {
        *effect = nullptr;
    }
    if (errors) {
        *errors = nullptr;
    }
    if (!path) {
        return D3DERR_INVALIDCALL;
    }
    FILE* file = Win_OpenFile(path, "rb");
    if (!file) {
        return D3DERR_NOTFOUND;
    }
    std::vector<char> bytes;
    char chunk[4096];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    fclose(file);
    if (bytes.empty()) {
        return D3DXERR_INVALIDDATA;
    }
    return D3DXCreateEffect(device, bytes.data(), static_cast<UINT>(bytes.size()), defines, include, flags, pool,
                            effect, errors);
}
