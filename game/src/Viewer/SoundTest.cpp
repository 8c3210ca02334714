/*
 * Plays streams and one-shot sounds with editable volume, pan and pitch ramps, and adjusts the
 * volume settings per category. The whole tool state sits in one file-level record, which the
 * input handlers change and the drawing functions print. Init requests the sound data, and Update
 * waits for the files before loading them and running one of two pages, playback or settings. On
 * both pages input comes before drawing, so the text shows the values just changed. Row numbers
 * are the link between the two halves: a handler and its drawing function must agree on them.
 */
#include "Viewer/SoundTest.h"

#include <cstdio>

#include "CommonData/CommonData.h"
#include "Debug/DevTool.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLPrimitive.h"
#include "IO/QZLFile.h"
#include "IO/QZLFileManager.h"
#include "IO/QZLPad.h"
#include "SoundDS/GLSND.h"
#include "Utility/QZLNumFunction.h"
#include "Viewer/SoundToolRows.h"

namespace {

// Row counts include the page row 0, so the last rows are 13 and 10.
const int kPlaybackRows = 14;
const int kSettingsRows = 11;
// The largest valid ids, not counts: streams run from 0 to 21 and one-shots from 0 to 269.
const int kMaxStream = 21;
const int kMaxOneshot = 269;
const int kMaxFade = 999;
const int kMaxSfx = 30;
const float kStep = 0.02f;

const uint32_t kWhite = 0xFFFFFFFF;
const uint32_t kGreen = 0xFFA0FFA0;
const uint32_t kGrey = 0xFF808080;

// Settings rows 1-5 and 6-10: MASTER, BGM, SE, VOICE, AMBIENT.
const int kSettingCategories[5] = {4, 0, 1, 2, 3};
const char* const kSettingNames[5] = {"MASTER ", "BGM    ", "SE     ", "VOICE  ", "AMBIENT"};

// Exists once for the whole program, so every SoundTest object works on the same state.
struct ToolState {
    bool loaded;
    int32_t page;
    int32_t row;
    int32_t column;
    SoundTest::PARAM_T stream;
    bool filePresent;
    SoundTest::PARAM_T oneshot;
    _GLSND_T* lastChannel;
};

ToolState s_tool;

// Volume and pitch rest at 1 and pan at 0, with no ramp times, so an untouched sound gets its
// start values at once.
SoundTest::PARAM_T DefaultParam()
{
    return {0, {1.0f, 1.0f, 0}, {0.0f, 0.0f, 0}, {1.0f, 1.0f, 0}, 0, 0, 0};
}

// Clears the loaded flag as well, which makes Update wait for the files again. The stream file is
// taken as present until the first change of id checks it.
void ResetState()
{
    s_tool = {};
    s_tool.stream = DefaultParam();
    s_tool.oneshot = DefaultParam();
    s_tool.filePresent = true;
}

// Ids 0 to 12 are music, 13 and up ambient sound.
int StreamCategory(int id)
{
    return id >= 13 ? GLSND_CATEGORY_AMBIENT : GLSND_CATEGORY_BGM;
}

// Ids 0 to 109 are sound effects, 110 to 265 voices, and 266 and up ambient sound.
int OneshotCategory(int id)
{
    return id <= 109 ? GLSND_CATEGORY_SE : id <= 265 ? GLSND_CATEGORY_VOICE : GLSND_CATEGORY_AMBIENT;
}

// Called only when the stream id changes, which keeps the file lookup out of the other frames. An
// empty file counts as absent. The result only greys the row; Play does not consult it.
void CheckStreamFile()
{
    char path[256];
    snprintf(path, sizeof(path), "%s/%s.ogg", GLSND_GetStreamRootDir(), GLSND_GetStreamName(s_tool.stream.id));
    s_tool.filePresent = QZL::IO::File::GetSize(QZL::Path(path)) > 0;
}

// Start value at once; with a time, the ramp to the end value over that many frames.
void ApplyRamp(void (*set)(_GLSND_T*, float, int), _GLSND_T* channel, const SoundTest::RAMP_T& ramp)
{
    // A volume ramp from 0.2 to 1 over 60 frames makes two calls, (0.2, -1) and then (1, 60). The
    // start must be set first, or the ramp would begin from whatever value the channel had. With
    // time 0 the end value is ignored.
    if (ramp.time != 0) {
        set(channel, ramp.start, -1);
        set(channel, ramp.end, ramp.time);
    } else {
        set(channel, ramp.start, 0);
    }
}

// Starts the selected stream or one-shot and applies its three ramps.
void Play(bool stream)
{
    _GLSND_T* channel = nullptr;
    const SoundTest::PARAM_T& param = stream ? s_tool.stream : s_tool.oneshot;
    if (stream) {
        channel = GLSND_PlayStream(StreamCategory(param.id), param.id, true);
    } else {
        // The slots hold nothing until loaded; a loaded sound loads no second time.
        GLSND_Load(param.id);
        // The last argument tells whether an effect is selected, any number other than 0 counting
        // as one.
        channel = GLSND_Play(OneshotCategory(param.id), param.id, false, GLSND_GetSFX() != 0);
    }
    // Stored before the null test, so a failed start also replaces the earlier channel.
    s_tool.lastChannel = channel;
    if (!channel) {
        return;
    }
    ApplyRamp(GLSND_SetVolume, channel, param.volume);
    ApplyRamp(GLSND_SetPan, channel, param.pan);
    ApplyRamp(GLSND_SetPitch, channel, param.pitch);
}

// Picks the ramp by row offset (0 volume, 1 pan, otherwise pitch) while the shared column picks
// the field within it. Volume and pitch stop at 0.01 rather than 0, and pan runs from -1 to 1.
void EditRampRow(SoundTest::PARAM_T* param, int which, int step)
{
    if (which == 0) {
        SNDTOOL_EditRamp(&param->volume, s_tool.column, step, kStep, 0.01f, 1.0f);
    } else if (which == 1) {
        SNDTOOL_EditRamp(&param->pan, s_tool.column, step, kStep, -1.0f, 1.0f);
    } else {
        SNDTOOL_EditRamp(&param->pitch, s_tool.column, step, kStep, 0.01f, 2.0f);
    }
}

// A fade row: left and right step its frames (0..999, wrapping); answers whether button 1 runs
// the row's operation.
bool FadeRow(int32_t* fade, int step, uint32_t trigger)
{
    if (step != 0) {
        *fade = NUM_StepWrap(*fade, step, 0, kMaxFade);
    }
    return (trigger & SNDTOOL_PLAY) != 0;
}

// Applies one frame of input to the selected row of the playback page. Rows 1 to 5 belong to the
// stream, 6 to 12 to the one-shot and 13 to the effect; row 0 is left to Update.
void HandlePlayback(uint32_t repeat, uint32_t trigger, bool ctrl)
{
    // Left wins when both directions are pressed.
    const int step = (repeat & SNDTOOL_LEFT) ? -1 : (repeat & SNDTOOL_RIGHT) ? 1 : 0;
    const int row = s_tool.row;
    // On the stream's ramp rows the part buttons move the column. This comes before the switch, so
    // a step in the same frame already edits the new column.
    if (row >= 2 && row <= 4) {
        const int columnStep = (repeat & SNDTOOL_PART_BACK) ? -1 : (repeat & SNDTOOL_PART_FORWARD) ? 1 : 0;
        if (columnStep != 0) {
            s_tool.column = NUM_StepWrap(s_tool.column, columnStep, 0, 2);
        }
    }
    switch (row) {
    case 1:
        if (step != 0) {
            s_tool.stream.id = NUM_StepWrap(s_tool.stream.id, step, 0, kMaxStream);
            CheckStreamFile();
        }
        if (trigger & SNDTOOL_PLAY)
            Play(true);
        if (trigger & SNDTOOL_STOP)
            GLSND_StopAll(0, s_tool.stream.stopFade);
        break;
    case 2:
    case 3:
    case 4:
        if (step != 0)
            EditRampRow(&s_tool.stream, row - 2, step);
        if (trigger & SNDTOOL_PLAY)
            Play(true);
        break;
    case 5:
        // FadeRow changes the time before the call reads it, so a step and a press in the same
        // frame use the new value.
        if (FadeRow(&s_tool.stream.stopFade, step, trigger))
            GLSND_StopAll(0, s_tool.stream.stopFade);
        break;
    case 6:
        if (step != 0)
            s_tool.oneshot.id = NUM_StepWrap(s_tool.oneshot.id, step, 0, kMaxOneshot);
        if (trigger & SNDTOOL_PLAY)
            Play(false);
        break;
    case 7:
    case 8:
    case 9:
        // The one-shot's ramp rows move the column with Ctrl plus left or right; without Ctrl the
        // same buttons edit the value.
        if (step != 0 && ctrl) {
            s_tool.column = NUM_StepWrap(s_tool.column, step, 0, 2);
        } else if (step != 0) {
            EditRampRow(&s_tool.oneshot, row - 7, step);
        }
        if (trigger & SNDTOOL_PLAY)
            Play(false);
        break;
    case 10:
        if (FadeRow(&s_tool.oneshot.stopFade, step, trigger))
            GLSND_StopAll(0, s_tool.oneshot.stopFade);
        break;
    case 11:
        if (FadeRow(&s_tool.oneshot.pauseFade, step, trigger))
            GLSND_PauseAll(0, s_tool.oneshot.pauseFade);
        break;
    case 12:
        if (FadeRow(&s_tool.oneshot.resumeFade, step, trigger))
            GLSND_ResumeAll(s_tool.oneshot.resumeFade);
        break;
    case 13:
        // The effect number is held by the sound library, not by the tool state, so it is read
        // back, stepped and written again. Pressing play on this row restarts the one-shot so that
        // the change can be heard.
        if (step != 0)
            GLSND_SetSFX(NUM_StepWrap(GLSND_GetSFX(), step, 0, kMaxSfx));
        if (trigger & SNDTOOL_PLAY)
            Play(false);
        break;
    default:
        break;
    }
}

const char* Mark(int row)
{
    return SNDTOOL_Mark(s_tool.row == row);
}

void PrintRamp(int row, const char* label, const SoundTest::RAMP_T& ramp, bool extraLine)
{
    SNDTOOL_PrintRamp(s_tool.row == row, s_tool.column, label, ramp);
    if (extraLine) {
        QZL::DebugFont::Print("\n");
    }
}

// Prints three rows in the order EditRampRow expects: volume, pan, pitch. The first row is 2 for
// the stream and 7 for the one-shot, matching the cases in HandlePlayback.
void PrintRampRows(int first, const SoundTest::PARAM_T& param)
{
    PrintRamp(first, "VOLUME  : ", param.volume, false);
    PrintRamp(first + 1, "PAN     : ", param.pan, false);
    PrintRamp(first + 2, "PITCH   : ", param.pitch, true);
}

void PrintColumnHeader()
{
    QZL::DebugFont::PrintColor(0xFFA0A0A0, "　           start   end time\n");
}

void DrawPlayback()
{
    using QZL::DebugFont;
    DebugFont::PrintColor(kGreen, "【再生】\n\n");
    DebugFont::PrintColor(kWhite, "%sPAGE %d/%d\n", Mark(0), s_tool.page, 1);

    GLSND_PrintStream(384, SNDTOOL_Section("■ 【ストリーム】\n"));
    DebugFont::PrintColor(s_tool.filePresent ? kWhite : kGrey, "%sPLAY ID : %3d/%-3d (%s)\n", Mark(1), s_tool.stream.id,
                          kMaxStream, GLSND_GetStreamName(s_tool.stream.id));
    PrintColumnHeader();
    PrintRampRows(2, s_tool.stream);
    DebugFont::PrintColor(kWhite, "%sSTOP FADE : %d\n", Mark(5), s_tool.stream.stopFade);

    int x = 0;
    int y = 0;
    GLSND_PrintChannel(384, SNDTOOL_Section("■ 【単音】\n"));
    // The history is placed relative to where the text cursor stands after the channel section, so
    // it follows any change in the layout above it.
    DebugFont::GetLocate(&x, &y);
    GLSND_PrintHistory(384, y + 270);
    DebugFont::PrintColor(kWhite, "%sPLAY ID : %3d/%-3d (%s)\n", Mark(6), s_tool.oneshot.id, kMaxOneshot,
                          GLSND_GetSoundName(s_tool.oneshot.id));
    PrintColumnHeader();
    PrintRampRows(7, s_tool.oneshot);
    DebugFont::PrintColor(kWhite, "%sSTOP FADE   : %d\n", Mark(10), s_tool.oneshot.stopFade);
    DebugFont::PrintColor(kWhite, "%sPAUSE FADE  : %d\n", Mark(11), s_tool.oneshot.pauseFade);
    DebugFont::PrintColor(kWhite, "%sRESUME FADE : %d\n\n", Mark(12), s_tool.oneshot.resumeFade);
    DebugFont::PrintColor(kWhite, "%sSFX : %2d/%-2d \"%s\"\n", Mark(13), GLSND_GetSFX(), kMaxSfx,
                          GLSND_GetSFXName(GLSND_GetSFX()));

    GLPRIM_2DRect(0, 380.0f, 44.0f, 256.0f, 64.0f, 0x800000A0);
    // Moves the cursor into the memory panel; the matching pop puts it back, so later text is not
    // drawn there.
    DebugFont::PushLocate(384, 48);
    DebugFont::PrintColor(0xFFA0FFFF, "［メモリ情報］\n");
    DebugFont::PrintColor(kWhite, "  ロード数      ：%d\n", GLSND_GetLoadNum());
    // Dividing by 1024.0 makes the value a double, as the format needs: 1536 bytes print as 1.5.
    DebugFont::PrintColor(kWhite, "  バッファサイズ：%6.1f[KB]\n", GLSND_GetLoadBufferSize() / 1024.0);
    DebugFont::PrintColor(kWhite, "  ファイルサイズ：%6.1f[KB]\n", GLSND_GetLoadFileSize() / 1024.0);
    DebugFont::PopLocate();
}

// Rows 1 to 5 change the tune volumes in steps of 0.01 from 0 to 1, rows 6 to 10 the user volumes
// in whole steps from 0 to 100. Values stop at their limits instead of wrapping round.
void HandleSettings(uint32_t repeat)
{
    // Unlike on the playback page, left and right pressed together cancel out.
    const int step = ((repeat & SNDTOOL_RIGHT) ? 1 : 0) - ((repeat & SNDTOOL_LEFT) ? 1 : 0);
    if (step == 0 || s_tool.row < 1) {
        return;
    }
    if (s_tool.row <= 5) {
        const int category = kSettingCategories[s_tool.row - 1];
        GLSND_SetTuneVolume(
            category, NUM_AddClampFloat(GLSND_GetTuneVolume(category), 0.01f * static_cast<float>(step), 0.0f, 1.0f));
    } else {
        // Row 7, for example, gives index 1, which is category 0, shown as BGM.
        const int category = kSettingCategories[s_tool.row - 6];
        int value = GLSND_GetUserVolume(category) + step;
        NUM_Clamp(&value, 0, 100);
        GLSND_SetUserVolume(category, value);
    }
}

void DrawSettings()
{
    using QZL::DebugFont;
    DebugFont::PrintColor(kGreen, "【システム設定】\n\n");
    DebugFont::PrintColor(kWhite, "%sPAGE %d/%d\n", Mark(0), s_tool.page, 1);
    for (int i = 0; i < 5; ++i) {
        DebugFont::PrintColor(kWhite, "%sTuneVolume-%s: %4.2f\n", Mark(1 + i), kSettingNames[i],
                              static_cast<double>(GLSND_GetTuneVolume(kSettingCategories[i])));
    }
    DebugFont::Print("\n");
    for (int i = 0; i < 5; ++i) {
        DebugFont::PrintColor(kWhite, "%sUserVolume-%s: %d/%d\n", Mark(6 + i), kSettingNames[i],
                              GLSND_GetUserVolume(kSettingCategories[i]), 100);
    }
    DebugFont::Print("\n");
}

}  // namespace

