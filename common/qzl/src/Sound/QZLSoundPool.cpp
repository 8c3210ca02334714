// Sound databases and decoded resident sounds.
#include "Sound/QZLSoundPool.h"

#include <picojson.h>

#include <cstring>
#include <exception>
#include <new>

#include "Core/QZLPath.h"
#include "Debug/QZLLogger.h"
#include "IO/QZLFile.h"
#include "IO/QZLFileManager.h"
#include "Sound/QZLOggDec.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundIO.h"
#include "audio/XWMA.h"

namespace QZL {

namespace {

// Loads resident sounds: a database maps ids to paths and types, and a slot with the same id holds
// the sound's bytes, format and any xWMA packet table. The load step builds a file name from the
// root directory and the database path, gets the bytes from the file manager, passes them to the
// Ogg or RIFF decoder and adds the sizes to the pool's totals, which releasing the slot subtracts
// again. The database must therefore be set up and the slots created before anything is loaded.
const char* const ROOT_DIR = "data/sound";
// A resident sound larger than this is taken for a corrupt file.
constexpr uint64_t MAX_DECODED_BYTES = 256u * 1024u * 1024u;

// Reads byte by byte, so the address need not be aligned and the host's byte order does not
// matter: 0x44 0xAC gives 0xAC44, which is 44100.
uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Chunks of a RIFF form, every size checked against the form's extent.
class RiffReader {
public:
    // The bytes are not copied, and end must not exceed what is available, since the checks below
    // are made against it.
    RiffReader(const uint8_t* bytes, uint32_t end) : mBytes(bytes), mEnd(end) {}

