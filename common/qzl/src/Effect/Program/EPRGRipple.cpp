// Ripple.
#include "Effect/Program/EPRGRipple.h"

#include <cstring>

#include "Camera/QZLCamera.h"
#include "Debug/QZLLogger.h"
#include "Effect/Program/EPRGShine.h"
#include "Effect/QZLEffectUtil.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLShader.h"
#include "Graphics/QZLTexture.h"
#include "Utility/QZLMathFunction.h"

namespace {

// Draws a disc through a ripple shader, with a soft band around it that fades to nothing. A
// request needs the shader before it takes a pool slot; the shared task then calls Motion, which
// works out the centre, rim and outer ring in world space and moves the wave values. Drawing only
// reads those points, gives them screen coordinates and hands the wave values to the shader, so
// Motion must have run first.
_EPRGRIPPLE_T s_pool[EPRGRIPPLE_POOL_NUM];

// Indexed by bit number; the limit of 2 in EPRGRIPPLE_GetFlagName has to grow with this list.
const char* const kFlagNames[2] = {"WORLDAXIS", "SCREENPASS"};

void Motion(_EPRG_T* head)
{
    _EPRGRIPPLE_T* prog = reinterpret_cast<_EPRGRIPPLE_T*>(head);
    const float r = EFT_DiscRadius(head, prog->radiusStart, prog->radiusEnd);
    const float step = EFT_GetFrameStep();
    NUM_InterpStepFBy(&prog->amplitude, step);
    NUM_InterpStepFBy(&prog->frequency, step);
    prog->phase += step * prog->phaseSpeed;
    D3DXMATRIX frame;
    // The frame is needed in billboard mode too, because the call also works with the centre, to
    // which the rim points are added below.
    EFT_DiscFrame(&frame, &prog->centre, &prog->root, &prog->offset, &prog->rot);
    D3DXMATRIX view;
    if (prog->mode == EFT_DISC_BILLBOARD) {
        EFT_GetViewInverse(&view);
    }
    // A billboard takes its rotation from the inverse view matrix and so faces the camera. Only
    // directions are transformed, so the camera's position does not shift the disc.
    const D3DXMATRIX* turn = prog->mode == EFT_DISC_BILLBOARD ? &view : &frame;
    for (int k = 0; k < EPRGRIPPLE_RIM_NUM; ++k) {
        // Sixteen steps of 22.5 degrees close the circle, so this angle and EPRGRIPPLE_RIM_NUM
        // must change together. Point 4 is at 90 degrees, where the sine is 1 and the cosine 0.
        const float theta = 22.5f * static_cast<float>(k);
        D3DXVECTOR3 local;
        EFT_DiscLocal(&local, prog->mode, r * NUM_Sin(theta), r * NUM_Cos(theta));
        // The outer ring is a tenth wider: a radius of 10 gives 11.
        const D3DXVECTOR3 wide = local * 1.1f;
        D3DXVECTOR3 turned;
        VEC3_TransformNormal(&turned, turn, &local);
        prog->rim[k] = prog->centre + turned;
        VEC3_TransformNormal(&turned, turn, &wide);
        prog->outer[k] = prog->centre + turned;
    }
}

// Makes a vertex whose texture coordinates are its own place on the screen, so a screen image used
// as texture lines up with what lies behind the disc.
EFT_VTX_CT Vertex(const D3DXVECTOR3& p, uint32_t colour)
{
    EFT_VTX_CT v = {p.x, p.y, p.z, colour, 0.0f, 0.0f};
    EFT_ScreenUV(&v.u, &v.v, &p);
    return v;
}

// Every pass of the effect's technique draws the vertices drawCount times.
void DrawPasses(ID3DXEffect* effect, D3DPRIMITIVETYPE type, int primitives, const EFT_VTX_CT* vertices, int times)
{
    UINT passes = 0;
    // A Begin that failed must not be matched by End, so this leaves before any pass.
    if (effect->Begin(&passes, 0) != D3D_OK) {
        return;
    }
    for (UINT pass = 0; pass < passes; ++pass) {
        effect->BeginPass(pass);
        EFT_DrawUP(type, primitives, vertices, sizeof(EFT_VTX_CT), times);
        effect->EndPass();
    }
    effect->End();
}

}  // namespace

_EPRGRIPPLE_T* EPRGRIPPLE_Req(const _EPRGRIPPLEPARAM_T* param, const D3DXVECTOR3* pos, const D3DXVECTOR3* rot,
                              MTXROOT_T* root)
{
    // Fetched before a slot is sought, so a missing shader leaves the pool untouched.
    ID3DXEffect* effect = GLSHADER_GetEffect("eft_ripple.cfx");
    if (!effect) {
        QZL_WARNING("EPRGRIPPLE_Req: シェーダー取得失敗");
        return nullptr;
    }
    _EPRGRIPPLE_T* prog =
        reinterpret_cast<_EPRGRIPPLE_T*>(EPRG_FindFree(s_pool, EPRGRIPPLE_POOL_NUM, sizeof(_EPRGRIPPLE_T)));
    if (!prog) {
        QZL::Logger::Print("EPRGRIPPLE_Req: WARNING 空きが無い\n");
        return nullptr;
    }
    memset(prog, 0, sizeof(*prog));
    EPRG_InitHead(&prog->head, &param->head, EFT_ID_RIPPLE);
    prog->effect = effect;
    prog->flags = param->flags;
    MTXROOT_Copy(&prog->root, root ? root : &param->root);
    prog->mode = param->mode;
    prog->offset = param->offset;
    if (pos) {
        prog->offset += *pos;
    }
    prog->rot = param->rot;
    if (rot) {
        prog->rot += *rot;
    }
    prog->radiusStart = param->radiusStart;
    prog->radiusEnd = param->radiusEnd;
    prog->innerColour = param->innerColour;
    prog->outerColour = param->outerColour;
    prog->phaseSpeed = param->phaseSpeed;
    // These are handed the head, so they must follow EPRG_InitHead.
    EPRG_StartOverLife(&prog->amplitude, &param->amplitude, &prog->head);
    EPRG_StartOverLife(&prog->frequency, &param->frequency, &prog->head);
    return EPRG_Link(&prog->head, EPRGRIPPLE_Task) ? prog : nullptr;
}

