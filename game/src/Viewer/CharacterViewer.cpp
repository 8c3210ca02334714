/*
 * Runs a developer screen that steps through four pages: choosing a kind, waiting for its files,
 * trying actions on the character, and plain pad control. Update reads the pad once per frame and
 * passes it to the step method of the current page, and the step methods move `page` on
 * themselves. The characters they create sit in a file-level list that ReleaseCharacters deletes
 * and empties. Init sets up the character table before it links the two character tasks. Release
 * deletes the characters first, then unlinks the tasks and closes the table.
 */
#include "Viewer/CharacterViewer.h"

#include <cstdio>

#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrResource.h"
#include "Camera/QZLCamera.h"
#include "CommonData/CommonData.h"
#include "Config/SaveData.h"
#include "Core/QZLMemory.h"
#include "Core/QZLPath.h"
#include "Debug/DevTool.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLLogger.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLFileManager.h"
#include "IO/QZLPad.h"
#include "Sound/QZLSound.h"
#include "Utility/QZLNumFunction.h"

namespace {

// Must stay in ascending order: CategoryForward takes the first larger entry it meets, and
// CategoryBack scans from the end for the first smaller one.
const int32_t kCategories[CharacterViewer::CATEGORY_NUM] = {0, 10, 20, 30, 40, 60, 70, 80, 110, 130, 150, 170};
// Stepping back searches the starts up to 150 only: from 0 or from above 150 it lands on 150.
const int kBackCategories = 11;
const uint32_t kGreen = 0xFF00FF00;
const uint32_t kControlBits = CHR_CTL_NO_DIR | CHR_CTL_NO_BUTTON;
const uint32_t kResetToOrigin = 0x10000;  // status flag: a reset puts the character at the origin

// The characters the viewer created and the two task headers of the character tasks.
enum { LIST_MAX = CHR_MAX };
// Entries below s_count are non-null and belong to the viewer until ReleaseCharacters passes them
// to CHR_Delete.
_CHR_T* s_list[LIST_MAX];
int s_count = 0;
TSK_T s_moveTask;
TSK_T s_postTask;

// Skips the null of a creation that gave no character, so the list has no gaps and the delete loop
// needs no test.
void Append(_CHR_T* chr)
{
    if (chr && s_count < LIST_MAX) s_list[s_count++] = chr;
}

}  // namespace

CharacterViewer::CharacterViewer() : QZL::Process("") {}

CharacterViewer::~CharacterViewer() {}

_CHR_T* CharacterViewer::GetCharacter(int index)
{
    return index >= 0 && index < s_count ? s_list[index] : nullptr;
}

// The comparison is strict, so a category start steps to the one before it: 45 gives 40, and 40
// gives 30.
int32_t CharacterViewer::CategoryBack(int32_t id)
{
    const int32_t last = kCategories[kBackCategories - 1];
    if (id > last) {
        return last;
    }
    for (int i = kBackCategories - 1; i >= 0; --i) {
        if (kCategories[i] < id) return kCategories[i];
    }
    return last;
}

// Also strict: 40 gives 60, and 45 gives 60 too. From 170 upwards no start is larger, so the id
// wraps to 0.
int32_t CharacterViewer::CategoryForward(int32_t id)
{
    for (int32_t start : kCategories) {
        if (start > id) return start;
    }
    return 0;
}

void CharacterViewer::Init()
{
    QZL::Logger::Log("%s", "void __thiscall CharacterViewer::OnInit(void)");
    page = PAGE_SELECT;
    row = 0;
    kind = 1;
    spatk = 0;
    actionId = 0;
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->setClearColor(0xFF404040);
        _GLCAM_T* camera = renderer->getCamera(0);
        GLCAM_Init(camera);
        GLCAM_SetMode(camera, GLCAM_MODE_FREE, 1);
        camera->target = D3DXVECTOR3(0.0f, 1.2f, 0.0f);
        camera->eye = D3DXVECTOR3(0.0f, 1.0f, 7.5f);
    }
    SAVEDATA_Reset();
    SKILL_SetAllMax();
    if (ActionCtrl* action = ActionCtrl::GetInstance()) {
        action->Reset();
        action->mState = 0;
    }
    CHR_TableInit();
    // The list is file-level and outlives the viewer object, so it is emptied here for a second
    // viewer as well.
    s_count = 0;
    QZL::IO::FileManager::Load(QZL::Path("data/shader/shade.dds"), false);
    QZL::IO::FileManager::Load(QZL::Path("data/shader/halftone.dds"), false);
    // Kind 2 is the enemy that stepViewer creates on Insert. Its resource is loaded once here and
    // stays through page changes until ReleaseCharacters is called with true.
    CHRRESOURCE_Load(2);
    // The task headers are file-level because the task list links to them directly; Release has to
    // unlink both before Init may insert them again.
    TSK_InsertAfter(TSK_GetMarker(4), &s_moveTask, CHR_MoveTask);
    TSK_InsertAfter(TSK_GetMarker(6), &s_postTask, CHR_PostTask);
}

