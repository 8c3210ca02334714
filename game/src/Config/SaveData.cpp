/*
 * Keeps the player's progress in a live record and a backup record, moves it to and from numbered
 * slot files, and applies experience, mana and skill levels. Records hold only skill indices and
 * levels; the constant tables supply maxima, unlock levels, costs and texts. A slot is read into a
 * temporary record, brought into range and only then copied to its target. Writing stores the live
 * record as it stands, so the player character's current stats must be captured beforehand if they
 * are to be in the file. Most skill queries read the live record, whatever the backup holds.
 */
#include "Config/SaveData.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "CommonData/Achievement.h"
#include "Config/SystemData.h"
#include "Core/QZLSystem.h"
#include "GCtrl.h"
#include "Graphics/QZLInterface.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLNumFunction.h"

namespace {

// One skill table entry: maxima, costs and the texts in both languages.
struct _SKILL_ENTRY_T {
    // Highest level a loaded record may hold for this skill, and the number of leading costs in
    // use.
    int32_t maxLevel;
    int32_t unlockLevel;  // character level at which the skill becomes visible
    // One cost per level, zero after the last: HP Boost fills all eight from 30 to 2000, while
    // Dying Rat has 100, 300 and 600 followed by five zeros.
    int32_t costs[8];
    // The texts are arrays inside the entry, so a literal that does not fit together with its
    // terminator fails to compile.
    char nameJ[32];
    char nameE[32];
    char descriptionJ[256];
    char descriptionE[256];
};

// 4 + 4 for the two levels, 32 for the costs, 2 x 32 for the names and 2 x 256 for the
// descriptions make 616.
static_assert(sizeof(_SKILL_ENTRY_T) == 616, "skill table entry is 616 bytes");
static_assert(offsetof(_SKILL_ENTRY_T, costs) == 8 && offsetof(_SKILL_ENTRY_T, nameJ) == 40 &&
                  offsetof(_SKILL_ENTRY_T, nameE) == 72 && offsetof(_SKILL_ENTRY_T, descriptionJ) == 104 &&
                  offsetof(_SKILL_ENTRY_T, descriptionE) == 360,
              "skill table entry fields");

// Position is identity: records store levels by index, so inserting or reordering entries would
// attach saved levels to other skills. Each maximum here is 1, which SKILL_SetAllMax relies on.
const _SKILL_ENTRY_T kBasicSkills[] = {
    {1, 0, {10, 0, 0, 0, 0, 0, 0, 0},
     "ガストランス", "Gust Lance",
     "←か→を押しながら攻撃で、高速移動しながら攻撃を繰り出します。",
     "← or → and Attack. Performs a high-speed moving\nattack."},
    {1, 6, {80, 0, 0, 0, 0, 0, 0, 0},
     "ワールブルーム", "Sweeping Wall",
     "↓を押しながら攻撃で、自分の周囲に効果のある攻撃を繰り出します。",
     "↓ and Attack. Performs an area effect attack."},
    {1, 4, {50, 0, 0, 0, 0, 0, 0, 0},
     "エーテルセイバー", "Ether Saber",
     "空中で↑を押しながら攻撃で、羽状の粒子で敵を切り裂きます。",
     "↑ and Attack while in mid-air. Manifests ether wings\nand slices enemies."},
    {1, 10, {180, 0, 0, 0, 0, 0, 0, 0},
     "エーテルセイバー２", "Ether Saber 2",
     "↓↑攻撃で、羽状の粒子で敵を上空へ吹き飛ばします。",
     "↓↑ and Attack. Manifests ether wings and launches\nenemies."},
    {1, 11, {240, 0, 0, 0, 0, 0, 0, 0},
     "ブラストハンマー", "Blast Hammer",
     "エーテルセイバー中などに前を押しながら攻撃で、\n吹っ飛ばし攻撃を繰り出します。",
     "Forward and Attack during Ether Saber. Performs a\nlaunching attack."},
    {1, 5, {100, 0, 0, 0, 0, 0, 0, 0},
     "カタラクトアクス", "Cataract Ax",
     "空中で↓を押しながら攻撃で、叩き落し攻撃を繰り出します。",
     "↓ and Attack while in mid-air. Performs a downward\nslamming attack."},
    {1, 20, {320, 0, 0, 0, 0, 0, 0, 0},
     "シューティングスター", "Shooting Star",
     "エーテルセイバー中などに後ろを押しながら攻撃で、\n後方へ吹き飛ばす攻撃を繰り出します。",
     "Back and Attack during Ether Saber. Performs a\nbackward launching attack."},
    {1, 8, {60, 0, 0, 0, 0, 0, 0, 0},
     "ジャストディフェンス", "Just Defense",
     "タイミング良く敵の攻撃をガードした時に、\nガードクラッシュすることなく防ぎきることができます。",
     "Guard an enemy attack with just the right timing to\nguard without the Guard Crush gauge increasing."},
};
// Entry 0 is the "no skill" choice, and a zeroed slot therefore means empty. Saved slots store
// these indices, so new skills belong at the end.
const _SKILL_ENTRY_T kSpecialSkills[] = {
    {1, 0, {10, 0, 0, 0, 0, 0, 0, 0},
     "－－－－", "----",
     "スペシャルスキルを外します。",
     "Clear the currently set Special Skill."},
    {1, 0, {80, 0, 0, 0, 0, 0, 0, 0},
     "クレセントスパイク", "Crescent Spike",
     "【物理／近接／地上・空中】\n跳び上がり、前方の敵を叩き落します。",
     "【Physical, Close Range, Land/Mid-air】\nLeap up and beat down enemies in front of you."},
    {1, 4, {120, 0, 0, 0, 0, 0, 0, 0},
     "リバーススピン", "Reverse Spin",
     "【物理／近接／空中】\n自分の後方へ敵を吹き飛ばします。",
     "【Physical, Close Range, Mid-air】\nKnock enemies flying behind you."},
    {1, 8, {200, 0, 0, 0, 0, 0, 0, 0},
     "アークスライサー", "Arc Slicer",
     "【物理／中距離／空中】\n前方斜め下方向の敵を薙ぎ払う中距離攻撃。\nダウン中の敵にもヒットします。",
     "【Physical, Mid-range, Mid-air】A mid-range attack that\nsweeps away enemies in front and diagonally below.\nAlso hits enemies that are knocked down."},
    {1, 11, {250, 0, 0, 0, 0, 0, 0, 0},
     "ソニックランページ", "Sonic Rampage",
     "【物理／近接／地上・空中】\n前方へ高速で突進します。\n３回まで連続で出すことができます。",
     "【Physical, Close Range, Land/Mid-air】\nA high-speed, forward-charging attack.\nCan be chained up to 3 times."},
    {1, 12, {250, 0, 0, 0, 0, 0, 0, 0},
     "シルエットミラージュ", "Silhouette Mirage",
     "【特殊／地上・空中】\n発動直後、入力している８方向へ瞬間移動します。\n",
     "【Special, Land/Mid-air】\nInput and press a direction to instantly move in that \ndirection."},
    {1, 15, {300, 0, 0, 0, 0, 0, 0, 0},
     "ライトニングドロップ", "Lightning Drop",
     "【物理／空中】\n真下へ急降下しながら攻撃します。\n",
     "【Physical, Mid-air】\nDrop and attack enemies immediately below."},
    {1, 12, {250, 0, 0, 0, 0, 0, 0, 0},
     "鉄山靠", "Tetsuzankou",
     "【物理／当身／地上】\n敵の攻撃を受け止め、体当たりで反撃します。\n",
     "【Physical, Atemi, Land】\nStop an enemy's attack and counter with a shoulder \nblock."},
    {1, 17, {300, 0, 0, 0, 0, 0, 0, 0},
     "サムライエッジ", "Samurai Edge",
     "【物理／近接／地上・空中】\n入力している８方向へ、高速で切り払います。\n",
     "【Physical, Close Range, Land/Mid-air】\nPerform a high-speed slice in the input direction."},
    {1, 18, {250, 0, 0, 0, 0, 0, 0, 0},
     "ソルティアー", "Tears of Sol",
     "【物理／近接／地上・空中】\n真上へ急上昇して敵を吹き飛ばします。\nボタンを押すと追加攻撃が発生します。",
     "【Physical, Close Range, Land/Mid-air】\nA fast attack immediately upward that knocks enemies\nflying. Press Attack to perform an additional attack."},
    {1, 14, {300, 0, 0, 0, 0, 0, 0, 0},
     "イノセントペンデュラム", "Innocent Pendulum",
     "【物理／近接／空中】\n敵を魔力で繋ぎとめ、振り回します。\n",
     "【Physical, Close Range, Mid-air】\nMagically seize and swing an enemy."},
    {1, 22, {350, 0, 0, 0, 0, 0, 0, 0},
     "マザーブレス", "Mother's Breath",
     "【物理／中距離／地上】\n大地のエネルギーを借り、正面へ振り抜きます。\nボタンを押し続けることで威力が上昇します。",
     "【Physical, Mid-range, Land】\nA forward swinging attack utilizing the energy of the\nEarth. Hold down the button for a more powerful attack."},
    {1, 3, {80, 0, 0, 0, 0, 0, 0, 0},
     "クウィール", "Quill",
     "【魔法／遠距離／ノーモーション】\n真正面に魔力弾を撃ち出します。",
     "【Magical, Long Range, No Motion】\nFires a magical blast directly ahead."},
    {1, 7, {100, 0, 0, 0, 0, 0, 0, 0},
     "ピジョン", "Pigeon",
     "【魔法／遠距離／ノーモーション】\n前３方向に魔力弾を撃ち出します。",
     "【Magical, Long Range, No Motion】\nFires 3 magical blasts ahead."},
    {1, 10, {300, 0, 0, 0, 0, 0, 0, 0},
     "ウッドピッカー", "Woodpecker",
     "【魔法／遠距離／ノーモーション】\n真正面に連続ヒットする魔力弾を撃ち出します。",
     "【Magical, Long Range, No Motion】\nFires repeated magical blasts directly ahead."},
    {1, 16, {400, 0, 0, 0, 0, 0, 0, 0},
     "スワロー", "Swallow",
     "【魔法／遠距離／ノーモーション】\n敵を追尾する魔力弾を撃ち出します。",
     "【Magical, Long Range, No Motion】\nFires a magical blast that homes in on enemies."},
    {1, 13, {300, 0, 0, 0, 0, 0, 0, 0},
     "バンタム", "Bantam",
     "【魔法／中距離／ノーモーション】\n正面中距離に、触れると爆発する魔力弾を設置します。",
     "【Magical, Mid-range, No Motion】\nA mid-range, forward-firing magical blast that\nexplodes on contact."},
    {1, 15, {300, 0, 0, 0, 0, 0, 0, 0},
     "シュライク", "Shrike",
     "【魔法／中距離／地上】\n正面にレーザーを撃ちます。",
     "【Magical, Mid-range, Land】\nFires a laser directly ahead."},
    {1, 25, {800, 0, 0, 0, 0, 0, 0, 0},
     "ピーコック", "Peacock",
     "【魔法／遠距離／ノーモーション】\n撃ち出した魔力弾を炸裂させ、複数の追尾弾を放ちます。",
     "【Magical, Long Range, No Motion】\nA magical blast that splits into multiple homing \nbullets."},
};
// Entry 0 again stands for an empty slot. Where a skill has a factor row below, its maximum level
// equals the length of that row: 8 for HP Boost, 3 for Dying Rat, 5 for Regenerate.
const _SKILL_ENTRY_T kOptionSkills[] = {
    {1, 0, {10, 0, 0, 0, 0, 0, 0, 0},
     "－－－－", "----",
     "オプションスキルを外します。",
     "Clear the currently set Optional Skill."},
    {8, 2, {30, 60, 120, 240, 500, 800, 1200, 2000},
     "ＨＰブースト", "HP Boost",
     "ＨＰの最大値が上昇します。",
     "Increases maximum available HP points."},
    {8, 3, {30, 60, 120, 240, 500, 800, 1200, 2000},
     "ＳＴＲブースト", "STR Boost",
     "物理攻撃力が上昇します。",
     "Increases the power of physical attacks."},
    {8, 4, {30, 60, 120, 240, 500, 800, 1200, 2000},
     "ＭＧＣブースト", "MGC Boost",
     "魔法攻撃力が上昇します。",
     "Increases the power of magical attacks."},
    {8, 6, {30, 60, 120, 240, 500, 800, 1200, 2000},
     "ＶＩＴブースト", "PHYS DEF Boost",
     "物理防御力が上昇します。",
     "Increases defense against physical attacks."},
    {8, 7, {30, 60, 120, 240, 500, 800, 1200, 2000},
     "ＭＩＮブースト", "MGC DEF Boost",
     "魔法防御力が上昇します。",
     "Increases defense against magical attacks."},
    {1, 8, {160, 0, 0, 0, 0, 0, 0, 0},
     "バーサーカー", "Berserker",
     "攻撃中にダメージを受けても怯まなくなります。",
     "Receiving damage while attacking will not slow attack \nspeed."},
    {3, 13, {100, 300, 600, 0, 0, 0, 0, 0},
     "ダイングラット", "Dying Rat",
     "ＨＰが少ないほど攻撃力が上昇します。",
     "The lower Nivella's HP, the higher her attack power."},
    {5, 5, {20, 50, 100, 150, 200, 0, 0, 0},
     "ハードタートル", "Hard Turtle",
     "ガードクラッシュゲージが上昇しにくくなります。",
     "The Guard Crusher gauge fills more slowly."},
    {3, 10, {180, 260, 600, 0, 0, 0, 0, 0},
     "ジャストリベンジ", "Just Revenge",
     "ジャストディフェンスが成功すると、少しの間攻撃力が上昇します。",
     "Successfully performing Just Defense briefly increases \nattack power."},
    {1, 18, {250, 0, 0, 0, 0, 0, 0, 0},
     "ハンドトゥハンド", "Hand-to-Hand",
     "魔法攻撃力と防御力が減少する代わりに、物理攻撃力が上昇します。",
     "Increases physical attack power at the cost of magical \nattack and defense abilities."},
    {1, 19, {250, 0, 0, 0, 0, 0, 0, 0},
     "マジカルマギ", "Magical Magi",
     "物理攻撃力と防御力が減少する代わりに、魔法攻撃力が上昇します。",
     "Increases magical attack power at the cost of physical \nattack and defense abilities."},
    {3, 9, {100, 250, 500, 0, 0, 0, 0, 0},
     "エアレイド", "Air Raid",
     "空中コンボの威力が上昇します。",
     "Increases the power of mid-air combos."},
    {3, 17, {100, 250, 500, 0, 0, 0, 0, 0},
     "ストライカー", "Pinball Wizard",
     "敵を敵にぶつけた時の威力が上昇します。",
     "Increases the force with which enemies are knocked \ninto other enemies."},
    {1, 21, {600, 0, 0, 0, 0, 0, 0, 0},
     "ダイレクトボレー", "Direct Volley",
     "敵を地面に落とさずに連続でぶつけた時の威力上昇が更に増加します。",
     "Greater damage for repeatedly hitting enemies without\nthem touching the ground."},
    {3, 7, {80, 120, 160, 0, 0, 0, 0, 0},
     "フォースフィールド", "Force Field",
     "地脈の近くにいる間、攻撃力が上昇します。",
     "Attack power increases while close to a Vortex."},
    {5, 12, {80, 180, 600, 1200, 2000, 0, 0, 0},
     "リジェネレート", "Regenerate",
     "徐々にＨＰが回復します。",
     "Slowly regenerates HP."},
    {1, 14, {300, 0, 0, 0, 0, 0, 0, 0},
     "ソウルスティール", "Soul Steal",
     "敵を倒すとＨＰが回復します。",
     "Defeating enemies recovers HP."},
    {5, 15, {80, 180, 400, 700, 1200, 0, 0, 0},
     "ルーンソウル", "Rune Soul",
     "ＭＰの消費を抑えます。",
     "Reduces the rate of MP usage."},
    {1, 16, {180, 0, 0, 0, 0, 0, 0, 0},
     "フルスロットル", "Full Throttle",
     "通常よりもＭＰを消費して、スペシャルスキルの威力を上昇します。",
     "Increases the strength of Special attacks at the cost \nof higher MP consumption."},
    {1, 23, {600, 0, 0, 0, 0, 0, 0, 0},
     "トゥーハート", "Two Hearts",
     "ＨＰが無くなると一度だけ全回復します。",
     "HP will fully recover when all HP is lost (1 time \nonly)."},
};

// Indexed by skill kind, so the order must match the SKILL_KIND values, as must the counts below.
const _SKILL_ENTRY_T* const kSkillTables[SKILL_KIND_NUM] = {kBasicSkills, kSpecialSkills, kOptionSkills};
// Taken from the tables, so adding an entry updates the count. No count may exceed
// SAVEDATA_SKILL_LIST, because loops over it also index the level lists in the record.
const int kSkillCounts[SKILL_KIND_NUM] = {
    static_cast<int>(sizeof(kBasicSkills) / sizeof(kBasicSkills[0])),
    static_cast<int>(sizeof(kSpecialSkills) / sizeof(kSpecialSkills[0])),
    static_cast<int>(sizeof(kOptionSkills) / sizeof(kOptionSkills[0])),
};

// Experience needed for each level.
const int32_t kLevelExp[SAVEDATA_LEVEL_MAX + 1] = {
    0,       0,       37,      148,     333,     592,     925,     1333,    1814,    2370,    3000,    3600,
    4300,    5300,    6880,    9062,    11730,   14882,   18520,   22642,   27250,   32342,   37920,   43982,
    50530,   57562,   65080,   73082,   81569,   90542,   100000,  109000,  118000,  127500,  137500,  151984,
    174858,  201890,  233081,  268431,  307939,  351606,  399432,  451418,  507561,  567863,  632325,  700945,
    773724,  850661,  931758,  1017013, 1106427, 1199999, 1297731, 1399621, 1505670, 1615878, 1730245, 1848771,
    1971455, 2098298, 2229300, 2364461, 2503780, 2647258, 2794895, 2946691, 3102646, 3262759, 3427032, 3595462,
    3768052, 3944800, 4125709, 4310775, 4500000, 4693383, 4890926, 5092627, 5298487, 5508506, 5722684, 5941020,
    6163515, 6390169, 6620982, 6855954, 7095084, 7338373, 7585821, 7837429, 8093194, 8353119, 8617202, 8885444,
    9157844, 9434404, 9715122, 9999999,
};

// Option-skill factor rows.
const float kHpBoost[] = {1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f};
// Shared by the strength, magic, physical defence and magic defence boosts, so a change here moves
// all four.
const float kStatBoost[] = {1.06f, 1.12f, 1.18f, 1.24f, 1.3f, 1.36f, 1.42f, 1.5f};
const float kDyingRat[] = {1.4f, 1.7f, 2.0f};
const float kJustRevengeRate[] = {1.3f, 1.32f, 1.35f};
const float kJustRevengeTime[] = {180.0f, 360.0f, 600.0f};
const float kAirRaid[] = {1.1f, 1.15f, 1.2f};
const float kPinballWizard[] = {1.08f, 1.16f, 1.24f};
const float kForceField[] = {1.2f, 1.3f, 1.4f};
// From here on the rows fall as the level rises, unlike the ones above.
const float kHardTurtle[] = {0.8f, 0.7f, 0.6f, 0.5f, 0.4f};
const float kRegenerate[] = {6000.0f, 5100.0f, 4200.0f, 3300.0f, 2400.0f};
const float kRuneSoul[] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f};

