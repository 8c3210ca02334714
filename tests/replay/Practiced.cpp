// The practiced player (Practiced.h): the status-screen visit between days and the battle chase
// of someone who knows the game.
#include "Practiced.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "Action/ActionCtrl.h"
#include "Action/AtkCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrStatus.h"
#include "Action/Juwel.h"
#include "Action/Shot/Shot.h"
#include "Config/SaveData.h"
#include "Debug/QZLLogger.h"
#include "IO/QZLPad.h"

namespace {

// ---- The status screen ----

// Pad words of the menus: decide, cancel and the stick.
constexpr uint32_t kDecide = 0x1;
constexpr uint32_t kCancel = 0x2;
constexpr uint32_t kUp = QZL::Pad::LSTICK_UP;
constexpr uint32_t kDown = QZL::Pad::LSTICK_DOWN;
constexpr uint32_t kRight = QZL::Pad::LSTICK_RIGHT;

// A skill the practiced player buys, with the short name its log lines give it.
struct Pick {
    int kind;
    int index;
    const char* name;
};
const Pick kHp = {SKILL_KIND_OPTION, 1, "HP"};
const Pick kStr = {SKILL_KIND_OPTION, 2, "STR"};
const Pick kDef = {SKILL_KIND_OPTION, 4, "DEF"};
const Pick kQuill = {SKILL_KIND_SPECIAL, 12, "Quill"};
const Pick kCrescent = {SKILL_KIND_SPECIAL, 1, "Crescent"};
const Pick kJust = {SKILL_KIND_BASIC, 7, "JustDefense"};
// The options it raises, the one in the first option slot first: each time the cheapest next level
// of them (the first of them at a tie).
const Pick* const kOptions[] = {&kHp, &kDef, &kStr};
// The two it equips: HP Boost, then the other one of the two raised highest.
const Pick* const kPicks[] = {&kHp, &kDef, &kStr, &kQuill, &kCrescent, &kJust};

// The owned level of a skill in a record.
int32_t* Owned(_SAVEDATA_T* record, const Pick& p)
{
    int32_t* levels = p.kind == SKILL_KIND_BASIC     ? record->basicLevels
                      : p.kind == SKILL_KIND_SPECIAL ? record->specialLevels
                                                     : record->optionLevels;
    return &levels[p.index];
}

// What the status screen shows of the heroine's progress, changed as the visit goes on, and where
// the menu's cursor stands.
struct Shop {
    _SAVEDATA_T record;
    int tab = 0;
    int line = 0;
    std::vector<uint32_t> words;
    std::string log;

