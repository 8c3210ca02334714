// Shader viewer: one of two effect files on a 4 x 4 quad in front of a textured background
// cube, its parameters fed from eight editable (and optionally animated) records, the quad
// textured with a test picture or the screen copy.
#pragma once

#include <cstdint>

#include "Core/QZLPath.h"
#include "GameObject/QZLProcess.h"
#include "d3d9/D3D9.h"

class ID3DXEffect;

class ShaderViewer : public QZL::Process {
public:
    class Param {
    public:
        Param();
        virtual ~Param();
        void Set(float x, float y, float z, float w, float step, float min, float max);
        void Set(float x, float step, float min, float max);
        void Set(float x, float y, float step, float min, float max);
        // Every component moves by its speed times the frames; no limits.
        void Update(float frames);

        float value[4];
        float step;
        float min;
        float max;
        float speed[4];
    };

    enum { PARAM_NUM = 8, SHADER_NUM = 2, ROW_NUM = 11 };

    ShaderViewer();
    ~ShaderViewer() override;

    void Init() override;
    void Release() override;
    void Update(float elapsed) override;
    void Draw() override;

    void LoadShader();

    int GetPage() const { return mPage; }
    int GetRow() const { return mRow; }
    bool IsGrid() const { return mGrid; }
    bool IsFrameBuffer() const { return mFrameBuffer; }
    float GetTime() const { return mTime; }
    ID3DXEffect* GetEffect() const { return mpEffect; }
    int GetLoadedShader() const { return mLoaded; }
    int GetChosenShader() const { return mChosen; }
    Param& GetParam(int index) { return mParams[index]; }
    // The quad's four vertices as the last draw made them (position, colour, texture coordinate).
    const float* GetQuadUV(int vertex) const { return mQuadUV[vertex]; }

    static const char* GetShaderFile(int index);

private:
    void stepLoad();
    void stepViewer();
    static void DrawQuad(void* user);
    static void DrawBackground(void* user);

    float mTime;
    int mPage;
    int mRow;
    int mSubCursor;
    bool mGrid;
    bool mFrameBuffer;
    IDirect3DTexture9* mpBackground;
    ID3DXEffect* mpEffect;
    int mLoaded;
    int mChosen;
    QZL::Path mPath;
    Param mParams[PARAM_NUM];
    float mQuadUV[4][2];
};

QZL::IProcess* SHADERVIEWER_Create();
