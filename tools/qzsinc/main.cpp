// qzsinc: prints an assembler include file generated from the game's headers.
//   qzsinc chr.inc   (to standard output)
#include <cstring>
#include <iostream>

#include "QzsInc.h"

int main(int argc, char** argv)
{
    if (argc != 2 || strcmp(argv[1], "chr.inc") != 0) {
        std::cerr << "usage: qzsinc chr.inc\n";
        return 2;
    }
    std::cout << qzsinc::ChrInclude();
    return 0;
}
