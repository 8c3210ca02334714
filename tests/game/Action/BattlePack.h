// The battle fixture set: the scripts of "tests/fixtures/battle" assembled into the packs the
// game reads, with generated models and stages (shared by the battle tests and benchmark):
//   "data/0000.qzp"  the shaders and the battle scene's common scripts (per-stage tables,
//                    interface, intermission, default demos, the first guardian day's begin
//                    demo, the lost-battle demo, the practice, test, dummy and guardian
//                    generators);
//   "data/0010.qzp"  kinds 1, 2 and 6: figure models, character scripts, the golems' minds;
//   "data/0100.qzp"  stage index 1 with stage 1's begin demo, generator and end demo;
//   "data/0101.qzp"  stage index 2 with stage 2's generator.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "IO/QZLFileManager.h"
#include "StageWriter.h"
#include "game/Action/Chr/ChrPack.h"

namespace BattlePack {

struct Pack {
    std::string path;
    std::vector<uint8_t> bytes;
};

// The source tree's fixture folder and shader folder.
inline std::string FixtureDir(const std::string& sourceDir)
{
    return sourceDir + "/tests/fixtures/battle/";
}

inline bool ReadFile(const std::string& path, std::vector<uint8_t>* out)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char chunk[4096];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
        out->insert(out->end(), chunk, chunk + got);
    fclose(file);
    return !out->empty();
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    fclose(file);
    return ok;
}

// Builds the four packs; false with the reason in *error. The stage pack of index 1 takes the
// given scene and water blocks (empty: the stage's defaults, no water).
inline bool Build(const std::string& sourceDir, std::vector<Pack>* packs, std::string* error,
                  const std::vector<uint8_t>& scn = {}, const std::vector<uint8_t>& wat = {})
{
    const std::string dir = FixtureDir(sourceDir);
    std::map<std::string, std::vector<uint8_t>> cache;
    auto script = [&](const char* name) -> std::vector<uint8_t> {
        auto found = cache.find(name);
        if (found != cache.end())
            return found->second;
        std::vector<uint8_t> source;
        if (!ReadFile(dir + name, &source)) {
            *error = "cannot read " + dir + name;
            return {};
        }
        std::string text;
        std::vector<uint8_t> code = ChrPack::Script(std::string(source.begin(), source.end()), &text);
        if (code.empty())
            *error = std::string(name) + ": " + text;
        return cache[name] = code;
    };
    auto shader = [&](const char* name) {
        std::vector<uint8_t> bytes;
        if (!ReadFile(sourceDir + "/data/shader/" + name, &bytes))
            *error = std::string("cannot read ") + name;
        return bytes;
    };
    std::map<std::string, std::vector<uint8_t>> common = {
        {"data/shader/static_model.cfx", shader("static_model.cfx")},
        {"data/shader/skin_model.cfx", shader("skin_model.cfx")},
        {"data/shader/skin_model_simple.cfx", shader("skin_model_simple.cfx")},
        {"data/shader/water.cfx", shader("water.cfx")},
        {"data/script/action/acttable.qzs", script("acttable.qzsa")},
        {"data/script/ui/action/uiemitter.qzs", script("uiemitter.qzsa")},
        {"data/script/adv/intermission.qzs", script("intermission.qzsa")},
        {"data/script/demo/start/demos0001.qzs", script("demos.qzsa")},
        {"data/script/demo/start/demos0201.qzs", script("demos.qzsa")},
        {"data/script/demo/end/demoe0000.qzs", script("demoe0000.qzsa")},
        {"data/script/demo/end/demoe0010.qzs", script("demoe0010.qzsa")},
        {"data/script/generator/gen_practice.qzs", script("gen_practice.qzsa")},
        {"data/script/generator/gen_test.qzs", script("gen_test.qzsa")},
        {"data/script/generator/gen_dummy.qzs", script("gen_dummy.qzsa")},
        {"data/script/generator/guardian/gen_gd000.qzs", script("gen_gd000.qzsa")},
    };
    const std::vector<uint8_t> figure = ChrPack::Bytes(ModelWriter::WriteQzlModel(ChrPack::Figure()));
    std::map<std::string, std::vector<uint8_t>> characters = {
        {"data/models/Nivella/Nivella.mdl", figure},
        {"data/models/Enemy00/Enemy00.mdl", figure},
        {"data/models/Enemy02/Enemy02.mdl", figure},
        {"data/script/chr/Nivella/Nivella.qzs", script("Nivella.qzsa")},
        {"data/script/chr/Enemy00/Enemy00.qzs", script("Enemy.qzsa")},
        {"data/script/chr/Enemy02/Enemy02.qzs", script("Enemy.qzsa")},
        {"data/script/cpu/Enemy00/Enemy00Cpu.qzs", script("EnemyCpu.qzsa")},
        {"data/script/cpu/Enemy02/Enemy02Cpu.qzs", script("EnemyCpu.qzsa")},
    };
    std::map<std::string, std::vector<uint8_t>> stage1 = {
        {"data/script/demo/start/demos0101.qzs", script("demos.qzsa")},
        {"data/script/generator/story/gen_st001.qzs", script("gen_st001.qzsa")},
        {"data/script/demo/end/demoe0101.qzs", script("demoe0101.qzsa")},
    };
    std::map<std::string, std::vector<uint8_t>> stage2 = {
        {"data/script/generator/story/gen_st002.qzs", script("gen_st001.qzsa")},
    };
    if (!error->empty())
        return false;
    for (StageWriter::PackFile& f : StageWriter::StageFiles(1, scn, wat))
        stage1[f.name] = std::move(f.bytes);
    for (StageWriter::PackFile& f : StageWriter::StageFiles(2, {}, {}))
        stage2[f.name] = std::move(f.bytes);

    const std::pair<std::string, const std::map<std::string, std::vector<uint8_t>>*> all[] = {
        {"data/0000.qzp", &common},
        {"data/0010.qzp", &characters},
        {StageWriter::GetStageInfo(1).pack, &stage1},
        {StageWriter::GetStageInfo(2).pack, &stage2},
    };
    for (const auto& p : all) {
        Pack pack{p.first, ChrPack::Build(*p.second, error)};
        if (pack.bytes.empty())
            return false;
        packs->push_back(std::move(pack));
    }
    return true;
}

// Registers the packs with the file manager, as if they had been loaded (each keeps this
// reference for the program's life, so a scene that releases one finds it again).
inline bool Register(const std::vector<Pack>& packs)
{
    for (const Pack& p : packs) {
        if (QZL::IO::FileManager::RegistFromMemory(QZL::Path(p.path.c_str()), p.bytes.data(),
                                                   static_cast<uint32_t>(p.bytes.size())) ==
            QZL::IO::FileManager::INVALID_HANDLE) {
            return false;
        }
    }
    return true;
}

}  // namespace BattlePack
