// The effect system and the program head every effect kind shares.
#include "Effect/QZLEffect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Camera/QZLCamera.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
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
#include "Effect/QZLEffectUtil.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLTexture.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLMathFunction.h"

namespace {

// Multiplied into each step by EFT_GetFrameStep, on top of the game time's own scaling.
float s_timeScale = 1.0f;
// Null until a source is registered; while it is null, EFT_ReqCommon drops its requests silently.
EFT_COMMONFILEFUNC s_commonFiles = nullptr;
EFT_CHRFLOORFUNC s_chrFloor = nullptr;

struct KindInfo {
    const char* name;
    int paramSize;
};
// The row index is the effect id, so rows must keep the order of the ids. paramSize is the byte
// length of the block that follows a record in an effect file; the list readers advance by it, so
// a wrong value misplaces the entries after it.
const KindInfo kKinds[EFT_ID_NUM] = {
    {"SHINE", 188}, {"CIRCLE", 344}, {"ZANPLU", 272}, {"ZANBBD", 144}, {"SPIRAL", 252},   {"SPIRALG", 300},
    {"BLUR", 68},   {"PARTICLE", 620}, {"MIRAGE", 100}, {"ELECT", 204}, {"RIPPLE", 184},
};

// Indexed by bit position. Bits 0 to 5 carry names and the rest just their own number, which lets
// EFT_GetNumberName reuse those entries.
const char* const kFlagNames[32] = {
    "ZTEST", "NOZWRITE", "W_ANMNO", "W_ATK", "W_DMG", "W_FLOAT", "06", "07", "08", "09", "10",
    "11",    "12",       "13",      "14",    "15",    "16",      "17", "18", "19", "20", "21",
    "22",    "23",       "24",      "25",    "26",    "27",      "28", "29", "30", "31",
};

// Plain numbers for the six bits that have a word in kFlagNames.
const char* const kLowNumbers[6] = {"00", "01", "02", "03", "04", "05"};

}  // namespace

// ---- The effect system ----

void EFT_Initialize(int taskGroup)
{
    s_timeScale = 1.0f;
    EPRG_ClearAll();
    EPAR_Initialize(taskGroup);
}

void EFT_Finalize()
{
    EPAR_Finalize();
    // Programs need no release; those still in the ring leave it so no stale slot stays linked.
    EPRG_ClearAll();
}

void EFT_Update() {}

void EFT_SetTimeScale(float scale)
{
    s_timeScale = scale;
}

float EFT_GetTimeScale()
{
    return s_timeScale;
}

float EFT_GetFrameStep()
{
    return QZL::GameTime::GetInstance()->GetScaledFrames() * s_timeScale;
}

// Returns 0 for an id outside the table. EEMIT_CheckList takes that as an invalid file,
// EEMIT_ReqList as an entry without a block.
int EFT_GetParamSize(int id)
{
    return id >= 0 && id < EFT_ID_NUM ? kKinds[id].paramSize : 0;
}

const char* EFT_GetName(int id)
{
    return id >= 0 && id < EFT_ID_NUM ? kKinds[id].name : "";
}

void EFT_DrawHook() {}

void EFT_DrawEndHook() {}

// ---- The program head ----

void EPRG_ClearAll()
{
    EPRGSHINE_ClearPool();
    EPRGCIRCLE_ClearPool();
    EPRGZANPLU_ClearPool();
    EPRGZANBBD_ClearPool();
    EPRGSPIRAL_ClearPool();
    EPRGBLUR_ClearPool();
    EPRGMIRAGE_ClearPool();
    EPRGELECT_ClearPool();
    EPRGRIPPLE_ClearPool();
}

// Starts an interpolation stretched over the program's whole life. The duration is replaced in a
// local copy, so the source record stays untouched and can be shared. lifeTotal must already be
// set by EPRG_InitHead: timings of 10, 30 and 20 give a duration of 60.
void EPRG_StartOverLife(NUM_INTERPF_T* out, const NUM_INTERPF_T* from, const _EPRG_T* prog)
{
    NUM_INTERPF_T record = *from;
    record.duration = static_cast<float>(prog->lifeTotal);
    NUM_InterpStartF(out, &record);
}

