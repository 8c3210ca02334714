// Text built in a buffer of the caller's, with no heap, no locale and no lock: what a fatal-signal
// handler may use to name files and write lines. A text that does not fit is cut (and stays
// terminated).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class Dbg_Text {
public:
    Dbg_Text(char* buffer, size_t capacity) : mText(buffer), mCapacity(capacity), mLength(0)
    {
        if (mCapacity > 0) {
            mText[0] = '\0';
        }
    }

    const char* Get() const { return mText; }
    // Starts again from an empty text.
    void Clear()
    {
        mLength = 0;
        mWhole = true;
        if (mCapacity > 0) {
            mText[0] = '\0';
        }
    }
    size_t Length() const { return mLength; }
    // False once something did not fit.
    bool Whole() const { return mWhole; }

    Dbg_Text& Add(const char* text, size_t length)
    {
        for (size_t i = 0; i < length; ++i) {
            if (mLength + 1 >= mCapacity) {
                mWhole = false;
                break;
            }
            mText[mLength++] = text[i];
        }
        if (mCapacity > 0) {
            mText[mLength] = '\0';
        }
        return *this;
    }
    Dbg_Text& Add(const char* text) { return Add(text ? text : "", text ? strlen(text) : 0); }

    // An unsigned number in base 10 or 16 (lowercase), at least `width` digits (zeros before).
    Dbg_Text& Number(uint64_t value, unsigned base = 10, int width = 0)
    {
        char digits[24];
        int n = 0;
        do {
            const unsigned digit = static_cast<unsigned>(value % base);
            digits[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
            value /= base;
        } while (value != 0 && n < static_cast<int>(sizeof(digits)));
        while (n < width && n < static_cast<int>(sizeof(digits))) {
            digits[n++] = '0';
        }
        while (n > 0) {
            Add(&digits[--n], 1);
        }
        return *this;
    }
    Dbg_Text& Signed(int64_t value)
    {
        if (value < 0) {
            Add("-", 1);
            return Number(static_cast<uint64_t>(0) - static_cast<uint64_t>(value));
        }
        return Number(static_cast<uint64_t>(value));
    }
    Dbg_Text& Hex(uint64_t value, int width = 0) { return Number(value, 16, width); }

private:
    char* mText;
    size_t mCapacity;
    size_t mLength;
    bool mWhole = true;
};

// A Dbg_Text with a buffer of its own.
template <size_t Size>
class Dbg_FixedText : public Dbg_Text {
public:
    Dbg_FixedText() : Dbg_Text(mBuffer, Size) {}

private:
    char mBuffer[Size];
};
