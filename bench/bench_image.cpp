// Decoding 4096 x 4096 image files into 4-byte pixels: the texture loader's readers (its own
// for BMP and TGA; libpng and libjpeg-turbo under its PNG and JPEG readers) against stb_image,
// interleaved in one run, ratio = loader / peer (below 1 the loader is faster). PNG and JPEG
// are also compared with their library called directly, which shows the loader's own cost
// around it. stb_image reads no run-length BMP: the RLE8 row's peer reads the same picture
// from the uncompressed 8-bit file.
#include <benchmark/benchmark.h>

#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "BenchRatio.h"
#include "TexLayouts.h"
#include "d3dx9/D3DX9TexData.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The pictures' edge: 4096, or --edge=N (the suite's smoke run takes a small one).
int g_edge = 4096;

// A picture of 256 colours in smooth bands, with stretches of one colour as drawn textures
// have them (runs for the run-length layouts, texture for PNG and JPEG).
const TexGen::PalettePicture& Picture()
{
    // Built on the first call and then shared by the files written from it. The edge is read at
    // that moment, so g_edge must have its final value before anything asks for the picture.
    static TexGen::PalettePicture picture;
    if (picture.width == 0) {
        picture.width = g_edge;
        picture.height = g_edge;
        for (uint32_t i = 0; i < 256; ++i) {
            // Gives 256 distinct colours, since red is the index itself. Index 10 becomes red 10,
            // green 94, blue 245 and alpha 0x80, or 0x800A5EF5; only the first 16 entries are
            // translucent.
            const uint32_t r = i;
            const uint32_t g = (i * 3 + 64) & 0xFF;
            const uint32_t b = 255 - i;
            const uint32_t a = i < 16 ? 0x80 : 0xFF;
            picture.palette.push_back((a << 24) | (r << 16) | (g << 8) | b);
        }
        picture.indices.resize(static_cast<size_t>(g_edge) * g_edge);
        uint32_t noise = 12345;
        for (int y = 0; y < g_edge; ++y) {
            for (int x = 0; x < g_edge; ++x) {
                noise = noise * 1103515245u + 12345u;
                // Bands are 24 pixels wide and 16 high, and the index rises by one per band in
                // both directions: x = 240, y = 32 gives 10 + 2 = 12.
                const uint32_t band = (static_cast<uint32_t>(x) / 24 + static_cast<uint32_t>(y) / 16) & 0xFF;
                // About one pixel in 16 has its top four noise bits clear and breaks the band.
                // With those bits zero, noise >> 20 lies between 0 and 255, so the replacement can
                // be any index.
                picture.indices[static_cast<size_t>(y) * g_edge + x] =
                    static_cast<uint8_t>((noise >> 28) == 0 ? (band + (noise >> 20)) & 0xFF : band);
            }
        }
    }
    return picture;
}