// The row length comes from the array type, so each row clamps to its own ends. For kDyingRat, n =
// 1 gives 1.7, n = -1 gives 1.4 and n = 7 gives 2.0.
template <size_t N>
float RowAt(const float (&row)[N], int n)
{
    if (n < 0) {
        return row[0];
    }
    if (n >= static_cast<int>(N)) {
        return row[N - 1];
    }
    return row[n];
}

const char kHidden[] = "？？？？";
const int kSceneStateWon = 5;

// Starting values, the least a record of any game can hold: growth only adds to them.
const int32_t kStartHpMp = 100;
// This and kStartHpMp must not exceed the numbers SAVEDATA_Reset writes. A higher value here would
// raise the stats of a new game's slot when it is loaded.
const int32_t kStartStat = 30;
// Far above any level's growth, below any overflow in the damage arithmetic.
const int32_t kPlayerValueMax = 99999;
const int32_t kModeMax = 1;        // 0 story, 1 guardian
const int32_t kDifficultyMax = 3;  // EASY, NORMAL, HARD, CRUEL

// One field of a loaded record brought into [low, high] (or set to `outside` when it lies
// beyond), with a log line when it changes.
void CheckField(const char* name, int32_t& value, int32_t low, int32_t high, int32_t outside)
{
    // Both ends belong to the range. The replacement is passed separately because a bad number is
    // pulled to the nearest limit, while a bad skill index has no sensible neighbour and becomes
    // 0.
    if (value >= low && value <= high) {
        return;
    }
    QZL::Logger::Print("SAVEDATA_ReadSlot: WARNING %s の値が範囲外 (%d → %d)\n", name, value, outside);
    value = outside;
}

