// The adventure scene: loads the portrait and picture packs of its row of the adventure
// table, registers their textures in the texture pool, runs the row's script and ends once
// the script is done. Play time counts every frame; after the first story clear, holding
// decide and cancel together fast-forwards fourfold while the script runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "GameObject/QZLProcess.h"
#include "SubScene/SubScene.h"

struct QZSTSK_T;

enum {
    ADV_ROW_NUM = 19,
    ADV_PORTRAIT_GROUP_NUM = 7,
    ADV_PICTURE_NUM = 12,
};

// Label and script of a table row; "----" and null beyond the table.
const char* ADV_GetLabel(int row);
const char* ADV_GetScript(int row);
// Portrait-group and picture masks of a row (0 beyond the table).
uint32_t ADV_GetPortraitMask(int row);
uint32_t ADV_GetPictureMask(int row);
// Pack of portrait group g, its texture count and the path of its texture n.
const char* ADV_GetPortraitPack(int group);
int ADV_GetPortraitCount(int group);
const char* ADV_GetPortraitTexture(int group, int n, char* path, size_t size);
// Pack and texture path of picture p.
const char* ADV_GetPicturePack(int picture);
const char* ADV_GetPictureTexture(int picture, char* path, size_t size);

class Adv : public QZL::Process {
public:
    Adv();
    virtual ~Adv();

    virtual void Init() override;
    virtual void Release() override;
    virtual void Resume() override;
    virtual void Update(float elapsed) override;
    virtual void Draw() override;

    int32_t GetStep() const { return mStep; }
    int32_t GetRow() const { return mRow; }
    QZSTSK_T* GetScriptTask() const { return mpScript.task; }

private:
    bool ValidRow() const { return mRow >= 0 && mRow < ADV_ROW_NUM; }
    // Every texture of the row's masks in table order, handed to the function.
    void EachTexture(void (*function)(const char* path)) const;

    int32_t mStep;
    int32_t mRow;
    SUBSCENE_SCRIPT_T mpScript;
    uint8_t mRegistered;
    int64_t mLoadStart;
};
