// The stage's water surface: simulation, scrolling and drawing.
#include "Action/Stage/StageWater.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Action/ActionCtrl.h"
#include "Action/Stage/Stage.h"
#include "Camera/QZLCamera.h"
#include "Debug/QZLLogger.h"
#include "GCtrl.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLTexture.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLShaderResource.h"
#include "Utility/QZLNumFunction.h"
#include "d3dx9/D3DX9Effect.h"

namespace {

namespace Res = QZL::IO::Resource;

// Zeroed at program start, so until STGWATER_Init runs the width is 0, STGWATER_GetRows gives 0
// and no waves are taken.
_STGWATER_T s_water;

const float kTiny = 0.0001f;
// Must match _STGWATER_VERTEX_T byte for byte: 12 for the position, 4 for the point size that
// carries h, and 2 x 8 for the texture sets, 32 in all.
const DWORD kWaterFVF = D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_TEX2;

// The type is checked before the cast. When the resource or its effect is not there, pEffect keeps
// its present value.
void FindEffect()
{
    Res::IResource* resource = Res::ResourceManager::GetInstance() ? Res::ResourceManager::GetResource("water.cfx")
                                                                     : nullptr;
    if (resource && resource->GetType() == Res::RESOURCE_TYPE_SHADER) {
        if (void* effect = static_cast<Res::ShaderResource*>(resource)->mpEffect) {
            s_water.pEffect = static_cast<ID3DXEffect*>(effect);
        }
    }
}

_STGWATER_CELL_T& Cell(int32_t row, int32_t column)
{
    return s_water.grid[row][column];
}

float Wrap01(float value)
{
    // On a repeating texture a whole unit of offset shows no jump, while an offset left to grow
    // would lose float precision.
    return NUM_AddWrap(value, 0.0f, 0.0f, 1.0f);
}

bool Finite(float value)
{
    return std::isfinite(value);
}

// Every value the block gives the water is a number: a NaN or infinite origin or height would
// reach a grid index through a wave's position, a speed or colour the scroll and the shader.
bool FloatsFinite(const _STGWATER_PARAM_T& b)
{
    // Width and depth are not listed because STGWATER_Parse has already tested them, along with
    // their sign.
    const float values[] = {
        b.originX, b.originZ, b.height, b.waveSpeed, b.uvRepeatU, b.uvRepeatV, b.uvSpeedU, b.uvSpeedV,
        b.uv2SpeedU, b.uv2SpeedV, b.fresnelScale0, b.fresnelScale1, b.specularForce,
        b.directionLightVector[0], b.directionLightVector[1], b.directionLightVector[2],
        b.directionLightColor[0], b.directionLightColor[1], b.directionLightColor[2],
        b.specularLightColor[0], b.specularLightColor[1], b.specularLightColor[2],
    };
    for (float value : values) {
        if (!Finite(value)) {
            return false;
        }
    }
    return true;
}

// Scrolled texture coordinates of a grid point.
void FillVertex(_STGWATER_VERTEX_T* v, int32_t row, int32_t column, int32_t n, int32_t r)
{
    const _STGWATER_PARAM_T& p = s_water.param;
    const float h = Cell(row, column).h;
    // Spreads the columns from the left edge of the centred sheet. With the default block (width
    // 20, 48 divisions, origin 1.8) column 0 lies at -8.2 and column 24 at 1.8, the centre.
    v->x = p.originX - p.width * 0.5f + static_cast<float>(column) * p.width / static_cast<float>(n);
    v->y = p.height + h;
    v->z = p.originZ - p.depth * 0.5f + static_cast<float>(row) * p.depth / static_cast<float>(r);
    v->h = h;
    // With a repeat of 2 over 48 divisions, column 24 has u = 1, so the texture shows twice over
    // the full width. Both sets share this base and differ only in scroll.
    const float u = static_cast<float>(column) * p.uvRepeatU / static_cast<float>(n);
    const float t = static_cast<float>(row) * p.uvRepeatV / static_cast<float>(r);
    v->u0 = u + s_water.scroll0[0];
    v->v0 = t + s_water.scroll0[1];
    v->u1 = u + s_water.scroll1[0];
    v->v1 = t + s_water.scroll1[1];
}

void SetVector3(ID3DXEffect* effect, const char* name, const float* xyz, float w)
{
    const D3DXVECTOR4 value(xyz[0], xyz[1], xyz[2], w);
    effect->SetVector(name, &value);
}

void DrawStrips(ID3DXEffect* effect, _GL2DOBJ_T* normalMap, _GL2DOBJ_T* envMap)
{
    const _STGWATER_PARAM_T& p = s_water.param;
    const int32_t n = p.divisions;
    const int32_t r = STGWATER_GetRows(&p);
    IDirect3DDevice9* device = GLDX_GetDevice();

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    GLDX_SetRenderState(D3DRS_ZENABLE, 1);
    // The blended sheet is tested against depth but must not write it, or whatever is drawn behind
    // it later would be cut away.
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 0);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    GLDX_SetRenderState(D3DRS_FOGENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GLDX_SetBlendMode(GLDX_BLEND_HALF);
    GLDX_SetFVF(kWaterFVF);

    D3DXMATRIX view, projection, viewProj;
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    D3DXMatrixMultiply(&viewProj, &view, &projection);
    // Stays at the world origin when there is no renderer or camera.
    D3DXVECTOR3 eye(0.0f, 0.0f, 0.0f);
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    if (_GLCAM_T* camera = renderer ? renderer->getCamera(0) : nullptr) {
        GLCAM_GetPosition(&eye, camera);
    }

    // Sized for the widest grid: 64 divisions give columns 1 to 62 with two vertices each, which
    // fills all 124 entries. More than 64 divisions would run past the end.
    _STGWATER_VERTEX_T strip[2 * (STGWATER_GRID - 2)];
    UINT passes = 0;
    effect->Begin(&passes, 0);
    // Each strip joins row i to row i + 1, so the last one starts at r - 3 and reaches r - 2. The
    // border rows and columns are never drawn. With 24 rows this makes 21 strips.
    for (int32_t i = 1; i <= r - 3; ++i) {
        int32_t count = 0;
        for (int32_t j = 1; j <= n - 2; ++j) {
            FillVertex(&strip[count++], i, j, n, r);
            FillVertex(&strip[count++], i + 1, j, n, r);
        }
        for (UINT pass = 0; pass < passes; ++pass) {
            effect->BeginPass(pass);
            effect->SetMatrix("g_CameraToProjectionMatrix", &viewProj);
            const D3DXVECTOR4 position(eye.x, eye.y, eye.z, 0.0f);
            effect->SetVector("g_CameraPosition", &position);
            SetVector3(effect, "g_DirectionLightVector", p.directionLightVector, 0.0f);
            SetVector3(effect, "g_DirectionLightColor", p.directionLightColor, 0.0f);
            SetVector3(effect, "g_SpecularLightColor", p.specularLightColor, 0.0f);
            effect->SetFloat("g_SpecularForce", p.specularForce);
            effect->SetFloat("g_FresnelScale0", p.fresnelScale0);
            effect->SetFloat("g_FresnelScale1", p.fresnelScale1);
            effect->SetTexture("g_TextureNormal", normalMap->texture);
            effect->SetTexture("g_TextureEnvMap", envMap->texture);
            // The parameters are set between BeginPass and EndPass, where D3DX hands them to the
            // device only on CommitChanges; without it the draw would use old values.
            effect->CommitChanges();
            // A strip of count vertices holds count - 2 triangles, so 48 divisions give 92
            // vertices and 90 triangles. The data is taken from memory during the call, so the
            // buffer can be refilled for the next row.
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(count - 2), strip,
                                    sizeof(_STGWATER_VERTEX_T));
            effect->EndPass();
        }
    }
    effect->End();
    // Depth writes and culling are put back; the other states set above stay as they are.
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 1);
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

