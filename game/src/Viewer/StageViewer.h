// Developer tool: one of the seven stages outside the battle, with a free camera and three
// editors (scene parameters, hit areas, water surface); the scene and water editors save the
// stage's ".scn" and ".wat" blocks.
#pragma once

#include "Action/Stage/Stage.h"
#include "GameObject/QZLProcess.h"
#include "d3dx9/D3DX9Math.h"

class StageViewer : public QZL::Process {
public:
    enum { PAGE_SELECT, PAGE_LOADING, PAGE_VIEWER, PAGE_SCENE, PAGE_HIT, PAGE_WATER };

    StageViewer();
    ~StageViewer() override;

    void Init() override;
    void Release() override;
    void Update(float elapsed) override;
    void Draw() override;

    int32_t GetPage() const { return page; }
    _STAGE_T* GetStage() { return &stage; }

private:
    void UpdateSelect(uint32_t repeat, uint32_t trigger);
    void UpdateLoading();
    void UpdateViewer(uint32_t repeat, uint32_t trigger, uint32_t keys, uint32_t keysHeld);
    void UpdateScene(uint32_t repeat, uint32_t trigger, float step);
    void UpdateHit(uint32_t repeat, uint32_t hold, uint32_t trigger);
    void UpdateWater(uint32_t repeat, uint32_t hold, uint32_t trigger, uint32_t keys, uint32_t keysHeld);
    void UnloadStage();

    uint8_t showGrid = 0;
    int32_t page = PAGE_SELECT;
    int32_t cursor = 0;
    int32_t subCursor = 0;
    float holdTime = 0.0f;
    int32_t stageIndex = 0;
    _STAGE_T stage = {};
    int32_t obstacleId = 0;
    int32_t layoutId = 0;
    float waveForce = 0.5f;
    D3DXMATRIX lightMatrix;
    int32_t paramId = 0;     // selected per-stage parameter of the scene editor
    uint32_t frame = 0;      // frames run, for the pulsing draw
};

QZL::IProcess* STAGEVIEWER_Create();
