/*
 * Runs small bytecode programs that watch a character's input and turn a completed command into
 * one pending special attack. CHRSPATK_Reset copies table rows into the tracks; CHRSPATK_Exec
 * first ages the pending attack, then runs the tracks whose checkpoint is not 0. A program that
 * reaches an attack code fills spatkId, spatkFlags, spatkTimer and spatkCond, which the tracks
 * share, so a later track in the same pass overwrites an earlier one. CHR_SpatkReady judges that
 * pending attack: test 0 changes nothing, while the other tests can consume it through Take.
 */
#include "Action/Chr/ChrSpatk.h"

#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrProgram.h"
#include "Action/Chr/ChrResource.h"
#include "Config/SaveData.h"
#include "Debug/QZLLogger.h"

namespace {

// Timers step by a fractional time scale, so they are compared with this tolerance instead of
// exactly 0.
const float kEps = 0.0001f;

// Track words.
enum { T_CHECKPOINT, T_FLAGS, T_SECOND, T_ATTEMPTS, T_HOLD, T_LAST, T_BEFORE };

bool Airborne(const _CHR_T* c)
{
    return (c->actionFlags & CHR_ACT_AIR) || (c->moveFlags & CHR_MV_AIRBORNE);
}

// An id of -1 marks "nothing pending"; Test0 relies on that value, so 0 would not do here.
void ClearPending(_CHR_T* c)
{
    c->spatkId = -1;
    c->spatkFlags = 0;
    c->spatkTimer = 0.0f;
    memset(c->spatkCond, 0, sizeof(c->spatkCond));
}

// Row i of the special-attack table (3 words), or null past its end or its image.
const uint8_t* Row(const _CHR_T* c, uint32_t i, const uint8_t** begin, const uint8_t** end)
{
    if (!c->pSpatkTable || i >= CHR_SPATK_TRACK_NUM) return nullptr;
    *end = CHRRESOURCE_GetImage(c, c->pSpatkTable.Get(), begin);
    if (!*end) return nullptr;
    const uint8_t* row = static_cast<const uint8_t*>(c->pSpatkTable.Get()) + 12 * i;
    // The whole 12-byte row must fit: row 2 covers table bytes 24 to 35, so the image has to reach
    // at least byte 36.
    if (row + 12 > *end) {
        QZL::Logger::Print("CHRSPATK_Reset: WARNING 必殺技表がスクリプトの外に出ている\n");
        return nullptr;
    }
    // A first word of -1 ends the table. It is copied out because the row is only a byte pointer,
    // with no promise of alignment.
    int32_t first;
    memcpy(&first, row, 4);
    return first == -1 ? nullptr : row;
}

// Clearing the track first drops the counts and recorded inputs of the previous run. The program
// offset in the third word counts from the start of the image, not of the table. With a bad offset
// the checkpoint stays 0, which keeps CHRSPATK_Exec from running the track.
void LoadTrack(_CHR_T* c, uint32_t i, const uint8_t* row, const uint8_t* begin, const uint8_t* end)
{
    _CHRTRACK_T& t = c->spatkTrack[i];
    memset(&t, 0, sizeof(t));
    uint32_t w[3];
    memcpy(w, row, 12);
    t.word[T_FLAGS] = w[0];
    t.word[T_SECOND] = w[1];
    const int32_t offset = static_cast<int32_t>(w[2]);
    if (offset < 0 || offset >= end - begin) {
        QZL::Logger::Print("CHRSPATK_Reset: WARNING 必殺技プログラムがスクリプトの外 (%d)\n", offset);
        return;
    }
    t.word[T_CHECKPOINT] = CHRPROGRAM_Addr(begin + offset);
}

// The special-skill row (action, MP cost, extra flags) of a skill slot, or null.
const uint8_t* SkillRow(const _CHR_T* c, int32_t slot)
{
    // Slot 0 is the special slot and slots 1-3 are the reserve slots. Ids count from 1, so id 3
    // reads the row at byte 24; any other slot keeps id -1 and gives null.
    const _SAVEDATA_T* save = SAVEDATA_GetCurrent();
    int32_t id = -1;
    if (slot == 0) id = save->specialSlot;
    else if (slot >= 1 && slot <= 3) id = save->reserveSlots[slot - 1];
    if (id < 1 || id > CHRSPATK_SKILL_NUM || !c->pSkillTable) return nullptr;
    const uint8_t* row = static_cast<const uint8_t*>(c->pSkillTable.Get()) + 12 * (id - 1);
    const uint8_t* end = CHRRESOURCE_GetImageEnd(c, c->pSkillTable.Get());
    if (!end || row + 12 > end) return nullptr;
    return row;
}

int32_t RowWord(const uint8_t* row, int i)
{
    int32_t v;
    memcpy(&v, row + 4 * i, 4);
    return v;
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

// Whether the flags may be set as the pending attack now (the refusals of setting).
bool MaySet(const _CHR_T* c, uint32_t flags)
{
    // The ground rule wins when both the ground and air flags are set, which is why the air test
    // first checks that the ground flag is clear. Test0 repeats these checks, since the character
    // may have left or reached the ground after the attack was set.
    if ((flags & CHRSPATK_GROUND_ONLY) && Airborne(c)) return false;
    if ((flags & CHRSPATK_AIR_ONLY) && !(flags & CHRSPATK_GROUND_ONLY) && !Airborne(c)) return false;
    if ((flags & CHRSPATK_AIR_ONCE) && (c->controlFlags & CHR_CTL_NO_SKILL)) return false;
    // These three bits are alternatives: one matching action state is enough. Flags 0x180 pass
    // with actionFlags 0x200 alone, although the 0x80 part does not match.
    if (flags & 0x380) {
        const uint32_t a = c->actionFlags;
        const bool ok = ((flags & 0x80) && (a & 0x80)) || ((flags & 0x100) && (a & 0x200)) ||
                        ((flags & 0x200) && (a & 0x800) && !(a & 0x1000));
        if (!ok) return false;
    }
    return true;
}

// A matched input: both counts 0, the recorded inputs shift.
void Record(_CHRTRACK_T* t, uint32_t input)
{
    t->word[T_HOLD] = 0;
    t->word[T_ATTEMPTS] = 0;
    t->word[T_BEFORE] = t->word[T_LAST];
    t->word[T_LAST] = input;
}

// Tells whether the direction turns a further quarter from the last recorded one. Up, then right,
// accepts only down, so the turn cannot reverse; with no earlier direction recorded, either
// perpendicular one passes. A diagonal or neutral last input never passes, so an earlier match
// must have recorded a straight direction first.
bool Rolled(uint32_t last, uint32_t before, uint32_t input)
{
    const uint32_t in = input & 0xF;
    const bool lastH = (last & 0xF) == CHR_IN_RIGHT || (last & 0xF) == CHR_IN_LEFT;
    const bool lastV = (last & 0xF) == CHR_IN_UP || (last & 0xF) == CHR_IN_DOWN;
    const uint32_t p = before & 0xF;
    if (p) {
        if (lastH) {
            return (p == CHR_IN_UP && (in & CHR_IN_DOWN) && !(in & 0x3)) ||
                   (p == CHR_IN_DOWN && (in & CHR_IN_UP) && !(in & 0x3));
        }
        if (lastV) {
            return (p == CHR_IN_RIGHT && (in & CHR_IN_LEFT) && !(in & 0xC)) ||
                   (p == CHR_IN_LEFT && (in & CHR_IN_RIGHT) && !(in & 0xC));
        }
        return false;
    }
    if (lastH) return (in & 0xC) && !(in & 0x3);
    if (lastV) return (in & 0x3) && !(in & 0xC);
    return false;
}

// Operand words of each code, the code word included; 0 for variable or undefined codes.
const uint8_t kWords[30] = {3, 3, 6, 6, 2, 2, 2, 2, 4, 2, 2, 3, 4, 1, 1, 2, 3, 3, 3, 2, 2, 2, 2, 2, 2, 0, 2, 0, 0, 1};

// Runs one program from its checkpoint until it waits, restarts or fails. Park saves the current
// command for the next frame, restart reloads the track from its table row, and halt sets the
// checkpoint to 0 so the track stays stopped until it is loaded again. Restarting leaves an attack
// that is already pending untouched.
void RunTrack(_CHR_T* c, int index, const uint8_t* begin, const uint8_t* end)
{
    _CHRTRACK_T* t = &c->spatkTrack[index];
    CHRPROGRAM_T p{begin, end, CHRPROGRAM_Ptr(t->word[T_CHECKPOINT]), CHRPROGRAM_BUDGET};
    auto restart = [&] { CHRSPATK_Reset(c, index); };
    auto park = [&] { t->word[T_CHECKPOINT] = CHRPROGRAM_Addr(p.pc); };
    auto halt = [&](const char* why) {
        QZL::Logger::Print("CHRSPATK_Exec: WARNING %s (%d)\n", why, index);
        t->word[T_CHECKPOINT] = 0;
    };
    // Each command costs one unit, so a program that jumps in a loop cannot hang the frame. When
    // the budget runs out, the track parks and goes on from there next time.
    while (p.budget-- > 0) {
        if (!p.Has(1)) return halt("必殺技プログラムがスクリプトの外に出た");
        const uint32_t code = p.Word(0);
        uint32_t size = code < 30 ? kWords[code] : 0;
        if (code == 25) {
            size = 1 + p.TextWords(1);
            if (size == 1) return halt("必殺技プログラムの文字列が終わらない");
        }
        if (size == 0) return halt("必殺技プログラムのコマンドが不正");
        // The size is checked before any operand is read, so the cases below can use their
        // operands without further bounds tests.
        if (!p.Has(size)) return halt("必殺技プログラムがスクリプトの外に出た");
        switch (code) {
        case 0:
        case 1: {
            uint32_t flags = t->word[T_FLAGS];
            int32_t action = p.Int(1);
            if (code == 1) {
                const uint8_t* skill = SkillRow(c, p.Int(1));
                // An action of -1 in the skill row counts as no skill, the same as an empty slot.
                if (!skill || RowWord(skill, 0) == -1) return restart();
                action = RowWord(skill, 0);
                flags |= static_cast<uint32_t>(RowWord(skill, 2));
            }
            if (!MaySet(c, flags)) return restart();
            c->spatkId = action;
            c->spatkTimer = static_cast<float>(p.Word(2));
            c->spatkFlags = flags;
            // Setting an attack wipes the old requirements, so codes 15-24 take effect only when
            // they come after code 0 or 1 in the program. The -1 in the action word means that any
            // current action will do.
            memset(c->spatkCond, 0, sizeof(c->spatkCond));
            c->spatkCond[CHRSPATK_COND_ACTION] = 0xFFFFFFFFu;
            c->spatkCond[CHRSPATK_COND_SCRIPT] = 0xFFFFFFFFu;
            break;
        }
        case 2:
        case 3: {
            const int32_t attempts = p.Int(1);
            const int32_t hold = p.Int(2);
            const uint32_t masked = InputWord(c, p.Int(3)) & p.Word(4);
            const uint32_t value = p.Word(5);
            // Code 2 wants an exact match under the mask, code 3 any common bit. With mask 0xF,
            // value 0x1 and input 0x5, code 2 fails and code 3 passes.
            const bool pass = code == 2 ? masked == value : (masked & value) != 0;
            int32_t& h = reinterpret_cast<int32_t&>(t->word[T_HOLD]);
            int32_t& a = reinterpret_cast<int32_t&>(t->word[T_ATTEMPTS]);
            // The hold count is already full here, so a passing frame completes the command and a
            // failing one starts the hold again without costing an attempt. With hold 3, three
            // passing frames fill the count and the fourth completes it. With hold 0 this branch
            // is taken at once, so the command waits without limit.
            if (h >= hold) {
                if (!pass) {
                    h = 0;
                    return park();
                }
                Record(t, masked);
                break;
            }
            // A limit of 0 restarts here even when the input matches; -1 means no limit.
            if (attempts != -1 && a >= attempts) return restart();
            if (pass && hold <= 1) {
                Record(t, masked);
                break;
            }
            if (pass) ++h;
            else h = 0;
            // Passing frames count as attempts too, so a limit not above the hold length restarts
            // the track before a hold of 2 or more can complete.
            ++a;
            if (attempts != -1 && a >= attempts) return restart();
            return park();
        }
        case 4: {
            const int32_t attempts = p.Int(1);
            if (Rolled(t->word[T_LAST], t->word[T_BEFORE], c->input)) {
                Record(t, c->input & 0xF);
                break;
            }
            if (attempts == -1) return park();
            int32_t& a = reinterpret_cast<int32_t&>(t->word[T_ATTEMPTS]);
            ++a;
            if (a < attempts) return park();
            restart();
            // The restart has put the program back at its beginning. With a limit above 1 it runs
            // again at once, so the input that broke the turn can already serve as the first input
            // of a new try.
            if (attempts > 1 && t->word[T_CHECKPOINT]) {
                p.pc = CHRPROGRAM_Ptr(t->word[T_CHECKPOINT]);
                continue;  // runs again in the same frame
            }
            return;
        }
        case 5:
            if (static_cast<int32_t>(c->status.mp) < p.Int(1)) return restart();
            break;
        case 6: {
            const uint8_t* skill = SkillRow(c, p.Int(1));
            if (!skill || RowWord(skill, 1) > static_cast<int32_t>(c->status.mp)) return restart();
            break;
        }
        case 7:
            if (static_cast<int32_t>(c->status.gauge) < p.Int(1)) return restart();
            break;
        case 8: {
            const int r = CHRPROGRAM_CheckFlag(c, p.Int(1), p.Int(2), p.Word(3));
            // An unknown comparison type is only logged; the program goes on as if the check had
            // passed.
            if (r < 0) QZL::Logger::Warning("SPATKCMD_CHKFLAG: WARNING 比較タイプ不正\n");
            else if (r == 0) return restart();
            break;
        }
        case 9:
            if (c->action == p.Int(1)) return restart();
            break;
        case 12:
            if (SKILL_GetLevel(p.Int(1), p.Int(2)) < p.Int(3)) return restart();
            break;
        case 14:
            if (c->hit.guardStun > kEps || (!(c->actionFlags & 0x208) && !(c->linkFlags & 0x100))) return restart();
            break;
        case 15: c->spatkCond[CHRSPATK_COND_FREE] = p.Word(1); break;
        case 16:
        case 17:
        case 18: {
            static const char* const kNames[3] = {"SPATKCMD_LIMITFTST", "SPATKCMD_LIMITFNTST", "SPATKCMD_LIMITFEQ"};
            const int32_t group = p.Int(1);
            int g = group == 1 ? 0 : group == 2 ? 1 : group == 5 ? 2 : group == 6 ? 3 : -1;
            // Groups 1, 2, 5 and 6 map to mask sets 0-3. Group 5 with code 17 writes word 1 + 2 *
            // 3 + 1 = 8, the "none" mask for linkFlags. A second code for the same word replaces
            // the mask instead of adding to it.
            if (g < 0) QZL::Logger::Print("%s: WARNING 非対応フラグ\n", kNames[code - 16]);
            else c->spatkCond[CHRSPATK_COND_MASKS + g * 3 + (code - 16)] = p.Word(2);
            break;
        }
        case 19: c->spatkCond[CHRSPATK_COND_MIN_MP] = p.Word(1); break;
        case 20: c->spatkCond[CHRSPATK_COND_MIN_GAUGE] = p.Word(1); break;
        case 21: c->spatkCond[CHRSPATK_COND_ACTION] = p.Word(1); break;
        case 22:
        case 23:
        case 24: c->spatkCond[CHRSPATK_COND_SCRIPT + (code - 22)] = p.Word(1); break;
        case 25: QZL::Logger::Print("%s", reinterpret_cast<const char*>(p.pc + 4)); break;
        case 26: {
            // The target as an offset in the image: no address is formed outside it.
            const int32_t words = p.Int(1);
            // The distance counts in words from the jump command itself: at byte 40, an operand of
            // -6 leads to byte 16. A distance of 0 would jump to itself and is refused.
            const int64_t to = (p.pc - begin) + 4 * static_cast<int64_t>(words);
            if (words == 0 || to < 0 || to >= end - begin) return halt("必殺技プログラムの飛び先が不正");
            p.pc = begin + to;
            continue;
        }
        case 29: return restart();
        default: break;  // 10, 11, 13: no effect
        }
        p.pc += 4 * size;
    }
    park();
}

// A mask of 0 sets no condition. The third mask refuses only when all its bits are set: 0x6
// refuses a value of 0x7 but lets 0x2 through.
bool MasksHold(const _CHR_T* c)
{
    const uint32_t values[4] = {c->actionFlags, c->moveFlags, c->linkFlags, CHR_GetStatusAbility(c)};
    for (int g = 0; g < 4; ++g) {
        const uint32_t* m = &c->spatkCond[CHRSPATK_COND_MASKS + g * 3];
        if (m[0] && !(values[g] & m[0])) return false;
        if (values[g] & m[1]) return false;
        if (m[2] && (values[g] & m[2]) == m[2]) return false;
    }
    return true;
}

// Setting the timer to 0 makes the next CHRSPATK_Exec drop the attack, while its id and flags stay
// readable until then. Bit 0 of chainFlags opens the chance for a chain-start attack; taking a
// chain-start attack closes it, so one cannot follow another directly.
void Take(_CHR_T* c)
{
    const uint32_t f = c->spatkFlags;
    c->spatkTimer = 0.0f;
    c->moveFlags = (c->moveFlags & ~0x1u) | 0x2u;
    c->chainFlags = (c->chainFlags & ~1u) | ((f & CHRSPATK_CHAIN_START) ? 0u : 1u);
    for (int k = 0; k < 4; ++k) {
        if (f & (0x400000u << k)) c->airOnce[k] = 1;
    }
}

// Asks whether the pending attack fits the character's present state, without consuming it. The
// requirement words are compared as signed numbers, so the -1 for "any action" works and a
// negative minimum always passes.
bool Test0(const _CHR_T* c)
{
    const uint32_t f = c->spatkFlags;
    if (c->spatkId == -1 || (c->statusFlags & CHR_ST_DOWN)) return false;
    if (!MasksHold(c)) return false;
    if (static_cast<int32_t>(c->status.mp) < static_cast<int32_t>(c->spatkCond[CHRSPATK_COND_MIN_MP])) return false;
    if (static_cast<int32_t>(c->status.gauge) < static_cast<int32_t>(c->spatkCond[CHRSPATK_COND_MIN_GAUGE])) {
        return false;
    }
    const int32_t need = static_cast<int32_t>(c->spatkCond[CHRSPATK_COND_ACTION]);
    if (need != -1 && need != c->action) return false;
    if ((c->controlFlags & CHR_CTL_NO_SKILL) && (f & CHRSPATK_AIR_ONCE)) return false;
    if ((f & CHRSPATK_GROUND_ONLY) && Airborne(c)) return false;
    if ((f & CHRSPATK_AIR_ONLY) && !(f & CHRSPATK_GROUND_ONLY) && !Airborne(c)) return false;
    for (int k = 0; k < 4; ++k) {
        if ((f & (0x400000u << k)) && c->airOnce[k]) return false;
    }
    if ((f & 0x1) && !(c->moveFlags & 0x1) && !(f & CHRSPATK_CHAIN_START)) return false;
    if ((f & 0x2) && (c->actionFlags & 0x80) && !(f & CHRSPATK_CHAIN_START)) return false;
    if ((f & 0x4) && (c->actionFlags & 0x100)) return false;
    return true;
}

}  // namespace

// A negative start clears the pending attack and reloads the whole table; a start of 0 or more
// reloads one track and leaves the pending attack alone. With -1, rows flagged CHRSPATK_SKIP_RESET
// end up stopped, while -2 or lower loads them too.
void CHRSPATK_Reset(_CHR_T* c, int32_t start)
{
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    if (start < 0) {
        ClearPending(c);
        for (uint32_t i = 0; i < CHR_SPATK_TRACK_NUM; ++i) {
            const uint8_t* row = Row(c, i, &begin, &end);
            if (!row) {
                // The table ends at this row, so the remaining tracks are cleared; otherwise they
                // would keep running programs from an earlier table.
                for (uint32_t j = i; j < CHR_SPATK_TRACK_NUM; ++j) memset(&c->spatkTrack[j], 0, sizeof(_CHRTRACK_T));
                break;
            }
            const uint32_t flags = static_cast<uint32_t>(RowWord(row, 0));
            if (start == -1 && (flags & CHRSPATK_SKIP_RESET)) {
                memset(&c->spatkTrack[i], 0, sizeof(_CHRTRACK_T));
                continue;
            }
            LoadTrack(c, i, row, begin, end);
        }
        return;
    }
    if (start >= CHR_SPATK_TRACK_NUM) return;
    if (const uint8_t* row = Row(c, static_cast<uint32_t>(start), &begin, &end)) {
        LoadTrack(c, static_cast<uint32_t>(start), row, begin, end);
    }
}

void CHRSPATK_Exec(_CHR_T* c)
{
    // Ageing comes before the tracks run, so an attack set in this pass keeps its full time. At
    // time scale 1 a timer of 1 lasts until the next call.
    if (c->spatkTimer > kEps) c->spatkTimer -= c->timeScale;
    if (c->spatkTimer < kEps) {
        c->spatkId = -1;
        c->spatkFlags = 0;
    }
    // The chance to chain closes once the action reaches time 3, which matches the limit of 2 in
    // test 1 of CHR_SpatkReady.
    if (static_cast<int32_t>(c->actionTime) >= 3) c->chainFlags &= ~1u;
    if (!c->pSpatkTable) return;
    const uint8_t* begin;
    const uint8_t* end = CHRRESOURCE_GetImage(c, c->pSpatkTable.Get(), &begin);
    if (!end) return;
    for (int i = 0; i < CHR_SPATK_TRACK_NUM; ++i) {
        if (c->spatkTrack[i].word[T_CHECKPOINT]) RunTrack(c, i, begin, end);
    }
}

// The order decides: flag 0x80 without its matching action state refuses at once, even when 0x8000
// or the condition flag would have allowed the cancel.
bool CHR_SpatkCancelOk(const _CHR_T* c)
{
    const uint32_t f = c->spatkFlags;
    if ((f & 0x880) && (c->actionFlags & 0x80) && !(f & 0x4)) return true;
    if (f & 0x80) return false;
    if (f & 0x8000) return true;
    return (c->atkCtrl.condFlags & 0x2) != 0;
}

bool CHR_SpatkCancelOk2(const _CHR_T* c)
{
    return (c->spatkFlags & 0x8000) || (c->atkCtrl.condFlags & 0x2);
}

// Each test stands for one situation in which the action choice may start the attack. Where ok is
// set, Take consumes the attack, so such a call must be followed by really starting it; the direct
// true returns leave the timer and chain flags as they are.
bool CHR_SpatkReady(_CHR_T* c, int test)
{
    const uint32_t f = c->spatkFlags;
    bool ok = false;
    switch (test) {
    case 0: return Test0(c);
    case 1:
        // Test 1 replaces an action that has only just begun: it needs a chain-start attack and
        // the chain bit left by an earlier Take, then must also meet the conditions of test 2.
        if (!(f & CHRSPATK_CHAIN_START) || static_cast<int32_t>(c->actionTime) > 2 || (c->moveFlags & 0x10000) ||
            (c->actionFlags & 0x8000) || !(c->chainFlags & 1)) {
            return false;
        }
        [[fallthrough]];
    case 2:
        ok = !(f & 0x7C0) && !(f & 0x300);
        break;
    case 3:
        if (!(c->actionFlags & CHR_ACT_ATTACK) || (f & 0x20) || (f & 0x300)) return false;
        if (f & 0x400) {
            ok = (c->linkFlags & 0x40) && CHR_SpatkCancelOk2(c);
            break;
        }
        if (f & 0x200000) {
            if (c->linkFlags & 0x80) return true;
            if (c->hit.specialLockTimer > kEps) return false;
        }
        if ((f & 0x4000) && (c->linkFlags & 0x100)) return true;
        if ((f & 0x10000) && !(f & 0x40) && (!(c->atkCtrl.flags & 0x3) || (f & 0x20000)) && CHR_SpatkCancelOk(c)) {
            ok = true;
            break;
        }
        ok = ((c->moveFlags & 0x50) || (c->linkFlags & 0x40)) && CHR_SpatkCancelOk(c);
        break;
    case 4:
        if ((c->statusFlags & CHR_ST_DOWN) || !(c->actionFlags & 0x5A00) || (c->moveFlags & CHR_MV_HIT) ||
            (c->actionFlags & 0x30000) || !(f & 0x3300)) {
            return false;
        }
        if ((f & 0x1100) && (c->actionFlags & 0x200)) {
            // Leaving guard this way ends the guard stun at once, so a successful test changes the
            // character even before the attack starts.
            c->hit.guardStun = 0.0f;
            ok = true;
        } else {
            ok = (f & 0x2200) != 0;
        }
        break;
    case 5:
        if (f & 0x8000) return true;
        ok = (c->linkFlags & 0x40) && CHR_SpatkCancelOk(c);
        break;
    default: return false;
    }
    if (ok) Take(c);
    return ok;
}
