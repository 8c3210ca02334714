/*
 * Records when achievements are unlocked and announces the unlocks one after another in an
 * on-screen notice. ACHIEVEMENT_Unlock writes the local time into the block held by the system
 * data and appends the id to a queue in s_notice; a nonzero year in that block is what counts as
 * unlocked everywhere else. ACHIEVEMENT_UpdateNotice, meant to run once per frame, takes the id at
 * the head of the queue through opening, setting the texts, showing and closing, and drives the
 * interface cells. The texts come from a table in two languages, and the getters replace them with
 * placeholders while a secret achievement is hidden.
 */
#include "CommonData/Achievement.h"

#include <cstring>

#include "Action/ActionCtrl.h"
#include "CommonData/CommonData.h"
#include "Config/SystemData.h"
#include "Core/QZLSystem.h"
#include "Graphics/QZLInterface.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLNumFunction.h"

namespace {

// One table row. The J texts are used when the system language is 0 or there is no system object,
// the E texts for other languages.
struct _ACHIEVEMENT_TEXT_T {
    const char* nameJ;
    // May hold a line break to fit the notice; SetTexts looks for it to choose the height of the
    // text.
    const char* nameE;
    const char* descriptionJ;
    const char* descriptionE;
};

// Indexed directly by achievement id, so the row order must follow the ids. The unlock times use
// the same index, so moving a row would give an already recorded time another achievement's text.
const _ACHIEVEMENT_TEXT_T kAchievementTexts[ACHIEVEMENT_NUM] = {
    {"リタの森の守護精霊", "Guardian of \nLita Forest",
     "敵を１００体撃破", "[Guardian of Lita Forest]\nDefeat 100 enemies"},
    {"一騎当千の守護精霊", "Yie Ar Kung Fu\nMaster",
     "敵を１０００体撃破", "[Yie Ar Kung Fu Master]\nDefeat 1,000 enemies"},
    {"三千世界の守護精霊", "One Fairy Army",
     "敵を３０００体撃破", "[One Fairy Army]\nDefeat 3,000 enemies"},
    {"肉弾妖精無双ニヴェラ", "The Force of \nVorlan's Palm",
     "敵を６０００体撃破", "[The Force of Vorlan's Palm]\nDefeat 6,000 enemies"},
    {"破壊神の一撃", "Fist of Fairy",
     "一撃で１０００ダメージ与える", "[Fist of Fairy]\nDeal 1,000 units of damage in one blow"},
    {"戦闘のプロ", "Combat Pro",
     "敵に与えた総ダメージ１０万突破", "[Combat Pro]\nTotal damage to enemies exceeds 100,000"},
    {"ケルナグール", "Divine Fist of the \nGreat Bear",
     "敵に与えた総ダメージ５０万突破", "[Divine Fist of the Great Bear]\nTotal damage to enemies exceeds 500,000"},
    {"地上最強の妖精", "Undisputed Baddest\nFairy in the World",
     "敵に与えた総ダメージ２００万突破", "[Undisputed Baddest Fairy in the World]\nTotal damage to enemies exceeds 2,000,000"},
    {"怒涛の肉体言語", "Vengeful Tidal Wave\nof Fists",
     "１００コンボ突破", "[Vengeful Tidal Wave of Fists]\n100 combos completed"},
    {"妖精乱舞", "The 'Knock Your\nTeeth Out' Fairy",
     "３００コンボ突破", "[The 'Knock Your Teeth Out' Fairy]\n300 combos completed"},
    {"君が泣くまで殴るのをやめない", "I'm Gonna Punch\nYou 'Til You Cry",
     "９９９コンボ突破", "[I'm Gonna Punch You 'Til You Cry]\n999 combos completed"},
    {"シューター", "Marksman",
     "魔法攻撃を１００回ヒット", "[Marksman]\nScore 100 hits by magical attack"},
    {"ミラクル魔法少女ニヴェラ", "Puella Fairy\nFighter Nivella",
     "魔法攻撃を１０００回ヒット", "[Puella Fairy Fighter Nivella]\nScore 1,000 hits by magical attack"},
    {"ごく普通の妖精", "Pixie Pugilist",
     "敵を敵に１００回ぶつける", "[Pixie Pugilist]\nKnock enemies into other enemies 100 times"},
    {"スリーセブン", "Lucky Sevens",
     "敵を敵に７７７回ぶつける", "[Lucky Sevens]\nKnock enemies into other enemies 777 times"},
    {"ハットトリック", "Hat-trick",
     "敵を地面に落とさず３回ふっとばす", "[Hat-trick] Bounce an enemy 3 times in the air without\nit touching the ground"},
    {"クァドラプルアクセル", "Quadruple Axle",
     "敵を地面に落とさず４回ふっとばす", "[Quadruple Axle] Bounce an enemy 4 times in the air without\nit touching the ground"},
    {"エンドレスワルツ", "Endless Waltz",
     "敵を地面に落とさず６回ふっとばす", "[Endless Waltz] Bounce an enemy 6 times in the air without\nit touching the ground"},
    {"ドＳ守護精霊", "A Fairy and a Sadist",
     "地脈に敵を３０回衝突させる", "[A Fairy and a Sadist]\nHit an enemy into a Vortex 30 times"},
    {"テクニシャン", "Technician",
     "スペシャルスキルを１０００回使う", "[Technician]\nUse Special Skills 1,000 times"},
    {"十年早いんだよ", "You're 10 Years\nToo Early",
     "当身を１０回取る", "[You're 10 Years Too Early]\nPerform 10 atemis"},
    {"エリアルレイヴ", "Ariel Rave",
     "空中コンボを７秒間継続", "[Ariel Rave]\nPerform a mid-air combo lasting 7 seconds"},
    {"倍プッシュだ…っ！", "Fab Five",
     "攻撃補正率５倍突破", "[Fab Five]\nAttack modifier reaches level 5"},
    {"バキュラ", "Bacura",
     "攻撃を２５６回ガード", "[Bacura]\nGuard against 256 attacks"},
    {"ブロークンハート", "Broken Heart",
     "ガードクラッシュを１５回される", "[Broken Heart]\nHave your guard crushed 15 times"},
    {"ラッシュ", "Rush",
     "アーマーブレイクを１５回行う", "[Rush]\nPerform an armor break 15 times"},
    {"ＪＵＳＴ武侠", "Just Kun Do",
     "ジャストディフェンスを１５回行う", "[Just Kun Do]\nPerform a Just Defense 15 times"},
    {"逆襲のニヴェラ", "Nivella Strikes Back",
     "ジャストリベンジを発動する", "[Nivella Strikes Back]\nActivate Just Revenge"},
    {"ムーンウォーカー", "Moonwalker",
     "バックステップを１００回行う", "[Moonwalker]\nBackstep 100 times"},
    {"今日もいい動きをしているね", "Nimble Little Minx",
     "受身を５０回取る", "[Nimble Little Minx]\nPerform an ukemi 50 times"},
    {"ビルの５階くらい", "About 5 Floors High",
     "最大高度に到達", "[About 5 Floors High]\nReach maximum altitude"},
    {"フルマラソン", "Full Marathon",
     "移動距離が累計４２．１９５ｋｍ", "[Full Marathon]\nRun a total of 42.195km"},
    {"ずっと俺のターン", "It's My Turn Forever",
     "ノーダメージで１日をクリア", "[It's My Turn Forever]\nClear 1 day with no damage"},
    {"カルダー拳", "Kalder Style",
     "ノーダメージでボスを撃破", "[Kalder Style]\nComplete a boss battle with no damage"},
    {"ニヴェラ銀行", "Nivella, Inc.",
     "取得したマナが合計５０００", "[Nivella, Inc.]\nCollect 5,000 Mana points"},
    {"ニヴェラ財閥", "The Bank of Nivella",
     "取得したマナが合計２００００", "[The Bank of Nivella]\nCollect 20,000 Mana points"},
    {"使い道がない", "What To Do With\nAll These Clams?",
     "取得したマナが合計６５５３５", "[What To Do With All These Clams?]\nCollect 65,535 Mana points"},
    {"ベーシックマスター", "Master of Basics",
     "ベーシックスキルを全て修得", "[Master of Basics]\nObtain all of the Basic Skills"},
    {"スペシャルマスター", "Master of Specials",
     "スペシャルスキルを全て修得", "[Master of Specials]\nObtain all of the Special Skills"},
    {"オプションマスター", "Master of Optionals",
     "オプションスキルを全て修得", "[Master of Optionals]\nObtain all of the Optional Skills"},
    {"スキルコレクター", "Skill Collector",
     "オプションスキルを全てマスター", "[Skill Collector]\nMaster all of the Optional Skills"},
    {"人と森は手を取り合っていける", "Humans and Forest,\nLiving in Harmony",
     "ストーリーをクリア", "[Humans and Forest, Living in Harmony]\nClear the Story Mode"},
    {"新たな芽吹き", "Shooting Bud",
     "「むずかしい」でストーリーをクリア", "[Shooting Bud]\nClear the Story Mode in 'Difficult' setting"},
    {"ユグドラシル", "Yggdrasil",
     "「ひどい」でストーリーをクリア", "[Yggdrasil]\nClear the Story Mode in 'Cruel' setting"},
    {"夢見る妖精さん", "Dreaming Fairy",
     "ガーディアンモードで１０日目に到達", "[Dreaming Fairy]\nReach Day 10 in Guardian Mode"},
    {"危ない妖精さん", "Dangerous Fairy",
     "ガーディアンモードで３０日目に到達", "[Dangerous Fairy]\nReach Day 30 in Guardian Mode"},
    {"戦う妖精さん", "Fighting Fairy",
     "ガーディアンモードで５０日目に到達", "[Fighting Fairy]\nReach Day 50 in Guardian Mode"},
    {"命、尽きるまで", "Until My Life\nEbbs Away",
     "ガーディアンモードで７０日目に到達", "[Until My Life Ebbs Away]\nReach Day 70 in Guardian Mode"},
    {"ダークニヴェラ を たおした", "Dark Nivella Defeated",
     "ガーディアンモードで９９日目クリア", "[Dark Nivella Defeated]\nPass Day 99 in Guardian Mode"},
    {"不屈の闘志", "Indomitable Fighting\nSpirit",
     "コンティニューを１５回", "[Indomitable Fighting Spirit]\nContinue 15 times"},
};

// Durations in scaled frames. The text is set after about 10 frames, while the background and
// label are still growing over their 30, and then stays for 240.
const float kOpeningFrames = 10.0f;
const float kShowingFrames = 240.0f;
const float kMoveFrames = 30.0f;
const float kFadeFrames = 15.0f;
const int kNoticeSound = 0;

// Idle with an empty queue from the start, so that unlocks before the first reset queue too.
_ACHIEVEMENT_NOTICE_T IdleNotice()
{
    // Zeroing clears the cell pointers and the timer, but the queue needs its own fill: 0 is a
    // valid achievement id, so an empty slot is marked with -1.
    _ACHIEVEMENT_NOTICE_T notice;
    memset(&notice, 0, sizeof(notice));
    for (int i = 0; i < ACHIEVEMENT_QUEUE_NUM; ++i) {
        notice.queue[i] = -1;
    }
    return notice;
}

// The single notice, shared by the functions here. It owns no cells, just pointers to them, which
// KeepCells must check before they are used in a frame.
_ACHIEVEMENT_NOTICE_T s_notice = IdleNotice();

bool English()
{
    QZL::System* system = QZL::System::getInstance();
    return system && system->getLanguage() != 0;
}

// Guards the table and the times block against out-of-range ids; 0 and ACHIEVEMENT_NUM - 1 are the
// first and last accepted.
bool ValidId(int id)
{
    return id >= 0 && id < ACHIEVEMENT_NUM;
}

// A secret achievement keeps its texts hidden until it or the story clear is unlocked.
bool Hidden(uint32_t id)
{
    // Both ends of the secret range count as secret. Unlocking the story clear reveals the whole
    // range at once, even the entries still locked.
    return id >= ACHIEVEMENT_SECRET_FIRST && id <= ACHIEVEMENT_SECRET_LAST &&
           !ACHIEVEMENT_IsUnlocked(static_cast<int>(id)) && !ACHIEVEMENT_IsUnlocked(ACHIEVEMENT_STORY_CLEAR);
}

NUM_INTERPF_T RunF(float from, float to, float duration, int ease, uint32_t flags)
{
    NUM_INTERPF_T run;
    // Clears the fields not set below, so a run begins without leftover progress from the stack.
    memset(&run, 0, sizeof(run));
    run.flags = flags;
    run.from = from;
    run.to = to;
    run.duration = duration;
    run.ease = ease;
    return run;
}

NUM_INTERPV3_T RunV3(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float duration,
                     int ease)
{
    NUM_INTERPV3_T run;
    // The flags stay 0 here, unlike in RunF, so these moves run once without swinging back.
    memset(&run, 0, sizeof(run));
    run.from[0] = fromX;
    run.from[1] = fromY;
    run.from[2] = fromZ;
    run.to[0] = toX;
    run.to[1] = toY;
    run.to[2] = toZ;
    run.duration = duration;
    run.ease = ease;
    return run;
}

void SetPos(_QZLIF_CELL_T* cell, float x, float y)
{
    const D3DXVECTOR3 pos(x, y, 0.0f);
    QZLIF_SetPos(cell, &pos);
}

void SetScale(_QZLIF_CELL_T* cell, float x, float y, float z)
{
    const D3DXVECTOR3 scale(x, y, z);
    QZLIF_SetScale(cell, &scale);
}

// Marks the notice's own cells: a pointer kept across a scene's end is only used while its cell
// is still in use and still the notice's (a scene deletes every cell as it ends, and the slot may
// since have gone to a cell of the next scene).
const uint32_t kNoticeCell = 0x80000000u;

_QZLIF_CELL_T* NoticeCell(_QZLIF_CELL_T* cell)
{
    // The mark is added to the flags already there. A null cell passes through, so the result of
    // QZLIF_Cell can be wrapped directly.
    if (cell) {
        cell->userFlags |= kNoticeCell;
    }
    return cell;
}

bool StillNoticeCell(const _QZLIF_CELL_T* cell)
{
    // Both tests are needed: the use flag alone would also accept a cell that another owner has
    // since taken in the same slot.
    return (cell->flags & QZLIF_FLAG_USE) && (cell->userFlags & kNoticeCell);
}

// Creates each missing cell of the notice.
void CreateCells()
{
    _GL2DOBJ_T* sheet = COMMONDATA_FindTexture("System00");
    const bool english = English();
    // The pointer is stored inside the condition: an existing cell is left alone, and a failed
    // creation leaves null, which the later steps skip. Because a missing cell is built from scale
    // 0, a rebuild after a scene change replays its growth.
    if (!s_notice.background && (s_notice.background = NoticeCell(QZLIF_Cell(ACHIEVEMENT_NOTICE_MARKER))) != nullptr) {
        _QZLIF_CELL_T* cell = s_notice.background;
        cell->priority = 2;
        SetPos(cell, 480.0f, 640.0f);
        QZLIF_SetSize(cell, 384.0f, 64.0f);
        SetScale(cell, 0.0f, 0.0f, 0.0f);
        // Without the texture sheet the cell is still made, just without its texture rectangle, so
        // the notice keeps its timing and texts.
        if (sheet) {
            QZLIF_SetTextureRect(cell, sheet, 0.0f, 0.0f, 384.0f, 64.0f, nullptr);
        }
        const NUM_INTERPV3_T grow = RunV3(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, kMoveFrames, NUM_EASE_OUT8);
        QZLIF_MoveScale(cell, &grow);
    }
    if (!s_notice.label && (s_notice.label = NoticeCell(QZLIF_Cell(ACHIEVEMENT_NOTICE_MARKER))) != nullptr) {
        _QZLIF_CELL_T* cell = s_notice.label;
        cell->priority = 1;
        SetPos(cell, 310.0f, 620.0f);
        QZLIF_SetSize(cell, 96.0f, 32.0f);
        SetScale(cell, 0.0f, 0.0f, 0.0f);
        if (sheet) {
            // The two label pictures lie one above the other in the sheet, each 32 high: Japanese
            // at 0, English at 32.
            QZLIF_SetTextureRect(cell, sheet, 384.0f, english ? 32.0f : 0.0f, 96.0f, 32.0f, nullptr);
        }
        const NUM_INTERPV3_T grow = RunV3(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, kMoveFrames, NUM_EASE_OUT8);
        QZLIF_MoveScale(cell, &grow);
        // The label starts near the centre of the background and slides out to its upper left
        // while it grows; CloseCells runs the same path backwards.
        const NUM_INTERPV3_T slide = RunV3(480.0f, 636.0f, 0.0f, 310.0f, 620.0f, 0.0f, kMoveFrames, NUM_EASE_OUT8);
        QZLIF_MovePos(cell, &slide);
    }
    if (!s_notice.name && (s_notice.name = NoticeCell(QZLIF_Cell(ACHIEVEMENT_NOTICE_MARKER))) != nullptr) {
        _QZLIF_CELL_T* cell = s_notice.name;
        cell->priority = 0;
        // Empty until SetTexts fills it, since the cell exists from the opening state on.
        QZLIF_SetText(cell, "", 1.0f);
        SetPos(cell, 480.0f, 616.0f);
        SetScale(cell, 1.0f, 1.0f, 0.0f);
        QZLIF_SetVertexColor(cell, 0, 0xffffffffu);
        QZLIF_SetVertexColor(cell, 2, 0xffffffffu);
        QZLIF_SetVertexColor(cell, 1, 0xffffff00u);
        QZLIF_SetVertexColor(cell, 3, 0xffffff00u);
        // Corners 1 and 3 keep swinging between yellow and white.
        const NUM_INTERPF_T swing = RunF(0.0f, 255.0f, kMoveFrames, NUM_EASE_LINEAR, NUM_INTERP_PINGPONG);
        QZLIF_MoveVertexB(cell, 1, &swing);
        QZLIF_MoveVertexB(cell, 3, &swing);
    }
    // The English notice has no description cell, which leaves room for a name of two lines; later
    // code must accept a null description.
    if (!english && !s_notice.description &&
        (s_notice.description = NoticeCell(QZLIF_Cell(ACHIEVEMENT_NOTICE_MARKER))) != nullptr) {
        _QZLIF_CELL_T* cell = s_notice.description;
        cell->priority = 0;
        QZLIF_SetText(cell, "", 1.0f);
        SetPos(cell, 480.0f, 646.0f);
        SetScale(cell, 0.7f, 0.7f, 0.0f);
        QZLIF_SetVertexColor(cell, 0, 0xff80ffffu);
        QZLIF_SetVertexColor(cell, 2, 0xff80ffffu);
        QZLIF_SetVertexColor(cell, 1, 0xff00ffffu);
        QZLIF_SetVertexColor(cell, 3, 0xff00ffffu);
        // Same swing as the name, but on red: corners 1 and 3 go from cyan, 0xff00ffff, to white,
        // 0xffffffff, and back.
        const NUM_INTERPF_T swing = RunF(0.0f, 255.0f, kMoveFrames, NUM_EASE_LINEAR, NUM_INTERP_PINGPONG);
        QZLIF_MoveVertexR(cell, 1, &swing);
        QZLIF_MoveVertexR(cell, 3, &swing);
    }
}

void PlayNoticeSound()
{
    // The notice works without sound: a missing sound object or a play call that returns no
    // channel is skipped.
    if (QZL::Sound* sound = QZL::Sound::getInstance()) {
        if (QZL::SoundChannel* channel = sound->play(kNoticeSound, 0)) {
            channel->setPan(-1.0f, 0);
            channel->setPan(1.0f, 50);
        }
    }
}

void SetTexts()
{
    // The head of the queue is the notice on show. If it were -1, the cast to unsigned would make
    // it a huge id, for which the getters return an empty string.
    const int id = s_notice.queue[0];
    if (_QZLIF_CELL_T* cell = s_notice.name) {
        const char* name = ACHIEVEMENT_GetName(static_cast<uint32_t>(id));
        QZLIF_SetText(cell, name, 1.0f);
        if (English()) {
            // Moves a one-line name down by 12 so that it sits in the middle of the space for two
            // lines. It is set for both cases because the same cell is reused for the next queued
            // name.
            QZLIF_SetPosY(cell, strchr(name, '\n') ? 616.0f : 628.0f);
        }
    }
    if (_QZLIF_CELL_T* cell = s_notice.description) {
        QZLIF_SetText(cell, ACHIEVEMENT_GetDescription(static_cast<uint32_t>(id)), 1.0f);
    }
}

// Forgets the cells that are no longer the notice's. An open notice whose cells went with a
// scene's end is shown again in full in the scene that follows: its cells are made anew and
// their texts set; its time runs on.
void KeepCells()
{
    bool lost = false;
    // Pointers to the pointers, so that the loop can clear the fields of s_notice themselves.
    _QZLIF_CELL_T** cells[4] = {&s_notice.background, &s_notice.label, &s_notice.name, &s_notice.description};
    for (_QZLIF_CELL_T** cell : cells) {
        if (*cell && !StillNoticeCell(*cell)) {
            *cell = nullptr;
            lost = true;
        }
    }
    if (lost && s_notice.state != ACHIEVEMENT_NOTICE_IDLE) {
        CreateCells();
        // In the opening and set-text states the texts need no care here, as the set-text step
        // still lies ahead and will write them into the new cells.
        if (s_notice.state == ACHIEVEMENT_NOTICE_SHOWING) {
            SetTexts();
        }
    }
}

void CloseCells()
{
    // Mirrors the opening: scale 1 to 0 over the same 30 frames, with an ease-in curve in place of
    // the ease-out.
    const NUM_INTERPV3_T shrink = RunV3(1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, kMoveFrames, NUM_EASE_IN4);
    if (_QZLIF_CELL_T* cell = s_notice.background) {
        cell->flags |= QZLIF_FLAG_END_SCALE;
        QZLIF_MoveScale(cell, &shrink);
    }
    if (_QZLIF_CELL_T* cell = s_notice.label) {
        cell->flags |= QZLIF_FLAG_END_SCALE;
        QZLIF_MoveScale(cell, &shrink);
        const NUM_INTERPV3_T slide = RunV3(310.0f, 620.0f, 0.0f, 480.0f, 636.0f, 0.0f, kMoveFrames, NUM_EASE_IN4);
        QZLIF_MovePos(cell, &slide);
    }
    // The texts fade in 15 frames, half the time of the shrinking, so they are gone before the
    // background closes.
    const NUM_INTERPF_T fade = RunF(255.0f, 0.0f, kFadeFrames, NUM_EASE_LINEAR, 0);
    _QZLIF_CELL_T* texts[2] = {s_notice.name, s_notice.description};
    for (_QZLIF_CELL_T* cell : texts) {
        if (!cell) {
            continue;
        }
        cell->flags |= QZLIF_FLAG_END_ALPHA;
        // Each corner carries its own colour and alpha, so all four need the fade.
        for (int corner = 0; corner < 4; ++corner) {
            QZLIF_MoveVertexA(cell, corner, &fade);
        }
    }
    // The closing cells are left to finish their animation by themselves. Dropping the pointers
    // now lets a notice that opens in the next frame build fresh cells instead of reusing the
    // shrinking ones.
    s_notice.background = nullptr;
    s_notice.label = nullptr;
    s_notice.name = nullptr;
    s_notice.description = nullptr;
}

}  // namespace

