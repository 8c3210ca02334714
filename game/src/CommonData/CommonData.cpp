/*
 * Loads the shared data from two packs and hands it to the texture, effect and sound services.
 * COMMONDATA_Load must come first: it reads the packs, then fills the texture and effect tables,
 * sets up the sound databases and joins the font table to its texture. Effect images are only
 * borrowed from the file manager, while the texture array is owned here until COMMONDATA_Release.
 * Beside that array, a pool takes textures registered by path, and both kinds are found by a hash
 * of the bare file name. The sound functions load or unload id ranges per group, and the last ones
 * tie music, reverb and the listener to the current stage and camera.
 */
#include "CommonData/CommonData.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "Action/Stage/Stage.h"
#include "Camera/QZLCamera.h"
#include "Core/QZLMemory.h"
#include "Debug/QZLLogger.h"
#include "Effect/QZLEffect.h"
#include "Graphics/QZLTexture.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLFile.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "Core/QZLPath.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"
#include "Sound/QZLSoundPool.h"
#include "Utility/QZLRandom.h"

namespace {

// The position is the texture's row number, so the order matters: COMMONDATA_GetEffectTextureIndex
// searches rows 2 to 33, which run from "SBF" to "effect/Knife.png". Because an id is hashed from
// the file name without its directory, two rows with the same file name would get the same id.
const char* const kTextureNames[COMMONDATA_TEXTURE_NUM] = {
    "NULL", "FBF", "SBF", "effect/ElectRed.png",
    "effect/ElectGreen.png", "effect/ElectBlue.png", "effect/ElectYellow.png", "effect/ElectPurple.png",
    "effect/Wind.png", "effect/Smoke.png", "effect/Smoke2S.png", "effect/Smoke2L.png",
    "effect/Flame.png", "effect/EnergyRed.png", "effect/EnergyBlue.png", "effect/Energy2.png",
    "effect/ForceRed.png", "effect/ForceBlue.png", "effect/ForceYellow.png", "effect/Giza.png",
    "effect/Sonic.png", "effect/Sphere.png", "effect/Sphere2.png", "effect/Sphere3.png",
    "effect/Bomb.png", "effect/Fire.png", "effect/FlashRed.png", "effect/FlashBlue.png",
    "effect/Radiate.png", "effect/Feather.png", "effect/Leaf.png", "effect/Snow.png",
    "effect/BaseShot.png", "effect/Knife.png", "other/System00.png", "other/System01.png",
    "interface_nmip/Font00.png", "interface_nmip/IF00_jp.png", "interface_nmip/IF00_en.png", "interface_nmip/IF01_jp.png",
    "interface_nmip/IF01_en.png", "interface_nmip/IF02.dds", "interface_nmip/IF03.dds", "interface_nmip/IF04.png",
    "interface_nmip/IF05.dds", "interface_nmip/IF06.png", "interface_nmip/IF07.png", "interface_nmip/IF08.dds",
    "interface_nmip/Tile00.dds", "interface_nmip/Tile01.dds", "interface_nmip/IFName_jp.png", "interface_nmip/IFName_en.png",
    "interface_nmip/IFAdv00.dds", "interface_nmip/IFAdv01.dds", "interface_nmip/IFStatusNivella.dds", "other/StageWaterEM00.dds",
    "other/StageWaterEM01.dds", "other/StageWaterNM00.dds", "other/StageWaterNM01.dds", "staff_nmip/edss_SprNivella.dds",
    "staff_nmip/edss_SprGolemL.dds", "staff_nmip/edss_SumRystin.dds", "staff_nmip/edss_FalShynie.dds", "staff_nmip/edss_WinPlum.dds",
};

// The position is the number the effect system asks for, and the same index selects the image in
// s_effects and its size in s_effectSizes. Inserting a name in the middle shifts the number of
// each effect after it.
const char* const kEffectNames[COMMONDATA_EFFECT_NUM] = {
    "Test.eft", "cmn/FootSmoke.eft", "cmn/FootSmokeWater.eft", "cmn/FootSmokeSnow.eft",
    "cmn/JumpSmoke.eft", "cmn/JumpSmokeWater.eft", "cmn/JumpSmokeSnow.eft", "cmn/TakeonSmoke.eft",
    "cmn/TakeonSmokeWater.eft", "cmn/TakeonSmokeSnow.eft", "cmn/Himove.eft", "cmn/HimoveSmoke.eft",
    "cmn/HimoveSmokeWater.eft", "cmn/HimoveSmokeSnow.eft", "cmn/HighSmoke.eft", "cmn/HighSmoke2.eft",
    "cmn/DashSmoke.eft", "cmn/SmashSmoke.eft", "cmn/SmashSmokeWater.eft", "cmn/SmashSmokeSnow.eft",
    "cmn/Jump2.eft", "cmn/AirDash.eft", "cmn/Guard.eft", "cmn/GuardCrash.eft",
    "cmn/ArmorBreak.eft", "cmn/GuardJust.eft", "cmn/JustRevengeBegin.eft", "cmn/JustRevenge.eft",
    "cmn/HitBlowW.eft", "cmn/HitBlowM.eft", "cmn/HitBlowS.eft", "cmn/HitSlashW.eft",
    "cmn/HitSlashM.eft", "cmn/HitSlashS.eft", "cmn/HitShotW.eft", "cmn/HitShotW2.eft",
    "cmn/HitShotW2R.eft", "cmn/HitShotFieldR.eft", "cmn/HitStrike.eft", "cmn/HitStrike2.eft",
    "cmn/HitStrike3.eft", "cmn/Burst.eft", "cmn/BurstS.eft", "cmn/BurstSonic.eft",
    "cmn/JuwelHeal.eft", "Nivella/Wakeup.eft", "Nivella/Combo3.eft", "Nivella/Combo3L.eft",
    "Nivella/Combo4.eft", "Nivella/JCombo2.eft", "Nivella/JCombo3.eft", "Nivella/JCombo3B.eft",
    "Nivella/AroundSonic.eft", "Nivella/WingAround.eft", "Nivella/WingAroundB.eft", "Nivella/WingAround2.eft",
    "Nivella/WingAround2B.eft", "Nivella/WingHit.eft", "Nivella/CataractAxe.eft", "Nivella/BlastHammer.eft",
    "Nivella/BlastHammerHit.eft", "Nivella/ShootingStar.eft", "Nivella/OrbitScythe.eft", "Nivella/Feather.eft",
    "Nivella/FeatherBegin.eft", "Nivella/CrescentSpike.eft", "Nivella/ReverseSpin.eft", "Nivella/SonicRampageWind.eft",
    "Nivella/SonicRampageSmoke.eft", "Nivella/SonicRampageLocus.eft", "Nivella/SonicRampageL3.eft", "Nivella/SilMirageS.eft",
    "Nivella/SilMirageE.eft", "Nivella/SilMirageSmoke.eft", "Nivella/LightningDropC.eft", "Nivella/LightningDrop.eft",
    "Nivella/LightningDrop2.eft", "Nivella/LightningDropB.eft", "Nivella/TetsuzanGround.eft", "Nivella/SamuraiEdge.eft",
    "Nivella/PendulumWind.eft", "Nivella/PendulumGround.eft", "Nivella/PendulumCatch.eft", "Nivella/SoltearMuzzle.eft",
    "Nivella/Soltear.eft", "Nivella/SoltearEnd.eft", "Nivella/SoltearBurst.eft", "Nivella/MBreathChg.eft",
    "Nivella/MBreathChg2.eft", "Nivella/MBreathChgGround.eft", "Nivella/MBreathPre.eft", "Nivella/MBreathGround.eft",
    "Nivella/MBreath.eft", "Nivella/MBreath2.eft", "Nivella/MBreath2After.eft", "Nivella/ShotBaseLocus.eft",
    "Nivella/WoodpickerLocus.eft", "Nivella/SwallowLocus.eft", "Nivella/Bantam.eft", "Nivella/ShrikeCharge.eft",
    "Nivella/Shrike.eft", "Nivella/PeacockMuzzle.eft", "Nivella/PeacockSpread.eft", "Nivella/PeacockLocus.eft",
    "Nivella/ShotMuzzle.eft", "Nivella/BombBegin.eft", "Nivella/BombCharge.eft", "Nivella/BombBurst.eft",
    "Nivella/DemoGolemLSlash.eft", "Nivella2/Nivella2Feather.eft", "Nivella2/Nivella2FeatherBegin.eft", "Enemy00/Enemy00Vanish.eft",
    "Enemy00/Enemy00ShotSplit.eft", "Enemy00/Enemy00ShotSplitR.eft", "Enemy00/Enemy00ShotGround.eft", "Enemy00/Enemy00ShotGroundR.eft",
    "Enemy02/Enemy02Vanish.eft", "Enemy02/Enemy02Explode.eft", "Enemy02/Enemy02ExplodeR.eft", "Enemy03/Enemy03Entry.eft",
    "Enemy03/Enemy03Warp.eft", "Enemy03/Enemy03Charge.eft", "Enemy03/Enemy03Muzzle.eft", "Enemy03/Enemy03Locus.eft",
    "GolemL/GolemLSmashWind.eft", "GolemL/GolemLSmashBurst.eft", "GolemL/GolemLSwingWind.eft", "GolemL/GolemLShotMuzzle.eft",
    "GolemL/GolemLLaser.eft", "GolemL/GolemLLaserSmoke.eft", "GolemL/GolemLLaserCharge.eft", "GolemL/GolemLLaserMuzzle.eft",
    "GolemL/GolemLVanish.eft", "GolemL/GolemLVanishDemo.eft", "GolemL/GolemLVanishGround.eft", "GolemL/GolemLGroundSmash.eft",
    "GolemL/GolemLCore.eft", "GolemLS/GolemLSSwingWind.eft", "GolemLS/GolemLSVanish.eft", "DVein/DarkVein.eft",
    "DVein/DarkVeinGround.eft", "DVein/DarkVeinGenerate.eft", "DVein/DarkVeinVanish.eft", "DVein/DarkVeinCharge.eft",
    "DVein/DarkVeinLaserLocus.eft", "DVeinL/DarkVeinL.eft", "DVeinL/DarkVeinLDemoSonic.eft", "DVeinL/DarkVeinLExplode.eft",
    "DVeinL/DarkVeinLShot.eft", "DVeinL/DarkVeinLShot2.eft", "DVeinL/DarkVeinLCharge.eft", "DVeinL/DarkVeinLShotMuzzle.eft",
    "DVeinL/DarkVeinLLaserMuzzle.eft", "DVeinL/DarkVeinLLaserFloor.eft", "Rystin/RystinDashSwd.eft", "Rystin/RystinFSSword.eft",
    "Rystin/RystinFSSmoke.eft", "Rystin/RystinFullSwing.eft", "Rystin/RystinFullSwingL.eft", "Rystin/RystinElectRise.eft",
    "Rystin/RystinElectCharge.eft", "Rystin/RystinElectFall.eft", "Rystin/RystinElectHit.eft", "Rystin/RystinShotMR.eft",
    "Rystin/RystinShotMRMuzzle.eft", "Rystin/RystinShotMREnd.eft", "Rystin/RystinShot3Way.eft", "Rystin/Rystin3WaySword.eft",
    "Shynie/ShynieKnife.eft", "Shynie/ShynieDelayRound.eft", "Shynie/ShynieElectChg.eft", "Shynie/ShynieElectKnife.eft",
    "Shynie/ShynieKnifeRebound.eft", "Shynie/ShynieKick.eft", "Shynie/ShynieKickDemo.eft", "Shynie/ShynieLocusFront.eft",
    "Shynie/ShynieLocusSide.eft", "Shynie/ShynieLocusRound.eft", "Shynie/ShynieLocusSide2.eft", "Shynie/ShynieDemoFlash.eft",
    "Plum/PlumEntryBegin.eft", "Plum/PlumEntry.eft", "Plum/PlumEntryGround.eft", "Plum/PlumFeather.eft",
    "Plum/PlumFeatherBegin.eft", "Plum/PlumSwingPower.eft", "Plum/PlumSwingRoll.eft", "Plum/PlumShotSonic.eft",
    "Plum/PlumShotCrescent.eft", "Plum/PlumShotFloor.eft", "Plum/PlumFall.eft", "Plum/PlumFallBurst.eft",
    "Plum/PlumAtkWing.eft", "Plum/PlumSilMirageS.eft", "Plum/PlumSilMirageE.eft", "Plum2/Plum2Aura.eft",
    "Plum2/Plum2Aura2.eft", "Plum2/Plum2DemoEntry.eft", "Plum2/Plum2Entry.eft", "Plum2/Plum2DemoVanish.eft",
    "Plum2/Plum2DemoVanish2.eft", "Plum2/Plum2Swing.eft", "Plum2/Plum2Swing2.eft", "Plum2/Plum2SwingPower.eft",
    "Plum2/Plum2SwingRoll.eft", "Plum2/Plum2ShotSonic.eft", "Plum2/Plum2MBreath.eft", "Plum2/Plum2MBreathChg.eft",
    "Plum2/Plum2MBreathChgGround.eft", "Stage/Vein.eft", "Stage/VeinGround.eft", "Stage/VeinGenerate.eft",
    "Stage/Rain.eft", "Stage/SpringGlow.eft", "Stage/AutumnLeaf.eft", "Stage/WinterSnow.eft",
    "Stage/WombLight.eft", "Stage/WombStepOn.eft", "Stage/WombStepOff.eft", "Menu/MenuCore.eft",
    "Menu/TitleLogoEft.eft",
};

// Pairs with Font00.png from kTextureNames; the font is set up only when both are present.
const char kFontTable[] = "data/texture/interface_nmip/Font00.tbl";
const char kMemoryDatabase[] = "data/sound/DBOnMemory.json";
const char kStreamDatabase[] = "data/sound/DBStream.json";
// A bit mask for the scene flags, not a count: flags of 12 contain it, flags of 4 do not.
const int kStageFlagReverb = 8;

// Rows: first range (first, last), voice range (first, last); -1 as a first id: no range.
const int32_t kSoundGroups[COMMONDATA_SOUND_GROUP_NUM][4] = {
    {0, 72, -1, -1},     {73, 81, 109, 155},  {82, 87, 156, 159},  {82, 87, 156, 159},  {82, 87, 156, 159},
    {82, 87, 156, 159},  {88, 89, 160, 164},  {88, 89, 160, 164},  {88, 89, 160, 164},  {88, 89, 160, 164},
    {82, 87, 156, 159},  {82, 87, 156, 159},  {90, 96, 165, 167},  {90, 96, 165, 167},  {97, 100, -1, -1},
    {97, 100, -1, -1},   {-1, -1, 168, 197},  {101, 101, 198, 229}, {102, 108, 230, 264}, {102, 108, 230, 264},
    {73, 81, 109, 155},
};

// Stream id by stage index: stages 0 and 1 share stream 1, stages 5 and 6 share stream 10.
const int32_t kStageMusic[COMMONDATA_STAGE_KIND_NUM] = {1, 1, 6, 7, 8, 10, 10};

// Becomes true as the last step of COMMONDATA_Load, so a caller asking during the load still gets
// false.
bool s_loaded = false;
// Allocated in the application memory area, with one entry per row of kTextureNames. It is null
// before the load and after the release; an entry is null for a placeholder row or an absent
// texture.
_GL2DOBJ_T** s_textures = nullptr;
// Pointers into the file manager's memory, so nothing here frees them. There is one element more
// than in s_effectSizes; the font table is also kept in this array, and its size is asked for
// separately.
const uint8_t* s_effects[COMMONDATA_EFFECT_NUM + 1];
uint32_t s_effectSizes[COMMONDATA_EFFECT_NUM];
// Several slots may hold the same record, and the number of slots that do is its reference count.
_GL2DOBJ_T* s_pool[COMMONDATA_POOL_NUM];

// Empties a pool slot; the record goes when no other slot shares it.
void ReleasePoolSlot(int slot)
{
    _GL2DOBJ_T* texture = s_pool[slot];
    if (!texture) {
        return;
    }
    // The slot is emptied before the search, or it would find itself and the record would never be
    // released. If slots 2 and 5 share a texture, releasing slot 2 stops at slot 5; releasing slot
    // 5 later finds no other holder and frees the record.
    s_pool[slot] = nullptr;
    for (int i = 0; i < COMMONDATA_POOL_NUM; ++i) {
        if (s_pool[i] == texture) {
            return;
        }
    }
    GLTEX_Release(&texture);
}

// These names stand for no file, so the load leaves their entries null. The comparison is
// case-sensitive.
bool EmptyRow(const char* name)
{
    return strcmp(name, "NULL") == 0 || strcmp(name, "FBF") == 0 || strcmp(name, "SBF") == 0;
}

// The texture id of a path: the text after the last "/", upper-cased, cut before its last ".".
int32_t PathId(const char* path)
{
    // Only a forward slash separates directories here; a backslash would remain in the name and
    // change the hash.
    const char* slash = strrchr(path, '/');
    char name[256];
    snprintf(name, sizeof(name), "%s", slash ? slash + 1 : path);
    STR_ToUpper(name);
    // "data/texture/effect/Knife.png" has become "KNIFE.PNG" by now and is hashed as "KNIFE". Only
    // the last dot counts, so "A.B.PNG" keeps "A.B".
    if (char* dot = strrchr(name, '.')) {
        *dot = '\0';
    }
    // COMMONDATA_FindTexture uses the same hash and the same cast; change both together or names
    // stop matching the ids computed here.
    return static_cast<int32_t>(HashFNV1(name, strlen(name)));
}

// The bytes of a loaded file, or null. The file manager treats a lookup of an unknown file
// as fatal, so a resident file that is missing is checked for first and left absent.
const uint8_t* LoadedImage(const char* path)
{
    const QZL::Path file(path);
    if (!QZL::IO::FileManager::IsExist(file)) {
        QZL::Logger::Print("COMMONDATA_Load: WARNING ファイルが無い %s\n", path);
        return nullptr;
    }
    return QZL::IO::FileManager::GetAdressByName(file);
}

void TakeEffectImages()
{
    char path[256];
    for (int i = 0; i < COMMONDATA_EFFECT_NUM; ++i) {
        snprintf(path, sizeof(path), "data/effect/%s", kEffectNames[i]);
        s_effects[i] = LoadedImage(path);
        // The size is asked for only when the image was found, since looking up an unknown file is
        // fatal. A missing effect therefore has a null image and size 0.
        s_effectSizes[i] = s_effects[i] ? QZL::IO::FileManager::GetSizeByName(QZL::Path(path)) : 0;
    }
}

// The effect system's source of the resident effect files it plays by number.
const void* EffectFileSource(int index, uint32_t* size)
{
    // A negative index turns into a huge unsigned one (-1 becomes 4294967295) and is refused by
    // the range check. The size array is read only after an image came back, which proves the
    // index is in range.
    const uint8_t* image = COMMONDATA_GetEffectFile(static_cast<uint32_t>(index));
    *size = image ? s_effectSizes[index] : 0;
    return image;
}

// Null when there is no sound system; the callers test for it, so loading also works without
// sound.
QZL::SoundPool* Pool()
{
    QZL::Sound* sound = QZL::Sound::getInstance();
    return sound ? sound->getSoundPool() : nullptr;
}

// Both ends are included: 90 to 96 loads seven sounds. A negative first id marks a missing range
// and loads nothing.
void LoadRange(QZL::SoundPool* pool, int first, int last)
{
    if (first < 0) {
        return;
    }
    for (int id = first; id <= last; ++id) {
        pool->load(id);
    }
}

// Mirrors LoadRange, with the same inclusive ends and the same meaning of a negative first id.
void UnloadRange(QZL::SoundPool* pool, int first, int last)
{
    if (first < 0) {
        return;
    }
    for (int id = first; id <= last; ++id) {
        pool->unload(id);
    }
}

// Unloads both ranges of a row, undoing COMMONDATA_LoadSoundGroup. Some rows name the same ids,
// such as 1 and 20 or 2 to 5, so unloading one of them sends unload calls for sounds the others
// list too.
void RequestRow(int row)
{
    QZL::SoundPool* pool = Pool();
    if (!pool || row < 0 || row >= COMMONDATA_SOUND_GROUP_NUM) {
        return;
    }
    UnloadRange(pool, kSoundGroups[row][0], kSoundGroups[row][1]);
    UnloadRange(pool, kSoundGroups[row][2], kSoundGroups[row][3]);
}

// The running stage's index and scene flags; false without one.
bool CurrentStage(int32_t* kind, uint32_t* flags)
{
    // Both outputs are written even without a stage (-1 and 0), so callers never read them
    // uninitialised after this call.
    const _STAGE_T* stage = STAGE_GetCurrent();
    *kind = stage ? stage->index : -1;
    *flags = stage ? stage->scn.flags : 0;
    return stage != nullptr;
}

_GLCAM_T* Camera0()
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    return renderer ? renderer->getCamera(0) : nullptr;
}

}  // namespace

