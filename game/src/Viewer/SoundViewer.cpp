/*
 * Runs an interactive sound page set over XAudio2: it plays streams and one-shots with ramps,
 * places sounds around a circling point, edits reverb sets and sets category volumes. Update
 * drives everything. It loads the sound group once, reads the pad, moves the page and row cursors,
 * advances the circling point, and then runs the current page's Handle method before its Draw
 * method, so an edit shows in the same frame. The one-shot setup is shared, so an id, loop or
 * field chosen on one page also applies to plays from the others. Sound access goes through
 * GetSound, whose result is tested for null.
 */
#include "Viewer/SoundViewer.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "Camera/QZLCamera.h"
#include "CommonData/CommonData.h"
#include "Debug/DevTool.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLMtxRoot.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLFile.h"
#include "IO/QZLFileManager.h"
#include "IO/QZLPad.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"
#include "Sound/QZLSoundFX.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLNumFunction.h"

using QZL::DebugFont;

namespace {

// Row counts, with row 0 as the page selector. Each count must match the rows its Handle and Draw
// methods use: the reverb page has 3 leading rows, 22 fields and the sound id row, which makes 26.
const int kRows[SoundViewer::PAGE_NUM] = {19, 8, 26, 11};
// The last valid ids, not counts, so streams run 0..21 and one-shots 0..269. They are fixed here
// and not read from the databases, so a change in the sound data must be carried over by hand.
const int kMaxStream = 21;
const int kMaxOneshot = 269;
const int kMaxFade = 999;
const int kMaxPreset = QZL::SoundFXParam::PRESET_NUM - 1;
// Keep masks that name no category, so the operations reach every channel.
const uint32_t kStreamKeep = 16;
const uint32_t kOneshotKeep = 32;

const uint32_t kWhite = 0xFFFFFFFF;
const uint32_t kGreen = 0xFFA0FFA0;
const uint32_t kGrey = 0xFF808080;
const uint32_t kBox = 0x800000A0;

// Indexed directly by the one-shot's field type, so the order must follow the FIELD_ values.
const char* const kFieldNames[SoundViewer::FIELD_NUM] = {"NONE", "ORIGIN", "RANDOM", "PUT", "ATTACH"};
const char* const kLoopNames[2] = {"OFF", "ON"};

// Page 3 rows 1-5 and 6-10: MASTER, BGM, SE, VOICE, AMBIENT.
const int kSystemTypes[5] = {QZL::SOUND_TYPE_MASTER, QZL::SOUND_TYPE_BGM, QZL::SOUND_TYPE_SE, QZL::SOUND_TYPE_VOICE,
                             QZL::SOUND_TYPE_AMBIENT};
// Runs parallel to kSystemTypes, one name for each type at the same index; the padding keeps the
// printed values in one column.
const char* const kSystemNames[5] = {"MASTER ", "BGM    ", "SE     ", "VOICE  ", "AMBIENT"};

// The reverb set's fields on page 2, rows 3-24: a label, where the field lies, its kind, its
// range and its step (unsigned fields wrap by 1; float fields clamp).
struct SfxField {
    const char* label;
    size_t offset;
    enum { U8, U32, F32 } kind;
    float lo;
    float hi;
    float step;
};
// The label and the offset come from the same member name and cannot disagree, but the kind is
// given by hand and must match the member's size. U32 on a one-byte member would overwrite the
// three bytes after it.
#define SFX_FIELD(name, kind, lo, hi, step) \
    {#name, offsetof(XAUDIO2FX_REVERB_PARAMETERS, name), SfxField::kind, lo, hi, step}
const SfxField kSfxFields[] = {
    SFX_FIELD(WetDryMix, F32, 0, 100, 1),        SFX_FIELD(ReflectionsDelay, U32, 0, 300, 1),
    SFX_FIELD(ReverbDelay, U8, 0, 85, 1),        SFX_FIELD(RearDelay, U8, 0, 5, 1),
    SFX_FIELD(PositionLeft, U8, 0, 30, 1),       SFX_FIELD(PositionRight, U8, 0, 30, 1),
    SFX_FIELD(PositionMatrixLeft, U8, 0, 30, 1), SFX_FIELD(PositionMatrixRight, U8, 0, 30, 1),
    SFX_FIELD(EarlyDiffusion, U8, 0, 15, 1),     SFX_FIELD(LateDiffusion, U8, 0, 15, 1),
    SFX_FIELD(LowEQGain, U8, 0, 12, 1),          SFX_FIELD(LowEQCutoff, U8, 0, 9, 1),
    SFX_FIELD(HighEQGain, U8, 0, 8, 1),          SFX_FIELD(HighEQCutoff, U8, 0, 14, 1),
    SFX_FIELD(RoomFilterFreq, F32, 20, 20000, 100), SFX_FIELD(RoomFilterMain, F32, -100, 0, 1),
    SFX_FIELD(RoomFilterHF, F32, -100, 0, 1),    SFX_FIELD(ReflectionsGain, F32, -100, 20, 1),
    SFX_FIELD(ReverbGain, F32, -100, 20, 1),     SFX_FIELD(DecayTime, F32, 0.1f, 99.9f, 0.1f),
    SFX_FIELD(Density, F32, 0, 100, 1),          SFX_FIELD(RoomSize, F32, 0, 100, 1),
};
#undef SFX_FIELD
const int kSfxFirstFieldRow = 3;
const int kSfxFieldNum = static_cast<int>(sizeof(kSfxFields) / sizeof(kSfxFields[0]));
// The 25 is also written out in HandleSfx and DrawSfx, and kRows holds 26 for this page. Adding or
// removing a field stops the build here until those are changed too.
static_assert(kSfxFirstFieldRow + kSfxFieldNum == 25, "the sound id row follows the reverb fields");

// Null both when there is no sound system and when it is not ready yet, so callers need a single
// test.
QZL::Sound* GetSound()
{
    QZL::Sound* sound = QZL::Sound::getInstance();
    return sound && sound->isReady() ? sound : nullptr;
}

QZL::SoundPool* GetPool()
{
    QZL::Sound* sound = GetSound();
    return sound ? sound->getSoundPool() : nullptr;
}

// Answers an empty string without a pool, so the result can go straight to a %s.
const char* OneshotPath(int id)
{
    QZL::SoundPool* pool = GetPool();
    return pool ? pool->getMemoryDatabase()->getPath(id) : "";
}

// With no sound system the count is 0, so the last id callers derive from it is -1 and the
// one-shot's reverb id has only -1 in its range.
int FxParamNum()
{
    QZL::Sound* sound = GetSound();
    return sound ? sound->getFXParamNum() : 0;
}

// Start value at once; with frames, the start first (overwriting only the current value) and
// then the ramp to the end.
void ApplyRamp(QZL::SoundChannel* channel, void (QZL::SoundChannel::*set)(float, int), const SNDTOOL_RAMP_T& ramp)
{
    // The end value is ignored when the time is 0. A ramp of 0.00, 1.00, 60 calls set(0, -1) and
    // then set(1, 60); the default volume of 1, 1, 0 makes the single call set(1, 0).
    if (ramp.time > 0) {
        (channel->*set)(ramp.start, -1);
        (channel->*set)(ramp.end, ramp.time);
    } else {
        (channel->*set)(ramp.start, 0);
    }
}

// Volume and pitch 0.01..1 and 0.01..2, the pans -1..1.
void EditParamRamp(SoundViewer::PARAM_T* param, int which, int part, int step, float size)
{
    // The selector is the row's distance from the first ramp row, so the cases must follow the
    // printed order. One-shot row 10 gives 10 - 8 = 2, the surround pan.
    switch (which) {
    case 0:
        SNDTOOL_EditRamp(&param->volume, part, step, size, 0.01f, 1.0f);
        break;
    case 1:
        SNDTOOL_EditRamp(&param->pan, part, step, size, -1.0f, 1.0f);
        break;
    case 2:
        SNDTOOL_EditRamp(&param->surroundPan, part, step, size, -1.0f, 1.0f);
        break;
    default:
        SNDTOOL_EditRamp(&param->pitch, part, step, size, 0.01f, 2.0f);
        break;
    }
}

// Left and right held together cancel out to 0, which the handlers take as no edit.
int HorizontalStep(uint32_t repeat)
{
    return ((repeat & SNDTOOL_RIGHT) ? 1 : 0) - ((repeat & SNDTOOL_LEFT) ? 1 : 0);
}

SoundViewer::PARAM_T DefaultParam()
{
    // Filled by position, so the values must follow PARAM_T's member order. Volume and pitch start
    // at 1, the pans at 0, and with all ramp times 0 only the start values are applied.
    return {0, {1.0f, 1.0f, 0}, {0.0f, 0.0f, 0}, {0.0f, 0.0f, 0}, {1.0f, 1.0f, 0}, 0};
}

void DrawMemoryBox()
{
    QZL::SoundPool* pool = GetPool();
    GLPRIM_2DRect(0, 380.0f, 44.0f, 256.0f, 64.0f, kBox);
    // The push and pop keep the page's own text position, so rows printed after the box carry on
    // where they left off.
    DebugFont::PushLocate(384, 48);
    DebugFont::PrintColor(0xFFA0FFFF, "［メモリ情報］\n");
    DebugFont::PrintColor(kWhite, "  デコード数    ：%d\n", pool ? pool->getLoadedNum() : 0);
    // Dividing by 1024.0 turns bytes into kilobytes and also makes the argument the double that
    // %6.1f needs; 1536 bytes print as 1.5.
    DebugFont::PrintColor(kWhite, "  デコードサイズ：%6.1f[KB]\n", pool ? pool->getTotalBufferSize() / 1024.0 : 0.0);
    DebugFont::PrintColor(kWhite, "  ファイルサイズ：%6.1f[KB]\n", pool ? pool->getTotalFileSize() / 1024.0 : 0.0);
    DebugFont::PopLocate();
}

void PrintChannelAndProfile()
{
    if (QZL::Sound* sound = GetSound()) {
        sound->printChannel(384, 48);
        sound->printProfile(720, 48);
    }
}

}  // namespace

SoundViewer::SoundViewer()
    : QZL::Process(""),
      mLoaded(false),
      mPage(0),
      mRow(0),
      mPart(0),
      mStream(DefaultParam()),
      mStreamFileExists(true),
      mOneshot{DefaultParam(), 0, 0, false, FIELD_NONE, -1, 1.0f},
      mDistanceScaler(8.0f),
      mDopplerScaler(0.0f),
      mAngle(0.0f),
      mRotationSpeed(3.0f),
      mRadius(3.0f),
      mSfxPage(0),
      mPreset(0),
      mShift(false),
      mpLastChannel(nullptr)
{
    // Update writes only _41 and _43, so the rest stays as set here: no rotation, unit scale and
    // height 0.
    D3DXMatrixIdentity(&mMovingPoint);
}

SoundViewer::~SoundViewer()
{
}

void SoundViewer::Init()
{
    QZL::Logger::Log("%s", "void __thiscall SoundViewer::OnInit(void)");
    // This only requests the group. Update loads it once the file manager reports state 1, and
    // Release gives it back with the same -1.
    COMMONDATA_RequestSoundGroup(-1);
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->setClearColor(0xFF202020);
        _GLCAM_T* camera = renderer->getCamera(0);
        GLCAM_Init(camera);
        GLCAM_SetMode(camera, GLCAM_MODE_FREE, 1);
    }
    if (QZL::Sound* sound = GetSound()) {
        sound->setProfile(true);
    }
}