// Resets the head and copies the parameters into it. The wipe also removes the callback, user data
// and task links, so EPRG_SetCallback and EPRG_Link have to come afterwards, and the slot must not
// be linked at this point.
void EPRG_InitHead(_EPRG_T* prog, const _EPRGPARAM_T* param, int id)
{
    memset(prog, 0, sizeof(*prog));
    prog->param = *param;
    prog->id = id;
    // Even a delay of 0 starts here; the first timer update finds the delay used up and moves on
    // in the same call.
    prog->phase = EPRG_PHASE_DELAY;
    // Summed wide and held to an int: the three may come from a file.
    prog->lifeTotal = static_cast<int32_t>(std::clamp<int64_t>(
        static_cast<int64_t>(param->fadeIn) + param->life + param->fadeOut, INT32_MIN, INT32_MAX));
    prog->delayTimer = static_cast<float>(param->delay);
    prog->alpha = 1.0f;
}

// Accepts null and hands it back, so the result of a failed request can be passed straight in.
_EPRG_T* EPRG_SetCallback(_EPRG_T* prog, EPRG_CALLBACK callback, void* userData)
{
    if (prog) {
        prog->callback = callback;
        prog->userData = userData;
    }
    return prog;
}

// Handles a non-zero task message and returns true if the program has to end. Bit 0x1 is tested
// first, so a message with both bits set is answered once.
bool EPRG_CheckKill(_EPRG_T* prog, uint32_t message)
{
    if (message & 0x1) {
        prog->phase = EPRG_PHASE_DEAD;
        TSK_CountReply();
        return true;
    }
    // This message is answered in either case, but it ends only a program whose first payload word
    // is 0; with another value the program goes on.
    if (message & 0x100) {
        TSK_CountReply();
        if (prog->task.payload[0] == 0) {
            prog->phase = EPRG_PHASE_DEAD;
            return true;
        }
    }
    return false;
}

// Advances the clocks and, if movePhase is set, picks the phase from phaseTime. With fadeIn 10,
// life 30 and fadeOut 20, times below 10 fade in, below 40 hold, below 60 fade out, and 60 is
// dead. Until the delay has run out neither age nor phaseTime moves.
void EPRG_UpdateTimer(_EPRG_T* prog, bool movePhase)
{
    const float step = EFT_GetFrameStep();
    prog->delayTimer -= step;
    if (prog->delayTimer > 0.0f) {
        return;
    }
    prog->age += step;
    prog->frameCount += 1;
    const int fi = prog->param.fadeIn;
    const int life = prog->param.life;
    const int fo = prog->param.fadeOut;
    // With an endless life the phase clock stands still during the hold, while age and frameCount
    // keep running.
    if (!(prog->phase == EPRG_PHASE_HOLD && life < 0)) {
        prog->phaseTime += step;
    }
    if (!movePhase) {
        return;
    }
    // Phase ends are summed as floats: the timings may be anything a file holds.
    const float t = prog->phaseTime;
    // A program already fading out skips these tests. Without this, an endless one sent to the
    // fade-out by EPRG_SetPhase would match life < 0 below and fall back into the hold.
    if (prog->phase < EPRG_PHASE_FADEOUT) {
        if (t < static_cast<float>(fi)) {
            prog->phase = EPRG_PHASE_FADEIN;
            return;
        }
        if (life < 0 || t < static_cast<float>(fi) + static_cast<float>(life)) {
            prog->phase = EPRG_PHASE_HOLD;
            return;
        }
    }
    // A negative life counts as zero length here, matching the start time EPRG_SetPhase computes
    // for the fade-out.
    const float end = static_cast<float>(fi) + static_cast<float>(life < 0 ? 0 : life) + static_cast<float>(fo);
    prog->phase = t < end ? EPRG_PHASE_FADEOUT : EPRG_PHASE_DEAD;
}

void EPRG_SetPhase(_EPRG_T* prog, int phase)
{
    // A callback may ask for the fade-out on every frame; returning here keeps phaseTime from
    // being wound back each time, which would stop the fade from finishing.
    if (prog->phase == phase) {
        return;
    }
    // Moves the clock to where the fade-out begins, so an early end still gets its full length.
    // For fadeIn 10 and life 30 that is 40; for an endless life it is 10.
    if (phase == EPRG_PHASE_FADEOUT) {
        const int life = prog->param.life;
        prog->phaseTime = static_cast<float>(prog->param.fadeIn) + static_cast<float>(life < 0 ? 0 : life);
    }
    prog->phase = phase;
}

