/*
 * Keeps a CPU-side table of lights and fog settings, and lets the whole environment be captured
 * and restored with GLENV_Get and GLENV_Set. The light setters write only the table; a light's
 * values reach Direct3D when GLLIGHT_Init, GLLIGHT_Enable or GLENV_Set passes them to SetLight.
 * Device lights stay switched off, as every LightEnable call here passes 0; s_enabled is the
 * table's own flag, which GLLIGHT_Get checks. Fog records live between GLFOG_InitTable and
 * GLFOG_FreeTable, and s_fogs is null outside that span.
 */
#include "Graphics/QZLLight.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Graphics/QZLGraphics.h"
#include "Utility/QZLMathFunction.h"

namespace {

D3DLIGHT9 s_lights[GLLIGHT_MAX];
uint8_t s_enabled[GLLIGHT_MAX];

bool ValidLight(int light)
{
    return light >= 0 && light < GLLIGHT_MAX;
}

// Alpha is left as it was, so GLLIGHT_SetDiffuse has to write its own. For 0xFF804000 the result
// is r = 128/255 = 0.502, g = 64/255 = 0.251, b = 0.
void RgbFrom(D3DCOLORVALUE* out, uint32_t argb)
{
    out->r = ((argb >> 16) & 0xFF) / 255.0f;
    out->g = ((argb >> 8) & 0xFF) / 255.0f;
    out->b = (argb & 0xFF) / 255.0f;
}

// Record 0 is the global fog and layer n sits at 1 + n, hence one record more than there are
// layers.
enum { FOG_GLOBAL = 0, FOG_RECORDS = 1 + GLFOG_LAYER_MAX };
// Raw aligned bytes instead of an array of objects, so the records are constructed and destroyed
// exactly when GLFOG_InitTable and GLFOG_FreeTable run.
alignas(_GLFOG_T) unsigned char s_fogStorage[sizeof(_GLFOG_T) * FOG_RECORDS];
_GLFOG_T* s_fogs = nullptr;

// The fog table exists from static initialisation to static destruction.
struct FogTableLifetime {
    FogTableLifetime() { GLFOG_InitTable(); }
    ~FogTableLifetime() { GLFOG_FreeTable(); }
} s_fogLifetime;

void SetFog(_GLFOG_T* fog, float nearDistance, float farDistance, const D3DXVECTOR4& colour)
{
    fog->near.Set(nearDistance);
    fog->far.Set(farDistance);
    fog->colour.Set(colour);
}

}  // namespace

void GLLIGHT_Reset(int light)
{
    if (!ValidLight(light)) {
        return;
    }
    if (IDirect3DDevice9* device = GLDX_GetDevice()) {
        device->LightEnable(static_cast<DWORD>(light), 0);
    }
    s_enabled[light] = 0;
    D3DLIGHT9& l = s_lights[light];
    memset(&l, 0, sizeof(l));
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Ambient.r = 0.2f;
    l.Direction = D3DVECTOR{1.0f, 0.0f, 0.0f};
    l.Falloff = 1.0f;
    l.Attenuation1 = 1.0f;
}

void GLLIGHT_ResetAll()
{
    for (int light = 0; light < GLLIGHT_MAX; ++light) {
        GLLIGHT_Reset(light);
    }
}

void GLLIGHT_Init()
{
    GLLIGHT_ResetAll();
    const struct {
        uint32_t diffuse;
        D3DVECTOR direction;
    } defaults[2] = {{0xFF000000u, {-0.28f, -0.03f, -0.96f}}, {0x80000000u, {0.0f, 0.0f, 1.0f}}};
    IDirect3DDevice9* device = GLDX_GetDevice();
    for (int light = 0; light < 2; ++light) {
        D3DLIGHT9& l = s_lights[light];
        GLLIGHT_SetDiffuse(light, defaults[light].diffuse);
        l.Ambient.r = 48.0f / 255.0f;
        l.Ambient.g = 0.0f;
        l.Ambient.b = 0.0f;
        memset(&l.Specular, 0, sizeof(l.Specular));
        l.Direction = defaults[light].direction;
        s_enabled[light] = 1;
        if (device) {
            device->SetLight(static_cast<DWORD>(light), &l);
            device->LightEnable(static_cast<DWORD>(light), 0);
        }
    }
}

void GLLIGHT_Enable(int light)
{
    if (!ValidLight(light)) {
        return;
    }
    s_enabled[light] = 1;
    if (IDirect3DDevice9* device = GLDX_GetDevice()) {
        device->SetLight(static_cast<DWORD>(light), &s_lights[light]);
    }
}

// Null for an index out of range or a light whose flag is clear, so test the result. The pointer
// leads into the live table: edits through it reach the device only with the next SetLight.
D3DLIGHT9* GLLIGHT_Get(int light)
{
    return ValidLight(light) && s_enabled[light] ? &s_lights[light] : nullptr;
}

void GLLIGHT_SetDiffuse(int light, uint32_t argb)
{
    if (ValidLight(light)) {
        RgbFrom(&s_lights[light].Diffuse, argb);
        s_lights[light].Diffuse.a = ((argb >> 24) & 0xFF) / 255.0f;
    }
}

