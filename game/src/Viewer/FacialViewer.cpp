/*
 * Runs an on-screen editor for the facial data of one character at a time, as a set of pages of
 * which Update steps one per frame. Control goes from character choice through loading to a mode
 * menu, and from there into an edit page and back. The shared state is chr: its kind names the
 * files, and its facial part holds the tables that LoadTables allocates, the edit pages change and
 * ReleaseCharacter frees. Each table but the eye information has a count, which must move together
 * with it, since the getters check indexes against it. Loading is asynchronous, so the tables are
 * built only once the file manager is idle.
 */
#include "Viewer/FacialViewer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrModel.h"
#include "Action/ActionCtrl.h"
#include "Camera/QZLCamera.h"
#include "CommonData/CommonData.h"
#include "Core/QZLMemory.h"
#include "Core/QZLPath.h"
#include "Debug/DevTool.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLLogger.h"
#include "GameObject/QZLTask.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/Model/QZLSkelton.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLFile.h"
#include "IO/QZLFileManager.h"
#include "IO/QZLPad.h"
#include "IO/Resource/QZLResourceManager.h"
#include "Sound/QZLSound.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLNumFunction.h"

namespace {

const uint32_t kDecide = DEVTOOL_DECIDE, kCancel = DEVTOOL_CANCEL;
const uint32_t kRightCtrl = 0x40;
const uint32_t kWhite = 0xFFFFFFFF;

int Dir(uint32_t word)
{
    return DEVTOOL_LeftRight(word);
}

int UpDown(uint32_t word)
{
    return DEVTOOL_UpDown(word);
}


const char* KindName(const _CHR_T& chr)
{
    return CHR_GetKindName(chr.kind);
}

// The facial file of a kind: "data/models/NAME/facial/NAME_SUFFIX".
void FacialPath(char* out, size_t size, int32_t kind, const char* suffix)
{
    const char* n = CHR_GetKindName(kind);
    snprintf(out, size, "data/models/%s/facial/%s_%s", n, n, suffix);
}

// A loaded facial file and its size; null when the file manager does not hold it.
const uint8_t* FindFile(const char* path, uint32_t* size)
{
    using QZL::IO::FileManager;
    const QZL::Path p(path);
    const uint8_t* data = FileManager::GetAdressByName(p);
    *size = data ? FileManager::GetSizeByName(p) : 0;
    return data;
}

void WarnSize(const char* path, uint32_t size)
{
    QZL::Logger::Print("FacialViewer::Load: WARNING ファイルサイズが不正 (%s size:%u)\n", path, size);
}

void WarnMax(const char* what, int32_t max)
{
    QZL::Logger::Print("FacialViewer::Load: WARNING %s これ以上読み込めない MAX:%d\n", what, max);
}

// Records of a fixed-size kind by id 0, 1, ... until the first missing file; a file of the
// wrong size or one past the table's capacity stops the reading with a warning.
int32_t LoadRecords(int32_t kind, const char* format, const char* what, int32_t type, void* table,
                    uint32_t recordSize, int32_t max, const char* successLine)
{
    // The table is addressed in bytes because its type is unknown here: with 28-byte poses, id 2
    // lands at offset 56.
    uint8_t* out = static_cast<uint8_t*>(table);
    for (int32_t id = 0;; ++id) {
        char suffix[32];
        char path[260];
        snprintf(suffix, sizeof(suffix), format, id);
        FacialPath(path, sizeof(path), kind, suffix);
        uint32_t size = 0;
        const uint8_t* data = FindFile(path, &size);
        if (!data) {
            return id;
        }
        // Tested after the lookup, so the warning comes only if a file past the last slot is
        // really there: with a max of 32, ids 0 to 31 load and a file 32 warns.
        if (id >= max) {
            WarnMax(what, max);
            return id;
        }
        // Has to come before the copy, because it proves that the file holds recordSize bytes.
        // That works as long as the caller passes a type whose checked size equals recordSize.
        if (!FACIALVIEWER_CheckFile(type, data, size)) {
            WarnSize(path, size);
            return id;
        }
        memcpy(out + id * recordSize, data, recordSize);
        QZL::Logger::Print(successLine, id);
    }
}

// Poses 0 and 1 match the two base poses that LoadTables generates when a kind has none.
void AutoMouthDefaults(_CHRAUTOMOUTH_T* a, int32_t id)
{
    *a = {};
    a->id = id;
    a->closedPose = 0;
    a->openPose = 1;
    a->interval = 2;
    a->count = 0;
    // A negative entry ends the texture list, so four of them agree with the count of 0 set above.
    for (int32_t& t : a->tex) t = -1;
}

// Number of leading textures that are not negative.
int32_t CountTextures(const _CHRAUTOMOUTH_T& a)
{
    // Stops at the first negative entry, so {3, 5, -1, 7} gives 2 and the 7 does not count.
    int32_t n = 0;
    while (n < 4 && a.tex[n] >= 0) ++n;
    return n;
}

// Removes record index of count by moving the later ones down; the freed last one is zeroed.
void RemoveRecord(void* table, uint32_t recordSize, int32_t index, int32_t count)
{
    uint8_t* base = static_cast<uint8_t*>(table);
    // The ranges overlap, hence memmove. Removing index 1 of 4 moves records 2 and 3 to 1 and 2
    // and then clears slot 3; removing the last one moves zero bytes. The index must lie within 0
    // to count - 1.
    memmove(base + index * recordSize, base + (index + 1) * recordSize, (count - index - 1) * recordSize);
    memset(base + (count - 1) * recordSize, 0, recordSize);
}

// Deletes the current record (later ones move down), or warns with none left; the current
// index is then clamped, -1 once the table is empty.
void DeleteCurrent(void* table, uint32_t recordSize, int32_t* current, int32_t* count, const char* warning)
{
    if (*count <= 0) {
        QZL::Logger::Print("%s", warning);
    } else {
        // The post-decrement hands RemoveRecord the old count and leaves the new one for the clamp
        // below: deleting index 4 of 5 leaves 4 records and selects index 3.
        RemoveRecord(table, recordSize, *current, (*count)--);
    }
    *current = *count > 0 ? NUM_ClampInt(*current, 0, *count - 1) : -1;
}

// Writes records 0 to count - 1 as the kind's facial files of the format, logging each.
void SaveRecords(int32_t kind, const char* format, const void* table, uint32_t recordSize, int32_t count,
                 const char* success, const char* failed)
{
    // Files are numbered by slot, which leaves no gaps among the saved ones; LoadRecords needs
    // that, as it stops at the first missing id. A failed write is logged and the remaining
    // records are still tried.
    for (int32_t i = 0; i < count; ++i) {
        char suffix[32];
        char path[260];
        snprintf(suffix, sizeof(suffix), format, i);
        FacialPath(path, sizeof(path), kind, suffix);
        const bool ok = QZL::IO::File::WriteAll(path, static_cast<const uint8_t*>(table) + i * recordSize, recordSize);
        QZL::Logger::Print(ok ? success : failed, i);
    }
}

// Inverse of Word: the editor words of chr.facial keep table addresses as 32-bit integers, and a
// word of 0 comes back as a null pointer. The pair is exact only for addresses that fit in 32
// bits.
template <typename T>
T* TableAt(uint32_t word)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

uint32_t Word(void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// Zero filling keeps slots above a table's count blank until a record is loaded or added. Release
// the result with FreeTable, which names the same memory area.
void* AllocTable(uint32_t size)
{
    void* p = QZL::Memory::Allocater::Malloc(size, QZL::Memory::AREA_TYPE_APP);
    memset(p, 0, size);
    return p;
}

// Accepts null, so ReleaseCharacter can run when no tables were built or when they are already
// gone.
void FreeTable(void* p)
{
    if (p) QZL::Memory::Allocater::Free(p, QZL::Memory::AREA_TYPE_APP);
}

// Indexed by the eye type 0 to 3; stepEyeInfo clamps the stored value before using it here.
const char* kEyeTypes[4] = {"----", "開き", "半開き", "閉じ"};

}  // namespace

FacialViewer::FacialViewer() : QZL::Process("") {}

// Frees nothing itself. The tables go in ReleaseCharacter, which Release calls, so Release has to
// run before destruction.
FacialViewer::~FacialViewer() {}

// chr.facial stores the table as const bytes, so the cast restores the editor's own writable type.
// Slots from anmCount up exist in memory but answer null.
FACIALVIEWER_ANM_T* FacialViewer::GetAnm(int32_t index)
{
    FACIALVIEWER_ANM_T* table = reinterpret_cast<FACIALVIEWER_ANM_T*>(const_cast<uint8_t*>(chr.facial.pFacialAnm.Get()));
    return table && index >= 0 && index < anmCount ? &table[index] : nullptr;
}

// An empty table leaves the current index at -1, which gives null here; stepBasePose then prints
// dashes instead of values.
_CHRBASEPOSE_T* FacialViewer::GetBasePose(int32_t index)
{
    _CHRBASEPOSE_T* table = TableAt<_CHRBASEPOSE_T>(chr.facial.editor[0]);
    return table && index >= 0 && index < basePoseCount ? &table[index] : nullptr;
}

// There is one record per character, so no index or count applies; it is null until LoadTables
// sets the word.
_CHREYEINFO_T* FacialViewer::GetEyeInfo()
{
    return TableAt<_CHREYEINFO_T>(chr.facial.editor[1]);
}

_CHRAUTOMOUTH_T* FacialViewer::GetAutoMouth(int32_t index)
{
    _CHRAUTOMOUTH_T* table = TableAt<_CHRAUTOMOUTH_T>(chr.facial.editor[2]);
    return table && index >= 0 && index < autoMouthCount ? &table[index] : nullptr;
}

void FacialViewer::Init()
{
    QZL::Logger::Log("%s", "void __thiscall FacialViewer::OnInit(void)");
    page = PAGE_SELECT;
    modeCursor = 0;
    // Clearing the bytes leaves the table pointers and words null, which lets the getters and
    // ReleaseCharacter run before anything is loaded. The values that must not be zero follow.
    memset(static_cast<void*>(&chr), 0, sizeof(chr));
    chr.timeScale = 1.0f;
    // Kinds count from 1, the lower end of the range that stepSelect steps through.
    chr.kind = 1;
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->setClearColor(0xFF404040);
        _GLCAM_T* camera = renderer->getCamera(0);
        GLCAM_Init(camera);
        GLCAM_SetMode(camera, GLCAM_MODE_FREE, 1);
    }
    // These two textures belong to the viewer rather than to a character: Release drops them by
    // name, while ReleaseCharacter leaves them alone.
    QZL::IO::FileManager::Load(QZL::Path("data/shader/shade.dds"), false);
    QZL::IO::FileManager::Load(QZL::Path("data/shader/halftone.dds"), false);
}

