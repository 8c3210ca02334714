// Helpers for tests of the persisted records: their files in the test user folder as bytes.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "TestFiles.h"
#include "win/WinKernel.h"

#include "Core/QZLSystem.h"

namespace SavedData {

// Native path of a record path in the user folder.
inline std::string FilePath(const char* recordPath)
{
    std::string folder;
    if (!Win_GetAppDataFolder(folder)) {
        return std::string();
    }
    return folder + "/LumivaleRe/" + recordPath;
}

inline bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The whole file as bytes (empty when it does not open).
inline std::string ReadBytes(const std::string& path)
{
    return TestFiles::ReadText(path);
}

inline bool WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

inline void Remove(const char* recordPath)
{
    unlink(FilePath(recordPath).c_str());
}

inline uint32_t WordAt(const std::string& bytes, size_t offset)
{
    uint32_t word = 0;
    if (offset + 4 <= bytes.size()) {
        memcpy(&word, bytes.data() + offset, 4);
    }
    return word;
}

inline void SetWordAt(std::string& bytes, size_t offset, uint32_t word)
{
    if (offset + 4 <= bytes.size()) {
        memcpy(&bytes[offset], &word, 4);
    }
}

// Keeps the configuration and system-data files of the user folder as they were before a
// test, so that later tests of the same program start from the same files.
class FileGuard {
public:
    FileGuard() : mPaths{FilePath("data/config.dat"), FilePath("data/system.dat")}
    {
        for (int i = 0; i < 2; ++i) {
            mExisted[i] = Exists(mPaths[i]);
            mBytes[i] = mExisted[i] ? TestFiles::ReadText(mPaths[i]) : std::string();
        }
    }
    ~FileGuard()
    {
        for (int i = 0; i < 2; ++i) {
            if (mExisted[i]) {
                WriteBytes(mPaths[i], mBytes[i]);
            } else {
                unlink(mPaths[i].c_str());
            }
        }
    }

private:
    std::string mPaths[2];
    bool mExisted[2];
    std::string mBytes[2];
};

// The game's settings object for a test: made when no earlier test left one, and its language put
// back afterwards.
class HeldSystem {
public:
    QZL::System* Hold()
    {
        if (!QZL::System::getInstance()) {
            QZL::System::Create();
            mOwn = true;
        }
        mSystem = QZL::System::getInstance();
        mLanguage = mSystem->mLanguage;
        return mSystem;
    }
    void Release()
    {
        mSystem->mLanguage = mLanguage;
        if (mOwn) {
            QZL::System::Destroy();
            mOwn = false;
        }
    }

private:
    QZL::System* mSystem = nullptr;
    bool mOwn = false;
    int mLanguage = 0;
};

}  // namespace SavedData
