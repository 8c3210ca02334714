// Ogg Vorbis decoder binding.
#include "Sound/QZLOggDec.h"

#include <cstring>

#include "audio/WuVorbis.h"

namespace {

// OGGDEC_Load falls back to this name when its caller passes null, as Sound::initialize does.
const char* const DEFAULT_LIBRARY = "wuvorbis.dll";

// Entry points in the order they are looked up.
enum {
    // These values index both ENTRY_NAMES and s_entries, so the enum and the name table must keep
    // the same order; a swapped pair would still load and then call one function through the
    // signature of another. E_QUERY_SIZEOF has to stay first, because OGGDEC_Load resolves it on
    // its own and starts its loop at the next value.
    E_QUERY_SIZEOF,
    E_CLEAR,
    E_OPEN_CALLBACKS,
    E_TEST_CALLBACKS,
    E_TEST_OPEN,
    E_BITRATE,
    E_BITRATE_INSTANT,
    E_STREAMS,
    E_SEEKABLE,
    E_SERIALNUMBER,
    E_RAW_TOTAL,
    E_PCM_TOTAL,
    E_TIME_TOTAL,
    E_RAW_SEEK,
    E_PCM_SEEK,
    E_PCM_SEEK_PAGE,
    E_TIME_SEEK,
    E_TIME_SEEK_PAGE,
    E_RAW_SEEK_LAP,
    E_PCM_SEEK_LAP,
    E_PCM_SEEK_PAGE_LAP,
    E_TIME_SEEK_LAP,
    E_TIME_SEEK_PAGE_LAP,
    E_RAW_TELL,
    E_PCM_TELL,
    E_TIME_TELL,
    E_INFO,
    E_COMMENT,
    E_READ_FLOAT,
    E_READ,
    E_CROSSLAP,
    E_HALFRATE,
    E_HALFRATE_P,
    E_SET_CPU_TYPE,
    E_DETECT_CPU,
    E_SCALE_OUTPUT,
    E_COUNT,
};

// Every name must resolve, including those without a wrapper below, or OGGDEC_Load refuses the
// library.
const char* const ENTRY_NAMES[E_COUNT] = {
    "Query_sizeof_OggVorbis_File",
    "wu_ov_clear",
    "wu_ov_open_callbacks",
    "wu_ov_test_callbacks",
    "wu_ov_test_open",
    "wu_ov_bitrate",
    "wu_ov_bitrate_instant",
    "wu_ov_streams",
    "wu_ov_seekable",
    "wu_ov_serialnumber",
    "wu_ov_raw_total",
    "wu_ov_pcm_total",
    "wu_ov_time_total",
    "wu_ov_raw_seek",
    "wu_ov_pcm_seek",
    "wu_ov_pcm_seek_page",
    "wu_ov_time_seek",
    "wu_ov_time_seek_page",
    "wu_ov_raw_seek_lap",
    "wu_ov_pcm_seek_lap",
    "wu_ov_pcm_seek_page_lap",
    "wu_ov_time_seek_lap",
    "wu_ov_time_seek_page_lap",
    "wu_ov_raw_tell",
    "wu_ov_pcm_tell",
    "wu_ov_time_tell",
    "wu_ov_info",
    "wu_ov_comment",
    "wu_ov_read_float",
    "wu_ov_read",
    "wu_ov_crosslap",
    "wu_ov_halfrate",
    "wu_ov_halfrate_p",
    "wu_SetCPUType",
    "wu_DetectCPU",
    "wu_ScaleOutput",
};

// Non-null exactly while s_entries is filled: OGGDEC_Load sets both after its last check and
// OGGDEC_Unload clears both.
HMODULE s_module = nullptr;
void* s_entries[E_COUNT] = {};

// No calling convention is written here, so the compiler's default applies and has to match the
// one the DLL was built with.
typedef unsigned (*QuerySizeofFn)();
typedef int (*ClearFn)(void*);
typedef int (*OpenCallbacksFn)(void*, void*, const char*, long, OGGDEC_CALLBACKS);
typedef long (*SeekableFn)(void*);
typedef int64_t (*PcmTotalFn)(void*, int);
typedef double (*TimeTotalFn)(void*, int);
typedef int (*PcmSeekFn)(void*, int64_t);
typedef int64_t (*PcmTellFn)(void*);
typedef double (*TimeTellFn)(void*);
typedef const OGGDEC_INFO* (*InfoFn)(void*, int);
typedef long (*ReadFn)(void*, char*, int, int, int, int, int*);
typedef void (*SetCPUTypeFn)(int);
typedef int (*DetectCPUFn)();

// T is not checked against the index, so each caller must pair them correctly. Before a successful
// OGGDEC_Load the entry is null and calling it would jump through a null pointer.
template <typename T>
T Entry(int index)
{
    return reinterpret_cast<T>(s_entries[index]);
}

// Returns the bytes decoded, 0 at the end of the stream or a negative error. It may deliver less
// than was asked for, which is why both read functions loop. The constants follow ov_read's
// argument order: little-endian, two bytes per sample, signed.
long ReadPiece(OGGDEC_STATE* state, uint8_t* buffer, uint32_t bytes)
{
    // The decoder takes an int count; larger requests are served piece by piece.
    const int request = bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(bytes);
    return Entry<ReadFn>(E_READ)(state, reinterpret_cast<char*>(buffer), request, 0, 2, 1, nullptr);
}

int PcmSeek(OGGDEC_STATE* state, uint32_t frame)
{
    // Loop points are unsigned 32-bit frame numbers, so widening them to 64 bits cannot turn a
    // large one negative.
    return Entry<PcmSeekFn>(E_PCM_SEEK)(state, static_cast<int64_t>(frame));
}

// ---- file callbacks: the source is an open FILE ----

size_t FileRead(void* buffer, size_t size, size_t count, void* source)
{
    if (!source || size == 0) {
        return 0;
    }
    // Reads in units of one byte, so the result is a byte count; it equals the item count when
    // size is 1.
    return fread(buffer, 1, size * count, static_cast<FILE*>(source));
}

int FileSeek(void* source, int64_t offset, int whence)
{
    // whence indexes ORIGINS below, so it has to be checked before the lookup.
    if (!source || whence < 0 || whence > 2) {
        return -1;
    }
    // The move takes the offset's low 32 bits, as a signed distance.
    const long distance = static_cast<int32_t>(static_cast<uint32_t>(offset));
    static const int ORIGINS[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    return fseek(static_cast<FILE*>(source), distance, ORIGINS[whence]) == 0 ? 0 : -1;
}

// Closes the FILE itself: once the decoder has called this, the code that opened the FILE must not
// use or close it again.
int FileClose(void* source)
{
    if (!source) {
        return -1;
    }
    return fclose(static_cast<FILE*>(source)) == 0 ? 0 : -1;
}

long FileTell(void* source)
{
    return source ? ftell(static_cast<FILE*>(source)) : -1;
}

// ---- memory callbacks: the source is an OGGDEC_MEMFILE; one read position per set ----

uint32_t s_memoryPos = 0;
// The position lives outside the source, so two memory files read through the same callback set
// would move each other's position. A second decoder running alongside needs the other set.
uint32_t s_memoryPosDS = 0;

size_t MemoryReadAt(uint32_t& pos, void* buffer, size_t size, size_t count, void* source)
{
    const OGGDEC_MEMFILE* file = static_cast<const OGGDEC_MEMFILE*>(source);
    if (!file || size == 0 || pos >= file->size) {
        return 0;
    }
    // Counts whole elements only. With a file of 10 bytes, pos 7 and size 2, one element fits: two
    // bytes are copied, pos becomes 9 and 1 is returned. As n is at most this quotient, n * size
    // stays inside the file and cannot overflow.
    size_t n = (file->size - pos) / size;
    if (count < n) {
        n = count;
    }
    memcpy(buffer, file->data + pos, n * size);
    pos += static_cast<uint32_t>(n * size);
    return n;
}

int MemorySeekAt(uint32_t& pos, void* source, int64_t offset, int whence)
{
    const OGGDEC_MEMFILE* file = static_cast<const OGGDEC_MEMFILE*>(source);
    if (!file) {
        return -1;
    }
    // Offsets are added modulo 2^32, which makes negative ones work: -4 from the end of a 100-byte
    // file is 0xFFFFFFFC, and the sum wraps to 96. From pos 3, an offset of -5 gives 0xFFFFFFFE
    // and fails the size test below.
    const uint32_t low = static_cast<uint32_t>(offset);
    uint32_t target;
    switch (whence) {
    case 0: target = low; break;
    case 1: target = pos + low; break;
    case 2: target = file->size + low; break;
    default: return -1;
    }
    // Compared unsigned: a target before the start lies beyond the end too.
    if (target > file->size) {
        // A failed seek still moves the position, so the next read returns 0 instead of data from
        // the old place.
        pos = file->size;
        return -1;
    }
    pos = target;
    return 0;
}

size_t MemoryRead(void* buffer, size_t size, size_t count, void* source)
{
    return MemoryReadAt(s_memoryPos, buffer, size, count, source);
}
int MemorySeek(void* source, int64_t offset, int whence)
{
    return MemorySeekAt(s_memoryPos, source, offset, whence);
}
long MemoryTell(void*)
{
    return static_cast<long>(s_memoryPos);
}
size_t MemoryReadDS(void* buffer, size_t size, size_t count, void* source)
{
    return MemoryReadAt(s_memoryPosDS, buffer, size, count, source);
}
int MemorySeekDS(void* source, int64_t offset, int whence)
{
    return MemorySeekAt(s_memoryPosDS, source, offset, whence);
}
long MemoryTellDS(void*)
{
    return static_cast<long>(s_memoryPosDS);
}
// The file stays with its owner.
int MemoryClose(void*)
{
    return 0;
}

const OGGDEC_CALLBACKS FILE_CALLBACKS = {FileRead, FileSeek, FileClose, FileTell};
// Same functions as the plain set: a FILE carries its own position, so no second copy of any state
// is needed.
const OGGDEC_CALLBACKS FILE_CALLBACKS_DS = {FileRead, FileSeek, FileClose, FileTell};
const OGGDEC_CALLBACKS MEMORY_CALLBACKS = {MemoryRead, MemorySeek, MemoryClose, MemoryTell};
const OGGDEC_CALLBACKS MEMORY_CALLBACKS_DS = {MemoryReadDS, MemorySeekDS, MemoryClose, MemoryTellDS};

}  // namespace

int OGGDEC_Load(const char* name)
{
    // A second call succeeds without looking at the name; another library can be loaded only after
    // OGGDEC_Unload.
    if (s_module) {
        return OGGDEC_LOAD_OK;
    }
    HMODULE module = WuVorbis_LoadLibrary(name ? name : DEFAULT_LIBRARY);
    if (!module) {
        return OGGDEC_LOAD_NO_LIBRARY;
    }
    void* query = WuVorbis_GetProcAddress(module, ENTRY_NAMES[E_QUERY_SIZEOF]);
    if (!query) {
        WuVorbis_FreeLibrary(module);
        return OGGDEC_LOAD_NO_ENTRY;
    }
    // The decoder keeps its own structure inside the caller's OGGDEC_STATE, so a library with a
    // larger one would write past its end.
    if (reinterpret_cast<QuerySizeofFn>(query)() > OGGDEC_STATE_SIZE) {
        WuVorbis_FreeLibrary(module);
        return OGGDEC_LOAD_STATE_SIZE;
    }
    // Pointers are gathered locally and published after the last lookup, so a failed load leaves
    // the globals untouched and can be tried again.
    void* entries[E_COUNT] = {};
    entries[E_QUERY_SIZEOF] = query;
    for (int i = E_QUERY_SIZEOF + 1; i < E_COUNT; ++i) {
        entries[i] = WuVorbis_GetProcAddress(module, ENTRY_NAMES[i]);
        if (!entries[i]) {
            WuVorbis_FreeLibrary(module);
            return OGGDEC_LOAD_NO_ENTRY;
        }
    }
    memcpy(s_entries, entries, sizeof(s_entries));
    s_module = module;
    return OGGDEC_LOAD_OK;
}

// Open states have to go through OGGDEC_Clear first, since that call needs the entry table emptied
// here.
void OGGDEC_Unload()
{
    if (!s_module) {
        return;
    }
    memset(s_entries, 0, sizeof(s_entries));
    WuVorbis_FreeLibrary(s_module);
    s_module = nullptr;
}

bool OGGDEC_IsLoaded()
{
    return s_module != nullptr;
}

int OGGDEC_DetectCPU()
{
    return Entry<DetectCPUFn>(E_DETECT_CPU)();
}

void OGGDEC_SetCPUType(int type)
{
    Entry<SetCPUTypeFn>(E_SET_CPU_TYPE)(type);
}

int OGGDEC_Open(void* source, OGGDEC_STATE* state, const OGGDEC_CALLBACKS& callbacks)
{
    // The null pointer and zero length tell the decoder that no bytes were read from the source
    // beforehand.
    return Entry<OpenCallbacksFn>(E_OPEN_CALLBACKS)(source, state, nullptr, 0, callbacks);
}

int OGGDEC_Clear(OGGDEC_STATE* state)
{
    return Entry<ClearFn>(E_CLEAR)(state);
}

bool OGGDEC_Seekable(OGGDEC_STATE* state)
{
    return Entry<SeekableFn>(E_SEEKABLE)(state) != 0;
}

const OGGDEC_INFO* OGGDEC_Info(OGGDEC_STATE* state)
{
    // -1 asks for the logical stream being decoded now; for the two totals below it means the
    // whole physical stream.
    return Entry<InfoFn>(E_INFO)(state, -1);
}

int64_t OGGDEC_PcmTotal(OGGDEC_STATE* state)
{
    return Entry<PcmTotalFn>(E_PCM_TOTAL)(state, -1);
}

double OGGDEC_TimeTotal(OGGDEC_STATE* state)
{
    return Entry<TimeTotalFn>(E_TIME_TOTAL)(state, -1);
}

double OGGDEC_TimeTell(OGGDEC_STATE* state)
{
    return Entry<TimeTellFn>(E_TIME_TELL)(state);
}

int64_t OGGDEC_PcmTell(OGGDEC_STATE* state)
{
    return Entry<PcmTellFn>(E_PCM_TELL)(state);
}

int OGGDEC_PcmSeek(OGGDEC_STATE* state, int64_t frame)
{
    return Entry<PcmSeekFn>(E_PCM_SEEK)(state, frame);
}

// Fills the buffer piece by piece, jumping back to loopStart on the way, and reports whether it
// was filled, filled with a loop, or cut short by the end. Offsets and sizes are in bytes, loop
// points in PCM frames.
int OGGDEC_Read(OGGDEC_STATE* state, void* buffer, uint32_t bytes, uint32_t loopStart, uint32_t loopEnd,
                uint32_t* decoded)
{
    if (decoded) {
        *decoded = 0;
    }
    if (bytes == 0) {
        return OGGDEC_READ_FILLED;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t left = bytes;
    bool looped = false;
    for (;;) {
        const long d = ReadPiece(state, out, left);
        if (d <= 0) {
            break;
        }
        if (decoded) {
            *decoded += static_cast<uint32_t>(d);
        }
        // The piece that passed the loop end stays in the buffer.
        if (loopEnd != 0 && OGGDEC_PcmTell(state) >= static_cast<int64_t>(loopEnd)) {
            PcmSeek(state, loopStart);
            looped = true;
        }
        if (static_cast<uint32_t>(d) == left) {
            return looped ? OGGDEC_READ_LOOPED : OGGDEC_READ_FILLED;
        }
        out += d;
        left -= static_cast<uint32_t>(d);
    }
    // Reached at the end of the stream or on a decoder error; the rest becomes silence, while
    // decoded counts real data alone.
    memset(out, 0, left);
    return OGGDEC_READ_END;
}

// Differs from OGGDEC_Read at the loop end: the piece that crosses it is normally discarded, so
// playback jumps back slightly early instead of slightly late.
int OGGDEC_ReadDS(OGGDEC_STATE* state, void* buffer, uint32_t bytes, uint32_t loopStart, uint32_t loopEnd)
{
    if (bytes == 0) {
        return OGGDEC_READ_FILLED;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t left = bytes;
    bool looped = false;
    // Set once a piece was dropped at the loop end: a piece that passes the loop end again,
    // read from the loop start, is kept, so that a loop shorter than one piece (or one whose
    // start lies at or past its end) still fills the buffer instead of dropping every piece.
    bool dropped = false;
    long d;
    while ((d = ReadPiece(state, out, left)) > 0) {
        // With loopEnd 1000 and a piece ending at frame 1024, d becomes 0, out stays where it is
        // and the next read overwrites that piece with data from loopStart.
        if (loopEnd != 0 && OGGDEC_PcmTell(state) >= static_cast<int64_t>(loopEnd)) {
            if (PcmSeek(state, loopStart) != 0) {
                return OGGDEC_READ_FILLED;
            }
            if (!dropped) {
                // The piece is read again from the loop start.
                d = 0;
                dropped = true;
            }
            looped = true;
        } else {
            // A piece that ends before the loop end shows that the loop is making progress, so the
            // next crossing may drop its piece again.
            dropped = false;
        }
        // left is above zero here, so a dropped piece with d at 0 cannot end the call.
        if (static_cast<uint32_t>(d) == left) {
            return looped ? OGGDEC_READ_LOOPED : OGGDEC_READ_FILLED;
        }
        out += d;
        left -= static_cast<uint32_t>(d);
    }
    memset(out, 0, left);
    return OGGDEC_READ_END;
}

const OGGDEC_CALLBACKS& OGGDEC_FileCallbacks()
{
    return FILE_CALLBACKS;
}

const OGGDEC_CALLBACKS& OGGDEC_MemoryCallbacks()
{
    return MEMORY_CALLBACKS;
}

const OGGDEC_CALLBACKS& OGGDEC_FileCallbacksDS()
{
    return FILE_CALLBACKS_DS;
}

const OGGDEC_CALLBACKS& OGGDEC_MemoryCallbacksDS()
{
    return MEMORY_CALLBACKS_DS;
}

// Call this before opening a new memory source; otherwise reading begins where the previous one
// stopped.
void OGGDEC_ResetMemoryPos()
{
    s_memoryPos = 0;
}

void OGGDEC_ResetMemoryPosDS()
{
    s_memoryPosDS = 0;
}
