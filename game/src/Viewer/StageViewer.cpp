/*
 * Runs a page-driven stage tool in which each update reads the pad once and passes it to the
 * current page's handler, which both changes values and prints its rows. Choosing a stage requests
 * its files, the loading page waits until the file manager is idle before building the stage, and
 * the viewer page leads to three editors that return to it on cancel. The editors write straight
 * into the live stage and the shared water parameters; disk is touched only by a save row. The
 * pages share one cursor and sub-cursor, reset when the page changes. Going back to stage
 * selection unloads the stage first.
 */
#include "Viewer/StageViewer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "Action/Stage/StageWater.h"
#include "Camera/QZLCamera.h"
#include "CommonData/CommonData.h"
#include "Core/QZLSystem.h"
#include "Debug/DevTool.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLLogger.h"
#include "GameObject/QZLTask.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLLight.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLFile.h"
#include "IO/QZLFileManager.h"
#include "IO/QZLPad.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

// Direction bits are tested in the repeat and hold words, decide and cancel in the trigger word,
// and the control bit in the held-keys word.
const uint32_t kUp = 0x1000, kDown = 0x2000, kLeft = 0x4000, kRight = 0x8000;
const uint32_t kDecide = 0x1000000, kCancel = 0x2000000;
const uint32_t kRightCtrl = 0x40;
const uint32_t kTitle = 0xffffff00, kGreen = 0xff00ff00, kWhite = 0xffffffff;
// Row counts of the scene, hit and water editors. The cursor wraps at count - 1 while the handlers
// address rows by fixed number, so a new row means changing the count, the input branches and the
// printed rows together.
const int kSceneLines = 23, kHitLines = 6, kWaterLines = 28;

// The dark band the yellow title lies on: from just left of the title marks to past the end
// of the underline, over the title's line.
void TitleBand()
{
    // Half the screen width, so a 1280-wide screen passes 660 to the rectangle below. Without a
    // system it stays 0 and only a stub is drawn.
    float width = 0.0f;
    if (QZL::System* system = QZL::System::getInstance()) {
        width = static_cast<float>(system->getWidth() / 2);
    }
    GLPRIM_2DRect(0, 6.0f, 12.0f, width + 20.0f, 22.0f, 0x80000000);
}

void Title(const char* title)
{
    TitleBand();
    DEVTOOL_DrawTitle(title);
}

// -1, +1 or 0 for the left/right bits of a word.
int Dir(uint32_t word)
{
    // Left and right held together cancel out to 0.
    return ((word & kRight) ? 1 : 0) - ((word & kLeft) ? 1 : 0);
}

const char* OnOff(bool on)
{
    return on ? "ON" : "OFF";
}

// Channel shifts of a colour line: three channels R, G, B or four A, R, G, B.
const int kShiftRgb[] = {16, 8, 0};
// The alpha channel comes first here, so index 0 means alpha in a four-channel line but red in a
// three-channel one.
const int kShiftArgb[] = {24, 16, 8, 0};

// Prints a swatch and then the channel values on one line, with the selected one in brackets; a
// selection of -1 brackets none. For example 0xff204060 with three channels and selection 1 prints
// 32, [64] and 96, padded to three places.
void PrintColour(uint32_t colour, int channels, int selected)
{
    const int* shifts = channels == 3 ? kShiftRgb : kShiftArgb;
    // The swatch is forced opaque so that a colour with low alpha can still be seen.
    QZL::DebugFont::PrintColor(colour | 0xff000000, "■ ");
    char text[64] = "";
    for (int i = 0; i < channels; ++i) {
        // Each pass formats the text so far plus one value into a second buffer, because snprintf
        // must not read from the buffer it writes.
        char next[64];
        const int v = static_cast<int>((colour >> shifts[i]) & 0xff);
        snprintf(next, sizeof(next), i == selected ? "%s[%3d]%s" : "%s%3d%s", text, v, i + 1 < channels ? "," : "\n");
        snprintf(text, sizeof(text), "%s", next);
    }
    QZL::DebugFont::PrintColor(kWhite, "%s", text);
}

