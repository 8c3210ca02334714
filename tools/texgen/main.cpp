/*
 * Passes the command line to TexGen::Main and returns its exit code.
 */
#include "TexRecipe.h"

int main(int argc, char** argv)
{
    return TexGen::Main(argc, argv);
}
