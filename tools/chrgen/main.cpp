/*
 * Hands the command line to ChrGen::Main and returns its exit code.
 */
#include "ChrGen.h"

int main(int argc, char** argv)
{
    return ChrGen::Main(argc, argv);
}
