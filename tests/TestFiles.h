// Whole files read back by tests: as text or as bytes; empty when the file does not open. A
// text file a test plants, and whether a name is taken.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace TestFiles {

template <typename Container>
inline Container ReadAll(const std::string& path)
{
    Container out;
    if (FILE* file = fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t got = 0;
        while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) {
            out.insert(out.end(), chunk, chunk + got);
        }
        fclose(file);
    }
    return out;
}

inline std::string ReadText(const std::string& path)
{
    return ReadAll<std::string>(path);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    return ReadAll<std::vector<uint8_t>>(path);
}

// Whether anything (a link too, whatever it points to) is under the name.
inline bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Creates or truncates the file with `text`; false when it cannot be written.
inline bool WriteText(const std::string& path, const std::string& text)
{
    FILE* file = fopen(path.c_str(), "w");
    if (!file) {
        return false;
    }
    const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    return fclose(file) == 0 && written;
}

}  // namespace TestFiles
