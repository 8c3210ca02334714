// Effect lists (".eft"): every entry requested with a position and a direction (a bad id
// meets its error, which the fuzz hooks survive; a cut entry ends the list), then 40 frames
// of the task ring run.
#include "Effect/QZLEffect.h"
#include "Effect/QZLEffectEmitter.h"
#include "FuzzSupport.h"
#include "GameObject/QZLTask.h"
#include "Graphics/GLDXTimer.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLNumFunction.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    NUM_InitTables();
    GLDX_SetTimerVSync(true);  // one 60 Hz frame per pass
    QZL::GameTime::GetInstance()->SetSpeed(0, 1.0f);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* copy = Fuzz::Copy(data, size);
    TSK_Init();
    EFT_Initialize(24);
    const uint32_t length = static_cast<uint32_t>(size);
    D3DXVECTOR3* place = static_cast<D3DXVECTOR3*>(
        QZL::Memory::Allocater::Malloc(2 * sizeof(D3DXVECTOR3), QZL::Memory::AREA_TYPE_SYS));
    place[0] = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
    place[1] = D3DXVECTOR3(0.0f, 90.0f, 0.0f);
    EEMIT_ReqList(copy, length, 0, &place[0], &place[1], nullptr, nullptr, nullptr, nullptr, 0);
    for (int frame = 0; frame < 40; ++frame) {
        TSK_ExecAll(true);
    }
    QZL::Memory::Allocater::Free(place, QZL::Memory::AREA_TYPE_SYS);
    EFT_Finalize();
    Fuzz::FreeCopy(copy);
    return 0;
}
