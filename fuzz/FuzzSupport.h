// What every fuzz target shares: message boxes answered, fatal reports counted and survived
// (a parser that refuses a file with an error line goes on to return), and file helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct IDirect3DDevice9;

namespace Fuzz {

// Installs the hooks and a fresh user folder once per process.
void Init();

// A scratch folder of this process (below /dev/shm when there is one).
const std::string& Folder();

// Writes the bytes to path (the program's CP932 path); false when it cannot.
bool WriteFile(const std::string& path, const uint8_t* data, size_t size);

// The input copied into a block of the system area with a terminating NUL (the way the file
// manager hands files over); free it with FreeCopy.
uint8_t* Copy(const uint8_t* data, size_t size);
void FreeCopy(uint8_t* copy);

// A device of the stand-in on a small hidden window, made on the first call (null when the
// machine has no GL 3.3).
IDirect3DDevice9* Device();

}  // namespace Fuzz
