// Game-side set-up the benchmarks share: the file manager with its readers, the wait for its
// queue, the stage water's generated textures and shots that stay where they start.
#pragma once

#include <unistd.h>

#include <cstring>
#include <string>

#include "Action/Shot/Shot.h"
#include "Graphics/QZLTexture.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "StageWriter.h"
#include "game/Action/BattlePack.h"

namespace bench {

// The file manager with a reader for every kind of file the game loads.
inline void StartFiles()
{
    using namespace QZL::IO;
    FileManager::Create();
    FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZSReadCallback());
    FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) TextureReadCallback());
    FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) ModelReadCallback());
    FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) ShaderReadCallback());
    FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) AnimationReadCallback());
    FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) PackFileReadCallback());
}

// Until the file manager's queue is empty (ten seconds at most).
inline void WaitForFiles()
{
    for (int i = 0; i < 10000 && QZL::IO::FileManager::GetState() != QZL::IO::FileManager::STATE_IDLE; ++i) {
        usleep(1000);
    }
}

// The water's two normal and two environment maps written into folder and installed as the
// texture table the stage water reads.
inline void LoadWaterTextures(const std::string& folder, _GL2DOBJ_T* textures[4])
{
    for (int i = 0; i < 2; ++i) {
        const std::string nm = folder + "/StageWaterNM0" + std::to_string(i) + ".tga";
        const std::string em = folder + "/StageWaterEM0" + std::to_string(i) + ".tga";
        BattlePack::WriteFile(nm, StageWriter::WaterNormalMap(i));
        BattlePack::WriteFile(em, StageWriter::WaterEnvMap(i));
        textures[i * 2] = GLTEX_Load(nm.c_str());
        textures[i * 2 + 1] = GLTEX_Load(em.c_str());
    }
    GLTEX_SetTable(textures, 4);
}

// A shot that lives until it is ended, without end effect or sound: radius 0.1, power 1,
// no hit reactions.
inline void StillShot(_SHOTDEF_T* def, _SHOTMOTION_T* motion, _SHOTATTACK_T* attack)
{
    memset(def, 0, sizeof(*def));
    memset(motion, 0, sizeof(*motion));
    memset(attack, 0, sizeof(*attack));
    def->lifeMin = 1 << 30;
    def->endEffect = def->endSe = -1;
    motion->se = -1;
    motion->radius = 0.1f;
    const float power = 1.0f;
    memcpy(&attack->word[11], &power, 4);
    for (int i = 14; i < 20; ++i) {
        attack->word[i] = static_cast<uint32_t>(-1);
    }
}

}  // namespace bench