char* STR_ToUpper(char* text)
{
    if (text) {
        // Changes the text in place. The cast to unsigned char is needed because toupper is
        // undefined for negative values, which bytes above 127 are where char is signed.
        for (char* p = text; *p; ++p) {
            *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
        }
    }
    return text;
}

bool COMMONDATA_IsLoaded()
{
    return s_loaded;
}

void COMMONDATA_Load()
{
    if (s_loaded) {
        return;
    }
    // From here on the texture service can turn row numbers into ids, and the effect system can
    // fetch effect files by number.
    GLTEX_SetIdCallback(COMMONDATA_GetResidentTextureId);
    EFT_SetCommonFileSource(EffectFileSource);
    QZL::Logger::Log("常駐データのロード...");
    s_textures = nullptr;
    memset(s_effects, 0, sizeof(s_effects));
    memset(s_pool, 0, sizeof(s_pool));

    // The first pack's handle is kept because the texture loop treats files differently when that
    // pack could not be opened.
    const uint32_t pack = QZL::IO::FileManager::Load(QZL::Path("data/0000.qzp"), true);
    QZL::IO::FileManager::Load(QZL::Path("data/0001.qzp"), true);
    QZL::Logger::Log("パックデータロード完了");

    s_textures = static_cast<_GL2DOBJ_T**>(QZL::Memory::Allocater::Malloc(
        sizeof(_GL2DOBJ_T*) * COMMONDATA_TEXTURE_NUM, QZL::Memory::AREA_TYPE_APP));
    // Cleared at once because null is what the getters and the release take as "no texture"; rows
    // skipped below keep it.
    memset(s_textures, 0, sizeof(_GL2DOBJ_T*) * COMMONDATA_TEXTURE_NUM);
    char path[256];
    for (int i = 0; i < COMMONDATA_TEXTURE_NUM; ++i) {
        snprintf(path, sizeof(path), "data/texture/%s", kTextureNames[i]);
        if (EmptyRow(kTextureNames[i])) {
            continue;
        }
        // Without the first pack a texture must exist as a loose file. A size of 0, meaning
        // missing or empty, skips the row without a warning.
        if (pack == QZL::IO::FileManager::INVALID_HANDLE && QZL::IO::File::GetSize(QZL::Path(path)) == 0) {
            continue;
        }
        // A texture neither in the packs nor on disk stays absent instead of stopping the game.
        if (!QZL::IO::Resource::ResourceManager::GetResource(QZL::StripDirectory(path).c_str()) &&
            QZL::IO::File::GetSize(QZL::Path(path)) == 0) {
            QZL::Logger::Print("COMMONDATA_Load: WARNING テクスチャが無い %s\n", path);
            continue;
        }
        s_textures[i] = GLTEX_Load(path);
    }
    // The service gets the array itself, not one entry at a time, so the array must stay allocated
    // until the table is withdrawn in COMMONDATA_Release.
    GLTEX_SetTable(s_textures, COMMONDATA_TEXTURE_NUM);

    // Needs the packs loaded above, since the images are looked up in the file manager by name.
    TakeEffectImages();

    if (QZL::SoundPool* pool = Pool()) {
        pool->getMemoryDatabase()->setup(QZL::IO::FileManager::GetHandle(QZL::Path(kMemoryDatabase)));
        pool->getStreamDatabase()->setup(QZL::IO::FileManager::GetHandle(QZL::Path(kStreamDatabase)));
        // Ids 0 to 72 are group 0, and 265 to 269 belong to no row of kSoundGroups. The group
        // functions skip row 0 when asked for all groups, so these sounds stay loaded. Both
        // databases are set up first.
        LoadRange(pool, 0, 72);
        LoadRange(pool, 265, 269);
    }

    s_effects[COMMONDATA_FONT_IMAGE] = LoadedImage(kFontTable);
    if (s_effects[COMMONDATA_FONT_IMAGE]) {
        // The search can succeed only now that the textures are loaded; the pool is still empty,
        // so it falls through to the texture service. If either half is missing, the font is left
        // without setup.
        if (_GL2DOBJ_T* font = COMMONDATA_FindTexture("FONT00")) {
            GLTEX_FontSetup(font, s_effects[COMMONDATA_FONT_IMAGE],
                            QZL::IO::FileManager::GetSizeByName(QZL::Path(kFontTable)));
        }
    }
    QZL::Logger::Log("常駐ファイルロード完了");
    s_loaded = true;
}

