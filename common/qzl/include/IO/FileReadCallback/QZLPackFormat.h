// Layout of pack files ("QZP0"): a 16-byte header, then one 112-byte record per entry.
// All numbers little-endian; entry bytes may be stored XORed with one constant.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QZL {
namespace IO {

constexpr char QZP_MAGIC[4] = {'Q', 'Z', 'P', '0'};
constexpr uint32_t QZP_VERSION = 1;
constexpr uint32_t QZP_SCRAMBLED = 1;   // scramble flag value for XORed entries
constexpr uint8_t QZP_SCRAMBLE_KEY = 0xE7;
constexpr size_t QZP_NAME_SIZE = 96;     // NUL-terminated inside

struct QZP_HEADER_T {
    char magic[4];
    uint32_t version;
    uint32_t scramble;
    uint32_t count;
};
static_assert(sizeof(QZP_HEADER_T) == 16, "pack header size");
static_assert(offsetof(QZP_HEADER_T, version) == 4, "pack header layout");
static_assert(offsetof(QZP_HEADER_T, scramble) == 8, "pack header layout");
static_assert(offsetof(QZP_HEADER_T, count) == 12, "pack header layout");

struct QZP_ENTRY_T {
    char name[QZP_NAME_SIZE];
    uint32_t offset;    // from the start of the pack file
    uint32_t reserved0;
    uint32_t size;
    uint32_t reserved1;
};
static_assert(sizeof(QZP_ENTRY_T) == 112, "pack entry size");
static_assert(offsetof(QZP_ENTRY_T, offset) == 96, "pack entry layout");
static_assert(offsetof(QZP_ENTRY_T, size) == 104, "pack entry layout");

}  // namespace IO
}  // namespace QZL
