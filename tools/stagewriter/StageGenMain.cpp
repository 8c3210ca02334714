// stagegen <folder>: writes the generated stage packs "0100.qzp" ... "0105.qzp" (stage indices
// 1-6 with their default scene and water blocks) and the four water textures into the folder.
#include <cstdio>
#include <string>
#include <vector>

#include "StageWriter.h"

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Binary mode keeps the bytes as they are on platforms that translate line ends in text files.
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        fprintf(stderr, "stagegen: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write, and the close counts too: buffered bytes may
    // fail only then, on a full disk for instance.
    return fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: stagegen <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Stage 0 has no pack file. The names follow from 99 + index: stage 1 gives 0100.qzp and stage
    // 6 gives 0105.qzp, as in the stage table.
    for (int index = 1; index < StageWriter::STAGE_NUM; ++index) {
        StageWriter::ScnBlock scn;
        if (index == 1) {
            scn.flags = 0x1;  // the spring forest has its stream
        }
        std::string error;
        std::vector<uint8_t> pack = StageWriter::StagePack(index, StageWriter::WriteScn(scn),
                                                           StageWriter::WriteWat(StageWriter::WatBlock()), &error);
        // An empty pack is how StagePack reports failure. Packs already written stay in the
        // folder.
        if (pack.empty()) {
            fprintf(stderr, "stagegen: %s\n", error.c_str());
            return 1;
        }
        char name[32];
        snprintf(name, sizeof(name), "/%04d.qzp", 99 + index);
        if (!Write(folder + name, pack)) {
            return 1;
        }
    }
    for (int variant = 0; variant < 2; ++variant) {
        char name[48];
        snprintf(name, sizeof(name), "/StageWaterNM%02d.tga", variant);
        if (!Write(folder + name, StageWriter::WaterNormalMap(variant))) {
            return 1;
        }
        snprintf(name, sizeof(name), "/StageWaterEM%02d.tga", variant);
        if (!Write(folder + name, StageWriter::WaterEnvMap(variant))) {
            return 1;
        }
    }
    return 0;
}