void FacialViewer::Release()
{
    QZL::Logger::Log("%s", "void __thiscall FacialViewer::OnTerm(void)");
    if (ActionCtrl* action = ActionCtrl::GetInstance()) {
        action->mState = 0;
    }
    // Also reached when no character was loaded or the mode page has already released it, so
    // ReleaseCharacter has to cope with empty tables.
    ReleaseCharacter();
    QZL::IO::FileManager::CancelAll();
    QZL::IO::FileManager::ReleaseByName(QZL::Path("data/shader/shade.dds"));
    QZL::IO::FileManager::ReleaseByName(QZL::Path("data/shader/halftone.dds"));
}

void FacialViewer::ResetCamera()
{
    QZL::Model* model = chr.pModel.Get();
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    // Without a model, a renderer or a "head" bone the camera stays as it is, so the key in Update
    // has no effect on the camera before a character is loaded.
    if (!model || !renderer || !model->HasBone("head")) {
        return;
    }
    const D3DXMATRIX m = model->GetBoneWorldMatrix("head");
    _GLCAM_T* camera = renderer->getCamera(0);
    // Both points are offsets in the head bone's own space. The bone's world matrix carries them
    // into the scene, so the view keeps the same relation to the head whatever the character's
    // height.
    const D3DXVECTOR3 target(0.02f, 0.0f, 0.0f);
    const D3DXVECTOR3 eye(0.1f, 0.65f, 0.0f);
    D3DXVec3TransformCoord(&camera->target, &target, &m);
    D3DXVec3TransformCoord(&camera->eye, &eye, &m);
}

