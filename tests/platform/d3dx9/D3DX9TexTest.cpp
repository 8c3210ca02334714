// Image files into textures: our DDS, BMP and TGA readers, PNG through libpng, JPEG through
// libjpeg-turbo, and the refusal of every other file.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <stb/stb_image_write.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// After <cstdio>: it uses FILE.
#include <jpeglib.h>

#include "TexLayouts.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9Tex.h"
#include "win/WinUser.h"

namespace {

// Overwrites four bytes that must already exist: the vector does not grow and operator[] checks no
// range, so at + 4 may not exceed its size. It writes all four even where the header field is two
// bytes wide, so a neighbouring field can change with it.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first, the order DDS, BMP and TGA headers use: 0x12345678 is stored as 78 56
        // 34 12.
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A DDS header; pixel data is appended by the caller.
std::vector<uint8_t> DdsHeader(uint32_t width, uint32_t height, uint32_t mips, uint32_t pfFlags, uint32_t fourCC,
                               uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    // Four bytes of magic and a header of 124. The offsets below count from the start of the file,
    // magic included, and fields not written stay 0, so tests can patch single ones afterwards.
    std::vector<uint8_t> bytes(128, 0);
    memcpy(bytes.data(), "DDS ", 4);
    Put32(bytes, 4, 124);
    // The 0x20000 bit is set only when there is more than one level: 0x1007 for one level, 0x21007
    // for two. The count itself is written at 28 in either case.
    Put32(bytes, 8, 0x1007 | (mips > 1 ? 0x20000 : 0));
    // Height comes before width in this header, the reverse of the BMP and TGA builders further
    // down.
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

// The growing counterpart of Put32: adds the value at the end in the same low-byte-first order. A
// pixel given as 0xAARRGGBB therefore lies in the file as blue, green, red, alpha, which fits the
// masks the tests pass to DdsHeader.
void Append32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Encodes through stb_image_write into memory, so the PNG reader is tried on files from a separate
// encoder. The pixels are packed rows without padding, width * channels bytes each, top row first.
std::vector<uint8_t> Png(int width, int height, int channels, const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> file;
    // stb takes a plain function pointer, so the lambda captures nothing and reaches the output
    // vector through the context argument. It appends, which stays right however many pieces the
    // writer hands over.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &file, width, height, channels, pixels.data(), width * channels);
    return file;
}

// Log text gathered from the loader through KeepRefusal. It keeps growing until someone clears it,
// so a test that expects the lines of one call has to clear it first, while one that expects
// silence can check it once at its end.
std::string s_refusals;

// A free function because the hook is a plain function pointer without context. The newline added
// after each line lets tests compare the whole text exactly, look for a line's end and count
// lines.
void KeepRefusal(const char* line)
{
    s_refusals += line;
    s_refusals += '\n';
}

// Gives each test its own window and device and a hook into the refusal log. Tests go through
// Load, which leaves its results in `texture` and `info`, and then read pixels with Level, which
// works on the current `texture` and so needs a successful load before it.
class D3DX9TexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The string is a global that outlives the fixture object, so lines of an earlier test
        // would otherwise show up in this one.
        s_refusals.clear();
        D3DX9_SetRefusalHook(KeepRefusal);
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "D3DX9TexTest";
        // Runs again for every test and nothing unregisters the class. The result is not checked,
        // so a repeated registration does not stop the set-up.
        RegisterClassExA(&windowClass);
        window = CreateWindowExA(0, "D3DX9TexTest", "d3dx", 0, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        // Everything not set below stays 0, including the back buffer format: D3DFMT_UNKNOWN,
        // which Direct3D 9 accepts for a windowed device.
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 16;
        pp.BackBufferHeight = 16;
        pp.hDeviceWindow = window;
        pp.Windowed = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &device), D3D_OK);
    }
    // Undoes SetUp from the inside out: the hook, then the texture before the device that made it,
    // the device before its Direct3D object, and the window last because the device presents to
    // it. The texture is null after a refused load, hence the test.
    void TearDown() override
    {
        D3DX9_SetRefusalHook(nullptr);
        if (texture) {
            texture->Release();
        }
        device->Release();
        d3d->Release();
        DestroyWindow(window);
    }

    // Loads a file from memory with the options under test and returns the result unjudged. The
    // previous texture is released and the pointer cleared first, so a null `texture` after a
    // refusal shows that this call delivered none. The defaults ask for the file's size and
    // format, a full mip chain and no colour key.
    HRESULT Load(const std::vector<uint8_t>& file, UINT levels = D3DX_DEFAULT, D3DFORMAT format = D3DFMT_UNKNOWN,
                 D3DCOLOR key = 0, UINT width = 0, DWORD filter = D3DX_FILTER_BOX)
    {
        if (texture) {
            texture->Release();
            texture = nullptr;
        }
        // `width` is passed as height too, so a test can only ask for square sizes. `filter`
        // governs resizing; the mip levels are made with the box filter whatever the caller
        // passes.
        return D3DXCreateTextureFromFileInMemoryEx(device, file.data(), static_cast<UINT>(file.size()), width, width,
                                                   levels, 0, format, D3DPOOL_MANAGED, filter, D3DX_FILTER_BOX, key,
                                                   &info, nullptr, &texture);
    }
    // Level pixels as 32-bit words.
    std::vector<uint32_t> Level(UINT level)
    {
        // The rest of this method assumes four bytes per pixel. It suits A8R8G8B8 and X8R8G8B8
        // textures; a compressed level has another layout and must not be read with it.
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked;
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a method
        // returning a vector cannot do.
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> out(desc.Width * desc.Height);
        // Copied row by row because the pitch of a locked level may be larger than its width times
        // four. The result has no gaps: pixel x, y is at y * Width + x.
        for (UINT y = 0; y < desc.Height; ++y) {
            memcpy(&out[y * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, desc.Width * 4);
        }
        texture->UnlockRect(level);
        return out;
    }

    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    // Owned by the fixture: each successful load leaves one reference here, which the next Load or
    // TearDown releases. Code that passes &texture straight to the library must find it null, or
    // the old reference is lost.
    IDirect3DTexture9* texture = nullptr;
    // Describes the image in the file, not the texture made from it. Size, format and level count
    // can all differ: a 2 x 2 PNG stretched to 4 x 4 still reports a width of 2.
    D3DXIMAGE_INFO info;
};

// A full chain for 4 x 4 has three levels: 4, 2 and 1. The file declares two, so `info` must say 2
// while the texture says 3.
TEST_F(D3DX9TexTest, UncompressedDdsKeepsItsLevelsAndGeneratesTheRest)
{
    // 4 x 4 and 2 x 2 levels in the file; 1 x 1 is made by averaging.
    std::vector<uint8_t> dds = DdsHeader(4, 4, 2, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    // Each pixel has its own blue value, i * 16, so pixel 5 must read back as 0x50.
    for (int i = 0; i < 16; ++i) {
        Append32(dds, 0xFF000000u | static_cast<uint32_t>(i * 16));
    }
    // Not an average of the first level, so finding these colours in level 1 proves that they were
    // taken from the file and not generated. Red, green and blue each occur in two of the four
    // pixels, so the 1 x 1 level gets 510 / 4 = 127.5, rounded up to 0x80.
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
    // 128 bytes of header and 64 of level 0 are whole, but only 8 of the 16 bytes of level 1 are
    // left. A level that is not complete does not count, so the answer drops from 2 to 1.
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(dds.data(), static_cast<UINT>(dds.size()), &info), D3D_OK);
    EXPECT_EQ(info.MipLevels, 1u);
}

