// Whole files read back by tests: as text or as bytes; empty when the file does not open.
#pragma once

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

}  // namespace TestFiles
