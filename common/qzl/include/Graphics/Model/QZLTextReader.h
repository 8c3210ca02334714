// A token reader over the bytes of a model or motion text file. The text is not
// zero-terminated and stays the caller's; the cursor never passes its end.
//
// Tokens are separated by blanks (tab, LF, CR, space); "#" starts a comment that runs to
// the first CR or LF, which is passed over with the byte after it (the LF of CR LF). A
// double quote, "(" or ")" opens a group that the next of these three characters closes,
// so "(1 2 3)" and "a name" in quotes are one token each.
#pragma once

#include <cstdint>

#include "Core/QZLMemory.h"

namespace QZL {

class TextReader {
public:
    TextReader(const void* text, uint32_t size);
    virtual ~TextReader();

    // First position at or after position where a token begins, or the end.
    const uint8_t* SkipSpace(const uint8_t* position) const;
    // Position just after the token that begins at position.
    const uint8_t* FindTokenEnd(const uint8_t* position) const;
    // Moves past the next token; false when the cursor is at the end.
    bool Skip();
    // Moves past the next token and copies it (a quoted token without its quotes); false
    // when the cursor is at the end. When only blanks and comments remain, the cursor moves
    // to the end, the string is left as it was and the result is still true.
    bool Read(stl::sys::string& out);
    // The next token, read as Read does into a fresh string, as a decimal number (optional
    // sign, then digits up to the first other character; no digits give 0); 0 is stored at
    // the end of the text.
    bool ReadUInt(uint32_t& value);
    bool ReadInt(int32_t& value);
    bool ReadFloat(float& value);
    // First position at or after position holding that byte, or the end.
    const uint8_t* FindChar(const uint8_t* position, uint8_t c) const;
    // Passes the rest of the line, then copies from the old cursor up to the CR that ends
    // the following line; false at the end, for an empty copy or a lone CR.
    bool ReadLine(stl::sys::string& out);

    bool IsEnd() const { return SkipSpace(mpCursor) >= End(); }
    const uint8_t* GetCursor() const { return mpCursor; }
    const uint8_t* End() const { return mpStart + mSize; }
    // Bytes from the cursor to the end.
    uint32_t GetRemaining() const { return static_cast<uint32_t>(End() - mpCursor); }

    // Decimal conversions with the rules of the Read forms (integers wrap at 32 bits).
    static int32_t ParseInt(const char* text);
    static float ParseFloat(const char* text);

    // Scans a zero-terminated text with a printf-style pattern: %d stores an int32_t*, %f a
    // float*, %s a stl::sys::string* of at most SCAN_WORD_MAX characters; a blank in the
    // pattern matches any run of blanks, any other character itself. Numbers and words
    // may be preceded by blanks. Returns the number of values stored.
    enum { SCAN_WORD_MAX = 239 };
    static int Scan(const char* text, const char* pattern, ...);

private:
    const uint8_t* mpStart;
    const uint8_t* mpCursor;
    uint32_t mSize;
};

}  // namespace QZL
