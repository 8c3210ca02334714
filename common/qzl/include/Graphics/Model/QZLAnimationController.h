// Plays motions on the skeleton of one drawable model: motion data registered under integer
// ids, started by id with a loop flag and a start time, advanced by each update, evaluated
// into the bones' local matrices with a cross-fade from the previous motion after a switch.
#pragma once

#include <cstdint>

#include "Core/QZLMemory.h"
#include "Graphics/Model/QZLAnimationData.h"
#include "d3dx9/D3DX9Math.h"

namespace QZL {

class Model;
class SkeltonBone;

class AnimationController {
public:
    explicit AnimationController(Model* model);
    virtual ~AnimationController();

    // motions[id] := data (an existing entry is replaced).
    bool AddMotion(int32_t id, AnimationData* data);
    void Play(int32_t id, bool loop, bool restart, float startTime);
    // Advances the time and poses the skeleton; the result of the evaluation.
    bool Update(float seconds);
    // Moves the current motion to a time; false when it stopped or there is none.
    bool SetFrame(float time);
    bool Evaluate(float seconds);
    void SetPause(bool pause) { mPlaying = pause ? 0 : 1; }
    void SetSpeed(float factor) { mSpeed = factor; }
    float GetFrame() const { return mTime; }
    int32_t GetMotionId() const { return mCurrentId; }
    // The flags of the current motion, for id -1 or the current id; false for another id.
    bool IsPlaying(int32_t id) const;
    bool IsLoop(int32_t id) const;
    bool IsLooped(int32_t id) const;
    void SetBlend(bool on, float duration);
    bool IsBlending() const { return mBlending != 0; }
    // Length (seconds) and frame rate of a motion; id -1 is the current one.
    float GetMotionLength(int32_t id) const;
    float GetFps(int32_t id) const;

    // The pose of a bone from a node at a time: rotation x bind rotation x translation x scale.
    void EvaluateTrack(const AnimationData::Node* node, const SkeltonBone* bone, float time, D3DXMATRIX* out) const;
    // Rotation of a bone in the current motion at a time by the Euler keys, with the angles
    // of the enclosing keys; the identity without a motion, a bone or a node.
    D3DXMATRIX EvaluateBoneRotation(float time, const SkeltonBone* bone, D3DXVECTOR3* fromAngles,
                                    D3DXVECTOR3* toAngles) const;
    // Opens (when no bone window is open) or closes the debug window of the skeleton's bones;
    // picking a bone opens its curve window.
    void ShowBoneList(bool on);
    Model* GetModel() const { return mpModel; }

    static D3DXMATRIX SlerpAxes(const D3DXMATRIX& a, const D3DXMATRIX& b, float t);
    static D3DXVECTOR3 SlerpDirection(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float t);

private:
    AnimationController(const AnimationController&) = delete;
    AnimationController& operator=(const AnimationController&) = delete;

    AnimationData* FindMotion(int32_t id) const;
    // A node's rotation, translation and scale at a time, and the bone's pose made of them.
    struct TrackSample {
        D3DXQUATERNION rotation;
        D3DXVECTOR3 translation;
        D3DXVECTOR3 scale;
    };
    static void SampleTrack(const AnimationData::Node* node, const SkeltonBone* bone, float time,
                            TrackSample* out);
    static void PoseOf(const TrackSample& sample, const SkeltonBone* bone, D3DXMATRIX* out);
    // The skeleton bone of each node of a motion (null for a node no bone matches), looked
    // up by name once per motion.
    struct BoneCache;
    const BoneCache& NodeBones(int32_t id, const AnimationData* data);

    stl::sys::map<int32_t, AnimationData*> mMotions;  // not owned
    Model* mpModel;
    int32_t mCurrentId;
    uint8_t mPlaying;
    uint8_t mLoop;
    float mTime;
    float mSpeed;
    uint8_t mBlendOn;
    int32_t mPreviousId;
    float mPreviousTime;
    uint8_t mBlending;
    float mBlendDuration;
    float mBlendTimer;
    uint8_t mLooped;

    struct BoneCache {
        const AnimationData* data = nullptr;
        stl::sys::vector<SkeltonBone*> bones;
        stl::sys::vector<int32_t> indices;  // the bone's place in the skeleton, -1 for none
    };
    stl::sys::map<int32_t, BoneCache> mBoneCache;

    // The previous motion's pose during a cross-fade: its time stands still, so it is
    // sampled on the fade's first frame and held (one matrix per node of that motion), with
    // each held bone's rotation and translation ready for the blend (per skeleton bone).
    struct HeldBone {
        D3DXQUATERNION rotation;
        D3DXVECTOR3 translation;
        uint8_t held;
        // The bind matrix without its translation is a plain rotation (unit rows at right
        // angles, no mirror, last column 0 0 0 1): a pose without scale is then the sampled
        // rotation followed by this one, so the fade blends quaternions without a matrix.
        uint8_t bindIsRotation;
        D3DXQUATERNION bindRotation;
    };
    stl::sys::vector<D3DXMATRIX> mPreviousPose;
    stl::sys::vector<HeldBone> mHeldBones;
    const AnimationData* mPreviousPoseOf = nullptr;  // null: not sampled yet
};

}  // namespace QZL