// Runs from the renderer's draw list and reads s_water as it stands at that moment; the argument
// is not used. There is no early return, so the event begun here is closed on each path.
void DrawWater(void*)
{
    D3DPERF_BeginEvent(0xff0000, L"Render StageWater");
    const _STGWATER_PARAM_T& p = s_water.param;
    char name[32];
    // The clamp limits the names to 00 and 01: a normalMap of 5 asks for StageWaterNM01.
    snprintf(name, sizeof(name), "StageWaterNM%02d", NUM_ClampInt(p.normalMap, 0, 1));
    _GL2DOBJ_T* normalMap = GLTEX_Find(name);
    snprintf(name, sizeof(name), "StageWaterEM%02d", NUM_ClampInt(p.envMap, 0, 1));
    _GL2DOBJ_T* envMap = GLTEX_Find(name);
    if (!normalMap || !envMap || !normalMap->texture || !envMap->texture) {
        QZL::Logger::Log("_STGWATER_Draw: テクスチャ取得失敗\n");
    } else if (s_water.pEffect) {
        DrawStrips(s_water.pEffect, normalMap, envMap);
    }
    D3DPERF_EndEvent();
}

}  // namespace

const _STGWATER_PARAM_T* STGWATER_GetDefault()
{
    static const _STGWATER_PARAM_T kDefault = {
        48, 20.0f, 10.0f, 1.8f, 2.0f, 0.15f, 0.0002f, 0.75f,
        {0.0f, -1.0f, -3.0f}, {0.4f, 0.4f, 0.6f}, {1.2f, 0.6f, 0.2f},
        0, 2.0f, -0.0003f, -0.001f, 1.0f, 2.0f, 0.3f, -0.0001f, -0.0003f, 0, 2.0f, {},
    };
    return &kDefault;
}

