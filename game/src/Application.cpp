/*
 * Runs the whole program from WinMain to exit. The constructor takes the single-instance lock and
 * opens the log, Initialize builds the systems one on another and starts the root process, Run
 * alternates window messages with frames, and Finalize saves the settings and takes everything
 * down. In a frame Update moves input, processes, tasks and sound, then Draw renders, presents and
 * deals with a lost device. State lives in file-wide statics because the window procedure is
 * static: it only sets flags and requests, which the next frame carries out, so it never resets
 * the device itself.
 */
#include "Application.h"

#include <cstring>

#include "Action/ActionCtrl.h"
#include "Action/Chr/ChrResource.h"
#include "Camera/QZLCamera.h"
#include "CommonData/Achievement.h"
#include "CommonData/CommonData.h"
#include "Config/GameInfo.h"
#include "Config/Savehead.h"
#include "Config/SystemData.h"
#include "Core/QZLMemory.h"
#include "Core/QZLPath.h"
#include "Core/QZLString.h"
#include "Core/QZLSystem.h"
#include "Debug/DBGMenu.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLDataFault.h"
#include "Debug/QZLDebugHelp.h"
#include "Debug/QZLLogger.h"
#include "Debug/QZLProfiler.h"
#include "Debug/QZLSystemReport.h"
#include "Effect/QZLEffect.h"
#include "GCtrl.h"
#include "GameObject/QZLGameObject.h"
#include "GameObject/QZLProcess.h"
#include "GameObject/QZLTask.h"
#include "GameProcess.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/QZLLight.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFile.h"
#include "IO/QZLFileManager.h"
#include "IO/QZLMouse.h"
#include "IO/QZLPad.h"
#include "IO/Resource/QZLResourceManager.h"
#include "Sound/QZLSound.h"
#include "SubScene/SubScene.h"
#include "Utility/QZLFrameRate.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLNumFunction.h"
#include "d3d9/DXErr.h"
#include "debughelp/ExceptionFilter.h"
#include "win/WinProcess.h"

