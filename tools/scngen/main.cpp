/*
 * Program entry, which hands its arguments to ScnGen::Main and returns its code.
 */
#include "ScnGen.h"

int main(int argc, char** argv)
{
    return ScnGen::Main(argc, argv);
}
