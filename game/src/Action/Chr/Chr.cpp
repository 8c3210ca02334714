// Character pool: slots, group lists, part chains, creation and deletion, flag words,
// status-effect slots and the kinds.
#include "Action/Chr/Chr.h"

#include "Action/Stage/Stage.h"

#include <cstring>

#include "Action/ActionCtrl.h"
#include "Action/AtkCtrl.h"
#include "Action/Shot/Shot.h"
#include "Action/Stage/Stage.h"
#include "Action/Chr/ChrFacial.h"
#include "Action/Chr/ChrModel.h"
#include "Action/Chr/ChrResource.h"
#include "Action/Chr/ChrStatus.h"
#include "Action/Stage/Stage.h"
#include "Config/GameInfo.h"
#include "Config/SaveData.h"
#include "Core/QZLMemory.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLDataFault.h"
#include "Debug/QZLLogger.h"
#include "Effect/QZLEffect.h"
#include "GCtrl.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLMtxRoot.h"
#include "IO/Resource/QZLAnimationResource.h"
#include "IO/Resource/QZLResourceManager.h"
#include "Utility/QZLNumFunction.h"

namespace {

// Timers and delta times below this count as zero, so float rounding from repeated subtraction
// cannot keep a nearly finished timer alive.
constexpr float kEps = 0.0001f;

// A slot is free when used is 0. ForgetChr tests chr alone, so both fields have to be cleared
// together when a slot is given back.
struct ChrSlot {
    uint8_t used;
    _CHR_T* chr;
};

ChrSlot s_slots[CHR_MAX];
// List heads that are no characters themselves: their owner stays null, and the part chain code in
// CHR_Create relies on that.
_CHRNODE_T s_groupHead[CHR_GROUP_NUM];
bool s_tableValid = false;
// Counts up for each character that gets a slot, so serials keep rising while slot numbers are
// reused. It restarts at 0 with the table.
int32_t s_serial = 0;

struct KindRow {
    const char* name;
    const char* nameJa;
    const char* nameEn;
};
// Indexed by kind number, so the row order must match the kind values. Row 0 is the placeholder
// that stands in for a bad kind; CHR_Create refuses kind 0.
const KindRow kKinds[CHR_KIND_NUM] = {
    {"----", "----", "----"},
    {"Nivella", "ニヴェラ", "Nivella"},
    {"Enemy00", "ゴーレム(小)", "Golem (lessor)"},
    {"Enemy00Y", "ゴーレム(小/黄)", "Golem (lessor, yellow)"},
    {"Enemy00R", "ゴーレム(小/赤)", "Golem (lessor, red)"},
    {"Enemy00B", "ゴーレム(小/黒)", "Golem (lessor, black)"},
    {"Enemy02", "ゴーレム(手)", "Golem (hand)"},
    {"Enemy02Y", "ゴーレム(手/黄)", "Golem (hand, yellow)"},
    {"Enemy02R", "ゴーレム(手/赤)", "Golem (hand, red)"},
    {"Enemy02B", "ゴーレム(手/黒)", "Golem (hand, black)"},
    {"Enemy03", "ゴーレム(飛行)", "Golem (flying)"},
    {"Enemy03Y", "ゴーレム(飛行/黄)", "Golem (flying, yellow)"},
    {"GolemL", "巨大ゴーレム", "Hulking Golem"},
    {"GolemLS", "巨大ゴーレム(量産)", "Hulking Golem (mass produced)"},
    {"DVein", "地脈", "Vortex"},
    {"DVeinL", "大地脈", "Giant Vortex"},
    {"Rystin", "リスティン", "Listine"},
    {"Shynie", "シャイニー", "Shynie"},
    {"Plum", "プラム", "Plum"},
    {"Plum2", "プラム", "Plum"},
    {"Nivella2", "ダークニヴェラ", "Dark Nivella"},
};

bool GroupOk(int32_t group)
{
    return group >= 0 && group < CHR_GROUP_NUM;
}

// Every character of the group (negative: both groups), in list order.
template <typename F>
void ForGroups(int32_t group, F f)
{
    // The next link is read after f returns. A callback that unlinks the current node therefore
    // ends the walk of that group, and one that frees the record would leave the loop reading
    // freed memory.
    for (int g = 0; g < CHR_GROUP_NUM; ++g) {
        if (group >= 0 && g != group) {
            continue;
        }
        for (_CHRNODE_T* n = s_groupHead[g].next; n; n = n->next) {
            if (n->owner) {
                f(n->owner.Get());
            }
        }
    }
}

// Forgets every pointer other records and the gameplay state hold to a leaving character.
void ForgetChr(_CHR_T* gone)
{
    // The slot table reaches characters of both groups in one pass. The leaving record itself is
    // skipped, since it is about to be freed.
    for (int i = 0; i < CHR_MAX; ++i) {
        _CHR_T* c = s_slots[i].chr;
        if (!c || c == gone) {
            continue;
        }
        if (c->lastTarget.Get() == gone) c->lastTarget = nullptr;
        if (c->attacker.Get() == gone) c->attacker = nullptr;
        if (c->partner.Get() == gone) c->partner = nullptr;
        if (c->rootPart.Get() == gone) c->rootPart = nullptr;
        if (c->childPart.Get() == gone) c->childPart = nullptr;
        if (c->targetInfo.chr.Get() == gone) c->targetInfo.chr = nullptr;
        if (c->victimInfo.chr.Get() == gone) c->victimInfo.chr = nullptr;
        // A stale entry could make a later character allocated at the same address look as if this
        // attack had already hit it.
        for (auto& v : c->atkCtrl.victim) {
            if (v.Get() == gone) v = nullptr;
        }
    }
    // Characters without a slot (refused creations) hold nothing; the lists still may.
    ForGroups(-1, [gone](_CHR_T* c) {
        if (c->rootPart.Get() == gone) c->rootPart = nullptr;
        if (c->childPart.Get() == gone) c->childPart = nullptr;
    });
    if (ActionCtrl* action = ActionCtrl::GetInstance()) {
        if (action->mHitStopAttacker == gone) action->mHitStopAttacker = nullptr;
        if (action->mHitStopVictim == gone) action->mHitStopVictim = nullptr;
        if (action->mTimeStopHolder == gone) action->mTimeStopHolder = nullptr;
    }
    SHOT_ForgetChr(gone);
}

// Multiplies one rate, chosen by member pointer, over the used slots: 1.5 and 0.5 give 0.75, and
// no used slot gives 1. The key test matters for a record fresh from CHR_Create, whose zeroed
// rates would turn the product into 0.
float ProductOf(const _CHR_T* chr, float _CHRSTATUSEFFECT_T::*field)
{
    float r = 1.0f;
    for (const _CHRSTATUSEFFECT_T& s : chr->statusEffect) {
        if (s.key != 0) r *= s.*field;
    }
    return r;
}
// The additive counterpart of ProductOf: it starts from 0, so a character without effects
// contributes nothing.
float SumOf(const _CHR_T* chr, float _CHRSTATUSEFFECT_T::*field)
{
    float r = 0.0f;
    for (const _CHRSTATUSEFFECT_T& s : chr->statusEffect) {
        if (s.key != 0) r += s.*field;
    }
    return r;
}

}  // namespace

