// Every file the battle scene, the stage and the adventure scene name for a story day, a guardian
// day or an adventure row resolves in the generated data set: in the pack that is loaded when the
// file is looked up (the stage pack of the day's stage, the resident packs, the scene's portrait
// and picture packs), with the bones and nodes the stage code turns or scrolls by name.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "Action/Action.h"
#include "Action/Stage/Stage.h"
#include "GCtrl.h"
#include "GenJson.h"
#include "Graphics/Model/QZLModelData.h"
#include "IO/FileReadCallback/QZLPackFormat.h"
#include "QzsAsm.h"
#include "SubScene/Adv.h"

namespace {

using QZL::IO::QZP_ENTRY_T;
using QZL::IO::QZP_HEADER_T;

const std::string kRun = QZL_RUN_DIR;

using Pack = std::map<std::string, std::vector<uint8_t>>;

// Entry name to bytes of a pack ("data/0100.qzp"), unscrambled; empty when it does not read.
Pack ReadPack(const std::string& path)
{
    Pack out;
    std::vector<uint8_t> file;
    if (!GenJson::ReadFile(kRun + "/" + path, file) || file.size() < sizeof(QZP_HEADER_T)) {
        return out;
    }
    QZP_HEADER_T header;
    memcpy(&header, file.data(), sizeof(header));
    for (uint32_t i = 0; i < header.count && sizeof(header) + (i + 1) * sizeof(QZP_ENTRY_T) <= file.size(); ++i) {
        QZP_ENTRY_T entry;
        memcpy(&entry, file.data() + sizeof(header) + i * sizeof(entry), sizeof(entry));
        if (static_cast<size_t>(entry.offset) + entry.size > file.size()) {
            continue;
        }
        std::vector<uint8_t> bytes(file.begin() + entry.offset, file.begin() + entry.offset + entry.size);
        if (header.scramble == QZL::IO::QZP_SCRAMBLED) {
            for (uint8_t& b : bytes) {
                b ^= QZL::IO::QZP_SCRAMBLE_KEY;
            }
        }
        out[std::string(entry.name, strnlen(entry.name, sizeof(entry.name)))] = std::move(bytes);
    }
    return out;
}

class StoryFiles : public ::testing::Test {
protected:
    static const Pack& Packed(const std::string& path)
    {
        auto found = s_packs.find(path);
        if (found == s_packs.end()) {
            found = s_packs.emplace(path, ReadPack(path)).first;
        }
        return found->second;
    }
    // True when one of the packs holds the file.
    static bool InPacks(const std::string& file, std::initializer_list<std::string> packs)
    {
        for (const std::string& pack : packs) {
            if (Packed(pack).count(file)) {
                return true;
            }
        }
        return false;
    }
    static void ExpectDayScripts(int mode, int day, int index);
    static std::map<std::string, Pack> s_packs;
};
std::map<std::string, Pack> StoryFiles::s_packs;

// Stage index of a story day, and of a guardian day by its stage level (levels 6-11 take the
// stages of levels 0-5 again).
int StoryIndex(int day)
{
    return day <= 5 ? 1 : day <= 10 ? 2 : day <= 15 ? 3 : day <= 20 ? 4 : day <= 24 ? 5 : 6;
}
int GuardianLevel(int day)
{
    static const int kFirstDay[] = {1, 10, 20, 30, 40, 49, 50, 60, 70, 80, 90, 99};
    int level = 0;
    for (int l = 0; l < 12; ++l) {
        if (day >= kFirstDay[l]) {
            level = l;
        }
    }
    return level;
}

// The days the data set holds so far, and the stage indices with their models.
constexpr int kStoryDays = 25;
const int kStageIndices[] = {1, 2, 3, 4, 5, 6};
const int kAdventureRows[] = {0, 1, 2, 3, 5};

// What the battle scene loads for a day: its begin demo, its generator and its end demo, each from
// the day's stage pack or the resident pack.
void StoryFiles::ExpectDayScripts(int mode, int day, int index)
{
    SCOPED_TRACE((mode == GCTRL_MODE_GUARDIAN ? "guardian day " : "story day ") + std::to_string(day));
    const int begin = mode == GCTRL_MODE_GUARDIAN ? ACTION_DEMO_GUARDIAN_BEGIN : ACTION_DEMO_STORY_BEGIN;
    const int end = mode == GCTRL_MODE_GUARDIAN ? ACTION_DEMO_GUARDIAN_END : ACTION_DEMO_STORY_END;
    char generator[128];
    if (mode == GCTRL_MODE_GUARDIAN) {
        snprintf(generator, sizeof(generator), "data/script/generator/guardian/gen_gd%03d.qzs", GuardianLevel(day));
    } else {
        ACTION_GetGeneratorPath(generator, sizeof(generator), mode, day, false);
    }
    for (const char* script : {ACTION_FindDemo(begin, day)->path, static_cast<const char*>(generator),
                               ACTION_FindDemo(end, day)->path}) {
        EXPECT_TRUE(InPacks(script, {STAGE_GetPackName(index), "data/0000.qzp"})) << script;
    }
}

TEST_F(StoryFiles, EveryStoryDayFindsItsScriptsInItsStagePackOrTheResidentPack)
{
    for (int day = 1; day <= kStoryDays; ++day) {
        ExpectDayScripts(GCTRL_MODE_STORY, day, StoryIndex(day));
    }
    // A lost battle, whatever the day; practice, a test stage and a day past the last.
    EXPECT_TRUE(InPacks("data/script/demo/end/demoe0010.qzs", {"data/0000.qzp"}));
    for (int day : {-1, 0, 26}) {
        char generator[128];
        ACTION_GetGeneratorPath(generator, sizeof(generator), GCTRL_MODE_STORY, day, day < 0);
        EXPECT_TRUE(InPacks(generator, {"data/0000.qzp"})) << generator;
    }
}

TEST_F(StoryFiles, EveryGuardianDayFindsItsScriptsInItsStagePackOrTheResidentPack)
{
    for (int day = 1; day <= 99; ++day) {
        const int level = GuardianLevel(day);
        ExpectDayScripts(GCTRL_MODE_GUARDIAN, day, level % 6 + 1);
    }
}

// Source text of a script (data/script/...), its includes expanded (looked up beside it, in the
// shared include folder and among the generated includes); empty when a file is missing.
std::string ScriptSource(const std::string& folder, const std::string& name)
{
    for (const std::string& dir : {folder, std::string(QZL_SOURCE_DIR "/data/script/inc"), kRun + "/../gen/inc"}) {
        std::ifstream file(dir + "/" + name);
        if (!file) {
            continue;
        }
        std::string text, line;
        static const std::regex include(R"re(^\s*\.include\s+"([^"]+)")re");
        while (std::getline(file, line)) {
            std::smatch m;
            text += std::regex_search(line, m, include) ? ScriptSource(folder, m[1]) : line + "\n";
        }
        return text;
    }
    return {};
}

// The kinds a script brings into play ("act.spawn" and "act.spawnat", by number or by a name the
// script or its includes give with ".equ"); -1 for a kind that does not resolve.
std::set<int> SpawnedKinds(const std::string& source)
{
    std::map<std::string, int> names;
    static const std::regex equ(R"(^\s*\.equ\s+(\w+)\s*,\s*(-?\d+)\s*(;.*)?$)");
    static const std::regex spawn(R"(^\s*act\.spawn(at)?\s+(\w+)\s*,)");
    std::istringstream lines(source);
    std::string line;
    std::vector<std::string> kinds;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_search(line, m, equ)) {
            names[m[1]] = std::stoi(m[2]);
        } else if (std::regex_search(line, m, spawn)) {
            kinds.push_back(m[2]);
        }
    }
    std::set<int> out;
    for (const std::string& kind : kinds) {
        out.insert(isdigit(static_cast<unsigned char>(kind[0])) ? std::stoi(kind) : names.count(kind) ? names[kind] : -1);
    }
    return out;
}

// Every kind a day's generator brings (and every kind an enemy it brings brings forth in turn) is
// in the day's row of the battle tables (or always loaded) and has a reserve: a spawn of a kind
// the battle did not load waits for good, and the day never ends. The day's enemy limit lets
// one in.
TEST_F(StoryFiles, EveryKindADayBringsIsLoadedForThatDay)
{
    const std::string script = QZL_SOURCE_DIR "/data/script/";
    const std::string tableSource = ScriptSource(script + "action", "acttable.qzsa");
    const qzsasm::Result table = qzsasm::Assemble(tableSource);
    ASSERT_TRUE(table.ok) << table.ErrorText();
    // The tables the game loads are these.
    const Pack& resident = Packed("data/0000.qzp");
    auto shipped = resident.find("data/script/action/acttable.qzs");
    ASSERT_NE(shipped, resident.end());
    EXPECT_TRUE(shipped->second == table.code || shipped->second == qzsasm::Complement(table.code));
    auto word = [&](const char* label, int day) {
        const uint32_t at = table.LabelOffset(label) + 4u * static_cast<uint32_t>(day);
        uint32_t value = 0;
        if (table.LabelOffset(label) != UINT32_MAX && at + 4 <= table.code.size()) {
            memcpy(&value, table.code.data() + at, 4);
        }
        return value;
    };
    // A kind's own script, by the kind's number (from the generated kind names).
    std::map<int, std::string> chrNames;
    static const std::regex kindName(R"(\.equ\s+KIND_(\w+)\s*,\s*(\d+))");
    const std::string kinds = ScriptSource(kRun + "/../gen/inc", "kinds.inc");
    for (std::sregex_iterator it(kinds.begin(), kinds.end(), kindName), end; it != end; ++it) {
        const std::string name = (*it)[1];
        if (!chrNames.count(std::stoi((*it)[2])) || std::ifstream(script + "chr/" + name + "/" + name + ".qzsa")) {
            chrNames[std::stoi((*it)[2])] = name;
        }
    }
    ASSERT_EQ(chrNames.size(), static_cast<size_t>(ACTION_KIND_NUM - 1));
    auto expectDay = [&](bool guardian, int day, const std::string& folder, const std::string& generator) {
        SCOPED_TRACE((guardian ? "guardian day " : "story day ") + std::to_string(day) + ", " + generator);
        const uint32_t mask = word(guardian ? "guardian_masks" : "story_masks", day) | 0x44u;
        EXPECT_GE(static_cast<int32_t>(word(guardian ? "guardian_values" : "story_values", day)), 1);
        std::set<int> brought = SpawnedKinds(ScriptSource(folder, generator));
        EXPECT_FALSE(brought.empty());
        for (std::set<int> next = brought; !next.empty();) {
            std::set<int> further;
            for (int kind : next) {
                if (chrNames.count(kind)) {
                    const std::string& name = chrNames[kind];
                    for (int k : SpawnedKinds(ScriptSource(script + "chr/" + name, name + ".qzsa"))) {
                        if (brought.insert(k).second) further.insert(k);
                    }
                }
            }
            next = further;
        }
        for (int kind : brought) {
            ASSERT_TRUE(kind > 1 && kind < ACTION_KIND_NUM) << kind;
            EXPECT_TRUE(mask & (1u << kind)) << chrNames[kind] << " is not loaded";
            EXPECT_GT(ACTION_GetReserveCount(kind), 0) << chrNames[kind];
        }
    };
    char name[32];
    for (int day = 1; day <= kStoryDays; ++day) {
        snprintf(name, sizeof(name), "gen_st%03d.qzsa", day);
        expectDay(false, day, script + "generator/story", name);
    }
    for (int day = 1; day <= 99; ++day) {
        snprintf(name, sizeof(name), "gen_gd%03d.qzsa", GuardianLevel(day));
        expectDay(true, day, script + "generator/guardian", name);
    }
}

// The stage's model, sub-models (with the joints the obstacles turn and move), their motions, the
// scene block and, when the scene block says so, the water block, each with the textures its
// model names, all in the stage's pack.
TEST_F(StoryFiles, EveryStageIndexHoldsItsModelsBlocksAndTextures)
{
    for (int index : kStageIndices) {
        SCOPED_TRACE("stage index " + std::to_string(index));
        const Pack& pack = Packed(STAGE_GetPackName(index));
        ASSERT_FALSE(pack.empty()) << STAGE_GetPackName(index);
        const std::string name = STAGE_GetModelName(index);
        const std::string folder = "data/models/" + name + "/";
        std::vector<std::string> models = {name};
        if (index == 4 || index == 5) {
            models.push_back(name + "_Step");
        } else if (index == 6) {
            models.push_back(name + "_Golem");
        }
        for (const std::string& model : models) {
            auto found = pack.find(folder + model + ".mdl");
            ASSERT_NE(found, pack.end()) << model;
            QZL::ModelData data;
            ASSERT_TRUE(data.Create(found->second.data(), static_cast<uint32_t>(found->second.size()))) << model;
            ASSERT_FALSE(data.mTextures.empty()) << model;
            for (const auto& texture : data.mTextures) {
                EXPECT_TRUE(pack.count(folder + texture.second.c_str())) << texture.second.c_str();
            }
            std::set<std::string> bones, nodes;
            for (const auto& bone : data.mBones) bones.insert(bone.name.c_str());
            for (const QZL::ModelData::Mesh* mesh : data.mMeshes) nodes.insert(mesh->name.c_str());
            if (model != name) {
                for (int joint = 1; index != 6 && joint <= 5; ++joint) {
                    EXPECT_TRUE(bones.count("BGjoint_" + std::to_string(joint))) << model << " joint " << joint;
                }
                if (index == 6) {
                    EXPECT_TRUE(pack.count(folder + model + ".anm")) << model << " has no motion";
                }
            } else if (index == 1) {
                EXPECT_TRUE(nodes.count("Water_alpha"));
            } else if (index == 6) {
                for (const char* node : {"Fall_alpha_nozw", "Fall2_alpha", "Fall3_alpha_nozw", "Wave_alpha", "Wave1_alpha",
                                         "Fall_B_alpha_nozw", "Fall_B2_alpha_nozw"}) {
                    EXPECT_TRUE(nodes.count(node)) << node;
                }
            }
        }
        auto scn = pack.find(folder + name + ".scn");
        ASSERT_NE(scn, pack.end());
        ASSERT_EQ(scn->second.size(), sizeof(_STAGE_SCN_T));
        _STAGE_SCN_T block;
        memcpy(&block, scn->second.data(), sizeof(block));
        if (block.flags & 1) {
            auto wat = pack.find(folder + name + ".wat");
            ASSERT_NE(wat, pack.end());
            EXPECT_EQ(wat->second.size(), 224u);
        }
        EXPECT_LT(block.minX, block.maxX);
        EXPECT_LT(block.minY, block.maxY);
    }
}

// An adventure row's script (in one of the row's packs, the resident pack or loose in the run
// folder), each portrait of its groups in the group's pack and each picture in its own pack.
TEST_F(StoryFiles, EveryAdventureRowFindsItsScriptPortraitsAndPictures)
{
    for (int row : kAdventureRows) {
        SCOPED_TRACE("adventure row " + std::to_string(row));
        std::vector<std::string> packs = {"data/0000.qzp"};
        char path[128];
        for (int g = 0; g < ADV_PORTRAIT_GROUP_NUM; ++g) {
            if (!(ADV_GetPortraitMask(row) & (1u << g))) {
                continue;
            }
            packs.push_back(ADV_GetPortraitPack(g));
            for (int n = 0; n < ADV_GetPortraitCount(g); ++n) {
                EXPECT_TRUE(Packed(ADV_GetPortraitPack(g)).count(ADV_GetPortraitTexture(g, n, path, sizeof(path))))
                    << path;
            }
        }
        for (int p = 0; p < ADV_PICTURE_NUM; ++p) {
            if (ADV_GetPictureMask(row) & (1u << p)) {
                packs.push_back(ADV_GetPicturePack(p));
                EXPECT_TRUE(Packed(ADV_GetPicturePack(p)).count(ADV_GetPictureTexture(p, path, sizeof(path)))) << path;
            }
        }
        const std::string script = ADV_GetScript(row);
        bool found = false;
        for (const std::string& pack : packs) {
            found = found || Packed(pack).count(script);
        }
        std::vector<uint8_t> loose;
        EXPECT_TRUE(found || (GenJson::ReadFile(kRun + "/" + script, loose) && !loose.empty())) << script;
    }
}

}  // namespace