// The file form reads the whole file and takes the same options; a missing file is an invalid
// call, and so is an empty one, with a line in either form.
TEST_F(D3DX9TexTest, FileFormTakesTheOptionsOfTheMemoryForm)
{
    std::vector<uint8_t> dds = DdsHeader(4, 4, 2, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    // 16 pixels of the first level and 4 of the second. The load below asks for one level, so the
    // texture must have one although the file offers two.
    for (int i = 0; i < 16 + 4; ++i) {
        Append32(dds, 0xFF102030u);
    }
    char path[] = "/tmp/d3dx9tex-XXXXXX";
    // mkstemp writes the unique name into `path`, which is why that is an array and not a pointer
    // to a literal. The same name serves the whole test: first as a good file, then as a missing
    // one, then as an empty one.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, dds.data(), dds.size()), static_cast<ssize_t>(dds.size()));
    close(fd);
    EXPECT_EQ(D3DXCreateTextureFromFileExA(device, path, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                           D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_FILTER_POINT, 0, &info, nullptr,
                                           &texture),
              D3D_OK);
    // Removed as soon as the load returns. The next load uses the same path and so meets a file
    // that does not exist.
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
    // A missing file is refused without a log line, unlike an empty one. This must be checked
    // before the empty-file calls add theirs.
    EXPECT_EQ(s_refusals, "");

    const int empty = open(path, O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(empty, 0);
    close(empty);
    EXPECT_EQ(D3DXCreateTextureFromFileA(device, path, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXGetImageInfoFromFileA(path, &info), D3DERR_INVALIDCALL);
    unlink(path);
    // The pointer is good and only the size is 0, so it is the size that makes the file empty
    // here.
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, dds.data(), 0, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(dds.data(), 0, &info), D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);
    const std::string line = "d3dx9: image refused: the file is empty\n";
    // Two calls by path and two from memory, each with exactly one line and the same wording.
    EXPECT_EQ(s_refusals, line + line + line + line);
}

TEST_F(D3DX9TexTest, MaskedFormatsBecomeThirtyTwoBitTextures)
{
    // One pixel per case, with the word the texture must hold. Narrow channels are widened to the
    // full range: 0x8F08 in 4-4-4-4 has alpha 8, red 15, green 0 and blue 8, giving 0x88FF0088.
    // Without an alpha mask the pixel is opaque, luminance goes to all three colours, and alpha
    // alone gets black. In the last row red sits in the low byte, so 0x80563412 becomes
    // 0x80123456.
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
        // Writes as many bytes as the depth needs, low byte first: the 24-bit pixel 0x123456
        // becomes 56 34 12.
        for (uint32_t i = 0; i < c.bits / 8; ++i) {
            dds.push_back(static_cast<uint8_t>(c.pixel >> (8 * i)));
        }
        // The image is 1 x 1, so even the full mip chain that Load asks for is this one level. The
        // streamed format tells which row of the table failed.
        ASSERT_EQ(Load(dds), D3D_OK) << c.infoFormat;
        EXPECT_EQ(info.Format, c.infoFormat);
        EXPECT_EQ(Level(0)[0], c.expected) << c.infoFormat;
    }
}

TEST_F(D3DX9TexTest, DxtStaysCompressedUnlessLevelsMustBeMade)
{
    // No bit count and no masks: the fourCC alone says how the pixels are stored.
    std::vector<uint8_t> dds = DdsHeader(4, 4, 1, 0x4, D3DFMT_DXT1, 0, 0, 0, 0, 0);
    // A DXT1 block: two 16-bit colours, low byte first, both 0xF800 (red 31, green 0, blue 0),
    // then sixteen 2-bit indices that all choose the first colour.
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};  // all red
    dds.insert(dds.end(), block, block + 8);
    // D3DX_FROM_FILE asks for just the levels the file has, here one. Nothing has to be computed,
    // so the blocks can stay compressed.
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
    // The 1 x 1 level averaged from solid red is still solid red, opaque, which shows that
    // decoding came before filtering.
    EXPECT_EQ(Level(2)[0], 0xFFFF0000u);

    // Asked by name, DXT keeps the file's blocks: levels to make, a colour key or a new size
    // would need compressing again, which the loader does not do.
    const struct {
        UINT levels;
        D3DCOLOR key;
        UINT width;
        const char* logged;
    } refused[] = {
        {D3DX_DEFAULT, 0, 0, "asked with mip levels the file lacks"},
        {1, 0xFFFF0000u, 0, "asked with a colour key"},
        {1, 0, 8, "asked with a new size"},
    };
    // The first row asks for three levels of a file with one. The other two ask for a single
    // level, so that the key or the size alone stands in the way, and the logged text must name
    // that reason.
    for (const auto& c : refused) {
        s_refusals.clear();
        EXPECT_EQ(Load(dds, c.levels, D3DFMT_DXT1, c.key, c.width), D3DERR_NOTAVAILABLE);
        EXPECT_EQ(texture, nullptr);
        EXPECT_NE(s_refusals.find(c.logged), std::string::npos) << s_refusals;
    }
    // The same format asked by name loads when there is nothing to make: one level, no key, the
    // file's own size.
    ASSERT_EQ(Load(dds, 1, D3DFMT_DXT1), D3D_OK);
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1);
}

TEST_F(D3DX9TexTest, BrokenFilesAreInvalidData)
{
    // A correct header with no pixels behind it, although 4 x 4 at 32 bits needs 64 bytes. The
    // variants below are made from copies of it or with the same builder.
    std::vector<uint8_t> header = DdsHeader(4, 4, 1, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    std::vector<uint8_t> cube = header;
    Put32(cube, 112, 0x200);
    std::vector<uint8_t> huge = DdsHeader(100000, 4, 1, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    std::vector<uint8_t> badSize = header;
    Put32(badSize, 4, 100);
    std::vector<uint8_t> unknown = DdsHeader(4, 4, 1, 0x4, 0x31495441, 0, 0, 0, 0, 0);
    // The last two files are short: five bytes that stop inside the DDS header, and the first half
    // of the PNG signature followed by zeros.
    const std::vector<uint8_t> files[] = {header, cube, huge, badSize, unknown, {'D', 'D', 'S', ' ', 1},
                                          {0x89, 'P', 'N', 'G', 0, 0, 0, 0}};
    for (const auto& file : files) {
        EXPECT_EQ(Load(file), D3DXERR_INVALIDDATA);
        EXPECT_EQ(texture, nullptr);
    }
    // A null pointer is a bad argument and not a bad file, so the result is D3DERR_INVALIDCALL
    // where the files above get D3DXERR_INVALIDDATA.
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, nullptr, 0, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 0,
                                                  0, 0, nullptr, nullptr, &texture),
              D3DERR_INVALIDCALL);
}

