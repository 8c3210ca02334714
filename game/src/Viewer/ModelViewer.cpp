/*
 * Drives a model viewer as a state machine that Update advances: list the folders, wait for a
 * choice, wait for the files to load, show a short notice, then view until the user leaves and the
 * folder list comes back. The choice requests the files, the building step turns the loaded
 * resources into a model, a controller and a motion list, and ReleaseView and ReleaseModelFiles
 * undo both. A motion's id, its index in mMotionNames and its row in the list window are the same
 * number, and playing and reloading rely on that. A watcher thread queues the names of changed
 * files under mChangedLock, and the update side takes them from there, so the controller is
 * touched only outside that thread. Light, bone menu and shader choice are file-level state,
 * shared by all viewer objects.
 */
#include "Viewer/ModelViewer.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Action/Stage/Stage.h"
#include "Camera/QZLCamera.h"
#include "Core/QZLPath.h"
#include "Core/QZLSystem.h"
#include "Debug/DBGMenu.h"
#include "Debug/DevTool.h"
#include "Debug/GUI/QZLDebugGUI.h"
#include "Debug/GUI/QZLDebugListView.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLDebugMenu.h"
#include "Debug/QZLLogger.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLLight.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLFileManager.h"
#include "IO/QZLMouse.h"
#include "IO/QZLPad.h"
#include "IO/Resource/QZLAnimationResource.h"
#include "IO/Resource/QZLModelResource.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLShaderResource.h"
#include "IO/Resource/QZLTextureResource.h"
#include "Utility/QZLMathFunction.h"
#include "Viewer/ModelViewerPhysics.h"
#include "debughelp/LastError.h"
#include "win/WinEvent.h"
#include "win/WinFind.h"
#include "win/WinUser.h"

namespace {

using QZL::Memory::AREA_TYPE_APP;
namespace Res = QZL::IO::Resource;

// Bit masks for the direction buttons, tested against the trigger, hold and repeat words of a pad
// record.
const uint32_t kUp = 1u << 12, kDown = 1u << 13, kLeft = 1u << 14, kRight = 1u << 15;
const uint32_t kWhite = 0xFFFFFFFF;
// Seconds in one step at 60 steps a second, used for stepping a paused motion and for showing
// times as frame numbers.
const float kFrame = 1.0f / 60.0f;
const char* const kShade = "./data/shader/shade.dds";
const char* const kHalftone = "./data/shader/halftone.dds";

// Row 2 holds the light's direction. The viewing step turns this matrix in place, so turns add up
// from one update to the next.
D3DXMATRIX s_light;
// Exists only while a model with both a skeleton and a controller is shown, so users test it for
// null.
QZL::DebugMenu* s_boneMenu;
// Index into the skeleton's bones, written by the menu through its address. Nothing here resets it
// when another folder is opened, so it is checked against the bone count before use.
int32_t s_bone;
D3DXVECTOR3 s_boneOffset;
float s_markerRadius = 0.2f;
// The effect found by the last LoadModel call, which may be the static one despite the name. It is
// looked up, not owned, so it is set to null and not released.
ID3DXEffect* s_skinEffect;
std::string s_modelFile;
std::string s_modelShader;  // the shader the model was built with, for the debug toggle
float s_timer;
int32_t s_cell;
bool s_reloadLatch;

ID3DXEffect* ShaderEffect(const char* name)
{
    return static_cast<ID3DXEffect*>(Res::ShaderResource::FindEffect(name));
}

bool Has(const std::string& name, const char* part)
{
    // Matches anywhere in the name, not just at its end, and is case-sensitive.
    return name.find(part) != std::string::npos;
}

std::string ModelPath(const std::string& folder, const std::string& name)
{
    // An empty name gives the folder itself with a closing slash, as in "data/models/hero/", which
    // the watcher opens.
    return "data/models/" + folder + "/" + name;
}

int ScreenWidth()
{
    QZL::System* system = QZL::System::getInstance();
    return system ? system->getWidth() : 640;
}

int ScreenHeight()
{
    QZL::System* system = QZL::System::getInstance();
    return system ? system->getHeight() : 480;
}

void PrintAt(int x, int y, const char* text)
{
    QZL::DebugFont::PushLocate(x, y);
    // The text goes through "%s" so that a percent sign in it is printed and not taken as a
    // format.
    QZL::DebugFont::PrintColor(kWhite, "%s", text);
    QZL::DebugFont::PopLocate();
}

bool MouseIn(const QZL::DebugGUI::ListView* view)
{
    if (!view) {
        return false;
    }
    const QZL::DebugGUI::MouseEvent mouse = QZL::DebugGUI::MouseEvent::Build(nullptr);
    const QZL::DebugGUI::Rect& r = view->Bounds();
    // The left and top edges count as inside, the right and bottom ones do not: a window at x 20
    // with width 240 takes x from 20 up to, but not including, 260.
    return mouse.x >= r.x && mouse.x < r.x + r.width && mouse.y >= r.y && mouse.y < r.y + r.height;
}

void LightArrows()
{
    for (int i = 0; i < GLLIGHT_MAX; ++i) {
        if (!GLLIGHT_Get(i)) {
            continue;
        }
        D3DXMATRIX m = s_light;
        // Places the arrow three units back along the direction, so that it points at the origin.
        // A direction of (0, -1, 0) puts it at (0, 3, 0).
        m.m[3][0] = -3.0f * m.m[2][0];
        m.m[3][1] = -3.0f * m.m[2][1];
        m.m[3][2] = -3.0f * m.m[2][2];
        GLPRIM_AxisTri(128, 1, &m, 0.75f);
    }
}

}  // namespace