// ---- Pool ----

void CHR_TableInit()
{
    // Zeroing also leaves each head without owner, next node or part links, which is the empty
    // state the list functions expect.
    memset(s_groupHead, 0, sizeof(s_groupHead));
    memset(s_slots, 0, sizeof(s_slots));
    s_tableValid = true;
    s_serial = 0;
}

void CHR_TableTerm()
{
    // Unlinking empties both lists but frees no character record; that remains the work of
    // CHR_Delete, which still copes with a record whose slot entry is already wiped.
    CHR_GroupUnlinkAll(0);
    CHR_GroupUnlinkAll(1);
    memset(s_slots, 0, sizeof(s_slots));
    s_tableValid = false;
}

bool CHR_IsTableValid()
{
    return s_tableValid;
}

// Builds a character in a fixed order: checks, zeroed record, group list, slot, identity and
// flags, part chain, attack block, then model, face and scripts. Returns null on refusal, so
// callers must test the result.
_CHR_T* CHR_Create(int32_t padNo, const ActSetupChr* setup)
{
    if (!setup || setup->mKind < 1 || setup->mKind >= CHR_KIND_NUM || !GroupOk(setup->mGroup)) {
        QZL::Logger::Print("CHR_Create: WARNING キャラ種類かグループが不正 (kind %d, group %d)\n",
                           setup ? setup->mKind : -1, setup ? setup->mGroup : -1);
        return nullptr;
    }
    // A character whose script or model cannot be used would stand unseen or frozen and hold
    // the battle: it is not made. Without the heroine there is no game to play.
    if (const char* unusable = CHRRESOURCE_FindUnusable(setup->mKind)) {
        QZL::Logger::Print("CHR_Create: WARNING %s が使えないため、キャラを作らない (kind %d)\n", unusable, setup->mKind);
        if (padNo == 0 && setup->mGroup == 0) {
            QZL::DataFault(unusable);
        }
        return nullptr;
    }
    _CHR_T* chr = static_cast<_CHR_T*>(QZL::Memory::Allocater::Malloc(sizeof(_CHR_T), QZL::Memory::AREA_TYPE_APP));
    memset(chr, 0, sizeof(_CHR_T));
    // Appending comes before the slot is taken, which is why the refusal below has to unlink the
    // node again. It also sets node.prev, which the part chain further down uses.
    CHR_GroupAppend(chr, setup->mGroup);
    if (!_CHR_NewID(chr)) {
        // The pool is full: the record goes again and is never taken for the player.
        CHR_NodeUnlink(&chr->node);
        QZL::Memory::Allocater::Free(chr, QZL::Memory::AREA_TYPE_APP);
        return nullptr;
    }
    chr->timeScale = 1.0f;
    chr->padNo = padNo;
    chr->kind = setup->mKind;
    // Taken only after the slot is secured, so a refused creation uses up no serial.
    chr->serial = s_serial++;
    chr->variant = setup->mVariant;
    // The player is whoever holds slot 0. _CHR_NewID hands out the lowest free slot, so the first
    // character created after CHR_TableInit gets it.
    if (chr->slot == 0) {
        chr->statusFlags |= CHR_ST_PLAYER;
    }
    if (!setup->mLinkPart) {
        chr->statusFlags |= CHR_ST_MAIN;
    } else {
        chr->statusFlags |= CHR_ST_PART;
        // The node before, or the group's head for the group's first character: a chain of
        // parts that starts at the head leads back to the head, whose owner is null.
        _CHRNODE_T* prev = chr->node.prev ? chr->node.prev.Get() : &s_groupHead[setup->mGroup];
        // Links the part behind the previous character of its group. With main M followed by parts
        // P1 and P2, M's childPart is P1 and P1's childPart is P2.
        prev->partChild = &chr->node;
        chr->node.partParent = prev;
        if (prev->owner) {
            prev->owner->childPart = chr;
        }
        // Climbs to the top of the chain: P2 goes to P1, then to M, whose partParent is null, so
        // rootPart becomes M for both parts.
        _CHRNODE_T* first = &chr->node;
        while (first->partParent) {
            first = first->partParent;
        }
        chr->rootPart = first->owner.Get();
    }
    // Attack block: owner kind 0, owner id the slot, 8 line prims with their points.
    ATKCTRL_InitLine(&chr->atkCtrl, 0, chr->slot, chr->atkPrim, &chr->atkPrimPos[0][0], CHR_ATK_PRIM_NUM);
    chr->cpuDriven = setup->mValue;
    CHR_LoadModel(chr);
    CHRFACIAL_Init(chr);
    CHRRESOURCE_Load(chr->kind);
    CHRRESOURCE_StartScriptTask(chr);
    // Set last, after the model, facial, resource and script steps have been gone through.
    chr->statusFlags |= CHR_ST_CREATED;
    return chr;
}