// The selected channel of a colour moved by d, each channel held within 0-255.
uint32_t AddChannel(uint32_t colour, int channels, int selected, int d)
{
    const int* shifts = channels == 3 ? kShiftRgb : kShiftArgb;
    int dr = 0, dg = 0, db = 0, da = 0;
    // The shift, not the index, picks the delta, so one switch serves both layouts: index 0 gives
    // shift 16 and moves red with three channels, but shift 24 and alpha with four.
    switch (shifts[selected]) {
    case 24: da = d; break;
    case 16: dr = d; break;
    case 8: dg = d; break;
    default: db = d; break;
    }
    return NUM_ArgbAdd(colour, dr, dg, db, da);
}

// Writes the block's raw bytes, so the file has exactly the in-memory layout and the caller's size
// must match it. The callers here drop the result, which leaves the log as the place where a
// failed write shows.
bool SaveBlock(int32_t stageIndex, const char* extension, const void* block, uint32_t size)
{
    const char* model = STAGE_GetModelName(stageIndex);
    char path[260];
    // The model name is both folder and file name: a model "abc" with extension "scn" gives
    // data/models/abc/abc.scn.
    snprintf(path, sizeof(path), "data/models/%s/%s.%s", model, model, extension);
    QZL::Logger::Print("シーンパラメータ保存 : %s, size:%d\n", path, static_cast<int>(size));
    const bool ok = QZL::IO::File::WriteAll(path, block, size);
    QZL::Logger::Print(ok ? "  成功\n" : "  失敗\n");
    return ok;
}

// One float line of the water editor: block offset, step and range.
struct WaterLine {
    const char* format;
    // Byte offset of the float from the start of the water parameters. A value of -1 marks a row
    // with no float of its own, printed as plain text.
    int offset;
    // Added once per left/right repeat; the result is then held within lo and hi.
    float step;
    float lo;
    float hi;
};

// Lines 1-8 and 11-23 of the water editor (the others are handled on their own).
const WaterLine kWaterFloats[] = {
    {"横サイズ       : %5.1f\n", 4, 0.1f, 0.1f, 999.9f},
    {"縦サイズ       : %5.1f\n", 8, 0.1f, 0.1f, 999.9f},
    {"原点 X         : %5.1f\n", 12, 0.1f, -99.99f, 99.99f},
    {"原点 Z         : %5.1f\n", 16, 0.1f, -99.99f, 99.99f},
    {"高さ           : %5.2f\n", 20, 0.01f, -99.99f, 99.99f},
    {"波の速度       : %7.5f\n", 24, 0.00001f, 0.00001f, 1.0f},
    {"フレネル項 垂直 : %0.2f\n", 84, 0.02f, 0.0f, 10.0f},
    {"フレネル項 平行 : %0.2f\n", 88, 0.02f, 0.0f, 10.0f},
    {"ライト水平角   : \n", -1, 0.0f, 0.0f, 0.0f},
    {"ライト仰角     : \n", -1, 0.0f, 0.0f, 0.0f},
    {"ライト色 R     : %0.2f\n", 44, 0.01f, 0.0f, 3.0f},
    {"ライト色 G     : %0.2f\n", 48, 0.01f, 0.0f, 3.0f},
    {"ライト色 B     : %0.2f\n", 52, 0.01f, 0.0f, 3.0f},
    {"スペキュラ色 R : %0.2f\n", 56, 0.01f, 0.0f, 3.0f},
    {"スペキュラ色 G : %0.2f\n", 60, 0.01f, 0.0f, 3.0f},
    {"スペキュラ色 B : %0.2f\n", 64, 0.01f, 0.0f, 3.0f},
    {"スペキュラ強度 : %0.2f\n", 92, 0.05f, 0.0f, 10.0f},
    {"UVリピート U   : %5.1f\n", 72, 0.1f, 0.0f, 99.0f},
    {"UVリピート V   : %5.1f\n", 108, 0.1f, 0.0f, 99.0f},
    {"UV速度 U       : %6.4f\n", 76, 0.0001f, -1.0f, 1.0f},
    {"UV速度 V       : %6.4f\n", 80, 0.0001f, -1.0f, 1.0f},
    {"UV2速度 U      : %6.4f\n", 96, 0.0001f, -1.0f, 1.0f},
    {"UV2速度 V      : %6.4f\n", 100, 0.0001f, -1.0f, 1.0f},
};

// The offset must be that of a float member, and -1 has to be filtered out first. The water page
// does so by handling rows 9 and 10 before it uses the table and by testing the sign when it
// prints.
float* WaterFloat(_STGWATER_PARAM_T* param, int offset)
{
    return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(param) + offset);
}

}  // namespace

