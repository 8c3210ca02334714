// Every text the data set and the game's tables draw, measured with the text drawer's own
// advances against the box it is drawn in, at 4:3 (640x480) and 16:9 (1280x720), in Japanese and
// in English: the adventure scenes' lines and name plates, the staff roll, the battle openings and
// day cards, the skill names and descriptions, the status screen's labels and values, the extra
// pages' rows, the achievements, the statistics, the result and GAME OVER lines. The layouts are
// those of the scripts (named beside each box); a layout that moves moves here too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrTypes.h"
#include "CommonData/Achievement.h"
#include "Config/SaveData.h"
#include "Config/SystemData.h"
#include "Core/QZLSystem.h"
#include "GenJson.h"
#include "Graphics/QZLTexture.h"
#include "TexRecipe.h"
#include "win/WinKernel.h"

namespace {

const std::string kSource = QZL_SOURCE_DIR;
constexpr float kOpen = std::numeric_limits<float>::infinity();

// A rectangle of the 960x720 base screen; an open side (infinite) leaves that edge to the screen.
struct Rect {
    float left, top, right, bottom;
};
constexpr Rect kScreen = {-kOpen, -kOpen, kOpen, kOpen};

// The screens measured: the 4:3 layout shows the base screen alone; a 16:9 screen shows 160 base
// pixels more on each side (the layout stays centred). The drawer lowers "g" and "j p q y" by
// whole screen pixels, more base pixels the smaller the screen.
struct Screen {
    const char* name;
    float rate;     // screen pixels a base pixel
    float margin;   // base pixels shown beside the 960-wide layout on each side
};
const Screen kScreens[] = {{"4:3 640x480", 480.0f / 720.0f, 0.0f}, {"16:9 1280x720", 1.0f, 160.0f}};

enum Align { kLeft = 0, kCentre = 1, kRight = 2 };

// Where a text is drawn: the pen's x (left edge, centre or right edge by the alignment), the top
// of its first line and its scale.
struct Pen {
    float x, y;
    Align align;
    float scale;
};

struct Drawn {
    std::string where;  // what and where, for the message
    std::string text;   // CP932, as the game draws it
    Pen pen;
    Rect box;
};

// ---- The drawer's geometry ----

// The rectangle a text's glyph boxes cover: each line starts where the drawer starts it and is as
// wide as its advances; lines are 26 apart and 24 high (scaled), a line with a lowered letter
// reaches lower by the drawer's offset (screen pixels, not scaled).
Rect Extent(const std::string& text, const Pen& pen, const Screen& screen)
{
    Rect out = {kOpen, pen.y, -kOpen, pen.y};
    size_t start = 0;
    for (int line = 0;; ++line) {
        const size_t end = text.find('\n', start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const float left = GLTEX_GetTextStartX(part.c_str(), pen.align, pen.x, pen.scale);
        const float width = pen.x - GLTEX_GetTextStartX(part.c_str(), kRight, pen.x, pen.scale);
        float drop = 0.0f;
        for (size_t i = 0; i < part.size(); ++i) {
            if (GLTEX_IsLeadByte(static_cast<uint8_t>(part[i])) && i + 1 < part.size()) {
                ++i;
            } else if (part[i] == 'g') {
                drop = std::max(drop, 3.0f);
            } else if (strchr("jpqy", part[i])) {
                drop = std::max(drop, 2.0f);
            }
        }
        if (!part.empty()) {
            out.left = std::min(out.left, left);
            out.right = std::max(out.right, left + width);
        }
        out.bottom = std::max(out.bottom, pen.y + (26.0f * line + 24.0f) * pen.scale + drop / screen.rate);
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return out;
}

// Source texts are UTF-8, whatever the program's own character set.
std::string U8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

std::string Utf8(const std::string& cp932)
{
    return Win_Cp932ToUtf8(cp932.c_str());
}

std::string Cp932(const std::string& utf8)
{
    return Win_Utf8ToCp932(utf8.c_str());
}

// ---- Script sources ----

// The texts, word tables and constants of a script source (with the sources it includes from
// data/script/inc): labels to texts (UTF-8, "\n" turned into line breaks), labels to the words of
// the ".word" lines that follow them, constants to their values as written, and the fields of
// each string format ("str.fmt ..., \"prefix\", \"suffix\"").
struct Script {
    std::map<std::string, std::string> texts;
    std::map<std::string, std::vector<std::string>> words;
    std::map<std::string, std::string> constants;
    std::vector<std::pair<std::string, std::string>> formats;
};

std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            out += text[i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

void ReadInto(const std::string& path, Script* out, bool withIncludes)
{
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    static const std::regex kText(R"re(^\s*(\w+):\s*\.text\s+"(.*)"\s*(;.*)?$)re");
    static const std::regex kLabel(R"(^\s*(\w+):\s*(\.word\s+(.*))?$)");
    static const std::regex kWord(R"(^\s*\.word\s+(.*)$)");
    static const std::regex kEqu(R"(^\s*\.equ\s+(\w+)\s*,\s*([^;\s]+).*$)");
    static const std::regex kFormat(R"re(^\s*str\.fmt\s+[^"]*"((?:[^"\\]|\\.)*)"\s*,\s*"((?:[^"\\]|\\.)*)".*$)re");
    static const std::regex kInclude(R"re(^\s*\.include\s+"(\w+\.inc)".*$)re");
    std::string line, table;
    std::smatch m;
    auto addWords = [&](const std::string& list) {
        std::stringstream items(list.substr(0, list.find(';')));
        for (std::string item; std::getline(items, item, ',');) {
            item.erase(0, item.find_first_not_of(' '));
            item.erase(item.find_last_not_of(' ') + 1);
            out->words[table].push_back(item);
        }
    };
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, kText)) {
            out->texts[m[1]] = Unescape(m[2]);
            table.clear();
        } else if (std::regex_match(line, m, kLabel)) {
            table = m[1];
            if (m[2].matched) {
                addWords(m[3]);
            }
        } else if (std::regex_match(line, m, kWord)) {
            if (!table.empty()) {
                addWords(m[1]);
            }
        } else if (std::regex_match(line, m, kEqu)) {
            out->constants[m[1]] = m[2];
        } else if (std::regex_match(line, m, kFormat)) {
            out->formats.emplace_back(Unescape(m[1]), Unescape(m[2]));
        } else if (withIncludes && std::regex_match(line, m, kInclude) && m[1] != "chr.inc" && m[1] != "kinds.inc") {
            ReadInto(kSource + "/data/script/inc/" + m[1].str(), out, false);
        } else if (!line.empty() && line.find_first_not_of(" \t") != std::string::npos &&
                   line[line.find_first_not_of(" \t")] != ';') {
            table.clear();
        }
    }
}

