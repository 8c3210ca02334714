// The root game process: registers the script commands, loads the resident data and runs
// the scene that game control names.
#pragma once

#include "GameObject/QZLProcess.h"

class GameProcess : public QZL::Process {
public:
    // Builds the scene process of a next-scene word 1-4 (in the game memory area).
    typedef QZL::IProcess* (*SceneFactory)(int scene);

    GameProcess();
    virtual ~GameProcess();

    virtual void Init() override;
    virtual void Release() override;
    virtual void Resume() override;
    virtual void Update(float elapsed) override;
    virtual void Draw() override;

    // The scene factory in use (tests install their own; null restores the game's).
    static void SetSceneFactory(SceneFactory factory);
    static QZL::IProcess* CreateScene(int scene);
};