// The default block gives 10 / 20 x 48 = 24 rows; a depth of 7 would give 16.8, cut to 16. The
// negated tests also turn away NaN.
int32_t STGWATER_GetRows(const _STGWATER_PARAM_T* param)
{
    // Water never set up (no extent) has no rows.
    if (!(param->width > 0.0f) || !(param->depth > 0.0f)) {
        return 0;
    }
    return static_cast<int32_t>(param->depth / param->width * static_cast<float>(param->divisions));
}

bool STGWATER_Parse(const void* data, size_t size, _STGWATER_PARAM_T* out)
{
    // The default goes in first, so each failing return below leaves a usable block in out.
    memcpy(out, STGWATER_GetDefault(), sizeof(*out));
    // No data counts as success: the stage simply gets the default water.
    if (!data) {
        return true;
    }
    if (size < sizeof(_STGWATER_PARAM_T)) {
        QZL::Logger::Warning("STGWATER_Load: 水面パラメータのサイズが不正です(%u byte)", static_cast<unsigned>(size));
        return false;
    }
    // Checked in a local copy so that out changes only when everything has passed. Copying also
    // spares data from having to be aligned.
    _STGWATER_PARAM_T block;
    memcpy(&block, data, sizeof(block));
    memset(block.reserved, 0, sizeof(block.reserved));
    const bool extentOk = Finite(block.width) && Finite(block.depth) && block.width > 0.0f && block.depth > 0.0f;
    const bool divisionsOk = block.divisions >= STGWATER_MIN_DIVISIONS && block.divisions <= STGWATER_GRID;
    float rows = 0.0f;
    // The division waits for both checks, so a zero width never gets here.
    if (extentOk && divisionsOk) {
        rows = block.depth / block.width * static_cast<float>(block.divisions);
    }
    // The row count is compared as a float, before any cast, so a ratio that overflowed to
    // infinity is refused. The upper bound is 65 because truncation still brings 64.9 down to 64.
    if (!extentOk || !divisionsOk || !(rows >= static_cast<float>(STGWATER_MIN_ROWS) && rows < static_cast<float>(STGWATER_GRID + 1))) {
        QZL::Logger::Warning("STGWATER_Load: 水面パラメータが不正です(分割 %d 幅 %f 奥行 %f)", block.divisions,
                             static_cast<double>(block.width), static_cast<double>(block.depth));
        return false;
    }
    if (!FloatsFinite(block)) {
        QZL::Logger::Warning("STGWATER_Load: 水面パラメータに数値でない値があります(原点 %f %f 高さ %f)",
                             static_cast<double>(block.originX), static_cast<double>(block.originZ),
                             static_cast<double>(block.height));
        return false;
    }
    memcpy(out, &block, sizeof(block));
    return true;
}

