// Texture handles, lookups, texture resources from files (also loaded on the load thread)
// and the bitmap font, drawn on the device and read back.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLTextureResource.h"
#include "Graphics/QZLTexture.h"
#include "Utility/QZLRandom.h"
#include "common/Graphics/DeviceFixture.h"
#include "win/WinKernel.h"

namespace {

int s_asserts = 0;
bool CountAssert(const char*, const char*, unsigned)
{
    ++s_asserts;
    return true;
}

// A PNG of width x height RGBA pixels (0xAARRGGBB words).
std::vector<uint8_t> Png(int width, int height, const std::vector<uint32_t>& argb)
{
    std::vector<uint8_t> rgba;
    for (uint32_t p : argb) {
        rgba.push_back(static_cast<uint8_t>(p >> 16));
        rgba.push_back(static_cast<uint8_t>(p >> 8));
        rgba.push_back(static_cast<uint8_t>(p));
        rgba.push_back(static_cast<uint8_t>(p >> 24));
    }
    std::vector<uint8_t> file;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &file, width, height, 4, rgba.data(), width * 4);
    return file;
}

class TextureTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        s_asserts = 0;
        QZL::SetAssertHook(CountAssert);
        char name[] = "/tmp/lumivale-tex-XXXXXX";
        folder = mkdtemp(name) ? name : "/tmp";
        QZL::IO::FileManager::Create();
        QZL::IO::Resource::ResourceManager::Create();
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::TextureReadCallback());
    }
    void TearDown() override
    {
        GLTEX_SetTable(nullptr, 0);
        GLTEX_SetIdCallback(nullptr);
        GLTEX_FontClear();
        QZL::IO::FileManager::Destroy();
        QZL::IO::Resource::ResourceManager::Destroy();
        std::string command = "rm -rf '" + folder + "'";
        if (::system(command.c_str()) != 0) {
        }
        DeviceFixture::TearDown();
    }
    std::string Write(const std::string& relative, const std::vector<uint8_t>& bytes)
    {
        std::string path = folder + "/" + relative;
        std::string command = "mkdir -p '" + path.substr(0, path.rfind('/')) + "'";
        EXPECT_EQ(::system(command.c_str()), 0);
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        return path;
    }
    static void Wait()
    {
        for (int i = 0; i < 10000 && QZL::IO::FileManager::GetState() != QZL::IO::FileManager::STATE_IDLE; ++i) {
            usleep(1000);
        }
    }

    std::string folder;
};

