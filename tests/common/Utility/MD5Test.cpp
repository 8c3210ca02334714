/*
 * Checks the MD5 functions through their reset, append and digest cycle, with digests compared as
 * lowercase hex text. Known digests fix the algorithm first; then the same data fed in pieces must
 * give the digest of one whole append.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Utility/QZLMD5.h"

namespace {

std::string Hex(const uint8_t digest[16])
{
    char text[33];
    for (int i = 0; i < 16; ++i) {
        // Each call writes two digits and a terminator that the next call overwrites; the last
        // terminator fills byte 33.
        snprintf(text + i * 2, 3, "%02x", digest[i]);
    }
    return text;
}

std::string Digest(const std::string& data)
{
    MD5_CONTEXT_T context;
    MD5_Reset(&context);
    MD5_Append(&context, data.data(), data.size());
    uint8_t digest[16];
    MD5_GetDigest(&context, digest);
    return Hex(digest);
}

TEST(MD5, Rfc1321Suite)
{
    const std::pair<const char*, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : suite) {
        EXPECT_EQ(Digest(c.first), c.second) << '"' << c.first << '"';
    }
    EXPECT_EQ(Digest(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

// Pieces of any size, across the padding boundaries (55, 56, 63, 64 bytes), give the
// digest of the whole.
TEST(MD5, PiecesGiveTheDigestOfTheWhole)
{
    std::string data;
    for (int i = 0; i < 300; ++i) {
        // 37 is odd, so any 256 consecutive bytes all differ and a misplaced piece changes the
        // data.
        data += static_cast<char>(i * 37 + 11);
    }
    // Padding needs one marker byte and eight length bytes: 55 + 9 = 64 fills one block exactly,
    // while 56 spills into a second.
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 127u, 128u, 300u}) {
        const std::string whole = Digest(data.substr(0, length));
        for (size_t piece : {1u, 3u, 63u, 64u, 100u}) {
            MD5_CONTEXT_T context;
            MD5_Reset(&context);
            for (size_t at = 0; at < length; at += piece) {
                MD5_Append(&context, data.data() + at, std::min(piece, length - at));
                // An empty append between pieces must leave the state as it was.
                MD5_Append(&context, data.data(), 0);
            }
            uint8_t digest[16];
            MD5_GetDigest(&context, digest);
            EXPECT_EQ(Hex(digest), whole) << length << " in pieces of " << piece;
        }
    }
}

}  // namespace