void ClampField(const char* name, int32_t& value, int32_t low, int32_t high)
{
    // A strength of 12 becomes 30 and one of 200000 becomes 99999; anything between the limits
    // stays.
    CheckField(name, value, low, high, value < low ? low : high);
}

// Every field of an edited or damaged slot is brought into its range before anything uses it.
void ClampCounters(_SAVEDATA_T* record)
{
    ClampField("mode", record->mode, 0, kModeMax);
    ClampField("difficulty", record->difficulty, 0, kDifficultyMax);
    ClampField("clears", record->clears, 0, SAVEDATA_CLEARS_MAX);
    ClampField("mana", record->mana, 0, SAVEDATA_MANA_MAX);
    ClampField("day", record->day, 0, INT32_MAX);
    // The finite test comes first because NaN fails both comparisons and would pass as in range.
    // Exactly 60 is accepted, since SAVEDATA_AddPlayTime rolls over only above it.
    if (!std::isfinite(record->frameAccumulator) || record->frameAccumulator < 0.0f ||
        record->frameAccumulator > 60.0f) {
        QZL::Logger::Print("SAVEDATA_ReadSlot: WARNING frameAccumulator の値が範囲外 (%f → 0)\n",
                           static_cast<double>(record->frameAccumulator));
        record->frameAccumulator = 0.0f;
    }
    ClampField("secondsPlayed", record->secondsPlayed, 0, INT32_MAX);
    // Starts at 1, not 0, to agree with the level a new game has.
    ClampField("level", record->level, 1, SAVEDATA_LEVEL_MAX);
    ClampField("experience", record->experience, 0, SAVEDATA_EXPERIENCE_MAX);
    ClampField("maxHp", record->maxHp, kStartHpMp, kPlayerValueMax);
    ClampField("maxMp", record->maxMp, kStartHpMp, kPlayerValueMax);
    ClampField("strength", record->strength, kStartStat, kPlayerValueMax);
    ClampField("magic", record->magic, kStartStat, kPlayerValueMax);
    ClampField("physicalDefence", record->physicalDefence, kStartStat, kPlayerValueMax);
    ClampField("magicDefence", record->magicDefence, kStartStat, kPlayerValueMax);
    // A slot naming no skill of its list holds none (entry 0).
    CheckField("specialSlot", record->specialSlot, 0, kSkillCounts[SKILL_KIND_SPECIAL] - 1, 0);
    for (int32_t& slot : record->reserveSlots) {
        CheckField("reserveSlots", slot, 0, kSkillCounts[SKILL_KIND_SPECIAL] - 1, 0);
    }
    for (int32_t& slot : record->optionSlots) {
        CheckField("optionSlots", slot, 0, kSkillCounts[SKILL_KIND_OPTION] - 1, 0);
    }
    // Lists and names follow the same kind order as kSkillTables, because one loop index reads
    // them all.
    int32_t* const lists[SKILL_KIND_NUM] = {record->basicLevels, record->specialLevels, record->optionLevels};
    const char* const names[SKILL_KIND_NUM] = {"basicLevels", "specialLevels", "optionLevels"};
    for (int kind = 0; kind < SKILL_KIND_NUM; ++kind) {
        for (int i = 0; i < SAVEDATA_SKILL_LIST; ++i) {
            // List places past the end of the table get a maximum of 0, so whatever a file holds
            // there is wiped. A stored 3 for a skill with maximum 1 becomes 1.
            const int32_t top = i < kSkillCounts[kind] ? kSkillTables[kind][i].maxLevel : 0;
            ClampField(names[kind], lists[kind][i], 0, top);
        }
    }
}