void CharacterViewer::Release()
{
    QZL::Logger::Log("%s", "void __thiscall CharacterViewer::OnTerm(void)");
    if (ActionCtrl* action = ActionCtrl::GetInstance()) {
        action->mState = 0;
    }
    // The characters go while the tasks and the character table still exist. Pending loads are
    // cancelled further down, before the two shader textures are released by name.
    ReleaseCharacters(true);
    TSK_Unlink(&s_moveTask);
    TSK_Unlink(&s_postTask);
    CHR_TableTerm();
    QZL::IO::FileManager::CancelAll();
    QZL::IO::FileManager::ReleaseByName(QZL::Path("data/shader/shade.dds"));
    QZL::IO::FileManager::ReleaseByName(QZL::Path("data/shader/halftone.dds"));
}

void CharacterViewer::ReleaseCharacters(bool includeKind2)
{
    if (QZL::Sound* sound = QZL::Sound::getInstance()) {
        sound->stopAll(0, 0);
    }
    TSK_BroadcastInt(0x1, 0, 0, 0, 0, 0);
    CHR_DropScriptTasks();
    TSK_ExecAll(false);
    for (int i = 0; i < s_count; ++i) {
        CHR_Delete(s_list[i], true);
    }
    s_count = 0;
    // Kind 2 is left out because its resource is the one Init loaded for the enemies. Releasing it
    // here would take it away when the tool merely returns to the selection page; the includeKind2
    // branch gives it back instead.
    if (kind != 2) {
        CHRRESOURCE_Release(kind);
    }
    if (includeKind2) {
        CHRRESOURCE_Release(2);
    }
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->purgeDrawLists(0);
        renderer->purgeDrawLists(1);
    }
}

// An end request closes the tool from the selection page alone. On the viewer and control pages
// the step method uses the same request to go back one page, and while loading it has no effect.
void CharacterViewer::Update(float)
{
    if (page == PAGE_SELECT && IsEndRequested()) {
        End();
        return;
    }
    const DEVTOOL_PAD_T in = DEVTOOL_ReadPad();
    switch (page) {
    case PAGE_SELECT: stepSelect(in.repeat, in.trigger); break;
    case PAGE_LOADING: stepLoad(); break;
    case PAGE_VIEWER: stepViewer(in.repeat, in.trigger, in.keys); break;
    default: stepControl(); break;
    }
    COMMONDATA_SetSoundListenerOffset(false);
    DEVTOOL_DrawAxisGrid();
}

void CharacterViewer::Draw() {}

void CharacterViewer::stepSelect(uint32_t repeat, uint32_t trigger)
{
    DEVTOOL_DrawTitle("【キャラクタービュワー ≪キャラクター選択≫】");
    row = NUM_StepWrap(row, DEVTOOL_UpDown(repeat), 0, 1);
    const int d = DEVTOOL_LeftRight(repeat);
    // Left and right change the value of the selected row alone. Kinds count from 1, special
    // attacks from 0.
    if (row == 0) {
        kind = NUM_StepWrap(kind, d, 1, KIND_MAX);
    } else {
        spatk = NUM_StepWrap(spatk, d, 0, SPATK_MAX);
    }
    DEVTOOL_Row(row, 0, "キャラクター : %2d/%-2d 「%s」\n", kind, KIND_MAX, CHR_GetKindDispName(kind));
    DEVTOOL_Row(row, 1, "特殊攻撃     : %2d/%-2d “%s”\n", spatk, SPATK_MAX, SKILL_GetName(SKILL_KIND_SPECIAL, spatk));
    if (trigger & 0x1) {
        CHRRESOURCE_Load(kind);
        // The chosen special attack goes into the current save data now, before stepLoad creates
        // the character.
        if (_SAVEDATA_T* save = SAVEDATA_GetCurrent()) save->specialSlot = spatk;
        page = PAGE_LOADING;
    }
}

void CharacterViewer::stepLoad()
{
    char title[200];
    snprintf(title, sizeof(title), "【キャラクタービュワー ≪ロード中≫ \"%s\"】", CHR_GetKindDispName(kind));
    DEVTOOL_DrawTitle(title);
    // The title is redrawn while files are still loading; the character is created in the first
    // frame in which the file manager is idle.
    if (QZL::IO::FileManager::GetState() != QZL::IO::FileManager::STATE_IDLE) {
        return;
    }
    ActSetupChr setup;
    setup.mKind = kind;
    setup.mVariant = 0;
    setup.mGroup = 0;
    setup.mValue = 0;
    setup.mLinkPart = 0;
    Append(CHR_Create(0, &setup));
    if (ActionCtrl* action = ActionCtrl::GetInstance()) {
        action->mState = 4;
    }
    // The player side starts with the origin reset off, which row 1 of the viewer page can toggle,
    // and with the control bits set, which hold until row 2 hands control over.
    CHR_GroupClearFlag(0, 0, kResetToOrigin);
    CHR_GroupSetFlag(0, 3, kControlBits);
    row = 0;
    page = PAGE_VIEWER;
}