void FacialViewer::ReleaseCharacter()
{
    if (QZL::Sound* sound = QZL::Sound::getInstance()) {
        sound->stopAll(0, 0);
    }
    TSK_ExecAll(false);
    CHR_ReleaseModel(&chr);
    char path[260];
    char name[64];
    snprintf(path, sizeof(path), "data/models/%s/%s.mdl", KindName(chr), KindName(chr));
    snprintf(name, sizeof(name), "%s.mdl", KindName(chr));
    // The path and name are rebuilt from chr.kind, so the kind must still be the one that was
    // loaded.
    if (QZL::IO::FileManager::IsExist(QZL::Path(path))) {
        QZL::IO::Resource::ResourceManager::ReleaseBuiltFrom(name, QZL::Path(path));
        QZL::IO::FileManager::ReleaseByName(QZL::Path(path));
    }
    COMMONDATA_ReleaseSoundGroup(chr.kind);
    CHRFACIAL_ReleaseKind(chr.kind);
    FACIALVIEWER_ANM_T* anm = reinterpret_cast<FACIALVIEWER_ANM_T*>(const_cast<uint8_t*>(chr.facial.pFacialAnm.Get()));
    if (anm) {
        // Runs over all 64 slots and not just anmCount, because LoadTables gives each slot an
        // event buffer, used or not. The buffers must go before the table that holds their
        // addresses.
        for (int32_t i = 0; i < ANM_MAX; ++i) FreeTable(anm[i].events.Get());
        FreeTable(anm);
    }
    for (uint32_t& word : chr.facial.editor) {
        FreeTable(TableAt<void>(word));
        // Zeroed after freeing, so that a second call, such as Release after a return to the
        // character choice, finds null and does not free twice.
        word = 0;
    }
    chr.facial.pFacialAnm = nullptr;
    // The counts drop together with the tables, so no getter accepts an index into freed memory.
    anmCount = basePoseCount = autoMouthCount = 0;
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->purgeDrawLists(0);
        renderer->purgeDrawLists(1);
    }
}

void FacialViewer::Update(float elapsed)
{
    // The end request closes the viewer only from the character choice; on the mode page
    // stepModeSelect takes it as a step back.
    if (page == PAGE_SELECT && IsEndRequested()) {
        End();
        return;
    }
    const DEVTOOL_PAD_T in = DEVTOOL_ReadPad();
    const uint32_t repeat = in.repeat, trigger = in.trigger, keys = in.keys, keysHeld = in.keysHeld;

    if (keys & QZL::Pad::KEY_BACK) {
        ResetCamera();
    }
    // The page is read once per frame, so a step that changes it hands over to the new page on the
    // next frame.
    switch (page) {
    case PAGE_SELECT: stepSelect(repeat, trigger); break;
    case PAGE_LOADING: stepLoad(); break;
    case PAGE_MODE: stepModeSelect(repeat, trigger); break;
    case PAGE_BASEPOSE: stepBasePose(repeat, trigger, keysHeld); break;
    case PAGE_EYEINFO: stepEyeInfo(repeat, trigger); break;
    case PAGE_AUTOMOUTH: stepAutoMouth(repeat, trigger); break;
    default: stepAnimation(repeat, trigger, keys, keysHeld); break;
    }
    if (QZL::GameTime* time = QZL::GameTime::GetInstance()) {
        blinkClock += time->GetScaledFrames();
    }
    DEVTOOL_DrawAxisGrid();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Comes after the page step, so jaw poses and textures chosen there are passed on before the
    // controller and the skeleton matrices are updated and the model is submitted.
    if (QZL::Model* model = chr.pModel.Get()) {
        if (QZL::AnimationController* anm = chr.pAnmCtrl.Get()) {
            anm->Update(elapsed);
        }
        model->SetWorldMatrix(&identity);
        if (model->GetSkelton()) {
            model->GetSkelton()->UpdateMatrix(nullptr);
        }
        GLPRIM_Model(CHR_DRAW_PRIORITY, 0, model);
    }
}