// ---- Folder watcher ----

ModelViewer::WatchDirThread::WatchDirThread(ModelViewer* viewer)
    : QZL::Thread::WorkerThread("ディレクトリ監視スレッド"),
      mpViewer(viewer),
      mDirectory(INVALID_HANDLE_VALUE),
      mEvent(nullptr),
      mOverlapped(),
      mPending(false)
{
    // The handles and the pending flag are set before this call, because OnStart and Step depend
    // on their starting values.
    Start();
}

ModelViewer::WatchDirThread::~WatchDirThread()
{
    Stop();
    if (mDirectory != INVALID_HANDLE_VALUE) {
        // A read can still be open here, since Step leaves it issued when its wait runs out. The
        // kernel writes into mBuffer and mOverlapped, both members of this object, so the memory
        // must not go before the read has ended.
        if (mPending) {
            CancelIo(mDirectory);
            DWORD bytes = 0;
            GetOverlappedResult(mDirectory, &mOverlapped, &bytes, 1);
        }
        CloseHandle(mDirectory);
    }
    if (mEvent) {
        CloseHandle(mEvent);
    }
}

void ModelViewer::WatchDirThread::OnStart()
{
    const std::string path = ModelPath(mpViewer->mFolder, "");
    // Windows opens a directory this way only with the backup-semantics flag. The overlapped flag
    // lets the change read return at once, so that Step can wait with a time limit. On failure the
    // handle stays invalid and Step returns false.
    mDirectory = CreateFileA(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (mDirectory == INVALID_HANDLE_VALUE) {
        QZL::Logger::Print("監視フォルダが開けない。[%s]\n", path.c_str());
        return;
    }
    // Auto-reset and not signalled at first: a wait that succeeds clears it for the next read.
    mEvent = CreateEventA(nullptr, 0, 0, nullptr);
}

// One pass issues a read if none is open, waits up to a second for it and hands on what arrived.
// The result tells whether watching is still wanted.
bool ModelViewer::WatchDirThread::Step()
{
    if (mDirectory == INVALID_HANDLE_VALUE) {
        return false;
    }
    // A read that has not completed within the wait stays issued: the next step waits on it
    // again rather than reading into a buffer still in use.
    if (!mPending) {
        // Each new read starts from a cleared structure, so nothing of the finished one is carried
        // over.
        mOverlapped = OVERLAPPED{};
        mOverlapped.hEvent = mEvent;
        // Subfolders are left out and only last-write changes are asked for. The names come back
        // relative to the watched folder, which is what ModelPath expects.
        if (!mEvent || !ReadDirectoryChangesW(mDirectory, mBuffer, sizeof(mBuffer), 0, FILE_NOTIFY_CHANGE_LAST_WRITE,
                                              nullptr, &mOverlapped, nullptr)) {
            // Taken before any logging, since another system call could replace the error code.
            const DWORD error = GetLastError();
            QZL::Logger::Warning("ファイル監視スレッドエラー");
            char text[256];
            if (error && FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, sizeof(text), nullptr)) {
                QZL::Logger::Print(": [%s]\n", text);
            } else {
                QZL::Logger::Print("\n");
            }
            return false;
        }
        mPending = true;
    }
    // The time limit brings the thread back to look at mWatch even when nothing changes on disk.
    if (WaitForSingleObject(mEvent, 1000) == WAIT_OBJECT_0) {
        mPending = false;
        DWORD bytes = 0;
        // A successful read may report zero bytes, for instance when the changes did not fit the
        // buffer. ReadRecords then finds no record to walk.
        if (GetOverlappedResult(mDirectory, &mOverlapped, &bytes, 0)) {
            ReadRecords(bytes);
        }
    }
    return mpViewer->mWatch;
}

