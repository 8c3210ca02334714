#include "Action/Chr/ChrResource.h"

// Least body: character resources arrive with the characters.
void CHRRESOURCE_Init() {}
