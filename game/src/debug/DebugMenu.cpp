/*
 * Answers every query about the menu with a constant "closed".
 */
#include "debug/DebugMenu.h"

bool DBGMENU_IsOpen()
{
    return false;
}
