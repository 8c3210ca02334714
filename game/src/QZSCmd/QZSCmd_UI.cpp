// Interface command groups 33-35.
#include "QZSCmd/QZSCmd_UI.h"

#include "QZSCmd/Id/QZSCmdId_UI.h"
#include "QZSCmd/Id/QZSCmdId_UITsr.h"
#include "QZSCmd/Id/QZSCmdId_UIRgba.h"

#include "QZSCmd/QZSCmdOperand.h"

#include <cstring>

#include "Core/QZLPtr32.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/QZLTexture.h"
#include "IO/QZLPad.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLNumFunction.h"

namespace {

// Drives interface cells from scripts: what a cell shows, where it sits and how it is coloured.
// The three handlers follow one path: Sub picks the command, one or two operands are decoded, and
// an Inline cursor reads the remaining words in order, so that its position after the last read is
// the next instruction. Set commands pass a value on, while move commands build a run record,
// mostly starting at the cell's current value, and hand that over. Arguments out of range are
// dropped after their words have been read, so a refused command does not throw the script off.
typedef unsigned int Word;

// Replaced through QZSCmd_SetTextureFinder; both the given name and its "_EN" counterpart are
// looked up with it.
QZSCMD_TEXTUREFINDER s_findTexture = GLTEX_Find;

// Longest name whose "_EN" counterpart is looked up, with its terminator.
constexpr size_t ALT_NAME_SIZE = 64;

// Pad bits that skip or hurry a text reveal: action 0 or the left stick down skips, holding
// action 1 reveals faster.
constexpr uint32_t kSkipBits = 0x1002000;
constexpr uint32_t kHurryBit = 0x2000000;

using namespace QZSCmdOperand;
inline uint32_t FloatBits(float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}
inline _QZLIF_CELL_T* Cell(const Word* operand)
{
    return QZL::PtrOf<_QZLIF_CELL_T>(LoadU(operand));
}
inline const char* Text(const Word* operand)
{
    return QZL::PtrOf<const char>(LoadU(operand));
}
// Results of group 33 go to registers 3 and 6, those of group 34 to register 6 only.
inline void Result(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_RESULT] = v;
    pReg->r[SREG_RESULT2] = v;
}
inline void Result2(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_RESULT2] = v;
}

#define QZSCMD_BAD_SUB()                                 \
    do {                                                 \
        QZL_ASSERT(0&&"スクリプトコマンドが不正です。"); \
        return nullptr;                                  \
    } while (0)

// Reads the inline words that follow a command and its operands.
struct Inline {
    // The next unread word. Reading moves it on, so the order of the calls has to match the order
    // of the words in the code.
    Word* p;

    uint32_t U() { return *p++; }
    int32_t I() { return static_cast<int32_t>(*p++); }
    float F() { return LoadF(p++); }
    // A text stored in the code, NUL-terminated and padded to whole words.
    const char* T()
    {
        const char* text = reinterpret_cast<const char*>(p);
        p += strlen(text) / 4 + 1;
        return text;
    }
};

// ---- Run records ----

// An ease word above half the duration becomes half the duration (whole frames).
int32_t Ease(int32_t ease, uint32_t duration)
{
    const float half = static_cast<float>(duration) * 0.5f;
    // With a duration of 15 the half is 7.5: an ease of 10 becomes 7, an ease of 7 stays. With a
    // duration of 0 any positive ease becomes 0.
    return static_cast<float>(ease) > half ? static_cast<int32_t>(half) : ease;
}

NUM_INTERPF_T RunF(uint32_t flags, float from, float to, uint32_t duration, int32_t ease)
{
    // Fields not set below start at zero. The current value starts at from, so the run begins
    // without a jump.
    NUM_INTERPF_T r = {};
    r.flags = flags;
    r.current = from;
    r.from = from;
    r.to = to;
    r.duration = static_cast<float>(duration);
    r.ease = Ease(ease, duration);
    return r;
}

NUM_INTERPV3_T RunV3(uint32_t flags, const float* from, const float* to, uint32_t duration, int32_t ease)
{
    // The sizes come from the record's arrays, so from and to must each point at a full set of
    // components; a two-part value such as a size has to be filled up by the caller.
    NUM_INTERPV3_T r = {};
    r.flags = flags;
    memcpy(r.current, from, sizeof(r.current));
    memcpy(r.from, from, sizeof(r.from));
    memcpy(r.to, to, sizeof(r.to));
    r.duration = static_cast<float>(duration);
    r.ease = Ease(ease, duration);
    return r;
}

NUM_INTERPV4_T RunV4(uint32_t flags, const float* from, const float* to, uint32_t duration, int32_t ease)
{
    // Used for the four corner coordinates of a texture range as well as for the four channels of
    // a colour.
    NUM_INTERPV4_T r = {};
    r.flags = flags;
    memcpy(r.current, from, sizeof(r.current));
    memcpy(r.from, from, sizeof(r.from));
    memcpy(r.to, to, sizeof(r.to));
    r.duration = static_cast<float>(duration);
    r.ease = Ease(ease, duration);
    return r;
}

