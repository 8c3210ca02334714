// Binding records of the characters: the character record and the blocks it embeds. Compiled
// character scripts read and write these words by position, so field order and widths are
// fixed; the assembler's offsets are generated from this header (tools/qzsinc).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Collision/GLCol.h"
#include "Core/QZLPtr32.h"

namespace QZL {
class Model;
class AnimationController;
class SoundChannel;
}  // namespace QZL
struct QZSTSK_T;
struct _CHR_T;

enum {
    CHR_MAX = 96,
    CHR_KIND_NUM = 21,
    CHR_GROUP_NUM = 2,
    CHR_PRIM_NUM = 16,           // damage spheres, and as many push spheres
    CHR_ATK_PRIM_NUM = 8,        // attack lines of the attack block
    CHR_STATUSEFFECT_NUM = 4,
    CHR_SE_NUM = 4,
    CHR_CPU_TIMER_NUM = 8,
    CHR_COMBO_TRACK_NUM = 64,
    CHR_SPATK_TRACK_NUM = 48,
    CHR_AIM_NAME_SIZE = 16,      // 15 characters and the terminator
};

// statusFlags (flag type 0).
enum : uint32_t {
    CHR_ST_CREATED = 0x1,
    CHR_ST_PLAYER = 0x2,
    CHR_ST_MAIN = 0x4,
    CHR_ST_PART = 0x8,
    CHR_ST_POOLED = 0x10,
    CHR_ST_REQ_NOW = 0x20,
    CHR_ST_REQ_ALLOWED = 0x40,
    CHR_ST_ACTION_CHANGED = 0x80,
    CHR_ST_DOWN = 0x100,
    CHR_ST_DOWN_STARTED = 0x200,
    CHR_ST_FOCUS = 0x400,
    CHR_ST_HIDDEN = 0x1000,
    CHR_ST_NO_HEADTURN = 0x2000,
    CHR_ST_NO_BLINK = 0x8000,
};
// actionFlags (type 1) bits the character code reads.
enum : uint32_t {
    CHR_ACT_AIR = 0x8,
    CHR_ACT_ATTACK = 0x40,
    CHR_ACT_GUARDSTUN = 0x200,
    CHR_ACT_REEL = 0x800,
    CHR_ACT_PUSHLAYER = 0x1000,
    CHR_ACT_CHOICE_REPEAT = 0x80000,
};
// moveFlags (type 2).
enum : uint32_t {
    CHR_MV_GROUND = 0x1,
    CHR_MV_AIRBORNE = 0x4,
    CHR_MV_LANDED = 0x8,
    CHR_MV_HIT = 0x80,
    CHR_MV_FALLING = 0x2000,
    CHR_MV_LEFT_GROUND = 0x4000,
    CHR_MV_PUSHED = 0x8000,
};
// controlFlags (type 3).
enum : uint32_t {
    CHR_CTL_NO_DIR = 0x1,
    CHR_CTL_NO_BUTTON = 0x2,
    CHR_CTL_NO_MODEL = 0x80,
    CHR_CTL_NO_HIT = 0x100,
    CHR_CTL_NO_SHADOW = 0x200,
    CHR_CTL_NO_PUSH = 0x400,
    CHR_CTL_NO_CLAMP = 0x800,
    CHR_CTL_NO_WAVE = 0x1000,
    CHR_CTL_PUSH_WIN = 0x2000,
    CHR_CTL_HEAVY = 0x4000,
    CHR_CTL_NO_AIRTEST = 0x8000,
    CHR_CTL_KEEP_LEDGE = 0x10000,
    CHR_CTL_NO_SKILL = 0x20000,
    CHR_CTL_NO_LOOK = 0x40000,
    CHR_CTL_NO_BLINK = 0x80000,
};
// linkFlags (type 5).
enum : uint32_t {
    CHR_LNK_CATCHING = 0x1,
    CHR_LNK_HELD = 0x2,
    CHR_LNK_HOLDING = 0x4,
    CHR_LNK_GRAVITY2 = 0x8,
    CHR_LNK_FIXED = 0x400,
    CHR_LNK_SWAY = 0x800,
};
// Input bits.
enum : uint32_t {
    CHR_IN_RIGHT = 0x1,
    CHR_IN_LEFT = 0x2,
    CHR_IN_UP = 0x4,
    CHR_IN_DOWN = 0x8,
    CHR_IN_B1 = 0x10,
    CHR_IN_B2 = 0x20,
    CHR_IN_B3 = 0x40,
    CHR_IN_B4 = 0x80,
};
// Status-effect end conditions (word 0) and ability bits (word 4).
enum : uint32_t {
    CHRSE_END_ACTION = 0x2,
    CHRSE_END_REEL = 0x4,
    CHRSE_END_GUARDSTUN = 0x8,
    CHRSE_END_DOWN = 0x10,
    CHRSE_END_NOT_ATTACK = 0x20,
    CHRSE_END_GROUND = 0x80,
    CHRSE_HOLD_WHILE_ATTACK = 0x100,
    CHR_ABL_NO_DEATH = 0x1,
    CHR_ABL_REGEN = 0x2,
    CHR_ABL_RESIST = 0x10,
    CHR_ABL_SUPERARMOUR = 0x20,
    CHR_ABL_NO_CATCH = 0x40,
    CHR_ABL_HEAVY = 0x80,
    CHR_ABL_SLOWFALL = 0x100,
};
// Status-effect keys.
enum { CHRSE_KEY_BASE = 1, CHRSE_KEY_REVENGE = 2, CHRSE_KEY_REVIVE = 3 };