StageViewer::StageViewer() : QZL::Process("")
{
    // The matrix type's default constructor leaves its elements unset, so this gives a valid basis
    // until a loaded stage supplies the real light direction.
    D3DXMatrixIdentity(&lightMatrix);
}

StageViewer::~StageViewer() {}

void StageViewer::Init()
{
    QZL::Logger::Log("%s", "void __thiscall StageViewer::OnInit(void)");
    page = PAGE_SELECT;
    cursor = 0;
    subCursor = 0;
    // Indices start at 0, so the tool opens on the second stage of the list.
    stageIndex = 1;
    obstacleId = 0;
    layoutId = 0;
    waveForce = 0.5f;
    showGrid = 0;
    STAGE_Init(&stage);
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->setClearColor(0xff404040);
        _GLCAM_T* camera = renderer->getCamera(0);
        GLCAM_Init(camera);
        GLCAM_SetMode(camera, GLCAM_MODE_FREE, 1);
    }
}

// Takes the stage down in a fixed order: tasks get a message and one run while the stage still
// exists, then the stage is unloaded, then its files are released. Files are released by
// stageIndex, so it must still name the loaded stage. It can also run when the tool ends from the
// selection page, after a stage was already unloaded there.
void StageViewer::UnloadStage()
{
    TSK_BroadcastInt(0x1, 0, 0, 0, 0, 0);
    TSK_ExecAll(false);
    STAGE_Unload(&stage);
    STAGE_ReleaseFiles(stageIndex);
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        // Entries already queued may still refer to the stage just unloaded, so both lists are
        // emptied before the renderer gets to them.
        renderer->purgeDrawLists(0);
        renderer->purgeDrawLists(1);
    }
}

void StageViewer::Release()
{
    QZL::Logger::Log("%s", "void __thiscall StageViewer::OnTerm(void)");
    UnloadStage();
    // Drops loads still pending, as when the tool is closed from the loading page.
    QZL::IO::FileManager::CancelAll();
}

void StageViewer::Update(float elapsed)
{
    // An end request takes effect only on the selection page. On the other pages it waits until
    // the user has cancelled back there, which unloads the stage on the way.
    if (page == PAGE_SELECT && IsEndRequested()) {
        End();
        return;
    }
    const DEVTOOL_PAD_T in = DEVTOOL_ReadPad();
    const uint32_t hold = in.hold, repeat = in.repeat, trigger = in.trigger, keys = in.keys, keysHeld = in.keysHeld;
    // The step of accelerating values doubles for every full 120 frames held.
    const float step = static_cast<float>(1 << std::min(20, static_cast<int>(holdTime / 120.0f)));

    // Remembered so that a page change made inside a handler can be detected after the switch.
    const int32_t before = page;
    switch (page) {
    case PAGE_SELECT: UpdateSelect(repeat, trigger); break;
    case PAGE_LOADING: UpdateLoading(); break;
    case PAGE_VIEWER: UpdateViewer(repeat, trigger, keys, keysHeld); break;
    case PAGE_SCENE: UpdateScene(repeat, trigger, step); break;
    case PAGE_HIT: UpdateHit(repeat, hold, trigger); break;
    default: UpdateWater(repeat, hold, trigger, keys, keysHeld); break;
    }
    // Row numbers mean different things on each page and the pages differ in length: row 27 of the
    // water editor would lie outside the viewer's five rows.
    if (page != before) {
        cursor = 0;
        subCursor = 0;
    }
    // The page order matters: every page from PAGE_VIEWER on has a loaded stage. The page is read
    // again after the handlers, so a cancel that has just unloaded the stage skips this call.
    if (page >= PAGE_VIEWER) {
        STAGE_ScrollMaterials(&stage);
    }
    // Counts sixtieths of a second while left or right is held and drops to 0 on release. It is
    // updated after the handlers, so a step uses the time up to the previous frame: 120 gives a
    // step of 2, 240 a step of 4.
    holdTime = (hold & (kLeft | kRight)) ? holdTime + elapsed * 60.0f : 0.0f;
    COMMONDATA_SetSoundListenerOffset(false);
    if (showGrid && !(keysHeld & QZL::Pad::KEY_F3)) {
        DEVTOOL_DrawAxisGrid();
    }
    ++frame;
}

