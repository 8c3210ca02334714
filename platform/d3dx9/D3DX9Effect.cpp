// Effects: the effect object, whose passes are GLSL programs that the device draws with
// (the file reader, the stages' GLSL and the parameter store are beside it).
#include "d3dx9/D3DX9Effect.h"

#include <GL/glcorearb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "d3d9/D3D9Internal.h"
#include "d3dx9/D3DX9EffectData.h"
#include "d3dx9/D3DX9Tex.h"
#include "win/WinKernel.h"

// ---------------------------------------------------------------------------------------
// Defaults of the optional interface operations (an effect made here overrides them all).

HRESULT ID3DXEffect::GetDesc(D3DXEFFECT_DESC*) { return D3DERR_INVALIDCALL; }
// These defaults leave their output arguments unwritten, so a caller must test the result before
// reading them.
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
    // Holds at least one byte, so GetBufferPointer has storage to point at even for size 0, while
    // GetBufferSize still reports the 0 that was asked for. The bytes start as zeros.
    explicit Buffer(DWORD size) : mBytes(size ? size : 1, 0), mSize(size) {}
    void* GetBufferPointer() override { return mBytes.data(); }
    DWORD GetBufferSize() override { return mSize; }

private:
    std::vector<char> mBytes;
    DWORD mSize;
};

// Hands a message to the caller as a new buffer, which the caller must release. With a null out
// the message is dropped.
void GiveText(ID3DXBuffer** out, const std::string& text)
{
    if (!out) {
        return;
    }
    // The size counts the closing zero, so "abc" makes a buffer of 4 bytes that can be read as a C
    // string.
    Buffer* buffer = new Buffer(static_cast<DWORD>(text.size() + 1));
    memcpy(buffer->GetBufferPointer(), text.c_str(), text.size() + 1);
    *out = buffer;
}

// ---------------------------------------------------------------------------------------
// Effect programs call GL through the device's table of entry points.

D3D9GL_Functions& gl = gD3D9GL;

// One entry point stands for the whole table: while it is null, no GL call may be made through gl.
bool GLLoaded()
{
    return gl.glCreateShader != nullptr;
}

// Programs of effects that went away on a thread without the context: deleted on the next
// effect use on the context's thread. Each waiting list holds a reference on its context.
struct DeadPrograms {
    // Compared by address. The reference taken in QueueDeadPrograms keeps that address from being
    // reused by another context while the list waits.
    D3D9_Context* context;
    std::vector<GLuint> programs;
};
std::mutex gDeadLock;
std::vector<DeadPrograms> gDead;

