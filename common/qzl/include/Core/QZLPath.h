// File paths: a path normalised once at construction ("." and ".." resolved, '/' as the
// only separator), compared without regard to letter case.
#pragma once

#include "Core/QZLMemory.h"

namespace QZL {

class Path {
public:
    Path();
    Path(const char* text);
    Path(stl::sys::string text);
    Path(const Path& other);
    Path& operator=(const Path& other);
    virtual ~Path();

    // The full path (valid while the path lives).
    const char* GetCString() const { return mFullPath.c_str(); }
    stl::sys::string GetFullPath() const { return mFullPath; }
    // The full path without its last component, ending in '/'; empty for one component.
    stl::sys::string GetDirectory() const { return mDirectory; }
    // The last component (file name with extension).
    stl::sys::string GetFileName() const { return mFileName; }
    // The text after the last '.' of the file name; empty without one.
    stl::sys::string GetExtension() const;
    // True when one of the ';'-separated items equals the extension without regard to case.
    bool CheckExtension(const char* list) const;
    bool IsEmpty() const { return mFullPath.empty(); }

    bool operator==(const Path& other) const;
    bool operator!=(const Path& other) const { return !(*this == other); }
    // Compares the full path with the text exactly as given (not normalised).
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }

private:
    void Normalize(const char* text);
    void NormalizeParts(const char* text);

    stl::sys::string mFullPath;
    stl::sys::string mDirectory;
    stl::sys::string mFileName;
    // Hash of the full path with letter case folded: most unequal paths differ in it, so
    // comparing them rarely has to look at the texts.
    uint32_t mFoldHash;
};

// The file name with extension of a path text: every '\\' becomes '/', and the text is cut
// after its last '/'. Neither "." nor ".." is resolved; letter case is kept.
stl::sys::string StripDirectory(const char* text);

// Case-insensitive comparison of two texts (ASCII letters folded; the second byte of a
// double-byte character is compared as it stands). Like stricmp: <0, 0 or >0.
int CompareNoCase(const char* a, const char* b);

// True for the first byte of a double-byte character of the program's texts.
inline bool IsLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The spelling on disk of a path whose components may differ from it in letter case (the
// program names its files without regard to case). Each component that does not exist as
// given is matched without case against its folder's entries. With allowMissingLast the
// last component may be missing (a file about to be created) and is kept as given.
// False when a component has no match.
bool FindPathNoCase(const char* path, stl::sys::string& out, bool allowMissingLast = false);

}  // namespace QZL
