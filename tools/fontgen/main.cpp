#include "FontGen.h"

int main(int argc, char** argv)
{
    return FontGen::Main(argc, argv);
}