    // Finds the first chunk of the id after the form type. False when it is missing or a chunk
    // on the way claims more bytes than there are.
    bool find(const char* id, uint32_t* offset, uint32_t* size) const
    {
        // The first chunk follows 12 bytes: the RIFF mark, the size and the form type.
        uint32_t pos = 12;
        while (pos + 8 <= mEnd) {
            const uint32_t chunkSize = Le32(mBytes + pos + 4);
            // The loop condition guarantees pos + 8 <= mEnd, so this subtraction cannot wrap,
            // whereas adding a huge chunkSize to pos could.
            if (chunkSize > mEnd - pos - 8) {
                return false;
            }
            if (memcmp(mBytes + pos, id, 4) == 0) {
                *offset = pos + 8;
                *size = chunkSize;
                return true;
            }
            // Chunks start on even offsets, so an odd size is followed by a pad byte: a chunk of 5
            // bytes at 12 puts the next at 12 + 8 + 5 + 1 = 26.
            const uint64_t next = static_cast<uint64_t>(pos) + 8 + chunkSize + (chunkSize & 1);
            if (next > mEnd) {
                return false;
            }
            pos = static_cast<uint32_t>(next);
        }
        return false;
    }

private:
    const uint8_t* mBytes;
    uint32_t mEnd;
};

}  // namespace

// ---- database ----

SoundPool::Database::Database() = default;

SoundPool::Database::~Database() = default;

void SoundPool::Database::clear()
{
    mEntries.clear();
}

bool SoundPool::Database::setup(uint32_t fileHandle)
{
    if (fileHandle == IO::FileManager::INVALID_HANDLE) {
        clear();
        return false;
    }
    return setup(IO::FileManager::GetAdress(fileHandle), IO::FileManager::GetSize(fileHandle));
}

// Fills the database from JSON text, an object whose db array lists entries with Path and Type
// strings. The position in that list becomes the sound id. The text is copied, so the bytes are
// not needed afterwards.
bool SoundPool::Database::setup(const void* bytes, uint32_t size)
{
    clear();
    if (!bytes) {
        return false;
    }
    const char* begin = static_cast<const char*>(bytes);
    picojson::value root;
    std::string error;
    // The JSON library throws on a number out of the double range: such a file is refused
    // like any other malformed one.
    try {
        picojson::parse(root, begin, begin + size, &error);
    } catch (const std::exception&) {
        Logger::Warning("SoundPool::Database::setup: Format Error (number)");
        return false;
    }
    if (!error.empty()) {
        Logger::Log("%s", error.c_str());
        return false;
    }
    if (!root.is<picojson::object>()) {
        Logger::Warning("SoundPool::Database::setup: Format Error (root)");
        return false;
    }
    const picojson::object& object = root.get<picojson::object>();
    auto db = object.find("db");
    if (db == object.end() || !db->second.is<picojson::array>()) {
        Logger::Warning("SoundPool::Database::setup: Format Error (db)");
        return false;
    }
    const picojson::array& list = db->second.get<picojson::array>();
    // Entries are checked first, so that a bad file leaves the database empty and no id shifts.
    for (const picojson::value& element : list) {
        if (!element.is<picojson::object>()) {
            Logger::Warning("SoundPool::Database::setup: Format Error (entry)");
            return false;
        }
        const picojson::object& entry = element.get<picojson::object>();
        auto path = entry.find("Path");
        auto type = entry.find("Type");
        if (path == entry.end() || type == entry.end() || !path->second.is<std::string>() ||
            !type->second.is<std::string>()) {
            Logger::Warning("SoundPool::Database::setup: Format Error (entry)");
            return false;
        }
    }
    mEntries.reserve(list.size());
    for (const picojson::value& element : list) {
        const picojson::object& entry = element.get<picojson::object>();
        const std::string& path = entry.find("Path")->second.get<std::string>();
        const std::string& typeText = entry.find("Type")->second.get<std::string>();
        int type;
        if (typeText == "SE") {
            type = SOUND_TYPE_SE;
        } else if (typeText == "VOICE") {
            type = SOUND_TYPE_VOICE;
        } else if (typeText == "BGM") {
            type = SOUND_TYPE_BGM;
        } else if (typeText == "AMBIENT") {
            type = SOUND_TYPE_AMBIENT;
        } else {
            // An unknown type keeps its entry, since dropping it would shift the ids of those
            // after it.
            type = SOUND_TYPE_INVALID;
            Logger::Warning("SoundPool::Database::setup: Type Unknown (%s, %s)", path.c_str(), typeText.c_str());
        }
        mEntries.push_back(Entry{stl::sys::string(path.c_str()), type});
    }
    Logger::Log("SoundPool::Database::setup: Total:%d", getNum());
    return true;
}

// Builds the database from tables. A count of 0 gives an empty one and true, and a null path
// becomes an empty string so that ids stay in step.
bool SoundPool::Database::setup(int count, const char* const* paths, const int* types)
{
    clear();
    if (count > 0 && (!paths || !types)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        mEntries.push_back(Entry{stl::sys::string(paths[i] ? paths[i] : ""), types[i]});
    }
    Logger::Log("SoundPool::Database::setup: Total:%d", getNum());
    return true;
}

int SoundPool::Database::getType(int id) const
{
    return (id >= 0 && id < getNum()) ? mEntries[id].type : SOUND_TYPE_INVALID;
}

const char* SoundPool::Database::getPath(int id) const
{
    // The pointer lasts until the database is cleared or set up again.
    return (id >= 0 && id < getNum()) ? mEntries[id].path.c_str() : "";
}

// ---- decode data ----

SoundPool::DecodeData::DecodeData()
    : mpData(nullptr), mBufferSize(0), mFileSize(0), mKind(KIND_UNKNOWN), mpPackets(nullptr), mPacketNum(0)
{
    memset(&mFormat, 0, sizeof(mFormat));
}

SoundPool::DecodeData::~DecodeData()
{
    release();
}

// Frees both blocks and returns to the empty state, so a second call finds nothing to free. The
// sizes are subtracted from the pool's totals before they are zeroed.
void SoundPool::DecodeData::release()
{
    if (mpData) {
        Sound* sound = Sound::getInstance();
        if (sound) {
            SoundPool* pool = sound->getSoundPool();
            pool->mLoadedNum -= 1;
            pool->mTotalBufferSize -= static_cast<int32_t>(mBufferSize);
            pool->mTotalFileSize -= static_cast<int32_t>(mFileSize);
        }
        Memory::Allocater::Free(mpData, Memory::AREA_TYPE_SYS);
    }
    if (mpPackets) {
        Memory::Allocater::Free(mpPackets, Memory::AREA_TYPE_SYS);
    }
    mpData = nullptr;
    mBufferSize = 0;
    mFileSize = 0;
    mKind = KIND_UNKNOWN;
    memset(&mFormat, 0, sizeof(mFormat));
    mpPackets = nullptr;
    mPacketNum = 0;
}

// Hands the sound's bytes to the caller, who must free them in the system area. With mpData
// already null, release skips both the free and the pool's totals. It still clears the sizes and
// the format, so these must be read before this call.
uint8_t* SoundPool::DecodeData::detachData()
{
    uint8_t* data = mpData;
    mpData = nullptr;
    release();
    return data;
}

// Takes the format and the data out of a RIFF file. PCM samples and xWMA packets alike are stored
// as they stand. Members are written only at the end, so a refusal leaves the slot as it was; they
// are overwritten without a free, so the slot must be empty on entry.
bool SoundPool::DecodeData::decodeWav(const char* path, const uint8_t* bytes, uint32_t size, int kind)
{
    const char* form;
    uint16_t expectedTag;
    if (kind == KIND_WAVE) {
        form = "WAVE";
        expectedTag = WAVE_FORMAT_PCM;
    } else if (kind == KIND_XWMA) {
        form = "XWMA";
        expectedTag = WAVE_FORMAT_EXTENSIBLE;
    } else {
        return false;
    }
    if (!bytes || size < 12 || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, form, 4) != 0) {
        return false;
    }
    // The form's size field is not checked against the file: its chunks are looked for up to
    // whichever ends first.
    const uint32_t riffSize = Le32(bytes + 4);
    if (riffSize < 4) {
        return false;
    }
    // A riffSize of 500 in a file of 1000 bytes ends the search at 508, and one of 5000 ends it at
    // 1000. Comparing with size - 8 keeps 8 + riffSize from wrapping.
    const RiffReader riff(bytes, riffSize < size - 8 ? 8 + riffSize : size);

