// Image files into textures: our DDS reader (uncompressed and DXT) and stb_image's formats.
#include <gtest/gtest.h>
#include <unistd.h>

#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9Tex.h"
#include "win/WinUser.h"

namespace {

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A DDS header; pixel data is appended by the caller.
std::vector<uint8_t> DdsHeader(uint32_t width, uint32_t height, uint32_t mips, uint32_t pfFlags, uint32_t fourCC,
                               uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    std::vector<uint8_t> bytes(128, 0);
    memcpy(bytes.data(), "DDS ", 4);
    Put32(bytes, 4, 124);
    Put32(bytes, 8, 0x1007 | (mips > 1 ? 0x20000 : 0));
    Put32(bytes, 12, height);
    Put32(bytes, 16, width);
    Put32(bytes, 28, mips);
    Put32(bytes, 76, 32);
    Put32(bytes, 80, pfFlags);
    Put32(bytes, 84, fourCC);
    Put32(bytes, 88, bits);
    Put32(bytes, 92, r);
    Put32(bytes, 96, g);
    Put32(bytes, 100, b);
    Put32(bytes, 104, a);
    return bytes;
}

void Append32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

std::vector<uint8_t> Png(int width, int height, int channels, const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> file;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &file, width, height, channels, pixels.data(), width * channels);
    return file;
}

class D3DX9TexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "D3DX9TexTest";
        RegisterClassExA(&windowClass);
        window = CreateWindowExA(0, "D3DX9TexTest", "d3dx", 0, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 16;
        pp.BackBufferHeight = 16;
        pp.hDeviceWindow = window;
        pp.Windowed = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &device), D3D_OK);
    }
    void TearDown() override
    {
        if (texture) {
            texture->Release();
        }
        device->Release();
        d3d->Release();
        DestroyWindow(window);
    }

    HRESULT Load(const std::vector<uint8_t>& file, UINT levels = D3DX_DEFAULT, D3DFORMAT format = D3DFMT_UNKNOWN,
                 D3DCOLOR key = 0, UINT width = 0, DWORD filter = D3DX_FILTER_BOX)
    {
        if (texture) {
            texture->Release();
            texture = nullptr;
        }
        return D3DXCreateTextureFromFileInMemoryEx(device, file.data(), static_cast<UINT>(file.size()), width, width,
                                                   levels, 0, format, D3DPOOL_MANAGED, filter, D3DX_FILTER_BOX, key,
                                                   &info, nullptr, &texture);
    }
    // Level pixels as 32-bit words.
    std::vector<uint32_t> Level(UINT level)
    {
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> out(desc.Width * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y) {
            memcpy(&out[y * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, desc.Width * 4);
        }
        texture->UnlockRect(level);
        return out;
    }

    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info;
};

TEST_F(D3DX9TexTest, UncompressedDdsKeepsItsLevelsAndGeneratesTheRest)
{
    // 4 x 4 and 2 x 2 levels in the file; 1 x 1 is made by averaging.
    std::vector<uint8_t> dds = DdsHeader(4, 4, 2, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    for (int i = 0; i < 16; ++i) {
        Append32(dds, 0xFF000000u | static_cast<uint32_t>(i * 16));
    }
    const uint32_t second[4] = {0x80FF0000, 0x8000FF00, 0x800000FF, 0x80FFFFFF};
    for (uint32_t p : second) {
        Append32(dds, p);
    }
    ASSERT_EQ(Load(dds), D3D_OK);
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(info.MipLevels, 2u);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    EXPECT_EQ(Level(0)[5], 0xFF000050u);
    std::vector<uint32_t> level1 = Level(1);
    EXPECT_EQ(std::vector<uint32_t>(level1.begin(), level1.end()), std::vector<uint32_t>(second, second + 4));
    EXPECT_EQ(Level(2)[0], 0x80808080u);  // the average of the four, rounded

    // A file cut short keeps the levels it holds.
    dds.resize(128 + 64 + 8);
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(dds.data(), static_cast<UINT>(dds.size()), &info), D3D_OK);
    EXPECT_EQ(info.MipLevels, 1u);
}