Script Read(const std::string& relative)
{
    Script out;
    ReadInto(kSource + "/data/script/" + relative, &out, true);
    return out;
}

// The files of a folder of data/script whose names match, sorted.
std::vector<std::string> Files(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(kSource + "/data/script/" + folder)) {
        const std::string file = entry.path().filename().string();
        if (std::regex_match(file, std::regex(pattern))) {
            out.push_back(folder + "/" + file);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A layout constant of a script (".equ NAME, 12.5"); not a number when the script has none.
float Constant(const Script& script, const char* name)
{
    const auto found = script.constants.find(name);
    EXPECT_NE(found, script.constants.end()) << "no constant " << name;
    return found == script.constants.end() ? std::nanf("") : std::stof(found->second);
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// ---- The texts and their boxes ----

class TextBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
            mOwnSystem = true;
        }
        mLanguage = QZL::System::getInstance()->mLanguage;
        mRecord = *SAVEDATA_GetCurrent();
        mTimes = *ACHIEVEMENT_GetTimes();
    }
    void TearDown() override
    {
        *SAVEDATA_GetCurrent() = mRecord;
        *ACHIEVEMENT_GetTimes() = mTimes;
        QZL::System::getInstance()->mLanguage = mLanguage;
        if (mOwnSystem) {
            QZL::System::Destroy();
        }
    }

    void Add(const std::string& where, const std::string& cp932, const Pen& pen, const Rect& box)
    {
        drawn.push_back(Drawn{where, cp932, pen, box});
    }
    void AddUtf8(const std::string& where, const std::string& utf8, const Pen& pen, const Rect& box)
    {
        Add(where, Cp932(utf8), pen, box);
    }
    // Both languages of a game table: the text for each language word (0 Japanese, 1 English).
    template <typename Get>
    void AddBoth(const std::string& where, Get get, const Pen& pen, const Rect& box)
    {
        for (int language : {0, 1}) {
            QZL::System::getInstance()->mLanguage = language;
            Add(where + (language ? " (en)" : " (ja)"), get(), pen, box);
        }
    }

    void AddScenes();
    void AddOpenings();
    void AddSkills();
    void AddStatus();
    void AddExtraPages();
    void AddAchievementsAndStatistics();
    void AddResultAndGameOver();

    std::vector<Drawn> drawn;

private:
    bool mOwnSystem = false;
    int mLanguage = 0;
    _SAVEDATA_T mRecord;
    _ACHIEVEMENT_TIMES_T mTimes;
};

