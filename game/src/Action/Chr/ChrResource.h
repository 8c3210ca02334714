// Per-kind character resources.
#pragma once

// Clears the per-kind loaded flags.
void CHRRESOURCE_Init();
