// The sub-scene environment shared by the title, adventure and extra scenes.
#pragma once

void SUBSCENE_Destroy();