// The adventure scenes (advplay.inc; the prologue has the same window): the text window's lines
// start at (70, 556) and end before its right border at 910 and above the "next" mark at 676;
// the name plate (40..240 from y 496, 44 high) holds its name from (58, 503) with 8 to spare. The
// staff roll's credits rise in a column centred at ROLL_X, left of the staff sprites (256 wide,
// centred at SPRITE_X); its thank-you stays centred on the screen at (480, 341), 1.6 times as
// large.
void TextBoxes::AddScenes()
{
    const Pen window = {70.0f, 556.0f, kLeft, 1.0f};
    const Rect windowBox = {70.0f, 520.0f, 910.0f, 676.0f};
    const Pen plate = {58.0f, 503.0f, kLeft, 1.0f};
    const Rect plateBox = {58.0f, 496.0f, 232.0f, 540.0f};
    for (const std::string& file : Files("adv", R"(adv\w+\.qzsa)")) {
        const Script script = Read(file);
        std::set<std::string> names, portraits, roll;
        for (const auto& [label, words] : script.words) {
            for (size_t i = 0; i + 6 < words.size(); ++i) {
                if (words[i] == "ADV_SAY") {
                    portraits.insert(words[i + 2]);
                    names.insert({words[i + 3], words[i + 4]});
                }
            }
        }
        if (script.words.count("roll")) {
            const float column = Constant(script, "ROLL_X");
            const float sprites = Constant(script, "SPRITE_X") - 128.0f;
            const std::vector<std::string>& rows = script.words.at("roll");
            for (size_t i = 0; i + 3 < rows.size(); i += 4) {
                const float scale = rows[i + 3] == "1" ? 1.6f : 1.0f;
                for (int k : {0, 1}) {
                    roll.insert(rows[i + k]);
                    AddUtf8(file + " credit " + rows[i + k], script.texts.at(rows[i + k]),
                            {column, 0.0f, kCentre, scale}, {-kOpen, -kOpen, sprites, kOpen});
                }
            }
        }
        for (const auto& [label, text] : script.texts) {
            if (portraits.count(label) || label == "picture" || StartsWith(label, "roll_spr") || roll.count(label)) {
                continue;
            }
            if (StartsWith(label, "roll_thanks")) {
                AddUtf8(file + " " + label, text, {480.0f, 341.0f, kCentre, 1.6f}, {-kOpen, 0.0f, kOpen, 720.0f});
            } else if (names.count(label)) {
                AddUtf8(file + " name plate " + label, text, plate, plateBox);
            } else {
                AddUtf8(file + " line " + label, text, window, windowBox);
            }
        }
    }
}

