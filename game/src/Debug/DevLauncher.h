// The developer executable's root process: a page listing the game and the tools. Decide
// starts the chosen one as its child and sleeps until it ends; F1 quits the program. Made
// with a row, it starts that one at once and the program ends with it.
#pragma once

#include "GameObject/QZLProcess.h"

class DevLauncher : public QZL::Process {
public:
    // direct: the row to run alone, -1 for the page.
    explicit DevLauncher(int direct = -1);
    ~DevLauncher() override;

    void Init() override;
    void Release() override;
    void Resume() override;
    void Update(float elapsed) override;

    int GetCursor() const { return mCursor; }

private:
    // Adds the row's process as a child and sleeps; false (logged) when the tool is missing.
    bool Start(int row);
    void Quit();

    int mCursor;
    int mDirect;
    bool mStarted;
};
