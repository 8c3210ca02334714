// The root game process: registers the script commands, loads the resident data and runs
// the scene that game control names.
#pragma once

#include "GameObject/QZLProcess.h"

class GameProcess : public QZL::Process {
public:
    GameProcess();
    virtual ~GameProcess();
};
