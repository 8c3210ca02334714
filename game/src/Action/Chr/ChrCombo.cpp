/*
 * Runs small script programs that watch a character's action and input and propose the next
 * action. CHRCOMBO_Reset points tracks at their programs, and CHRCOMBO_Exec resumes them from
 * their saved checkpoints through RunTrack, where a command goes on, parks the track until a later
 * frame, restarts it, stops it or proposes. The winning proposal is written with the shared
 * registers into one of two result slots, and Exec then does nothing until it is taken. The reader
 * calls CHRCOMBO_HasResult first, to test the timing window and flags, and CHRCOMBO_TakeResult
 * after it, which lets Exec run again.
 */
#include "Action/Chr/ChrCombo.h"

#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrProgram.h"
#include "Action/Chr/ChrResource.h"
#include "Config/SaveData.h"
#include "Debug/QZLLogger.h"

namespace {

// Track words.
enum { T_CHECKPOINT, T_ACTION, T_WAIT, T_INPUT_WAIT, T_WIN_END, T_WIN_START, T_STARTED };
// Result words.
enum { R_ACTION, R_ACTION1, R_EXTRA1, R_WIN_END, R_WIN_START, R_FLAGS, R_NEED, R_DENY, R_EXTRA };

// The shared result registers (one set for every program).
struct {
    // Bit 0 makes HasResult skip its windowTime test.
    uint32_t flags = 0;
    // One matching moveFlags bit is enough; 0 asks for nothing.
    uint32_t need = 0;
    // One matching moveFlags bit refuses the result; 0 refuses nothing.
    uint32_t deny = 0;
    uint32_t extra = 0xFFFFFFFFu;
} s_regs;

const uint32_t kTableMax = 64;

// Write index in the low byte of the index word, read index in the next.
int WriteIndex(const _CHR_T* c)
{
    return c->comboResultIndex & 1;
}
int ReadIndex(const _CHR_T* c)
{
    return (c->comboResultIndex >> 8) & 1;
}

// Equal indices mean that no result is pending. After a full reset both are 0; Exec fills slot 0
// and sets the write index to 1, so they differ; TakeResult sets the read index to 1 and they
// match again.
bool Waiting(const _CHR_T* c)
{
    return ReadIndex(c) == 1 - WriteIndex(c);
}

// The image holding the combo table; false while the script is unavailable.
bool Image(const _CHR_T* c, const uint8_t** begin, const uint8_t** end)
{
    if (!c->pComboTable) return false;
    *end = CHRRESOURCE_GetImage(c, c->pComboTable.Get(), begin);
    return *end != nullptr;
}

// Program start of table entry i, or null past the end of the table.
const uint8_t* Entry(const _CHR_T* c, const uint8_t* begin, const uint8_t* end, uint32_t i, bool* warned)
{
    const uint8_t* at = static_cast<const uint8_t*>(c->pComboTable.Get()) + 4 * i;
    if (i >= kTableMax) return nullptr;
    if (at + 4 > end) {
        if (!*warned) QZL::Logger::Print("CHRCOMBO_Reset: WARNING コンボテーブルがスクリプトの外に出ている\n");
        *warned = true;
        return nullptr;
    }
    int32_t offset;
    memcpy(&offset, at, 4);
    if (offset == -1) return nullptr;
    // Offsets count from the start of the script image, not from the table.
    if (offset < 0 || offset >= end - begin) {
        if (!*warned) QZL::Logger::Print("CHRCOMBO_Reset: WARNING コンボプログラムがスクリプトの外 (%d)\n", offset);
        *warned = true;
        // Unlike null, which ends the scan in a full reset, this still counts as a track, so the
        // entries after it are read too.
        return begin + (end - begin);  // a program that stops at once
    }
    return begin + offset;
}

// Moves the checkpoint back to the program start and leaves the track's other words alone. The
// caller must return without parking, or the old position would overwrite the new checkpoint.
void Restart(_CHR_T* c, int track)
{
    CHRCOMBO_Reset(c, track);
}

// Exec skips a track whose checkpoint is 0, so it stays idle until a reset gives it a program
// again.
void Stop(_CHRTRACK_T* t)
{
    t->word[T_CHECKPOINT] = 0;
}

uint32_t InputWord(const _CHR_T* c, int32_t kind)
{
    switch (kind) {
    case 0: return c->input;
    case 1: return c->inputPress;
    case 2: return c->inputRelease;
    case 3: return c->inputBuffer;
    default: return 0;
    }
}

// The action list of the track's last action wait holds the current action.
bool InWaitedAction(const _CHR_T* c, const _CHRTRACK_T* t, const uint8_t* begin, const uint8_t* end)
{
    // T_WAIT holds the address of the last code 8 command, so its list is read again from the
    // script: word 1 is the count and the action ids follow.
    CHRPROGRAM_T w{begin, end, CHRPROGRAM_Ptr(t->word[T_WAIT]), 0};
    if (!t->word[T_WAIT] || !w.Has(2)) return false;
    const int32_t count = w.Int(1);
    if (count <= 0 || !w.Has(2 + static_cast<uint32_t>(count))) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (w.Int(2 + static_cast<uint32_t>(i)) == c->action) return true;
    }
    return false;
}

