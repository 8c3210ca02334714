// Motions: the sectioned text format, the frame text format ("QZA") and VMD, told apart by the
// file's first bytes; a motion read is sampled over its length.
#include "FuzzSupport.h"
#include "Graphics/Model/QZLAnimationData.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* copy = Fuzz::Copy(data, size);
    {
        QZL::AnimationData motion;
        if (motion.Create(copy, static_cast<uint32_t>(size))) {
            const float times[] = {-1.0f, 0.0f, motion.mLength * 0.5f, motion.mLength, motion.mLength + 1.0f};
            D3DXVECTOR3 from;
            D3DXVECTOR3 to;
            for (QZL::AnimationData::Node* node : motion.mNodes) {
                node->SortKeys();
                for (float time : times) {
                    node->EvaluateTranslation(time, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
                    node->EvaluateEuler(time, 1, &from, &to);
                    node->EvaluateQuaternion(time);
                    node->EvaluateScale(time);
                }
            }
        }
    }
    Fuzz::FreeCopy(copy);
    return 0;
}
