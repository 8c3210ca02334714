/*
 * Display, sound, volume and key settings live in a single System object, which Create builds and
 * Destroy ends. Several settings are stored as row numbers into the constant tables below; the
 * getters turn them into sizes, sample counts or filter values through Row, which replaces an
 * index outside the table. setResolution also refreshes the X and Y rates, the ratio of the chosen
 * size to the base size.
 */
#include "Core/QZLSystem.h"

#include <new>

#include "Core/QZLMemory.h"
#include "Debug/QZLLogger.h"
#include "win/WinKernel.h"

namespace QZL {

namespace {

struct Size {
    int width;
    int height;
};

// Rows 0..5 are 4:3, rows 6..9 the wide rows.
const Size kResolutionTable[System::RESOLUTION_NUM] = {
    {320, 240},  {640, 480}, {800, 600}, {1024, 768}, {1280, 960},
    {1600, 1200}, {640, 360}, {848, 480}, {1280, 720}, {1920, 1080},
};

// Full-screen aspect restriction; -1 means none.
const Size kAspectTable[System::ASPECT_NUM] = {
    {-1, -1}, {4, 3}, {5, 4}, {15, 9}, {16, 9}, {16, 10},
};

const int kAntialiasTable[System::ANTIALIAS_NUM] = {0, 2, 4, 6, 8, 16};

// Direct3D filter values: POINT, LINEAR, ANISOTROPIC.
const int kTextureFilterTable[System::TEXTURE_FILTER_NUM] = {1, 2, 3};

const int kSoundChannelTable[System::SOUND_CHANNEL_NUM] = {16, 24, 32, 40, 48, 56, 64};

const uint32_t kDefaultKeyAssign[System::KEY_ASSIGN_NUM] = {1, 2, 64, 128, 256};

// An index outside its table stands for the table's default row.
int Row(int index, int count, int fallback)
{
    return (index >= 0 && index < count) ? index : fallback;
}

}  // namespace

System* System::mpInstance = nullptr;

System* System::Create()
{
    return new (Memory::AREA_TYPE_SYS) System();
}

// The destructor sets mpInstance to null, so the pointer is saved first for Free. The area must be
// the one Create allocated from.
void System::Destroy()
{
    System* instance = mpInstance;
    if (instance) {
        instance->~System();
        Memory::Allocater::Free(instance, Memory::AREA_TYPE_SYS);
    }
}

System::System()
{
    QZL_ASSERT(!mpInstance && "Already instance constructed.");
    mpInstance = this;

    mTextureFilter = DEFAULT_TEXTURE_FILTER;
    for (int i = 0; i < KEY_ASSIGN_NUM; ++i) {
        mKeyAssign[i] = kDefaultKeyAssign[i];
    }
    mCoreNum = 1;
    mFlags = 0;
    mOsType = 0;
    mFps = 60;
    mAspect = DEFAULT_ASPECT;
    mAntialias = DEFAULT_ANTIALIAS;
    mSoundChannel = DEFAULT_SOUND_CHANNEL;
    mVolumeMaster = 100;
    mVolumeBgm = 100;
    mVolumeSe = 100;
    mVolumeVoice = 100;
    mVolumeAmbient = 100;
    mpExtraKeyAssign = nullptr;
    mBaseWidth = 960;
    mBaseHeight = 720;
    mResolution = DEFAULT_RESOLUTION;
    mRateX = 0.0f;
    mRateY = 0.0f;
    // Must run after the base size is set, since the rates divide by it.
    setResolution(DEFAULT_RESOLUTION);

    mLcid = GetUserDefaultLCID();
    mLanguage = (mLcid == 1041) ? 0 : 1;
}

System::~System()
{
    QZL_ASSERT(mpInstance && "Already instance destructed.");
    mpInstance = nullptr;
}

// An unlisted size gives -1, which setResolution would turn into the default row.
int System::findResolution(int width, int height)
{
    for (int i = 0; i < RESOLUTION_NUM; ++i) {
        if (kResolutionTable[i].width == width && kResolutionTable[i].height == height) {
            return i;
        }
    }
    return -1;
}

bool System::getResolutionSize(int index, int* width, int* height)
{
    // Unlike in setResolution, a bad index is refused rather than replaced, and the outputs stay
    // untouched on failure.
    if (index < 0 || index >= RESOLUTION_NUM || !width || !height) {
        return false;
    }
    *width = kResolutionTable[index].width;
    *height = kResolutionTable[index].height;
    return true;
}

void System::setResolution(int index)
{
    mResolution = Row(index, RESOLUTION_NUM, DEFAULT_RESOLUTION);
    updateRates();
    const Size& size = kResolutionTable[mResolution];
    Logger::Log("setResolution: %d, %d*%d, Rate(X:%0.3f, Y:%0.3f)", mResolution, size.width, size.height,
                mRateX, mRateY);
}

// Neither value may be 0, since updateRates divides by both. The rates keep their old values until
// updateRates or setResolution runs.
void System::setBaseSize(unsigned width, unsigned height)
{
    mBaseWidth = width;
    mBaseHeight = height;
}

// With a base of 960 by 720, the 1280 by 720 row gives rates of about 1.333 and 1.0, so X and Y
// can scale differently.
void System::updateRates()
{
    const Size& size = kResolutionTable[Row(mResolution, RESOLUTION_NUM, DEFAULT_RESOLUTION)];
    mRateX = static_cast<float>(size.width) / static_cast<float>(mBaseWidth);
    mRateY = static_cast<float>(size.height) / static_cast<float>(mBaseHeight);
}

int System::getWidth() const
{
    return kResolutionTable[Row(mResolution, RESOLUTION_NUM, DEFAULT_RESOLUTION)].width;
}

int System::getHeight() const
{
    return kResolutionTable[Row(mResolution, RESOLUTION_NUM, DEFAULT_RESOLUTION)].height;
}

bool System::isWideResolution() const
{
    // The sizes are listed one by one because 848 by 480 is not exactly 16:9 (848 * 9 = 7632, 480
    // * 16 = 7680) and a strict ratio test would miss it. A wide row added to the table needs an
    // entry here too.
    const int width = getWidth();
    const int height = getHeight();
    return (width == 640 && height == 360) || (width == 848 && height == 480) ||
           (width == 1280 && height == 720) || (width == 1920 && height == 1080);
}

// The result is -1 when no aspect is imposed, so callers must check before using it in a ratio.
int System::getAspectWidth() const
{
    return kAspectTable[Row(mAspect, ASPECT_NUM, DEFAULT_ASPECT)].width;
}

int System::getAspectHeight() const
{
    return kAspectTable[Row(mAspect, ASPECT_NUM, DEFAULT_ASPECT)].height;
}

int System::getAntialiasSamples() const
{
    return kAntialiasTable[Row(mAntialias, ANTIALIAS_NUM, DEFAULT_ANTIALIAS)];
}

// Stores the row, not the count: 8 samples sets mAntialias to 4. A count missing from the table
// leaves mAntialias as it was.
int System::setAntialiasBySamples(int samples)
{
    for (int i = 0; i < ANTIALIAS_NUM; ++i) {
        if (kAntialiasTable[i] == samples) {
            mAntialias = i;
            return i;
        }
    }
    return 0;
}

int System::getTextureFilter() const
{
    return kTextureFilterTable[Row(mTextureFilter, TEXTURE_FILTER_NUM, DEFAULT_TEXTURE_FILTER)];
}

int System::getSoundChannelCount() const
{
    return kSoundChannelTable[Row(mSoundChannel, SOUND_CHANNEL_NUM, DEFAULT_SOUND_CHANNEL)];
}

// Writes back the defaults that the getters merely substitute on reading. The fallback of -1
// reveals a bad resolution index, the one case here where the rates must be computed again.
void System::resetInvalidIndices()
{
    if (Row(mResolution, RESOLUTION_NUM, -1) < 0) {
        mResolution = DEFAULT_RESOLUTION;
        updateRates();
    }
    mAspect = Row(mAspect, ASPECT_NUM, DEFAULT_ASPECT);
    mAntialias = Row(mAntialias, ANTIALIAS_NUM, DEFAULT_ANTIALIAS);
    mTextureFilter = Row(mTextureFilter, TEXTURE_FILTER_NUM, DEFAULT_TEXTURE_FILTER);
    mSoundChannel = Row(mSoundChannel, SOUND_CHANNEL_NUM, DEFAULT_SOUND_CHANNEL);
}

}  // namespace QZL
