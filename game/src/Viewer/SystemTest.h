// System test tool: a debug menu five pages deep with every kind of value, random numbers to
// the log, three asynchronous loads with a fading notice, debug primitives, and a render test
// of 25 cubes through a depth pre-pass into an off-screen target shown as a screen quad.
#pragma once

#include <cstdint>

#include "GameObject/QZLProcess.h"
#include "d3dx9/D3DX9Math.h"

namespace QZL {
class DebugMenu;
class Model;
struct RGBA;
}  // namespace QZL
class ID3DXEffect;

class SystemTest : public QZL::Process {
public:
    SystemTest();
    ~SystemTest() override;

    void Init() override;
    void Release() override;
    void Update(float elapsed) override;
    void Draw() override;

    int GetLoadPhase() const { return mLoadPhase; }
    QZL::Model* GetModel() const { return mpModel; }

    // The tool's module state, for tests and the debugger.
    static QZL::DebugMenu* GetMenu();
    static ID3DXEffect* GetPrepassEffect();
    static int32_t GetInt();
    static float GetFloat();
    static int32_t GetChoice();
    static const D3DXVECTOR3& GetVector();

private:
    static void RenderTest(void* user);

    QZL::Model* mpModel;
    void* mpSlot[2];  // never filled; kept empty
    int32_t mLoadPhase;
};

QZL::IProcess* SYSTEMTEST_Create();