void COMMONDATA_Release()
{
    if (s_textures) {
        for (int i = 0; i < COMMONDATA_TEXTURE_NUM; ++i) {
            // Placeholder and absent rows have nothing to release.
            if (s_textures[i]) {
                GLTEX_Release(&s_textures[i]);
            }
        }
        // The texture service must not look into the freed array.
        GLTEX_SetTable(nullptr, 0);
        QZL::Memory::Allocater::Free(s_textures, QZL::Memory::AREA_TYPE_APP);
        s_textures = nullptr;
    }
    GLTEX_FontClear();
    for (int i = 0; i < COMMONDATA_POOL_NUM; ++i) {
        // Shared records need no special care: each is released with the last slot that holds it.
        ReleasePoolSlot(i);
    }
    // The images belong to the file manager, which is gone by now.
    EFT_SetCommonFileSource(nullptr);
    memset(s_effects, 0, sizeof(s_effects));
    memset(s_effectSizes, 0, sizeof(s_effectSizes));
}

void COMMONDATA_LoadEffectFiles()
{
    // Clears COMMONDATA_EFFECT_NUM entries rather than the whole array, so the extra last element
    // survives a refresh of the effect pointers.
    memset(s_effects, 0, sizeof(s_effects[0]) * COMMONDATA_EFFECT_NUM);
    TakeEffectImages();
}

