// The generated data set: the packs hold every file the resident load, the title scene and
// the first adventure scene look up, and each reads back through the engine (textures, effect
// files, glyph list, sound databases whose every id has its sound on disk).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CommonData/CommonData.h"
#include "Effect/QZLEffectEmitter.h"
#include "GenJson.h"
#include "Graphics/Model/QZLModelData.h"
#include "Graphics/QZLTexture.h"
#include "IO/FileReadCallback/QZLPackFormat.h"
#include "Sound/QZLSoundPool.h"
#include "Utility/QZLRandom.h"
#include "d3dx9/D3DX9Tex.h"

namespace {

using QZL::IO::QZP_ENTRY_T;
using QZL::IO::QZP_HEADER_T;

// Root of both the packs under data/ and the loose sound files under data/sound/.
const std::string kRun = QZL_RUN_DIR;

// Entry name to bytes of a pack, unscrambled.
std::map<std::string, std::vector<uint8_t>> ReadPack(const std::string& name)
{
    // Copies the header, then walks the entry table that follows it directly, cutting each file's
    // bytes out of the pack by offset and size. Sizes are checked with EXPECT, so a bad pack is
    // reported and the function still returns what it has gathered.
    std::map<std::string, std::vector<uint8_t>> out;
    std::vector<uint8_t> file;
    EXPECT_TRUE(GenJson::ReadFile(kRun + "/data/" + name, file)) << name;
    // A file that is missing or shorter than a header gives an empty map, as there is no entry
    // count to read.
    if (file.size() < sizeof(QZP_HEADER_T)) {
        return out;
    }
    QZP_HEADER_T header;
    memcpy(&header, file.data(), sizeof(header));
    EXPECT_EQ(memcmp(header.magic, "QZP0", 4), 0);
    EXPECT_LE(sizeof(header) + header.count * sizeof(QZP_ENTRY_T), file.size());
    // The EXPECT above does not stop the function, so the loop has its own bound: it ends at the
    // last entry record that fits whole in the file, even if header.count claims more.
    for (uint32_t i = 0; i < header.count && sizeof(header) + (i + 1) * sizeof(QZP_ENTRY_T) <= file.size(); ++i) {
        QZP_ENTRY_T entry;
        memcpy(&entry, file.data() + sizeof(header) + i * sizeof(entry), sizeof(entry));
        EXPECT_LE(static_cast<size_t>(entry.offset) + entry.size, file.size());
        std::vector<uint8_t> bytes(file.begin() + entry.offset, file.begin() + entry.offset + entry.size);
        // Scrambling is an XOR of each byte with one key, so applying the same key again restores
        // the data. Only file contents are treated this way; the header and the entry table are
        // read as they are.
        if (header.scramble == QZL::IO::QZP_SCRAMBLED) {
            for (uint8_t& b : bytes) {
                b ^= QZL::IO::QZP_SCRAMBLE_KEY;
            }
        }
        // A name that fills its whole field may have no terminator, hence strnlen. If two entries
        // share a name, the later one replaces the earlier.
        out[std::string(entry.name, strnlen(entry.name, sizeof(entry.name)))] = std::move(bytes);
    }
    return out;
}

// The texture id of a pack path, as the texture service gives it.
int32_t TextureId(const std::string& path)
{
    // Only the bare upper-case file name is hashed: "data/texture/interface_nmip/Font00.png"
    // becomes "Font00.png", then "Font00", then "FONT00". Textures of the same name in different
    // folders therefore share one id. Without a slash, rfind gives npos and adding 1 wraps to 0,
    // which keeps the whole name.
    std::string name = path.substr(path.rfind('/') + 1);
    name = name.substr(0, name.rfind('.'));
    // The parameter is unsigned char because toupper is undefined for negative values, which a
    // plain char may hold.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    return static_cast<int32_t>(HashFNV1(name.data(), name.size()));
}

bool IsTexture(const std::string& name)
{
    // The length test comes first so that size() - 4 cannot wrap; a bare ".png" does not count.
    // The match is case-sensitive.
    return name.size() > 4 && (name.compare(name.size() - 4, 4, ".png") == 0 ||
                               name.compare(name.size() - 4, 4, ".dds") == 0);
}

// The packs are read once for the whole suite and shared by its tests, which look entries up by
// full path. Tests reach a pack through operator[], so a pack name not loaded here gives an empty
// map and shows up as missing entries.
class DataSet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const char* name : {"0000.qzp", "0001.qzp", "0010.qzp", "0011.qzp", "0100.qzp", "0200.qzp", "0250.qzp"}) {
            s_packs[name] = ReadPack(name);
        }
    }
    static std::map<std::string, std::map<std::string, std::vector<uint8_t>>> s_packs;
};
std::map<std::string, std::map<std::string, std::vector<uint8_t>>> DataSet::s_packs;