// The battle openings (begin.inc): the day's card centred at (480, 600) on a band 64 high; the
// line before a battle on a box 860 x 96 centred at (480, 640), the speaker's name from (70, 598)
// above the line from (90, 632), both ending 20 inside the box; day 1's keys from (90, 602) on a
// band 860 x 96 centred at (480, 642).
void TextBoxes::AddOpenings()
{
    const Script begin = Read("demo/start/demos0001.qzsa");
    ASSERT_FALSE(begin.formats.empty());
    for (size_t i = 0; i < begin.formats.size(); ++i) {
        // The widest day: guardian mode counts to 99.
        const auto& [prefix, suffix] = begin.formats[i];
        AddUtf8("day card " + std::to_string(i), prefix + "99" + suffix, {480.0f, 600.0f - 12.0f, kCentre, 1.0f},
                {-kOpen, 568.0f, kOpen, 632.0f});
    }
    for (const std::string& file : Files("demo/start", R"(demos\d+\.qzsa)")) {
        const Script script = Read(file);
        for (const auto& [label, text] : script.texts) {
            if (StartsWith(label, "name")) {
                AddUtf8(file + " " + label, text, {70.0f, 598.0f, kLeft, 1.0f}, {70.0f, 592.0f, 890.0f, 632.0f});
            } else if (StartsWith(label, "keys")) {
                AddUtf8(file + " " + label, text, {90.0f, 602.0f, kLeft, 1.0f}, {90.0f, 594.0f, 890.0f, 690.0f});
            } else {
                AddUtf8(file + " " + label, text, {90.0f, 632.0f, kLeft, 1.0f}, {90.0f, 592.0f, 890.0f, 688.0f});
            }
        }
    }
}

// The skill tables on the status screen (status.inc), every skill open: names in the list from x
// 400 at 0.75, before the level column right-aligned at 790 ("Lv 8" the widest, a space
// between); the skills in the slots from x 170 at 0.75, before the skill list's bar (390); the
// chosen skill's description from (ST_DESC_X, ST_DESC_Y) at 0.75 across the foot of the page
// (50..910), below the rest and above the notices (ST_NOTICE_Y).
void TextBoxes::AddSkills()
{
    const Script status = Read("ui/menu/result.qzsa");
    const float description = Constant(status, "ST_DESC_X");
    const float top = Constant(status, "ST_DESC_Y");
    const float notice = Constant(status, "ST_NOTICE_Y");
    SAVEDATA_GetCurrent()->level = SAVEDATA_LEVEL_MAX;
    const float level = GLTEX_GetTextStartX("Lv 8", kRight, 790.0f, 0.75f) - 14.0f * 0.75f;
    for (int kind = 0; kind < SKILL_KIND_NUM; ++kind) {
        for (int index = 0; index < SKILL_GetCount(kind); ++index) {
            const std::string skill = "skill " + std::to_string(kind) + "/" + std::to_string(index);
            AddBoth(skill + " in the list", [&] { return std::string(SKILL_GetName(kind, index)); },
                    {400.0f, 0.0f, kLeft, 0.75f}, {400.0f, -kOpen, level, kOpen});
            if (kind != SKILL_KIND_BASIC) {
                AddBoth(skill + " in a slot", [&] { return std::string(SKILL_GetName(kind, index)); },
                        {170.0f, 0.0f, kLeft, 0.75f}, {170.0f, -kOpen, 390.0f, kOpen});
            }
            AddBoth(skill + " description", [&] { return std::string(SKILL_GetDescription(kind, index)); },
                    {description, top, kLeft, 0.75f}, {50.0f, top, 910.0f, notice});
        }
    }
}