void SoundViewer::Release()
{
    // Channels are stopped with no fade before the group is released, so that none is left playing
    // sounds whose data is going away.
    if (QZL::Sound* sound = GetSound()) {
        sound->stopAll(0, 0);
    }
    COMMONDATA_ReleaseSoundGroup(-1);
    if (QZL::Sound* sound = GetSound()) {
        sound->setProfile(false);
    }
    // The channel belongs to the sound system and is only borrowed here, so the pointer is dropped
    // and not freed.
    mpLastChannel = nullptr;
    QZL::Logger::Log("%s", "void __thiscall SoundViewer::OnTerm(void)");
}

// Looks up the file on disk, so it runs only after loading and when the stream id changes.
// DrawPlay reads the stored flag each frame instead. Without a pool the file counts as missing.
void SoundViewer::CheckStreamFile()
{
    QZL::SoundPool* pool = GetPool();
    if (!pool) {
        mStreamFileExists = false;
        return;
    }
    char path[512];
    snprintf(path, sizeof(path), "%s/%s.ogg", pool->getRootDir(), pool->getStreamDatabase()->getPath(mStream.id));
    // An empty file counts as missing too, because the size must be above 0.
    mStreamFileExists = QZL::IO::File::GetSize(QZL::Path(path)) > 0;
}

