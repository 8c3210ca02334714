/*
 * Plays keyframed motions on a model's skeleton by sampling the current motion at a running time
 * and writing the result into the bones' local matrices. Play selects the motion and, with
 * blending on, freezes the outgoing one at its last time. Update then advances the time through
 * SetFrame and calls Evaluate, which lays down the frozen pose, mixes the current motion over it
 * by weight and has the skeleton update its matrices last. Nodes are matched to bones by name and
 * cached per motion id, so a motion must be added before Play can find it.
 */
#include "Graphics/Model/QZLAnimationController.h"

#include <cmath>

#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/Model/QZLSkelton.h"
#include "Utility/QZLMathFunction.h"

namespace QZL {

AnimationController::AnimationController(Model* model)
    : mpModel(model),
      mCurrentId(-1),
      mPlaying(0),
      mLoop(0),
      mTime(0.0f),
      mSpeed(1.0f),
      mBlendOn(1),
      mPreviousId(-1),
      mPreviousTime(0.0f),
      mBlending(0),
      mBlendDuration(0.2f),
      mBlendTimer(0.0f),
      mLooped(0)
{
    if (mpModel && mpModel->GetSkelton()) {
        mpModel->GetSkelton()->ResetHierarchy();
    }
}

AnimationController::~AnimationController()
{
    ShowBoneList(false);
    mMotions.clear();
}

AnimationData* AnimationController::FindMotion(int32_t id) const
{
    auto it = mMotions.find(id);
    return it != mMotions.end() ? it->second : nullptr;
}

bool AnimationController::AddMotion(int32_t id, AnimationData* data)
{
    // An id already in use gets its motion replaced. Both caches are dropped even if the pointer
    // is unchanged, because new contents at the same address would otherwise go unnoticed.
    mMotions[id] = data;
    mBoneCache.erase(id);
    mPreviousPoseOf = nullptr;
    return true;
}

// Gives each node of the motion its bone and that bone's index in the skeleton, in two lists
// parallel to mNodes. The search by name compares strings for nodes times bones, so it is repeated
// only when the data pointer or the node count differs from what the cache was built for.
const AnimationController::BoneCache& AnimationController::NodeBones(int32_t id, const AnimationData* data)
{
    BoneCache& cache = mBoneCache[id];
    if (cache.data != data || cache.bones.size() != data->mNodes.size()) {
        const stl::sys::vector<SkeltonBone*>& skeltonBones = mpModel->GetSkelton()->GetBones();
        cache.data = data;
        cache.bones.clear();
        cache.indices.clear();
        for (const AnimationData::Node* node : data->mNodes) {
            // The first bone of the node's name, as Skelton::FindBone finds it.
            int32_t found = -1;
            for (size_t j = 0; j < skeltonBones.size(); ++j) {
                if (skeltonBones[j]->mName == node->name) {
                    found = static_cast<int32_t>(j);
                    break;
                }
            }
            // A node without a bone still gets an entry, null and -1, so that position i keeps
            // meaning node i. Test the bone for null before using its index.
            cache.bones.push_back(found < 0 ? nullptr : skeltonBones[found]);
            cache.indices.push_back(found);
        }
    }
    return cache;
}

void AnimationController::Play(int32_t id, bool loop, bool restart, float startTime)
{
    if (!mpModel) {
        return;
    }
    if (!FindMotion(id)) {
        Logger::Warning("モーションファイルが無い![id:%d]", id);
        return;
    }
    // Leaves the loop flag and the time of the running motion untouched as well: changing them
    // needs restart.
    if (!restart && id == mCurrentId) {
        return;
    }
    if (mpModel->GetSkelton()) {
        mpModel->GetSkelton()->ResetHierarchy();
    }
    if (mBlendOn) {
        // Must come before mTime and mCurrentId are overwritten below. Restarting the current
        // motion fades too, from its own old time to the new start; the first motion ever played
        // has nothing to fade from.
        mPreviousId = mCurrentId;
        if (mPreviousId != -1) {
            mBlending = 1;
            mPreviousTime = mTime;
            mBlendTimer = 0.0f;
            // The same motion may have been held before at another time, so the cached pose is
            // invalidated even if the data does not change.
            mPreviousPoseOf = nullptr;
        }
    }
    mTime = startTime;
    mPlaying = 1;
    mLoop = loop ? 1 : 0;
    mCurrentId = id;
    mLooped = 0;
}

// A stopped motion is still evaluated, which holds its last frame and lets a running fade finish.
// The result tells whether a pose was written, not whether the motion is still playing.
bool AnimationController::Update(float seconds)
{
    if (mCurrentId == -1) {
        return false;
    }
    if (mPlaying) {
        mPlaying = SetFrame(mTime + mSpeed * seconds) ? 1 : 0;
    }
    return Evaluate(seconds);
}

// Moves to time t in seconds and wraps or clamps it. Returns false when a motion without loop has
// run out at either end, which Update stores as its playing state.
bool AnimationController::SetFrame(float t)
{
    AnimationData* data = mCurrentId == -1 ? nullptr : FindMotion(mCurrentId);
    if (!data) {
        return false;
    }
    // A rate of 0 would make the frame endless: such a motion counts frames of 1/60 s.
    float fps = data->mFps != 0.0f ? data->mFps : 60.0f;
    float e = data->mLength - 1.0f / fps;  // one frame before the length
    if (mLoop) {
        // With a length of 2 s at 30 fps, e is about 1.967: t = 2.0 wraps to about 0.033, keeping
        // the overshoot so that the loop does not stutter. mLooped stays set until a later call
        // lands inside the range.
        if (t >= e) {
            mLooped = 1;
            mTime = t - e;
        } else if (t >= 0.0f) {
            mTime = t;
            mLooped = 0;
        } else {
            // Time ran below zero, as with a negative speed: playback goes on from the end.
            mLooped = 1;
            mTime = e;
        }
        return true;
    }
    if (t >= e) {
        mPlaying = 0;
        mTime = e;
        return false;
    }
    if (t < 0.0f) {
        mTime = 0.0f;
        mPlaying = 0;
        return false;
    }
    mTime = t;
    mPlaying = 1;
    return true;
}

// A translation list without keys falls back to the bone's bind translation. Quaternion keys take
// precedence over Euler keys, which need the bone's mKind for their axis order.
void AnimationController::SampleTrack(const AnimationData::Node* node, const SkeltonBone* bone, float time,
                                      TrackSample* out)
{
    D3DXVECTOR3 bindTranslation(bone->mBind._41, bone->mBind._42, bone->mBind._43);
    out->translation = node->EvaluateTranslation(time, bindTranslation);
    out->rotation = node->HasQuaternion() ? node->EvaluateQuaternionRotation(time)
                                          : node->EvaluateEulerRotation(time, bone->mKind, nullptr, nullptr);
    out->scale = node->EvaluateScale(time);
}

// Builds the local matrix in row-vector order: sampled rotation, bind rotation, translation, then
// scale. As the scale comes last it also multiplies the translation: x = 2 with a scale of 3 ends
// up as 6 in _41.
void AnimationController::PoseOf(const TrackSample& sample, const SkeltonBone* bone, D3DXMATRIX* out)
{
    D3DXMATRIX r;
    D3DXMatrixRotationQuaternion(&r, &sample.rotation);
    D3DXMATRIX b0 = bone->mBind;
    // The sampled translation replaces the bind's instead of adding to it, so the bind's own must
    // be removed here.
    b0._41 = b0._42 = b0._43 = 0.0f;
    D3DXMATRIX translation, scale;
    D3DXMatrixTranslation(&translation, sample.translation.x, sample.translation.y, sample.translation.z);
    D3DXMatrixScaling(&scale, sample.scale.x, sample.scale.y, sample.scale.z);
    *out = r * b0 * translation * scale;
}

void AnimationController::EvaluateTrack(const AnimationData::Node* node, const SkeltonBone* bone, float time,
                                        D3DXMATRIX* out) const
{
    TrackSample sample;
    SampleTrack(node, bone, time, &sample);
    PoseOf(sample, bone, out);
}

namespace {

// Whether a bind matrix without its translation row is a rotation a quaternion can stand for.
bool IsRotation(const D3DXMATRIX& m)
{
    constexpr float kTolerance = 1e-5f;
    const D3DXVECTOR3 rows[3] = {D3DXVECTOR3(m._11, m._12, m._13), D3DXVECTOR3(m._21, m._22, m._23),
                                 D3DXVECTOR3(m._31, m._32, m._33)};
    for (int i = 0; i < 3; ++i) {
        for (int j = i; j < 3; ++j) {
            const float expected = i == j ? 1.0f : 0.0f;
            // The rows must be of unit length and perpendicular to each other. The negated
            // comparison also rejects NaN, for which a plain "greater than" would be false.
            if (!(std::fabs(D3DXVec3Dot(&rows[i], &rows[j]) - expected) <= kTolerance)) {
                return false;
            }
        }
    }
    // A mirrored basis passes the loop above: with rows X, Y and -Z the cross product is +Z and
    // its dot product with the third row is -1. No quaternion can express that.
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &rows[0], &rows[1]);
    return D3DXVec3Dot(&cross, &rows[2]) > 0.0f && m._14 == 0.0f && m._24 == 0.0f && m._34 == 0.0f &&
           m._44 == 1.0f;
}

}  // namespace

