// Assembler include files generated from the game's C++ headers, so that scripts name record
// offsets, table row layouts and flag bits instead of typing numbers.
#pragma once

#include <string>

namespace qzsinc {

// "chr.inc": the character record, its blocks, the character tables' rows and flag bits.
std::string ChrInclude();

}  // namespace qzsinc