// Both records start as all zeros, level 0 included; SAVEDATA_Reset gives the live one its
// starting values.
_SAVEDATA_T s_current;
_SAVEDATA_T s_backup;

bool English()
{
    QZL::System* system = QZL::System::getInstance();
    // Any non-zero language counts as English, and without a settings singleton the texts are
    // Japanese.
    return system && system->getLanguage() != 0;
}

bool ValidKind(int kind)
{
    return kind >= 0 && kind < SKILL_KIND_NUM;
}

// Null for a bad kind or an index outside the kind's table.
const _SKILL_ENTRY_T* Entry(int kind, int index)
{
    // The kind is tested first because the same expression uses it to index kSkillCounts.
    if (!ValidKind(kind) || index < 0 || index >= kSkillCounts[kind]) {
        return nullptr;
    }
    return &kSkillTables[kind][index];
}

// Returns the list inside the given record, so writing through the pointer changes that record
// directly.
int32_t* Levels(_SAVEDATA_T* record, int kind)
{
    switch (kind) {
    case SKILL_KIND_BASIC: return record->basicLevels;
    case SKILL_KIND_SPECIAL: return record->specialLevels;
    case SKILL_KIND_OPTION: return record->optionLevels;
    default: return nullptr;
    }
}

bool ValidListIndex(int index)
{
    // The limit is the size of the record's list, not the number of skills in a table; Entry makes
    // the stricter check.
    return index >= 0 && index < SAVEDATA_SKILL_LIST;
}