// Group-list node; a group head has a null owner.
struct _CHRNODE_T {
    QZL::Ptr32<_CHR_T> owner;
    QZL::Ptr32<_CHRNODE_T> partParent;
    QZL::Ptr32<_CHRNODE_T> partChild;
    QZL::Ptr32<_CHRNODE_T> next;
    QZL::Ptr32<_CHRNODE_T> prev;
};
static_assert(sizeof(_CHRNODE_T) == 20);

struct _CHRSTATUSEFFECT_T {
    uint32_t endFlags;
    int32_t key;          // 0 free
    float timer;          // frames; below 0.0001 no limit
    int32_t action;
    uint32_t abilityA;
    uint32_t abilityB;
    float hpRate;         // HP per frame
    float sumB;
    float rateA;
    float rateB;
    float attackRate;
    float defenceRate;
    float rateE;
    float limit;
    int32_t limitCount;
    int32_t reserved[8];
};
static_assert(sizeof(_CHRSTATUSEFFECT_T) == 92);
static_assert(offsetof(_CHRSTATUSEFFECT_T, abilityA) == 16 && offsetof(_CHRSTATUSEFFECT_T, rateA) == 32 &&
              offsetof(_CHRSTATUSEFFECT_T, limit) == 52 && offsetof(_CHRSTATUSEFFECT_T, limitCount) == 56);

// A row of a kind's status table (a negative key ends the table).
struct _CHRSTATUSDATA_T {
    int32_t key;          // lowest stage number served
    float hp;
    float mp;
    int32_t attack;
    int32_t magicAttack;
    int32_t defence;
    int32_t magicDefence;
    float armourRate;
    float jumpRate;
    float weight;
    float exp;
    int32_t jewel;
};
static_assert(sizeof(_CHRSTATUSDATA_T) == 48);
static_assert(offsetof(_CHRSTATUSDATA_T, jumpRate) == 32 && offsetof(_CHRSTATUSDATA_T, jewel) == 44);

// A kind's voice table.
struct _CHRVOICETABLE_T {
    int32_t boneKind;     // 0 none, 1 "Y", 2 "head"
    float offset[3];
    int32_t voice[4][3];  // damage level 0, 1, 2-3, knock-out
};
static_assert(sizeof(_CHRVOICETABLE_T) == 64);

// Relation toward another character (or a target point).
struct _CHRRELATION_T {
    QZL::Ptr32<_CHR_T> chr;
    float dist;
    float distXZ;
    float dy;
    float absDy;
    float angleH;
    float angleV;
    float dir[3];
};
static_assert(sizeof(_CHRRELATION_T) == 40);

// One combo or special-attack track (the interpreters' own words).
struct _CHRTRACK_T {
    uint32_t word[7];
};
static_assert(sizeof(_CHRTRACK_T) == 28);