const uint8_t* COMMONDATA_GetEffectFile(uint32_t index)
{
    // Null means either an index out of range or an effect file that was not found. The extra last
    // element of s_effects cannot be reached this way.
    return index < COMMONDATA_EFFECT_NUM ? s_effects[index] : nullptr;
}

_GL2DOBJ_T* COMMONDATA_GetTexture(int id)
{
    return GLTEX_GetById(id);
}

int COMMONDATA_GetResidentTextureId(int index)
{
    // The special ids are the same as row number and as texture id, so they pass through without
    // hashing.
    if (index == GLTEX_ID_NONE || index == GLTEX_ID_SCREEN_COPY || index == GLTEX_ID_WORK_COPY) {
        return index;
    }
    // Ids that no resident row covers translate to "no texture".
    if (index < 0 || index >= COMMONDATA_TEXTURE_NUM) {
        return GLTEX_ID_NONE;
    }
    char path[256];
    snprintf(path, sizeof(path), "data/texture/%s", kTextureNames[index]);
    // Hashes the name directly instead of reading the loaded record, so the result does not depend
    // on the texture being present. Row 33 gives the id of "KNIFE".
    return PathId(path);
}

int COMMONDATA_GetEffectTextureIndex(int id)
{
    if (id == GLTEX_ID_NONE || id == GLTEX_ID_SCREEN_COPY || id == GLTEX_ID_WORK_COPY) {
        return id;
    }
    // The reverse of COMMONDATA_GetResidentTextureId, limited to the rows up to
    // "effect/Knife.png". It hashes a name for each row tried, up to 32 per call, so it is not
    // free in a tight loop. An id outside these rows, such as that of Font00, ends as 0.
    for (int row = 2; row <= 33; ++row) {
        if (COMMONDATA_GetResidentTextureId(row) == id) {
            return row;
        }
    }
    return 0;
}