// Writes the outgoing pose first, then advances the fade timer, then writes the current motion
// over it. In the frame that ends the fade the current pose therefore already counts in full.
bool AnimationController::Evaluate(float seconds)
{
    Skelton* skelton = mpModel ? mpModel->GetSkelton() : nullptr;
    if (!skelton) {
        return false;
    }
    if (mBlending) {
        AnimationData* previous = mPreviousId == -1 ? nullptr : FindMotion(mPreviousId);
        if (previous) {
            const BoneCache& held = NodeBones(mPreviousId, previous);
            const stl::sys::vector<SkeltonBone*>& bones = held.bones;
            // The outgoing motion stands still at mPreviousTime, so its pose is computed once per
            // fade. mPreviousPose is indexed by that motion's nodes, mHeldBones by skeleton bones,
            // so that the current motion can look up a bone whatever its own node order.
            if (mPreviousPoseOf != previous || mPreviousPose.size() != bones.size()) {
                mPreviousPose.resize(bones.size());
                mHeldBones.assign(skelton->GetBoneCount(), HeldBone{});
                for (size_t j = 0; j < mHeldBones.size(); ++j) {
                    const D3DXMATRIX& bind = skelton->GetBones()[j]->mBind;
                    HeldBone& bone = mHeldBones[j];
                    bone.bindIsRotation = IsRotation(bind) ? 1 : 0;
                    D3DXQuaternionRotationMatrix(&bone.bindRotation, &bind);
                }
                for (size_t i = 0; i < bones.size(); ++i) {
                    if (bones[i]) {
                        D3DXMATRIX& pose = mPreviousPose[i];
                        EvaluateTrack(previous->mNodes[i], bones[i], mPreviousTime, &pose);
                        HeldBone& bone = mHeldBones[held.indices[i]];
                        D3DXQuaternionRotationMatrix(&bone.rotation, &pose);
                        bone.translation = D3DXVECTOR3(pose._41, pose._42, pose._43);
                        bone.held = 1;
                    }
                }
                mPreviousPoseOf = previous;
            }
            // Repeated each frame so that bones the current motion has no node for keep the
            // outgoing pose.
            for (size_t i = 0; i < bones.size(); ++i) {
                if (bones[i]) {
                    bones[i]->mLocal = mPreviousPose[i];
                }
            }
            mBlendTimer += seconds;
            if (mBlendDuration <= mBlendTimer) {
                mBlending = 0;
            }
        } else {
            // Nothing to fade from.
            mBlending = 0;
        }
    }
    AnimationData* current = FindMotion(mCurrentId);
    if (current) {
        float weight = 1.0f;
        if (mBlending && mBlendDuration > 0.0f) {
            // Grows from 0 to 1: 0.05 s into a fade of 0.2 s it is 1 - 0.15 / 0.2 = 0.25.
            weight = 1.0f - (mBlendDuration - mBlendTimer) / mBlendDuration;
        }
        const BoneCache& nodes = NodeBones(mCurrentId, current);
        for (size_t i = 0; i < nodes.bones.size(); ++i) {
            SkeltonBone* bone = nodes.bones[i];
            if (!bone) {
                continue;
            }
            TrackSample sample;
            SampleTrack(current->mNodes[i], bone, mTime, &sample);
            const HeldBone* from = nullptr;
            if (mBlending && static_cast<size_t>(nodes.indices[i]) < mHeldBones.size()) {
                from = &mHeldBones[nodes.indices[i]];
            }
            // The exact comparison works because a node without scale keys yields exactly 1. Any
            // other scale would also change the translation, and a bind that is no pure rotation
            // has no usable bindRotation; both take the matrix path below.
            if (from && from->held && from->bindIsRotation && sample.scale == D3DXVECTOR3(1.0f, 1.0f, 1.0f)) {
                // The pose's rotation is the sampled one followed by the bind's, its translation
                // the sampled one: blend those without making the pose.
                D3DXQUATERNION rotation;
                D3DXQuaternionMultiply(&rotation, &sample.rotation, &from->bindRotation);
                MTX_SlerpQuaternions(&bone->mLocal, &from->rotation, &from->translation, &rotation,
                                     &sample.translation, weight);
                continue;
            }
            D3DXMATRIX pose;
            PoseOf(sample, bone, &pose);
            if (!mBlending) {
                bone->mLocal = pose;
            } else if (from && from->held) {
                D3DXQUATERNION rotation;
                D3DXQuaternionRotationMatrix(&rotation, &pose);
                const D3DXVECTOR3 translation(pose._41, pose._42, pose._43);
                MTX_SlerpQuaternions(&bone->mLocal, &from->rotation, &from->translation, &rotation, &translation,
                                     weight);
            } else {
                // A bone the previous motion does not move blends from where it stands.
                MTX_Slerp(&bone->mLocal, &bone->mLocal, &pose, weight);
            }
        }
    }
    // Has to follow the loops, once the local matrices are in place.
    skelton->UpdateMatrix(nullptr);
    return true;
}