TEST_F(TextureTest, LoadedTexturesAreFoundByUpperCasedBaseNameAndById)
{
    std::string path = Write("data/texture/ui/Title_Logo.png", Png(20, 12, std::vector<uint32_t>(240, 0xFF102030)));
    size_t mark = TestLog::Mark();
    _GL2DOBJ_T* logo = GLTEX_Load(path.c_str());  // not loaded before: loaded now, with a warning
    ASSERT_NE(logo, nullptr);
    EXPECT_NE(TestLog::Since(mark).find("GLTEX_Load: WARNING リソースが事前にロードされていない"), std::string::npos);
    EXPECT_EQ(static_cast<uint32_t>(logo->id), HashFNV1("TITLE_LOGO", 10));
    EXPECT_EQ(logo->id, GLTEX_GetPathId("data/texture/ui/Title_Logo.png"));
    // The id upper-cases every byte of the name, the trail bytes of double-byte characters
    // too: "テスト" is 83 65 83 58 83 67, its upper case 83 45 83 58 83 47.
    EXPECT_EQ(static_cast<uint32_t>(GLTEX_GetPathId("data/texture/テスト.png")), HashFNV1("\x83\x45\x83\x58\x83\x47", 6));
    EXPECT_FLOAT_EQ(logo->width, 20.0f);
    EXPECT_FLOAT_EQ(logo->height, 12.0f);
    EXPECT_EQ(logo->format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(logo->texture->GetLevelCount(), 5u);  // a full chain outside "_nmip" folders

    _GL2DOBJ_T* table[3] = {nullptr, logo, nullptr};
    GLTEX_SetTable(table, 3);
    EXPECT_EQ(GLTEX_Find("title_logo"), logo);
    EXPECT_EQ(GLTEX_Find("Title_Logo.png"), nullptr);
    EXPECT_EQ(GLTEX_Find(std::string(64, 'a').c_str()), nullptr);  // longer than the name buffer
    // "FBF" is the screen copy, never a table entry of that name.
    _GL2DOBJ_T fake = {1, 1, D3DFMT_A8R8G8B8, nullptr, static_cast<int32_t>(HashFNV1("FBF", 3))};
    table[0] = &fake;
    EXPECT_EQ(GLTEX_Find("fbf"), nullptr);

    EXPECT_EQ(GLTEX_GetById(0), nullptr);
    EXPECT_EQ(GLTEX_GetById(logo->id), logo);
    GLTEX_SetIdCallback([](int id) { return id == 5 ? static_cast<int>(HashFNV1("TITLE_LOGO", 10)) : id; });
    EXPECT_EQ(GLTEX_GetById(5), logo);
    EXPECT_EQ(GLTEX_GetById(6), nullptr);

    // A handle of a resource borrows its texture: releasing it leaves the texture alone.
    IDirect3DTexture9* texture = logo->texture;
    GLTEX_Release(&logo);
    EXPECT_EQ(logo, nullptr);
    EXPECT_EQ(texture->GetLevelCount(), 5u);
    GLTEX_Release(&logo);  // a null handle is ignored
}

TEST_F(TextureTest, TexturesBuiltOnTheLoadThreadDrawWhenLookedUp)
{
    std::vector<uint32_t> texels(64);
    for (int i = 0; i < 64; ++i) {
        texels[i] = 0xFF000000u | static_cast<uint32_t>(i * 4) << 16 | static_cast<uint32_t>(255 - i * 4);
    }
    std::string path = Write("data/texture/interface_nmip/Cells.png", Png(8, 8, texels));
    uint32_t handle = QZL::IO::FileManager::Load(QZL::Path(path.c_str()), false);
    ASSERT_NE(handle, 0u);
    Wait();
    size_t mark = TestLog::Mark();
    _GL2DOBJ_T* cells = GLTEX_Load(path.c_str());
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(TestLog::Since(mark).find("GLTEX_Load: WARNING"), std::string::npos);
    EXPECT_EQ(cells->texture->GetLevelCount(), 1u);  // "_nmip": one level

    // One texel per pixel: the one-texel inset on the left and top is the caller's to mind.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    const float rect[4] = {4.5f, 4.5f, 7.0f, 7.0f};
    const float source[4] = {0.0f, 0.0f, 8.0f, 8.0f};
    GLTEX_Draw(cells, rect, source, 0xFFFFFFFF);
    DWORD blending = 1;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blending);
    EXPECT_EQ(blending, 0u);  // an opaque colour draws without blending
    std::vector<uint32_t> pixels = Read();
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            ASSERT_EQ(At(pixels, 5 + x, 5 + y), texels[(y + 1) * 8 + x + 1] & 0xFFFFFF) << x << "," << y;
        }
    }
    GLTEX_Draw(cells, rect, source, 0x80FFFFFF);
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blending);
    EXPECT_EQ(blending, 1u);
    GLTEX_Release(&cells);
    QZL::IO::FileManager::Release(handle);
}

TEST_F(TextureTest, CreatedTexturesAreOwnedAndCleared)
{
    _GL2DOBJ_T* target = GLTEX_Create(16.0f, 8.0f, D3DFMT_A8R8G8B8);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->id, -1);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(target->texture->GetSurfaceLevel(0, &surface), D3D_OK);
    std::vector<uint32_t> texels = Read(surface);
    EXPECT_EQ(texels[0], 0u);
    EXPECT_EQ(texels[16 * 8 - 1], 0u);
    surface->Release();
    GLTEX_Release(&target);
    EXPECT_EQ(target, nullptr);
}

