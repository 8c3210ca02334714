// Binary layouts of the PMD and VMD writers (the text writers are read back by the engine's
// own model and motion tests).
#include <gtest/gtest.h>

#include <cstring>

#include "ModelWriter.h"

namespace {

// Reads a value at any byte offset. memcpy is needed because offsets such as 283 are not aligned
// for a 32-bit read. The bytes are taken in the machine's own order, and the caller must keep
// offset + sizeof(T) within the buffer.
template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset)
{
    T value;
    memcpy(&value, &bytes[offset], sizeof(value));
    return value;
}

TEST(ModelWriterTest, PmdTablesLieWhereTheirCountsSay)
{
    ModelWriter::PmdModel model;
    model.vertices.resize(2);
    model.vertices[1].bones[1] = 7;
    model.vertices[1].weight = 40;
    model.indices = {0, 1, 0};
    model.materials.resize(1);
    model.materials[0].faceIndexCount = 3;
    model.materials[0].texture = std::string(25, 't');  // cut to its 20-byte field
    model.bones.resize(1);
    model.bones[0].name = "root";
    model.bones[0].head.y = 2.5f;
    std::vector<uint8_t> bytes = ModelWriter::WritePmd(model);
    EXPECT_EQ(memcmp(bytes.data(), "Pmd", 3), 0);
    // 283 bytes of header come before the vertex count, so the 38-byte vertex records start at
    // 287.
    EXPECT_EQ(At<uint32_t>(bytes, 283), 2u);
    const size_t vertex1 = 287 + 38;
    EXPECT_EQ(At<uint16_t>(bytes, vertex1 + 34), 7u);
    EXPECT_EQ(bytes[vertex1 + 36], 40u);
    const size_t faces = 287 + 2 * 38;
    EXPECT_EQ(At<uint32_t>(bytes, faces), 3u);
    // The face list is a 32-bit count and three 16-bit indices, 10 bytes in all.
    const size_t materials = faces + 4 + 3 * 2;
    EXPECT_EQ(At<uint32_t>(bytes, materials), 1u);
    EXPECT_EQ(At<uint32_t>(bytes, materials + 4 + 46), 3u);
    // The texture name fills bytes 50 to 69 of the 70-byte material record. A 't' in the last one
    // shows that the cut name uses the whole field with no terminator, and the right bone count
    // just after it shows that nothing spilled over.
    EXPECT_EQ(bytes[materials + 4 + 69], 't');
    const size_t bones = materials + 4 + 70;
    EXPECT_EQ(At<uint16_t>(bytes, bones), 1u);
    // The bone was given no parent, which is stored as 0xFFFF straight after the 20-byte name.
    EXPECT_EQ(At<uint16_t>(bytes, bones + 2 + 20), 0xFFFFu);
    EXPECT_FLOAT_EQ(At<float>(bytes, bones + 2 + 27 + 4), 2.5f);
}

TEST(ModelWriterTest, VmdRecordsAre111Bytes)
{
    ModelWriter::VmdMotion motion;
    motion.keys.resize(2);
    motion.keys[1].bone = "arm";
    motion.keys[1].frame = 42;
    motion.keys[1].rotation.w = 0.5f;
    std::vector<uint8_t> bytes = ModelWriter::WriteVmd(motion);
    EXPECT_EQ(memcmp(bytes.data(), "Voc", 3), 0);
    EXPECT_EQ(At<uint32_t>(bytes, 50), 2u);
    // The key count sits at 50 and the records start at 54, so the second one is at 165.
    const size_t second = 54 + 111;
    // Four bytes are compared so that the terminator after "arm" is checked as well.
    EXPECT_EQ(memcmp(&bytes[second], "arm", 4), 0);
    EXPECT_EQ(At<uint32_t>(bytes, second + 15), 42u);
    EXPECT_FLOAT_EQ(At<float>(bytes, second + 31 + 12), 0.5f);
    // 54 + 222 + 12 = 288: twelve more bytes follow the last key, even though the motion holds
    // nothing but keys.
    EXPECT_EQ(bytes.size(), 54u + 2 * 111 + 12);
}

TEST(ModelWriterTest, TextFormatsUseCrLfAndTheirHeaders)
{
    ModelWriter::QzlModel model;
    std::string text = ModelWriter::WriteQzlModel(model);
    // rfind with position 0 can match only at the start of the text, so this is a prefix test.
    EXPECT_EQ(text.rfind("QZL Model Format Text Ver 0.8\r\n", 0), 0u);
    // The first line feed must directly follow the first carriage return.
    EXPECT_EQ(text.find('\n') - 1, text.find('\r'));
    ModelWriter::Motion motion;
    EXPECT_EQ(ModelWriter::WriteQzlMotion(motion).rfind("QZL Animation Format Text Ver 0.8\r\n", 0), 0u);
    EXPECT_EQ(ModelWriter::WriteQzaMotion(motion).rfind("QZA\r\n", 0), 0u);
    EXPECT_EQ(ModelWriter::WriteQzmModel(ModelWriter::QzmModel()).rfind("QZM\r\n", 0), 0u);
}

}  // namespace