// Derives alpha from phase and phaseTime, and takes a dead program out of the task ring. With
// fadeIn 10, life 30 and fadeOut 20, time 45 is 5 frames into the fade-out: 1 - 5/20 = 0.75.
void EPRG_UpdateAlpha(_EPRG_T* prog)
{
    const float t = prog->phaseTime;
    const int fi = prog->param.fadeIn;
    const int life = prog->param.life;
    const int fo = prog->param.fadeOut;
    switch (prog->phase) {
    case EPRG_PHASE_FADEIN:
        // The test on the length keeps a zero fade-in from dividing by zero.
        prog->alpha = fi > 0 ? t / static_cast<float>(fi) : 1.0f;
        break;
    case EPRG_PHASE_HOLD:
        prog->alpha = 1.0f;
        break;
    case EPRG_PHASE_FADEOUT:
        prog->alpha = fo > 0 ? 1.0f - (t - static_cast<float>(fi) - static_cast<float>(life > 0 ? life : 0)) /
                                          static_cast<float>(fo)
                             : 0.0f;
        break;
    // The phase is left at DEAD here; EPRG_TaskCommon frees the slot after this call. The draw
    // entries hold a raw pointer to the program, so they have to go before the slot is used again.
    case EPRG_PHASE_DEAD:
        TSK_Unlink(&prog->task);
        QZL::Renderer::ForgetDrawEntries(prog);  // no entry kept for a paused group
        break;
    default:
        break;
    }
}

void EPRG_DrawBegin(_EPRG_T* prog)
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    D3DXMATRIX identity;
    MTX_Identity(&identity);
    // With an identity world matrix, vertices reach the view transform unchanged, so the geometry
    // has to be in world space already.
    device->SetTransform(D3DTS_WORLD, &identity);
    const uint32_t flags = prog->param.flags;
    GLDX_SetRenderState(D3DRS_ZENABLE, (flags & EPRG_FLAG_ZTEST) ? 1 : 0);
    // Depth is written only for blend mode 0, and even then the NOZWRITE flag turns it off.
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, (prog->param.blend == 0 && !(flags & EPRG_FLAG_NOZWRITE)) ? 1 : 0);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    GLDX_SetRenderState(D3DRS_FOGENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GLDX_SetBlendMode(prog->param.blend);
}

void EPRG_SetTexture(_EPRG_T* prog)
{
    _GL2DOBJ_T* texture = GLTEX_GetById(prog->param.texId);
    // If the id yields no texture, stage 0 is cleared, so the texture of the previous draw does
    // not carry over.
    GLDX_SetTexture(0, texture ? texture->texture : nullptr);
}

void EPRG_DrawEnd(_EPRG_T*) {}

const char* EPRG_GetFlagName(int bit)
{
    return bit >= 0 && bit < 32 ? kFlagNames[bit] : "";
}

// The per-frame body the effect kinds share: callback, timer, motion, alpha, then queueing the
// draw. The order matters, since motion needs this frame's time and the cleanup in
// EPRG_UpdateAlpha needs the final phase. A non-zero message runs none of this and returns 1 if it
// ends the program.
int32_t EPRG_TaskCommon(_EPRG_T* prog, uint32_t message, EPRG_MOTION motion, EPRG_DRAW draw, int list)
{
    if (message != 0) {
        return EPRG_CheckKill(prog, message) ? 1 : 0;
    }
    uint32_t result = 0;
    if (prog->phase != EPRG_PHASE_DEAD) {
        bool step = true;
        if (prog->callback) {
            // The callback runs before the timer, so it sees the state of the previous frame and
            // its answer takes effect in this one.
            result = prog->callback.Get()(prog);
            if (result & EPRG_RESULT_END) {
                EPRG_SetPhase(prog, EPRG_PHASE_DEAD);
                step = false;
            } else {
                if (result & EPRG_RESULT_FADEOUT) {
                    EPRG_SetPhase(prog, EPRG_PHASE_FADEOUT);
                }
                // HOLD stops timer and motion for this frame, but the program is still drawn where
                // it stands.
                step = !(result & EPRG_RESULT_HOLD);
            }
        }
        if (step) {
            EPRG_UpdateTimer(prog, true);
        }
        // Nothing is drawn during the delay, held or not: the geometry is not built yet.
        if (prog->phase == EPRG_PHASE_DELAY) {
            return 0;
        }
        // The timer may just have ended the program, so the phase is tested again before it is
        // moved.
        if (step && motion && prog->phase != EPRG_PHASE_DEAD) {
            motion(prog);
        }
    }
    // Called for dead programs too, because the unlinking happens in there.
    EPRG_UpdateAlpha(prog);
    // The slot becomes free only after it has left the ring. Otherwise EPRG_FindFree could hand
    // out a slot that is still linked.
    if (prog->phase == EPRG_PHASE_DEAD) {
        prog->phase = EPRG_PHASE_FREE;
        return 0;
    }
    if (result & EPRG_RESULT_NODRAW) {
        return 0;
    }
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    if (renderer) {
        renderer->addDrawList(list, prog->param.drawPri, prog->task.group, static_cast<uint32_t>(prog->param.drawFlags),
                              draw, prog);
    }
    return 0;
}

