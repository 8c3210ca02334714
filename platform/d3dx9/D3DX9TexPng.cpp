// PNG files through libpng: every colour type and depth, interlaced or not, a tRNS chunk giving
// alpha. Sixteen-bit samples keep their high byte; gamma and colour chunks are not applied.
// The header (every chunk before the first IDAT) is read alike for the information and the
// pixels; pixel data that fails part way (a file cut short, a damaged chunk) leaves the rows
// not decoded black, with a line.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9TexData.h"

namespace D3DX9Img {

namespace {

const char kKind[] = "PNG";

// The largest ancillary chunk libpng keeps (text, ICC profiles): a file cannot make it
// allocate more for one.
constexpr png_alloc_size_t kChunkLimit = 8u << 20;

// Everything a read keeps between libpng's calls; libpng reaches it through its pointers, and
// a failure returns to Guarded with it intact.
struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    char reason[200] = "";
    // The pixel read.
    uint8_t* out = nullptr;
    UINT width = 0;
    UINT height = 0;
    bool alpha = false;  // an alpha channel or a tRNS chunk
    int passes = 1;
    int pass = 0;       // the pass being read
    UINT rowsDone = 0;  // rows of that pass complete

    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
};

void OnError(png_structp png, png_const_charp message)
{
    Reader* reader = static_cast<Reader*>(png_get_error_ptr(png));
    snprintf(reader->reason, sizeof(reader->reason), "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp)
{
}

void OnRead(png_structp png, png_bytep out, size_t length)
{
    Reader* reader = static_cast<Reader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->at) {
        png_error(png, "the file ends inside a chunk");
    }
    memcpy(out, reader->data + reader->at, length);
    reader->at += length;
}

// Runs one step of the read; false when libpng failed inside it (its reason kept). Nothing
// with a destructor lives in the frames a failure jumps over.
bool Guarded(Reader* reader, void (*step)(Reader*))
{
    if (setjmp(png_jmpbuf(reader->png))) {
        return false;
    }
    step(reader);
    return true;
}

void ReadInfo(Reader* reader)
{
    png_set_chunk_malloc_max(reader->png, kChunkLimit);
    png_set_read_fn(reader->png, reader, OnRead);
    png_read_info(reader->png, reader->info);
}

// Any colour type and depth to 8-bit B, G, R, A.
void StartPixels(Reader* reader)
{
    png_structp png = reader->png;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!reader->alpha) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    reader->passes = png_set_interlace_handling(png);
    png_read_update_info(png, reader->info);
    if (png_get_rowbytes(png, reader->info) != static_cast<size_t>(reader->width) * 4) {
        png_error(png, "the rows do not decode to 4 bytes a pixel");
    }
}

void ReadRows(Reader* reader)
{
    for (reader->pass = 0; reader->pass < reader->passes; ++reader->pass) {
        reader->rowsDone = 0;
        for (UINT y = 0; y < reader->height; ++y) {
            png_read_row(reader->png, reader->out + static_cast<size_t>(y) * reader->width * 4, nullptr);
            reader->rowsDone = y + 1;
        }
    }
}

}  // namespace

HRESULT ReadPng(const uint8_t* data, UINT size, bool pixels, Image* image)
{
    Reader reader;
    reader.data = data;
    reader.size = size;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, OnError, OnWarning);
    reader.info = reader.png ? png_create_info_struct(reader.png) : nullptr;
    if (!reader.info) {
        return Refuse(kKind, "libpng could not start a read");
    }
    if (!Guarded(&reader, ReadInfo)) {
        return Refuse(kKind, "header: %s", reader.reason);
    }
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    HRESULT hr = CheckEdges(kKind, "IHDR width", width, "height", height);
    if (FAILED(hr)) {
        return hr;
    }
    hr = FitsBudget(kKind, width, height);
    if (FAILED(hr)) {
        return hr;
    }
    const int colourType = png_get_color_type(reader.png, reader.info);
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(reader.png, reader.info, PNG_INFO_tRNS);
    reader.alpha = alpha;
    image->width = width;
    image->height = height;
    image->fileFormat = D3DXIFF_PNG;
    image->infoFormat = alpha ? D3DFMT_A8R8G8B8 : colourType == PNG_COLOR_TYPE_GRAY ? D3DFMT_L8 : D3DFMT_R8G8B8;
    image->storage = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (!pixels) {
        return D3D_OK;
    }
    reader.width = width;
    reader.height = height;
    std::vector<uint8_t>& out = image->levels.emplace_back(static_cast<size_t>(width) * height * 4);
    reader.out = out.data();
    if (!Guarded(&reader, StartPixels)) {
        FillBlack(out.data(), out.data() + out.size());
        DamagedRows(kKind, reader.reason, height, true, 0, false);
        return D3D_OK;
    }
    if (reader.passes > 1) {
        FillBlack(out.data(), out.data() + out.size());  // pixels of passes not read stay black
    }
    if (!Guarded(&reader, ReadRows)) {
        if (reader.passes > 1) {
            Damaged(kKind,
                    "interlace pass %d of %d ends at row %u: the pixels it and later passes fill are black "
                    "(%s)",
                    reader.pass + 1, reader.passes, reader.rowsDone, reader.reason);
        } else {
            FillBlack(out.data() + static_cast<size_t>(reader.rowsDone) * width * 4, out.data() + out.size());
            DamagedRows(kKind, reader.reason, height, true, reader.rowsDone, false);
        }
    }
    return D3D_OK;
}

}  // namespace D3DX9Img
