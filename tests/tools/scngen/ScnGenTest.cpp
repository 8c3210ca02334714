// Stage parameter generator: a tiny recipe read back through the stage's and the water's own
// readers (named members set, the rest the writers' defaults), and refusals of bad members.
#include <gtest/gtest.h>

#include "Action/Stage/Stage.h"
#include "Action/Stage/StageWater.h"
#include "GenJson.h"
#include "ScnGen.h"

namespace {

// Uses EXPECT, so a broken literal marks the test as failed and reports the parser's message
// without ending the test at this point.
picojson::value Json(const char* text)
{
    picojson::value v;
    std::string error;
    EXPECT_TRUE(GenJson::Parse(text, v, &error)) << error;
    return v;
}

TEST(ScnGen, BlocksReadBackThroughTheStageReaders)
{
    StageWriter::ScnBlock scn;
    std::string error;
    // Scalars, a colour in hex and an array are set in one recipe. The array is shorter than its
    // member: 0.5 and 2 fill the first two elements, and the third is read back as 0.
    ASSERT_TRUE(ScnGen::BuildScn(Json(R"({"flags": 3, "minX": -7.5, "fogColor": "#FF102030",
                                          "stageParam": [0.5, 2]})"),
                                 scn, &error))
        << error;
    const std::vector<uint8_t> bytes = StageWriter::WriteScn(scn);
    _STAGE_SCN_T read;
    // The readers must accept the bytes before the fields are compared, since a refused block
    // would leave them without meaning.
    ASSERT_TRUE(STAGE_ParseScn(bytes.data(), bytes.size(), &read));
    EXPECT_EQ(read.flags, 3u);
    EXPECT_EQ(read.minX, -7.5f);
    EXPECT_EQ(read.fogColor, 0xFF102030u);
    EXPECT_EQ(read.stageParam[0], 0.5f);
    EXPECT_EQ(read.stageParam[1], 2.0f);
    EXPECT_EQ(read.stageParam[2], 0.0f);
    // The expected value comes from a fresh block instead of a written number, so the test still
    // holds if the default is changed.
    EXPECT_EQ(read.maxX, StageWriter::ScnBlock().maxX);  // not named: the default

    StageWriter::WatBlock wat;
    ASSERT_TRUE(ScnGen::BuildWat(Json(R"({"originX": 1.0, "depth": 4.0, "directionLightColor": [1, 0.5, 0.25]})"),
                                 wat, &error))
        << error;
    const std::vector<uint8_t> water = StageWriter::WriteWat(wat);
    _STGWATER_PARAM_T param;
    ASSERT_TRUE(STGWATER_Parse(water.data(), water.size(), &param));
    EXPECT_EQ(param.originX, 1.0f);
    EXPECT_EQ(param.depth, 4.0f);
    EXPECT_EQ(param.width, StageWriter::WatBlock().width);
}

TEST(ScnGen, BadMembersAreRefusedByName)
{
    // A colour that is not hex, text where a number belongs, and an array with one wrong element,
    // which is enough to refuse the whole member.
    const char* bad[] = {R"({"fogColor": "blue"})", R"({"minX": "left"})", R"({"stageParam": [1, "x"]})"};
    for (const char* text : bad) {
        StageWriter::ScnBlock scn;
        std::string error;
        EXPECT_FALSE(ScnGen::BuildScn(Json(text), scn, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    std::string error;
    // The stage has valid parameters but no "file", so the recipe must be refused with a message
    // that names the absent member.
    EXPECT_FALSE(ScnGen::BuildRecipe(Json(R"({"stages": [{"scn": {"minX": 1}}]})"), "/tmp", &error));
    EXPECT_NE(error.find("file"), std::string::npos);
}

}  // namespace