void CharacterViewer::stepViewer(uint32_t repeat, uint32_t trigger, uint32_t keys)
{
    char title[200];
    snprintf(title, sizeof(title), "【キャラクタービュワー ≪ビュワー≫ \"%s\"】\n", CHR_GetKindDispName(kind));
    QZL::DebugFont::PrintColor(0xFFFFFF00, "%s", title);
    DEVTOOL_DrawTitleMarks();
    QZL::DebugFont::PrintColor(kGreen, "BackSpace   : リセット\n");
    QZL::DebugFont::PrintColor(kGreen, "Insert      : 敵生成\n");
    QZL::DebugFont::PrintColor(kGreen, "RCtrl+Delete: スクリプトリロード\n\n");
    row = NUM_StepWrap(row, DEVTOOL_UpDown(repeat), 0, 2);
    if (keys & QZL::Pad::KEY_BACK) {
        TSK_BroadcastInt(0x100, 0, 0, 0, 0, 0);
        CHR_ResetAll();
        // Set again after the reset, so the player side stays without pad control whatever the
        // reset does to its flags.
        CHR_GroupSetFlag(0, 3, kControlBits);
    }
    if (keys & QZL::Pad::KEY_INSERT) {
        ActSetupChr setup;
        setup.mKind = 2;
        setup.mVariant = 0;
        setup.mGroup = 1;
        setup.mValue = 0;  // no CPU script: the enemy takes pad 1
        setup.mLinkPart = 0;
        if (_CHR_T* enemy = CHR_Create(1, &setup)) {
            enemy->pos[0] = 1.0f;
            enemy->pos[1] = 3.0f;
            enemy->pos[2] = 0.0f;
            if (_CHRSTATUSEFFECT_T* slot = CHR_FindStatusEffect(enemy, 1)) {
                slot->abilityA |= 0x2;
            }
            Append(enemy);
        }
    }
    _CHR_T* top = CHR_GetGroupTop(0);
    switch (row) {
    case 0:
        actionId = NUM_StepWrap(actionId, DEVTOOL_LeftRight(repeat), 0, ACTION_MAX);
        // The request is sent before the category jumps below, so it uses the id as left and right
        // have just set it; a jump in the same frame counts from the next request.
        if (trigger & 0x1) CHR_GroupRequestAction(0, actionId, false);
        if (repeat & 0x2) actionId = CategoryBack(actionId);
        if (repeat & 0x4) actionId = CategoryForward(actionId);
        GLPRIM_2DRect(400.0f, 16.0f, 200.0f, 56.0f, 0xA00000FF);
        QZL::DebugFont::PushLocate(404, 18);
        QZL::DebugFont::PrintColor(kGreen, "①：リクエスト\n");
        QZL::DebugFont::PrintColor(kGreen, "②：カテゴリを戻す\n");
        QZL::DebugFont::PrintColor(kGreen, "③：カテゴリを進める\n");
        QZL::DebugFont::PopLocate();
        break;
    case 1:
        if (top && (trigger & (0x1 | DEVTOOL_LEFT | DEVTOOL_RIGHT))) top->statusFlags ^= kResetToOrigin;
        break;
    default:
        if (trigger & 0x1) {
            CHR_GroupClearFlag(0, 3, kControlBits);
            page = PAGE_CONTROL;
        }
        break;
    }
    DEVTOOL_Row(row, 0, "アニメリクエスト : %03d [%s]\n", actionId, CHR_GetEmptyName());
    DEVTOOL_Row(row, 1, "座標初期化       : %s", top && (top->statusFlags & kResetToOrigin) ? "On\n" : "Off\n");
    DEVTOOL_Row(row, 2, "通常操作へ\n");
    // The page is tested again because row 2 may have switched to the control page in this very
    // frame; the end request must not then release the characters.
    if (page == PAGE_VIEWER && IsEndRequested()) {
        ReleaseCharacters(false);
        page = PAGE_SELECT;
    }
}

void CharacterViewer::stepControl()
{
    char title[200];
    snprintf(title, sizeof(title), "【キャラクタービュワー ≪操作≫ \"%s\"】", CHR_GetKindDispName(kind));
    DEVTOOL_DrawTitle(title);
    if (IsEndRequested()) {
        // Puts back the bits that row 2 of the viewer page cleared. The characters stay alive, so
        // the viewer goes on with the same ones.
        CHR_GroupSetFlag(0, 3, kControlBits);
        page = PAGE_VIEWER;
    }
}

QZL::IProcess* CHARACTERVIEWER_Create()
{
    return new (QZL::Memory::AREA_TYPE_APP) CharacterViewer();
}