// ---- Textures ----

// The texture and, for a name ending in "_JP", its "_EN" counterpart. A name too long for
// the work buffer has no counterpart.
_GL2DOBJ_T* FindTexture(const char* name, _GL2DOBJ_T** alternative)
{
    *alternative = nullptr;
    // The plain name decides: if it is not found, the counterpart is not tried and the caller
    // leaves the cell's texture as it was.
    _GL2DOBJ_T* texture = s_findTexture(name);
    if (!texture) {
        return nullptr;
    }
    const size_t length = strlen(name);
    // The length is tested first, because name + length - 3 would point before the text for names
    // shorter than three characters. The upper limit leaves room for the terminator: at most 63
    // characters go into 64 bytes.
    if (length >= 3 && length < ALT_NAME_SIZE && strcmp(name + length - 3, "_JP") == 0) {
        char english[ALT_NAME_SIZE];
        memcpy(english, name, length - 3);
        // Four bytes, so the terminator is copied along. "BTN_JP" has 6 characters: 3 are kept and
        // "_EN" makes it "BTN_EN". If that texture does not exist the counterpart stays null.
        memcpy(english + length - 3, "_EN", 4);
        *alternative = s_findTexture(english);
    }
    return texture;
}

// Sub-commands 11 and 12: a texture with a range.
void SetTextureRange(_QZLIF_CELL_T* cell, const char* name, Inline& in)
{
    // The range is read before the texture is looked up, so the cursor passes all four words even
    // if the lookup fails. The order is start and extent in u, then start and extent in v.
    const float u = in.F();
    const float width = in.F();
    const float v = in.F();
    const float height = in.F();
    _GL2DOBJ_T* alternative;
    if (_GL2DOBJ_T* texture = FindTexture(name, &alternative)) {
        QZLIF_SetTexture(cell, texture, alternative);
        QZLIF_SetU(cell, u, width);
        QZLIF_SetV(cell, v, height);
    }
}

// Sub-commands 13 and 14: the whole texture.
void SetTextureWhole(_QZLIF_CELL_T* cell, const char* name)
{
    _GL2DOBJ_T* alternative;
    if (_GL2DOBJ_T* texture = FindTexture(name, &alternative)) {
        QZLIF_SetTexture(cell, texture, alternative);
    }
}

// Sub-command 17: the range's window slides to a new start and keeps its extent.
void SlideRange(_QZLIF_CELL_T* cell, Inline& in)
{
    const uint32_t flags = in.U();
    // The new start is an integer word here, while the set commands for u and v take float words.
    const float s = static_cast<float>(in.I());
    const uint32_t duration = in.U();
    const int32_t ease = in.I();
    const int32_t axis = in.I();
    if (axis == 0) {
        // Corners 0 and 1 share the left edge and 2 and 3 the right one, so the width is the
        // difference between 2 and 0. A range of 10, 10, 42, 42 sent to 100 runs to 100, 100, 132,
        // 132.
        const float w = cell->u.current[2] - cell->u.current[0];
        const float to[4] = {s, s, s + w, s + w};
        const NUM_INTERPV4_T run = RunV4(flags, cell->u.current, to, duration, ease);
        QZLIF_MoveU(cell, &run);
    } else if (axis == 1) {
        // In v the top edge belongs to corners 0 and 2 and the bottom edge to 1 and 3, hence the
        // alternating targets. A range of 0, 16, 0, 16 sent to 64 runs to 64, 80, 64, 80.
        const float h = cell->v.current[1] - cell->v.current[0];
        const float to[4] = {s, s + h, s, s + h};
        const NUM_INTERPV4_T run = RunV4(flags, cell->v.current, to, duration, ease);
        QZLIF_MoveV(cell, &run);
    }
}

// Sub-commands 18 and 19. A grid of no glyphs a row, or a place past the ten digits of a
// 32-bit value, is refused with a warning: the cell keeps its digit.
void SetNumber(QZS_T* pQzs, const unsigned int* pc, _QZLIF_CELL_T* cell, int32_t value, Inline& in, bool hide)
{
    const int32_t place = in.I();
    const int32_t perRow = in.I();
    float grid[4];
    // The grid is read before the check below, so a refused number still leaves the cursor at the
    // next instruction.
    for (float& g : grid) {
        g = in.F();
    }
    if (perRow == 0 || place > 10) {
        // The warning names the script and the address of the command word, so that the faulty
        // spot can be found in the code image.
        QZL::Logger::Warning("Script[%s] : 数字の指定が不正です。(桁%d 1行%d)(pc%08x)", pQzs->name, place, perRow,
                             QZL::AddrOf(pc));
        return;
    }
    QZLIF_SetNumber(cell, value, place, perRow, grid, hide);
}

