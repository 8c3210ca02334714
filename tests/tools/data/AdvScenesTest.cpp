// The adventure scenes of the data set: their texts fit the text window and the name plate (in
// the font's fixed advances), Japanese lines never begin with a mark that must close the line
// before, and every scene played from the extra menu's adventure page marks itself seen and ends
// back on that page, the epilogue with the heroine's portraits although its row names none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Config/SystemData.h"
#include "IO/QZLPad.h"
#include "SubScene/Adv.h"
#include "Utility/QZLRandom.h"
#include "game/SubScene/SceneFixture.h"

namespace {

const std::string kSource = QZL_SOURCE_DIR;
const std::string kRun = QZL_RUN_DIR;

// The widths the text drawing advances by: 22 for a double-byte character, 14 for any other.
constexpr int kWide = 22;
constexpr int kNarrow = 14;
// The text window's lines start at x 70 and must end before its border at 910; a scene line
// holds at most four lines. The name plate is 200 wide and its name starts 18 in.
constexpr int kWindowWidth = 840;
constexpr int kWindowLines = 4;
constexpr int kPlateWidth = 200 - 18 - 8;
// The line under a battle's opening starts at x 90 on a box that ends at 910.
constexpr int kBeginLineWidth = 800;

// Code points of a UTF-8 text.
std::vector<uint32_t> CodePoints(const std::string& text)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t code = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + k < text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(code);
        i += n;
    }
    return out;
}

int Width(const std::vector<uint32_t>& line)
{
    int width = 0;
    for (uint32_t code : line) {
        width += code < 0x80 ? kNarrow : kWide;
    }
    return width;
}

// Lines of a text as written in the script (the two characters "\n" break it).
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = text.find("\\n", start)) != std::string::npos; start = at + 2) {
        out.push_back(text.substr(start, at - start));
    }
    out.push_back(text.substr(start));
    return out;
}

// Marks a Japanese line may not begin with: closing punctuation, the long vowel and small kana.
bool MustNotStartLine(uint32_t code)
{
    static const char16_t kMarks[] = u"。、！？ー」』）ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ";
    for (char16_t mark : kMarks) {
        if (mark && code == mark) {
            return true;
        }
    }
    return false;
}

struct ScriptTexts {
    std::map<std::string, std::string> texts;        // label: text
    std::vector<std::vector<std::string>> says;      // the ADV_SAY records' fields
};

ScriptTexts ReadScript(const std::string& path)
{
    ScriptTexts out;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    static const std::regex kText(R"re(^\s*(\w+):\s*\.text\s+"(.*)"\s*$)re");
    static const std::regex kSay(R"(^\s*\.word\s+ADV_SAY\s*,(.*)$)");
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, kText)) {
            out.texts[m[1]] = m[2];
        } else if (std::regex_match(line, m, kSay)) {
            std::vector<std::string> fields;
            std::stringstream list(m[1].str());
            for (std::string field; std::getline(list, field, ',');) {
                field.erase(0, field.find_first_not_of(' '));
                field.erase(field.find_last_not_of(' ') + 1);
                fields.push_back(field);
            }
            out.says.push_back(fields);
        }
    }
    return out;
}

const char* const kSceneScripts[] = {"adv0000", "adv0101", "adv0102", "adv0202", "adv0203", "adv0204",
                                     "adv0205", "adv0303", "adv0401", "adv0403", "adv0503", "adv0504",
                                     "adv0505", "adv0601", "adv0602", "adv0603", "adv0701", "advgded"};

// Every line of a text fits its width, a text has at most `lines` lines, and no line begins
// with a mark that belongs to the line before.
void ExpectTextFits(const std::string& label, const std::string& text, int width, int lines)
{
    const std::vector<std::string> split = Lines(text);
    EXPECT_LE(static_cast<int>(split.size()), lines) << label << ": " << text;
    for (size_t i = 0; i < split.size(); ++i) {
        const std::vector<uint32_t> codes = CodePoints(split[i]);
        EXPECT_LE(Width(codes), width) << label << " line " << i + 1 << ": " << split[i];
        if (i > 0 && !codes.empty()) {
            EXPECT_FALSE(MustNotStartLine(codes[0])) << label << " line " << i + 1 << ": " << split[i];
        }
    }
}

