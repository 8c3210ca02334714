// The game's script command table: one handler per command group (0-35). A group that is
// not built yet has a null slot; a script that calls it stops with a fatal report naming
// the group.
#pragma once

#include "QZS/QZS.h"

extern QZSCmdFunc QZSCmd_Table[QZS_CMD_GROUP_NUM];

// Hands the table to the script machine; called once by the root game process.
void QZSCmd_Init();
