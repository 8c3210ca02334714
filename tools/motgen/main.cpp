/*
 * Hands the command line to MotGen::Main and returns its exit status unchanged.
 */
#include "MotGen.h"

int main(int argc, char** argv)
{
    return MotGen::Main(argc, argv);
}