TEST(AdvSceneTexts, LinesFitTheWindowAndBreakOnlyWhereAJapaneseLineMayBegin)
{
    for (const char* name : kSceneScripts) {
        SCOPED_TRACE(name);
        const ScriptTexts script = ReadScript(kSource + "/data/script/adv/" + name + ".qzsa");
        ASSERT_FALSE(script.texts.empty());
        // Every text of a scene goes into the window (names, the staff roll and picture names
        // are one short line each).
        for (const auto& [label, text] : script.texts) {
            ExpectTextFits(label, text, kWindowWidth, kWindowLines);
        }
        for (const std::vector<std::string>& say : script.says) {
            ASSERT_EQ(say.size(), 6u);
            for (int field : {2, 3}) {
                if (say[field] == "0") {
                    continue;
                }
                ASSERT_TRUE(script.texts.count(say[field])) << say[field];
                EXPECT_LE(Width(CodePoints(script.texts.at(say[field]))), kPlateWidth)
                    << "name plate " << say[field] << ": " << script.texts.at(say[field]);
            }
        }
    }
    // The lines spoken under a battle's opening.
    for (const char* name : {"demos0101", "demos0104", "demos0105", "demos0106", "demos0110", "demos0111",
                             "demos0115", "demos0116", "demos0120", "demos0121", "demos0125"}) {
        SCOPED_TRACE(name);
        const ScriptTexts script = ReadScript(kSource + "/data/script/demo/start/" + name + ".qzsa");
        // Day 1's keys band holds three lines.
        for (const auto& [label, text] : script.texts) {
            ExpectTextFits(label, text, kBeginLineWidth, label.rfind("keys", 0) == 0 ? 3 : 2);
        }
    }
}

// The scenes on the generated data set, played as the extra menu starts them.
class AdvFromExtra : public SceneTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        ASSERT_EQ(::system(("rmdir data && ln -s '" + kRun + "/data' data").c_str()), 0);
        // The resident textures' pack stays loaded from the game's start: scenes register
        // textures of it by name.
        ASSERT_NE(QZL::IO::FileManager::Load(QZL::Path("data/0001.qzp"), true), QZL::IO::FileManager::INVALID_HANDLE);
        QZL::Pad::Create(nullptr);
        memset(SYSTEMDATA_GetStatistics(), 0, sizeof(_STATISTICS_T));
    }
    void TearDown() override
    {
        memset(SYSTEMDATA_GetStatistics(), 0, sizeof(_STATISTICS_T));
        QZL::Pad::Destroy();
        SceneFixture::TearDown();
    }
};

TEST_F(AdvFromExtra, EverySceneMarksItselfSeenAndEndsBackOnTheSceneList)
{
    constexpr uint32_t kViewer = 0x80000000u;
    // The extra scene opens on its list of adventure scenes (selection 0).
    constexpr int kAdventureList = 0;
    for (int row = 2; row <= 18; ++row) {
        SCOPED_TRACE("adventure row " + std::to_string(row));
        _STATISTICS_T* stats = SYSTEMDATA_GetStatistics();
        stats->scriptFlags = kViewer;
        GCtrl* control = GCtrl::GetInstance();
        control->mAdvNumber = row;
        control->mNextScene = GCTRL_SCENE_ADVENTURE;
        SUBSCENE_SetSelection(0);
        manager->AddProcess(new (QZL::Memory::AREA_TYPE_APP) Adv(), nullptr);
        // Decide pressed every other frame, as long as the scene runs (at most a minute and a half).
        QZL::Pad::ButtonState& buttons = QZL::Pad::GetInstance()->GetPad(-1)->buttons;
        bool heroine = false;
        int frame = 0;
        for (; frame < 6000 && manager->GetCount() > 0; ++frame) {
            buttons.trigger = (frame & 1) ? 0x01000000u : 0;
            Frame();
            for (int slot = 0; slot < COMMONDATA_POOL_NUM && !heroine; ++slot) {
                const _GL2DOBJ_T* texture = COMMONDATA_GetPoolTexture(slot);
                heroine = texture && texture->id == static_cast<int32_t>(HashFNV1("NIVELLA_STD", 11));
            }
            if (QZL::IO::FileManager::GetState() != QZL::IO::FileManager::STATE_IDLE) {
                usleep(1000);
            }
        }
        buttons.trigger = 0;
        ASSERT_EQ(manager->GetCount(), 0u) << "still running after " << frame << " frames";
        EXPECT_EQ(control->mNextScene, GCTRL_SCENE_EXTRA);
        EXPECT_EQ(SUBSCENE_TakeSelection(), kAdventureList);
        EXPECT_EQ(stats->scriptFlags, 1u << row) << std::hex << stats->scriptFlags;
        EXPECT_EQ(PoolCount(), 0);
        if (row == 17) {
            EXPECT_TRUE(heroine) << "the heroine's portrait never registered";
        }
    }
}

}  // namespace