// 24-bit BMP and TGA images of a declared size, followed by `pixelBytes` bytes.
std::vector<uint8_t> Bmp(uint32_t width, uint32_t height, size_t pixelBytes)
{
    // 14 bytes of file header and 40 of bitmap header, then zeros for pixels. `pixelBytes` is
    // independent of the declared size, which lets a caller promise more pixels than the file
    // holds.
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
    // An 18-byte header, then zeros for pixels. Type 2 is uncompressed true colour, and width and
    // height are 16-bit fields, low byte first.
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
    // BMP rows are padded to four bytes and TGA rows are not: two 24-bit pixels take 8 bytes in a
    // BMP and 6 in a TGA, so 2 x 2 needs 16 and 12. The short BMP has one of its two rows. Both
    // huge files are 60 bytes long and declare 16384 x 16384 x 3 bytes, about 768 MiB.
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

TEST_F(D3DX9TexTest, PngsWithColourKeyAndResizing)
{
    // Red, green, blue and white, three bytes each in the order PNG stores them. As texture words
    // they become 0xFFFF0000, 0xFF00FF00 and so on, with the missing alpha filled with 0xFF.
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    ASSERT_EQ(Load(Png(2, 2, 3, rgb), 1), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    // The image is 24-bit but the texture gets 32 bits per pixel, which is also what Level needs
    // to read it.
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(Level(0), (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));

    // The colour key turns exactly matching pixels into transparent black.
    ASSERT_EQ(Load(Png(2, 2, 3, rgb), 1, D3DFMT_A8R8G8B8, 0xFF00FF00), D3D_OK);
    // Only the pixel equal to the key, alpha included, changes, and it loses its colour as well as
    // its alpha: 0xFF00FF00 becomes 0, not 0x0000FF00.
    EXPECT_EQ(Level(0), (std::vector<uint32_t>{0xFFFF0000, 0x00000000, 0xFF0000FF, 0xFFFFFFFF}));

    // An explicit size stretches the image; point filtering repeats pixels.
    ASSERT_EQ(Load(Png(2, 2, 3, rgb), 1, D3DFMT_UNKNOWN, 0, 4, D3DX_FILTER_POINT), D3D_OK);
    // 2 x 2 stretched to 4 x 4 turns each source pixel into a 2 x 2 square. Pixel 1, 1 therefore
    // still shows the red of 0, 0, and pixel 3, 3 the white of 1, 1.
    std::vector<uint32_t> big = Level(0);
    EXPECT_EQ(big[0], 0xFFFF0000u);
    EXPECT_EQ(big[1 * 4 + 1], 0xFFFF0000u);
    EXPECT_EQ(big[3 * 4 + 3], 0xFFFFFFFFu);
    EXPECT_EQ(info.Width, 2u);  // the file's own size

    const std::vector<uint8_t> rgba = {10, 20, 30, 40};
    ASSERT_EQ(Load(Png(1, 1, 4, rgba)), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    // The file's byte order is red, green, blue, alpha: 10, 20, 30, 40 are 0x0A, 0x14, 0x1E, 0x28,
    // and alpha moves to the top of the word.
    EXPECT_EQ(Level(0)[0], 0x280A141Eu);
}

}  // namespace

namespace {

using TexGen::BmpLayout;
using TexGen::DdsLayout;
using TexGen::TgaLayout;

// The picture every layout below carries: 9 x 6 pixels of a 16-colour palette whose channels
// survive 5-bit storage, with distinct reds (the grey layouts take red), one fully transparent
// entry (3) and opaque black last (15). Rows have runs, alternating pairs, odd literal
// stretches and black stretches inside and at the end of rows.
TexGen::PalettePicture Reference()
{
    TexGen::PalettePicture picture;
    picture.width = 9;
    picture.height = 6;
    // Each channel is a 5-bit level scaled by 255 / 31 and rounded: 0xC5 is level 24, since 24 *
    // 255 / 31 = 197.4. Repeating bits would give 0xC6, so a changed entry must keep to the scaled
    // values or the 16-bit layouts fail. Black comes last so that a palette of 15 entries still
    // draws the right picture when index 15 falls outside it and is drawn black.
    picture.palette = {0xFFFF0000, 0xFF08FF00, 0xFF1000FF, 0x004284C5, 0xFFF7F708, 0xFF19E6E6, 0xFFEF21EF, 0xFF848484,
                       0xFFDE6B29, 0xFF296310, 0xFFADCEFF, 0xFF633A94, 0xFFBDBD5A, 0xFF3A1952, 0xFFD6007B, 0xFF000000};
    // 54 indices, top row first; pixel x, y is at y * 9 + x. None is above 15, so the 4-bit
    // layouts can hold them too.
    picture.indices = {
        0,  0,  0,  0,  0,  1,  2,  4,  5,   //
        7,  8,  7,  8,  7,  8,  15, 15, 15,  //
        3,  3,  9,  15, 15, 10, 11, 12, 13,  //
        14, 14, 14, 14, 14, 14, 14, 14, 14,  //
        15, 1,  2,  3,  4,  5,  6,  7,  8,   //
        9,  10, 11, 12, 13, 14, 0,  1,  2,   //
    };
    return picture;
}

// What a layout keeps of the picture.
enum Carries { RGBA, RGB, GREY, GREY_ALPHA };

// Turns a palette colour into the word the loader must produce for a layout. Multiplying by
// 0x010101 copies red into all three channels: entry 3, 0x004284C5, becomes 0xFF4284C5 as RGB,
// 0xFF424242 as GREY and 0x00424242 as GREY_ALPHA.
uint32_t Expected(uint32_t argb, Carries carries)
{
    const uint32_t red = (argb >> 16) & 0xFF;
    switch (carries) {
    case RGBA:
        return argb;
    case RGB:
        return argb | 0xFF000000u;
    case GREY:
        return 0xFF000000u | red * 0x010101u;
    case GREY_ALPHA:
        return (argb & 0xFF000000u) | red * 0x010101u;
    }
    return 0;
}

}  // namespace

// The same picture written in every layout the loader reads decodes to the same pixels, with
// the information call and the texture agreeing on the file's format.
TEST_F(D3DX9TexTest, EveryLayoutOfOnePictureDecodesToItsPixels)
{
    const TexGen::PalettePicture picture = Reference();
    auto bmp = [&](BmpLayout layout) { return TexGen::WriteBmp(picture, layout); };
    auto tga = [&](TgaLayout layout) { return TexGen::WriteTga(picture, layout); };
    auto png = [&](TexGen::PngLayout layout) { return TexGen::WritePng(picture, layout); };
    // `infoFormat` is what both calls report for the file, `storage` is the format of the texture
    // made from it. In this table, layouts that carry alpha are stored as A8R8G8B8 and the rest as
    // X8R8G8B8. The layouts that jump over black rely on pixels nobody draws being black.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        D3DFORMAT infoFormat;
        D3DFORMAT storage;
        Carries carries;
    } cases[] = {
        {"BMP 8-bit", bmp({.bits = 8}), D3DFMT_P8, D3DFMT_X8R8G8B8, RGB},
        {"BMP 8-bit top-down", bmp({.bits = 8, .topDown = true}), D3DFMT_P8, D3DFMT_X8R8G8B8, RGB},
        {"BMP 4-bit", bmp({.bits = 4}), D3DFMT_P8, D3DFMT_X8R8G8B8, RGB},
        {"BMP 8-bit, index 15 past a 15-entry palette", bmp({.bits = 8, .paletteEntries = 15}), D3DFMT_P8,
         D3DFMT_X8R8G8B8, RGB},
        {"BMP OS/2 8-bit, short 15-entry palette", bmp({.bits = 8, .os2 = true, .paletteEntries = 15}), D3DFMT_P8,
         D3DFMT_X8R8G8B8, RGB},
        {"BMP RLE8", bmp({.bits = 8, .coding = BmpLayout::RLE8}), D3DFMT_P8, D3DFMT_X8R8G8B8, RGB},
        {"BMP RLE8 jumping over black", bmp({.bits = 8, .coding = BmpLayout::RLE8, .skipBlack = true}), D3DFMT_P8,
         D3DFMT_X8R8G8B8, RGB},
        {"BMP RLE4", bmp({.bits = 4, .coding = BmpLayout::RLE4}), D3DFMT_P8, D3DFMT_X8R8G8B8, RGB},
        {"BMP RLE4 jumping over black", bmp({.bits = 4, .coding = BmpLayout::RLE4, .skipBlack = true}), D3DFMT_P8,
         D3DFMT_X8R8G8B8, RGB},
        {"BMP 16-bit", bmp({.bits = 16}), D3DFMT_X1R5G5B5, D3DFMT_X8R8G8B8, RGB},
        {"BMP 16-bit with a colour table", bmp({.bits = 16, .paletteEntries = 16}), D3DFMT_X1R5G5B5, D3DFMT_X8R8G8B8,
         RGB},
        {"BMP 16-bit bit fields with alpha", bmp({.bits = 16, .coding = BmpLayout::BITFIELDS, .alphaMask = true}),
         D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, RGBA},
        {"BMP 24-bit", bmp({.bits = 24}), D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, RGB},
        {"BMP 24-bit top-down", bmp({.bits = 24, .topDown = true}), D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, RGB},
        {"BMP 24-bit with a colour table", bmp({.bits = 24, .paletteEntries = 16}), D3DFMT_R8G8B8, D3DFMT_X8R8G8B8,
         RGB},
        {"BMP 32-bit with pad bytes 0x7F", bmp({.bits = 32, .padByte = 0x7F}), D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, RGB},
        {"BMP 32-bit bit fields", bmp({.bits = 32, .coding = BmpLayout::BITFIELDS}), D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8,
         RGB},
        {"BMP 32-bit bit fields with alpha", bmp({.bits = 32, .coding = BmpLayout::BITFIELDS, .alphaMask = true}),
         D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, RGBA},
        {"TGA bottom-left", tga({.origin = 0x00}), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, RGBA},
        {"TGA bottom-right", tga({.origin = 0x10}), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, RGBA},
        {"TGA top-left", tga({.origin = 0x20}), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, RGBA},
        {"TGA top-right", tga({.origin = 0x30}), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, RGBA},
        {"TGA 24-bit top-right", tga({.bits = 24, .origin = 0x30}), D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, RGB},
        {"TGA 16-bit with an alpha bit", tga({.bits = 16}), D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, RGBA},
        {"TGA run-length 32-bit, runs across rows", tga({.origin = 0x00, .runLength = true, .runsAcrossRows = true}),
         D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, RGBA},
        {"TGA run-length 24-bit top-right", tga({.bits = 24, .origin = 0x30, .runLength = true}), D3DFMT_R8G8B8,
         D3DFMT_X8R8G8B8, RGB},
        {"TGA colour map of 32 bits", tga({.kind = TgaLayout::MAPPED, .bits = 8}), D3DFMT_P8, D3DFMT_A8R8G8B8, RGBA},
        {"TGA colour map of 24 bits, run-length, with an ID field",
         tga({.kind = TgaLayout::MAPPED, .bits = 8, .mapBits = 24, .runLength = true, .idLength = 11}), D3DFMT_P8,
         D3DFMT_X8R8G8B8, RGB},
        {"TGA colour map of 16 bits", tga({.kind = TgaLayout::MAPPED, .bits = 8, .mapBits = 16, .origin = 0x00}),
         D3DFMT_P8, D3DFMT_A8R8G8B8, RGBA},
        {"TGA grey", tga({.kind = TgaLayout::GREY, .bits = 8}), D3DFMT_L8, D3DFMT_X8R8G8B8, GREY},
        {"TGA grey with alpha, run-length", tga({.kind = TgaLayout::GREY, .bits = 16, .runLength = true}), D3DFMT_A8L8,
         D3DFMT_A8R8G8B8, GREY_ALPHA},
        {"PNG RGBA", png({.colourType = 6}), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, RGBA},
        {"PNG RGBA interlaced", png({.colourType = 6, .interlaced = true}), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, RGBA},
        {"PNG RGBA of 16 bits", png({.colourType = 6, .sixteen = true}), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, RGBA},
        {"PNG RGB", png({.colourType = 2}), D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, RGB},
        {"PNG RGB with tRNS", png({.colourType = 2, .key = true}), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, RGBA},
        {"PNG RGB of 16 bits with tRNS", png({.colourType = 2, .key = true, .sixteen = true}), D3DFMT_A8R8G8B8,
         D3DFMT_A8R8G8B8, RGBA},
        {"PNG grey", png({.colourType = 0}), D3DFMT_L8, D3DFMT_X8R8G8B8, GREY},
        {"PNG grey with tRNS", png({.colourType = 0, .key = true}), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, GREY_ALPHA},
        {"PNG palette", png({.colourType = 3}), D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, RGB},
        {"PNG palette with tRNS", png({.colourType = 3, .key = true}), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, RGBA},
        {"PNG palette with tRNS, interlaced", png({.colourType = 3, .key = true, .interlaced = true}), D3DFMT_A8R8G8B8,
         D3DFMT_A8R8G8B8, RGBA},
        {"DDS A8R8G8B8", TexGen::WriteDds(picture, DdsLayout::A8R8G8B8), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, RGBA},
        {"DDS P8", TexGen::WriteDds(picture, DdsLayout::P8), D3DFMT_P8, D3DFMT_A8R8G8B8, RGBA},
        {"DDS L8", TexGen::WriteDds(picture, DdsLayout::L8), D3DFMT_L8, D3DFMT_X8R8G8B8, GREY},
        {"DDS A8L8", TexGen::WriteDds(picture, DdsLayout::A8L8), D3DFMT_A8L8, D3DFMT_A8R8G8B8, GREY_ALPHA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXIMAGE_INFO header = {};
        // Asked on its own first, with a separate structure, so that its answer can be compared
        // with the one the load gives in `info`.
        const HRESULT read = D3DXGetImageInfoFromFileInMemory(c.file.data(), static_cast<UINT>(c.file.size()), &header);
        EXPECT_EQ(read, D3D_OK);
        EXPECT_EQ(header.Format, c.infoFormat);
        // One level and no requested size, so the texture keeps the odd 9 x 6 size and Level(0)
        // has exactly 54 pixels.
        const HRESULT made = Load(c.file, 1);
        EXPECT_EQ(made, D3D_OK);
        if (FAILED(made)) {
            // Without a texture the checks below would use a null pointer. Going on instead of
            // stopping lets one run report every layout that fails.
            continue;
        }
        EXPECT_EQ(info.Format, header.Format);
        EXPECT_EQ(info.Width, 9u);
        EXPECT_EQ(info.Height, 6u);
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, c.storage);
        std::vector<uint32_t> expected;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                // Built from the top row down, left to right, whatever order the file used.
                // Flipped and mirrored layouts must therefore come out upright.
                expected.push_back(Expected(picture.Argb(x, y), c.carries));
            }
        }
        EXPECT_EQ(Level(0), expected);
    }
    // The log is not cleared inside the loop, so this covers both calls for every layout: a good
    // file logs nothing, neither a refusal nor damage.
    EXPECT_EQ(s_refusals, "");
}