// Walks the chain of variable-length records in the buffer, logs each one and queues its name. The
// request flag is raised only at the end, when the whole batch has been queued.
void ModelViewer::WatchDirThread::ReadRecords(DWORD bytes)
{
    const uint8_t* base = reinterpret_cast<const uint8_t*>(mBuffer);
    const size_t header = offsetof(FILE_NOTIFY_INFORMATION, FileName);
    for (size_t at = 0; bytes && at + header <= bytes;) {
        const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + at);
        // The loop condition has made sure that the fixed part fits, so this subtraction cannot
        // wrap. A name that would run past the received bytes ends the walk.
        if (info->FileNameLength > bytes - at - header) {
            break;
        }
        {
            // Withdraws the request while names are being added, so the update side does not take
            // half a batch. The inner block frees the lock before AddChangedFile takes the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> guard(mpViewer->mChangedLock);
            mpViewer->mReloadRequest = false;
        }
        switch (info->Action) {
        case FILE_ACTION_ADDED: QZL::Logger::Print("file added: "); break;
        case FILE_ACTION_REMOVED: QZL::Logger::Print("file deleted: "); break;
        case FILE_ACTION_MODIFIED: QZL::Logger::Print("time stamp or attribute changed: "); break;
        case FILE_ACTION_RENAMED_OLD_NAME: QZL::Logger::Print("file name changed - old name: "); break;
        case FILE_ACTION_RENAMED_NEW_NAME: QZL::Logger::Print("file name changed - new name: "); break;
        default: QZL::Logger::Print("unknown event: "); break;
        }
        char name[WIN_MAX_PATH];
        // The record gives the name's length in bytes and has no terminator, so "walk.anm" arrives
        // as 16 bytes and 8 wide characters. One byte of the target is kept back for the
        // terminator written below.
        const int length = WideCharToMultiByte(CP_SHIFT_JIS, 0, info->FileName, static_cast<int>(info->FileNameLength / 2),
                                               name, sizeof(name) - 1, nullptr, nullptr);
        if (length <= 0 && info->FileNameLength > 0) {
            // A name longer than a path may be is passed over: a cut name would name another file.
            QZL::Logger::Print("[%d]\n", static_cast<int>(at));
            QZL::Logger::Warning("ファイル名が長すぎます");
        } else {
            // An empty name converts to length 0 and still gets its terminator at index 0.
            name[std::max(length, 0)] = '\0';
            QZL::Logger::Print("[%d] %s\n", static_cast<int>(at), name);
            // Queued whatever the action was. ReloadMotions later finds out whether the file still
            // gives usable data.
            mpViewer->AddChangedFile(name);
        }
        if (!info->NextEntryOffset) {
            break;
        }
        at += info->NextEntryOffset;
    }
    std::lock_guard<std::mutex> guard(mpViewer->mChangedLock);
    // Names left from an earlier batch count too, so a request withdrawn during the walk is raised
    // again.
    mpViewer->mReloadRequest = !mpViewer->mChangedFiles.empty();
}

void ModelViewer::AddChangedFile(const std::string& name)
{
    std::lock_guard<std::mutex> guard(mChangedLock);
    // One save can produce several notices. A name already waiting is not added again, so those
    // lead to a single reload.
    if (std::find(mChangedFiles.begin(), mChangedFiles.end(), name) == mChangedFiles.end()) {
        mChangedFiles.push_back(name);
    }
}

// ---- The viewer ----

ModelViewer::ModelViewer()
    : QZL::Process(""),
      mWatch(false),
      mReloadRequest(false),
      mpModel(nullptr),
      mpController(nullptr),
      mViewState(STATE_FOLDER_LIST),
      mpListView(nullptr),
      mListViewId(-1),
      mpWatcher(nullptr)
{
}

ModelViewer::~ModelViewer()
{
    // The watcher holds a plain pointer to this viewer and uses its mutex and lists, so it has to
    // end before they are destroyed.
    StopWatch();
}

void ModelViewer::Init()
{
    QZL::Logger::Log("%s", "void __thiscall ModelViewer::OnInit(void)");
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    if (renderer) {
        _GLCAM_T* camera = renderer->getCamera(0);
        GLCAM_Init(camera);
        GLCAM_SetMode(camera, GLCAM_MODE_FREE, 1);
    }
    D3DXVECTOR3 direction;
    GLLIGHT_GetDirection(0, &direction);
    // Builds the matrix around light 0's present direction, so the first turn in the viewer starts
    // from the light as it is.
    MTX_FromDirection(&s_light, 2, &direction, true);
    s_timer = 0.0f;
    mViewState = STATE_FOLDER_LIST;
    // Both shading maps are requested here and looked up by UpdateBuilding once the file manager
    // is idle.
    QZL::IO::FileManager::Load(QZL::Path(kShade), false);
    QZL::IO::FileManager::Load(QZL::Path(kHalftone), false);
    s_skinEffect = nullptr;
    s_modelFile.clear();
    s_reloadLatch = false;
    if (renderer) {
        renderer->setClearColor(0xFF404040);
    }
    // The world comes first, because the ground and the capsule are put into it.
    PHYS_InitWorld();
    PHYS_AddGround();
    const D3DXVECTOR3 post(0.0f, 0.3f, 0.0f);
    PHYS_AddCapsule(&post, 0.3f, 0.0f);
}

void ModelViewer::Release()
{
    PHYS_TermWorld();
    // Outstanding loads are called off before the files and resources they belong to are released.
    QZL::IO::FileManager::CancelAll();
    ReleaseModelFiles();
    s_skinEffect = nullptr;
    ReleaseView();
    for (const char* path : {kShade, kHalftone}) {
        if (QZL::IO::FileManager::IsExist(QZL::Path(path))) {
            QZL::IO::FileManager::ReleaseByName(QZL::Path(path));
        }
    }
    // Files are known by their path but resources by their bare name, hence a second pass with
    // other names.
    for (const char* name : {"shade.dds", "halftone.dds"}) {
        if (Res::ResourceManager::IsExist(name)) {
            Res::ResourceManager::Release(name);
        }
    }
    s_modelFile.clear();
    QZL::Logger::Log("%s", "void __thiscall ModelViewer::OnTerm(void)");
}

