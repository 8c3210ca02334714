// Reading the operands of the game's command groups: the sub-command byte of the instruction
// word and values read and written through operand addresses (unaligned-safe), where the
// "none" operand ('/') reads as 0 and takes no write.
#pragma once

#include <cstdint>
#include <cstring>

#include "Action/Chr/ChrTypes.h"
#include "Core/QZLPtr32.h"
#include "d3dx9/D3DX9Math.h"

namespace QZSCmdOperand {

inline uint32_t Sub(const unsigned int* pc)
{
    return (*pc >> 8) & 0xFF;
}

template <typename T>
inline T Load(const void* p)
{
    T v{};
    if (p) {
        memcpy(&v, p, sizeof(T));
    }
    return v;
}

inline int32_t LoadI(const void* p)
{
    return Load<int32_t>(p);
}
inline uint32_t LoadU(const void* p)
{
    return Load<uint32_t>(p);
}
inline float LoadF(const void* p)
{
    return Load<float>(p);
}
inline D3DXVECTOR3 LoadV(const void* p)
{
    D3DXVECTOR3 v(0.0f, 0.0f, 0.0f);
    if (p) {
        memcpy(&v, p, sizeof(v));
    }
    return v;
}

template <typename T>
inline void Store(void* p, const T& v)
{
    if (p) {
        memcpy(p, &v, sizeof(T));
    }
}

inline void StoreI(void* p, int32_t v)
{
    Store<int32_t>(p, v);
}
inline void StoreU(void* p, uint32_t v)
{
    Store<uint32_t>(p, v);
}
inline void StoreF(void* p, float v)
{
    Store<float>(p, v);
}
inline void StoreV(void* p, const D3DXVECTOR3& v)
{
    Store<D3DXVECTOR3>(p, v);
}

// The drawable model of the character whose record address a script word holds, or null.
inline QZL::Model* ChrModelOf(uint32_t address)
{
    const _CHR_T* chr = QZL::PtrOf<_CHR_T>(address);
    return chr ? chr->pModel.Get() : nullptr;
}

}  // namespace QZSCmdOperand