// Empty because the pages and the model are submitted from Update.
void FacialViewer::Draw() {}

// The format needs exactly one %s, for the kind's display name; a longer title is cut to the
// 200-byte buffer.
void FacialViewer::DrawPage(const char* format, float menuHeight)
{
    char title[200];
    snprintf(title, sizeof(title), format, CHR_GetKindDispName(chr.kind));
    DEVTOOL_DrawTitle(title);
    // A height of 0 gives the title alone, as the loading page wants. Otherwise the text position
    // is set 4 units inside the box, so call this before printing rows.
    if (menuHeight > 0.0f) {
        GLPRIM_2DRect(28.0f, 44.0f, 240.0f, menuHeight, 0xA0000000);
        QZL::DebugFont::Locate(32, 48);
    }
}

bool FacialViewer::StepRows(int32_t* row, int32_t rows, uint32_t repeat, uint32_t trigger, bool lockedAtStart)
{
    // While a value is locked for editing, up and down belong to that value, so the row must stay.
    if (!(flags & FLAG_LOCK)) {
        *row = NUM_StepWrap(*row, UpDown(repeat), 0, rows - 1);
    }
    // lockedAtStart is the caller's lock state from before this frame's input. A cancel that ends
    // a lock therefore does not leave the page as well; a second press does.
    if ((trigger & kCancel) && !lockedAtStart) {
        page = PAGE_MODE;
        // On true the caller must return at once, so the press that leaves the page edits nothing.
        return true;
    }
    return false;
}

void FacialViewer::stepSelect(uint32_t repeat, uint32_t trigger)
{
    DEVTOOL_DrawTitle("【フェイシャルビュワー ≪キャラクター選択≫】");
    // Wraps at both ends: right from 20 gives 1. The choice must then hold until release, since
    // the load, save and release paths are all built from it.
    chr.kind = NUM_StepWrap(chr.kind, Dir(repeat), 1, KIND_MAX);
    QZL::DebugFont::Print("キャラクター : %2d/%-2d 「%s」 \n", chr.kind, KIND_MAX, CHR_GetKindDispName(chr.kind));
    if (trigger & 0x1) {
        char path[260];
        snprintf(path, sizeof(path), "data/models/%s/%s.mdl", KindName(chr), KindName(chr));
        // Only starts the load; stepLoad polls for its end on the following frames.
        QZL::IO::FileManager::Load(QZL::Path(path), false);
        CHRFACIAL_LoadKind(chr.kind);
        COMMONDATA_RequestSoundGroup(chr.kind);
        page = PAGE_LOADING;
    }
}

void FacialViewer::stepLoad()
{
    DrawPage("【フェイシャルビュワー ≪ロード中≫ \"%s\"】", 0.0f);
    // Waits for the whole file queue, not for single files. Going on early would make FindFile
    // miss facial files still on their way, and LoadTables would replace them with defaults.
    if (QZL::IO::FileManager::GetState() != QZL::IO::FileManager::STATE_IDLE) {
        return;
    }
    // The model has to exist before ResetCamera, which looks up its head bone.
    CHR_LoadModel(&chr);
    CHRFACIAL_Reset(&chr);
    COMMONDATA_LoadSoundGroup(chr.kind);
    ResetCamera();
    LoadTables();
    page = PAGE_MODE;
    modeCursor = 0;
}

