// Writers of the stage files: the scene parameter block (".scn", 260 bytes) and the water
// parameter block (".wat", 224 bytes), both little-endian images of the blocks the stage reads,
// with the stage's own defaults; and the generated stage content of the project's data set:
// stage models (ground, back wall, platforms and the nodes the stages scroll), the "_Step" and
// "_Golem" sub-models with their joints and motion, the water textures, and the stage packs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace StageWriter {

struct ScnBlock {
    uint32_t flags = 0;  // 0x1 water, 0x2 upper filter, 0x4 lower filter, 0x8 stage sound effect
    float fogNear = 5.0f;
    float fogFar = 50.0f;
    uint32_t fogColor = 0xFFFFFFFFu;
    int32_t alphaRef = 15;
    float minX = -4.5f;
    float maxX = 8.0f;
    float minY = 0.0f;
    float maxY = 15.0f;
    float upperHeight = 256.0f;
    int32_t upperBlend = 0;
    uint32_t upperColorTop = 0x80FFFFFFu;
    uint32_t upperColorBottom = 0x00FFFFFFu;
    float lowerHeight = 256.0f;
    int32_t lowerBlend = 0;
    uint32_t lowerColorTop = 0x00FFFFFFu;
    uint32_t lowerColorBottom = 0x80FFFFFFu;
    float stageParam[16] = {};
};

struct WatBlock {
    int32_t divisions = 48;
    float width = 20.0f;
    float depth = 10.0f;
    float originX = 1.8f;
    float originZ = 2.0f;
    float height = 0.15f;
    float waveSpeed = 0.0002f;
    float reserved = 0.75f;
    float directionLightVector[3] = {0.0f, -1.0f, -3.0f};
    float directionLightColor[3] = {0.4f, 0.4f, 0.6f};
    float specularLightColor[3] = {1.2f, 0.6f, 0.2f};
    int32_t envMap = 0;
    float uvRepeatU = 2.0f;
    float uvSpeedU = -0.0003f;
    float uvSpeedV = -0.001f;
    float fresnelScale0 = 1.0f;
    float fresnelScale1 = 2.0f;
    float specularForce = 0.3f;
    float uv2SpeedU = -0.0001f;
    float uv2SpeedV = -0.0003f;
    int32_t normalMap = 0;
    float uvRepeatV = 2.0f;
};

enum { SCN_SIZE = 260, WAT_SIZE = 224, STAGE_NUM = 7 };

std::vector<uint8_t> WriteScn(const ScnBlock& block);
// Bytes 112-223 are written as zero.
std::vector<uint8_t> WriteWat(const WatBlock& block);

// ---- Generated content ----

// 64 x 64 water textures: a tangent-space ripple normal map and a sky gradient environment
// map; variants 0 and 1 differ.
std::vector<uint8_t> WaterNormalMap(int variant);
std::vector<uint8_t> WaterEnvMap(int variant);

// Model name, pack file and sub-model suffixes of the stage indices 0-6.
struct StageInfo {
    const char* model;
    const char* pack;
    std::vector<std::string> subModels;
};
const StageInfo& GetStageInfo(int index);

struct PackFile {
    std::string name;  // path inside the pack
    std::vector<uint8_t> bytes;
};

// Files of a stage's pack: "data/models/<Model>/<Model>.mdl" and its texture, each sub-model
// "<Model><suffix>.mdl" (the golem with its ".anm"), and the ".scn" / ".wat" images when
// given (empty: the file is left out, so the stage uses its defaults).
std::vector<PackFile> StageFiles(int index, const std::vector<uint8_t>& scn, const std::vector<uint8_t>& wat);
// The pack image of StageFiles; empty with a reason on failure.
std::vector<uint8_t> StagePack(int index, const std::vector<uint8_t>& scn, const std::vector<uint8_t>& wat,
                               std::string* error);

}  // namespace StageWriter