// Attack-control block: layout only here; its operations belong to the attack module.
struct _ATKCTRL_T {
    uint32_t flags;
    float startDelay;
    float window;
    float subDelay;
    float subWindow;
    int32_t hitsPerVictim;
    int32_t hitLimit;
    float rehitInterval;
    uint32_t condFlags;
    uint32_t atkFlags;
    uint32_t catchFlags;
    int32_t damageLevel;
    int32_t dirKind;
    int32_t reserved0;    // jump-cancel frame
    int32_t groundReaction;
    int32_t airReaction;
    float powerRate;
    float chipRate;
    float guardLoad;
    float hitStunAdd;
    float guardStunAdd;
    float knockTime;
    float knock[8];
    int32_t hitStopFrames;
    uint32_t reserved1[2];
    int32_t jumpFrames;
    uint32_t jumpHold;
    float jumpDistance;
    float jumpHeight;
    float jumpLast;
    int32_t grabAction;
    int32_t grabbedAction;
    int32_t hitEffect[4];
    int32_t hitSe[4];
    int32_t swingSe;
    float originOffset[3];
    int32_t shakeFrames;
    float shakeAmp;
    int32_t hitCount;
    float activeTime;
    float windowTime;
    int32_t attackId;
    QZL::Ptr32<_CHR_T> victim[32];
    int32_t victimHits[32];
    float victimTime[32];
    uint32_t prevAtk[4];
    QZL::Ptr32<_CHR_T> pOwner;
    int32_t ownerKind;
    int32_t ownerId;
    int32_t primType;
    QZL::Ptr32<_GLCOL_T> pPrim;
    QZL::Ptr32<float> pPrimPos;
    int32_t primCount;
};
static_assert(sizeof(_ATKCTRL_T) == 660);
static_assert(offsetof(_ATKCTRL_T, reserved0) == 52 && offsetof(_ATKCTRL_T, knock) == 88 &&
              offsetof(_ATKCTRL_T, hitStopFrames) == 120 && offsetof(_ATKCTRL_T, reserved1) == 124 &&
              offsetof(_ATKCTRL_T, jumpFrames) == 132 && offsetof(_ATKCTRL_T, hitEffect) == 160 &&
              offsetof(_ATKCTRL_T, swingSe) == 192 && offsetof(_ATKCTRL_T, attackId) == 228 &&
              offsetof(_ATKCTRL_T, victim) == 232 && offsetof(_ATKCTRL_T, prevAtk) == 616 &&
              offsetof(_ATKCTRL_T, pOwner) == 632 && offsetof(_ATKCTRL_T, primCount) == 656);

// Hit record: what hits leave on the victim (the hit processing owns most words).
struct _CHRHIT_T {
    int32_t comboCount;
    float comboTimer;
    float comboDamage;
    int32_t reactionKind;
    int32_t damageLevel;
    float hitStun;
    float guardStun;
    float reactionYaw;
    float noHitTime;      // frames since the last hit taken
    float mpIdleTime;     // frames since MP was last spent
    float guardIdleTime;  // frames since the last guard
    float armourTimer;
    float armourBlockTimer;
    float specialLockTimer;
    float reelTime;
    float juggleTime;
    int32_t bounceCount;
    // Words of the hit processing.
    int32_t bounceHitCount;
    float hitDamage;        // damage of the current hit
    float lastDamageRate;
    float knockTime;
    float jumpExtra;
    float invulTime;        // frames left without being hit
    float attackIdleTime;   // frames since this character last hit something
    float justLockTime;
    float armourBreakStun;
    int32_t dirKind;
    int32_t hitCount;
    int32_t prevHitCount;
    int32_t airHitCount;
    int32_t guardMode;      // 0 normal, 1 always when able, 2 always, 3 never
    uint32_t reserved[1];
};
static_assert(sizeof(_CHRHIT_T) == 128);

struct _CHRFACIALSTATE_T {
    int32_t anmId;        // -1 none
    float time;           // frames
    int32_t eventIndex;
    float blinkTimer;
    int32_t blinkInterval;
    int32_t startAction;  // -1
    int32_t eyeTex;       // -1
    int32_t mouthTex;     // -1
    uint32_t editor[3];   // the facial editor's tables
    QZL::Ptr32<const uint8_t> pFacialAnm;
};
static_assert(sizeof(_CHRFACIALSTATE_T) == 48);

// Motion components, in record order.
struct _CHRMOTION_T {
    float runSpeed, runDecel;
    float sideSpeed, sideDecel;
    float vSpeed, vAccel;
    float swayValue, swaySpeed;
    float knockSpeed, knockDecel;
    float knockSlideSpeed, knockSlideDecel;
    float airSlideSpeed, airSlideYaw;
    float landSlideSpeed, landSlideDecel, landSlideYaw;
};
static_assert(sizeof(_CHRMOTION_T) == 68);