// Starts the sound first and then applies the settings to the channel that play answers. Streams
// get only the four ramps; one-shots also get reverb, a field position and, with Shift, a stop
// request. It reads mShift, which Update must have refreshed earlier in the frame.
void SoundViewer::playSound(bool stream)
{
    QZL::Sound* sound = GetSound();
    // Cleared before any early return, so a play that fails leaves null and not the channel of an
    // earlier sound.
    mpLastChannel = nullptr;
    if (!sound) {
        return;
    }
    const PARAM_T& param = stream ? mStream : mOneshot.param;
    QZL::SoundChannel* channel = nullptr;
    if (stream) {
        channel = sound->playStream(param.id, 1, 0);
    } else {
        // Shift forces a loop whatever the LOOP row says; the stop requested with 30 at the end of
        // this method is its counterpart.
        const bool loop = mOneshot.loop || mShift;
        channel = sound->play(param.id, loop ? QZL::SoundChannel::PLAY_LOOP : 0);
    }
    mpLastChannel = channel;
    if (!channel) {
        return;
    }
    ApplyRamp(channel, &QZL::SoundChannel::setVolume, param.volume);
    ApplyRamp(channel, &QZL::SoundChannel::setPan, param.pan);
    ApplyRamp(channel, &QZL::SoundChannel::setSurroundPan, param.surroundPan);
    ApplyRamp(channel, &QZL::SoundChannel::setPitch, param.pitch);
    if (stream) {
        return;
    }
    channel->setFX(mOneshot.sfxId, mOneshot.sfxRate);
    D3DXVECTOR3 point(0, 0, 0);
    MTXROOT_T root;
    MTXROOT_Clear(&root);
    switch (mOneshot.fieldType) {
    case FIELD_ORIGIN:
        channel->setPosition(point, nullptr, mDistanceScaler, mDopplerScaler);
        break;
    case FIELD_RANDOM: {
        D3DXVECTOR3 direction(NUM_RandFloat(-1.0f, 1.0f), NUM_RandFloat(-1.0f, 1.0f), NUM_RandFloat(-1.0f, 1.0f));
        // Three random values near 0 give no usable direction to normalize, so the x axis stands
        // in for lengths below about 0.001.
        if (D3DXVec3LengthSq(&direction) < 1e-6f) {
            direction = D3DXVECTOR3(1, 0, 0);
        }
        D3DXVec3Normalize(&direction, &direction);
        // The distance may be negative, which flips the direction: (0, 0, 1) with -2 gives (0, 0,
        // -2). The point always lies within 5 units of the origin.
        point = direction * NUM_RandFloat(-5.0f, 5.0f);
        channel->setPosition(point, nullptr, mDistanceScaler, mDopplerScaler);
        break;
    }
    case FIELD_PUT:
        // Takes the circling point's position at the moment of play and passes no root, so later
        // movement of the matrix has no part in this position.
        point = D3DXVECTOR3(mMovingPoint._41, mMovingPoint._42, mMovingPoint._43);
        channel->setPosition(point, nullptr, mDistanceScaler, mDopplerScaler);
        break;
    case FIELD_ATTACH:
        // Here the matrix itself is the root and the point stays 0, so the sound sits exactly at
        // the matrix's origin.
        MTXROOT_SetMatrix(&root, &mMovingPoint);
        channel->setPosition(point, &root, mDistanceScaler, mDopplerScaler);
        break;
    default:
        break;
    }
    if (mShift) {
        channel->requestStop(30);
    }
}

