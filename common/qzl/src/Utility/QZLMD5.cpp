/*
 * Computes MD5 digests of data that may arrive in pieces. MD5_Reset must come first, MD5_Append
 * may then be called repeatedly, and MD5_GetDigest pads the message and writes the result. Between
 * calls the context holds the byte count, the chained state and, at the start of its buffer, the
 * count & 63 bytes that do not fill a block yet.
 */
#include "Utility/QZLMD5.h"

#include <cstring>

namespace {

inline uint32_t Rotate(uint32_t x, int n)
{
    // n must lie between 1 and 31, since a shift by 32 is undefined; kShift stays within 4 to 23.
    return (x << n) | (x >> (32 - n));
}

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

const int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

void Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Joined byte by byte, lowest first, so neither the host's byte order nor the alignment of
        // block matters.
        x[i] = static_cast<uint32_t>(block[i * 4]) | (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
               (static_cast<uint32_t>(block[i * 4 + 2]) << 16) | (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            // The mask is a modulo 16: step 17 reads word 86 & 15 = 6.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // The new b still needs the old a, so a receives the old d last.
        uint32_t next = d;
        d = c;
        c = b;
        b = b + Rotate(a + f + kSine[i] + x[g], kShift[i]);
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void MD5_Reset(MD5_CONTEXT_T* context)
{
    context->count[0] = 0;
    context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
    memset(context->buffer, 0, sizeof(context->buffer));
}

void MD5_Append(MD5_CONTEXT_T* context, const void* bytes, size_t length)
{
    if (length == 0) {
        return;
    }
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    size_t used = context->count[0] & 63;
    const uint64_t total = (static_cast<uint64_t>(context->count[1]) << 32 | context->count[0]) + length;
    context->count[0] = static_cast<uint32_t>(total);
    context->count[1] = static_cast<uint32_t>(total >> 32);
    if (used > 0) {
        // With 60 bytes waiting and 100 new ones, 4 complete the buffered block, 64 are hashed
        // straight from the input and 32 are kept.
        size_t take = 64 - used < length ? 64 - used : length;
        memcpy(context->buffer + used, in, take);
        used += take;
        in += take;
        length -= take;
        if (used < 64) {
            return;
        }
        Transform(context->state, context->buffer);
    }
    while (length >= 64) {
        Transform(context->state, in);
        in += 64;
        length -= 64;
    }
    if (length > 0) {
        memcpy(context->buffer, in, length);
    }
}

void MD5_GetDigest(MD5_CONTEXT_T* context, uint8_t digest[16])
{
    // Taken before the padding, because MD5_Append counts those bytes too.
    const uint64_t bits = (static_cast<uint64_t>(context->count[1]) << 32 | context->count[0]) * 8;
    static const uint8_t kPad[64] = {0x80};
    const size_t used = context->count[0] & 63;
    // Pads to 56 modulo 64, which leaves eight bytes for the length: used 3 adds 53 bytes and used
    // 60 adds 60. At least the 0x80 byte is needed, so used 56 adds a full 64.
    MD5_Append(context, kPad, used < 56 ? 56 - used : 120 - used);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) {
        length[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    // Completes the last block. The context now includes the padding, so it needs MD5_Reset before
    // another message.
    MD5_Append(context, length, 8);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            digest[i * 4 + j] = static_cast<uint8_t>(context->state[i] >> (8 * j));
        }
    }
}
