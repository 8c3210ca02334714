#include <cstring>
#include <new>

#include "Core/QZLPath.h"
#include "Debug/QZLLogger.h"
#include "IO/FileReadCallback/QZLPackFormat.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLPackResource.h"
#include "IO/Resource/QZLResourceManager.h"

namespace QZL {
namespace IO {

namespace {

// Checks the whole pack before anything is registered; false after an error line.
bool CheckPack(const char* name, const uint8_t* bytes, uint32_t size, QZP_HEADER_T& header)
{
    if (size < sizeof(QZP_HEADER_T) || memcmp(bytes, QZP_MAGIC, sizeof(QZP_MAGIC)) != 0) {
        Logger::Error("ファイル識別ヘッダがおかしい[%s]", name);
        return false;
    }
    memcpy(&header, bytes, sizeof(header));
    if (header.version != QZP_VERSION) {
        Logger::Error("バージョンが最新じゃないです %d -> %d [%s]", static_cast<int>(header.version),
                      static_cast<int>(QZP_VERSION), name);
        return false;
    }
    const uint64_t tableEnd = sizeof(QZP_HEADER_T) + static_cast<uint64_t>(header.count) * sizeof(QZP_ENTRY_T);
    if (tableEnd > size) {
        Logger::Error("パックのエントリテーブルがファイルに収まっていません[%s]", name);
        return false;
    }
    for (uint32_t i = 0; i < header.count; ++i) {
        QZP_ENTRY_T entry;
        memcpy(&entry, bytes + sizeof(QZP_HEADER_T) + static_cast<size_t>(i) * sizeof(QZP_ENTRY_T), sizeof(entry));
        if (!memchr(entry.name, '\0', sizeof(entry.name)) || entry.name[0] == '\0' || Path(entry.name).IsEmpty()) {
            Logger::Error("パックのエントリ名が不正です[%s] #%u", name, i);
            return false;
        }
        if (static_cast<uint64_t>(entry.offset) + entry.size > size) {
            Logger::Error("パックのエントリがファイルの範囲外です[%s] %s", name, entry.name);
            return false;
        }
    }
    return true;
}

}  // namespace

void PackFileReadCallback::OnAttach(const char* name, const uint8_t* bytes, uint32_t size)
{
    Resource::PackResource* pack = new (Memory::AREA_TYPE_SYS) Resource::PackResource();
    pack->Create(name, bytes, size);

    QZP_HEADER_T header;
    if (!CheckPack(name, bytes, size, header)) {
        Resource::DestroyResource(pack);
        return;
    }

    // The table is copied first: it is read twice, and entries may overlap it.
    stl::sys::vector<QZP_ENTRY_T> entries(header.count);
    if (header.count) {
        memcpy(entries.data(), bytes + sizeof(QZP_HEADER_T), header.count * sizeof(QZP_ENTRY_T));
    }
    const bool scrambled = header.scramble == QZP_SCRAMBLED;
    uint32_t largest = 0;
    for (const QZP_ENTRY_T& entry : entries) {
        largest = entry.size > largest ? entry.size : largest;
    }
    // Scrambled entries are restored into a scratch block: the pack's own bytes stay as
    // they are, so entries that share bytes each restore correctly.
    uint8_t* scratch = nullptr;
    if (scrambled && largest) {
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

    if (!Resource::ResourceManager::Register(pack)) {
        // A pack of the same name is registered: this one gives its entries back.
        Resource::DestroyResource(pack);
    }
}

}  // namespace IO
}  // namespace QZL