TEST_F(TextureTest, TextureResourcesFollowTheNoMipRuleAndReportFailures)
{
    using QZL::IO::Resource::TextureResource;
    std::vector<uint8_t> png = Png(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF));
    TextureResource full;
    ASSERT_TRUE(full.Create("data/texture/a.png", png.data(), static_cast<uint32_t>(png.size())));
    EXPECT_EQ(static_cast<IDirect3DTexture9*>(full.mpTexture)->GetLevelCount(), 3u);
    EXPECT_EQ(full.mWidth, 4u);
    TextureResource single;
    ASSERT_TRUE(single.Create("data/texture/interface_nmip/a.png", png.data(), static_cast<uint32_t>(png.size())));
    EXPECT_EQ(static_cast<IDirect3DTexture9*>(single.mpTexture)->GetLevelCount(), 1u);
    size_t mark = TestLog::Mark();
    const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    TextureResource broken;
    EXPECT_FALSE(broken.Create("data/texture/broken.png", junk, sizeof(junk)));
    EXPECT_EQ(broken.mpTexture, nullptr);
    // The loader's reason comes first, then the failure.
    const std::string log = TestLog::Since(mark);
    const size_t reason = log.find("d3dx9: image refused: the 8-byte file begins 01 02 03 04 05 06 07 08");
    const size_t failure = log.find("テクスチャ生成失敗[data/texture/broken.png] D3DXERR_INVALIDDATA");
    EXPECT_NE(reason, std::string::npos) << log;
    EXPECT_NE(failure, std::string::npos) << log;
    EXPECT_LT(reason, failure);
    EXPECT_GE(s_asserts, 1);  // the error is fatal
}

// ---- The bitmap font ----

class FontTest : public TextureTest {
protected:
    // A 64 x 64 atlas of 32 x 32 cells, two a row: red "A", green "B", blue "■", and a white
    // fourth cell; the glyph list also names "A" a second time.
    void SetUp() override
    {
        TextureTest::SetUp();
        device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &atlas, nullptr);
        D3DLOCKED_RECT locked;
        atlas->LockRect(0, &locked, nullptr, 0);
        const uint32_t cells[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
        for (int y = 0; y < 64; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < 64; ++x) {
                row[x] = cells[(y / 32) * 2 + x / 32];
            }
        }
        atlas->UnlockRect(0);
        font = {64.0f, 64.0f, D3DFMT_A8R8G8B8, atlas, 7};
        const char list[] = "02xxxxAB■A";
        GLTEX_FontSetup(&font, reinterpret_cast<const uint8_t*>(list), sizeof(list) - 1);
        system->mTextureFilter = kLinearRow;  // glyphs at their own size still sample by point
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    }
    void TearDown() override
    {
        atlas->Release();
        TextureTest::TearDown();
    }

    IDirect3DTexture9* atlas = nullptr;
    _GL2DOBJ_T font;
    const float kScale = 4.0f / 3.0f;  // glyph box 32 x 32
};

TEST_F(FontTest, TheGlyphListNumbersFirstOccurrences)
{
    EXPECT_EQ(GLTEX_FontGetGlyph('A'), 0);
    EXPECT_EQ(GLTEX_FontGetGlyph('B'), 1);
    EXPECT_EQ(GLTEX_FontGetGlyph(0x81A1), 2);
    EXPECT_EQ(GLTEX_FontGetCounter(), 4);
    EXPECT_EQ(GLTEX_FontGetGlyph('C'), -1);
    // A list whose header holds no number cannot place glyphs: it is not used.
    GLTEX_FontSetup(&font, reinterpret_cast<const uint8_t*>("xxxxxxAB"), 8);
    EXPECT_EQ(GLTEX_FontGetGlyph('A'), -1);
    GLTEX_FontSetup(&font, reinterpret_cast<const uint8_t*>("16"), 2);
    EXPECT_EQ(GLTEX_FontGetCounter(), 0);
}