struct _CHRJUMP_T {
    int32_t frames;
    int32_t hold;
    float distance;
    float height;
    float gravity2;
};
static_assert(sizeof(_CHRJUMP_T) == 20);

// Floor query record: map id, height, surface attribute.
struct _CHRFLOOR_T {
    int32_t mapId;
    float height;
    int32_t surface;
};

struct _CHRSTATUS_T {
    float hp;
    float maxHp;
    float mp;
    float maxMp;
    float gauge;      // special gauge 0..100
    float guard;      // guard gauge 0..1
    float armour;     // armour gauge 0..1
    int32_t attack;
    int32_t magicAttack;
    int32_t defence;
    int32_t magicDefence;
};
static_assert(sizeof(_CHRSTATUS_T) == 44);

struct _CHRLEVELUP_T {
    int32_t hp;
    int32_t attack;
    int32_t magicAttack;
    int32_t defence;
    int32_t magicDefence;
    int32_t newSkill;
};

struct _CHRVOICECH_T {
    QZL::Ptr32<QZL::SoundChannel> channel;
    int32_t serial;
    int32_t priority;
};
struct _CHRSECH_T {
    QZL::Ptr32<QZL::SoundChannel> channel;
    int32_t action;
    int32_t serial;
};

// Aim point of shots (group 28 sub 9): placed in the reserved words after the push spheres.
struct _CHRAIM_T {
    char name[CHR_AIM_NAME_SIZE];
    float offset[3];
};
static_assert(sizeof(_CHRAIM_T) == 28);

struct _CHR_T {
    float timeScale;
    float localTime;
    int32_t slot;
    int32_t group;
    int32_t padNo;
    int32_t serial;
    int32_t kind;
    int32_t variant;
    QZL::Ptr32<QZL::Model> pModel;
    QZL::Ptr32<QZL::AnimationController> pAnmCtrl;
    _CHRFACIALSTATE_T facial;
    QZL::Ptr32<QZSTSK_T> pScriptTask;
    uint32_t scriptWork[2];
    QZL::Ptr32<const void> pActTable;
    QZL::Ptr32<const void> pComboTable;
    QZL::Ptr32<const void> pSpatkTable;
    QZL::Ptr32<const void> pSkillTable;
    QZL::Ptr32<const int32_t> pFloorEffectTable;
    uint32_t pExtraDraw;   // draw callback (code address)
    uint32_t statusFlags;
    uint32_t actionFlags;
    uint32_t moveFlags;
    uint32_t controlFlags;
    uint32_t reactionFlags;
    uint32_t linkFlags;
    uint32_t sideFlags;
    uint32_t userFlags;
    uint32_t chainFlags;
    uint32_t reserved0;
    uint32_t prevInput;
    uint32_t input;
    uint32_t inputPress;
    uint32_t inputRelease;
    uint32_t inputRepeat;
    uint32_t inputBuffer;
    uint32_t prevRawInput;
    uint32_t rawInput;
    uint32_t lastRaw;
    uint32_t inputChange;
    uint8_t holdCount[32];
    uint8_t pressAge[32];
    _CHRTRACK_T comboTrack[CHR_COMBO_TRACK_NUM];
    uint32_t comboResult[2][9];
    uint32_t reserved1;
    int32_t comboResultIndex;
    _CHRTRACK_T spatkTrack[CHR_SPATK_TRACK_NUM];
    int32_t spatkId;
    uint32_t spatkFlags;
    float spatkTimer;
    uint32_t spatkCond[22];
    int32_t skillId;
    int32_t skillSlot;
    float pos[3];
    float prevPos[3];
    float moveDelta[3];
    _CHRFLOOR_T floor;
    _CHRFLOOR_T prevFloor;
    float dropHeight;      // drop-through height (also the hover time of a jump start)
    int32_t floorId;
    int32_t floorAttr;
    float floorSlope;
    float rot[3];
    float rotVel[3];
    float turnYaw;
    float pendingYaw;
    _CHRMOTION_T motion;
    _CHRJUMP_T jump;
    float headLook[3];
    float headYawOverride;
    int32_t action;
    int32_t prevAction;
    int32_t reqAction;
    int32_t landAction;
    float actionTime;
    float prevActionTime;
    uint32_t reserved2;
    uint32_t actionWork[8];
    uint8_t airOnce[4];
    float timers[4];
    uint32_t reserved3[4];
    int32_t timeStopMode;
    int32_t grabAction;
    int32_t grabbedAction;
    _ATKCTRL_T atkCtrl;
    _GLCOL_T dmgPrim[CHR_PRIM_NUM];
    _GLCOL_T pushPrim[CHR_PRIM_NUM];
    _CHRAIM_T aim;         // the seven reserved words after the push spheres
    _CHRHIT_T hit;
    QZL::Ptr32<const _CHRSTATUSDATA_T> pStatusRow;
    QZL::Ptr32<const _CHRSTATUSDATA_T> pStatusData;
    _CHRSTATUS_T status;
    _CHRSTATUSEFFECT_T statusEffect[CHR_STATUSEFFECT_NUM];
    _CHRLEVELUP_T levelUp;
    QZL::Ptr32<const _CHRVOICETABLE_T> pVoiceTable;
    _CHRVOICECH_T voiceCh;
    _CHRSECH_T seCh[CHR_SE_NUM];
    QZL::Ptr32<QZSTSK_T> pCpuTask;
    int32_t cpuDriven;
    uint32_t cpuInput;
    float cpuTimer[CHR_CPU_TIMER_NUM];
    _CHRRELATION_T targetInfo;
    _CHRRELATION_T victimInfo;   // word 0 is lastVictim
    uint32_t dropFlags;          // heal flags of the drop a script asks for (JUWEL_Req)
    uint32_t reserved4;
    _CHRNODE_T node;
    QZL::Ptr32<_CHR_T> lastTarget;
    QZL::Ptr32<_CHR_T> attacker;
    QZL::Ptr32<_CHR_T> partner;
    QZL::Ptr32<_CHR_T> rootPart;
    QZL::Ptr32<_CHR_T> childPart;
    QZL::Ptr32<void> targetObj;
    // Owned block after the listed fields: the attack block's 8 lines and their points.
    _GLCOL_T atkPrim[CHR_ATK_PRIM_NUM];
    float atkPrimPos[CHR_ATK_PRIM_NUM][3];
    // Values the status commands use that have no listed word.
    float charge[4];
    float chargeMax[4];
    int32_t scriptCounter;
};