void StageViewer::UpdateSelect(uint32_t repeat, uint32_t trigger)
{
    Title("【ステージビュワー ≪ステージ選択≫】");
    // Wraps at both ends, so stepping left from 0 reaches the last stage.
    stageIndex = NUM_StepWrap(stageIndex, Dir(repeat), 0, STAGE_INDEX_NUM - 1);
    QZL::DebugFont::Print("ステージ : %2d/%-2d 「%s」 \n", stageIndex, STAGE_INDEX_NUM - 1, STAGE_GetDispName(stageIndex));
    if (trigger & 0x1) {
        // Only starts the loading; the stage is built by the loading page once the files are in.
        // From here on stageIndex stays fixed until the selection page returns.
        STAGE_RequestFiles(stageIndex);
        page = PAGE_LOADING;
    }
}

void StageViewer::UpdateLoading()
{
    char title[160];
    snprintf(title, sizeof(title), "【ステージビュワー ≪ロード中≫ \"%s\"】", STAGE_GetDispName(stageIndex));
    Title(title);
    // Waits for the whole file manager, not just this stage's files, so any other pending load
    // holds the page here too.
    if (QZL::IO::FileManager::GetState() != QZL::IO::FileManager::STATE_IDLE) {
        return;
    }
    STAGE_Load(&stage, stageIndex);
    const _STGWATER_PARAM_T* water = STGWATER_GetInfo();
    const D3DXVECTOR3 dir(water->directionLightVector[0], water->directionLightVector[1],
                          water->directionLightVector[2]);
    // The light is kept as a matrix as well as a vector because the water page turns it about its
    // own axes and then reads its third row back as the direction.
    MTX_FromDirection(&lightMatrix, 2, &dir, true);
    page = PAGE_VIEWER;
}

void StageViewer::UpdateViewer(uint32_t repeat, uint32_t trigger, uint32_t keys, uint32_t keysHeld)
{
    // Holding F3 hides the text only; the input below still acts on the rows.
    if (!(keysHeld & QZL::Pad::KEY_F3)) {
        char title[160];
        snprintf(title, sizeof(title), "【ステージビュワー ≪ビュワー≫ \"%s\"】", STAGE_GetDispName(stageIndex));
        TitleBand();
        QZL::DebugFont::PrintColor(kTitle, "%s\n", title);
        QZL::DebugFont::PrintColor(kGreen, "F3  :デバッグ表示消す\n");
        QZL::DebugFont::PrintColor(kGreen, "Back:リセット\n");
        DEVTOOL_Row(cursor, 0, "グリッド       : %s\n", OnOff(showGrid));
        DEVTOOL_Row(cursor, 1, "モデル描画     : %s\n", OnOff(!(stage.viewFlags & STAGE_VIEW_NO_MODEL)));
        DEVTOOL_Row(cursor, 2, "シーン調整     : \n");
        DEVTOOL_Row(cursor, 3, "当たり判定調整 : \n");
        DEVTOOL_Row(cursor, 4, "水面調整       : \n");
    }
    // The rows above were printed with the old cursor, so the highlight follows a move one frame
    // later. The editors move the cursor before printing.
    cursor = NUM_StepWrap(cursor, ((repeat & kDown) ? 1 : 0) - ((repeat & kUp) ? 1 : 0), 0, 4);
    // The two toggles accept decide or left/right, while the three editor rows open on decide
    // alone.
    const bool change = (trigger & kDecide) || Dir(repeat) != 0;
    if (change && cursor == 0) {
        showGrid = !showGrid;
    } else if (change && cursor == 1) {
        stage.viewFlags ^= STAGE_VIEW_NO_MODEL;
    } else if ((trigger & kDecide) && cursor >= 2) {
        // Maps rows 2, 3 and 4 to PAGE_SCENE, PAGE_HIT and PAGE_WATER, which relies on those pages
        // being consecutive and in the order of the rows.
        page = PAGE_SCENE + (cursor - 2);
    }
    if (keys & QZL::Pad::KEY_BACK) {
        TSK_BroadcastInt(0x100, 0, 0, 0, 0, 0);
    }
    // Tested last, so cancel wins over a decide in the same frame. The unload comes before the
    // page change because the selection page is free to alter stageIndex.
    if (trigger & kCancel) {
        UnloadStage();
        page = PAGE_SELECT;
    }
}

