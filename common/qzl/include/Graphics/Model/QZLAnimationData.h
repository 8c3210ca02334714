// One motion file read into memory: for each animated bone (a node, matched to skeleton
// bones by name) timed keys of translation, rotation and scale. Three forms are recognised
// by their content: the sectioned text format (first token "QZL"), the frame text format
// ("QZA") and VMD motions.
#pragma once

#include <cstdint>

#include "Core/QZLMemory.h"
#include "Graphics/Model/QZLModelData.h"
#include "d3dx9/D3DX9Math.h"

namespace QZL {

class TextReader;

class AnimationData {
public:
    struct Key {
        float time;  // seconds
        float value;
        stl::sys::string interpolation;  // "Cubic": cubic scale curve
    };

    enum CHANNEL {
        TRANS_X, TRANS_Y, TRANS_Z,
        ROT_X, ROT_Y, ROT_Z,  // Euler angles, radians
        QUAT_X, QUAT_Y, QUAT_Z, QUAT_W,
        SCALE_X, SCALE_Y, SCALE_Z,
        CHANNEL_MAX,
    };

    class Node {
    public:
        explicit Node(const char* nodeName);

        // Every key list in ascending time (equal times keep their order).
        void SortKeys();

        // Each group (translation, Euler rotation, quaternion, scale) interpolates all its
        // lists by one fraction: that of the last list of the group that finds an interval.
        D3DXVECTOR3 EvaluateTranslation(float time, const D3DXVECTOR3& defaults) const;
        // Rotation from the Euler lists; kind 1 multiplies Rx x Ry x Rz, kind 2 Rz x Rx x Ry.
        // The enclosing keys' angles may be handed out.
        D3DXMATRIX EvaluateEuler(float time, int32_t kind, D3DXVECTOR3* fromAngles, D3DXVECTOR3* toAngles) const;
        D3DXMATRIX EvaluateQuaternion(float time) const;
        // The same two rotations as unit quaternions (the identity for a zero one); the
        // matrices above are these turned into matrices.
        D3DXQUATERNION EvaluateEulerRotation(float time, int32_t kind, D3DXVECTOR3* fromAngles,
                                             D3DXVECTOR3* toAngles) const;
        D3DXQUATERNION EvaluateQuaternionRotation(float time) const;
        D3DXVECTOR3 EvaluateScale(float time) const;
        bool HasQuaternion() const;

        stl::sys::string name;
        stl::sys::vector<Key> keys[CHANNEL_MAX];
    };

    AnimationData();
    virtual ~AnimationData();

    // Fills the object from a whole file; false for an unknown form, a text file of another
    // version or a damaged VMD file.
    bool Create(const void* bytes, uint32_t size);

    void ReadTake(TextReader& reader);
    void ReadCurveKeys(TextReader& reader, stl::sys::vector<Key>& keys);
    void ReadNode(TextReader& reader);
    void ReadFrameKeys(TextReader& reader, stl::sys::vector<Key>& keys);
    bool ImportVmd(const uint8_t* bytes, uint32_t size);

    Node* FindNode(const char* name) const;

    // Installs the animation resource kind's build and destroy operations.
    static void InstallResourceHooks();

    stl::sys::string mName;
    float mFps;
    float mLength;  // seconds
    stl::sys::vector<Node*> mNodes;  // owned, file order
    stl::sys::vector<ModelData::BoneEntry> mBones;  // always empty

private:
    AnimationData(const AnimationData&) = delete;
    AnimationData& operator=(const AnimationData&) = delete;
};

}  // namespace QZL
