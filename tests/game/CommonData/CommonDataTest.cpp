// Resident data: texture ids of the resident rows, effect images (which the effect system plays
// by number), lookups by name, sound groups and the load that runs once even without packs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CommonData/CommonData.h"
#include "Effect/Program/EPRGShine.h"
#include "Effect/QZLEffect.h"
#include "Graphics/QZLTexture.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "TestLog.h"
#include "Utility/QZLRandom.h"
#include "common/Effect/EffectTestSupport.h"

namespace {

// Hashes the name exactly as given, so callers pass it in upper case to match the ids of the
// resident rows.
int32_t IdOf(const char* upperName)
{
    return static_cast<int32_t>(HashFNV1(upperName, strlen(upperName)));
}

TEST(CommonDataTest, ResidentRowsTranslateToTextureIdsAndBack)
{
    // The first three rows are their own ids in both directions, with no name hash involved.
    for (int id : {0, 1, 2}) {
        EXPECT_EQ(COMMONDATA_GetResidentTextureId(id), id);
        EXPECT_EQ(COMMONDATA_GetEffectTextureIndex(id), id);
    }
    EXPECT_EQ(COMMONDATA_GetResidentTextureId(9), IdOf("SMOKE"));
    EXPECT_EQ(COMMONDATA_GetResidentTextureId(10), IdOf("SMOKE2S"));
    EXPECT_EQ(COMMONDATA_GetResidentTextureId(36), IdOf("FONT00"));
    EXPECT_EQ(COMMONDATA_GetResidentTextureId(63), IdOf("EDSS_WINPLUM"));
    // Row 63 still has a name, while 64 gives 0. As 0 is also the id of row 0, the result alone
    // does not tell the two apart.
    EXPECT_EQ(COMMONDATA_GetResidentTextureId(64), 0);
    EXPECT_EQ(COMMONDATA_GetEffectTextureIndex(IdOf("KNIFE")), 33);
    EXPECT_EQ(COMMONDATA_GetEffectTextureIndex(IdOf("SPHERE2")), 22);
    // Rows beyond the effect sprites and unknown ids give 0.
    EXPECT_EQ(COMMONDATA_GetEffectTextureIndex(IdOf("SYSTEM00")), 0);
    EXPECT_EQ(COMMONDATA_GetEffectTextureIndex(12345), 0);

    // Digits, the slash and the dot pass through unchanged.
    char text[] = "effect/Smoke2S.png";
    EXPECT_STREQ(STR_ToUpper(text), "EFFECT/SMOKE2S.PNG");
}

TEST(CommonDataTest, SoundGroupRowsAndNames)
{
    struct Row {
        int row, first, last;
    };
    // Both ends belong to the group: one ends at 155 and the next starts at 156. Rows 1 and 20
    // share a range, and -1 for both ends means the row has no sounds, which also covers the
    // negative row.
    const Row rows[] = {{0, -1, -1}, {1, 109, 155}, {20, 109, 155}, {11, 156, 159}, {16, 168, 197},
                        {17, 198, 229}, {19, 230, 264}, {15, -1, -1}, {21, -1, -1}, {-1, -1, -1}};
    for (const Row& r : rows) {
        EXPECT_EQ(COMMONDATA_GetVoiceFirstId(r.row), r.first) << r.row;
        EXPECT_EQ(COMMONDATA_GetVoiceLastId(r.row), r.last) << r.row;
    }
    // The string comparison fails on null, so an empty string is required here.
    EXPECT_STREQ(COMMONDATA_GetSoundName(3), "");
    EXPECT_STREQ(COMMONDATA_GetStreamName(3), "");
    // Without a stage or a sound system nothing plays.
    EXPECT_EQ(COMMONDATA_PlayStageBgm(), nullptr);
    EXPECT_EQ(COMMONDATA_SetSoundListenerOffset(1), nullptr);
}

TEST(CommonDataTest, FindTextureAsksTheTextureListWhenNoPoolSlotMatches)
{
    _GL2DOBJ_T sheet = {256.0f, 256.0f, D3DFMT_A8R8G8B8, nullptr, IdOf("SYSTEM00")};
    _GL2DOBJ_T* table[1] = {&sheet};
    GLTEX_SetTable(table, 1);
    // The sheet carries the hash of the upper-case name, so both spellings match only if the
    // lookup raises the case first.
    EXPECT_EQ(COMMONDATA_FindTexture("System00"), &sheet);
    EXPECT_EQ(COMMONDATA_FindTexture("system00"), &sheet);
    EXPECT_EQ(COMMONDATA_FindTexture("Missing"), nullptr);
    EXPECT_EQ(COMMONDATA_FindTexture(nullptr), nullptr);
    // The sheet is a local variable, so the table must be withdrawn before the test returns.
    GLTEX_SetTable(nullptr, 0);
}

TEST(CommonDataTest, LoadRunsOnceTakesEffectImagesAndSurvivesMissingData)
{
    // The loaded flag stays set for the program's life: only the first load in a process shows
    // (CTest runs every test in its own process).
    if (COMMONDATA_IsLoaded()) {
        GTEST_SKIP() << "the resident data was loaded by an earlier test of this process";
    }
    TestLog::Open();
    QZL::IO::FileManager::Create();
    QZL::IO::Resource::ResourceManager::Create();
    const char eft[] = "effect bytes";
    QZL::IO::FileManager::RegistFromMemory(QZL::Path("data/effect/cmn/Guard.eft"), eft, sizeof(eft));
    // The title logo's file: one endless SHINE.
    _EPRGSHINEPARAM_T shine;
    // Zeroing the whole block gives the parameters not set below a defined value in the file.
    memset(&shine, 0, sizeof(shine));
    shine.head = EffectTest::Head(0, 0, -1, 0);
    EffectTest::EftEntry entry;
    entry.id = EFT_ID_SHINE;
    entry.block = EffectTest::Bytes(shine);
    const std::vector<uint8_t> logo = EffectTest::WriteEft({entry});
    QZL::IO::FileManager::RegistFromMemory(QZL::Path("data/effect/Menu/TitleLogoEft.eft"), logo.data(),
                                           static_cast<uint32_t>(logo.size()));

    // Only lines logged after this mark are searched, so earlier output cannot satisfy the checks.
    const size_t mark = TestLog::Mark();
    COMMONDATA_Load();
    ASSERT_TRUE(COMMONDATA_IsLoaded());
    const std::string log = TestLog::Since(mark);
    const size_t first = log.find("常駐データのロード...");
    const size_t packs = log.find("パックデータロード完了");
    const size_t done = log.find("常駐ファイルロード完了");
    ASSERT_NE(first, std::string::npos);
    // A missing message gives npos, the largest size_t. If the packs line were missing this check
    // would still pass, but the next would fail; a missing last line would pass both, hence the
    // separate npos check.
    EXPECT_LT(first, packs);
    EXPECT_LT(packs, done);
    EXPECT_NE(done, std::string::npos);

    const uint8_t* guard = QZL::IO::FileManager::GetAdressByName(QZL::Path("data/effect/cmn/Guard.eft"));
    ASSERT_NE(guard, nullptr);
    // The same address comes back, so the table points at the file manager's bytes and holds no
    // copy of its own.
    EXPECT_EQ(COMMONDATA_GetEffectFile(22), guard);
    EXPECT_NE(COMMONDATA_GetEffectFile(220), nullptr);
    EXPECT_EQ(COMMONDATA_GetEffectFile(23), nullptr);
    EXPECT_EQ(COMMONDATA_GetEffectFile(221), nullptr);  // never the font image
    // The effect system plays the loaded files by number, whole.
    TSK_Init();
    const D3DXVECTOR3 at(0.0f, 13.0f, 0.0f);
    EFT_ReqCommon(220, 0, &at, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    // The size is asserted first because the next line reads element 0. The 13 in offset.y shows
    // that the requested position reached the program.
    ASSERT_EQ(EffectTest::Programs(EPRGSHINE_Task).size(), 1u);
    EXPECT_EQ(reinterpret_cast<_EPRGSHINE_T*>(EffectTest::Programs(EPRGSHINE_Task)[0])->offset.y, 13.0f);
    // No packs were registered, so the load finishes and sets its flag with the texture rows left
    // null.
    for (int row = 0; row < COMMONDATA_TEXTURE_NUM; ++row) {
        EXPECT_EQ(COMMONDATA_GetResidentTexture(row), nullptr) << row;
    }

    // A second load does nothing; the effect images are taken again on request.
    const size_t again = TestLog::Mark();
    COMMONDATA_Load();
    EXPECT_EQ(TestLog::Since(again).find("常駐データのロード..."), std::string::npos);
    // With the file gone, taking the images again must replace the old pointer in row 22 with
    // null, while 220 is found once more.
    QZL::IO::FileManager::ReleaseByName(QZL::Path("data/effect/cmn/Guard.eft"));
    COMMONDATA_LoadEffectFiles();
    EXPECT_EQ(COMMONDATA_GetEffectFile(22), nullptr);
    EXPECT_NE(COMMONDATA_GetEffectFile(220), nullptr);

    QZL::IO::FileManager::Destroy();
    QZL::IO::Resource::ResourceManager::Destroy();
    // Release clears the effect table but leaves the loaded flag set. The request after it finds
    // no image, so the count stays at the one program started earlier.
    COMMONDATA_Release();
    EXPECT_EQ(COMMONDATA_GetEffectFile(220), nullptr);
    EXPECT_TRUE(COMMONDATA_IsLoaded());
    EFT_ReqCommon(220, 0, &at, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(EffectTest::Programs(EPRGSHINE_Task).size(), 1u);
    // The program from this test is still running, so its pool and the task list are emptied for
    // whatever test follows.
    EPRGSHINE_ClearPool();
    TSK_Init();
}

}  // namespace