namespace QZL {

namespace {

// Also the name of the instance lock, and passed to the log and the screen shots, so changing it
// changes which copies count as the same game.
const char kClassName[260] = "LumivaleRe";

// Cleared by WndProc on Escape or when the window is destroyed. Update returns it, which is how
// RunFrame learns of the end.
bool s_running = true;
HWND s_mainWindow = nullptr;
void* s_instanceLock = nullptr;
// Set while an Application is started. WndProc tests it for null, as messages can arrive without
// one.
Application* s_application = nullptr;
bool s_screenShotRequest = false;
bool s_screenModeRequest = false;
bool s_deviceLost = false;
bool s_updatePause = false;
int s_savedCameraMode = 0;
// Polls spent waiting for the frame's time, a measure of spare time. RunFrame and WaitFrame count
// it up, and Draw reads it to decide on skipping and zeroes it after a picture.
int s_waitSpins = 0;
// Failed device tests since the last recovery; each one has cost a one-second sleep in Draw.
int s_presentFailures = 0;
Path s_programPath;
stl::sys::vector<stl::sys::string> s_words;
Application::RootProcessFactory s_rootFactory = nullptr;
// -1 means no override, so the resolution from the settings stands.
int s_resolutionOverride = -1;
Application::FrameHookUpdate s_hookUpdate = nullptr;
Application::FrameHookDraw s_hookDraw = nullptr;

// The line that ends a start whose display stopped answering, in the log too.
void LogStartEnd(const char* line)
{
    Logger::Log("%s", Win_Utf8ToCp932(line).c_str());
}

// Profiling sections of the frame and their colours.
const uint32_t kColourAll = 0xC8505050;
const uint32_t kColourUpdateAll = 0x800000FF;
const uint32_t kColourProcessUpdate = 0x80000078;
const uint32_t kColourSceneUpdate = 0x80000028;
const uint32_t kColourRenderAll = 0x80FF0000;
const uint32_t kColourProcessDraw = 0x80FF8080;
const uint32_t kColourSceneRender = 0x80780000;
const uint32_t kColourDebugFont = 0x80783C3C;

// Has no sizing border and no maximize box, so the player cannot drag the window away from the
// settings' client size.
const DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The language of a refused start (0 Japanese, 1 English; -1 not known yet).
int s_refusedLanguage = -1;

// The player's language where the game knows it: the settings of this run, else those a refused
// start read from the running copy's configuration, else the locale.
int BoxLanguage()
{
    // Any language other than 0 counts as English, since the boxes exist in those two only.
    if (const System* system = System::getInstance()) {
        return system->getLanguage() == 0 ? 0 : 1;
    }
    if (s_refusedLanguage >= 0) {
        return s_refusedLanguage;
    }
    // 1041 is the Japanese locale.
    return GetUserDefaultLCID() == 1041 ? 0 : 1;
}

// A second copy has no settings of its own yet: it reads the configuration the running copy
// keeps (the locale's language when there is none) and lets the settings go again.
int StoredLanguage()
{
    // With settings already in place they must be used as they are; the create and destroy below
    // would take them from the run that owns them.
    if (System::getInstance()) {
        return BoxLanguage();
    }
    System::Create();
    GAMEINFO_Load();
    // Read before Destroy, after which BoxLanguage has no settings to ask. Initialize keeps the
    // result in s_refusedLanguage for boxes shown later.
    const int language = BoxLanguage();
    System::Destroy();
    return language;
}

long FilterException(EXCEPTION_POINTERS* exception)
{
    return DebugHelp::UnhandledExceptionFilter(exception);
}

void GetTitleText(void* window, char* title, int size)
{
    GetWindowTextA(static_cast<HWND>(window), title, size);
}

void SetTitleText(void* window, const char* title)
{
    SetWindowTextA(static_cast<HWND>(window), title);
}

// Any interval but the default counts as off. The loop then paces itself by polling
// GLDX_IsFrameWaiting instead of waiting in the present call.
bool VSyncOff()
{
    return GLDX_GetPresentParam()->PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT;
}

// The centred window rectangle for the settings' client size.
RECT CentredWindowRect()
{
    System* system = System::getInstance();
    RECT rect = {0, 0, system->getWidth(), system->getHeight()};
    // Grows the client size by caption and borders, which makes left and top negative. The outer
    // size is therefore the difference of the edges, not right and bottom. The style must be the
    // one the window really gets.
    AdjustWindowRect(&rect, kWindowStyle, 0);
    LONG width = rect.right - rect.left;
    LONG height = rect.bottom - rect.top;
    LONG x = (GetSystemMetrics(SM_CXSCREEN) - rect.right) / 2;
    LONG y = (GetSystemMetrics(SM_CYSCREEN) - rect.bottom) / 2;
    return RECT{x, y, x + width, y + height};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction and destruction.

Application::Application(const char* title) : mTitle(), mActive(true), mRefused(false), mPreviousFilter(nullptr)
{
    char path[4096];
    GetModuleFileNameA(nullptr, path, sizeof(path));
    s_programPath = Path(path);
    // Relative paths such as data/shader then resolve beside the program, wherever it was started
    // from.
    SetCurrentDirectoryA(s_programPath.GetDirectory().c_str());
    mTitle = title ? title : "";
    // The former filter is kept so that the destructor can put it back.
    mPreviousFilter = reinterpret_cast<void*>(SetUnhandledExceptionFilter(FilterException));
    // A second instance must not reopen (and so empty) the running game's log.
    bool alreadyRunning = false;
    void* lock = Win_AcquireInstanceLock(kClassName, &alreadyRunning);
    if (alreadyRunning) {
        // Only notes the refusal; Initialize tells the player. The destructor reads the same flag
        // and skips what was never opened.
        mRefused = true;
        return;
    }
    s_instanceLock = lock;
    Logger::Initialize(mTitle.c_str(), kClassName);
    // Set after the logger is up, because LogStartEnd writes to it. The destructor takes it off
    // again before the logger ends.
    Win_SetStartLog(LogStartEnd);
    DebugHelp::Initialize();
    Logger::Print("Version %d\n", VERSION);
    Logger::Print("ExecutePath : %s\n\n", s_programPath.GetCString());
}

Application::~Application()
{
    if (!mRefused) {
        Win_SetStartLog(nullptr);
        DebugHelp::Finalize();
        Logger::Finalize();
        // Finalize has already released the lock after a normal run; this covers a start that
        // failed in Initialize, where WinMain returns without calling Finalize.
        if (s_instanceLock) {
            Win_ReleaseInstanceLock(s_instanceLock);
            s_instanceLock = nullptr;
        }
    }
    SetUnhandledExceptionFilter(reinterpret_cast<LPTOP_LEVEL_EXCEPTION_FILTER>(mPreviousFilter));
    // Another Application may hold the pointer by now, so it is cleared only when it is this one.
    if (s_application == this) {
        s_application = nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// Start-up.

bool Application::Initialize(HINSTANCE instance, const char*, int showCommand)
{
    // A refused start hands this pointer back, so a copy already running in the process keeps its
    // window messages.
    Application* running = s_application;
    // Set before the window exists, because creating it can already send WM_ACTIVATE to WndProc.
    s_application = this;
    Memory::Allocater::PushLabel("sys");
    s_words = SplitString(GetCommandLineA(), " ");
    SetThreadName(static_cast<DWORD>(-1), "メインスレッド");
    if (mRefused) {
        // Refused before the log was opened: the box alone tells the player.
        s_refusedLanguage = StoredLanguage();
        MessageBoxA(nullptr, s_refusedLanguage == 0 ? "複数起動はできません。" : "Only one copy of the game can run at a time.",
                    "Information", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
        s_application = running;
        return false;
    }
    // These statics outlive an Application object, so each start has to set them afresh.
    s_running = true;
    s_deviceLost = false;
    s_screenShotRequest = false;
    s_screenModeRequest = false;
    s_waitSpins = 0;
    s_presentFailures = 0;

    // The order counts: the settings object must exist before the file is loaded into it, and the
    // folder check after that needs the language it brings.
    System::Create();
    SAVEHEAD_RemoveStaleTemporaries();
    GAMEINFO_Load();
    SAVEHEAD_CheckRecordFolders();  // in the player's language
    // Applied after the load, so it wins over the stored value, and before the window and device
    // take their size from it.
    if (s_resolutionOverride >= 0) {
        System::getInstance()->setResolution(s_resolutionOverride);
    }
    SYSTEMDATA_Load();

    s_mainWindow = CreateMainWindow(instance, showCommand);
    DebugHelp::SetMainWindow(s_mainWindow);
    // Print Screen and Alt+Enter reach WndProc as WM_HOTKEY, where each one only sets a request
    // for Draw.
    RegisterHotKey(s_mainWindow, HOTKEY_SCREENSHOT, 0, VK_SNAPSHOT);
    RegisterHotKey(s_mainWindow, HOTKEY_SCREENMODE, MOD_ALT, VK_RETURN);
    Logger::Log("システム初期化開始...");

    NUM_InitTables();
    if (DirectXDialog* diagnostics = DirectXDialog::Create()) {
        diagnostics->Initialize();
        diagnostics->Read();
    }
    // The device needs the window made above. On failure WinMain shows its box and the destructor
    // closes the log and releases the lock.
    if (!GLDX_Init(s_mainWindow)) {
        Logger::Error("描画システム初期化失敗!!");
        return false;
    }
    SystemReport::writePCSpec(*System::getInstance());

    GameTime::GetInstance()->ResetSpeed();
    GLDX_InitTimer();
    FrameRate::SetTitleFunctions(GetTitleText, SetTitleText);
    FrameRate::Initialize(s_mainWindow);
    TSK_Init();

    System* system = System::getInstance();
    Sound* sound = Sound::Create(system->getSoundChannelCount(), 2, 270, 100);
    if (sound) {
        // The clamps keep a stored value outside 0-100 from reaching the mixer: 150 becomes 100
        // and -5 becomes 0.
        sound->setVolumeLevel(SOUND_TYPE_MASTER, NUM_ClampInt(system->getMasterVolume(), 0, 100));
        sound->setVolumeLevel(SOUND_TYPE_BGM, NUM_ClampInt(system->getBgmVolume(), 0, 100));
        sound->setVolumeLevel(SOUND_TYPE_SE, NUM_ClampInt(system->getSeVolume(), 0, 100));
        sound->setVolumeLevel(SOUND_TYPE_VOICE, NUM_ClampInt(system->getVoiceVolume(), 0, 100));
        sound->setVolumeLevel(SOUND_TYPE_AMBIENT, NUM_ClampInt(system->getAmbientVolume(), 0, 100));
        sound->createFXParam(3);
    }
    SystemReport::writeSoundSpec(*System::getInstance());
    if (!sound || !sound->getMasteringVoice()) {
        // The game plays on without sound; the player hears of it once, at the start.
        TellPlayer("音声の出力先（サウンドデバイス）を開けなかったため、音なしで遊びます。",
                   "No audio output device could be opened, so the game plays without sound.");
    }

    Pad::Create(s_mainWindow);
    IO::Mouse::Reset();
    Pad::GetInstance()->WriteReport();
    Logger::Print("\n=========================================================\n\n");

    Renderer::Create();
    DebugFont::Initialize();
    GLPRIM_Init();
    GLOBJ_Init();
    STX_Init();
    // The sound object can be null from here on, so each use of it has to ask first.
    if (sound) {
        sound->getSoundField()->setListenerCallback(COMMONDATA_SoundListenerCallback);
    }

    IO::FileManager::Create();
    // The callbacks are registered as soon as the manager exists, ahead of the steps and the root
    // process below that may load files.
    IO::FileManager::RegistReadCallback(new (Memory::AREA_TYPE_SYS) IO::TextureReadCallback());
    IO::FileManager::RegistReadCallback(new (Memory::AREA_TYPE_SYS) IO::ModelReadCallback());
    IO::FileManager::RegistReadCallback(new (Memory::AREA_TYPE_SYS) IO::ShaderReadCallback());
    IO::FileManager::RegistReadCallback(new (Memory::AREA_TYPE_SYS) IO::AnimationReadCallback());
    IO::FileManager::RegistReadCallback(new (Memory::AREA_TYPE_SYS) IO::QZSReadCallback());
    IO::FileManager::RegistReadCallback(new (Memory::AREA_TYPE_SYS) IO::PackFileReadCallback());

    IO::Resource::ResourceManager::Create();
    QZLIF_Init();
    ProcessManager::Create();

    ACHIEVEMENT_ResetNotice();
    GCtrl::Create();
    EFT_Initialize(24);
    ActionCtrl::Create();
    CHRRESOURCE_Init();
    GCTRL_ClearAllFlags();

    Logger::Log("システム初期化終了");
    Logger::Log("ゲームプロセス開始...");
    // A factory set beforehand replaces the normal game process. The root is added last, when
    // every system it may use is up.
    IProcess* root = s_rootFactory ? s_rootFactory() : new (Memory::AREA_TYPE_APP) GameProcess();
    ProcessManager::GetInstance()->AddProcess(root, nullptr);
    return true;
}

// ---------------------------------------------------------------------------------------
// The loop.

void Application::Run(MSG* msg)
{
    // Each pass handles one message or runs one frame, so the queue is emptied before the next
    // frame starts. On WM_QUIT msg is left filled, since WinMain returns its wParam.
    for (;;) {
        if (PeekMessageA(msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg->message == WM_QUIT) {
                return;
            }
            TranslateMessage(msg);
            DispatchMessageA(msg);
            continue;
        }
        // While another program is in front the game stands still: WaitMessage sleeps until a
        // message comes, and the pause keeps a steady flow of messages from using up the
        // processor.
        if (!mActive) {
            WaitMessage();
            Sleep(100);
            continue;
        }
        RunFrame();
    }
}

void Application::RunFrame()
{
    if (!Update()) {
        // WM_CLOSE leads through the default handler to WM_DESTROY and so to WM_QUIT, which ends
        // Run. The current frame is still drawn.
        PostMessageA(s_mainWindow, WM_CLOSE, 0, 0);
    }
    Draw();
    if (VSyncOff()) {
        // A busy wait on purpose: the number of polls tells the next Draw how much time was left
        // over.
        while (GLDX_IsFrameWaiting()) {
            ++s_waitSpins;
        }
    }
}

// The same wait as at the end of RunFrame, for callers outside the loop; it returns true in every
// case.
bool Application::WaitFrame()
{
    if (VSyncOff()) {
        while (GLDX_IsFrameWaiting()) {
            ++s_waitSpins;
        }
    }
    return true;
}

// One step of the game. A pause holds back effects, processes and tasks, while time, input, file
// handling, sound and the renderer's update go on. Returns false once the program is to end.
bool Application::Update()
{
    if (!s_updatePause) {
        if (s_waitSpins > 0) {
            Profiler::NextFrame();
        }
        EFT_Update();
    }
    Profiler::Begin("All", kColourAll);
    Profiler::Begin("Update All", kColourUpdateAll);

    GameTime::GetInstance()->Step();
    ProcessManager* processes = ProcessManager::GetInstance();
    // Ended processes go before anything is updated, so none of them gets another step.
    processes->RemoveEnded();
    IO::FileManager::BeginFrame();
    Pad::GetInstance()->Update();
    IO::Mouse::Update();
    // Runs after input has been read and before the processes use it, and during a pause too.
    if (s_hookUpdate) {
        s_hookUpdate(ProcessManager::kFixedStep);
    }

    if (!s_updatePause) {
        Profiler::Begin("Process Update", kColourProcessUpdate);
        ACHIEVEMENT_UpdateNotice();
        // An open debug menu holds the processes, but the tasks below still run.
        if (!DBGMENU_IsOpen()) {
            processes->Update();
        }
        TSK_ExecAll(true);
        Profiler::End("Process Update");
    }
    if (Sound* sound = Sound::getInstance()) {
        sound->update();
    }
    Profiler::Begin("Scene Update", kColourSceneUpdate);
    Renderer::getInstance()->update();
    Profiler::End("Scene Update");
    // Closes the BeginFrame above, after everything in this update that could ask for files.
    IO::FileManager::EndFrame(static_cast<uint32_t>(GameTime::GetInstance()->GetFrameCount()));
    Profiler::End("Update All");
    // The edges go at the end, so a click is seen by the whole of one update and not by the next.
    IO::Mouse::ClearEdges();
    return s_running;
}

// Renders and presents one picture, or skips it when time is short, then does the end-of-frame
// clearing in either case. A change of screen mode is carried out first, outside any scene.
void Application::Draw()
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    D3DPRESENT_PARAMETERS* present = GLDX_GetPresentParam();
    if (s_screenModeRequest) {
        // Windowed is 0 in full screen, so the comparison asks for the opposite of the present
        // mode.
        if (ChangeScreenMode(present->Windowed == 0)) {
            s_screenModeRequest = false;
            // Marks the device as not yet usable and gives up this picture; the test in the next
            // Draw lifts the mark once the device answers.
            s_deviceLost = true;
            return;
        }
    }
    if (s_deviceLost && SUCCEEDED(device->TestCooperativeLevel())) {
        s_deviceLost = false;
    }
    Profiler::Begin("Render All", kColourRenderAll);
    Renderer* renderer = Renderer::getInstance();

    // A loop with at most two polls of slack skips the picture (never the update).
    bool skip = VSyncOff() && s_waitSpins <= 2;
    if (skip) {
        // Counting the skip itself limits a run of them: even with no spare polls the count goes
        // 0, 1, 2, 3, and at 3 the next picture is drawn.
        ++s_waitSpins;
    } else {
        // A lost device gets no scene, but the present below is still tried, and its failure leads
        // to the test and the reset.
        if (!s_deviceLost && SUCCEEDED(device->BeginScene())) {
            GLCAM_Apply(renderer->getCamera(0));
            if (!s_updatePause) {
                Profiler::Begin("ProcessDraw", kColourProcessDraw);
                ProcessManager::GetInstance()->Draw();
                Profiler::End("ProcessDraw");
            }
            if (s_hookDraw) {
                s_hookDraw();
            }
            Profiler::Begin("GLSCENE_Render", kColourSceneRender);
            renderer->draw();
            renderer->drawPostPass();
            Profiler::End("GLSCENE_Render");
            Profiler::Begin("DebugFont", kColourDebugFont);
            DebugFont::Draw();
            Profiler::End("DebugFont");
            device->EndScene();
        }
        HRESULT hr = renderer->present();
        if (FAILED(hr)) {
            // A device that stays lost is waited for: each failed test sleeps a second.
            s_deviceLost = true;
            // There are three outcomes: a device ready for reset is reset at once, one still lost
            // is waited for, and one that answers normally just stays marked until the next Draw.
            HRESULT test = device->TestCooperativeLevel();
            if (test == D3DERR_DEVICENOTRESET) {
                Logger::Log("デバイスロストしました。");
                if (ResetDevice()) {
                    s_deviceLost = false;
                    s_presentFailures = 0;
                    Logger::Log("デバイスロスト復旧");
                }
            } else if (FAILED(test)) {
                Sleep(1000);
                ++s_presentFailures;
                Logger::Log("IDirect3DDevice9::TestCooperativeLevel is %s エラーコード:0x%x", DXGetErrorStringA(test),
                            static_cast<unsigned>(test));
            }
        }
        s_waitSpins = 0;
    }

    GCTRL_UpdatePause();
    // Read after GCTRL_UpdatePause, so a pause switched on or off there already applies to the
    // clears of this frame.
    uint8_t paused = s_updatePause ? 1 : 0;
    DebugFont::Clear(paused);
    renderer->purgeDrawLists(paused);
    GLPRIM_Reset(paused);
    DebugFont::SetPause(paused);
    renderer->setPause(paused);
    Profiler::End("Render All");
    Profiler::End("All");
    // Taken once the drawing is over, never in the middle of a scene.
    if (s_screenShotRequest) {
        IO::File::SaveScreenShot(nullptr, kClassName);
        s_screenShotRequest = false;
    }
    FrameRate::Update();
    FrameRate::ShowInTitle(s_mainWindow);
}

// ---------------------------------------------------------------------------------------
// Shutdown.

void Application::Finalize()
{
    Logger::Log("システム解放開始...");
    // Processes go first, while the systems they use are still there.
    ProcessManager::Destroy();
    IO::Mouse::Finalize();
    // The tasks are told before the managers below are destroyed, so they can still give back what
    // they hold.
    TSK_Broadcast(TSK_MSG_SHUTDOWN, 0, nullptr);

    IO::FileManager::Destroy();
    ActionCtrl::Destroy();
    GCtrl::Destroy();
    SUBSCENE_Destroy();
    COMMONDATA_Release();
    Pad::Destroy();
    DebugFont::Finalize();
    Renderer::Destroy();

    System* system = System::getInstance();
    // The volumes live in the sound system during play. They are copied to the settings before it
    // is destroyed, and GAMEINFO_Save below writes them out.
    if (Sound* sound = Sound::getInstance()) {
        system->setMasterVolume(sound->getVolumeLevel(SOUND_TYPE_MASTER));
        system->setBgmVolume(sound->getVolumeLevel(SOUND_TYPE_BGM));
        system->setSeVolume(sound->getVolumeLevel(SOUND_TYPE_SE));
        system->setVoiceVolume(sound->getVolumeLevel(SOUND_TYPE_VOICE));
        system->setAmbientVolume(sound->getVolumeLevel(SOUND_TYPE_AMBIENT));
    }
    Sound::Destroy();

    GLDX_Release();
    EFT_Finalize();
    QZLIF_Finalize();
    Profiler::NextFrame();
    IO::Resource::ResourceManager::Destroy();
    GLDX_EndTimer();
    GameTime::Destroy();
    FrameRate::Finalize();
    Logger::Log("システム解放終了");

    // Both saves must come before System::Destroy, which takes the settings with it.
    GAMEINFO_Save();
    SYSTEMDATA_Save();
    System::Destroy();
    Win_InhibitScreenSaver(false);
    // Released after the saves, so a new copy is refused while the files are still being written.
    if (s_instanceLock) {
        Win_ReleaseInstanceLock(s_instanceLock);
        s_instanceLock = nullptr;
    }
    Memory::Allocater::DumpLabel("sys");
    Logger::Log("終了");
    Memory::Allocater::DumpLabel(nullptr);
    s_mainWindow = nullptr;
    s_application = nullptr;
}

// ---------------------------------------------------------------------------------------
// The main window.

HWND Application::CreateMainWindow(HINSTANCE instance, int showCommand)
{
    System* system = System::getInstance();
    // The answer is stored in the full-screen flag, which the window creation below reads.
    if (system->testFlags(SYSFLAG_ASK_FULLSCREEN)) {
        const char* question = system->getLanguage() == 0 ? "フルスクリーンで起動しますか？" : "FullScreen?";
        if (MessageBoxA(nullptr, question, mTitle.c_str(), MB_YESNO) == IDYES) {
            system->setFlags(SYSFLAG_FULLSCREEN);
        } else {
            system->clearFlags(SYSFLAG_FULLSCREEN);
        }
    }
    WNDCLASSEXA windowClass;
    memset(&windowClass, 0, sizeof(windowClass));
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = WndProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    RegisterClassExA(&windowClass);

    stl::sys::string title = FormatString("%s [%s %s Ver.%d]", mTitle.c_str(), __DATE__, __TIME__, VERSION);
    HWND window;
    // A windowed game gets the centred frame; full screen gets a bare popup over the whole desktop
    // with the cursor hidden.
    if (!system->testFlags(SYSFLAG_FULLSCREEN)) {
        RECT rect = CentredWindowRect();
        window = CreateWindowExA(0, kClassName, title.c_str(), kWindowStyle, rect.left, rect.top, rect.right - rect.left,
                                 rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
    } else {
        window = CreateWindowExA(0, kClassName, title.c_str(), WS_POPUP | WS_VISIBLE, 0, 0,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                 instance, nullptr);
        ShowCursor(0);
        ChangeDisplaySettingsA(nullptr, CDS_FULLSCREEN);
    }
    // Held off for this process only, and given back at shutdown.
    Win_InhibitScreenSaver(true);
    if (!window) {
        return nullptr;
    }
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return window;
}

// Handles a few messages and passes the rest on. Cases that break still reach DefWindowProc, while
// those that return keep the message from it.
LRESULT Application::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        s_running = false;
        // Puts WM_QUIT in the queue with code 0, which Run sees and WinMain returns.
        PostQuitMessage(0);
        return 0;
    case WM_ACTIVATE:
        if (s_application) {
            if (wParam == WA_INACTIVE) {
                HWND other = reinterpret_cast<HWND>(lParam);
                // Losing the focus to a window of the same program, such as a message box, does
                // not stop the game; only a foreign window, or none, does.
                bool ours = other && IsWindow(other) && Win_GetWindowInstance(other) == Win_GetWindowInstance(window);
                if (!ours) {
                    s_application->mActive = false;
                }
            } else if (wParam == WA_ACTIVE || wParam == WA_CLICKACTIVE) {
                s_application->mActive = true;
            }
        }
        break;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            // The loop stops on the flag and the window closes on the message; the return keeps
            // Escape from the default handler.
            s_running = false;
            PostMessageA(s_mainWindow, WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
        // Answering here instead of passing it on keeps the screen saver and the monitor's power
        // saving from starting.
        if ((wParam & 0xFFFF) == SC_SCREENSAVE || (wParam & 0xFFFF) == SC_MONITORPOWER) {
            return 1;
        }
        break;
    case WM_DEVICECHANGE:
        if (Pad* pad = Pad::GetInstance()) {
            pad->OnDeviceChange(window);
        }
        break;
    case WM_HOTKEY:
        if (static_cast<int>(wParam) == HOTKEY_SCREENSHOT) {
            s_screenShotRequest = true;
        } else if (static_cast<int>(wParam) == HOTKEY_SCREENMODE) {
            s_screenModeRequest = true;
        }
        break;
    default:
        // Mouse messages are copied to the input code and still go on to the default handler.
        if (message >= WM_MOUSEFIRST && message <= WM_MOUSEWHEEL) {
            IO::Mouse::MsgProc(window, message, wParam, lParam);
        }
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The wanted mode is written into the present parameters first, because ResetDevice takes the mode
// from there.
bool Application::ChangeScreenMode(bool windowed)
{
    GLDX_GetPresentParam()->Windowed = windowed ? 1 : 0;
    Logger::Print("\n□ ディスプレイモードの変更\n");
    if (!ResetDevice()) {
        Logger::Log("ウィンドウモード切替に失敗");
        s_deviceLost = true;
        return false;
    }
    Logger::Log("%sに変更します", windowed ? "ウィンドウ" : "フルスクリーン");
    return true;
}

// Releases what depends on the device, resets it with the present parameters, and builds
// everything up again. Returns false after a second failed reset, having asked the window to
// close.
bool Application::ResetDevice()
{
    Renderer* renderer = Renderer::getInstance();
    IDirect3DDevice9* device = GLDX_GetDevice();
    D3DPRESENT_PARAMETERS* present = GLDX_GetPresentParam();
    System* system = System::getInstance();

    // The defaults put in place after the reset would replace the lights and fog that the
    // running scene set as it began (a stage's colours and fog): they are given back after it.
    _GLENV_T environment;
    GLENV_Get(&environment);

    // Direct3D 9 refuses a reset while resources in the default pool or extra render surfaces are
    // alive, so all of these releases come before it.
    renderer->purgeDrawLists(0);
    renderer->releaseScreenResources();
    DebugFont::OnLostDevice();
    IO::Resource::ResourceManager::OnLostDevice();

    if (!present->Windowed || system->testFlags(SYSFLAG_NO_COMPOSITION)) {
        GLDX_DisableAero();
    }
    // Vertical sync, resolution and antialiasing are written into the parameters again, as the
    // mode may just have changed.
    GLDX_SetupVSync();
    GLDX_SetupResolution();
    HRESULT hr = GLDX_CheckAntialias(system->getAntialiasSamples());
    if (FAILED(hr)) {
        Logger::Warning("GLDX_CheckAntialias is %s エラーコード:0x%x", DXGetErrorStringA(hr), static_cast<unsigned>(hr));
    }
    hr = device->Reset(present);
    if (FAILED(hr)) {
        Logger::Warning("リセットが失敗したので設定を変えてもう一度トライ[%s]", DXGetErrorStringA(hr));
        Sleep(1000);
        // The second try gives up antialiasing, a setting a device may refuse in the new mode,
        // after a second's pause to let the driver settle.
        present->MultiSampleType = D3DMULTISAMPLE_NONE;
        hr = device->Reset(present);
        if (FAILED(hr)) {
            Logger::Error("IDirect3DDevice9::Reset is %s エラーコード:0x%x", DXGetErrorStringA(hr),
                          static_cast<unsigned>(hr));
            PostMessageA(s_mainWindow, WM_CLOSE, 0, 0);
            return false;
        }
    }
    // Read once a reset has worked, so the settings flag follows the mode really in force and not
    // one that failed.
    bool windowed = present->Windowed != 0;
    if (windowed) {
        system->clearFlags(SYSFLAG_FULLSCREEN);
    } else {
        system->setFlags(SYSFLAG_FULLSCREEN);
    }
    device->ShowCursor(windowed ? 1 : 0);
    ShowCursor(windowed ? 1 : 0);

    // The counterpart of the releases above: fonts and resources first, then the screen-sized
    // surfaces, and only then the default states and the saved environment on top of them.
    DebugFont::OnResetDevice();
    IO::Resource::ResourceManager::OnResetDevice();
    renderer->createScreenResources();
    GLDX_SetDefaultRenderState();
    GLENV_Set(&environment);
    GLCAM_SetAspectRatio(renderer->getCamera(0));
    QZLIF_UpdateScreenOffset();

    // Comes after the flag and the resolution are settled, because the window rectangle is worked
    // out from the settings.
    SetWindowStyle(windowed);
    RedrawWindow(nullptr, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_ERASENOW);
    SetForegroundWindow(s_mainWindow);
    return true;
}

// Tells whether a resolution row can really be shown in the given mode. Rows outside the table are
// never offered.
bool Application::IsResolutionOffered(int row, bool windowed)
{
    int width = 0;
    int height = 0;
    if (!System::getResolutionSize(row, &width, &height)) {
        return false;
    }
    if (!windowed) {
        UINT w = 0;
        UINT h = 0;
        // Full screen takes exact matches only: when the display would give the row another size,
        // the row is not offered.
        return GLDX_GetFullScreenSize(row, &w, &h) && w == static_cast<UINT>(width) && h == static_cast<UINT>(height);
    }
    // The window's inside counts against the work area: a window manager's frame may reach past it.
    RECT area;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) {
        return false;
    }
    // On a 1920 x 1080 desktop with a 40-pixel task bar the work area is 1040 high, so a 1920 x
    // 1080 window is not offered.
    return width <= area.right - area.left && height <= area.bottom - area.top;
}

int Application::NextOfferedResolution(int row, int step)
{
    const System* system = System::getInstance();
    const bool windowed = !system || !system->testFlags(SYSFLAG_FULLSCREEN);
    auto wide = [](int r) {
        int w = 0;
        int h = 0;
        System::getResolutionSize(r, &w, &h);
        // Compares the ratio with 4:3 in whole numbers: 1280 x 720 gives 3840 > 2880, which is
        // wide, while 1024 x 768 gives 3072 on both sides, which is not.
        return w * 3 > h * 4;
    };
    // The first offered row past `row` going `direction` that `takes` accepts; -1 for none.
    auto scan = [&](int direction, auto takes) {
        // Starts one past the row and stops at either end of the table without wrapping round.
        for (int next = row + direction; next >= 0 && next < System::RESOLUTION_NUM; next += direction) {
            if (takes(next) && IsResolutionOffered(next, windowed)) {
                return next;
            }
        }
        return -1;
    };
    if (step != 0) {
        const int next = scan(step > 0 ? 1 : -1, [](int) { return true; });
        return next >= 0 ? next : row;
    }
    if (IsResolutionOffered(row, windowed)) {
        return row;
    }
    // A row the mode does not offer gives way to the nearest offered row of its own shape (4:3 or
    // wide), below it first; only when there is none, to the nearest of the other shape.
    const bool shape = wide(row);
    // Four scans in order: same shape downward, same shape upward, then any shape downward and
    // upward. The first hit wins.
    for (bool sameShape : {true, false}) {
        for (int direction : {-1, 1}) {
            const int next = scan(direction, [&](int r) { return !sameShape || wide(r) == shape; });
            if (next >= 0) {
                return next;
            }
        }
    }
    return row;
}

void Application::SetWindowStyle(bool windowed)
{
    if (!windowed) {
        // Only the style changes in full screen; the position is left as it is.
        SetWindowLongA(s_mainWindow, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE));
        return;
    }
    SetWindowLongA(s_mainWindow, GWL_STYLE, static_cast<LONG>(kWindowStyle));
    // Worked out again because the resolution may have changed since the window was made. The same
    // call that places the window also takes it out of the topmost group.
    RECT rect = CentredWindowRect();
    SetWindowPos(s_mainWindow, HWND_NOTOPMOST, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_SHOWWINDOW);
}

HWND Application::OpenDialog(const char*, WNDPROC, HWND)
{
    // The program carries no dialog resources on this platform.
    return nullptr;
}

void Application::GetMainWindowRect(RECT* rect)
{
    GetWindowRect(s_mainWindow, rect);
}

void Application::ActivateMainWindow()
{
    SetForegroundWindow(s_mainWindow);
}

// Loads the picker only for the call. -1 means no library and -2 no such function in it; any other
// value is what the picker returned.
int Application::PickColor(int a, int b)
{
    HMODULE library = LoadLibraryA("ColorPicker.dll");
    if (!library) {
        return -1;
    }
    typedef int (*PickColorFunc)(int, int, int);
    PickColorFunc pick = reinterpret_cast<PickColorFunc>(GetProcAddress(library, "PickColor"));
    if (!pick) {
        FreeLibrary(library);
        return -2;
    }
    int result = pick(0, a, b);
    FreeLibrary(library);
    return result;
}

// ---------------------------------------------------------------------------------------
// Small accessors.

Application* Application::GetInstance()
{
    return s_application;
}

const char* Application::GetClassName()
{
    return kClassName;
}

HWND Application::GetMainWindow()
{
    return s_mainWindow;
}

bool Application::IsUpdatePaused()
{
    return s_updatePause;
}

void Application::SetUpdatePause(bool paused, bool switchCamera)
{
    // Stored before the early return, so the pause holds even without a renderer or a camera
    // switch.
    s_updatePause = paused;
    Renderer* renderer = Renderer::getInstance();
    if (!switchCamera || !renderer) {
        return;
    }
    _GLCAM_T* camera = renderer->getCamera(0);
    if (paused) {
        // The mode is saved on pausing and given back on resuming, so calls with switchCamera must
        // come in pairs: a second pause in a row would save the paused camera's mode.
        s_savedCameraMode = GLCAM_GetMode(camera);
        GLCAM_SetMode(camera, 1, 1);
    } else {
        GLCAM_SetMode(camera, s_savedCameraMode, 0);
    }
}

void Application::RequestScreenModeChange()
{
    // Carried out at the start of the next Draw.
    s_screenModeRequest = true;
}

// Matches whole words, case included. The line is split at spaces alone, so a quoted argument with
// a space in it counts as two words.
bool Application::HasCommandLineWord(const char* word)
{
    for (const stl::sys::string& candidate : s_words) {
        if (candidate == word) {
            return true;
        }
    }
    return false;
}

bool Application::IsRunning()
{
    return s_running;
}

bool Application::IsDeviceLost()
{
    return s_deviceLost;
}

int Application::GetWaitSpins()
{
    return s_waitSpins;
}

int Application::GetPresentFailures()
{
    return s_presentFailures;
}

bool Application::IsScreenShotRequested()
{
    return s_screenShotRequest;
}

bool Application::IsScreenModeRequested()
{
    return s_screenModeRequest;
}

void Application::SetRootProcessFactory(RootProcessFactory factory)
{
    // Has to be set before Initialize, which makes the root process from it; null gives the normal
    // game.
    s_rootFactory = factory;
}

void Application::SetResolutionOverride(int row)
{
    // Read once, in Initialize, so a later call does not change a running game.
    s_resolutionOverride = row;
}

void Application::SetFrameHook(FrameHookUpdate update, FrameHookDraw draw)
{
    // Either hook may be null, which turns it off. The draw hook is called only in frames that
    // open a scene.
    s_hookUpdate = update;
    s_hookDraw = draw;
}

}  // namespace QZL

void SetThreadName(DWORD threadId, const char* name)
{
    // Only the calling thread can be named here; other ids have no debugger to tell.
    if (threadId == static_cast<DWORD>(-1) || threadId == GetCurrentThreadId()) {
        Win_SetThreadName(name);
    }
}

const char* Application_GetTitle(DWORD lcid)
{
    return lcid == 1041 ? "ルミヴェールニヴェラ" : "Lumivale Nivella";
}

int WinMain(HINSTANCE instance, HINSTANCE, char* commandLine, int showCommand)
{
    // A local object, so its destructor runs on both returns below and closes the log even after a
    // failed start.
    QZL::Application application(Application_GetTitle(GetUserDefaultLCID()));
    if (!application.Initialize(instance, commandLine, showCommand)) {
        MessageBoxA(nullptr, QZL::BoxLanguage() == 0 ? "システムの初期化に失敗しました。" : "System Initialize Failed",
                    "Information", MB_TOPMOST | MB_ICONINFORMATION);
        return 0;
    }
    MSG msg;
    // Zeroed so that the exit code taken from it is defined whatever Run leaves in it.
    memset(&msg, 0, sizeof(msg));
    application.Run(&msg);
    application.Finalize();
    return static_cast<int>(msg.wParam);
}
