/*
 * Path text is brought into one form here: '/' as separator, no empty, "." or ".." components, and
 * separate directory and file name strings. Constructors that take text go through Normalize,
 * which rebuilds the strings and then the case-folded hash that operator== checks first. The free
 * functions work on plain text: CompareNoCase defines the equality that the hash and the lookups
 * share, and FindPathNoCase searches the file system for the real spelling of a name.
 */
#include "Core/QZLPath.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Debug/QZLLogger.h"
#include "win/WinKernel.h"

namespace QZL {

namespace {

inline bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Only ASCII letters fold, so the result does not depend on the locale.
inline unsigned char FoldCase(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

struct Component {
    size_t start;
    size_t length;
};

// Splits a text at '/' and '\\' without cutting a double-byte character (its second byte
// may be 0x5C). Empty components are dropped.
void SplitComponents(const char* text, std::vector<Component>& out)
{
    out.clear();
    size_t start = 0;
    size_t i = 0;
    while (text[i] != '\0') {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A lead byte right before the terminator counts as a single byte; skipping two there
        // would run past the end.
        if (IsLeadByte(c) && text[i + 1] != '\0') {
            i += 2;
            continue;
        }
        if (IsSeparator(text[i])) {
            if (i > start) {
                out.push_back({start, i - start});
            }
            start = i + 1;
        }
        ++i;
    }
    if (i > start) {
        out.push_back({start, i - start});
    }
}

// FNV-1 over the text as CompareNoCase sees it.
uint32_t FoldHash(const char* text)
{
    // The folding must agree with CompareNoCase: paths that compare equal need equal hashes, or
    // operator== would reject them.
    uint32_t hash = 0x811C9DC5u;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char c = *p;
        if (IsLeadByte(c) && p[1] != 0) {
            hash = (hash * 16777619u) ^ c;
            hash = (hash * 16777619u) ^ p[1];
            p += 2;
            continue;
        }
        hash = (hash * 16777619u) ^ FoldCase(c);
        ++p;
    }
    return hash;
}

bool Exists(const char* enginePath)
{
    struct stat st;
    // lstat does not follow a symbolic link, so a link whose target is missing still counts as
    // existing.
    return lstat(Win_NativePath(enginePath).c_str(), &st) == 0;
}

}  // namespace

// Storing the hash of empty text makes a default Path equal to one built from "".
Path::Path() : mFoldHash(FoldHash(""))
{
}

Path::Path(const char* text)
{
    Normalize(text ? text : "");
}

Path::Path(stl::sys::string text)
{
    Normalize(text.c_str());
}

Path::Path(const Path& other)
    : mFullPath(other.mFullPath), mDirectory(other.mDirectory), mFileName(other.mFileName),
      mFoldHash(other.mFoldHash)
{
}

Path& Path::operator=(const Path& other)
{
    if (this != &other) {
        mFullPath = other.mFullPath;
        mDirectory = other.mDirectory;
        mFileName = other.mFileName;
        mFoldHash = other.mFoldHash;
    }
    return *this;
}

Path::~Path()
{
}

// The text must not point into this object's own strings, because they are cleared before it is
// read. The hash comes last, from the finished full path.
void Path::Normalize(const char* text)
{
    NormalizeParts(text);
    mFoldHash = FoldHash(mFullPath.c_str());
}

// Components go on a stack and ".." pops one: "/data/x/../y.BMP" keeps data and y.BMP, giving full
// path "/data/y.BMP", directory "/data/" and file name "y.BMP". A trailing separator is dropped,
// so "a/b/" has file name "b".
void Path::NormalizeParts(const char* text)
{
    mFullPath.clear();
    mDirectory.clear();
    mFileName.clear();

    // A leading separator names the file system's root, which the path keeps.
    const bool rooted = IsSeparator(text[0]);
    std::vector<Component> parts;
    SplitComponents(text, parts);

    std::vector<Component> kept;
    kept.reserve(parts.size());
    for (const Component& part : parts) {
        const char* p = text + part.start;
        if (part.length == 1 && p[0] == '.') {
            continue;
        }
        if (part.length == 2 && p[0] == '.' && p[1] == '.') {
            // Nothing is left to pop, so all three strings stay empty, as cleared above.
            if (kept.empty()) {
                Logger::Warning("ルートフォルダより上のパスは定義できません。[%s]", text);
                return;
            }
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }

    if (rooted) {
        mFullPath = "/";
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i + 1 == kept.size()) {
            // Taken before the last name is appended, so the directory keeps its trailing '/' and
            // is empty for a bare relative name.
            mDirectory = mFullPath;
        }
        mFullPath.append(text + kept[i].start, kept[i].length);
        if (i + 1 < kept.size()) {
            mFullPath += '/';
        }
    }
    if (kept.empty()) {
        mDirectory = mFullPath;  // "/" alone, or nothing
    } else {
        mFileName.assign(text + kept.back().start, kept.back().length);
    }
}

stl::sys::string Path::GetExtension() const
{
    // The last dot counts: "a.tar.gz" gives "gz", while "a." and "a" both give "".
    size_t dot = mFileName.rfind('.');
    if (dot == stl::sys::string::npos) {
        return stl::sys::string();
    }
    return mFileName.substr(dot + 1);
}

// List items carry no dot, as in "bmp;png". The list "bmp;" also accepts a file without an
// extension, through its empty last item.
bool Path::CheckExtension(const char* list) const
{
    if (!list) {
        return false;
    }
    stl::sys::string extension = GetExtension();
    // Each item between ';' separators, empty items included.
    const char* item = list;
    for (;;) {
        const char* end = strchr(item, ';');
        size_t length = end ? static_cast<size_t>(end - item) : strlen(item);
        stl::sys::string one(item, length);
        if (CompareNoCase(one.c_str(), extension.c_str()) == 0) {
            return true;
        }
        if (!end) {
            return false;
        }
        item = end + 1;
    }
}

bool Path::operator==(const Path& other) const
{
    return mFoldHash == other.mFoldHash && CompareNoCase(mFullPath.c_str(), other.mFullPath.c_str()) == 0;
}

// The text is compared as given, without normalizing, so "a/./b" does not equal the Path built
// from it.
bool Path::operator==(const char* text) const
{
    return CompareNoCase(mFullPath.c_str(), text ? text : "") == 0;
}

stl::sys::string StripDirectory(const char* text)
{
    if (!text) {
        return stl::sys::string();
    }
    size_t cut = 0;
    size_t i = 0;
    while (text[i] != '\0') {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsLeadByte(c) && text[i + 1] != '\0') {
            i += 2;
            continue;
        }
        if (IsSeparator(text[i])) {
            cut = i + 1;
        }
        ++i;
    }
    // Here i is the text length: "data/x.bmp" ends with cut 5 and i 10, giving "x.bmp". Text that
    // ends in a separator gives an empty string.
    return stl::sys::string(text + cut, i - cut);
}

