// Writes pack files ("QZP0"): a header, the entry table and the entries' bytes, optionally
// scrambled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QZPack {

struct Entry {
    std::string name;  // path under which the program finds the entry (its own text encoding)
    std::vector<uint8_t> bytes;
};

// Lays the entries out in the given order. False, with a reason, for an empty or too long
// name (95 bytes at most), a name given twice (letter case ignored) or a pack of 4 GiB.
bool Build(const std::vector<Entry>& entries, bool scramble, std::vector<uint8_t>& out, std::string* error);
bool WriteFile(const std::string& fileName, const std::vector<Entry>& entries, bool scramble, std::string* error);

// Reads files and folders (folders walked, names sorted) into entries named prefix + the
// path relative to root with '/' separators, converted from UTF-8 to the program's CP932.
bool CollectInputs(const std::string& root, const std::string& prefix, const std::vector<std::string>& inputs,
                   std::vector<Entry>& entries, std::string* error);

// Runs the command line; the process exit code.
int Main(int argc, char** argv);

}  // namespace QZPack