void StageViewer::UpdateScene(uint32_t repeat, uint32_t trigger, float step)
{
    char title[160];
    snprintf(title, sizeof(title), "【ステージビュワー ≪シーン調整≫ \"%s\"】", STAGE_GetDispName(stageIndex));
    Title(title);
    cursor = NUM_StepWrap(cursor, ((repeat & kDown) ? 1 : 0) - ((repeat & kUp) ? 1 : 0), 0, kSceneLines - 1);
    // A reference to the live block, not a copy: each change below acts on the loaded stage, and
    // the save row writes this same memory.
    _STAGE_SCN_T& scn = stage.scn;
    const int d = Dir(repeat);
    // Only the colour channels and the alpha reference use the accelerating step; the other rows
    // move by a fixed amount per repeat.
    const int accel = d * static_cast<int>(step);
    const bool decide = (trigger & kDecide) != 0;

    // Lines 8-12 and 13-17 are the upper and lower filter.
    struct Filter {
        uint32_t flag;
        int32_t* blend;
        float* height;
        uint32_t* top;
        uint32_t* bottom;
    };
    // Pointers into the live block let one set of cases edit and print both filters.
    const Filter filters[2] = {
        {STAGE_SCN_UPPER_FILTER, &scn.upperBlend, &scn.upperHeight, &scn.upperColorTop, &scn.upperColorBottom},
        {STAGE_SCN_LOWER_FILTER, &scn.lowerBlend, &scn.lowerHeight, &scn.lowerColorTop, &scn.lowerColorBottom},
    };
    // Set when a fog value changed, so that the fog is handed to the graphics layer once after the
    // switch and not on every frame.
    bool fog = false;
    switch (cursor) {
    case 0: scn.fogNear = NUM_AddClampFloat(scn.fogNear, static_cast<float>(d), -1000.0f, 1000.0f); fog = d; break;
    case 1: scn.fogFar = NUM_AddClampFloat(scn.fogFar, static_cast<float>(d), -1000.0f, 1000.0f); fog = d; break;
    case 2:
        if (decide) {
            subCursor = NUM_StepWrap(subCursor, 1, 0, 2);
        }
        if (d) {
            scn.fogColor = AddChannel(scn.fogColor, 3, subCursor, accel);
            fog = true;
        }
        break;
    case 3: scn.alphaRef = NUM_StepWrap(scn.alphaRef, accel, 0, 255); break;
    case 4: scn.minX += 0.05f * d; break;
    case 5: scn.maxX += 0.05f * d; break;
    case 6: scn.minY += 0.05f * d; break;
    case 7: scn.maxY += 0.05f * d; break;
    case 18:
        if (d || decide) scn.flags ^= STAGE_SCN_WATER;
        break;
    case 19:
        if (d || decide) scn.flags ^= STAGE_SCN_SOUND_FX;
        break;
    // Wrapping within the table keeps paramId a valid index for the next row and for the print
    // below.
    case 20: paramId = NUM_StepWrap(paramId, d, 0, STAGE_PARAM_NUM - 1); break;
    case 21: scn.stageParam[paramId] += 0.01f * d; break;
    case 22:
        if (decide) SaveBlock(stageIndex, "scn", &scn, STAGE_SCN_SIZE);
        break;
    default: {
        // Rows 8-17 arrive here: the quotient picks the filter and the remainder its field. Row 15
        // gives 7 / 5 = 1 and 7 % 5 = 2, the height of the lower filter.
        const Filter& f = filters[(cursor - 8) / 5];
        switch ((cursor - 8) % 5) {
        case 0:
            if (d || decide) scn.flags ^= f.flag;
            break;
        case 1: *f.blend = NUM_StepWrap(*f.blend, d, 0, 5); break;
        case 2: *f.height = NUM_AddClampFloat(*f.height, static_cast<float>(d), 1.0f, 720.0f); break;
        default: {
            uint32_t* colour = (cursor - 8) % 5 == 3 ? f.top : f.bottom;
            if (decide) subCursor = NUM_StepWrap(subCursor, 1, 0, 3);
            if (d) *colour = AddChannel(*colour, 4, subCursor, accel);
            break;
        }
        }
        break;
    }
    }
    if (fog) {
        // The global fog and layer 0, as the stage sets them when it loads.
        GLFOG_Set(scn.fogNear, scn.fogFar, scn.fogColor, -1);
        GLFOG_Set(scn.fogNear, scn.fogFar, scn.fogColor, 0);
    }

    DEVTOOL_Row(cursor, 0, "フォグNear : %5.1fm\n", static_cast<double>(scn.fogNear));
    DEVTOOL_Row(cursor, 1, "フォグFar  : %5.1fm\n", static_cast<double>(scn.fogFar));
    DEVTOOL_Row(cursor, 2, "フォグ色   : ");
    PrintColour(scn.fogColor, 3, cursor == 2 ? subCursor : -1);
    DEVTOOL_Row(cursor, 3, "AlphaRef   : %d\n", scn.alphaRef);
    DEVTOOL_Row(cursor, 4, "左幅       : %6.2fm\n", static_cast<double>(scn.minX));
    DEVTOOL_Row(cursor, 5, "右幅       : %6.2fm\n", static_cast<double>(scn.maxX));
    DEVTOOL_Row(cursor, 6, "最低高度   : %6.2fm\n", static_cast<double>(scn.minY));
    DEVTOOL_Row(cursor, 7, "最高高度   : %6.2fm\n", static_cast<double>(scn.maxY));
    static const char* const kNames[2] = {"カラーフィルタ上", "カラーフィルタ下"};
    for (int i = 0; i < 2; ++i) {
        const Filter& f = filters[i];
        // Gives 8 and 13, matching the row arithmetic of the switch above.
        const int base = 8 + i * 5;
        DEVTOOL_Row(cursor, base, "%s      : %s\n", kNames[i], OnOff(scn.flags & f.flag));
        DEVTOOL_Row(cursor, base + 1, "%s 合成 : %s\n", kNames[i], GLDX_GetBlendModeName(*f.blend));
        DEVTOOL_Row(cursor, base + 2, "%s 高さ : %0.0f\n", kNames[i], static_cast<double>(*f.height));
        DEVTOOL_Row(cursor, base + 3, "%s 色↑ : ", kNames[i]);
        PrintColour(*f.top, 4, cursor == base + 3 ? subCursor : -1);
        DEVTOOL_Row(cursor, base + 4, "%s 色↓ : ", kNames[i]);
        PrintColour(*f.bottom, 4, cursor == base + 4 ? subCursor : -1);
    }
    DEVTOOL_Row(cursor, 18, "水面                  : %s\n", OnOff(scn.flags & STAGE_SCN_WATER));
    DEVTOOL_Row(cursor, 19, "サウンドエフェクト    : %s\n", OnOff(scn.flags & STAGE_SCN_SOUND_FX));
    DEVTOOL_Row(cursor, 20, "ステージ別パラメータID : %d/%d\n", paramId, STAGE_PARAM_NUM - 1);
    DEVTOOL_Row(cursor, 21, "ステージ別パラメータ   : %0.3f\n", static_cast<double>(scn.stageParam[paramId]));
    DEVTOOL_Row(cursor, 22, "パラメータ保存 : ");
    // The save row's text has no line end of its own.
    QZL::DebugFont::Print("\n");
    // Leaving keeps the edits in the live stage; they reach the disk only through row 22.
    if (trigger & kCancel) {
        page = PAGE_VIEWER;
    }
}

