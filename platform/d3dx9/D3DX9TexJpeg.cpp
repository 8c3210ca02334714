// JPEG files through libjpeg-turbo: baseline, extended, progressive and arithmetic-coded
// pictures of grey, YCbCr, RGB, CMYK or YCCK samples (CMYK as Adobe writes it, inverted).
// The header (every marker up to the first scan) is read alike for the information and the
// pixels. Damage met in the pixel data (data the picture needs missing, data libjpeg warns of and
// draws grey, a decoder failure) gives a line: a single-scan picture shows the rows handed out
// before it and black after; a multi-scan one shows the scans read whole before it, or black when
// there are none. A multi-scan picture is drawn as soon as its scans give every coefficient, so
// damage after them leaves it whole. The read goes on to the end of the file, so damage after the
// last row or scan is named too. A file that holds all its pixel data draws whole, also without
// its end-of-image marker (with a line saying so).
#include <cstdio>

#include <jpeglib.h>
// After jpeglib.h: the message codes it numbers depend on the library's configuration.
#include <jerror.h>

#include <csetjmp>
#include <cstring>

#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9TexData.h"

namespace D3DX9Img {

namespace {

const char kKind[] = "JPEG";

// Progressive files may hold any number of scans, each a pass over the whole picture; real
// ones hold about ten.
constexpr int kScanLimit = 500;

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// Everything a read keeps between libjpeg's calls; libjpeg reaches it through client_data,
// and a failure returns to Guarded with it intact.
struct Reader {
    jpeg_decompress_struct info = {};
    jpeg_error_mgr errors = {};
    jpeg_source_mgr source = {};
    jpeg_progress_mgr progress = {};
    jmp_buf jump;
    bool created = false;
    char reason[JMSG_LENGTH_MAX + 40] = "";  // of a failure
    int scansWhole = 0;                      // scans of a multi-scan picture read to their end
    uint32_t componentsWhole = 0;            // bits of the components those scans carried
    bool ended = false;                      // the data ran out: an end-of-image marker was given
    bool whole = false;                      // scans read whole gave every coefficient before any damage
    // The pixel read, and the first damage it met: why, and the rows handed out and the scans
    // read whole when it came.
    uint8_t* out = nullptr;
    UINT width = 0;
    UINT height = 0;
    UINT rowsDone = 0;
    bool damaged = false;
    char damage[JMSG_LENGTH_MAX + 40] = "";
    bool damageEnded = false;  // the damage came of the data running out
    UINT damageRow = 0;
    int damageScans = 0;

    ~Reader() { Release(); }