// Takes a character out of the list, the part chain and the slot table, and clears pointers to it,
// before its model and memory go. Without teardown the scripts are not stopped here.
void CHR_Delete(_CHR_T* chr, bool teardown)
{
    if (!chr) {
        return;
    }
    // This clears only next and prev, so the part links are still readable for closing the gap
    // below.
    CHR_NodeUnlink(&chr->node);
    // A part leaves its chain: the neighbours close the gap.
    if (chr->node.partParent) chr->node.partParent->partChild = chr->node.partChild;
    if (chr->node.partChild) chr->node.partChild->partParent = chr->node.partParent;
    CHR_FreeSlot(chr);
    // References are nulled, not redirected. If P1 leaves the chain M, P1, P2, the nodes link M to
    // P2, while M's childPart becomes null.
    ForgetChr(chr);
    if (teardown) {
        CHRRESOURCE_StopScripts(chr);
    }
    CHR_ReleaseModel(chr);
    QZL::Memory::Allocater::Free(chr, QZL::Memory::AREA_TYPE_APP);
}

// Searches from slot 0 upwards and takes the first free one. On a full table the slot is set to
// -1, which CHR_FreeSlot ignores.
bool _CHR_NewID(_CHR_T* chr)
{
    for (int i = 0; i < CHR_MAX; ++i) {
        if (!s_slots[i].used) {
            s_slots[i].used = 1;
            s_slots[i].chr = chr;
            chr->slot = i;
            return true;
        }
    }
    QZL::Logger::Error("_CHR_NewID: ERROR キャラ数オーバー\n");
    chr->slot = -1;
    return false;
}

void CHR_FreeSlot(_CHR_T* chr)
{
    // The slot must still point to this very record, so a character whose slot was wiped or handed
    // on cannot release somebody else's.
    if (chr && chr->slot >= 0 && chr->slot < CHR_MAX && s_slots[chr->slot].chr == chr) {
        s_slots[chr->slot].used = 0;
        s_slots[chr->slot].chr = nullptr;
    }
}