// Marks the row when it is the cursor row, so callers pass the same index the Handle methods test.
// Text beyond 255 characters is cut, including a newline at its end.
void SoundViewer::PrintRow(int row, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    DebugFont::PrintColor(kWhite, "%s%s", SNDTOOL_Mark(mRow == row), text);
}

// Row 0 matches no branch, as Update has already dealt with it. The fade rows 12-14 must be tested
// before the row >= 7 branch, which would otherwise take them and play a sound on PLAY.
void SoundViewer::HandlePlay(uint32_t repeat, uint32_t trigger, bool ctrl)
{
    QZL::Sound* sound = GetSound();
    const int step = HorizontalStep(repeat);
    const bool play = (trigger & SNDTOOL_PLAY) != 0;
    const int row = mRow;
    // The two part buttons serve the stream ramps only; the one-shot ramps on rows 8-11 move the
    // part cursor with Ctrl and left or right.
    if (row >= 2 && row <= 5) {
        const int partStep = ((repeat & SNDTOOL_PART_FORWARD) ? 1 : 0) - ((repeat & SNDTOOL_PART_BACK) ? 1 : 0);
        if (partStep != 0) {
            mPart = NUM_StepWrap(mPart, partStep, 0, 2);
        }
    }
    if (row == 1) {
        if (step != 0) {
            mStream.id = NUM_StepWrap(mStream.id, step, 0, kMaxStream);
            CheckStreamFile();
        }
        if (play) {
            playSound(true);
        }
        if ((trigger & SNDTOOL_STOP) && sound) {
            sound->stopAll(mStream.stopFade, kStreamKeep);
        }
    } else if (row >= 2 && row <= 5) {
        if (step != 0) {
            EditParamRamp(&mStream, row - 2, mPart, step, 0.01f);
        }
        if (play) {
            playSound(true);
        }
    } else if (row == 6) {
        if (step != 0) {
            mStream.stopFade = NUM_StepWrap(mStream.stopFade, step, 0, kMaxFade);
        }
        if (play && sound) {
            sound->stopAll(mStream.stopFade, kStreamKeep);
        }
    } else if (row >= 12 && row <= 14) {
        // One pointer picks the fade for the row, and the edit comes before the call, so a step
        // and PLAY in the same frame use the new fade.
        int32_t* fade = row == 12 ? &mOneshot.param.stopFade : row == 13 ? &mOneshot.pauseFade : &mOneshot.resumeFade;
        if (step != 0) {
            *fade = NUM_StepWrap(*fade, step, 0, kMaxFade);
        }
        if (play && sound) {
            if (row == 12) {
                sound->stopAll(*fade, kOneshotKeep);
            } else if (row == 13) {
                sound->pauseAll(*fade, kOneshotKeep);
            } else {
                sound->resumeAll(*fade, kOneshotKeep);
            }
        }
    } else if (row >= 7) {
        if (step != 0) {
            if (row == 7) {
                mOneshot.param.id = NUM_StepWrap(mOneshot.param.id, step, 0, kMaxOneshot);
            } else if (row <= 11 && ctrl) {
                // Tested before the plain edit, so that a Ctrl step moves the part cursor without
                // also changing the value.
                mPart = NUM_StepWrap(mPart, step, 0, 2);
            } else if (row <= 11) {
                EditParamRamp(&mOneshot.param, row - 8, mPart, step, 0.02f);
            } else if (row == 15) {
                mOneshot.loop = !mOneshot.loop;
            } else if (row == 16) {
                mOneshot.fieldType = NUM_StepWrap(mOneshot.fieldType, step, 0, FIELD_NUM - 1);
            } else if (row == 17) {
                mOneshot.sfxId = NUM_StepWrap(mOneshot.sfxId, step, -1, FxParamNum() - 1);
            } else {
                // Only row 18 gets here, since 18 is the page's last row and the rows before it
                // are taken above.
                mOneshot.sfxRate = NUM_AddClampFloat(mOneshot.sfxRate, 0.01f * static_cast<float>(step), 0.0f, 1.0f);
            }
        }
        if (play) {
            playSound(false);
        }
    }
}