// A corner word of the per-corner sub-commands: 0 to 3, else refused with a warning.
bool ValidCorner(QZS_T* pQzs, const unsigned int* pc, int32_t corner)
{
    if (corner >= 0 && corner < 4) {
        return true;
    }
    QZL::Logger::Warning("Script[%s] : 頂点番号が不正です。(%d)(pc%08x)", pQzs->name, corner, QZL::AddrOf(pc));
    return false;
}

// Sub-command 22: true once the text is revealed and held for the hold frames.
bool TextDone(_QZLIF_CELL_T* cell, uint32_t hold, int32_t skippable)
{
    // A cell with no text, or with a rate that would never advance the reveal, must not hold up
    // the script forever.
    if (!cell->text || cell->revealRate <= 0.0f) {
        return true;
    }
    // The hold is converted from frames into reveal units, so one counter covers both phases. With
    // 20 characters, a rate of 0.5 and a hold of 30 the end is 20 + 30 * 0.5 = 35.
    const float end = static_cast<float>(cell->textLength) + static_cast<float>(hold) * cell->revealRate;
    QZL::Pad* pad = QZL::Pad::GetInstance();
    if (skippable && pad) {
        const QZL::Pad::DeviceRecord* record = pad->GetPad(-1);
        if (record) {
            if (record->buttons.trigger & kSkipBits) {
                // Jumps past the hold as well, so the comparison at the end succeeds in this same
                // call.
                cell->reveal = end;
            }
            if (record->buttons.hold & kHurryBit) {
                // Adds three times the normal rate, scaled by the frames that have passed, for as
                // long as the button is held. The hold phase is shortened too, as it lies on the
                // same counter.
                cell->reveal += QZL::GameTime::GetInstance()->GetScaledFrames() * cell->revealRate * 3.0f;
            }
        }
    }
    return cell->reveal >= end;
}

// ---- Group 34 helpers ----

typedef void (*SETF)(_QZLIF_CELL_T*, float);
typedef void (*MOVEF)(_QZLIF_CELL_T*, const NUM_INTERPF_T*);

// In this table and the ones below the index is the script's axis word. The order has to match the
// cell's own arrays, because MoveAxis uses the same index for the start value and for the
// function.
const SETF kSetPos[3] = {QZLIF_SetPosX, QZLIF_SetPosY, QZLIF_SetPosZ};
const MOVEF kMovePos[3] = {QZLIF_MovePosX, QZLIF_MovePosY, QZLIF_MovePosZ};
const SETF kSetRot[3] = {QZLIF_SetRotX, QZLIF_SetRotY, QZLIF_SetRotZ};
const MOVEF kMoveRot[3] = {QZLIF_MoveRotX, QZLIF_MoveRotY, QZLIF_MoveRotZ};
const SETF kSetScale[3] = {QZLIF_SetScaleX, QZLIF_SetScaleY, QZLIF_SetScaleZ};
const MOVEF kMoveScale[3] = {QZLIF_MoveScaleX, QZLIF_MoveScaleY, QZLIF_MoveScaleZ};
const SETF kSetSize[2] = {QZLIF_SetSizeW, QZLIF_SetSizeH};
const MOVEF kMoveSize[2] = {QZLIF_MoveSizeW, QZLIF_MoveSizeH};
const SETF kSetOffset[2] = {QZLIF_SetOffsetX, QZLIF_SetOffsetY};

// Axis words outside the table do nothing.
void SetAxis(const SETF* table, int count, _QZLIF_CELL_T* cell, int32_t axis, float value)
{
    if (axis >= 0 && axis < count) {
        table[axis](cell, value);
    }
}

// A one-component run of a parameter: words flags, target, duration, ease, axis.
void MoveAxis(const MOVEF* table, const NUM_INTERPF_T* runs, int count, _QZLIF_CELL_T* cell, Inline& in)
{
    const uint32_t flags = in.U();
    const float target = in.F();
    const uint32_t duration = in.U();
    const int32_t ease = in.I();
    const int32_t axis = in.I();
    if (axis >= 0 && axis < count) {
        // Starting from the present value lets a new run take over from an unfinished one without
        // a jump.
        const NUM_INTERPF_T run = RunF(flags, runs[axis].current, target, duration, ease);
        table[axis](cell, &run);
    }
}

void Current3(const NUM_INTERPF_T* runs, float out[3])
{
    for (int i = 0; i < 3; ++i) {
        // Takes the present values, not the targets, of three separate runs to start a joint one
        // from.
        out[i] = runs[i].current;
    }
}

// ---- Group 35 helpers ----

typedef void (*SETCH)(_QZLIF_CELL_T*, int);
typedef void (*SETVCH)(_QZLIF_CELL_T*, int, int);
typedef void (*MOVEVCH)(_QZLIF_CELL_T*, int, const NUM_INTERPF_T*);