QZL::DebugGUI::ListView* ModelViewer::GetListView() const
{
    // The window can disappear while mpListView still holds its address, so the manager is asked
    // by id first. Other code should come through here and not use the pointer directly.
    // UpdateFolderChoice and UpdateViewing take a null result as a wish to leave.
    return mpListView && QZL::DebugGUI::Manager::Exists(mListViewId) ? mpListView : nullptr;
}

void ModelViewer::CreateListView(const char* title, float height, const std::vector<std::string>& rows)
{
    const QZL::DebugGUI::Rect rect = {20.0f, 64.0f, 240.0f, height};
    // Replaces the stored window without deleting it, so a former one must be removed first. Rows
    // are added in the order of the vector, which makes a row number usable as an index into it.
    mpListView = QZL::DebugGUI::ListView::Create(title, rect);
    mListViewId = mpListView ? mpListView->GetId() : -1;
    for (const std::string& row : rows) {
        if (mpListView) mpListView->AddRow(row.c_str());
    }
}

void ModelViewer::DeleteListView()
{
    // Going through GetListView avoids deleting a window that the manager no longer knows.
    if (QZL::DebugGUI::ListView* view = GetListView()) {
        delete view;
    }
    mpListView = nullptr;
    mListViewId = -1;
}

void ModelViewer::Update(float elapsed)
{
    PHYS_Step(elapsed);
    switch (mViewState) {
    case STATE_FOLDER_LIST:
        // The scan functions append, so old names must go before the folders are read again.
        mFolderNames.clear();
        mFileNames.clear();
        mMotionNames.clear();
        ScanModelFolders(mFolderNames);
        CreateListView("モデルリスト", 240.0f, mFolderNames);
        mViewState = STATE_FOLDER_CHOICE;
        break;
    case STATE_FOLDER_CHOICE:
        UpdateFolderChoice();
        // Once the process has ended, the keys, boxes and shots below are skipped.
        if (IsEnded()) {
            return;
        }
        break;
    case STATE_BUILDING:
        UpdateBuilding();
        break;
    case STATE_DONE_NOTICE:
    case STATE_VIEWING:
        // The notice lasts about half a second. The second test below is separate, so the update
        // that ends the notice already runs the viewing step.
        if (mViewState == STATE_DONE_NOTICE) {
            s_timer += kFrame;
            // Fades from white to nothing by putting one value in all four channels. At 0.25
            // seconds, 255 - 63.75 gives 191, or 0xBF, for alpha and colour alike.
            const uint32_t grey = static_cast<uint32_t>(255.0f - (s_timer - std::floor(s_timer)) * 255.0f);
            QZL::DebugFont::PushLocate(ScreenWidth() - 192, ScreenHeight() - 48);
            QZL::DebugFont::PrintColor(grey << 24 | grey << 16 | grey << 8 | grey, "Complete!!");
            QZL::DebugFont::PopLocate();
            if (s_timer > 0.5f) {
                mViewState = STATE_VIEWING;
            }
        }
        if (mViewState == STATE_VIEWING) {
            UpdateViewing();
        }
        break;
    default:
        break;
    }

    // In every state: the R key reloads the blur shader once per press; button 4 drops a box,
    // with a right press it shoots a capsule from the camera.
    const bool r = (GetAsyncKeyState('R') & 0x8000) != 0;
    if (r && !s_reloadLatch) {
        QZL::IO::FileManager::Reload(QZL::Path("data/shader/motion_blur.cfx"), true);
    }
    s_reloadLatch = r;
    QZL::Pad* pad = QZL::Pad::GetInstance();
    const QZL::Pad::DeviceRecord* record = pad ? pad->GetPad(-1) : nullptr;
    const uint32_t trigger = record ? record->buttons.trigger : 0;
    const uint32_t hold = record ? record->buttons.hold : 0;
    if (trigger & (1u << 4)) {
        const D3DXVECTOR3 drop(0.0f, 2.0f, 0.0f);
        btRigidBody* box = PHYS_AddBox(&drop, 0.3f, 10.0f);
        // Every box gets a model of its own from LoadModel. A box dropped before a model file has
        // been picked stays without one.
        if (box && !s_modelFile.empty()) {
            PHYS_AddModel(LoadModel(s_modelFile.c_str()), box, 0.3f);
        }
        PHYS_SetDebugDraw(true);
    }
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    if ((hold & (1u << 4)) && (QZL::IO::Mouse::Get().mFlags & QZL::IO::Mouse::PRESS_RIGHT) && renderer) {
        const _GLCAM_T* camera = renderer->getCamera(0);
        btRigidBody* shot = PHYS_AddCapsule(&camera->eye, 0.2f, 10.0f);
        if (shot) {
            D3DXVECTOR3 d = camera->target - camera->eye;
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // Camera and target may coincide, and the division below needs a length above zero.
            // For d = (0, 0, 4) the factor is 50, which gives an impulse of (0, 0, 200).
            if (length > 0.0f) {
                d *= 200.0f / length;
                // A relative position of zero applies the impulse at the centre of mass, so the
                // shot gets no spin from it.
                shot->applyImpulse(btVector3(d.x, d.y, d.z), btVector3(0.0f, 0.0f, 0.0f));
            }
        }
    }
}

