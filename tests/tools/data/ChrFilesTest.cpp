// Every character kind's files in the character pack, as the game resolves them by the kind's
// internal name: the model with the bones and nodes the game looks up (shadow discs, hands,
// face), its textures, the character script and every motion it binds, the CPU script of the
// enemies, the ring of the flying kinds, and a face's facial files with every pose, auto
// mouth and eye or mouth texture they name; the voices of the kind's sound group are voices.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrFacial.h"
#include "Action/Chr/ChrModel.h"
#include "CommonData/CommonData.h"
#include "GenJson.h"
#include "SubScene/Adv.h"
#include "d3dx9/D3DX9Tex.h"
#include "Graphics/Model/QZLModelData.h"
#include "IO/FileReadCallback/QZLPackFormat.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundPool.h"

namespace {

using QZL::IO::QZP_ENTRY_T;
using QZL::IO::QZP_HEADER_T;
using Pack = std::map<std::string, std::vector<uint8_t>>;

// Checks packed game data by lookup: each pack is unpacked in memory into a map from stored path
// to plain bytes, and the tests then follow names from one entry to the next and expect every path
// they build to be a key. Two packs are loaded once for the suite and shared as static maps, while
// the portrait test loads its own per group. Damaged input surfaces late, because a short file or
// an entry reaching past the end only leaves keys out, and the lookups then fail. Format checks
// run before raw bytes are indexed, so their order matters.
Pack ReadPack(const std::string& name)
{
    Pack out;
    std::vector<uint8_t> file;
    EXPECT_TRUE(GenJson::ReadFile(std::string(QZL_RUN_DIR) + "/data/" + name, file)) << name;
    QZP_HEADER_T header = {};
    if (file.size() < sizeof(header)) return out;
    memcpy(&header, file.data(), sizeof(header));
    for (uint32_t i = 0; i < header.count && sizeof(header) + (i + 1) * sizeof(QZP_ENTRY_T) <= file.size(); ++i) {
        QZP_ENTRY_T entry;
        memcpy(&entry, file.data() + sizeof(header) + i * sizeof(entry), sizeof(entry));
        // The cast makes the sum a size_t, so a large offset plus size is compared at full width.
        // An entry that overruns the file is skipped and the rest are still read.
        if (static_cast<size_t>(entry.offset) + entry.size > file.size()) continue;
        std::vector<uint8_t> bytes(file.begin() + entry.offset, file.begin() + entry.offset + entry.size);
        // XOR with the same key undoes itself. Only the entry contents are scrambled; the header
        // and entry table are read as they stand.
        if (header.scramble == QZL::IO::QZP_SCRAMBLED) {
            for (uint8_t& b : bytes) b ^= QZL::IO::QZP_SCRAMBLE_KEY;
        }
        // strnlen bounds the name, since one that fills the whole field has no terminator. If a
        // name occurs twice, the later entry replaces the earlier.
        out[std::string(entry.name, strnlen(entry.name, sizeof(entry.name)))] = std::move(bytes);
    }
    return out;
}

// Texts ending in the suffix inside a compiled script (its bytes complemented on disk).
std::set<std::string> ScriptTexts(const std::vector<uint8_t>& file, const std::string& suffix)
{
    std::string image(file.size(), '\0');
    for (size_t i = 0; i < file.size(); ++i) image[i] = static_cast<char>(~file[i]);
    std::set<std::string> texts;
    // The appended zero byte makes a match count only where the text ends, so the suffix in the
    // middle of a longer text is passed over.
    for (size_t at = image.find(suffix + '\0'); at != std::string::npos; at = image.find(suffix + '\0', at + 1)) {
        // Walks back to the start of the text, stopping at a space, a control byte or anything
        // outside ASCII. With "walk.anm" at offset 10 the suffix is found at 14, start falls to
        // 10, and the length is 14 + 4 - 10 = 8.
        size_t start = at;
        while (start > 0 && image[start - 1] > ' ' && image[start - 1] < 0x7F) --start;
        texts.insert(image.substr(start, at + suffix.size() - start));
    }
    return texts;
}

// One row per character kind; the number is what the game's lookup functions take, and the flag
// decides whether the facial checks apply.
struct Kind {
    int kind;
    bool face;  // facial files, eyes "me", mouth "kuchi", jaw "ago"
};
const Kind kKinds[] = {
    {1, true},   {2, false},  {3, false},  {4, false},  {5, false},  {6, false},  {7, false},
    {8, false},  {9, false},  {10, false}, {11, false}, {12, false}, {13, false}, {14, false},
    {15, false}, {16, true},  {17, true},  {18, true},  {19, true},  {20, true},
};

// The packs are filled before the first test and only read afterwards, so pointers from Find stay
// valid throughout. Find gives null for an absent path, which callers assert on before use.
class ChrFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pack = ReadPack("0010.qzp");
        s_base = ReadPack("0000.qzp");
    }
    static bool Has(const std::string& path) { return s_pack.count(path) != 0; }
    static const std::vector<uint8_t>* Find(const std::string& path)
    {
        auto found = s_pack.find(path);
        return found == s_pack.end() ? nullptr : &found->second;
    }
    static Pack s_pack, s_base;
};
Pack ChrFiles::s_pack, ChrFiles::s_base;