void GLLIGHT_SetAmbient(int light, uint32_t argb)
{
    if (ValidLight(light)) {
        RgbFrom(&s_lights[light].Ambient, argb);
    }
}

void GLLIGHT_SetSpecular(int light, uint32_t argb)
{
    if (ValidLight(light)) {
        RgbFrom(&s_lights[light].Specular, argb);
    }
}

void GLLIGHT_GetDirection(int light, D3DXVECTOR3* out)
{
    if (ValidLight(light) && out) {
        *out = D3DXVECTOR3(s_lights[light].Direction);
    }
}

void GLLIGHT_SetDirection(int light, const D3DXVECTOR3* direction)
{
    if (ValidLight(light) && direction) {
        s_lights[light].Direction = *direction;
    }
}

void GLLIGHT_SetDirectionXYZ(int light, float x, float y, float z)
{
    if (ValidLight(light)) {
        s_lights[light].Direction = D3DVECTOR{x, y, z};
    }
}

void GLFOG_InitTable()
{
    // A repeated call must not construct over live records or lose their settings.
    if (s_fogs) {
        return;
    }
    _GLFOG_T* fogs = reinterpret_cast<_GLFOG_T*>(s_fogStorage);
    for (int i = 0; i < FOG_RECORDS; ++i) {
        new (&fogs[i]) _GLFOG_T();
    }
    // Assigned before GLFOG_Reset, which does nothing while s_fogs is null.
    s_fogs = fogs;
    GLFOG_Reset();
}

void GLFOG_FreeTable()
{
    if (!s_fogs) {
        return;
    }
    for (int i = 0; i < FOG_RECORDS; ++i) {
        // Counterpart of the placement new above; the storage is static, so there is no memory to
        // free.
        s_fogs[i].~_GLFOG_T();
    }
    s_fogs = nullptr;
}

// A negative index selects the global fog and too large a one is ignored. Index 2, for example,
// writes record 3.
void GLFOG_Set(float nearDistance, float farDistance, uint32_t argb, int index)
{
    if (!s_fogs || index >= GLFOG_LAYER_MAX) {
        return;
    }
    D3DXVECTOR4 colour;
    VEC4_ColorFromArgb(&colour, argb);
    SetFog(&s_fogs[index < 0 ? FOG_GLOBAL : 1 + index], nearDistance, farDistance, colour);
}

_GLFOG_T* GLFOG_GetGlobal()
{
    return s_fogs ? &s_fogs[FOG_GLOBAL] : nullptr;
}

void GLFOG_Reset()
{
    if (!s_fogs) {
        return;
    }
    SetFog(&s_fogs[FOG_GLOBAL], 10.0f, 40.0f, D3DXVECTOR4(0.7f, 0.9f, 1.0f, 0.0f));
    for (int layer = 0; layer < GLFOG_LAYER_MAX; ++layer) {
        SetFog(&s_fogs[1 + layer], 5.0f, 50.0f, D3DXVECTOR4(1.0f, 1.0f, 1.0f, 0.0f));
    }
}

// Gives the two terms of a linear fog factor, out[0] + out[1] * distance. With near 10 and far 40
// they are 1.333 and -0.0333, so the factor is 1 at distance 10 and 0 at 40.
void GLFOG_GetCoord(const _GLFOG_T* fog, float* out)
{
    float nearDistance = fog->near.GetCurrent();
    float farDistance = fog->far.GetCurrent();
    float span = farDistance - nearDistance;
    // A zero span would divide by zero: keep a tiny one, which makes a sharp fog edge.
    if (std::fabs(span) < 0.0001f) {
        span = 0.0001f;
    }
    out[0] = farDistance / span;
    out[1] = -1.0f / span;
}

void GLENV_Get(_GLENV_T* environment)
{
    memcpy(environment->lights, s_lights, sizeof(s_lights));
    memcpy(environment->enabled, s_enabled, sizeof(s_enabled));
    for (int i = 0; s_fogs && i < FOG_RECORDS; ++i) {
        // Assigned one by one, not with memcpy as the lights are, because the records have
        // constructors and destructors.
        environment->fogs[i] = s_fogs[i];
    }
}

void GLENV_Set(const _GLENV_T* environment)
{
    memcpy(s_lights, environment->lights, sizeof(s_lights));
    memcpy(s_enabled, environment->enabled, sizeof(s_enabled));
    IDirect3DDevice9* device = GLDX_GetDevice();
    // Parameters are sent only for flagged lights, but the switch-off goes to every light, so none
    // stays lit from before the restore.
    for (int light = 0; device && light < GLLIGHT_MAX; ++light) {
        if (s_enabled[light]) {
            device->SetLight(static_cast<DWORD>(light), &s_lights[light]);
        }
        device->LightEnable(static_cast<DWORD>(light), 0);
    }
    for (int i = 0; s_fogs && i < FOG_RECORDS; ++i) {
        s_fogs[i] = environment->fogs[i];
    }
}
