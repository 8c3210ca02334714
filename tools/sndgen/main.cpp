/*
 * Hands the command line to SndGen::Main and returns its exit code.
 */
#include "SndGen.h"

int main(int argc, char** argv)
{
    return SndGen::Main(argc, argv);
}
