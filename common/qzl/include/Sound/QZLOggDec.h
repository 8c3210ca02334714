// Binding of the Ogg Vorbis decoder library ("wuvorbis.dll", loaded at run time): its entry
// points, the two families of I/O callbacks (an open file and a file held in memory) and the
// read loops with loop points, one set for the XAudio2 sound system and one for DirectSound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum {
    OGGDEC_STATE_SIZE = 960,  // bytes of the caller's decoder state area
};

// Loader results.
enum {
    OGGDEC_LOAD_OK = 0,
    OGGDEC_LOAD_NO_LIBRARY = 1,
    OGGDEC_LOAD_NO_ENTRY = 2,
    OGGDEC_LOAD_STATE_SIZE = 3,
};

// Read loop results.
enum {
    OGGDEC_READ_FILLED = 0,  // the buffer is full
    OGGDEC_READ_LOOPED = 1,  // the buffer is full and playback jumped back to the loop start
    OGGDEC_READ_END = 2,     // end of data (or a read error): the rest of the buffer is zeros
};

// The I/O callback record handed to the decoder by value: read, seek, close, tell.
struct OGGDEC_CALLBACKS {
    size_t (*read)(void* buffer, size_t size, size_t count, void* source);
    int (*seek)(void* source, int64_t offset, int whence);
    int (*close)(void* source);
    long (*tell)(void* source);
};

// Head of the decoder's stream information.
struct OGGDEC_INFO {
    int32_t version;
    int32_t channels;
    int32_t rate;
};

// A decoder state area of the caller (aligned for the library's own record).
struct alignas(16) OGGDEC_STATE {
    uint8_t bytes[OGGDEC_STATE_SIZE];
};

// A whole file held in memory: the data source of the memory callbacks.
struct OGGDEC_MEMFILE {
    const uint8_t* data;
    uint32_t size;
};

// Loads the library (null: "wuvorbis.dll"); the result codes above. A loaded library stays.
int OGGDEC_Load(const char* name);
void OGGDEC_Unload();
bool OGGDEC_IsLoaded();

// Entry points (the library must be loaded).
int OGGDEC_DetectCPU();
void OGGDEC_SetCPUType(int type);
// Negative on failure; on success the decoder owns the source until OGGDEC_Clear.
int OGGDEC_Open(void* source, OGGDEC_STATE* state, const OGGDEC_CALLBACKS& callbacks);
int OGGDEC_Clear(OGGDEC_STATE* state);
bool OGGDEC_Seekable(OGGDEC_STATE* state);
const OGGDEC_INFO* OGGDEC_Info(OGGDEC_STATE* state);
int64_t OGGDEC_PcmTotal(OGGDEC_STATE* state);
double OGGDEC_TimeTotal(OGGDEC_STATE* state);
double OGGDEC_TimeTell(OGGDEC_STATE* state);
int64_t OGGDEC_PcmTell(OGGDEC_STATE* state);
int OGGDEC_PcmSeek(OGGDEC_STATE* state, int64_t frame);

// Fills bytes of 16-bit signed little-endian samples, jumping back to loopStart when the
// position reaches loopEnd (0: no loop). decoded (optional) receives the bytes produced.
int OGGDEC_Read(OGGDEC_STATE* state, void* buffer, uint32_t bytes, uint32_t loopStart, uint32_t loopEnd,
                uint32_t* decoded);
// The DirectSound loop: a piece that reaches the loop end is discarded and read again from the
// loop start, except that a piece read from there which reaches the loop end again is kept (a
// loop shorter than one piece); a failed seek ends the call with 0.
int OGGDEC_ReadDS(OGGDEC_STATE* state, void* buffer, uint32_t bytes, uint32_t loopStart, uint32_t loopEnd);

// Callback sets. The file callbacks' source is an open FILE; the memory callbacks' source is
// an OGGDEC_MEMFILE read through one shared position per set.
const OGGDEC_CALLBACKS& OGGDEC_FileCallbacks();
const OGGDEC_CALLBACKS& OGGDEC_MemoryCallbacks();
const OGGDEC_CALLBACKS& OGGDEC_FileCallbacksDS();
const OGGDEC_CALLBACKS& OGGDEC_MemoryCallbacksDS();
void OGGDEC_ResetMemoryPos();
void OGGDEC_ResetMemoryPosDS();
