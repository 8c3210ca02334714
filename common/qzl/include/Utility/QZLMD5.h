// MD5 message digest (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>

struct MD5_CONTEXT_T {
    uint32_t count[2];  // bytes processed, low word first
    uint32_t state[4];  // A, B, C, D
    uint8_t buffer[64]; // the partial block
};

void MD5_Reset(MD5_CONTEXT_T* context);
// A length of 0 does nothing.
void MD5_Append(MD5_CONTEXT_T* context, const void* bytes, size_t length);
// Pads, appends the bit count and writes A, B, C, D as 16 bytes little-endian.
void MD5_GetDigest(MD5_CONTEXT_T* context, uint8_t digest[16]);
