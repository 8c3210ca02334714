/*
 * Runs the settings through real files and checks what reaches the System singleton, then
 * exercises the key assignment on the same object. A test writes the file either with
 * GAMEINFO_Save or as a hand-filled GAMEINFO_RECORD through SAVEHEAD_Write, calls GAMEINFO_Load
 * and compares the values. Warnings are checked through the log, which SetUp opens first; a test
 * takes a mark before the call and reads what was added after it. System is shared and may have
 * existed before the test, so values can carry over from one test to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Config/GameInfo.h"
#include "SavedDataTestSupport.h"
#include "Core/QZLSystem.h"
#include "IO/QZLPad.h"
#include "TestLog.h"

namespace {

using QZL::System;

class GameInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        if (!System::getInstance()) {
            System::Create();
            ownSystem = true;
        }
        system = System::getInstance();
    }
    void TearDown() override
    {
        // Only the reassignment test creates a pad. Destroying it here also covers a test that
        // stops early, and it goes before the System.
        if (QZL::Pad::GetInstance()) {
            QZL::Pad::Destroy();
        }
        if (ownSystem) {
            System::Destroy();
        }
    }

    System* system = nullptr;
    bool ownSystem = false;
    SavedData::FileGuard files;
};

TEST_F(GameInfoTest, FirstStartAppliesTheDefaults)
{
    SavedData::Remove(GAMEINFO_PATH);
    // Flags, frame rate and base size start away from their defaults, so the load has to change
    // them. The wait flag is expected to survive: the defaults are added to it, not written over
    // it.
    system->mFlags = QZL::SYSFLAG_NO_WAIT;
    system->mFps = 30;
    system->setBaseSize(640, 480);
    // The defaults leave the language as it is, so the test compares with the value from before
    // the load.
    const int language = system->mLanguage;
    size_t mark = TestLog::Mark();
    GAMEINFO_Load();
    EXPECT_NE(TestLog::Since(mark).find("コンフィグデータをロードできないため、初期設定を適用"), std::string::npos);
    // Flag 0x2 makes the window set-up ask for full screen.
    EXPECT_EQ(system->mFlags, QZL::SYSFLAG_NO_WAIT | 0x367u);
    EXPECT_EQ(system->mResolution, 8);
    EXPECT_EQ(system->mSoundChannel, 1);
    EXPECT_EQ(system->mLanguage, language);
    EXPECT_EQ(system->getMasterVolume(), 100);
    EXPECT_EQ(system->getBgmVolume(), 75);
    EXPECT_EQ(system->getSeVolume(), 80);
    EXPECT_EQ(system->getVoiceVolume(), 100);
    EXPECT_EQ(system->getAmbientVolume(), 100);
    EXPECT_EQ(system->mFps, 60);
    EXPECT_EQ(system->mBaseWidth, 960u);
    EXPECT_EQ(system->mBaseHeight, 720u);
    // The load also points System at the array with the extra key masks; both then share one
    // storage.
    EXPECT_EQ(system->mpExtraKeyAssign, GAMEINFO_GetExtraKeyAssign());
    // Button bits by action. Bits 0 and 1 appear twice, for actions 0 and 5 and for 1 and 6,
    // because actions of different groups may share a button.
    const int bits[GAMEINFO_KEY_ACTION_NUM] = {0, 1, 6, 7, 8, 0, 1, 2, 3};
    for (int action = 0; action < GAMEINFO_KEY_ACTION_NUM; ++action) {
        EXPECT_EQ(GAMEINFO_GetKeyAssign(action), bits[action]) << action;
    }
}

TEST_F(GameInfoTest, SaveWritesTheSettingsWordsAndLoadAppliesThem)
{
    GAMEINFO_Load();
    system->mFlags = QZL::SYSFLAG_DEFAULTED | QZL::SYSFLAG_ASK_FULLSCREEN | QZL::SYSFLAG_VSYNC | QZL::SYSFLAG_REVERB;
    system->mLanguage = 1;
    system->setResolution(4);
    system->mAspect = 4;
    system->mAntialias = 2;
    system->mTextureFilter = 0;
    system->mSoundChannel = 6;
    system->setMasterVolume(90);
    system->setBgmVolume(10);
    system->setSeVolume(20);
    system->setVoiceVolume(30);
    system->setAmbientVolume(40);
    for (int action = 0; action < GAMEINFO_KEY_ACTION_NUM; ++action) {
        // Bits 11 down to 3, a different one for each action, so masks stored in the wrong order
        // would show.
        GAMEINFO_SetKeyAssign(action, 11 - action);
    }
    // The first extra mask belongs to none of the nine actions. Actions 5 to 8 follow it, which is
    // why the word after 0xCAFE below is 1 << 6, from 11 - 5.
    GAMEINFO_GetExtraKeyAssign()[0] = 0xCAFE;
    size_t mark = TestLog::Mark();
    ASSERT_TRUE(GAMEINFO_Save());
    EXPECT_NE(TestLog::Since(mark).find("コンフィグデータを保存\n"), std::string::npos);

    std::string bytes = SavedData::ReadBytes(SavedData::FilePath(GAMEINFO_PATH));
    ASSERT_EQ(bytes.size(), 1408u);
    EXPECT_EQ(bytes.substr(0, 11), std::string("lmnvconfig\0", 11));
    EXPECT_EQ(SavedData::WordAt(bytes, 20), 1011u);
    // Flag 0x1 is never stored.
    EXPECT_EQ(SavedData::WordAt(bytes, 40), 0x20Au);
    // In file order: language, resolution, aspect, antialias, texture filter, sound channel, five
    // volumes, then the masks of actions 0 to 4. Sixteen words from offset 44 end at 108, where
    // the check for zeros starts.
    const uint32_t words[] = {1, 4, 4, 2, 0, 6, 90, 10, 20, 30, 40, 1u << 11, 1u << 10, 1u << 9, 1u << 8, 1u << 7};
    for (size_t i = 0; i < sizeof(words) / sizeof(words[0]); ++i) {
        // The word number is the offset divided by 4: 44 / 4 = 11.
        EXPECT_EQ(SavedData::WordAt(bytes, 44 + 4 * i), words[i]) << "word " << 11 + i;
    }
    const uint32_t extra[] = {0xCAFE, 1u << 6, 1u << 5, 1u << 4, 1u << 3};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(SavedData::WordAt(bytes, 364 + 4 * i), extra[i]) << "word " << 91 + i;
    }
    // Everything past the known words is zero except the five extra masks at 364 to 383.
    for (size_t offset = 108; offset < 1408; offset += 4) {
        if (offset < 364 || offset >= 384) {
            ASSERT_EQ(SavedData::WordAt(bytes, offset), 0u) << offset;
        }
    }
    // Saving clears this flag in memory as well as leaving it out of the file.
    EXPECT_FALSE(system->testFlags(QZL::SYSFLAG_DEFAULTED));

    // Everything changed in memory comes back from the file; the full-screen question does not.
    system->mFlags = 0;
    system->mLanguage = 0;
    system->setResolution(1);
    // 3 differs from the saved values 4, 2, 0 and 6, so a field the load forgets keeps its 3 and
    // fails below.
    system->mAspect = system->mAntialias = system->mTextureFilter = system->mSoundChannel = 3;
    system->setBgmVolume(99);
    GAMEINFO_SetDefaultKeyAssign();
    GAMEINFO_GetExtraKeyAssign()[0] = 0;
    mark = TestLog::Mark();
    GAMEINFO_Load();
    EXPECT_NE(TestLog::Since(mark).find("コンフィグデータをロード [version 1.011]"), std::string::npos);
    EXPECT_EQ(system->mFlags, QZL::SYSFLAG_VSYNC | QZL::SYSFLAG_REVERB);
    EXPECT_EQ(system->mLanguage, 1);
    EXPECT_EQ(system->mResolution, 4);
    // Shows that the load applies the resolution, index 4 being 1280 wide, and does not just store
    // the number.
    EXPECT_EQ(system->getWidth(), 1280);
    EXPECT_EQ(system->mAspect, 4);
    EXPECT_EQ(system->mAntialias, 2);
    EXPECT_EQ(system->mTextureFilter, 0);
    EXPECT_EQ(system->mSoundChannel, 6);
    EXPECT_EQ(system->getBgmVolume(), 10);
    for (int action = 0; action < GAMEINFO_KEY_ACTION_NUM; ++action) {
        EXPECT_EQ(GAMEINFO_GetKeyAssign(action), 11 - action) << action;
    }
    EXPECT_EQ(GAMEINFO_GetExtraKeyAssign()[0], 0xCAFEu);

    // Resolution 0 is stored as the index loaded at start-up (4 here).
    system->setResolution(0);
    ASSERT_TRUE(GAMEINFO_Save());
    EXPECT_EQ(SavedData::WordAt(SavedData::ReadBytes(SavedData::FilePath(GAMEINFO_PATH)), 48), 4u);
}

TEST_F(GameInfoTest, IndicesOutsideTheirTablesLoadAsDefaults)
{
    GAMEINFO_RECORD record;
    // Zeroes the words the test does not name, including the other key masks.
    memset(&record, 0, sizeof(record));
    record.language = 7;
    record.resolution = 10;
    record.aspect = -1;
    record.antialias = 6;
    record.textureFilter = 3;
    record.soundChannel = 1000;
    record.volume[0] = 50;
    // This is a mask, not a bit number: 4 is bit 2, which the key check below expects.
    record.keyAssign[0] = 4;
    // Writes a valid header and checksum, so the load accepts the file and the range checks are
    // what is tested.
    ASSERT_TRUE(SAVEHEAD_Write(&record, GAMEINFO_PATH, sizeof(record), GAMEINFO_VERSION, GAMEINFO_MAGIC));
    // An invalid language keeps the current one. With 1 set here, a load that fell back to 0 would
    // fail.
    system->mLanguage = 1;
    size_t mark = TestLog::Mark();
    GAMEINFO_Load();
    std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("コンフィグデータをロード [version 1.011]"), std::string::npos);
    EXPECT_NE(log.find("GAMEINFO_Load: WARNING resolution の値が範囲外 (10)\n"), std::string::npos) << log;
    EXPECT_EQ(system->mLanguage, 1);
    EXPECT_EQ(system->mResolution, 8);
    EXPECT_EQ(system->mAspect, 0);
    EXPECT_EQ(system->mAntialias, 0);
    EXPECT_EQ(system->mTextureFilter, 1);
    EXPECT_EQ(system->mSoundChannel, 1);
    // The sound channel fell back to index 1, which stands for 24 channels.
    EXPECT_EQ(system->getSoundChannelCount(), 24);
    // The words that are not indices are taken as they stand.
    EXPECT_EQ(system->getMasterVolume(), 50);
    EXPECT_EQ(GAMEINFO_GetKeyAssign(0), 2);

    // In range at the table's edges: kept.
    record.language = 0;
    // The highest indices that are accepted; 10, 6 and 3 were refused above for resolution,
    // antialias and texture filter.
    record.resolution = 9;
    record.aspect = 5;
    record.antialias = 5;
    record.textureFilter = 2;
    record.soundChannel = 6;
    ASSERT_TRUE(SAVEHEAD_Write(&record, GAMEINFO_PATH, sizeof(record), GAMEINFO_VERSION, GAMEINFO_MAGIC));
    GAMEINFO_Load();
    EXPECT_EQ(system->mLanguage, 0);
    EXPECT_EQ(system->mResolution, 9);
    EXPECT_EQ(system->mAspect, 5);
    EXPECT_EQ(system->mAntialias, 5);
    EXPECT_EQ(system->mTextureFilter, 2);
    EXPECT_EQ(system->mSoundChannel, 6);
}

// An edited file (valid checksum) whose key masks are 0: every action the game needs takes its
// default with a log line, an action that names a button keeps it, and the next save writes
// the masks the player can use.
TEST_F(GameInfoTest, KeysWithoutAButtonTakeTheirDefaults)
{
    GAMEINFO_RECORD record;
    memset(&record, 0, sizeof(record));
    record.language = 1;
    record.resolution = 8;
    record.keyAssign[2] = 1u << 9;  // kept
    ASSERT_TRUE(SAVEHEAD_Write(&record, GAMEINFO_PATH, sizeof(record), GAMEINFO_VERSION, GAMEINFO_MAGIC));
    const size_t mark = TestLog::Mark();
    GAMEINFO_Load();
    const std::string log = TestLog::Since(mark);
    // Action 2 keeps bit 9 where its default would be 6. The others are the defaults.
    const int bits[GAMEINFO_KEY_ACTION_NUM] = {0, 1, 9, 7, 8, 0, 1, 2, 3};
    for (int action = 0; action < GAMEINFO_KEY_ACTION_NUM; ++action) {
        SCOPED_TRACE(action);
        EXPECT_EQ(GAMEINFO_GetKeyAssign(action), bits[action]);
        const std::string line = "GAMEINFO_Load: WARNING キー " + std::to_string(action) + " の割り当てが無いため初期値";
        // Compares two truths: the warning must be there for every action but 2, and must be
        // absent for 2.
        EXPECT_EQ(log.find(line) != std::string::npos, action != 2) << log;
    }
    ASSERT_TRUE(GAMEINFO_Save());
    const std::string saved = SavedData::ReadBytes(SavedData::FilePath(GAMEINFO_PATH));
    // Offset 88 is the mask of action 0, so 88 + 16 is action 4 with 1 << 8 = 256, and 364 + 4 is
    // action 5 with bit 0.
    EXPECT_EQ(SavedData::WordAt(saved, 88), 1u);    // decide
    EXPECT_EQ(SavedData::WordAt(saved, 88 + 16), 256u);  // pause
    EXPECT_EQ(SavedData::WordAt(saved, 364 + 4), 1u);    // attack
}

TEST_F(GameInfoTest, KeyAssignmentAndReassignmentByThePressedButton)
{
    GAMEINFO_SetDefaultKeyAssign();
    // Actions run from 0 to 8, and -1 answers for an action outside that range as well as for one
    // without a button.
    EXPECT_EQ(GAMEINFO_GetKeyAssign(9), -1);
    EXPECT_EQ(GAMEINFO_GetKeyAssign(-1), -1);
    GAMEINFO_SetKeyAssign(9, 3);  // nothing
    GAMEINFO_SetKeyAssign(2, 31);
    EXPECT_EQ(system->mKeyAssign[2], 0x80000000u);
    GAMEINFO_SetKeyAssign(2, 32);  // no such bit: unassigned
    EXPECT_EQ(GAMEINFO_GetKeyAssign(2), -1);
    // 0x50 has bits 4 and 6 set, so the answer is 4.
    system->mKeyAssign[2] = 0x50;  // the lowest bit counts
    EXPECT_EQ(GAMEINFO_GetKeyAssign(2), 4);

    GAMEINFO_SetDefaultKeyAssign();
    EXPECT_FALSE(GAMEINFO_ReassignKey(4));  // no pad yet
    QZL::Pad::Create(nullptr);
    // A reference into the pad's own state, so that assigning to it plays the part of a button
    // press.
    uint32_t& pressed = QZL::Pad::GetInstance()->GetPad(-1)->buttons.trigger;
    pressed = 0x1000000;  // logical bits only, no raw button
    EXPECT_FALSE(GAMEINFO_ReassignKey(4));

    // Action 4 takes action 5's button (0): the two swap.
    pressed = 0x1 | 0x4;
    // Bits 0 and 2 are pressed together and the lower one is taken. Action 5 receives bit 8, which
    // action 4 had until now.
    EXPECT_TRUE(GAMEINFO_ReassignKey(4));
    EXPECT_EQ(GAMEINFO_GetKeyAssign(4), 0);
    EXPECT_EQ(GAMEINFO_GetKeyAssign(5), 8);
    // Action 0 takes action 4's button (0 now): other group, so both share it.
    EXPECT_TRUE(GAMEINFO_ReassignKey(0));
    // Action 0 had bit 0 already, and action 4 is not asked to give it up.
    EXPECT_EQ(GAMEINFO_GetKeyAssign(0), 0);
    EXPECT_EQ(GAMEINFO_GetKeyAssign(4), 0);
    // Action 3 takes action 1's button: action 1 gets action 3's old one (7).
    pressed = 0x2;
    EXPECT_TRUE(GAMEINFO_ReassignKey(3));
    EXPECT_EQ(GAMEINFO_GetKeyAssign(3), 1);
    EXPECT_EQ(GAMEINFO_GetKeyAssign(1), 7);
    // Only the first action of the group with the button changes.
    GAMEINFO_SetKeyAssign(6, 5);
    GAMEINFO_SetKeyAssign(7, 5);
    pressed = 0x20;
    // Action 8 gives up bit 3. Action 6 is the first holder of bit 5 and receives it; action 7
    // keeps bit 5, so it now shares that button with action 8.
    EXPECT_TRUE(GAMEINFO_ReassignKey(8));
    EXPECT_EQ(GAMEINFO_GetKeyAssign(6), 3);
    EXPECT_EQ(GAMEINFO_GetKeyAssign(7), 5);
    EXPECT_EQ(GAMEINFO_GetKeyAssign(8), 5);
    // The button is still pressed, so the refusal comes from the action number.
    EXPECT_FALSE(GAMEINFO_ReassignKey(9));
}

}  // namespace