    int32_t* Owned(const Pick& p) { return ::Owned(&record, p); }
    bool Open(const Pick& p) { return *Owned(p) != 0 || record.level >= SKILL_GetUnlockLevel(p.kind, p.index); }
    // The mana of the next level, -1 at the top or while the skill is not open.
    int NextCost(const Pick& p)
    {
        const int owned = *Owned(p);
        return owned < SKILL_GetMaxLevel(p.kind, p.index) && Open(p) && owned <= 7
                   ? SKILL_GetCost(p.kind, p.index, owned)
                   : -1;
    }
    void Press(uint32_t word, int gap)
    {
        words.insert(words.end(), 5, word);
        words.insert(words.end(), static_cast<size_t>(gap), 0u);
    }
    // The cursor onto a skill: right changes the table (its list opens on its first line), then
    // down or up along the list.
    void Go(const Pick& p)
    {
        for (; tab != p.kind; tab = (tab + 1) % SKILL_KIND_NUM, line = 0) {
            Press(kRight, 20);
        }
        for (; line < p.index; ++line) {
            Press(kDown, 5);
        }
        for (; line > p.index; --line) {
            Press(kUp, 5);
        }
    }
    // Decide on the skill opens a small list: its next level first while it has one, then (owned
    // special and option skills) the slots, then back. Decide on the first line learns.
    void Learn(const Pick& p)
    {
        const int cost = NextCost(p);
        Go(p);
        Press(kDecide, 20);
        Press(kDecide, 30);
        record.mana -= cost;
        ++*Owned(p);
        char text[64];
        snprintf(text, sizeof(text), "%s%s %d (%d)", log.empty() ? "" : ", ", p.name, *Owned(p), cost);
        log += text;
    }
    void Equip(const Pick& p, int slot)
    {
        const bool more = NextCost(p) >= 0;
        Go(p);
        Press(kDecide, 20);
        for (int i = 0; i < slot + (more ? 1 : 0); ++i) {
            Press(kDown, 5);
        }
        Press(kDecide, 30);
        if (p.kind == SKILL_KIND_SPECIAL) {
            (slot == 0 ? record.specialSlot : record.reserveSlots[slot - 1]) = p.index;
        } else {
            record.optionSlots[slot] = p.index;
        }
        static const char* const kSlots[2][4] = {{"X", "X up", "X side", "X down"}, {"option 1", "option 2", "", ""}};
        char text[64];
        snprintf(text, sizeof(text), "%s%s in %s", log.empty() ? "" : ", ", p.name,
                 kSlots[p.kind == SKILL_KIND_SPECIAL ? 0 : 1][slot]);
        log += text;
    }
    // The next purchase: the ranged special skill, the just defense, the cheapest next option level,
    // then the second special skill; null when none is open and affordable.
    const Pick* Next()
    {
        const auto affordable = [this](const Pick& p) {
            const int cost = NextCost(p);
            return cost >= 0 && cost <= record.mana;
        };
        for (const Pick* p : {&kQuill, &kJust}) {
            if (*Owned(*p) == 0 && affordable(*p)) {
                return p;
            }
        }
        const Pick* cheapest = nullptr;
        for (const Pick* p : kOptions) {
            const int cost = NextCost(*p);
            if (cost >= 0 && (!cheapest || cost < NextCost(*cheapest))) {
                cheapest = p;
            }
        }
        if (cheapest && affordable(*cheapest)) {
            return cheapest;
        }
        return *Owned(kCrescent) == 0 && affordable(kCrescent) ? &kCrescent : nullptr;
    }
};

}  // namespace

std::vector<uint32_t> PRACTICED_Shop()
{
    Shop shop;
    shop.record = *SAVEDATA_GetCurrent();
    const int mana = shop.record.mana;
    // "Status", the intermission's second line; the screen opens on the basic skills.
    shop.Press(kDown, 5);
    shop.Press(kDecide, 60);
    const size_t opened = shop.words.size();
    while (const Pick* p = shop.Next()) {
        shop.Learn(*p);
    }
    // Equips: the ranged special skill on the button alone (else the other one), the other with up;
    // HP Boost in the first option slot, the better raised of the other two in the second.
    const bool quill = *shop.Owned(kQuill) > 0;
    const bool crescent = *shop.Owned(kCrescent) > 0;
    if ((quill || crescent) && shop.record.specialSlot != (quill ? kQuill : kCrescent).index) {
        shop.Equip(quill ? kQuill : kCrescent, 0);
    }
    if (quill && crescent && shop.record.reserveSlots[0] != kCrescent.index) {
        shop.Equip(kCrescent, 1);
    }
    if (*shop.Owned(kHp) > 0 && shop.record.optionSlots[0] != kHp.index && shop.record.optionSlots[1] != kHp.index) {
        shop.Equip(kHp, 0);
    }
    const Pick& second = *shop.Owned(kStr) > *shop.Owned(kDef) ? kStr : kDef;
    if (*shop.Owned(second) > 0 && shop.record.optionSlots[1] != second.index &&
        shop.record.optionSlots[0] != second.index) {
        shop.Equip(second, 1);
    }
    if (shop.words.size() == opened) {
        // Nothing to buy or equip: straight out of the intermission.
        shop.words.clear();
        shop.Press(kDecide, 0);
    } else {
        // Back to the intermission (on "Status"), up to "Set Out".
        shop.Press(kCancel, 30);
        shop.Press(kUp, 5);
        shop.Press(kDecide, 0);
    }
    QZL::Logger::Log("[Replay] shop level %d mana %d spent %d: %s", shop.record.level, mana, mana - shop.record.mana,
                     shop.log.empty() ? "nothing" : shop.log.c_str());
    return shop.words;
}