// Alpha that is 0 everywhere is no alpha: a DDS palette whose fourth bytes are all 0, and TGA
// pixels or colour map entries whose attribute bytes a writer left 0, draw opaque.
TEST_F(D3DX9TexTest, AlphaZeroEverywhereDrawsOpaque)
{
    TexGen::PalettePicture picture = Reference();
    for (uint32_t& colour : picture.palette) {
        colour &= 0x00FFFFFFu;
    }
    // The way to opaque differs by format. The DDS palette is treated as having no alpha and gives
    // X8R8G8B8, where the same layout with real alpha gives A8R8G8B8. The TGA files keep A8R8G8B8
    // and get 0xFF as alpha.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        D3DFORMAT storage;
    } cases[] = {
        {"DDS P8", TexGen::WriteDds(picture, DdsLayout::P8), D3DFMT_X8R8G8B8},
        {"TGA 32-bit", TexGen::WriteTga(picture, {.runLength = true}), D3DFMT_A8R8G8B8},
        {"TGA colour map of 32 bits", TexGen::WriteTga(picture, {.kind = TgaLayout::MAPPED, .bits = 8}),
         D3DFMT_A8R8G8B8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load(c.file, 1), D3D_OK);
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, c.storage);
        const std::vector<uint32_t> pixels = Level(0);
        EXPECT_EQ(pixels[0], 0xFFFF0000u);
        EXPECT_EQ(pixels[2 * 9], 0xFF4284C5u);  // the entry the other tests keep transparent
    }
}

// A refused file is refused by both calls, and the log line names the header field and why.
TEST_F(D3DX9TexTest, RefusedFilesNameTheHeaderFieldInTheLog)
{
    const TexGen::PalettePicture picture = Reference();
    // Takes the file by value, so each case changes its own copy and the originals can be used
    // again. Words are written in the order listed, four bytes each.
    auto patched = [](std::vector<uint8_t> file, std::initializer_list<std::pair<size_t, uint32_t>> words) {
        for (const auto& [at, value] : words) {
            Put32(file, at, value);
        }
        return file;
    };
    const std::vector<uint8_t> l8 = TexGen::WriteDds(picture, DdsLayout::L8);
    const std::vector<uint8_t> a8l8 = TexGen::WriteDds(picture, DdsLayout::A8L8);
    const std::vector<uint8_t> p8 = TexGen::WriteDds(picture, DdsLayout::P8);
    const std::vector<uint8_t> bmp24 = TexGen::WriteBmp(picture, {.bits = 24});
    const std::vector<uint8_t> rle8 = TexGen::WriteBmp(picture, {.bits = 8, .coding = BmpLayout::RLE8});
    const std::vector<uint8_t> fields = TexGen::WriteBmp(picture, {.bits = 32, .coding = BmpLayout::BITFIELDS});
    std::vector<uint8_t> shortP8 = p8;
    // The header and 1000 of the palette's 1024 bytes, so the palette itself is incomplete, before
    // any pixel is reached.
    shortP8.resize(128 + 1000);
    // The patched offsets are header fields: in the DDS files 80 is the flags, 84 the fourCC, 88
    // the bit count and 92 to 104 the masks; in the bitmaps 10 is the pixel offset, 14 the header
    // size, 22 the height, 28 the depth, 30 the compression and 54 the red mask. The mask
    // 0x00F0F000 is refused because its bits form two runs with a gap between them.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* logged;
    } cases[] = {
        {"L8 mask past the pixel", patched(l8, {{92, 0xFF000000}}),
         "DDS refused: ddspf.dwRBitMask 0xFF000000 is not one run of bits inside the 8-bit pixel"},
        {"A8L8 masks in the high bytes", patched(a8l8, {{92, 0xFF0000}, {104, 0xFF000000}}),
         "ddspf.dwRBitMask 0x00FF0000"},
        {"RGB without colour masks",
         patched(TexGen::WriteDds(picture, DdsLayout::A8R8G8B8), {{92, 0}, {96, 0}, {100, 0}}),
         "dwGBitMask and dwBBitMask 0"},
        {"A8P8", patched(p8, {{80, 0x21}, {88, 16}}), "ddspf.dwFlags 0x00000021 with dwRGBBitCount 16"},
        {"P8 palette cut short", shortP8, "1024-byte palette runs past the end"},
        {"ATI1", patched(l8, {{80, 0x4}, {84, 0x31495441}}), "ddspf.dwFourCC 0x31495441"},
        {"BMP with JPEG data", patched(bmp24, {{30, 4}}), "BMP refused: biCompression 4"},
        {"top-down RLE8", patched(rle8, {{22, static_cast<uint32_t>(-6)}}), "biHeight -6"},
        {"2-bit BMP", patched(bmp24, {{28, 2}}), "biBitCount 2"},
        {"RLE8 at 24 bits", patched(bmp24, {{30, 1}}), "biCompression 1 (RLE8) with biBitCount 24"},
        {"scattered red mask", patched(fields, {{54, 0x00F0F000}}), "red mask 0x00F0F000"},
        {"unknown header size", patched(bmp24, {{14, 20}}), "biSize 20"},
        {"pixels past the end", patched(bmp24, {{10, 60}}), "bfOffBits 60"},
        {"PNG without a header", {0x89, 'P', 'N', 'G', 0, 0, 0, 0}, "PNG refused: header: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each of the two calls, so that each has to log the reason itself.
        // Otherwise the line of the first would satisfy the check on the second.
        s_refusals.clear();
        D3DXIMAGE_INFO header;
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(c.file.data(), static_cast<UINT>(c.file.size()), &header),
                  D3DXERR_INVALIDDATA);
        EXPECT_NE(s_refusals.find(c.logged), std::string::npos) << s_refusals;
        s_refusals.clear();
        EXPECT_EQ(Load(c.file), D3DXERR_INVALIDDATA);
        EXPECT_EQ(texture, nullptr);
        EXPECT_NE(s_refusals.find(c.logged), std::string::npos) << s_refusals;
    }
}

// Run-length data that ends early (with a line), or runs past a row's end, leaves the pixels
// it does not draw black; what it draws is kept.
TEST_F(D3DX9TexTest, RunLengthDataCutShortOrTooLongLeavesBlack)
{
    const TexGen::PalettePicture picture = Reference();
    std::vector<uint8_t> file = TexGen::WriteBmp(picture, {.bits = 8, .coding = BmpLayout::RLE8});
    // Reads only the low byte of the pixel offset. That is enough while the headers and the
    // palette together stay below 256 bytes: 54 + 16 * 4 = 118 for a 16-entry palette.
    const uint32_t pixelsAt = file[10];
    // Cut after the first stored row (the bottom one): a literal of 9 and its end of line.
    file.resize(pixelsAt + 2 + 9 + 1 + 2);
    // The 14 bytes kept are the two that open a literal, nine indices, one byte that pads them to
    // an even count, and the end-of-line pair. Rows are stored from the bottom, so this draws row
    // 5 and leaves rows 0 to 4 without data.
    ASSERT_EQ(Load(file, 1), D3D_OK);
    std::vector<uint32_t> pixels = Level(0);
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(pixels[5 * 9 + x], picture.Argb(x, 5) | 0xFF000000u);
        EXPECT_EQ(pixels[4 * 9 + x], 0xFF000000u);
    }
    EXPECT_EQ(s_refusals, "d3dx9: BMP damaged: rows 0 to 4 are black: the run-length data ends early\n");
    s_refusals.clear();
    // A run of 20 in a row of 9 draws 9 and goes on with the next row at its end of line.
    file.resize(pixelsAt);
    // Pairs of bytes: 20 pixels of index 1, end of line, one pixel of index 2, end of bitmap. The
    // eleven pixels too many are dropped and do not spill into the next row. As the end of the
    // bitmap is marked, the undrawn pixels count as intended and nothing is logged.
    file.insert(file.end(), {20, 1, 0, 0, 1, 2, 0, 1});
    ASSERT_EQ(Load(file, 1), D3D_OK);
    pixels = Level(0);
    EXPECT_EQ(pixels[5 * 9 + 8], picture.palette[1]);
    EXPECT_EQ(pixels[4 * 9 + 0], picture.palette[2]);
    EXPECT_EQ(pixels[4 * 9 + 1], 0xFF000000u);
    EXPECT_EQ(s_refusals, "");
}