void StageViewer::UpdateHit(uint32_t repeat, uint32_t hold, uint32_t trigger)
{
    char title[160];
    snprintf(title, sizeof(title), "【ステージビュワー ≪当たり判定≫ \"%s\"】", STAGE_GetDispName(stageIndex));
    Title(title);
    cursor = NUM_StepWrap(cursor, ((repeat & kDown) ? 1 : 0) - ((repeat & kUp) ? 1 : 0), 0, kHitLines - 1);
    const int d = Dir(repeat);
    // Bound before the switch, so after row 0 changes obstacleId this still refers to the previous
    // slot. The code after the switch indexes the array again for that reason.
    _STGOBSTACLE_T& o = stage.obstacle[obstacleId];
    _GLCOLRECT_T& rect = o.prim.rect;
    switch (cursor) {
    case 0: obstacleId = NUM_StepWrap(obstacleId, d, 0, 6); break;
    case 1: rect.offset.x += 0.02f * d; break;
    case 2: rect.offset.y += 0.02f * d; break;
    case 3:
        if (d) {
            rect.halfWidth += 0.02f * d;
            // A slot too narrow to stand on leaves the collisions until it is widened again.
            if (rect.halfWidth < 0.0001f) {
                GLCOL_DeactivatePrim(&o.prim);
                rect.halfHeight = 0.0f;
            } else {
                // Called on every change that leaves the slot wide enough, so it also brings back
                // one that had been taken out. The half height returns to a fixed 0.5, not to an
                // earlier value.
                GLCOL_ActivatePrim(&o.prim);
                rect.halfHeight = 0.5f;
            }
        }
        break;
    case 4:
        // Goes through the stage's own function with the new angle, one unit per repeat, where the
        // rows above write the rectangle directly.
        if (d) STAGE_SetObstacleAngle(&stage, obstacleId, o.angle + d);
        break;
    default: {
        // Uses the hold word, so the layout moves on every frame the key is down. It stops at 0
        // and 6 without wrapping, and the layout is set again each frame even at an end.
        const int h = Dir(hold);
        if (h) {
            layoutId = NUM_ClampInt(layoutId + h, 0, 6);
            STAGE_SetObstacles(&stage, layoutId);
        }
        break;
    }
    }
    // The rows above write offset and size directly, so the primitive is brought up to date
    // afterwards, for the slot that is selected now.
    GLCOL_UpdateRect(&stage.obstacle[obstacleId].prim);
    const _STGOBSTACLE_T& shown = stage.obstacle[obstacleId];
    DEVTOOL_Row(cursor, 0, "判定ID : %2d/%d\n", obstacleId, 6);
    DEVTOOL_Row(cursor, 1, "POS X  : %5.2f\n", static_cast<double>(shown.prim.rect.offset.x));
    DEVTOOL_Row(cursor, 2, "POS Y  : %5.2f\n", static_cast<double>(shown.prim.rect.offset.y));
    DEVTOOL_Row(cursor, 3, "WIDTH  : %5.2f\n", static_cast<double>(shown.prim.rect.halfWidth));
    DEVTOOL_Row(cursor, 4, "ROT    : %4.0f\n", static_cast<double>(shown.angle));
    DEVTOOL_Row(cursor, 5, "SUB ID : %d\n", layoutId);
    if (trigger & kCancel) {
        page = PAGE_VIEWER;
    }
}