// Safe to call repeatedly for the same id: the first unlock's time is kept and no second notice is
// queued.
void ACHIEVEMENT_Unlock(int id)
{
    // Ids outside the table come from scripts: ignored instead of writing past the block.
    if (!ValidId(id) || ACHIEVEMENT_IsUnlocked(id)) {
        return;
    }
    // The gameplay state's practice mode earns nothing.
    ActionCtrl* action = ActionCtrl::GetInstance();
    if (action && (action->mFlags & ACTCTRL_FLAG_PRACTICE)) {
        return;
    }
    // This is what makes the achievement unlocked, as the local time has a nonzero year. It
    // happens before queueing, so with a full queue the unlock still counts and just goes without
    // a notice.
    GetLocalTime(&ACHIEVEMENT_GetTimes()->times[id]);
    for (int i = 0; i < ACHIEVEMENT_QUEUE_NUM; ++i) {
        if (s_notice.queue[i] == -1) {
            s_notice.queue[i] = id;
            break;
        }
    }
}

bool ACHIEVEMENT_IsUnlocked(int id)
{
    // The id is checked first, so an invalid one gives false without reading the block.
    return ValidId(id) && ACHIEVEMENT_GetTimes()->times[id].wYear != 0;
}

int ACHIEVEMENT_CountUnlocked()
{
    int count = 0;
    for (int id = 0; id < ACHIEVEMENT_NUM; ++id) {
        count += ACHIEVEMENT_IsUnlocked(id) ? 1 : 0;
    }
    return count;
}