    uint32_t offset, chunkSize;
    if (!riff.find("fmt ", &offset, &chunkSize) || chunkSize < 16) {
        return false;
    }
    WAVEFORMATEX format;
    format.wFormatTag = Le16(bytes + offset);
    format.nChannels = Le16(bytes + offset + 2);
    format.nSamplesPerSec = Le32(bytes + offset + 4);
    format.nAvgBytesPerSec = Le32(bytes + offset + 8);
    format.nBlockAlign = Le16(bytes + offset + 12);
    format.wBitsPerSample = Le16(bytes + offset + 14);
    format.cbSize = 0;
    if (format.wFormatTag != expectedTag) {
        // Another tag: the two bytes after the 16 read are its extra size, which must be 0
        // (they lie past a 16-byte chunk when the file has them there).
        if (offset + 18 > size) {
            return false;
        }
        if (Le16(bytes + offset + 16) != 0) {
            Logger::Warning("SoundPool::DecodeData::decodeWav: ３チャンネル以上の波形には非対応 (%s)", path);
            return false;
        }
    }
    // A format without channels, rate or block size cannot be played, and the DirectSound
    // system divides by its rate and block size.
    if (format.nChannels == 0 || format.nBlockAlign == 0 || format.nSamplesPerSec == 0) {
        Logger::Warning("SoundPool::DecodeData::decodeWav: 不正な波形形式 (%s)", path);
        return false;
    }

