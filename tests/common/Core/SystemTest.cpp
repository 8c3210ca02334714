/*
 * Checks the settings object System: its defaults, the tables its stored indexes select from, its
 * flags and its life as a single instance. Most tests use a fixture that creates a new object
 * before each test and destroys it afterwards, so changes made by one test do not reach the next.
 * The locale and singleton tests create their own objects and need none alive at the start, since
 * a second creation asserts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Core/QZLMemory.h"
#include "Core/QZLSystem.h"
#include "TestLog.h"

namespace {

std::vector<std::string> s_asserts;
bool RecordAssert(const char* expression, const char*, unsigned)
{
    s_asserts.push_back(expression);
    return true;
}

// Runs the body with LC_ALL set to a locale, restoring the previous value after.
template <typename F>
void WithLocale(const char* locale, F body)
{
    const char* old = getenv("LC_ALL");
    // The value is copied because setenv may invalidate the pointer from getenv; after that old
    // only tells whether the variable was set, so an unset one is removed again and not left
    // empty.
    std::string saved = old ? old : "";
    setenv("LC_ALL", locale, 1);
    body();
    if (old) {
        setenv("LC_ALL", saved.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

class SystemTest : public testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        // The mark comes before Create so that tests can find what the construction itself logs.
        mMark = TestLog::Mark();
        // A fresh settings object, whatever earlier tests of this program left behind.
        if (QZL::System::getInstance()) {
            QZL::System::Destroy();
        }
        mSystem = QZL::System::Create();
    }
    void TearDown() override { QZL::System::Destroy(); }

    QZL::System* mSystem = nullptr;
    size_t mMark = 0;
};

TEST_F(SystemTest, ConstructionSetsDefaultsInTheSystemArea)
{
    QZL::System* s = mSystem;
    EXPECT_EQ(QZL::System::getInstance(), s);
    EXPECT_EQ(QZL::Memory::Allocater::AreaOf(s), QZL::Memory::AREA_TYPE_SYS);
    EXPECT_EQ(s->mFlags, 0u);
    EXPECT_EQ(s->mFps, 60);
    EXPECT_EQ(s->mResolution, 1);
    EXPECT_EQ(s->getWidth(), 640);
    EXPECT_EQ(s->getHeight(), 480);
    // A rate is the screen size divided by the base size: 640 / 960 = 0.667.
    EXPECT_FLOAT_EQ(s->mRateX, 640.0f / 960.0f);
    EXPECT_FLOAT_EQ(s->mRateY, 480.0f / 720.0f);
    EXPECT_EQ(s->mBaseWidth, 960u);
    EXPECT_EQ(s->mBaseHeight, 720u);
    // The getter gives the value from the table, not the index: row 1 holds 2.
    EXPECT_EQ(s->getTextureFilter(), 2);  // LINEAR
    EXPECT_EQ(s->getSoundChannelCount(), 32);
    EXPECT_EQ(s->getAntialiasSamples(), 0);
    EXPECT_EQ(s->getAspectWidth(), -1);
    EXPECT_EQ(s->getAspectHeight(), -1);
    for (int volume : {s->getMasterVolume(), s->getBgmVolume(), s->getSeVolume(), s->getVoiceVolume(),
                       s->getAmbientVolume()}) {
        EXPECT_EQ(volume, 100);
    }
    const uint32_t keys[] = {1, 2, 64, 128, 256};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s->mKeyAssign[i], keys[i]) << i;
    }
    EXPECT_EQ(s->mCoreNum, 1);
    EXPECT_EQ(s->mpExtraKeyAssign, nullptr);
    EXPECT_NE(TestLog::Since(mMark).find("setResolution: 1, 640*480, Rate(X:0.667, Y:0.667)"), std::string::npos);
}

TEST(SystemLocale, LanguageIsJapaneseOnlyForLocale1041)
{
    const struct {
        const char* locale;
        unsigned lcid;
        int language;
    } cases[] = {{"ja_JP.UTF-8", 1041, 0}, {"en_US.UTF-8", 1033, 1}, {"C", 1033, 1}};
    for (const auto& c : cases) {
        WithLocale(c.locale, [&] {
            // Created inside the body so that the object takes its locale values while LC_ALL is
            // set, and destroyed there too so that the next round's Create finds no instance.
            QZL::System* s = QZL::System::Create();
            EXPECT_EQ(s->mLcid, c.lcid) << c.locale;
            EXPECT_EQ(s->getLanguage(), c.language) << c.locale;
            QZL::System::Destroy();
        });
    }
}

TEST_F(SystemTest, ResolutionRowsAndRates)
{
    mSystem->setResolution(8);
    EXPECT_FLOAT_EQ(mSystem->mRateX, 1280.0f / 960.0f);
    EXPECT_FLOAT_EQ(mSystem->mRateY, 1.0f);
    EXPECT_NE(TestLog::Since(mMark).find("setResolution: 8, 1280*720, Rate(X:1.333, Y:1.000)"), std::string::npos);

    // The base size alone leaves the rates; updateRates recomputes them.
    mSystem->setBaseSize(640, 360);
    EXPECT_FLOAT_EQ(mSystem->mRateX, 1280.0f / 960.0f);
    mSystem->updateRates();
    EXPECT_FLOAT_EQ(mSystem->mRateX, 2.0f);
    EXPECT_FLOAT_EQ(mSystem->mRateY, 2.0f);

    // Rows 0 to 5 are 4:3; 848*480 in row 7 is not exactly 16:9 but still counts as wide.
    const struct {
        int row, width, height;
        bool wide;
    } rows[] = {{0, 320, 240, false},   {1, 640, 480, false},  {2, 800, 600, false},  {3, 1024, 768, false},
                {4, 1280, 960, false},  {5, 1600, 1200, false}, {6, 640, 360, true},   {7, 848, 480, true},
                {8, 1280, 720, true},   {9, 1920, 1080, true}};
    for (const auto& r : rows) {
        mSystem->setResolution(r.row);
        EXPECT_EQ(mSystem->getWidth(), r.width) << r.row;
        EXPECT_EQ(mSystem->getHeight(), r.height) << r.row;
        EXPECT_EQ(mSystem->isWideResolution(), r.wide) << r.row;
    }
}

TEST_F(SystemTest, TableRows)
{
    const int aspects[][2] = {{-1, -1}, {4, 3}, {5, 4}, {15, 9}, {16, 9}, {16, 10}};
    for (int i = 0; i < 6; ++i) {
        // The fields are written directly; the getters look the row up from the current index, so
        // no update step is needed, unlike for the stored rates.
        mSystem->mAspect = i;
        EXPECT_EQ(mSystem->getAspectWidth(), aspects[i][0]) << i;
        EXPECT_EQ(mSystem->getAspectHeight(), aspects[i][1]) << i;
    }
    const int samples[] = {0, 2, 4, 6, 8, 16};
    for (int i = 0; i < 6; ++i) {
        mSystem->mAntialias = i;
        EXPECT_EQ(mSystem->getAntialiasSamples(), samples[i]) << i;
    }
    const int filters[] = {1, 2, 3};  // POINT, LINEAR, ANISOTROPIC
    for (int i = 0; i < 3; ++i) {
        mSystem->mTextureFilter = i;
        EXPECT_EQ(mSystem->getTextureFilter(), filters[i]) << i;
    }
    const int channels[] = {16, 24, 32, 40, 48, 56, 64};
    for (int i = 0; i < 7; ++i) {
        mSystem->mSoundChannel = i;
        EXPECT_EQ(mSystem->getSoundChannelCount(), channels[i]) << i;
    }
}

TEST_F(SystemTest, AntialiasBySamplesKeepsTheIndexWhenNoRowMatches)
{
    EXPECT_EQ(mSystem->setAntialiasBySamples(16), 5);
    EXPECT_EQ(mSystem->getAntialiasSamples(), 16);
    // No row has 3 samples, so the result is 0 and index 5 stays. The result 0 alone does not show
    // a failure, because 0 samples is row 0 and returns the same.
    EXPECT_EQ(mSystem->setAntialiasBySamples(3), 0);
    EXPECT_EQ(mSystem->mAntialias, 5);
    EXPECT_EQ(mSystem->setAntialiasBySamples(0), 0);
    EXPECT_EQ(mSystem->mAntialias, 0);
}

TEST_F(SystemTest, FlagsSetAndClearOnlyTheirBits)
{
    mSystem->setFlags(QZL::SYSFLAG_VSYNC | QZL::SYSFLAG_REVERB);
    mSystem->setFlags(QZL::SYSFLAG_FULLSCREEN);
    // setFlags adds to the bits already set: 0x208 from the first call plus 0x4 from the second.
    EXPECT_EQ(mSystem->testFlags(0xFFFFFFFFu), 0x20Cu);
    mSystem->clearFlags(QZL::SYSFLAG_FULLSCREEN);
    EXPECT_EQ(mSystem->mFlags, 0x208u);
    EXPECT_EQ(mSystem->testFlags(QZL::SYSFLAG_FULLSCREEN), 0u);
    EXPECT_EQ(mSystem->testFlags(QZL::SYSFLAG_REVERB), 0x200u);
}

// Indexes read from a file may lie outside their tables: they stand for the default row.
TEST_F(SystemTest, OutOfRangeIndexesFallBackToTheDefaultRow)
{
    mSystem->setResolution(8);
    mSystem->setResolution(10);
    EXPECT_EQ(mSystem->mResolution, 1);
    EXPECT_EQ(mSystem->getWidth(), 640);
    EXPECT_FLOAT_EQ(mSystem->mRateY, 480.0f / 720.0f);
    mSystem->setResolution(-1);
    EXPECT_EQ(mSystem->mResolution, 1);

    // Direct writes bypass the fallback in setResolution, so each getter has to cope by itself. 6
    // and 3 lie just past the end of their tables.
    mSystem->mResolution = 1000;
    mSystem->mAspect = 6;
    mSystem->mAntialias = -1;
    mSystem->mTextureFilter = 3;
    mSystem->mSoundChannel = 0x7FFFFFFF;
    EXPECT_EQ(mSystem->getWidth(), 640);
    EXPECT_EQ(mSystem->getHeight(), 480);
    EXPECT_FALSE(mSystem->isWideResolution());
    EXPECT_EQ(mSystem->getAspectWidth(), -1);
    EXPECT_EQ(mSystem->getAntialiasSamples(), 0);
    EXPECT_EQ(mSystem->getTextureFilter(), 2);
    EXPECT_EQ(mSystem->getSoundChannelCount(), 32);

    mSystem->mAspect = 4;  // valid values stay
    mSystem->resetInvalidIndices();
    EXPECT_EQ(mSystem->mResolution, 1);
    EXPECT_EQ(mSystem->mAspect, 4);
    EXPECT_EQ(mSystem->mAntialias, 0);
    // The reset stores indexes, not table values: filter index 1 reads as 2 and sound index 2 as
    // 32.
    EXPECT_EQ(mSystem->mTextureFilter, 1);
    EXPECT_EQ(mSystem->mSoundChannel, 2);
}

TEST(SystemSingleton, SecondConstructionAndDestructionAssert)
{
    s_asserts.clear();
    QZL::SetAssertHook(RecordAssert);
    QZL::System* first = QZL::System::Create();
    // The assert is only recorded and the run goes on: the second object takes over as the
    // instance, and the first is reachable only through its local pointer.
    QZL::System* second = QZL::System::Create();
    ASSERT_EQ(s_asserts.size(), 1u);
    EXPECT_EQ(s_asserts[0], "!mpInstance && \"Already instance constructed.\"");
    EXPECT_EQ(QZL::System::getInstance(), second);
    QZL::System::Destroy();  // deletes the second
    EXPECT_EQ(QZL::System::getInstance(), nullptr);
    // Destroy cannot reach the first object, so its destructor and the release of its memory are
    // done by hand, with the area it was created in. The instance is already null, which brings
    // the second assert, so the hook has to stay installed until this is done.
    first->~System();
    QZL::Memory::Allocater::Free(first, QZL::Memory::AREA_TYPE_SYS);
    QZL::SetAssertHook(nullptr);
    ASSERT_EQ(s_asserts.size(), 2u);
    EXPECT_EQ(s_asserts[1], "mpInstance && \"Already instance destructed.\"");
    QZL::System::Destroy();  // nothing left: no effect
    EXPECT_EQ(s_asserts.size(), 2u);
}

}  // namespace