void StageViewer::UpdateWater(uint32_t repeat, uint32_t hold, uint32_t trigger, uint32_t keys, uint32_t keysHeld)
{
    char title[160];
    snprintf(title, sizeof(title), "【ステージビュワー ≪水面≫ \"%s\"】", STAGE_GetDispName(stageIndex));
    Title(title);
    cursor = NUM_StepWrap(cursor, ((repeat & kDown) ? 1 : 0) - ((repeat & kUp) ? 1 : 0), 0, kWaterLines - 1);
    _STGWATER_PARAM_T* water = STGWATER_GetInfo();
    const int d = Dir(repeat);
    if (cursor == 0) {
        water->divisions += d;
        // Any value outside 16-64 becomes 16: stepping up from 64 returns to 16, and stepping down
        // from 16 stays there.
        if (water->divisions < 16 || water->divisions > 64) {
            water->divisions = 16;
        }
    } else if (cursor == 9 || cursor == 10) {
        // Rows 9 and 10 must be caught before the table branch, since their entries have no float.
        // They read the hold word and turn the light by 2 on each frame held.
        const int h = Dir(hold);
        if (h) {
            MTX_RotateLocal(&lightMatrix, cursor == 9 ? 1 : 0, 2.0f * h);
        }
        D3DXVECTOR3 dir(lightMatrix._31, lightMatrix._32, lightMatrix._33);
        // Repeated rotations gather rounding error, so the stored direction is brought back to
        // unit length.
        D3DXVec3Normalize(&dir, &dir);
        water->directionLightVector[0] = dir.x;
        water->directionLightVector[1] = dir.y;
        water->directionLightVector[2] = dir.z;
        // Shows the light's axes only while one of its two rows is selected.
        GLPRIM_AxisTri(0, 1, &lightMatrix, 1.0f);
    } else if (cursor >= 1 && cursor <= 23) {
        // The table starts at row 1, hence the - 1: row 6 reads entry 5, the float at offset 24
        // with a step of 0.00001.
        const WaterLine& line = kWaterFloats[cursor - 1];
        float* v = WaterFloat(water, line.offset);
        *v = NUM_AddClampFloat(*v, line.step * d, line.lo, line.hi);
    } else if (cursor == 24) {
        water->envMap = NUM_StepWrap(water->envMap, d, 0, 1);
    } else if (cursor == 25) {
        water->normalMap = NUM_StepWrap(water->normalMap, d, 0, 1);
    } else if (cursor == 26) {
        waveForce = NUM_AddClampFloat(waveForce, 0.01f * d, 0.01f, 1.0f);
    }
    if (trigger & kDecide) {
        // Decide saves on the last row; on every other row it drops a wave of the current force on
        // the water.
        if (cursor == 27) {
            SaveBlock(stageIndex, "wat", water, STGWATER_WAT_SIZE);
        } else {
            // A random point on the surface: a width of 10 gives x between -5 and 5, and depth
            // bounds z likewise.
            const D3DXVECTOR3 point(NUM_RandFloat(-water->width * 0.5f, water->width * 0.5f), water->height,
                                    NUM_RandFloat(-water->depth * 0.5f, water->depth * 0.5f));
            STGWATER_AddWave(&point, waveForce);
        }
    }
    if ((keysHeld & kRightCtrl) && (keys & QZL::Pad::KEY_DELETE)) {
        STGWATER_LoadShader();
    }

    DEVTOOL_Row(cursor, 0, "分割数         : %d/%d\n", water->divisions, 64);
    for (int i = 1; i <= 23; ++i) {
        const WaterLine& line = kWaterFloats[i - 1];
        // The two light angle rows have no number to show, so their text is printed as it stands.
        if (line.offset < 0) {
            DEVTOOL_Row(cursor, i, "%s", line.format);
        } else {
            char text[128];
            snprintf(text, sizeof(text), line.format, static_cast<double>(*WaterFloat(water, line.offset)));
            DEVTOOL_Row(cursor, i, "%s", text);
        }
    }
    DEVTOOL_Row(cursor, 24, "環境マップ     : %d/%d\n", water->envMap, 1);
    DEVTOOL_Row(cursor, 25, "ノーマルマップ : %d/%d\n", water->normalMap, 1);
    DEVTOOL_Row(cursor, 26, "水面への力     : %4.2f\n", static_cast<double>(waveForce));
    DEVTOOL_Row(cursor, 27, "パラメータ保存\n");
    if (trigger & kCancel) {
        page = PAGE_VIEWER;
    }
}