// The file form reads the whole file and takes the same options; a missing file is an invalid call.
TEST_F(D3DX9TexTest, FileFormTakesTheOptionsOfTheMemoryForm)
{
    std::vector<uint8_t> dds = DdsHeader(4, 4, 2, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    for (int i = 0; i < 16 + 4; ++i) {
        Append32(dds, 0xFF102030u);
    }
    char path[] = "/tmp/d3dx9tex-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, dds.data(), dds.size()), static_cast<ssize_t>(dds.size()));
    close(fd);
    EXPECT_EQ(D3DXCreateTextureFromFileExA(device, path, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                           D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_FILTER_POINT, 0, &info, nullptr,
                                           &texture),
              D3D_OK);
    unlink(path);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(Level(0)[0], 0xFF102030u);

    IDirect3DTexture9* none = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileExA(device, path, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                           D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_FILTER_POINT, 0, nullptr, nullptr,
                                           &none),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);
}

TEST_F(D3DX9TexTest, MaskedFormatsBecomeThirtyTwoBitTextures)
{
    const struct {
        uint32_t pfFlags, bits, r, g, b, a;
        uint32_t pixel;
        D3DFORMAT infoFormat;
        uint32_t expected;
    } cases[] = {
        {0x40, 16, 0xF800, 0x7E0, 0x1F, 0, 0xF81F, D3DFMT_R5G6B5, 0xFFFF00FF},
        {0x41, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0x03E0, D3DFMT_A1R5G5B5, 0x0000FF00},
        {0x41, 16, 0xF00, 0xF0, 0xF, 0xF000, 0x8F08, D3DFMT_A4R4G4B4, 0x88FF0088},
        {0x20000, 8, 0xFF, 0, 0, 0, 0x40, D3DFMT_L8, 0xFF404040},
        {0x2, 8, 0, 0, 0, 0xFF, 0x40, D3DFMT_A8, 0x40000000},
        {0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0x123456, D3DFMT_R8G8B8, 0xFF123456},
        {0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0x80563412, D3DFMT_A8B8G8R8, 0x80123456},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> dds = DdsHeader(1, 1, 1, c.pfFlags, 0, c.bits, c.r, c.g, c.b, c.a);
        for (uint32_t i = 0; i < c.bits / 8; ++i) {
            dds.push_back(static_cast<uint8_t>(c.pixel >> (8 * i)));
        }
        ASSERT_EQ(Load(dds), D3D_OK) << c.infoFormat;
        EXPECT_EQ(info.Format, c.infoFormat);
        EXPECT_EQ(Level(0)[0], c.expected) << c.infoFormat;
    }
}

TEST_F(D3DX9TexTest, DxtStaysCompressedUnlessLevelsMustBeMade)
{
    std::vector<uint8_t> dds = DdsHeader(4, 4, 1, 0x4, D3DFMT_DXT1, 0, 0, 0, 0, 0);
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};  // all red
    dds.insert(dds.end(), block, block + 8);
    ASSERT_EQ(Load(dds, D3DX_FROM_FILE), D3D_OK);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    ASSERT_EQ(Load(dds), D3D_OK);  // a full chain: decoded, then filtered
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(info.Format, D3DFMT_DXT1);  // the image's own format
    EXPECT_EQ(texture->GetLevelCount(), 3u);
    EXPECT_EQ(Level(2)[0], 0xFFFF0000u);
}