// The status screen's left column (status.inc): labels from x 50, each value right-aligned at
// ST_VALUE_X with a space before it (the widest value of its line: level 99, experience 9999999,
// the share "100%", mana 99999, the maxima and stats four digits), what the last level-up added
// from ST_GAIN_X at 0.75 before the skill list's bar (390); the slot labels from x 50 at 0.75
// before the slotted skills (170), their lines from ST_EQUIP_Y ST_EQUIP_STEP apart above the
// description (ST_DESC_Y); the three table names centred 160 apart from 480, each within its
// share; the small list of what decide can do, right-aligned at ST_ACTS_X on its bar
// (ST_ACTS_BAR_X, ST_ACTS_WIDTH wide), a cost of 2000 mana the widest; notices centred at 480
// from ST_NOTICE_Y, below the description.
void TextBoxes::AddStatus()
{
    const Script status = Read("ui/menu/result.qzsa");
    const float valueRight = Constant(status, "ST_VALUE_X");
    const float gain = Constant(status, "ST_GAIN_X");
    const float acts = Constant(status, "ST_ACTS_X");
    const float description = Constant(status, "ST_DESC_Y");
    const float notice = Constant(status, "ST_NOTICE_Y");
    const Rect actsBar = {Constant(status, "ST_ACTS_BAR_X") - Constant(status, "ST_ACTS_WIDTH") / 2.0f, -kOpen,
                          Constant(status, "ST_ACTS_BAR_X") + Constant(status, "ST_ACTS_WIDTH") / 2.0f, kOpen};
    const char* const widest[] = {"99", "9999999", "100%", "99999", "9999", "9999", "9999", "9999", "9999", "9999"};
    const std::vector<std::string>& stats = status.words.at("stat_texts");
    ASSERT_EQ(stats.size(), 2 * std::size(widest));
    for (size_t i = 0; i < stats.size(); ++i) {
        const std::string value = widest[i / 2];
        const float valueLeft = GLTEX_GetTextStartX(value.c_str(), kRight, valueRight, 1.0f);
        AddUtf8("status label " + stats[i], status.texts.at(stats[i]), {50.0f, 0.0f, kLeft, 1.0f},
                {50.0f, -kOpen, valueLeft - 14.0f, kOpen});
    }
    Add("status level-up gain", "+999", {gain, 0.0f, kLeft, 0.75f}, {gain, -kOpen, 390.0f, kOpen});
    const std::vector<std::string>& slots = status.words.at("slot_texts");
    for (size_t i = 0; i < slots.size(); ++i) {
        const std::string& label = slots[i];
        const float centre =
            Constant(status, "ST_EQUIP_Y") + Constant(status, "ST_EQUIP_STEP") * static_cast<float>(i / 2);
        AddUtf8("status slot " + label, status.texts.at(label), {50.0f, centre - 12.0f, kLeft, 0.75f},
                {50.0f, -kOpen, 170.0f - 14.0f * 0.75f, description});
        AddUtf8("status decide list " + label, status.texts.at(label), {acts, 0.0f, kRight, 1.0f}, actsBar);
    }
    const std::vector<std::string>& tabs = status.words.at("tab_texts");
    for (size_t i = 0; i < tabs.size(); ++i) {
        const float x = 480.0f + 160.0f * static_cast<float>(i / 2);
        AddUtf8("status table " + tabs[i], status.texts.at(tabs[i]), {x, 0.0f, kCentre, 1.0f},
                {x - 73.0f, -kOpen, x + 73.0f, kOpen});
    }
    for (size_t i = 0; i < status.formats.size(); ++i) {
        const auto& [prefix, suffix] = status.formats[i];
        if (suffix.find("Mana") != std::string::npos || suffix.find(U8(u8"マナ")) != std::string::npos) {
            AddUtf8("status decide list, cost " + std::to_string(i), prefix + "2000" + suffix,
                    {acts, 0.0f, kRight, 1.0f}, actsBar);
        }
    }
    for (const char* label : {"t_back_j", "t_back_e"}) {
        AddUtf8(std::string("status decide list ") + label, status.texts.at(label), {acts, 0.0f, kRight, 1.0f}, actsBar);
    }
    for (const char* label : {"t_twice_j", "t_twice_e", "t_nomana_j", "t_nomana_e"}) {
        AddUtf8(std::string("status notice ") + label, status.texts.at(label), {480.0f, notice, kCentre, 1.0f},
                {-kOpen, notice, kOpen, kOpen});
    }
}