TEST_F(DataSet, ResidentPacksHoldEveryTextureAndEffectAndReadBack)
{
    const auto& base = s_packs["0000.qzp"];
    const auto& textures = s_packs["0001.qzp"];
    std::set<int32_t> ids;
    for (const auto& [name, bytes] : textures) {
        ASSERT_TRUE(IsTexture(name)) << name;
        D3DXIMAGE_INFO info = {};
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), static_cast<UINT>(bytes.size()), &info), D3D_OK)
            << name;
        // Ids are gathered from the names in the pack, then compared with the ids the game's
        // resident table asks for, so the two sides are tied by the name hash alone.
        ids.insert(TextureId(name));
    }
    // Rows 0 to 2 are not checked here.
    for (int row = 3; row < COMMONDATA_TEXTURE_NUM; ++row) {
        EXPECT_TRUE(ids.count(COMMONDATA_GetResidentTextureId(row))) << "resident texture row " << row;
    }

    std::ifstream list(QZL_SOURCE_DIR "/data/effect/resident.txt");
    std::string line;
    int effects = 0;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        ++effects;
        auto found = base.find("data/effect/" + line);
        ASSERT_NE(found, base.end()) << line;
        // No row is empty: every file starts at least one emitter.
        EXPECT_GT(EEMIT_CheckList(found->second.data(), static_cast<uint32_t>(found->second.size())), 0) << line;
    }
    // Pins the number of effect rows, so adding or removing one in resident.txt means changing
    // this too. It also catches a list that could not be opened, which would otherwise pass with
    // no rows checked.
    EXPECT_EQ(effects, 221);
    for (const char* name : {"data/shader/static_model.cfx", "data/shader/skin_model.cfx", "data/shader/eft_ripple.cfx",
                             "data/shader/shade.dds", "data/shader/halftone.dds"}) {
        EXPECT_TRUE(base.count(name)) << name;
    }
}

TEST_F(DataSet, GlyphListCoversAsciiKanaTheFallbackAndTheAchievementTexts)
{
    const std::vector<uint8_t>& table = s_packs["0000.qzp"].at("data/texture/interface_nmip/Font00.tbl");
    _GL2DOBJ_T font = {1024.0f, 1024.0f, D3DFMT_A8R8G8B8, nullptr, 0};
    // The glyph lookups and the counter below work on this table, so it has to be set up first and
    // cleared only after the counter is read.
    GLTEX_FontSetup(&font, table.data(), static_cast<uint32_t>(table.size()));
    // "A", "あ", "■", and "撃" and "守" of the achievement names (CP932 codes).
    for (uint16_t code : {uint16_t('A'), uint16_t(0x82A0), uint16_t(0x81A1), uint16_t(0x8C82), uint16_t(0x8EE7)}) {
        EXPECT_GE(GLTEX_FontGetGlyph(code), 0) << std::hex << code;
    }
    // Rounds up to whole rows of 32 glyphs: a counter of 33 gives (33 + 31) / 32 = 2 rows, so the
    // sheet must be at least 64 pixels high.
    const int rows = (GLTEX_FontGetCounter() + 31) / 32;
    GLTEX_FontClear();
    const std::vector<uint8_t>& sheet = s_packs["0001.qzp"].at("data/texture/interface_nmip/Font00.png");
    D3DXIMAGE_INFO info = {};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(sheet.data(), static_cast<UINT>(sheet.size()), &info), D3D_OK);
    EXPECT_EQ(info.Width, 1024u);
    EXPECT_GE(info.Height, static_cast<UINT>(rows * 32));
}

