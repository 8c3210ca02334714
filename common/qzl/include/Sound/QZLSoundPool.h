// The catalogue and store of sounds: the on-memory and stream sound databases (JSON files whose
// entry index is the sound id) and the decoded resident sounds of the on-memory ids.
#pragma once

#include <cstdint>

#include "Core/QZLMemory.h"
#include "audio/XAudio2.h"

namespace QZL {

class SoundPool {
public:
    class Database {
    public:
        struct Entry {
            stl::sys::string path;  // file name without extension, under the root folder
            int32_t type;           // SOUND_TYPE; 0 for an unknown type text
        };

        Database();
        virtual ~Database();

        // Replaces the entries with those of a sound database file loaded by the file manager
        // ({"db": [{"Path": ..., "Type": ...}, ...]}). A zero handle or a text that does not
        // parse leaves the database empty and returns false.
        bool setup(uint32_t fileHandle);
        // The same from the text's bytes.
        bool setup(const void* bytes, uint32_t size);
        // Replaces the entries with count pairs of two parallel arrays.
        bool setup(int count, const char* const* paths, const int* types);
        void clear();

        int getType(int id) const;
        const char* getPath(int id) const;
        int getNum() const { return static_cast<int>(mEntries.size()); }
        bool isEmpty() const { return mEntries.empty(); }

    private:
        stl::sys::vector<Entry> mEntries;
    };

    // Kinds of decoded data.
    enum {
        KIND_UNKNOWN = 0,
        KIND_WAVE = 1,
        KIND_OGG = 2,
        KIND_XWMA = 3,
    };

    class DecodeData {
    public:
        DecodeData();
        virtual ~DecodeData();

        // Frees the data and the packet table and takes the slot's share out of the statistics.
        void release();
        // RIFF files: kind 1 a PCM "WAVE", kind 3 an "XWMA" with its packet table.
        bool decodeWav(const char* path, const uint8_t* bytes, uint32_t size, int kind);
        // A whole Ogg Vorbis file held in memory, decoded to 16-bit PCM.
        bool decodeOgg(const char* path, const uint8_t* bytes, uint32_t size);

        const uint8_t* getData() const { return mpData; }
        uint32_t getBufferSize() const { return mBufferSize; }
        uint32_t getFileSize() const { return mFileSize; }
        int getKind() const { return mKind; }
        const WAVEFORMATEX& getFormat() const { return mFormat; }
        const uint32_t* getPacketTable() const { return mpPackets; }
        int getPacketNum() const { return mPacketNum; }
        void setFileSize(uint32_t size) { mFileSize = size; }
        // Hands the decoded block (system area) to the caller, who frees it; the slot is empty
        // afterwards and the pool's totals are untouched.
        uint8_t* detachData();

    private:
        DecodeData(const DecodeData&) = delete;
        DecodeData& operator=(const DecodeData&) = delete;

        uint8_t* mpData;
        uint32_t mBufferSize;
        uint32_t mFileSize;
        int32_t mKind;
        WAVEFORMATEX mFormat;
        uint32_t* mpPackets;
        int32_t mPacketNum;
    };

    SoundPool();
    virtual ~SoundPool();

    Database* getMemoryDatabase() { return &mMemoryDatabase; }
    Database* getStreamDatabase() { return &mStreamDatabase; }
    const char* getRootDir() const { return mRootDir.c_str(); }

    // Creates n empty slots once.
    void createDecodeData(int n);
    int getDecodeDataNum() const { return mDecodeNum; }
    bool isEnableDecodeDataFromId(int id);
    DecodeData* getDecodeData(int id);
    // Decodes on-memory sound id into its slot (files tried as "ogg", "xwma", "wav"); the file
    // stays registered in the file manager.
    bool load(int id);
    // Decoded sounds stay resident until the sound system goes.
    void unload(int id);
    // Debug page of one slot at screen position (x, y).
    void printDecodeData(float x, float y, int index);

    int getLoadedNum() const { return mLoadedNum; }
    int getTotalBufferSize() const { return mTotalBufferSize; }
    int getTotalFileSize() const { return mTotalFileSize; }

private:
    SoundPool(const SoundPool&) = delete;
    SoundPool& operator=(const SoundPool&) = delete;
    friend class DecodeData;

    stl::sys::string mRootDir;
    Database mMemoryDatabase;
    Database mStreamDatabase;
    DecodeData* mpDecodeData;
    int32_t mDecodeNum;
    int32_t mLoadedNum;
    int32_t mTotalBufferSize;
    int32_t mTotalFileSize;
};

}  // namespace QZL