// Files of other image formats are refused by both calls with a line naming what they are;
// bitmaps holding JPEG or PNG data say so before their depth is looked at.
TEST_F(D3DX9TexTest, OtherFormatsAreRefusedByName)
{
    // Takes a length because most of these headers contain zero bytes, at which a string
    // constructor taking only a pointer would stop.
    auto bytes = [](const char* text, size_t length) { return std::vector<uint8_t>(text, text + length); };
// sizeof counts the literal's closing zero, so one is taken off. It works on literals only; for a
// pointer, sizeof would give the pointer's size. The box sizes before "ftyp" are in octal because
// a hex escape would take in the f as another digit.
#define BYTES(text) bytes(text, sizeof(text) - 1)
    std::vector<uint8_t> pgm16 = BYTES("P5\n4 4\n65535\n");
    // 16 pixels of two bytes, so this picture is complete. The PPM below has 11 of its 12 bytes.
    // Both get the same kind of refusal, because the header decides and not the pixel data.
    pgm16.resize(pgm16.size() + 32, 0x80);
    std::vector<uint8_t> shortPpm = BYTES("P6\n2 2\n255\n");
    shortPpm.resize(shortPpm.size() + 11, 0x40);
    const TexGen::PalettePicture picture = Reference();
    std::vector<uint8_t> jpegBmp = TexGen::WriteBmp(picture, {.bits = 24});
    Put32(jpegBmp, 28, 0);  // biBitCount 0 (and biPlanes 0)
    // Must follow the write at 28: that one covers four bytes and so clears the first two of the
    // compression field, which starts at 30. In the other order the 4 would be wiped out.
    Put32(jpegBmp, 30, 4);
    std::vector<uint8_t> pngBmp = jpegBmp;
    Put32(pngBmp, 30, 5);
    // A cursor of one image: its directory (reserved 0, type 2, one entry: 32 x 32, hot spot at
    // 0, 0, 304 bytes at 22), then a bitmap header, or a PNG.
    std::vector<uint8_t> cursor = {0, 0, 2, 0, 1, 0, 32, 32, 0, 0, 0, 0, 0, 0, 0x30, 1, 0, 0, 22, 0, 0, 0};
    // Copied while `cursor` is still only its 22-byte directory, so the three files share it and
    // differ in what comes after.
    std::vector<uint8_t> pngCursor = cursor;
    std::vector<uint8_t> v5Cursor = cursor;
    // The header gives a height of 64 for a 32 x 32 cursor, since bitmaps in cursors and icons
    // count the colour rows and the mask rows together.
    cursor.insert(cursor.end(), {40, 0, 0, 0, 32, 0, 0, 0, 64, 0, 0, 0});
    pngCursor.insert(pngCursor.end(), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    v5Cursor.insert(v5Cursor.end(), {124, 0, 0, 0, 32, 0, 0, 0, 64, 0, 0, 0});
    // `size` may not be larger than the file. The cuts of the cursor at 14 and 20 bytes fall
    // inside its directory, the second past the 18 bytes a TGA header needs; the cut at 24 leaves
    // two bytes of the bitmap header.
    auto first = [](const std::vector<uint8_t>& file, size_t size) {
        return std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(size));
    };
    // One ftyp box of `size` bytes: an MP4's brands, zeros, and "avif" as its last brand. Only
    // the first compatible brands are read.
    auto ftyp = [](uint32_t size) {
        std::vector<uint8_t> box(size, 0);
        memcpy(box.data(), "\0\0\0\0ftypisom\0\0\2\0iso2", 20);
        // The box size is big-endian, and it is written after the copy, which has just put four
        // zeros there.
        for (int i = 0; i < 4; ++i) {
            box[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
        }
        // The last four bytes are the last brand. A box of 16 + 64 * 4 bytes has 64 compatible
        // brands, and "avif" as the 64th is still found. In the box of 64 MiB it lies far beyond
        // that, so the file goes by its first brands and is called MP4.
        memcpy(box.data() + size - 4, "avif", 4);
        return box;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* logged;
    } cases[] = {
        {"GIF", BYTES("GIF89a\x04\0\x04\0\x80\0\0"), "d3dx9: GIF refused: GIF is not a texture format"},
        {"PSD", BYTES("8BPS\0\x01\0\0\0\0\0\0\0\x03"), "d3dx9: PSD refused: PSD is not a texture format"},
        {"16-bit PGM", pgm16, "d3dx9: PGM refused: PGM is not a texture format"},
        {"PPM one byte short", shortPpm, "d3dx9: PPM refused: PPM is not a texture format"},
        {"Radiance HDR", BYTES("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"), "HDR is not a texture format"},
        {"Softimage PIC", BYTES("\x53\x80\xF6\x34PICT"), "PIC is not a texture format"},
        {"TIFF", BYTES("II*\0\x08\0\0\0"), "TIFF is not a texture format"},
        {"WebP", BYTES("RIFF\x20\0\0\0WEBPVP8 "), "WebP is not a texture format"},
        {"ICO", BYTES("\0\0\1\0\1\0\x10\x10"), "ICO is not a texture format"},
        {"cursor", cursor, "d3dx9: CUR refused: CUR is not a texture format"},
        {"cursor of a PNG", pngCursor, "d3dx9: CUR refused: CUR is not a texture format"},
        {"cursor of a 124-byte bitmap header", v5Cursor, "d3dx9: CUR refused: CUR is not a texture format"},
        {"cursor of no images", {0, 0, 2, 0, 0, 0}, "d3dx9: CUR refused: CUR is not a texture format"},
        {"cursor cut in its directory", first(cursor, 14), "d3dx9: CUR refused: CUR is not a texture format"},
        {"cursor cut in its directory, past a TGA header", first(cursor, 20), "d3dx9: CUR refused"},
        {"cursor cut in its bitmap header", first(cursor, 24), "d3dx9: CUR refused: CUR is not a texture format"},
        {"icon of no images", {0, 0, 1, 0, 0, 0}, "d3dx9: ICO refused: ICO is not a texture format"},
        {"AVIF", BYTES("\0\0\0\034ftypavif\0\0\0\0avifmif1miaf"), "d3dx9: AVIF refused: AVIF is not"},
        {"AVIF among the compatible brands", BYTES("\0\0\0\030ftypmif1\0\0\0\0mif1avif"), "AVIF is not"},
        {"HEIF", BYTES("\0\0\0\030ftypheic\0\0\0\0mif1heic"), "d3dx9: HEIF refused: HEIF is not"},
        {"HEIF among the compatible brands", BYTES("\0\0\0\030ftypiso8\0\0\0\0iso8msf1"), "HEIF refused"},
        {"MP4", BYTES("\0\0\0\040ftypisom\0\0\2\0isomiso2avc1mp41"), "d3dx9: MP4 refused: MP4 is not"},
        {"QuickTime", BYTES("\0\0\0\024ftypqt  \0\0\2\0qt  "), "d3dx9: QuickTime refused: QuickTime is not"},
        {"3GP", BYTES("\0\0\0\030ftyp3gp4\0\0\2\0isom3gp4"), "d3dx9: 3GP refused: 3GP is not"},
        {"M4A", BYTES("\0\0\0\034ftypM4A \0\0\2\0M4A mp42isom"), "d3dx9: M4A refused: M4A is not"},
        {"ISO media of unknown brands", BYTES("\0\0\0\024ftypabcd\0\0\0\0abcd"),
         "d3dx9: ISO media refused: ISO media is not a texture format"},
        {"AVIF as the 64th compatible brand", ftyp(16 + 64 * 4), "d3dx9: AVIF refused: AVIF is not"},
        {"64 MiB ftyp box, AVIF as its last brand", ftyp(64 << 20), "d3dx9: MP4 refused: MP4 is not"},
        {"unknown bytes", BYTES("\x05\x07\x09\x0B\x0D"),
         "d3dx9: image refused: the 5-byte file begins 05 07 09 0B 0D, the mark of no texture format"},
        {"bitmap of JPEG data", jpegBmp, "d3dx9: BMP refused: biCompression 4: JPEG data inside a bitmap is not read"},
        {"bitmap of PNG data", pngBmp, "d3dx9: BMP refused: biCompression 5: PNG data inside a bitmap is not read"},
    };
#undef BYTES
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_refusals.clear();
        D3DXIMAGE_INFO header;
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(c.file.data(), static_cast<UINT>(c.file.size()), &header),
                  D3DXERR_INVALIDDATA);
        EXPECT_EQ(Load(c.file), D3DXERR_INVALIDDATA);
        EXPECT_EQ(texture, nullptr);
        EXPECT_NE(s_refusals.find(c.logged), std::string::npos) << s_refusals;
        // Several of these files, cursors above all, begin with bytes that could be a TGA header:
        // 0, 0, 2 reads as no ID field, no colour map, true colour. The reason given must be the
        // real format and not a complaint about TGA fields.
        EXPECT_EQ(s_refusals.find("TGA refused"), std::string::npos) << s_refusals;
    }

    // A true-colour TGA begins as a cursor does: colour map fields left set without a map (an
    // image count, to a cursor's eye) do not make it one, also when it is cut short.
    std::vector<uint8_t> tga = TexGen::WriteTga(picture, {.bits = 24});
    // In a TGA this is the high byte of the colour map's first index; in a cursor it is the low
    // byte of the image count.
    tga[4] = 1;
    EXPECT_EQ(Load(tga), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
    s_refusals.clear();
    EXPECT_EQ(Load(first(tga, 30)), D3DXERR_INVALIDDATA);
    // Searching backwards from position 0 can match only at the very start, so the log must begin
    // with this text. The 30 bytes hold 12 bytes of pixels where 9 x 6 x 3 = 162 are declared.
    EXPECT_EQ(s_refusals.rfind("d3dx9: TGA refused: width 9 x height 6 of 24 bits", 0), 0u) << s_refusals;
}