void SoundViewer::DrawPlay()
{
    DebugFont::PrintColor(kGreen, "【再生】\n\n");
    PrintRow(0, "PAGE %d/%d\n", mPage, PAGE_NUM - 1);

    QZL::Sound* sound = GetSound();
    // Called before the section's rows because it prints the heading and moves the text position;
    // the line it answers places the channel list beside them.
    const int streamY = SNDTOOL_Section("■ 【ストリーム】\n");
    if (sound) {
        sound->printChannelStream(384.0f, static_cast<float>(streamY));
    }
    QZL::SoundPool* pool = GetPool();
    // Grey warns that the stream's file was not found; the row can still be chosen and played.
    DebugFont::PrintColor(mStreamFileExists ? kWhite : kGrey, "%sPLAY ID : %3d/%-3d (%s)\n", SNDTOOL_Mark(mRow == 1),
                          mStream.id, kMaxStream, pool ? pool->getStreamDatabase()->getPath(mStream.id) : "");
    DebugFont::PrintColor(0xFFA0A0A0, "　           start   end time\n");
    SNDTOOL_PrintRamp(mRow == 2, mPart, "VOLUME  : ", mStream.volume);
    SNDTOOL_PrintRamp(mRow == 3, mPart, "PAN     : ", mStream.pan);
    SNDTOOL_PrintRamp(mRow == 4, mPart, "S_PAN   : ", mStream.surroundPan);
    SNDTOOL_PrintRamp(mRow == 5, mPart, "PITCH   : ", mStream.pitch);
    PrintRow(6, "STOP FADE : %d\n", mStream.stopFade);

    const int oneshotY = SNDTOOL_Section("■ 【オンメモリ】\n");
    if (sound) {
        sound->printChannel(384.0f, static_cast<float>(oneshotY));
        sound->getSoundPool()->printDecodeData(720.0f, static_cast<float>(oneshotY), mOneshot.param.id);
    }
    PrintRow(7, "PLAY ID : %3d/%-3d (%s)\n", mOneshot.param.id, kMaxOneshot, OneshotPath(mOneshot.param.id));
    SNDTOOL_PrintRamp(mRow == 8, mPart, "VOLUME  : ", mOneshot.param.volume);
    SNDTOOL_PrintRamp(mRow == 9, mPart, "PAN     : ", mOneshot.param.pan);
    SNDTOOL_PrintRamp(mRow == 10, mPart, "S PAN   : ", mOneshot.param.surroundPan);
    SNDTOOL_PrintRamp(mRow == 11, mPart, "PITCH   : ", mOneshot.param.pitch);
    PrintRow(12, "STOP FADE   : %d\n", mOneshot.param.stopFade);
    PrintRow(13, "PAUSE FADE  : %d\n", mOneshot.pauseFade);
    PrintRow(14, "RESUME FADE : %d\n", mOneshot.resumeFade);
    PrintRow(15, "LOOP        : %s\n", kLoopNames[mOneshot.loop ? 1 : 0]);
    PrintRow(16, "FIELD TYPE  : %d/%d %s\n", mOneshot.fieldType, FIELD_NUM - 1, kFieldNames[mOneshot.fieldType]);
    PrintRow(17, "SFX ID   : %d/%d\n", mOneshot.sfxId, FxParamNum() - 1);
    PrintRow(18, "SFX RATE : %5.2f\n", static_cast<double>(mOneshot.sfxRate));

    DrawMemoryBox();
    if (sound) {
        sound->printProfile(720, 48);
    }
}