// The extra pages (extra.inc): the header centred at (480, 38) at 1.3; the rows from
// EXTRA_LIST_X at 0.8 on the bar behind the chosen one (EXTRA_BAR_X, EXTRA_BAR_WIDTH wide); the characters page's rows are the kinds'
// names; its message ("Action n") centred at 480 under the character.
void TextBoxes::AddExtraPages()
{
    Script extra;
    ReadInto(kSource + "/data/script/inc/extra.inc", &extra, false);
    const Pen row = {Constant(extra, "EXTRA_LIST_X"), 0.0f, kLeft, 0.8f};
    const float half = Constant(extra, "EXTRA_BAR_WIDTH") / 2.0f;
    const Rect bar = {Constant(extra, "EXTRA_BAR_X") - half, -kOpen, Constant(extra, "EXTRA_BAR_X") + half, kOpen};
    for (const char* file : {"extra/adv/extraadv.qzsa", "extra/chr/extrachr.qzsa", "extra/eft/extraeft.qzsa",
                                    "extra/stg/extrastg.qzsa", "extra/sound/extrasound.qzsa"}) {
        const std::string page = file;
        Script script;
        ReadInto(kSource + "/data/script/" + page, &script, false);
        ASSERT_FALSE(script.texts.empty()) << page;
        for (const auto& [label, text] : script.texts) {
            if (StartsWith(label, "t_title")) {
                AddUtf8(page + " header " + label, text, {480.0f, 38.0f, kCentre, 1.3f}, kScreen);
            } else {
                AddUtf8(page + " row " + label, text, row, bar);
            }
        }
        for (size_t i = 0; i < script.formats.size(); ++i) {
            const auto& [prefix, suffix] = script.formats[i];
            AddUtf8(page + " message " + std::to_string(i), prefix + "10" + suffix, {480.0f, 654.0f, kCentre, 1.0f},
                    kScreen);
        }
    }
    for (uint32_t kind = 1; kind < CHR_KIND_NUM; ++kind) {
        AddBoth("characters page row, kind " + std::to_string(kind), [&] { return std::string(CHR_GetKindDispName(kind)); },
                row, bar);
    }
}

// Where the notice's label has its letters on the screen: its cell of System00 (96 x 32 texels,
// Japanese above English), drawn texel for texel from (262, 604).
Rect NoticeLabelInk(int language)
{
    picojson::value recipe;
    std::string error;
    Rect ink = {kOpen, kOpen, -kOpen, -kOpen};
    EXPECT_TRUE(GenJson::Load(kSource + "/data/texture/other.json", recipe, &error)) << error;
    const picojson::array* textures = GenJson::Arr(recipe, "textures");
    for (size_t i = 0; textures && i < textures->size(); ++i) {
        TexGen::Image sheet;
        if (GenJson::Str((*textures)[i], "name", "") != "texture/other/System00.png") {
            continue;
        }
        EXPECT_TRUE(TexGen::BuildTexture((*textures)[i], sheet, &error)) << error;
        for (int y = 0; y < 32 && sheet.height >= 64; ++y) {
            for (int x = 0; x < 96 && sheet.width >= 480; ++x) {
                if (sheet.At(384 + x, 32 * language + y).a > 0.25f) {
                    ink = {std::min(ink.left, 262.0f + x), std::min(ink.top, 604.0f + y),
                           std::max(ink.right, 263.0f + x), std::max(ink.bottom, 605.0f + y)};
                }
            }
        }
    }
    EXPECT_LT(ink.left, ink.right) << "no label in System00";
    return ink;
}