// The player character (slot 0) and the gameplay state; false without a player character.
bool QueryPlayer(_SAVEDATA_PLAYER_T* out)
{
    // Zeroed first, so without an ActionCtrl the stage number and scene state read 0 and the call
    // still succeeds.
    memset(out, 0, sizeof(*out));
    const _CHR_T* player = CHR_IsTableValid() ? CHR_GetBySlot(0) : nullptr;
    if (!player) {
        return false;
    }
    out->maxHp = player->status.maxHp;
    out->maxMp = player->status.maxMp;
    // The order strength, magic, physical defence, magic defence is a contract with
    // CopyPlayerStats, which reads the four by position.
    out->stats[0] = player->status.attack;
    out->stats[1] = player->status.magicAttack;
    out->stats[2] = player->status.defence;
    out->stats[3] = player->status.magicDefence;
    if (const ActionCtrl* action = ActionCtrl::GetInstance()) {
        out->stageNumber = action->mStageNumber;
        out->sceneState = action->mState;
    }
    return true;
}

void CopyPlayerStats(_SAVEDATA_T* record, const _SAVEDATA_PLAYER_T& player)
{
    record->maxHp = static_cast<int32_t>(player.maxHp);
    record->maxMp = static_cast<int32_t>(player.maxMp);
    record->strength = player.stats[0];
    record->magic = player.stats[1];
    record->physicalDefence = player.stats[2];
    record->magicDefence = player.stats[3];
}

bool SkillHidden(const _SKILL_ENTRY_T* entry, int kind, int index)
{
    const int32_t* levels = Levels(&s_current, kind);
    // A skill needs both no level and a character below its unlock level to be hidden. This keeps
    // learned skills visible after SAVEDATA_CarryOver, which sets the character back to level 1
    // but keeps the skill levels. The entry must not be null.
    return levels[index] == 0 && s_current.level < entry->unlockLevel;
}

}  // namespace

_SAVEDATA_T* SAVEDATA_GetCurrent()
{
    return &s_current;
}

_SAVEDATA_T* SAVEDATA_GetBackup()
{
    return &s_backup;
}

void SAVEDATA_Reset()
{
    // The backup is wiped too, so a SAVEDATA_Restore after this gives an all-zero record until a
    // new backup is taken.
    memset(&s_current, 0, sizeof(s_current));
    memset(&s_backup, 0, sizeof(s_backup));
    s_current.difficulty = GCTRL_DIFFICULTY_NORMAL;
    s_current.level = 1;
    s_current.maxHp = 100;
    s_current.maxMp = 100;
    s_current.strength = 30;
    s_current.magic = 30;
    s_current.physicalDefence = 30;
    s_current.magicDefence = 30;
    // Entry 0 of each list is owned from the start: Gust Lance, and the "----" choices that empty
    // a special or option slot.
    s_current.basicLevels[0] = 1;
    s_current.specialLevels[0] = 1;
    s_current.optionLevels[0] = 1;
}

void SAVEDATA_CapturePlayer()
{
    _SAVEDATA_PLAYER_T player;
    // Without a player character the live record stays exactly as it was, day and difficulty
    // included.
    if (!QueryPlayer(&player)) {
        return;
    }
    if (GCtrl* gctrl = GCtrl::GetInstance()) {
        s_current.mode = gctrl->mMode;
        s_current.difficulty = gctrl->mDifficulty;
    }
    // A won stage already counts as the next day: stage 7 stores day 8 in the won state and day 7
    // in any other.
    s_current.day = player.stageNumber + (player.sceneState == kSceneStateWon ? 1 : 0);
    CopyPlayerStats(&s_current, player);
}

void SAVEDATA_Backup()
{
    // The whole record is copied first and the character's present stats go on top; the other
    // order would overwrite them. The live record itself does not change.
    memcpy(&s_backup, &s_current, sizeof(s_backup));
    _SAVEDATA_PLAYER_T player;
    if (QueryPlayer(&player)) {
        CopyPlayerStats(&s_backup, player);
    }
}

void SAVEDATA_Restore()
{
    // Brings back the stats SAVEDATA_Backup took from the character as well, which can differ from
    // those the live record had then.
    memcpy(&s_current, &s_backup, sizeof(s_current));
}

void SAVEDATA_OnStageClear() {}

void SAVEDATA_SetLastDay()
{
    s_current.day = 25;
}

void SAVEDATA_CarryOver()
{
    // Kept on the stack because SAVEDATA_Reset clears both records. What is not saved here starts
    // over: level, experience, stats, play time, mode and difficulty.
    const int32_t mana = s_current.mana;
    const int32_t special = s_current.specialSlot;
    int32_t reserve[3];
    int32_t options[2];
    int32_t levels[SKILL_KIND_NUM][SAVEDATA_SKILL_LIST];
    memcpy(reserve, s_current.reserveSlots, sizeof(reserve));
    memcpy(options, s_current.optionSlots, sizeof(options));
    memcpy(levels[0], s_current.basicLevels, sizeof(levels[0]));
    memcpy(levels[1], s_current.specialLevels, sizeof(levels[1]));
    memcpy(levels[2], s_current.optionLevels, sizeof(levels[2]));
    const int32_t flags = s_current.flags;
    const int32_t clears = s_current.clears;

    SAVEDATA_Reset();

    s_current.mana = mana;
    s_current.specialSlot = special;
    memcpy(s_current.reserveSlots, reserve, sizeof(reserve));
    memcpy(s_current.optionSlots, options, sizeof(options));
    memcpy(s_current.basicLevels, levels[0], sizeof(levels[0]));
    memcpy(s_current.specialLevels, levels[1], sizeof(levels[1]));
    memcpy(s_current.optionLevels, levels[2], sizeof(levels[2]));
    // With the flag dropped, the next story clear can be counted again by
    // SAVEDATA_AwardStoryClear.
    s_current.flags = flags & ~SAVEDATA_FLAG_STORY_CLEARED;
    // Only a run that cleared the story adds one. Clamping to the maximum less one before adding
    // means a count already at SAVEDATA_CLEARS_MAX stays there.
    s_current.clears = (flags & SAVEDATA_FLAG_STORY_CLEARED) ? NUM_ClampInt(clears, 0, SAVEDATA_CLEARS_MAX - 1) + 1
                                                             : clears;
    // SAVEDATA_Reset leaves the day at 0, so the new run's first day is set by hand.
    s_current.day = 1;
}

