// The title scene: loads its pack, registers the title pictures in the texture pool, runs the
// title script and ends once the script is done and every file request has finished.
#pragma once

#include <cstdint>

#include "GameObject/QZLProcess.h"
#include "SubScene/SubScene.h"

struct QZSTSK_T;

enum {
    TITLE_FILE_SCRIPT = 0,
    TITLE_FILE_TEXTURE_FIRST = 1,
    TITLE_FILE_TEXTURE_LAST = 6,
    TITLE_FILE_NEXT_PACK = 7,
    TITLE_FILE_NUM = 8,
};

// Entry n of the title's file table (null beyond it).
const char* TITLE_GetFile(int n);
// The scene's own pack, released at its end.
extern const char TITLE_PACK[];

class Title : public QZL::Process {
public:
    Title();
    virtual ~Title();

    virtual void Init() override;
    virtual void Release() override;
    virtual void Resume() override;
    virtual void Update(float elapsed) override;
    virtual void Draw() override;

    int32_t GetStep() const { return mStep; }
    QZSTSK_T* GetScriptTask() const { return mpScript.task; }

private:
    int32_t mStep;
    SUBSCENE_SCRIPT_T mpScript;
    int64_t mLoadStart;
};