// An ASSERT ends the whole test, leaving later kinds unchecked, so it guards what the following
// lines dereference; EXPECT reports and carries on.
TEST_F(ChrFiles, EveryKindsModelScriptsAndMotionsResolve)
{
    for (const Kind& k : kKinds) {
        const std::string name = CHR_GetKindName(k.kind);
        SCOPED_TRACE(name);
        const std::string folder = "data/models/" + name + "/";
        const std::vector<uint8_t>* mdl = Find(folder + name + ".mdl");
        ASSERT_NE(mdl, nullptr);
        QZL::ModelData data;
        ASSERT_TRUE(data.Create(mdl->data(), static_cast<uint32_t>(mdl->size())));
        std::set<std::string> bones, nodes;
        for (const auto& bone : data.mBones) bones.insert(bone.name.c_str());
        for (const QZL::ModelData::Mesh* mesh : data.mMeshes) nodes.insert(mesh->name.c_str());
        // Bone "Y" for every kind (hit direction, voices), the bones of its shadow discs.
        EXPECT_TRUE(bones.count("Y"));
        // Starts out all null, so a disc for which no bone name is filled in is skipped below.
        const char* discBones[16] = {};
        const int discs = CHR_GetShadowDiscs(k.kind, discBones, nullptr, nullptr);
        for (int i = 0; i < discs; ++i) {
            if (discBones[i]) {
                EXPECT_TRUE(bones.count(discBones[i])) << discBones[i];
            }
        }
        if (k.kind == 1) {
            for (const char* node : {"Lhand01", "Rhand01"}) EXPECT_TRUE(nodes.count(node)) << node;
        }
        if (k.kind == 10 || k.kind == 11) {
            EXPECT_TRUE(bones.count("hip"));
            bool ring = false;
            // The folder is left open, so only the end of the path is compared. The leading slash
            // keeps a longer file name with the same ending from matching.
            for (const auto& entry : s_pack) ring = ring || entry.first.ends_with("/" + name + "_Ring.dds");
            EXPECT_TRUE(ring);
        }
        if (k.face) {
            EXPECT_TRUE(bones.count("ago") && bones.count("head"));
            EXPECT_TRUE(nodes.count("me") && nodes.count("kuchi"));
        }
        ASSERT_FALSE(data.mTextures.empty());
        for (const auto& texture : data.mTextures) EXPECT_TRUE(Has(folder + texture.second.c_str())) << texture.second.c_str();

        const std::vector<uint8_t>* script = Find("data/script/chr/" + name + "/" + name + ".qzs");
        ASSERT_NE(script, nullptr);
        const std::set<std::string> motions = ScriptTexts(*script, ".anm");
        EXPECT_FALSE(motions.empty());
        // Scripts yield motion names without a known folder, so each is sought at the end of any
        // path in the pack.
        for (const std::string& motion : motions) {
            bool found = false;
            for (const auto& entry : s_pack) found = found || entry.first.ends_with("/" + motion);
            EXPECT_TRUE(found) << motion;
        }
        // Every kind but the heroine fights as an enemy with a mind of its own.
        EXPECT_EQ(Has("data/script/cpu/" + name + "/" + name + "Cpu.qzs"), k.kind != 1);
    }
}