// Edits come before PLAY, so a sound started in the same frame uses the new values. PLAY and STOP
// work on every row of this page, the page selector included.
void SoundViewer::HandleField(uint32_t repeat, uint32_t trigger)
{
    const int step = HorizontalStep(repeat);
    const float delta = static_cast<float>(step);
    if (step != 0) {
        switch (mRow) {
        case 1:
            mOneshot.param.id = NUM_StepWrap(mOneshot.param.id, step, 0, kMaxOneshot);
            break;
        case 2:
            mOneshot.loop = !mOneshot.loop;
            break;
        case 3:
            mOneshot.fieldType = NUM_StepWrap(mOneshot.fieldType, step, 0, FIELD_NUM - 1);
            break;
        case 4:
            mRotationSpeed = NUM_AddClampFloat(mRotationSpeed, delta, -180.0f, 180.0f);
            break;
        case 5:
            mRadius = NUM_AddClampFloat(mRadius, 0.1f * delta, 0.0f, 1000.0f);
            break;
        case 6:
            mDistanceScaler = NUM_AddClampFloat(mDistanceScaler, 0.1f * delta, 0.0f, 1000.0f);
            break;
        case 7:
            mDopplerScaler = NUM_AddClampFloat(mDopplerScaler, 5.0f * delta, 0.0f, 1000.0f);
            break;
        default:
            break;
        }
    }
    if (trigger & SNDTOOL_PLAY) {
        playSound(false);
    }
    if ((trigger & SNDTOOL_STOP) && GetSound()) {
        // The fade is the one set on the play page's STOP FADE row, as this page has no row for
        // it.
        GetSound()->stopAll(mOneshot.param.stopFade, kOneshotKeep);
    }
}

void SoundViewer::DrawField()
{
    DebugFont::PrintColor(kGreen, "【音場】\n\n");
    PrintRow(0, "PAGE %d/%d\n", mPage, PAGE_NUM - 1);
    PrintRow(1, "PLAY ID : %3d/%-3d (%s)\n", mOneshot.param.id, kMaxOneshot, OneshotPath(mOneshot.param.id));
    PrintRow(2, "LOOP    : %s\n", kLoopNames[mOneshot.loop ? 1 : 0]);
    PrintRow(3, "音場タイプ     : %d/%d %s\n", mOneshot.fieldType, FIELD_NUM - 1, kFieldNames[mOneshot.fieldType]);
    PrintRow(4, "回転速度       : %4.0f\n", static_cast<double>(mRotationSpeed));
    PrintRow(5, "回転半径       : %4.1f\n", static_cast<double>(mRadius));
    PrintRow(6, "音量減衰距離   : %4.1f\n", static_cast<double>(mDistanceScaler));
    PrintRow(7, "ドップラー係数 : %4.1f\n", static_cast<double>(mDopplerScaler));

    // The axes and the circle are drawn for every field type, though only PUT and ATTACH place a
    // sound at this point.
    GLPRIM_Axis(128, 1, &mMovingPoint, 0.75f);
    const D3DXVECTOR3 centre(mMovingPoint._41, mMovingPoint._42, mMovingPoint._43);
    GLPRIM_Circle(128, 1, &centre, 0.75f, 0xFFFF00FF);
    PrintChannelAndProfile();
}

void SoundViewer::HandleSfx(uint32_t repeat, uint32_t trigger)
{
    QZL::Sound* sound = GetSound();
    const int count = FxParamNum();
    const int step = HorizontalStep(repeat);
    // Fetched before row 1 can change the page. That is sound because the rows that use the
    // pointer never change mSfxPage in the same call.
    QZL::SoundFXParam* set = sound ? sound->getFXParam(mSfxPage) : nullptr;
    if (mRow == 1 && step != 0 && count > 0) {
        mSfxPage = NUM_StepWrap(mSfxPage, step, 0, count - 1);
    } else if (mRow == 2) {
        if (step != 0) {
            mPreset = NUM_StepWrap(mPreset, step, 0, kMaxPreset);
        }
        if ((trigger & SNDTOOL_PLAY) && set) {
            set->setPreset(mPreset, 1.0f);
        }
        // PLAY on this row loads the preset into the set, and returning here keeps it from also
        // starting the one-shot below.
        return;
    } else if (mRow >= kSfxFirstFieldRow && mRow < kSfxFirstFieldRow + kSfxFieldNum && step != 0 && set) {
        // The table index is the row minus 3, so row 6 edits entry 3, RearDelay. The write goes
        // straight into the set's parameter block at the entry's offset.
        const SfxField& field = kSfxFields[mRow - kSfxFirstFieldRow];
        uint8_t* at = reinterpret_cast<uint8_t*>(set->getParam()) + field.offset;
        const int lo = static_cast<int>(field.lo);
        const int hi = static_cast<int>(field.hi);
        if (field.kind == SfxField::U8) {
            *at = static_cast<uint8_t>(NUM_StepWrap(*at, step, lo, hi));
        } else if (field.kind == SfxField::U32) {
            uint32_t value = 0;
            // Copied bytewise because the pointer is only a byte address plus an offset; this
            // assumes nothing about alignment and avoids reading the memory through another type.
            memcpy(&value, at, sizeof(value));
            value = static_cast<uint32_t>(NUM_StepWrap(static_cast<int>(value), step, lo, hi));
            memcpy(at, &value, sizeof(value));
        } else {
            float value = 0.0f;
            memcpy(&value, at, sizeof(value));
            value = NUM_AddClampFloat(value, field.step * static_cast<float>(step), field.lo, field.hi);
            memcpy(at, &value, sizeof(value));
        }
    } else if (mRow == 25 && step != 0) {
        mOneshot.param.id = NUM_StepWrap(mOneshot.param.id, step, 0, kMaxOneshot);
    }
    if (trigger & SNDTOOL_PLAY) {
        playSound(false);
    }
}