// Puts the character at the tail and resets all its links, part links included. The group is not
// checked here, so it must already be valid, as CHR_Create ensures with GroupOk.
void CHR_GroupAppend(_CHR_T* chr, int32_t group)
{
    _CHRNODE_T* node = &chr->node;
    node->owner = chr;
    node->partParent = nullptr;
    node->partChild = nullptr;
    node->next = nullptr;
    node->prev = nullptr;
    _CHRNODE_T* tail = &s_groupHead[group];
    while (tail->next) {
        tail = tail->next;
    }
    tail->next = node;
    // The first character gets a null prev instead of the head's address. CHR_NodeUnlink and
    // CHR_Create both take null to mean that the head comes before it.
    node->prev = tail == &s_groupHead[group] ? nullptr : tail;
    chr->group = group;
}

// Works without knowing the group. Unlinking a node twice changes nothing, because its links are
// null and no head points to it any more.
void CHR_NodeUnlink(_CHRNODE_T* node)
{
    if (!node) {
        return;
    }
    _CHRNODE_T* prev = node->prev;
    _CHRNODE_T* next = node->next;
    if (prev) {
        prev->next = next;
    } else {
        // Without a previous node this is either a group's first node or not in a list at all, so
        // the heads are searched for the one that points to it.
        for (_CHRNODE_T& head : s_groupHead) {
            if (head.next.Get() == node) head.next = next;
        }
    }
    if (next) {
        next->prev = prev;
    }
    node->next = nullptr;
    node->prev = nullptr;
}

void CHR_GroupUnlinkAll(int32_t group)
{
    if (!GroupOk(group)) {
        return;
    }
    // Each pass moves the head on to the following node, so the loop ends once the list is empty.
    while (s_groupHead[group].next) {
        CHR_NodeUnlink(s_groupHead[group].next);
    }
}

// The slot is unsigned, so a slot of -1 turns into a huge number and fails the range test.
_CHR_T* CHR_GetBySlot(uint32_t slot)
{
    if (!s_tableValid || slot >= CHR_MAX || !s_slots[slot].used) {
        return nullptr;
    }
    return s_slots[slot].chr;
}

_CHR_T* CHR_FindByPadNo(int32_t padNo)
{
    // A negative pad number gets no answer, even if characters carry that same number.
    if (padNo < 0 || !s_tableValid) {
        return nullptr;
    }
    for (const ChrSlot& s : s_slots) {
        if (s.used && s.chr->padNo == padNo) return s.chr;
    }
    return nullptr;
}

_CHR_T* CHR_GetGroupTop(int32_t group)
{
    if (!GroupOk(group) || !s_groupHead[group].next) {
        return nullptr;
    }
    return s_groupHead[group].next->owner.Get();
}

// The link is read from the character itself, so fetch the next one before unlinking or deleting
// the current one.
_CHR_T* CHR_GetNext(const _CHR_T* chr)
{
    return (chr && chr->node.next) ? chr->node.next->owner.Get() : nullptr;
}

void CHR_DropScriptTasks()
{
    for (int group = 0; group < CHR_GROUP_NUM; ++group) {
        for (_CHR_T* chr = CHR_GetGroupTop(group); chr; chr = CHR_GetNext(chr)) {
            chr->pScriptTask = nullptr;
            chr->pCpuTask = nullptr;
        }
    }
}

// Counts occupied slots without looking at flags, so a pooled character that still holds its slot
// is included, unlike in CHR_CountEnemies.
int CHR_CountSlots()
{
    if (!s_tableValid) {
        return 0;
    }
    int n = 0;
    for (const ChrSlot& s : s_slots) {
        n += s.used ? 1 : 0;
    }
    return n;
}

// Maps a flag word number to its address. Type 6 has no word and gives null silently, while an
// unknown number is also logged; callers must test for null before writing.
uint32_t* CHR_GetFlagP(_CHR_T* chr, int type)
{
    switch (type) {
    case 0: return &chr->statusFlags;
    case 1: return &chr->actionFlags;
    case 2: return &chr->moveFlags;
    case 3: return &chr->controlFlags;
    case 4: return &chr->reactionFlags;
    case 5: return &chr->linkFlags;
    case 6: return nullptr;
    case 7: return &chr->sideFlags;
    case 8: return &chr->userFlags;
    default:
        QZL::Logger::Error("CHR_GetFlagP: WARNING フラグ種類が不正\n");
        return nullptr;
    }
}

// A negative group reaches both groups. A type without a flag word leaves the characters
// unchanged.
void CHR_GroupSetFlag(int32_t group, int type, uint32_t bits)
{
    ForGroups(group, [&](_CHR_T* c) {
        if (uint32_t* w = CHR_GetFlagP(c, type)) *w |= bits;
    });
}

void CHR_GroupClearFlag(int32_t group, int type, uint32_t bits)
{
    ForGroups(group, [&](_CHR_T* c) {
        if (uint32_t* w = CHR_GetFlagP(c, type)) *w &= ~bits;
    });
}