// Builds the four tables from files the file manager already holds and generates starting data for
// any kind of file that yields no record, so the edit pages begin with something to show. It
// overwrites the table pointers without freeing them, so a previous character must have gone
// through ReleaseCharacter.
void FacialViewer::LoadTables()
{
    const int32_t kind = chr.kind;
    // Animations: each record owns one buffer of 256 events, filled with 0xFF.
    FACIALVIEWER_ANM_T* anm = static_cast<FACIALVIEWER_ANM_T*>(AllocTable(sizeof(FACIALVIEWER_ANM_T) * ANM_MAX));
    for (int32_t i = 0; i < ANM_MAX; ++i) {
        void* events = AllocTable(sizeof(_CHRFACIALEVENT_T) * EVENT_MAX);
        memset(events, 0xFF, sizeof(_CHRFACIALEVENT_T) * EVENT_MAX);
        anm[i].events = static_cast<_CHRFACIALEVENT_T*>(events);
    }
    chr.facial.pFacialAnm = reinterpret_cast<const uint8_t*>(anm);
    anmCount = 0;
    // Does not use LoadRecords, because these files vary in length and their events go into a
    // separate buffer.
    for (int32_t id = 0;; ++id) {
        char suffix[32];
        char path[260];
        snprintf(suffix, sizeof(suffix), "anm%02d.fan", id);
        FacialPath(path, sizeof(path), kind, suffix);
        uint32_t size = 0;
        const uint8_t* data = FindFile(path, &size);
        if (!data) {
            break;
        }
        if (id >= ANM_MAX) {
            WarnMax("Anm", ANM_MAX);
            break;
        }
        // Also limits head.count to 0-256, which keeps the event copy below inside both the file
        // and the slot's buffer.
        if (!FACIALVIEWER_CheckFile(FACIALVIEWER_FILE_ANM, data, size)) {
            WarnSize(path, size);
            break;
        }
        _CHRFACIALANM_T head;
        memcpy(&head, data, sizeof(head));
        // Assigns the header alone; the slot's events pointer was set above and must survive.
        anm[id].head = head;
        memcpy(anm[id].events.Get(), data + sizeof(head), sizeof(_CHRFACIALEVENT_T) * head.count);
        anmCount = id + 1;
        QZL::Logger::Print("Anm Load ... id:%d size:%d, Success\n", id, static_cast<int>(size));
    }
    if (anmCount == 0) {
        QZL::Logger::Print("Anm Load ... File Not Found\n");
        QZL::Logger::Print("アニメーションの初期データを生成\n");
        anm[0].head = {0, 1, 0, 0};
        // Raised before the SetEvent calls, because GetAnm(0) answers null while the count is 0.
        anmCount = 1;
        // The starting timeline covers frames 0 to 3 with poses 0, 1, 1, 0, which are the two ids
        // that the generated base poses provide.
        SetEvent(0, 0, 0, 0, 0);
        SetEvent(0, 1, 1, 5, 3);
        SetEvent(0, 2, 1, 6, 4);
        SetEvent(0, 3, 0, 5, 0);
    }

    _CHRBASEPOSE_T* poses = static_cast<_CHRBASEPOSE_T*>(AllocTable(sizeof(_CHRBASEPOSE_T) * BASEPOSE_MAX));
    chr.facial.editor[0] = Word(poses);
    basePoseCount = LoadRecords(kind, "pose%02d.bpo", "BasePose", FACIALVIEWER_FILE_POSE, poses, sizeof(_CHRBASEPOSE_T), BASEPOSE_MAX,
                                "BasePose Load ... id:%d Success\n");
    if (basePoseCount == 0) {
        QZL::Logger::Print("BasePose Load ... File Not Found\n");
        QZL::Logger::Print("ベースポーズの初期データを生成\n");
        poses[0] = {};
        // The -0.004 in trans[1] shows as -0.4 on the pose page, which multiplies by 100.
        poses[1] = {1, {0.0f, 1.0f, 19.0f}, {0.0f, -0.004f, 0.0f}};
        basePoseCount = 2;
    }

    _CHREYEINFO_T* eye = static_cast<_CHREYEINFO_T*>(AllocTable(sizeof(_CHREYEINFO_T)));
    chr.facial.editor[1] = Word(eye);
    char path[260];
    FacialPath(path, sizeof(path), kind, "eyeinfo.eyi");
    uint32_t size = 0;
    const uint8_t* data = FindFile(path, &size);
    // A file of the wrong size is handled like a missing one, apart from the warning, so the
    // record is either taken whole or generated.
    if (data && FACIALVIEWER_CheckFile(FACIALVIEWER_FILE_EYEINFO, data, size)) {
        memcpy(eye, data, sizeof(*eye));
        QZL::Logger::Print("EyeInfo Load ... Success\n");
    } else {
        if (data) {
            WarnSize(path, size);
        } else {
            QZL::Logger::Print("EyeInfo Load ... File Not Found\n");
        }
        QZL::Logger::Print("目情報の初期データを生成\n");
        memset(eye->type, 0, sizeof(eye->type));
        // Bytes of 0xFF read as -1 in a signed byte, the lowest value the blink rows can be set
        // to.
        memset(eye->blink1, 0xFF, sizeof(eye->blink1));
        memset(eye->blink2, 0xFF, sizeof(eye->blink2));
    }

    _CHRAUTOMOUTH_T* mouths = static_cast<_CHRAUTOMOUTH_T*>(AllocTable(sizeof(_CHRAUTOMOUTH_T) * AUTOMOUTH_MAX));
    chr.facial.editor[2] = Word(mouths);
    autoMouthCount = LoadRecords(kind, "auto%02d.amo", "AutoMouth", FACIALVIEWER_FILE_AUTOMOUTH, mouths, sizeof(_CHRAUTOMOUTH_T), AUTOMOUTH_MAX,
                                 "AutoMouth Load ... id:%d Success\n");
    if (autoMouthCount == 0) {
        QZL::Logger::Print("AutoMouth Load ... File Not Found\n");
        QZL::Logger::Print("自動口パクの初期データを生成\n");
        AutoMouthDefaults(&mouths[0], 0);
        autoMouthCount = 1;
    }
    // Index 0 is valid in each table now, while indexes left from an earlier character could lie
    // past the new counts. eyeTexId needs no reset, as its range of 0 to 63 is the same for each
    // kind.
    basePoseCurrent = autoMouthCurrent = anmCurrent = 0;
    basePoseRow = eyeRow = autoMouthRow = anmRow = 0;
    chr.facial.anmId = 0;
}

