// printf-style formatting into an engine string, and splitting a text at a set of characters.
#pragma once

#include "Core/QZLMemory.h"

namespace QZL {

// Formats through one shared scratch buffer (at least 1024 bytes, doubled until the text
// fits, never shrunk). The buffer is per thread, so formatting from several threads is safe.
stl::sys::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Cuts the text at every character of the delimiter set; empty pieces are kept, and the
// piece after the last cut is always added.
stl::sys::vector<stl::sys::string> SplitString(const char* text, const char* delimiters);

}  // namespace QZL