_GL2DOBJ_T* COMMONDATA_GetResidentTexture(int index)
{
    // Takes a row number, unlike COMMONDATA_GetTexture, which takes an id. Before the load, or for
    // an absent texture, the result is null.
    return s_textures && index >= 0 && index < COMMONDATA_TEXTURE_NUM ? s_textures[index] : nullptr;
}

_GL2DOBJ_T* COMMONDATA_RegisterPoolTexture(const char* path)
{
    if (!path) {
        return nullptr;
    }
    // Each registration uses a slot of its own, even for a texture already present, so it needs
    // its own COMMONDATA_UnloadPoolTexture. Registering one path twice in an empty pool fills
    // slots 0 and 1 with the same record, which goes only at the second unload.
    for (int i = 0; i < COMMONDATA_POOL_NUM; ++i) {
        if (!s_pool[i]) {
            // A texture already in the pool shares its record: what was found by name stays
            // valid until the last of its slots is unloaded.
            const int32_t id = PathId(path);
            for (int j = 0; j < COMMONDATA_POOL_NUM; ++j) {
                if (s_pool[j] && s_pool[j]->id == id) {
                    s_pool[i] = s_pool[j];
                    return s_pool[i];
                }
            }
            // If the load returns null, the slot simply remains free.
            s_pool[i] = GLTEX_Load(path);
            return s_pool[i];
        }
    }
    // Reached when no slot is free, even if the requested texture is already in the pool.
    QZL::Logger::Warning("テクスチャプール登録失敗");
    return nullptr;
}