// Deletes the programs waiting for this context. The context must be current on the calling
// thread; Build calls it just before compiling a pass.
void FlushDeadPrograms(D3D9_Context* context)
{
    std::vector<GLuint> programs;
    bool found = false;
    {
        // The list is taken out under the lock, and the GL calls and Release follow after it is
        // dropped, so other threads can queue programs meanwhile.
        std::lock_guard<std::mutex> guard(gDeadLock);
        for (size_t i = 0; i < gDead.size(); ++i) {
            if (gDead[i].context == context) {
                programs.swap(gDead[i].programs);
                gDead.erase(gDead.begin() + static_cast<std::ptrdiff_t>(i));
                found = true;
                // QueueDeadPrograms keeps one entry per context, so the first match is the only
                // one. Stopping here also avoids going on with an index that the erase has
                // shifted.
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
    // Gives back the single reference that QueueDeadPrograms took for the entry. The effect
    // calling Build holds its own, so the context stays alive here.
    context->Release();
}

// Leaves programs for a later FlushDeadPrograms. It makes no GL call, so any thread may use it.
void QueueDeadPrograms(D3D9_Context* context, const std::vector<GLuint>& programs)
{
    std::lock_guard<std::mutex> guard(gDeadLock);
    for (DeadPrograms& dead : gDead) {
        if (dead.context == context) {
            // A second effect of the same context joins the waiting list without another AddRef,
            // because the flush releases the context once per list.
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
    // Null when the device has no context. Otherwise the caller owns the added reference;
    // D3DXCreateEffect passes it on to the Effect, whose destructor releases it.
    D3D9_Context* context = device->GetContext();
    if (context) {
        context->AddRef();
    }
    return context;
}

// ---------------------------------------------------------------------------------------
// The effect.

using namespace D3DX9Fx;

// The GL side of one pass. A name of 0 means not built yet, and failed stops Build from trying
// again. Both vectors run parallel to mData.params and are filled once the program has linked. A
// location of -1 marks a uniform that the linked program does not use.
struct Program {
    GLuint name = 0;
    bool failed = false;
    std::vector<GLint> locations;     // per parameter
    std::vector<uint32_t> uploaded;   // version of each parameter the program holds
    GLint viewport = -1;
    GLint depthRange = -1;
};

// An effect with its parameters, techniques and lazily built programs. Setters write to the
// parameter store; Begin saves the device state that the passes will change, BeginPass builds and
// binds a program and applies its states, Upload sends the changed parameters, and End puts the
// saved state back. The order is Begin, then BeginPass and EndPass for each pass, then End.
// Handles are the addresses of the name strings in mData, so its lists must not be resized or
// renamed while the effect lives.
class Effect : public ID3DXEffect {
public:
    // Takes over the caller's reference on context and adds none. mParams is bound to
    // mData.params, so mData must stay declared before it: members are initialised in the order of
    // declaration.
    Effect(IDirect3DDevice9* device, D3D9_Context* context, EffectData&& data, std::string&& defines)
        : mDevice(device),
          mContext(context),
          mData(std::move(data)),
          mParams(mData.params),
          mDefines(std::move(defines))
    {
        for (const Technique& t : mData.techniques) {
            // Makes one empty Program per pass, so mPrograms[t][p] has the same shape as the
            // techniques: passes of 2 and 1 give rows of 2 and 1.
            mPrograms.emplace_back(t.passes.size());
        }
    }

    ~Effect() override
    {
        // The effect owns one reference on each texture set in a parameter.
        for (Param& p : mData.params) {
            if (p.texture) {
                p.texture->Release();
            }
        }
        // Only drops the references that Begin took; the device state is not restored here, which
        // is End's work.
        ReleaseSaved();
        // Must come before the context's Release, since it asks the context whether it is current
        // and may queue the names under it.
        DropPrograms();
        mContext->Release();
    }

    // Compiles every pass when the calling thread draws; false with the messages on failure.
    bool CompileAll(std::string* messages)
    {
        // Off the context's thread nothing can be compiled yet. That counts as success, and
        // BeginPass then builds each pass on its first use.
        if (!OnDeviceThread()) {
            return true;
        }
        bool ok = true;
        for (size_t t = 0; t < mData.techniques.size(); ++t) {
            for (size_t p = 0; p < mData.techniques[t].passes.size(); ++p) {
                // Build stands before the && so that it runs even after a failure. The messages
                // then cover every broken pass, not just the first one.
                ok = Build(t, p, messages) && ok;
            }
        }
        return ok;
    }

    // ---- Handles and descriptions.

    D3DXHANDLE GetTechniqueByName(const char* name) override
    {
        // Accepts a handle as well as a name, as FindTechnique does.
        int t = FindTechnique(name);
        return t < 0 ? nullptr : mData.techniques[static_cast<size_t>(t)].name.c_str();
    }

    D3DXHANDLE GetTechnique(UINT index) override
    {
        return index < mData.techniques.size() ? mData.techniques[index].name.c_str() : nullptr;
    }

    // mTechnique starts at 0, so an effect needs at least one technique.
    D3DXHANDLE GetCurrentTechnique() override { return mData.techniques[mTechnique].name.c_str(); }

    HRESULT SetTechnique(D3DXHANDLE technique) override
    {
        int t = FindTechnique(technique);
        // The technique is fixed between Begin and End, because the saved states and the pass
        // index belong to the one that Begin saw.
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
        // Only top-level parameters have handles; asking below a parent gives null.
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
        Param* p = mParams.Find(name);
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
        Param* p = mParams.Find(parameter);
        if (!p || !desc) {
            return D3DERR_INVALIDCALL;
        }
        // Clears the fields that a texture does not set, so its Rows and Columns read 0.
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
        // The matrix test comes first, because a matrix also has more than one column and would
        // otherwise be reported as a vector.
        desc->Class = p->IsMatrix() ? D3DXPC_MATRIX_ROWS : p->columns > 1 ? D3DXPC_VECTOR : D3DXPC_SCALAR;
        desc->Rows = p->rows;
        desc->Columns = p->columns;
        // Each stored number counts as 4 bytes.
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
                // Compares addresses, not text, so the pass must be a handle from GetPass. Passes
                // of different techniques may share a name, and the address still tells them
                // apart.
                if (p.name.c_str() == pass) {
                    desc->Name = p.name.c_str();
                    desc->Annotations = 0;
                    // The passes are GLSL programs, so there is no Direct3D shader code to point
                    // at.
                    desc->pVertexShaderFunction = nullptr;
                    desc->pPixelShaderFunction = nullptr;
                    return D3D_OK;
                }
            }
        }
        return D3DERR_INVALIDCALL;
    }

    // Validates by really building each pass, so a technique that passes here has its programs
    // ready for BeginPass. The messages are dropped; the caller learns only the result.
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
        // The caller receives a reference of its own and must release it.
        mDevice->AddRef();
        *device = mDevice;
        return D3D_OK;
    }

    // ---- Values.

    HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes) override
    {
        // No GL call is made here. The program sees a new value at the next BeginPass or
        // CommitChanges, where Upload compares versions.
        return mParams.SetValue(parameter, data, bytes);
    }

    HRESULT GetValue(D3DXHANDLE parameter, void* data, UINT bytes) override
    {
        return mParams.GetValue(parameter, data, bytes);
    }

    HRESULT SetBool(D3DXHANDLE parameter, BOOL value) override { return mParams.SetBool(parameter, value); }

    HRESULT GetBool(D3DXHANDLE parameter, BOOL* value) override { return mParams.GetBool(parameter, value); }

    HRESULT SetInt(D3DXHANDLE parameter, INT value) override { return mParams.SetInt(parameter, value); }

    HRESULT GetInt(D3DXHANDLE parameter, INT* value) override { return mParams.GetInt(parameter, value); }

    HRESULT SetFloat(D3DXHANDLE parameter, float value) override { return mParams.SetFloat(parameter, value); }

    HRESULT GetFloat(D3DXHANDLE parameter, float* value) override { return mParams.GetFloat(parameter, value); }

    HRESULT SetFloatArray(D3DXHANDLE parameter, const float* values, UINT count) override
    {
        return mParams.SetFloatArray(parameter, values, count);
    }

    HRESULT GetFloatArray(D3DXHANDLE parameter, float* values, UINT count) override
    {
        return mParams.GetFloatArray(parameter, values, count);
    }

    HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector) override
    {
        // A single vector goes the way of an array of one, so both follow the same rules in the
        // store.
        return SetVectorArray(parameter, vector, 1);
    }

    HRESULT GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector) override
    {
        return mParams.GetVector(parameter, vector);
    }

    HRESULT SetVectorArray(D3DXHANDLE parameter, const D3DXVECTOR4* vectors, UINT count) override
    {
        return mParams.SetVectorArray(parameter, vectors, count);
    }

    HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) override
    {
        // As with vectors, a single matrix is an array of one.
        return SetMatrixArray(parameter, matrix, 1);
    }

    HRESULT GetMatrix(D3DXHANDLE parameter, D3DXMATRIX* matrix) override
    {
        return GetMatrixArray(parameter, matrix, 1);
    }

    HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, UINT count) override
    {
        return mParams.SetMatrixArray(parameter, matrices, count);
    }

    HRESULT GetMatrixArray(D3DXHANDLE parameter, D3DXMATRIX* matrices, UINT count) override
    {
        return mParams.GetMatrixArray(parameter, matrices, count);
    }

    HRESULT SetMatrixTranspose(D3DXHANDLE parameter, const D3DXMATRIX* matrix) override
    {
        return mParams.SetMatrixTranspose(parameter, matrix);
    }

    HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) override
    {
        return mParams.SetTexture(parameter, texture);
    }

    HRESULT GetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9** texture) override
    {
        return mParams.GetTexture(parameter, texture);
    }

    // ---- Drawing.

    HRESULT Begin(UINT* passes, DWORD flags) override
    {
        // Set to 0 before the checks, so a caller that loops over the count after a refused Begin
        // draws no pass.
        if (passes) {
            *passes = 0;
        }
        // Begin does not nest, and it is refused from OnLostDevice until OnResetDevice.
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
            // Goes through every pass up front, as the values must be read before the first
            // BeginPass overwrites them.
            for (const Pass& pass : technique.passes) {
                for (const StateSetting& s : pass.states) {
                    bool known = false;
                    for (const StateSetting& saved : mSavedStates) {
                        // Each state is saved once. If pass 0 and pass 1 both set the same state,
                        // one entry holds the value from before Begin, and End writes it back
                        // once.
                        known = known || saved.state == s.state;
                    }
                    if (!known) {
                        DWORD value = 0;
                        mDevice->GetRenderState(s.state, &value);
                        mSavedStates.push_back(StateSetting{s.state, value});
                    }
                }
            }
            // Every texture parameter takes part, not just those the technique's programs use,
            // because BeginPass and Upload also set all of them.
            for (const Param& p : mData.params) {
                if (p.kind != KIND_TEXTURE) {
                    continue;
                }
                SavedUnit unit;
                unit.unit = p.unit;
                // GetTexture adds a reference to the texture it returns. ReleaseSaved gives it
                // back, after End has rebound the texture.
                mDevice->GetTexture(p.unit, &unit.texture);
                // With D3DXFX_DONOTSAVESAMPLERSTATE the texture is still restored, but filters and
                // addressing stay as the passes left them.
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
        // A pass must be ended before the next one begins; mPass is -1 when none is open.
        if (!mInBegin || mPass >= 0 || index >= technique.passes.size()) {
            return D3DERR_INVALIDCALL;
        }
        if (!OnDeviceThread()) {
            return D3DERR_INVALIDCALL;
        }
        std::string messages;
        if (!Build(mTechnique, index, &messages)) {
            // Printed once per effect, since a broken pass would otherwise write a line on every
            // draw.
            if (!mReported) {
                fprintf(stderr, "d3dx9: effect technique %s pass %u: %s\n", technique.name.c_str(), index,
                        messages.c_str());
                mReported = true;
            }
            return E_FAIL;
        }
        // Set only after the build succeeded. After a failure no pass is open, so EndPass reports
        // an error, but Begin is still in force and End is still needed to restore the state.
        mPass = static_cast<int>(index);
        Program& program = mPrograms[mTechnique][index];
        // The device must know the program for its draws. Upload only switches to it briefly to
        // set uniforms and then restores what was current.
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

    // For values changed between BeginPass and a draw. Like BeginPass it needs the context current
    // on this thread, but it does not check again. With no pass open it does nothing and succeeds,
    // as the next BeginPass uploads anyway.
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
        // Only closes the pass. Its program, states and textures stay on the device until the next
        // BeginPass or End.
        mPass = -1;
        return D3D_OK;
    }

    HRESULT End() override
    {
        if (!mInBegin) {
            return D3DERR_INVALIDCALL;
        }
        // A pass that is still open is closed as well, so OnLostDevice can call End at any point
        // after Begin.
        mPass = -1;
        mInBegin = false;
        // Program 0 means no effect program, so later draws no longer use the last pass.
        mDevice->SetShaderProgram(0);
        // Both lists are empty after a Begin with D3DXFX_DONOTSAVESTATE, and the device then keeps
        // the last pass's states and textures.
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
        // Must follow the SetTexture calls: until then these references may be all that keeps a
        // saved texture alive.
        ReleaseSaved();
        return D3D_OK;
    }

    HRESULT OnLostDevice() override
    {
        // Ends an open Begin first, so the device gets its state back; from then on Begin is
        // refused. Programs and parameter values are kept.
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
    // What one texture unit held before Begin. The filter and address fields are valid only when
    // samplers is true.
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

    // Asks the device to make its context current, then checks whether it is current here. A false
    // result means that no GL call may follow on this thread.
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
            // The address pass comes first, so a handle finds its own technique even when an
            // earlier one has the same name.
            if (mData.techniques[i].name.c_str() == handle) {
                return static_cast<int>(i);
            }
        }
        for (size_t i = 0; i < mData.techniques.size(); ++i) {
            // Reads the handle as text, so whatever is passed in must be a valid C string.
            if (mData.techniques[i].name == handle) {
                return static_cast<int>(i);
            }
        }
        return -1;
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
        // A value of 0 means the effect sets nothing and the unit keeps its own setting; no valid
        // address mode is 0.
        if (p.minMagFilter) {
            mDevice->SetSamplerState(p.unit, D3DSAMP_MINFILTER, p.minMagFilter);
            mDevice->SetSamplerState(p.unit, D3DSAMP_MAGFILTER, p.minMagFilter);
        }
        // Needs a flag of its own, because 0 is a real mip filter value, D3DTEXF_NONE, which turns
        // mipmapping off.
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
        // A failed pass is not compiled again; the full log went out with the first attempt.
        // Missing GL entry points do not set failed, so a later call can still succeed.
        if (program.failed || !GLLoaded()) {
            *messages += "the pass did not compile\n";
            return false;
        }
        // The context's lock is taken first and gDeadLock inside it, in FlushDeadPrograms. Keep
        // that order, and never take the context's lock while holding gDeadLock.
        std::lock_guard<std::recursive_mutex> guard(mContext->lock);
        FlushDeadPrograms(mContext);
        const Pass& pass = mData.techniques[t].passes[index];
        // Both stages are compiled before either result is tested, so the messages show the errors
        // of both.
        GLuint shaders[2] = {Compile(GL_VERTEX_SHADER, mData.stages[static_cast<size_t>(pass.vertex)], messages),
                             Compile(GL_FRAGMENT_SHADER, mData.stages[static_cast<size_t>(pass.fragment)], messages)};
        if (!shaders[0] || !shaders[1]) {
            // One stage may have compiled although the other failed; that shader is deleted here,
            // as no program will own it.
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
        // A linked program keeps its own code. Detaching first lets the deletes below free the
        // shaders at once, instead of when the program goes.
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
        // Stored only after a good link, so a name other than 0 always means a usable program.
        program.name = name;
        // GL may give a new program the number of a deleted one, so the device is told before it
        // draws with this name.
        mDevice->ForgetShaderProgram(name);
        program.locations.assign(mData.params.size(), -1);
        // Uniforms are zero after linking, and 0 here stands for that state; Upload sends each
        // parameter whose version differs.
        program.uploaded.assign(mData.params.size(), 0);
        // glUniform calls act on the current program, so this one is made current for a moment and
        // the previous one is put back below.
        GLint previous = 0;
        gl.glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
        gl.glUseProgram(name);
        for (size_t i = 0; i < mData.params.size(); ++i) {
            const Param& p = mData.params[i];
            program.locations[i] = gl.glGetUniformLocation(name, p.name.c_str());
            if (p.kind == KIND_TEXTURE && program.locations[i] >= 0) {
                // A sampler's unit does not change, so it is set once here, and Upload skips
                // texture parameters in its value loop.
                gl.glUniform1i(program.locations[i], static_cast<GLint>(p.unit));
            }
        }
        program.viewport = gl.glGetUniformLocation(name, "fx_Viewport");
        program.depthRange = gl.glGetUniformLocation(name, "fx_DepthRange");
        gl.glUseProgram(static_cast<GLuint>(previous));
        return true;
    }

    // Returns a shader that the caller must delete, or 0 after adding the log to messages. The
    // source is put together from the effect's data, the stage and the #define lines.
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
            // Longer logs are cut to 4095 characters and the closing zero.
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
        // The lock is recursive, so device calls made while it is held may take it again on this
        // thread.
        std::lock_guard<std::recursive_mutex> guard(mContext->lock);
        for (const Param& p : mData.params) {
            if (p.kind == KIND_TEXTURE) {
                // Textures are bound on every upload, whatever their version, because units belong
                // to the device and another effect may have changed them since.
                mDevice->SetTexture(p.unit, p.texture);
            }
        }
        GLint previous = 0;
        gl.glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
        gl.glUseProgram(program.name);
        D3DVIEWPORT9 viewport;
        // Sent every time, as the viewport can change without any parameter changing. A failed
        // GetViewport leaves the program's earlier values in place.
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
            // Versions are kept per program. If a value is at version 5 and pass 0 has seen 5 but
            // pass 1 only 4, pass 1 still gets it sent when it begins.
            if (p.kind == KIND_TEXTURE || location < 0 || program.uploaded[i] == p.version) {
                continue;
            }
            program.uploaded[i] = p.version;
            GLsizei count = static_cast<GLsizei>(p.Count());
            // The store keeps every number as a float, so int and bool parameters are converted
            // back; the cast cuts towards zero.
            if (p.kind != KIND_FLOAT) {
                std::vector<GLint> ints(p.values.size());
                for (size_t k = 0; k < ints.size(); ++k) {
                    ints[k] = static_cast<GLint>(p.values[k]);
                }
                gl.glUniform1iv(location, count, ints.data());
            } else if (p.IsMatrix()) {
                // Sent in stored order without transposing, so each group of four numbers becomes
                // one column of the GLSL matrix.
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

    // Deletes the programs, or queues their names when the context is not current here. The
    // effect's last reference may be dropped on any thread, so it checks the context without
    // trying to make it current.
    void DropPrograms()
    {
        std::vector<GLuint> names;
        for (std::vector<Program>& technique : mPrograms) {
            for (Program& program : technique) {
                if (program.name) {
                    names.push_back(program.name);
                }
                // Back to the unbuilt state, so no name that is about to be deleted stays behind.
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
    // Must stay above mParams, which refers to its params.
    EffectData mData;
    ParamStore mParams;  // over mData.params
    std::string mDefines;
    std::vector<std::vector<Program>> mPrograms;  // per technique, per pass
    size_t mTechnique = 0;
    bool mInBegin = false;
    // Index of the open pass, or -1 between passes.
    int mPass = -1;
    DWORD mFlags = 0;
    bool mLost = false;
    bool mReported = false;
    std::vector<StateSetting> mSavedStates;
    std::vector<SavedUnit> mSavedUnits;
};

}  // namespace

// The caller owns the new buffer, which is filled with zeros; size 0 is allowed.
HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer)
{
    if (!buffer) {
        return D3DERR_INVALIDCALL;
    }
    *buffer = new Buffer(size);
    return D3D_OK;
}

// Parses the effect text, then makes the effect and compiles what it can. Called off the context's
// thread, success means only that the text was parsed; compile errors then show up at BeginPass.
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
    // The effect must be complete in itself: include handlers and shared parameter pools are
    // refused.
    if (!device || !data || size == 0 || include || pool) {
        return D3DERR_INVALIDCALL;
    }
    // The data is only lent for this call; D3DXCreateEffectFromFileA frees its bytes on return, so
    // the parsed effect must not point into them.
    EffectData parsed;
    std::string error;
    if (!ParseEffect(static_cast<const char*>(data), size, &parsed, &error)) {
        GiveText(errors, error);
        return D3DXERR_INVALIDDATA;
    }
    std::string macros;
    // The list ends at the first entry with a null Name. Name "N" with Definition "4" becomes the
    // line "#define N 4", and a null Definition gives an empty macro.
    for (const D3DXMACRO* m = defines; m && m->Name; ++m) {
        macros += std::string("#define ") + m->Name + " " + (m->Definition ? m->Definition : "") + "\n";
    }
    // Taken after parsing, so the return on a parse error has no reference to give back.
    D3D9_Context* context = ContextOf(device);
    if (!context) {
        return D3DERR_INVALIDCALL;
    }
    Effect* made = new Effect(device, context, std::move(parsed), std::move(macros));
    std::string messages;
    if (!made->CompileAll(&messages)) {
        // The messages are handed out before the effect is released, and *effect stays null for
        // the caller.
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
    // The outputs are cleared here too, because the returns below come before D3DXCreateEffect
    // would clear them.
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
    // Reads until fread returns 0, so the size need not be known: 10000 bytes arrive as 4096, 4096
    // and 1808.
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    fclose(file);
    // An empty file counts as bad data; passed on with size 0 it would be reported as an invalid
    // call instead.
    if (bytes.empty()) {
        return D3DXERR_INVALIDDATA;
    }
    return D3DXCreateEffect(device, bytes.data(), static_cast<UINT>(bytes.size()), defines, include, flags, pool,
                            effect, errors);
}