// Only records the request in each character, replacing an action requested earlier; the action
// itself is not started here.
void CHR_GroupRequestAction(int32_t group, int32_t action, bool atOnce)
{
    ForGroups(group, [&](_CHR_T* c) {
        c->reqAction = action;
        c->statusFlags |= atOnce ? CHR_ST_REQ_NOW : CHR_ST_REQ_ALLOWED;
    });
}

bool CHR_IsPlayer(const _CHR_T* chr)
{
    return chr && (chr->statusFlags & CHR_ST_PLAYER) != 0;
}

// Any single reason hides the model: pause, the controller's no-draw flag, or a status or control
// bit, CHR_CTL_NO_HIT among them. Unlike CHR_IsPlayer, it needs a non-null character.
bool CHR_IsModelDrawn(const _CHR_T* chr)
{
    if (GCTRL_TestFlags(GCTRL_FLAG_PAUSED)) {
        return false;
    }
    ActionCtrl* action = ActionCtrl::GetInstance();
    if (action && (action->mFlags & ACTCTRL_FLAG_NO_FIELD_DRAW)) {
        return false;
    }
    if (chr->statusFlags & (CHR_ST_POOLED | CHR_ST_HIDDEN)) {
        return false;
    }
    return (chr->controlFlags & (CHR_CTL_NO_MODEL | CHR_CTL_NO_HIT)) == 0;
}

bool CHR_SetAnmResource(_CHR_T* chr, int32_t slot, const char* name)
{
    using namespace QZL::IO::Resource;
    IResource* res = name ? ResourceManager::GetResource(name) : nullptr;
    // The type has to be checked before the cast below, since the manager hands back a general
    // resource for any name.
    if (!res || res->GetType() != RESOURCE_TYPE_ANIMATION || !chr->pAnmCtrl) {
        return false;
    }
    QZL::AnimationData* data = static_cast<AnimationResource*>(res)->GetAnimationData();
    return data && chr->pAnmCtrl->AddMotion(slot, data);
}

// Reading also clears the input, so each value is delivered once. For a character not driven by
// the CPU it returns 0 and leaves the stored value alone.
uint32_t CHR_TakeCpuInput(_CHR_T* chr)
{
    if (!chr->cpuDriven) {
        return 0;
    }
    const uint32_t v = chr->cpuInput;
    chr->cpuInput = 0;
    return v;
}

void CHR_ClearCpuInput(_CHR_T* chr)
{
    chr->cpuInput = 0;
    memset(chr->cpuTimer, 0, sizeof(chr->cpuTimer));
}

// Outside controller state 4 all timers are wiped. Otherwise they lose timeScale per call and stop
// at 0: 0.5 at scale 1 becomes 0, not -0.5.
void CHR_UpdateCpuTimers(_CHR_T* chr)
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    if (!action || action->mState != 4) {
        memset(chr->cpuTimer, 0, sizeof(chr->cpuTimer));
        return;
    }
    for (float& t : chr->cpuTimer) {
        if (t >= kEps) {
            t = NUM_ClampFloat(t - chr->timeScale, 0.0f, 99999.0f);
        }
    }
}

// ---- Status-effect slots ----

void CHR_ResetStatusEffect(_CHRSTATUSEFFECT_T* slot)
{
    if (!slot) {
        return;
    }
    // Zero is not neutral for every field: rates must be 1 so that products stay unchanged, and a
    // limit of -1 means none. Key 0 marks the slot as free.
    memset(slot, 0, sizeof(*slot));
    slot->rateA = slot->rateB = slot->attackRate = slot->defenceRate = slot->rateE = 1.0f;
    slot->limit = -1.0f;
    slot->limitCount = -1;
}

// Returns the first match in array order. Since free slots have key 0, asking for key 0 finds a
// free slot.
_CHRSTATUSEFFECT_T* CHR_FindStatusEffect(_CHR_T* chr, int32_t key)
{
    for (_CHRSTATUSEFFECT_T& s : chr->statusEffect) {
        if (s.key == key) return &s;
    }
    return nullptr;
}

// With merge, a slot that already has the key is reused: ability bits add up (0x1 and 0x4 give
// 0x5), the timer and rates stay, and the action is renewed. Without merge, several slots can
// share a key. Returns null when no slot is free.
_CHRSTATUSEFFECT_T* CHR_AddStatusEffect(_CHR_T* chr, int32_t key, uint32_t a, uint32_t b, bool merge)
{
    _CHRSTATUSEFFECT_T* slot = merge ? CHR_FindStatusEffect(chr, key) : nullptr;
    if (!slot) {
        slot = CHR_FindStatusEffect(chr, 0);
    }
    if (!slot) {
        return nullptr;
    }
    slot->key = key;
    slot->action = chr->action;
    slot->abilityA |= a;
    slot->abilityB |= b;
    return slot;
}