// Channel order in this table and the three below is red, green, blue, alpha, the same as Unpack
// delivers and as the first index of the cell's colour array.
const SETCH kSetColor[4] = {QZLIF_SetColorR, QZLIF_SetColorG, QZLIF_SetColorB, QZLIF_SetColorA};
const MOVEF kMoveColor[4] = {QZLIF_MoveColorR, QZLIF_MoveColorG, QZLIF_MoveColorB, QZLIF_MoveColorA};
const SETVCH kSetVertex[4] = {QZLIF_SetVertexR, QZLIF_SetVertexG, QZLIF_SetVertexB, QZLIF_SetVertexA};
const MOVEVCH kMoveVertex[4] = {QZLIF_MoveVertexR, QZLIF_MoveVertexG, QZLIF_MoveVertexB, QZLIF_MoveVertexA};

bool PerCorner(const _QZLIF_CELL_T* cell)
{
    // Decides whether a colour command addresses the four corners one by one or the cell as a
    // whole.
    return (cell->flags & QZLIF_FLAG_VERTEX_COLOR) != 0;
}

bool ValidChannel(int32_t channel)
{
    return channel >= 0 && channel < 4;
}

// Packed ARGB as red, green, blue, alpha floats.
void Unpack(uint32_t argb, float out[4])
{
    // The packed word has alpha on top, while the output has it last: 0x80FF4000 becomes 255, 64,
    // 0, 128. The values stay in the range 0 to 255 and are not scaled to 1.
    out[0] = static_cast<float>((argb >> 16) & 0xFF);
    out[1] = static_cast<float>((argb >> 8) & 0xFF);
    out[2] = static_cast<float>(argb & 0xFF);
    out[3] = static_cast<float>(argb >> 24);
}

void CornerRgba(const _QZLIF_CELL_T* cell, int corner, float out[4])
{
    for (int channel = 0; channel < 4; ++channel) {
        // The colour array is indexed by channel first and corner second, so one corner's colour
        // has to be gathered across the channels.
        out[channel] = cell->colour[channel][corner].current;
    }
}

// One channel of one corner to a target, from that corner's own value.
void RunCorner(_QZLIF_CELL_T* cell, int corner, int channel, uint32_t flags, float target, uint32_t duration,
               int32_t ease)
{
    // Corners of different colours each start from where they are and meet at the common target.
    const NUM_INTERPF_T run = RunF(flags, cell->colour[channel][corner].current, target, duration, ease);
    kMoveVertex[channel](cell, corner, &run);
}

// All channels of one corner to a packed colour.
void RunCornerPacked(_QZLIF_CELL_T* cell, int corner, uint32_t flags, uint32_t target, uint32_t duration,
                     int32_t ease)
{
    float from[4], to[4];
    CornerRgba(cell, corner, from);
    Unpack(target, to);
    const NUM_INTERPV4_T run = RunV4(flags, from, to, duration, ease);
    QZLIF_MoveVertexColor(cell, corner, &run);
}

// One channel: on each corner in per-corner mode, else on the whole cell.
void RunChannel(_QZLIF_CELL_T* cell, int channel, uint32_t flags, float target, uint32_t duration, int32_t ease)
{
    if (PerCorner(cell)) {
        for (int corner = 0; corner < 4; ++corner) {
            RunCorner(cell, corner, channel, flags, target, duration, ease);
        }
        return;
    }
    // Outside per-corner mode corner 0 stands for the whole cell, so its value is the start.
    const NUM_INTERPF_T run = RunF(flags, cell->colour[channel][0].current, target, duration, ease);
    kMoveColor[channel](cell, &run);
}

// Per-corner setter of a selector (0..3 a channel, 4 a packed colour).
void SetCorner(_QZLIF_CELL_T* cell, int32_t selector, int corner, uint32_t value)
{
    // A selector of 4 takes the value as packed ARGB; 0 to 3 take it as one channel's integer.
    // Other selectors change nothing.
    if (selector == 4) {
        QZLIF_SetVertexColor(cell, corner, value);
    } else if (ValidChannel(selector)) {
        kSetVertex[selector](cell, corner, static_cast<int32_t>(value));
    }
}

// Corners of a gradient's two ends: vertical top (0, 2) and bottom (1, 3), horizontal left
// (0, 1) and right (2, 3).
const int kVertical[2][2] = {{0, 2}, {1, 3}};
// Each row is one end of the gradient, in the order in which the script gives the two values.
const int kHorizontal[2][2] = {{0, 1}, {2, 3}};

void SetGradient(_QZLIF_CELL_T* cell, const int (*ends)[2], Inline& in)
{
    const int32_t selector = in.I();
    // Inside braces the reads run from left to right, so the first word belongs to the first end.
    // As arguments of a function call their order would not be fixed.
    const uint32_t values[2] = {in.U(), in.U()};
    for (int end = 0; end < 2; ++end) {
        for (int corner : ends[end]) {
            // Both corners of an end get the same value, which makes the colour vary along one
            // direction only.
            SetCorner(cell, selector, corner, values[end]);
        }
    }
}

