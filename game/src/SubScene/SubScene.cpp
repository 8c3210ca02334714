#include "SubScene/SubScene.h"

// Least body: the sub-scene environment arrives with the game flow.
void SUBSCENE_Destroy() {}