TEST_F(DataSet, ScenePacksHoldTheirPoolTextures)
{
    struct Texture {
        const char* pack;
        const char* path;
    };
    // Paths are relative to data/texture/, which the loop puts in front.
    const Texture textures[] = {
        {"0011.qzp", "title_nmip/MakerLogo.png"},       {"0011.qzp", "title_nmip/TitleLogo.png"},
        {"0011.qzp", "title_nmip/Menu00_jp.png"},       {"0011.qzp", "title_nmip/Menu00_en.png"},
        {"0011.qzp", "title_nmip/TitleCine.png"},       {"0011.qzp", "title_nmip/ESRB.png"},
        {"0200.qzp", "chrfg_nmip/Nivella_Std.dds"},     {"0200.qzp", "chrfg_nmip/Nivella_Laugh.dds"},
        {"0200.qzp", "chrfg_nmip/Nivella_Question.dds"}, {"0200.qzp", "chrfg_nmip/Nivella_Surprise.dds"},
        {"0200.qzp", "chrfg_nmip/Nivella_Yawn.dds"},    {"0200.qzp", "chrfg_nmip/Nivella_Angry.dds"},
        {"0200.qzp", "chrfg_nmip/Nivella_Cry.dds"},     {"0200.qzp", "chrfg_nmip/Nivella_CryStop.dds"},
        {"0200.qzp", "chrfg_nmip/Nivella_Smile.dds"},   {"0250.qzp", "advbg_nmip/AdvBgForest.png"},
    };
    for (const Texture& t : textures) {
        const auto& pack = s_packs[t.pack];
        auto found = pack.find(std::string("data/texture/") + t.path);
        ASSERT_NE(found, pack.end()) << t.pack << " " << t.path;
        D3DXIMAGE_INFO info = {};
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(found->second.data(), static_cast<UINT>(found->second.size()),
                                                   &info),
                  D3D_OK)
            << t.path;
    }
    // The table above already requires nine portraits in this pack and the next line requires the
    // script, so a count of 10 leaves no room for a stray file.
    EXPECT_EQ(s_packs["0200.qzp"].size(), 10u);  // the portraits and the prologue's script
    EXPECT_TRUE(s_packs["0200.qzp"].count("data/script/adv/adv0101.qzs"));
    EXPECT_TRUE(s_packs["0011.qzp"].count("data/script/title/title0000.qzs"));
    // The battle scene loads its scripts by name from loaded packs only: the common ones are
    // resident, the forest's stages travel with it.
    for (const char* path : {"action/acttable.qzs", "ui/action/uiemitter.qzs", "demo/start/demos0001.qzs",
                             "demo/end/demoe0000.qzs", "demo/end/demoe0010.qzs", "adv/intermission.qzs"}) {
        EXPECT_TRUE(s_packs["0000.qzp"].count(std::string("data/script/") + path)) << path;
    }
    for (const char* path :
         {"demo/start/demos0101.qzs", "generator/story/gen_st001.qzs", "demo/end/demoe0101.qzs",
          "generator/story/gen_st002.qzs", "generator/story/gen_st003.qzs"}) {
        EXPECT_TRUE(s_packs["0100.qzp"].count(std::string("data/script/") + path)) << path;
    }
}

