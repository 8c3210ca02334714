#include <algorithm>
#include <cstring>
#include <new>

#include "Core/QZLPath.h"
#include "Debug/QZLDataFault.h"
#include "Debug/QZLLogger.h"
#include "IO/FileReadCallback/QZLPackFormat.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLPackResource.h"
#include "IO/Resource/QZLResourceManager.h"

namespace QZL {
namespace IO {

namespace {

// Checks the whole pack before anything is registered; false after a warning line that
// says what is wrong with it.
bool CheckPack(const char* name, const uint8_t* bytes, uint32_t size, QZP_HEADER_T& header)
{
    if (size < sizeof(QZP_HEADER_T) || memcmp(bytes, QZP_MAGIC, sizeof(QZP_MAGIC)) != 0) {
        Logger::Warning("ファイル識別ヘッダがおかしい[%s]", name);
        return false;
    }
    memcpy(&header, bytes, sizeof(header));
    if (header.version != QZP_VERSION) {
        Logger::Warning("バージョンが最新じゃないです %d -> %d [%s]", static_cast<int>(header.version),
                      static_cast<int>(QZP_VERSION), name);
        return false;
    }
    const uint64_t tableEnd = sizeof(QZP_HEADER_T) + static_cast<uint64_t>(header.count) * sizeof(QZP_ENTRY_T);
    if (tableEnd > size) {
        Logger::Warning("パックのエントリテーブルがファイルに収まっていません[%s]", name);
        return false;
    }
    for (uint32_t i = 0; i < header.count; ++i) {
        QZP_ENTRY_T entry;
        memcpy(&entry, bytes + sizeof(QZP_HEADER_T) + static_cast<size_t>(i) * sizeof(QZP_ENTRY_T), sizeof(entry));
        if (!memchr(entry.name, '\0', sizeof(entry.name)) || entry.name[0] == '\0' || Path(entry.name).IsEmpty()) {
            Logger::Warning("パックのエントリ名が不正です[%s] #%u", name, i);
            return false;
        }
        if (static_cast<uint64_t>(entry.offset) + entry.size > size) {
            Logger::Warning("パックのエントリがファイルの範囲外です[%s] %s", name, entry.name);
            return false;
        }
    }
    return true;
}

// Restores a scrambled pack's entries where they lie: every byte that some entry covers is
// restored once, so entries that share bytes all read them restored.
void RestoreInPlace(uint8_t* bytes, const stl::sys::vector<QZP_ENTRY_T>& entries)
{
    stl::sys::vector<std::pair<uint32_t, uint32_t>> ranges;  // start, end
    ranges.reserve(entries.size());
    for (const QZP_ENTRY_T& entry : entries) {
        if (entry.size) {
            ranges.emplace_back(entry.offset, entry.offset + entry.size);
        }
    }
    std::sort(ranges.begin(), ranges.end());
    typedef uint8_t Block __attribute__((vector_size(16)));
    Block key;
    memset(&key, QZP_SCRAMBLE_KEY, sizeof(key));
    uint32_t done = 0;  // bytes before this are restored
    for (const auto& [start, end] : ranges) {
        uint8_t* p = bytes + (start > done ? start : done);
        uint8_t* const stop = bytes + end;
        for (; stop - p >= 16; p += 16) {
            Block block;
            memcpy(&block, p, 16);
            block ^= key;
            memcpy(p, &block, 16);
        }
        for (; p < stop; ++p) {
            *p = static_cast<uint8_t>(*p ^ QZP_SCRAMBLE_KEY);
        }
        done = end > done ? end : done;
    }
}

}  // namespace

void PackFileReadCallback::OnAttach(const char* name, const uint8_t* bytes, uint32_t size)
{
    Resource::PackResource* pack = new (Memory::AREA_TYPE_SYS) Resource::PackResource();
    pack->Create(name, bytes, size);

    QZP_HEADER_T header;
    if (!CheckPack(name, bytes, size, header)) {
        Resource::DestroyResource(pack);
        DataFault(name);
        return;
    }

    // The table is copied first: it is read twice, and entries may overlap it.
    stl::sys::vector<QZP_ENTRY_T> entries(header.count);
    if (header.count) {
        memcpy(entries.data(), bytes + sizeof(QZP_HEADER_T), header.count * sizeof(QZP_ENTRY_T));
    }
    const bool scrambled = header.scramble == QZP_SCRAMBLED;
    // A pack the file manager loaded hands its block to its entries: they read their bytes
    // where they lie, restored in place first when scrambled. Bytes of any other origin
    // are copied entry by entry.
    FileManager::SharedBuffer* shared = FileManager::ShareBuffer(bytes);
    if (shared && scrambled) {
        RestoreInPlace(shared->mpData, entries);
    }
    uint32_t largest = 0;
    for (const QZP_ENTRY_T& entry : entries) {
        largest = entry.size > largest ? entry.size : largest;
    }
    // Copied scrambled entries are restored into a scratch block: the pack's own bytes stay
    // as they are, so entries that share bytes each restore correctly.
    uint8_t* scratch = nullptr;
    if (!shared && scrambled && largest) {
        scratch = static_cast<uint8_t*>(Memory::Allocater::Malloc(largest, Memory::AREA_TYPE_SYS));
    }

    // Textures first, so that a model of the pack finds its textures already present.
    for (int pass = 0; pass < 2; ++pass) {
        for (const QZP_ENTRY_T& entry : entries) {
            Path path(entry.name);
            const bool texture = TextureReadCallback::IsTextureExtension(path.GetExtension().c_str());
            if (texture != (pass == 0)) {
                continue;
            }
            const uint8_t* data = bytes + entry.offset;
            if (shared) {
                FileManager::RegistFromMemory(path, data, entry.size, shared);
                pack->AddEntry(entry.name);
                continue;
            }
            if (scrambled && scratch) {
                for (uint32_t i = 0; i < entry.size; ++i) {
                    scratch[i] = static_cast<uint8_t>(data[i] ^ QZP_SCRAMBLE_KEY);
                }
                data = scratch;
            }
            FileManager::RegistFromMemory(path, data, entry.size);
            pack->AddEntry(entry.name);
        }
    }
    if (scratch) {
        Memory::Allocater::Free(scratch, Memory::AREA_TYPE_SYS);
    }
    if (shared) {
        shared->Release();
    }

    if (!Resource::ResourceManager::Register(pack)) {
        // A pack of the same name is registered: this one gives its entries back.
        Resource::DestroyResource(pack);
    }
}

}  // namespace IO
}  // namespace QZL
