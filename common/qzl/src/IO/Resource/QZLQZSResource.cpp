/*
 * Keeps a decoded private copy of a script, so the caller's bytes are not needed after Create; the
 * destructor frees it.
 */
#include "IO/Resource/QZLQZSResource.h"

#include "Debug/QZLLogger.h"

namespace QZL {
namespace IO {
namespace Resource {

QZSResource::QZSResource() : m_pBase(nullptr)
{
}

QZSResource::~QZSResource()
{
    if (m_pBase) {
        Memory::Allocater::Free(m_pBase, Memory::AREA_TYPE_SYS);
        m_pBase = nullptr;
    }
}

bool QZSResource::Create(const char* fullPath, const uint8_t* bytes, uint32_t size)
{
    SetUp(fullPath, RESOURCE_TYPE_SCRIPT, size);
    m_pBase = static_cast<uint8_t*>(Memory::Allocater::Malloc(size, Memory::AREA_TYPE_SYS));
    QZL_ASSERT_MSG(m_pBase, "スクリプト読み込み失敗");
    if (!m_pBase) {
        return false;
    }
    // Script files are stored with every bit inverted.
    for (uint32_t i = 0; i < size; ++i) {
        // The operand of ~ is widened to int, so the cast is needed: 0xBE becomes 0xFFFFFF41 and
        // then 0x41.
        m_pBase[i] = static_cast<uint8_t>(~bytes[i]);
    }
    return true;
}

}  // namespace Resource
}  // namespace IO
}  // namespace QZL