namespace {

// ---- The battle ----

// Pad words of the battle.
constexpr uint32_t kAttack = 0x1;
constexpr uint32_t kSkill = 0x2;
constexpr uint32_t kJump = 0x4;
constexpr uint32_t kGuard = 0x8;
constexpr uint32_t kLeft = QZL::Pad::LSTICK_LEFT;

// Frames a swing of hers runs before she can guard again.
constexpr int kSwingFrames = 40;

// The heroine's actions that matter here.
constexpr int kActLand = 13;
constexpr int kActGuard = 20;
constexpr int kActGuardHit = 21;

// How far an enemy's blows reach along the ground from where it stands, by kind, as a player
// learns them: golems and hands, flyers, hulking golems, vortices, the named ones.
float Reach(const _CHR_T* c)
{
    if (c->kind >= 16) {
        return 2.6f;
    }
    if (c->kind >= 14) {
        return 2.2f;
    }
    if (c->kind >= 12) {
        return 2.8f;
    }
    if (c->kind >= 10) {
        return 2.0f;
    }
    return 1.7f;
}

bool Standing(const _CHR_T* c)
{
    return (c->statusFlags & (CHR_ST_POOLED | CHR_ST_DOWN)) == 0;
}

// Kinds that take a blow without flinching, as a player sees: the black golems and hands and
// the hulking golems.
bool Armoured(const _CHR_T* c)
{
    return c->kind == 5 || c->kind == 9 || c->kind == 12 || c->kind == 13;
}

// The hulking golems take a magic blast without flinching and answer it from afar with the beam
// from their core, which lies along the ground ahead for seconds and which a cast leaves her no
// time to guard: a player closes in on them and fights them up close instead.
bool AnswersBlasts(const _CHR_T* c)
{
    return c->kind == 12 || c->kind == 13;
}

// The blows on their way to the heroine: frames until the nearest that faces her and reaches her
// lands (0 while one is landing; -1 for none) and its attacker, and whether every blow due within
// a swing's time comes from an enemy that flinches and stands before her within her reach (a
// swing of hers lands first and stops them).
struct Blows {
    int soonest = -1;
    const _CHR_T* from = nullptr;
    bool stoppable = true;
};

Blows BlowsComing(const _CHR_T* h)
{
    Blows blows;
    for (const _CHR_T* c = CHR_GetGroupTop(1); c; c = CHR_GetNext(c)) {
        const _ATKCTRL_T& a = c->atkCtrl;
        if (!Standing(c) || c->action < 100 || (a.flags & (ATKCTRL_FLAG_ON | ATKCTRL_FLAG_BEGUN)) == 0) {
            continue;
        }
        const float dx = h->pos[0] - c->pos[0];
        const bool facing = (dx > 0.0f) == (c->rot[1] > 0.0f) || std::fabs(dx) < 0.3f;
        if (!facing || std::fabs(dx) > Reach(c) || std::fabs(h->pos[1] - c->pos[1]) > 2.0f) {
            continue;
        }
        const int frames = (a.flags & ATKCTRL_FLAG_ON) ? 0 : std::max(0, static_cast<int>(a.startDelay));
        const bool before = (dx < 0.0f) == (h->rot[1] > 0.0f) && std::fabs(dx) < 1.1f;
        if (frames <= 40 && (Armoured(c) || !before || frames <= 10)) {
            blows.stoppable = false;
        }
        if (blows.soonest < 0 || frames < blows.soonest) {
            blows.soonest = frames;
            blows.from = c;
        }
    }
    return blows;
}

// Where each enemy shot stood the frame before, so that its step tells which way it flies.
struct Seen {
    int frame = -1;
    float x = 0.0f;
    float y = 0.0f;
};
Seen s_shots[SHOT_NUM];

// Frames until the nearest enemy shot flying at the heroine reaches her (0 while one is upon her),
// -1 for none: a shot closing in on her, straight or homing, from its last two places; *low tells
// whether it runs along the ground at her (jumped over rather than guarded).
int ShotComing(const _CHR_T* h, int frame, bool* low)
{
    int soonest = -1;
    const float cx = h->pos[0];
    const float cy = h->pos[1] + 0.8f;
    for (int i = 0; i < SHOT_NUM; ++i) {
        const _SHOT_T* shot = SHOT_Get(i);
        Seen& seen = s_shots[i];
        if (shot->state != SHOT_FLYING || shot->group == h->group) {
            seen.frame = -1;
            continue;
        }
        float at[3];
        SHOT_GetPos(shot, at);
        const bool known = seen.frame == frame - 1;
        const float was = std::hypot(seen.x - cx, seen.y - cy);
        const float dx = at[0] - seen.x;
        const float dy = at[1] - seen.y;
        seen = {frame, at[0], at[1]};
        const float gap = std::hypot(at[0] - cx, at[1] - cy);
        int frames = -1;
        if (gap < 1.1f) {
            frames = 0;
        } else if (known && was - gap > 0.005f) {
            frames = static_cast<int>((gap - 1.1f) / (was - gap));
        }
        if (frames < 0 || (soonest >= 0 && frames >= soonest)) {
            continue;
        }
        soonest = frames;
        const float rise = at[1] - h->pos[1];
        *low = known && rise < 1.0f && rise > -0.3f && std::fabs(dx) > 0.03f && std::fabs(dy) < 0.01f;
    }
    return soonest;
}

// The nearest heal piece still lying in the stage, its x in *x; false for none.
bool HealPiece(const _CHR_T* h, float* x)
{
    bool found = false;
    for (int i = 0; i < JUWEL_NUM; ++i) {
        const _JUWEL_T* j = JUWEL_Get(i);
        if ((j->flags & JUWEL_USE) == 0 || (j->flags & JUWEL_COLLECTED) != 0 || j->kind < 4 || j->age > 1100.0f) {
            continue;
        }
        if (!found || std::fabs(j->pos[0] - h->pos[0]) < std::fabs(*x - h->pos[0])) {
            *x = j->pos[0];
        }
        found = true;
    }
    return found;
}

// The special skill in a slot (0 the button alone, 1 with up, 2 with a side, 3 with down) and
// the MP it costs (what the gauge is seen to lose), from the heroine's skill table.
int SlotSkill(int slot)
{
    const _SAVEDATA_T* record = SAVEDATA_GetCurrent();
    return slot == 0 ? record->specialSlot : record->reserveSlots[slot - 1];
}

int SkillCost(const _CHR_T* h, int skill)
{
    const int32_t* rows = static_cast<const int32_t*>(h->pSkillTable.Get());
    return rows && skill >= 1 && skill <= 18 ? rows[(skill - 1) * 3 + 1] : 9999;
}

// The magic blasts (skills 12-18) fly from where she stands; the others are blows close by.
bool Ranged(int skill)
{
    return skill >= 12 && skill <= 18;
}

// What the chase remembers within a battle.
struct Memory {
    uint32_t last = 0;
    int stuck = 0;
    float lastX = 0.0f;
    float beforeX = 0.0f;  // x the frame before the last
    int sway = 0;          // frames walked back and forth
    bool pinned = false;   // swinging where she faces at an enemy she stands in
    int lastAction = 0;
    int blocked = 0;     // blows taken on the guard lately, as the guard-crush gauge fills
    int sinceGuard = 0;  // frames since the last one
    int swing = 0;       // frames since the last attack press
    int cast = 0;        // frames since the last special skill
    int presses = 0;     // attack presses of the running combo
    // A person's rhythm, a few frames early or late: frames between attack presses, between
    // special skills, and how early before a blow lands the guard goes up.
    int rhythm = 8;
    int castGap = 24;
    int lead = 12;
};
Memory s_memory;
// Draws the rhythm's variations; seeded with the run's seed as each battle begins.
std::minstd_rand s_hand;

int Vary(int least, int spread)
{
    return least + static_cast<int>(s_hand() % static_cast<unsigned>(spread + 1));
}

}  // namespace