void StageViewer::Draw()
{
    if (page != PAGE_HIT) {
        return;
    }
    // Brightness rises and falls with the frame counter.
    const uint32_t phase = frame % 512;
    // A triangle wave over 512 frames: it climbs from 0 to 255 by phase 255, holds 255 at phase
    // 256 and falls back to 0 at phase 511.
    const uint32_t b = phase < 256 ? phase : 511 - phase;
    // Puts the brightness into red and green and keeps blue and alpha full, so the colour swings
    // between blue and white; 0x80 gives 0xff8080ff.
    const uint32_t pulse = ((b | b << 8) << 8) | 0xff0000ff;
    // Seven slots, the same 0-6 range that the hit page lets obstacleId take.
    for (int i = 0; i < 7; ++i) {
        GLCOL_DrawColor(&stage.obstacle[i].prim, i == obstacleId ? pulse : 0xffffffff);
    }
    const _STAGE_SCN_T& scn = stage.scn;
    const D3DXVECTOR3 c[4] = {D3DXVECTOR3(scn.minX, scn.maxY, 0.0f), D3DXVECTOR3(scn.maxX, scn.maxY, 0.0f),
                              D3DXVECTOR3(scn.maxX, scn.minY, 0.0f), D3DXVECTOR3(scn.minX, scn.minY, 0.0f)};
    for (int i = 0; i < 4; ++i) {
        // The modulo joins the last corner to the first, closing the outline of the scene's
        // limits.
        GLPRIM_Line(0, 1, &c[i], &c[(i + 1) % 4], pulse, pulse);
    }
}

QZL::IProcess* STAGEVIEWER_Create()
{
    return new (QZL::Memory::AREA_TYPE_APP) StageViewer();
}
