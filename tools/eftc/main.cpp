/*
 * Hands the command line to Eftc::Main and returns its result as the exit status.
 */
#include "Eftc.h"

int main(int argc, char** argv)
{
    return Eftc::Main(argc, argv);
}