// Every character of a battle reads back with the bones and nodes the game looks up by name
// (a missing one is fatal there), and the pack holds the textures its model names.
TEST_F(DataSet, CharacterPackHoldsModelsWithTheBonesAndNodesTheGameNames)
{
    struct Character {
        const char* name;
        std::vector<std::string> bones;
        std::vector<std::string> nodes;
    };
    // The lists are minimums: a model may have more bones and nodes than these. Names must match
    // exactly, including case.
    const Character characters[] = {
        {"Nivella",
         {"Y", "hip", "breast", "head", "ago", "R_hand", "R_larm", "L_hand", "L_larm", "R_lleg", "L_lleg"},
         {"Lhand01", "Rhand01", "me", "kuchi"}},
        {"Enemy00", {"Y", "hip", "head", "R_hand"}, {}},
        {"Enemy02", {"Y", "hip", "R_hand"}, {}},
    };
    const auto& pack = s_packs["0010.qzp"];
    for (const Character& c : characters) {
        SCOPED_TRACE(c.name);
        const std::string folder = std::string("data/models/") + c.name + "/";
        // Folder and file share the character's name, as in data/models/Enemy00/Enemy00.mdl.
        auto found = pack.find(folder + c.name + ".mdl");
        ASSERT_NE(found, pack.end());
        QZL::ModelData data;
        ASSERT_TRUE(data.Create(found->second.data(), static_cast<uint32_t>(found->second.size())));
        std::set<std::string> bones, nodes;
        for (const auto& bone : data.mBones) bones.insert(bone.name.c_str());
        // Nodes are looked for among the mesh names, apart from the bones.
        for (const QZL::ModelData::Mesh* mesh : data.mMeshes) nodes.insert(mesh->name.c_str());
        for (const std::string& bone : c.bones) EXPECT_TRUE(bones.count(bone)) << bone;
        for (const std::string& node : c.nodes) EXPECT_TRUE(nodes.count(node)) << node;
        // Without this, a model that names no textures would pass the loop below with nothing
        // checked.
        ASSERT_FALSE(data.mTextures.empty());
        // The model stores its texture names relative to its own folder.
        for (const auto& texture : data.mTextures) EXPECT_TRUE(pack.count(folder + texture.second.c_str())) << texture.second.c_str();
    }
}

TEST_F(DataSet, SoundDatabasesNameSoundsThatExist)
{
    struct Db {
        const char* entry;
        int count;
        bool stream;
    };
    for (const Db& db : {Db{"data/sound/DBOnMemory.json", 270, false}, Db{"data/sound/DBStream.json", 22, true}}) {
        const std::vector<uint8_t>& text = s_packs["0000.qzp"].at(db.entry);
        QZL::SoundPool::Database database;
        ASSERT_TRUE(database.setup(text.data(), static_cast<uint32_t>(text.size()))) << db.entry;
        // An ASSERT, because the loop below uses db.count as its range of ids, 0 to count - 1.
        ASSERT_EQ(database.getNum(), db.count) << db.entry;
        for (int id = 0; id < db.count; ++id) {
            // The database path has no extension; the candidates are added below.
            const std::string base = kRun + "/data/sound/" + database.getPath(id);
            std::vector<uint8_t> bytes;
            // The .ogg file is tried first. Only the in-memory database may fall back to .wav; a
            // streamed sound must be .ogg. An empty file counts as missing.
            const bool found = GenJson::ReadFile(base + ".ogg", bytes) ||
                               (!db.stream && GenJson::ReadFile(base + ".wav", bytes));
            EXPECT_TRUE(found && !bytes.empty()) << db.entry << " id " << id << " " << base;
            // Each streamed sound also needs a companion file, its name being the sound's with
            // .sli added after .ogg. The buffer can be reused here because the sound's own size
            // has been checked by now.
            if (db.stream) {
                EXPECT_TRUE(GenJson::ReadFile(base + ".ogg.sli", bytes)) << base;
            }
        }
    }
}

}  // namespace