void SAVEDATA_AwardStoryClear()
{
    _STATISTICS_T* statistics = SYSTEMDATA_GetStatistics();
    if (s_current.mode == GCTRL_MODE_STORY) {
        // The flag lets a run raise the clear count once, however often this is called. The awards
        // and unlock bits below are applied each time, and repeating the bits changes nothing.
        if (!(s_current.flags & SAVEDATA_FLAG_STORY_CLEARED)) {
            ++statistics->storyClears;
            s_current.flags |= SAVEDATA_FLAG_STORY_CLEARED;
        }
        ACHIEVEMENT_Unlock(41);
        if (s_current.difficulty == GCTRL_DIFFICULTY_HARD) {
            ACHIEVEMENT_Unlock(42);
            statistics->unlockFlags |= 0x40;
        }
        if (s_current.difficulty == GCTRL_DIFFICULTY_CRUEL) {
            ACHIEVEMENT_Unlock(43);
            statistics->unlockFlags |= 0x180;
        }
        // Set for every story clear on top of the difficulty bits: EASY and NORMAL give 0x417,
        // HARD adds 0x48 for 0x45F, and CRUEL adds 0x180 for 0x597.
        statistics->unlockFlags |= 0x413 | 0x4;
        if (s_current.difficulty == GCTRL_DIFFICULTY_HARD) {
            statistics->unlockFlags |= 0x8;
        }
    } else if (s_current.mode == GCTRL_MODE_GUARDIAN) {
        statistics->unlockFlags |= 0x220;
    }
}

void SAVEDATA_GetSlotPath(char* out, size_t size, int mode, uint32_t slot)
{
    if (!out || size == 0) {
        return;
    }
    // Guardian slot 3 becomes gd0003.sav in the save folder; every other mode takes the "st"
    // prefix. A path longer than the buffer is cut but still terminated.
    snprintf(out, size, "%s/%s%04u.sav", SAVEDATA_FOLDER, mode == GCTRL_MODE_GUARDIAN ? "gd" : "st", slot);
}

bool SAVEDATA_WriteSlot(int mode, uint32_t slot)
{
    if (slot > SAVEDATA_SLOT_MAX) {
        return false;
    }
    char path[64];
    SAVEDATA_GetSlotPath(path, sizeof(path), mode, slot);
    if (!SAVEHEAD_Write(&s_current, path, sizeof(s_current), SAVEDATA_VERSION, SAVEDATA_MAGIC)) {
        return false;
    }
    // Reached only after a successful write, so a failed save does not change the remembered slot.
    if (GCtrl* gctrl = GCtrl::GetInstance()) {
        gctrl->mLastSlot = static_cast<int32_t>(slot);
    }
    return true;
}

int SAVEDATA_ReadSlot(_SAVEDATA_T* target, int mode, uint32_t slot)
{
    char path[64];
    SAVEDATA_GetSlotPath(path, sizeof(path), mode, slot);
    // Reading goes through a local record so that a failed read leaves the caller's record
    // untouched.
    _SAVEDATA_T temporary;
    memset(&temporary, 0, sizeof(temporary));
    int result = SAVEHEAD_Read(&temporary, path, sizeof(temporary), SAVEDATA_VERSION, SAVEDATA_MAGIC);
    if (result == SAVEHEAD_OK) {
        // Must come before the copy, as callers then use levels and slots as table indices.
        ClampCounters(&temporary);
        // A null target is allowed: the slot is still read and checked, and the result tells its
        // state.
        if (target) {
            memcpy(target, &temporary, sizeof(temporary));
        }
        if (GCtrl* gctrl = GCtrl::GetInstance()) {
            gctrl->mLastSlot = static_cast<int32_t>(slot);
        }
    }
    return result;
}

int SAVEDATA_ReadSlotToBackup(int mode, uint32_t slot)
{
    return SAVEDATA_ReadSlot(&s_backup, mode, slot);
}

void SAVEDATA_FormatSlotCaption(char* text, size_t size, int mode, uint32_t slot)
{
    if (!text || size == 0) {
        return;
    }
    _SAVEDATA_T record;
    // The record is filled only when the result is SAVEHEAD_OK, so no other case may read from it.
    const int result = SAVEDATA_ReadSlot(&record, mode, slot);
    const int number = static_cast<int>(slot);
    switch (result) {
    case SAVEHEAD_OK:
        // Slot 3 on day 7 with 7384 seconds shows "03: Day7   02:03": 7384 / 3600 is 2, 7384 / 60
        // is 123, and 123 % 60 is 3. Left-over seconds are not shown.
        snprintf(text, size, "%02d: Day%-2d  %02d:%02d", number, record.day, record.secondsPlayed / 3600,
                 record.secondsPlayed / 60 % 60);
        break;
    case SAVEHEAD_NO_FILE: snprintf(text, size, "%02d: ----NO DATA----", number); break;
    case SAVEHEAD_VERSION_ERROR: snprintf(text, size, "%02d: ----VERSION ERROR----", number); break;
    // Four different failures share one caption; only a missing file and a version mismatch are
    // told apart for the player.
    case SAVEHEAD_SIZE_ERROR:
    case SAVEHEAD_READ_ERROR:
    case SAVEHEAD_HEADER_ERROR:
    case SAVEHEAD_CHECKSUM_ERROR: snprintf(text, size, "%02d: ----INVALID DATA----", number); break;
    default: snprintf(text, size, "%02d: ----UNKNOWN----", number); break;
    }
}

void SAVEDATA_SetSlotCaption(_QZLIF_CELL_T* cell, int mode, uint32_t slot, float rate)
{
    char text[64];
    // Each call reads the slot file again, even with a null cell; nothing is cached here.
    SAVEDATA_FormatSlotCaption(text, sizeof(text), mode, slot);
    if (cell) {
        QZLIF_SetText(cell, text, rate);
    }
}