void PRACTICED_Begin(int seed)
{
    s_memory = Memory();
    s_hand.seed(static_cast<unsigned>(seed));
    for (Seen& seen : s_shots) {
        seen = Seen();
    }
    const _CHR_T* h = CHR_GetBySlot(0);
    _SAVEDATA_T* r = SAVEDATA_GetCurrent();
    std::string owned;
    for (const Pick* p : kPicks) {
        const int level = *Owned(r, *p);
        if (level > 0) {
            char text[32];
            snprintf(text, sizeof(text), level > 1 || p->kind == SKILL_KIND_OPTION ? "%s%s %d" : "%s%s",
                     owned.empty() ? "" : ", ", p->name, level);
            owned += text;
        }
    }
    const float hp = h ? h->status.hp : 0.0f;
    const int most = h ? static_cast<int>(CHRSTATUS_GetMaxHP(h)) : 0;
    QZL::Logger::Log("[Replay] practiced level %d hp %d of %d mana %d owned %s slots %d %d %d %d options %d %d",
                     r->level, std::min(static_cast<int>(std::ceil(hp)), most), most, r->mana,
                     owned.empty() ? "nothing" : owned.c_str(), r->specialSlot, r->reserveSlots[0], r->reserveSlots[1],
                     r->reserveSlots[2], r->optionSlots[0], r->optionSlots[1]);
}