void CHR_RemoveStatusEffect(_CHR_T* chr, int32_t key)
{
    // A key that is not found passes null on, which CHR_ResetStatusEffect accepts. If several
    // slots share the key, only the first is freed.
    CHR_ResetStatusEffect(CHR_FindStatusEffect(chr, key));
}

void CHR_InitStatusEffects(_CHR_T* chr)
{
    // This must run before effects are added: CHR_Create leaves the slots all zero, and an effect
    // put into such a slot would have rates of 0.
    for (_CHRSTATUSEFFECT_T& s : chr->statusEffect) {
        CHR_ResetStatusEffect(&s);
    }
    // Slot 0 becomes the base slot, which carries the group's abilities. Its timer and end flags
    // are 0 after the reset, so CHR_UpdateStatusEffects does not end it unless they are set later.
    _CHRSTATUSEFFECT_T* base = &chr->statusEffect[0];
    base->key = CHRSE_KEY_BASE;
    base->action = chr->action;
    GCtrl* gctrl = GCtrl::GetInstance();
    base->abilityA = (gctrl && GroupOk(chr->group)) ? static_cast<uint32_t>(gctrl->mGroupFlags[chr->group]) : 0;
    if (CHR_IsPlayer(chr) && SKILL_IsOptionSet(20, 1)) {
        CHR_AddStatusEffect(chr, CHRSE_KEY_REVIVE, 0, 0, true);
    }
}

uint32_t CHR_GetStatusAbility(const _CHR_T* chr)
{
    uint32_t r = 0;
    for (const _CHRSTATUSEFFECT_T& s : chr->statusEffect) {
        if (s.key != 0) r |= s.abilityA;
    }
    return r;
}

uint32_t CHR_GetStatusAbility2(const _CHR_T* chr)
{
    uint32_t r = 0;
    for (const _CHRSTATUSEFFECT_T& s : chr->statusEffect) {
        if (s.key != 0) r |= s.abilityB;
    }
    return r;
}

// Returns the matching bits themselves, not a yes or no, so a mask of several bits gives non-zero
// as soon as one of them is present.
uint32_t CHR_TestStatusAbility(const _CHR_T* chr, uint32_t mask)
{
    return CHR_GetStatusAbility(chr) & mask;
}

void CHR_SetBaseAbility(_CHR_T* chr, uint32_t bits)
{
    if (_CHRSTATUSEFFECT_T* s = CHR_FindStatusEffect(chr, CHRSE_KEY_BASE)) s->abilityA |= bits;
}
// Affects the base slot only. If another effect also grants the bit, CHR_GetStatusAbility keeps
// reporting it.
void CHR_ClearBaseAbility(_CHR_T* chr, uint32_t bits)
{
    if (_CHRSTATUSEFFECT_T* s = CHR_FindStatusEffect(chr, CHRSE_KEY_BASE)) s->abilityA &= ~bits;
}
void CHR_ToggleBaseAbility(_CHR_T* chr, uint32_t bits)
{
    if (_CHRSTATUSEFFECT_T* s = CHR_FindStatusEffect(chr, CHRSE_KEY_BASE)) s->abilityA ^= bits;
}

float CHR_GetStatusHpRate(const _CHR_T* chr) { return SumOf(chr, &_CHRSTATUSEFFECT_T::hpRate); }
float CHR_GetStatusSumB(const _CHR_T* chr) { return SumOf(chr, &_CHRSTATUSEFFECT_T::sumB); }
float CHR_GetStatusRateA(const _CHR_T* chr) { return ProductOf(chr, &_CHRSTATUSEFFECT_T::rateA); }
float CHR_GetStatusRateB(const _CHR_T* chr) { return ProductOf(chr, &_CHRSTATUSEFFECT_T::rateB); }
float CHR_GetStatusAttackRate(const _CHR_T* chr) { return ProductOf(chr, &_CHRSTATUSEFFECT_T::attackRate); }
float CHR_GetStatusDefenceRate(const _CHR_T* chr) { return ProductOf(chr, &_CHRSTATUSEFFECT_T::defenceRate); }
float CHR_GetStatusRateE(const _CHR_T* chr) { return ProductOf(chr, &_CHRSTATUSEFFECT_T::rateE); }

// Finds the smallest limit that still applies, or -1 if there is none. With limits of 50
// (limitCount 3) and 200 (limitCount -1), a count of 2 gives 50 and a count of 3 gives 200.
float CHR_GetStatusLimit(const _CHR_T* chr, int32_t count)
{
    float best = -1.0f;
    bool found = false;
    for (const _CHRSTATUSEFFECT_T& s : chr->statusEffect) {
        // A limit of 0 is valid and passes; negative values and those from 9999 up count as no
        // limit.
        if (s.key == 0 || s.limit < -kEps || s.limit >= 9999.0f) continue;
        if (s.limitCount > 0 && count >= s.limitCount) continue;
        // The found mark is needed because best starts at -1, and no accepted limit would ever be
        // smaller than that.
        if (!found || s.limit < best) {
            best = s.limit;
            found = true;
        }
    }
    return best;
}