namespace {

// A 32 x 48 picture of the reference palette in stripes and steps, enough rows for three
// rows of JPEG blocks and many run-length packets.
TexGen::PalettePicture Larger()
{
    TexGen::PalettePicture picture = Reference();
    picture.width = 32;
    picture.height = 48;
    picture.indices.clear();
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // Where y is a multiple of 3 the last term is 0 and the row has runs of five equal
            // pixels; in other rows it can change from pixel to pixel and break the runs up. At x
            // = 10, y = 6 the index is 2 + 2 + 0 = 4.
            picture.indices.push_back(static_cast<uint8_t>((x / 5 + y / 3 + (x * y) % 3) % 16));
        }
    }
    return picture;
}

}  // namespace

// A file cut at any byte gets the same answer from both calls; a picture that loads shows the
// pixels of the whole file or opaque black, never anything else (a progressive JPEG shows
// the scans it holds whole instead), and says why when it is not the whole file's.
TEST_F(D3DX9TexTest, FilesCutShortAgreeAndDrawTheirPixelsOrBlack)
{
    const TexGen::PalettePicture picture = Larger();
    // Stored pixels are refused when short; compressed ones load what the cut leaves.
    enum Cut { REFUSED, LOADS };
    // `pixelsOrBlack` is false only for the progressive JPEG: its early scans give a coarser
    // version of the whole picture, whose pixels equal neither the final ones nor black.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        bool pixelsOrBlack;
        Cut cut;
    } cases[] = {
        {"BMP RLE8", TexGen::WriteBmp(picture, {.bits = 8, .coding = BmpLayout::RLE8}), true, LOADS},
        {"BMP 24-bit", TexGen::WriteBmp(picture, {.bits = 24}), true, REFUSED},
        {"TGA run-length, colour map",
         TexGen::WriteTga(picture, {.kind = TgaLayout::MAPPED, .bits = 8, .runLength = true, .idLength = 3}), true,
         LOADS},
        {"TGA 24-bit", TexGen::WriteTga(picture, {.bits = 24}), true, REFUSED},
        {"PNG", TexGen::WritePng(picture, {.colourType = 2}), true, LOADS},
        {"PNG interlaced", TexGen::WritePng(picture, {.colourType = 6, .interlaced = true}), true, LOADS},
        {"JPEG", TexGen::WriteJpeg(picture, {}), true, LOADS},
        {"JPEG progressive", TexGen::WriteJpeg(picture, {.progressive = true}), false, LOADS},
        {"DDS", TexGen::WriteDds(picture, DdsLayout::A8R8G8B8), true, REFUSED},
    };
    const uint32_t black = 0xFF000000u;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load(c.file, 1), D3D_OK);
        const std::vector<uint32_t> whole = Level(0);
        size_t loaded = 0;
        // Fine steps of 3 through the first 300 bytes, where headers and tables lie, then steps of
        // 17 to keep the run short. It starts at 1 because an empty file is a different error, and
        // it stops before the full size.
        for (size_t cut = 1; cut < c.file.size(); cut += cut < 300 ? 3 : 17) {
            const std::vector<uint8_t> part(c.file.begin(), c.file.begin() + static_cast<long>(cut));
            s_refusals.clear();
            D3DXIMAGE_INFO header;
            const HRESULT read = D3DXGetImageInfoFromFileInMemory(part.data(), static_cast<UINT>(cut), &header);
            const HRESULT made = Load(part, 1);
            // The information call must not accept a file that the load then refuses, or the other
            // way round. The result codes themselves are not compared, only success with success.
            ASSERT_EQ(SUCCEEDED(read), SUCCEEDED(made)) << "cut at " << cut << "\n" << s_refusals;
            if (FAILED(made)) {
                continue;
            }
            ++loaded;
            const std::vector<uint32_t> pixels = Level(0);
            ASSERT_EQ(pixels.size(), whole.size());
            // The flag sits in the loop condition, so for the progressive JPEG no pixel is
            // compared here. It still has to pass the check on the log line below.
            for (size_t i = 0; i < pixels.size() && c.pixelsOrBlack; ++i) {
                ASSERT_TRUE(pixels[i] == whole[i] || pixels[i] == black)
                    << "cut at " << cut << ", pixel " << i << ": " << std::hex << pixels[i] << " for " << whole[i];
            }
            // A cut can take away nothing the picture needs, such as an end marker. Pixels equal
            // to the whole file's then require no line, but any difference does.
            if (pixels != whole) {
                ASSERT_NE(s_refusals.find(" damaged: "), std::string::npos) << "cut at " << cut;
            }
        }
        // Works in both directions: compressed files must load for at least one cut, and files
        // with stored pixels for none, even one that loses only the last few bytes.
        EXPECT_EQ(loaded > 0, c.cut == LOADS);
    }
}

namespace {

// The offset of the first JPEG marker `marker` at or after `from` (the file's size when none).
size_t Marker(const std::vector<uint8_t>& file, uint8_t marker, size_t from)
{
    // Stops one byte early so that the pair always fits. In compressed scan data JPEG puts a 00
    // after an FF byte, so the pixel data itself cannot look like one of the markers searched for
    // here. Returning the file's size for "none" lets callers take the smaller of two results.
    for (size_t at = from; at + 1 < file.size(); ++at) {
        if (file[at] == 0xFF && file[at + 1] == marker) {
            return at;
        }
    }
    return file.size();
}

// The first `size` bytes of a file, then `tail`.
std::vector<uint8_t> Cut(const std::vector<uint8_t>& file, size_t size, std::initializer_list<uint8_t> tail = {})
{
    // `size` may not exceed the file's. With FF D9 as tail, the result is a JPEG that ends early
    // but is properly closed.
    std::vector<uint8_t> part(file.begin(), file.begin() + static_cast<long>(size));
    part.insert(part.end(), tail);
    return part;
}

}  // namespace

