/*
 * Hands the command line to QZPack::Main and returns its exit code.
 */
#include "QZPackWriter.h"

int main(int argc, char** argv)
{
    return QZPack::Main(argc, argv);
}
