// The extra scene: the extra menu's five pages (adventure scenes, characters, stages, effects,
// sound), each run by its own script over a small battle environment (gameplay state,
// character table and tasks, lights) with an optional tiled floor. It ends once the page's
// script is done and every file request has finished.
#pragma once

#include <cstdint>

#include "GameObject/QZLProcess.h"

struct QZSTSK_T;

enum {
    EXTRA_PAGE_NUM = 5,
    EXTRA_PAGE_EFFECT = 3,  // the page that shows axes and a grid while held
};

// The label of a page, the empty text above page 4.
const char* EXTRA_GetMenuName(int page);
// The script of a page 0-4, null otherwise.
const char* EXTRA_GetScript(int page);
// The floor's draw-list callback: a cube of 100 around the origin, tiled with "Tile00".
void EXTRA_DrawFloor(void* user);

class Extra : public QZL::Process {
public:
    Extra();
    virtual ~Extra();

    virtual void Init() override;
    virtual void Release() override;
    virtual void Resume() override;
    virtual void Update(float elapsed) override;
    virtual void Draw() override;

    int32_t GetPage() const { return mPage; }
    int32_t GetStep() const { return mStep; }

private:
    int32_t mPage;
    int32_t mStep;
};