TEST_F(D3DX9TexTest, BrokenFilesAreInvalidData)
{
    std::vector<uint8_t> header = DdsHeader(4, 4, 1, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    std::vector<uint8_t> cube = header;
    Put32(cube, 112, 0x200);
    std::vector<uint8_t> huge = DdsHeader(100000, 4, 1, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    std::vector<uint8_t> badSize = header;
    Put32(badSize, 4, 100);
    std::vector<uint8_t> unknown = DdsHeader(4, 4, 1, 0x4, 0x31495441, 0, 0, 0, 0, 0);
    const std::vector<uint8_t> files[] = {header, cube, huge, badSize, unknown, {'D', 'D', 'S', ' ', 1},
                                          {0x89, 'P', 'N', 'G', 0, 0, 0, 0}};
    for (const auto& file : files) {
        EXPECT_EQ(Load(file), D3DXERR_INVALIDDATA);
        EXPECT_EQ(texture, nullptr);
    }
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, nullptr, 0, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 0,
                                                  0, 0, nullptr, nullptr, &texture),
              D3DERR_INVALIDCALL);
}

// 24-bit BMP and TGA images of a declared size, followed by `pixelBytes` bytes.
std::vector<uint8_t> Bmp(uint32_t width, uint32_t height, size_t pixelBytes)
{
    std::vector<uint8_t> file(54 + pixelBytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<uint32_t>(file.size()));
    Put32(file, 10, 54);
    Put32(file, 14, 40);
    Put32(file, 18, width);
    Put32(file, 22, height);
    file[26] = 1;
    file[28] = 24;
    return file;
}

std::vector<uint8_t> Tga(uint16_t width, uint16_t height, size_t pixelBytes)
{
    std::vector<uint8_t> file(18 + pixelBytes, 0);
    file[2] = 2;
    file[12] = static_cast<uint8_t>(width);
    file[13] = static_cast<uint8_t>(width >> 8);
    file[14] = static_cast<uint8_t>(height);
    file[15] = static_cast<uint8_t>(height >> 8);
    file[16] = 24;
    return file;
}

// A short file that declares a huge image is refused before decoding; the whole file's
// pixels load.
TEST_F(D3DX9TexTest, DeclaredImageSizesMustFitTheFile)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        HRESULT result;
    } cases[] = {
        {"bmp", Bmp(2, 2, 16), D3D_OK},
        {"tga", Tga(2, 2, 12), D3D_OK},
        {"huge bmp", Bmp(16384, 16384, 6), D3DXERR_INVALIDDATA},
        {"huge tga", Tga(16384, 16384, 42), D3DXERR_INVALIDDATA},
        {"short bmp", Bmp(2, 2, 8), D3DXERR_INVALIDDATA},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.file), c.result);
        if (texture) {
            texture->Release();
            texture = nullptr;
        }
    }
}

TEST_F(D3DX9TexTest, PngsThroughStbImageWithColourKeyAndResizing)
{
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    ASSERT_EQ(Load(Png(2, 2, 3, rgb), 1), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(Level(0), (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));

    // The colour key turns exactly matching pixels into transparent black.
    ASSERT_EQ(Load(Png(2, 2, 3, rgb), 1, D3DFMT_A8R8G8B8, 0xFF00FF00), D3D_OK);
    EXPECT_EQ(Level(0), (std::vector<uint32_t>{0xFFFF0000, 0x00000000, 0xFF0000FF, 0xFFFFFFFF}));

    // An explicit size stretches the image; point filtering repeats pixels.
    ASSERT_EQ(Load(Png(2, 2, 3, rgb), 1, D3DFMT_UNKNOWN, 0, 4, D3DX_FILTER_POINT), D3D_OK);
    std::vector<uint32_t> big = Level(0);
    EXPECT_EQ(big[0], 0xFFFF0000u);
    EXPECT_EQ(big[1 * 4 + 1], 0xFFFF0000u);
    EXPECT_EQ(big[3 * 4 + 3], 0xFFFFFFFFu);
    EXPECT_EQ(info.Width, 2u);  // the file's own size

    const std::vector<uint8_t> rgba = {10, 20, 30, 40};
    ASSERT_EQ(Load(Png(1, 1, 4, rgba)), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(Level(0)[0], 0x280A141Eu);
}

}  // namespace