// Outcome of one track's frame.
enum Run { RUN_STOP, RUN_PROPOSE };

Run RunTrack(_CHR_T* c, int index, const uint8_t* begin, const uint8_t* end, int32_t* extra1, int32_t* action1)
{
    _CHRTRACK_T* t = &c->comboTrack[index];
    CHRPROGRAM_T p{begin, end, CHRPROGRAM_Ptr(t->word[T_CHECKPOINT]), CHRPROGRAM_BUDGET};
    // Saves the current command, so the next run tests that same command again.
    auto park = [&] { t->word[T_CHECKPOINT] = CHRPROGRAM_Addr(p.pc); };
    auto overrun = [&] {
        QZL::Logger::Print("CHRCOMBO_Exec: WARNING コンボプログラムがスクリプトの外に出た (%d)\n", index);
        Stop(t);
        return RUN_STOP;
    };
    // The budget caps the commands run in one frame. When it runs out, the track parks at the next
    // command and goes on from there in a later frame.
    while (p.budget-- > 0) {
        if (!p.Has(1)) return overrun();
        const uint32_t code = p.Word(0);
        static const uint8_t kWords[CHRCOMBO_CODE_MAX + 1] = {2, 3, 4, 4, 4, 6, 6, 5, 2, 2, 2, 2, 4, 3, 4, 1, 2,
                                                               2, 2, 2, 2, 3, 3, 1, 1};
        if (code > CHRCOMBO_CODE_MAX) {
            QZL::Logger::Error("CHRCOMBO_Exec: ERROR コンボテーブルコマンドが不正 (%d)", static_cast<int>(code));
            Stop(t);
            return RUN_STOP;
        }
        // The table gives fixed sizes in words, command word included. Codes 8 and 23 vary: an
        // action list of 3 takes 2 + 3 = 5 words, so the program moves on by 20 bytes.
        uint32_t size = kWords[code];
        if (code == 8) {
            if (!p.Has(2)) return overrun();
            const int32_t count = p.Int(1);
            size = 2 + static_cast<uint32_t>(count > 0 ? count : 0);
        } else if (code == 23) {
            size = 1 + p.TextWords(1);
            if (size == 1) return overrun();
        }
        // The whole command must lie inside the image before a case below reads its operands.
        if (!p.Has(size)) return overrun();
        switch (code) {
        case 0:
        case 1:
            t->word[T_ACTION] = p.Word(1);
            *action1 = code == 1 ? p.Int(1) : -1;
            *extra1 = code == 1 ? p.Int(2) : -1;
            // Steps past the proposal before parking; otherwise the track would propose the same
            // action again on its next run.
            p.pc += 4 * size;
            park();
            return RUN_PROPOSE;
        case 2:
            t->word[T_INPUT_WAIT] = p.Word(1);
            t->word[T_WIN_END] = p.Word(2);
            t->word[T_WIN_START] = p.Word(3);
            break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7: {
            // The track is parked at the input command, not at the action wait, so the action is
            // checked again on each run. If the character has left the listed actions, the track
            // waits here and does not restart.
            if (!InWaitedAction(c, t, begin, end)) {
                park();
                return RUN_STOP;
            }
            // With a wait of 10 the track parks while actionTime is 8 or lower and tests input
            // from 9 on. A wait of -1 means no delay.
            const int32_t wait = static_cast<int32_t>(t->word[T_INPUT_WAIT]);
            // The wait comes from the script's table: its frame before is formed wide.
            if (wait != -1 && static_cast<int32_t>(c->actionTime) < static_cast<int64_t>(wait) - 1) {
                park();
                return RUN_STOP;
            }
            // The delay is used up here even if the input test below fails, so later input
            // commands are not held back by it.
            t->word[T_INPUT_WAIT] = 0xFFFFFFFFu;
            const uint32_t masked = InputWord(c, p.Int(1)) & p.Word(2);
            const uint32_t value = p.Word(3);
            // Code 4 accepts one matching bit, the others need the masked input to equal the
            // value. With mask 0x30 and value 0x10, code 3 fails when 0x20 is set as well, while
            // code 4 passes.
            bool pass = code == 4 ? (masked & value) != 0 : masked == value;
            // Codes 5 to 7 add a second condition, read from c->input whichever input word the
            // first test used.
            if (pass && code == 5) pass = (c->input & p.Word(4)) == p.Word(5);
            if (pass && code == 6) pass = (c->input & p.Word(5) & p.Word(4)) != 0;
            if (pass && code == 7) {
                const bool facingRight = CHR_GetFacingSide(c) == 1;
                const bool back = p.Word(4) != 0;
                // The direction is relative to the facing: facing right gives right for forward
                // and left for back, and facing left swaps the two.
                const uint32_t dir = (facingRight != back) ? CHR_IN_RIGHT : CHR_IN_LEFT;
                pass = (c->input & dir) != 0;
            }
            if (!pass) {
                park();
                return RUN_STOP;
            }
            break;
        }
        case 8: {
            const int32_t count = p.Int(1);
            bool seen = false;
            for (int32_t i = 0; i < count && !seen; ++i) seen = p.Int(2 + static_cast<uint32_t>(i)) == c->action;
            if (!seen) {
                park();
                return RUN_STOP;
            }
            t->word[T_ACTION] = static_cast<uint32_t>(c->action);
            // Kept for InWaitedAction, which the input commands call after this wait has been
            // passed.
            t->word[T_WAIT] = CHRPROGRAM_Addr(p.pc);
            c->moveFlags |= 0x20000;
            break;
        }
        case 9:
            // A different action restarts the program here, whereas code 8 would park and wait for
            // it.
            if (p.Int(1) != c->action) {
                Restart(c, index);
                return RUN_STOP;
            }
            break;
        case 12: {
            const int r = CHRPROGRAM_CheckFlag(c, p.Int(1), p.Int(2), p.Word(3));
            if (r < 0) {
                // Settled with the special-attack test: a warning, and the track goes on.
                QZL::Logger::Warning("COMBOCMD_CHKFLAG: WARNING 比較タイプ不正\n");
            } else if (r == 0) {
                Restart(c, index);
                return RUN_STOP;
            }
            break;
        }
        case 13: {
            const uint32_t other = p.Word(1);
            // Compares the low byte of another track's started word, in which Exec sets bit 0 when
            // that track's proposal wins. A track number out of range counts as a failed test.
            const bool holds = other < CHR_COMBO_TRACK_NUM &&
                               (c->comboTrack[other].word[T_STARTED] & 0xFF) == (p.Word(2) & 0xFF);
            if (!holds) {
                Restart(c, index);
                return RUN_STOP;
            }
            break;
        }
        case 14:
            if (SKILL_GetLevel(p.Int(1), p.Int(2)) < p.Int(3)) {
                Restart(c, index);
                return RUN_STOP;
            }
            break;
        case 15:
            s_regs.flags = s_regs.need = s_regs.deny = 0;
            s_regs.extra = 0xFFFFFFFFu;
            break;
        case 16: s_regs.flags = p.Word(1); break;
        case 17: s_regs.need = p.Word(1); break;
        case 18: s_regs.deny = p.Word(1); break;
        case 20: s_regs.extra = p.Word(1); break;
        // The text follows the command word in the script. Printing it through "%s" keeps percent
        // signs in it from being read as formats.
        case 23: QZL::Logger::Print("%s", reinterpret_cast<const char*>(p.pc + 4)); break;
        case 24:
            c->moveFlags &= ~0x20000u;
            Restart(c, index);
            return RUN_STOP;
        default: break;  // 10, 11, 19, 21, 22: no effect
        }
        p.pc += 4 * size;
    }
    park();
    return RUN_STOP;
}

}  // namespace