// Scans a pool of any program type by its stride, which works only if each slot begins with an
// _EPRG_T. It reserves nothing: the slot stays free until its phase is set, as EPRG_InitHead does.
// Returns null if the pool is full.
_EPRG_T* EPRG_FindFree(void* pool, int count, size_t stride)
{
    uint8_t* bytes = static_cast<uint8_t*>(pool);
    for (int i = 0; i < count; ++i) {
        _EPRG_T* prog = reinterpret_cast<_EPRG_T*>(bytes + stride * static_cast<size_t>(i));
        if (prog->phase == EPRG_PHASE_FREE) {
            return prog;
        }
    }
    return nullptr;
}

// Needs param.taskPri, so the head must be filled first. On false the slot has been given back and
// the caller must not use it.
bool EPRG_Link(_EPRG_T* prog, TSK_FUNC* callback)
{
    TSK_T* marker = TSK_GetMarker(prog->param.taskPri);
    if (!marker) {
        // A slot that is not in the ring would never run nor be freed again.
        QZL::Logger::Warning("EPRG_Link: タスク優先度が不正[%d]", prog->param.taskPri);
        prog->phase = EPRG_PHASE_FREE;
        return false;
    }
    TSK_InsertAfter(marker, &prog->task, callback);
    return true;
}

// ---- Shared drawing helpers ----

_GLCAM_T* EFT_GetCamera0()
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    return renderer ? renderer->getCamera(0) : nullptr;
}

void EFT_GetViewInverse(D3DXMATRIX* out)
{
    _GLCAM_T* camera = EFT_GetCamera0();
    if (camera) {
        *out = *GLCAM_GetViewInverse(camera);
    } else {
        MTX_Identity(out);
    }
}

void EFT_GetCameraDirection(D3DXVECTOR3* out)
{
    _GLCAM_T* camera = EFT_GetCamera0();
    if (!camera) {
        // Without a camera, a fixed direction along negative Z stands in, so callers get a unit
        // vector.
        VEC3_Set(out, 0.0f, 0.0f, -1.0f);
        return;
    }
    // The camera module gives the viewing direction; effects want the way back to the eye.
    D3DXVECTOR3 view;
    GLCAM_GetDirection(&view, camera);
    VEC3_Negate(out, &view);
}

int EFT_GetScreenCopySize()
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    const int size = renderer ? renderer->getScreenCopySize() : 0;
    // The fallback also keeps the divisor in EFT_ScreenUV above zero.
    return size > 0 ? size : 1024;
}

// Turns a world point into texture coordinates of the square screen copy, with a half-pixel
// offset. At size 1024, screen x 511.5 gives u = 0.5. Without a camera the point counts as pixel
// 0,0.
void EFT_ScreenUV(float* u, float* v, const D3DXVECTOR3* point)
{
    const float s = static_cast<float>(EFT_GetScreenCopySize());
    D3DXVECTOR3 screen(0.0f, 0.0f, 0.0f);
    _GLCAM_T* camera = EFT_GetCamera0();
    if (camera) {
        GLCAM_Project(&screen, point, camera);
    }
    *u = (screen.x + 0.5f) / s;
    *v = (screen.y + 0.5f) / s;
}

void EFT_GetScreenSize(int* width, int* height)
{
    QZL::System* system = QZL::System::getInstance();
    *width = system ? system->getWidth() : 0;
    *height = system ? system->getHeight() : 0;
}

void EFT_GetDrawArea(float* left, float* top, float* width, float* height)
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    // Without a renderer the whole screen is the draw area, and its size is zero if there is no
    // system either.
    if (!renderer) {
        int w = 0;
        int h = 0;
        EFT_GetScreenSize(&w, &h);
        *left = 0.0f;
        *top = 0.0f;
        *width = static_cast<float>(w);
        *height = static_cast<float>(h);
        return;
    }
    const float* rect = renderer->getDrawRect();
    *left = QZL::Renderer::DrawLeft();
    *top = QZL::Renderer::DrawTop();
    *width = rect[2] - rect[0];
    *height = rect[3] - rect[1];
}

