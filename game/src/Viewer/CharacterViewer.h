// Developer tool: the character viewer. It runs real characters outside a stage with the game's
// own character tasks: one chosen kind on the player side with a chosen special attack, enemies
// on pad 1, action requests by id, resets, and hand-over to normal pad control.
#pragma once

#include <cstdint>

#include "GameObject/QZLProcess.h"

struct _CHR_T;

class CharacterViewer : public QZL::Process {
public:
    enum { PAGE_SELECT, PAGE_LOADING, PAGE_VIEWER, PAGE_CONTROL };
    enum { KIND_MAX = 20, ACTION_MAX = 255, SPATK_MAX = 18, CATEGORY_NUM = 12 };

    CharacterViewer();
    ~CharacterViewer() override;

    void Init() override;
    void Release() override;
    void Update(float elapsed) override;
    void Draw() override;

    void ReleaseCharacters(bool includeKind2);
    // The characters the viewer created, in order; null past the last.
    static _CHR_T* GetCharacter(int index);
    // Category jumps of the action id: back to the largest start below the id, forward to the
    // smallest start above it.
    static int32_t CategoryBack(int32_t id);
    static int32_t CategoryForward(int32_t id);

    int32_t page = PAGE_SELECT;
    int32_t row = 0;
    int32_t kind = 1;
    int32_t actionId = 0;
    int32_t spatk = 0;

private:
    void stepSelect(uint32_t repeat, uint32_t trigger);
    void stepLoad();
    void stepViewer(uint32_t repeat, uint32_t trigger, uint32_t keys);
    void stepControl();
};

QZL::IProcess* CHARACTERVIEWER_Create();