void RunGradient(_QZLIF_CELL_T* cell, const int (*ends)[2], Inline& in)
{
    const uint32_t flags = in.U();
    // These targets are float words, whereas the single-channel colour moves take integer words
    // and convert them.
    const float targets[2] = {in.F(), in.F()};
    const uint32_t duration = in.U();
    const int32_t ease = in.I();
    const int32_t channel = in.I();
    // Checked after the last read, and needed because the channel becomes an index into the colour
    // array and the function table.
    if (!ValidChannel(channel)) {
        return;
    }
    for (int end = 0; end < 2; ++end) {
        for (int corner : ends[end]) {
            RunCorner(cell, corner, channel, flags, targets[end], duration, ease);
        }
    }
}

void RunGradientPacked(_QZLIF_CELL_T* cell, const int (*ends)[2], Inline& in)
{
    const uint32_t flags = in.U();
    const uint32_t targets[2] = {in.U(), in.U()};
    const uint32_t duration = in.U();
    const int32_t ease = in.I();
    for (int end = 0; end < 2; ++end) {
        for (int corner : ends[end]) {
            // The packed form needs no channel word: all four channels of a corner run together.
            RunCornerPacked(cell, corner, flags, targets[end], duration, ease);
        }
    }
}

}  // namespace

void QZSCmd_SetTextureFinder(QZSCMD_TEXTUREFINDER finder)
{
    // Null brings back the default lookup, so the pointer can be called without a test.
    s_findTexture = finder ? finder : GLTEX_Find;
}

// ---- group 33: cells, flags, textures, digits, texts ----

unsigned int* QZSCmd_UI(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    Word* a;
    Word* b;
    const uint32_t sub = Sub(pc);
    // Handled ahead of the rest because it has no operand; the decoding below would take the
    // following instruction for one.
    if (sub == QZSCMD_UI_DELALL) {
        QZLIF_DeleteAll();
        return pc + 1;
    }
    // Sub-commands with a second operand (a mask, a value, a name or a text).
    const bool pair = (sub >= QZSCMD_UI_FLAGTEST && sub <= QZSCMD_UI_PRI) || sub == QZSCMD_UI_TEXR ||
                      sub == QZSCMD_UI_TEXALLR || sub == QZSCMD_UI_NUM || sub == QZSCMD_UI_NUMZ || sub == QZSCMD_UI_TEXTR;
    // Refused before any operand is decoded, so that an unknown number does not read words of
    // unknown meaning.
    if (sub > QZSCMD_UI_WAITTEXT) {
        QZSCMD_BAD_SUB();
    }
    // The cursor starts behind the operands. Choosing the wrong count here would shift all inline
    // reads of the command.
    Inline in{pair ? QZS_GetOperand2(pQzs, pReg, &a, &b, pc) : QZS_GetOperand(pQzs, pReg, &a, pc)};
    if (sub == QZSCMD_UI_CELL) {
        // The one command here whose operand is a cell index. Its answer is the address which the
        // commands below expect as operand A, or 0 if there is no such cell.
        _QZLIF_CELL_T* cell = QZLIF_Cell(LoadI(a));
        Result(pReg, cell ? QZL::AddrOf(cell) : 0);
        return in.p;
    }
    _QZLIF_CELL_T* cell = Cell(a);
    switch (sub) {
    case QZSCMD_UI_DEL: QZLIF_Delete(cell); break;
    // Answers the masked bits themselves, not 1: flags 0x6 tested with 0x4 give 4.
    case QZSCMD_UI_FLAGTEST: Result(pReg, cell->flags & LoadU(b)); break;
    case QZSCMD_UI_FLAGON: cell->flags |= LoadU(b); break;
    case QZSCMD_UI_FLAGOFF: cell->flags &= ~LoadU(b); break;
    case QZSCMD_UI_UFLAGTEST: Result(pReg, cell->userFlags & LoadU(b)); break;
    case QZSCMD_UI_UFLAGON: cell->userFlags |= LoadU(b); break;
    case QZSCMD_UI_UFLAGOFF: cell->userFlags &= ~LoadU(b); break;
    case QZSCMD_UI_BLEND: cell->blend = LoadI(b); break;
    case QZSCMD_UI_PRI: cell->priority = LoadI(b); break;
    case QZSCMD_UI_TEX: {
        // The name comes first in the code and the four range words behind it. In TEXR the name is
        // reached through operand B, and the range follows the operands directly.
        const char* name = in.T();
        SetTextureRange(cell, name, in);
        break;
    }
    case QZSCMD_UI_TEXR: SetTextureRange(cell, Text(b), in); break;
    case QZSCMD_UI_TEXALL: SetTextureWhole(cell, in.T()); break;
    case QZSCMD_UI_TEXALLR: SetTextureWhole(cell, Text(b)); break;
    case QZSCMD_UI_SETU: {
        // The start is read in its own statement, because the order of two reads within one
        // argument list is not fixed and start and extent could change places.
        const float start = in.F();
        QZLIF_SetU(cell, start, in.F());
        break;
    }
    case QZSCMD_UI_SETV: {
        const float start = in.F();
        QZLIF_SetV(cell, start, in.F());
        break;
    }
    case QZSCMD_UI_SLIDE: SlideRange(cell, in); break;
    // The value is operand B, so a script can show a register; place and grid are inline. This
    // command and the next differ only in the hide flag.
    case QZSCMD_UI_NUM: SetNumber(pQzs, pc, cell, LoadI(b), in, false); break;
    case QZSCMD_UI_NUMZ: SetNumber(pQzs, pc, cell, LoadI(b), in, true); break;
    case QZSCMD_UI_TEXT: {
        // The rate lies before the text in the code and is therefore read first.
        const float rate = in.F();
        QZLIF_SetText(cell, in.T(), rate);
        break;
    }
    case QZSCMD_UI_TEXTR: QZLIF_SetText(cell, Text(b), in.F()); break;
    case QZSCMD_UI_WAITTEXT: {
        const uint32_t hold = in.U();
        const int32_t skippable = in.I();
        // Until the text is done the handler returns no next position, and the command is decoded
        // afresh on the next try. The progress is kept in the cell's reveal counter, not in the
        // script.
        if (!TextDone(cell, hold, skippable)) {
            return nullptr;  // tried again next frame
        }
        break;
    }
    default: break;
    }
    // Correct only if the case has read all of its inline words.
    return in.p;
}