static_assert(offsetof(_CHR_T, facial) == 40 && offsetof(_CHR_T, pScriptTask) == 88 &&
              offsetof(_CHR_T, pActTable) == 100 && offsetof(_CHR_T, statusFlags) == 124 &&
              offsetof(_CHR_T, input) == 168 && offsetof(_CHR_T, holdCount) == 204 &&
              offsetof(_CHR_T, comboTrack) == 268 && offsetof(_CHR_T, spatkTrack) == 2140 &&
              offsetof(_CHR_T, skillId) == 3584 && offsetof(_CHR_T, pos) == 3592 &&
              offsetof(_CHR_T, floor) == 3628 && offsetof(_CHR_T, dropHeight) == 3652 &&
              offsetof(_CHR_T, rot) == 3668 && offsetof(_CHR_T, motion) == 3700 &&
              offsetof(_CHR_T, jump) == 3768 && offsetof(_CHR_T, action) == 3804 &&
              offsetof(_CHR_T, actionTime) == 3820 && offsetof(_CHR_T, timers) == 3868 &&
              offsetof(_CHR_T, timeStopMode) == 3900 && offsetof(_CHR_T, atkCtrl) == 3912 &&
              offsetof(_CHR_T, dmgPrim) == 4572,
              "_CHR_T offsets scripts use");
// After dmgPrim the offsets follow from the 180-byte collision primitive.
static_assert(offsetof(_CHR_T, pushPrim) == 7452 && offsetof(_CHR_T, aim) == 10332 &&
              offsetof(_CHR_T, hit) == 10360 && offsetof(_CHR_T, status) == 10496 &&
              offsetof(_CHR_T, statusEffect) == 10540 && offsetof(_CHR_T, pVoiceTable) == 10932 &&
              offsetof(_CHR_T, cpuInput) == 11004 && offsetof(_CHR_T, targetInfo) == 11040 &&
              offsetof(_CHR_T, node) == 11128 && offsetof(_CHR_T, targetObj) == 11168 &&
              offsetof(_CHR_T, atkPrim) == 11172 && offsetof(_CHR_T, charge) == 12708 &&
              sizeof(_CHR_T) == 12744,
              "_CHR_T layout");