// The achievements (title0000.qzsa, Achievement.cpp), every one shown (the story cleared opens
// the secret ones): on the achievements page the chosen one's description centred at (480, 588);
// the notice at the bottom of the screen (its panel 384 x 64 centred at (480, 640), inside its
// frame from 296 to 664) shows the name centred at 480 from y 616 (a one-line English name from
// 628) and the Japanese description at 0.7 from 646. The label ("Unlocked", System00 in
// data/texture/other.json) covers the panel's top left corner: a name line beside its letters
// starts right of them. The statistics page's lines from x 120, at 36 apart from 128.
void TextBoxes::AddAchievementsAndStatistics()
{
    const Rect labelInk[] = {NoticeLabelInk(0), NoticeLabelInk(1)};
    SYSTEMTIME now = {};
    now.wYear = 2024;
    now.wMonth = 1;
    now.wDay = 1;
    ACHIEVEMENT_GetTimes()->times[ACHIEVEMENT_STORY_CLEAR] = now;
    for (uint32_t id = 0; id < ACHIEVEMENT_NUM; ++id) {
        const std::string what = "achievement " + std::to_string(id);
        AddBoth(what + " description on its page", [&] { return std::string(ACHIEVEMENT_GetDescription(id)); },
                {480.0f, 588.0f, kCentre, 1.0f}, {20.0f, 570.0f, 940.0f, 710.0f});
        for (int language : {0, 1}) {
            QZL::System::getInstance()->mLanguage = language;
            const std::string name = ACHIEVEMENT_GetName(id);
            const float top = language == 1 && name.find('\n') == std::string::npos ? 628.0f : 616.0f;
            Add(what + (language ? " notice name (en)" : " notice name (ja)"), name, {480.0f, top, kCentre, 1.0f},
                {top < labelInk[language].bottom ? labelInk[language].right + 2.0f : 296.0f, 608.0f, 664.0f, 672.0f});
            if (language == 0) {
                Add(what + " notice description (ja)", ACHIEVEMENT_GetDescription(id), {480.0f, 646.0f, kCentre, 0.7f},
                    {296.0f, 608.0f, 664.0f, 672.0f});
            }
        }
    }
    _STATISTICS_T* statistics = SYSTEMDATA_GetStatistics();
    const _STATISTICS_T kept = *statistics;
    memset(statistics, 0, sizeof(*statistics));
    // The widest counts a long play reaches: hundreds of hours, a billion of everything else.
    statistics->secondsPlayed = 999 * 3600 + 59 * 60 + 59;
    for (uint32_t* counter : {&statistics->storyClears, &statistics->experienceGained, &statistics->manaCollected,
                              &statistics->continues, &statistics->enemiesDefeated, &statistics->totalDamage,
                              &statistics->highestDamage, &statistics->physicalHits, &statistics->guards,
                              &statistics->justDefenses, &statistics->enemiesCollided}) {
        *counter = 999999999u;
    }
    statistics->highestAttackModifier = 99.99f;
    statistics->distanceMoved = 9999999.0f;
    for (int line = 0; line < 14; ++line) {
        char text[128];
        AddBoth("statistics line " + std::to_string(line),
                [&] {
                    SYSTEMDATA_FormatStatistic(text, line, sizeof(text));
                    return std::string(text);
                },
                {120.0f, 128.0f + 36.0f * static_cast<float>(line), kLeft, 1.0f}, {120.0f, 100.0f, 940.0f, 700.0f});
    }
    *statistics = kept;
}