float ACHIEVEMENT_GetCompletionRate()
{
    // A fraction from 0 to 1: half of the achievements unlocked gives 0.5. The casts matter, since
    // an integer division would give 0 until the last one is unlocked.
    return static_cast<float>(ACHIEVEMENT_CountUnlocked()) / static_cast<float>(ACHIEVEMENT_NUM);
}

// Null for an invalid id. For a locked achievement the result points to a time whose year is 0, so
// check the year before displaying it. The pointer leads into the live block and sees later
// changes.
const SYSTEMTIME* ACHIEVEMENT_GetUnlockTime(int id)
{
    return ValidId(id) ? &ACHIEVEMENT_GetTimes()->times[id] : nullptr;
}

_ACHIEVEMENT_TIMES_T* ACHIEVEMENT_GetTimes()
{
    // The block belongs to the system data. The functions here use the pointer without a null
    // check, so it must be available before they are called with a valid id.
    return SYSTEMDATA_GetAchievementTimes();
}

void ACHIEVEMENT_ClearAll()
{
    // Zero years mean locked, so this locks everything again. The notice queue is separate and
    // keeps its entries; ACHIEVEMENT_ResetNotice empties that.
    memset(ACHIEVEMENT_GetTimes(), 0, sizeof(_ACHIEVEMENT_TIMES_T));
}