void COMMONDATA_UnloadPoolTexture(const char* path)
{
    if (!path) {
        return;
    }
    const int32_t id = PathId(path);
    // Gives back one slot per call, the first with this id. The directory plays no part in the
    // match, and an unknown path changes nothing.
    for (int i = 0; i < COMMONDATA_POOL_NUM; ++i) {
        if (s_pool[i] && s_pool[i]->id == id) {
            ReleasePoolSlot(i);
            return;
        }
    }
}

_GL2DOBJ_T* COMMONDATA_GetPoolTexture(int slot)
{
    return slot >= 0 && slot < COMMONDATA_POOL_NUM ? s_pool[slot] : nullptr;
}

_GL2DOBJ_T* COMMONDATA_FindTexture(const char* name)
{
    if (!name) {
        return nullptr;
    }
    char upper[256];
    // The name is hashed whole, without removing a directory or extension: "Font00" and "FONT00"
    // match alike, but "Font00.png" gives another id.
    snprintf(upper, sizeof(upper), "%s", name);
    STR_ToUpper(upper);
    const int32_t id = static_cast<int32_t>(HashFNV1(upper, strlen(upper)));
    // The pool is searched first, so a pool texture hides one of the same name known to the
    // texture service.
    for (int i = 0; i < COMMONDATA_POOL_NUM; ++i) {
        if (s_pool[i] && s_pool[i]->id == id) {
            return s_pool[i];
        }
    }
    return GLTEX_Find(name);
}