// Flattens the surface and goes back to the default block. The effect is looked up only when none
// is held yet, so repeated calls keep the one found first.
void STGWATER_Init()
{
    memset(s_water.grid, 0, sizeof(s_water.grid));
    s_water.scroll0[0] = s_water.scroll0[1] = 0.0f;
    s_water.scroll1[0] = s_water.scroll1[1] = 0.0f;
    memcpy(&s_water.param, STGWATER_GetDefault(), sizeof(s_water.param));
    if (!s_water.pEffect) {
        FindEffect();
    }
}

void STGWATER_Load(const void* data, size_t size)
{
    // The result can be ignored because Parse fills the block either way. The grid is not touched,
    // so waves under way carry on with the new values.
    STGWATER_Parse(data, size, &s_water.param);
}

_STGWATER_PARAM_T* STGWATER_GetInfo()
{
    // Writes through this pointer skip the checks of STGWATER_Parse. Divisions and extent must
    // stay within the grid's limits, since the simulation and the strip buffer index by them.
    return &s_water.param;
}

_STGWATER_T* STGWATER_Get()
{
    return &s_water;
}

// Pushes the velocity of the cell under the point and of its four neighbours; STGWATER_Update
// turns that into height. A strength of 1 adds 0.5 at the centre and 0.1 to each neighbour.
void STGWATER_AddWave(const D3DXVECTOR3* point, float strength)
{
    const _STGWATER_PARAM_T& p = s_water.param;
    const int32_t n = p.divisions;
    const int32_t r = STGWATER_GetRows(&p);
    const float x = point->x - p.originX;
    const float z = point->z - p.originZ;
    const float s = strength * 0.5f;
    if (r < STGWATER_MIN_ROWS || n < STGWATER_MIN_DIVISIONS || point->y > p.height + 0.3f) {
        return;  // no water set up, or the point above it
    }
    if (x < -p.width * 0.5f || x > p.width * 0.5f || z < -p.depth * 0.5f || z > p.depth * 0.5f) {
        return;
    }
    // Across 48 divisions and width 20, a point at the centre gives 10 / 20 x 47 = 23.5, cut to
    // 23, plus 1: column 24, which FillVertex places at the centre too.
    int32_t column = static_cast<int32_t>((x + p.width * 0.5f) / p.width * static_cast<float>(n - 1)) + 1;
    int32_t row = static_cast<int32_t>((z + p.depth * 0.5f) / p.depth * static_cast<float>(r - 1)) + 1;
    // Keeping the centre within 2 to n - 3 keeps its neighbours within 1 to n - 2, so the border
    // is never pushed.
    if (column < 2) {
        column = 2;
    }
    if (column > n - 3) {
        column = n - 3;
    }
    // Same rule for rows. It needs at least 5 of them: then both limits are 2, while with 4 the
    // upper limit would pull the centre to row 1 and its neighbour onto the border.
    if (row < 2) {
        row = 2;
    }
    if (row > r - 3) {
        row = r - 3;
    }
    Cell(row, column).v += s;
    Cell(row, column - 1).v += s * 0.2f;
    Cell(row, column + 1).v += s * 0.2f;
    Cell(row - 1, column).v += s * 0.2f;
    Cell(row + 1, column).v += s * 0.2f;
}