// Returns 1 or 0 for the test and -1 for an unknown compare. Compare 0 wants no mask bit set, 1
// wants at least one, 2 wants at least one missing: with mask 3 and value 1, compares 1 and 2 hold
// and 0 fails. A type outside 0 to 8 leaves the value at 0.
int CHRPROGRAM_CheckFlag(const _CHR_T* chr, int32_t compare, int32_t type, uint32_t mask)
{
    uint32_t value = 0;
    if (type == 6) value = CHR_TestStatusAbility(chr, mask);
    else if (type >= 0 && type <= 8) value = *CHR_GetFlagP(const_cast<_CHR_T*>(chr), type) & mask;
    switch (compare) {
    case 0: return value == 0;
    case 1: return value != 0;
    case 2: return value != mask;
    default: return -1;
    }
}

// A negative track resets the whole combo state and returns the number of tracks started. A valid
// track number rewinds that track alone and returns the number plus one. Without an image, or with
// a number too high, the result is 0 and nothing changes.
int32_t CHRCOMBO_Reset(_CHR_T* c, int32_t track)
{
    const uint8_t* begin;
    const uint8_t* end;
    if (!Image(c, &begin, &end)) return 0;
    bool warned = false;
    if (track < 0) {
        c->moveFlags &= ~0x30000u;
        // Both indices go to 0, which also drops a result not yet taken.
        c->comboResultIndex = 0;
        uint32_t n = 0;
        for (; n < CHR_COMBO_TRACK_NUM; ++n) {
            const uint8_t* start = Entry(c, begin, end, n, &warned);
            // The first missing entry ends the table, so the started tracks are numbered from 0
            // without gaps.
            if (!start) break;
            _CHRTRACK_T& t = c->comboTrack[n];
            memset(&t, 0, sizeof(t));
            t.word[T_CHECKPOINT] = CHRPROGRAM_Addr(start);
            t.word[T_ACTION] = 0xFFFFFFFFu;
            t.word[T_INPUT_WAIT] = 0xFFFFFFFFu;
        }
        for (uint32_t i = n; i < CHR_COMBO_TRACK_NUM; ++i) memset(&c->comboTrack[i], 0, sizeof(_CHRTRACK_T));
        return static_cast<int32_t>(n);
    }
    if (track >= CHR_COMBO_TRACK_NUM) return 0;
    const uint8_t* start = Entry(c, begin, end, static_cast<uint32_t>(track), &warned);
    c->comboTrack[track].word[T_CHECKPOINT] = start ? CHRPROGRAM_Addr(start) : 0;
    return track + 1;
}