void COMMONDATA_LoadSoundGroup(int n)
{
    QZL::SoundPool* pool = Pool();
    if (!pool || n >= COMMONDATA_SOUND_GROUP_NUM) {
        return;
    }
    // A negative n means all groups except 0, whose sounds COMMONDATA_Load already loaded. For n =
    // 6 only one row is read, giving ids 88 to 89 and 160 to 164.
    const int first = n < 0 ? 1 : n;
    const int last = n < 0 ? COMMONDATA_SOUND_GROUP_NUM - 1 : n;
    for (int row = first; row <= last; ++row) {
        LoadRange(pool, kSoundGroups[row][0], kSoundGroups[row][1]);
        LoadRange(pool, kSoundGroups[row][2], kSoundGroups[row][3]);
    }
}

void COMMONDATA_RequestSoundGroup(int n)
{
    // Unloads, as RequestRow does. A negative n covers the same rows as in
    // COMMONDATA_LoadSoundGroup, leaving group 0 loaded; the upper limit of n is checked in
    // RequestRow.
    if (n < 0) {
        for (int row = 1; row < COMMONDATA_SOUND_GROUP_NUM; ++row) {
            RequestRow(row);
        }
    } else {
        RequestRow(n);
    }
}

void COMMONDATA_ReleaseSoundGroup(int) {}