// Ends effects by time or by the character's state. A timer of 0 means no time limit, so such an
// effect lasts until one of its end flags applies or it is removed.
void CHR_UpdateStatusEffects(_CHR_T* chr)
{
    for (_CHRSTATUSEFFECT_T& s : chr->statusEffect) {
        if (s.key == 0) {
            continue;
        }
        bool ends = false;
        if (s.timer >= kEps) {
            // Time runs at the character's own pace: a timer of 2 lasts two steps at scale 1 and
            // four at scale 0.5.
            s.timer -= chr->timeScale;
            if (s.timer < kEps) {
                if ((s.endFlags & CHRSE_HOLD_WHILE_ATTACK) && (chr->actionFlags & CHR_ACT_ATTACK)) {
                    // Keeps the effect alive during the attack. Left at 0, the timer would read as
                    // no time limit; at 1 it runs out again after the attack is over.
                    s.timer = 1.0f;
                } else {
                    ends = true;
                }
            }
        }
        const uint32_t e = s.endFlags;
        // Each flag enables one condition, and any one is enough. The action condition compares
        // with the action stored by CHR_AddStatusEffect; the ground condition needs both air marks
        // to be off.
        ends = ends || ((e & CHRSE_END_ACTION) && chr->action != s.action) ||
               ((e & CHRSE_END_REEL) && (chr->actionFlags & CHR_ACT_REEL)) ||
               ((e & CHRSE_END_GUARDSTUN) && (chr->actionFlags & CHR_ACT_GUARDSTUN)) ||
               ((e & CHRSE_END_DOWN) && (chr->statusFlags & CHR_ST_DOWN)) ||
               ((e & CHRSE_END_NOT_ATTACK) && !(chr->actionFlags & CHR_ACT_ATTACK)) ||
               ((e & CHRSE_END_GROUND) && !(chr->actionFlags & CHR_ACT_AIR) && !(chr->moveFlags & CHR_MV_AIRBORNE));
        // Leaving here means that slots later in the array are not counted down in this step.
        if (ends) {
            CHR_ResetStatusEffect(&s);
            return;  // at most one slot ends per step
        }
    }
}

// ---- Kinds ----

const char* CHR_GetKindName(int kind)
{
    return (kind >= 0 && kind < CHR_KIND_NUM) ? kKinds[kind].name : kKinds[0].name;
}

const char* CHR_GetEmptyName()
{
    return kKinds[0].name;
}

// A kind out of range gives an empty text, not the placeholder row that CHR_GetKindName uses.
// Language 0, or no system object, selects the Japanese name.
const char* CHR_GetKindDispName(uint32_t kind)
{
    if (kind >= CHR_KIND_NUM) {
        return "";
    }
    QZL::System* system = QZL::System::getInstance();
    const bool english = system && system->getLanguage() != 0;
    return english ? kKinds[kind].nameEn : kKinds[kind].nameJa;
}

// Wakes a pooled enemy of the wanted kind instead of creating one. Returns null when the enemy
// limit is reached or no such enemy is waiting in the pool.
_CHR_T* CHR_SpawnEnemy(int32_t kind, int32_t action, const float* point)
{
    ActionCtrl* actionCtrl = ActionCtrl::GetInstance();
    // Downed enemies count towards the limit too: with a limit of 5, four standing and one down
    // refuse the spawn.
    if (actionCtrl && CHR_CountEnemies(true) >= actionCtrl->mEnemyLimit) {
        return nullptr;
    }
    _CHR_T* chr = nullptr;
    ForGroups(1, [&](_CHR_T* c) {
        if (!chr && c->kind == kind && (c->statusFlags & CHR_ST_POOLED)) chr = c;
    });
    if (!chr) {
        return nullptr;
    }
    // With the pooled mark gone, CHR_CountEnemies and the other searches see the enemy again. The
    // focus mark from earlier use goes as well.
    chr->statusFlags &= ~(CHR_ST_POOLED | CHR_ST_FOCUS);
    CHR_Init(chr);
    if (point) {
        memcpy(chr->pos, point, sizeof(chr->pos));
    } else {
        // Anywhere across the stage (without a stage the range is empty).
        chr->pos[0] = NUM_RandFloat(STAGE_GetMinX(), STAGE_GetMaxX());
        chr->pos[1] = 10.0f;
        chr->pos[2] = 0.0f;
    }
    // The previous position is made equal to the new one, so the jump from the old place does not
    // look like movement.
    memcpy(chr->prevPos, chr->pos, sizeof(chr->pos));
    _CHR_T* player = CHR_GetBySlot(0);
    // Turns the enemy towards the player: -90 when the player is at a smaller x, otherwise 90,
    // which also covers a missing player.
    chr->rot[1] = (player && player->pos[0] < chr->pos[0]) ? -90.0f : 90.0f;
    CHR_UpdateModel(chr);
    chr->statusFlags |= CHR_ST_REQ_NOW;
    chr->reqAction = action;
    if (actionCtrl) {
        ++actionCtrl->mSpawnCount;
    }
    return chr;
}