// ---- group 34: position, offset, rotation, scale, size ----

unsigned int* QZSCmd_UITsr(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    Word* a;
    Word* b;
    const uint32_t sub = Sub(pc);
    if (sub > QZSCMD_UITSR_MOVESIZE) {
        QZSCMD_BAD_SUB();
    }
    // These sub-commands take a value through operand B, so that it can come from a register. The
    // others find their values inline.
    const bool pair = sub == QZSCMD_UITSR_SETPOS1 || sub == QZSCMD_UITSR_SETPOSR || sub == QZSCMD_UITSR_SETOFS1 ||
                      sub == QZSCMD_UITSR_SETROT1 || sub == QZSCMD_UITSR_SETSCL1 || sub == QZSCMD_UITSR_SETSIZE1;
    Inline in{pair ? QZS_GetOperand2(pQzs, pReg, &a, &b, pc) : QZS_GetOperand(pQzs, pReg, &a, pc)};
    _QZLIF_CELL_T* cell = Cell(a);
    switch (sub) {
    case QZSCMD_UITSR_GETPOS: {
        const int32_t axis = in.I();
        // An axis outside 0 to 2 leaves the result register as it was, so the script then sees its
        // earlier content.
        if (axis >= 0 && axis < 3) {
            Result2(pReg, FloatBits(cell->pos[axis].current));
        }
        break;
    }
    case QZSCMD_UITSR_SETPOS1: SetAxis(kSetPos, 3, cell, in.I(), LoadF(b)); break;
    case QZSCMD_UITSR_SETPOS:
    case QZSCMD_UITSR_SETROT:
    case QZSCMD_UITSR_SETSCL: {
        D3DXVECTOR3 v;
        v.x = in.F();
        v.y = in.F();
        v.z = in.F();
        // The three commands have the same layout, a cell and three floats, and differ only in the
        // function called.
        auto set = sub == QZSCMD_UITSR_SETPOS ? QZLIF_SetPos : sub == QZSCMD_UITSR_SETROT ? QZLIF_SetRot : QZLIF_SetScale;
        set(cell, &v);
        break;
    }
    case QZSCMD_UITSR_SETPOSR: {
        Word* y;
        Word* z;
        // Operand B already holds x. The two further operands are decoded one after the other from
        // the cursor, which must move along so that z is looked for behind y.
        in.p = QZS_GetOperand(pQzs, pReg, &y, in.p);
        in.p = QZS_GetOperand(pQzs, pReg, &z, in.p);
        const D3DXVECTOR3 v(LoadF(b), LoadF(y), LoadF(z));
        QZLIF_SetPos(cell, &v);
        break;
    }
    case QZSCMD_UITSR_MOVEPOS1: {
        const uint32_t flags = in.U();
        const float target = in.F();
        const uint32_t duration = in.U();
        const int32_t ease = in.I();
        const int32_t mode = in.I();
        if (mode >= 0 && mode < 6) {
            // Modes 0 to 2 move an axis to the target, 3 to 5 by the target. With y at 100 and a
            // target word of 20, mode 1 runs to 20 and mode 4 runs to 120.
            const int axis = mode % 3;
            const float from = cell->pos[axis].current;
            const NUM_INTERPF_T run = RunF(flags, from, mode < 3 ? target : from + target, duration, ease);
            kMovePos[axis](cell, &run);
        }
        break;
    }
    case QZSCMD_UITSR_MOVEPOS: {
        const uint32_t flags = in.U();
        float to[3] = {in.F(), in.F(), in.F()};
        const uint32_t duration = in.U();
        const int32_t ease = in.I();
        const int32_t relative = in.I();
        float from[3];
        Current3(cell->pos, from);
        // A nonzero word makes the three floats distances from the present position, so they are
        // turned into targets before the run is built.
        if (relative) {
            for (int i = 0; i < 3; ++i) {
                to[i] += from[i];
            }
        }
        const NUM_INTERPV3_T run = RunV3(flags, from, to, duration, ease);
        QZLIF_MovePos(cell, &run);
        break;
    }
    case QZSCMD_UITSR_SETOFS1: SetAxis(kSetOffset, 2, cell, in.I(), LoadF(b)); break;
    case QZSCMD_UITSR_SETOFS: {
        const float x = in.F();
        QZLIF_SetOffset(cell, x, in.F());
        break;
    }
    case QZSCMD_UITSR_SETROT1: SetAxis(kSetRot, 3, cell, in.I(), LoadF(b)); break;
    case QZSCMD_UITSR_MOVEROT1: MoveAxis(kMoveRot, cell->rot, 3, cell, in); break;
    case QZSCMD_UITSR_MOVEROT:
    case QZSCMD_UITSR_MOVESCL: {
        const uint32_t flags = in.U();
        const float to[3] = {in.F(), in.F(), in.F()};
        const uint32_t duration = in.U();
        const int32_t ease = in.I();
        float from[3];
        // The start has to come from the same property that the run will drive, so the sub-command
        // is tested here and again when the function is chosen.
        Current3(sub == QZSCMD_UITSR_MOVEROT ? cell->rot : cell->scale, from);
        const NUM_INTERPV3_T run = RunV3(flags, from, to, duration, ease);
        (sub == QZSCMD_UITSR_MOVEROT ? QZLIF_MoveRot : QZLIF_MoveScale)(cell, &run);
        break;
    }
    case QZSCMD_UITSR_SETSCL1: SetAxis(kSetScale, 3, cell, in.I(), LoadF(b)); break;
    case QZSCMD_UITSR_MOVESCL1: MoveAxis(kMoveScale, cell->scale, 3, cell, in); break;
    case QZSCMD_UITSR_SETSIZE1: SetAxis(kSetSize, 2, cell, in.I(), LoadF(b)); break;
    case QZSCMD_UITSR_SETSIZE: {
        const float width = in.F();
        QZLIF_SetSize(cell, width, in.F());
        break;
    }
    case QZSCMD_UITSR_SIZEUV:
        // Makes the cell as large as its texture range: u from 10 to 42 and v from 0 to 16 give a
        // size of 32 by 16. The current range counts, so during a range move the size of that
        // moment is taken.
        QZLIF_SetSize(cell, cell->u.current[2] - cell->u.current[0], cell->v.current[1] - cell->v.current[0]);
        break;
    case QZSCMD_UITSR_GETUW: Result2(pReg, FloatBits(cell->u.current[2] - cell->u.current[0])); break;
    case QZSCMD_UITSR_GETVH: Result2(pReg, FloatBits(cell->v.current[1] - cell->v.current[0])); break;
    case QZSCMD_UITSR_MOVESIZE1: MoveAxis(kMoveSize, cell->size, 2, cell, in); break;
    case QZSCMD_UITSR_MOVESIZE: {
        const uint32_t flags = in.U();
        const float width = in.F();
        const float height = in.F();
        const uint32_t duration = in.U();
        const int32_t ease = in.I();
        // A size has two parts but travels in a three-part run; the third stays 0 at both ends.
        const float from[3] = {cell->size[0].current, cell->size[1].current, 0.0f};
        const float to[3] = {width, height, 0.0f};
        const NUM_INTERPV3_T run = RunV3(flags, from, to, duration, ease);
        QZLIF_MoveSize(cell, &run);
        break;
    }
    default: break;
    }
    return in.p;
}