void SoundViewer::DrawSfx()
{
    QZL::Sound* sound = GetSound();
    QZL::SoundFXParam* set = sound ? sound->getFXParam(mSfxPage) : nullptr;
    DebugFont::PrintColor(kGreen, "【SFX】\n\n");
    PrintRow(0, "PAGE %d/%d\n", mPage, PAGE_NUM - 1);
    PrintRow(1, "ID     : %d/%d\n", mSfxPage, FxParamNum() - 1);
    PrintRow(2, "PRESET : %d/%d \"%s\"\n", mPreset, kMaxPreset, QZL::SoundFXParam::getPresetName(mPreset));
    for (int i = 0; i < kSfxFieldNum; ++i) {
        const SfxField& field = kSfxFields[i];
        char label[32];
        snprintf(label, sizeof(label), "%-20s: ", field.label);
        // Without a set the pointer is null and the rows show 0, so the page layout stays the
        // same.
        const uint8_t* at = set ? reinterpret_cast<const uint8_t*>(set->getParam()) + field.offset : nullptr;
        if (field.kind == SfxField::F32) {
            float value = 0.0f;
            if (at) {
                memcpy(&value, at, sizeof(value));
            }
            PrintRow(kSfxFirstFieldRow + i, "%s%7.1f/%7.1f\n", label, static_cast<double>(value),
                     static_cast<double>(field.hi));
        } else {
            uint32_t value = 0;
            // Byte fields are read as a single byte; copying four would mix the neighbouring
            // fields into the value.
            if (at && field.kind == SfxField::U8) {
                value = *at;
            } else if (at) {
                memcpy(&value, at, sizeof(value));
            }
            PrintRow(kSfxFirstFieldRow + i, "%s%5u  /%5u\n", label, value, static_cast<unsigned>(field.hi));
        }
    }
    PrintRow(25, "PLAY ID : %3d/%-3d (%s)\n", mOneshot.param.id, kMaxOneshot, OneshotPath(mOneshot.param.id));
    PrintChannelAndProfile();
}

void SoundViewer::HandleSystem(uint32_t repeat)
{
    QZL::Sound* sound = GetSound();
    const int step = HorizontalStep(repeat);
    // Row 0 is the page selector, and letting it through would index the type table at -1.
    if (!sound || step == 0 || mRow < 1) {
        return;
    }
    if (mRow <= 5) {
        const int type = kSystemTypes[mRow - 1];
        sound->setTuneVolume(type,
                             NUM_AddClampFloat(sound->getVolume(type), 0.01f * static_cast<float>(step), 0.0f, 1.0f));
    } else {
        // Rows 6-10 run through the same five types as rows 1-5, so row 8 gives index 2, SE. User
        // volumes are whole levels, unlike the tune volumes' fractions.
        const int type = kSystemTypes[mRow - 6];
        int level = sound->getVolumeLevel(type) + step;
        // Stepping right at the top level gives one more than getVolumeSteps, and this brings it
        // back before it is set.
        NUM_Clamp(&level, 0, sound->getVolumeSteps());
        sound->setVolumeLevel(type, level);
    }
}