TEST_F(ChrFiles, FacesHoldEveryFileTheirAnimationsName)
{
    for (const Kind& k : kKinds) {
        if (!k.face) continue;
        const std::string name = CHR_GetKindName(k.kind);
        SCOPED_TRACE(name);
        const std::string folder = "data/models/" + name + "/";
        const std::string facial = folder + "facial/" + name;
        // Zero and negative ids mean no texture and pass without a lookup; id 3 of "eye" needs the
        // kind's name followed by "_eye03.dds".
        auto texture = [&](const char* what, int id) {
            char file[96];
            snprintf(file, sizeof(file), "%s_%s%02d.dds", name.c_str(), what, id);
            return id <= 0 || Has(folder + file);
        };
        const std::vector<uint8_t>* eyes = Find(facial + "_eyeinfo.eyi");
        ASSERT_NE(eyes, nullptr);
        // Must come before the indexing below, which reads up to byte 191.
        ASSERT_TRUE(CHRFACIAL_CheckEyeInfo(eyes->data(), static_cast<uint32_t>(eyes->size())));
        // Three tables of 64 bytes lie end to end: for eye 5, byte 5 says whether it is used, and
        // bytes 69 and 133 name further eye textures. Those are read as signed, so 0xFF becomes -1
        // and counts as none.
        for (int id = 0; id < 64; ++id) {
            if ((*eyes)[id] == 0) continue;
            EXPECT_TRUE(texture("eye", id)) << "eye " << id;
            for (int table : {64, 128}) EXPECT_TRUE(texture("eye", static_cast<int8_t>((*eyes)[table + id])));
        }
        char file[160];
        int anims = 0;
        // Animations are numbered from 00 without gaps, as the first missing number ends the
        // search.
        for (;; ++anims) {
            snprintf(file, sizeof(file), "%s_anm%02d.fan", facial.c_str(), anims);
            const std::vector<uint8_t>* fan = Find(file);
            if (!fan) break;
            ASSERT_TRUE(CHRFACIAL_CheckAnm(fan->data(), static_cast<uint32_t>(fan->size()))) << file;
            _CHRFACIALANM_T head;
            memcpy(&head, fan->data(), sizeof(head));
            // The id stored inside must agree with the number in the file name.
            EXPECT_EQ(head.id, anims);
            for (int32_t i = 0; i < head.count; ++i) {
                // Events are packed 6 bytes each after the header, so event 2 begins 12 bytes past
                // it.
                const uint8_t* e = fan->data() + sizeof(head) + 6 * i;
                const int pose = e[2];
                const int8_t eye = static_cast<int8_t>(e[3]), mouth = static_cast<int8_t>(e[4]);
                SCOPED_TRACE(testing::Message() << file << " event " << i);
                // For the auto poses the mouth byte is the number of an auto mouth file, not of a
                // texture.
                if (pose == CHRFACIAL_POSE_AUTO_START || pose == CHRFACIAL_POSE_AUTO_END) {
                    // Reusing the buffer is harmless here: fan points into the pack, the trace
                    // already holds its text, and the outer loop prints a new name before its next
                    // lookup.
                    snprintf(file, sizeof(file), "%s_auto%02d.amo", facial.c_str(), mouth);
                    const std::vector<uint8_t>* amo = Find(file);
                    ASSERT_NE(amo, nullptr) << file;
                    _CHRAUTOMOUTH_T am;
                    memcpy(&am, amo->data(), sizeof(am));
                    EXPECT_GE(am.count, 2);
                    EXPECT_LE(am.count, 4);
                    // The second bound keeps the index inside four textures even when the count
                    // check above has failed, since EXPECT does not stop the test.
                    for (int t = 0; t < am.count && t < 4; ++t) EXPECT_TRUE(texture("mouth", am.tex[t]));
                    for (int p : {am.closedPose, am.openPose}) {
                        snprintf(file, sizeof(file), "%s_pose%02d.bpo", facial.c_str(), p);
                        EXPECT_TRUE(Has(file)) << file;
                    }
                } else {
                    // An event may leave the pose alone and still change the mouth, so the mouth
                    // is checked either way.
                    if (pose != CHRFACIAL_POSE_NONE) {
                        snprintf(file, sizeof(file), "%s_pose%02d.bpo", facial.c_str(), pose);
                        EXPECT_TRUE(Has(file)) << file;
                    }
                    EXPECT_TRUE(texture("mouth", mouth)) << "mouth " << int(mouth);
                }
                EXPECT_TRUE(texture("eye", eye)) << "eye " << int(eye);
            }
        }
        EXPECT_GE(anims, 2);  // at rest with blinking, and speaking
    }
}

TEST_F(ChrFiles, SoundGroupVoicesAreVoices)
{
    // at() throws if the database is absent, which fails the test instead of passing with nothing
    // checked.
    const std::vector<uint8_t>& text = s_base.at("data/sound/DBOnMemory.json");
    QZL::SoundPool::Database database;
    ASSERT_TRUE(database.setup(text.data(), static_cast<uint32_t>(text.size())));
    for (const Kind& k : kKinds) {
        const int first = COMMONDATA_GetVoiceFirstId(k.kind), last = COMMONDATA_GetVoiceLastId(k.kind);
        // A negative first id means the kind has no voices and skips the loop. The last id is
        // included: 40 to 42 checks three sounds.
        for (int id = first; first >= 0 && id <= last; ++id) {
            EXPECT_EQ(database.getType(id), QZL::SOUND_TYPE_VOICE) << CHR_GetKindName(k.kind) << " " << id;
        }
    }
}

// Every portrait group the adventure scene registers is in its pack and reads back as a picture
// of the heroine's portraits' size.
TEST_F(ChrFiles, AdventurePortraitGroupsHoldTheirPortraits)
{
    for (int group = 0; group < ADV_PORTRAIT_GROUP_NUM; ++group) {
        const std::string packPath = ADV_GetPortraitPack(group);
        SCOPED_TRACE(packPath);
        // Keeps only the file name, because ReadPack adds the directory itself. Without a slash,
        // npos + 1 wraps to 0 and the whole string is used.
        const Pack pack = ReadPack(packPath.substr(packPath.rfind('/') + 1));
        // Without this an empty group would pass, as the loop below would never run.
        ASSERT_GT(ADV_GetPortraitCount(group), 0);
        for (int n = 0; n < ADV_GetPortraitCount(group); ++n) {
            char path[128];
            ADV_GetPortraitTexture(group, n, path, sizeof(path));
            auto found = pack.find(path);
            ASSERT_NE(found, pack.end()) << path;
            D3DXIMAGE_INFO info = {};
            ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(found->second.data(), static_cast<UINT>(found->second.size()), &info),
                      D3D_OK)
                << path;
            EXPECT_EQ(info.Width, 256u) << path;
            EXPECT_EQ(info.Height, 512u) << path;
        }
    }
}

}  // namespace
