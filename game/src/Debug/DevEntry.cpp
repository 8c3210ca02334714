#include "Debug/DevEntry.h"

#include "Application.h"
#include "CommonData/CommonData.h"
#include "Debug/DBGMenu.h"
#include "Debug/GUI/QZLDebugGUI.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Sound/QZLSound.h"
#include "SoundDS/GLSND.h"

namespace {

// The DirectSound system's name tables: the entry paths of the two sound databases, taken once
// the resident data has read them; each table ends with a null entry.
constexpr int kSoundNum = 270;
constexpr int kStreamNum = 22;
const char* s_soundNames[kSoundNum + 1];
const char* s_streamNames[kStreamNum + 1];
bool s_namesTaken = false;

void TakeNames(const char** names, int capacity, const QZL::SoundPool::Database* database)
{
    const int count = database->getNum() < capacity ? database->getNum() : capacity;
    for (int i = 0; i < count; ++i) {
        const char* path = database->getPath(i);
        names[i] = path ? path : "";
    }
}

void TakeSoundNames()
{
    QZL::Sound* sound = QZL::Sound::getInstance();
    if (s_namesTaken || !sound) {
        return;
    }
    QZL::SoundPool* pool = sound->getSoundPool();
    if (pool->getMemoryDatabase()->isEmpty() || pool->getStreamDatabase()->isEmpty()) {
        return;
    }
    TakeNames(s_soundNames, kSoundNum, pool->getMemoryDatabase());
    TakeNames(s_streamNames, kStreamNum, pool->getStreamDatabase());
    s_namesTaken = true;
}

// Before the processes' update: the menu (whose open state holds that update).
void HookUpdate(float seconds)
{
    DBGMENU_Update();
    QZL::DebugGUI::Manager::Update(seconds);
    TakeSoundNames();
    GLSND_Update();
}

void HookDraw()
{
    DBGMENU_Draw();
    QZL::DebugGUI::Manager::Draw();
}

}  // namespace

void DEVENTRY_Start()
{
    // The tools find their shaders, shading maps, resident textures and sound databases where
    // the game's root process puts them; a tool started alone runs without that process.
    COMMONDATA_Load();
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->loadStaticModelShader();
    }
    QZL::DebugGUI::Manager::Initialize(QZL::Application::GetMainWindow());
    DBGMENU_Create();
    GLSND_Init(QZL::Application::GetMainWindow(), 32, kSoundNum);
    GLSND_SetOneshotRootDir("data/sound");
    GLSND_SetStreamRootDir("data/sound");
    GLSND_SetOneshotNameTable(s_soundNames);
    GLSND_SetStreamNameTable(s_streamNames);
    QZL::Application::SetFrameHook(HookUpdate, HookDraw);
}

void DEVENTRY_End()
{
    QZL::Application::SetFrameHook(nullptr, nullptr);
    GLSND_Shutdown();
    DBGMENU_Delete();
    QZL::DebugGUI::Manager::Finalize();
}
