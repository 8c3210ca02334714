// qzsinc: prints an assembler include file generated from the game's headers.
//   qzsinc chr.inc            (to standard output)
//   qzsinc -o FILE chr.inc    (into FILE)
#include <cstring>
#include <fstream>
#include <iostream>

#include "QzsInc.h"

int main(int argc, char** argv)
{
    const bool toFile = argc == 4 && strcmp(argv[1], "-o") == 0;
    if ((argc != 2 && !toFile) || strcmp(argv[argc - 1], "chr.inc") != 0) {
        std::cerr << "usage: qzsinc [-o FILE] chr.inc\n";
        return 2;
    }
    if (!toFile) {
        std::cout << qzsinc::ChrInclude();
        return 0;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << qzsinc::ChrInclude();
    if (!out) {
        std::cerr << argv[2] << ": cannot write\n";
        return 1;
    }
    return 0;
}
