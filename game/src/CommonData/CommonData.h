// The game's resident data.
#pragma once

#include "Sound/QZLSoundField.h"

void COMMONDATA_Release();
// The sound system's listener callback: the listener follows camera 0.
void COMMONDATA_SoundListenerCallback(X3DAUDIO_LISTENER* listener, const D3DXVECTOR3* offset);
