/*
 * Gathers files from disk and packs them into one image with a header, a table of names, offsets
 * and sizes, and the entries' bytes. Main reads the options, CollectInputs turns paths into named
 * entries, and WriteFile has Build lay out the whole pack in memory before it opens the output.
 * Build first checks names and total size, then fills the image in a second pass that must round
 * offsets exactly as the first did. Failures come back as false with a reason in an optional error
 * string.
 */
#include "QZPackWriter.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "IO/FileReadCallback/QZLPackFormat.h"

namespace QZPack {

namespace {

namespace fs = std::filesystem;
using QZL::IO::QZP_ENTRY_T;
using QZL::IO::QZP_HEADER_T;

// Every entry's bytes start at a multiple of this, counted from the start of the pack.
constexpr uint64_t kAlign = 16;

void SetError(std::string* error, const std::string& text)
{
    if (error) {
        *error = text;
    }
}

// Changes the ASCII letters a to z and nothing else, whatever the locale. The result serves for
// comparing names; the pack stores them as given.
std::string Upper(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// Stores the low byte first whatever the machine's own byte order. The four bytes must already
// exist in out.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Returns false for malformed UTF-8 or a character CP932 does not have, and leaves out unchanged
// then.
bool Utf8ToCp932(const std::string& in, std::string& out)
{
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    // CP932 takes at most two bytes for a character and UTF-8 at least one, so twice the input
    // length always suffices.
    std::vector<char> buffer(in.size() * 2 + 4);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) {
        return false;
    }
    // iconv has counted dstLeft down by what it wrote; the rest of the buffer is unused.
    out.assign(buffer.data(), buffer.size() - dstLeft);
    return true;
}

bool ReadFileBytes(const fs::path& file, std::vector<uint8_t>& bytes)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

bool Build(const std::vector<Entry>& entries, bool scramble, std::vector<uint8_t>& out, std::string* error)
{
    std::vector<std::string> seen;
    seen.reserve(entries.size());
    for (const Entry& entry : entries) {
        // A name must be shorter than its field so that a zero byte remains behind it. A zero
        // inside the name would end it early for a reader that stops there.
        if (entry.name.empty() || entry.name.size() >= QZL::IO::QZP_NAME_SIZE ||
            entry.name.find('\0') != std::string::npos) {
            SetError(error, "entry name empty or longer than 95 bytes: " + entry.name);
            return false;
        }
        seen.push_back(Upper(entry.name));
    }
    // Sorting the upper-case copies brings equal names side by side; the entries themselves keep
    // their order.
    std::sort(seen.begin(), seen.end());
    auto twice = std::adjacent_find(seen.begin(), seen.end());
    if (twice != seen.end()) {
        SetError(error, "entry name given twice: " + *twice);
        return false;
    }

    const uint64_t tableEnd = sizeof(QZP_HEADER_T) + entries.size() * sizeof(QZP_ENTRY_T);
    uint64_t total = tableEnd;
    for (const Entry& entry : entries) {
        // Rounds up to the next multiple of 16, then adds the entry. From 100, an entry of 5 bytes
        // starts at 112 and ends at 117, and the next one starts at 128. The sum is 64 bits wide,
        // so it cannot wrap before the limit is checked.
        total = (total + kAlign - 1) / kAlign * kAlign + entry.bytes.size();
    }
    // Offsets and sizes are stored in 32 bits.
    if (total > 0xFFFFFFFFull) {
        SetError(error, "pack would be 4 GiB or larger");
        return false;
    }

    // The zeros also serve as the padding between entries and as the end of each name.
    out.assign(static_cast<size_t>(total), 0);
    memcpy(out.data(), QZL::IO::QZP_MAGIC, sizeof(QZL::IO::QZP_MAGIC));
    PutU32(out, offsetof(QZP_HEADER_T, version), QZL::IO::QZP_VERSION);
    PutU32(out, offsetof(QZP_HEADER_T, scramble), scramble ? QZL::IO::QZP_SCRAMBLED : 0);
    PutU32(out, offsetof(QZP_HEADER_T, count), static_cast<uint32_t>(entries.size()));

    uint64_t at = tableEnd;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        // Must stay the same rounding as in the size pass, or the writes below would run past the
        // image.
        at = (at + kAlign - 1) / kAlign * kAlign;
        const size_t record = sizeof(QZP_HEADER_T) + i * sizeof(QZP_ENTRY_T);
        memcpy(out.data() + record + offsetof(QZP_ENTRY_T, name), entry.name.data(), entry.name.size());
        PutU32(out, record + offsetof(QZP_ENTRY_T, offset), static_cast<uint32_t>(at));
        PutU32(out, record + offsetof(QZP_ENTRY_T, size), static_cast<uint32_t>(entry.bytes.size()));
        uint8_t* data = out.data() + at;
        for (size_t b = 0; b < entry.bytes.size(); ++b) {
            // XOR with a fixed key undoes itself, so reading applies the same step. The header and
            // the table are not scrambled.
            data[b] = scramble ? static_cast<uint8_t>(entry.bytes[b] ^ QZL::IO::QZP_SCRAMBLE_KEY) : entry.bytes[b];
        }
        at += entry.bytes.size();
    }
    return true;
}

// The pack is built before the file is opened, so entries that Build refuses leave an existing
// file as it was.
bool WriteFile(const std::string& fileName, const std::vector<Entry>& entries, bool scramble, std::string* error)
{
    std::vector<uint8_t> image;
    if (!Build(entries, scramble, image, error)) {
        return false;
    }
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out) {
        SetError(error, "cannot create " + fileName);
        return false;
    }
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // Closing flushes the last buffered bytes, so a full disk may show only in the check after it.
    out.close();
    if (!out) {
        SetError(error, "cannot write " + fileName);
        return false;
    }
    return true;
}