void FacialViewer::stepModeSelect(uint32_t repeat, uint32_t trigger)
{
    DrawPage("【フェイシャルビュワー ≪モードセレクト≫ \"%s\"】", 78.0f);
    static const char* const kRows[5] = {"ベースポーズ", "目情報", "自動口パク", "アニメーション", "ノード表示切替"};
    modeCursor = NUM_StepWrap(modeCursor, UpDown(repeat), 0, 4);
    for (int32_t i = 0; i < 5; ++i) {
        DEVTOOL_PrintRow(i == modeCursor, kWhite, kRows[i]);
    }
    if ((trigger & 0x1) && modeCursor < 4) {
        // Relies on the first four rows standing in the order of the page enum: row 2 gives 3 + 2
        // = 5, PAGE_AUTOMOUTH. Change both together.
        page = PAGE_BASEPOSE + modeCursor;
        // A lock or other mode left over from an earlier page must not carry over.
        flags = 0;
        if (page == PAGE_ANIMATION) flags |= FLAG_REFRESH;
        return;
    }
    if (IsEndRequested()) {
        ReleaseCharacter();
        page = PAGE_SELECT;
    }
}

void FacialViewer::stepBasePose(uint32_t repeat, uint32_t trigger, uint32_t keysHeld)
{
    // Taken before the switch below can change the flag. The press that locks a row therefore
    // edits nothing in the same frame, and the cancel that unlocks it does not leave the page.
    const bool lockedAtStart = (flags & FLAG_LOCK) != 0;
    DrawPage("【フェイシャルビュワー ≪ベースポーズ≫ \"%s\"】", 92.0f);
    if (StepRows(&basePoseRow, 6, repeat, trigger, lockedAtStart)) {
        return;
    }
    const bool decide = (trigger & kDecide) != 0;
    _CHRBASEPOSE_T* poses = TableAt<_CHRBASEPOSE_T>(chr.facial.editor[0]);
    switch (basePoseRow) {
    case 0:
        if (!decide) break;
        if (basePoseCount >= BASEPOSE_MAX) {
            QZL::Logger::Print("stepBasePose: WARNING これ以上作成できない MAX:%d\n", BASEPOSE_MAX);
        } else {
            // The slot may hold old data, so it is cleared first. With 2 poses the new one gets
            // index and id 2, becomes current, and the count rises to 3.
            poses[basePoseCount] = {};
            poses[basePoseCount].id = basePoseCount;
            basePoseCurrent = basePoseCount++;
        }
        break;
    case 1:
        if (decide) {
            DeleteCurrent(poses, sizeof(_CHRBASEPOSE_T), &basePoseCurrent, &basePoseCount,
                          "stepBasePose: WARNING これ以上削除できない\n");
        }
        break;
    case 2:
        // An empty table would make the upper bound -1, hence the guard.
        if (basePoseCount > 0) basePoseCurrent = NUM_StepWrap(basePoseCurrent, Dir(repeat), 0, basePoseCount - 1);
        break;
    case 3:
    case 4: {
        if (decide && basePoseCount > 0) flags |= FLAG_LOCK;
        if (trigger & kCancel) flags &= ~FLAG_LOCK;
        _CHRBASEPOSE_T* pose = GetBasePose(basePoseCurrent);
        // Editing needs a lock that was held before this frame and is still held, and a pose to
        // write to.
        if (!(flags & FLAG_LOCK) || !pose || !lockedAtStart) break;
        const int ud = UpDown(repeat);
        const bool rctrl = (keysHeld & kRightCtrl) != 0;
        if (basePoseRow == 3) {
            // Three axes share two pairs of keys: up and down drive rot[2], or rot[0] while the
            // modifier is held, and left and right drive rot[1] only without it. Each step adds 1,
            // within -180 to 180.
            float* v = rctrl ? &pose->rot[0] : &pose->rot[2];
            *v = NUM_AddClampFloat(*v, static_cast<float>(ud), -180.0f, 180.0f);
            if (!rctrl) pose->rot[1] = NUM_AddClampFloat(pose->rot[1], static_cast<float>(-Dir(repeat)), -180.0f, 180.0f);
        } else {
            // Same scheme for the offsets. A step of 0.001 appears as 0.1 on the row, and the
            // limits of -1 to 1 appear as -100 to 100.
            float* v = rctrl ? &pose->trans[0] : &pose->trans[1];
            *v = NUM_AddClampFloat(*v, 0.001f * ud, -1.0f, 1.0f);
            if (!rctrl) pose->trans[2] = NUM_AddClampFloat(pose->trans[2], 0.001f * Dir(repeat), -1.0f, 1.0f);
        }
        break;
    }
    default:
        if (decide) {
            SaveRecords(chr.kind, "pose%02d.bpo", poses, sizeof(_CHRBASEPOSE_T), basePoseCount,
                        "BasePose Save id:%d Success\n", "BasePose Save id:%d Failed\n");
        }
        break;
    }
    // Fetched after the switch, because adding, deleting or stepping may have changed the current
    // record.
    const _CHRBASEPOSE_T* pose = GetBasePose(basePoseCurrent);
    DEVTOOL_Row(basePoseRow, 0, "新規ポーズ追加\n");
    DEVTOOL_Row(basePoseRow, 1, "ポーズ削除\n");
    if (pose) {
        DEVTOOL_Row(basePoseRow, 2, "ポーズID : %02d/%02d\n", basePoseCurrent, basePoseCount - 1);
        DEVTOOL_Row(basePoseRow, 3, "[R]   顎 :%5.1f,%5.1f,%5.1f\n", pose->rot[0], pose->rot[1], pose->rot[2]);
        DEVTOOL_Row(basePoseRow, 4, "[T]   顎 :%5.1f,%5.1f,%5.1f\n", pose->trans[0] * 100.0f, pose->trans[1] * 100.0f,
            pose->trans[2] * 100.0f);
    } else {
        DEVTOOL_Row(basePoseRow, 2, "ポーズID : --\n");
        DEVTOOL_Row(basePoseRow, 3, "[R]   顎 : --\n");
        DEVTOOL_Row(basePoseRow, 4, "[T]   顎 : --\n");
    }
    DEVTOOL_Row(basePoseRow, 5, "保存\n");
    // Passed on each frame the page stays open, so edits show at once; the pose is null when the
    // table is empty.
    CHRFACIAL_SetJawPose(chr.pModel.Get(), pose);
}