// An id of -1 asks about whatever motion is current, here and in the two queries below.
bool AnimationController::IsPlaying(int32_t id) const
{
    return (id == -1 || id == mCurrentId) && mPlaying;
}

bool AnimationController::IsLoop(int32_t id) const
{
    return (id == -1 || id == mCurrentId) && mLoop;
}

bool AnimationController::IsLooped(int32_t id) const
{
    return (id == -1 || id == mCurrentId) && mLooped;
}

// Switching off cuts a running fade short, and the next Evaluate writes the current motion in
// full. Switching on starts nothing until the next Play.
void AnimationController::SetBlend(bool on, float duration)
{
    mBlendOn = on ? 1 : 0;
    mBlendDuration = duration;
    if (!on) {
        mBlending = 0;
    }
}

float AnimationController::GetMotionLength(int32_t id) const
{
    AnimationData* data = FindMotion(id == -1 ? mCurrentId : id);
    return data ? data->mLength : 0.0f;
}

float AnimationController::GetFps(int32_t id) const
{
    AnimationData* data = FindMotion(id == -1 ? mCurrentId : id);
    if (!data) {
        Logger::Warning("モーションファイルが無い![%d]", id);
        return 60.0f;
    }
    // This is the stored rate, which can be 0; SetFrame counts such a motion at 60.
    return data->mFps;
}