// The sign of the result gives the order, as with strcmp. Letters compare as upper case, so "a"
// sorts before "_" (65 - 95 = -30). Neither pointer may be null.
int CompareNoCase(const char* a, const char* b)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    for (;;) {
        unsigned char x = *p;
        unsigned char y = *q;
        if (IsLeadByte(x) && p[1] != 0) {
            // A double-byte character matches only the same two bytes.
            if (x != y) {
                return static_cast<int>(x) - static_cast<int>(y);
            }
            if (p[1] != q[1]) {
                return static_cast<int>(p[1]) - static_cast<int>(q[1]);
            }
            p += 2;
            q += 2;
            continue;
        }
        x = FoldCase(x);
        y = FoldCase(y);
        if (x != y || x == 0) {
            return static_cast<int>(x) - static_cast<int>(y);
        }
        ++p;
        ++q;
    }
}

// Walks the path from the left and collects the spelling found on disk, so "Data/A.bmp" can yield
// "data/a.bmp". With allowMissingLast a missing final component keeps its requested spelling,
// while a missing folder still fails. The output is written only on success.
bool FindPathNoCase(const char* path, stl::sys::string& out, bool allowMissingLast)
{
    if (!path || !*path) {
        return false;
    }
    if (Exists(path)) {
        // An exact hit returns the path unchanged, doubled separators included; the walk below
        // rebuilds it with single '/' characters.
        out = path;
        return true;
    }
    std::vector<Component> parts;
    SplitComponents(path, parts);
    if (parts.empty()) {
        return false;
    }
    stl::sys::string found = IsSeparator(path[0]) ? "/" : "";
    std::vector<std::string> names;
    for (size_t i = 0; i < parts.size(); ++i) {
        stl::sys::string component(path + parts[i].start, parts[i].length);
        stl::sys::string candidate = found + component;
        const bool last = i + 1 == parts.size();
        if (!Exists(candidate.c_str())) {
            const char* folder = found.empty() ? "." : found.c_str();
            names.clear();
            const std::string* match = nullptr;
            if (Win_ListDirectory(folder, names)) {
                // The smallest matching name, so that the choice does not depend on the
                // order of the folder's entries.
                std::sort(names.begin(), names.end());
                for (const std::string& name : names) {
                    if (CompareNoCase(name.c_str(), component.c_str()) == 0) {
                        match = &name;
                        break;
                    }
                }
            }
            if (match) {
                // The match points into names, which a later pass may clear, so its text is copied
                // now.
                candidate = found + match->c_str();
            } else if (!(last && allowMissingLast)) {
                return false;
            }
        }
        found = candidate;
        if (!last) {
            found += '/';
        }
    }
    out = found;
    return true;
}

}  // namespace QZL
