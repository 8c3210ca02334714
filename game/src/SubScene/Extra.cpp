/*
 * Runs one extra page as a three-step machine driven by Update. Init takes the page from the
 * selection the menu script left, resets the shared sub-scene environment and prepares characters,
 * lights and two character tasks. Update then starts the page's script, polls the environment
 * until the script reports it is done, and ends once file loading is idle. Release undoes all of
 * this in a fixed order. The script record and the tasks are file statics, so one Extra can be
 * active at a time.
 */
#include "SubScene/Extra.h"

#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "CommonData/CommonData.h"
#include "Debug/QZLLogger.h"
#include "GameObject/QZLTask.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/QZLLight.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/QZLTexture.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLFileManager.h"
#include "IO/QZLPad.h"
#include "QZS/QZS.h"
#include "Sound/QZLSound.h"
#include "SubScene/SubScene.h"
#include "Utility/QZLNumFunction.h"

namespace {

struct Page {
    const char* label;
    const char* script;
};

// The row is the page number, so the effects row has to stay at index 3 to match
// EXTRA_PAGE_EFFECT.
const Page kPages[EXTRA_PAGE_NUM] = {
    {"ADVパート", "data/script/extra/adv/extraadv.qzs"},
    {"キャラクター", "data/script/extra/chr/extrachr.qzs"},
    {"ステージ", "data/script/extra/stg/extrastg.qzs"},
    {"エフェクト", "data/script/extra/eft/extraeft.qzs"},
    {"サウンド", "data/script/extra/sound/extrasound.qzs"},
};

const uint32_t kOpaqueWhite = 0xffffffff;
const int kFadeFrames = 30;
// A mask of what stopAll leaves playing; 0 would spare nothing.
const uint32_t kKeepBgm = 0x1;
const int kScriptMarker = 0;
const int kMoveMarker = 4;
const int kPostMarker = 6;
const int kFloorPriority = 158;
const int kFloorTaskGroup = 15;
const uint32_t kAxesButton = 0x2;

enum { STEP_START = 0, STEP_RUN = 1, STEP_FINISH = 2 };

// The running page script and the two character tasks (low static storage: the ring keeps
// 32-bit links).
SUBSCENE_SCRIPT_T s_script = {};
TSK_T s_moveTask;
TSK_T s_postTask;

struct FloorVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1
    float x, y, z;
    uint32_t colour;
    float u, v;
};
// The size is the stride handed to DrawPrimitiveUP and the layout has to match the FVF: 12 bytes
// of position, 4 of colour, 8 of texture coordinates.
static_assert(sizeof(FloorVertex) == 24, "24-byte floor vertices");

const float kFloorHalf = 50.0f;
// 32 repeats over a 100-unit edge make each tile 3.125 units wide.
const float kFloorRepeat = 32.0f;
const uint32_t kFloorColour = 0xff404040;

}  // namespace

const char* EXTRA_GetMenuName(int page)
{
    // Negative pages get the empty text too, so a caller can print the result unchecked;
    // EXTRA_GetScript returns null instead.
    return page >= 0 && page < EXTRA_PAGE_NUM ? kPages[page].label : "";
}

const char* EXTRA_GetScript(int page)
{
    return page >= 0 && page < EXTRA_PAGE_NUM ? kPages[page].script : nullptr;
}

void EXTRA_DrawFloor(void*)
{
    // Looked up again on every draw, so the floor appears as soon as the texture is loaded; until
    // then each draw only logs.
    _GL2DOBJ_T* tile = GLTEX_Find("Tile00");
    if (!tile) {
        QZL::Logger::Print("テクスチャ取得失敗\n");
        return;
    }
    IDirect3DDevice9* device = GLDX_GetDevice();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    GLDX_SetRenderState(D3DRS_ZENABLE, 1);
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 1);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    GLDX_SetRenderState(D3DRS_FOGENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    // Both faces of an axis use the same corner order, so one winds inward and the other outward.
    // With culling on, one of each pair would vanish.
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GLDX_SetBlendMode(GLDX_BLEND_HALF);
    GLDX_SetTexture(0, tile->texture);
    GLDX_SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);

    // Each face of the cube: the fixed axis at -h or +h, the strip over the other two.
    const float h = kFloorHalf;
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {-h, h}) {
            FloorVertex strip[4];
            for (int i = 0; i < 4; ++i) {
                // Bit 0 of i picks the end along the next axis and bit 1 along the one after, the
                // zigzag a strip needs for two triangles. For axis 0, side -50 and i = 1 the
                // corner is (-50, 50, -50) with texture coordinates (32, 0).
                const float a = (i & 1) ? h : -h;
                const float b = (i & 2) ? h : -h;
                float p[3];
                p[axis] = side;
                p[(axis + 1) % 3] = a;
                p[(axis + 2) % 3] = b;
                strip[i] = {p[0], p[1], p[2], kFloorColour, (i & 1) ? kFloorRepeat : 0.0f,
                            (i & 2) ? kFloorRepeat : 0.0f};
            }
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(FloorVertex));
        }
    }
}