// Appends to entries; on failure those added before the bad file remain there.
bool CollectInputs(const std::string& root, const std::string& prefix, const std::vector<std::string>& inputs,
                   std::vector<Entry>& entries, std::string* error)
{
    std::error_code ec;
    // The root and the inputs are both brought to canonical form, since the relative path further
    // down is worked out from the text of the paths alone.
    const fs::path base = fs::weakly_canonical(root.empty() ? fs::path(".") : fs::path(root), ec);
    if (ec) {
        SetError(error, "bad root folder: " + root);
        return false;
    }
    std::vector<fs::path> files;
    for (const std::string& input : inputs) {
        fs::path path = fs::weakly_canonical(input, ec);
        if (ec || !fs::exists(path)) {
            SetError(error, "no such file or folder: " + input);
            return false;
        }
        if (fs::is_directory(path)) {
            for (const fs::directory_entry& item : fs::recursive_directory_iterator(path)) {
                if (item.is_regular_file()) {
                    files.push_back(item.path());
                }
            }
        } else if (fs::is_regular_file(path)) {
            files.push_back(path);
        }
    }
    // Folder walks come in no fixed order, so sorting makes the pack repeatable. A file named
    // directly and also found through its folder is kept once.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());

    for (const fs::path& file : files) {
        // With base /w and prefix "x/", the file /w/data/a.bin becomes "x/data/a.bin". A path that
        // has to climb out of the base starts with "..".
        fs::path relative = file.lexically_relative(base);
        std::string text = relative.generic_string();
        if (relative.empty() || text.rfind("..", 0) == 0) {
            SetError(error, "input outside the root folder: " + file.string());
            return false;
        }
        Entry entry;
        if (!Utf8ToCp932(prefix + text, entry.name)) {
            SetError(error, "name not representable in CP932: " + text);
            return false;
        }
        if (!ReadFileBytes(file, entry.bytes)) {
            SetError(error, "cannot read " + file.string());
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

// Returns 0 on success or after the help text, 1 when collecting or writing fails and 2 for a
// wrong command line.
int Main(int argc, char** argv)
{
    const char* usage =
        "usage: qzpack -o OUTPUT [-s] [-C ROOT] [-p PREFIX] INPUT...\n"
        "  -o OUTPUT  pack file to write\n"
        "  -s         store the entries scrambled\n"
        "  -C ROOT    entry names are paths relative to ROOT (default: current folder)\n"
        "  -p PREFIX  text put before every entry name, such as data/\n"
        "  INPUT      files and folders (folders are walked)\n";
    std::string output;
    std::string root = ".";
    std::string prefix;
    bool scramble = false;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option that lacks its value because it comes last fails this test and ends in the
        // usage branch below.
        if ((arg == "-o" || arg == "-C" || arg == "-p") && i + 1 < argc) {
            std::string value = argv[++i];
            if (arg == "-o") {
                output = value;
            } else if (arg == "-C") {
                root = value;
            } else {
                prefix = value;
            }
        } else if (arg == "-s") {
            scramble = true;
        } else if (arg == "-h" || arg == "--help") {
            fputs(usage, stdout);
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            fputs(usage, stderr);
            return 2;
        } else {
            inputs.push_back(arg);
        }
    }
    if (output.empty() || inputs.empty()) {
        fputs(usage, stderr);
        return 2;
    }
    std::vector<Entry> entries;
    std::string error;
    if (!CollectInputs(root, prefix, inputs, entries, &error) || !WriteFile(output, entries, scramble, &error)) {
        fprintf(stderr, "qzpack: %s\n", error.c_str());
        return 1;
    }
    printf("qzpack: %zu entries written to %s%s\n", entries.size(), output.c_str(), scramble ? " (scrambled)" : "");
    return 0;
}

}  // namespace QZPack