// ---- group 35: colours ----

unsigned int* QZSCmd_UIRgba(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    Word* a;
    Word* b;
    const uint32_t sub = Sub(pc);
    if (sub > QZSCMD_UIRGBA_FADETO) {
        QZSCMD_BAD_SUB();
    }
    // Only these two take a second operand: the colour value in one, the blend factor in the
    // other.
    const bool pair = sub == QZSCMD_UIRGBA_COLOR || sub == QZSCMD_UIRGBA_LERPCOLOR;
    Inline in{pair ? QZS_GetOperand2(pQzs, pReg, &a, &b, pc) : QZS_GetOperand(pQzs, pReg, &a, pc)};
    _QZLIF_CELL_T* cell = Cell(a);
    switch (sub) {
    case QZSCMD_UIRGBA_COLOR: {
        const int32_t selector = in.I();
        // The value is operand B and the selector is inline. Selector 4 reads the value as packed
        // ARGB, 0 to 3 as a signed integer for one channel.
        if (selector == 4) {
            QZLIF_SetColor(cell, LoadU(b));
        } else if (ValidChannel(selector)) {
            kSetColor[selector](cell, LoadI(b));
        }
        break;
    }
    case QZSCMD_UIRGBA_MOVECOLOR1: {
        const uint32_t flags = in.U();
        // The target is an integer word from the channel's 0 to 255 scale, so 128 becomes 128.0f.
        // Reading it as a float word would give a value close to zero.
        const float target = static_cast<float>(in.U());
        const uint32_t duration = in.U();
        const int32_t ease = in.I();
        const int32_t channel = in.I();
        if (ValidChannel(channel)) {
            RunChannel(cell, channel, flags, target, duration, ease);
        }
        break;
    }
    case QZSCMD_UIRGBA_MOVECOLOR: {
        const uint32_t flags = in.U();
        const uint32_t target = in.U();
        const uint32_t duration = in.U();
        const int32_t ease = in.I();
        // In per-corner mode each corner needs a run of its own from its own colour; a single run
        // for the cell would have just one start.
        if (PerCorner(cell)) {
            for (int corner = 0; corner < 4; ++corner) {
                RunCornerPacked(cell, corner, flags, target, duration, ease);
            }
        } else {
            float from[4], to[4];
            CornerRgba(cell, 0, from);
            Unpack(target, to);
            const NUM_INTERPV4_T run = RunV4(flags, from, to, duration, ease);
            QZLIF_MoveColor(cell, &run);
        }
        break;
    }
    case QZSCMD_UIRGBA_VCOLOR: {
        // The order of words is selector, corner, value. The corner moves further down have the
        // flags first and the corner second.
        const int32_t selector = in.I();
        const int32_t corner = in.I();
        const uint32_t value = in.U();
        if (ValidCorner(pQzs, pc, corner)) {
            SetCorner(cell, selector, corner, value);
        }
        break;
    }
    case QZSCMD_UIRGBA_MOVEVCOLOR1: {
        const uint32_t flags = in.U();
        const int32_t corner = in.I();
        const float target = static_cast<float>(in.U());
        const uint32_t duration = in.U();
        const int32_t ease = in.I();
        const int32_t channel = in.I();
        // The channel is tested first, so a bad channel is dropped silently and the warning about
        // the corner appears only with a valid channel.
        if (ValidChannel(channel) && ValidCorner(pQzs, pc, corner)) {
            RunCorner(cell, corner, channel, flags, target, duration, ease);
        }
        break;
    }
    case QZSCMD_UIRGBA_MOVEVCOLOR: {
        const uint32_t flags = in.U();
        const int32_t corner = in.I();
        const uint32_t target = in.U();
        const uint32_t duration = in.U();
        const int32_t ease = in.I();
        if (ValidCorner(pQzs, pc, corner)) {
            RunCornerPacked(cell, corner, flags, target, duration, ease);
        }
        break;
    }
    // The gradient commands address the corners directly, without asking for the cell's per-corner
    // mode. Vertical and horizontal differ only in the table of corners.
    case QZSCMD_UIRGBA_VGRAD: SetGradient(cell, kVertical, in); break;
    case QZSCMD_UIRGBA_MOVEVGRAD1: RunGradient(cell, kVertical, in); break;
    case QZSCMD_UIRGBA_MOVEVGRAD: RunGradientPacked(cell, kVertical, in); break;
    case QZSCMD_UIRGBA_HGRAD: SetGradient(cell, kHorizontal, in); break;
    case QZSCMD_UIRGBA_MOVEHGRAD1: RunGradient(cell, kHorizontal, in); break;
    case QZSCMD_UIRGBA_MOVEHGRAD: RunGradientPacked(cell, kHorizontal, in); break;
    case QZSCMD_UIRGBA_LERPCOLOR: {
        const uint32_t from = in.U();
        const uint32_t to = in.U();
        // Both colours are inline and only the factor is an operand, so a script can drive the
        // blend from a register.
        QZLIF_SetColor(cell, NUM_ArgbLerp(from, to, LoadF(b)));
        break;
    }
    case QZSCMD_UIRGBA_FADEIN: {
        const uint32_t duration = in.U();
        const int32_t ease = in.I();
        // Alpha is set to 0 before the run is built, because the run takes its start from the
        // cell's current value. In the reverse order the fade would begin at the old alpha.
        if (PerCorner(cell)) {
            for (int corner = 0; corner < 4; ++corner) {
                QZLIF_SetVertexA(cell, corner, 0);
            }
        } else {
            QZLIF_SetColorA(cell, 0);
        }
        // Only the alpha channel runs; red, green and blue keep their values.
        RunChannel(cell, QZLIF_A, 0, 255.0f, duration, ease);
        break;
    }
    case QZSCMD_UIRGBA_FADETO: {
        const float target = static_cast<float>(in.U());
        const uint32_t duration = in.U();
        const int32_t ease = in.I();
        // Unlike the fade-in, this starts from the present alpha: with a target of 0 it serves as
        // a fade-out from wherever the cell stands.
        RunChannel(cell, QZLIF_A, 0, target, duration, ease);
        break;
    }
    default: break;
    }
    return in.p;
}