void FacialViewer::stepEyeInfo(uint32_t repeat, uint32_t trigger)
{
    DrawPage("【フェイシャルビュワー ≪目情報≫ \"%s\"】", 78.0f);
    if (StepRows(&eyeRow, 5, repeat, trigger, (flags & FLAG_LOCK) != 0)) {
        return;
    }
    _CHREYEINFO_T* eye = GetEyeInfo();
    const int d = Dir(repeat);
    switch (eyeRow) {
    case 0: eyeTexId = NUM_StepWrap(eyeTexId, d, 0, EYE_TEX_NUM - 1); break;
    case 1: eye->type[eyeTexId] = static_cast<int8_t>(NUM_StepWrap(eye->type[eyeTexId], d, 0, 3)); break;
    // The range -1 to 99 fits the signed byte it is stored in.
    case 2: eye->blink1[eyeTexId] = static_cast<int8_t>(NUM_AddClampInt(eye->blink1[eyeTexId], d, -1, 99)); break;
    case 3: eye->blink2[eyeTexId] = static_cast<int8_t>(NUM_AddClampInt(eye->blink2[eyeTexId], d, -1, 99)); break;
    default:
        if (trigger & kDecide) {
            char path[260];
            FacialPath(path, sizeof(path), chr.kind, "eyeinfo.eyi");
            const bool ok = QZL::IO::File::WriteAll(path, eye, sizeof(*eye));
            QZL::Logger::Print(ok ? "EyeInfo Save Success\n" : "EyeInfo Save Failed\n");
        }
        break;
    }
    // The type may come straight from a file, whose check covers only the size, so it is clamped
    // before it indexes kEyeTypes. The row still prints the stored number.
    const int type = NUM_ClampInt(eye->type[eyeTexId], 0, 3);
    DEVTOOL_Row(eyeRow, 0, "テクスチャID : %2d/%2d\n", eyeTexId, EYE_TEX_NUM - 1);
    DEVTOOL_Row(eyeRow, 1, "タイプ       : %d/%d [%s]\n", eye->type[eyeTexId], 3, kEyeTypes[type]);
    DEVTOOL_Row(eyeRow, 2, "まばたき１   : %d\n", eye->blink1[eyeTexId]);
    DEVTOOL_Row(eyeRow, 3, "まばたき２   : %d\n", eye->blink2[eyeTexId]);
    DEVTOOL_Row(eyeRow, 4, "保存\n");
    // The preview follows the row: with texture 5 selected and its first blink value 12, row 2
    // shows 12 and rows 0 and 1 show 5, while the save row shows 0.
    const int32_t shown = eyeRow == 2 ? eye->blink1[eyeTexId] : eyeRow == 3 ? eye->blink2[eyeTexId]
                                                              : eyeRow == 4 ? 0 : eyeTexId;
    CHRFACIAL_SetEyeMouthTex(&chr, shown, -1);
}