// Damaged pixel data loads with a line that says why. The rows it names are black (a row "in
// part" keeps what was drawn of it) and every other row is the undamaged file's; a multi-scan
// JPEG damaged after whole scans shows them, as the file cut after them does.
TEST_F(D3DX9TexTest, DamagedFilesSayWhyAndShowWhatTheyHold)
{
    const TexGen::PalettePicture picture = Larger();
    const std::vector<uint8_t> tga = TexGen::WriteTga(picture, {.origin = 0x00, .runLength = true});
    const std::vector<uint8_t> idTga = TexGen::WriteTga(picture, {.runLength = true, .idLength = 5});
    const std::vector<uint8_t> mapped =
        TexGen::WriteTga(picture, {.kind = TgaLayout::MAPPED, .bits = 8, .runLength = true});
    std::vector<uint8_t> mapAside = TexGen::WriteTga(picture, {.kind = TgaLayout::MAPPED, .bits = 8});
    mapAside[3] = 200;  // the map's 16 entries from 200: no index falls inside
    std::vector<uint8_t> noMap = mapAside;
    noMap[5] = 0;  // no entries
    const std::vector<uint8_t> rle8 = TexGen::WriteBmp(picture, {.bits = 8, .coding = BmpLayout::RLE8});
    const std::vector<uint8_t> jpeg = TexGen::WriteJpeg(picture, {});
    // Halfway between the start-of-scan marker and the end of the file, which is well inside the
    // compressed pixel data.
    const size_t middle = (Marker(jpeg, 0xDA, 2) + jpeg.size()) / 2;
    std::vector<uint8_t> corrupt = jpeg;
    for (size_t i = 0; i < 8; ++i) {
        // FF 00 stands for a single data byte FF, so the four pairs are 32 one bits in a row. JPEG
        // codes are at most 16 bits long and none consists of ones alone, so the decoder must
        // notice.
        corrupt[middle + i] = i % 2 ? 0x00 : 0xFF;  // 32 one bits: no Huffman code
    }
    std::vector<uint8_t> taller = jpeg;
    // After the two marker bytes come two of length and one of precision, then the height, high
    // byte first. Offset 6 is its low byte.
    taller[Marker(jpeg, 0xC0, 2) + 6] = 96;  // SOF height 48 -> 96
    const std::vector<uint8_t> progressive = TexGen::WriteJpeg(picture, {.progressive = true});
    // The first Huffman table after the first scan's start belongs to the second scan, so a cut
    // here keeps exactly one whole scan.
    const size_t secondTables = Marker(progressive, 0xC4, Marker(progressive, 0xDA, 2));
    const size_t thirdScan = Marker(progressive, 0xDA, Marker(progressive, 0xDA, secondTables) + 2);
    // The second scan ends where the next tables begin, or at the third scan's own marker if no
    // tables come between. The + 2 steps over the second scan's marker, which would otherwise be
    // found again.
    const size_t afterSecond =
        std::min(Marker(progressive, 0xC4, Marker(progressive, 0xDA, secondTables) + 2), thirdScan);
    // Used as both beginning and end of the expected line, which together fix its whole text.
    const char* tgaEnds = "d3dx9: TGA damaged: rows 0 to 47 are black: the run-length data ends early";
    // `undamaged` is the picture that rows not named in the line must show. For the progressive
    // files it is the same data closed after the last whole scan, since that is what they are to
    // draw. The two colour map cases stand for themselves because all their rows are named black.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<uint8_t> undamaged;
        const char* begins;
        const char* ends;
    } cases[] = {
        {"TGA run-length from the bottom, cut in its packets", Cut(tga, tga.size() / 2), tga,
         "d3dx9: TGA damaged: rows 0 to ", "in part): the run-length data ends early"},
        {"TGA run-length whose ID field reaches the end", Cut(idTga, 18 + 5), idTga, tgaEnds, tgaEnds},
        {"TGA run-length whose colour map reaches the end", Cut(mapped, 18 + 16 * 4), mapped, tgaEnds, tgaEnds},
        {"TGA whose indices all fall outside its colour map", mapAside, mapAside,
         "d3dx9: TGA damaged: rows 0 to 47 are black: every index is outside the colour map's entries 200 to 215",
         "215"},
        {"TGA whose colour map holds no entries", noMap, noMap,
         "d3dx9: TGA damaged: rows 0 to 47 are black: the colour map holds no entries", "entries"},
        {"BMP RLE8 cut in half", Cut(rle8, rle8.size() / 2), rle8, "d3dx9: BMP damaged: rows 0 to ",
         "in part): the run-length data ends early"},
        {"JPEG cut, then an end-of-image marker", Cut(jpeg, middle, {0xFF, 0xD9}), jpeg, "d3dx9: JPEG damaged: rows ",
         "to 47 are black: Corrupt JPEG data: premature end of data segment"},
        {"JPEG with corrupt scan bytes", corrupt, jpeg, "d3dx9: JPEG damaged: rows ",
         "to 47 are black: Corrupt JPEG data: bad Huffman code"},
        {"JPEG frame taller than its data", taller, jpeg, "d3dx9: JPEG damaged: rows ",
         "to 95 are black: Corrupt JPEG data: premature end of data segment"},
        {"progressive JPEG cut in the tables between two scans", Cut(progressive, secondTables + 6),
         Cut(progressive, secondTables, {0xFF, 0xD9}),
         "d3dx9: JPEG damaged: the file ends early: ", "the picture shows its first scan alone"},
        {"progressive JPEG cut in its third scan", Cut(progressive, thirdScan + 40),
         Cut(progressive, afterSecond, {0xFF, 0xD9}),
         "d3dx9: JPEG damaged: the file ends early: ", "the picture shows its first 2 scans"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load(c.undamaged, 1), D3D_OK);
        const std::vector<uint32_t> undamaged = Level(0);
        // Kept now because the next load overwrites `info`. The taller JPEG reports 96 rows where
        // this picture has 48.
        const UINT undamagedRows = info.Height;
        s_refusals.clear();
        D3DXIMAGE_INFO header;
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(c.file.data(), static_cast<UINT>(c.file.size()), &header), D3D_OK);
        ASSERT_EQ(Load(c.file, 1), D3D_OK);
        const std::string line = s_refusals;
        const std::string ends = std::string(c.ends) + "\n";
        EXPECT_EQ(line.rfind(c.begins, 0), 0u) << line;
        EXPECT_TRUE(line.size() >= ends.size() && line.compare(line.size() - ends.size(), ends.size(), ends) == 0)
            << line;

        // The rows named black, the row in part black where not drawn, the rest undamaged.
        unsigned first = 1, last = 0, part = ~0u;
        const size_t rows = line.find(" rows ");
        if (rows != std::string::npos) {
            EXPECT_GE(sscanf(line.c_str() + rows, " rows %u to %u are black (row %u", &first, &last, &part), 2);
        }
        const std::vector<uint32_t> pixels = Level(0);
        const UINT width = info.Width;
        size_t wrong = 0;
        std::string firstWrong;
        for (UINT y = 0; y < info.Height; ++y) {
            for (UINT x = 0; x < width; ++x) {
                const uint32_t got = pixels[y * width + x];
                const bool named = y >= first && y <= last;
                const bool black = got == 0xFF000000u;
                // The row test comes first, so the shorter undamaged picture is not read past its
                // end.
                const bool same = y < undamagedRows && got == undamaged[y * width + x];
                // In this order: a row drawn in part may be black or right at each pixel, a row
                // named as black must be black, and another row must match the undamaged picture
                // unless it lies below that picture's last row.
                const bool right = y == part ? black || same : named ? black : same || y >= undamagedRows;
                if (!right && wrong++ == 0) {
                    firstWrong = std::to_string(x) + ", " + std::to_string(y);
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << "first at " << firstWrong << "; " << line;
    }
}

namespace {

// Decode passes libjpeg is asked for, counted on the way to the library: a file read twice
// shows.
int s_jpegPasses = 0;

}  // namespace

// Stands in front of the library's function of the same name: a definition in the program is found
// before the one in a shared library. It needs C linkage and a place outside the unnamed
// namespace, or the names would not match. This works only while libjpeg is linked as a shared
// library.
extern "C" boolean jpeg_start_decompress(j_decompress_ptr info)
{
    // RTLD_NEXT looks for the next definition after this one, which is the library's. A plain
    // lookup by name could return this function and recurse without end. The static keeps the
    // address after the first call.
    static const auto real = reinterpret_cast<boolean (*)(j_decompress_ptr)>(dlsym(RTLD_NEXT, "jpeg_start_decompress"));
    ++s_jpegPasses;
    return real(info);
}

// A JPEG is judged by the data its picture needs, not by where libjpeg asks for bytes ahead of
// it: one that holds all its pixel data draws whole in one decode, with a line for the end
// marker it lacks or for damage libjpeg meets after the last row or scan; a progressive one cut
// right after a scan shows the scans it holds.
TEST_F(D3DX9TexTest, JpegsHoldingTheirPixelDataDrawWhole)
{
    TexGen::PalettePicture picture = Reference();
    // Neither 100 nor 75 is a multiple of 8, so the last block column and the last block row are
    // only partly inside the picture.
    picture.width = 100;
    picture.height = 75;
    picture.indices.clear();
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            picture.indices.push_back(static_cast<uint8_t>((x / 7 + y / 5 + (x * y) % 5) % 16));
        }
    }
    const std::vector<uint8_t> baseline = TexGen::WriteJpeg(picture, {});
    const std::vector<uint8_t> progressive = TexGen::WriteJpeg(picture, {.progressive = true});
    const size_t baselineEnd = baseline.size() - 2;  // its end-of-image marker
    const size_t progressiveEnd = progressive.size() - 2;
    const size_t firstScan = Marker(progressive, 0xDA, 2);
    // The first scan ends at the next Huffman table or the next scan, whichever comes first.
    // Searching from 2 bytes on avoids finding the first scan's own marker again.
    const size_t afterFirst =
        std::min(Marker(progressive, 0xC4, firstScan + 2), Marker(progressive, 0xDA, firstScan + 2));
    const std::string whole = "d3dx9: JPEG damaged: the picture is whole; ";
    // Only the case cut after its first scan shows less than the full picture; its counterpart
    // holds the same bytes with an end marker added. The others must draw every pixel and say that
    // the picture is whole.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<uint8_t> shows;  // a file that draws what the damaged one should
        std::string begins;
        std::string ends;  // of the one line
    } cases[] = {
        {"baseline without its end marker", Cut(baseline, baselineEnd), baseline,
         whole + "the file ends before its end-of-image marker", ""},
        {"progressive without its end marker", Cut(progressive, progressive.size() - 2), progressive,
         whole + "the file ends before its end-of-image marker", ""},
        {"progressive cut right after its first scan", Cut(progressive, afterFirst),
         Cut(progressive, afterFirst, {0xFF, 0xD9}),
         "d3dx9: JPEG damaged: the file ends early: the picture shows its first scan alone", ""},
        {"baseline with bytes between its scan and its end marker",
         Cut(baseline, baselineEnd, {0x12, 0x34, 0xFF, 0xD9}), baseline,
         whole + "after its last row: Corrupt JPEG data: ", " extraneous bytes before marker 0xd9"},
        {"baseline with an unsupported marker after its scan", Cut(baseline, baselineEnd, {0xFF, 0x02, 0xFF, 0xD9}),
         baseline, whole + "after its last row: Unsupported marker type 0x02", ""},
        {"baseline with bytes in place of its end marker", Cut(baseline, baselineEnd, {0x12, 0x34}), baseline,
         whole + "the file ends before its end-of-image marker", ""},
        {"progressive with bytes between its last scan and its end marker",
         Cut(progressive, progressiveEnd, {0x12, 0x34, 0x56, 0x78, 0x12, 0x34, 0x56, 0x78, 0xFF, 0xD9}), progressive,
         whole + "after its last scan: Corrupt JPEG data: ", " extraneous bytes before marker 0xd9"},
        {"progressive with bytes in place of its end marker",
         Cut(progressive, progressiveEnd, {0x12, 0x34, 0x56, 0x78, 0x12, 0x34, 0x56, 0x78}), progressive,
         whole + "the file ends before its end-of-image marker", ""},
        {"progressive with an unsupported marker after its last scan",
         Cut(progressive, progressiveEnd, {0xFF, 0x02, 0xFF, 0xD9}), progressive,
         whole + "after its last scan: Unsupported marker type 0x02", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_refusals.clear();
        ASSERT_EQ(Load(c.shows, 1), D3D_OK);
        // The file to compare with must itself be free of complaints. This also leaves the log
        // empty for the damaged file loaded next.
        ASSERT_EQ(s_refusals, "");
        const std::vector<uint32_t> shown = Level(0);
        // Reset after the comparison load, so that only decodes of the damaged file count.
        // Decoding once to look for damage and again to draw would show as 2.
        s_jpegPasses = 0;
        ASSERT_EQ(Load(c.file, 1), D3D_OK);
        EXPECT_EQ(s_jpegPasses, 1);
        const std::string ends = c.ends + "\n";
        // The log must begin and end as given and be exactly one line. The length test keeps the
        // two texts from overlapping, so a line too short to hold both cannot pass.
        EXPECT_TRUE(s_refusals.rfind(c.begins, 0) == 0 && s_refusals.size() >= c.begins.size() + ends.size() &&
                    s_refusals.compare(s_refusals.size() - ends.size(), ends.size(), ends) == 0 &&
                    std::count(s_refusals.begin(), s_refusals.end(), '\n') == 1)
            << s_refusals;
        const std::vector<uint32_t> pixels = Level(0);
        ASSERT_EQ(pixels.size(), shown.size());
        size_t wrong = 0;
        size_t firstWrong = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (pixels[i] != shown[i] && wrong++ == 0) {
                firstWrong = i;
            }
        }
        EXPECT_EQ(wrong, 0u) << "first at row " << firstWrong / 100 << ", column " << firstWrong % 100;
    }
}