// The result of a won stage (result.inc): its lines from x 290 at heights 290, 336 and 382 on the
// panel (512 x 256 centred at (480, 330), its frame 16 wide), each with the widest count, 99999.
// GAME OVER (lose.qzsa): the choices centred at 480 on their bar (360 wide); the continues taken so
// far on their own line above them, the label right-aligned 4 left of COUNT_X and the count from 4
// right of it (the statistics line's count, from its 29th byte on), at 0.8.
void TextBoxes::AddResultAndGameOver()
{
    Script result;
    ReadInto(kSource + "/data/script/inc/result.inc", &result, false);
    // Japanese and English, line after line.
    ASSERT_EQ(result.formats.size(), 6u);
    for (size_t i = 0; i < result.formats.size(); ++i) {
        const auto& [prefix, suffix] = result.formats[i];
        AddUtf8("result line " + std::to_string(i), prefix + "99999" + suffix,
                {290.0f, 290.0f + 46.0f * static_cast<float>(i / 2), kLeft, 1.0f}, {240.0f, 218.0f, 720.0f, 442.0f});
    }
    const Script lose = Read("ui/menu/lose.qzsa");
    const std::vector<std::string>& choices = lose.words.at("menu_texts");
    for (const std::string& label : choices) {
        AddUtf8("GAME OVER choice " + label, lose.texts.at(label), {480.0f, 0.0f, kCentre, 1.0f},
                {300.0f, -kOpen, 660.0f, kOpen});
    }
    const float count = Constant(lose, "COUNT_X");
    char line[128];
    for (int language : {0, 1}) {
        QZL::System::getInstance()->mLanguage = language;
        _STATISTICS_T* statistics = SYSTEMDATA_GetStatistics();
        const uint32_t kept = statistics->continues;
        statistics->continues = 999999;
        SYSTEMDATA_FormatStatistic(line, 4, sizeof(line));
        statistics->continues = kept;
        ASSERT_GT(strlen(line), 28u);
        EXPECT_TRUE(isdigit(static_cast<unsigned char>(line[28]))) << "the count leaves byte 28: " << Utf8(line);
        Add("GAME OVER continues", line + 28, {count + 4.0f, 438.0f, kLeft, 0.8f}, {300.0f, 420.0f, 660.0f, 470.0f});
    }
    for (const char* label : {"t_continues_j", "t_continues_e"}) {
        ASSERT_TRUE(lose.texts.count(label)) << label;
        AddUtf8(std::string("GAME OVER ") + label, lose.texts.at(label), {count - 4.0f, 438.0f, kRight, 0.8f},
                {300.0f, 420.0f, 660.0f, 470.0f});
    }
}

TEST_F(TextBoxes, EveryTextTheGameDrawsStaysInsideItsBox)
{
    AddScenes();
    AddOpenings();
    AddSkills();
    AddStatus();
    AddExtraPages();
    AddAchievementsAndStatistics();
    AddResultAndGameOver();
    ASSERT_GT(drawn.size(), 1000u);
    for (const Screen& screen : kScreens) {
        const Rect visible = {-screen.margin, 0.0f, 960.0f + screen.margin, 720.0f};
        for (const Drawn& d : drawn) {
            const Rect e = Extent(d.text, d.pen, screen);
            const Rect& b = d.box;
            const bool inside = e.left >= std::max(b.left, visible.left) - 0.01f &&
                                e.right <= std::min(b.right, visible.right) + 0.01f &&
                                e.top >= std::max(b.top, visible.top) - 0.01f &&
                                e.bottom <= std::min(b.bottom, visible.bottom) + 0.01f;
            EXPECT_TRUE(inside) << screen.name << ": " << d.where << " \"" << Utf8(d.text) << "\" covers x " << e.left
                                << ".." << e.right << ", y " << e.top << ".." << e.bottom << " of its box x "
                                << b.left << ".." << b.right << ", y " << b.top << ".." << b.bottom;
        }
    }
}

}  // namespace