// Draws the same vertices several times over, so blended effects build up with each pass. A count
// of zero or less, for primitives or times, draws nothing.
void EFT_DrawUP(D3DPRIMITIVETYPE type, int primitives, const void* vertices, UINT stride, int times)
{
    if (primitives <= 0) {
        return;
    }
    IDirect3DDevice9* device = GLDX_GetDevice();
    for (int i = 0; i < times; ++i) {
        device->DrawPrimitiveUP(type, static_cast<UINT>(primitives), vertices, stride);
    }
}

float EFT_WrapScroll(float value)
{
    if (value > 1.0f) {
        return value - 1.0f;
    }
    if (value < 0.0f) {
        return value + 1.0f;
    }
    return value;
}

const char* EFT_GetNumberName(int bit)
{
    return bit >= 6 && bit < 32 ? kFlagNames[bit] : (bit >= 0 && bit < 6 ? kLowNumbers[bit] : "");
}

void EFT_UnlinkPool(void* pool, int count, size_t stride)
{
    uint8_t* bytes = static_cast<uint8_t*>(pool);
    for (int i = 0; i < count; ++i) {
        _EPRG_T* prog = reinterpret_cast<_EPRG_T*>(bytes + stride * static_cast<size_t>(i));
        // Free slots are not in the ring, so they are passed over. The phase is not changed here;
        // EFT_ClearPool wipes it afterwards.
        if (prog->phase != EPRG_PHASE_FREE) {
            TSK_Unlink(&prog->task);
            QZL::Renderer::ForgetDrawEntries(prog);  // no entry kept for a paused group
        }
    }
}

void EFT_ClearPool(void* pool, int count, size_t stride)
{
    // Must come before the wipe, which would destroy the task links needed for unlinking and leave
    // the ring pointing into cleared slots.
    EFT_UnlinkPool(pool, count, stride);
    memset(pool, 0, stride * static_cast<size_t>(count));
}

// ---- Resident effect files and characters ----

void EFT_SetCommonFileSource(EFT_COMMONFILEFUNC source)
{
    s_commonFiles = source;
}

void EFT_SetChrFloorEffectSource(EFT_CHRFLOORFUNC source)
{
    s_chrFloor = source;
}

void EFT_ReqCommon(int index, uint32_t flags, const D3DXVECTOR3* pos, const D3DXVECTOR3* dir, const D3DXMATRIX* mtx,
                   MTXROOT_T* root, EPRG_CALLBACK callback, void* userData, int value)
{
    if (index < 0 || index >= EFT_COMMON_FILE_NUM || !s_commonFiles) {
        return;
    }
    uint32_t size = 0;
    const void* image = s_commonFiles(index, &size);
    if (!image) {
        return;
    }
    EEMIT_ReqList(image, size, flags, pos, dir, mtx, root, callback, userData, value);
}

void EFT_ReqCommonDir(int index, uint32_t flags, const D3DXVECTOR3* pos, const D3DXVECTOR3* direction,
                      const D3DXMATRIX* mtx, MTXROOT_T* root, EPRG_CALLBACK callback, void* userData, int value)
{
    D3DXVECTOR3 angles(0.0f, 0.0f, 0.0f);
    // A null direction leaves the angles at zero, so the entries keep their own rotation.
    if (direction) {
        VEC3_ToAngles(&angles, direction);
    }
    EFT_ReqCommon(index, flags, pos, &angles, mtx, root, callback, userData, value);
}

// Ids -1 to -5 are placeholders resolved by the character's floor attribute; other ids come back
// unchanged, as does a placeholder that cannot be resolved.
int EFT_ResolveChrEffectId(const void* chr, int n)
{
    if (n > -1 || n < -5 || !chr || !s_chrFloor) {
        return n;
    }
    int32_t attr = 0;
    const int32_t* table = s_chrFloor(chr, &attr);
    // An attribute outside the seven columns would read another row or beyond the table.
    if (!table || attr < 0 || attr > 6) {
        return n;
    }
    // One row of seven columns per placeholder, so the table must hold 35 entries. Id -3 with
    // attribute 2 reads index 2 * 7 + 2 = 16.
    return table[(-n - 1) * 7 + attr];
}