// No picture may take more memory than the budget, however few bytes declare it; within it,
// run-length data may draw as much as it likes.
TEST_F(D3DX9TexTest, HugePicturesAreRefusedByTheBudget)
{
    TexGen::PalettePicture dot;
    dot.width = 1;
    dot.height = 1;
    dot.palette = {0xFFFF0000};
    dot.indices = {0};
    // Rewrites the size of a tiny file without touching its data. Both fields are four bytes wide,
    // and the order depends on the format: 8192 is 00 00 20 00 in a PNG and 00 20 00 00 in a BMP.
    // The TGA below has 16-bit fields and is patched by hand.
    auto sized = [](std::vector<uint8_t> file, size_t widthAt, size_t heightAt, uint32_t width, uint32_t height,
                    bool bigEndian) {
        for (int i = 0; i < 4; ++i) {
            file[widthAt + i] = static_cast<uint8_t>(width >> (bigEndian ? 24 - 8 * i : 8 * i));
            file[heightAt + i] = static_cast<uint8_t>(height >> (bigEndian ? 24 - 8 * i : 8 * i));
        }
        return file;
    };
    const std::vector<uint8_t> rle = TexGen::WriteBmp(dot, {.bits = 8, .coding = BmpLayout::RLE8});
    std::vector<uint8_t> png = TexGen::WritePng(dot, {.colourType = 2});
    png = sized(png, 16, 20, 8192, 8192, true);
    // The checksum of the PNG header chunk covers its 4-byte type and 13 bytes of data, from
    // offset 12, and is stored big-endian at 29. It has to match the new size, or the file could
    // be refused for a bad checksum and not for its size.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));
    for (int i = 0; i < 4; ++i) {
        png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
    std::vector<uint8_t> tga = TexGen::WriteTga(dot, {.runLength = true});
    tga[12] = tga[13] = tga[14] = tga[15] = 0x30;  // 12336 x 12336
    // The 2390 MiB follow from four bytes per pixel: 16384 x 16384 is 1024 MiB, the mip levels add
    // a third (341.3), and a working copy takes another 1024, together 2389.3, rounded up. By the
    // same sum 8192 x 8192 needs about 597 MiB.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* logged;
    } cases[] = {
        {"RLE8 of 16384 x 16384", sized(rle, 18, 22, 16384, 16384, false),
         "d3dx9: BMP refused: width 16384 x height 16384: the picture, its mip levels and a working copy need 2390 "
         "MiB, more than the 256 MiB a texture may take"},
        {"PNG of 8192 x 8192", png, "d3dx9: PNG refused: width 8192 x height 8192"},
        {"TGA run-length of 12336 x 12336", tga, "d3dx9: TGA refused: width 12336 x height 12336"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_refusals.clear();
        D3DXIMAGE_INFO header;
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(c.file.data(), static_cast<UINT>(c.file.size()), &header),
                  D3DXERR_INVALIDDATA);
        EXPECT_EQ(Load(c.file), D3DXERR_INVALIDDATA);
        EXPECT_NE(s_refusals.find(c.logged), std::string::npos) << s_refusals;
    }

    // A size asked of a small picture counts too.
    s_refusals.clear();
    // The file holds one pixel, but 8192 x 8192 at four bytes each is 256 MiB, the whole budget,
    // before any working copy.
    EXPECT_EQ(Load(TexGen::WritePng(dot, {.colourType = 2}), 1, D3DFMT_UNKNOWN, 0, 8192), D3DXERR_INVALIDDATA);
    EXPECT_NE(s_refusals.find("width 1 x height 1 made 8192 x 8192"), std::string::npos) << s_refusals;

    // A 512 x 512 sprite in 258 bytes: one red pixel in the middle, the space around it jumped.
    std::vector<uint8_t> sprite = TexGen::WriteBmp(dot, {.bits = 8, .coding = BmpLayout::RLE8});
    // Drops the run-length data and keeps headers and palette. Like the earlier test it uses only
    // the low byte of the pixel offset.
    sprite.resize(sprite[10]);
    // Two jumps, 255 right and 255 up, then 1 and 1, because a jump holds at most 255 each way.
    // Then one pixel of index 0 and the end of the bitmap. The pixel lands at column 256, 256 rows
    // above the bottom, which is row 511 - 256 = 255 from the top.
    sprite.insert(sprite.end(), {0, 2, 255, 255, 0, 2, 1, 1, 1, 0, 0, 1});
    sprite = sized(sprite, 18, 22, 512, 512, false);
    Put32(sprite, 2, static_cast<uint32_t>(sprite.size()));
    ASSERT_LE(sprite.size(), 258u);
    ASSERT_EQ(Load(sprite, 1), D3D_OK);
    const std::vector<uint32_t> pixels = Level(0);
    EXPECT_EQ(pixels[(511 - 256) * 512 + 256], 0xFFFF0000u);
    // The neighbour just left of the dot was jumped over and must be opaque black, so a dot that
    // is off by one column or smeared fails here.
    EXPECT_EQ(pixels[(511 - 256) * 512 + 255], 0xFF000000u);
    EXPECT_EQ(pixels[0], 0xFF000000u);
}

// The palette a header declares is read in full, as GDI reads it, even where bfOffBits points
// inside it.
TEST_F(D3DX9TexTest, DeclaredPaletteIsReadWherePixelsStartInsideIt)
{
    std::vector<uint8_t> file(54, 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 10, 54 + 5 * 4);  // the pixels are the bytes of entry 5
    Put32(file, 14, 40);
    Put32(file, 18, 4);
    Put32(file, 22, 1);
    file[26] = 1;
    file[28] = 8;
    Put32(file, 46, 252);  // biClrUsed
    for (uint32_t i = 0; i < 252; ++i) {
        // Stored as blue, green, red and a zero byte. Entry 5 is therefore the bytes 05 64 C8 00,
        // which serve again as the four pixels.
        Append32(file, 0x00C86400u | i);  // blue i, green 100, red 200
    }
    Put32(file, 2, static_cast<uint32_t>(file.size()));
    ASSERT_EQ(Load(file, 1), D3D_OK);
    // The pixels are the indices 5, 100, 200 and 0, and blue equals the index, so each result
    // shows which entry was used. Index 200 lies far behind the point where the pixels start; it
    // has its colour only if the palette is read on to its declared end.
    EXPECT_EQ(Level(0), (std::vector<uint32_t>{0xFFC86405, 0xFFC86464, 0xFFC864C8, 0xFFC86400}));
}

// JPEG pictures through libjpeg-turbo, near their colours: baseline, progressive, grey and
// Adobe CMYK.
TEST_F(D3DX9TexTest, JpegsDecodeNearTheirColours)
{
    TexGen::PalettePicture picture = Reference();
    picture.width = 32;
    picture.height = 32;
    picture.indices.clear();
    const uint8_t quadrants[4] = {0, 4, 8, 10};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Four flat squares of 16 x 16: y / 16 picks the upper or lower pair and x / 16 the
            // left or right one. Flat areas let a lossy format be compared with fixed colours.
            picture.indices.push_back(quadrants[(y / 16) * 2 + x / 16]);
        }
    }
    const struct {
        const char* name;
        TexGen::JpegLayout layout;
        D3DFORMAT infoFormat;
        Carries carries;
    } cases[] = {
        {"baseline", {}, D3DFMT_X8R8G8B8, RGB},
        {"progressive", {.progressive = true}, D3DFMT_X8R8G8B8, RGB},
        {"grey", {.grey = true}, D3DFMT_L8, GREY},
        {"CMYK", {.cmyk = true}, D3DFMT_X8R8G8B8, RGB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load(TexGen::WriteJpeg(picture, c.layout), 1), D3D_OK);
        EXPECT_EQ(info.Format, c.infoFormat);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
        const std::vector<uint32_t> pixels = Level(0);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                // Leaves the inner 10 x 10 pixels of each square, columns and rows 3 to 12.
                if (x % 16 < 3 || x % 16 > 12 || y % 16 < 3 || y % 16 > 12) {
                    continue;  // colours bleed across the edges of the quadrants
                }
                const uint32_t got = pixels[y * 32 + x];
                const uint32_t want = Expected(picture.Argb(x, y), c.carries);
                EXPECT_EQ(got >> 24, 0xFFu);
                for (int shift = 0; shift < 24; shift += 8) {
                    // Blue, green and red are compared one at a time as signed numbers, so that a
                    // value slightly too low gives a small negative difference and does not wrap
                    // round. JPEG is lossy; up to 6 steps of 255 are accepted either way.
                    const int difference =
                        static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
                    ASSERT_LE(std::abs(difference), 6) << x << ", " << y << ": " << std::hex << got << " for " << want;
                }
            }
        }
    }
    EXPECT_EQ(s_refusals, "");
}