void FacialViewer::stepAutoMouth(uint32_t repeat, uint32_t trigger)
{
    DrawPage("【フェイシャルビュワー ≪自動口パク≫ \"%s\"】", 162.0f);
    if (StepRows(&autoMouthRow, 11, repeat, trigger, (flags & FLAG_LOCK) != 0)) {
        return;
    }
    const bool decide = (trigger & kDecide) != 0;
    const int d = Dir(repeat);
    _CHRAUTOMOUTH_T* table = TableAt<_CHRAUTOMOUTH_T>(chr.facial.editor[2]);
    _CHRAUTOMOUTH_T* a = GetAutoMouth(autoMouthCurrent);
    switch (autoMouthRow) {
    case 0:
        if (!decide) break;
        if (autoMouthCount >= AUTOMOUTH_MAX) {
            QZL::Logger::Print("stepAutoMouth: WARNING これ以上作成できない MAX:%d\n", AUTOMOUTH_MAX);
        } else {
            AutoMouthDefaults(&table[autoMouthCount], autoMouthCount);
            autoMouthCurrent = autoMouthCount++;
        }
        break;
    case 1:
        if (decide) {
            DeleteCurrent(table, sizeof(_CHRAUTOMOUTH_T), &autoMouthCurrent, &autoMouthCount,
                          "stepAutoMouth: WARNING これ以上削除できない\n");
        }
        break;
    case 2:
        if (autoMouthCount > 0) autoMouthCurrent = NUM_StepWrap(autoMouthCurrent, d, 0, autoMouthCount - 1);
        break;
    case 3:
    case 4:
        // The poses to choose from are the base poses, so these rows do nothing while that table
        // is empty.
        if (a && basePoseCount > 0) {
            int32_t* pose = autoMouthRow == 3 ? &a->closedPose : &a->openPose;
            // Writes only on a key press, so merely visiting the row leaves a stored index alone
            // even if it lies past the present pose count; GetBasePose then answers null for the
            // preview.
            if (d) *pose = NUM_StepWrap(*pose, d, 0, basePoseCount - 1);
            CHRFACIAL_SetJawPose(chr.pModel.Get(), GetBasePose(*pose));
        }
        break;
    case 5:
        if (a) a->interval = NUM_AddClampInt(a->interval, d, 1, 99);
        break;
    case 6:
    case 7:
    case 8:
    case 9:
        if (a && d) {
            // Rows 6 to 9 stand for tex[0] to tex[3].
            int32_t& tex = a->tex[autoMouthRow - 6];
            tex = NUM_AddClampInt(tex, d, -1, 99);
            CHRFACIAL_SetEyeMouthTex(&chr, -1, tex);
            // Derived again after each change so that it always matches the leading run: setting
            // tex[0] to -1 makes it 0 even if later entries are still filled.
            a->count = CountTextures(*a);
        }
        break;
    default:
        if (decide) {
            SaveRecords(chr.kind, "auto%02d.amo", table, sizeof(_CHRAUTOMOUTH_T), autoMouthCount,
                        "AutoMouth Save id:%d Success\n", "AutoMouth Save id:%d Failed\n");
        }
        break;
    }
    // The earlier pointer may now refer to a removed or no longer current record, so it is fetched
    // again before printing.
    a = GetAutoMouth(autoMouthCurrent);
    DEVTOOL_Row(autoMouthRow, 0, "新規自動口パク追加\n");
    DEVTOOL_Row(autoMouthRow, 1, "自動口パク削除\n");
    if (a) {
        DEVTOOL_Row(autoMouthRow, 2, "自動口パクID : %02d/%02d\n", autoMouthCurrent, autoMouthCount - 1);
        DEVTOOL_Row(autoMouthRow, 3, "閉じベースポーズ : %02d/%02d\n", a->closedPose, basePoseCount - 1);
        DEVTOOL_Row(autoMouthRow, 4, "開きベースポーズ : %02d/%02d\n", a->openPose, basePoseCount - 1);
        DEVTOOL_Row(autoMouthRow, 5, "テクスチャ切替間隔 : %d\n", a->interval);
        for (int32_t i = 0; i < 4; ++i) DEVTOOL_Row(autoMouthRow, 6 + i, "テクスチャ[%d] : %d\n", i, a->tex[i]);
    } else {
        DEVTOOL_Row(autoMouthRow, 2, "自動口パクID : --\n");
        DEVTOOL_Row(autoMouthRow, 3, "閉じベースポーズ : --\n");
        DEVTOOL_Row(autoMouthRow, 4, "開きベースポーズ : --\n");
        DEVTOOL_Row(autoMouthRow, 5, "テクスチャ切替間隔 : --\n");
        for (int32_t i = 0; i < 4; ++i) DEVTOOL_Row(autoMouthRow, 6 + i, "テクスチャ[%d] : --\n", i);
    }
    DEVTOOL_Row(autoMouthRow, 10, "保存\n");
}

bool FACIALVIEWER_CheckFile(int32_t type, const void* data, uint32_t size)
{
    if (!data) {
        return false;
    }
    switch (type) {
    case FACIALVIEWER_FILE_ANM: {
        // The header must be there in full before its count can be read.
        if (size < sizeof(_CHRFACIALANM_T)) {
            return false;
        }
        _CHRFACIALANM_T head;
        memcpy(&head, data, sizeof(head));
        // The sign is tested before the cast, which would turn a negative count into a huge one.
        // The size must match exactly: 2 events need 16 + 12 = 28 bytes, and a bare 16-byte header
        // with count 0 passes.
        return head.count >= 0 && head.count <= FacialViewer::EVENT_MAX &&
               size == sizeof(head) + sizeof(_CHRFACIALEVENT_T) * static_cast<uint32_t>(head.count);
    }
    // Exact equality is what allows the loaders to copy a whole record without a further length
    // test.
    case FACIALVIEWER_FILE_POSE: return size == sizeof(_CHRBASEPOSE_T);
    case FACIALVIEWER_FILE_AUTOMOUTH: return size == sizeof(_CHRAUTOMOUTH_T);
    case FACIALVIEWER_FILE_EYEINFO: return size == sizeof(_CHREYEINFO_T);
    default: return false;
    }
}

// Only constructs the object, in the same memory area as its tables; the working state is set up
// in Init.
QZL::IProcess* FACIALVIEWER_Create()
{
    return new (QZL::Memory::AREA_TYPE_APP) FacialViewer();
}
