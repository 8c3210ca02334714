// Fixtures of the effect tests: one 60 Hz game-time frame per ring pass, the effect system
// started on a fresh task ring, parameter heads, a recording requester callback, and a writer
// of effect files (".eft": version, count, then each emitter record and its block).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Debug/QZLLogger.h"
#include "Effect/QZLEffect.h"
#include "Effect/QZLEffectEmitter.h"
#include "Graphics/GLDXTimer.h"
#include "TestLog.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLNumFunction.h"

namespace EffectTest {

inline _EPRGPARAM_T Head(int delay, int fadeIn, int life, int fadeOut, int taskPri = 10)
{
    _EPRGPARAM_T head;
    memset(&head, 0, sizeof(head));
    head.delay = delay;
    head.fadeIn = fadeIn;
    head.life = life;
    head.fadeOut = fadeOut;
    head.taskPri = taskPri;
    head.drawPri = 100;
    head.drawFlags = 0xFF;
    head.drawCount = 1;
    return head;
}

// Records the engine links by 4-byte address (emitters, parameter blocks) must not live on
// the stack: Keep copies a value into heap memory (low, as every allocation of this program)
// that lasts until the test program ends.
template <typename T>
T* Keep(const T& value)
{
    static std::vector<std::shared_ptr<void>> kept;
    std::shared_ptr<T> copy = std::make_shared<T>(value);
    kept.push_back(copy);
    return copy.get();
}

// A requester's callback that records its calls and answers what the test sets.
struct Recorder {
    int calls = 0;
    uint32_t answer = 0;
    uint32_t lastFlags = 0;
    int lastValue = 0;
    void* lastUser = nullptr;
};
inline Recorder& TheRecorder()
{
    static Recorder recorder;
    return recorder;
}
inline uint32_t RecordCallback(void* program)
{
    Recorder& r = TheRecorder();
    const _EPRG_T* head = static_cast<const _EPRG_T*>(program);
    ++r.calls;
    r.lastFlags = head->param.flags;
    r.lastValue = head->value;
    r.lastUser = head->userData.Get();
    return r.answer;
}

// Counts assertion reports (fatal errors included) and lets the test go on.
inline int& Asserts()
{
    static int count = 0;
    return count;
}
inline bool CountAssert(const char*, const char*, unsigned)
{
    ++Asserts();
    return true;
}

// One emitter of an effect file.
struct EftEntry {
    uint32_t flags = 0;
    int32_t id = 0;
    D3DXVECTOR3 pos = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 rot = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    std::vector<uint8_t> block;
    uint32_t storedNext = 0;  // a link as the editor leaves it in the file (never followed)
};

template <typename T>
std::vector<uint8_t> Bytes(const T& block)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&block);
    return std::vector<uint8_t>(p, p + sizeof(T));
}

inline void PutWord(std::vector<uint8_t>* out, uint32_t word)
{
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
}

inline std::vector<uint8_t> WriteEft(const std::vector<EftEntry>& entries)
{
    std::vector<uint8_t> out;
    PutWord(&out, 0);
    PutWord(&out, static_cast<uint32_t>(entries.size()));
    for (const EftEntry& e : entries) {
        _EFTEMIT_T rec;
        memset(&rec, 0, sizeof(rec));
        rec.next.value = e.storedNext;
        rec.flags = e.flags;
        rec.id = e.id;
        rec.pos = e.pos;
        rec.rot = e.rot;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&rec);
        out.insert(out.end(), p, p + sizeof(rec));
        out.insert(out.end(), e.block.begin(), e.block.end());
    }
    return out;
}

class EffectFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        NUM_InitTables();
        savedVSync = GLDX_GetTimerVSync();
        GLDX_SetTimerVSync(true);  // one 60 Hz frame per pass
        QZL::GameTime::GetInstance()->SetSpeed(0, 1.0f);
        TSK_Init();
        EFT_Initialize(24);
        TheRecorder() = Recorder();
        Asserts() = 0;
    }
    void TearDown() override
    {
        EFT_Finalize();
        EFT_SetCommonFileSource(nullptr);
        EFT_SetChrFloorEffectSource(nullptr);
        GLDX_SetTimerVSync(savedVSync);
        QZL::SetAssertHook(nullptr);
    }
    // Passes over the ring (each one 60 Hz frame of effect time at scale 1).
    void Step(int passes = 1)
    {
        for (int i = 0; i < passes; ++i) {
            TSK_ExecAll(true);
        }
    }
    bool savedVSync = false;
};

}  // namespace EffectTest

namespace EffectTest {

// The running programs of one kind, in the order they were requested (each new task is
// linked right after its marker, so the ring holds them newest first within a marker).
inline std::vector<_EPRG_T*> Programs(TSK_FUNC* callback)
{
    std::vector<_EPRG_T*> found;
    TSK_T* base = TSK_GetMarker(0);
    for (TSK_T* node = base->next; node && node != base; node = node->next) {
        if (node->callback.Get() == callback) {
            found.insert(found.begin(), reinterpret_cast<_EPRG_T*>(node));
        }
    }
    return found;
}

}  // namespace EffectTest