    void Release()
    {
        if (created) {
            jpeg_destroy_decompress(&info);
            created = false;
        }
    }
};

Reader* Of(j_common_ptr info)
{
    return static_cast<Reader*>(info->client_data);
}

void OnError(j_common_ptr info)
{
    Reader* reader = Of(info);
    info->err->format_message(info, reader->reason);
    longjmp(reader->jump, 1);
}

const char kEndsEarly[] = "the file ends early";

// Keeps the first damage of the pixel read. Once the data has run out, whatever goes wrong
// comes of that (the marker given in its place, segments read from it).
void NoteDamage(Reader* reader, const char* why)
{
    if (!reader->out || reader->damaged) {
        return;
    }
    reader->damaged = true;
    reader->damageEnded = reader->ended;
    snprintf(reader->damage, sizeof(reader->damage), "%s", reader->ended ? kEndsEarly : why);
    reader->damageRow = reader->info.output_scanline;
    reader->damageScans = reader->scansWhole;
}

// The warnings libjpeg gives for damaged data, which it goes on past, drawing what is missing
// grey. Its others remark on a header segment that does not change the pixels.
bool WarnsOfDamage(int code)
{
    switch (code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

void OnMessage(j_common_ptr info, int level)
{
    if (level < 0 && WarnsOfDamage(info->err->msg_code)) {
        char text[JMSG_LENGTH_MAX];
        info->err->format_message(info, text);
        NoteDamage(Of(info), text);
    }
}

void OnOutput(j_common_ptr)
{
}

// Whether the scans read whole give every coefficient of every component to its last bit (no
// scan after them begun, so the coefficients' bits are theirs).
bool AllCoefficients(const Reader& reader)
{
    const jpeg_decompress_struct& info = reader.info;
    for (int c = 0; c < info.num_components; ++c) {
        if (!(reader.componentsWhole & (1u << c))) {
            return false;
        }
        for (int k = 0; info.progressive_mode && k < DCTSIZE2; ++k) {
            if (info.coef_bits[c][k] != 0) {
                return false;
            }
        }
    }
    return true;
}

// Called before each step of the input: a scan whose rows are all read is whole, and so is the
// picture once its scans give every coefficient undamaged.
void OnProgress(j_common_ptr info)
{
    j_decompress_ptr decompress = reinterpret_cast<j_decompress_ptr>(info);
    Reader* reader = Of(info);
    if (decompress->input_scan_number > 0 && decompress->input_iMCU_row >= decompress->total_iMCU_rows) {
        reader->scansWhole = decompress->input_scan_number;
        for (int i = 0; i < decompress->comps_in_scan; ++i) {
            reader->componentsWhole |= 1u << decompress->cur_comp_info[i]->component_index;
        }
        reader->whole = reader->whole || (!reader->damaged && AllCoefficients(*reader));
    }
    if (decompress->input_scan_number > kScanLimit) {
        snprintf(reader->reason, sizeof(reader->reason), "more than %d scans", kScanLimit);
        longjmp(reader->jump, 1);
    }
}

void InitSource(j_decompress_ptr)
{
}

// The whole file is in the buffer from the start: asked for more, the data has ended. As
// libjpeg's own sources do, an end-of-image marker is given in its place. That alone is no
// damage: the Huffman decoders ask for bytes ahead of the bits they use and warn when bits
// they need are missing. The arithmetic decoder reads the marker as zero bits, which is no
// fault in that coding, so data ending inside its coded data cannot be told from a cut: it is
// taken for one.
boolean FillInput(j_decompress_ptr info)
{
    Reader* reader = Of(reinterpret_cast<j_common_ptr>(info));
    if (info->arith_code && info->input_scan_number > 0 && info->input_iMCU_row < info->total_iMCU_rows) {
        NoteDamage(reader, kEndsEarly);
    }
    reader->ended = true;
    info->src->next_input_byte = kEndOfImage;
    info->src->bytes_in_buffer = sizeof(kEndOfImage);
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count)
{
    if (count <= 0) {
        return;
    }
    if (static_cast<unsigned long>(count) > info->src->bytes_in_buffer) {
        info->src->bytes_in_buffer = 0;
        FillInput(info);
        return;
    }
    info->src->next_input_byte += count;
    info->src->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr)
{
}

// Runs one step of the read; false when libjpeg failed inside it (its reason kept). Nothing
// with a destructor lives in the frames a failure jumps over.
bool Guarded(Reader* reader, void (*step)(Reader*))
{
    if (setjmp(reader->jump)) {
        return false;
    }
    step(reader);
    return true;
}

void Create(Reader* reader)
{
    jpeg_create_decompress(&reader->info);
    reader->created = true;
}

void ReadHeader(Reader* reader)
{
    jpeg_read_header(&reader->info, TRUE);
}

bool Cmyk(const jpeg_decompress_struct& info)
{
    return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// Takes in input up to its end, or (`untilWhole`) until the scans read give the whole picture,
// minding the scan limit as libjpeg's own loop does.
void TakeInput(Reader* reader, bool untilWhole)
{
    for (;;) {
        OnProgress(reinterpret_cast<j_common_ptr>(&reader->info));
        if ((untilWhole && reader->whole) || jpeg_consume_input(&reader->info) == JPEG_REACHED_EOI) {
            return;
        }
    }
}

// A single-scan picture's rows are drawn as its data is read. A multi-scan one is taken in
// scan by scan and drawn from the scans read once they give the whole picture, or at the end of
// the data: what comes after the scans it needs cannot take its rows away.
void ReadRows(Reader* reader)
{
    jpeg_decompress_struct& info = reader->info;
    info.out_color_space = Cmyk(info) ? JCS_CMYK : JCS_EXT_BGRA;
    info.buffered_image = jpeg_has_multiple_scans(&info);
    jpeg_start_decompress(&info);
    if (info.output_width != reader->width || info.output_height != reader->height || info.output_components != 4) {
        snprintf(reader->reason, sizeof(reader->reason), "the output is not the picture's size in 4-byte pixels");
        longjmp(reader->jump, 1);
    }
    if (info.buffered_image) {
        TakeInput(reader, true);
        jpeg_start_output(&info, info.input_scan_number);
    }
    const size_t stride = static_cast<size_t>(reader->width) * 4;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[16];
        JDIMENSION count = 0;
        for (; count < 16 && info.output_scanline + count < info.output_height; ++count) {
            rows[count] = reader->out + (info.output_scanline + count) * stride;
        }
        jpeg_read_scanlines(&info, rows, count);
        reader->rowsDone = info.output_scanline;
    }
    if (info.buffered_image) {
        jpeg_finish_output(&info);
    }
}

// Reads on to the end of the file, where libjpeg names damage met after the last row or scan.
void Finish(Reader* reader)
{
    if (reader->info.buffered_image) {
        TakeInput(reader, false);
    }
    jpeg_finish_decompress(&reader->info);
}

// Adobe's inverted CMYK to B, G, R, A in place: each colour is its ink times the black ink.
void CmykToBgra(uint8_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i, pixels += 4) {
        const uint32_t c = pixels[0];
        const uint32_t m = pixels[1];
        const uint32_t y = pixels[2];
        const uint32_t k = pixels[3];
        pixels[0] = static_cast<uint8_t>((y * k + 127) / 255);
        pixels[1] = static_cast<uint8_t>((m * k + 127) / 255);
        pixels[2] = static_cast<uint8_t>((c * k + 127) / 255);
        pixels[3] = 0xFF;
    }
}

// Bytes of the coefficients a multi-scan picture keeps until its last scan: 64 of 2 bytes a
// block of every component.
uint64_t CoefficientBytes(const jpeg_decompress_struct& info)
{
    uint64_t bytes = 0;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info& c = info.comp_info[i];
        bytes += static_cast<uint64_t>(c.width_in_blocks + c.h_samp_factor) * (c.height_in_blocks + c.v_samp_factor) *
                 DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
}

// Makes the reader's libjpeg object over the bytes; false when libjpeg cannot (its reason kept).
bool Start(Reader* reader, const uint8_t* data, size_t size)
{
    jpeg_decompress_struct& info = reader->info;
    info.err = jpeg_std_error(&reader->errors);
    reader->errors.error_exit = OnError;
    reader->errors.emit_message = OnMessage;
    reader->errors.output_message = OnOutput;
    info.client_data = reader;
    if (!Guarded(reader, Create)) {
        return false;
    }
    reader->source.init_source = InitSource;
    reader->source.fill_input_buffer = FillInput;
    reader->source.skip_input_data = SkipInput;
    reader->source.resync_to_restart = jpeg_resync_to_restart;
    reader->source.term_source = TermSource;
    reader->source.next_input_byte = data;
    reader->source.bytes_in_buffer = size;
    info.src = &reader->source;
    reader->progress.progress_monitor = OnProgress;
    info.progress = &reader->progress;
    info.mem->max_memory_to_use = static_cast<long>(kDecodeBudget);
    return true;
}

bool IsRestart(uint8_t marker)
{
    return marker >= 0xD0 && marker <= 0xD7;
}

// Where the coded data of scan `scan` (from 1) ends: the offset of the marker after it, or 0
// when the file's segments do not lead there. Bytes before a marker are passed over, as libjpeg
// passes them.
size_t ScanEnd(const uint8_t* data, size_t size, int scan)
{
    size_t at = 2;  // after the start-of-image marker
    int seen = 0;
    while (at + 4 <= size) {
        const uint8_t marker = data[at + 1];
        if (data[at] != 0xFF || marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == JPEG_EOI) {
            return 0;
        }
        if (marker == 0x00 || marker == 0x01 || IsRestart(marker)) {  // no length
            at += 2;
            continue;
        }
        const size_t length = (static_cast<size_t>(data[at + 2]) << 8) | data[at + 3];
        if (length < 2) {
            return 0;
        }
        at += 2 + length;
        if (marker != 0xDA) {
            continue;
        }
        // The coded data: up to a marker that is neither a stuffed zero, a fill byte nor a restart.
        while (at + 1 < size &&
               !(data[at] == 0xFF && data[at + 1] != 0x00 && data[at + 1] != 0xFF && !IsRestart(data[at + 1]))) {
            ++at;
        }
        if (at + 1 >= size) {
            return 0;
        }
        if (++seen == scan) {
            return at;
        }
    }
    return 0;
}

// Reads into `out` the picture the first `scans` scans of a multi-scan file give: its bytes to
// their end, then an end-of-image marker. False when the bytes cannot be read so.
bool ReadScans(const uint8_t* data, size_t size, int scans, UINT width, UINT height, uint8_t* out)
{
    const size_t end = ScanEnd(data, size, scans);
    if (end == 0) {
        return false;
    }
    std::vector<uint8_t> part(data, data + end);
    part.insert(part.end(), kEndOfImage, kEndOfImage + sizeof(kEndOfImage));
    Reader reader;
    if (!Start(&reader, part.data(), part.size()) || !Guarded(&reader, ReadHeader)) {
        return false;
    }
    reader.width = width;
    reader.height = height;
    reader.out = out;
    if (!Guarded(&reader, ReadRows)) {
        return false;
    }
    if (Cmyk(reader.info)) {
        CmykToBgra(out, static_cast<size_t>(width) * height);
    }
    return true;
}

const char kWholeWithoutEnd[] = "the picture is whole; the file ends before its end-of-image marker";

// The line of a picture drawn whole from a file damaged after its last row or scan. Bytes that
// run to the end of the data in place of the end-of-image marker are a missing marker.
void WholeButAfter(const Reader& reader, const char* last)
{
    if (reader.damageEnded) {
        Damaged(kKind, kWholeWithoutEnd);
    } else {
        Damaged(kKind, "the picture is whole; after its last %s: %s", last, reader.damage);
    }
}

}  // namespace

HRESULT ReadJpeg(const uint8_t* data, UINT size, bool pixels, Image* image)
{
    Reader reader;
    jpeg_decompress_struct& info = reader.info;
    if (!Start(&reader, data, size)) {
        return Refuse(kKind, "libjpeg could not start a read: %s", reader.reason);
    }
    if (!Guarded(&reader, ReadHeader)) {
        return Refuse(kKind, "header: %s", reader.reason);
    }
    const int components = info.num_components;
    const J_COLOR_SPACE space = info.jpeg_color_space;
    const bool known = (components == 1 && space == JCS_GRAYSCALE) ||
                       (components == 3 && (space == JCS_YCbCr || space == JCS_RGB)) ||
                       (components == 4 && (space == JCS_CMYK || space == JCS_YCCK));
    if (!known) {
        return Refuse(kKind, "SOF: %d components in colour space %d are not a picture the loader reads", components,
                      static_cast<int>(space));
    }
    HRESULT hr = CheckEdges(kKind, "SOF width", info.image_width, "height", info.image_height);
    if (FAILED(hr)) {
        return hr;
    }
    hr = FitsBudget(kKind, info.image_width, info.image_height);
    if (FAILED(hr)) {
        return hr;
    }
    const bool multiScan = jpeg_has_multiple_scans(&info);
    if (multiScan) {
        const uint64_t need = CoefficientBytes(info) + ChainBytes(info.image_width, info.image_height);
        if (need > kDecodeBudget) {
            return Refuse(kKind,
                          "width %u x height %u: a multi-scan picture's coefficients and its mip levels need %llu "
                          "MiB, more than the %llu MiB a texture may take",
                          info.image_width, info.image_height, static_cast<unsigned long long>(need >> 20),
                          static_cast<unsigned long long>(kDecodeBudget >> 20));
        }
    }
    image->width = info.image_width;
    image->height = info.image_height;
    image->fileFormat = D3DXIFF_JPG;
    image->infoFormat = components == 1 ? D3DFMT_L8 : D3DFMT_X8R8G8B8;
    image->storage = D3DFMT_X8R8G8B8;
    if (!pixels) {
        return D3D_OK;
    }
    reader.width = image->width;
    reader.height = image->height;
    std::vector<uint8_t>& out = image->levels.emplace_back(static_cast<size_t>(image->width) * image->height * 4);
    reader.out = out.data();
    if (!Guarded(&reader, ReadRows) || !Guarded(&reader, Finish)) {
        NoteDamage(&reader, reader.reason);
    }
    if (Cmyk(info)) {
        CmykToBgra(out.data(), static_cast<size_t>(reader.rowsDone) * image->width);
    }
    // Data that ran out after whole scans: a multi-scan picture may still lack later ones.
    if (reader.ended && !reader.damaged && multiScan && !reader.whole) {
        NoteDamage(&reader, kEndsEarly);
    }
    if (!reader.damaged) {
        if (reader.ended) {
            Damaged(kKind, kWholeWithoutEnd);
        }
        return D3D_OK;
    }
    const size_t stride = static_cast<size_t>(image->width) * 4;
    if (!multiScan) {
        const UINT first = reader.damageRow < reader.rowsDone ? reader.damageRow : reader.rowsDone;
        if (first == image->height) {
            WholeButAfter(reader, "row");
            return D3D_OK;
        }
        FillBlack(out.data() + first * stride, out.data() + out.size());
        DamagedRows(kKind, reader.damage, image->height, true, first, false);
        return D3D_OK;
    }
    if (reader.whole && reader.rowsDone == image->height) {
        WholeButAfter(reader, "scan");
        return D3D_OK;
    }
    // The picture as the scans read whole before the damage give it: as read when no scan came
    // after them, else read again from those alone (this read's coefficients freed first).
    const int scans = reader.damageScans;
    const bool asRead = reader.rowsDone == image->height && info.input_scan_number == scans;
    reader.Release();
    if (scans > 0 && (asRead || ReadScans(data, size, scans, image->width, image->height, out.data()))) {
        if (scans == 1) {
            Damaged(kKind, "%s: the picture shows its first scan alone", reader.damage);
        } else {
            Damaged(kKind, "%s: the picture shows its first %d scans", reader.damage, scans);
        }
    } else {
        FillBlack(out.data(), out.data() + out.size());
        DamagedRows(kKind, reader.damage, image->height, true, 0, false);
    }
    return D3D_OK;
}

}  // namespace D3DX9Img