    uint32_t* packets = nullptr;
    uint32_t packetNum = 0;
    if (kind == KIND_XWMA) {
        // The dpds chunk is a table of 32-bit values, hence the multiple of 4.
        if (!riff.find("dpds", &offset, &chunkSize) || (chunkSize % 4) != 0) {
            return false;
        }
        packetNum = chunkSize / 4;
        packets = static_cast<uint32_t*>(
            Memory::Allocater::Malloc(packetNum ? packetNum * sizeof(uint32_t) : sizeof(uint32_t),
                                      Memory::AREA_TYPE_SYS));
        for (uint32_t i = 0; i < packetNum; ++i) {
            packets[i] = Le32(bytes + offset + i * 4);
        }
    }
    // Until the slot takes over the packet table at the end, each failing path has to free it.
    if (!riff.find("data", &offset, &chunkSize)) {
        if (packets) {
            Memory::Allocater::Free(packets, Memory::AREA_TYPE_SYS);
        }
        return false;
    }
    // xWMA packets and their table are tried through the decoder here, so that a broken sound is
    // refused when it loads rather than failing at each play.
    if (kind == KIND_XWMA &&
        FAILED(XWMA_Decode(&format, bytes + offset, chunkSize, packets, packetNum, nullptr))) {
        Memory::Allocater::Free(packets, Memory::AREA_TYPE_SYS);
        return false;
    }
    // An empty data chunk still counts as loaded (a block of one byte holds its place).
    uint8_t* data = static_cast<uint8_t*>(
        Memory::Allocater::Malloc(chunkSize ? chunkSize : 1, Memory::AREA_TYPE_SYS));
    memcpy(data, bytes + offset, chunkSize);

    mpData = data;
    mBufferSize = chunkSize;
    mKind = kind;
    mFormat = format;
    mpPackets = packets;
    mPacketNum = static_cast<int32_t>(packetNum);
    return true;
}

// Decodes a whole Ogg file in memory to 16-bit PCM. The block is allocated once, so the length
// must be known beforehand, and a stream that cannot seek is refused.
bool SoundPool::DecodeData::decodeOgg(const char*, const uint8_t* bytes, uint32_t size)
{
    if (!bytes || !OGGDEC_IsLoaded()) {
        return false;
    }
    OGGDEC_MEMFILE file = {bytes, size};
    OGGDEC_STATE decoder;
    OGGDEC_STATE* state = &decoder;
    OGGDEC_ResetMemoryPos();
    bool ok = false;
    if (OGGDEC_Open(&file, state, OGGDEC_MemoryCallbacks()) >= 0) {
        const OGGDEC_INFO* info = OGGDEC_Seekable(state) ? OGGDEC_Info(state) : nullptr;
        const int64_t total = info ? OGGDEC_PcmTotal(state) : -1;
        if (info && info->channels > 0 && info->rate > 0 && total >= 0) {
            const uint64_t bufferBytes = static_cast<uint64_t>(static_cast<uint32_t>(total)) *
                                         static_cast<uint64_t>(info->channels) * 2u;
            // A stereo frame takes 4 bytes, so the limit is reached at 67108864 frames, about 25
            // minutes at 44100 Hz.
            if (bufferBytes <= MAX_DECODED_BYTES) {
                WAVEFORMATEX format;
                format.wFormatTag = WAVE_FORMAT_PCM;
                format.nChannels = static_cast<uint16_t>(info->channels);
                format.nSamplesPerSec = static_cast<uint32_t>(info->rate);
                format.wBitsPerSample = 16;
                format.nBlockAlign = static_cast<uint16_t>(info->channels * 2);
                format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
                format.cbSize = 0;
                // A length of 0 still gets a block, because load takes a null data pointer for a
                // failure.
                uint8_t* data = static_cast<uint8_t*>(
                    Memory::Allocater::Malloc(bufferBytes ? bufferBytes : 1, Memory::AREA_TYPE_SYS));
                OGGDEC_Read(state, data, static_cast<uint32_t>(bufferBytes), 0, 0, nullptr);
                mpData = data;
                mBufferSize = static_cast<uint32_t>(bufferBytes);
                mKind = KIND_OGG;
                mFormat = format;
                ok = true;
            }
        }
        // Runs after each successful open, whether or not the sound was accepted.
        OGGDEC_Clear(state);
    }
    return ok;
}