void ModelViewer::UpdateFolderChoice()
{
    QZL::Pad* pad = QZL::Pad::GetInstance();
    const QZL::Pad::DeviceRecord* record = pad ? pad->GetPad(-1) : nullptr;
    const uint32_t trigger = record ? record->buttons.trigger : 0;
    QZL::DebugGUI::ListView* view = GetListView();
    const bool doubleClick = (QZL::IO::Mouse::Get().mFlags & QZL::IO::Mouse::DOUBLE_LEFT) && MouseIn(view);
    // Without rows there is no selection to take: the choice waits.
    if (view && view->GetRowCount() > 0 && ((trigger & 1u) || doubleClick)) {
        const uint32_t selected = view->GetSelected();
        // The row number is the index in mFolderNames. The row's own text serves as a fallback
        // when the number is out of range.
        mFolder = selected < mFolderNames.size() ? mFolderNames[selected] : view->GetSelectedText();
        ScanModelFiles(("data/models/" + mFolder).c_str(), mFileNames);
        for (const std::string& name : mFileNames) {
            // Only requests the files. UpdateBuilding holds back until the file manager has
            // finished with them.
            QZL::IO::FileManager::Load(QZL::Path(ModelPath(mFolder, name).c_str()), false);
        }
        // Comes after the last use of the view pointer, which is no longer valid from here on.
        DeleteListView();
        mViewState = STATE_BUILDING;
        return;
    }
    // Closing the list window counts as leaving, just like an end request.
    if (IsEndRequested() || !view) {
        End();
    }
}

// Does nothing until loading has finished, then sets up the whole view in a single call. A folder
// without a usable model still goes on to the viewing state, so later code checks mpModel and
// mpController.
void ModelViewer::UpdateBuilding()
{
    if (QZL::IO::FileManager::GetState() != QZL::IO::FileManager::STATE_IDLE) {
        return;
    }
    mViewState = STATE_DONE_NOTICE;
    s_timer = 0.0f;

    s_skinEffect = ShaderEffect("skin_model.cfx");
    Res::TextureResource* shade =
        Res::ResourceManager::GetResourceOf<Res::TextureResource>("shade.dds", Res::RESOURCE_TYPE_TEXTURE);
    Res::TextureResource* halftone =
        Res::ResourceManager::GetResourceOf<Res::TextureResource>("halftone.dds", Res::RESOURCE_TYPE_TEXTURE);
    if (s_skinEffect) {
        // A missing shading map leaves the effect's own.
        if (shade) s_skinEffect->SetTexture("ShadeTexture", static_cast<IDirect3DBaseTexture9*>(shade->mpTexture));
        if (halftone) {
            s_skinEffect->SetTexture("HalftoneTexture", static_cast<IDirect3DBaseTexture9*>(halftone->mpTexture));
        }
    }

    // The first model file in the list wins; further ones in the folder are not shown.
    for (const std::string& name : mFileNames) {
        if (Has(name, ".qzm") || Has(name, ".mdl") || Has(name, ".pmd")) {
            s_modelFile = name;
            mpModel = LoadModel(name.c_str());
            break;
        }
    }
    if (mpModel) {
        for (const std::string& name : mFileNames) {
            // The name test alone would also accept "walk.anm.qzanm", because it contains ".anm",
            // so the real extension is checked as well.
            if (!(Has(name, ".anm") || Has(name, ".vmd")) || QZL::Path(name.c_str()).CheckExtension("qzanm")) {
                continue;
            }
            // Created with the first motion found, so a model without motions has no controller.
            if (!mpController) {
                mpController = new (AREA_TYPE_APP) QZL::AnimationController(mpModel);
            }
            Res::AnimationResource* motion =
                Res::ResourceManager::GetResourceOf<Res::AnimationResource>(name.c_str(), Res::RESOURCE_TYPE_ANIMATION);
            // The id is the index the name is about to get: the third motion gets id 2. A motion
            // without data is still entered with null, because leaving it out would shift the ids
            // against the list rows.
            mpController->AddMotion(static_cast<int32_t>(mMotionNames.size()),
                                    motion ? motion->GetAnimationData() : nullptr);
            mMotionNames.push_back(name);
        }
    }
    QZL::Skelton* skelton = mpModel ? mpModel->GetSkelton() : nullptr;
    if (mpController && skelton) {
        s_boneMenu = new (AREA_TYPE_APP) QZL::DebugMenu("ボーンオフセット設定");
        s_boneMenu->SetPosition(static_cast<int32_t>(ScreenWidth() * 0.6f), static_cast<int32_t>(ScreenHeight() * 0.2f));
        QZL::DebugMenuItem* bone = s_boneMenu->AddItem(new (AREA_TYPE_APP) QZL::DebugMenuItem("ボーン名"));
        bone->SetValueStringEmpty(&s_bone);
        for (const QZL::SkeltonBone* entry : skelton->GetBones()) {
            // Choices follow the order of the skeleton's bones, so the chosen number in s_bone
            // indexes GetBones directly.
            bone->AddChoice(entry->mName.c_str(), 0);
        }
        s_boneMenu->AddItem(new (AREA_TYPE_APP) QZL::DebugMenuItem("オフセット"))
            ->SetValueVEC(&s_boneOffset, -1024.0f, 1024.0f, 0.01f, false);
        s_boneMenu->AddItem(new (AREA_TYPE_APP) QZL::DebugMenuItem("半径"))
            ->SetValueFLOAT(&s_markerRadius, 0.1f, 32.0f, 0.01f, false);
        s_boneMenu->SetActive(false);
    }
    // Made even when there are no motions, because UpdateViewing treats a missing list window as
    // the sign to go back.
    CreateListView("モーションリスト", 360.0f, mMotionNames);
    if (mpModel) {
        STAGE_SetEnvByModelName(mFolder.c_str(), mpModel);
    }
    // Started last, when the motion names and the controller are in place. mFolder, which the
    // thread reads, is assigned only in the folder choice, and the watcher has been stopped by
    // then.
    StartWatch();
}

