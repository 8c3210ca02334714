// Interface test tool: runs the action interface script at its task marker, sends it requests
// with an id and four integer work values, reloads it, changes the game speed and draws the
// screen centre lines and the 4:3 frame.
#pragma once

#include <cstdint>

#include "GameObject/QZLProcess.h"

class UITest : public QZL::Process {
public:
    UITest();
    ~UITest() override;

    void Init() override;
    void Release() override;
    void Update(float elapsed) override;
    void Draw() override;

    // The tool's module state, for the developer pages that look at it.
    static int GetCursor();
    static int GetUiId();
    static int GetMargin();
    static int32_t GetWork(int index);
};

QZL::IProcess* UITEST_Create();