// A PNG through libpng's own writer (zlib's default level; the test writer's level 9 takes
// long at this size).
Bytes WritePngFile(int colourType)
{
    const TexGen::PalettePicture& picture = Picture();
    // Colour type 6 is PNG's RGB with alpha; the other caller passes 2, plain RGB.
    const bool alpha = colourType == 6;
    Bytes pixels;
    pixels.reserve(static_cast<size_t>(g_edge) * g_edge * 4);
    for (size_t i = 0; i < picture.indices.size(); ++i) {
        const uint32_t c = picture.palette[picture.indices[i]];
        // The palette holds ARGB words, while libpng is handed bytes in the order red, green,
        // blue, so each word is taken apart from the top down.
        pixels.insert(pixels.end(),
                      {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
        if (alpha) {
            pixels.push_back(static_cast<uint8_t>(c >> 24));
        }
    }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = g_edge;
    image.height = g_edge;
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer this call only reports the size needed. The second call compresses again into
    // a buffer of that size and updates size to the bytes written.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
        fprintf(stderr, "bench_image: libpng could not write: %s\n", image.message);
        abort();
    }
    out.resize(size);
    return out;
}

// Every file of the run, written once.
const Bytes& File(const std::string& name)
{
    // A map keeps references to its elements valid when others are added. Compare relies on this,
    // as it holds one file while asking for a second.
    static std::map<std::string, Bytes> files;
    auto found = files.find(name);
    if (found != files.end()) {
        return found->second;
    }
    using TexGen::BmpLayout;
    using TexGen::TgaLayout;
    const TexGen::PalettePicture& picture = Picture();
    Bytes file;
    if (name == "bmp1" || name == "bmp4") {
        // The picture's indices folded into the depth.
        TexGen::PalettePicture folded = picture;
        const int bits = name == "bmp1" ? 1 : 4;
        for (uint8_t& index : folded.indices) {
            // Keeps the low bits, so that each index fits the shortened palette: index 200 becomes
            // 0 at one bit and 8 at four bits. The work is done on a copy because the other
            // layouts need the full picture.
            index = static_cast<uint8_t>(index & ((1 << bits) - 1));
        }
        folded.palette.resize(static_cast<size_t>(1) << bits);
        file = TexGen::WriteBmp(folded, {.bits = bits});
    } else if (name == "bmp8") {
        file = TexGen::WriteBmp(picture, {.bits = 8});
    } else if (name == "rle8") {
        file = TexGen::WriteBmp(picture, {.bits = 8, .coding = BmpLayout::RLE8});
    } else if (name == "bmp16") {
        file = TexGen::WriteBmp(picture, {.bits = 16});
    } else if (name == "fields16") {
        file = TexGen::WriteBmp(picture, {.bits = 16, .coding = BmpLayout::BITFIELDS, .alphaMask = true});
    } else if (name == "bmp24") {
        file = TexGen::WriteBmp(picture, {.bits = 24});
    } else if (name == "bmp32") {
        file = TexGen::WriteBmp(picture, {.bits = 32});
    } else if (name == "fields32") {
        file = TexGen::WriteBmp(picture, {.bits = 32, .coding = BmpLayout::BITFIELDS, .alphaMask = true});
    } else if (name == "tga24") {
        file = TexGen::WriteTga(picture, {.bits = 24, .origin = 0x00});
    } else if (name == "tga32rle") {
        file = TexGen::WriteTga(picture, {.origin = 0x00, .runLength = true});
    } else if (name == "png") {
        file = WritePngFile(2);
    } else if (name == "pngrgba") {
        file = WritePngFile(6);
    } else if (name == "jpeg") {
        file = TexGen::WriteJpeg(picture, {.quality = 90});
    } else if (name == "jpegprogressive") {
        file = TexGen::WriteJpeg(picture, {.quality = 90, .progressive = true});
    }
    // Files stay in memory until the program ends, so the cost of writing one falls on the first
    // request for its name.
    return files.emplace(name, std::move(file)).first->second;
}

bool Loader(const Bytes& file)
{
    D3DX9Img::Image image;
    const HRESULT hr = D3DX9Img::ReadImage(file.data(), static_cast<UINT>(file.size()), true, &image);
    benchmark::DoNotOptimize(image.levels.data());
    // Expects exactly one level, the full-size picture; a result with further levels counts as a
    // failure and would otherwise include work the peers do not do.
    return hr == D3D_OK && image.levels.size() == 1;
}

bool Stb(const Bytes& file)
{
    int w = 0;
    int h = 0;
    int channels = 0;
    // The final 4 makes stb_image expand its output to four channels whatever the file holds, so
    // both sides produce the same number of bytes per pixel.
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 4);
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
    return pixels != nullptr && w == g_edge;
}

bool Libpng(const Bytes& file)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        return false;
    }
    // Has to come after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which computes the buffer from it. A file without alpha still yields four
    // bytes per pixel.
    image.format = PNG_FORMAT_BGRA;
    Bytes pixels(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    benchmark::DoNotOptimize(pixels.data());
    return ok;
}