void SAVEDATA_AddPlayTime()
{
    QZL::GameTime* time = QZL::GameTime::GetInstance();
    // Without a game timer nothing is added and the fraction of a second stays as it was.
    float frames = s_current.frameAccumulator + (time ? time->GetScaledFrames() : 0.0f);
    // A count no play can reach (an edited slot) starts afresh instead of stopping the clock.
    if (!std::isfinite(frames) || frames < 0.0f) {
        frames = 0.0f;
    }
    if (frames > 60.0f) {
        ++s_current.secondsPlayed;
        frames = 0.0f;
    }
    s_current.frameAccumulator = frames;
    SYSTEMDATA_AddPlayTime();
}

int32_t SAVEDATA_GetLevelExp(uint32_t index)
{
    // The index is unsigned, so a negative level turns into a huge number and also yields 0. Entry
    // n is the total experience at which level n begins: 37 for level 2, 148 for level 3.
    return index <= SAVEDATA_LEVEL_MAX ? kLevelExp[index] : 0;
}

float SAVEDATA_GetLevelProgress()
{
    const int32_t level = s_current.level;
    // Must come before the table is read, since level + 1 would lie past its end at the top level.
    if (level >= SAVEDATA_LEVEL_MAX) {
        return 1.0f;
    }
    if (level < 0) {
        return 0.0f;
    }
    const int32_t low = kLevelExp[level];
    const int32_t high = kLevelExp[level + 1];
    // Levels 0 and 1 both begin at 0 experience, so level 0 would otherwise divide by zero.
    if (low == high) {
        return 0.0f;
    }
    // Measures progress within the level, not the total: at level 10, which spans 3000 to 3600,
    // 3300 experience gives 0.5.
    return static_cast<float>(s_current.experience - low) / static_cast<float>(high - low);
}

