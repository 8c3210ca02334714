// Drops on screen: a pixel probe finds a drop's quad drawn from the interface texture.
#include <stb/stb_image_write.h>

#include "Action/Juwel.h"
#include "Graphics/QZLTexture.h"
#include "Stage/StageTestSupport.h"

namespace {

using StageTest::StageFixture;
using StageTest::kClear;

// Every byte is 0xFF, alpha included, so the picture is opaque white and a drawn quad stands out
// from the clear colour.
std::vector<uint8_t> WhitePng(int size)
{
    const std::vector<uint8_t> rgba(static_cast<size_t>(size * size * 4), 0xFF);
    std::vector<uint8_t> file;
    stbi_write_png_to_func(
        [](void* context, void* data, int n) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            // The encoder may hand over its output in several pieces, so each is appended to the
            // vector passed as context.
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
        },
        &file, size, size, 4, rgba.data(), size * 4);
    return file;
}

class JuwelDrawTest : public StageFixture {
protected:
    void SetUp() override
    {
        StageFixture::SetUp();
        using namespace QZL::IO;
        FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) TextureReadCallback());
        const std::string path = folder + "/IF00_JP.png";
        const std::vector<uint8_t> png = WhitePng(64);
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(png.data(), 1, png.size(), file);
        fclose(file);
        texture = GLTEX_Load(path.c_str());
        ASSERT_NE(texture, nullptr);
        table[0] = texture;
        // The table is a member of the fixture, so TearDown takes it out of use before the fixture
        // goes.
        GLTEX_SetTable(table, 1);
        JUWEL_Init();
    }
    void TearDown() override
    {
        JUWEL_Term();
        GLTEX_SetTable(nullptr, 0);
        StageFixture::TearDown();
    }

    _GL2DOBJ_T* texture = nullptr;
    _GL2DOBJ_T* table[1] = {};
};

TEST_F(JuwelDrawTest, ADropIsAQuadAtItsPlace)
{
    // A frame without drops shows the middle pixel clear; without it the later difference would
    // prove nothing.
    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(At(pixels, 160, 120), kClear & 0xFFFFFF);

    const float at[3] = {0.0f, 4.0f, 0.0f};
    JUWEL_Spawn(1, at, 3);
    _JUWEL_T* j = JUWEL_Get(0);
    // Any speed from the spawn would carry the drop off the probed pixel.
    j->vx = j->vy = 0.0f;  // it stays where it is
    pixels = Frame();
    EXPECT_NE(At(pixels, 160, 120), kClear & 0xFFFFFF);
    // The corner must stay clear, which rules out a quad that fills the whole view.
    EXPECT_EQ(At(pixels, 20, 20), kClear & 0xFFFFFF);
}

}  // namespace