void ModelViewer::UpdateViewing()
{
    QZL::Pad* pad = QZL::Pad::GetInstance();
    const QZL::Pad::DeviceRecord* record = pad ? pad->GetPad(-1) : nullptr;
    const uint32_t trigger = record ? record->buttons.trigger : 0;
    const uint32_t hold = record ? record->buttons.hold : 0;
    const uint32_t repeat = record ? record->buttons.repeat : 0;
    const int width = ScreenWidth(), height = ScreenHeight();
    QZL::DebugGUI::ListView* view = GetListView();

    // 1. Motions.
    if (mpController) {
        // The bone menu and the list are both worked with the pad, so an active menu keeps button
        // 0 from starting a motion.
        const bool menuIdle = !s_boneMenu || !s_boneMenu->IsActive();
        const bool click = (QZL::IO::Mouse::Get().mFlags & QZL::IO::Mouse::PRESS_LEFT) && MouseIn(view);
        if (view && QZL::DebugGUI::Manager::IsFocusById(mListViewId) && menuIdle && view->GetRowCount() > 0 &&
            ((trigger & 1u) || click)) {
            mpController->Play(static_cast<int32_t>(view->GetSelected()), true, true, 0.0f);
        }
        // Stepping by single frames works only while no motion is playing; otherwise left and
        // right leave the time alone.
        if (!mpController->IsPlaying(-1)) {
            if (repeat & kRight) mpController->SetFrame(mpController->GetFrame() + kFrame);
            if (repeat & kLeft) mpController->SetFrame(mpController->GetFrame() - kFrame);
        }
        if (trigger & (1u << 1)) {
            // Passing the present playing state makes this a toggle: a playing motion pauses, a
            // paused one goes on.
            mpController->SetPause(mpController->IsPlaying(-1));
        }
        if ((trigger & (1u << 4)) && mpModel) {
            mpModel->SetVisible(!mpModel->IsVisible());
        }
        const float time = mpController->GetFrame();
        const float length = mpController->GetMotionLength(-1);
        char text[128];
        snprintf(text, sizeof(text), "Time : %.2f/%.2f\nFrame : %d/%d", static_cast<double>(time),
                 static_cast<double>(length), static_cast<int>(time / kFrame), static_cast<int>(length / kFrame));
        PrintAt(width - 192, height - 96, text);
        GLPRIM_2DRect(0, 64.0f, static_cast<float>(height - 64), static_cast<float>(width - 128), 2.0f, kWhite);
        // A motion of length zero leaves the marker at the left end and avoids dividing by zero.
        // With a width of 640, time 1 of 4 gives 0.25 and puts it at 64 + 0.25 * 512 = 192.
        const float at = length > 0.0f ? time / length : 0.0f;
        GLPRIM_2DRect(0, 64.0f + at * static_cast<float>(width - 128), static_cast<float>(height - 72), 1.0f, 16.0f,
                      kWhite);
    }
    // 2. The bone menu on and off.
    if ((trigger & (1u << 2)) && s_boneMenu) {
        s_boneMenu->SetActive(!s_boneMenu->IsActive());
    }
    // 3. Skeleton, node count and the UV test.
    if (mpModel) {
        mpModel->SetBoneDraw(DBGMENU_IsBoneDraw());
        if (mpController) {
            mpController->ShowBoneList(DBGMENU_IsBoneDraw());
        }
        char text[64];
        snprintf(text, sizeof(text), "ノード数 : %d\n", static_cast<int>(mpModel->GetNodeCount()));
        PrintAt(width - 128, 64, text);
        if (hold & kUp) {
            s_cell = s_cell >= 16 ? 0 : s_cell + 1;
        }
        // Splits the cell number into column and row on a grid four cells wide: cell 6 gives
        // column 2 and row 1.
        mpModel->SetNodeUVTransform("Test_01_Tex", static_cast<float>(s_cell % 4), static_cast<float>(s_cell / 4), 0.25f,
                                    0.25f);
    }
    // 4. The debug effect on and off.
    if ((trigger & (1u << 5)) && mpModel && ShaderEffect("debug_model.cfx")) {
        // LoadModel stored the effect the model was built with, so a match means the normal shader
        // is active and the debug one is due. Otherwise the normal one is put back by name.
        mpModel->SetShader(mpModel->GetEffect() == s_skinEffect ? "debug_model.cfx" : s_modelShader.c_str());
    }
    // 5. Time.
    if (mpController) {
        mpController->Update(GLDX_GetFrameTime());
    }
    if (mpModel) {
        mpModel->UpdateUVScroll(GLDX_GetFrameTime());
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        mpModel->SetWorldMatrix(&identity);
    }
    // 6. The marker on the chosen bone.
    if (s_boneMenu) {
        QZL::Skelton* skelton = mpModel ? mpModel->GetSkelton() : nullptr;
        // The number may come from a skeleton with more bones, so it is checked before it indexes
        // the list.
        if (skelton && s_bone >= 0 && static_cast<uint32_t>(s_bone) < skelton->GetBoneCount()) {
            D3DXMATRIX m;
            MTX_Multiply(&m, &skelton->GetBones()[s_bone]->mWorld, mpModel->GetWorldMatrix());
            D3DXVECTOR3 point;
            // The offset is given in the bone's own space, so the marker follows the bone as it
            // moves and turns. A zero offset puts it on the bone's origin.
            D3DXVec3TransformCoord(&point, &s_boneOffset, &m);
            GLPRIM_Circle(128, 0, &point, s_markerRadius, kWhite);
            GLPRIM_Circle(128, 0, &point, 0.01f, kWhite);
            GLPRIM_Axis(128, 1, &m, 0.5f);
            char text[96];
            snprintf(text, sizeof(text), "位置 [%.2f %.2f %.2f]\n", static_cast<double>(m.m[3][0]),
                     static_cast<double>(m.m[3][1]), static_cast<double>(m.m[3][2]));
            PrintAt(200, 100, text);
        }
        s_boneMenu->Update();
    }
    // 7. The light.
    if (hold & (1u << 3)) {
        D3DXVECTOR3 angles(0.0f, 0.0f, 0.0f);
        if (hold & kUp) angles.x -= 2.0f;
        if (hold & kDown) angles.x += 2.0f;
        if (hold & kLeft) angles.y -= 2.0f;
        if (hold & kRight) angles.y += 2.0f;
        D3DXMATRIX rotation;
        MTX_RotationYawPitchRoll(&rotation, &angles);
        MTX_Multiply(&s_light, &rotation, &s_light);
    }
    if (GLLIGHT_Get(0)) {
        const D3DXVECTOR3 z(s_light.m[2][0], s_light.m[2][1], s_light.m[2][2]);
        // The direction is written every update, even with no button held, so the light follows
        // s_light. It is then read back, and the text shows what the light really holds.
        GLLIGHT_SetDirection(0, &z);
        D3DXVECTOR3 d;
        GLLIGHT_GetDirection(0, &d);
        QZL::DebugFont::PrintColor(kWhite, "ライト方向 [%.2f, %.2f, %.2f]\n", static_cast<double>(d.x),
                                   static_cast<double>(d.y), static_cast<double>(d.z));
    }
    // 8. Motion files changed on disk.
    ReloadMotions();
    // 9. Back to the folder list.
    if (IsEndRequested() || !GetListView()) {
        // The view goes first, since its model and motions use data that belongs to the files
        // released next. The next update then scans the folders afresh.
        ReleaseView();
        ReleaseModelFiles();
        mViewState = STATE_FOLDER_LIST;
    }
}