int32_t EPRGRIPPLE_Task(TSK_T* task, uint32_t message)
{
    _EPRGRIPPLE_T* prog = reinterpret_cast<_EPRGRIPPLE_T*>(task);
    // The screen-pass flag moves the drawing from list 0 to list 1.
    const int list = (prog->flags & EPRGRIPPLE_FLAG_SCREENPASS) ? 1 : 0;
    return EPRG_TaskCommon(&prog->head, message, Motion, EPRGRIPPLE_Draw, list);
}

void EPRGRIPPLE_Draw(void* user)
{
    _EPRGRIPPLE_T* prog = static_cast<_EPRGRIPPLE_T*>(user);
    EPRG_DrawBegin(&prog->head);
    if (prog->head.param.texId == 1) {
        EPRGRIPPLE_DrawShader(prog);
    }
    EPRG_DrawEnd(&prog->head);
}

void EPRGRIPPLE_DrawShader(_EPRGRIPPLE_T* prog)
{
    ID3DXEffect* effect = prog->effect;
    if (!effect) {
        return;
    }
    const uint32_t ci = NUM_ArgbScaleAlpha(prog->innerColour, prog->head.alpha);
    const uint32_t co = NUM_ArgbScaleAlpha(prog->outerColour, prog->head.alpha);
    EFT_VTX_CT fan[EPRGRIPPLE_RIM_NUM + 2];
    fan[0] = Vertex(prog->centre, ci);
    // The shader gets the centre in the same screen coordinates as the vertices, so its waves can
    // be measured from there.
    prog->centreUV[0] = fan[0].u;
    prog->centreUV[1] = fan[0].v;
    for (int k = 0; k < EPRGRIPPLE_RIM_NUM; ++k) {
        fan[k + 1] = Vertex(prog->rim[k], co);
    }
    // The first rim point is repeated to close the fan: the centre and RIM_NUM + 1 rim vertices
    // make RIM_NUM triangles.
    fan[EPRGRIPPLE_RIM_NUM + 1] = fan[1];

    D3DXMATRIX viewProjection;
    // The points are already in world space, so view and projection are enough; without a camera
    // the matrix stays identity.
    MTX_Identity(&viewProjection);
    _GLCAM_T* camera = EFT_GetCamera0();
    if (camera) {
        MTX_Multiply(&viewProjection, &camera->view, &camera->projection);
    }
    effect->SetMatrix("MatrixWVP", &viewProjection);
    effect->SetFloat("Amplitude", prog->amplitude.current);
    effect->SetFloat("Frequency", prog->frequency.current);
    effect->SetFloat("Phase", prog->phase);
    effect->SetFloatArray("Center", prog->centreUV, 2);
    _GL2DOBJ_T* texture = GLTEX_GetById(prog->head.param.texId);
    effect->SetTexture("MeshTexture", texture ? texture->texture : nullptr);
    effect->CommitChanges();
    GLDX_SetFVF(EFT_FVF_CT);
    const int times = prog->head.param.drawCount;
    DrawPasses(effect, D3DPT_TRIANGLEFAN, EPRGRIPPLE_RIM_NUM, fan, times);

    // The soft edge: from the rim (full) out to 1.1 times the radius (transparent).
    if ((co >> 24) != 0) {
        // Keeps the rim's colour and drops only its alpha, 0x80FF0000 becoming 0x00FF0000, so the
        // band fades without changing hue. A rim that is already transparent needs no band.
        const uint32_t clear = co & 0x00FFFFFFu;
        EFT_VTX_CT band[(EPRGRIPPLE_RIM_NUM + 1) * 2];
        for (int k = 1; k <= EPRGRIPPLE_RIM_NUM + 1; ++k) {
            // The last pair wraps to outer point 0, matching the repeated rim vertex in the fan,
            // so the band closes. Its inner edge reuses the fan's vertices and leaves no seam.
            const int j = (k - 1) % EPRGRIPPLE_RIM_NUM;
            band[(k - 1) * 2] = Vertex(prog->outer[j], clear);
            band[(k - 1) * 2 + 1] = fan[k];
        }
        DrawPasses(effect, D3DPT_TRIANGLESTRIP, EPRGRIPPLE_RIM_NUM * 2, band, times);
    }
}

void EPRGRIPPLE_ClearPool()
{
    EFT_ClearPool(s_pool, EPRGRIPPLE_POOL_NUM, sizeof(_EPRGRIPPLE_T));
}

const char* EPRGRIPPLE_GetFlagName(int bit)
{
    // Bits outside the table, negative ones included, get a number as their name.
    return bit >= 0 && bit < 2 ? kFlagNames[bit] : EFT_GetNumberName(bit);
}
