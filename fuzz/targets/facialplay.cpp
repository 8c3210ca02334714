// Facial playback: an expression motion played on the heroine's kind with the automatic-mouth,
// base-pose and eye-information files it names. The input is a 7-byte head (the lengths of the
// motion, the automatic-mouth file and the base-pose block, 16 bits each, then a time-scale
// byte) followed by those three and, in the rest, the eye information. The automatic-mouth file
// stands for ids 0-3; the base-pose block is cut into 28-byte poses 0, 1, ... (a short rest is
// one more, too short, pose). The motion is stepped to its end (at most 600 frames), with
// blinking, and set to a few times directly.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrFacial.h"
#include "Core/QZLPath.h"
#include "Core/QZLSystem.h"
#include "FuzzSupport.h"
#include "IO/QZLFileManager.h"
#include "Utility/QZLNumFunction.h"

namespace {

const size_t kHead = 7;
const int kMaxFrames = 600;
const int kPoseFiles = 8;

// The character record lives in low static storage, as the pool's records do.
_CHR_T s_chr;

uint16_t Half(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Registers bytes under the heroine's facial file of that name; the name is kept for release.
void Put(std::vector<std::string>* names, const char* name, const uint8_t* bytes, size_t size)
{
    char path[160];
    snprintf(path, sizeof(path), "data/models/%s/facial/%s_%s", CHR_GetKindName(1), CHR_GetKindName(1), name);
    if (QZL::IO::FileManager::RegistFromMemory(QZL::Path(path), bytes, static_cast<uint32_t>(size)) != 0) {
        names->push_back(path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    NUM_InitTables();
    QZL::System::Create();
    QZL::IO::FileManager::Create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHead) return 0;
    size_t lengths[3] = {Half(data), Half(data + 2), Half(data + 4)};
    const uint8_t* at = data + kHead;
    const uint8_t* end = data + size;
    const uint8_t* parts[3];
    for (int i = 0; i < 3; ++i) {
        lengths[i] = lengths[i] < static_cast<size_t>(end - at) ? lengths[i] : static_cast<size_t>(end - at);
        parts[i] = at;
        at += lengths[i];
    }
    std::vector<std::string> names;
    Put(&names, "anm00.fan", parts[0], lengths[0]);
    for (int id = 0; id < 4; ++id) {
        char name[32];
        snprintf(name, sizeof(name), "auto%02d.amo", id);
        Put(&names, name, parts[1], lengths[1]);
    }
    for (int id = 0; id < kPoseFiles && static_cast<size_t>(id) * sizeof(_CHRBASEPOSE_T) < lengths[2]; ++id) {
        const size_t offset = static_cast<size_t>(id) * sizeof(_CHRBASEPOSE_T);
        const size_t left = lengths[2] - offset;
        char name[32];
        snprintf(name, sizeof(name), "pose%02d.bpo", id);
        Put(&names, name, parts[2] + offset, left < sizeof(_CHRBASEPOSE_T) ? left : sizeof(_CHRBASEPOSE_T));
    }
    Put(&names, "eyeinfo.eyi", at, static_cast<size_t>(end - at));

    memset(&s_chr, 0, sizeof(s_chr));
    s_chr.kind = 1;
    // Time scales from 1/16 to 16 frames a step.
    s_chr.timeScale = static_cast<float>(data[6] + 1) / 16.0f;
    NUM_RandSeed(data[6]);
    CHRFACIAL_Init(&s_chr);
    CHRFACIAL_Play(&s_chr, 0);
    for (int frame = 0; frame < kMaxFrames && CHRFACIAL_Step(&s_chr, nullptr, nullptr); ++frame) {
        CHRFACIAL_UpdateBlink(&s_chr);
    }
    for (float time : {0.0f, 7.5f, 100.0f, 40000.0f}) {
        CHRFACIAL_SetTime(&s_chr, time, nullptr, nullptr);
    }
    CHRFACIAL_Reset(&s_chr);
    for (const std::string& name : names) {
        QZL::IO::FileManager::ReleaseByName(QZL::Path(name.c_str()));
    }
    return 0;
}
