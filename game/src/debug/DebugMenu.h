// The developer debug menu.
#pragma once

// True only while the menu exists and is open; nothing in the game creates it.
bool DBGMENU_IsOpen();