uint32_t PRACTICED_Chase(int frame)
{
    Memory& m = s_memory;
    const _CHR_T* h = CHR_GetBySlot(0);
    if (!h) {
        return m.last = 0;
    }
    // Blows that met her guard: a player feels the guard giving way after a few.
    if (h->action == kActGuardHit && m.lastAction != kActGuardHit) {
        ++m.blocked;
        m.sinceGuard = 0;
    } else if (++m.sinceGuard > 30 && m.sinceGuard % 96 == 0 && m.blocked > 0) {
        --m.blocked;
    }
    m.lastAction = h->action;
    ++m.swing;
    ++m.cast;

    // The nearest enemy; the leader of a day that ends with its fall before all others.
    const _CHR_T* target = nullptr;
    for (const _CHR_T* c = CHR_GetGroupTop(1); c; c = CHR_GetNext(c)) {
        const bool leads = (c->statusFlags & CHR_ST_FOCUS) != 0;
        const bool led = target && (target->statusFlags & CHR_ST_FOCUS) != 0;
        if (Standing(c) &&
            (!target || (leads && !led) ||
             (leads == led && std::fabs(c->pos[0] - h->pos[0]) < std::fabs(target->pos[0] - h->pos[0])))) {
            target = c;
        }
    }
    const bool moved = std::fabs(h->pos[0] - m.lastX) > 0.005f;
    // Walking back and forth across an enemy almost where she stands, turning to it every frame
    // (pinned inside a heavy one at the stage's end), she gives up turning and swings where she
    // faces until it stands clear of her.
    const bool swaying = moved && std::fabs(h->pos[0] - m.beforeX) < 0.005f;
    m.sway = (m.last & 0xC000u) != 0 && swaying ? m.sway + 1 : 0;
    m.beforeX = m.lastX;
    m.lastX = h->pos[0];
    m.stuck = (m.last & 0xC000u) != 0 && !moved ? m.stuck + 1 : 0;

    const bool grounded = (h->moveFlags & CHR_MV_AIRBORNE) == 0;
    const bool guarding = h->action == kActGuard || h->action == kActGuardHit;
    const bool free = h->action < 10 || h->action == kActLand || guarding;
    const Blows blows = BlowsComing(h);
    const int blow = blows.soonest;
    const _CHR_T* attacker = blows.from;
    bool low = false;
    const int shot = ShotComing(h, frame, &low);

    uint32_t word = 0;
    // A ground wave is jumped over; when she cannot jump, she guards.
    if (shot >= 0 && low && shot <= 8 && free && grounded && (m.last & kJump) == 0) {
        word = kJump;
    } else if ((blow >= 0 && blow <= m.lead) || (shot >= 0 && shot <= 6)) {
        // A blow or a shot about to land: the guard, held until it has passed; with the guard about
        // to give way, a jump away from the attacker instead.
        if (m.blocked >= 3 && attacker && free && grounded && !guarding && (m.last & kJump) == 0) {
            word = kJump | (h->pos[0] > attacker->pos[0] ? 0x8000u : kLeft);
        } else {
            word = kGuard;
            m.lead = guarding ? m.lead : Vary(10, 4);
        }
        m.presses = 0;
    } else if (blow >= 0 && blow <= kSwingFrames && blows.stoppable && free) {
        // Blows on their way from enemies before her that flinch: her swing lands first.
        word = m.swing >= m.rhythm && (m.last & kAttack) == 0 ? kAttack : 0u;
        if (word) {
            m.swing = 0;
            m.rhythm = Vary(7, 4);
        }
    } else if (blow >= 0 && blow <= kSwingFrames) {
        // A blow on its way: no new swing that would still run when it lands; the guard waits.
        word = free ? kGuard : 0u;
        m.presses = 0;
    } else if (!target) {
        word = 0;
    } else {
        const float gap = target->pos[0] - h->pos[0];
        const uint32_t toward = gap > 0.0f ? 0x8000u : kLeft;
        m.pinned = m.pinned ? std::fabs(gap) < 0.3f : m.sway >= 60;
        const bool facing = (gap > 0.0f) == (h->rot[1] > 0.0f) || m.pinned;
        const float rise = target->pos[1] - h->pos[1];
        const float mp = h->status.mp;
        float heal = 0.0f;
        const bool hurt = CHRSTATUS_GetHPRate(h) < 0.5f && HealPiece(h, &heal);
        // Casting leaves her open: no skill while a blow or a shot would land during it.
        const bool calm = (blow < 0 || blow > 26) && (shot < 0 || shot > 26);
        const int blast = SlotSkill(0);
        const int close = SlotSkill(1);
        if (hurt && std::fabs(heal - h->pos[0]) > 0.4f && free) {
            // A heal piece lies in the stage: to it.
            word = heal > h->pos[0] ? 0x8000u : kLeft;
        } else if (m.stuck >= 20 && (m.last & kJump) == 0) {
            word = toward | kJump;
            m.stuck = 0;
        } else if (rise > 1.0f && std::fabs(gap) < 3.0f) {
            const int beat = frame % 30;
            word = toward | (beat == 0 || beat == 10 ? kJump : 0u) | (beat == 20 ? kAttack : 0u);
        } else if (rise < -1.0f && std::fabs(gap) < 1.5f && grounded && free) {
            word = frame % 20 == 0 ? 0x2004u : 0u;
        } else if (calm && Ranged(blast) && !AnswersBlasts(target) && free && facing && std::fabs(rise) < 1.0f &&
                   std::fabs(gap) > 1.2f && std::fabs(gap) < 8.0f && mp >= SkillCost(h, blast) &&
                   m.cast >= m.castGap && (m.last & kSkill) == 0) {
            // A magic blast at the enemy ahead while it is not yet within reach (close by, her
            // swings take over).
            word = kSkill;
            m.cast = 0;
            m.castGap = Vary(22, 8);
            m.presses = 0;
        } else if ((std::fabs(gap) > 0.9f || !facing) && h->action < 100) {
            word = toward;
        } else if (calm && close > 0 && !Ranged(close) && free && m.presses >= 3 && mp >= SkillCost(h, close) + 10 &&
                   m.cast >= m.castGap + 6 && (m.last & kSkill) == 0) {
            // After a combo, the close special skill (with up).
            word = kUp | kSkill;
            m.cast = 0;
            m.castGap = Vary(22, 8);
            m.presses = 0;
        } else if (m.swing >= m.rhythm && (m.last & kAttack) == 0) {
            // The combo: a press every 8 frames chains the next swing.
            word = kAttack;
            m.swing = 0;
            ++m.presses;
        }
    }
    return m.last = word;
}