void ModelViewer::ReloadMotions()
{
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> guard(mChangedLock);
        if (!mReloadRequest) {
            return;
        }
        // Takes the whole list in one swap, so the lock is not held while files load and the
        // watcher can go on queuing names.
        names.swap(mChangedFiles);
        mReloadRequest = false;
    }
    for (const std::string& name : names) {
        // Only motions reload, and only onto a controller (a folder without a model has none).
        if (!Has(name, ".anm") || !mpController) {
            continue;
        }
        QZL::IO::FileManager::Reload(QZL::Path(ModelPath(mFolder, name).c_str()), true);
        auto it = std::find(mMotionNames.begin(), mMotionNames.end(), name);
        // For a name not yet listed this equals the list's size, which is the index push_back will
        // give it: with three motions, a new file gets id 3. It is worked out before push_back,
        // which may invalidate the iterator.
        const int32_t id = static_cast<int32_t>(it - mMotionNames.begin());
        Res::AnimationResource* motion =
            Res::ResourceManager::GetResourceOf<Res::AnimationResource>(name.c_str(), Res::RESOURCE_TYPE_ANIMATION);
        if (!motion || !motion->GetAnimationData()) {
            // The old data went with the reload: its id must not keep it.
            if (it != mMotionNames.end()) {
                mpController->AddMotion(id, nullptr);
            }
            continue;
        }
        if (it == mMotionNames.end()) {
            mMotionNames.push_back(name);
            if (QZL::DebugGUI::ListView* view = GetListView()) {
                // The row is appended together with the name, which keeps row numbers and motion
                // ids equal.
                view->AddRow(name.c_str());
            }
        }
        mpController->AddMotion(id, motion->GetAnimationData());
        QZL::Logger::Print("モーションファイルリロード[%s]\n", name.c_str());
    }
}

