/*
 * Builds strings from printf-style formats and cuts text into words at delimiter characters.
 */
#include "Core/QZLString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace QZL {

stl::sys::string FormatString(const char* format, ...)
{
    thread_local std::vector<char> buffer(1024);
    for (;;) {
        va_list args;
        // The argument list is restarted on each pass because vsnprintf uses it up.
        va_start(args, format);
        int n = vsnprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (n < 0) {
            return stl::sys::string();
        }
        // The count excludes the terminator, so 1024 characters do not fit in 1024 bytes and the
        // buffer doubles.
        if (static_cast<size_t>(n) < buffer.size()) {
            return stl::sys::string(buffer.data(), static_cast<size_t>(n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Splitting "a,,b" at "," gives "a", "" and "b". Empty text gives one empty word, null text gives
// none.
stl::sys::vector<stl::sys::string> SplitString(const char* text, const char* delimiters)
{
    stl::sys::vector<stl::sys::string> words;
    if (!text) {
        return words;
    }
    const char* start = text;
    for (const char* p = text; *p; ++p) {
        if (delimiters && strchr(delimiters, *p)) {
            words.emplace_back(start, static_cast<size_t>(p - start));
            start = p + 1;
        }
    }
    words.emplace_back(start);
    return words;
}

}  // namespace QZL
