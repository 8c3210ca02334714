// The shared gameplay state of the battle scene.
#pragma once

#include <cstdint>

class ActionCtrl {
public:
    static ActionCtrl* Create();
    static void Destroy();
    static ActionCtrl* GetInstance() { return mpInstance; }

    ActionCtrl();
    virtual ~ActionCtrl();

    uint32_t mFlags;

private:
    ActionCtrl(const ActionCtrl&) = delete;
    ActionCtrl& operator=(const ActionCtrl&) = delete;

    static ActionCtrl* mpInstance;
};
