// The settings singleton: display, frame rate, language, sound and pad settings and the
// switch word. It holds values only; each consumer reads the field it needs when it needs it.
#pragma once

#include <cstdint>

namespace QZL {

// Bits of System::mFlags.
enum : uint32_t {
    SYSFLAG_DEFAULTED = 0x1,         // configuration created from defaults at this start (never stored)
    SYSFLAG_ASK_FULLSCREEN = 0x2,    // ask for full screen when the window is created
    SYSFLAG_FULLSCREEN = 0x4,        // full screen; clear = windowed
    SYSFLAG_VSYNC = 0x8,             // vertical sync wanted
    SYSFLAG_NO_WAIT = 0x10,          // frame pacing off
    SYSFLAG_STICK_DPAD = 0x20,       // the direction pad also sets the left stick
    SYSFLAG_VIBRATION = 0x40,        // pad vibration on
    SYSFLAG_NO_COMPOSITION = 0x80,   // desktop composition off in a window too
    SYSFLAG_POST_FILTER = 0x100,     // glare post filter
    SYSFLAG_REVERB = 0x200,          // reverb on sound channels
    SYSFLAG_STEREO = 0x800,          // front left and right speakers only
    SYSFLAG_LFE_3D = 0x1000,         // positioned sounds also feed the LFE channel
};

class System {
public:
    enum {
        RESOLUTION_NUM = 10,
        ASPECT_NUM = 6,
        ANTIALIAS_NUM = 6,
        TEXTURE_FILTER_NUM = 3,
        SOUND_CHANNEL_NUM = 7,
        KEY_ASSIGN_NUM = 5,
    };
    // Table rows used when an index lies outside its table.
    enum {
        DEFAULT_RESOLUTION = 1,
        DEFAULT_ASPECT = 0,
        DEFAULT_ANTIALIAS = 0,
        DEFAULT_TEXTURE_FILTER = 1,
        DEFAULT_SOUND_CHANNEL = 2,
    };

    static System* Create();
    static System* getInstance() { return mpInstance; }
    static void Destroy();

    System();
    virtual ~System();

    // Display.
    // The row of the resolution table with that size; -1 when there is none.
    static int findResolution(int width, int height);
    // The size of a row of the resolution table; false (and nothing written) outside it.
    static bool getResolutionSize(int index, int* width, int* height);
    void setResolution(int index);
    void setBaseSize(unsigned width, unsigned height);
    void updateRates();
    int getWidth() const;
    int getHeight() const;
    bool isWideResolution() const;
    int getAspectWidth() const;
    int getAspectHeight() const;
    int getAntialiasSamples() const;
    int setAntialiasBySamples(int samples);
    int getTextureFilter() const;

    // Sound.
    int getSoundChannelCount() const;
    int getMasterVolume() const { return mVolumeMaster; }
    int getBgmVolume() const { return mVolumeBgm; }
    int getSeVolume() const { return mVolumeSe; }
    int getVoiceVolume() const { return mVolumeVoice; }
    int getAmbientVolume() const { return mVolumeAmbient; }
    void setMasterVolume(int level) { mVolumeMaster = level; }
    void setBgmVolume(int level) { mVolumeBgm = level; }
    void setSeVolume(int level) { mVolumeSe = level; }
    void setVoiceVolume(int level) { mVolumeVoice = level; }
    void setAmbientVolume(int level) { mVolumeAmbient = level; }

    // Language and flags.
    int getLanguage() const { return mLanguage; }
    unsigned testFlags(unsigned mask) const { return mFlags & mask; }
    void setFlags(unsigned mask) { mFlags |= mask; }
    void clearFlags(unsigned mask) { mFlags &= ~mask; }

    // Puts every table index that lies outside its table back to its default row
    // (for values read from a file); the resolution row also recomputes the rates.
    void resetInvalidIndices();

    uint32_t mFlags;
    int32_t mOsType;
    uint32_t mLcid;
    int32_t mLanguage;  // 0 Japanese, 1 English
    int32_t mFps;
    int32_t mResolution;
    uint32_t mBaseWidth;
    uint32_t mBaseHeight;
    float mRateX;
    float mRateY;
    int32_t mAspect;
    int32_t mAntialias;
    int32_t mTextureFilter;
    int32_t mSoundChannel;
    int32_t mVolumeMaster;
    int32_t mVolumeBgm;
    int32_t mVolumeSe;
    int32_t mVolumeVoice;
    int32_t mVolumeAmbient;
    uint32_t mKeyAssign[KEY_ASSIGN_NUM];
    int32_t mCoreNum;
    uint32_t* mpExtraKeyAssign;  // the configuration's extended key masks (actions 5..8)

private:
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    static System* mpInstance;
};

}  // namespace QZL
