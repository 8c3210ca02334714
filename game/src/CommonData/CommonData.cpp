#include "CommonData/CommonData.h"

// Least body: the resident data and camera 0's listener arrive with the game flow and the
// cameras; until then the listener stays where the sound system put it.
void COMMONDATA_Release() {}

void COMMONDATA_SoundListenerCallback(X3DAUDIO_LISTENER*, const D3DXVECTOR3*) {}