void CHRCOMBO_Exec(_CHR_T* c)
{
    // Tracks stand still while a result is pending, so input tests make no progress until it is
    // taken or a full reset drops it.
    if (Waiting(c)) return;
    const uint8_t* begin;
    const uint8_t* end;
    if (!Image(c, &begin, &end)) return;
    int proposal = -1;
    int32_t action1 = -1;
    int32_t extra1 = -1;
    for (int i = 0; i < CHR_COMBO_TRACK_NUM; ++i) {
        if (!c->comboTrack[i].word[T_CHECKPOINT]) continue;
        int32_t a1 = -1;
        int32_t e1 = -1;
        if (RunTrack(c, i, begin, end, &e1, &a1) == RUN_PROPOSE) {
            // A later track overwrites an earlier one, so the highest-numbered proposing track
            // wins the frame. The losers have already moved past their proposals.
            proposal = i;
            action1 = a1;
            extra1 = e1;
        }
    }
    if (proposal < 0) return;
    const _CHRTRACK_T& t = c->comboTrack[proposal];
    const int w = WriteIndex(c);
    uint32_t* r = c->comboResult[w];
    r[R_ACTION] = t.word[T_ACTION];
    r[R_ACTION1] = static_cast<uint32_t>(action1);
    r[R_EXTRA1] = static_cast<uint32_t>(extra1);
    r[R_WIN_END] = t.word[T_WIN_END];
    r[R_WIN_START] = t.word[T_WIN_START];
    r[R_FLAGS] = s_regs.flags;
    r[R_NEED] = s_regs.need;
    r[R_DENY] = s_regs.deny;
    r[R_EXTRA] = s_regs.extra;
    // Replaces the low byte alone, as the next byte holds the read index. The slot is filled
    // before this switch makes it count as pending.
    c->comboResultIndex = (c->comboResultIndex & ~0xFF) | (1 - w);
    c->comboTrack[proposal].word[T_STARTED] |= 1;
}

bool CHRCOMBO_HasResult(const _CHR_T* c)
{
    if (ReadIndex(c) == WriteIndex(c)) return false;
    const _ATKCTRL_T& b = c->atkCtrl;
    if (!(b.flags & 0x5)) return false;
    const uint32_t* r = c->comboResult[ReadIndex(c)];
    const int32_t winEnd = static_cast<int32_t>(r[R_WIN_END]);
    // The window includes its start and excludes its end: start 5 and end 12 accept activeTime
    // from 5.0 to just under 12.0. An end of -1 leaves it open.
    if (winEnd != -1 && !(static_cast<float>(winEnd) > b.activeTime)) return false;
    if (b.activeTime < static_cast<float>(static_cast<int32_t>(r[R_WIN_START]))) return false;
    if (!(r[R_FLAGS] & 1) && b.windowTime < 0.0001f) return false;
    if (r[R_NEED] && !(c->moveFlags & r[R_NEED])) return false;
    if (r[R_DENY] && (c->moveFlags & r[R_DENY])) return false;
    return true;
}

// Call it after HasResult has returned true. It does not check for itself, and flipping the read
// index with nothing pending would make an old slot look like a new result.
int32_t CHRCOMBO_TakeResult(_CHR_T* c)
{
    const int r = ReadIndex(c);
    const int32_t id = static_cast<int32_t>(c->comboResult[r][R_ACTION]);
    c->comboResultIndex = (c->comboResultIndex & ~0xFF00) | ((1 - r) << 8);
    return id;
}