// Samples the Euler keys of the current motion at any time, independent of the play position and
// without the bind rotation. On the early identity returns the two angle outputs are left
// unwritten.
D3DXMATRIX AnimationController::EvaluateBoneRotation(float time, const SkeltonBone* bone, D3DXVECTOR3* fromAngles,
                                                     D3DXVECTOR3* toAngles) const
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    AnimationData* data = mCurrentId == -1 ? nullptr : FindMotion(mCurrentId);
    if (!data || !bone) {
        return identity;
    }
    const AnimationData::Node* node = data->FindNode(bone->mName.c_str());
    if (!node) {
        return identity;
    }
    return node->EvaluateEuler(time, bone->mKind, fromAngles, toAngles);
}

D3DXVECTOR3 AnimationController::SlerpDirection(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float t)
{
    D3DXVECTOR3 na, nb, out;
    D3DXVec3Normalize(&na, &a);
    D3DXVec3Normalize(&nb, &b);
    float dot = D3DXVec3Dot(&na, &nb);
    // Rounding can push the dot product of unit vectors slightly past 1, where acos gives NaN.
    dot = dot > 1.0f ? 1.0f : (dot < -1.0f ? -1.0f : dot);
    float theta = std::acos(dot);
    float s = std::sin(theta);
    // Parallel or opposite directions leave no usable divisor, so the first one is returned.
    if (s < 1e-6f) {
        return na;
    }
    // For X and Y at t = 0.5, theta is 90 degrees and both weights are 0.7071, giving (0.7071,
    // 0.7071, 0).
    out = (na * std::sin((1.0f - t) * theta) + nb * std::sin(t * theta)) / s;
    D3DXVec3Normalize(&out, &out);
    return out;
}

// Interpolates the Y and Z rows and derives X from them. Scale and translation of the inputs are
// lost, and their X rows are not read.
D3DXMATRIX AnimationController::SlerpAxes(const D3DXMATRIX& a, const D3DXMATRIX& b, float t)
{
    D3DXVECTOR3 y = SlerpDirection(D3DXVECTOR3(a._21, a._22, a._23), D3DXVECTOR3(b._21, b._22, b._23), t);
    D3DXVECTOR3 z = SlerpDirection(D3DXVECTOR3(a._31, a._32, a._33), D3DXVECTOR3(b._31, b._32, b._33), t);
    D3DXVECTOR3 x;
    D3DXVec3Cross(&x, &y, &z);
    D3DXVec3Normalize(&x, &x);
    // Y and Z were interpolated separately and need not be perpendicular any more. Z keeps its
    // direction and Y is rebuilt to fit.
    D3DXVec3Cross(&y, &z, &x);
    D3DXVec3Normalize(&y, &y);
    D3DXVec3Normalize(&z, &z);
    D3DXMATRIX out;
    D3DXMatrixIdentity(&out);
    out._11 = x.x; out._12 = x.y; out._13 = x.z;
    out._21 = y.x; out._22 = y.y; out._23 = y.z;
    out._31 = z.x; out._32 = z.y; out._33 = z.z;
    return out;
}

}  // namespace QZL