// ---- pool ----

SoundPool::SoundPool()
    : mRootDir(ROOT_DIR), mpDecodeData(nullptr), mDecodeNum(0), mLoadedNum(0), mTotalBufferSize(0), mTotalFileSize(0)
{
}

SoundPool::~SoundPool()
{
    delete[] mpDecodeData;
    mpDecodeData = nullptr;
    mDecodeNum = 0;
}

// The slots are allocated once and later calls are ignored, so n has to cover the highest id that
// will be loaded.
void SoundPool::createDecodeData(int n)
{
    if (mpDecodeData || n <= 0) {
        return;
    }
    mpDecodeData = new (Memory::AREA_TYPE_SYS) DecodeData[n];
    mDecodeNum = n;
}

// An id must lie within both the database and the slot array, whose sizes are set separately. A
// system that is not ready fails without a log entry; a bad id is logged as unsigned, -1 as
// 4294967295.
bool SoundPool::isEnableDecodeDataFromId(int id)
{
    const Sound* sound = Sound::getInstance();
    if (!sound || !sound->isReady() || !mpDecodeData || mMemoryDatabase.isEmpty()) {
        return false;
    }
    if (id >= 0 && id < mMemoryDatabase.getNum() && id < mDecodeNum) {
        return true;
    }
    Logger::Warning("SoundPool::isEnableDecodeDataFromId: データベースオーバー (%u)", static_cast<unsigned>(id));
    return false;
}

SoundPool::DecodeData* SoundPool::getDecodeData(int id)
{
    return isEnableDecodeDataFromId(id) ? &mpDecodeData[id] : nullptr;
}

// Makes a sound resident, or returns true at once when it already is. The extensions are tried in
// order and the first file found decides: when foo.ogg is broken, foo.wav is not tried. When no
// file exists the result is false without a warning.
bool SoundPool::load(int id)
{
    if (!isEnableDecodeDataFromId(id)) {
        return false;
    }
    DecodeData* slot = &mpDecodeData[id];
    if (slot->getData()) {
        return true;
    }
    static const char* const EXTENSIONS[] = {"ogg", "xwma", "wav"};
    static const int KINDS[] = {KIND_OGG, KIND_XWMA, KIND_WAVE};
    const char* entryPath = mMemoryDatabase.getPath(id);
    for (int i = 0; i < 3; ++i) {
        stl::sys::string name = SoundIO::FormatPath("%s/%s.%s", mRootDir.c_str(), entryPath, EXTENSIONS[i]);
        const Path path(name.c_str());
        uint32_t handle = IO::FileManager::GetHandle(path);
        if (handle == IO::FileManager::INVALID_HANDLE) {
            // The file manager does not hold this one, and a size of 0 on disk means missing or
            // empty, so the next extension is tried.
            if (IO::File::GetSize(path) == 0) {
                continue;
            }
            handle = IO::FileManager::Load(path, true);
            if (handle == IO::FileManager::INVALID_HANDLE) {
                return false;
            }
        }
        const uint8_t* bytes = IO::FileManager::GetAdress(handle);
        const uint32_t size = IO::FileManager::GetSize(handle);
        const bool decoded = (KINDS[i] == KIND_OGG) ? slot->decodeOgg(name.c_str(), bytes, size)
                                                    : slot->decodeWav(name.c_str(), bytes, size, KINDS[i]);
        if (!decoded || !slot->getData()) {
            Logger::Warning("SoundPool::load: 読み込み失敗: %s", name.c_str());
            return false;
        }
        // The slot remembers the file size because release subtracts it from the totals.
        slot->setFileSize(size);
        mLoadedNum += 1;
        mTotalBufferSize += static_cast<int32_t>(slot->getBufferSize());
        mTotalFileSize += static_cast<int32_t>(size);
        return true;
    }
    return false;
}

void SoundPool::unload(int)
{
}

}  // namespace QZL