const char* ACHIEVEMENT_GetName(uint32_t id)
{
    // Being unsigned, the id needs one test: a negative value passed in becomes very large and
    // gets the empty string too.
    if (id >= ACHIEVEMENT_NUM) {
        return "";
    }
    const bool english = English();
    if (Hidden(id)) {
        return english ? "????" : "？？？？";
    }
    return english ? kAchievementTexts[id].nameE : kAchievementTexts[id].nameJ;
}

const char* ACHIEVEMENT_GetDescription(uint32_t id)
{
    if (id >= ACHIEVEMENT_NUM) {
        return "";
    }
    const bool english = English();
    // Hides the description by the same rule as the name, so the two are revealed together.
    if (Hidden(id)) {
        return english ? "Secret" : "シークレット";
    }
    return english ? kAchievementTexts[id].descriptionE : kAchievementTexts[id].descriptionJ;
}

void ACHIEVEMENT_Reset() {}

void ACHIEVEMENT_ResetNotice()
{
    // Drops queued announcements and forgets the cells without closing them; the recorded unlock
    // times stay.
    s_notice = IdleNotice();
}

void ACHIEVEMENT_UpdateNotice()
{
    // Must come first, because the states below write to the cells through the stored pointers.
    KeepCells();
    // Remembered to detect a state change at the end, where the timer is restarted.
    const int before = s_notice.state;
    switch (s_notice.state) {
    case ACHIEVEMENT_NOTICE_IDLE:
        if (s_notice.queue[0] != -1) {
            CreateCells();
            // Played once per opening: notices that follow directly from the queue change the text
            // without a new sound.
            PlayNoticeSound();
            s_notice.state = ACHIEVEMENT_NOTICE_OPENING;
        }
        break;
    case ACHIEVEMENT_NOTICE_OPENING:
        if (s_notice.timer >= kOpeningFrames) {
            s_notice.state = ACHIEVEMENT_NOTICE_SET_TEXT;
        }
        break;
    case ACHIEVEMENT_NOTICE_SET_TEXT:
        // Lasts one update, and is also the entry point for the next queued notice.
        SetTexts();
        s_notice.state = ACHIEVEMENT_NOTICE_SHOWING;
        break;
    case ACHIEVEMENT_NOTICE_SHOWING:
        if (s_notice.timer >= kShowingFrames) {
            // Removes the finished id by moving the rest forward: a queue starting 5, 9, -1
            // becomes 9, -1, -1. Ids stay packed at the front, so testing slot 0 is enough to know
            // whether more are waiting.
            for (int i = 0; i < ACHIEVEMENT_QUEUE_NUM - 1; ++i) {
                s_notice.queue[i] = s_notice.queue[i + 1];
            }
            s_notice.queue[ACHIEVEMENT_QUEUE_NUM - 1] = -1;
            if (s_notice.queue[0] != -1) {
                // The open cells are reused for the next id, so the notice does not close and
                // reopen between two unlocks.
                s_notice.state = ACHIEVEMENT_NOTICE_SET_TEXT;
            } else {
                CloseCells();
                s_notice.state = ACHIEVEMENT_NOTICE_IDLE;
            }
        }
        break;
    default: s_notice.state = ACHIEVEMENT_NOTICE_IDLE; break;
    }
    if (s_notice.state != before) {
        // Each state starts counting from 0, and the update that changes state adds no time.
        // Without the restart, the frames spent idle would already exceed the opening time.
        s_notice.timer = 0.0f;
    } else if (QZL::GameTime* time = QZL::GameTime::GetInstance()) {
        s_notice.timer += time->GetScaledFrames();
    }
}

const _ACHIEVEMENT_NOTICE_T* ACHIEVEMENT_GetNotice()
{
    // A read-only view of the live state, not a copy; its contents change with later updates and
    // unlocks.
    return &s_notice;
}