TEST_F(FontTest, TextMeasuresAndCounts)
{
    EXPECT_FLOAT_EQ(GLTEX_GetTextStartX("AB", 1, 100.0f, 1.0f), 86.0f);
    EXPECT_FLOAT_EQ(GLTEX_GetTextStartX("■", 1, 100.0f, 1.0f), 89.0f);
    EXPECT_FLOAT_EQ(GLTEX_GetTextStartX("A B\nlonger", 2, 100.0f, 2.0f), 16.0f);
    EXPECT_FLOAT_EQ(GLTEX_GetTextStartX("AB", 0, 100.0f, 1.0f), 100.0f);
    EXPECT_EQ(GLTEX_CountChars("A■B"), 3);
    EXPECT_EQ(GLTEX_CountChars(""), 0);
    const struct {
        uint8_t c;
        int charClass;
        bool lead;
    } cases[] = {{0, 0, false}, {32, 0, false}, {33, 1, false}, {128, 1, false}, {0x81, 2, true},
                 {0x9F, 2, true}, {0xA0, 1, false}, {0xDF, 1, false}, {0xE0, 2, true}, {0xFC, 2, true},
                 {0xFD, 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(GLTEX_GetCharClass(c.c), c.charClass) << static_cast<int>(c.c);
        EXPECT_EQ(GLTEX_IsLeadByte(c.c), c.lead) << static_cast<int>(c.c);
    }
}

TEST_F(FontTest, GlyphsShowTheirCellsAndMissingCharactersTheSquare)
{
    GLTEX_DrawTextColor("A", 10.0f, 10.0f, kScale, kScale, 0xFFFFFFFF, 0.0f, 0);
    GLTEX_DrawTextColor("C", 60.0f, 10.0f, kScale, kScale, 0xFFFFFFFF, 0.0f, 0);   // not in the list: "■"
    GLTEX_DrawTextColor("B\nA", 110.0f, 60.0f, kScale, kScale, 0xFFFFFFFF, 0.0f, 0);
    std::vector<uint32_t> pixels = Read();
    // Every pixel of the 32 x 32 box samples its own cell, the edge pixels too.
    EXPECT_EQ(At(pixels, 10, 10), 0xFF0000u);
    EXPECT_EQ(At(pixels, 41, 41), 0xFF0000u);
    EXPECT_EQ(At(pixels, 42, 20), 0u);
    EXPECT_EQ(At(pixels, 61, 20), 0x0000FFu);
    EXPECT_EQ(At(pixels, 120, 70), 0x00FF00u);
    EXPECT_EQ(At(pixels, 120, 60 + 35 + 10), 0xFF0000u);  // the next line, 26 x 4/3 lower
    DWORD filter = 0;
    device->GetSamplerState(0, D3DSAMP_MAGFILTER, &filter);
    EXPECT_EQ(filter, static_cast<DWORD>(D3DTEXF_LINEAR));  // back to the settings filter
}

TEST_F(FontTest, ARevealCountFadesCharactersInOneAfterAnother)
{
    // Box 32, advance 18.67: each character has pixels no neighbour covers.
    GLTEX_DrawTextColor("AAAAA", 10.0f, 10.0f, kScale, kScale, 0xFFFFFFFF, 3.5f, 0);
    std::vector<uint32_t> pixels = Read();
    const int expected[5] = {148, 106, 63, 21, 0};  // alpha x 3.5/6, 2.5/6, 1.5/6, 0.5/6, none
    for (int k = 0; k < 5; ++k) {
        int x = static_cast<int>(10.0f + 18.6667f * k + 16.0f);
        EXPECT_NEAR(static_cast<int>(At(pixels, x, 20) >> 16), expected[k], 1) << k;
    }
}

}  // namespace