SoundTest::SoundTest() : QZL::Process("")
{
    ResetState();
}

SoundTest::~SoundTest()
{
}

// Resets the state again because it outlives the object and may have changed since construction.
// The sound group is only requested here; Update loads it once the files are in.
void SoundTest::Init()
{
    QZL::Logger::Log("%s", "void __thiscall SoundTest::OnInit(void)");
    ResetState();
    COMMONDATA_RequestSoundGroup(-1);
}

void SoundTest::Release()
{
    // Playback stops before the sound group is released. The effect is set back to 0 because that
    // setting belongs to the sound library and would outlast the tool.
    GLSND_StopAll(0, 0);
    GLSND_SetSFX(0);
    COMMONDATA_ReleaseSoundGroup(-1);
    QZL::Logger::Log("%s", "void __thiscall SoundTest::OnTerm(void)");
}

void SoundTest::Update(float)
{
    DEVTOOL_DrawTitle("【サウンドテスト DirectSound】");
    // Until the file manager reports state 1, the title is all that is drawn, and neither input
    // nor an end request is handled. The group is then loaded once and the flag skips this block
    // from there on.
    if (!s_tool.loaded) {
        if (QZL::IO::FileManager::GetState() != 1) {
            return;
        }
        COMMONDATA_LoadSoundGroup(-1);
        s_tool.loaded = true;
    }

    QZL::Pad* pad = QZL::Pad::GetInstance();
    QZL::Pad::DeviceRecord* record = pad ? pad->GetPad(-1) : nullptr;
    const uint32_t repeat = record ? record->buttons.repeat : 0;
    const uint32_t trigger = record ? record->buttons.trigger : 0;
    const bool ctrl = pad && (pad->GetKeyboard().hold & SNDTOOL_KEY_CTRL) != 0;

    // Pages change only from row 0. With two pages, either direction leads to the other one.
    if (s_tool.row == 0 && (repeat & (SNDTOOL_LEFT | SNDTOOL_RIGHT))) {
        s_tool.page = NUM_StepWrap(s_tool.page, (repeat & SNDTOOL_LEFT) ? -1 : 1, 0, 1);
        s_tool.row = 0;
        s_tool.column = 0;
    }
    // Taken after the page change, so the row wraps within the page now shown.
    const int rows = s_tool.page == 0 ? kPlaybackRows : kSettingsRows;
    if (repeat & (SNDTOOL_UP | SNDTOOL_DOWN)) {
        s_tool.row = NUM_StepWrap(s_tool.row, (repeat & SNDTOOL_UP) ? -1 : 1, 0, rows - 1);
        // Every row change returns to the first column, so a ramp row is always entered at its
        // start value.
        s_tool.column = 0;
    }
    if (s_tool.page == 0) {
        HandlePlayback(repeat, trigger, ctrl);
        DrawPlayback();
    } else {
        HandleSettings(repeat);
        DrawSettings();
    }

    if (IsEndRequested()) {
        End();
    }
}

// This and the getters after it read the file-level state, so they report the tool as a whole
// rather than one object.
bool SoundTest::IsLoaded()
{
    return s_tool.loaded;
}

int SoundTest::GetPage()
{
    return s_tool.page;
}

int SoundTest::GetRow()
{
    return s_tool.row;
}

int SoundTest::GetColumn()
{
    return s_tool.column;
}

bool SoundTest::IsFilePresent()
{
    return s_tool.filePresent;
}

const SoundTest::PARAM_T& SoundTest::GetStream()
{
    return s_tool.stream;
}

const SoundTest::PARAM_T& SoundTest::GetOneshot()
{
    return s_tool.oneshot;
}

// Null before the first play and after a start that failed. It is not cleared when the sound ends,
// so a non-null result does not mean that something is still playing.
_GLSND_T* SoundTest::GetLastChannel()
{
    return s_tool.lastChannel;
}

QZL::IProcess* SOUNDTEST_Create()
{
    return new (QZL::Memory::AREA_TYPE_APP) SoundTest();
}