void SoundViewer::DrawSystem()
{
    QZL::Sound* sound = GetSound();
    DebugFont::PrintColor(kGreen, "【システム設定】\n\n");
    PrintRow(0, "PAGE %d/%d\n", mPage, PAGE_NUM - 1);
    for (int i = 0; i < 5; ++i) {
        PrintRow(1 + i, "TuneVolume-%s: %4.2f\n", kSystemNames[i],
                 static_cast<double>(sound ? sound->getVolume(kSystemTypes[i]) : 0.0f));
    }
    for (int i = 0; i < 5; ++i) {
        PrintRow(6 + i, "UserVolume-%s: %3d/%d\n", kSystemNames[i], sound ? sound->getVolumeLevel(kSystemTypes[i]) : 0,
                 sound ? sound->getVolumeSteps() : 0);
    }
    GLPRIM_2DRect(0, 380.0f, 44.0f, 256.0f, 64.0f, kBox);
    DebugFont::PushLocate(384, 48);
    DebugFont::PrintColor(0xFFA0FFFF, "［システム情報］\n");
    DebugFont::PrintColor(kWhite, "  出力チャンネル：%dch\n", sound ? sound->getOutputChannels() : 0);
    DebugFont::PopLocate();
}

void SoundViewer::Update(float)
{
    DEVTOOL_DrawTitle("【サウンドテスト XAudio2】");
    if (!mLoaded) {
        // Until the file manager reports state 1 only the title is drawn, and the load is tried
        // again next frame.
        if (QZL::IO::FileManager::GetState() != 1) {
            return;
        }
        COMMONDATA_LoadSoundGroup(-1);
        mLoaded = true;
        // The constructor assumes the file exists, so the starting stream id is checked once here;
        // after that HandlePlay checks on each id change.
        CheckStreamFile();
    }

    QZL::Pad* pad = QZL::Pad::GetInstance();
    QZL::Pad::DeviceRecord* record = pad ? pad->GetPad(-1) : nullptr;
    // Without a pad the words are 0, so the pages are still drawn but nothing is edited or played.
    const uint32_t repeat = record ? record->buttons.repeat : 0;
    const uint32_t trigger = record ? record->buttons.trigger : 0;
    const uint32_t keys = pad ? pad->GetKeyboard().hold : 0;
    const bool ctrl = (keys & SNDTOOL_KEY_CTRL) != 0;
    mShift = (keys & SNDTOOL_KEY_SHIFT) != 0;

    // The row stays 0 after a page change, so the new page's handler sees the same left or right
    // press on its selector row and edits nothing with it.
    if (mRow == 0 && (repeat & (SNDTOOL_LEFT | SNDTOOL_RIGHT))) {
        mPage = NUM_StepWrap(mPage, HorizontalStep(repeat), 0, PAGE_NUM - 1);
        mRow = 0;
        mPart = 0;
    }
    if (repeat & (SNDTOOL_UP | SNDTOOL_DOWN)) {
        // Runs after the page change so that the row count is the new page's. Up wins when both
        // directions are set, and the part cursor goes back to the start value.
        mRow = NUM_StepWrap(mRow, (repeat & SNDTOOL_UP) ? -1 : 1, 0, kRows[mPage] - 1);
        mPart = 0;
    }

    QZL::Sound* sound = GetSound();
    if (mShift && sound) {
        for (int i = 0; i < sound->getChannelNum(); ++i) {
            QZL::SoundChannel* channel = sound->getChannel(i);
            if (channel) {
                // OR keeps the flags a channel already has; this repeats every frame while Shift
                // is held.
                channel->setFlags(channel->getFlags() | QZL::SoundChannel::FLAG_STOP_PENDING);
            }
        }
    }

    // The point circles the origin in the XZ plane, with the angle in degrees. At radius 3, angle
    // 0 gives (0, 0, 3) and angle 90 gives (-3, 0, 0).
    mMovingPoint._41 = -NUM_Sin(mAngle) * mRadius;
    mMovingPoint._43 = NUM_Cos(mAngle) * mRadius;
    const QZL::GameTime* time = QZL::GameTime::GetInstance();
    // The speed is in degrees per frame, scaled by the game time or by 1 without it. At 3 degrees
    // a full circle takes 120 frames.
    mAngle += (time ? time->GetScaledFrames() : 1.0f) * mRotationSpeed;
    if (mAngle > 360.0f) {
        mAngle -= 360.0f;
    }

    switch (mPage) {
    case PAGE_PLAY:
        HandlePlay(repeat, trigger, ctrl);
        DrawPlay();
        break;
    case PAGE_FIELD:
        HandleField(repeat, trigger);
        DrawField();
        break;
    case PAGE_SFX:
        HandleSfx(repeat, trigger);
        DrawSfx();
        break;
    default:
        HandleSystem(repeat);
        DrawSystem();
        break;
    }

    DEVTOOL_DrawAxisGrid();

    if (IsEndRequested()) {
        End();
    }
}

// Allocated from the application memory area; nothing here keeps the pointer, so the caller is the
// one that holds it.
QZL::IProcess* SOUNDVIEWER_Create()
{
    return new (QZL::Memory::AREA_TYPE_APP) SoundViewer();
}