Extra::Extra() : QZL::Process(""), mPage(0), mStep(0) {}

Extra::~Extra() {}

void Extra::Init()
{
    // Taking the selection also resets it to 0, so it can be read once only. The clamp keeps
    // kPages[mPage] in range: a selection of 7 opens page 4.
    mPage = NUM_ClampInt(SUBSCENE_TakeSelection(), 0, EXTRA_PAGE_NUM - 1);
    mStep = STEP_START;
    s_script = SUBSCENE_SCRIPT_T{};
    // Puts the state back to 0. A 1 left by the previous scene would make STEP_RUN finish on its
    // first update.
    SUBSCENE_Clear();
    if (ActionCtrl* action = ActionCtrl::GetInstance()) {
        action->Reset();
        action->mState = 0;
    }
    CHR_TableInit();
    GLLIGHT_Init();
    GLLIGHT_SetAmbient(0, 0xff4d0d00);
    GLLIGHT_SetDirectionXYZ(0, -0.97f, 0.06f, 0.23f);
    GLLIGHT_SetDiffuse(1, 0xa6000000);
    GLLIGHT_SetAmbient(1, 0xff3e0000);
    gHighlightParam = 3.4f;
    // Both nodes are static and stay in the ring until Release unlinks them; inserting them again
    // while still linked would corrupt it.
    TSK_InsertAfter(TSK_GetMarker(kMoveMarker), &s_moveTask, CHR_MoveTask);
    TSK_InsertAfter(TSK_GetMarker(kPostMarker), &s_postTask, CHR_PostTask);
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    // A fade already heading for white is left to run rather than started over.
    if (renderer && renderer->getFadeTarget() != kOpaqueWhite) {
        renderer->fadeColorTo(kFadeFrames, kOpaqueWhite);
    }
}

void Extra::Update(float)
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    if (SUBSCENE_GetFloorEnable() && renderer) {
        // Queued again on every update, whatever the step, for as long as the script keeps the
        // floor switched on.
        renderer->addDrawList(0, kFloorPriority, kFloorTaskGroup, 1, EXTRA_DrawFloor, nullptr);
    }
    if (mPage == EXTRA_PAGE_EFFECT) {
        QZL::Pad* pad = QZL::Pad::GetInstance();
        const QZL::Pad::DeviceRecord* record = pad ? pad->GetPad(-1) : nullptr;
        if (record && (record->buttons.hold & kAxesButton)) {
            D3DXMATRIX identity;
            D3DXMatrixIdentity(&identity);
            GLPRIM_Axis(0xfe, 1, &identity, 5.0f);
            GLPRIM_Grid(0x80, 1.0f, 10, 0x80ffffff);
        }
    }
    switch (mStep) {
    case STEP_START:
        SUBSCENE_StartScriptTask(&s_script, kPages[mPage].script, kScriptMarker);
        mStep = STEP_RUN;
        break;
    case STEP_RUN:
        if (!SUBSCENE_IsRunning()) {
            mStep = STEP_FINISH;
        }
        // Repeated on each update of this step, including the one that sees the script finish.
        COMMONDATA_SetSoundListenerOffset(0);
        break;
    case STEP_FINISH:
        if (QZL::IO::FileManager::GetState() == QZL::IO::FileManager::STATE_IDLE) {
            End();
        }
        break;
    default:
        break;
    }
}

// Broadcasts go out first, while the tasks are still linked and can react.
void Extra::Release()
{
    TSK_Broadcast(0x80000, 0, nullptr);
    TSK_Broadcast(0x100, 0, nullptr);
    QZLIF_DeleteAll();
    if (QZL::Sound* sound = QZL::Sound::getInstance()) {
        sound->stopAll(0, kKeepBgm);
    }
    // Harmless before STEP_START has run, since Init emptied the record.
    SUBSCENE_ReleaseScriptTask(&s_script);
    SUBSCENE_ReleaseBackgrounds();
    // Has to come before CHR_TableTerm: without a valid table the listed characters count as dead
    // and are dropped without CHR_Delete.
    SUBSCENE_ClearCharacter();
    SUBSCENE_ReleaseStage();
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        // The two calls above return early, without purging, when no character or stage is set, so
        // the purge is repeated here for such pages.
        renderer->purgeDrawLists(0);
    }
    TSK_Unlink(&s_moveTask);
    TSK_Unlink(&s_postTask);
    CHR_TableTerm();
    QZL::IO::FileManager::CancelAll();
}

void Extra::Resume()
{
    // Unlike Init, this starts the fade without looking at the current target.
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->fadeColor(kFadeFrames, 0, kOpaqueWhite);
    }
}

void Extra::Draw() {}