QZL::Model* ModelViewer::LoadModel(const char* fileName)
{
    Res::ModelResource* resource =
        Res::ResourceManager::GetResourceOf<Res::ModelResource>(fileName, Res::RESOURCE_TYPE_MODEL);
    if (!resource || !resource->GetModelData()) {
        return nullptr;
    }
    QZL::ModelData* data = resource->GetModelData();
    // One bone or none means there is nothing to blend, so the static shader is used. Each call
    // replaces s_modelShader and s_skinEffect, also when the model is meant for a dropped box.
    s_modelShader = data->mBones.size() > 1 ? "skin_model.cfx" : "static_model.cfx";
    ID3DXEffect* effect = ShaderEffect(s_modelShader.c_str());
    QZL::Model* model = new (AREA_TYPE_APP) QZL::Model(data, effect);
    model->SetShader(s_modelShader.c_str());
    s_skinEffect = effect;
    model->BindTextures();
    for (uint32_t i = 0; i < model->GetNodeCount(); ++i) {
        model->SetNodeFog(model->GetNode(i)->name.c_str(), true);
    }
    return model;
}

void ModelViewer::ScanModelFolders(std::vector<std::string>& list)
{
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA("data\\models\\*.*", &data);
    if (find == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        // The dot test removes "." and "..", and with them any folder that has a dot in its name,
        // such as "hero.old". A missing models folder leaves the list as it was.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !strchr(data.cFileName, '.')) {
            list.push_back(data.cFileName);
        }
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

void ModelViewer::ScanModelFiles(const char* folderPath, std::vector<std::string>& list)
{
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((std::string(folderPath) + "\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            continue;
        }
        const QZL::Path path(data.cFileName);
        // Only these extensions enter mFileNames, so files of other kinds in the folder are
        // neither loaded nor released by the viewer.
        if (path.CheckExtension("qzanm;qzm;mdl;anm;pmd;vmd")) {
            list.push_back(path.GetFullPath().c_str());
        }
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

void ModelViewer::ReleaseModelFiles()
{
    // Models of dropped boxes use the folder's model data and textures: they go first.
    PHYS_ReleaseModels();
    for (const std::string& name : mFileNames) {
        const std::string path = ModelPath(mFolder, name);
        // The resource manager knows a file by its bare name and the file manager by its path, so
        // both forms are needed. The checks for existence let this run again on the same names, as
        // happens when Release follows a return to the folder list.
        const std::string resource = QZL::StripDirectory(path.c_str()).c_str();
        if (Res::ResourceManager::IsExist(resource.c_str())) {
            Res::ResourceManager::Release(resource.c_str());
        }
        if (QZL::IO::FileManager::IsExist(QZL::Path(path.c_str()))) {
            QZL::IO::FileManager::ReleaseByName(QZL::Path(path.c_str()));
        }
    }
    StopWatch();
}

void ModelViewer::StartWatch()
{
    StopWatch();
    // Set before the thread is created, because Step returns this flag and would otherwise report
    // at once that watching is over.
    mWatch = true;
    mpWatcher = new (AREA_TYPE_APP) WatchDirThread(this);
}

void ModelViewer::StopWatch()
{
    // Cleared before the delete, so that a Step still in progress returns false when its wait
    // ends. Deleting a null watcher does nothing, which lets this be called at any time.
    mWatch = false;
    delete mpWatcher;
    mpWatcher = nullptr;
}

// Each pointer is set to null after its delete, so a second call, such as from Release after the
// view was left, finds nothing to free.
void ModelViewer::ReleaseView()
{
    if (mpController) {
        mpController->ShowBoneList(false);
    }
    delete mpModel;
    mpModel = nullptr;
    delete mpController;
    mpController = nullptr;
    DeleteListView();
    delete s_boneMenu;
    s_boneMenu = nullptr;
}

void ModelViewer::Draw()
{
    if (PHYS_IsDebugDraw() && PHYS_IsWorld()) {
        PHYS_DebugDrawWorld();
    }
    // The menu and the model are null in the folder states, where only the physics world, light
    // arrows, title and grid may appear.
    if (s_boneMenu) {
        s_boneMenu->Draw();
    }
    LightArrows();
    // The title keeps its place at the top left, whatever the frame printed before it.
    QZL::DebugFont::PushLocate(16, 16);
    DEVTOOL_DrawTitle("【モデルビュワー】");
    QZL::DebugFont::PopLocate();
    DEVTOOL_DrawAxisGrid();
    if (mpModel) {
        GLPRIM_Model(128, 0, mpModel);
    }
    PHYS_DrawModels();
}

QZL::IProcess* MODELVIEWER_Create()
{
    return new (AREA_TYPE_APP) ModelViewer();
}