// A stat read from a slot may already stand at the top of its range: growth saturates there.
static void AddGrowth(int32_t* stat, int32_t growth)
{
    // Summed in 64 bits because a 32-bit sum could overflow before the limit is tested.
    const int64_t value = static_cast<int64_t>(*stat) + growth;
    *stat = value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

int SAVEDATA_AddExperience(int32_t amount, _SAVEDATA_GROWTH_T* out)
{
    const int32_t oldLevel = s_current.level;
    // A level outside the table (an edited slot) changes nothing instead of reading past it.
    if (oldLevel > SAVEDATA_LEVEL_MAX || oldLevel < 0) {
        return 0;
    }
    // The amount may be negative. The total then stops at 0, and the level is never lowered, as
    // the loop below only counts upward.
    int64_t experience = static_cast<int64_t>(s_current.experience) + amount;
    if (experience < 0) {
        experience = 0;
    }
    if (experience > SAVEDATA_EXPERIENCE_MAX) {
        experience = SAVEDATA_EXPERIENCE_MAX;
    }
    s_current.experience = static_cast<int32_t>(experience);
    // Experience is stored even at the top level; only the level-up part is skipped, which also
    // keeps level + 1 inside the table.
    if (oldLevel >= SAVEDATA_LEVEL_MAX) {
        return 0;
    }
    int32_t level = oldLevel;
    int gained = 0;
    // One award can cross several levels: from level 1 with 0 experience, 150 passes 37 and 148
    // but not 333, giving level 3 and gained = 2.
    while (level < SAVEDATA_LEVEL_MAX &&
           static_cast<uint32_t>(s_current.experience) >= static_cast<uint32_t>(kLevelExp[level + 1])) {
        ++level;
        ++gained;
    }
    s_current.level = level;
    if (gained == 0) {
        return 0;
    }

    _SAVEDATA_GROWTH_T growth;
    memset(&growth, 0, sizeof(growth));
    // Rolls once per level gained and sums the results, so a double level-up grows like two single
    // ones. Maximum MP has no part in the growth.
    for (int i = 0; i < gained; ++i) {
        growth.hp += NUM_RandInt(2, 8);
        growth.strength += NUM_RandInt(1, 4);
        growth.magic += NUM_RandInt(1, 4);
        growth.physicalDefence += NUM_RandInt(1, 3);
        growth.magicDefence += NUM_RandInt(1, 3);
    }
    // Looks for any skill whose unlock level was crossed: going from 3 to 5 finds those of levels
    // 4 and 5, not 3. The result is a single flag, so both loops end at the first hit.
    for (int kind = 0; kind < SKILL_KIND_NUM && !growth.newSkill; ++kind) {
        for (int i = 0; i < kSkillCounts[kind]; ++i) {
            const int32_t unlock = kSkillTables[kind][i].unlockLevel;
            if (oldLevel < unlock && level >= unlock) {
                growth.newSkill = 1;
                break;
            }
        }
    }
    // With an out pointer the growth is only reported and the caller has to apply it; with null it
    // goes into the live record. Level and experience have been updated by now in both cases.
    if (out) {
        *out = growth;
    } else {
        AddGrowth(&s_current.maxHp, growth.hp);
        AddGrowth(&s_current.strength, growth.strength);
        AddGrowth(&s_current.magic, growth.magic);
        AddGrowth(&s_current.physicalDefence, growth.physicalDefence);
        AddGrowth(&s_current.magicDefence, growth.magicDefence);
    }
    return gained;
}

void SAVEDATA_AddMana(int32_t amount)
{
    // Added in 64 bits so that neither a large gain nor a large cost can wrap before the limits
    // apply.
    int64_t mana = static_cast<int64_t>(s_current.mana) + amount;
    if (mana < 0) {
        mana = 0;
    }
    if (mana > SAVEDATA_MANA_MAX) {
        mana = SAVEDATA_MANA_MAX;
    }
    s_current.mana = static_cast<int32_t>(mana);
    // Spending ends here, so the collected total never goes down.
    if (amount < 0) {
        return;
    }
    _STATISTICS_T* statistics = SYSTEMDATA_GetStatistics();
    // Counts the full amount, even where the purse was cut at SAVEDATA_MANA_MAX.
    statistics->manaCollected += static_cast<uint32_t>(amount);
    // The tests are independent, so one gain may pass several: going from 3000 to 23000 unlocks 34
    // and 35 together. The last takes effect at 65535.
    if (statistics->manaCollected > 4999) {
        ACHIEVEMENT_Unlock(34);
    }
    if (statistics->manaCollected > 19999) {
        ACHIEVEMENT_Unlock(35);
    }
    if (statistics->manaCollected > 65534) {
        ACHIEVEMENT_Unlock(36);
    }
}

int SKILL_GetCount(int kind)
{
    // -1 marks a bad kind here and a bad kind or index in the next functions, so callers must test
    // for it before using the number.
    return ValidKind(kind) ? kSkillCounts[kind] : -1;
}

int SKILL_GetMaxLevel(int kind, int index)
{
    const _SKILL_ENTRY_T* entry = Entry(kind, index);
    return entry ? entry->maxLevel : -1;
}

int SKILL_GetUnlockLevel(int kind, int index)
{
    const _SKILL_ENTRY_T* entry = Entry(kind, index);
    return entry ? entry->unlockLevel : -1;
}

int SKILL_GetCost(int kind, int index, int n)
{
    const _SKILL_ENTRY_T* entry = Entry(kind, index);
    // n counts from 0: for HP Boost, n = 2 gives 120. A step past the skill's maximum but below 8
    // gives 0 rather than -1, as for Dying Rat with n = 3.
    return entry && n >= 0 && n < 8 ? entry->costs[n] : -1;
}

int SKILL_GetLevel(int kind, int index)
{
    int32_t* levels = Levels(&s_current, kind);
    return levels && ValidListIndex(index) ? levels[index] : -1;
}

void SKILL_AddLevel(int kind, int index, int delta)
{
    int32_t* levels = Levels(&s_current, kind);
    if (levels && ValidListIndex(index)) {
        // The sum is not held to the table's range here. Callers compare with SKILL_GetMaxLevel
        // first; a level beyond it would be cut when the slot is next loaded.
        levels[index] += delta;
    }
}

bool SKILL_IsOptionSet(int index, int minimumLevel)
{
    if (!ValidListIndex(index)) {
        return false;
    }
    // Learning a skill is not enough; it must also sit in one of the two option slots. Index 0
    // matches an empty slot, because empty slots hold 0.
    return s_current.optionLevels[index] >= minimumLevel &&
           (s_current.optionSlots[0] == index || s_current.optionSlots[1] == index);
}

void SKILL_SetAllMax()
{
    for (int i = 0; i < kSkillCounts[SKILL_KIND_BASIC]; ++i) {
        s_current.basicLevels[i] = 1;
    }
    for (int i = 0; i < kSkillCounts[SKILL_KIND_SPECIAL]; ++i) {
        // Maxima come from the table, so a changed maximum is followed here. The equipped slots
        // are left alone.
        s_current.specialLevels[i] = kSpecialSkills[i].maxLevel;
    }
    for (int i = 0; i < kSkillCounts[SKILL_KIND_OPTION]; ++i) {
        s_current.optionLevels[i] = kOptionSkills[i].maxLevel;
    }
}

void SKILL_ClearAll()
{
    for (int kind = 0; kind < SKILL_KIND_NUM; ++kind) {
        int32_t* levels = Levels(&s_current, kind);
        for (int i = 0; i < kSkillCounts[kind]; ++i) {
            // Entry 0 is cleared as well, unlike in SAVEDATA_Reset. Slots keep their skills, but
            // SKILL_IsOptionSet then fails for any minimum level of 1 or more.
            levels[i] = 0;
        }
    }
}

const char* SKILL_GetName(int kind, int index)
{
    const _SKILL_ENTRY_T* entry = Entry(kind, index);
    // An invalid kind or index gives an empty string, never null, so the result can be printed
    // directly.
    if (!entry) {
        return "";
    }
    // A hidden skill shows the same marks in both languages.
    if (SkillHidden(entry, kind, index)) {
        return kHidden;
    }
    return English() ? entry->nameE : entry->nameJ;
}

const char* SKILL_GetDescription(int kind, int index)
{
    const _SKILL_ENTRY_T* entry = Entry(kind, index);
    // The null test must stay first, since SkillHidden reads the entry. A hidden skill has an
    // empty description, while its name shows the question marks.
    if (!entry || SkillHidden(entry, kind, index)) {
        return "";
    }
    return English() ? entry->descriptionE : entry->descriptionJ;
}

void SKILL_CheckCompletionAwards()
{
    // One award per kind, in the order of the SKILL_KIND values.
    static const int kListAwards[SKILL_KIND_NUM] = {37, 38, 39};
    for (int kind = 0; kind < SKILL_KIND_NUM; ++kind) {
        const int32_t* levels = Levels(&s_current, kind);
        bool all = true;
        for (int i = 0; i < kSkillCounts[kind]; ++i) {
            // Level 1 is enough for this award. Entry 0 counts too, so a list emptied by
            // SKILL_ClearAll needs it restored.
            all = all && levels[i] >= 1;
        }
        if (all) {
            ACHIEVEMENT_Unlock(kListAwards[kind]);
        }
    }
    bool mastered = true;
    for (int i = 0; i < kSkillCounts[SKILL_KIND_OPTION]; ++i) {
        // Stricter than the list award above: each option skill must stand at its own maximum,
        // such as 8 for HP Boost and 3 for Dying Rat.
        mastered = mastered && s_current.optionLevels[i] >= kOptionSkills[i].maxLevel;
    }
    if (mastered) {
        ACHIEVEMENT_Unlock(40);
    }
}

// In this and the following functions n is a row position from 0, not a level from 1, and RowAt
// pulls values outside the row to its nearest end.
float SKILL_GetHpBoostRate(int n) { return RowAt(kHpBoost, n); }
float SKILL_GetStrBoostRate(int n) { return RowAt(kStatBoost, n); }
float SKILL_GetMgcBoostRate(int n) { return RowAt(kStatBoost, n); }
float SKILL_GetPhysDefBoostRate(int n) { return RowAt(kStatBoost, n); }
float SKILL_GetMgcDefBoostRate(int n) { return RowAt(kStatBoost, n); }
float SKILL_GetDyingRatRate(int n) { return RowAt(kDyingRat, n); }
float SKILL_GetJustRevengeRate(int n) { return RowAt(kJustRevengeRate, n); }
float SKILL_GetJustRevengeTime(int n) { return RowAt(kJustRevengeTime, n); }
float SKILL_GetAirRaidRate(int n) { return RowAt(kAirRaid, n); }
float SKILL_GetPinballWizardRate(int n) { return RowAt(kPinballWizard, n); }
float SKILL_GetForceFieldRate(int n) { return RowAt(kForceField, n); }
float SKILL_GetHardTurtleRate(int n) { return RowAt(kHardTurtle, n); }
// An interval, not a factor: it shrinks from 6000 at n = 0 to 2400 at n = 4, so a higher level
// means a shorter wait.
float SKILL_GetRegenerateInterval(int n) { return RowAt(kRegenerate, n); }
float SKILL_GetRuneSoulRate(int n) { return RowAt(kRuneSoul, n); }