bool Libjpeg(const Bytes& file)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    // The standard error manager ends the process on a fatal error, so a broken file does not come
    // back as false and the function has only one result.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    // Must sit between reading the header, which sets a default output colour space, and starting
    // the decompression, which fixes it. The BGRA layout is an extension of libjpeg-turbo.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    Bytes pixels(static_cast<size_t>(info.output_width) * info.output_height * 4);
    while (info.output_scanline < info.output_height) {
        // The library advances output_scanline by the rows it delivered, so the target row is
        // worked out afresh on each pass and the loop ends when the last row is in.
        JSAMPROW row = pixels.data() + static_cast<size_t>(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Allowed only once all scanlines have been read, which the loop guarantees.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(pixels.data());
    return true;
}

// The loader on one file against a peer on another (the same file but for RLE8).
void Compare(benchmark::State& state, const char* name, bool (*peer)(const Bytes&), const char* peerName = nullptr)
{
    // Both files are produced here, before any timing, so neither the picture nor the encoders
    // enter the ratio.
    const Bytes& file = File(name);
    const Bytes& peerFile = File(peerName ? peerName : name);
    // One untimed trial of each decoder. The timed calls below ignore their results, so this is
    // where a failure turns into a skipped benchmark.
    if (!Loader(file) || !peer(peerFile)) {
        state.SkipWithError("a decoder failed on the file");
        return;
    }
    bench::Interleaved(
        state, [&] { Loader(file); }, [&] { peer(peerFile); });
    // Counts decoded pixels, not file bytes: at an edge of 4096 that is 67,108,864 bytes per
    // iteration. The cast comes first so that the whole product is computed in 64 bits.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * g_edge * g_edge * 4);
}

void BM_Bmp1VsStb(benchmark::State& state)
{
    Compare(state, "bmp1", Stb);
}
void BM_Bmp4VsStb(benchmark::State& state)
{
    Compare(state, "bmp4", Stb);
}
void BM_Bmp8VsStb(benchmark::State& state)
{
    Compare(state, "bmp8", Stb);
}
// Here the two sides read different files, so the ratio also contains the difference between
// run-length and plain rows.
void BM_Rle8VsStbBmp8(benchmark::State& state)
{
    Compare(state, "rle8", Stb, "bmp8");
}
void BM_Bmp16VsStb(benchmark::State& state)
{
    Compare(state, "bmp16", Stb);
}
void BM_BmpFields16VsStb(benchmark::State& state)
{
    Compare(state, "fields16", Stb);
}
void BM_Bmp24VsStb(benchmark::State& state)
{
    Compare(state, "bmp24", Stb);
}
void BM_Bmp32VsStb(benchmark::State& state)
{
    Compare(state, "bmp32", Stb);
}
void BM_BmpFields32VsStb(benchmark::State& state)
{
    Compare(state, "fields32", Stb);
}
void BM_Tga24VsStb(benchmark::State& state)
{
    Compare(state, "tga24", Stb);
}
// Unlike the RLE8 case, the peer reads the same run-length file as the loader.
void BM_Tga32RleVsStb(benchmark::State& state)
{
    Compare(state, "tga32rle", Stb);
}
void BM_PngVsStb(benchmark::State& state)
{
    Compare(state, "png", Stb);
}
// Loader and peer both end up in libpng here, so what the ratio shows above 1 is the work around
// the library.
void BM_PngVsLibpng(benchmark::State& state)
{
    Compare(state, "png", Libpng);
}
void BM_PngRgbaVsStb(benchmark::State& state)
{
    Compare(state, "pngrgba", Stb);
}
void BM_JpegVsStb(benchmark::State& state)
{
    Compare(state, "jpeg", Stb);
}
void BM_JpegVsLibjpeg(benchmark::State& state)
{
    Compare(state, "jpeg", Libjpeg);
}
void BM_JpegProgressiveVsStb(benchmark::State& state)
{
    Compare(state, "jpegprogressive", Stb);
}

// Manual time makes the library report the durations handed to it. Its own clock would cover both
// decoders, as each iteration runs the loader and the peer.
#define IMAGE_BENCHMARK(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseManualTime()
IMAGE_BENCHMARK(BM_Bmp1VsStb);
IMAGE_BENCHMARK(BM_Bmp4VsStb);
IMAGE_BENCHMARK(BM_Bmp8VsStb);
IMAGE_BENCHMARK(BM_Rle8VsStbBmp8);
IMAGE_BENCHMARK(BM_Bmp16VsStb);
IMAGE_BENCHMARK(BM_BmpFields16VsStb);
IMAGE_BENCHMARK(BM_Bmp24VsStb);
IMAGE_BENCHMARK(BM_Bmp32VsStb);
IMAGE_BENCHMARK(BM_BmpFields32VsStb);
IMAGE_BENCHMARK(BM_Tga24VsStb);
IMAGE_BENCHMARK(BM_Tga32RleVsStb);
IMAGE_BENCHMARK(BM_PngVsStb);
IMAGE_BENCHMARK(BM_PngVsLibpng);
IMAGE_BENCHMARK(BM_PngRgbaVsStb);
IMAGE_BENCHMARK(BM_JpegVsStb);
IMAGE_BENCHMARK(BM_JpegVsLibjpeg);
IMAGE_BENCHMARK(BM_JpegProgressiveVsStb);

}  // namespace

int main(int argc, char** argv)
{
    // Takes --edge out of the arguments and stores it before any benchmark runs, which Picture
    // depends on; the remaining arguments go on to the benchmark library.
    std::vector<char*> args = bench::TakeFlag(argc, argv, "--edge=", &g_edge);
    // Checked before a picture exists, so a bad value ends the program with status 1 and no large
    // allocation. The upper limit of 8192 already means 256 MiB of decoded pixels per image.
    if (g_edge < 16 || g_edge > 8192) {
        fprintf(stderr, "bench_image: --edge takes 16 to 8192\n");
        return 1;
    }
    return bench::RunBenchmarks(args);
}