void STGWATER_LoadShader()
{
    const QZL::Path path("data/shader/water.cfx");
    // The loaded entry is released first so that Load brings the file in again. FindEffect must
    // follow, because the effect pointer belongs to the resource that was replaced.
    QZL::IO::FileManager::ReleaseByName(path);
    QZL::IO::FileManager::Load(path, true);
    FindEffect();
}

// Steps the simulation and the scrolling, then queues the drawing. A stopped stage skips the first
// part but is still drawn.
void STGWATER_Update(_STAGE_T* stage)
{
    _STGWATER_PARAM_T& p = s_water.param;
    // Slow motion slows the water, but a scale above 1 is cut to 1, which keeps the wave step from
    // growing past its normal size.
    const float c = stage->timeScale < 1.0f ? stage->timeScale : 1.0f;
    if (c >= kTiny) {
        const int32_t n = p.divisions;
        const int32_t r = STGWATER_GetRows(&p);
        const float cells = static_cast<float>(n * r);
        // The wave factor grows with the cell count: the default block gives 0.0002 x 48 x 24 =
        // 0.2304.
        const float k = p.waveSpeed * cells;
        float sum = 0.0f;
        // The border cells are read as neighbours but not written, so they act as a fixed rim and
        // no index leaves the grid.
        for (int32_t i = 1; i <= r - 2; ++i) {
            for (int32_t j = 1; j <= n - 2; ++j) {
                _STGWATER_CELL_T& cell = Cell(i, j);
                const float around = Cell(i, j - 1).h + Cell(i, j + 1).h + Cell(i - 1, j).h + Cell(i + 1, j).h;
                // Pulls each cell toward the average of its neighbours. With the default factor at
                // full speed, a lone cell of height 1 gets velocity -0.2304 and each neighbour
                // 0.0576.
                cell.v = cell.v * 0.99f + c * k * (around * 0.25f - cell.h);
                sum += cell.h;
            }
        }
        const float mean = sum / cells;
        // Heights move in a second pass, so that every velocity above was worked out from the
        // same, unmoved heights.
        for (int32_t i = 1; i <= r - 2; ++i) {
            for (int32_t j = 1; j <= n - 2; ++j) {
                _STGWATER_CELL_T& cell = Cell(i, j);
                // Taking the mean height off each cell's motion pulls the whole sheet back to the
                // still level, so repeated waves do not leave it raised or sunk.
                cell.h += c * (cell.v - mean);
                // Ends a ripple once it is too small to see; otherwise it would shrink on and on
                // without reaching zero.
                if (fabsf(cell.h) + fabsf(cell.v) < kTiny) {
                    cell.h = 0.0f;
                    cell.v = 0.0f;
                }
            }
        }
        s_water.scroll0[0] = Wrap01(s_water.scroll0[0] + c * p.uvSpeedU);
        s_water.scroll0[1] = Wrap01(s_water.scroll0[1] + c * p.uvSpeedV);
        s_water.scroll1[0] = Wrap01(s_water.scroll1[0] + c * p.uv2SpeedU);
        s_water.scroll1[1] = Wrap01(s_water.scroll1[1] + c * p.uv2SpeedV);
    }

    ActionCtrl* ctrl = ActionCtrl::GetInstance();
    GCtrl* gctrl = GCtrl::GetInstance();
    // These flags hide the water only; the simulation above has already moved on.
    if ((ctrl && (ctrl->mFlags & ACTCTRL_FLAG_NO_FIELD_DRAW)) || (gctrl && (gctrl->mDebugFlags & 2))) {
        return;
    }
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->addDrawList(0, STGWATER_DRAW_PRIORITY, STAGE_TASK_MARKER, 1, DrawWater, stage);
    }
}
