/*
 * Loads the title pack, hands control to a script and waits for it, one step at a time. Init
 * empties the shared environment and requests the pack; Update waits for the file manager to go
 * idle before it starts the script, registers the pictures and requests the pack for what follows.
 * Release takes back the script, the pictures and the title pack, but not the following pack,
 * which is meant to outlive this scene.
 */
#include "SubScene/Title.h"

#include "CommonData/CommonData.h"
#include "Debug/QZLLogger.h"
#include "GameObject/QZLTask.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLFileManager.h"
#include "QZS/QZS.h"
#include "Sound/QZLSound.h"
#include "SubScene/SubScene.h"
#include "win/WinKernel.h"

namespace {

// Indexed by the TITLE_FILE_ constants: 0 is the script, 1 to 6 the pictures, 7 the next pack.
// Both texture loops rely on the pictures being contiguous.
const char* const kFiles[TITLE_FILE_NUM] = {
    "data/script/title/title0000.qzs",
    "data/texture/title_nmip/MakerLogo.png",
    "data/texture/title_nmip/TitleLogo.png",
    "data/texture/title_nmip/Menu00_jp.png",
    "data/texture/title_nmip/Menu00_en.png",
    "data/texture/title_nmip/TitleCine.png",
    "data/texture/title_nmip/ESRB.png",
    "data/0010.qzp",
};

const uint32_t kOpaqueWhite = 0xffffffff;
const int kFadeFrames = 30;
const uint32_t kKeepBgm = 0x1;
const int kScriptMarker = 0;

enum { STEP_LOAD = 0, STEP_RUN = 1, STEP_FINISH = 2 };

}  // namespace

// External despite being const, because the header declares it extern first.
const char TITLE_PACK[] = "data/0011.qzp";

const char* TITLE_GetFile(int n)
{
    return n >= 0 && n < TITLE_FILE_NUM ? kFiles[n] : nullptr;
}

Title::Title() : QZL::Process(""), mStep(0), mpScript{}, mLoadStart(0) {}

Title::~Title() {}

void Title::Init()
{
    // Read before the request so that the logged time covers the whole load.
    mLoadStart = GLDX_ReadCounter();
    mStep = STEP_LOAD;
    mpScript = SUBSCENE_SCRIPT_T{};
    SUBSCENE_Clear();
    QZL::IO::FileManager::Load(QZL::Path(TITLE_PACK), false);
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    if (renderer && renderer->getFadeTarget() != kOpaqueWhite) {
        renderer->fadeColorTo(kFadeFrames, kOpaqueWhite);
    }
}

void Title::Update(float)
{
    switch (mStep) {
    case STEP_LOAD: {
        if (QZL::IO::FileManager::GetState() != QZL::IO::FileManager::STATE_IDLE) {
            break;
        }
        int64_t now = 0;
        now = GLDX_ReadCounter();
        const int64_t frequency = GLDX_GetTimerFrequency();
        // Computed in double because large tick counts lose digits in float. With 10,000,000 ticks
        // a second, 25,000,000 ticks give 2500 ms, logged as 2.50 sec. An unknown frequency logs
        // 0.
        const float milliseconds =
            frequency > 0 ? static_cast<float>(static_cast<double>(now - mLoadStart) * 1000.0 / static_cast<double>(frequency))
                          : 0.0f;
        QZL::Logger::Log("Loading [Title]... %.2f sec", static_cast<double>(milliseconds / 1000.0f));
        SUBSCENE_StartScriptTask(&mpScript, kFiles[TITLE_FILE_SCRIPT], kScriptMarker);
        mStep = STEP_RUN;
        // Release unloads exactly this range, so the two loops have to change together.
        for (int n = TITLE_FILE_TEXTURE_FIRST; n <= TITLE_FILE_TEXTURE_LAST; ++n) {
            COMMONDATA_RegisterPoolTexture(kFiles[n]);
        }
        const QZL::Path next(kFiles[TITLE_FILE_NEXT_PACK]);
        // Skipped when the pack is already there. The request can keep the file manager busy while
        // the script runs, which is one reason STEP_FINISH checks for idle again.
        if (!QZL::IO::FileManager::IsExist(next)) {
            QZL::IO::FileManager::Load(next, false);
        }
        break;
    }
    case STEP_RUN:
        if (!SUBSCENE_IsRunning()) {
            mStep = STEP_FINISH;
        }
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

void Title::Release()
{
    TSK_Broadcast(0x80000, 0, nullptr);
    TSK_Broadcast(0x100, 0, nullptr);
    QZLIF_DeleteAll();
    QZL::Sound* sound = QZL::Sound::getInstance();
    if (sound) {
        sound->stopAll(0, kKeepBgm);
    }
    // The script sets the signal when the music plays on into the next scene.
    if (!SUBSCENE_TakeSignal() && sound) {
        // The signal was 0, so what the first stop spared now fades out as well. The condition
        // takes the signal before it tests sound, so the signal is cleared even when there is no
        // sound object.
        sound->stopAll(kFadeFrames, 0);
    }
    SUBSCENE_ReleaseScriptTask(&mpScript);
    for (int n = TITLE_FILE_TEXTURE_FIRST; n <= TITLE_FILE_TEXTURE_LAST; ++n) {
        COMMONDATA_UnloadPoolTexture(kFiles[n]);
    }
    QZL::IO::FileManager::ReleaseByName(QZL::Path(TITLE_PACK));
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->purgeDrawLists(0);
    }
    QZL::IO::FileManager::CancelAll();
}

void Title::Resume()
{
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->fadeColor(kFadeFrames, 0, kOpaqueWhite);
    }
}

void Title::Draw() {}