int COMMONDATA_GetVoiceFirstId(int row)
{
    // -1 stands for a row out of range as well as for a row without voices: row 0 gives -1, row 16
    // gives 168.
    return row >= 0 && row < COMMONDATA_SOUND_GROUP_NUM ? kSoundGroups[row][2] : -1;
}

int COMMONDATA_GetVoiceLastId(int row)
{
    return row >= 0 && row < COMMONDATA_SOUND_GROUP_NUM ? kSoundGroups[row][3] : -1;
}

const char* COMMONDATA_GetSoundName(int)
{
    return "";
}

const char* COMMONDATA_GetStreamName(int)
{
    return "";
}

QZL::SoundChannel* COMMONDATA_PlayStageBgm()
{
    int32_t kind;
    uint32_t flags;
    QZL::Sound* sound = QZL::Sound::getInstance();
    // The order of the tests matters: kind is read only after CurrentStage has written it, and its
    // range is checked before it indexes kStageMusic. Stage 2, for example, plays stream 6.
    if (!sound || !CurrentStage(&kind, &flags) || kind < 0 || kind >= COMMONDATA_STAGE_KIND_NUM) {
        return nullptr;
    }
    return sound->playStream(kStageMusic[kind], 1, 0);
}

void COMMONDATA_ApplyStageSoundFX(QZL::SoundChannel* channel, float rate)
{
    int32_t kind;
    uint32_t flags;
    // A null channel is accepted, so the result of COMMONDATA_PlayStageBgm can be passed on
    // directly. Stages without the reverb bit leave the channel unchanged.
    if (channel && CurrentStage(&kind, &flags) && (flags & kStageFlagReverb)) {
        channel->setFX(0, rate);
    }
}

void COMMONDATA_UpdateListener(X3DAUDIO_LISTENER* listener, const D3DXVECTOR3* offset)
{
    _GLCAM_T* camera = Camera0();
    if (!listener || !camera) {
        return;
    }
    const D3DXMATRIX& m = camera->viewInverse;
    const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 shift;
    // Transforms the offset as a direction, using the matrix's rotation part and not its
    // translation, so a camera-relative shift becomes a world one. A null offset counts as zero
    // and leaves the listener at the eye.
    D3DXVec3TransformNormal(&shift, offset ? offset : &zero, &m);
    // The third row of the inverse view matrix is the camera's z axis in world space; its negative
    // is the listener's front.
    listener->OrientFront.x = -m._31;
    listener->OrientFront.y = -m._32;
    listener->OrientFront.z = -m._33;
    listener->OrientTop.x = -m._21;
    listener->OrientTop.y = -m._22;
    listener->OrientTop.z = -m._23;
    // Subtracting the shift moves the listener along its front for a positive z offset: with an
    // offset of (0, 0, 4) and an unscaled matrix, it stands 4 units ahead of the eye.
    listener->Position.x = camera->eye.x - shift.x;
    listener->Position.y = camera->eye.y - shift.y;
    listener->Position.z = camera->eye.z - shift.z;
    // This is the eye's displacement since prevEye, not divided by any time, and a change of the
    // offset does not enter it.
    listener->Velocity.x = camera->eye.x - camera->prevEye.x;
    listener->Velocity.y = camera->eye.y - camera->prevEye.y;
    listener->Velocity.z = camera->eye.z - camera->prevEye.z;
}

void COMMONDATA_SoundListenerCallback(X3DAUDIO_LISTENER* listener, const D3DXVECTOR3* offset)
{
    COMMONDATA_UpdateListener(listener, offset);
}

D3DXVECTOR3* COMMONDATA_SetSoundListenerOffset(uint8_t flag)
{
    QZL::Sound* sound = QZL::Sound::getInstance();
    if (!sound) {
        return nullptr;
    }
    // Points at the sound field's own offset, so the writes below take effect there and the caller
    // receives the same storage.
    D3DXVECTOR3* offset = sound->getSoundField()->getListenerOffset();
    _GLCAM_T* camera = Camera0();
    // Only a set flag together with a camera outside automatic mode keeps the listener at the eye;
    // all other cases use the distance.
    if (flag && camera && camera->mode != GLCAM_MODE_AUTO) {
        *offset = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    } else {
        // A distance of 5 gives an offset of 4, which COMMONDATA_UpdateListener turns into a move
        // forward. Without a camera the distance counts as 1, so the offset becomes zero; a
        // distance below 1 would give a negative offset and move the listener back.
        const float distance = camera ? GLCAM_GetDistance(camera) : 1.0f;
        *offset = D3DXVECTOR3(0.0f, 0.0f, distance - 1.0f);
    }
    return offset;
}