// Counts group 1 without pooled characters; countDown decides whether those lying down are
// included.
int CHR_CountEnemies(bool countDown)
{
    int n = 0;
    ForGroups(1, [&](_CHR_T* c) {
        if (c->statusFlags & CHR_ST_POOLED) return;
        if ((c->statusFlags & CHR_ST_DOWN) && !countDown) return;
        ++n;
    });
    return n;
}

_CHR_T* CHR_GetFocusChr()
{
    // The enemy group only: the camera and the battle rule look for a focus enemy.
    _CHR_T* found = nullptr;
    // ForGroups cannot stop early, so the test of found keeps the first match in list order.
    ForGroups(1, [&](_CHR_T* c) {
        if (!found && !(c->statusFlags & CHR_ST_POOLED) && (c->statusFlags & CHR_ST_FOCUS)) found = c;
    });
    return found;
}

void CHR_DeactivateEnemies(bool wide)
{
    // The walk goes on from the same node after the call, so CHR_Deactivate must leave it linked
    // for the remaining enemies to be reached.
    ForGroups(1, [&](_CHR_T* c) {
        if (wide || !(c->statusFlags & CHR_ST_FOCUS)) CHR_Deactivate(c);
    });
}

void CHR_KillAllEnemies()
{
    ForGroups(1, [](_CHR_T* c) { CHRSTATUS_KnockOut(c); });
}

uint32_t CHR_ActionEffectCallback(void* program)
{
    return CHR_EffectCallback(static_cast<_EPRG_T*>(program));
}

void CHR_StartActionEffect(_CHR_T* chr, int effect, const char* bone)
{
    MTXROOT_T root;
    D3DXMATRIX m;
    // The order matters: the bone fills root, and only a valid root gives the matrix. If any step
    // fails, no effect is requested.
    if (chr->pModel && MTXROOT_SetBone(&root, chr->pModel.Get(), bone) && MTXROOT_IsValid(&root) &&
        MTXROOT_GetMatrix(&m, &root)) {
        // The fourth row of a Direct3D matrix holds the translation, which here is the bone's
        // position.
        const D3DXVECTOR3 at(m._41, m._42, m._43);
        const D3DXVECTOR3 none(0.0f, 0.0f, 0.0f);
        EFT_ReqCommon(effect, 0, &at, &none, nullptr, &root, CHR_ActionEffectCallback, chr, chr->action);
    }
}

// Tells the effect system how to treat an effect bound to a character. Bit 0x1 is set while game
// time stands still, bit 0x4 when the effect should fade; both together give 0x5.
uint32_t CHR_EffectCallback(_EPRG_T* effect)
{
    uint32_t result = 0;
    ActionCtrl* action = ActionCtrl::GetInstance();
    if (action && action->GetDeltaTime() < kEps) {
        result |= 0x1;
    }
    _CHR_T* chr = static_cast<_CHR_T*>(effect->userData.Get());
    // Without a character, or with one back in the pool, the effect fades whatever its flags say.
    // This also keeps the tests below from reading a null pointer.
    if (!chr || (chr->statusFlags & CHR_ST_POOLED)) {
        return result | 0x4;
    }
    const uint32_t bits = effect->param.flags;
    const uint32_t af = chr->actionFlags;
    // Each bit in the effect's flags enables one fade condition. With 0x24, the effect fades when
    // the action changes or the character reels. Bits 0x8, 0x10, 0x80 and 0x100 fade it when a
    // state is missing, so they suit effects that accompany that state.
    const bool fade = ((bits & 0x4) && chr->action != effect->value) || ((bits & 0x8) && !(af & CHR_ACT_ATTACK)) ||
                      ((bits & 0x10) && !(af & 0x18000)) || ((bits & 0x20) && (af & CHR_ACT_REEL)) ||
                      ((bits & 0x40) && (chr->statusFlags & CHR_ST_DOWN)) || ((bits & 0x80) && !(af & CHR_ACT_AIR)) ||
                      ((bits & 0x100) && !CHR_FindStatusEffect(chr, CHRSE_KEY_REVENGE)) ||
                      ((bits & 0x1000) && (chr->linkFlags & 0x1000)) || ((bits & 0x2000) && (chr->linkFlags & 0x2000));
    return fade ? (result | 0x4) : result;
}
